// Triangle rasterisation into 2x2 pixel quads.
//
// Rules followed:
// - Pixel centres lie at integer screen coordinates.
// - Vertex positions are snapped to 1/256 pixel; edge functions are exact
//   64-bit integers, so coverage never depends on rounding.
// - Top-left fill rule: a pixel centre exactly on an edge belongs to the
//   triangle only if that edge is a top edge (horizontal, the triangle below
//   it) or a left edge; two triangles sharing an edge never both cover, nor
//   both miss, a pixel on it.
// - Culling by screen winding: with y pointing down, D3DCULL_CCW removes
//   triangles whose vertices run counter-clockwise on screen.
// - Depth is interpolated linearly in screen space; every other attribute
//   perspective-correctly (interpolate a/w and 1/w, divide per pixel).
// Quads keep all four lanes (pixels outside the triangle get extrapolated
// attributes) so that the pixel stage can take derivatives.

#include "platform/d3d9/soft/coverage_mask.h"
#include "platform/d3d9/soft/simd.h"
#include "platform/d3d9/soft/stages.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rb::d3d9::soft {

namespace {

// Snapped coordinates stay within +-2^24 pixels: edge products fit in 64 bits.
constexpr float kMaxCoordinate = 16777216.0f;

// floor(a / 2^kSubPixelBits): the arithmetic shift rounds towards minus infinity.
inline int64_t FloorToPixel(int64_t a) {
    return a >> kSubPixelBits;
}

// std::llround of a float times kSubPixel (so |x| < 2^32 with at most 24
// significant bits): |x| + 0.5 is exact in double, and truncating it is its
// floor. Exact, without a library call and without a branch on the
// fraction, which a triangle's vertices make unpredictable.
inline int64_t RoundHalfAway(double x) {
    int64_t magnitude = static_cast<int64_t>(std::fabs(x) + 0.5);
    return x < 0.0 ? -magnitude : magnitude;
}

// The least and greatest of three, without a loop over a list.
inline int64_t Min3(int64_t a, int64_t b, int64_t c) {
    return std::min(std::min(a, b), c);
}
inline int64_t Max3(int64_t a, int64_t b, int64_t c) {
    return std::max(std::max(a, b), c);
}

// Whether a snapped position can be drawn: finite and representable.
inline bool Drawable(const ScreenVertex& v) {
    return std::fabs(v.x) < kMaxCoordinate && std::fabs(v.y) < kMaxCoordinate &&
           std::isfinite(v.invW) && std::isfinite(v.z);
}

// The coverage part of the set-up from snapped positions: the bounding box
// within the clip rectangle, winding and culling, the edges in clockwise
// order (vertices 1 and 2 of X, Y swapped for a counter-clockwise triangle).
// False when the triangle covers nothing.
inline bool SetUpSnapped(int64_t X[3], int64_t Y[3], const RasterSetup& setup, TriangleSetup& out) {
    // Pixels whose centres the triangle's bounding box holds, within the
    // clip rectangle: first, as most small triangles of a large scene lie
    // outside it.
    int64_t minX = Min3(X[0], X[1], X[2]), maxX = Max3(X[0], X[1], X[2]);
    int64_t minY = Min3(Y[0], Y[1], Y[2]), maxY = Max3(Y[0], Y[1], Y[2]);
    out.px0 = std::max<int64_t>(FloorToPixel(minX + kSubPixel - 1), setup.clip.left);
    out.py0 = std::max<int64_t>(FloorToPixel(minY + kSubPixel - 1), setup.clip.top);
    out.px1 = std::min<int64_t>(FloorToPixel(maxX), setup.clip.right - 1);
    out.py1 = std::min<int64_t>(FloorToPixel(maxY), setup.clip.bottom - 1);
    if (out.px0 > out.px1 || out.py0 > out.py1)
        return false;

    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area == 0)
        return false;
    bool clockwise = area > 0;
    // Culling by screen winding.
    if ((setup.cullMode == D3DCULL_CCW && !clockwise) ||
        (setup.cullMode == D3DCULL_CW && clockwise))
        return false;
    out.clockwise = clockwise;
    if (!clockwise) { // one orientation from here on: inside is positive
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
    }

