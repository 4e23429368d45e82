// postprocess.fx: the final image filter of a frame: a choice of colour operations and a
// vignette whose settings the program sets member by member.
//
// Construct: switch on a parameter, and a struct parameter whose members have handles
// of their own ("Vignette.Strength").

texture SceneTexture;
int Filter = 0; // 0 none, 1 grey, 2 negative, 3 and up sepia

struct VignetteSettings
{
    float Strength;
    float2 Center;
};
VignetteSettings Vignette = {0.5, 0.5, 0.5};

sampler SceneSampler = Sampler_State
{
    Texture = <SceneTexture>;
    MINFILTER = POINT;
    MagFilter = point;
    AddressU = CLAMP;
    AddressV = Clamp;
};

static const float3 kLuminance = float3(0.299, 0.587, 0.114);

float4 PostVS(float4 pos : POSITION, inout float2 uv : TEXCOORD0) : POSITION
{
    return pos;
}

float4 PostPS(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = tex2D(SceneSampler, uv);
    switch (Filter)
    {
    case 0:
        break;
    case 1:
        c.rgb = dot(c.rgb, kLuminance);
        break;
    case 2:
        c.rgb = 1 - c.rgb;
        break;
    default:
        c.rgb = dot(c.rgb, kLuminance) * float3(1.2, 1.0, 0.8);
        break;
    }
    float2 d = uv - Vignette.Center;
    c.rgb *= 1 - Vignette.Strength * dot(d, d);
    return c;
}

technique Post
{
    pass P0
    {
        VertexShader = compile vs_2_0 PostVS();
        PixelShader = compile ps_2_0 PostPS();
        ZEnable = false;
        CullMode = None;
    }
}
