// The axis-aligned path (see axis_aligned_path.h).
//
// Sections:
//   1. Eligibility: the draw state the path covers
//   2. Triangles: set-up, separability, groups that share their sampling
//   3. Sampling tables: per-column and per-row footprints, filtered rows
//   4. Shading one row span eight pixels at a time
//   5. The draw

#include "platform/d3d9/soft/axis_aligned_path.h"

#include "platform/d3d9/formats.h"
#include "platform/d3d9/soft/texel_address.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Eight-lane kernels are compiled for AVX2 and chosen at run time; without
// it the general pipeline draws (with the same bytes).
#define RB_LANES8 __attribute__((target("avx2")))
#define RB_LANES8_LAMBDA __attribute__((target("avx2")))
#define RB_LANES8_RUNTIME_CHECK 1
#else
#error "the axis-aligned path is written for x86 vector units"
#endif

namespace rb::d3d9::soft {

namespace {

constexpr int64_t kSubPixel = int64_t{1} << kSubPixelBits;
// Snapped coordinates of the path's triangles stay within 2^15 pixels, so
// the row-span arithmetic below stays far inside 64 bits.
constexpr int64_t kMaxSnapped = int64_t{1} << 23;
constexpr uint32_t kLanes = 8;

std::atomic<uint64_t> drawCount{0};

bool EightLanesAvailable() {
#if RB_LANES8_RUNTIME_CHECK
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return true;
#endif
}

inline int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// ---------------------------------------------------------------------------
// 1. Eligibility
// ---------------------------------------------------------------------------

struct Shading {
    // Sampling of stage 0.
    const TextureView::Level* level = nullptr;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    bool linear = false;
    DWORD addressU = D3DTADDRESS_CLAMP, addressV = D3DTADDRESS_CLAMP;
    uint32_t texCoord = kVaryingTexCoord0;
    // Texture stage.
    bool modulate = false; // texture times diffuse, else the texture alone
    bool alphaNeeded = false;
    // Output merger.
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS;
    int32_t alphaRef = 0;
    bool depthTest = false, depthWrite = false;
    DWORD depthFunc = D3DCMP_LESSEQUAL;
    bool blend = false;
    bool targetAlpha = false;
    uint32_t keep = 0;  // bytes of the stored texel the write mask keeps
    uint32_t force = 0; // bits always set (the unused byte of X8R8G8B8)
    SurfaceView target, depth;
};

bool Eligible(const DrawCall& call, const PixelStage& pixels, const RasterSetup& setup,
              Shading& sh) {
    if (call.vertexProgram || call.pixelProgram || !EightLanesAvailable())
        return false;
    const PipelineState& st = *call.state;
    const DWORD* rs = st.renderStates;
    PixelStage::Combiner combiner = pixels.CombinerKind();
    if (combiner != PixelStage::Combiner::CopyTexture &&
        combiner != PixelStage::Combiner::ModulateDiffuse)
        return false;
    sh.modulate = combiner == PixelStage::Combiner::ModulateDiffuse;

    // Stage 0's texture: one level that the level of detail cannot change,
    // any addressing but the border colour.
    const TextureView& texture = call.textures[0];
    if (texture.levelCount == 0 || texture.levelCount > kMaxMipLevels)
        return false;
    const FormatInfo& texInfo = GetFormatInfo(texture.format);
    if (!texInfo.texture ||
        (texInfo.cls != FormatClass::Color && texInfo.cls != FormatClass::Block))
        return false;
    // Unsigned normalised texels only: every colour the path packs then
    // lies in [0, 1].
    switch (texture.format) {
    case D3DFMT_R16F:
    case D3DFMT_G16R16F:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_R32F:
    case D3DFMT_G32R32F:
    case D3DFMT_A32B32G32R32F:
        return false;
    default:
        break;
    }
    const DWORD* ss = st.samplerStates[0];
    DWORD mag = ss[D3DSAMP_MAGFILTER], min = ss[D3DSAMP_MINFILTER], mip = ss[D3DSAMP_MIPFILTER];
    uint32_t lastLevel = texture.levelCount - 1;
    uint32_t firstLevel =
        std::min(std::max<uint32_t>(texture.firstLevel, ss[D3DSAMP_MAXMIPLEVEL]), lastLevel);
    bool canMip = mip != D3DTEXF_NONE && firstLevel < lastLevel;
    if (canMip || (mag != D3DTEXF_POINT) != (min != D3DTEXF_POINT))
        return false;
    sh.level = &texture.levels[firstLevel];
    if (!sh.level->bits || sh.level->width == 0 || sh.level->height == 0)
        return false;
    sh.format = texture.format;
    sh.linear = mag != D3DTEXF_POINT;
    sh.addressU = ss[D3DSAMP_ADDRESSU];
    sh.addressV = ss[D3DSAMP_ADDRESSV];
    if (sh.addressU == D3DTADDRESS_BORDER || sh.addressV == D3DTADDRESS_BORDER)
        return false;
    uint32_t set = st.stageStates[0][D3DTSS_TEXCOORDINDEX] & 0xFFFF;
    sh.texCoord = kVaryingTexCoord0 + (set < kMaxTexCoordSets ? set : 0);

    // Render target 0 only (fixed function writes no other), 32-bit BGRA.
    sh.target = call.colorTargets[0];
    DWORD mask = rs[D3DRS_COLORWRITEENABLE] & 0xF;
    if (!sh.target.bits || !mask ||
        (sh.target.format != D3DFMT_A8R8G8B8 && sh.target.format != D3DFMT_X8R8G8B8))
        return false;
    if (setup.clip.left < 0 || setup.clip.top < 0 || setup.clip.right > 32767 ||
        setup.clip.bottom > 32767 || static_cast<uint32_t>(setup.clip.right) > sh.target.width ||
        static_cast<uint32_t>(setup.clip.bottom) > sh.target.height)
        return false;
    uint32_t write = (mask & 1 ? 0x00FF0000u : 0) | (mask & 2 ? 0x0000FF00u : 0) |
                     (mask & 4 ? 0x000000FFu : 0) | (mask & 8 ? 0xFF000000u : 0);
    sh.keep = ~write;
    sh.targetAlpha = sh.target.format == D3DFMT_A8R8G8B8;
    sh.force = sh.targetAlpha ? 0u : 0xFF000000u;

    // Tests and blending: alpha test, a D16 depth test without stencil,
    // blending as source alpha over the target.
    sh.alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
    sh.alphaFunc = rs[D3DRS_ALPHAFUNC];
    sh.alphaRef = static_cast<int32_t>(rs[D3DRS_ALPHAREF] & 0xFF);
    sh.depth = call.depthTarget;
    sh.depthTest = sh.depth.bits && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    if (sh.depth.bits && rs[D3DRS_STENCILENABLE] && GetFormatInfo(sh.depth.format).stencilBits > 0)
        return false;
    if (sh.depthTest) {
        // Pixels outside a smaller depth buffer are not drawn at all: the
        // general path handles that case.
        if (sh.depth.format != D3DFMT_D16 ||
            static_cast<uint32_t>(setup.clip.right) > sh.depth.width ||
            static_cast<uint32_t>(setup.clip.bottom) > sh.depth.height)
            return false;
        sh.depthWrite = rs[D3DRS_ZWRITEENABLE] != 0;
        sh.depthFunc = rs[D3DRS_ZFUNC];
    }
    sh.blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    if (sh.blend &&
        (rs[D3DRS_SRCBLEND] != D3DBLEND_SRCALPHA || rs[D3DRS_DESTBLEND] != D3DBLEND_INVSRCALPHA ||
         rs[D3DRS_BLENDOP] != D3DBLENDOP_ADD || rs[D3DRS_SEPARATEALPHABLENDENABLE]))
        return false;
    sh.alphaNeeded = sh.alphaTest || sh.blend || (sh.targetAlpha && (mask & 8));
    return true;
}

// ---------------------------------------------------------------------------
// 2. Triangles
// ---------------------------------------------------------------------------

// A triangle of the path: its set-up and the planes the shading reads.
struct PathTriangle {
    TriangleSetup setup;
    float w;             // 1/(1/w): constant over the triangle
    AttributePlane u, v; // texture coordinates (times 1/w)
    AttributePlane depth;
    float diffuse[4]; // clamped diffuse colour, constant over the triangle
    // Row spans: the bounds that vertical edges set once, and the edges
    // that need work per row (horizontal ones a sign, sloped ones a
    // division).
    int64_t spanLeft, spanRight;
    uint32_t rowEdgeCount;
    struct RowEdge {
        const TriangleEdge* edge;
        // Sloped edges: the bound floor(k / |m|) of row `row`, stepped
        // exactly from row to row (k grows by `step` = dx * kSubPixel):
        // quotient and remainder, and the step's own quotient and remainder.
        int64_t row, quotient, remainder, stepQuotient, stepRemainder, divisor;
    } rowEdges[3];
};

// Triangles that sample the same texels for the same columns and rows.
bool SameSampling(const PathTriangle& a, const PathTriangle& b) {
    return a.setup.fx0 == b.setup.fx0 && a.setup.fy0 == b.setup.fy0 && a.w == b.w &&
           std::memcmp(&a.u, &b.u, sizeof(a.u)) == 0 && std::memcmp(&a.v, &b.v, sizeof(a.v)) == 0;
}

// Builds the path's view of a triangle. False when it needs the general
// path: perspective (1/w varies), a texture coordinate that varies along
// the other axis, a diffuse colour that varies, or coordinates out of range.
bool Separable(const Shading& sh, const RasterSetup& setup, const TriangleSetup& ts,
               PathTriangle& out) {
    for (const TriangleEdge& e : ts.edge)
        if (e.xa <= -kMaxSnapped || e.xa >= kMaxSnapped || e.ya <= -kMaxSnapped ||
            e.ya >= kMaxSnapped)
            return false;
    const ScreenVertex* const* v = ts.v;
    out.setup = ts;
    AttributePlane w = ts.Plane(v[0]->invW, v[1]->invW, v[2]->invW);
    if (w.b != 0.0f || w.c != 0.0f)
        return false;
    // The rasteriser's w: 1 / (1/w) where 1/w is not zero.
    out.w = w.a != 0.0f ? 1.0f / w.a : 0.0f;
    const uint32_t tc = sh.texCoord;
    out.u = ts.Plane(v[0]->v[tc][0], v[1]->v[tc][0], v[2]->v[tc][0]);
    out.v = ts.Plane(v[0]->v[tc][1], v[1]->v[tc][1], v[2]->v[tc][1]);
    if (out.u.c != 0.0f || out.v.b != 0.0f)
        return false;
    out.depth = setup.depth ? ts.Plane(v[0]->z, v[1]->z, v[2]->z) : AttributePlane{0, 0, 0};
    for (int c = 0; c < 4; ++c)
        out.diffuse[c] = 1.0f;
    if (sh.modulate) {
        for (int c = 0; c < 4; ++c) {
            float value;
            if (setup.flatShading) {
                value = ts.provoking->v[kVaryingColor0][c] / ts.provoking->invW;
            } else {
                AttributePlane p = ts.Plane(v[0]->v[kVaryingColor0][c], v[1]->v[kVaryingColor0][c],
                                            v[2]->v[kVaryingColor0][c]);
                if (p.b != 0.0f || p.c != 0.0f)
                    return false;
                value = p.a * out.w;
            }
            out.diffuse[c] = std::clamp(value, 0.0f, 1.0f);
        }
    }
    return true;
}

// Edge k's test along row py: At(px, py) + bias = k - m px, m = dy * kSubPixel.
// Narrows [xl, xr] to the pixels that pass; false when none can.
inline bool NarrowByEdge(const TriangleEdge& e, int64_t py, int64_t& xl, int64_t& xr) {
    int64_t k = e.dx * (py * kSubPixel - e.ya) + e.dy * e.xa + e.bias;
    int64_t m = e.dy * kSubPixel;
    if (m == 0)
        return k >= 0;
    if (m > 0)
        xr = std::min(xr, FloorDiv(k, m));
    else
        xl = std::max(xl, -FloorDiv(k, -m));
    return true;
}

// Splits the edges into those whose bounds hold for every row (vertical
// edges) and those to test per row.
void PrepareRowSpans(PathTriangle& tri) {
    const TriangleSetup& t = tri.setup;
    tri.spanLeft = t.px0;
    tri.spanRight = t.px1;
    tri.rowEdgeCount = 0;
    for (const TriangleEdge& e : t.edge) {
        if (e.dx == 0 && e.dy != 0) {
            NarrowByEdge(e, 0, tri.spanLeft, tri.spanRight); // k does not depend on py
            continue;
        }
        PathTriangle::RowEdge& r = tri.rowEdges[tri.rowEdgeCount++];
        r.edge = &e;
        r.row = INT64_MIN; // no row stepped to yet
        r.divisor = e.dy < 0 ? -e.dy * kSubPixel : e.dy * kSubPixel;
        if (r.divisor != 0) {
            const int64_t step = e.dx * kSubPixel;
            r.stepQuotient = FloorDiv(step, r.divisor);
            r.stepRemainder = step - r.stepQuotient * r.divisor;
        }
    }
}

// The covered pixels of row py: [xl, xr] from the three edge functions,
// exactly the pixels whose centres pass the rasteriser's edge tests. Rows
// that follow one another step the sloped edges' quotients instead of
// dividing again.
bool RowSpan(PathTriangle& tri, int64_t py, int64_t& xl, int64_t& xr) {
    xl = tri.spanLeft;
    xr = tri.spanRight;
    for (uint32_t i = 0; i < tri.rowEdgeCount; ++i) {
        PathTriangle::RowEdge& r = tri.rowEdges[i];
        const TriangleEdge& e = *r.edge;
        if (r.divisor == 0) { // horizontal: the whole row is on one side
            if (!NarrowByEdge(e, py, xl, xr))
                return false;
            continue;
        }
        if (py == r.row + 1) {
            r.quotient += r.stepQuotient;
            r.remainder += r.stepRemainder;
            if (r.remainder >= r.divisor) {
                r.remainder -= r.divisor;
                ++r.quotient;
            }
        } else {
            const int64_t k = e.dx * (py * kSubPixel - e.ya) + e.dy * e.xa + e.bias;
            r.quotient = FloorDiv(k, r.divisor);
            r.remainder = k - r.quotient * r.divisor;
        }
        r.row = py;
        if (e.dy > 0)
            xr = std::min(xr, r.quotient);
        else
            xl = std::max(xl, -r.quotient);
    }
    return xl <= xr;
}

// ---------------------------------------------------------------------------
// Eight-lane arithmetic
// ---------------------------------------------------------------------------

typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef uint32_t U8 __attribute__((vector_size(32)));
typedef uint16_t H8 __attribute__((vector_size(16)));

RB_LANES8 inline F8 Splat8(float f) {
    return F8{f, f, f, f, f, f, f, f};
}
RB_LANES8 inline I8 SplatI8(int32_t i) {
    return I8{i, i, i, i, i, i, i, i};
}
RB_LANES8 inline F8 Load8(const float* p) {
    F8 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
RB_LANES8 inline F8 Clamp01x8(F8 v) {
    F8 zero = Splat8(0.0f), one = Splat8(1.0f);
    v = (v < zero) ? zero : v;
    return (one < v) ? one : v;
}
// The scalar ToUnorm lane-wise: 0 for v <= 0 and NaN, max for v >= 1,
// otherwise v * max + 0.5 truncated.
RB_LANES8 inline I8 ToUnorm8(F8 v, float max) {
    I8 positive = v > Splat8(0.0f);
    I8 full = v >= Splat8(1.0f);
    F8 inside = (positive & ~full) ? v : Splat8(0.0f);
    I8 scaled = __builtin_convertvector(inside * Splat8(max) + Splat8(0.5f), I8);
    scaled = positive ? scaled : SplatI8(0);
    return full ? SplatI8(static_cast<int32_t>(max)) : scaled;
}
RB_LANES8 inline bool AllSet(I8 mask) {
    return _mm256_movemask_ps((__m256)mask) == 0xFF;
}
RB_LANES8 inline bool NoneSet(I8 mask) {
    return _mm256_movemask_ps((__m256)mask) == 0;
}

// value / 255 for eight integers 0..255, exactly as the float division
// gives it, in two exact products and one rounding: 1/255 splits into
// 257/65536, whose product with an 8-bit value is exact, and a small rest
// whose rounding error lies far below the distance of any quotient k/255
// from a float midpoint. (It equals the division for all 256 values; the
// comparisons with the general path, which divides, see every value.)
RB_LANES8 inline F8 Unorm8x8(I8 bytes) {
    const F8 high = Splat8(0x1.01p-8f), rest = Splat8(0x1.010102p-24f);
    F8 f = __builtin_convertvector(bytes, F8);
    return f * high + f * rest;
}

// ---------------------------------------------------------------------------
// 3. Sampling tables
// ---------------------------------------------------------------------------

// One texel as colour, already inside the level: the sampler's fetch.
inline void TexelAt(const Shading& sh, int32_t x, int32_t y, float out[4]) {
    const TextureView::Level& level = *sh.level;
    if (sh.format == D3DFMT_A8R8G8B8 || sh.format == D3DFMT_X8R8G8B8) {
        const uint8_t* p = level.bits + static_cast<size_t>(y) * level.pitch + 4u * x;
        out[0] = kUnorm8.v[p[2]];
        out[1] = kUnorm8.v[p[1]];
        out[2] = kUnorm8.v[p[0]];
        out[3] = sh.format == D3DFMT_A8R8G8B8 ? kUnorm8.v[p[3]] : 1.0f;
        return;
    }
    if (sh.format == D3DFMT_A4R4G4B4 || sh.format == D3DFMT_X4R4G4B4) {
        // value / 15 for each 4-bit value, as the format's decoder divides.
        static constexpr struct Unorm4 {
            float v[16];
            constexpr Unorm4() : v() {
                for (int i = 0; i < 16; ++i)
                    v[i] = static_cast<float>(i) / 15.0f;
            }
        } kUnorm4{};
        uint16_t t;
        std::memcpy(&t, level.bits + static_cast<size_t>(y) * level.pitch + 2u * x, 2);
        out[0] = kUnorm4.v[(t >> 8) & 15];
        out[1] = kUnorm4.v[(t >> 4) & 15];
        out[2] = kUnorm4.v[t & 15];
        out[3] = sh.format == D3DFMT_A4R4G4B4 ? kUnorm4.v[t >> 12] : 1.0f;
        return;
    }
    FetchTexel(sh.format, level.bits, level.pitch, static_cast<uint32_t>(x),
               static_cast<uint32_t>(y), out);
}

// The horizontal footprint of each column of a group: the texel column(s)
// it reads and the linear weight, from the coordinate the rasteriser
// interpolates for that column.
struct Columns {
    int64_t x0 = 0;      // first column
    uint32_t n = 0;      // columns
    uint32_t stride = 0; // floats per plane: n rounded up, plus one vector
    int32_t* a = nullptr;
    int32_t* b = nullptr;
    float* weight = nullptr;
    // Per block of eight columns, where its texels lie in a texel row: a
    // window of one or two vectors of texels starting at `window`, which
    // relA and relB index (`windowSize` 8 or 16), or 0: anywhere.
    int32_t* window = nullptr;
    int32_t* windowSize = nullptr;
    int32_t* relA = nullptr;
    int32_t* relB = nullptr;
    float* dx = nullptr; // column centre minus the plane origin, as the rasteriser has it
};

// Filtered source rows: for a texel row, each column's horizontally
// filtered colour (or its point-sampled texel), four channel planes.
class FilteredRows {
public:
    static constexpr int kSlots = 4;
    void Reset(float* memory, uint32_t stride) {
        memory_ = memory;
        stride_ = stride;
        for (int s = 0; s < kSlots; ++s) {
            row_[s] = -1;
            used_[s] = 0;
        }
        clock_ = 0;
    }
    static size_t FloatsFor(uint32_t stride) { return static_cast<size_t>(kSlots) * 4 * stride; }

    // Channel c of texel row `r` across the group's columns.
    const float* const* Row(const Shading& sh, const Columns& cols, int32_t r) {
        ++clock_;
        int slot = 0;
        for (int s = 0; s < kSlots; ++s) {
            if (row_[s] == r) {
                used_[s] = clock_;
                return planes_[s];
            }
            if (used_[s] < used_[slot])
                slot = s;
        }
        row_[slot] = r;
        used_[slot] = clock_;
        float* base = memory_ + static_cast<size_t>(slot) * 4 * stride_;
        for (int c = 0; c < 4; ++c)
            planes_[slot][c] = base + static_cast<size_t>(c) * stride_;
        Fill(sh, cols, r, planes_[slot]);
        return planes_[slot];
    }

private:
    static void Fill(const Shading& sh, const Columns& cols, int32_t r, float* const* out) {
        if (sh.format == D3DFMT_A8R8G8B8 || sh.format == D3DFMT_X8R8G8B8) {
            FillBgra(sh, cols, r, out);
            return;
        }
        if (sh.format == D3DFMT_A4R4G4B4 || sh.format == D3DFMT_X4R4G4B4) {
            FillNibbles(sh, cols, r, out);
            return;
        }
        float t0[4], t1[4];
        for (uint32_t j = 0; j < cols.n; ++j) {
            TexelAt(sh, cols.a[j], r, t0);
            if (!sh.linear) {
                for (int c = 0; c < 4; ++c)
                    out[c][j] = t0[c];
                continue;
            }
            TexelAt(sh, cols.b[j], r, t1);
            const float f = cols.weight[j];
            for (int c = 0; c < 4; ++c)
                out[c][j] = t0[c] + (t1[c] - t0[c]) * f;
        }
        // Lanes past the last column keep what the memory held (an earlier
        // row's values, or the zeros it was made with): shading reads them
        // only into lanes it discards.
    }

    // 32-bit BGRA texels, eight columns at a time. A block whose texels
    // lie within eight texels of each other converts those texels once and
    // picks each column's pair by permutation; one within sixteen picks the
    // texels first; others gather them.
    RB_LANES8 static void FillBgra(const Shading& sh, const Columns& cols, int32_t r,
                                   float* const* out) {
        const TextureView::Level& level = *sh.level;
        const int* row =
            reinterpret_cast<const int*>(level.bits + static_cast<size_t>(r) * level.pitch);
        const int channels = sh.alphaNeeded ? 4 : 3;
        const bool alpha = sh.format == D3DFMT_A8R8G8B8;
        static constexpr int kShift[4] = {16, 8, 0, 24};
        for (uint32_t j = 0, block = 0; j < cols.n; j += kLanes, ++block) {
            __m256i ia, ib;
            std::memcpy(&ia, cols.relA + j, sizeof(ia));
            std::memcpy(&ib, cols.relB + j, sizeof(ib));
            const F8 weight = Load8(cols.weight + j);
            const int32_t size = cols.windowSize[block];
            const int* start = row + cols.window[block];
            if (size == 8) {
                I8 texels;
                std::memcpy(&texels, start, sizeof(texels));
                for (int c = 0; c < channels; ++c) {
                    F8 value;
                    if (c == 3 && !alpha) {
                        value = Splat8(1.0f);
                    } else {
                        __m256 f = (__m256)Unorm8x8((texels >> kShift[c]) & 0xFF);
                        F8 fa = (F8)_mm256_permutevar8x32_ps(f, ia);
                        if (sh.linear) {
                            F8 fb = (F8)_mm256_permutevar8x32_ps(f, ib);
                            value = fa + (fb - fa) * weight;
                        } else {
                            value = fa;
                        }
                    }
                    std::memcpy(out[c] + j, &value, sizeof(value));
                }
                continue;
            }
            I8 ta, tb;
            if (size == 16) {
                __m256i lo, hi;
                std::memcpy(&lo, start, sizeof(lo));
                std::memcpy(&hi, start + kLanes, sizeof(hi));
                const __m256i seven = _mm256_set1_epi32(7);
                __m256i highA = _mm256_cmpgt_epi32(ia, seven);
                __m256i highB = _mm256_cmpgt_epi32(ib, seven);
                ta = (I8)_mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, ia),
                                            _mm256_permutevar8x32_epi32(hi, ia), highA);
                tb = (I8)_mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, ib),
                                            _mm256_permutevar8x32_epi32(hi, ib), highB);
            } else {
                ta = (I8)_mm256_i32gather_epi32(start, ia, 4);
                tb = sh.linear ? (I8)_mm256_i32gather_epi32(start, ib, 4) : ta;
            }
            for (int c = 0; c < channels; ++c) {
                F8 value;
                if (c == 3 && !alpha) {
                    value = Splat8(1.0f);
                } else {
                    F8 fa = Unorm8x8((ta >> kShift[c]) & 0xFF);
                    if (sh.linear) {
                        F8 fb = Unorm8x8((tb >> kShift[c]) & 0xFF);
                        value = fa + (fb - fa) * weight;
                    } else {
                        value = fa;
                    }
                }
                std::memcpy(out[c] + j, &value, sizeof(value));
            }
        }
    }

    // 16-bit texels of four 4-bit channels (glyph atlases), eight columns at
    // a time: each channel's value / 15 from a table of sixteen, as the
    // format's decoder divides.
    RB_LANES8 static void FillNibbles(const Shading& sh, const Columns& cols, int32_t r,
                                      float* const* out) {
        const TextureView::Level& level = *sh.level;
        const auto* row = level.bits + static_cast<size_t>(r) * level.pitch;
        const int channels = sh.alphaNeeded ? 4 : 3;
        const bool alpha = sh.format == D3DFMT_A4R4G4B4;
        static constexpr int kShift[4] = {8, 4, 0, 12};
        alignas(32) static constexpr float kLow[8] = {0 / 15.0f, 1 / 15.0f, 2 / 15.0f, 3 / 15.0f,
                                                      4 / 15.0f, 5 / 15.0f, 6 / 15.0f, 7 / 15.0f};
        alignas(32) static constexpr float kHigh[8] = {
            8 / 15.0f, 9 / 15.0f, 10 / 15.0f, 11 / 15.0f, 12 / 15.0f, 13 / 15.0f, 14 / 15.0f, 1.0f};
        const __m256 low = _mm256_load_ps(kLow), high = _mm256_load_ps(kHigh);
        auto channel = [&](I8 texels, int shift) RB_LANES8_LAMBDA {
            __m256i v = (__m256i)((texels >> shift) & 15);
            __m256 fromLow = _mm256_permutevar8x32_ps(low, v);
            __m256 fromHigh = _mm256_permutevar8x32_ps(high, v);
            return (F8)_mm256_blendv_ps(fromLow, fromHigh,
                                        _mm256_castsi256_ps(_mm256_slli_epi32(v, 28)));
        };
        for (uint32_t j = 0; j < cols.n; j += kLanes) {
            alignas(32) int32_t ta[kLanes], tb[kLanes] = {};
            for (uint32_t l = 0; l < kLanes; ++l) {
                uint16_t t;
                std::memcpy(&t, row + 2u * static_cast<uint32_t>(cols.a[j + l]), 2);
                ta[l] = t;
            }
            if (sh.linear)
                for (uint32_t l = 0; l < kLanes; ++l) {
                    uint16_t t;
                    std::memcpy(&t, row + 2u * static_cast<uint32_t>(cols.b[j + l]), 2);
                    tb[l] = t;
                }
            I8 va, vb;
            std::memcpy(&va, ta, sizeof(va));
            std::memcpy(&vb, tb, sizeof(vb));
            const F8 weight = Load8(cols.weight + j);
            for (int c = 0; c < channels; ++c) {
                F8 value;
                if (c == 3 && !alpha) {
                    value = Splat8(1.0f);
                } else {
                    F8 fa = channel(va, kShift[c]);
                    if (sh.linear) {
                        F8 fb = channel(vb, kShift[c]);
                        value = fa + (fb - fa) * weight;
                    } else {
                        value = fa;
                    }
                }
                std::memcpy(out[c] + j, &value, sizeof(value));
            }
        }
    }

    float* memory_ = nullptr;
    uint32_t stride_ = 0;
    int32_t row_[kSlots];
    uint64_t used_[kSlots];
    uint64_t clock_ = 0;
    float* planes_[kSlots][4];
};