    // Edge k lies opposite vertex k. Top-left fill rule through the bias.
    for (int k = 0; k < 3; ++k) {
        int i = (k + 1) % 3, j = (k + 2) % 3;
        TriangleEdge& e = out.edge[k];
        e.xa = X[i];
        e.ya = Y[i];
        e.dx = X[j] - X[i];
        e.dy = Y[j] - Y[i];
        bool topLeft = e.dy < 0 || (e.dy == 0 && e.dx > 0);
        e.bias = topLeft ? 0 : -1;
    }
    return true;
}

// SetUpTriangle without the attribute-plane fields (fx0 .. det), for
// triangles whose pixels need no interpolated value.
bool SetUpCoverage(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                   const RasterSetup& setup, TriangleSetup& out) {
    const ScreenVertex* v[3] = {&a, &b, &c};
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        // Non-finite or unrepresentable positions: the triangle is dropped.
        if (!Drawable(*v[i]))
            return false;
        X[i] = RoundHalfAway(static_cast<double>(v[i]->x) * kSubPixel);
        Y[i] = RoundHalfAway(static_cast<double>(v[i]->y) * kSubPixel);
    }
    if (!SetUpSnapped(X, Y, setup, out))
        return false;
    out.provoking = v[0];
    if (!out.clockwise)
        std::swap(v[1], v[2]);
    for (int i = 0; i < 3; ++i)
        out.v[i] = v[i];
    return true;
}

// Attribute planes are set up in double precision from the exact snapped
// positions (the edges hold them: edge 2 runs from vertex 0 to vertex 1,
// edge 1 from vertex 2 to vertex 0) and evaluated in float relative to
// vertex 0.
void SetUpPlanes(TriangleSetup& ts) {
    const TriangleEdge& e01 = ts.edge[2];
    const TriangleEdge& e20 = ts.edge[1];
    ts.fx0 = static_cast<double>(e01.xa) / kSubPixel;
    ts.fy0 = static_cast<double>(e01.ya) / kSubPixel;
    ts.ex1 = static_cast<double>(e01.dx) / kSubPixel;
    ts.ey1 = static_cast<double>(e01.dy) / kSubPixel;
    ts.ex2 = static_cast<double>(-e20.dx) / kSubPixel;
    ts.ey2 = static_cast<double>(-e20.dy) / kSubPixel;
    ts.det = ts.ex1 * ts.ey2 - ts.ex2 * ts.ey1;
}

} // namespace

bool SetUpTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                   const RasterSetup& setup, TriangleSetup& out) {
    if (!SetUpCoverage(a, b, c, setup, out))
        return false;
    SetUpPlanes(out);
    return true;
}

