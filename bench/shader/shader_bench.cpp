// Interpreter speed against the same computation written as a plain C++ loop.
//
// Three workloads, each run both ways over the same data (4096 vertices or pixels):
//   vertex    transform by a matrix, normalise, project onto a hemisphere
//   bilinear  16 bilinear samples around each pixel, averaged
//   lighting  per-pixel diffuse and specular lighting of a point light
// The interpreter side includes moving the data between the caller's records and the
// batch's lane arrays, as the device has to. The program checks that both sides agree,
// then prints each pair's times and their ratio (interpreter / plain C++).
//
// Sections: data; the sampler; workloads (program, interpreter run, plain loop); main.
#include "platform/shader/builder.h"
#include "platform/shader/disassembler.h"
#include "platform/shader/interpreter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace rb::shader;

namespace {

// Must stay a multiple of kMaxLanes, because RunOverRecords handles full batches only, and must
// stay 4096 for BilinearWork, whose pixels fill a 64x64 tile.
constexpr uint32_t kItems = 4096;

// --- Data ----------------------------------------------------------------------------------

struct Float4Rec {
    float x, y, z, w;
};

// Repeatable bit mixing, so the data is the same on each run. The low 24 bits fit a float exactly,
// and dividing by 0xFFFFFF gives a value from 0 to 1 with both ends possible.
float Hash(uint32_t i) {
    i ^= i >> 16;
    i *= 0x7feb352d;
    i ^= i >> 15;
    i *= 0x846ca68b;
    i ^= i >> 16;
    return float(i & 0xFFFFFF) / float(0xFFFFFF);
}

// Maps hashes linearly onto lo..hi for x, y and z, while w is the caller's constant. The hash
// index is seed * 7919 + 4 * i + k: with seed 1, the y of record 2 comes from Hash(7919 + 8 + 1) =
// Hash(7928).
std::vector<Float4Rec> RandomRecords(uint32_t seed, float lo, float hi, float w) {
    std::vector<Float4Rec> v(kItems);
    for (uint32_t i = 0; i < kItems; ++i) {
        auto r = [&](uint32_t k) { return lo + (hi - lo) * Hash(seed * 7919 + i * 4 + k); };
        v[i] = {r(0), r(1), r(2), w};
    }
    return v;
}

// Records to and from lane arrays.
void Gather(const Float4Rec* in, uint32_t count, LaneVec4& out) {
    // Transposes records into one array per component: the y of record 5 lands in c[1][5].
    for (uint32_t l = 0; l < count; ++l) {
        out.c[0][l] = in[l].x;
        out.c[1][l] = in[l].y;
        out.c[2][l] = in[l].z;
        out.c[3][l] = in[l].w;
    }
}

void Scatter(const LaneVec4& in, uint32_t count, Float4Rec* out) {
    for (uint32_t l = 0; l < count; ++l) {
        out[l] = {in.c[0][l], in.c[1][l], in.c[2][l], in.c[3][l]};
    }
}

// --- The sampler ---------------------------------------------------------------------------

// A 256x256 RGBA float texture with wrap addressing and bilinear filtering.
struct Texture {
    // Must be a power of two, since Bilinear wraps texel indices with a mask of kSize - 1.
    static constexpr int kSize = 256;
    std::vector<Float4Rec> texels;
    Texture() : texels(kSize * kSize) {
        for (uint32_t i = 0; i < texels.size(); ++i) {
            texels[i] = {Hash(i * 3), Hash(i * 3 + 1), Hash(i * 3 + 2), 1.0f};
        }
    }
    Float4Rec Bilinear(float u, float v) const {
        // Texel centres lie at (i + 0.5) / 256, so subtracting half a texel makes whole numbers
        // fall on centres. For u = 0, x is -0.5, its floor is -1 and ax is 0.5: an even blend of
        // columns 255 and 0.
        float x = u * kSize - 0.5f, y = v * kSize - 0.5f;
        // The floor has to come before the conversion to int, which truncates towards zero and
        // would turn -0.5 into column 0 instead of -1.
        float fx = std::floor(x), fy = std::floor(y);
        float ax = x - fx, ay = y - fy;
        // The mask wraps negative indices as well: -1 & 255 is 255, and the right-hand neighbour
        // is then (255 + 1) & 255 = 0.
        int x0 = int(fx) & (kSize - 1), y0 = int(fy) & (kSize - 1);
        int x1 = (x0 + 1) & (kSize - 1), y1 = (y0 + 1) & (kSize - 1);
        const Float4Rec& a = texels[y0 * kSize + x0];
        const Float4Rec& b = texels[y0 * kSize + x1];
        const Float4Rec& c = texels[y1 * kSize + x0];
        const Float4Rec& d = texels[y1 * kSize + x1];
        auto mix = [&](float p, float q, float r, float s) {
            float top = p + (q - p) * ax;
            float bottom = r + (s - r) * ax;
            return top + (bottom - top) * ay;
        };
        return {mix(a.x, b.x, c.x, d.x), mix(a.y, b.y, c.y, d.y), mix(a.z, b.z, c.z, d.z),
                mix(a.w, b.w, c.w, d.w)};
    }
};

class BilinearSampler : public TextureSampler {
public:
    // Keeps a reference only, so the texture has to outlive the sampler.
    explicit BilinearSampler(const Texture& t) : texture_(t) {}
    void SampleBatch(const SampleRequest& r) override {
        // Local copies of the arrays: the writes below cannot then alias the request.
        const float *u = r.coord[0], *v = r.coord[1];
        const int32_t* active = r.active;
        float *red = r.out[0], *green = r.out[1], *blue = r.out[2], *alpha = r.out[3];
        for (uint32_t l = 0; l < r.count; ++l) {
            // Lanes that are switched off keep whatever their output held before.
            if (!active[l]) {
                continue;
            }
            Float4Rec s = texture_.Bilinear(u[l], v[l]);
            red[l] = s.x;
            green[l] = s.y;
            blue[l] = s.z;
            alpha[l] = s.w;
        }
    }

private:
    const Texture& texture_;
};

// Runs a program over records in batches of kMaxLanes: gather, run, scatter.
void RunOverRecords(Interpreter& interp, const Program& p, const ExecutionContext& ctx,
                    const std::vector<const std::vector<Float4Rec>*>& inputs,
                    std::vector<Float4Rec>& output) {
    // Static, so the arrays are shared between calls and two runs must not overlap.
    static LaneVec4 in[kMaxInputs], out[kMaxOutputs];
    for (uint32_t first = 0; first < kItems; first += kMaxLanes) {
        for (size_t r = 0; r < inputs.size(); ++r) {
            // List position r fills input register r, so callers pass their record arrays in the
            // order in which the program declares its inputs.
            Gather(inputs[r]->data() + first, kMaxLanes, in[r]);
        }
        Batch batch{kMaxLanes, in, out, nullptr};
        if (interp.Run(p, ctx, batch) != RunResult::Ok) {
            std::fprintf(stderr, "interpreter run failed\n");
            std::exit(1);
        }
        // Only output 0 is copied back, which is the one output each workload's program declares.
        Scatter(out[0], kMaxLanes, output.data() + first);
    }
}

// Completes the builder's program; a rejected one ends the process with the builder's message, so
// the workloads never hold an invalid program.
Program FinishOrDie(Builder& b) {
    Program p;
    std::string error;
    if (!b.Finish(&p, &error)) {
        std::fprintf(stderr, "bench program invalid: %s\n", error.c_str());
        std::exit(1);
    }
    return p;
}

// --- Workload: vertex transform and hemisphere projection ----------------------------------

// Row-vector convention: p' = p * M, with M's columns in c0..c3.
struct VertexWork {
    float m[4][4]; // m[row][col]
    // The transpose of m. Constant register c holds column c, so a single Dp4 of the position with
    // that register yields component c of v * M.
    float columns[4][4];
    std::vector<Float4Rec> positions = RandomRecords(1, -10, 10, 1);
    Program program;

