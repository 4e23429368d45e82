// terrain.fx: a height field shaded by slope bands and one directional light.
//
// Construct: include paths with a backslash, resolved beside the including file and
// along the include path, with names in another case than the files on disk.

#include <effects\TerrainCommon.fxh>

float4x4 WorldViewProj;

struct TerrainVertex
{
    float4 pos : POSITION;
    float height : TEXCOORD0;
    float3 normal : TEXCOORD1;
};

TerrainVertex TerrainVS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    TerrainVertex o;
    o.pos = mul(pos, WorldViewProj);
    o.height = uv.x;
    o.normal = normalize(float3(0, uv.y - 0.5, -1));
    return o;
}

float4 TerrainPS(float height : TEXCOORD0, float3 normal : TEXCOORD1) : COLOR
{
    float4 band = height < GrassLine ? GrassColor : RockColor;
    if (height >= SnowLine)
        band = 1;
    return float4(band.rgb * Lambert(normalize(normal)), 1);
}

technique Terrain
{
    pass P0
    {
        VertexShader = compile vs_2_0 TerrainVS();
        PixelShader = compile ps_2_0 TerrainPS();
        ZEnable = false;
        CullMode = None;
    }
}