namespace {

// A row of quads whose top pixel row is qy, against the triangle's rows
// py0..py1: the lanes that lie in them (bit i lane i) and which of the two
// pixel rows lie outside (bit 0 the top, bit 1 the bottom).
struct QuadRowClip {
    uint8_t lanes;
    uint32_t rowsOutside;
};
inline QuadRowClip ClipQuadRow(int64_t qy, int64_t py0, int64_t py1) {
    QuadRowClip c{0xF, 0};
    if (qy < py0) {
        c.lanes &= 0xC;
        c.rowsOutside |= 1;
    }
    if (qy + 1 > py1) {
        c.lanes &= 0x3;
        c.rowsOutside |= 2;
    }
    return c;
}

// Calls emit(qx, qy, mask) for each 2x2 quad of the triangle that covers a
// pixel, row of quads by row of quads, left to right: qx, qy are the quad's
// top-left pixel, mask bit i its lane i (top-left, top-right, bottom-left,
// bottom-right).
template <typename Emit>
void WalkQuads(const TriangleSetup& ts, const RasterSetup& setup, Emit&& emit) {
    const TriangleEdge* edge = ts.edge;
    const int64_t px0 = ts.px0, py0 = ts.py0, px1 = ts.px1, py1 = ts.py1;
    const int64_t qx0 = px0 & ~int64_t{1}, qy0 = py0 & ~int64_t{1};
    // Edge functions step exactly from quad to quad along a row.
    int64_t stepX[3], stepY[3], bias[3];
    // Per edge, 3 when its value does not grow to the right: once such an
    // edge excludes a quad's left column, it excludes the rest of the row.
    uint64_t closesRow[3];
    for (int k = 0; k < 3; ++k) {
        stepX[k] = -edge[k].dy * kSubPixel;
        stepY[k] = edge[k].dx * kSubPixel;
        bias[k] = edge[k].bias;
        closesRow[k] = stepX[k] <= 0 ? 3 : 0;
    }
    for (int64_t qy = qy0; qy <= py1; qy += 2) {
        if (setup.bandCount > 1 &&
            static_cast<uint32_t>((qy / kBandRows) % setup.bandCount) != setup.band)
            continue; // another band's rows (qy >= 0: the clip rectangle starts at 0 or more)
        int64_t rowBase[3];
        for (int k = 0; k < 3; ++k)
            rowBase[k] = edge[k].At(qx0, qy) + bias[k];
        const QuadRowClip rowClip = ClipQuadRow(qy, py0, py1);
        const uint8_t rowMask = rowClip.lanes;
        const uint64_t rowsOutside = rowClip.rowsOutside;
        for (int64_t qx = qx0; qx <= px1; qx += 2) {
            // Edge values at the quad's four centres, from the row's running
            // value. Sign bits instead of branches: which pixels an edge
            // excludes follows no pattern the processor could predict.
            uint64_t outside = 0, closed = rowsOutside;
            for (int k = 0; k < 3; ++k) {
                int64_t e0 = rowBase[k];
                rowBase[k] += 2 * stepX[k];
                int64_t e1 = e0 + stepX[k], e2 = e0 + stepY[k], e3 = e1 + stepY[k];
                uint64_t s0 = static_cast<uint64_t>(e0) >> 63, s2 = static_cast<uint64_t>(e2) >> 63;
                outside |= s0 | (static_cast<uint64_t>(e1) >> 63) << 1 | s2 << 2 |
                           (static_cast<uint64_t>(e3) >> 63) << 3;
                closed |= (s0 | s2 << 1) & closesRow[k];
            }
            uint8_t mask = rowMask & static_cast<uint8_t>(~outside);
            if (qx < px0)
                mask &= 0xA; // left column outside the clip rectangle
            if (qx + 1 > px1)
                mask &= 0x5;
            if (mask) {
                emit(qx, qy, mask);
            } else if (closed == 3 && setup.endRowsEarly) {
                break; // both pixel rows end here: the rest of the row is empty
            }
        }
    }
}

// Bit i: lane i of `v` has its top bit set (is negative as a signed value).
inline uint32_t SignBits(U4 v) {
#if defined(__SSE2__)
    return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(reinterpret_cast<__m128i>(v))));
#else
    return (v[0] >> 31) | (v[1] >> 31) << 1 | (v[2] >> 31) << 2 | (v[3] >> 31) << 3;
#endif
}

// Whether every edge value the walk reads lies within 32 bits: the pixels
// it reads span the quads of the clipped bounding box, and an edge
// function, being linear, is largest in magnitude at a corner of them.
// (Values stepped past the last quad of a row wrap, unread.)
bool EdgesFit32Bits(const TriangleSetup& ts) {
    constexpr int64_t kLimit = (int64_t{1} << 31) - 2; // the -1 bias included
    const int64_t xs[2] = {ts.px0 & ~int64_t{1}, ts.px1 | 1};
    const int64_t ys[2] = {ts.py0 & ~int64_t{1}, ts.py1 | 1};
    for (const TriangleEdge& e : ts.edge)
        for (int64_t x : xs)
            for (int64_t y : ys) {
                int64_t value = e.At(x, y);
                if (value > kLimit || value < -kLimit)
                    return false;
            }
    return true;
}