    VertexWork() {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                // Off the diagonal the values follow the index difference, for example m[0][2] =
                // -0.2. The first three entries of row 3 are then replaced by a translation, which
                // takes effect because the positions have w = 1.
                m[r][c] = r == c ? 0.9f : 0.1f * float(r - c);
            }
        }
        m[3][0] = 0.5f;
        m[3][1] = -0.25f;
        m[3][2] = 2.0f;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                columns[c][r] = m[r][c];
            }
        }
        // p = v * M; d = normalize(p.xyz); out = (d.x / (1 + d.z), d.y / (1 + d.z),
        // |p| / 100, 1)
        Builder b(ProgramKind::Vertex);
        uint16_t v = b.DeclareInput(Semantic::Position, 0);
        uint16_t o = b.DeclareOutput(Semantic::Position, 0);
        uint16_t p = b.AllocTemp(), t = b.AllocTemp();
        for (uint8_t c = 0; c < 4; ++c) {
            // The mask 1 << c selects one destination component (1, 2, 4, 8 for x, y, z, w), so
            // four dot products fill p without disturbing each other.
            b.Emit(Opcode::Dp4, DstTemp(p, uint8_t(1u << c)), SrcInput(v), SrcConstF(c));
        }
        // t.x keeps the squared length until the Sqrt near the end; the steps between them
        // therefore use only t.y and t.z as scratch.
        b.Emit(Opcode::Dp3, DstTemp(t, kMaskX), SrcTemp(p), SrcTemp(p));
        b.Emit(Opcode::Rsq, DstTemp(t, kMaskY), SrcTemp(t).Swz("x"));
        b.Emit(Opcode::Mul, DstTemp(p, kMaskX | kMaskY | kMaskZ), SrcTemp(p), SrcTemp(t).Swz("y"));
        // Reads p.z after the multiplication above has normalised it. Taken earlier, the divisor
        // would use the unnormalised z.
        b.Emit(Opcode::Add, DstTemp(t, kMaskZ), SrcTemp(p).Swz("z"), b.Literal(1));
        b.Emit(Opcode::Rcp, DstTemp(t, kMaskZ), SrcTemp(t).Swz("z"));
        // For the direction (0.6, 0, 0.8) the factor in t.z is 1 / 1.8, about 0.556, so the output
        // x is about 0.333.
        b.Emit(Opcode::Mul, DstOutput(o, kMaskX | kMaskY), SrcTemp(p), SrcTemp(t).Swz("z"));
        b.Emit(Opcode::Sqrt, DstTemp(t, kMaskX), SrcTemp(t).Swz("x"));
        b.Emit(Opcode::Mul, DstOutput(o, kMaskZ), SrcTemp(t).Swz("x"), b.Literal(0.01f));
        b.Emit(Opcode::Mov, DstOutput(o, kMaskW), b.Literal(1));
        program = FinishOrDie(b);
    }

    // Follows the program step by step in ordinary scalar code, so that Check can compare the two
    // results within a small tolerance.
    void Native(std::vector<Float4Rec>& out) const {
        for (uint32_t i = 0; i < kItems; ++i) {
            const Float4Rec& v = positions[i];
            float p[4];
            for (int c = 0; c < 4; ++c) {
                p[c] = v.x * m[0][c] + v.y * m[1][c] + v.z * m[2][c] + v.w * m[3][c];
            }
            float len2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
            float inv = 1.0f / std::sqrt(len2);
            float dx = p[0] * inv, dy = p[1] * inv, dz = p[2] * inv;
            float k = 1.0f / (dz + 1.0f);
            out[i] = {dx * k, dy * k, std::sqrt(len2) * 0.01f, 1.0f};
        }
    }
};

