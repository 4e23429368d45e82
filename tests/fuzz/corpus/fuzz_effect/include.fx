#include "inc.fxh"
#if defined(INCLUDED) && FUZZ
float4 main(float2 t : TEXCOORD0) : COLOR { return incColor * SCALE(t.x); }
#endif
technique T { pass P { PixelShader = compile ps_2_0 main(); CullMode = None; } }
