// The baker's gather programs through the effect compiler and the interpreter alone:
// HemisphereVS over the vertices of a model-sized batch, and ReducePS (64 point-sampled
// taps and their sum per pixel) over an 8x8 block and over one quad, sampling a stand-in
// for the device's sampler (point filter, clamped, a 64x64 RGBA float image); and the
// three reduction runs of a gather frame through the device's own program sampler.
//
// Prints ns per vertex and ns per reduction run; the device's own costs (vertex fetch,
// rasterisation, its sampler) are in bench/app/bake_bench.
#include "platform/d3d9/soft/sampler.h"
#include "platform/d3dx9/effect/effect_compile.h"
#include "platform/shader/interpreter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace sh = rb::shader;

constexpr uint32_t kVertices = 2176; // about the shipped model's
constexpr int kMapSize = 64;

float Hash(uint32_t i) {
    i ^= i >> 16;
    i *= 0x7feb352d;
    i ^= i >> 15;
    i *= 0x846ca68b;
    i ^= i >> 16;
    return float(i & 0xFFFFFF) / float(0xFFFFFF);
}

// The compiled effect, with constants as the baker sets them.
struct Programs {
    rbfx::EffectDesc effect;
    const rbfx::CompiledShader* hemisphere = nullptr;
    const rbfx::CompiledShader* reduce = nullptr;
    float vsConstants[sh::kMaxConstF][4] = {};
    float psConstants[sh::kMaxConstF][4] = {};