// --- Workload: 16 bilinear samples ---------------------------------------------------------

struct BilinearWork {
    Texture texture;
    std::vector<Float4Rec> uvs;
    float offsets[16][2];
    Program program;

    BilinearWork() : uvs(kItems) {
        // A 64x64 tile in quad order: lanes 4k..4k+3 form a 2x2 block.
        for (uint32_t i = 0; i < kItems; ++i) {
            // Item 5 is corner 1 of quad 1, so x = 3 and y = 0. Item 130 is corner 2 of quad 32,
            // the first quad of the second row, so x = 0 and y = 3.
            uint32_t quad = i / 4, corner = i % 4;
            uint32_t x = 2 * (quad % 32) + corner % 2, y = 2 * (quad / 32) + corner / 2;
            uvs[i] = {(float(x) + 0.5f) / 64.0f, (float(y) + 0.5f) / 64.0f, 0, 1};
        }
        for (int k = 0; k < 16; ++k) {
            // A 4x4 grid at -1.5, -0.5, 0.5 and 1.5 texels; the 256 has to match Texture::kSize.
            // For k = 6 the offset is 0.5 texel in u and -0.5 in v. Pixel 0 with k = 0 samples u =
            // 0.5/64 - 1.5/256 = 0.5/256, the centre of texel 0.
            offsets[k][0] = float(k % 4 - 1.5f) / 256.0f;
            offsets[k][1] = float(k / 4 - 1.5f) / 256.0f;
        }
        Builder b(ProgramKind::Pixel);
        uint16_t uv = b.DeclareInput(Semantic::TexCoord, 0);
        uint16_t o = b.DeclareOutput(Semantic::Color, 0);
        b.DeclareSampler(0, TextureKind::Tex2D);
        uint16_t sum = b.AllocTemp(), coord = b.AllocTemp(), s = b.AllocTemp();
        for (int k = 0; k < 16; ++k) {
            // The offsets become literals in the program, which is why BilinearContext supplies a
            // sampler but no constants.
            b.Emit(Opcode::Add, DstTemp(coord, kMaskX | kMaskY), SrcInput(uv),
                   b.Literal(offsets[k][0], offsets[k][1], 0, 0));
            // The first sample goes straight into sum, which saves clearing it; the later ones
            // pass through s and are added.
            b.EmitTex(Opcode::Tex, DstTemp(k == 0 ? sum : s), 0, SrcTemp(coord));
            if (k > 0) {
                b.Emit(Opcode::Add, DstTemp(sum), SrcTemp(sum), SrcTemp(s));
            }
        }
        b.Emit(Opcode::Mul, DstOutput(o), SrcTemp(sum), b.Literal(1.0f / 16.0f));
        program = FinishOrDie(b);
    }

