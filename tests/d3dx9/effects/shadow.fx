// shadow.fx: soft shadows by percentage-closer filtering of a shadow map over a kernel
// of 20 by 20 taps.
//
// Construct: a loop of more than 255 iterations, with integer division, remainder and
// bit operations picking the taps.

texture ShadowMap;
float ReceiverDepth = 0.5;
float MapSize = 16;
static const int kKernel = 20;
static const int kTaps = kKernel * kKernel;

sampler ShadowSampler = sampler_state
{
    Texture = <ShadowMap>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

float4 ShadowVS(float4 pos : POSITION, inout float2 uv : TEXCOORD0) : POSITION
{
    return pos;
}

float4 ShadowPS(float2 uv : TEXCOORD0) : COLOR
{
    float lit = 0;
    for (int i = 0; i < kTaps; i++)
    {
        int column = i % kKernel;
        int row = (i / kKernel) & 15;
        float2 offset = (float2(column - kKernel / 2, row - 8) + 0.5) / MapSize;
        lit += tex2Dlod(ShadowSampler, float4(uv + offset, 0, 0)).r >= ReceiverDepth ? 1 : 0;
    }
    float shade = lit / kTaps;
    return float4(shade, shade, shade, 1);
}

technique Shadow
{
    pass P0
    {
        VertexShader = compile vs_3_0 ShadowVS();
        PixelShader = compile ps_3_0 ShadowPS();
        ZEnable = false;
        CullMode = None;
    }
}
