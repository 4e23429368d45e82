// water.fx: the colour of shallow and deep water by depth, with ripples.
//
// Construct: semantics with the centroid modifier (the pixel inputs of multisampled
// water edges), in the first shader models' profiles.

float4x4 WorldViewProj;
float4 ShallowColor = {0.2, 0.7, 0.7, 1};
float4 DeepColor = {0.0, 0.1, 0.3, 1};
float Ripples = 2.5;

struct WaterVertex
{
    float4 pos : POSITION;
    float depth : TEXCOORD0_centroid;
    float ripple : TEXCOORD1_CENTROID;
};

WaterVertex WaterVS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    WaterVertex o;
    o.pos = mul(pos, WorldViewProj);
    o.depth = uv.y;
    o.ripple = uv.x * Ripples;
    return o;
}

float4 WaterPS(float depth : TEXCOORD0_centroid, float ripple : TEXCOORD1_centroid) : COLOR
{
    float crest = frac(ripple) < 0.5 ? 0.1 : 0;
    return float4(lerp(ShallowColor.rgb, DeepColor.rgb, depth) + crest, 1);
}

technique Water
{
    pass P0
    {
        VertexShader = compile vs_1_1 WaterVS();
        PixelShader = compile ps_1_4 WaterPS();
        ZEnable = false;
        CullMode = None;
    }
}
