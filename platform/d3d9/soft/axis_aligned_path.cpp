// The axis-aligned path (see axis_aligned_path.h): which draws it takes,
// their triangles and footprints, and the draw itself. The filtered texel
// rows are in axis_aligned_rows.cpp, the shading of row spans in
// axis_aligned_spans.cpp.
//
// Sections:
//   1. Eligibility: the draw state the path covers
//   2. Triangles: set-up, separability, row spans
//   3. Footprints and groups of triangles that share them
//   4. The draw

#include "platform/d3d9/soft/axis_aligned_path.h"

#include "platform/d3d9/soft/axis_aligned_parts.h"
#include "platform/d3d9/soft/axis_aligned_reuse.h"
#include "platform/d3d9/soft/draw_path_counts.h"

#include "platform/d3d9/formats.h"
#include "platform/d3d9/soft/texel_address.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace rb::d3d9::soft {

namespace axis_aligned {
namespace {

// Snapped coordinates of the path's triangles stay within 2^15 pixels, so
// the row-span arithmetic below stays far inside 64 bits.
constexpr int64_t kMaxSnapped = int64_t{1} << 23;

bool EightLanesAvailable() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

inline int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Scratch memory only grows: a vector that shrank for a small draw would
// zero its memory again for the next large one.
template <typename T>
void EnsureSize(std::vector<T>& v, size_t n) {
    if (v.size() < n)
        v.resize(n);
}

// ---------------------------------------------------------------------------
// 1. Eligibility
// ---------------------------------------------------------------------------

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
    sh.writeStamp = call.writeStamp;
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
    // A plane of one value: its slopes are zeros (of either sign, which only
    // the tests below for zero read), without the plane's divisions.
    auto flatOrPlane = [&ts](float a0, float a1, float a2) {
        return a0 == a1 && a0 == a2 ? AttributePlane{a0, 0.0f, 0.0f} : ts.Plane(a0, a1, a2);
    };
    AttributePlane w = flatOrPlane(v[0]->invW, v[1]->invW, v[2]->invW);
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
                AttributePlane p =
                    flatOrPlane(v[0]->v[kVaryingColor0][c], v[1]->v[kVaryingColor0][c],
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
// edges bound the columns, horizontal ones the rows) and the sloped ones
// to step per row.
void PrepareRowSpans(PathTriangle& tri) {
    const TriangleSetup& t = tri.setup;
    tri.spanLeft = t.px0;
    tri.spanRight = t.px1;
    tri.rowFirst = t.py0;
    tri.rowLast = t.py1;
    tri.rowEdgeCount = 0;
    for (const TriangleEdge& e : t.edge) {
        if (e.dx == 0 && e.dy != 0) {
            NarrowByEdge(e, 0, tri.spanLeft, tri.spanRight); // k does not depend on py
            continue;
        }
        if (e.dy == 0) {
            // dx (py kSubPixel - ya) + bias >= 0: a bound on the rows.
            if (e.dx > 0) {
                tri.rowFirst =
                    std::max(tri.rowFirst, -FloorDiv(e.bias - e.dx * e.ya, e.dx * kSubPixel));
            } else if (e.dx < 0) {
                const int64_t n = -e.dx;
                tri.rowLast = std::min(tri.rowLast, FloorDiv(n * e.ya + e.bias, n * kSubPixel));
            } else if (e.bias < 0) {
                tri.rowLast = tri.rowFirst - 1; // a point edge that no centre passes
            }
            continue;
        }
        PathTriangle::RowEdge& r = tri.rowEdges[tri.rowEdgeCount++];
        r.edge = &e;
        r.row = INT64_MIN; // no row stepped to yet
        r.divisor = e.dy < 0 ? -e.dy * kSubPixel : e.dy * kSubPixel;
        const int64_t step = e.dx * kSubPixel;
        r.stepQuotient = FloorDiv(step, r.divisor);
        r.stepRemainder = step - r.stepQuotient * r.divisor;
    }
}

// The covered pixels of row py (within rowFirst..rowLast): [xl, xr] from
// the edge functions, exactly the pixels whose centres pass the
// rasteriser's edge tests. Rows that follow one another step the sloped
// edges' quotients instead of dividing again.
bool RowSpan(PathTriangle& tri, int64_t py, int64_t& xl, int64_t& xr) {
    xl = tri.spanLeft;
    xr = tri.spanRight;
    for (uint32_t i = 0; i < tri.rowEdgeCount; ++i) {
        PathTriangle::RowEdge& r = tri.rowEdges[i];
        const TriangleEdge& e = *r.edge;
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
// 3. Footprints and groups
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
    EnsureSize(ints, 2 * static_cast<size_t>(f.stride) + 2 * static_cast<size_t>(m));
    EnsureSize(floats, 2 * static_cast<size_t>(f.stride) + m);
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

// The footprints of `n` consecutive pixel centres from `first` along one
// axis, eight at a time: the coordinate (a + b d) w at d = centre - origin
// (in double, rounded to float, as the rasteriser has it), scaled by the
// level's size; each lane exactly as AxisFootprint computes it. `delta`,
// when not null, receives each d.
RB_LANES8 void AxisFootprints(const Shading& sh, int64_t first, uint32_t n, double origin,
                              const AttributePlane& plane, float planeB, float w, float scale,
                              int32_t size, DWORD mode, int32_t* outA, int32_t* outB,
                              float* outWeight, float* delta) {
    uint32_t j = 0;
    const __m256d originD = _mm256_set1_pd(origin);
    const F8 a = Splat8(plane.a), b = Splat8(planeB), wv = Splat8(w), sv = Splat8(scale);
    const I8 laneIndex = {0, 1, 2, 3, 4, 5, 6, 7};
    for (; j + kLanes <= n; j += kLanes) {
        const I8 centre = SplatI8(static_cast<int32_t>(first + j)) + laneIndex;
        const __m128i lo = _mm256_castsi256_si128((__m256i)centre);
        const __m128i hi = _mm256_extracti128_si256((__m256i)centre, 1);
        const __m128 d0 = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_cvtepi32_pd(lo), originD));
        const __m128 d1 = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_cvtepi32_pd(hi), originD));
        const F8 d = (F8)_mm256_set_m128(d1, d0);
        if (delta)
            std::memcpy(delta + j, &d, sizeof(d));
        F8 t = ((a + b * d) * wv) * sv;
        if (sh.linear)
            t = t - Splat8(0.5f);
        // FloorToTexel: huge and non-finite values land far outside.
        const I8 tooLow = ~(t > Splat8(-1.0e9f)); // also NaN
        const I8 tooHigh = t > Splat8(1.0e9f);
        const F8 inRange = (tooLow | tooHigh) ? Splat8(0.0f) : t;
        I8 i = __builtin_convertvector(inRange, I8);
        i = (__builtin_convertvector(i, F8) > inRange) ? i - 1 : i;
        i = tooLow ? SplatI8(-1000000000) : i;
        i = tooHigh ? SplatI8(1000000000) : i;
        F8 weight = Splat8(0.0f);
        if (sh.linear) {
            const F8 fr = t - __builtin_convertvector(i, F8);
            weight = ((fr >= Splat8(0.0f)) & (fr < Splat8(1.0f))) ? fr : Splat8(0.0f);
        }
        I8 ta = i, tb = sh.linear ? i + 1 : i;
        const I8 last = SplatI8(size - 1);
        const I8 outside = (ta < SplatI8(0)) | (tb > last);
        if (!NoneSet(outside)) {
            if (mode == D3DTADDRESS_CLAMP) {
                ta = ta < SplatI8(0) ? SplatI8(0) : (ta > last ? last : ta);
                tb = tb < SplatI8(0) ? SplatI8(0) : (tb > last ? last : tb);
            } else {
                for (uint32_t l = 0; l < kLanes; ++l) {
                    ta[l] = AddressTexel(ta[l], size, mode);
                    tb[l] = AddressTexel(tb[l], size, mode);
                }
            }
        }
        std::memcpy(outA + j, &ta, sizeof(ta));
        std::memcpy(outB + j, &tb, sizeof(tb));
        std::memcpy(outWeight + j, &weight, sizeof(weight));
    }
    for (; j < n; ++j) {
        const int64_t centre = first + static_cast<int64_t>(j);
        const float d = static_cast<float>(static_cast<double>(centre) - origin);
        if (delta)
            delta[j] = d;
        const float t = (plane.a + planeB * d) * w;
        AxisFootprint(sh, t * scale, size, mode, outA[j], outB[j], outWeight[j]);
    }
}

RB_LANES8 void ComputeFootprint(const Shading& sh, const PathTriangle& tri, Footprint& f) {
    const TextureView::Level& level = *sh.level;
    const int32_t width = static_cast<int32_t>(level.width);
    const int32_t height = static_cast<int32_t>(level.height);
    const float scaleU = static_cast<float>(level.width);
    const float scaleV = static_cast<float>(level.height);
    AxisFootprints(sh, f.x0, f.n, tri.setup.fx0, tri.u, tri.u.b, tri.w, scaleU, width, sh.addressU,
                   f.colA, f.colB, f.colWeight, f.dx);
    // Columns past the last repeat it, so that whole vectors read valid texels.
    for (uint32_t j = f.n; j < f.stride; ++j) {
        f.dx[j] = f.dx[f.n - 1];
        f.colA[j] = f.colA[f.n - 1];
        f.colB[j] = f.colB[f.n - 1];
        f.colWeight[j] = f.colWeight[f.n - 1];
    }
    AxisFootprints(sh, f.y0, f.m, tri.setup.fy0, tri.v, tri.v.c, tri.w, scaleV, height, sh.addressV,
                   f.rowA, f.rowB, f.rowWeight, nullptr);
}

} // namespace

