// Clipping in homogeneous clip space.
//
// Triangles are clipped to the view volume's depth range (0 <= z <= w) and,
// for x and y, to a guard band of kGuardBand * w around it: edges inside the
// viewport are never moved by clipping, and the rasteriser's clip rectangle
// removes everything outside the viewport exactly. A small positive bound on
// w keeps the perspective division finite. Attributes are interpolated
// linearly in clip space, which is correct before the division.

#include "platform/d3d9/soft/stages.h"

#include <cmath>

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
    for (uint32_t i = 0; i < kVaryingCount; ++i) {
        if (!(mask & (1u << i)))
            continue;
        for (int c = 0; c < 4; ++c)
            out.v[i][c] = a.v[i][c] + (b.v[i][c] - a.v[i][c]) * t;
    }
}

} // namespace

bool NeedsClipping(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
    for (int plane = 0; plane < kPlaneCount; ++plane)
        if (!(Distance(a, plane) >= 0.0f && Distance(b, plane) >= 0.0f &&
              Distance(c, plane) >= 0.0f))
            return true;
    return false;
}

uint32_t ClipTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                      VaryingMask varyings, ClipVertex* out) {
    ClipVertex bufferA[kMaxClippedVertices], bufferB[kMaxClippedVertices];
    ClipVertex* in = bufferA;
    ClipVertex* next = bufferB;
    in[0] = a;
    in[1] = b;
    in[2] = c;
    uint32_t count = 3;
    for (int plane = 0; plane < kPlaneCount && count > 0; ++plane) {
        uint32_t outCount = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const ClipVertex& p = in[i];
            const ClipVertex& q = in[(i + 1) % count];
            float dp = Distance(p, plane), dq = Distance(q, plane);
            if (!std::isfinite(dp) || !std::isfinite(dq))
                return 0;
            if (dp >= 0.0f)
                next[outCount++] = p;
            if ((dp >= 0.0f) != (dq >= 0.0f) && outCount < kMaxClippedVertices) {
                float t = dp / (dp - dq);
                Lerp(p, q, t, varyings, next[outCount++]);
            }
            if (outCount >= kMaxClippedVertices)
                break;
        }
        count = outCount;
        ClipVertex* swap = in;
        in = next;
        next = swap;
    }
    if (count < 3)
        return 0;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = in[i];
    return count;
}

} // namespace rb::d3d9::soft
