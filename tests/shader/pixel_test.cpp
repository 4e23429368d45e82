// Pixel programs: discard, quad derivatives, and the requests the sampler interface
// receives (coordinates, derivatives, level of detail, active lanes).
#include "shader_harness.h"

#include <gtest/gtest.h>

#include <vector>

namespace rb::shader::testing {
namespace {

// Pixel position of each lane when quads are laid out in rows of four quads.
Vec4 LanePosition(uint32_t lane) {
    // Corners 0 to 3 are (0,0), (1,0), (0,1) and (1,1) within the quad. Lane 5 is quad 1, corner
    // 1, at (3, 0); lane 18 is quad 4, corner 2, at (0, 3). The tests rely on x staying within 0
    // to 7 and on w being 1.
    uint32_t quad = lane / 4, corner = lane % 4;
    float x = float(2 * (quad % 4) + corner % 2);
    float y = float(2 * (quad / 4) + corner / 2);
    return {x, y, 0, 1};
}

// Fills a single input register, indexed by register first and lane second, so programs run with
// it should declare just one input.
LaneValues Positions(uint32_t lanes) {
    LaneValues in(1);
    for (uint32_t l = 0; l < lanes; ++l) {
        in[0].push_back(LanePosition(l));
    }
    return in;
}

TEST(Pixel, DiscardMarksLanesAndTheyKeepRunning) {
    Builder b(ProgramKind::Pixel);
    uint16_t v = b.DeclareInput(Semantic::TexCoord, 0);
    uint16_t o = b.DeclareOutput(Semantic::Color, 0);
    uint16_t t = b.AllocTemp();
    // Discard where x - 2 < 0, and (clip) where any of (x - 5, y - 1, 1, 1) < 0 with x >= 6.
    b.Emit(Opcode::Sub, DstTemp(t), SrcInput(v).Swz("xyww"), b.Literal(2, 1, 0, 0));
    // Uses x - 2 from the line above, before the next instruction overwrites that component with x
    // - 6.
    b.EmitDiscard(SrcTemp(t).Swz("x"), CondTest::Negative);
    b.Emit(Opcode::Sub, DstTemp(t).Mask("x"), SrcInput(v), b.Literal(6));
    // The taken branch is empty on purpose: the lanes with x >= 6 go to the else side, which puts
    // a discard under a partial lane mask.
    b.If(SrcTemp(t).Swz("x"), CondTest::Negative);
    b.Else();
    // The swizzle leaves out x, which now holds x - 6. The w components are all 1, so y - 1 alone
    // decides: lanes 12 and 13 at y = 0 are discarded, lanes 14 and 15 at y = 1 are not.
    b.EmitDiscard(SrcTemp(t).Swz("wyww"), CondTest::AnyNegative);
    b.EndIf();
    b.Emit(Opcode::Mov, DstOutput(o), SrcInput(v));
    Program program = Finish(b);
    const uint32_t lanes = 32;
    RunOutput out = RunBothWays(program, Positions(lanes), lanes, {}, 4);
    for (uint32_t l = 0; l < lanes; ++l) {
        Vec4 p = LanePosition(l);
        bool want = p[0] < 2 || (p[0] >= 6 && p[1] < 1);
        EXPECT_EQ(out.discarded[l] != 0, want) << "lane " << l;
        // Discarding sets a flag but does not stop the lane, so its output must equal the input
        // like that of any other lane.
        EXPECT_EQ(out.outputs[0][l], p) << "discarded lanes still write, lane " << l;
    }
}

TEST(Pixel, DerivativesComeFromQuadNeighbours) {
    Builder b(ProgramKind::Pixel);
    uint16_t v = b.DeclareInput(Semantic::TexCoord, 0);
    uint16_t o = b.DeclareOutput(Semantic::Color, 0);
    uint16_t t = b.AllocTemp();
    // f = x*y + 2x + 5y: d/dx = y + 2 (per quad row), d/dy = x + 5 (per quad column).
    b.Emit(Opcode::Mul, DstTemp(t), SrcInput(v).Swz("x"), SrcInput(v).Swz("y"));
    // Single-letter swizzles and one-value literals replicate, so all four components of the
    // register hold f.
    b.Emit(Opcode::Mad, DstTemp(t), SrcInput(v).Swz("x"), b.Literal(2), SrcTemp(t));
    b.Emit(Opcode::Mad, DstTemp(t), SrcInput(v).Swz("y"), b.Literal(5), SrcTemp(t));
    // Each row of a quad takes its own difference. In the quad at (2, 0), f is 4 and 6 on the
    // upper row, giving 2, and 11 and 14 on the lower row, giving 3.
    b.Emit(Opcode::Ddx, DstOutput(o).Mask("x"), SrcTemp(t));
    b.Emit(Opcode::Ddy, DstOutput(o).Mask("y"), SrcTemp(t));
    // A literal is the same in all lanes, so its derivative is zero.
    b.Emit(Opcode::Ddx, DstOutput(o).Mask("z"), b.Literal(7));
    // In place: the register is both the source and the destination.
    b.Emit(Opcode::Ddy, DstTemp(t), SrcTemp(t).Swz("yxzw"));
    // The in-place Ddy must have taken its differences from the old values. Since all components
    // held f, the swizzle does not change the expected x + 5.
    b.Emit(Opcode::Mov, DstOutput(o).Mask("w"), SrcTemp(t));
    Program program = Finish(b);
    EXPECT_TRUE(program.usesDerivatives);
    const uint32_t lanes = kMaxLanes;
    RunOutput out = RunBothWays(program, Positions(lanes), lanes, {}, 4);
    for (uint32_t l = 0; l < lanes; ++l) {
        Vec4 p = LanePosition(l);
        float want[4] = {p[1] + 2, p[0] + 5, 0, p[0] + 5};
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(out.outputs[0][l][c], want[c]) << "lane " << l << " component " << c;
        }
    }
}

// Records each request and answers with (u, v, w, u + v).
class RecordingSampler : public TextureSampler {
public:
    // Copies of one request's lanes, so that a test can inspect them after the run has ended.
    struct Call {
        uint8_t slot;
        TextureKind kind;
        LodMode mode;
        uint32_t count;
        std::vector<int32_t> active;
        // ddx and ddy stay empty when the request carries no derivatives, so check hasDerivatives
        // before indexing them.
        std::vector<Vec4> coord, ddx, ddy; // xyz per lane
        // Holds -1 in each lane when the request has no level-of-detail array.
        std::vector<float> lod;
        bool hasDerivatives;
    };
    std::vector<Call> calls;