// WalkQuads for triangles whose edge values fit 32 bits: the quad's four
// pixels of each edge in one four-lane vector (wrapping unsigned
// arithmetic, signs read from the top bit), stepped by one addition per
// quad. The same quads and masks as WalkQuads.
template <typename Emit>
void WalkQuads32(const TriangleSetup& ts, const RasterSetup& setup, Emit&& emit) {
    const TriangleEdge* edge = ts.edge;
    const int64_t px0 = ts.px0, py0 = ts.py0, px1 = ts.px1, py1 = ts.py1;
    const int64_t qx0 = px0 & ~int64_t{1}, qy0 = py0 & ~int64_t{1};
    U4 lanes[3], stepQuad[3], closesRow[3];
    for (int k = 0; k < 3; ++k) {
        uint32_t stepX = static_cast<uint32_t>(-edge[k].dy * kSubPixel);
        uint32_t stepY = static_cast<uint32_t>(edge[k].dx * kSubPixel);
        uint32_t bias = static_cast<uint32_t>(edge[k].bias);
        lanes[k] = U4{0, stepX, stepY, stepX + stepY} + bias;
        stepQuad[k] = U4{1, 1, 1, 1} * (2 * stepX);
        // As in WalkQuads: an edge not growing to the right closes the row.
        uint32_t closes = -edge[k].dy <= 0 ? ~0u : 0u;
        closesRow[k] = U4{closes, closes, closes, closes};
    }
    for (int64_t qy = qy0; qy <= py1; qy += 2) {
        if (setup.bandCount > 1 &&
            static_cast<uint32_t>((qy / kBandRows) % setup.bandCount) != setup.band)
            continue;
        U4 e[3];
        for (int k = 0; k < 3; ++k)
            e[k] = lanes[k] + static_cast<uint32_t>(edge[k].At(qx0, qy));
        const QuadRowClip rowClip = ClipQuadRow(qy, py0, py1);
        const uint8_t rowMask = rowClip.lanes;
        const uint32_t rowsOutside = rowClip.rowsOutside;
        for (int64_t qx = qx0; qx <= px1; qx += 2) {
            uint32_t outside = SignBits(e[0] | e[1] | e[2]);
            uint32_t closing =
                SignBits((e[0] & closesRow[0]) | (e[1] & closesRow[1]) | (e[2] & closesRow[2]));
            for (int k = 0; k < 3; ++k)
                e[k] += stepQuad[k];
            uint8_t mask = rowMask & static_cast<uint8_t>(~outside);
            if (qx < px0)
                mask &= 0xA;
            if (qx + 1 > px1)
                mask &= 0x5;
            if (mask) {
                emit(qx, qy, mask);
            } else if ((rowsOutside | (closing & 1) | (closing >> 1 & 2)) == 3) {
                break; // the left pixels of both rows are excluded (lanes 0 and 2)
            }
        }
    }
}

// Walks the triangle's quads, in 32 bits when the edge values fit and the
// fast paths are on.
template <typename Emit>
void WalkTriangle(const TriangleSetup& ts, const RasterSetup& setup, Emit&& emit) {
    if (setup.endRowsEarly && EdgesFit32Bits(ts))
        WalkQuads32(ts, setup, emit);
    else
        WalkQuads(ts, setup, emit);
}

// What the pixels of one triangle interpolate: depth for a depth test, the
// channels the pixel stage reads (perspective-correct through 1/w), and the
// provoking vertex's colours for flat shading.
class Interpolants {
public:
    // Whether pixels of draws set up so need any value but their coverage.
    static bool Needed(const RasterSetup& setup) {
        if (setup.depth)
            return true;
        if (!setup.varyings)
            return false;
        for (uint32_t i = 0; i < kVaryingCount; ++i)
            if ((setup.varyings & (1u << i)) && (setup.channels[i] || setup.flatShading))
                return true;
        return false;
    }

    Interpolants(const TriangleSetup& ts, const RasterSetup& setup, QuadBatch& batch)
        : fx0_(ts.fx0), fy0_(ts.fy0), setup_(setup), batch_(batch) {
        const ScreenVertex* const* v = ts.v;
        uint32_t varyings = setup.varyings;
        if (setup.flatShading)
            for (uint32_t i = 0; i < 2; ++i)
                if (varyings & (1u << i))
                    for (int c = 0; c < 4; ++c)
                        flat_[i][c] = ts.provoking->v[i][c] / ts.provoking->invW;
        // Depth only for a depth test; 1/w only for attributes to divide.
        if (setup.depth)
            depth_ = ts.Plane(v[0]->z, v[1]->z, v[2]->z);
        for (uint32_t i = 0; i < kVaryingCount; ++i) {
            if (!(varyings & (1u << i)) || (setup.flatShading && i <= kVaryingColor1))
                continue;
            for (uint32_t ch = 0; ch < 4; ++ch) {
                if (!(setup.channels[i] & (1u << ch)))
                    continue;
                planes_[count_] = ts.Plane(v[0]->v[i][ch], v[1]->v[i][ch], v[2]->v[i][ch]);
                outputs_[count_++] = batch.v[i][ch];
            }
        }
        if (count_)
            w_ = ts.Plane(v[0]->invW, v[1]->invW, v[2]->invW);
    }

