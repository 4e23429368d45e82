// The program clean-up (shader/optimizer.h) keeps every output bit: each shader of our
// effect files and of small programs with blocks, loops, derivatives and relative
// indexing runs on the same random inputs compiled with and without it.
#include "tests/effect/fx_test_util.h"

#include "platform/shader/builder.h"
#include "platform/shader/optimizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

namespace {

namespace sh = rb::shader;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool CompileWith(const std::string& text, const std::string& dir, bool optimize,
                 rbfx::EffectDesc& out, std::string& messages) {
    rbfx::CompileOptions o;
    o.name = "test.fx";
    o.dir = dir;
    o.optimize = optimize;
    rbfx::Diagnostics diag;
    bool ok = rbfx::compileEffect(text, o, out, diag);
    messages = diag.text();
    return ok;
}

// Samples that depend on every bit of the coordinates and of their derivatives, so that
// a changed coordinate or quad neighbour shows in the result.
struct HashSampler : sh::TextureSampler {
    void SampleBatch(const sh::SampleRequest& r) override {
        for (uint32_t l = 0; l < r.count; ++l) {
            if (!r.active[l])
                continue;
            uint32_t h = 2166136261u ^ r.slot;
            auto mix = [&h](const float* p, uint32_t lane) {
                uint32_t bits = 0;
                if (p)
                    std::memcpy(&bits, p + lane, 4);
                h = (h ^ bits) * 16777619u;
            };
            for (int c = 0; c < 3; ++c) {
                mix(r.coord[c], l);
                mix(r.ddx[c], l);
                mix(r.ddy[c], l);
            }
            mix(r.lod, l);
            for (int c = 0; c < 4; ++c)
                r.out[c][l] = static_cast<float>((h >> (8 * c)) & 0xFF) / 64.0f - 2.0f;
        }
    }
};

struct Outputs {
    std::vector<sh::LaneVec4> registers;
    std::vector<int32_t> discarded;
    sh::RunResult result = sh::RunResult::Ok;
};

// Runs a program over one batch of `lanes` lanes of the given inputs and constants.
Outputs RunProgram(const sh::Program& p, const std::vector<sh::LaneVec4>& inputs,
                   const float (*constants)[4], uint32_t lanes) {
    HashSampler sampler;
    sh::ExecutionContext ctx;
    ctx.constants.f = constants;
    ctx.constants.fCount = sh::kMaxConstF;
    ctx.sampler = &sampler;
    Outputs o;
    o.registers.resize(std::max<size_t>(1, p.outputRegisterCount));
    o.discarded.assign(sh::kMaxLanes, 0);
    sh::Batch b;
    b.count = lanes;
    b.inputs = inputs.data();
    b.outputs = o.registers.data();
    b.discarded = o.discarded.data();
    sh::Interpreter interpreter;
    o.result = interpreter.Run(p, ctx, b);
    return o;
}

// Random inputs and constants: mostly small values (so that branches go both ways),
// some exact zeros, negative zeros and repeats across a quad.
void CompareOnRandomInputs(const sh::Program& plain, const sh::Program& optimized,
                           const std::string& what) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    static float constants[sh::kMaxConstF][4];
    for (int round = 0; round < 8; ++round) {
        for (auto& reg : constants)
            for (float& f : reg)
                f = rng() % 8 == 0 ? 0.0f : value(rng);
        std::vector<sh::LaneVec4> inputs(sh::kMaxInputs);
        for (auto& reg : inputs)
            for (auto& comp : reg.c)
                for (uint32_t l = 0; l < sh::kMaxLanes; ++l) {
                    uint32_t pick = rng() % 16;
                    comp[l] = pick == 0            ? 0.0f
                              : pick == 1          ? -0.0f
                              : pick == 2 && l % 4 ? comp[l - 1]
                                                   : value(rng);
                }
        const uint32_t lanes = round % 2 ? sh::kMaxLanes : 12;
        Outputs a = RunProgram(plain, inputs, constants, lanes);
        Outputs b = RunProgram(optimized, inputs, constants, lanes);
        ASSERT_EQ(a.result, b.result) << what;
        ASSERT_EQ(a.registers.size(), b.registers.size()) << what;
        for (size_t r = 0; r < a.registers.size(); ++r)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(
                    0, std::memcmp(a.registers[r].c[c], b.registers[r].c[c], lanes * sizeof(float)))
                    << what << ": o" << r << " component " << c << " round " << round;
        ASSERT_EQ(a.discarded, b.discarded) << what;
    }
}