    void SampleBatch(const SampleRequest& r) override {
        // The first ddx pointer decides whether derivatives are present. The initializers follow
        // the member order of Call, with five empty vectors in the middle.
        Call call{r.slot, r.kind, r.mode, r.count, {}, {}, {}, {}, {}, r.ddx[0] != nullptr};
        for (uint32_t l = 0; l < r.count; ++l) {
            // The hint that every lane is needed must hold: a sampler may skip the mask.
            if (r.everyLane) {
                EXPECT_NE(r.active[l], 0) << "lane " << l;
            }
            call.active.push_back(r.active[l]);
            call.coord.push_back({r.coord[0][l], r.coord[1][l], r.coord[2][l], 0});
            if (call.hasDerivatives) {
                call.ddx.push_back({r.ddx[0][l], r.ddx[1][l], r.ddx[2][l], 0});
                call.ddy.push_back({r.ddy[0][l], r.ddy[1][l], r.ddy[2][l], 0});
            }
            call.lod.push_back(r.lod ? r.lod[l] : -1.0f);
            // Inactive lanes are recorded but not answered, so the tests can see what the program
            // does with their destinations.
            if (r.active[l]) {
                r.out[0][l] = r.coord[0][l];
                r.out[1][l] = r.coord[1][l];
                r.out[2][l] = r.coord[2][l];
                r.out[3][l] = r.coord[0][l] + r.coord[1][l];
            }
        }
        calls.push_back(std::move(call));
    }
};

TEST(Pixel, SamplerReceivesCoordinatesDerivativesAndActiveLanes) {
    Builder b(ProgramKind::Pixel);
    uint16_t v = b.DeclareInput(Semantic::TexCoord, 0);
    uint16_t o0 = b.DeclareOutput(Semantic::Color, 0);
    uint16_t o1 = b.DeclareOutput(Semantic::Color, 1);
    b.DeclareSampler(0, TextureKind::Tex2D);
    b.DeclareSampler(3, TextureKind::Cube);
    b.DeclareSampler(5, TextureKind::Tex1D);
    uint16_t t = b.AllocTemp();
    // 2D at (x/4, y/8): d/dx = (1/4, 0), d/dy = (0, 1/8).
    b.Emit(Opcode::Mul, DstTemp(t), SrcInput(v), b.Literal(0.25f, 0.125f, 1, 2));
    // The third coordinate is 0 and the fourth component, 2, takes no part because this lookup is
    // not projective.
    b.EmitTex(Opcode::Tex, DstOutput(o0), 0, SrcTemp(t));
    // Projective cube lookup of (x, y, 1) / 2, only for lanes with x >= 4, saturated.
    b.Emit(Opcode::Sge, DstTemp(t).Mask("z"), SrcInput(v).Swz("x"), b.Literal(4));
    b.If(SrcTemp(t).Swz("z"));
    // The two swizzles compose to (x, y, w, w) and the two negations cancel. With w = 1 the
    // division leaves (x, y, 1).
    b.EmitTex(Opcode::TexProj, DstOutput(o1).Mask("xyz").Sat(), 3,
              SrcInput(v).Swz("xyww").Swz("xyzz").Neg().Neg(), {});
    b.EndIf();
    // 1D with bias from a literal.
    b.EmitTex(Opcode::TexBias, DstOutput(o1).Mask("w"), 5, SrcTemp(t).Swz("x"), b.Literal(1.5f));
    Program program = Finish(b);

    const uint32_t lanes = 16;
    RecordingSampler sampler;
    ExecutionContext ctx;
    ctx.sampler = &sampler;
    RunOutput out = RunLanes(program, Positions(lanes), lanes, ctx);
    ASSERT_EQ(out.result, RunResult::Ok);
    // One request per texture instruction, in program order; the checks below index the calls by
    // that order. The cube lookup makes a request although half of its lanes are inactive.
    ASSERT_EQ(sampler.calls.size(), 3u);

    const auto& tex = sampler.calls[0];
    EXPECT_EQ(tex.slot, 0);
    EXPECT_EQ(tex.kind, TextureKind::Tex2D);
    EXPECT_EQ(tex.mode, LodMode::Implicit);
    EXPECT_EQ(tex.count, lanes);
    // An assertion rather than an expectation, because the loop would otherwise index empty
    // vectors.
    ASSERT_TRUE(tex.hasDerivatives);
    for (uint32_t l = 0; l < lanes; ++l) {
        Vec4 p = LanePosition(l);
        EXPECT_EQ(tex.active[l], 1);
        EXPECT_EQ(tex.coord[l], (Vec4{p[0] / 4, p[1] / 8, 0, 0}));
        EXPECT_EQ(tex.ddx[l], (Vec4{0.25f, 0, 0, 0}));
        EXPECT_EQ(tex.ddy[l], (Vec4{0, 0.125f, 0, 0}));
        EXPECT_EQ(out.outputs[0][l], (Vec4{p[0] / 4, p[1] / 8, 0, p[0] / 4 + p[1] / 8}));
    }

    const auto& cube = sampler.calls[1];
    EXPECT_EQ(cube.kind, TextureKind::Cube);
    for (uint32_t l = 0; l < lanes; ++l) {
        Vec4 p = LanePosition(l);
        bool inside = p[0] >= 4;
        EXPECT_EQ(cube.active[l], inside ? 1 : 0) << "lane " << l;
        // (x, y, 1, 1) with w = 1: coordinates unchanged, then saturated.
        EXPECT_EQ(cube.coord[l], (Vec4{p[0], p[1], 1, 0}));
        // Inside, x is at least 4 and saturates to 1, while y is 0 or 1 in these 16 lanes and
        // stays as it is. Outside, nothing was written and the output still reads zero.
        Vec4 want = inside ? Vec4{1, p[1] > 0 ? 1.0f : 0.0f, 1, 0} : Vec4{0, 0, 0, 0};
        // w belongs to the biased lookup and is checked further down, so it is copied to keep it
        // out of this comparison.
        want[3] = out.outputs[1][l][3];
        EXPECT_EQ(out.outputs[1][l], want) << "lane " << l;
    }

    const auto& bias = sampler.calls[2];
    EXPECT_EQ(bias.kind, TextureKind::Tex1D);
    EXPECT_EQ(bias.mode, LodMode::Bias);
    ASSERT_TRUE(bias.hasDerivatives);
    for (uint32_t l = 0; l < lanes; ++l) {
        Vec4 p = LanePosition(l);
        EXPECT_EQ(bias.lod[l], 1.5f);
        // The source replicates x/4 into all components, so a zero here shows that the request
        // passes on just the one coordinate a 1D texture uses.
        EXPECT_EQ(bias.coord[l][1], 0.0f) << "unused coordinates read as zero";
        EXPECT_EQ(bias.ddx[l][0], 0.25f);
        // The sampler answers u + v in w, and v is zero for this lookup.
        EXPECT_EQ(out.outputs[1][l][3], p[0] / 4);
    }
}

TEST(Pixel, ProjectiveCoordinatesAreDividedBeforeDerivatives) {
    Builder b(ProgramKind::Pixel);
    uint16_t v = b.DeclareInput(Semantic::TexCoord, 0);
    uint16_t o = b.DeclareOutput(Semantic::Color, 0);
    b.DeclareSampler(1, TextureKind::Tex2D);
    uint16_t t = b.AllocTemp();
    // (x, y, 0, 4): sampled at (x/4, y/4).
    b.Emit(Opcode::Mov, DstTemp(t), SrcInput(v));
    // Replaces the w of 1 that comes with the position, so that the division has a visible effect.
    b.Emit(Opcode::Mov, DstTemp(t).Mask("w"), b.Literal(4));
    b.EmitTex(Opcode::TexProj, DstOutput(o), 1, SrcTemp(t));
    Program program = Finish(b);
    RecordingSampler sampler;
    ExecutionContext ctx;
    ctx.sampler = &sampler;
    RunOutput out = RunBothWays(program, Positions(8), 8, ctx, 4);
    ASSERT_FALSE(sampler.calls.empty());
    const auto& call = sampler.calls[0];
    ASSERT_TRUE(call.hasDerivatives);
    // Takes the lane count from the recorded request instead of assuming that it covers all eight
    // lanes.
    for (uint32_t l = 0; l < call.count; ++l) {
        Vec4 p = LanePosition(l);
        EXPECT_EQ(call.coord[l], (Vec4{p[0] / 4, p[1] / 4, 0, 0}));
        // Neighbours differ by 1 in x, so differences of the divided coordinate give 1/4;
        // differences taken before the division would give 1.
        EXPECT_EQ(call.ddx[l], (Vec4{0.25f, 0, 0, 0}));
        EXPECT_EQ(call.ddy[l], (Vec4{0, 0.25f, 0, 0}));
    }
}

// A sampler that reads no level of detail gets no derivatives, and the same samples:
// into a temporary, into an output, and under a write mask.
TEST(Pixel, SamplerWithoutLevelOfDetailGetsNoDerivatives) {
    // Answers and records like its base but declines derivatives for slot 2, so one program mixes
    // both kinds of request.
    class FlatSampler : public RecordingSampler {
    public:
        bool UsesDerivatives(uint8_t slot) override { return slot != 2; }
    };
    Builder b(ProgramKind::Pixel);
    uint16_t v = b.DeclareInput(Semantic::TexCoord, 0);
    uint16_t o = b.DeclareOutput(Semantic::Color, 0);
    b.DeclareSampler(1, TextureKind::Tex2D);
    b.DeclareSampler(2, TextureKind::Tex2D);
    uint16_t t = b.AllocTemp(2);
    b.EmitTex(Opcode::Tex, DstTemp(t), 2, SrcInput(v));
    // Samples (y, x), which answers (y, x, 0, x + y). The mask keeps x and x + y in the y and w
    // components; the other two stay zero.
    b.EmitTex(Opcode::Tex, DstTemp(t + 1).Mask("yw"), 1, SrcInput(v).Swz("yx"));
    b.Emit(Opcode::Add, DstTemp(t), SrcTemp(t), SrcTemp(t + 1));
    // Samples at coordinates computed from both earlier samples, so an error in either one reaches
    // the output.
    b.EmitTex(Opcode::Tex, DstOutput(o), 2, SrcTemp(t));
    Program program = Finish(b);
    FlatSampler sampler;
    ExecutionContext ctx;
    ctx.sampler = &sampler;
    RunOutput out = RunBothWays(program, Positions(8), 8, ctx, 4);
    ASSERT_FALSE(sampler.calls.empty());
    // Covers every recorded call from both runs: slot 1 must carry derivatives and slot 2 must
    // not.
    for (const auto& call : sampler.calls)
        EXPECT_EQ(call.hasDerivatives, call.slot != 2) << "slot " << int(call.slot);
    for (uint32_t l = 0; l < 8; ++l) {
        Vec4 p = LanePosition(l);
        // Slot 2 at (x, y); slot 1 at (y, x) into y and w; their sum sampled again.
        Vec4 first{p[0], p[1], p[2], p[0] + p[1]};
        Vec4 second{0, p[0], 0, p[1] + p[0]};
        Vec4 sum{first[0] + second[0], first[1] + second[1], first[2] + second[2],
                 first[3] + second[3]};
        // For lane 3 at (1, 1) the samples are (1, 1, 0, 2) and (0, 1, 0, 2), their sum is (1, 2,
        // 0, 4), and sampling at (1, 2) gives (1, 2, 0, 3).
        EXPECT_TRUE(SameBits(out.outputs[o][l], Vec4{sum[0], sum[1], 0, sum[0] + sum[1]}))
            << "lane " << l;
    }
}

// A sampler that writes its results component by component over all lanes while it still
// reads coordinates: samples into the very register the coordinates come from (as they
// are and swizzled) must still see the coordinates from before the instruction.
TEST(Pixel, SamplesIntoTheRegisterOfItsCoordinates) {
    struct ComponentWiseSampler : TextureSampler {
        void SampleBatch(const SampleRequest& r) override {
            // The component loop is the outer one, so out[0] is complete before out[1] reads the
            // coordinates. If out[0] shared storage with coord[0], lane 3 at (1, 1) would first
            // store 2 and then compute 2*2 + 1 = 5 instead of 3.
            for (int c = 0; c < 4; ++c)
                for (uint32_t l = 0; l < r.count; ++l)
                    if (r.active[l])
                        r.out[c][l] = r.coord[0][l] * float(c + 1) + r.coord[1][l];
        }
        bool UsesDerivatives(uint8_t) override { return false; }
    };
    for (const char* swizzle : {"xyzw", "yxzw"}) {
        SCOPED_TRACE(swizzle);
        Builder b(ProgramKind::Pixel);
        uint16_t v = b.DeclareInput(Semantic::TexCoord, 0);
        uint16_t o = b.DeclareOutput(Semantic::Color, 0);
        b.DeclareSampler(0, TextureKind::Tex2D);
        uint16_t t = b.AllocTemp();
        b.Emit(Opcode::Mov, DstTemp(t), SrcInput(v));
        // Destination and coordinates are the same temporary, which is the overlap under test.
        b.EmitTex(Opcode::Tex, DstTemp(t), 0, SrcTemp(t).Swz(swizzle));
        b.Emit(Opcode::Mov, DstOutput(o), SrcTemp(t));
        Program program = Finish(b);
        ComponentWiseSampler sampler;
        ExecutionContext ctx;
        ctx.sampler = &sampler;
        RunOutput out = RunBothWays(program, Positions(16), 16, ctx, 4);
        const bool swapped = swizzle[0] == 'y';
        for (uint32_t l = 0; l < 16; ++l) {
            Vec4 p = LanePosition(l);
            // u and w stand for the first and second coordinate after the swizzle. Lane 1 at (1,
            // 0) gives (1, 2, 3, 4) unswapped and (1, 1, 1, 1) swapped.
            float u = swapped ? p[1] : p[0], w = swapped ? p[0] : p[1];
            EXPECT_TRUE(SameBits(out.outputs[o][l], Vec4{u + w, u * 2 + w, u * 3 + w, u * 4 + w}))
                << "lane " << l;
        }
    }
}

TEST(Pixel, ExplicitLodAndGradientsInVertexPrograms) {
    Builder b(ProgramKind::Vertex);
    uint16_t v = b.DeclareInput(Semantic::TexCoord, 0);
    uint16_t o = b.DeclareOutput(Semantic::TexCoord, 0);
    b.DeclareSampler(2, TextureKind::Tex3D);
    // The level of detail comes from the input's w, so it differs per lane: 10, 11 and 12.
    b.EmitTex(Opcode::TexLod, DstOutput(o).Mask("xy"), 2, SrcInput(v), SrcInput(v).Swz("w"));
    // The two literals are the x and y gradients. Their fourth components, 4 and 8, do not appear
    // in the recorded request, where the recorder stores 0.
    b.EmitTex(Opcode::TexGrad, DstOutput(o).Mask("zw"), 2, SrcInput(v), b.Literal(1, 2, 3, 4),
              b.Literal(5, 6, 7, 8));
    Program program = Finish(b);
    // Explicit levels and supplied gradients need no neighbouring lanes, so neither instruction
    // sets this flag.
    EXPECT_FALSE(program.usesDerivatives);
    RecordingSampler sampler;
    ExecutionContext ctx;
    ctx.sampler = &sampler;
    LaneValues in(1);
    for (uint32_t l = 0; l < 3; ++l) {
        in[0].push_back({float(l), 1, 2, float(10 + l)});
    }
    RunOutput out = RunLanes(program, in, 3, ctx);
    ASSERT_EQ(sampler.calls.size(), 2u);
    EXPECT_EQ(sampler.calls[0].mode, LodMode::Explicit);
    EXPECT_FALSE(sampler.calls[0].hasDerivatives);
    EXPECT_EQ(sampler.calls[1].mode, LodMode::Gradient);
    for (uint32_t l = 0; l < 3; ++l) {
        EXPECT_EQ(sampler.calls[0].lod[l], float(10 + l));
        EXPECT_EQ(sampler.calls[0].coord[l], (Vec4{float(l), 1, 2, 0}));
        EXPECT_EQ(sampler.calls[1].ddx[l], (Vec4{1, 2, 3, 0}));
        EXPECT_EQ(sampler.calls[1].ddy[l], (Vec4{5, 6, 7, 0}));
        // x and y come from the first lookup; z is the third coordinate, 2, and w is u + v = l + 1
        // from the second.
        EXPECT_EQ(out.outputs[0][l], (Vec4{float(l), 1, 2, float(l) + 1}));
    }
}

TEST(Pixel, SamplingWithoutASamplerReadsZero) {
    Builder b(ProgramKind::Pixel);
    uint16_t o = b.DeclareOutput(Semantic::Color, 0);
    b.DeclareSampler(0, TextureKind::Tex2D);
    // Fills the output with 5 first, so that a skipped write would leave 5 in x and y, while a
    // write that ignored the mask would clear z and w.
    b.Emit(Opcode::Mov, DstOutput(o), b.Literal(5));
    b.EmitTex(Opcode::Tex, DstOutput(o).Mask("xy"), 0, b.Literal(0.5f));
    Program program = Finish(b);
    // No context is passed, so no sampler is set when the texture instruction runs.
    RunOutput out = RunLanes(program, {}, 4);
    for (const Vec4& value : out.outputs[0]) {
        EXPECT_EQ(value, (Vec4{0, 0, 5, 5}));
    }
}

} // namespace
} // namespace rb::shader::testing
