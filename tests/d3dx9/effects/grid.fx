// grid.fx: the lines of an editor's ground grid, fading out to the left.
//
// Construct: line lists through vertex and pixel shaders.

float4x4 ViewProj;
float4 LineColor = {0.5, 1, 0.25, 1};

struct GridVertex
{
    float4 pos : POSITION;
    float fade : TEXCOORD0;
};

GridVertex GridVS(float4 pos : POSITION)
{
    GridVertex o;
    o.pos = mul(pos, ViewProj);
    o.fade = pos.x * 0.5 + 0.5;
    return o;
}

float4 GridPS(float fade : TEXCOORD0) : COLOR
{
    return float4(LineColor.rgb * fade, 1);
}

technique Grid
{
    pass P0
    {
        VertexShader = compile vs_2_0 GridVS();
        PixelShader = compile ps_2_0 GridPS();
        ZEnable = false;
        LastPixel = false;
    }
}
