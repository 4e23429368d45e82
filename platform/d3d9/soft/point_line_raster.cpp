// Rasterisation of points and lines, the way the platform's reference device draws them.
//
// Points. A point of size s is the square of side s centred on its position, drawn as two
// triangles by the triangle rules (top-left fill rule, pixel centres at integer
// coordinates): a point of size 1 covers the one pixel whose centre lies in
// [x - 0.5, x + 0.5) x [y - 0.5, y + 0.5). Every corner carries the point's attributes;
// with point sprites, every texture coordinate set runs from (0, 0) at the top-left
// corner to (1, 1) at the bottom-right one instead.
//
// Lines: the diamond-exit rule. Each pixel (X, Y) has the diamond |x - X| + |y - Y| < 0.5
// around its centre; a line covers the pixel when it leaves the pixel's diamond, that is
// when the segment meets the diamond and its end point lies outside it. A strip's inner
// end points are thus drawn once, by the segment that starts there; the last pixel of a
// line is drawn as well when the render state asks for it (D3DRS_LASTPIXEL). The diamonds
// leave gaps between them and meet only at their corners: a line through a corner, or
// along an edge, belongs to the diamonds whose centre lies to its right and above it,
// which a shift of the diamonds by a small fraction of a pixel decides (a vertical line
// at x = X + 0.5 covers column X + 1, a horizontal one at y = Y + 0.5 row Y). Attributes
// are those of the point of the line nearest to each pixel centre, interpolated
// perspective-correctly; depth is interpolated linearly in screen space.
#include "platform/d3d9/soft/stages.h"

#include <algorithm>
#include <cmath>