// ---------------------------------------------------------------------------
// 4. Shading a row span
// ---------------------------------------------------------------------------

// What one output row reads: the filtered source rows and their weight.
struct RowInputs {
    const float* const* top = nullptr;    // texel row of the footprint's top
    const float* const* bottom = nullptr; // its bottom row (linear only)
    float fy = 0.0f;
};

// A comparison function as three lane masks: which of less, equal and
// greater pass.
struct Comparison {
    I8 less, equal, greater;
};
RB_LANES8 inline Comparison ComparisonOf(DWORD func) {
    bool l = false, e = false, g = false;
    switch (func) {
    case D3DCMP_NEVER:
        break;
    case D3DCMP_LESS:
        l = true;
        break;
    case D3DCMP_EQUAL:
        e = true;
        break;
    case D3DCMP_LESSEQUAL:
        l = e = true;
        break;
    case D3DCMP_GREATER:
        g = true;
        break;
    case D3DCMP_NOTEQUAL:
        l = g = true;
        break;
    case D3DCMP_GREATEREQUAL:
        g = e = true;
        break;
    default:
        l = e = g = true;
        break;
    }
    return {SplatI8(l ? -1 : 0), SplatI8(e ? -1 : 0), SplatI8(g ? -1 : 0)};
}
RB_LANES8 inline I8 Passes(const Comparison& f, I8 value, I8 reference) {
    return ((value < reference) & f.less) | ((value == reference) & f.equal) |
           ((value > reference) & f.greater);
}