// Footprints of draws that come back (the previews, the glyphs of a line of
// text drawn again): ComputeFootprint depends on nothing but what the key
// holds, so the footprint of a key seen before is copied instead of
// computed again.
class FootprintCache {
public:
    static constexpr size_t kMaxEntries = 256; // then it starts afresh

    // The footprint of `tri` over `f`'s pixels (laid out): ComputeFootprint's.
    RB_LANES8 void Compute(const Shading& sh, const PathTriangle& tri, Footprint& f) {
        Key key{};
        size_t at = 0;
        auto put = [&](const void* value, size_t bytes) {
            std::memcpy(key.data() + at, value, bytes);
            at += bytes / sizeof(uint32_t);
        };
        const uint32_t width = sh.level->width, height = sh.level->height;
        const uint32_t linear = sh.linear ? 1 : 0;
        put(&tri.setup.fx0, 8);
        put(&tri.setup.fy0, 8);
        put(&tri.u, sizeof(tri.u));
        put(&tri.v, sizeof(tri.v));
        put(&tri.w, 4);
        put(&f.x0, 8);
        put(&f.y0, 8);
        put(&f.n, 4);
        put(&f.m, 4);
        put(&width, 4);
        put(&height, 4);
        put(&sh.addressU, 4);
        put(&sh.addressV, 4);
        put(&linear, 4);
        static_assert(sizeof(DWORD) == 4 && sizeof(tri.u) == 12 && sizeof(f.x0) == 8);
        const size_t ints = 2 * static_cast<size_t>(f.stride) + 2 * static_cast<size_t>(f.m);
        const size_t floats = 2 * static_cast<size_t>(f.stride) + f.m;
        // LayOut places each kind of array after the other in one block.
        if (const auto it = entries_.find(key); it != entries_.end()) {
            std::memcpy(f.colA, it->second.ints.data(), ints * sizeof(int32_t));
            std::memcpy(f.colWeight, it->second.floats.data(), floats * sizeof(float));
            return;
        }
        ComputeFootprint(sh, tri, f);
        if (entries_.size() >= kMaxEntries)
            entries_.clear();
        Entry& e = entries_[key];
        e.ints.assign(f.colA, f.colA + ints);
        e.floats.assign(f.colWeight, f.colWeight + floats);
    }

private:
    static constexpr size_t kKeyWords = 22;
    using Key = std::array<uint32_t, kKeyWords>;
    struct KeyHash {
        size_t operator()(const Key& k) const {
            uint64_t h = 1469598103934665603ull;
            for (uint32_t w : k)
                h = (h ^ w) * 1099511628211ull;
            return static_cast<size_t>(h);
        }
    };
    struct Entry {
        std::vector<int32_t> ints;
        std::vector<float> floats;
    };
    std::unordered_map<Key, Entry, KeyHash> entries_;
};

