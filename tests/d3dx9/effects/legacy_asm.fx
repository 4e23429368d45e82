// legacy_asm.fx: a pixel shader written in the platform's shader assembly.
//
// Construct: an asm block as the value of a shader state, which this compiler does not
// assemble.

technique Flat
{
    pass P0
    {
        PixelShader = asm
        {
            ps_2_0
            def c0, 1, 0.5, 0, 1
            mov oC0, c0
        };
    }
}
