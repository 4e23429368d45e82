// Clipping in homogeneous clip space.
//
// Triangles are clipped to the view volume's depth range (0 <= z <= w) and,
// for x and y, to a guard band of kGuardBand * w around it: edges inside the
// viewport are never moved by clipping, and the rasteriser's clip rectangle
// removes everything outside the viewport exactly. A small positive bound on
// w keeps the perspective division finite. Attributes are interpolated
// linearly in clip space, which is correct before the division.

#include "platform/d3d9/soft/cover_lanes.h"
#include "platform/d3d9/soft/simd.h"
#include "platform/d3d9/soft/stages.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstring>
#include <limits>

namespace rb::d3d9::soft {

namespace {

constexpr float kMinW = 1.0e-6f;
constexpr int kPlaneCount = 7;

// Signed distance to plane k; inside when >= 0.
inline float Distance(const ClipVertex& v, int plane) {
    const float* p = v.pos;
    switch (plane) {
    case 0:
        return p[2]; // near: z >= 0
    case 1:
        return p[3] - p[2]; // far: z <= w
    case 2:
        return p[3] - kMinW; // w > 0
    case 3:
        return kGuardBand * p[3] - p[0]; // x <= G w
    case 4:
        return kGuardBand * p[3] + p[0]; // x >= -G w
    case 5:
        return kGuardBand * p[3] - p[1];
    default:
        return kGuardBand * p[3] + p[1];
    }
}

void Lerp(const ClipVertex& a, const ClipVertex& b, float t, VaryingMask mask, ClipVertex& out) {
    for (int c = 0; c < 4; ++c)
        out.pos[c] = a.pos[c] + (b.pos[c] - a.pos[c]) * t;
    for (uint32_t left = mask & ((1u << kVaryingCount) - 1); left != 0; left &= left - 1) {
        const int i = __builtin_ctz(left);
        for (int c = 0; c < 4; ++c)
            out.v[i][c] = a.v[i][c] + (b.v[i][c] - a.v[i][c]) * t;
    }
}

// The position and the varyings in `mask`: all that the rest of the draw reads.
void CopyUsed(const ClipVertex& from, VaryingMask mask, ClipVertex& to) {
    std::memcpy(to.pos, from.pos, sizeof(to.pos));
    for (uint32_t left = mask & ((1u << kVaryingCount) - 1); left != 0; left &= left - 1) {
        const int i = __builtin_ctz(left);
        std::memcpy(to.v[i], from.v[i], sizeof(to.v[i]));
    }
}

inline F4 Abs(F4 v) {
    return reinterpret_cast<F4>(reinterpret_cast<U4>(v) &
                                U4{0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu});
}

// Bit i: lane i of `m` has its top bit set.
inline uint32_t SignMask(I4 m) {
#if defined(__SSE2__)
    return static_cast<uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(m)));
#else
    U4 u = reinterpret_cast<U4>(m);
    return (u[0] >> 31) | (u[1] >> 31) << 1 | (u[2] >> 31) << 2 | (u[3] >> 31) << 3;
#endif
}

} // namespace

uint32_t ClipCodes(const ClipVertex& v) {
    // The seven distances of Distance, four lanes at a time (a - b is
    // a + -b exactly), the eighth lane a zero that is inside every set.
    const float* p = v.pos;
    const float g = kGuardBand * p[3];
    const F4 d[2] = {F4{p[2], p[3], p[3], g} - F4{0.0f, p[2], kMinW, p[0]},
                     F4{g, g, g, 0.0f} + F4{p[0], -p[1], p[1], 0.0f}};
    uint32_t codes = 0;
    for (int half = 0; half < 2; ++half) {
        const I4 inside = d[half] >= Splat(0.0f);
        const I4 finite = Abs(d[half]) <= Splat(std::numeric_limits<float>::max());
        const int shift = 4 * half;
        codes |= SignMask(~inside) << (kClipNotInside + shift);
        codes |= SignMask(~(inside & finite)) << (kClipNotSurelyInside + shift);
        codes |= SignMask(finite & ~inside) << (kClipSurelyOutside + shift);
    }
    return codes;
}

