// A loop over an array of lights held in a struct array.
#define NUM_LIGHTS 3

struct Light
{
    float3 dir;   // towards the light
    float3 color;
};

Light lights[NUM_LIGHTS];
int activeLights = NUM_LIGHTS;

float3 Shade(float3 n, Light l)
{
    return l.color * max(dot(n, l.dir), 0);
}

float4 LightsPS(float3 n : TEXCOORD0) : COLOR
{
    float3 c = 0;
    for (int i = 0; i < activeLights; i++)
        c += Shade(n, lights[i]);
    return float4(c, 1);
}

technique Lights
{
    pass P0 { PixelShader = compile ps_3_0 LightsPS(); }
}
