// TerrainCommon.fxh: what the terrain effects share; its lighting lies beside it.
#include "lighting.fxh"

float4 GrassColor = {0.2, 0.6, 0.1, 1};
float4 RockColor = {0.5, 0.45, 0.4, 1};
float GrassLine = 0.45;
float SnowLine = 0.7;