    Programs() {
        const std::string dir = std::string(RB_SOURCE_DIR) + "/media";
        std::ifstream in(dir + "/hlsl.fx", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        rbfx::CompileOptions options;
        options.name = "hlsl.fx";
        options.dir = dir;
        rbfx::Diagnostics diag;
        if (!rbfx::compileEffect(text.str(), options, effect, diag)) {
            std::fprintf(stderr, "hlsl.fx does not compile:\n%s\n", diag.text().c_str());
            std::exit(1);
        }
        for (const rbfx::CompiledShader& s : effect.shaders) {
            if (s.entry == "HemisphereVS")
                hemisphere = &s;
            if (s.entry == "ReducePS")
                reduce = &s;
        }
        if (!hemisphere || !reduce) {
            std::fprintf(stderr, "hlsl.fx lacks HemisphereVS or ReducePS\n");
            std::exit(1);
        }
        // A texel camera: a rotation about a tilted axis and a shift.
        const float c = std::cos(0.7f), s = std::sin(0.7f);
        const float view[4][4] = {{c, 0.0f, -s, 0.0f},
                                  {0.3f * s, 0.95393f, 0.3f * c, 0.0f},
                                  {0.95393f * s, -0.3f, 0.95393f * c, 0.0f},
                                  {0.2f, -0.1f, 0.4f, 1.0f}};
        Bind(*hemisphere, vsConstants, "mWVP", &view[0][0], 16);
        Bind(*reduce, psConstants, "mWVP", &view[0][0], 16);
        const float size = float(kMapSize);
        Bind(*reduce, psConstants, "MAP_WIDTH", &size, 1);
        Bind(*reduce, psConstants, "MAP_HEIGHT", &size, 1);
    }

    // Writes a parameter's values into the registers the program reads it from
    // (matrices as the binding lays them out: a register per row or per column).
    static void Bind(const rbfx::CompiledShader& s, float (*regs)[4], const char* name,
                     const float* values, int count) {
        for (const rbfx::ConstantBinding& b : s.constants) {
            if (b.param->name != name)
                continue;
            for (int i = 0; i < count; ++i) {
                const int row = i / 4, col = i % 4;
                const int reg = count == 1 ? 0 : (b.rowMajor ? row : col);
                const int comp = count == 1 ? 0 : (b.rowMajor ? col : row);
                if (reg < b.count)
                    regs[b.first + reg][comp] = values[i];
            }
        }
    }
};

Programs& Shared() {
    static Programs programs;
    return programs;
}

// Point sampling with clamped addressing, texel centres at (i + 0.5) / size.
class PointSampler : public sh::TextureSampler {
public:
    PointSampler() : texels_(kMapSize * kMapSize * 4) {
        for (size_t i = 0; i < texels_.size(); ++i)
            texels_[i] = Hash(uint32_t(i));
    }
    void SampleBatch(const sh::SampleRequest& r) override {
        for (uint32_t l = 0; l < r.count; ++l) {
            if (!r.active[l])
                continue;
            const float* t = &texels_[4 * (Texel(r.coord[1][l]) * kMapSize + Texel(r.coord[0][l]))];
            for (int c = 0; c < 4; ++c)
                r.out[c][l] = t[c];
        }
    }
    bool UsesDerivatives(uint8_t) override { return false; }

private:
    static int Texel(float coord) {
        const float x = coord * float(kMapSize);
        return x > 0.0f ? (x < float(kMapSize - 1) ? int(x) : kMapSize - 1) : 0;
    }
    std::vector<float> texels_;
};

void BM_HemisphereVS(benchmark::State& state) {
    Programs& p = Shared();
    const sh::Program& program = p.hemisphere->program;
    sh::ExecutionContext context;
    context.constants.f = p.vsConstants;
    context.constants.fCount = sh::kMaxConstF;
    static sh::LaneVec4 inputs[sh::kMaxInputs], outputs[sh::kMaxOutputs];
    std::vector<float> positions(3 * kVertices);
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = 4.0f * Hash(uint32_t(i) + 99) - 2.0f;
    sh::Interpreter interpreter;
    float sink = 0.0f;
    for (auto _ : state) {
        for (uint32_t first = 0; first < kVertices; first += sh::kMaxLanes) {
            const uint32_t n = std::min<uint32_t>(sh::kMaxLanes, kVertices - first);
            for (uint32_t l = 0; l < n; ++l)
                for (int c = 0; c < 3; ++c)
                    inputs[0].c[c][l] = positions[3 * (first + l) + c];
            sh::Batch batch{n, inputs, outputs, nullptr};
            if (interpreter.Run(program, context, batch) != sh::RunResult::Ok)
                state.SkipWithError("the program did not run");
            sink += outputs[0].c[0][0];
        }
    }
    benchmark::DoNotOptimize(sink);
    state.counters["ns_per_vertex"] =
        benchmark::Counter(double(state.iterations()) * kVertices,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HemisphereVS)->Unit(benchmark::kMicrosecond);

// One run of ReducePS over `quads` 2x2 quads: the 8x8 block of the first reduction (16
// quads), or the single quad of the second.
void BM_ReducePS(benchmark::State& state) {
    Programs& p = Shared();
    const sh::Program& program = p.reduce->program;
    PointSampler sampler;
    sh::ExecutionContext context;
    context.constants.f = p.psConstants;
    context.constants.fCount = sh::kMaxConstF;
    context.sampler = &sampler;
    const uint32_t quads = uint32_t(state.range(0));
    static sh::LaneVec4 inputs[sh::kMaxInputs], outputs[sh::kMaxOutputs];
    alignas(64) int32_t discarded[sh::kMaxLanes];
    for (uint32_t q = 0; q < quads; ++q)
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t x = 2 * (q % 4) + k % 2, y = 2 * (q / 4) + k / 2;
            inputs[0].c[0][4 * q + k] = float(8 * x) / float(kMapSize);
            inputs[0].c[1][4 * q + k] = float(8 * y) / float(kMapSize);
        }
    sh::Interpreter interpreter;
    float sink = 0.0f;
    for (auto _ : state) {
        sh::Batch batch{4 * quads, inputs, outputs, discarded};
        if (interpreter.Run(program, context, batch) != sh::RunResult::Ok)
            state.SkipWithError("the program did not run");
        sink += outputs[0].c[0][0];
    }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_ReducePS)->Arg(16)->Arg(1)->Unit(benchmark::kMicrosecond);

// The reductions of one gather frame through the device's program sampler: ReducePS over
// a 64x64 A8R8G8B8 level in a batch of 16 quads and one of 4 (the two triangles of the
// 8x8 target), then over an 8x8 level in one quad (the texel of the radiance map).
void BM_ReduceFrameDeviceSampler(benchmark::State& state) {
    namespace soft = rb::d3d9::soft;
    Programs& p = Shared();
    const sh::Program& program = p.reduce->program;
    std::vector<uint8_t> bits64(64 * 64 * 4), bits8(8 * 8 * 4);
    for (size_t i = 0; i < bits64.size(); ++i)
        bits64[i] = uint8_t(255.0f * Hash(uint32_t(i) + 7));
    for (size_t i = 0; i < bits8.size(); ++i)
        bits8[i] = uint8_t(255.0f * Hash(uint32_t(i) + 11));
    rb::d3d9::PipelineState pipelineState;
    DWORD* ss = pipelineState.samplerStates[0];
    ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = D3DTADDRESS_CLAMP;
    ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    soft::DrawCall calls[2];
    for (int k = 0; k < 2; ++k) {
        calls[k].state = &pipelineState;
        soft::TextureView& view = calls[k].textures[0];
        view.format = D3DFMT_A8R8G8B8;
        view.levelCount = 1;
        view.levels[0] = k == 0 ? soft::TextureView::Level{bits64.data(), 64 * 4, 64, 64}
                                : soft::TextureView::Level{bits8.data(), 8 * 4, 8, 8};
    }
    // The second reduction's constants: an 8x8 map.
    static float constants8[sh::kMaxConstF][4];
    std::memcpy(constants8, p.psConstants, sizeof(constants8));
    const float size8 = 8.0f;
    Programs::Bind(*p.reduce, constants8, "MAP_WIDTH", &size8, 1);
    Programs::Bind(*p.reduce, constants8, "MAP_HEIGHT", &size8, 1);

    // Texture coordinates at pixel centres: the first batch the 16 quads of the 8x8
    // target, the second 4 of them again, the third the quad holding the one pixel.
    static sh::LaneVec4 inputs[3][sh::kMaxInputs], outputs[sh::kMaxOutputs];
    const uint32_t quads[3] = {16, 4, 1};
    for (int b = 0; b < 3; ++b)
        for (uint32_t q = 0; q < quads[b]; ++q)
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t x = 2 * (q % 4) + k % 2, y = 2 * (q / 4) + k / 2;
                const float span = b == 2 ? 1.0f : 8.0f;
                inputs[b][0].c[0][4 * q + k] = (float(x) + 0.5f) / span;
                inputs[b][0].c[1][4 * q + k] = (float(y) + 0.5f) / span;
            }
    alignas(64) int32_t discarded[sh::kMaxLanes];
    sh::Interpreter interpreter;
    float sink = 0.0f;
    soft::SetEightLanePointSamplingEnabled(state.range(0) != 0);
    for (auto _ : state) {
        for (int b = 0; b < 3; ++b) {
            soft::ProgramSampler sampler(calls[b == 2 ? 1 : 0], 0);
            sh::ExecutionContext context;
            context.constants.f = b == 2 ? constants8 : p.psConstants;
            context.constants.fCount = sh::kMaxConstF;
            context.sampler = &sampler;
            sh::Batch batch{4 * quads[b], inputs[b], outputs, discarded};
            if (interpreter.Run(program, context, batch) != sh::RunResult::Ok)
                state.SkipWithError("the program did not run");
            sink += outputs[0].c[0][0];
        }
    }
    soft::SetEightLanePointSamplingEnabled(true);
    benchmark::DoNotOptimize(sink);
}
// Argument: 1 lets point sampling take eight lanes at a time (AVX2), 0 keeps it at four.
BENCHMARK(BM_ReduceFrameDeviceSampler)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
