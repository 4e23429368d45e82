// The program clean-up (shader/optimizer.h) keeps every output bit: each shader of our
// effect files and of small programs with blocks, loops, derivatives and relative
// indexing runs on the same random inputs compiled with and without it.
#include "tests/effect/fx_test_util.h"

#include "platform/shader/builder.h"
#include "platform/shader/optimizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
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

void CompareEffect(const std::string& text, const std::string& dir, const std::string& what) {
    rbfx::EffectDesc plain, optimized;
    std::string messages;
    ASSERT_TRUE(CompileWith(text, dir, false, plain, messages)) << what << messages;
    ASSERT_TRUE(CompileWith(text, dir, true, optimized, messages)) << what << messages;
    ASSERT_EQ(plain.shaders.size(), optimized.shaders.size());
    for (size_t i = 0; i < plain.shaders.size(); ++i) {
        const sh::Program& a = plain.shaders[i].program;
        const sh::Program& b = optimized.shaders[i].program;
        const std::string name = what + " " + plain.shaders[i].entry;
        EXPECT_LE(b.code.size(), a.code.size()) << name;
        CompareOnRandomInputs(a, b, name);
    }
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

// Programs the optimizer cannot take stay as they are.
TEST(ProgramOptimizer, LeavesAnUnvalidatedProgramAlone) {
    sh::Program p;
    p.code.resize(2);
    EXPECT_FALSE(sh::OptimizeProgram(p));
    EXPECT_EQ(p.code.size(), 2u);
}

} // namespace
