// Coverage draws: each vertex inside every clipping plane snapped once, the
// triangles of those vertices set up and covered eight at a time, the
// others clipped and covered one by one.

#include "platform/d3d9/soft/cover_draw.h"

#include "platform/d3d9/soft/cover_lanes.h"
#include "platform/d3d9/soft/coverage_mask.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstring>

namespace rb::d3d9::soft {

namespace {

std::atomic<bool> lanesEnabled{true};

bool LanesAvailable() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

// Snapped coordinates the lanes take: below 2^30 sub-pixels, so that their
// differences and the pixel bounds stay within 32 bits. A vertex farther
// out is marked kSnapWide instead of its outcode, and its triangles are set
// up one by one in 64 bits.
constexpr int64_t kLaneLimit = int64_t{1} << 30;
constexpr uint32_t kSnapWide = 32;
// Triangles of at most this many sub-pixels each way, whose bounding box
// holds at most 4 columns and 8 rows of pixels, are covered in the lanes:
// their edge values at those pixels stay below 2^26.
constexpr int32_t kLaneSpan = 16 * static_cast<int32_t>(kSubPixel);
// The clip rectangles the lanes take: within 2^21 pixels of the origin.
constexpr LONG kLaneClip = LONG{1} << 21;

bool ClipFitsLanes(const RECT& clip) {
    return clip.left > -kLaneClip && clip.top > -kLaneClip && clip.right < kLaneClip &&
           clip.bottom < kLaneClip;
}

// The position snapped as CoverTriangle takes it.
SnappedVertex SnapFull(const float* pos, const ViewportTransform& transform, const RECT& clip) {
    ScreenVertex s;
    ToScreenPosition(transform, pos, s);
    return SnapVertex(s, clip);
}

// SnapFull kept in 32 bits, or marked dropped or wide.
void SnapOne(const float* pos, const ViewportTransform& transform, const RECT& clip,
             CoverVertex& out) {
    const SnappedVertex s = SnapFull(pos, transform, clip);
    int32_t& x = out.x;
    int32_t& y = out.y;
    uint32_t& code = out.code;
    out.unused = 0;
    x = y = 0;
    if (s.outcode & kSnapDropped) {
        code = kSnapDropped;
    } else if (s.x >= kLaneLimit || s.x <= -kLaneLimit || s.y >= kLaneLimit || s.y <= -kLaneLimit) {
        code = kSnapWide;
    } else {
        x = static_cast<int32_t>(s.x);
        y = static_cast<int32_t>(s.y);
        code = s.outcode;
    }
}

RB_LANES8 inline __m256i Nonzero(__m256i v) {
    return _mm256_xor_si256(_mm256_cmpeq_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(-1));
}
RB_LANES8 inline uint32_t LaneBits(__m256i m) {
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
}

// std::llround of v (a float times kSubPixel, so exact) lane-wise: the
// truncated value, and one more away from zero when the fraction is at
// least a half. Every step is exact.
RB_LANES8 inline __m256 RoundHalfAway8(__m256 v) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 t = _mm256_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256 fraction = _mm256_andnot_ps(sign, _mm256_sub_ps(v, t));
    const __m256 half = _mm256_cmp_ps(fraction, _mm256_set1_ps(0.5f), _CMP_GE_OQ);
    const __m256 away = _mm256_or_ps(_mm256_and_ps(v, sign), _mm256_set1_ps(1.0f));
    return _mm256_add_ps(t, _mm256_and_ps(half, away));
}

// SnapOne of the positions at pos + stride * i (in floats) for i in
// 0..count, into out[i], eight at a time: the same float operations
// lane-wise, so the same coordinates and codes.
RB_LANES8 void SnapLanes(const float* pos, size_t stride, size_t count,
                         const ViewportTransform& transform, const RECT& clip, CoverVertex* out) {
    static_assert(sizeof(CoverVertex) == 4 * sizeof(float));
    const __m256 one = _mm256_set1_ps(1.0f), sign = _mm256_set1_ps(-0.0f);
    const __m256 vx = _mm256_set1_ps(transform.x), vy = _mm256_set1_ps(transform.y);
    const __m256 halfW = _mm256_set1_ps(transform.halfW), halfH = _mm256_set1_ps(transform.halfH);
    const __m256 minZ = _mm256_set1_ps(transform.minZ);
    const __m256 depthScale = _mm256_set1_ps(transform.depthScale);
    const __m256 maxCoordinate = _mm256_set1_ps(16777216.0f), maxFinite = _mm256_set1_ps(FLT_MAX);
    const __m256 laneLimit = _mm256_set1_ps(static_cast<float>(kLaneLimit));
    const __m256 subPixel = _mm256_set1_ps(static_cast<float>(kSubPixel));
    const int32_t s = static_cast<int32_t>(kSubPixel);
    const __m256i left = _mm256_set1_epi32(clip.left * s);
    const __m256i right = _mm256_set1_epi32((clip.right - 1) * s);
    const __m256i top = _mm256_set1_epi32(clip.top * s);
    const __m256i bottom = _mm256_set1_epi32((clip.bottom - 1) * s);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256 p[4];
        LoadRows(pos + stride * i, stride, p);
        const __m256 px = p[0], py = p[1], pz = p[2], pw = p[3];
        // ToScreenPosition, operation by operation.
        const __m256 invW = _mm256_div_ps(one, pw);
        const __m256 x =
            _mm256_add_ps(vx, _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(px, invW), one), halfW));
        const __m256 y =
            _mm256_add_ps(vy, _mm256_mul_ps(_mm256_sub_ps(one, _mm256_mul_ps(py, invW)), halfH));
        const __m256 z = _mm256_add_ps(minZ, _mm256_mul_ps(_mm256_mul_ps(pz, invW), depthScale));
        // Drawable: coordinates below 2^24 pixels, 1/w and depth finite
        // (comparisons that NaN fails).
        const __m256 drawable = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(_mm256_andnot_ps(sign, x), maxCoordinate, _CMP_LT_OQ),
                          _mm256_cmp_ps(_mm256_andnot_ps(sign, y), maxCoordinate, _CMP_LT_OQ)),
            _mm256_and_ps(_mm256_cmp_ps(_mm256_andnot_ps(sign, invW), maxFinite, _CMP_LE_OQ),
                          _mm256_cmp_ps(_mm256_andnot_ps(sign, z), maxFinite, _CMP_LE_OQ)));
        const __m256 rx = RoundHalfAway8(_mm256_mul_ps(x, subPixel));
        const __m256 ry = RoundHalfAway8(_mm256_mul_ps(y, subPixel));
        const __m256 wide =
            _mm256_or_ps(_mm256_cmp_ps(_mm256_andnot_ps(sign, rx), laneLimit, _CMP_GE_OQ),
                         _mm256_cmp_ps(_mm256_andnot_ps(sign, ry), laneLimit, _CMP_GE_OQ));
        const __m256i keep = _mm256_castps_si256(_mm256_andnot_ps(wide, drawable));
        const __m256i ix = _mm256_and_si256(_mm256_cvttps_epi32(rx), keep);
        const __m256i iy = _mm256_and_si256(_mm256_cvttps_epi32(ry), keep);
        __m256i code = _mm256_or_si256(
            _mm256_or_si256(
                _mm256_and_si256(_mm256_cmpgt_epi32(left, ix), _mm256_set1_epi32(kSnapLeft)),
                _mm256_and_si256(_mm256_cmpgt_epi32(ix, right), _mm256_set1_epi32(kSnapRight))),
            _mm256_or_si256(
                _mm256_and_si256(_mm256_cmpgt_epi32(top, iy), _mm256_set1_epi32(kSnapAbove)),
                _mm256_and_si256(_mm256_cmpgt_epi32(iy, bottom), _mm256_set1_epi32(kSnapBelow))));
        code = _mm256_blendv_epi8(code, _mm256_set1_epi32(kSnapWide), _mm256_castps_si256(wide));
        code = _mm256_blendv_epi8(_mm256_set1_epi32(kSnapDropped), code,
                                  _mm256_castps_si256(drawable));
        const __m256 columns[4] = {_mm256_castsi256_ps(ix), _mm256_castsi256_ps(iy),
                                   _mm256_castsi256_ps(code), _mm256_setzero_ps()};
        float* const rows[8] = {
            reinterpret_cast<float*>(out + i),     reinterpret_cast<float*>(out + i + 1),
            reinterpret_cast<float*>(out + i + 2), reinterpret_cast<float*>(out + i + 3),
            reinterpret_cast<float*>(out + i + 4), reinterpret_cast<float*>(out + i + 5),
            reinterpret_cast<float*>(out + i + 6), reinterpret_cast<float*>(out + i + 7)};
        StoreRows(columns, rows);
    }
    for (; i < count; ++i)
        SnapOne(pos + stride * i, transform, clip, out[i]);
}