    // Calls the same Texture::Bilinear as the sampler does, so the ratio shows what the
    // interpreter adds around equal filtering work.
    void Native(std::vector<Float4Rec>& out) const {
        for (uint32_t i = 0; i < kItems; ++i) {
            float r = 0, g = 0, bl = 0, a = 0;
            for (int k = 0; k < 16; ++k) {
                Float4Rec s = texture.Bilinear(uvs[i].x + offsets[k][0], uvs[i].y + offsets[k][1]);
                r += s.x;
                g += s.y;
                bl += s.z;
                a += s.w;
            }
            out[i] = {r / 16.0f, g / 16.0f, bl / 16.0f, a / 16.0f};
        }
    }
};

// --- Workload: per-pixel lighting ----------------------------------------------------------

struct LightingWork {
    // The vectors are random and not of unit length, so both sides normalise them first.
    std::vector<Float4Rec> normals = RandomRecords(2, -1, 1, 0);
    std::vector<Float4Rec> positions = RandomRecords(3, -5, 5, 1);
    // c0 light position, c1 eye position, c2 ambient, c3 diffuse, c4 specular,
    // c5.x shininess
    float constants[6][4] = {{3, 8, -4, 1},         {0, 2, -10, 1},        {0.1f, 0.1f, 0.12f, 1},
                             {0.8f, 0.7f, 0.6f, 1}, {0.5f, 0.5f, 0.5f, 1}, {24, 0, 0, 0}};
    Program program;

