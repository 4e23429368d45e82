// Arithmetic instructions: each opcode on hand-picked values, reading its sources from
// per-lane inputs, from literals (one value for all lanes) and mixed, at batch size 1 and
// in a full batch whose other lanes carry other cases' values. Plain operands take the
// handlers prepared per opcode and operand kind; the same inputs negated twice (through a
// temporary and a source modifier) take the general path, and give the same bits.
#include "shader_harness.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>

namespace rb::shader::testing {
namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Rounded to float, so sin(kPi) and its relatives are not exact. The trigonometric rows below
// therefore carry a tolerance of 1e-6.
const float kPi = 3.14159265f;

// Operands an opcode does not use stay {} in the table, yet BuildCase still passes all three
// sources to Emit. The name doubles as the key by which the test finds its own row and as the
// googletest suffix, so it must be unique and hold only letters, digits and underscores.
struct AluCase {
    const char* name;
    Opcode op;
    Vec4 a, b, c;
    Vec4 expected;
    float tolerance = 0.0f; // 0: exact (NaN matches NaN)
};

void PrintTo(const AluCase& k, std::ostream* os) {
    *os << k.name;
}

// Each row packs four independent values, and the edge cases sit in them. Min and max with one NaN
// return the other operand, and sign of NaN is 0. With NaN, slt, sge and seq give 0 while sne
// gives 1. Cmp picks b when a >= 0, so -0.0f yields 40 and -1 yields 7, whereas select picks b for
// anything but zero, NaN included. The 100s in dp2 and dp3 show that unused components stay out of
// the sum: 1*3 + 2*4 = 11.
const AluCase kCases[] = {
    {"mov", Opcode::Mov, {1, -2, 3.5f, -0.0f}, {}, {}, {1, -2, 3.5f, -0.0f}},
    {"add", Opcode::Add, {1, 2, 3, 4}, {10, 20, 30, -4}, {}, {11, 22, 33, 0}},
    {"sub", Opcode::Sub, {1, 2, 3, 4}, {10, 20, 30, 4}, {}, {-9, -18, -27, 0}},
    {"mul", Opcode::Mul, {1, 2, 3, 4}, {0.5f, -2, 0, kInf}, {}, {0.5f, -4, 0, kInf}},
    {"div", Opcode::Div, {1, -2, 1, 0}, {4, 8, 0, 0}, {}, {0.25f, -0.25f, kInf, kNaN}},
    {"mad", Opcode::Mad, {2, 3, -1, 0.5f}, {4, 5, 6, 4}, {1, -15, 6, 0.25f}, {9, 0, 0, 2.25f}},
    {"min", Opcode::Min, {1, -2, 3, kNaN}, {2, -3, 3, 1}, {}, {1, -3, 3, 1}},
    {"max", Opcode::Max, {1, -2, 3, kNaN}, {2, -3, 3, 1}, {}, {2, -2, 3, 1}},
    {"dp2", Opcode::Dp2, {1, 2, 100, 100}, {3, 4, 100, 100}, {}, {11, 11, 11, 11}},
    {"dp3", Opcode::Dp3, {1, 2, 3, 100}, {4, 5, 6, 100}, {}, {32, 32, 32, 32}},
    {"dp4", Opcode::Dp4, {1, 2, 3, 4}, {5, 6, 7, 8}, {}, {70, 70, 70, 70}},
    {"rcp", Opcode::Rcp, {2, -4, 0, kInf}, {}, {}, {0.5f, -0.25f, kInf, 0}},
    {"rsq", Opcode::Rsq, {4, 16, 0, -1}, {}, {}, {0.5f, 0.25f, kInf, kNaN}},
    {"sqrt", Opcode::Sqrt, {4, 2.25f, 0, -1}, {}, {}, {2, 1.5f, 0, kNaN}},
    {"exp2", Opcode::Exp2, {3, -1, 0, -kInf}, {}, {}, {8, 0.5f, 1, 0}},
    {"log2", Opcode::Log2, {8, 0.5f, 1, 0}, {}, {}, {3, -1, 0, -kInf}},
    {"pow", Opcode::Pow, {2, 9, 5, 0}, {10, 0.5f, 0, 2}, {}, {1024, 3, 1, 0}},
    {"frc", Opcode::Frc, {1.25f, -0.25f, 3, -2}, {}, {}, {0.25f, 0.75f, 0, 0}},
    {"floor", Opcode::Floor, {1.5f, -1.5f, -0.0f, 2}, {}, {}, {1, -2, -0.0f, 2}},
    {"ceil", Opcode::Ceil, {1.5f, -1.5f, 0.0f, 2}, {}, {}, {2, -1, 0, 2}},
    {"trunc", Opcode::Trunc, {1.7f, -1.7f, 0.2f, -3}, {}, {}, {1, -1, 0, -3}},
    {"abs", Opcode::Abs, {-1, 2, -0.0f, -kInf}, {}, {}, {1, 2, 0, kInf}},
    {"sign", Opcode::Sign, {-3, 0, 0.5f, kNaN}, {}, {}, {-1, 0, 1, 0}},
    {"sin", Opcode::Sin, {0, kPi / 2, kPi / 6, -kPi / 2}, {}, {}, {0, 1, 0.5f, -1}, 1e-6f},
    {"cos", Opcode::Cos, {0, kPi, kPi / 3, 0}, {}, {}, {1, -1, 0.5f, 1}, 1e-6f},
    {"asin", Opcode::Asin, {0, 1, 0.5f, -1}, {}, {}, {0, kPi / 2, kPi / 6, -kPi / 2}, 1e-6f},
    {"acos", Opcode::Acos, {1, 0, -1, 0.5f}, {}, {}, {0, kPi / 2, kPi, kPi / 3}, 1e-6f},
    {"atan2",
     Opcode::Atan2,
     {1, 1, 0, -1},
     {1, 0, -1, 0},
     {},
     {kPi / 4, kPi / 2, kPi, -kPi / 2},
     1e-6f},
    {"slt", Opcode::Slt, {1, 2, 3, kNaN}, {2, 2, 1, 0}, {}, {1, 0, 0, 0}},
    {"sge", Opcode::Sge, {1, 2, 3, kNaN}, {2, 2, 1, 0}, {}, {0, 1, 1, 0}},
    {"seq", Opcode::Seq, {1, 2, -0.0f, kNaN}, {2, 2, 0, kNaN}, {}, {0, 1, 1, 0}},
    {"sne", Opcode::Sne, {1, 2, -0.0f, kNaN}, {2, 2, 0, kNaN}, {}, {1, 0, 0, 1}},
    {"cmp", Opcode::Cmp, {1, 0, -1, -0.0f}, {10, 20, 30, 40}, {5, 6, 7, 8}, {10, 20, 7, 40}},
    {"select", Opcode::Select, {1, 0, -1, kNaN}, {10, 20, 30, 40}, {5, 6, 7, 8}, {10, 6, 30, 40}},
    {"lerp", Opcode::Lerp, {2, 0, 10, 1}, {4, 8, 20, 1}, {0.25f, 0.5f, 1, 0.5f}, {2.5f, 4, 20, 1}},
};

// A NaN result is accepted only where NaN is expected, whatever its payload. In the tolerance
// branch an unexpected NaN fails too, because comparing it with <= is false.
bool Matches(float got, float want, float tolerance) {
    if (std::isnan(want)) {
        return std::isnan(got);
    }
    if (tolerance > 0) {
        return std::fabs(got - want) <= tolerance;
    }
    // Zeros must agree in sign. For floor(-0.0f) a result of +0.0f equals the expected -0.0f under
    // ==, but its bits differ and the want != 0.0f clause refuses it.
    return SameBits(got, want) || (got == want && want != 0.0f);
}

// Mixed makes only b a literal; a and c remain inputs.
enum class Where { Inputs, Literals, Mixed, NegatedTwice };

// Builds a vertex program that runs one instruction and writes it to o0. A literal source declares
// no input, so the registers are packed: in Mixed, a is the first input and c the second, although
// c keeps semantic index 2.
Program BuildCase(const AluCase& k, Where where) {
    Builder b(ProgramKind::Vertex);
    const Vec4* values[3] = {&k.a, &k.b, &k.c};
    Source src[3];
    for (int i = 0; i < 3; ++i) {
        const Vec4& v = *values[i];
        // The test body repeats this condition when it binds the inputs. The two must change
        // together, or lanes would feed the wrong operand.
        bool literal = where == Where::Literals || (where == Where::Mixed && i == 1);
        src[i] = literal ? b.Literal(v[0], v[1], v[2], v[3])
                         : SrcInput(b.DeclareInput(Semantic::TexCoord, static_cast<uint8_t>(i)));
    }
    if (where == Where::NegatedTwice) {
        // The move stores the negated value and the later read negates it again, so 3 becomes -3
        // and then 3. Flipping the sign twice also brings -0.0f back, which a subtraction from
        // zero would not.
        for (int i = 0; i < 3; ++i) {
            uint16_t t = b.AllocTemp();
            b.Emit(Opcode::Mov, DstTemp(t), src[i].Neg());
            src[i] = SrcTemp(t).Neg();
        }
    }
    uint16_t out = b.DeclareOutput(Semantic::TexCoord, 0);
    b.Emit(k.op, DstOutput(out), src[0], src[1], src[2]);
    return Finish(b);
}

class AluTest : public ::testing::TestWithParam<AluCase> {};

TEST_P(AluTest, ComputesExpectedValuesAtEveryBatchSize) {
    const AluCase& k = GetParam();
    const size_t caseCount = sizeof(kCases) / sizeof(kCases[0]);
    size_t self = 0;
    // Finds this row's index by name, since googletest hands over only a copy of the case. The
    // index decides which rows fill the neighbouring lanes.
    while (self < caseCount && std::string(kCases[self].name) != k.name) {
        ++self;
    }
    // Holds the results of the Inputs round for the comparison in the NegatedTwice round, so
    // Inputs must come first in the list below.
    RunOutput plain;
    for (Where where : {Where::Inputs, Where::Literals, Where::Mixed, Where::NegatedTwice}) {
        Program program = BuildCase(k, where);
        // Lane 0 and every seventh lane carry this case; the others carry other cases.
        LaneValues inputs(3);
        for (uint32_t l = 0; l < kMaxLanes; ++l) {
            // For "mov", which is row 0, lane 1 carries the values of "add", lane 2 those of
            // "sub", and lane 7 is "mov" again. The opcode stays the same in every lane, so a
            // value leaking from a neighbour would show up in the checked lanes.
            const AluCase& other = l % 7 == 0 ? k : kCases[(self + l) % caseCount];
            inputs[0].push_back(other.a);
            inputs[1].push_back(other.b);
            inputs[2].push_back(other.c);
        }
        // Inputs bound in declaration order: v0 = a, v1 = b (unless literal), ...
        LaneValues bound;
        // With Literals nothing is bound at all, and with Mixed the vector holds a and c.
        for (int i = 0; i < 3; ++i) {
            bool literal = where == Where::Literals || (where == Where::Mixed && i == 1);
            if (!literal) {
                bound.push_back(inputs[i]);
            }
        }
        RunOutput out = RunBothWays(program, bound, kMaxLanes);
        // Only every seventh lane has a known answer, because the others apply this opcode to
        // operands chosen for a different one.
        for (uint32_t l = 0; l < kMaxLanes; l += 7) {
            for (int c = 0; c < 4; ++c) {
                EXPECT_TRUE(Matches(out.outputs[0][l][c], k.expected[c], k.tolerance))
                    << k.name << " component " << c << " lane " << l << " got "
                    << out.outputs[0][l][c] << " want " << k.expected[c] << " (sources: "
                    << (where == Where::Inputs     ? "inputs"
                        : where == Where::Literals ? "literals"
                        : where == Where::Mixed    ? "mixed"
                                                   : "negated twice")
                    << ")";
            }
        }
        if (where == Where::Inputs) {
            plain = out;
        } else if (where == Where::NegatedTwice) {
            // Here all lanes count, including those with other rows' operands, as the reference is
            // the earlier run and not the table. The comparison is bit for bit even for rows that
            // carry a tolerance.
            for (uint32_t l = 0; l < kMaxLanes; ++l) {
                EXPECT_TRUE(SameBits(out.outputs[0][l], plain.outputs[0][l]))
                    << k.name << " lane " << l << ": general path against prepared handler";
            }
        }
    }
}

// The name function replaces googletest's default numeric suffix, so a failing opcode can be
// picked by name in a test filter.
INSTANTIATE_TEST_SUITE_P(Opcodes, AluTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AluCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace rb::shader::testing