namespace {

bool EightLanesAvailable() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

// ClipCodesOf eight vertices at a time, a vertex a lane, for as many whole
// groups of eight as `count` holds; returns how many vertices it did. The
// same operations on the same floats as ClipCodes, lane-wise.
RB_LANES8 size_t ClipCodesOfEight(const ClipVertex* v, size_t count, uint32_t* codes) {
    constexpr size_t kStride = sizeof(ClipVertex) / sizeof(float);
    static_assert(sizeof(ClipVertex) % sizeof(float) == 0);
    const F8 zero = Splat8(0.0f), maxFinite = Splat8(std::numeric_limits<float>::max());
    const U8 magnitude = U8{} + 0x7FFFFFFFu;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256 p[4];
        LoadRows(v[i].pos, kStride, p);
        const F8 x = (F8)p[0], y = (F8)p[1], z = (F8)p[2], w = (F8)p[3];
        const F8 g = Splat8(kGuardBand) * w;
        const F8 d[kPlaneCount] = {z - zero, w - z, w - Splat8(kMinW), g - x, g + x, g + -y, g + y};
        U8 lanes = U8{};
        for (int plane = 0; plane < kPlaneCount; ++plane) {
            const I8 inside = d[plane] >= zero;
            const I8 finite = (F8)((U8)d[plane] & magnitude) <= maxFinite;
            const U8 notInside = (U8)~inside;
            const U8 notSurelyInside = (U8) ~(inside & finite);
            const U8 surelyOutside = (U8)(finite & ~inside);
            const uint32_t bit = 1u << plane;
            lanes |= (notInside & (bit << kClipNotInside)) |
                     (notSurelyInside & (bit << kClipNotSurelyInside)) |
                     (surelyOutside & (bit << kClipSurelyOutside));
        }
        std::memcpy(codes + i, &lanes, sizeof(lanes));
    }
    return i;
}

} // namespace

void ClipCodesOf(const ClipVertex* v, size_t count, uint32_t* codes) {
    size_t i = EightLanesAvailable() ? ClipCodesOfEight(v, count, codes) : 0;
    // Four vertices at a time, a vertex a lane: each plane's distance is
    // the same operation on the same floats as in ClipCodes, so each
    // vertex's codes are the same bits.
    for (; i + 4 <= count; i += 4) {
        const ClipVertex* q = v + i;
        const F4 x = {q[0].pos[0], q[1].pos[0], q[2].pos[0], q[3].pos[0]};
        const F4 y = {q[0].pos[1], q[1].pos[1], q[2].pos[1], q[3].pos[1]};
        const F4 z = {q[0].pos[2], q[1].pos[2], q[2].pos[2], q[3].pos[2]};
        const F4 w = {q[0].pos[3], q[1].pos[3], q[2].pos[3], q[3].pos[3]};
        const F4 g = Splat(kGuardBand) * w;
        const F4 d[kPlaneCount] = {z - Splat(0.0f), w - z, w - Splat(kMinW), g - x, g + x,
                                   g + -y,          g + y};
        U4 lanes = {0, 0, 0, 0};
        for (int plane = 0; plane < kPlaneCount; ++plane) {
            const I4 inside = d[plane] >= Splat(0.0f);
            const I4 finite = Abs(d[plane]) <= Splat(std::numeric_limits<float>::max());
            const U4 notInside = reinterpret_cast<U4>(~inside);
            const U4 notSurelyInside = reinterpret_cast<U4>(~(inside & finite));
            const U4 surelyOutside = reinterpret_cast<U4>(finite & ~inside);
            const uint32_t bit = 1u << plane;
            lanes |= (notInside & (bit << kClipNotInside)) |
                     (notSurelyInside & (bit << kClipNotSurelyInside)) |
                     (surelyOutside & (bit << kClipSurelyOutside));
        }
        std::memcpy(codes + i, &lanes, sizeof(lanes));
    }
    for (; i < count; ++i)
        codes[i] = ClipCodes(v[i]);
}

bool NeedsClipping(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
    for (int plane = 0; plane < kPlaneCount; ++plane)
        if (!(Distance(a, plane) >= 0.0f && Distance(b, plane) >= 0.0f &&
              Distance(c, plane) >= 0.0f))
            return true;
    return false;
}

