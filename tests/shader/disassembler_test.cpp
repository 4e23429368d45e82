// Disassembler: the listing of a small program, declarations first, blocks indented.
#include "shader_harness.h"

#include "platform/shader/disassembler.h"

#include <gtest/gtest.h>

namespace rb::shader::testing {
namespace {

// Compares the whole listing as one string, so any change in spacing, order or number format fails
// here. The program is only listed and never run, which is why a0 may be used without being
// loaded.
TEST(Disassembler, ListsDeclarationsAndIndentedCode) {
    Builder b(ProgramKind::Pixel, 2, 0);
    // Semantic index 1 differs from register number 0, so a listing that mixed them up would show
    // in "v0 TEXCOORD1".
    uint16_t uv = b.DeclareInput(Semantic::TexCoord, 1);
    uint16_t o = b.DeclareOutput(Semantic::Color, 0);
    b.DeclareSampler(2, TextureKind::Cube);
    // First register 3 and count 2, printed as the inclusive range c3..c4.
    b.DeclareConstant("tint", RegFile::ConstF, 3, 2);
    uint16_t t = b.AllocTemp();
    b.EmitTex(Opcode::TexBias, DstTemp(t), 2, SrcInput(uv), b.Literal(0.5f, -1, 0, 1).Swz("x"));
    b.If(SrcTemp(t).Swz("w"), CondTest::Zero);
    // Covers the modifiers: saturation joins the opcode name, and a source with both Abs and Neg
    // prints the minus outside the bars.
    b.Emit(Opcode::Mad, DstOutput(o).Mask("xy").Sat(), SrcTemp(t).Neg(), SrcConstF(4).Abs(),
           SrcConstF(1).RelA0(2).Swz("zzzz").Abs().Neg());
    b.Else();
    // Inside the else branch, so its body is indented one level deeper than the loop line.
    b.Loop(SrcConstI(1));
    b.Emit(Opcode::Add, DstOutput(o), SrcTemp(t), SrcConstF(3).RelAL());
    b.EndLoop();
    b.EndIf();
    EXPECT_EQ(Disassemble(Finish(b)), "ps_2_0\n"
                                      "temps 1\n"
                                      "dcl_input v0 TEXCOORD1\n"
                                      "dcl_output o0 COLOR0\n"
                                      "dcl_sampler s2 cube\n"
                                      "literal l0 = (0.5, -1, 0, 1)\n"
                                      "constant tint c3..c4\n"
                                      "  texbias r0, s2, v0, l0.xxxx\n"
                                      "  if_z r0.wwww\n"
                                      "    mad_sat o0.xy, -r0, |c4|, -|c[a0.z + 1].zzzz|\n"
                                      "  else\n"
                                      "    loop i1\n"
                                      "      add o0, r0, c[aL + 3]\n"
                                      "    endloop\n"
                                      "  endif\n");
}

} // namespace
} // namespace rb::shader::testing
