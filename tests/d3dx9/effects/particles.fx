// particles.fx: glowing particles, each a small quad moved by the vertex shader and
// added onto the frame through the fixed-function pixel stage.
//
// Construct: the first vertex profile's name (vs_1_0), a NULL pixel shader, and states
// of the texture stages written as arrays.

float4x4 ViewProj;
float3 Wind = {0, 0, 0};
float Age = 0;

struct Particle
{
    float4 pos : POSITION;
    float4 color : COLOR0;
};

Particle ParticleVS(float4 pos : POSITION, float4 color : COLOR0)
{
    Particle o;
    o.pos = mul(float4(pos.xyz + Wind * Age, 1), ViewProj);
    o.color = color;
    return o;
}

technique Particles
{
    pass P0
    {
        VertexShader = compile vs_1_0 ParticleVS();
        PixelShader = NULL;
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        Lighting = false;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = Diffuse;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Diffuse;
        ColorOp[1] = Disable;
    }
}