// ToUnorm for values known to lie in [0, 1] (up to rounding above 1): the
// colours of unsigned normalised textures, diffuse colours and their blends.
RB_LANES8 inline I8 UnitToByte(F8 v) {
    return __builtin_convertvector(v * Splat8(255.0f) + Splat8(0.5f), I8);
}

// What the pixels of one span share.
struct SpanConstants {
    const float* top[4];
    const float* bottom[4];
    const float* dx;
    F8 fy;
    F8 diffuse[4];
    Comparison alphaFunc, depthFunc;
    I8 alphaRef;
    F8 za, zb, zRow;
    bool zFlat;
    I8 zFlatValue;
    U8 keep, force;
    bool alpha, alphaTest, depthWrite, targetAlpha, keepAny;
    bool depthLessEqual; // the common depth function, tested in one step
};

// Eight pixels at columns j..j+7 of the group; `texel` and `depth` point at
// eight stored pixels; `live` says which of them the span covers.
template <bool kLinear, bool kModulate, bool kBlend, bool kDepth, bool kPlain>
RB_LANES8 __attribute__((always_inline)) inline void
ShadeBlock(const SpanConstants& k, uint32_t j, uint8_t* __restrict texel,
           uint16_t* __restrict depth, I8 live, bool full) {
    // Sampling and the texture stage.
    F8 color[4];
    for (int c = 0; c < 4; ++c) {
        if (c == 3 && (kPlain || !k.alpha)) {
            color[3] = Splat8(0.0f);
            break;
        }
        F8 top = Load8(k.top[c] + j);
        if constexpr (kLinear) {
            F8 bottom = Load8(k.bottom[c] + j);
            color[c] = top + (bottom - top) * k.fy;
        } else {
            color[c] = top;
        }
        if constexpr (kModulate)
            color[c] = color[c] * k.diffuse[c];
        // Packing clamps by itself; blending needs the clamped value.
        if constexpr (kBlend)
            color[c] = Clamp01x8(color[c]);
    }

    // Alpha test, then the depth test.
    if (!kPlain && k.alphaTest)
        live &= Passes(k.alphaFunc, UnitToByte(color[3]), k.alphaRef);
    if constexpr (kDepth) {
        __m128i stored16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth));
        I8 stored = (I8)_mm256_cvtepu16_epi32(stored16);
        I8 z =
            k.zFlat ? k.zFlatValue : ToUnorm8((k.za + k.zb * Load8(k.dx + j)) + k.zRow, 65535.0f);
        live &= k.depthLessEqual ? ~(z > stored) : Passes(k.depthFunc, z, stored);
        if (k.depthWrite) {
            __m256i merged = (__m256i)(live ? z : stored);
            __m128i out = _mm_packus_epi32(_mm256_castsi256_si128(merged),
                                           _mm256_extracti128_si256(merged, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), out);
        }
    }
    if (NoneSet(live))
        return;

    // Blending and the store through the write mask.
    const bool whole = full && AllSet(live);
    U8 old = {};
    if (!whole || kBlend || (!kPlain && k.keepAny))
        std::memcpy(&old, texel, sizeof(old));
    if constexpr (kBlend) {
        F8 dst[4];
        dst[0] = __builtin_convertvector((I8)((old >> 16) & 0xFF), F8) / Splat8(255.0f);
        dst[1] = __builtin_convertvector((I8)((old >> 8) & 0xFF), F8) / Splat8(255.0f);
        dst[2] = __builtin_convertvector((I8)(old & 0xFF), F8) / Splat8(255.0f);
        dst[3] = k.targetAlpha ? __builtin_convertvector((I8)(old >> 24), F8) / Splat8(255.0f)
                               : Splat8(1.0f);
        F8 fs = color[3], fd = Splat8(1.0f) - color[3];
        for (int c = 0; c < 4; ++c)
            color[c] = color[c] * fs + dst[c] * fd;
    }
    I8 r = UnitToByte(color[0]);
    I8 g = UnitToByte(color[1]);
    I8 b = UnitToByte(color[2]);
    // Plain draws write X8R8G8B8 or leave alpha unmasked: never a target alpha.
    I8 a = !kPlain && k.targetAlpha ? UnitToByte(color[3]) : SplatI8(255);
    U8 value = (U8)a << 24 | (U8)r << 16 | (U8)g << 8 | (U8)b;
    if (!kPlain && k.keepAny)
        value = (value & ~k.keep) | (old & k.keep);
    value |= k.force;
    if (!whole)
        value = live ? value : old;
    std::memcpy(texel, &value, sizeof(value));
}

