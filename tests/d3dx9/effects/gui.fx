// gui.fx: a translucent panel of the user interface, drawn with pre-transformed vertices
// through the fixed-function stages.
//
// Construct: the type keywords written in capitals and in mixed case (DWORD, String,
// Matrix), and shader states set to 0.

String Description < String UIName = "Description"; > = "translucent panel";

DWORD PanelColor
<
    String UIName = "Panel colour";
    String UIWidget = "Color";
> = 0x80FF8000;

Matrix Unused : WORLD < string UIWidget = "None"; >;

technique Panel
{
    pass P0
    {
        VertexShader = 0;
        PixelShader = 0;
        ZEnable = false;
        CullMode = None;
        Lighting = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        TextureFactor = <PanelColor>;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = TFactor;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = TFactor;
        ColorOp[1] = Disable;
        AlphaOp[1] = Disable;
    }
}
