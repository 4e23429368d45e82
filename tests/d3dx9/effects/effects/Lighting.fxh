// Lighting.fxh: one directional light.
float3 LightDir = {0, 0, 1};
float Ambient = 0.25;

float Lambert(float3 n)
{
    return Ambient + (1 - Ambient) * saturate(dot(n, -LightDir));
}