// The span constants that hold for a whole triangle of a group.
RB_LANES8 void PrepareTriangle(const Shading& sh, const PathTriangle& tri, const Columns& cols,
                               SpanConstants& k) {
    for (int c = 0; c < 4; ++c)
        k.diffuse[c] = Splat8(tri.diffuse[c]);
    k.dx = cols.dx;
    k.alphaFunc = ComparisonOf(sh.alphaTest ? sh.alphaFunc : D3DCMP_ALWAYS);
    k.depthFunc = ComparisonOf(sh.depthFunc);
    k.depthLessEqual = sh.depthFunc == D3DCMP_LESSEQUAL;
    k.alphaRef = SplatI8(sh.alphaRef);
    k.za = Splat8(tri.depth.a);
    k.zb = Splat8(tri.depth.b);
    k.zFlat = tri.depth.b == 0.0f;
    k.keep = U8{} + sh.keep;
    k.force = U8{} + sh.force;
    k.keepAny = sh.keep != 0;
    k.alpha = sh.alphaNeeded;
    k.alphaTest = sh.alphaTest;
    k.depthWrite = sh.depthWrite;
    k.targetAlpha = sh.targetAlpha;
}

// The row's part: its filtered texel rows, and the depth plane's row term
// (a + b dx) + c dy in the rasteriser's order, which is one value for the
// whole row when the plane does not vary along it.
RB_LANES8 inline void PrepareRow(const PathTriangle& tri, const RowInputs& row, int64_t py,
                                 SpanConstants& k) {
    for (int c = 0; c < 4; ++c) {
        k.top[c] = row.top[c];
        k.bottom[c] = row.bottom ? row.bottom[c] : row.top[c];
    }
    k.fy = Splat8(row.fy);
    const float dy = static_cast<float>(static_cast<double>(py) - tri.setup.fy0);
    const float zRow = tri.depth.c * dy;
    k.zRow = Splat8(zRow);
    k.zFlatValue = SplatI8(static_cast<int32_t>(ToUnorm(tri.depth.a + zRow, 65535)));
}

