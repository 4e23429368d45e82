// A test effect with the technique and passes of the program's effect
// ("TShader", passes 0 to 6), whose passes write values a test can recognise
// on screen:
//
//   0  capture: position map (0.25, 0.5, 0.75), normal map (0.75, 0.25, 0.5)
//   1  gather: the model in black
//   2  reduction: grey
//   3  final copy: the display map becomes (0.2, 0.6, 0.4)
//   4  SrcTex as it is                         (r, g, b)
//   5  SrcTex with its channels turned round   (g, b, r)
//   6  SrcTex inverted                         (1 - r, 1 - g, 1 - b)
//
// So each display pass gives each subset's texture its own colour, and a
// subset without a texture (which samples as black) shows black in passes 4
// and 5 and white in pass 6.

float4x4 mWVP;
texture SrcTex;
texture ReductionMap;
texture RadianceTex;
float MAP_WIDTH = 64.0;
float MAP_HEIGHT = 64.0;

sampler SurfaceSampler = sampler_state {
    Texture = <SrcTex>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

struct CaptureOutput {
    float4 position : COLOR0;
    float4 normal : COLOR1;
};

float4 CaptureVS(float3 pos : POSITION, float2 uv : TEXCOORD0) : POSITION
{
    return float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.5, 1.0);
}

CaptureOutput CapturePS()
{
    CaptureOutput o;
    o.position = float4(0.25, 0.5, 0.75, 1.0);
    o.normal = float4(0.75, 0.25, 0.5, 1.0);
    return o;
}

float4 SceneVS(float3 pos : POSITION) : POSITION
{
    return mul(float4(pos, 1.0), mWVP);
}

float4 BlackPS() : COLOR0
{
    return float4(0.0, 0.0, 0.0, 1.0);
}

struct QuadVertex {
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
};

QuadVertex QuadVS(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    QuadVertex o;
    o.pos = float4(pos, 1.0);
    o.uv = uv;
    return o;
}

float4 GreyPS() : COLOR0
{
    return float4(0.5, 0.5, 0.5, 1.0);
}

float4 DisplayPS() : COLOR0
{
    return float4(0.2, 0.6, 0.4, 1.0);
}

QuadVertex ViewVS(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    QuadVertex o;
    o.pos = mul(float4(pos, 1.0), mWVP);
    o.uv = uv;
    return o;
}

float4 AsItIsPS(float2 uv : TEXCOORD0) : COLOR0
{
    return float4(tex2D(SurfaceSampler, uv).rgb, 1.0);
}

float4 TurnedPS(float2 uv : TEXCOORD0) : COLOR0
{
    return float4(tex2D(SurfaceSampler, uv).gbr, 1.0);
}

float4 InvertedPS(float2 uv : TEXCOORD0) : COLOR0
{
    return float4(1.0 - tex2D(SurfaceSampler, uv).rgb, 1.0);
}

technique TShader
{
    pass P0
    {
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = compile vs_2_0 CaptureVS();
        PixelShader = compile ps_2_0 CapturePS();
    }
    pass P1
    {
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = compile vs_2_0 SceneVS();
        PixelShader = compile ps_2_0 BlackPS();
    }
    pass P2
    {
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = compile vs_2_0 QuadVS();
        PixelShader = compile ps_2_0 GreyPS();
    }
    pass P3
    {
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = NULL;
        PixelShader = compile ps_2_0 DisplayPS();
    }
    pass P4
    {
        VertexShader = compile vs_2_0 ViewVS();
        PixelShader = compile ps_2_0 AsItIsPS();
    }
    pass P5
    {
        VertexShader = compile vs_2_0 ViewVS();
        PixelShader = compile ps_2_0 TurnedPS();
    }
    pass P6
    {
        VertexShader = compile vs_2_0 ViewVS();
        PixelShader = compile ps_2_0 InvertedPS();
    }
}
