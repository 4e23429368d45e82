// Results that are the same in every lane: a program without control flow works out what
// it computes from constants alone once per run, and leaves out the instructions whose
// lane arrays no one reads. Each program here runs beside the same program with an If
// block added at its end, which the interpreter runs over the lanes throughout; both give
// the same bits for every lane, run after run on one interpreter while the constants
// change (all of them, some, none), through partial and full batches, with infinities and
// NaNs among the constants (two different NaNs meeting in one operation included).
#include "shader_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace rb::shader::testing {
namespace {

// The cases read c0 to c5 and the block that Build adds reads c5, so a case that needs a higher
// register needs this raised and each set of constants extended.
constexpr uint16_t kConstants = 6;

// Copies the bits, so the sign and payload of the NaN are exactly those asked for.
float NaNWithBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// `build` is a plain function pointer, so the lambdas below cannot capture; the registers they use
// are declared by Build and passed in.
struct Case {
    const char* name;
    ProgramKind kind;
    // Emits the program reading v0 and writing o0 (and o1 where it says so).
    void (*build)(Builder& b, uint16_t v, uint16_t o0, uint16_t o1);
};

// A case that leaves its o1 parameter unnamed does not write that output, yet the test compares it
// too, so both programs must leave the same bits there.
const Case kCases[] = {
    {"a chain of constant arithmetic read with lane values", ProgramKind::Vertex,
     [](Builder& b, uint16_t v, uint16_t o0, uint16_t) {
         uint16_t t = b.AllocTemp(2);
         b.Emit(Opcode::Mul, DstTemp(t), SrcConstF(0), SrcConstF(1));
         // Three instructions fill t+1 in parts, all from constants. With the first set t is (1,
         // -3, 32, 1.25), and t+1 becomes (1 + 3, -3 + 4, 1 / 1.25, 0.5 + 3 + 256) = (4, 1, 0.8,
         // 259.5).
         b.Emit(Opcode::Add, DstTemp(t + 1).Mask("xy"), SrcTemp(t), SrcConstF(2).Swz("zwzw"));
         b.Emit(Opcode::Rcp, DstTemp(t + 1).Mask("z"), SrcTemp(t).Swz("w"));
         b.Emit(Opcode::Dp3, DstTemp(t + 1).Mask("w"), SrcTemp(t), SrcConstF(1));
         b.Emit(Opcode::Mul, DstOutput(o0), SrcTemp(t + 1), SrcInput(v));
     }},
    {"modifiers, swizzles and saturation", ProgramKind::Vertex,
     [](Builder& b, uint16_t v, uint16_t o0, uint16_t) {
         uint16_t t = b.AllocTemp(4);
         b.Emit(Opcode::Sub, DstTemp(t), SrcConstF(0), SrcConstF(1));
         // The swizzle applies before the negation: with the first set t is (1.5, 4, -4, 4.75), so
         // this gives (-4.75, 8, -12, -6).
         b.Emit(Opcode::Mul, DstTemp(t + 1), SrcTemp(t).Swz("wzyx").Neg(), SrcConstF(2));
         b.Emit(Opcode::Max, DstTemp(t + 2), SrcTemp(t + 1).Abs(), SrcConstF(3));
         b.Emit(Opcode::Mad, DstTemp(t + 3).Sat(), SrcTemp(t + 2), SrcConstF(0).Swz("x"),
                SrcTemp(t).Swz("y").Neg());
         // Replaces y and w of t, so it has to follow the Mul and the Mad, which read the old
         // values.
         b.Emit(Opcode::Dp4, DstTemp(t).Mask("yw"), SrcTemp(t + 3), SrcTemp(t + 1).Abs().Neg());
         // Reads and writes t+3 in one instruction; y and w keep their saturated values from the
         // Mad.
         b.Emit(Opcode::Add, DstTemp(t + 3).Mask("xz"), SrcTemp(t), SrcTemp(t + 3));
         b.Emit(Opcode::Add, DstOutput(o0), SrcTemp(t + 3), SrcInput(v));
     }},
    {"one temporary written again and again, read with lane values", ProgramKind::Vertex,
     [](Builder& b, uint16_t v, uint16_t o0, uint16_t) {
         uint16_t scale = b.AllocTemp(), step = b.AllocTemp(), tap = b.AllocTemp(),
                  sum = b.AllocTemp();
         b.Emit(Opcode::Div, DstTemp(scale).Mask("x"), b.Literal(1.0f), SrcConstF(0).Swz("x"));
         b.Emit(Opcode::Div, DstTemp(scale).Mask("y"), b.Literal(1.0f), SrcConstF(1).Swz("x"));
         // The loop runs while the program is built, so the program gets 32 instructions in a row
         // and no control flow. For k = 5, i is 2.5 and j is 1.5.
         for (int k = 0; k < 8; ++k) {
             const float i = float(k % 3) + 0.5f, j = float(k / 3) + 0.5f;
             b.Emit(Opcode::Mul, DstTemp(step).Mask("x"), b.Literal(i, j, i, i),
                    SrcTemp(scale).Swz("x"));
             b.Emit(Opcode::Mul, DstTemp(step).Mask("y"), b.Literal(i, j, i, i).Swz("y"),
                    SrcTemp(scale).Swz("y"));
             // `step` holds another pair of constants on each pass, and this must read the pair of
             // its own pass: with the first set (0.75, 3) for k = 4, then (1.25, 3) for k = 5.
             b.Emit(Opcode::Add, DstTemp(tap).Mask("xy"), SrcInput(v), SrcTemp(step));
             b.Emit(Opcode::Add, DstTemp(sum), SrcTemp(sum), SrcTemp(tap).Swz("xyxy"));
         }
         b.Emit(Opcode::Mov, DstOutput(o0), SrcTemp(sum));
     }},
    {"one-value results overwritten in part by lane values", ProgramKind::Vertex,
     [](Builder& b, uint16_t v, uint16_t o0, uint16_t o1) {
         uint16_t t = b.AllocTemp();
         b.Emit(Opcode::Mul, DstTemp(t), SrcConstF(0), SrcConstF(1));
         // From here t is mixed: y differs by lane while x, z and w are still one value each.
         b.Emit(Opcode::Mul, DstTemp(t).Mask("y"), SrcInput(v).Swz("x"), SrcConstF(2));
         b.Emit(Opcode::Add, DstOutput(o0), SrcTemp(t), SrcConstF(3));
         // The swizzle leaves out y, so o1 is the same in every lane, (1, 1, 32, 1.25) with the
         // first set, although t itself is not.
         b.Emit(Opcode::Mov, DstOutput(o1), SrcTemp(t).Swz("xxzw"));
     }},
    {"lane values overwritten in part by one-value results", ProgramKind::Vertex,
     [](Builder& b, uint16_t v, uint16_t o0, uint16_t o1) {
         uint16_t t = b.AllocTemp();
         b.Emit(Opcode::Add, DstTemp(t), SrcInput(v), SrcConstF(0));
         // Takes t while all four components are still lane values; after the next instruction x
         // and z are lost.
         b.Emit(Opcode::Mov, DstOutput(o1), SrcTemp(t));
         // With the first set x becomes 0.5 and z becomes 24 in every lane, while y and w must
         // keep what the Add gave each lane.
         b.Emit(Opcode::Mul, DstTemp(t).Mask("xz"), SrcConstF(1), SrcConstF(2));
         b.Emit(Opcode::Mov, DstOutput(o0), SrcTemp(t));
     }},
    {"comparisons, selections and functions", ProgramKind::Vertex,
     [](Builder& b, uint16_t v, uint16_t o0, uint16_t o1) {
         uint16_t t = b.AllocTemp(8);
         // Each comparison fills one component of the condition that Select reads. The first set
         // gives (0, 1, 0, 1), so both choices occur in one register.
         b.Emit(Opcode::Slt, DstTemp(t).Mask("x"), SrcConstF(0), SrcConstF(1));
         b.Emit(Opcode::Sge, DstTemp(t).Mask("y"), SrcConstF(0), SrcConstF(1));
         b.Emit(Opcode::Seq, DstTemp(t).Mask("z"), SrcConstF(0), SrcConstF(2));
         b.Emit(Opcode::Sne, DstTemp(t).Mask("w"), SrcConstF(0), SrcConstF(2));
         b.Emit(Opcode::Cmp, DstTemp(t + 1), SrcConstF(3), SrcConstF(0), SrcConstF(1));
         b.Emit(Opcode::Select, DstTemp(t + 2), SrcTemp(t), SrcConstF(2), SrcTemp(t + 1));
         b.Emit(Opcode::Lerp, DstTemp(t + 3), SrcConstF(0), SrcConstF(1), SrcTemp(t + 2));
         // Four ways of rounding, each on its own component of c4: with the first set 0.75, -3, 1
         // and 4.
         b.Emit(Opcode::Frc, DstTemp(t + 4).Mask("x"), SrcConstF(4));
         b.Emit(Opcode::Floor, DstTemp(t + 4).Mask("y"), SrcConstF(4));
         b.Emit(Opcode::Ceil, DstTemp(t + 4).Mask("z"), SrcConstF(4));
         b.Emit(Opcode::Trunc, DstTemp(t + 4).Mask("w"), SrcConstF(4));
         b.Emit(Opcode::Sign, DstTemp(t + 5), SrcConstF(5));
         // c5.x is -3 in the first set; Abs makes this the root of 3 and not a NaN.
         b.Emit(Opcode::Sqrt, DstTemp(t + 6).Mask("xy"), SrcConstF(5).Abs());
         b.Emit(Opcode::Rsq, DstTemp(t + 6).Mask("zw"), SrcConstF(4));
         b.Emit(Opcode::Min, DstTemp(t + 7), SrcTemp(t + 6), SrcTemp(t + 3));
         // Overwrites the w that Min has just written; with the first set it is 0.75 * -1 + -3 * 0
         // = -0.75.
         b.Emit(Opcode::Dp2, DstTemp(t + 7).Mask("w"), SrcTemp(t + 4), SrcTemp(t + 5));
         b.Emit(Opcode::Mad, DstOutput(o0), SrcTemp(t + 7), SrcInput(v), SrcTemp(t + 4));
         b.Emit(Opcode::Add, DstOutput(o1), SrcTemp(t + 5), SrcTemp(t + 1));
     }},
    {"results no one reads, and results only outputs read", ProgramKind::Vertex,
     [](Builder& b, uint16_t v, uint16_t o0, uint16_t o1) {
         uint16_t t = b.AllocTemp(2);
         // The Add below replaces all of t before anything reads this product, so leaving it out
         // must not change an output.
         b.Emit(Opcode::Mul, DstTemp(t), SrcConstF(0), SrcConstF(1));
         b.Emit(Opcode::Add, DstTemp(t), SrcConstF(2), SrcConstF(3));
         b.Emit(Opcode::Mul, DstOutput(o0), SrcTemp(t), SrcInput(v));
         b.Emit(Opcode::Sub, DstTemp(t + 1), SrcTemp(t), SrcConstF(4));
         b.Emit(Opcode::Mov, DstOutput(o1), SrcTemp(t + 1));
     }},
    {"samples and derivatives of one-value coordinates", ProgramKind::Pixel,
     [](Builder& b, uint16_t v, uint16_t o0, uint16_t o1) {
         b.DeclareSampler(0, TextureKind::Tex2D);
         uint16_t t = b.AllocTemp(3);
         b.Emit(Opcode::Mul, DstTemp(t), SrcConstF(0), SrcConstF(1));
         // The sampler reads its coordinates lane by lane, so the one value of t has to be present
         // in the lane arrays here.
         b.EmitTex(Opcode::Tex, DstTemp(t + 1), 0, SrcTemp(t));
         // Equal values in all lanes do not always give a zero derivative: with the set of
         // infinities t.y is -inf, and -inf minus -inf is NaN.
         b.Emit(Opcode::Ddx, DstTemp(t + 2), SrcTemp(t));
         b.Emit(Opcode::Add, DstTemp(t + 2), SrcTemp(t + 2), SrcTemp(t + 1));
         b.Emit(Opcode::Add, DstOutput(o0), SrcTemp(t + 2), SrcInput(v));
         // t.z is one value, so the lanes are discarded all together or not at all: it is 32 with
         // the first set and -1 with the infinities.
         b.EmitDiscard(SrcTemp(t).Swz("z"), CondTest::Negative);
         b.Emit(Opcode::Ddy, DstOutput(o1), SrcTemp(t).Swz("yxwz"));
     }},
};

// The case's program; `laneByLane` adds an If block at the end (on a constant that is
// never zero), so that the interpreter runs every instruction over the lanes.
Program Build(const Case& c, bool laneByLane) {
    Builder b(c.kind);
    uint16_t v = b.DeclareInput(Semantic::TexCoord, 0);
    uint16_t o0 =
        b.DeclareOutput(c.kind == ProgramKind::Pixel ? Semantic::Color : Semantic::Position, 0);
    uint16_t o1 =
        b.DeclareOutput(c.kind == ProgramKind::Pixel ? Semantic::Color : Semantic::TexCoord,
                        c.kind == ProgramKind::Pixel ? 1 : 0);
    // The case is emitted before the If block and with the same register numbers, so both programs
    // start with the same instructions and differ only in what follows.
    c.build(b, v, o0, o1);
    if (laneByLane) {
        // Declared last, so o0 and o1 keep their numbers; the semantic index is one above that of
        // o1 to keep the two apart.
        uint16_t o2 =
            b.DeclareOutput(c.kind == ProgramKind::Pixel ? Semantic::Color : Semantic::TexCoord,
                            c.kind == ProgramKind::Pixel ? 2 : 1);
        b.If(b.Literal(1.0f).Swz("x"));
        b.Emit(Opcode::Mov, DstOutput(o2), SrcConstF(5));
        b.EndIf();
    }
    return Finish(b);
}

// Answers with values made from the coordinates, so that wrong coordinates show.
class CoordinateSampler : public TextureSampler {
public:
    void SampleBatch(const SampleRequest& r) override {
        for (uint32_t l = 0; l < r.count; ++l) {
            if (!r.active[l])
                continue;
            // Each of the first three channels uses the coordinates differently, so a swapped or
            // stale one changes the result: (1, -3) gives (3, -4, -2, 0.25). Lanes that are not
            // active are left as they were.
            r.out[0][l] = r.coord[0][l] * 3.0f;
            r.out[1][l] = r.coord[1][l] - 1.0f;
            r.out[2][l] = r.coord[0][l] + r.coord[1][l];
            r.out[3][l] = 0.25f;
        }
    }
    // SampleBatch works from the coordinates alone, so there are no derivatives to ask for.
    bool UsesDerivatives(uint8_t) override { return false; }
};

// Runs each case and its reference in turns through RunLanes, and so on one interpreter, which has
// to keep what it worked out for the two programs apart.
TEST(UniformValues, GiveTheBitsOfRunningEveryInstructionOverTheLanes) {
    const float inf = std::numeric_limits<float>::infinity();
    // The two differ in sign and payload, so the bits of a result show which operand's NaN was
    // passed on.
    const float nanA = NaNWithBits(0x7fc00001u), nanB = NaNWithBits(0xffc00000u);
    // Sets of constants, by run: ordinary values, some changed, none changed, zeros,
    // infinities, one NaN, and two different NaNs.
    float sets[][kConstants][4] = {
        {{2, 3, 4, 5},
         {0.5f, -1, 8, 0.25f},
         {1, 2, 3, 4},
         {-1, 0.5f, 7, 9},
         {2.75f, -2.5f, 0.3f, 4},
         {-3, 0, 5, 16}},
        {{2, 3, 4, 5},
         {0.5f, -1, 8, 0.25f},
         {6, 2, 3, 4},
         {-1, 0.5f, 7, 9},
         {2.75f, -2.5f, 0.3f, 4},
         {-3, 0, 5, 16}},
        {{0, 0, 0, 0}, {0, -0.0f, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}},
        {{inf, -inf, 1, 2},
         {0, inf, -1, 3},
         {inf, 1, -inf, 0},
         {-inf, 2, 3, 4},
         {inf, -inf, 1e30f, -1e-30f},
         {inf, -inf, -1, 1}},
        {{nanA, 1, 2, 3},
         {4, 5, 6, 7},
         {1, nanA, 3, 4},
         {-1, 0.5f, 7, 9},
         {nanA, 1, 2, 3},
         {nanA, -1, 2, 1}},
        {{nanA, 1, 2, 3},
         {nanB, 5, 6, nanA},
         {1, nanB, 3, 4},
         {nanB, 0.5f, 7, 9},
         {nanA, nanB, 2, 3},
         {nanA, nanB, 2, 1}},
    };
    // Indices into `sets`. A repeated index is a run with no change, as in 0, 0; going from 0 to 1
    // changes c2.x alone, from 1 to 6; most other steps replace many values at once.
    const int order[] = {0, 0, 1, 0, 2, 3, 0, 4, 4, 1, 5, 5, 0, 5, 1, 1, 3};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Built once per case, so the later runs meet a program the interpreter has already run,
        // at the same address.
        const Program program = Build(c, false), reference = Build(c, true);
        CoordinateSampler sampler;
        float constants[kConstants][4];
        ExecutionContext ctx;
        ctx.constants.f = constants;
        ctx.constants.fCount = kConstants;
        ctx.sampler = &sampler;
        for (size_t run = 0; run < std::size(order); ++run) {
            // Only the contents change: ctx points at the same array throughout, so new constants
            // can be told by their values but not by their address.
            std::memcpy(constants, sets[order[run]], sizeof(constants));
            // Runs 1, 4, 7 and so on are partial. Run 8 repeats the constants of run 7 with full
            // lanes, so values worked out for 12 lanes must not be taken as filling the rest.
            // Twelve is a multiple of four, which gives the pixel case whole quads.
            const uint32_t lanes = run % 3 == 1 ? 12 : kMaxLanes;
            LaneValues inputs(1);
            // x and y differ by lane and z by run, so inputs change even when the constants do
            // not: lane 4 of run 2 gets (1, -3, 2, -0.5).
            for (uint32_t l = 0; l < lanes; ++l)
                inputs[0].push_back({float(l) * 0.25f, 1.0f - float(l), float(run), -0.5f});
            SCOPED_TRACE(::testing::Message() << "run " << run << ", constants " << order[run]
                                              << ", " << lanes << " lanes");
            const RunOutput got = RunLanes(program, inputs, lanes, ctx);
            const RunOutput want = RunLanes(reference, inputs, lanes, ctx);
            ASSERT_EQ(got.result, RunResult::Ok);
            ASSERT_EQ(want.result, RunResult::Ok);
            // Stops at o1 because the reference's third output has no counterpart in the program.
            // A failed ASSERT leaves the whole test, so later runs and cases are then not tried.
            for (uint32_t o = 0; o < 2; ++o)
                for (uint32_t l = 0; l < lanes; ++l)
                    ASSERT_TRUE(SameBits(got.outputs[o][l], want.outputs[o][l]))
                        << "o" << o << " lane " << l << ": (" << got.outputs[o][l][0] << ", "
                        << got.outputs[o][l][1] << ", " << got.outputs[o][l][2] << ", "
                        << got.outputs[o][l][3] << ") against (" << want.outputs[o][l][0] << ", "
                        << want.outputs[o][l][1] << ", " << want.outputs[o][l][2] << ", "
                        << want.outputs[o][l][3] << ")";
            // Compared for the vertex cases too, where no instruction discards, so the flags must
            // agree there as well.
            for (uint32_t l = 0; l < lanes; ++l)
                ASSERT_EQ(got.discarded[l], want.discarded[l]) << "lane " << l;
        }
    }
}

} // namespace
} // namespace rb::shader::testing