// Shades pixels [xl, xr] of a row: whole blocks of eight in place, the last
// few through a copy.
template <bool kLinear, bool kModulate, bool kBlend, bool kDepth, bool kPlain>
RB_LANES8 void ShadeSpan(const SpanConstants& k, int64_t x0, uint8_t* __restrict targetRow,
                         uint16_t* __restrict depthRow, int64_t xl, int64_t xr) {
    // The target rows are written only through these pointers (restrict):
    // the constants' pointers and flags stay in registers across the loop.
    int64_t x = xl;
    for (; x + static_cast<int64_t>(kLanes) - 1 <= xr; x += kLanes)
        ShadeBlock<kLinear, kModulate, kBlend, kDepth, kPlain>(
            k, static_cast<uint32_t>(x - x0), targetRow + 4u * static_cast<size_t>(x),
            kDepth ? depthRow + x : nullptr, SplatI8(-1), true);
    if (x > xr)
        return;
    // The last few pixels: masked loads and stores touch only those.
    const uint32_t count = static_cast<uint32_t>(xr - x + 1);
    const I8 laneIndex = {0, 1, 2, 3, 4, 5, 6, 7};
    const I8 inSpan = laneIndex < SplatI8(static_cast<int32_t>(count));
    int* target = reinterpret_cast<int*>(targetRow + 4u * static_cast<size_t>(x));
    alignas(32) uint32_t texels[kLanes];
    alignas(16) uint16_t depths[kLanes] = {};
    _mm256_store_si256(reinterpret_cast<__m256i*>(texels),
                       _mm256_maskload_epi32(target, (__m256i)inSpan));
    if (kDepth)
        for (uint32_t i = 0; i < count; ++i)
            depths[i] = depthRow[x + i];
    ShadeBlock<kLinear, kModulate, kBlend, kDepth, kPlain>(k, static_cast<uint32_t>(x - x0),
                                                           reinterpret_cast<uint8_t*>(texels),
                                                           depths, inSpan, false);
    _mm256_maskstore_epi32(target, (__m256i)inSpan,
                           _mm256_load_si256(reinterpret_cast<const __m256i*>(texels)));
    if (kDepth)
        for (uint32_t i = 0; i < count; ++i)
            depthRow[x + i] = depths[i];
}

