// A screen-space post-process: a 3x3 box filter followed by a desaturation.
texture SceneTex;
float2 texelSize = {1.0 / 64, 1.0 / 64};
float amount = 0.5;

sampler SceneSampler = sampler_state
{
    Texture = (SceneTex);
    MinFilter = Point;
    MagFilter = Point;
    AddressU = Clamp;
    AddressV = Clamp;
};

static const float3 kLuminance = {0.299, 0.587, 0.114};

float4 Blur(float2 uv)
{
    float4 sum = 0;
    [unroll] for (int y = -1; y <= 1; y++)
        [unroll] for (int x = -1; x <= 1; x++)
            sum += tex2D(SceneSampler, uv + float2(x, y) * texelSize);
    return sum / 9;
}

float4 PostPS(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = Blur(uv);
    float grey = dot(c.rgb, kLuminance);
    return float4(lerp(c.rgb, grey.xxx, amount), c.a);
}

technique Post
{
    pass P0
    {
        VertexShader = NULL;
        PixelShader = compile ps_2_0 PostPS();
        ZEnable = false;
    }
}