    LightingWork() {
        Builder b(ProgramKind::Pixel);
        uint16_t vn = b.DeclareInput(Semantic::Normal, 0);
        uint16_t vp = b.DeclareInput(Semantic::TexCoord, 1);
        uint16_t o = b.DeclareOutput(Semantic::Color, 0);
        uint16_t n = b.AllocTemp(), l = b.AllocTemp(), h = b.AllocTemp(), t = b.AllocTemp();
        constexpr uint8_t kXYZ = kMaskX | kMaskY | kMaskZ;
        // Emits three instructions each time it is called while the program is built. It scales
        // the xyz of r in place and uses t.w as scratch, so t.x and t.y stay free for the dot
        // products.
        auto normalize = [&](uint16_t r) {
            b.Emit(Opcode::Dp3, DstTemp(t, kMaskW), SrcTemp(r), SrcTemp(r));
            b.Emit(Opcode::Rsq, DstTemp(t, kMaskW), SrcTemp(t).Swz("w"));
            b.Emit(Opcode::Mul, DstTemp(r, kXYZ), SrcTemp(r), SrcTemp(t).Swz("w"));
        };
        // normalize writes back to its register, so the input is first copied into a temporary.
        b.Emit(Opcode::Mov, DstTemp(n, kXYZ), SrcInput(vn));
        normalize(n);
        b.Emit(Opcode::Sub, DstTemp(l, kXYZ), SrcConstF(0), SrcInput(vp));
        normalize(l);
        b.Emit(Opcode::Sub, DstTemp(h, kXYZ), SrcConstF(1), SrcInput(vp));
        // h holds the direction to the eye at this point and becomes the half vector with the Add
        // below. Both directions must have unit length before they are added, or the longer one
        // would dominate the sum.
        normalize(h);
        b.Emit(Opcode::Add, DstTemp(h, kXYZ), SrcTemp(h), SrcTemp(l));
        normalize(h);
        // Sat clamps to 0..1, matching the fmin and fmax in Native. A surface turned away from the
        // light gets 0, and the base of the Pow below cannot be negative.
        b.Emit(Opcode::Dp3, DstTemp(t, kMaskX).Sat(), SrcTemp(n), SrcTemp(l));
        b.Emit(Opcode::Dp3, DstTemp(t, kMaskY).Sat(), SrcTemp(n), SrcTemp(h));
        b.Emit(Opcode::Pow, DstTemp(t, kMaskY), SrcTemp(t).Swz("y"), SrcConstF(5).Swz("x"));
        // Reuses l for ambient plus diffuse light, which is possible only here, after the half
        // vector and the diffuse term have read the light direction.
        b.Emit(Opcode::Mad, DstTemp(l), SrcConstF(3), SrcTemp(t).Swz("x"), SrcConstF(2));
        // The sum is not saturated, and Native leaves it unclamped too. With w = 1 in c2, c3 and
        // c4, alpha is 1 + diffuse + specular and can reach 3.
        b.Emit(Opcode::Mad, DstOutput(o), SrcConstF(4), SrcTemp(t).Swz("y"), SrcTemp(l));
        program = FinishOrDie(b);
    }