// The shading kernel for the draw's state. "Plain" draws (no alpha read,
// no alpha test, every channel written) skip those checks altogether.
using SpanKernel = void (*)(const SpanConstants&, int64_t, uint8_t*, uint16_t*, int64_t, int64_t);
template <bool kLinear, bool kModulate, bool kBlend, bool kDepth>
SpanKernel KernelWithPlain(bool plain) {
    return plain ? &ShadeSpan<kLinear, kModulate, kBlend, kDepth, true>
                 : &ShadeSpan<kLinear, kModulate, kBlend, kDepth, false>;
}
template <bool kLinear, bool kModulate, bool kBlend>
SpanKernel KernelWithDepth(bool depth, bool plain) {
    return depth ? KernelWithPlain<kLinear, kModulate, kBlend, true>(plain)
                 : KernelWithPlain<kLinear, kModulate, kBlend, false>(plain);
}
template <bool kLinear, bool kModulate>
SpanKernel KernelWithBlend(bool blend, bool depth, bool plain) {
    return blend ? KernelWithDepth<kLinear, kModulate, true>(depth, false)
                 : KernelWithDepth<kLinear, kModulate, false>(depth, plain);
}
SpanKernel KernelFor(const Shading& sh) {
    const bool plain = !sh.alphaNeeded && !sh.alphaTest && sh.keep == 0;
    if (sh.linear)
        return sh.modulate ? KernelWithBlend<true, true>(sh.blend, sh.depthTest, plain)
                           : KernelWithBlend<true, false>(sh.blend, sh.depthTest, plain);
    return sh.modulate ? KernelWithBlend<false, true>(sh.blend, sh.depthTest, plain)
                       : KernelWithBlend<false, false>(sh.blend, sh.depthTest, plain);
}

// ---------------------------------------------------------------------------
// 5. The draw
// ---------------------------------------------------------------------------

