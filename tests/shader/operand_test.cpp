// Operands: swizzles, modifiers, write masks, saturation, constant files, relative
// addressing and destinations that are also sources.
#include "shader_harness.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <limits>

namespace rb::shader::testing {
namespace {

// Runs small vertex programs and compares what they leave in o0 with values worked out by hand.
// Each entry of the case table supplies a function that emits the program body, plus per-lane
// inputs and results. The parameterized test declares v0, v1 and o0, lets that function emit into
// the builder, finishes the program and runs it against a bank of constants whose values reveal
// their own register and component. A separate test runs two programs one after the other to check
// that the address register does not carry over.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// c0..c7 = (10k, 10k+1, 10k+2, 10k+3); i0..i3; b0..b3.
struct Bank {
    float f[8][4];
    int32_t i[4][4] = {{4, 0, 1, 0}, {3, -1, 7, 0}, {2, 10, -3, 0}, {0, 0, 0, 0}};
    // b2 is 5 rather than 1, so a case can tell a flag that reads as 1.0 from the raw integer.
    int32_t b[4] = {0, 1, 5, 0};
    Bank() {
        for (int k = 0; k < 8; ++k) {
            for (int c = 0; c < 4; ++c) {
                f[k][c] = float(10 * k + c);
            }
        }
    }
    // The arrays decay to pointers here, followed by their register counts, so keep the Bank alive
    // for as long as the context is in use. Indices past these counts are what the out-of-range
    // cases exercise.
    ExecutionContext Context() const {
        ExecutionContext ctx;
        ctx.constants = {f, 8, i, 4, b, 4};
        return ctx;
    }
};

// One row of the table. The test wraps each of the three vectors by its own size, so none may be
// empty, even v1 where the body ignores it, and expected must line up with v0 lane for lane.
struct OperandCase {
    const char* name;
    // Builds the program body; v0 and v1 are declared, `out` is o0.
    std::function<void(Builder&, uint16_t v0, uint16_t v1, uint16_t out)> build;
    std::vector<Vec4> v0, v1; // per lane
    std::vector<Vec4> expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const OperandCase& k, std::ostream* os) {
    *os << k.name;
}

const Vec4 k1234 = {1, 2, 3, 4};

const OperandCase kCases[] = {
    {"swizzle",
     [](Builder& b, uint16_t v0, uint16_t, uint16_t o) {
         b.Emit(Opcode::Mov, DstOutput(o), SrcInput(v0).Swz("wzyx"));
     },
     {k1234},
     {k1234},
     {{4, 3, 2, 1}}},
    {"replicate",
     [](Builder& b, uint16_t v0, uint16_t, uint16_t o) {
         b.Emit(Opcode::Mov, DstOutput(o), SrcInput(v0).Swz("y"));
     },
     {k1234},
     {k1234},
     {{2, 2, 2, 2}}},
    {"chained swizzles compose",
     [](Builder& b, uint16_t v0, uint16_t, uint16_t o) {
         // The first swizzle gives (2, 3, 4, 1) and the second picks from that result, not from
         // v0: y, y, x, x is 3, 3, 2, 2.
         b.Emit(Opcode::Mov, DstOutput(o), SrcInput(v0).Swz("yzwx").Swz("yyxx"));
     },
     {k1234},
     {k1234},
     {{3, 3, 2, 2}}},
    {"negate abs",
     [](Builder& b, uint16_t v0, uint16_t, uint16_t o) {
         uint16_t t = b.AllocTemp();
         // -v0 + |v0| is (2, 0, 6, 0), which tests both modifiers on the same register within one
         // instruction.
         b.Emit(Opcode::Add, DstTemp(t), SrcInput(v0).Neg(), SrcInput(v0).Abs());
         // Abs applies before Neg, so this adds -|v0|: 2 - 1, 0 - 2, 6 - 3 and 0 - 4.
         b.Emit(Opcode::Add, DstOutput(o), SrcTemp(t), SrcInput(v0).Abs().Neg());
     },
     {{-1, 2, -3, 4}},
     {k1234},
     {{1, -2, 3, -4}}},
    {"write mask keeps other components",
     [](Builder& b, uint16_t v0, uint16_t, uint16_t o) {
         uint16_t t = b.AllocTemp();
         b.Emit(Opcode::Mov, DstTemp(t), b.Literal(9));
         b.Emit(Opcode::Mov, DstTemp(t).Mask("xz"), SrcInput(v0));
         b.Emit(Opcode::Mov, DstOutput(o), SrcTemp(t));
     },
     {k1234},
     {k1234},
     {{1, 9, 3, 9}}},
    {"saturate clamps and zeroes NaN",
     [](Builder& b, uint16_t v0, uint16_t, uint16_t o) {
         b.Emit(Opcode::Mov, DstOutput(o).Sat(), SrcInput(v0));
     },
     {{-1, 0.5f, 2, kNaN}},
     {k1234},
     {{0, 0.5f, 1, 0}}},
    {"in-place swap",
     [](Builder& b, uint16_t v0, uint16_t, uint16_t o) {
         uint16_t t = b.AllocTemp();
         b.Emit(Opcode::Mov, DstTemp(t), SrcInput(v0));
         // Both components must be read before either is written; writing x first would give (2,
         // 2, 3, 4).
         b.Emit(Opcode::Mov, DstTemp(t).Mask("xy"), SrcTemp(t).Swz("yxzw"));
         b.Emit(Opcode::Mov, DstOutput(o), SrcTemp(t));
     },
     {k1234},
     {k1234},
     {{2, 1, 3, 4}}},
    {"in-place rotation",
     [](Builder& b, uint16_t v0, uint16_t, uint16_t o) {
         uint16_t t = b.AllocTemp();
         b.Emit(Opcode::Mov, DstTemp(t), SrcInput(v0));
         // The w component needs the old x: 4 + 1 = 5. If x had already been replaced by 3, it
         // would come out as 7.
         b.Emit(Opcode::Add, DstTemp(t), SrcTemp(t).Swz("yzwx"), SrcTemp(t));
         b.Emit(Opcode::Mov, DstOutput(o), SrcTemp(t));
     },
     {k1234},
     {k1234},
     {{3, 5, 7, 5}}},
    {"dot product into its own source",
     [](Builder& b, uint16_t v0, uint16_t, uint16_t o) {
         uint16_t t = b.AllocTemp();
         b.Emit(Opcode::Mov, DstTemp(t), SrcInput(v0));
         // The swizzled source is (3, 1, 2), so the sum is 3*1 + 1*10 + 2*100 = 213. The mask
         // leaves y, z and w of the source register alone.
         b.Emit(Opcode::Dp3, DstTemp(t).Mask("x"), SrcTemp(t).Swz("zxyw"),
                b.Literal(1, 10, 100, 0));
         b.Emit(Opcode::Mov, DstOutput(o), SrcTemp(t));
     },
     {k1234},
     {k1234},
     {{213, 2, 3, 4}}},
    {"float constants and beyond the bank",
     [](Builder& b, uint16_t, uint16_t, uint16_t o) {
         // c200 lies outside the eight registers and reads as zero, which leaves c2 unchanged.
         b.Emit(Opcode::Add, DstOutput(o), SrcConstF(2), SrcConstF(200));
     },
     {k1234},
     {k1234},
     {{20, 21, 22, 23}}},
    {"int and bool constants read as floats",
     [](Builder& b, uint16_t, uint16_t, uint16_t o) {
         uint16_t t = b.AllocTemp();
         // b2 counts as 1.0 and gives 100, where the raw 5 would give 500. The next line adds 1000
         // times b3, which is zero.
         b.Emit(Opcode::Mul, DstTemp(t), SrcConstB(2), b.Literal(100));
         b.Emit(Opcode::Mad, DstTemp(t), SrcConstB(3), b.Literal(1000), SrcTemp(t));
         b.Emit(Opcode::Add, DstOutput(o), SrcConstI(1), SrcTemp(t));
     },
     {k1234},
     {k1234},
     {{103, 99, 107, 100}}},
    {"relative constant per lane",
     [](Builder& b, uint16_t v0, uint16_t, uint16_t o) {
         b.Emit(Opcode::Mova, DstAddress(kMaskX), SrcInput(v0));
         // The index is 1 + a0.x, checked against the bank in each lane: 7 reaches c8 and -2
         // reaches c-1, both outside and so zero. NaN becomes offset 0 and reads c1.
         b.Emit(Opcode::Mov, DstOutput(o), SrcConstF(1).RelA0(0));
     },
     // Rounds to nearest: 0.4 -> 0, 1.6 -> 2, 2.5 -> 3, -1 -> 0 (c0), beyond -> zero.
     {{0.4f, 0, 0, 0},
      {1.6f, 0, 0, 0},
      {2.5f, 0, 0, 0},
      {-1, 0, 0, 0},
      {7, 0, 0, 0},
      {-2, 0, 0, 0},
      {kNaN, 0, 0, 0},
      {1e30f, 0, 0, 0}},
     {k1234, k1234, k1234, k1234, k1234, k1234, k1234, k1234},
     {{10, 11, 12, 13},
      {30, 31, 32, 33},
      {40, 41, 42, 43},
      {0, 1, 2, 3},
      {0, 0, 0, 0},
      {0, 0, 0, 0},
      {10, 11, 12, 13},
      {0, 0, 0, 0}}},
    {"relative literal and temp",
     [](Builder& b, uint16_t v0, uint16_t, uint16_t o) {
         uint16_t t = b.AllocTemp(3);
         // These come before the other literals so that they take l0 to l2; the loop then adds
         // 100, 200 and 300 as l3 to l5. Reordering them changes what the relative read finds.
         b.Literal(5);
         b.Literal(6);
         b.Literal(7);
         for (uint16_t k = 0; k < 3; ++k) {
             b.Emit(Opcode::Mov, DstTemp(t + k), b.Literal(float(100 * (k + 1))));
         }
         b.Emit(Opcode::Mova, DstAddress(kMaskY), SrcInput(v0).Swz("xxxx"));
         uint16_t s = b.AllocTemp();
         b.Emit(Opcode::Mov, DstTemp(s), SrcLiteral(0).RelA0(1));
         // Offset 2 gives l2 + r2 = 7 + 300 = 307. An offset past the last temporary contributes
         // zero.
         b.Emit(Opcode::Add, DstOutput(o), SrcTemp(s), SrcTemp(t).RelA0(1));
     },
     // a0.y = 4 reads l4 (200) and r4, which is past the four temporaries.
     {{0, 0, 0, 0}, {2, 0, 0, 0}, {4, 0, 0, 0}},
     {k1234, k1234, k1234},
     {{105, 105, 105, 105}, {307, 307, 307, 307}, {200, 200, 200, 200}}},
    {"relative destination",
     [](Builder& b, uint16_t v0, uint16_t v1, uint16_t o) {
         uint16_t t = b.AllocTemp(2);
         b.Emit(Opcode::Mova, DstAddress(kMaskZ), SrcInput(v0).Swz("xxxx"));
         // The offset picks the written register per lane: 0 writes the first temporary, 1 the
         // second, and 5 falls outside, so that write is dropped.
         b.Emit(Opcode::Mov, DstTemp(t).RelA0(2).Mask("xy"), SrcInput(v1));
         // The swizzle on the second temporary shows which one was written: (1, 2) comes out as is
         // from the first and as (2, 1) from the second. Temporaries never written read as zero.
         b.Emit(Opcode::Add, DstOutput(o), SrcTemp(t), SrcTemp(t + 1).Swz("yxwz"));
     },
     {{0, 0, 0, 0}, {1, 0, 0, 0}, {5, 0, 0, 0}},
     {k1234, k1234, k1234},
     {{1, 2, 0, 0}, {2, 1, 0, 0}, {0, 0, 0, 0}}},
};

class OperandTest : public ::testing::TestWithParam<OperandCase> {};

TEST_P(OperandTest, ComputesExpectedValues) {
    const OperandCase& k = GetParam();
    Builder b(ProgramKind::Vertex);
    uint16_t v0 = b.DeclareInput(Semantic::TexCoord, 0);
    uint16_t v1 = b.DeclareInput(Semantic::TexCoord, 1);
    uint16_t o = b.DeclareOutput(Semantic::Position, 0);
    k.build(b, v0, v1, o);
    Program program = Finish(b);
    Bank bank;
    // Repeat the lanes to fill a whole batch plus a partial one.
    const uint32_t lanes = kMaxLanes + 5;
    LaneValues inputs(2);
    for (uint32_t l = 0; l < lanes; ++l) {
        inputs[0].push_back(k.v0[l % k.v0.size()]);
        inputs[1].push_back(k.v1[l % k.v1.size()]);
    }
    RunOutput out = RunBothWays(program, inputs, lanes, bank.Context());
    for (uint32_t l = 0; l < lanes; ++l) {
        const Vec4& want = k.expected[l % k.expected.size()];
        const Vec4& got = out.outputs[0][l];
        EXPECT_EQ(got, want) << k.name << " lane " << l;
    }
}

TEST(Operands, AddressRegisterStartsAtZeroInEveryRun) {
    // One program leaves a0.x = 3; a program that only reads a0 must still see zero.
    Builder setter(ProgramKind::Vertex);
    uint16_t so = setter.DeclareOutput(Semantic::Position, 0);
    setter.Emit(Opcode::Mova, DstAddress(kMaskX), setter.Literal(3));
    setter.Emit(Opcode::Mov, DstOutput(so), SrcConstF(0).RelA0(0));
    Program set = Finish(setter);
    Builder reader(ProgramKind::Vertex);
    uint16_t ro = reader.DeclareOutput(Semantic::Position, 0);
    reader.Emit(Opcode::Mov, DstOutput(ro), SrcConstF(1).RelA0(0));
    Program read = Finish(reader);
    Bank bank;
    // This run must come first. c3 in the result proves that a0.x did reach 3; had that value
    // survived, the next run would read c4 and give 40 to 43.
    EXPECT_EQ(RunLanes(set, {}, 4, bank.Context()).outputs[0][0], (Vec4{30, 31, 32, 33}));
    EXPECT_EQ(RunLanes(read, {}, 4, bank.Context()).outputs[0][0], (Vec4{10, 11, 12, 13}));
}

INSTANTIATE_TEST_SUITE_P(Operands, OperandTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OperandCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "in-place swap" becomes in_place_swap. Case names must still differ
                             // after this replacement.
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // isalnum is undefined for negative values other than EOF, which
                                 // a plain char may hold, hence the cast.
                                 if (!isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

} // namespace
} // namespace rb::shader::testing