int CountOf(const sh::Program& p, sh::Opcode op) {
    int n = 0;
    for (const sh::Instruction& in : p.code)
        n += in.op == op;
    return n;
}

// Compiles the effect with and without optimization and compares every shader; returns
// the optimized programs. A program without loops never grows (unrolling may make one
// with loops longer).
std::vector<sh::Program> CompareEffect(const std::string& text, const std::string& dir,
                                       const std::string& what) {
    rbfx::EffectDesc plain, optimized;
    std::string messages;
    std::vector<sh::Program> out;
    EXPECT_TRUE(CompileWith(text, dir, false, plain, messages)) << what << messages;
    EXPECT_TRUE(CompileWith(text, dir, true, optimized, messages)) << what << messages;
    EXPECT_EQ(plain.shaders.size(), optimized.shaders.size());
    for (size_t i = 0; i < plain.shaders.size() && i < optimized.shaders.size(); ++i) {
        const sh::Program& a = plain.shaders[i].program;
        const sh::Program& b = optimized.shaders[i].program;
        const std::string name = what + " " + plain.shaders[i].entry;
        if (CountOf(a, sh::Opcode::Loop) == 0) {
            EXPECT_LE(b.code.size(), a.code.size()) << name;
        }
        CompareOnRandomInputs(a, b, name);
        out.push_back(b);
    }
    return out;
}

TEST(ProgramOptimizer, KeepsTheOutputsOfOurEffectFiles) {
    const std::string data = RB_TEST_DATA_DIR;
    for (const char* name : {"lighting.fx", "lights_loop.fx", "postprocess.fx", "texturing.fx"}) {
        SCOPED_TRACE(name);
        CompareEffect(ReadFile(data + "/" + name), data, name);
    }
    CompareEffect(ReadFile(std::string(RB_SOURCE_DIR) + "/media/hlsl.fx"),
                  std::string(RB_SOURCE_DIR) + "/media", "hlsl.fx");
}

// Values built component by component, used under narrowed masks, in loops with breaks,
// through derivatives of values written inside a block, and by relative index.
TEST(ProgramOptimizer, KeepsTheOutputsOfProgramsWithBlocksLoopsAndDerivatives) {
    const char* programs[] = {
        R"(float4 k[4];
           float4 PS(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR0 {
               float4 a = float4(uv, c.z, 1.0);
               float4 r = a;
               if (c.x > 0.0) { r = float4(c.y, uv.x, a.w, c.x); }
               else { r.xy = a.yx; }
               float d = ddx(r.x) + ddy(r.y);
               return r * d + a;
           }
           technique T { pass P { PixelShader = compile ps_3_0 PS(); } })",
        R"(float4 k[8];
           float4 PS(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR0 {
               float4 s = float4(0, 0, 0, 0);
               float2 step = float2(uv.y, c.x);
               for (int i = 0; i < 6; i++) {
                   float2 p = uv + step * i;
                   if (p.x > 1.0) break;
                   s += float4(p, step) * k[i];
               }
               return s;
           }
           technique T { pass P { PixelShader = compile ps_3_0 PS(); } })",
        R"(float4 k[8];
           sampler S;
           float4 PS(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR0 {
               float2 t = float2(c.x, uv.y);
               float4 a = 0;
               if (c.w < 0.5) { t = uv.yx; a = tex2D(S, t); }
               a += tex2D(S, t + float2(c.y, 0.25));
               int j = (int)(abs(c.z) * 3.0);
               clip(a.x - 1.5);
               return a + k[j] * float4(t, t);
           }
           technique T { pass P { PixelShader = compile ps_3_0 PS(); } })",
        // A value overwritten inside a block whose quad neighbours outside it still
        // read the old one through a derivative.
        R"(float4 PS(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR0 {
               float4 r = float4(c.yx, uv);
               float d = 0;
               if (c.x > 0.0) { r = float4(uv, c.zw); d = ddx(r.x) + ddy(r.w); }
               return float4(d, d, d, d);
           }
           technique T { pass P { PixelShader = compile ps_3_0 PS(); } })",
        // Lanes that leave a loop from inside an If keep the value from before the
        // writes that follow.
        R"(float4 PS(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR0 {
               float4 r = float4(c.yx, uv);
               for (int i = 0; i < 4; i++) {
                   if (c.z > i * 0.5) { if (uv.x > 0.3) break; }
                   r = float4(uv * i, c.xy);
               }
               return r;
           }
           technique T { pass P { PixelShader = compile ps_3_0 PS(); } })",
        R"(float4x4 m;
           struct V { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 c : COLOR0; };
           V VS(float3 pos : POSITION, float2 uv : TEXCOORD0, float4 c : COLOR0) {
               V o;
               o.pos = mul(float4(pos, 1.0), m);
               o.uv = uv;
               o.c = float4(pos.zyx, uv.x);
               if (pos.x > 0.0) o.c.xy = o.uv;
               return o;
           }
           technique T { pass P { VertexShader = compile vs_3_0 VS(); } })",
    };
    int index = 0;
    for (const char* text : programs) {
        SCOPED_TRACE(index);
        CompareEffect(text, "", "program " + std::to_string(index++));
    }
}