// Where a triangle's columns and rows sample: per column the texel pair and
// weight, per row likewise, from the coordinates the rasteriser
// interpolates at the pixel centres.
struct Footprint {
    int64_t x0 = 0, y0 = 0;
    uint32_t n = 0, m = 0; // columns and rows
    uint32_t stride = 0;   // per column array: n rounded up, plus one vector
    int32_t *colA = nullptr, *colB = nullptr, *rowA = nullptr, *rowB = nullptr;
    float *colWeight = nullptr, *rowWeight = nullptr, *dx = nullptr;
};

// Lays a footprint of n columns from x0 and m rows from y0 over memory.
void LayOut(Footprint& f, int64_t x0, uint32_t n, int64_t y0, uint32_t m,
            std::vector<int32_t>& ints, std::vector<float>& floats) {
    f.x0 = x0;
    f.y0 = y0;
    f.n = n;
    f.m = m;
    f.stride = (n + kLanes - 1) / kLanes * kLanes + kLanes;
    ints.resize(2 * static_cast<size_t>(f.stride) + 2 * static_cast<size_t>(m));
    floats.resize(2 * static_cast<size_t>(f.stride) + m);
    f.colA = ints.data();
    f.colB = f.colA + f.stride;
    f.rowA = f.colB + f.stride;
    f.rowB = f.rowA + m;
    f.colWeight = floats.data();
    f.dx = f.colWeight + f.stride;
    f.rowWeight = f.dx + f.stride;
}

// The sampler's footprint along one axis for coordinate t (already scaled
// by the level's size): the texel or texel pair and the linear weight.
inline void AxisFootprint(const Shading& sh, float t, int32_t size, DWORD mode, int32_t& a,
                          int32_t& b, float& weight) {
    if (!sh.linear) {
        a = b = AddressTexel(FloorToTexel(t), size, mode);
        weight = 0.0f;
        return;
    }
    t -= 0.5f;
    int32_t t0 = FloorToTexel(t);
    float f = t - static_cast<float>(t0);
    if (!(f >= 0.0f && f < 1.0f))
        f = 0.0f;
    a = AddressTexel(t0, size, mode);
    b = AddressTexel(t0 + 1, size, mode);
    weight = f;
}

void ComputeFootprint(const Shading& sh, const PathTriangle& tri, Footprint& f) {
    const TextureView::Level& level = *sh.level;
    const int32_t width = static_cast<int32_t>(level.width);
    const int32_t height = static_cast<int32_t>(level.height);
    const float scaleU = static_cast<float>(level.width);
    const float scaleV = static_cast<float>(level.height);
    for (uint32_t j = 0; j < f.n; ++j) {
        const int64_t px = f.x0 + static_cast<int64_t>(j);
        const float dx = static_cast<float>(static_cast<double>(px) - tri.setup.fx0);
        f.dx[j] = dx;
        const float u = (tri.u.a + tri.u.b * dx) * tri.w;
        AxisFootprint(sh, u * scaleU, width, sh.addressU, f.colA[j], f.colB[j], f.colWeight[j]);
    }
    // Columns past the last repeat it, so that whole vectors read valid texels.
    for (uint32_t j = f.n; j < f.stride; ++j) {
        f.dx[j] = f.dx[f.n - 1];
        f.colA[j] = f.colA[f.n - 1];
        f.colB[j] = f.colB[f.n - 1];
        f.colWeight[j] = f.colWeight[f.n - 1];
    }
    for (uint32_t i = 0; i < f.m; ++i) {
        const int64_t py = f.y0 + static_cast<int64_t>(i);
        const float dy = static_cast<float>(static_cast<double>(py) - tri.setup.fy0);
        const float v = (tri.v.a + tri.v.c * dy) * tri.w;
        AxisFootprint(sh, v * scaleV, height, sh.addressV, f.rowA[i], f.rowB[i], f.rowWeight[i]);
    }
}

// Both footprints sample the same texels with the same weights.
bool SameFootprint(const Footprint& a, const Footprint& b) {
    auto same = [](const void* x, const void* y, size_t count, size_t size) {
        return std::memcmp(x, y, count * size) == 0;
    };
    return a.x0 == b.x0 && a.y0 == b.y0 && a.n == b.n && a.m == b.m &&
           same(a.colA, b.colA, a.n, 4) && same(a.colB, b.colB, a.n, 4) &&
           same(a.colWeight, b.colWeight, a.n, 4) && same(a.rowA, b.rowA, a.m, 4) &&
           same(a.rowB, b.rowB, a.m, 4) && same(a.rowWeight, b.rowWeight, a.m, 4);
}

// The rows of a group that fall in band `band` of `bands` (interleaved
// runs of kBandRows rows; all rows when bands is 1), shaded with the band's
// own filtered-row cache and its own copy of the triangles' row state.
RB_LANES8 void ShadeRows(const Shading& sh, PathTriangle* group, size_t count, const Footprint& f,
                         const Columns& cols, float* rowMemory, uint32_t band, uint32_t bands) {
    FilteredRows rows;
    rows.Reset(rowMemory, cols.stride);
    const SpanKernel kernel = KernelFor(sh);
    SpanConstants constants[2];
    const bool prepared = count <= 2;
    if (prepared)
        for (size_t i = 0; i < count; ++i)
            PrepareTriangle(sh, group[i], cols, constants[i]);
    SpanConstants k;
    for (uint32_t i = 0; i < f.m; ++i) {
        const int64_t py = f.y0 + static_cast<int64_t>(i);
        if (bands > 1 && static_cast<uint32_t>((py / kBandRows) % bands) != band)
            continue; // another band's rows (py >= 0: the clip rectangle starts at 0 or more)
        uint8_t* targetRow = sh.target.bits + static_cast<size_t>(py) * sh.target.pitch;
        uint16_t* depthRow = sh.depthTest
                                 ? reinterpret_cast<uint16_t*>(
                                       sh.depth.bits + static_cast<size_t>(py) * sh.depth.pitch)
                                 : nullptr;
        RowInputs inputs;
        bool sampled = false;
        for (size_t t = 0; t < count; ++t) {
            PathTriangle& tri = group[t];
            int64_t xl, xr;
            if (py < tri.setup.py0 || py > tri.setup.py1 || !RowSpan(tri, py, xl, xr))
                continue;
            if (!sampled) {
                inputs.top = rows.Row(sh, cols, f.rowA[i]);
                if (sh.linear)
                    inputs.bottom = rows.Row(sh, cols, f.rowB[i]);
                inputs.fy = f.rowWeight[i];
                sampled = true;
            }
            SpanConstants& c = prepared ? constants[t] : k;
            if (!prepared)
                PrepareTriangle(sh, tri, cols, c);
            PrepareRow(tri, inputs, py, c);
            kernel(c, f.x0, targetRow, depthRow, xl, xr);
        }
    }
}