    void Native(std::vector<Float4Rec>& out) const {
        auto normalize = [](float v[3]) {
            float k = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            v[0] *= k;
            v[1] *= k;
            v[2] *= k;
        };
        const float(*c)[4] = constants;
        for (uint32_t i = 0; i < kItems; ++i) {
            const Float4Rec& pn = normals[i];
            const Float4Rec& pp = positions[i];
            float n[3] = {pn.x, pn.y, pn.z};
            float l[3] = {c[0][0] - pp.x, c[0][1] - pp.y, c[0][2] - pp.z};
            float v[3] = {c[1][0] - pp.x, c[1][1] - pp.y, c[1][2] - pp.z};
            normalize(n);
            normalize(l);
            normalize(v);
            float h[3] = {v[0] + l[0], v[1] + l[1], v[2] + l[2]};
            normalize(h);
            float diffuse = std::fmin(std::fmax(n[0] * l[0] + n[1] * l[1] + n[2] * l[2], 0), 1);
            float nh = std::fmin(std::fmax(n[0] * h[0] + n[1] * h[1] + n[2] * h[2], 0), 1);
            float specular = std::pow(nh, c[5][0]);
            float rgba[4];
            for (int k = 0; k < 4; ++k) {
                // Groups the terms as the program's two Mad instructions do: diffuse plus ambient
                // first, then specular on top.
                rgba[k] = c[4][k] * specular + (c[3][k] * diffuse + c[2][k]);
            }
            out[i] = {rgba[0], rgba[1], rgba[2], rgba[3]};
        }
    }
};

// --- Checks and benchmarks -----------------------------------------------------------------

float MaxDifference(const std::vector<Float4Rec>& a, const std::vector<Float4Rec>& b) {
    // Tracks the largest absolute difference over the four components of the records. The length
    // comes from a, so b must hold at least as many records.
    float worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        worst = std::fmax(worst, std::fabs(a[i].x - b[i].x));
        worst = std::fmax(worst, std::fabs(a[i].y - b[i].y));
        worst = std::fmax(worst, std::fabs(a[i].z - b[i].z));
        worst = std::fmax(worst, std::fabs(a[i].w - b[i].w));
    }
    return worst;
}

struct Workloads {
    VertexWork vertex;
    BilinearWork bilinear;
    LightingWork lighting;
    // Refers to the texture inside bilinear, so bilinear must be declared before it. A copied
    // Workloads would have a sampler that still refers to the source object's texture.
    BilinearSampler sampler{bilinear.texture};
    Interpreter interpreter;

    ExecutionContext VertexContext() {
        ExecutionContext ctx;
        // The context points at the workload's own array, and the count of 4 covers c0 to c3. The
        // Workloads object must stay alive while the context is in use.
        ctx.constants.f = vertex.columns;
        ctx.constants.fCount = 4;
        return ctx;
    }
    ExecutionContext BilinearContext() {
        ExecutionContext ctx;
        ctx.sampler = &sampler;
        return ctx;
    }
    ExecutionContext LightingContext() {
        ExecutionContext ctx;
        ctx.constants.f = lighting.constants;
        ctx.constants.fCount = 6;
        return ctx;
    }
    void RunVertex(std::vector<Float4Rec>& out) {
        RunOverRecords(interpreter, vertex.program, VertexContext(), {&vertex.positions}, out);
    }
    void RunBilinear(std::vector<Float4Rec>& out) {
        RunOverRecords(interpreter, bilinear.program, BilinearContext(), {&bilinear.uvs}, out);
    }
    void RunLighting(std::vector<Float4Rec>& out) {
        // Normals come first and positions second, the order in which LightingWork declares vn and
        // vp.
        RunOverRecords(interpreter, lighting.program, LightingContext(),
                       {&lighting.normals, &lighting.positions}, out);
    }
};

Workloads& Work() {
    // Built on the first call. main makes that call before the benchmarks start, so creating the
    // data and programs is not timed.
    static Workloads w;
    return w;
}

void Check(const char* name, const std::vector<Float4Rec>& interpreted,
           const std::vector<Float4Rec>& native) {
    float d = MaxDifference(interpreted, native);
    std::printf("%-9s largest difference interpreter vs plain C++: %g\n", name, d);
    // The tolerance is absolute. A failure ends the process before anything is timed, so no ratio
    // is printed for computations that disagree.
    if (!(d < 1e-4f)) {
        std::fprintf(stderr, "%s: the two computations disagree\n", name);
        std::exit(1);
    }
}