// The baker's own programs lose the moves that gather their operands.
TEST(ProgramOptimizer, DropsTheGatheringMovesOfTheGatherPrograms) {
    rbfx::EffectDesc plain, optimized;
    std::string messages;
    const std::string text = ReadFile(std::string(RB_SOURCE_DIR) + "/media/hlsl.fx");
    ASSERT_TRUE(CompileWith(text, "", false, plain, messages)) << messages;
    ASSERT_TRUE(CompileWith(text, "", true, optimized, messages)) << messages;
    for (size_t i = 0; i < plain.shaders.size(); ++i) {
        const std::string& entry = plain.shaders[i].entry;
        if (entry != "HemisphereVS" && entry != "QuadVS")
            continue;
        auto moves = [](const sh::Program& p) {
            int n = 0;
            for (const sh::Instruction& in : p.code)
                n += in.op == sh::Opcode::Mov;
            return n;
        };
        EXPECT_LT(2 * moves(optimized.shaders[i].program), moves(plain.shaders[i].program))
            << entry;
    }
}

// A chain of values that ends nowhere goes as a whole, also inside a loop, while the
// value that reaches the output stays.
TEST(ProgramOptimizer, DropsAWholeDeadChainAtOnce) {
    sh::Builder b(sh::ProgramKind::Vertex);
    uint16_t v = b.DeclareInput(sh::Semantic::Position, 0);
    uint16_t o = b.DeclareOutput(sh::Semantic::Position, 0);
    uint16_t t = b.AllocTemp(40);
    b.Emit(sh::Opcode::Add, sh::DstTemp(t), sh::SrcInput(v), b.Literal(1));
    b.Loop(b.Literal(3, 0, 1, 0));
    for (uint16_t i = 1; i < 40; ++i)
        b.Emit(sh::Opcode::Mul, sh::DstTemp(t + i), sh::SrcTemp(t + i - 1), b.Literal(2));
    b.EndLoop();
    b.Emit(sh::Opcode::Mov, sh::DstOutput(o), sh::SrcInput(v));
    sh::Program p;
    std::string error;
    ASSERT_TRUE(b.Finish(&p, &error)) << error;
    const sh::Program plain = p;
    ASSERT_TRUE(sh::OptimizeProgram(p));
    ASSERT_EQ(p.code.size(), 3u); // loop, endloop, the output
    EXPECT_EQ(p.code[2].op, sh::Opcode::Mov);
    CompareOnRandomInputs(plain, p, "dead chain");
}