    // The quad's four pixels at once: positions relative to vertex 0, 1/w,
    // then each attribute channel, into lanes l0 .. l0 + 3 of the batch.
    void Store(uint32_t l0, int64_t qx, int64_t qy) const {
        const float dxLeft = static_cast<float>(static_cast<double>(qx) - fx0_);
        const float dxRight = static_cast<float>(static_cast<double>(qx + 1) - fx0_);
        const float dyTop = static_cast<float>(static_cast<double>(qy) - fy0_);
        const float dyBottom = static_cast<float>(static_cast<double>(qy + 1) - fy0_);
        const F4 dx = {dxLeft, dxRight, dxLeft, dxRight};
        const F4 dy = {dyTop, dyTop, dyBottom, dyBottom};
        if (setup_.depth)
            StoreF4(&batch_.depth[l0],
                    Splat(depth_.a) + Splat(depth_.b) * dx + Splat(depth_.c) * dy);
        if (count_) {
            F4 invW = Splat(w_.a) + Splat(w_.b) * dx + Splat(w_.c) * dy;
            F4 w = Select(invW != Splat(0.0f), Splat(1.0f) / invW, Splat(0.0f));
            for (uint32_t k = 0; k < count_; ++k) {
                const AttributePlane& p = planes_[k];
                StoreF4(outputs_[k] + l0, (Splat(p.a) + Splat(p.b) * dx + Splat(p.c) * dy) * w);
            }
        }
        if (setup_.flatShading)
            for (uint32_t i = 0; i < 2; ++i)
                if (setup_.varyings & (1u << i))
                    for (int ch = 0; ch < 4; ++ch)
                        StoreF4(&batch_.v[i][ch][l0], Splat(flat_[i][ch]));
    }

private:
    double fx0_, fy0_;
    const RasterSetup& setup_;
    QuadBatch& batch_;
    float flat_[2][4] = {};
    AttributePlane depth_{0, 0, 0}, w_{0, 0, 0};
    AttributePlane planes_[kVaryingCount * 4];
    float* outputs_[kVaryingCount * 4];
    uint32_t count_ = 0;
};

// Adds a quad's position and coverage to the batch; returns its first lane.
inline uint32_t AddQuad(QuadBatch& batch, int64_t qx, int64_t qy, uint8_t mask, bool front) {
    uint32_t q = batch.quadCount++;
    batch.x[q] = static_cast<int32_t>(qx);
    batch.y[q] = static_cast<int32_t>(qy);
    batch.coverage[q] = mask;
    batch.frontFace[q] = front;
    return q * 4;
}

inline void ShadeWhenFull(QuadBatch& batch, QuadSink& sink) {
    if (batch.quadCount == kQuadsPerBatch) {
        sink.Shade(batch);
        batch.quadCount = 0;
    }
}

} // namespace