// Eight triangles (corner slots idx[k][lane]) set up and covered: those
// that a corner's code drops, that lie past one side, whose bounding box
// within the clip rectangle is empty, that are degenerate or culled cover
// nothing; those of at most kLaneSpan sub-pixels each way whose box holds
// at most 4 columns and 8 rows have each pixel of the box tested against
// their three edges, as CoverTriangle tests them (as many rows as the
// tallest box has). Returns the lanes left to be
// covered one by one (a corner too far out, or a larger triangle).
RB_LANES8 uint32_t CoverLanes(const CoverVertex* vertices, const uint32_t (&idx)[3][8],
                              const RasterSetup& setup, CoverageMask& mask) {
    __m256i X[3], Y[3], O[3];
    for (int k = 0; k < 3; ++k) {
        __m128 rows[8];
        for (int l = 0; l < 8; ++l)
            rows[l] = _mm_loadu_ps(reinterpret_cast<const float*>(&vertices[idx[k][l]]));
        __m256 columns[4];
        TransposeRows(rows, columns);
        X[k] = _mm256_castps_si256(columns[0]);
        Y[k] = _mm256_castps_si256(columns[1]);
        O[k] = _mm256_castps_si256(columns[2]);
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i any = _mm256_or_si256(O[0], _mm256_or_si256(O[1], O[2]));
    const __m256i all = _mm256_and_si256(O[0], _mm256_and_si256(O[1], O[2]));
    // OutcodesMayCover.
    __m256i keep = _mm256_and_si256(
        _mm256_cmpeq_epi32(_mm256_and_si256(any, _mm256_set1_epi32(kSnapDropped)), zero),
        _mm256_cmpeq_epi32(_mm256_and_si256(all, _mm256_set1_epi32(0xF)), zero));
    const __m256i wide =
        _mm256_and_si256(keep, Nonzero(_mm256_and_si256(any, _mm256_set1_epi32(kSnapWide))));
    keep = _mm256_andnot_si256(wide, keep);
    // The pixels whose centres the bounding box holds, within the clip rectangle.
    const __m256i minX = _mm256_min_epi32(X[0], _mm256_min_epi32(X[1], X[2]));
    const __m256i maxX = _mm256_max_epi32(X[0], _mm256_max_epi32(X[1], X[2]));
    const __m256i minY = _mm256_min_epi32(Y[0], _mm256_min_epi32(Y[1], Y[2]));
    const __m256i maxY = _mm256_max_epi32(Y[0], _mm256_max_epi32(Y[1], Y[2]));
    const __m256i roundUp = _mm256_set1_epi32(static_cast<int32_t>(kSubPixel) - 1);
    const __m256i px0 =
        _mm256_max_epi32(_mm256_srai_epi32(_mm256_add_epi32(minX, roundUp), kSubPixelBits),
                         _mm256_set1_epi32(setup.clip.left));
    const __m256i py0 =
        _mm256_max_epi32(_mm256_srai_epi32(_mm256_add_epi32(minY, roundUp), kSubPixelBits),
                         _mm256_set1_epi32(setup.clip.top));
    const __m256i px1 = _mm256_min_epi32(_mm256_srai_epi32(maxX, kSubPixelBits),
                                         _mm256_set1_epi32(setup.clip.right - 1));
    const __m256i py1 = _mm256_min_epi32(_mm256_srai_epi32(maxY, kSubPixelBits),
                                         _mm256_set1_epi32(setup.clip.bottom - 1));
    keep = _mm256_andnot_si256(
        _mm256_or_si256(_mm256_cmpgt_epi32(px0, px1), _mm256_cmpgt_epi32(py0, py1)), keep);
    const __m256i span = _mm256_set1_epi32(kLaneSpan + 1), four = _mm256_set1_epi32(4);
    const __m256i eight = _mm256_set1_epi32(8);
    const __m256i fits =
        _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(span, _mm256_sub_epi32(maxX, minX)),
                                          _mm256_cmpgt_epi32(span, _mm256_sub_epi32(maxY, minY))),
                         _mm256_and_si256(_mm256_cmpgt_epi32(four, _mm256_sub_epi32(px1, px0)),
                                          _mm256_cmpgt_epi32(eight, _mm256_sub_epi32(py1, py0))));
    const uint32_t single = LaneBits(_mm256_or_si256(wide, _mm256_andnot_si256(fits, keep)));
    keep = _mm256_and_si256(keep, fits);
    if (LaneBits(keep) == 0)
        return single;

    // Twice the signed area: clockwise on screen when positive.
    const __m256i area = _mm256_sub_epi32(
        _mm256_mullo_epi32(_mm256_sub_epi32(X[1], X[0]), _mm256_sub_epi32(Y[2], Y[0])),
        _mm256_mullo_epi32(_mm256_sub_epi32(Y[1], Y[0]), _mm256_sub_epi32(X[2], X[0])));
    keep = _mm256_andnot_si256(_mm256_cmpeq_epi32(area, zero), keep);
    if (setup.cullMode == D3DCULL_CCW)
        keep = _mm256_and_si256(keep, _mm256_cmpgt_epi32(area, zero));
    else if (setup.cullMode == D3DCULL_CW)
        keep = _mm256_and_si256(keep, _mm256_cmpgt_epi32(zero, area));
    // A counter-clockwise triangle's edges run the other way round: each
    // edge function negated, its direction reversed for the fill rule.
    const __m256i flip = _mm256_srai_epi32(area, 31);
    __m256i e[3], stepX[3], stepY[3];
    const __m256i rowStart = _mm256_slli_epi32(py0, kSubPixelBits);
    const __m256i columnStart = _mm256_slli_epi32(px0, kSubPixelBits);
    for (int k = 0; k < 3; ++k) {
        const int i = (k + 1) % 3, j = (k + 2) % 3;
        const __m256i dx =
            _mm256_sub_epi32(_mm256_xor_si256(_mm256_sub_epi32(X[j], X[i]), flip), flip);
        const __m256i dy =
            _mm256_sub_epi32(_mm256_xor_si256(_mm256_sub_epi32(Y[j], Y[i]), flip), flip);
        // Top-left fill rule: 0 for top and left edges, -1 otherwise.
        const __m256i topLeft = _mm256_or_si256(
            _mm256_cmpgt_epi32(zero, dy),
            _mm256_and_si256(_mm256_cmpeq_epi32(dy, zero), _mm256_cmpgt_epi32(dx, zero)));
        const __m256i bias = _mm256_xor_si256(topLeft, _mm256_set1_epi32(-1));
        e[k] = _mm256_add_epi32(
            _mm256_sub_epi32(_mm256_mullo_epi32(dx, _mm256_sub_epi32(rowStart, Y[i])),
                             _mm256_mullo_epi32(dy, _mm256_sub_epi32(columnStart, X[i]))),
            bias);
        stepX[k] = _mm256_sub_epi32(zero, _mm256_slli_epi32(dy, kSubPixelBits));
        stepY[k] = _mm256_slli_epi32(dx, kSubPixelBits);
    }
    const __m256i height = _mm256_add_epi32(_mm256_sub_epi32(py1, py0), _mm256_set1_epi32(1));
    alignas(32) int32_t laneHeight[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(laneHeight), _mm256_and_si256(height, keep));
    const int rowCount = *std::max_element(laneHeight, laneHeight + 8);
    // Bit i + 4 j: pixel (px0 + i, py0 + j) lies inside all three edges.
    __m256i bits = zero;
    for (int j = 0; j < rowCount; ++j) {
        __m256i e0 = e[0], e1 = e[1], e2 = e[2];
        for (int i = 0; i < 4; ++i) {
            const __m256i outside =
                _mm256_srai_epi32(_mm256_or_si256(e0, _mm256_or_si256(e1, e2)), 31);
            bits = _mm256_or_si256(
                bits, _mm256_andnot_si256(
                          outside, _mm256_set1_epi32(static_cast<int32_t>(1u << (i + 4 * j)))));
            e0 = _mm256_add_epi32(e0, stepX[0]);
            e1 = _mm256_add_epi32(e1, stepX[1]);
            e2 = _mm256_add_epi32(e2, stepX[2]);
        }
        for (int k = 0; k < 3; ++k)
            e[k] = _mm256_add_epi32(e[k], stepY[k]);
    }
    // Only the box's pixels: (1 << width) - 1 in each of its rows.
    const __m256i width = _mm256_add_epi32(_mm256_sub_epi32(px1, px0), _mm256_set1_epi32(1));
    const __m256i rowBits =
        _mm256_sub_epi32(_mm256_sllv_epi32(_mm256_set1_epi32(1), width), _mm256_set1_epi32(1));
    const __m256i rows = _mm256_srlv_epi32(_mm256_set1_epi32(0x11111111),
                                           _mm256_slli_epi32(_mm256_sub_epi32(eight, height), 2));
    bits = _mm256_and_si256(bits, _mm256_and_si256(keep, _mm256_mullo_epi32(rowBits, rows)));
    alignas(32) uint32_t laneBits[8];
    alignas(32) int32_t laneX[8], laneY[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(laneBits), bits);
    _mm256_store_si256(reinterpret_cast<__m256i*>(laneX), px0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(laneY), py0);
    for (uint32_t covered = LaneBits(Nonzero(bits)); covered != 0; covered &= covered - 1) {
        const int l = __builtin_ctz(covered);
        mask.SetColumns4(laneY[l], laneX[l], laneBits[l]);
    }
    return single;
}

