// sparks.fx: sparks drawn as point sprites whose size the vertex shader gives and whose
// colour runs over the sprite's generated texture coordinates.
//
// Construct: a point-size output of the vertex shader and the point sprite states of a
// pass, drawn from a point list.

float4x4 ViewProj;
float SparkSize = 4;

struct Spark
{
    float4 pos : POSITION;
    float size : PSIZE;
    float4 color : COLOR0;
};

Spark SparkVS(float4 pos : POSITION, float4 color : COLOR0)
{
    Spark o;
    o.pos = mul(pos, ViewProj);
    o.size = color.a > 0.75 ? SparkSize : SparkSize / 2;
    o.color = color;
    return o;
}

float4 SparkPS(float2 uv : TEXCOORD0, float4 color : COLOR0) : COLOR
{
    return float4(uv, color.b, 1);
}

technique Sparks
{
    pass P0
    {
        VertexShader = compile vs_2_0 SparkVS();
        PixelShader = compile ps_2_0 SparkPS();
        PointSpriteEnable = true;
        PointSize_Max = 64;
        ZEnable = false;
        CullMode = None;
    }
}
