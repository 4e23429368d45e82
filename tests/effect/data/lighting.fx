// Per-vertex and per-pixel lighting of the same material.
float4x4 mWorld : WORLD;
float4x4 mWVP : WORLDVIEWPROJECTION;
float3 lightDir = {0, 0, 1};      // direction the light travels
float4 ambient = {0.1, 0.1, 0.1, 1};
float4 diffuse = {1, 0.5, 0.25, 1};
float3 eyePos = {0, 0, -5};
float specPower = 8;

struct VertexLit
{
    float4 Pos : POSITION;
    float4 Color : COLOR0;
};

VertexLit VertexVS(float4 Pos : POSITION, float3 Normal : NORMAL)
{
    VertexLit Out;
    Out.Pos = mul(Pos, mWVP);
    float3 n = normalize(mul(Normal, (float3x3)mWorld));
    Out.Color = ambient + diffuse * saturate(dot(n, -lightDir));
    Out.Color.a = 1;
    return Out;
}

float4 VertexPS(float4 c : COLOR0) : COLOR { return c; }

struct PixelIn
{
    float4 Pos : POSITION;
    float3 Normal : TEXCOORD0;
    float3 WorldPos : TEXCOORD1;
};

PixelIn PixelVS(float4 Pos : POSITION, float3 Normal : NORMAL)
{
    PixelIn Out;
    Out.Pos = mul(Pos, mWVP);
    Out.Normal = mul(Normal, (float3x3)mWorld);
    Out.WorldPos = mul(Pos, mWorld).xyz;
    return Out;
}

float4 PixelPS(PixelIn In) : COLOR
{
    float3 n = normalize(In.Normal);
    float3 l = -lightDir;
    float3 v = normalize(eyePos - In.WorldPos);
    float3 h = normalize(l + v);
    float4 c = ambient + diffuse * saturate(dot(n, l));
    c.rgb += pow(saturate(dot(n, h)), specPower);
    c.a = 1;
    return c;
}

technique PerVertex
{
    pass P0
    {
        VertexShader = compile vs_1_1 VertexVS();
        PixelShader = compile ps_2_0 VertexPS();
    }
}

technique PerPixel
{
    pass P0
    {
        VertexShader = compile vs_2_0 PixelVS();
        PixelShader = compile ps_2_0 PixelPS();
    }
}
