// sky.fx: a sky dome's gradient from the zenith down to the horizon, dimmed as the sun
// sinks.
//
// Construct: static globals computed from parameters, and static consts built from
// other static consts.

float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float3 SunDirection : DIRECTION = {0, -1, 0};
float4 ZenithColor = {0.1, 0.2, 0.6, 1};
float4 HorizonColor = {0.8, 0.7, 0.5, 1};
float SunIntensity = 1;

static float3 ToSun = normalize(-SunDirection);
static float4 Zenith = ZenithColor * SunIntensity;
static float4 Horizon = HorizonColor * SunIntensity;
static float Daylight = 0.5 + 0.5 * ToSun.y;
static const float kHorizonStart = 0.25;
static const float kHorizonWidth = 1 - kHorizonStart;
static const float kInvWidth = 1 / kHorizonWidth;

struct SkyVertex
{
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
};

SkyVertex SkyVS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    SkyVertex o;
    o.pos = mul(pos, WorldViewProj);
    o.uv = uv;
    return o;
}

float4 SkyPS(float2 uv : TEXCOORD0) : COLOR
{
    float t = saturate((uv.y - kHorizonStart) * kInvWidth);
    return float4(lerp(Zenith.rgb, Horizon.rgb, t) * Daylight, 1);
}

technique Sky
{
    pass P0
    {
        VertexShader = compile vs_2_0 SkyVS();
        PixelShader = compile ps_2_0 SkyPS();
        ZEnable = false;
        CullMode = None;
    }
}
