// Structured control flow: divergent if/else, loops with counters, breaks, nesting,
// skipped blocks, the iteration clamp and the execution budget.
#include "shader_harness.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

namespace rb::shader::testing {
namespace {

// The vectors x and expected must have equal length. The test repeats both over the lanes by
// modulo, and unequal lengths would pair inputs with the wrong results.
struct FlowCase {
    const char* name;
    // v0 is the per-lane input, `out` is o0.
    std::function<void(Builder&, uint16_t v0, uint16_t out)> build;
    std::vector<float> x;       // v0.x per lane (v0 = (x, 0, 0, 0))
    std::vector<Vec4> expected; // o0 per lane
};

void PrintTo(const FlowCase& k, std::ostream* os) {
    *os << k.name;
}

// i0 = (4, 0, 1), i1 = (3, 10, -2), i2 = (-5, 0, 0), i3 = (1000, 0, 0)
int32_t kInts[4][4] = {{4, 0, 1, 0}, {3, 10, -2, 0}, {-5, 0, 0, 0}, {1000, 0, 0, 0}};
// Powers of two in x make a sum reveal exactly which constants were read, since no two selections
// add up to the same number.
float kFloats[8][4] = {{1, 0, 0, 0},  {2, 0, 0, 0},  {4, 0, 0, 0},  {8, 0, 0, 0},
                       {16, 0, 0, 0}, {32, 0, 0, 0}, {64, 0, 0, 0}, {128, 0, 0, 0}};

// The counts have to match the array sizes above; the context holds bare pointers and cannot
// derive them.
ExecutionContext Context() {
    ExecutionContext ctx;
    ctx.constants.f = kFloats;
    ctx.constants.fCount = 8;
    ctx.constants.i = kInts;
    ctx.constants.iCount = 4;
    return ctx;
}

// Many of these programs accumulate into temporaries or write only some output components. They
// depend on registers reading as zero before the first write.
const FlowCase kCases[] = {
    {"if else by lane",
     [](Builder& b, uint16_t v, uint16_t o) {
         // Without an explicit test the condition is "not zero", so -1 and 0.5 take the first
         // branch just as 1 does.
         b.If(SrcInput(v));
         b.Emit(Opcode::Mov, DstOutput(o), b.Literal(1));
         b.Else();
         b.Emit(Opcode::Mov, DstOutput(o), b.Literal(2));
         b.EndIf();
     },
     {0, 1, -1, 0, 0.5f},
     {{2, 2, 2, 2}, {1, 1, 1, 1}, {1, 1, 1, 1}, {2, 2, 2, 2}, {1, 1, 1, 1}}},
    {"condition tests",
     [](Builder& b, uint16_t v, uint16_t o) {
         // Each block writes its own component, so one output shows which tests passed. For x = -2
         // the Zero test fails and leaves 0, while both negative tests store -2 + 1 = -1.
         b.If(SrcInput(v), CondTest::Zero);
         b.Emit(Opcode::Add, DstOutput(o).Mask("x"), SrcInput(v).Swz("x"), b.Literal(1));
         b.EndIf();
         b.If(SrcInput(v), CondTest::Negative);
         b.Emit(Opcode::Add, DstOutput(o).Mask("y"), SrcInput(v).Swz("x"), b.Literal(1));
         b.EndIf();
         // Any of (x, 1, 1, 1) negative: the same lanes as x < 0.
         b.If(SrcInput(v).Swz("xyyy"), CondTest::AnyNegative);
         b.Emit(Opcode::Add, DstOutput(o).Mask("z"), SrcInput(v).Swz("x"), b.Literal(1));
         b.EndIf();
         // A condition that is the same for all lanes. Only its second component is negative,
         // which is enough for AnyNegative, so w becomes 9 everywhere.
         b.If(b.Literal(1, -1, 1, 1), CondTest::AnyNegative);
         b.Emit(Opcode::Mov, DstOutput(o).Mask("w"), b.Literal(9));
         b.EndIf();
     },
     {0, -2, 3},
     {{1, 0, 0, 9}, {0, -1, -1, 9}, {0, 0, 0, 9}}},
    {"nested if",
     [](Builder& b, uint16_t v, uint16_t o) {
         uint16_t t = b.AllocTemp();
         // One instruction prepares all three conditions. For x = 7 the flags are 1, 1, 0, so the
         // lane enters two levels and takes the innermost else, giving 2. Sge includes equality,
         // so x = 5 gives 2 as well.
         b.Emit(Opcode::Sge, DstTemp(t), SrcInput(v).Swz("x"), b.Literal(0, 5, 10, 0));
         b.If(SrcTemp(t).Swz("x"));
         b.If(SrcTemp(t).Swz("y"));
         b.If(SrcTemp(t).Swz("z"));
         b.Emit(Opcode::Mov, DstOutput(o), b.Literal(3));
         b.Else();
         b.Emit(Opcode::Mov, DstOutput(o), b.Literal(2));
         b.EndIf();
         b.Else();
         b.Emit(Opcode::Mov, DstOutput(o), b.Literal(1));
         b.EndIf();
         b.Else();
         // Belongs to the outermost if. Lanes arriving here skipped both inner levels, and their
         // else branches must not wake them up.
         b.Emit(Opcode::Mov, DstOutput(o), b.Literal(-1));
         b.EndIf();
     },
     {-3, 0, 7, 12, 5},
     {{-1, -1, -1, -1}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {2, 2, 2, 2}}},
    {"loop counters from int constants and literals",
     [](Builder& b, uint16_t, uint16_t o) {
         uint16_t t = b.AllocTemp();
         // A loop source holds count, start and step. Summing aL gives 0 + 1 + 2 + 3 = 6.
         b.Loop(SrcConstI(0)); // aL = 0, 1, 2, 3
         b.Emit(Opcode::Add, DstTemp(t).Mask("x"), SrcTemp(t), SrcLoopCounter());
         b.EndLoop();
         // Counting down works through a negative step: 10 + 8 + 6 = 24.
         b.Loop(b.Literal(3, 10, -2, 0)); // aL = 10, 8, 6
         b.Emit(Opcode::Add, DstTemp(t).Mask("y"), SrcTemp(t), SrcLoopCounter());
         b.EndLoop();
         b.Loop(SrcConstI(2)); // negative count: never runs
         b.Emit(Opcode::Add, DstTemp(t).Mask("z"), SrcTemp(t), b.Literal(1));
         b.EndLoop();
         // The constant asks for 1000 rounds. Adding 1 in each round makes w the number of rounds
         // really run, which must equal kMaxLoopIterations.
         b.Loop(SrcConstI(3)); // count clamped to the iteration limit
         b.Emit(Opcode::Add, DstTemp(t).Mask("w"), SrcTemp(t), b.Literal(1));
         b.EndLoop();
         b.Emit(Opcode::Mov, DstOutput(o), SrcTemp(t));
     },
     {0},
     {{6, 24, 0, float(kMaxLoopIterations)}}},
    {"loop counter indexes constants",
     [](Builder& b, uint16_t, uint16_t o) {
         uint16_t t = b.AllocTemp();
         b.Loop(b.Literal(4, 1, 2, 0)); // aL = 1, 3, 5, 7
         // Adds c1, c3, c5 and c7, so x ends as 2 + 8 + 32 + 128 = 170.
         b.Emit(Opcode::Add, DstTemp(t), SrcTemp(t), SrcConstF(0).RelAL());
         // Overwrites w in every round, so only the last constant read, c7 with 128, remains.
         b.Emit(Opcode::Mov, DstTemp(t).Mask("w"), SrcConstF(0).RelAL().Swz("x"));
         b.EndLoop();
         b.Emit(Opcode::Mov, DstOutput(o), SrcTemp(t));
     },
     {0},
     {{2 + 8 + 32 + 128, 0, 0, 128}}},
    {"break if per lane",
     [](Builder& b, uint16_t v, uint16_t o) {
         uint16_t t = b.AllocTemp();
         b.Loop(b.Literal(255, 0, 1, 0));
         b.Emit(Opcode::Add, DstTemp(t).Mask("xw"), SrcTemp(t), b.Literal(1));
         b.Emit(Opcode::Sub, DstTemp(t).Mask("y"), SrcTemp(t).Swz("x"), SrcInput(v).Swz("x"));
         // Stands between the writes of y and z, so a leaving lane has updated x, y and w for this
         // round but not z. With input 3 the third round ends here, and z keeps the 1 from the
         // round before.
         b.BreakIf(SrcTemp(t).Swz("y"), CondTest::Zero);
         // Input 300 is never reached: the loop runs out after 255 rounds with y = 255 - 300 = -45
         // and z = 254, the last counter value.
         b.Emit(Opcode::Mov, DstTemp(t).Mask("z"), SrcLoopCounter());
         b.EndLoop();
         b.Emit(Opcode::Mov, DstOutput(o), SrcTemp(t));
     },
     {1, 3, 2, 300},
     {{1, 0, 0, 1}, {3, 0, 1, 3}, {2, 0, 0, 2}, {255, -45, 254, 255}}},
    {"break inside if",
     [](Builder& b, uint16_t v, uint16_t o) {
         uint16_t t = b.AllocTemp();
         b.Loop(b.Literal(10, 0, 1, 0));
         b.Emit(Opcode::Add, DstTemp(t).Mask("x"), SrcTemp(t), b.Literal(1));
         b.Emit(Opcode::Sge, DstTemp(t).Mask("y"), SrcTemp(t).Swz("x"), SrcInput(v).Swz("x"));
         b.If(SrcTemp(t).Swz("y"));
         b.Emit(Opcode::Mul, DstTemp(t).Mask("z"), SrcTemp(t).Swz("x"), b.Literal(10));
         // The break happens inside the if, so the lane must stay off after EndIf too and not
         // resume until EndLoop.
         b.Break();
         b.Emit(Opcode::Mov, DstTemp(t).Mask("z"), b.Literal(-1)); // never runs
         b.EndIf();
         // Counts the rounds a lane finished without breaking. Input 5 breaks in its fifth round,
         // giving w = 4 and z = 50; input 20 never breaks and counts all 10.
         b.Emit(Opcode::Add, DstTemp(t).Mask("w"), SrcTemp(t), b.Literal(1));
         b.EndLoop();
         b.Emit(Opcode::Mov, DstOutput(o), SrcTemp(t));
     },
     {2, 5, 20},
     {{2, 1, 20, 1}, {5, 1, 50, 4}, {10, 0, 0, 10}}},
    {"nested loops restore the outer counter",
     [](Builder& b, uint16_t, uint16_t o) {
         uint16_t t = b.AllocTemp();
         b.Loop(b.Literal(3, 0, 1, 0));
         b.Loop(b.Literal(2, 100, 1, 0));
         // The inner counter gives 100 + 101 = 201 in each of three outer rounds, 603 in total.
         b.Emit(Opcode::Add, DstTemp(t).Mask("x"), SrcTemp(t), SrcLoopCounter());
         b.EndLoop();
         // Reads aL after the inner loop has ended and must see the outer value again: 0 + 1 + 2 =
         // 3. A counter left over from the inner loop would give a sum in the hundreds.
         b.Emit(Opcode::Add, DstTemp(t).Mask("y"), SrcTemp(t), SrcLoopCounter());
         b.EndLoop();
         b.Emit(Opcode::Mov, DstOutput(o), SrcTemp(t));
     },
     {0},
     {{603, 3, 0, 0}}},
    {"break leaves only the inner loop",
     [](Builder& b, uint16_t v, uint16_t o) {
         uint16_t t = b.AllocTemp();
         b.Loop(b.Literal(3, 0, 1, 0));
         b.Loop(b.Literal(5, 0, 1, 0));
         b.Emit(Opcode::Sge, DstTemp(t).Mask("z"), SrcLoopCounter(), SrcInput(v).Swz("x"));
         // Lanes that break here must be running again after the inner EndLoop. With input 2 the
         // inner loop adds 2 in each outer round, so x = 6, while y still reaches 3.
         b.BreakIf(SrcTemp(t).Swz("z"));
         b.Emit(Opcode::Add, DstTemp(t).Mask("x"), SrcTemp(t), b.Literal(1));
         b.EndLoop();
         b.Emit(Opcode::Add, DstTemp(t).Mask("y"), SrcTemp(t), b.Literal(1));
         b.EndLoop();
         b.Emit(Opcode::Mov, DstOutput(o), SrcTemp(t).Swz("xyxy"));
     },
     {0, 2, 9},
     {{0, 3, 0, 3}, {6, 3, 6, 3}, {15, 3, 15, 3}}},
};

class FlowTest : public ::testing::TestWithParam<FlowCase> {};

// The registers are declared before the case's build function runs, because it receives their
// numbers. Finish comes last, when all blocks are closed.
TEST_P(FlowTest, ComputesExpectedValuesPerLane) {
    const FlowCase& k = GetParam();
    Builder b(ProgramKind::Vertex);
    uint16_t v = b.DeclareInput(Semantic::TexCoord, 0);
    uint16_t o = b.DeclareOutput(Semantic::Position, 0);
    k.build(b, v, o);
    Program program = Finish(b);
    // Three lanes more than one batch can hold, so the run also has to cope with a split and a
    // short remainder.
    const uint32_t lanes = kMaxLanes + 3;
    LaneValues inputs(1);
    for (uint32_t l = 0; l < lanes; ++l) {
        inputs[0].push_back({k.x[l % k.x.size()], 0, 0, 0});
    }
    RunOutput out = RunBothWays(program, inputs, lanes, Context());
    for (uint32_t l = 0; l < lanes; ++l) {
        EXPECT_EQ(out.outputs[0][l], k.expected[l % k.expected.size()]) << k.name << " lane " << l;
    }
}

// The case names contain spaces, which googletest does not accept in test names. The function
// turns "nested if" into nested_if, so two names must not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(ControlFlow, FlowTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FlowCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 if (!isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

// Temporaries written only inside a block, and outputs the program may leave unwritten,
// read as zero in lanes that skip the block, whatever an earlier batch left there;
// registers always written first need no clearing and still give their values.
TEST(ControlFlow, RegistersReadAsZeroWhateverTheLastBatchLeft) {
    Builder b(ProgramKind::Vertex);
    uint16_t v = b.DeclareInput(Semantic::Position, 0);
    uint16_t o = b.DeclareOutput(Semantic::Position, 0);
    uint16_t t = b.AllocTemp(2);
    b.If(SrcInput(v).Swz("x"));
    b.Emit(Opcode::Mov, DstTemp(t, kMaskX), b.Literal(5));
    b.Emit(Opcode::Mov, DstOutput(o, kMaskY), b.Literal(7));
    b.EndIf();
    // Outside the block, so lanes that skipped it read t.x without having written it.
    b.Emit(Opcode::Mov, DstOutput(o, kMaskX), SrcTemp(t).Swz("x"));
    b.Emit(Opcode::Mov, DstTemp(t + 1, kMaskX), b.Literal(3));
    // Combines a register that is always written with one that may not be: 3 + 5 = 8 in lanes that
    // took the block and 3 + 0 = 3 in the others.
    b.Emit(Opcode::Add, DstOutput(o, kMaskZ), SrcTemp(t + 1).Swz("x"), SrcTemp(t).Swz("x"));
    Program program = Finish(b);
    const uint32_t lanes = 8;
    LaneValues taken(1, std::vector<Vec4>(lanes, Vec4{1, 0, 0, 0}));
    LaneValues skipped(1, std::vector<Vec4>(lanes, Vec4{0, 0, 0, 0}));
    // This run has to come first, since it leaves 5 and 7 in the registers that the second run
    // must read as zero.
    RunOutput first = RunLanes(program, taken, lanes);
    ASSERT_EQ(first.result, RunResult::Ok);
    EXPECT_TRUE(SameBits(first.outputs[o][0], Vec4{5, 7, 8, 0}));
    RunOutput second = RunLanes(program, skipped, lanes);
    ASSERT_EQ(second.result, RunResult::Ok);
    for (uint32_t l = 0; l < lanes; ++l) {
        // The output's y and w are not written in these lanes, and x copies an unwritten
        // temporary, so only z differs from zero.
        EXPECT_TRUE(SameBits(second.outputs[o][l], Vec4{0, 0, 3, 0})) << "lane " << l;
    }
}

TEST(ControlFlow, StopsAHostileProgramAtTheBudget) {
    Builder b(ProgramKind::Vertex);
    uint16_t o = b.DeclareOutput(Semantic::Position, 0);
    for (int i = 0; i < 4; ++i) {
        // Each loop alone stays within the iteration clamp, but nested four deep they ask for
        // 255^4 rounds, about 4.2 billion. Only the overall budget ends the run.
        b.Loop(b.Literal(255, 0, 1, 0));
    }
    b.Emit(Opcode::Add, DstOutput(o), SrcLoopCounter(), b.Literal(1));
    for (int i = 0; i < 4; ++i) {
        b.EndLoop();
    }
    Program program = Finish(b);
    RunOutput out = RunLanes(program, {}, 1);
    EXPECT_EQ(out.result, RunResult::BudgetExceeded);
}

// Both programs are valid, so each BadBatch must come from the batch itself. Each table row breaks
// one rule and keeps the rest intact.
TEST(ControlFlow, RejectsBadBatches) {
    Builder vb(ProgramKind::Vertex);
    uint16_t v = vb.DeclareInput(Semantic::Position, 0);
    uint16_t o = vb.DeclareOutput(Semantic::Position, 0);
    vb.Emit(Opcode::Mov, DstOutput(o), SrcInput(v));
    Program vertex = Finish(vb);
    Builder pb(ProgramKind::Pixel);
    uint16_t c = pb.DeclareOutput(Semantic::Color, 0);
    pb.Emit(Opcode::Mov, DstOutput(c), pb.Literal(1));
    Program pixel = Finish(pb);

    // One register is enough, as neither program declares more than one input or output. The same
    // array serves as both.
    LaneVec4 regs[1] = {};
    Interpreter interpreter;
    ExecutionContext ctx;
    struct Bad {
        const char* what;
        const Program* program;
        uint32_t count;
        bool inputs, outputs;
    } cases[] = {
        {"empty batch", &vertex, 0, true, true},
        {"too many lanes", &vertex, kMaxLanes + 1, true, true},
        {"missing inputs", &vertex, 4, false, true},
        {"missing outputs", &vertex, 4, true, false},
        {"pixel batch of part of a quad", &pixel, 6, true, true},
    };
    for (const Bad& bad : cases) {
        Batch batch;
        batch.count = bad.count;
        // The flags select between a real array and a null pointer, so a row can leave out inputs
        // or outputs separately.
        batch.inputs = bad.inputs ? regs : nullptr;
        batch.outputs = bad.outputs ? regs : nullptr;
        EXPECT_EQ(interpreter.Run(*bad.program, ctx, batch), RunResult::BadBatch) << bad.what;
    }
    // A copy of the good program with only the flag cleared. The batch below is a proper one-lane
    // batch, so the flag alone must cause the refusal.
    Program unvalidated = vertex;
    unvalidated.validated = false;
    Batch batch{1, regs, regs, nullptr};
    EXPECT_EQ(interpreter.Run(unvalidated, ctx, batch), RunResult::NotValidated);
}

} // namespace
} // namespace rb::shader::testing