namespace {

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

// Triangles whose spans shade alike: the same diffuse colour and depth
// plane (a group's triangles share their origin, or have flat depth).
bool SameSpanConstants(const PathTriangle& a, const PathTriangle& b) {
    return std::memcmp(a.diffuse, b.diffuse, sizeof(a.diffuse)) == 0 &&
           std::memcmp(&a.depth, &b.depth, sizeof(a.depth)) == 0;
}

// Depth z16 (one value in eight lanes) into pixels [l, r] of a row.
RB_LANES8 inline void FillDepth(uint16_t* row, int64_t l, int64_t r, __m128i z16) {
    const __m256i z = _mm256_broadcastsi128_si256(z16);
    int64_t x = l;
    for (; x + 16 <= r + 1; x += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), z);
    const uint16_t value = static_cast<uint16_t>(_mm_cvtsi128_si32(z16));
    for (; x <= r; ++x)
        row[x] = value;
}

// Row py of the target, and of the depth buffer when depth is tested (else null).
inline uint8_t* TargetRow(const Shading& sh, int64_t py) {
    return sh.target.bits + static_cast<size_t>(py) * sh.target.pitch;
}
inline uint16_t* DepthRow(const Shading& sh, int64_t py) {
    return sh.depthTest ? reinterpret_cast<uint16_t*>(sh.depth.bits +
                                                      static_cast<size_t>(py) * sh.depth.pitch)
                        : nullptr;
}