namespace {

// floor(n / d) for d > 0.
inline int64_t FloorDiv(int64_t n, int64_t d) {
    int64_t q = n / d;
    return q - (n % d != 0 && n < 0);
}

// floor(n / d) for d > 0 and |n| < 2^51 whose quotient lies within
// 2^43, given inverse = 1.0 / d: the product is within a 2^-8 of the
// quotient, so its floor is off by at most one, which the remainder
// corrects. n = q d + r with 0 <= r < d.
struct FloorDivision {
    int64_t q, r;
};
inline FloorDivision DivideFloor(int64_t n, int64_t d, double inverse) {
    const double estimate = static_cast<double>(n) * inverse;
    int64_t q = static_cast<int64_t>(estimate);
    q -= static_cast<double>(q) > estimate; // truncation to floor
    int64_t r = n - q * d;
    if (r < 0) {
        --q;
        r += d;
    } else if (r >= d) {
        ++q;
        r -= d;
    }
    return {q, r};
}

// floor(n / d) for n stepping by a fixed amount, d > 0, moved on exactly
// without a division per step.
struct FloorStepper {
    int64_t q, r, d, stepQ, stepR;
    double inverse;
    void Start(int64_t n, int64_t divisor) {
        d = divisor;
        inverse = 1.0 / static_cast<double>(d);
        FloorDivision f = DivideFloor(n, d, inverse);
        q = f.q;
        r = f.r;
    }
    void SetStep(int64_t step) {
        FloorDivision f = DivideFloor(step, d, inverse);
        stepQ = f.q;
        stepR = f.r;
    }
    void Next() {
        q += stepQ;
        r += stepR;
        const int64_t carry = r >= d;
        q += carry;
        r -= d & -carry;
    }
};

// Whether the span walk's values stay within DivideFloor's bounds:
// snapped vertices within 2^24 sub-pixels, pixel rows and columns within
// 2^16. Then an edge's C below is under 2^51 and its quotients by
// |A| >= kSubPixel under 2^43.
bool SpansFit(const TriangleSetup& ts) {
    constexpr int64_t kVertexLimit = int64_t{1} << 24, kPixelLimit = int64_t{1} << 16;
    for (const TriangleEdge& e : ts.edge)
        if (e.xa >= kVertexLimit || e.xa <= -kVertexLimit || e.ya >= kVertexLimit ||
            e.ya <= -kVertexLimit)
            return false;
    for (int64_t p : {ts.px0, ts.px1, ts.py0, ts.py1})
        if (p >= kPixelLimit || p <= -kPixelLimit)
            return false;
    return true;
}

// Marks the covered pixels of a triangle of at most 16 pixels each way:
// every pixel of each row of its bounding box (at most 17) against the
// three edges, whose values there lie within 2^26.
void CoverSmall(const TriangleSetup& ts, CoverageMask& mask) {
    const int64_t width = ts.px1 - ts.px0 + 1;
    const uint32_t chunks = static_cast<uint32_t>((width + 3) / 4);
    const uint64_t inBox = width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
    I4 lanes[3], chunkStep[3];
    int32_t row[3], rowStep[3];
    for (int k = 0; k < 3; ++k) {
        const TriangleEdge& e = ts.edge[k];
        const int32_t A = static_cast<int32_t>(-e.dy * kSubPixel);
        row[k] = static_cast<int32_t>(e.At(ts.px0, ts.py0) + e.bias);
        rowStep[k] = static_cast<int32_t>(e.dx * kSubPixel);
        lanes[k] = I4{0, A, 2 * A, 3 * A};
        chunkStep[k] = SplatI(4 * A);
    }
    for (int64_t y = ts.py0; y <= ts.py1; ++y) {
        I4 e0 = SplatI(row[0]) + lanes[0], e1 = SplatI(row[1]) + lanes[1],
           e2 = SplatI(row[2]) + lanes[2];
        uint64_t outside = SignBits(reinterpret_cast<U4>(e0 | e1 | e2));
        if (chunks <= 2) {
            // Up to eight pixels, the common case: both chunks, no loop.
            outside |= uint64_t{SignBits(reinterpret_cast<U4>(
                           (e0 + chunkStep[0]) | (e1 + chunkStep[1]) | (e2 + chunkStep[2])))}
                       << 4;
        } else {
            for (uint32_t chunk = 1; chunk < chunks; ++chunk) {
                e0 += chunkStep[0];
                e1 += chunkStep[1];
                e2 += chunkStep[2];
                outside |= uint64_t{SignBits(reinterpret_cast<U4>(e0 | e1 | e2))} << (4 * chunk);
            }
        }
        const uint64_t inside = ~outside & inBox;
        if (inside)
            mask.SetBits(y, ts.px0, inside);
        for (int k = 0; k < 3; ++k)
            row[k] += rowStep[k];
    }
}

// The rows y0..y1 of a triangle bounded on the left by `Lefts` edges and
// on the right by `Rights`, their steppers started at row y0.
template <int Lefts, int Rights>
void CoverRows(const TriangleSetup& ts, const FloorStepper* leftIn, const FloorStepper* rightIn,
               int64_t y0, int64_t y1, CoverageMask& mask) {
    // Local copies, which the compiler keeps in registers across the rows.
    FloorStepper left[Lefts], right[Rights];
    for (int k = 0; k < Lefts; ++k)
        left[k] = leftIn[k];
    for (int k = 0; k < Rights; ++k)
        right[k] = rightIn[k];
    for (int64_t y = y0;; ++y) {
        int64_t x0 = ts.px0, x1 = ts.px1;
        for (int k = 0; k < Lefts; ++k)
            x0 = std::max(x0, -left[k].q);
        for (int k = 0; k < Rights; ++k)
            x1 = std::min(x1, right[k].q);
        if (x0 <= x1)
            mask.SetSpan(y, x0, x1);
        if (y == y1)
            return;
        for (int k = 0; k < Lefts; ++k)
            left[k].Next();
        for (int k = 0; k < Rights; ++k)
            right[k].Next();
    }
}

} // namespace