// Loops with a literal trip count that no lane leaves early become straight code (the
// first copy then a loop for the rest when the whole would be too long); loops whose
// count is not known or that lanes may leave stay loops. Every output keeps its bits.
TEST(ProgramOptimizer, UnrollsTheLoopsWithAKnownCountThatNoLaneLeaves) {
    struct Case {
        const char* what;
        const char* functions;
        const char* body;
        int loopsLeft;
    };
    const Case cases[] = {
        {"literal count", "", "for (int i = 0; i < 5; i++) s += k[i] * uv.x + i * 0.25;", 0},
        {"nested, sampling at offsets from both counters", "",
         "for (int j = 0; j < 3; j++) for (int i = 0; i < 4; i++)"
         "    s += tex2D(S, uv + float2(i, j) * 0.125 * n);",
         0},
        {"counting down by two", "", "for (int i = 7; i >= 0; i -= 2) s.x += i * c.x - s.y;", 0},
        {"counter declared before the loop and read after it", "",
         "int i; for (i = 1; i <= 3; i++) s += c * i; s.w += i;", 0},
        {"the counter indexes a local array", "",
         "float a[4]; for (int i = 0; i < 4; i++) a[i] = k[i].y * i;"
         "for (int j = 0; j < 4; j++) s.x += a[3 - j] * (j + 1);",
         0},
        {"count from a uniform", "", "for (int i = 0; i < n; i++) s += c;", 1},
        {"break", "", "for (int i = 0; i < 6; i++) { if (s.x > 1.0) break; s += c; }", 1},
        {"continue", "", "for (int i = 0; i < 6; i++) { if (c.x > i * 0.3) continue; s += c; }", 1},
        {"counter changed in the body", "",
         "for (int i = 0; i < 6; i++) { s += c; if (c.y > 0.5) i++; }", 1},
        {"while", "", "int i = 0; while (i < 4) { s += c * i; i++; }", 1},
        {"return from the loop",
         "float4 F(float4 s, float4 c) {"
         "    for (int i = 0; i < 5; i++) { if (s.x > i) return s; s += c; }"
         "    return s; }",
         "s = F(s, c);", 1},
        // The outer loop is unrolled: the break belongs to the inner one, which stays a
        // loop in each copy.
        {"break out of an inner loop", "",
         "for (int j = 0; j < 3; j++) for (int i = 0; i < 4; i++) {"
         "    if (s.y > j * 0.5) break; s += c; }",
         3},
        {"too long to unroll whole", "",
         "for (int i = 0; i < 200; i++) s = s * c.wzyx + sin(s) * k[i % 8] - cos(s.yzwx);", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = std::string("float4 k[8]; float n; sampler S;\n") + c.functions +
                                 "\nfloat4 PS(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR0 {"
                                 "    float4 s = float4(uv, c.zw);\n" +
                                 c.body +
                                 "\n    return s; }\n"
                                 "technique T { pass P { PixelShader = compile ps_3_0 PS(); } }";
        std::vector<sh::Program> optimized = CompareEffect(text, "", c.what);
        ASSERT_EQ(optimized.size(), 1u);
        EXPECT_EQ(CountOf(optimized[0], sh::Opcode::Loop), c.loopsLeft);
    }
}

// The reduction's 64 taps become straight code: no loop, and each tap reads its offset
// from a literal instead of computing it from the counters.
TEST(ProgramOptimizer, TheReductionTapsBecomeStraightCode) {
    rbfx::EffectDesc optimized;
    std::string messages;
    const std::string text = ReadFile(std::string(RB_SOURCE_DIR) + "/media/hlsl.fx");
    ASSERT_TRUE(CompileWith(text, "", true, optimized, messages)) << messages;
    bool found = false;
    for (const rbfx::CompiledShader& shader : optimized.shaders) {
        if (shader.entry != "ReducePS")
            continue;
        found = true;
        const sh::Program& p = shader.program;
        EXPECT_EQ(CountOf(p, sh::Opcode::Loop), 0);
        // The first use's 64 taps and its corner tap, the second use's 64 taps.
        EXPECT_EQ(CountOf(p, sh::Opcode::Tex), 64 + 1 + 64);
        // Per tap: its coordinate, the sample and what the tap adds to the sums; per four
        // taps of the first use their weights; a few dozen to set the block up.
        EXPECT_LE(p.code.size(), 129u * 4 + 16u * 12 + 100) << p.code.size();
    }
    EXPECT_TRUE(found);
}

// Arithmetic on literals is computed when the program is optimized, with the bits the
// interpreter gives: special values, modifiers and saturation included. Each program
// writes the folded value to o0 and its sum with an input to o1.
TEST(ProgramOptimizer, FoldsArithmeticOnLiteralsToTheInterpretersBits) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = 1e-40f; // subnormal
    const float values[][4] = {
        {1.5f, -0.0f, inf, 0.0f},   {-3.25f, tiny, 0.0f, 3e38f}, {0.75f, -inf, 2.0f, -tiny},
        {-0.0f, 0.5f, -1.0f, 1.0f}, {7.0f, 3e38f, -2.5f, 0.1f},
    };
    const sh::Opcode ops[] = {
        sh::Opcode::Mov,    sh::Opcode::Add,  sh::Opcode::Sub,   sh::Opcode::Mul,  sh::Opcode::Div,
        sh::Opcode::Mad,    sh::Opcode::Min,  sh::Opcode::Max,   sh::Opcode::Dp2,  sh::Opcode::Dp3,
        sh::Opcode::Dp4,    sh::Opcode::Rcp,  sh::Opcode::Rsq,   sh::Opcode::Sqrt, sh::Opcode::Frc,
        sh::Opcode::Floor,  sh::Opcode::Ceil, sh::Opcode::Trunc, sh::Opcode::Abs,  sh::Opcode::Sign,
        sh::Opcode::Slt,    sh::Opcode::Sge,  sh::Opcode::Seq,   sh::Opcode::Sne,  sh::Opcode::Cmp,
        sh::Opcode::Select, sh::Opcode::Lerp,
    };
    for (sh::Opcode op : ops) {
        for (int variant = 0; variant < 4; ++variant) {
            SCOPED_TRACE(std::string(sh::GetOpcodeInfo(op).name) + " variant " +
                         std::to_string(variant));
            sh::Builder b(sh::ProgramKind::Vertex);
            uint16_t v = b.DeclareInput(sh::Semantic::Position, 0);
            uint16_t o0 = b.DeclareOutput(sh::Semantic::Position, 0);
            uint16_t o1 = b.DeclareOutput(sh::Semantic::TexCoord, 0);
            uint16_t t = b.AllocTemp(4);
            // The sources reach the instruction through temporaries, as unrolled code has
            // them; the variants add modifiers, swizzles and saturation.
            for (uint16_t i = 0; i < 3; ++i) {
                const float* x = values[(variant + i) % 5];
                b.Emit(sh::Opcode::Mov, sh::DstTemp(t + i), b.Literal(x[0], x[1], x[2], x[3]));
            }
            sh::Source a = sh::SrcTemp(t), bb = sh::SrcTemp(t + 1), c = sh::SrcTemp(t + 2);
            sh::Dest d = sh::DstTemp(t + 3);
            if (variant == 1) {
                a = a.Neg();
                bb.swizzle = sh::MakeSwizzle(3, 2, 1, 0);
            } else if (variant == 2) {
                bb = bb.Abs();
                d = d.Sat();
            } else if (variant == 3) {
                a.swizzle = sh::MakeSwizzle(1, 1, 0, 3);
                c = c.Neg();
                d.mask = sh::kMaskX | sh::kMaskZ;
                b.Emit(sh::Opcode::Mov, sh::DstTemp(t + 3), b.Literal(-1.0f));
            }
            b.Emit(op, d, a, bb, c);
            b.Emit(sh::Opcode::Mov, sh::DstOutput(o0), sh::SrcTemp(t + 3));
            b.Emit(sh::Opcode::Add, sh::DstOutput(o1), sh::SrcTemp(t + 3), sh::SrcInput(v));
            sh::Program p;
            std::string error;
            ASSERT_TRUE(b.Finish(&p, &error)) << error;
            const sh::Program plain = p;
            ASSERT_TRUE(sh::OptimizeProgram(p));
            int left = 0;
            for (const sh::Instruction& in : p.code)
                left += in.op == op && in.dst.file == sh::RegFile::Temp;
            if (op != sh::Opcode::Mov) {
                EXPECT_EQ(left, 0);
            }
            CompareOnRandomInputs(plain, p, sh::GetOpcodeInfo(op).name);
        }
    }
    // A NaN operand is left to the interpreter: which of two different NaNs an operation
    // passes on is the compiler's choice of operand order.
    sh::Builder b(sh::ProgramKind::Vertex);
    uint16_t o = b.DeclareOutput(sh::Semantic::Position, 0);
    uint16_t t = b.AllocTemp(2);
    b.Emit(sh::Opcode::Mov, sh::DstTemp(t), b.Literal(nan, 1.0f, 2.0f, 3.0f));
    b.Emit(sh::Opcode::Add, sh::DstTemp(t + 1), sh::SrcTemp(t), b.Literal(1.0f));
    b.Emit(sh::Opcode::Mul, sh::DstOutput(o), sh::SrcTemp(t + 1), b.Literal(2.0f));
    sh::Program p;
    std::string error;
    ASSERT_TRUE(b.Finish(&p, &error)) << error;
    const sh::Program plain = p;
    sh::OptimizeProgram(p);
    EXPECT_EQ(CountOf(p, sh::Opcode::Add), 1);
    CompareOnRandomInputs(plain, p, "NaN operands");
}