// Sutherland-Hodgman over the planes in order. The polygon is a list of
// pointers into the three corners and the vertices clipping has made, so a
// vertex that a plane keeps is not copied. A plane that every vertex lies
// inside (at a finite distance) leaves the polygon as it is and is skipped;
// while the polygon is still the triangle, a plane that all three corners lie
// outside (at finite distances) removes it. Both give what clipping against
// the plane would. The vertices written hold the position and the varyings in
// `varyings`; the others are left as they were.
uint32_t ClipTrianglePlaneByPlane(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                                  VaryingMask varyings, ClipVertex* out) {
    ClipVertex made[kPlaneCount * kMaxClippedVertices];
    uint32_t madeCount = 0;
    const ClipVertex* bufferA[kMaxClippedVertices];
    const ClipVertex* bufferB[kMaxClippedVertices];
    const ClipVertex** in = bufferA;
    const ClipVertex** next = bufferB;
    in[0] = &a;
    in[1] = &b;
    in[2] = &c;
    uint32_t count = 3;
    bool triangle = true;
    for (int plane = 0; plane < kPlaneCount && count > 0; ++plane) {
        float d[kMaxClippedVertices];
        bool allInside = true, allOutside = true;
        for (uint32_t i = 0; i < count; ++i) {
            d[i] = Distance(*in[i], plane);
            bool finite = std::isfinite(d[i]);
            allInside = allInside && finite && d[i] >= 0.0f;
            allOutside = allOutside && finite && d[i] < 0.0f;
        }
        if (allInside)
            continue;
        if (triangle && allOutside)
            return 0;
        triangle = false;
        uint32_t outCount = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t j = i + 1 < count ? i + 1 : 0;
            const float dp = d[i], dq = d[j];
            if (!std::isfinite(dp) || !std::isfinite(dq))
                return 0;
            if (dp >= 0.0f)
                next[outCount++] = in[i];
            if ((dp >= 0.0f) != (dq >= 0.0f) && outCount < kMaxClippedVertices) {
                float t = dp / (dp - dq);
                ClipVertex& v = made[madeCount++];
                Lerp(*in[i], *in[j], t, varyings, v);
                next[outCount++] = &v;
            }
            if (outCount >= kMaxClippedVertices)
                break;
        }
        count = outCount;
        const ClipVertex** swap = in;
        in = next;
        next = swap;
    }
    if (count < 3)
        return 0;
    for (uint32_t i = 0; i < count; ++i)
        CopyUsed(*in[i], varyings, out[i]);
    return count;
}

namespace {

// A vertex of the polygon being clipped, with its distances to every plane
// and the planes it lies surely inside and surely outside (bit per plane).
struct Measured {
    F4 d[2]; // Distance to plane k in lane k % 4 of d[k / 4]; lane 7 is 0
    const ClipVertex* v;
    uint32_t inside, outside;
    float At(int plane) const { return d[plane >> 2][plane & 3]; }
};

// The seven distances of Distance four lanes at a time, as ClipCodes finds
// them (a - b is a + -b exactly): the same floats as Distance gives; and
// the planes the position lies surely inside and surely outside. `p` is
// the position's four floats (an array or a vector); `m` a Measured or
// MeasuredPosition.
template <typename Position, typename M>
inline void MeasureDistances(Position p, M& m) {
    const float g = kGuardBand * p[3];
    m.d[0] = F4{p[2], p[3], p[3], g} - F4{0.0f, p[2], kMinW, p[0]};
    m.d[1] = F4{g, g, g, 0.0f} + F4{p[0], -p[1], p[1], 0.0f};
    uint32_t inside = 0, outside = 0;
    for (int half = 0; half < 2; ++half) {
        const I4 nonNegative = m.d[half] >= Splat(0.0f);
        const I4 finite = Abs(m.d[half]) <= Splat(std::numeric_limits<float>::max());
        inside |= SignMask(nonNegative & finite) << (4 * half);
        outside |= SignMask(~nonNegative & finite) << (4 * half);
    }
    m.inside = inside;
    m.outside = outside;
}

inline void Measure(const ClipVertex& v, Measured& m) {
    MeasureDistances(v.pos, m);
    m.v = &v;
}

} // namespace

namespace {

// The polygon loop of the clippers below, over measured vertices (Measured
// or MeasuredPosition): each plane that some vertex is not inside, in
// order, cuts the polygon; make(p, q, t, m) measures into m the vertex a
// fraction t of the way from p to q. `measured` holds the triangle's three
// corners and room for kPlaneCount * kMaxClippedVertices more. Returns the
// polygon's vertex count (0 when nothing is left) with its vertices in
// `*polygon`, which points into one of the two buffers.
template <typename M, typename Make>
uint32_t ClipMeasured(M* measured, const M** bufferA, const M** bufferB, Make&& make,
                      const M*** polygon) {
    uint32_t madeCount = 0;
    const M** in = bufferA;
    const M** next = bufferB;
    in[0] = &measured[0];
    in[1] = &measured[1];
    in[2] = &measured[2];
    uint32_t count = 3;
    const uint32_t allPlanes = (1u << kPlaneCount) - 1;
    uint32_t allInside = measured[0].inside & measured[1].inside & measured[2].inside;
    // While the polygon is the triangle, a plane all three lie surely
    // outside of removes it.
    const uint32_t allOutside = measured[0].outside & measured[1].outside & measured[2].outside;
    bool triangle = true;
    for (int plane = 0; count > 0; ++plane) {
        // The next plane, from this one on, that some vertex is not inside.
        const uint32_t left = ~allInside & allPlanes & (~0u << plane);
        if (left == 0)
            break;
        plane = __builtin_ctz(left);
        if (triangle && (allOutside >> plane & 1))
            return 0;
        triangle = false;
        uint32_t outCount = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t j = i + 1 < count ? i + 1 : 0;
            const float dp = in[i]->At(plane), dq = in[j]->At(plane);
            if (!std::isfinite(dp) || !std::isfinite(dq))
                return 0;
            if (dp >= 0.0f)
                next[outCount++] = in[i];
            if ((dp >= 0.0f) != (dq >= 0.0f) && outCount < kMaxClippedVertices) {
                const float t = dp / (dp - dq);
                M& m = measured[3 + madeCount++];
                make(*in[i], *in[j], t, m);
                next[outCount++] = &m;
            }
            if (outCount >= kMaxClippedVertices)
                break;
        }
        count = outCount;
        const M** swap = in;
        in = next;
        next = swap;
        allInside = allPlanes;
        for (uint32_t i = 0; i < count; ++i)
            allInside &= in[i]->inside;
    }
    if (count < 3)
        return 0;
    *polygon = in;
    return count;
}

} // namespace