template <class F>
void Loop(benchmark::State& state, F f) {
    // Allocated once, outside the timed loop; each pass overwrites the whole vector.
    std::vector<Float4Rec> out(kItems);
    for (auto _ : state) {
        f(out);
        // Together with ClobberMemory this makes the compiler treat the results as used, so it
        // cannot drop the plain loops as dead code.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
}

void BM_VertexInterpreter(benchmark::State& s) {
    Loop(s, [](auto& out) { Work().RunVertex(out); });
}
void BM_VertexNative(benchmark::State& s) {
    Loop(s, [](auto& out) { Work().vertex.Native(out); });
}
void BM_BilinearInterpreter(benchmark::State& s) {
    Loop(s, [](auto& out) { Work().RunBilinear(out); });
}
void BM_BilinearNative(benchmark::State& s) {
    Loop(s, [](auto& out) { Work().bilinear.Native(out); });
}
void BM_LightingInterpreter(benchmark::State& s) {
    Loop(s, [](auto& out) { Work().RunLighting(out); });
}
void BM_LightingNative(benchmark::State& s) {
    Loop(s, [](auto& out) { Work().lighting.Native(out); });
}

// main rebuilds these names as BM_, the workload and Interpreter or Native, so a renamed function
// needs the same change there.
BENCHMARK(BM_VertexInterpreter);
BENCHMARK(BM_VertexNative);
BENCHMARK(BM_BilinearInterpreter);
BENCHMARK(BM_BilinearNative);
BENCHMARK(BM_LightingInterpreter);
BENCHMARK(BM_LightingNative);

// Keeps each run's time per iteration so main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by the bare function name, without suffixes such as the repetition count, so that main
    // can look entries up. A time of 250 in microseconds is stored as 250 / 1e6 * 1e9 = 250000.
    std::map<std::string, double> nanoseconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions, the median stands for the benchmark.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") {
                // Passes over the mean and the deviation figures. Single repetitions do get
                // through, but the median is reported after them and overwrites their value.
                continue;
            }
            // Adjusted times are in the run's unit; the multiplier converts seconds to it.
            nanoseconds[run.run_name.function_name] =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        }
        // Hands the runs on to the base class, which prints the usual console table.
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    Workloads& w = Work();
    // Both buffers serve all three checks, since each run fills them completely.
    std::vector<Float4Rec> a(kItems), b(kItems);
    w.RunVertex(a);
    w.vertex.Native(b);
    Check("vertex", a, b);
    w.RunBilinear(a);
    w.bilinear.Native(b);
    Check("bilinear", a, b);
    w.RunLighting(a);
    w.lighting.Native(b);
    Check("lighting", a, b);

    // The machine may be shared: repeat each measurement and keep the medians, unless the
    // command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    // Named variables, because args keeps pointers into these strings and they must last until
    // Initialize has read them.
    std::string repetitions = "--benchmark_repetitions=7";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    bool given = false;
    for (int i = 1; i < argc; ++i) {
        // rfind with position 0 tests for a prefix. Only the repetitions flag counts: a command
        // line with just the aggregates flag still gets both defaults.
        given |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    }
    if (!given) {
        args.push_back(repetitions.data());
        args.push_back(aggregates.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-10s %16s %16s %8s   (per %u items)\n", "workload", "interpreter us",
                "plain C++ us", "ratio", kItems);
    for (const char* name : {"Vertex", "Bilinear", "Lighting"}) {
        double interp = reporter.nanoseconds[std::string("BM_") + name + "Interpreter"];
        double native = reporter.nanoseconds[std::string("BM_") + name + "Native"];
        // A benchmark left out by a filter has no entry, and the map lookup then yields 0. Its row
        // is skipped, which also avoids dividing by zero.
        if (interp > 0 && native > 0) {
            // Times of 250000 ns and 50000 ns print as 250.0, 50.0 and a ratio of 5.00.
            std::printf("%-10s %16.1f %16.1f %8.2f\n", name, interp / 1e3, native / 1e3,
                        interp / native);
        }
    }
    return 0;
}