// What is known about a temporary holds within straight code only: a value written under
// a narrowed mask, through a relative index, by a sample or in a loop is no literal, and
// a sample's coordinates are left as they are (its neighbours' values feed the
// derivatives).
TEST(ProgramOptimizer, FoldsOnlyWhatIsTheSameForEveryLane) {
    using Make = void (*)(sh::Builder&, uint16_t v, uint16_t o, uint16_t t);
    const std::pair<const char*, Make> cases[] = {
        {"written inside an if",
         [](sh::Builder& b, uint16_t v, uint16_t o, uint16_t t) {
             b.Emit(sh::Opcode::Mov, sh::DstTemp(t), b.Literal(1.0f));
             b.If(sh::SrcInput(v), sh::CondTest::Negative);
             b.Emit(sh::Opcode::Mov, sh::DstTemp(t), b.Literal(2.0f));
             b.EndIf();
             b.Emit(sh::Opcode::Add, sh::DstOutput(o), sh::SrcTemp(t), b.Literal(0.5f));
         }},
        {"written by relative index",
         [](sh::Builder& b, uint16_t v, uint16_t o, uint16_t t) {
             b.Emit(sh::Opcode::Mov, sh::DstTemp(t), b.Literal(1.0f));
             b.Emit(sh::Opcode::Mov, sh::DstTemp(t + 1), b.Literal(3.0f));
             b.Emit(sh::Opcode::Mova, sh::Dest{sh::RegFile::Address, 0, sh::kMaskX},
                    sh::SrcInput(v).Abs());
             sh::Dest rel = sh::DstTemp(t);
             rel.rel = sh::RelKind::Address;
             b.Emit(sh::Opcode::Mov, rel, sh::SrcInput(v));
             b.Emit(sh::Opcode::Mul, sh::DstOutput(o), sh::SrcTemp(t), sh::SrcTemp(t + 1));
         }},
        {"written in a loop",
         [](sh::Builder& b, uint16_t v, uint16_t o, uint16_t t) {
             b.Emit(sh::Opcode::Mov, sh::DstTemp(t), b.Literal(1.0f));
             b.Loop(b.Literal(3, 0, 1, 0));
             b.Emit(sh::Opcode::Add, sh::DstTemp(t), sh::SrcTemp(t), b.Literal(1.0f));
             b.EndLoop();
             b.Emit(sh::Opcode::Mul, sh::DstOutput(o), sh::SrcTemp(t), sh::SrcInput(v));
         }},
        {"sampled coordinates under a mask",
         [](sh::Builder& b, uint16_t v, uint16_t o, uint16_t t) {
             b.DeclareSampler(0, sh::TextureKind::Tex2D);
             b.Emit(sh::Opcode::Mov, sh::DstTemp(t), sh::SrcInput(v));
             b.If(sh::SrcInput(v), sh::CondTest::Negative);
             b.Emit(sh::Opcode::Mov, sh::DstTemp(t), b.Literal(0.25f));
             b.EmitTex(sh::Opcode::Tex, sh::DstTemp(t + 1), 0, sh::SrcTemp(t));
             b.EndIf();
             b.Emit(sh::Opcode::Mov, sh::DstOutput(o), sh::SrcTemp(t + 1));
         }},
        {"a sample's result",
         [](sh::Builder& b, uint16_t v, uint16_t o, uint16_t t) {
             b.DeclareSampler(0, sh::TextureKind::Tex2D);
             b.Emit(sh::Opcode::Mov, sh::DstTemp(t), b.Literal(0.5f));
             b.EmitTex(sh::Opcode::Tex, sh::DstTemp(t), 0, sh::SrcInput(v));
             b.Emit(sh::Opcode::Add, sh::DstOutput(o), sh::SrcTemp(t), b.Literal(1.0f));
         }},
    };
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        sh::Builder b(sh::ProgramKind::Pixel);
        uint16_t v = b.DeclareInput(sh::Semantic::TexCoord, 0);
        uint16_t o = b.DeclareOutput(sh::Semantic::Color, 0);
        uint16_t t = b.AllocTemp(2);
        make(b, v, o, t);
        sh::Program p;
        std::string error;
        ASSERT_TRUE(b.Finish(&p, &error)) << error;
        const sh::Program plain = p;
        sh::OptimizeProgram(p);
        CompareOnRandomInputs(plain, p, what);
    }
}

// Programs the optimizer cannot take stay as they are.
TEST(ProgramOptimizer, LeavesAnUnvalidatedProgramAlone) {
    sh::Program p;
    p.code.resize(2);
    EXPECT_FALSE(sh::OptimizeProgram(p));
    EXPECT_EQ(p.code.size(), 2u);
}

} // namespace
