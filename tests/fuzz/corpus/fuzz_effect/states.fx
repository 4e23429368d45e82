// Passes that set render, texture stage and sampler states.
texture Tex;
float alphaRef = 128;
bool useZ = true;

sampler S = sampler_state
{
    Texture = <Tex>;
    MinFilter = POINT;
    MagFilter = LINEAR;
    AddressU = CLAMP;
    AddressV = MIRROR;
    BorderColor = 0xFF00FF00;
};

technique States
{
    pass Blend
    {
        ZEnable = false;
        ZWriteEnable = FALSE;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        BlendOp = Add;
        ColorWriteEnable = Red | Green | Blue;
        AlphaTestEnable = true;
        AlphaRef = 0x80;
        AlphaFunc = Greater;
        FogDensity = 0.5;
        Lighting = false;
        VertexShader = NULL;
        PixelShader = NULL;
    }
    pass FixedFunction
    {
        Texture[0] = <Tex>;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = Texture;
        AlphaOp[1] = Disable;
        MinFilter[0] = Linear;
        AddressU[0] = Clamp;
        Sampler[1] = (S);
        ZEnable = <useZ>;
        AlphaRef = (alphaRef);
        CullMode = CCW;
        ZFunc = LessEqual;
    }
}