namespace {

// The clip rectangle's outermost pixel centres in sub-pixels.
struct SnapBounds {
    int64_t left, right, top, bottom;
    explicit SnapBounds(const RECT& clip)
        : left(clip.left * kSubPixel), right((clip.right - 1) * kSubPixel),
          top(clip.top * kSubPixel), bottom((clip.bottom - 1) * kSubPixel) {}
};

inline SnappedVertex Snap(const ScreenVertex& v, const SnapBounds& bounds) {
    if (!Drawable(v))
        return {0, 0, kSnapDropped};
    SnappedVertex s;
    s.x = RoundHalfAway(static_cast<double>(v.x) * kSubPixel);
    s.y = RoundHalfAway(static_cast<double>(v.y) * kSubPixel);
    // Past the clip rectangle's first or last pixel centres: a triangle
    // whose three corners lie past the same one has an empty bounding box.
    s.outcode = (s.x < bounds.left ? kSnapLeft : 0) | (s.x > bounds.right ? kSnapRight : 0) |
                (s.y < bounds.top ? kSnapAbove : 0) | (s.y > bounds.bottom ? kSnapBelow : 0);
    return s;
}

} // namespace

SnappedVertex SnapVertex(const ScreenVertex& v, const RECT& clip) {
    return Snap(v, SnapBounds(clip));
}

void SnapVertices(const ScreenVertex* v, size_t count, const uint32_t* codes, uint32_t skip,
                  const RECT& clip, SnappedVertex* out) {
    const SnapBounds bounds(clip);
    for (size_t i = 0; i < count; ++i)
        if (!codes || !(codes[i] & skip))
            out[i] = Snap(v[i], bounds);
}

