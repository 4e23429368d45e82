// One interpreter running many batches: the instructions it prepared for a program on an
// earlier run must follow what changed since, whether the batch's input and output arrays,
// the constants, the program itself (edited and validated again in place) or which of more
// programs than it keeps prepared runs next. Each run is compared with a fresh interpreter.
#include "shader_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace rb::shader::testing {
namespace {

// o0 = v0 * c0 + l, o1 = v0.wzyx + c1.x, through temporaries and a uniform chain.
Program MakeProgram(float literal) {
    Builder b(ProgramKind::Vertex);
    uint16_t v = b.DeclareInput(Semantic::Position, 0);
    uint16_t o0 = b.DeclareOutput(Semantic::Position, 0);
    uint16_t o1 = b.DeclareOutput(Semantic::TexCoord, 0);
    uint16_t t = b.AllocTemp(2);
    b.Emit(Opcode::Mad, DstTemp(t), SrcInput(v), SrcConstF(0), b.Literal(literal));
    b.Emit(Opcode::Add, DstTemp(t + 1), SrcConstF(1).Swz("x"), b.Literal(literal * 0.5f));
    b.Emit(Opcode::Mov, DstOutput(o0), SrcTemp(t));
    b.Emit(Opcode::Add, DstOutput(o1), SrcInput(v).Swz("wzyx"), SrcTemp(t + 1));
    return Finish(b);
}

struct Lanes {
    LaneVec4 inputs[1];
    LaneVec4 outputs[2];
};

void FillInputs(Lanes& r, float seed) {
    for (int c = 0; c < 4; ++c)
        for (uint32_t l = 0; l < kMaxLanes; ++l)
            r.inputs[0].c[c][l] = seed + float(c) * 0.25f - float(l) * 0.125f;
}

RunResult RunOn(Interpreter& in, const Program& p, const ExecutionContext& ctx, Lanes& r,
                uint32_t count) {
    Batch b;
    b.count = count;
    b.inputs = r.inputs;
    b.outputs = r.outputs;
    return in.Run(p, ctx, b);
}

// Runs on `shared` and on a fresh interpreter, each into its own copy of `run`; the
// outputs of the `count` lanes must have the same bits.
void ExpectSameAsFresh(Interpreter& shared, const Program& p, const ExecutionContext& ctx,
                       Lanes& run, uint32_t count, const std::string& what) {
    Lanes fresh = run;
    Interpreter other;
    ASSERT_EQ(RunResult::Ok, RunOn(shared, p, ctx, run, count)) << what;
    ASSERT_EQ(RunResult::Ok, RunOn(other, p, ctx, fresh, count)) << what;
    for (int o = 0; o < 2; ++o)
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(
                0, std::memcmp(run.outputs[o].c[c], fresh.outputs[o].c[c], count * sizeof(float)))
                << what << ": o" << o << " component " << c;
}

TEST(InterpreterReuse, FollowsNewBatchArraysAndConstants) {
    const Program p = MakeProgram(1.5f);
    float constants[2][4] = {{2, 3, 4, 5}, {0.5f, 9, 9, 9}};
    ExecutionContext ctx;
    ctx.constants.f = constants;
    ctx.constants.fCount = 2;
    Interpreter shared;
    Lanes first, second;
    FillInputs(first, 1.0f);
    FillInputs(second, -3.0f);
    ExpectSameAsFresh(shared, p, ctx, first, kMaxLanes, "first arrays");
    EXPECT_EQ(2.0f * 1.0f + 1.5f, first.outputs[0].c[0][0]);
    // Other input and output arrays, a partial batch (inputs copied with zero padding).
    ExpectSameAsFresh(shared, p, ctx, second, 12, "second arrays, 12 lanes");
    // The same arrays again with new constant values, then fewer constants.
    constants[0][0] = -7.0f;
    constants[1][0] = 100.0f;
    ExpectSameAsFresh(shared, p, ctx, first, kMaxLanes, "new constant values");
    EXPECT_EQ(-7.0f * 1.0f + 1.5f, first.outputs[0].c[0][0]);
    EXPECT_EQ(100.0f + 0.75f + first.inputs[0].c[3][0], first.outputs[1].c[0][0]);
    // One component of one register, in place: every other bit stays as it was.
    constants[0][3] = 0.125f;
    ExpectSameAsFresh(shared, p, ctx, first, kMaxLanes, "c0.w alone changed");
    EXPECT_EQ(0.125f * first.inputs[0].c[3][0] + 1.5f, first.outputs[0].c[3][0]);
    constants[0][3] = -0.0f;
    ExpectSameAsFresh(shared, p, ctx, first, kMaxLanes, "c0.w from 0.125 to -0");
    constants[0][3] = 0.0f;
    ExpectSameAsFresh(shared, p, ctx, first, kMaxLanes, "c0.w from -0 to +0");
    ctx.constants.fCount = 1;
    ExpectSameAsFresh(shared, p, ctx, first, kMaxLanes, "c1 beyond the given constants");
    EXPECT_EQ(0.75f + first.inputs[0].c[3][0], first.outputs[1].c[0][0]);
}

// A device runs a program on its own arrays for full batches and the interpreter copies
// a partial batch's inputs with padding, in turns; and a program may run on more input
// arrays than the interpreter keeps prepared copies for. Each run, in every order, with
// constants that change between runs, gives what a fresh interpreter gives.
TEST(InterpreterReuse, AlternatesBetweenInputArraysAndPartialBatches) {
    const Program p = MakeProgram(0.25f);
    float constants[2][4] = {{2, 3, 4, 5}, {0.5f, 9, 9, 9}};
    ExecutionContext ctx;
    ctx.constants.f = constants;
    ctx.constants.fCount = 2;
    constexpr int kArrays = 20; // more than the interpreter keeps prepared
    std::vector<Lanes> arrays(kArrays);
    for (int a = 0; a < kArrays; ++a)
        FillInputs(arrays[a], float(a) - 4.0f);
    struct Step {
        int array;
        uint32_t count;
    };
    const Step turns[] = {{0, kMaxLanes}, {0, 4}, {0, kMaxLanes}, {1, 12},       {0, kMaxLanes},
                          {1, kMaxLanes}, {0, 7}, {1, 8},         {0, kMaxLanes}};
    Interpreter shared;
    for (int round = 0; round < 3; ++round) {
        for (const Step& step : turns) {
            constants[0][0] = float(round) + 0.5f * float(step.count);
            ExpectSameAsFresh(shared, p, ctx, arrays[step.array], step.count,
                              "round " + std::to_string(round) + ", array " +
                                  std::to_string(step.array) + ", " + std::to_string(step.count) +
                                  " lanes");
        }
    }
    for (int round = 0; round < 2; ++round)
        for (int a = 0; a < kArrays; ++a) {
            constants[1][0] = float(a);
            ExpectSameAsFresh(shared, p, ctx, arrays[a], a % 3 ? kMaxLanes : 20,
                              "array " + std::to_string(a) + " of many");
        }
}

TEST(InterpreterReuse, FollowsAProgramValidatedAgainInPlace) {
    Program p = MakeProgram(1.5f);
    float constants[2][4] = {{2, 3, 4, 5}, {0.5f, 9, 9, 9}};
    ExecutionContext ctx;
    ctx.constants.f = constants;
    ctx.constants.fCount = 2;
    Interpreter shared;
    Lanes run;
    FillInputs(run, 1.0f);
    ExpectSameAsFresh(shared, p, ctx, run, kMaxLanes, "before the edit");
    // Same address, same length: another literal value and another opcode.
    p.literals[p.code[0].src[2].index].v[0] = 10.0f;
    p.code[3].op = Opcode::Sub;
    std::string error;
    ASSERT_TRUE(Validate(p, &error)) << error;
    ExpectSameAsFresh(shared, p, ctx, run, kMaxLanes, "after the edit");
    EXPECT_EQ(2.0f * 1.0f + 10.0f, run.outputs[0].c[0][0]);
    EXPECT_EQ(run.inputs[0].c[3][0] - (0.5f + 0.75f), run.outputs[1].c[0][0]);
}

TEST(InterpreterReuse, AlternatesBetweenMoreProgramsThanItKeepsPrepared) {
    std::vector<Program> programs;
    for (int i = 0; i < 11; ++i)
        programs.push_back(MakeProgram(float(i) + 0.25f));
    float constants[2][4] = {{2, 3, 4, 5}, {0.5f, 9, 9, 9}};
    ExecutionContext ctx;
    ctx.constants.f = constants;
    ctx.constants.fCount = 2;
    Interpreter shared;
    Lanes run;
    FillInputs(run, 1.0f);
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < programs.size(); i += (round == 1 ? 2 : 1)) {
            ExpectSameAsFresh(shared, programs[i], ctx, run, kMaxLanes,
                              "program " + std::to_string(i) + " round " + std::to_string(round));
            EXPECT_EQ(2.0f + float(i) + 0.25f, run.outputs[0].c[0][0]);
        }
}

} // namespace
} // namespace rb::shader::testing