// Groups covering at least this many pixels are shaded in bands on the
// runner's threads (a full-screen picture, say). Below that, waking the
// workers costs about what they save: the gather frame's previews of
// 171x171 pixels ran no faster on four threads than on one.
constexpr int64_t kBandedGroupPixels = 256 * 256;

// Shades one group of triangles that share their footprint, row by row; in
// each row the triangles' spans are shaded in draw order, so every pixel
// sees its writes in primitive order. Bands never share a row, so banded
// groups give the same bytes.
RB_LANES8 void ShadeGroup(const Shading& sh, PathTriangle* group, size_t count, const Footprint& f,
                          AxisAlignedScratch& scratch, BandRunner* runner) {
    const uint32_t stride = f.stride;
    const uint32_t blocks = stride / kLanes;
    scratch.ints.resize(2 * static_cast<size_t>(stride) + 2 * static_cast<size_t>(blocks));
    Columns cols;
    cols.x0 = f.x0;
    cols.n = f.n;
    cols.stride = stride;
    cols.a = f.colA;
    cols.b = f.colB;
    cols.weight = f.colWeight;
    cols.dx = f.dx;
    cols.relA = scratch.ints.data();
    cols.relB = cols.relA + stride;
    cols.window = cols.relB + stride;
    cols.windowSize = cols.window + blocks;

    // Where each block's texels lie in a texel row.
    const int32_t width = static_cast<int32_t>(sh.level->width);
    for (uint32_t k = 0; k < blocks; ++k) {
        const uint32_t j0 = k * kLanes;
        int32_t lo = cols.a[j0], hi = cols.a[j0];
        for (uint32_t j = j0; j < j0 + kLanes; ++j) {
            lo = std::min({lo, cols.a[j], cols.b[j]});
            hi = std::max({hi, cols.a[j], cols.b[j]});
        }
        int32_t window = 0, size = 0;
        if (hi - lo < 8 && width >= 8) {
            window = std::min(lo, width - 8);
            size = 8;
        } else if (hi - lo < 16 && width >= 16) {
            window = std::min(lo, width - 16);
            size = 16;
        }
        cols.window[k] = window;
        cols.windowSize[k] = size;
        for (uint32_t j = j0; j < j0 + kLanes; ++j) {
            cols.relA[j] = cols.a[j] - window;
            cols.relB[j] = cols.b[j] - window;
        }
    }

    const size_t rowFloats = FilteredRows::FloatsFor(stride);
    const uint32_t bands = runner ? runner->Bands() : 1;
    const int64_t pixels = static_cast<int64_t>(f.n) * f.m;
    if (bands <= 1 || pixels < kBandedGroupPixels) {
        scratch.floats.resize(rowFloats);
        ShadeRows(sh, group, count, f, cols, scratch.floats.data(), 0, 1);
        return;
    }
    // Each band steps its own copy of the triangles' row state.
    scratch.floats.resize(rowFloats * bands);
    static thread_local std::vector<std::vector<PathTriangle>> copies;
    copies.resize(bands);
    for (uint32_t b = 0; b < bands; ++b)
        copies[b].assign(group, group + count);
    // The copies belong to this thread: the jobs reach them through a pointer.
    std::vector<PathTriangle>* own = copies.data();
    float* memory = scratch.floats.data();
    runner->Run([&sh, &f, &cols, own, memory, rowFloats, count, bands](uint32_t band) {
        ShadeRows(sh, own[band].data(), count, f, cols, memory + rowFloats * band, band, bands);
    });
}

// Depth that does not vary over the triangle (or is not tested): shading
// does not depend on where the triangle's planes start.
bool FlatDepth(const Shading& sh, const PathTriangle& tri) {
    return !sh.depthTest || (tri.depth.b == 0.0f && tri.depth.c == 0.0f);
}

} // namespace

bool DrawAxisAligned(const DrawCall& call, const PixelStage& pixels, const RasterSetup& setup,
                     const std::vector<ScreenVertex>& triangles, AxisAlignedScratch& scratch,
                     BandRunner* runner) {
    Shading sh;
    if (!Eligible(call, pixels, setup, sh))
        return false;
    // Every triangle must suit the path before anything is drawn.
    static thread_local std::vector<PathTriangle> path;
    path.clear();
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        TriangleSetup ts;
        if (!SetUpTriangle(triangles[t], triangles[t + 1], triangles[t + 2], setup, ts))
            continue; // nothing to draw
        path.emplace_back();
        if (!Separable(sh, setup, ts, path.back()))
            return false;
    }
    // The edges point into each triangle's own set-up: prepared once the
    // list no longer moves.
    for (PathTriangle& tri : path)
        PrepareRowSpans(tri);
    // Groups: consecutive triangles with the same planes from the same
    // origin, or over the same pixels with the same footprint (the two
    // halves of a rectangle), share their filtered texel rows.
    Footprint footprint, candidate;
    for (size_t begin = 0; begin < path.size();) {
        const TriangleSetup& first = path[begin].setup;
        int64_t x0 = first.px0, x1 = first.px1, y0 = first.py0, y1 = first.py1;
        size_t end = begin + 1;
        bool footprintReady = false;
        for (; end < path.size(); ++end) {
            const TriangleSetup& next = path[end].setup;
            if (SameSampling(path[begin], path[end])) {
                x0 = std::min(x0, next.px0);
                x1 = std::max(x1, next.px1);
                y0 = std::min(y0, next.py0);
                y1 = std::max(y1, next.py1);
                footprintReady = false;
                continue;
            }
            if (next.px0 != x0 || next.px1 != x1 || next.py0 != y0 || next.py1 != y1 ||
                !FlatDepth(sh, path[begin]) || !FlatDepth(sh, path[end]))
                break;
            if (!footprintReady) {
                LayOut(footprint, x0, static_cast<uint32_t>(x1 - x0 + 1), y0,
                       static_cast<uint32_t>(y1 - y0 + 1), scratch.footprintInts,
                       scratch.footprintFloats);
                ComputeFootprint(sh, path[begin], footprint);
                footprintReady = true;
            }
            LayOut(candidate, x0, footprint.n, y0, footprint.m, scratch.candidateInts,
                   scratch.candidateFloats);
            ComputeFootprint(sh, path[end], candidate);
            if (!SameFootprint(footprint, candidate))
                break;
        }
        if (!footprintReady) {
            LayOut(footprint, x0, static_cast<uint32_t>(x1 - x0 + 1), y0,
                   static_cast<uint32_t>(y1 - y0 + 1), scratch.footprintInts,
                   scratch.footprintFloats);
            ComputeFootprint(sh, path[begin], footprint);
        }
        ShadeGroup(sh, &path[begin], end - begin, footprint, scratch, runner);
        begin = end;
    }
    drawCount.fetch_add(1, std::memory_order_relaxed);
    return true;
}

uint64_t AxisAlignedDrawCount() {
    return drawCount.load(std::memory_order_relaxed);
}

} // namespace rb::d3d9::soft