// ClipTrianglePlaneByPlane with each vertex's distances found once, when
// the vertex is made, rather than at every plane, and the planes that every
// vertex lies inside passed over together: the same arithmetic on the same
// values, so the same polygon bit for bit.
uint32_t ClipTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                      VaryingMask varyings, ClipVertex* out) {
    ClipVertex made[kPlaneCount * kMaxClippedVertices];
    Measured measured[3 + kPlaneCount * kMaxClippedVertices];
    const Measured* bufferA[kMaxClippedVertices];
    const Measured* bufferB[kMaxClippedVertices];
    Measure(a, measured[0]);
    Measure(b, measured[1]);
    Measure(c, measured[2]);
    uint32_t madeCount = 0;
    const Measured** polygon = nullptr;
    const uint32_t count = ClipMeasured(
        measured, bufferA, bufferB,
        [&](const Measured& p, const Measured& q, float t, Measured& m) {
            ClipVertex& v = made[madeCount++];
            Lerp(*p.v, *q.v, t, varyings, v);
            Measure(v, m);
        },
        &polygon);
    for (uint32_t i = 0; i < count; ++i)
        CopyUsed(*polygon[i]->v, varyings, out[i]);
    return count;
}

namespace {

// A position of the polygon being clipped, with what Measure finds for it.
struct MeasuredPosition {
    F4 d[2];
    F4 p;
    uint32_t inside, outside;
    float At(int plane) const { return d[plane >> 2][plane & 3]; }
};

inline void MeasurePosition(F4 p, MeasuredPosition& m) {
    MeasureDistances(p, m);
    m.p = p;
}

} // namespace

// ClipTriangle's loop over positions of 16 bytes instead of whole vertices:
// the same distances, the same interpolation lane by lane (a + (b - a) t),
// so the same positions bit for bit.
uint32_t ClipTrianglePositions(const float* a, const float* b, const float* c, float (*out)[4]) {
    MeasuredPosition measured[3 + kPlaneCount * kMaxClippedVertices];
    const MeasuredPosition* bufferA[kMaxClippedVertices];
    const MeasuredPosition* bufferB[kMaxClippedVertices];
    MeasurePosition(LoadF4(a), measured[0]);
    MeasurePosition(LoadF4(b), measured[1]);
    MeasurePosition(LoadF4(c), measured[2]);
    const MeasuredPosition** polygon = nullptr;
    const uint32_t count = ClipMeasured(
        measured, bufferA, bufferB,
        [](const MeasuredPosition& p, const MeasuredPosition& q, float t, MeasuredPosition& m) {
            MeasurePosition(p.p + (q.p - p.p) * Splat(t), m);
        },
        &polygon);
    for (uint32_t i = 0; i < count; ++i)
        StoreF4(out[i], polygon[i]->p);
    return count;
}

bool ClipLine(const ClipVertex& a, const ClipVertex& b, VaryingMask varyings, ClipVertex out[2]) {
    // The part of the segment inside every plane: [lo, hi] of a + t (b - a).
    float lo = 0.0f, hi = 1.0f;
    for (int plane = 0; plane < kPlaneCount; ++plane) {
        const float da = Distance(a, plane), db = Distance(b, plane);
        if (da < 0.0f && db < 0.0f)
            return false;
        if (da < 0.0f)
            lo = std::max(lo, da / (da - db));
        else if (db < 0.0f)
            hi = std::min(hi, da / (da - db));
    }
    if (lo > hi)
        return false;
    if (lo > 0.0f)
        Lerp(a, b, lo, varyings, out[0]);
    else
        out[0] = a;
    if (hi < 1.0f)
        Lerp(a, b, hi, varyings, out[1]);
    else
        out[1] = b;
    return true;
}

bool PointVisible(const ClipVertex& p) {
    const float* v = p.pos;
    return v[3] > kMinW && v[2] >= 0.0f && v[2] <= v[3] && std::fabs(v[0]) <= v[3] &&
           std::fabs(v[1]) <= v[3];
}

} // namespace rb::d3d9::soft