void CoverTriangle(const SnappedVertex& a, const SnappedVertex& b, const SnappedVertex& c,
                   const RasterSetup& setup, CoverageMask& mask) {
    if (!OutcodesMayCover(a, b, c))
        return;
    int64_t X[3] = {a.x, b.x, c.x}, Y[3] = {a.y, b.y, c.y};
    TriangleSetup ts;
    if (!SetUpSnapped(X, Y, setup, ts))
        return;
    // A triangle of at most kSmallSpan pixels each way: its edge values at
    // the pixels of its bounding box stay below 2^26, so each row is tested
    // pixel by pixel, four pixels at a time in 32 bits.
    constexpr int64_t kSmallSpan = 16 * kSubPixel;
    if (Max3(X[0], X[1], X[2]) - Min3(X[0], X[1], X[2]) <= kSmallSpan &&
        Max3(Y[0], Y[1], Y[2]) - Min3(Y[0], Y[1], Y[2]) <= kSmallSpan) {
        CoverSmall(ts, mask);
        return;
    }
    if (!SpansFit(ts)) {
        RasterSetup whole = setup;
        whole.bandCount = 1;
        whole.band = 0;
        WalkQuads(ts, whole,
                  [&](int64_t qx, int64_t qy, uint8_t lanes) { mask.SetQuad(qx, qy, lanes); });
        return;
    }
    // Edge k at pixel (x, y) is A x + C(y) with A = -dy S and
    // C(y) = dx (y S - ya) + dy xa + bias; the pixel is inside when it is
    // >= 0. An edge with A > 0 bounds a row's pixels from the left at
    // x >= -floor(C / A), one with A < 0 from the right at
    // x <= floor(C / -A), and a horizontal one keeps or drops whole rows.
    // C grows by dx S from row to row, so each bound steps exactly.
    // A clockwise triangle has one or two edges of each kind; a horizontal
    // edge limits the rows instead.
    // A row holds a covered pixel only where every edge admits one of the
    // columns px0..px1, so where its value at the column farthest inside it
    // (px1 for a left bound, px0 for a right one) is >= 0: that value is
    // linear in the row too, and limits the rows as a horizontal edge does.
    // The long slivers that clipping at the horizon leaves cross many rows
    // of the bounding box beside the clip rectangle and few inside it.
    int64_t y0 = ts.py0, y1 = ts.py1;
    int64_t C[3], A[3], step[3];
    for (int k = 0; k < 3; ++k) {
        const TriangleEdge& e = ts.edge[k];
        A[k] = -e.dy * kSubPixel;
        C[k] = e.dx * (ts.py0 * kSubPixel - e.ya) + e.dy * e.xa + e.bias;
        step[k] = e.dx * kSubPixel;
        // At row py0 and the farthest column: n + (y - py0) step >= 0,
        // which holds for every row when it holds for the first and last
        // (no division then).
        const int64_t n = C[k] + A[k] * (A[k] > 0 ? ts.px1 : ts.px0);
        if (n >= 0 && n + (ts.py1 - ts.py0) * step[k] >= 0)
            continue;
        if (step[k] > 0)
            y0 = std::max(y0, ts.py0 - FloorDiv(n, step[k]));
        else if (step[k] < 0)
            y1 = std::min(y1, ts.py0 + FloorDiv(n, -step[k]));
        else if (n < 0)
            return; // a vertical edge with every column of the box outside it
    }
    // Horizon triangles overlap a lot: one whose rows of the box are marked
    // already adds nothing.
    if (y0 > y1 || mask.Holds(y0, y1, ts.px0, ts.px1))
        return;
    // Each bound's stepper starts at row y0.
    FloorStepper left[2], right[2];
    uint32_t lefts = 0, rights = 0;
    const bool manyRows = y1 > y0;
    for (int k = 0; k < 3; ++k) {
        if (A[k] == 0)
            continue;
        FloorStepper& s = A[k] > 0 ? left[lefts++] : right[rights++];
        s.Start(C[k] + (y0 - ts.py0) * step[k], A[k] > 0 ? A[k] : -A[k]);
        if (manyRows)
            s.SetStep(step[k]);
    }
    if (lefts == 2)
        CoverRows<2, 1>(ts, left, right, y0, y1, mask);
    else if (rights == 2)
        CoverRows<1, 2>(ts, left, right, y0, y1, mask);
    else
        CoverRows<1, 1>(ts, left, right, y0, y1, mask);
}

void RasterizeTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                       const RasterSetup& setup, QuadBatch& batch, QuadSink& sink) {
    TriangleSetup ts;
    if (!SetUpCoverage(a, b, c, setup, ts))
        return;
    const bool front = ts.clockwise;
    if (!Interpolants::Needed(setup)) {
        // Coverage alone (no depth test, a pixel stage that reads nothing
        // interpolated): no attribute planes, nothing per pixel.
        WalkTriangle(ts, setup, [&](int64_t qx, int64_t qy, uint8_t mask) {
            AddQuad(batch, qx, qy, mask, front);
            ShadeWhenFull(batch, sink);
        });
        return;
    }
    SetUpPlanes(ts);
    const Interpolants values(ts, setup, batch);
    WalkTriangle(ts, setup, [&](int64_t qx, int64_t qy, uint8_t mask) {
        values.Store(AddQuad(batch, qx, qy, mask, front), qx, qy);
        ShadeWhenFull(batch, sink);
    });
}

} // namespace rb::d3d9::soft