// Two triangles that make up an axis-aligned rectangle: each has one
// vertical, one horizontal and one sloped edge, the sloped edges are the
// same diagonal walked both ways (set-up walks every triangle clockwise,
// so they lie on either side of it and their right angles at opposite
// corners). On a row whose pixel centres lie strictly between the
// rectangle's top and bottom, a centre on the diagonal belongs to exactly
// one of them and one on a vertical side only to the triangle with that
// side, so together they cover one span that is the same on every such
// row: [left, right]. `interior` is the range of those rows.
struct RectanglePair {
    int64_t firstInterior = 1, lastInterior = 0;
    int64_t left = 0, right = -1;
};
bool AsRectangle(const PathTriangle& a, const PathTriangle& b, RectanglePair& out) {
    struct Legs {
        const TriangleEdge *vertical = nullptr, *horizontal = nullptr, *sloped = nullptr;
    };
    auto legs = [](const PathTriangle& t, Legs& l) {
        for (const TriangleEdge& e : t.setup.edge) {
            if (e.dx == 0 && e.dy != 0)
                l.vertical = &e;
            else if (e.dy == 0 && e.dx != 0)
                l.horizontal = &e;
            else if (e.dx != 0 && e.dy != 0)
                l.sloped = &e;
        }
        return l.vertical && l.horizontal && l.sloped;
    };
    Legs la, lb;
    if (!legs(a, la) || !legs(b, lb))
        return false;
    const TriangleEdge &da = *la.sloped, &db = *lb.sloped;
    if (db.xa != da.xa + da.dx || db.ya != da.ya + da.dy || db.dx != -da.dx || db.dy != -da.dy)
        return false;
    const int64_t top = std::min(la.horizontal->ya, lb.horizontal->ya);
    const int64_t bottom = std::max(la.horizontal->ya, lb.horizontal->ya);
    // Rows with top < py kSubPixel < bottom.
    out.firstInterior = FloorDiv(top, kSubPixel) + 1;
    out.lastInterior = -FloorDiv(-bottom, kSubPixel) - 1;
    out.left = std::max(a.spanLeft, b.spanLeft);
    out.right = std::min(a.spanRight, b.spanRight);
    return true;
}