namespace rb::d3d9::soft {

namespace {

// The diamonds' shift: left by kShift and down by kShift / 2 (screen y grows downward).
constexpr float kShiftX = -1.0f / 1024;
constexpr float kShiftY = 0.5f / 1024;

// The parameters t in [0, 1] at which the segment a + t (b - a) lies in the open diamond
// of pixel (X, Y): (lo, hi), empty when lo >= hi.
void DiamondSpan(float ax, float ay, float dx, float dy, int X, int Y, float& lo, float& hi) {
    const float cx = float(X) + kShiftX, cy = float(Y) + kShiftY;
    const float px = ax - cx, py = ay - cy;
    lo = 0.0f;
    hi = 1.0f;
    const float normals[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (const auto& n : normals) {
        const float a = n[0] * dx + n[1] * dy;
        const float b = 0.5f - (n[0] * px + n[1] * py);
        if (a == 0.0f) {
            if (b <= 0.0f) {
                lo = 1.0f;
                hi = 0.0f;
                return;
            }
        } else if (a > 0.0f) {
            hi = std::min(hi, b / a);
        } else {
            lo = std::max(lo, b / a);
        }
    }
}

bool InsideDiamond(float x, float y, int X, int Y) {
    return std::fabs(x - (float(X) + kShiftX)) + std::fabs(y - (float(Y) + kShiftY)) < 0.5f;
}

// Attributes and depth of the line at parameter t, into lane `lane` of quad `q`.
void LanePoint(const ScreenVertex& a, const ScreenVertex& b, float t, const RasterSetup& setup,
               QuadBatch& batch, uint32_t lane) {
    const float invW = a.invW + (b.invW - a.invW) * t;
    const float w = invW != 0.0f ? 1.0f / invW : 0.0f;
    batch.depth[lane] = a.z + (b.z - a.z) * t;
    for (uint32_t left = setup.varyings & ((1u << kVaryingCount) - 1); left != 0;
         left &= left - 1) {
        const int i = __builtin_ctz(left);
        const bool flat =
            setup.flatShading && (i == int(kVaryingColor0) || i == int(kVaryingColor1));
        // Flat shading keeps the first vertex's colours.
        const float flatW = flat && a.invW != 0.0f ? 1.0f / a.invW : 0.0f;
        for (int c = 0; c < 4; ++c) {
            const float v = flat ? a.v[i][c] : a.v[i][c] + (b.v[i][c] - a.v[i][c]) * t;
            batch.v[i][c][lane] = v * (flat ? flatW : w);
        }
    }
}

} // namespace

void RasterizePoint(const ScreenVertex& p, float size, bool sprite, const RasterSetup& setup,
                    QuadBatch& batch, QuadSink& sink) {
    if (!(size > 0.0f) || !std::isfinite(p.x) || !std::isfinite(p.y))
        return;
    const float h = 0.5f * size;
    ScreenVertex c[4] = {p, p, p, p}; // top-left, top-right, bottom-right, bottom-left
    const float dx[4] = {-h, h, h, -h}, dy[4] = {-h, -h, h, h};
    const float s[4] = {0, 1, 1, 0}, t[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; ++k) {
        c[k].x = p.x + dx[k];
        c[k].y = p.y + dy[k];
        if (sprite)
            for (uint32_t set = 0; set < kMaxTexCoordSets; ++set) {
                float* tc = c[k].v[kVaryingTexCoord0 + set];
                tc[0] = s[k] * p.invW;
                tc[1] = t[k] * p.invW;
                tc[2] = 0.0f;
                tc[3] = p.invW;
            }
    }
    // Both windings are drawn: a point is never culled.
    RasterSetup square = setup;
    square.cullMode = D3DCULL_NONE;
    square.flatShading = false;
    RasterizeTriangle(c[0], c[1], c[2], square, batch, sink);
    RasterizeTriangle(c[0], c[2], c[3], square, batch, sink);
}

void RasterizeLine(const ScreenVertex& a, const ScreenVertex& b, bool lastPixel,
                   const RasterSetup& setup, QuadBatch& batch, QuadSink& sink) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0.0f && dy == 0.0f))
        return;
    const float lengthSquared = dx * dx + dy * dy;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    // The pixels near the segment: along the major axis every column (or row) the segment
    // spans, and across it the few rows (columns) around the line.
    const float major0 = xMajor ? a.x : a.y, major1 = xMajor ? b.x : b.y;
    const float slope = xMajor ? dy / dx : dx / dy;
    const float minor0 = xMajor ? a.y : a.x;
    const LONG majorLo = xMajor ? setup.clip.left : setup.clip.top;
    const LONG majorHi = xMajor ? setup.clip.right : setup.clip.bottom;
    const LONG minorLo = xMajor ? setup.clip.top : setup.clip.left;
    const LONG minorHi = xMajor ? setup.clip.bottom : setup.clip.right;
    const int64_t first =
        std::max<int64_t>(majorLo, int64_t(std::floor(std::min(major0, major1))) - 1);
    const int64_t last =
        std::min<int64_t>(majorHi - 1, int64_t(std::ceil(std::max(major0, major1))) + 1);
    // Walk in the direction of the line, so that its pixels keep their order.
    const bool forward = major1 >= major0;
    for (int64_t k = 0; k <= last - first; ++k) {
        const int64_t M = forward ? first + k : last - k;
        const float m = minor0 + (float(M) - major0) * slope;
        const int64_t base = int64_t(std::floor(m));
        for (int64_t n = base - 1; n <= base + 2; ++n) {
            if (n < minorLo || n >= minorHi)
                continue;
            const int X = int(xMajor ? M : n), Y = int(xMajor ? n : M);
            float lo, hi;
            DiamondSpan(a.x, a.y, dx, dy, X, Y, lo, hi);
            if (!(lo < hi))
                continue;
            if (!lastPixel && InsideDiamond(b.x, b.y, X, Y))
                continue; // the line ends in this pixel's diamond: it does not leave it
            // The pixel, alone in its quad; the other lanes of the quad take the line's
            // values at their own centres, for the derivatives.
            if (batch.quadCount == kQuadsPerBatch) {
                sink.Shade(batch);
                batch.quadCount = 0;
            }
            const uint32_t q = batch.quadCount++;
            const int qx = X & ~1, qy = Y & ~1;
            batch.x[q] = qx;
            batch.y[q] = qy;
            batch.coverage[q] = uint8_t(1u << ((Y - qy) * 2 + (X - qx)));
            batch.frontFace[q] = true;
            for (uint32_t lane = 0; lane < 4; ++lane) {
                const float px = float(qx + int(lane & 1)), py = float(qy + int(lane >> 1));
                float t = ((px - a.x) * dx + (py - a.y) * dy) / lengthSquared;
                if (px == float(X) && py == float(Y))
                    t = std::clamp(t, 0.0f, 1.0f);
                LanePoint(a, b, t, setup, batch, q * 4 + lane);
            }
        }
    }
}

} // namespace rb::d3d9::soft