// Eight triangles of a list (their corners' slots from `slots`): bit l of
// `inside`, triangle l's corners lie inside every clipping plane; of
// `clipped`, it is neither that nor all three surely behind the near plane.
// Without a branch on the codes, which follow no pattern.
struct SortedTriangles {
    uint32_t inside, clipped;
};
inline SortedTriangles SortEight(const uint32_t* slots, const uint32_t* codes) {
    uint32_t inside = 0, behind = 0;
    for (uint32_t l = 0; l < 8; ++l) {
        const uint32_t* s = slots + 3 * l;
        const uint32_t ca = codes[s[0]], cb = codes[s[1]], cc = codes[s[2]];
        inside |= uint32_t{((ca | cb | cc) & 0xFFu << kClipNotInside) == 0} << l;
        behind |= ((ca & cb & cc) >> kClipSurelyOutside & 1u) << l;
    }
    return {inside, ~(inside | behind) & 0xFFu};
}

} // namespace

void SetCoverLanesEnabled(bool enabled) {
    lanesEnabled.store(enabled, std::memory_order_relaxed);
}

bool CoverDraw(const CoverDrawInput& in, CoverScratch& scratch, CoverageMask& mask) {
    const RasterSetup& setup = *in.setup;
    const RECT& clip = setup.clip;
    const size_t n = in.processedCount;
    if (scratch.vertices.size() < n)
        scratch.vertices.resize(std::max(n, 2 * scratch.vertices.size()));
    CoverVertex* vertices = scratch.vertices.data();
    const uint32_t* codes = in.codes;
    const bool lanes =
        lanesEnabled.load(std::memory_order_relaxed) && LanesAvailable() && ClipFitsLanes(clip);
    // Every vertex inside the clipping planes snapped once (with the lanes,
    // the others too: the same operations, and never read).
    if (lanes) {
        constexpr size_t kStride = sizeof(ClipVertex) / sizeof(float);
        static_assert(sizeof(ClipVertex) % sizeof(float) == 0);
        SnapLanes(in.processed[0].pos, kStride, n, in.transform, clip, vertices);
    } else {
        for (size_t i = 0; i < n; ++i)
            if (!(codes[i] & 0xFFu << kClipNotInside))
                SnapOne(in.processed[i].pos, in.transform, clip, vertices[i]);
    }

    // One triangle of processed vertices through CoverTriangle.
    auto coverOne = [&](uint32_t s0, uint32_t s1, uint32_t s2) {
        SnappedVertex v[3];
        const uint32_t slot[3] = {s0, s1, s2};
        for (int k = 0; k < 3; ++k) {
            const uint32_t s = slot[k];
            const CoverVertex& c = vertices[s];
            if (c.code & kSnapWide)
                v[k] = SnapFull(in.processed[s].pos, in.transform, clip);
            else
                v[k] = {c.x, c.y, c.code};
        }
        if (OutcodesMayCover(v[0], v[1], v[2]))
            CoverTriangle(v[0], v[1], v[2], setup, mask);
    };
    // Triangles inside every plane, gathered eight at a time.
    uint32_t batch[3][8];
    uint32_t batchCount = 0;
    auto flush = [&] {
        uint32_t single = (1u << batchCount) - 1;
        if (lanes) {
            for (uint32_t l = batchCount; l < 8; ++l) // lanes past the count repeat lane 0
                for (int k = 0; k < 3; ++k)
                    batch[k][l] = batch[k][0];
            single &= CoverLanes(vertices, batch, setup, mask);
        }
        for (; single != 0; single &= single - 1) {
            const int l = __builtin_ctz(single);
            coverOne(batch[0][l], batch[1][l], batch[2][l]);
        }
        batchCount = 0;
    };

    bool assembled = false;
    // A triangle inside every plane waits for seven more.
    auto inside = [&](uint32_t s0, uint32_t s1, uint32_t s2) {
        batch[0][batchCount] = s0;
        batch[1][batchCount] = s1;
        batch[2][batchCount] = s2;
        assembled = true;
        if (++batchCount == 8)
            flush();
    };
    // One outside some plane is clipped first.
    auto outside = [&](uint32_t s0, uint32_t s1, uint32_t s2) {
        const uint32_t ca = codes[s0], cb = codes[s1], cc = codes[s2];
        // All three surely behind the near plane, the first of the
        // clipper's planes: what ClipDecision gives 1 for most often.
        if (ca & cb & cc & 1u << kClipSurelyOutside)
            return;
        if (ClipDecision(ca, cb, cc) == 1)
            return; // wholly outside one plane
        // Only positions: the coverage reads nothing else.
        // Room for whole groups of eight rows for the lanes.
        constexpr uint32_t kRows = (kMaxClippedVertices + 7) / 8 * 8;
        float polygon[kRows][4];
        const uint32_t count = ClipTrianglePositions(in.processed[s0].pos, in.processed[s1].pos,
                                                     in.processed[s2].pos, polygon);
        if (count < 3)
            return;
        assembled = true;
        SnappedVertex v[kMaxClippedVertices];
        if (lanes) {
            // The rows past the polygon repeat its first vertex.
            const uint32_t rows = (count + 7) / 8 * 8;
            for (uint32_t i = count; i < rows; ++i)
                std::memcpy(polygon[i], polygon[0], sizeof(polygon[0]));
            CoverVertex snapped[kRows];
            SnapLanes(polygon[0], 4, rows, in.transform, clip, snapped);
            for (uint32_t i = 0; i < count; ++i) {
                const CoverVertex& c = snapped[i];
                v[i] = c.code & kSnapWide ? SnapFull(polygon[i], in.transform, clip)
                                          : SnappedVertex{c.x, c.y, c.code};
            }
        } else {
            for (uint32_t i = 0; i < count; ++i)
                v[i] = SnapFull(polygon[i], in.transform, clip);
        }
        // The polygon as a fan around its first vertex.
        for (uint32_t i = 1; i + 1 < count; ++i)
            if (OutcodesMayCover(v[0], v[i], v[i + 1]))
                CoverTriangle(v[0], v[i], v[i + 1], setup, mask);
    };
    auto triangle = [&](uint32_t s0, uint32_t s1, uint32_t s2) {
        if (!((codes[s0] | codes[s1] | codes[s2]) & 0xFFu << kClipNotInside))
            inside(s0, s1, s2);
        else
            outside(s0, s1, s2);
    };
    uint32_t t = 0;
    if (in.type == D3DPT_TRIANGLELIST) {
        // Eight triangles' codes at a time: those inside every plane and
        // those that clipping may leave something of.
        for (; t + 8 <= in.primitiveCount; t += 8) {
            const uint32_t* s = in.slots + 3 * size_t{t};
            const SortedTriangles sorted = SortEight(s, codes);
            for (uint32_t m = sorted.inside; m != 0; m &= m - 1) {
                const uint32_t* c = s + 3 * __builtin_ctz(m);
                inside(c[0], c[1], c[2]);
            }
            for (uint32_t m = sorted.clipped; m != 0; m &= m - 1) {
                const uint32_t* c = s + 3 * __builtin_ctz(m);
                outside(c[0], c[1], c[2]);
            }
        }
        for (; t < in.primitiveCount; ++t) {
            const uint32_t* s = in.slots + 3 * size_t{t};
            triangle(s[0], s[1], s[2]);
        }
    } else {
        for (; t < in.primitiveCount; ++t) {
            uint32_t corner[3];
            TriangleCorners(in.type, t, corner);
            triangle(in.slots[corner[0]], in.slots[corner[1]], in.slots[corner[2]]);
        }
    }
    if (batchCount > 0)
        flush();
    return assembled;
}

} // namespace rb::d3d9::soft