// The rows of a group that fall in band `band` of `bands` (interleaved
// runs of kBandRows rows; all rows when bands is 1), shaded with the band's
// own filtered-row cache and its own copy of the triangles' row state.
// The two halves of a rectangle that shade alike are shaded as one span
// per row where their spans meet (they never share a pixel).
RB_LANES8 void ShadeRows(const Shading& sh, PathTriangle* group, size_t count, const Footprint& f,
                         const Columns& cols, float* rowMemory, uint32_t band, uint32_t bands,
                         RowCache* cache) {
    FilteredRows rows;
    rows.Reset(rowMemory, cols.stride);
    const SpanKernel kernel = KernelFor(sh);
    SpanConstants constants[2];
    const bool prepared = count <= 2;
    if (prepared)
        for (size_t i = 0; i < count; ++i)
            PrepareTriangle(sh, group[i], cols, constants[i]);
    // One triangle, or two that shade alike: a row is up to two spans
    // shaded with one set of constants.
    const bool single = count == 1 || (count == 2 && SameSpanConstants(group[0], group[1]));
    RectanglePair rectangle;
    const bool isRectangle = count == 2 && single && AsRectangle(group[0], group[1], rectangle);
    // Rows of plain groups come back from earlier draws when their texels
    // did not change (one band only: the cache is this thread's).
    std::optional<GroupReuse> reuse;
    const FormatInfo& texInfo = GetFormatInfo(sh.format);
    if (cache && single && bands == 1 && SpanForm(sh) != kAnyForm &&
        texInfo.cls == FormatClass::Color && texInfo.bytes > 0) {
        ReuseKey key;
        key.bits = sh.level->bits;
        key.pitch = sh.level->pitch;
        key.width = sh.level->width;
        key.height = sh.level->height;
        key.format = sh.format;
        key.targetFormat = sh.target.format;
        key.force = sh.force;
        key.form = SpanForm(sh);
        key.linear = sh.linear;
        key.modulate = sh.modulate;
        key.alphaNeeded = sh.alphaNeeded;
        key.targetAlpha = sh.targetAlpha;
        std::memcpy(key.diffuse, group[0].diffuse, sizeof(key.diffuse));
        key.x0 = f.x0;
        key.y0 = f.y0;
        key.n = f.n;
        key.m = f.m;
        if (ReuseEntry* entry = cache->Find(key, cols, texInfo.bytes))
            reuse.emplace(*entry, sh);
    }
    SpanConstants k;
    for (uint32_t i = 0; i < f.m; ++i) {
        const int64_t py = f.y0 + static_cast<int64_t>(i);
        if (bands > 1 && static_cast<uint32_t>((py / kBandRows) % bands) != band)
            continue; // another band's rows (py >= 0: the clip rectangle starts at 0 or more)
        uint8_t* targetRow = TargetRow(sh, py);
        uint16_t* depthRow = DepthRow(sh, py);
        RowInputs inputs;
        auto sample = [&] {
            inputs.top = rows.Row(sh, cols, f.rowA[i]);
            if (sh.linear)
                inputs.bottom = rows.Row(sh, cols, f.rowB[i]);
            inputs.fy = f.rowWeight[i];
        };
        auto span = [&](PathTriangle& tri, int64_t& xl, int64_t& xr) {
            return py >= tri.rowFirst && py <= tri.rowLast && RowSpan(tri, py, xl, xr);
        };
        if (single) {
            RowSpans spans;
            if (isRectangle && py >= rectangle.firstInterior && py <= rectangle.lastInterior) {
                if (rectangle.left <= rectangle.right) {
                    spans.count = 1;
                    spans.l[0] = rectangle.left;
                    spans.r[0] = rectangle.right;
                }
            } else {
                for (size_t t = 0; t < count; ++t)
                    if (span(group[t], spans.l[spans.count], spans.r[spans.count]))
                        ++spans.count;
                // Halves of a rectangle that meet: one span.
                if (spans.count == 2 &&
                    (spans.r[0] + 1 == spans.l[1] || spans.r[1] + 1 == spans.l[0])) {
                    spans.l[0] = std::min(spans.l[0], spans.l[1]);
                    spans.r[0] = std::max(spans.r[0], spans.r[1]);
                    spans.count = 1;
                }
            }
            if (spans.count == 0)
                continue;
            SpanConstants& c = constants[0];
            // Pixels that every depth value passes do not depend on the target.
            bool reusable = false;
            RowWrite write;
            if (reuse) {
                if (!c.depthReady) // the row's depth mode, before anything is sampled
                    PrepareRow(group[0], RowInputs{}, py, c);
                reusable = c.depthMode == kNoDepth || c.depthMode == kDepthPasses;
                const int32_t a = f.rowA[i], b = f.rowB[i];
                write.py = py;
                write.depth = c.depthMode == kDepthPasses;
                write.z = static_cast<uint16_t>(_mm_cvtsi128_si32(c.z16));
                const GroupReuse::Replayed replayed =
                    reusable ? reuse->Replay(i, a, b, f.rowWeight[i], spans, targetRow, write)
                             : GroupReuse::Replayed{};
                if (replayed.hit) {
                    if (write.depth && !replayed.depthInPlace)
                        for (uint32_t s = 0; s < spans.count; ++s)
                            FillDepth(depthRow, spans.l[s], spans.r[s], c.z16);
                    continue;
                }
            }
            sample();
            PrepareRow(group[0], inputs, py, c);
            for (uint32_t s = 0; s < spans.count; ++s)
                kernel(c, f.x0, targetRow, depthRow, spans.l[s], spans.r[s]);
            if (reusable)
                reuse->Store(i, f.rowA[i], f.rowB[i], f.rowWeight[i], spans, targetRow, write);
            continue;
        }
        bool sampled = false;
        for (size_t t = 0; t < count; ++t) {
            PathTriangle& tri = group[t];
            int64_t xl, xr;
            if (!span(tri, xl, xr))
                continue;
            if (!sampled) {
                sample();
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

// The rows of a strip: rectangles side by side (two triangles each, in draw
// order from left to right over disjoint columns), over the same rows with
// the same row footprint and span constants, as a line of text lays out its
// glyphs. They share the filtered texel rows of the whole strip, and each
// row's covered pixels are shaded in blocks of eight across them.
RB_LANES8 void ShadeStripRows(const Shading& sh, PathTriangle* group, size_t count,
                              const Footprint& f, const Columns& cols, float* rowMemory) {
    FilteredRows rows;
    rows.Reset(rowMemory, cols.stride);
    const MaskedKernel kernel = KernelsFor(sh).masked;
    SpanConstants c;
    PrepareTriangle(sh, group[0], cols, c);
    const size_t rectangleCount = count / 2;
    static thread_local std::vector<RectanglePair> rectangles;
    rectangles.resize(rectangleCount);
    for (size_t r = 0; r < rectangleCount; ++r)
        AsRectangle(group[2 * r], group[2 * r + 1], rectangles[r]);
    // The row's covered pixels, a bit each from the strip's first column:
    // the rectangles never share a pixel, so each is shaded once, in blocks
    // of eight across the rectangles instead of span by span.
    static thread_local std::vector<uint8_t> blocks;
    blocks.assign((f.n + kLanes - 1) / kLanes, 0);
    for (uint32_t i = 0; i < f.m; ++i) {
        const int64_t py = f.y0 + static_cast<int64_t>(i);
        bool any = false;
        auto mark = [&](int64_t xl, int64_t xr) {
            const size_t l = static_cast<size_t>(xl - f.x0), r = static_cast<size_t>(xr - f.x0);
            const size_t first = l / kLanes, last = r / kLanes;
            const unsigned lowBits = 0xFFu << (l % kLanes);
            const unsigned highBits = 0xFFu >> (kLanes - 1 - r % kLanes);
            if (first == last) {
                blocks[first] |= static_cast<uint8_t>(lowBits & highBits);
            } else {
                blocks[first] |= static_cast<uint8_t>(lowBits);
                for (size_t b = first + 1; b < last; ++b)
                    blocks[b] = 0xFF;
                blocks[last] |= static_cast<uint8_t>(highBits);
            }
            any = true;
        };
        for (size_t r = 0; r < rectangleCount; ++r) {
            const RectanglePair& rect = rectangles[r];
            if (py >= rect.firstInterior && py <= rect.lastInterior) {
                if (rect.left <= rect.right)
                    mark(rect.left, rect.right);
                continue;
            }
            for (int t = 0; t < 2; ++t) {
                PathTriangle& tri = group[2 * r + static_cast<size_t>(t)];
                int64_t xl, xr;
                if (py >= tri.rowFirst && py <= tri.rowLast && RowSpan(tri, py, xl, xr))
                    mark(xl, xr);
            }
        }
        if (!any)
            continue;
        uint8_t* targetRow = TargetRow(sh, py);
        uint16_t* depthRow = DepthRow(sh, py);
        RowInputs inputs;
        inputs.top = rows.Row(sh, cols, f.rowA[i]);
        if (sh.linear)
            inputs.bottom = rows.Row(sh, cols, f.rowB[i]);
        inputs.fy = f.rowWeight[i];
        PrepareRow(group[0], inputs, py, c);
        kernel(c, f.x0, targetRow, depthRow, f.x0, f.x0 + static_cast<int64_t>(f.n) - 1,
               blocks.data());
        std::fill(blocks.begin(), blocks.end(), uint8_t{0});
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
                          AxisAlignedScratch& scratch, BandRunner* runner, bool strip = false) {
    const uint32_t stride = f.stride;
    const uint32_t blocks = stride / kLanes;
    EnsureSize(scratch.ints, 2 * static_cast<size_t>(stride) + 2 * static_cast<size_t>(blocks));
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
        // The least and greatest texel of the block's eight columns.
        __m256i a, b;
        std::memcpy(&a, cols.a + j0, sizeof(a));
        std::memcpy(&b, cols.b + j0, sizeof(b));
        __m256i low = _mm256_min_epi32(a, b), high = _mm256_max_epi32(a, b);
        __m128i low4 = _mm_min_epi32(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
        __m128i high4 =
            _mm_max_epi32(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1));
        low4 = _mm_min_epi32(low4, _mm_shuffle_epi32(low4, _MM_SHUFFLE(1, 0, 3, 2)));
        high4 = _mm_max_epi32(high4, _mm_shuffle_epi32(high4, _MM_SHUFFLE(1, 0, 3, 2)));
        low4 = _mm_min_epi32(low4, _mm_shuffle_epi32(low4, _MM_SHUFFLE(2, 3, 0, 1)));
        high4 = _mm_max_epi32(high4, _mm_shuffle_epi32(high4, _MM_SHUFFLE(2, 3, 0, 1)));
        const int32_t lo = _mm_cvtsi128_si32(low4), hi = _mm_cvtsi128_si32(high4);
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
        const __m256i w = _mm256_set1_epi32(window);
        const __m256i relA = _mm256_sub_epi32(a, w), relB = _mm256_sub_epi32(b, w);
        std::memcpy(cols.relA + j0, &relA, sizeof(relA));
        std::memcpy(cols.relB + j0, &relB, sizeof(relB));
    }

    const size_t rowFloats = FilteredRows::FloatsFor(stride);
    if (strip) { // small by nature: one band
        EnsureSize(scratch.floats, rowFloats);
        ShadeStripRows(sh, group, count, f, cols, scratch.floats.data());
        return;
    }
    const uint32_t bands = runner ? runner->Bands() : 1;
    const int64_t pixels = static_cast<int64_t>(f.n) * f.m;
    if (bands <= 1 || pixels < kBandedGroupPixels) {
        EnsureSize(scratch.floats, rowFloats);
        if (!scratch.rowCache)
            scratch.rowCache = std::make_shared<RowCache>();
        ShadeRows(sh, group, count, f, cols, scratch.floats.data(), 0, 1, scratch.rowCache.get());
        return;
    }
    // Each band steps its own copy of the triangles' row state.
    EnsureSize(scratch.floats, rowFloats * bands);
    static thread_local std::vector<std::vector<PathTriangle>> copies;
    copies.resize(bands);
    for (uint32_t b = 0; b < bands; ++b)
        copies[b].assign(group, group + count);
    // The copies belong to this thread: the jobs reach them through a pointer.
    std::vector<PathTriangle>* own = copies.data();
    float* memory = scratch.floats.data();
    runner->Run([&sh, &f, &cols, own, memory, rowFloats, count, bands](uint32_t band) {
        ShadeRows(sh, own[band].data(), count, f, cols, memory + rowFloats * band, band, bands,
                  nullptr);
    });
}

// Depth that does not vary over the triangle (or is not tested): shading
// does not depend on where the triangle's planes start.
bool FlatDepth(const Shading& sh, const PathTriangle& tri) {
    return !sh.depthTest || (tri.depth.b == 0.0f && tri.depth.c == 0.0f);
}

// The halves of one rectangle that shade alike with flat depth, over the
// same pixels.
bool StripPair(const Shading& sh, const PathTriangle& a, const PathTriangle& b) {
    const TriangleSetup &sa = a.setup, &sb = b.setup;
    RectanglePair unused;
    return sa.px0 == sb.px0 && sa.px1 == sb.px1 && sa.py0 == sb.py0 && sa.py1 == sb.py1 &&
           FlatDepth(sh, a) && FlatDepth(sh, b) && SameSpanConstants(a, b) &&
           AsRectangle(a, b, unused);
}

bool SameRows(const Footprint& a, const Footprint& b) {
    const size_t m = a.m;
    return a.y0 == b.y0 && a.m == b.m && std::memcmp(a.rowA, b.rowA, m * 4) == 0 &&
           std::memcmp(a.rowB, b.rowB, m * 4) == 0 &&
           std::memcmp(a.rowWeight, b.rowWeight, m * 4) == 0;
}

constexpr size_t kMaxStripRectangles = 64;

// Extends a group of one rectangle (`first` its footprint) with the
// rectangles that follow it to its right over the same rows, with the same
// row footprint and span constants, into a strip; `strip` receives the
// strip's footprint (each rectangle's own columns; the columns between them,
// never shaded, repeat the one before). Returns the strip's end, or `end`
// when no rectangle joins.
size_t FormStrip(const Shading& sh, const std::vector<PathTriangle>& path, size_t begin, size_t end,
                 const Footprint& first, AxisAlignedScratch& scratch, Footprint& strip) {
    if (end - begin != 2 || !StripPair(sh, path[begin], path[begin + 1]))
        return end;
    const TriangleSetup& s0 = path[begin].setup;
    // Per column from first.x0: a and b, weight and dx.
    std::vector<int32_t>& texels = scratch.stripColumns;
    std::vector<float>& weights = scratch.stripWeights;
    auto append = [&](const Footprint& fp) {
        const size_t at = static_cast<size_t>(fp.x0 - first.x0);
        EnsureSize(texels, 2 * (at + fp.n));
        EnsureSize(weights, 2 * (at + fp.n));
        for (uint32_t j = 0; j < fp.n; ++j) {
            texels[2 * (at + j)] = fp.colA[j];
            texels[2 * (at + j) + 1] = fp.colB[j];
            weights[2 * (at + j)] = fp.colWeight[j];
            weights[2 * (at + j) + 1] = fp.dx[j];
        }
    };
    append(first);
    int64_t right = first.x0 + static_cast<int64_t>(first.n) - 1;
    size_t stripEnd = end;
    Footprint fa, fb;
    while (stripEnd + 1 < path.size() && (stripEnd - begin) / 2 < kMaxStripRectangles) {
        const PathTriangle &a = path[stripEnd], &b = path[stripEnd + 1];
        const TriangleSetup& sa = a.setup;
        if (sa.py0 != s0.py0 || sa.py1 != s0.py1 || sa.px0 <= right || !StripPair(sh, a, b) ||
            !SameSpanConstants(path[begin], a))
            break;
        const uint32_t n = static_cast<uint32_t>(sa.px1 - sa.px0 + 1);
        LayOut(fa, sa.px0, n, first.y0, first.m, scratch.candidateInts, scratch.candidateFloats);
        scratch.footprintCache->Compute(sh, a, fa);
        LayOut(fb, sa.px0, n, first.y0, first.m, scratch.pairInts, scratch.pairFloats);
        scratch.footprintCache->Compute(sh, b, fb);
        if (!SameFootprint(fa, fb) || !SameRows(fa, first))
            break;
        // The columns between repeat the last one before them.
        const size_t last = static_cast<size_t>(right - first.x0);
        const size_t next = static_cast<size_t>(sa.px0 - first.x0);
        EnsureSize(texels, 2 * next);
        EnsureSize(weights, 2 * next);
        for (size_t x = last + 1; x < next; ++x) {
            texels[2 * x] = texels[2 * last];
            texels[2 * x + 1] = texels[2 * last + 1];
            weights[2 * x] = weights[2 * last];
            weights[2 * x + 1] = weights[2 * last + 1];
        }
        append(fa);
        right = sa.px1;
        stripEnd += 2;
    }
    if (stripEnd == end)
        return end;
    const uint32_t n = static_cast<uint32_t>(right - first.x0 + 1);
    LayOut(strip, first.x0, n, first.y0, first.m, scratch.stripInts, scratch.stripFloats);
    for (uint32_t j = 0; j < n; ++j) {
        strip.colA[j] = texels[2 * static_cast<size_t>(j)];
        strip.colB[j] = texels[2 * static_cast<size_t>(j) + 1];
        strip.colWeight[j] = weights[2 * static_cast<size_t>(j)];
        strip.dx[j] = weights[2 * static_cast<size_t>(j) + 1];
    }
    // Columns past the last repeat it, so that whole vectors read valid texels.
    for (uint32_t j = n; j < strip.stride; ++j) {
        strip.colA[j] = strip.colA[n - 1];
        strip.colB[j] = strip.colB[n - 1];
        strip.colWeight[j] = strip.colWeight[n - 1];
        strip.dx[j] = strip.dx[n - 1];
    }
    std::memcpy(strip.rowA, first.rowA, first.m * sizeof(int32_t));
    std::memcpy(strip.rowB, first.rowB, first.m * sizeof(int32_t));
    std::memcpy(strip.rowWeight, first.rowWeight, first.m * sizeof(float));
    return stripEnd;
}
} // namespace
} // namespace axis_aligned

// ---------------------------------------------------------------------------
// 4. The draw
// ---------------------------------------------------------------------------

bool DrawAxisAligned(const DrawCall& call, const PixelStage& pixels, const RasterSetup& setup,
                     const ScreenVertex* screen, const uint32_t* corners, size_t cornerCount,
                     AxisAlignedScratch& scratch, BandRunner* runner) {
    using namespace axis_aligned;
    Shading sh;
    if (!Eligible(call, pixels, setup, sh))
        return false;
    // Every triangle must suit the path before anything is drawn.
    static thread_local std::vector<PathTriangle> path;
    path.clear();
    for (size_t t = 0; t + 2 < cornerCount; t += 3) {
        TriangleSetup ts;
        if (!SetUpTriangle(screen[corners[t]], screen[corners[t + 1]], screen[corners[t + 2]],
                           setup, ts))
            continue; // nothing to draw
        path.emplace_back();
        if (!Separable(sh, setup, ts, path.back()))
            return false;
    }
    if (!scratch.footprintCache)
        scratch.footprintCache = std::make_shared<FootprintCache>();
    // The edges point into each triangle's own set-up: prepared once the
    // list no longer moves.
    for (PathTriangle& tri : path)
        PrepareRowSpans(tri);
    // Groups: consecutive triangles with the same planes from the same
    // origin, or over the same pixels with the same footprint (the two
    // halves of a rectangle), share their filtered texel rows.
    Footprint footprint, candidate, strip;
    for (size_t begin = 0; begin < path.size();) {
        const TriangleSetup& first = path[begin].setup;
        int64_t x0 = first.px0, x1 = first.px1, y0 = first.py0, y1 = first.py1;
        size_t end = begin + 1;
        bool footprintReady = false;
        // The first triangle's footprint over the group's pixels so far.
        auto firstFootprint = [&] {
            LayOut(footprint, x0, static_cast<uint32_t>(x1 - x0 + 1), y0,
                   static_cast<uint32_t>(y1 - y0 + 1), scratch.footprintInts,
                   scratch.footprintFloats);
            scratch.footprintCache->Compute(sh, path[begin], footprint);
            footprintReady = true;
        };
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
            if (!footprintReady)
                firstFootprint();
            LayOut(candidate, x0, footprint.n, y0, footprint.m, scratch.candidateInts,
                   scratch.candidateFloats);
            scratch.footprintCache->Compute(sh, path[end], candidate);
            if (!SameFootprint(footprint, candidate))
                break;
        }
        if (!footprintReady)
            firstFootprint();
        const size_t stripEnd = FormStrip(sh, path, begin, end, footprint, scratch, strip);
        sh.soleGroup = begin == 0 && std::max(stripEnd, end) == path.size();
        if (stripEnd > end) {
            ShadeGroup(sh, &path[begin], stripEnd - begin, strip, scratch, runner, true);
            begin = stripEnd;
            continue;
        }
        ShadeGroup(sh, &path[begin], end - begin, footprint, scratch, runner);
        begin = end;
    }
    CountDrawPath(DrawPath::AxisAligned);
    return true;
}

uint64_t AxisAlignedDrawCount() {
    return DrawPathCount(DrawPath::AxisAligned);
}

uint64_t AxisAlignedReusedRows() {
    return axis_aligned::ReusedRowCount();
}

} // namespace rb::d3d9::soft
