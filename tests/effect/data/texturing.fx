// Simple texturing: transform by the world-view-projection matrix, sample
// one texture, tint it.
float4x4 mWVP;
float4 tint = {1, 1, 1, 1};
texture DiffuseTex;

sampler DiffuseSampler = sampler_state
{
    Texture = <DiffuseTex>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Wrap;
    AddressV = Wrap;
};

struct VS_OUTPUT
{
    float4 Pos : POSITION;
    float2 Tex : TEXCOORD0;
};

VS_OUTPUT TexVS(float4 Pos : POSITION, float2 Tex : TEXCOORD0)
{
    VS_OUTPUT Out;
    Out.Pos = mul(Pos, mWVP);
    Out.Tex = Tex;
    return Out;
}

float4 TexPS(VS_OUTPUT In) : COLOR0
{
    return tex2D(DiffuseSampler, In.Tex) * tint;
}

technique Textured
{
    pass P0
    {
        VertexShader = compile vs_1_1 TexVS();
        PixelShader = compile ps_2_0 TexPS();
    }
}
