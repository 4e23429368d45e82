// Every batch size gives the same bits: a vertex program with loops, divergent branches,
// transcendental functions and indexed constants, and a pixel program with derivatives,
// sampling and discard, split into batches of every size and compared with lanes (or
// quads) run one at a time.
#include "shader_harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rb::shader::testing {
namespace {

// Kept at namespace scope because the context stores only a pointer to it, which must stay valid
// after Context returns.
float kConstants[16][4];

// Each call refills the table with the same values, so contexts made at different times agree. The
// entries lie between -3 and 3 and take both signs, which the sign tests in the vertex program
// depend on.
ExecutionContext Context(TextureSampler* sampler = nullptr) {
    for (int k = 0; k < 16; ++k) {
        for (int c = 0; c < 4; ++c) {
            kConstants[k][c] = std::sin(float(k * 4 + c)) * 3.0f;
        }
    }
    ExecutionContext ctx;
    ctx.constants.f = kConstants;
    ctx.constants.fCount = 16;
    ctx.sampler = sampler;
    return ctx;
}

// Mixes per-lane addressing, a loop, a branch and early exits, so that lanes of one batch soon
// follow different paths. The accumulator t + 2 is read before its first write and relies on
// temporaries starting at zero.
Program VertexProgram() {
    Builder b(ProgramKind::Vertex);
    uint16_t v = b.DeclareInput(Semantic::Position, 0);
    uint16_t o = b.DeclareOutput(Semantic::Position, 0);
    uint16_t o2 = b.DeclareOutput(Semantic::TexCoord, 0);
    uint16_t t = b.AllocTemp(3);
    b.Emit(Opcode::Mul, DstTemp(t), SrcInput(v), b.Literal(2.5f, -1.5f, 0.75f, 4));
    b.Emit(Opcode::Frc, DstTemp(t + 1), SrcTemp(t));
    // The fraction lies between 0 and 1, so scaling by 15 keeps the address within 0 to 15, the
    // exact span of the 16 constants.
    b.Emit(Opcode::Mul, DstTemp(t + 1), SrcTemp(t + 1), b.Literal(15));
    b.Emit(Opcode::Mova, DstAddress(), SrcTemp(t + 1));
    // Twelve rounds with aL running from 0 to 11, so the relative read c[aL + 3] further down
    // reaches c14 at most and stays inside the table.
    b.Loop(b.Literal(12, 0, 1, 0));
    b.Emit(Opcode::Mad, DstTemp(t + 2), SrcTemp(t + 2), b.Literal(0.9f), SrcConstF(0).RelA0(0));
    b.Emit(Opcode::Sin, DstTemp(t + 2).Mask("y"), SrcTemp(t + 2).Swz("x"));
    b.Emit(Opcode::Slt, DstTemp(t + 1).Mask("w"), SrcTemp(t + 2).Swz("y"), SrcInput(v).Swz("z"));
    // The condition compares the sine of the accumulator with the lane's own input, so
    // neighbouring lanes can part here and choose differently again in the next round.
    b.If(SrcTemp(t + 1).Swz("w"));
    b.Emit(Opcode::Pow, DstTemp(t + 2).Mask("z"), SrcTemp(t + 2).Swz("x").Abs(), b.Literal(0.3f));
    b.BreakIf(SrcTemp(t + 2).Swz("z"), CondTest::Negative);
    b.Else();
    b.Emit(Opcode::Add, DstTemp(t + 2).Mask("w"), SrcTemp(t + 2), SrcConstF(3).RelAL());
    // Lanes whose w turns negative leave at different rounds and must keep their values while the
    // rest go on.
    b.BreakIf(SrcTemp(t + 2).Swz("w"), CondTest::Negative);
    b.EndIf();
    b.EndLoop();
    // The absolute value keeps the reciprocal square root away from negative arguments, which
    // would give NaN and hide differences between lanes.
    b.Emit(Opcode::Rsq, DstOutput(o), SrcTemp(t + 2).Abs());
    b.Emit(Opcode::Exp2, DstOutput(o2).Sat(), SrcTemp(t + 2).Neg());
    return Finish(b);
}

// A sampler whose answer depends only on each lane's own request.
class PatternSampler : public TextureSampler {
public:
    // Works lane by lane and reads no neighbour, so any dependence on batch size must come from
    // the interpreter. Lanes that are not active are left unwritten.
    void SampleBatch(const SampleRequest& r) override {
        for (uint32_t l = 0; l < r.count; ++l) {
            if (!r.active[l]) {
                continue;
            }
            float u = r.coord[0][l], v = r.coord[1][l];
            // Requests without gradients get lod 0. The small addend keeps log2 finite when both
            // derivatives are zero; the result is then about -20 instead of minus infinity.
            float lod = r.ddx[0]
                            ? std::log2(std::fabs(r.ddx[0][l]) + std::fabs(r.ddy[1][l]) + 1e-6f)
                            : 0.0f;
            // The lod goes into two channels, so wrong derivatives change the outputs as well as
            // the discards.
            r.out[0][l] = std::sin(u * 7.0f) + lod;
            r.out[1][l] = std::cos(v * 5.0f);
            r.out[2][l] = u * v;
            r.out[3][l] = lod;
        }
    }
};

Program PixelProgram() {
    Builder b(ProgramKind::Pixel);
    uint16_t uv = b.DeclareInput(Semantic::TexCoord, 0);
    uint16_t o = b.DeclareOutput(Semantic::Color, 0);
    uint16_t depth = b.DeclareOutput(Semantic::Depth, 0);
    b.DeclareSampler(0, TextureKind::Tex2D);
    uint16_t t = b.AllocTemp(2);
    // Multiplying by the swapped components makes x and y the same product u * v, which is not
    // linear and so gives different derivatives from quad to quad.
    b.Emit(Opcode::Mul, DstTemp(t), SrcInput(uv), SrcInput(uv).Swz("yxwz"));
    b.EmitTex(Opcode::Tex, DstTemp(t + 1), 0, SrcTemp(t));
    // Differentiates the sampled value, so the sampling results of a whole quad must be ready
    // before this instruction runs.
    b.Emit(Opcode::Ddx, DstTemp(t).Mask("z"), SrcTemp(t + 1).Swz("x"));
    b.Emit(Opcode::Ddy, DstTemp(t).Mask("w"), SrcTemp(t + 1).Swz("y"));
    b.If(SrcTemp(t).Swz("z"), CondTest::Negative);
    b.EmitTex(Opcode::TexBias, DstTemp(t + 1).Mask("xy"), 0, SrcTemp(t).Swz("wzyx"),
              SrcTemp(t).Swz("x"));
    b.Else();
    // The z tested here is the product of two equal coordinates and cannot be negative, so the lod
    // in w decides: a lane is dropped when its footprint is below one.
    b.EmitDiscard(SrcTemp(t + 1).Swz("zwzw"), CondTest::AnyNegative);
    b.EndIf();
    b.Emit(Opcode::Mad, DstOutput(o), SrcTemp(t + 1), SrcTemp(t).Swz("zwzw"), SrcInput(uv));
    b.Emit(Opcode::Mov, DstOutput(depth).Mask("x").Sat(), SrcTemp(t).Swz("w"));
    return Finish(b);
}

// Values depend only on the lane index and the seed, so a lane keeps its input however the range
// is sliced.
LaneValues Inputs(uint32_t lanes, uint32_t seed) {
    LaneValues in(1);
    for (uint32_t l = 0; l < lanes; ++l) {
        float k = float(l * 37 + seed);
        in[0].push_back({std::sin(k) * 2, std::cos(k * 1.3f), std::sin(k * 0.7f), 1});
    }
    return in;
}

// Runs `lanes` lanes in batches of `size` and returns outputs and discards per lane.
RunOutput RunInBatches(const Program& p, const LaneValues& in, uint32_t lanes, uint32_t size,
                       const ExecutionContext& ctx) {
    RunOutput all;
    all.outputs.resize(p.outputRegisterCount);
    for (uint32_t first = 0; first < lanes; first += size) {
        // The last batch takes whatever is left: 7 lanes in batches of 3 run as 3, 3 and 1.
        uint32_t count = std::min(size, lanes - first);
        LaneValues slice(1);
        slice[0].assign(in[0].begin() + first, in[0].begin() + first + count);
        RunOutput out = RunLanes(p, slice, count, ctx);
        EXPECT_EQ(out.result, RunResult::Ok);
        for (size_t r = 0; r < all.outputs.size(); ++r) {
            // Results are appended in lane order, so position l in the joined output belongs to
            // lane l at any batch size.
            all.outputs[r].insert(all.outputs[r].end(), out.outputs[r].begin(),
                                  out.outputs[r].end());
        }
        all.discarded.insert(all.discarded.end(), out.discarded.begin(), out.discarded.end());
    }
    return all;
}

// The ASSERT leaves only this helper. After the first differing lane the discard comparison is
// skipped, and the caller goes on with the next size.
void ExpectSame(const RunOutput& a, const RunOutput& b, uint32_t size) {
    for (size_t r = 0; r < a.outputs.size(); ++r) {
        for (size_t l = 0; l < a.outputs[r].size(); ++l) {
            ASSERT_TRUE(SameBits(a.outputs[r][l], b.outputs[r][l]))
                << "batch size " << size << " lane " << l << " o" << r;
        }
    }
    EXPECT_EQ(a.discarded, b.discarded) << "batch size " << size;
}

TEST(BatchSize, VertexResultsAreTheSameForEverySize) {
    Program p = VertexProgram();
    // The three extra lanes make most splits end in a short batch, including the split at the
    // largest size.
    const uint32_t lanes = 2 * kMaxLanes + 3;
    LaneValues in = Inputs(lanes, 1);
    ExecutionContext ctx = Context();
    RunOutput reference = RunInBatches(p, in, lanes, 1, ctx);
    for (uint32_t size = 2; size <= kMaxLanes; ++size) {
        ExpectSame(RunInBatches(p, in, lanes, size, ctx), reference, size);
    }
}

TEST(BatchSize, PixelResultsAreTheSameForEveryNumberOfQuads) {
    Program p = PixelProgram();
    // Derivatives need whole quads, so the total and each batch size are multiples of four, and
    // the reference runs one quad at a time instead of one lane.
    const uint32_t lanes = 2 * kMaxLanes + 12;
    LaneValues in = Inputs(lanes, 2);
    PatternSampler sampler;
    ExecutionContext ctx = Context(&sampler);
    RunOutput reference = RunInBatches(p, in, lanes, 4, ctx);
    // If no lane were discarded, the comparison of discards would pass without testing anything,
    // so the reference run has to contain at least one.
    bool anyDiscarded = false;
    for (int32_t d : reference.discarded) {
        anyDiscarded |= d != 0;
    }
    EXPECT_TRUE(anyDiscarded) << "the inputs should exercise discard";
    for (uint32_t size = 8; size <= kMaxLanes; size += 4) {
        ExpectSame(RunInBatches(p, in, lanes, size, ctx), reference, size);
    }
}

} // namespace
} // namespace rb::shader::testing
