// The lane kernels compute what the scalar definition of each operation computes, bit for
// bit, whichever vector width the machine runs them at: every component-wise opcode and
// dot product over a full batch of ordinary, tiny, huge, infinite and zero values, its
// sources per lane or one literal for all lanes, compared with alu_ops.h applied to one
// value at a time.
#include "platform/shader/alu_ops.h"
#include "shader_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace rb::shader::testing {
namespace {

// The scalar definition of component c of `op` on sources a, b, c.
float Reference(Opcode op, const Vec4& a, const Vec4& b, const Vec4& c3, uint32_t c) {
    switch (op) {
    case Opcode::Add:
        return ops::AddOp{}(a[c], b[c]);
    case Opcode::Sub:
        return ops::SubOp{}(a[c], b[c]);
    case Opcode::Mul:
        return ops::MulOp{}(a[c], b[c]);
    case Opcode::Div:
        return ops::DivOp{}(a[c], b[c]);
    case Opcode::Mad:
        return ops::MadOp{}(a[c], b[c], c3[c]);
    case Opcode::Min:
        return ops::MinOp{}(a[c], b[c]);
    case Opcode::Max:
        return ops::MaxOp{}(a[c], b[c]);
    case Opcode::Rcp:
        return ops::RcpOp{}(a[c]);
    case Opcode::Rsq:
        return ops::RsqOp{}(a[c]);
    case Opcode::Sqrt:
        return ops::SqrtOp{}(a[c]);
    case Opcode::Frc:
        return ops::FrcOp{}(a[c]);
    case Opcode::Slt:
        return ops::SltOp{}(a[c], b[c]);
    case Opcode::Sge:
        return ops::SgeOp{}(a[c], b[c]);
    case Opcode::Cmp:
        return ops::CmpOp{}(a[c], b[c], c3[c]);
    case Opcode::Lerp:
        return ops::LerpOp{}(a[c], b[c], c3[c]);
    case Opcode::Dp2:
        return ops::DotOp<2>(a.data(), b.data());
    case Opcode::Dp3:
        return ops::DotOp<3>(a.data(), b.data());
    default:
        return ops::DotOp<4>(a.data(), b.data());
    }
}

TEST(LaneKernels, GiveTheScalarDefinitionsBits) {
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-40f, -3e-39f, 3e38f, -3e38f, inf, -inf};
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> any(-4.0f, 4.0f);
    auto value = [&] { return rng() % 4 == 0 ? specials[rng() % std::size(specials)] : any(rng); };
    const Opcode ops[] = {Opcode::Add, Opcode::Sub, Opcode::Mul, Opcode::Div, Opcode::Mad,
                          Opcode::Min, Opcode::Max, Opcode::Rcp, Opcode::Rsq, Opcode::Sqrt,
                          Opcode::Frc, Opcode::Slt, Opcode::Sge, Opcode::Cmp, Opcode::Lerp,
                          Opcode::Dp2, Opcode::Dp3, Opcode::Dp4};
    const uint32_t lanes = kMaxLanes;
    for (Opcode op : ops) {
        const int sources = GetOpcodeInfo(op).sources;
        // Bit i of `uniform`: source i is one literal for all lanes.
        for (uint32_t uniform = 0; uniform < (1u << sources); ++uniform) {
            SCOPED_TRACE(std::string(GetOpcodeInfo(op).name) + " uniform sources " +
                         std::to_string(uniform));
            Builder b(ProgramKind::Vertex);
            const uint16_t in[3] = {b.DeclareInput(Semantic::Position, 0),
                                    b.DeclareInput(Semantic::TexCoord, 0),
                                    b.DeclareInput(Semantic::TexCoord, 1)};
            const uint16_t out = b.DeclareOutput(Semantic::Position, 0);
            Vec4 literal[3];
            Source src[3];
            for (int i = 0; i < sources; ++i) {
                for (float& x : literal[i])
                    x = value();
                src[i] = (uniform & (1u << i))
                             ? b.Literal(literal[i][0], literal[i][1], literal[i][2], literal[i][3])
                             : SrcInput(in[i]);
            }
            b.Emit(op, DstOutput(out), src[0], src[1], src[2]);
            Program program = Finish(b);
            LaneValues inputs(3, std::vector<Vec4>(lanes));
            for (auto& reg : inputs)
                for (Vec4& v : reg)
                    for (float& x : v)
                        x = value();
            RunOutput run = RunLanes(program, inputs, lanes);
            ASSERT_EQ(run.result, RunResult::Ok);
            for (uint32_t l = 0; l < lanes; ++l) {
                Vec4 a[3];
                for (int i = 0; i < 3; ++i)
                    a[i] = (uniform & (1u << i)) ? literal[i] : inputs[i][l];
                for (uint32_t c = 0; c < 4; ++c) {
                    const float want = Reference(op, a[0], a[1], a[2], c);
                    ASSERT_TRUE(SameBits(run.outputs[0][l][c], want))
                        << "lane " << l << " component " << c << ": " << run.outputs[0][l][c]
                        << " instead of " << want;
                }
            }
        }
    }
}

} // namespace
} // namespace rb::shader::testing
