// Primitive assembly: the viewport transform of the processed vertices,
// the draw's triangles kept, dropped or clipped, and three screen-vertex
// indices per triangle left to rasterise.

#include "platform/d3d9/soft/band_workers.h"
#include "platform/d3d9/soft/draw_paths.h"
#include "platform/d3d9/soft/grow_only.h"

#include <algorithm>
#include <cmath>

namespace rb::d3d9::soft {

bool AssembleTriangles(DrawState& draw, AssemblyScratch& scratch) {
    const DrawCall& call = draw.call;
    const RasterSetup& setup = draw.setup;
    const ViewportTransform transform = draw.transform;
    const ClipVertex* processed = draw.processed;
    const size_t processedCount = draw.processedCount;
    const uint32_t* drawSlots = draw.slots;
    const uint32_t* codes = draw.codes;
    const bool screenSpace = draw.screenSpace;
    const bool clipCodes = draw.clipCodes;
    const bool mayBand = draw.mayBand;
    std::vector<ScreenVertex>& screen = scratch.screen;
    auto toScreen = [&](const ClipVertex& in, ScreenVertex& out) {
        if (screenSpace) {
            out.x = in.pos[0];
            out.y = in.pos[1];
            out.z = in.pos[2];
            out.invW = in.pos[3];
        } else {
            ToScreenPosition(transform, in.pos, out);
        }
        const float invW = out.invW;
        for (uint32_t left = setup.varyings & ((1u << kVaryingCount) - 1); left != 0;
             left &= left - 1) {
            const int i = __builtin_ctz(left);
            for (int c = 0; c < 4; ++c)
                out.v[i][c] = in.v[i][c] * invW;
        }
    };

    // The viewport transform of every processed vertex, once: triangles that
    // need no clipping refer to these by index, so a vertex that many
    // triangles share is transformed once and no vertex is copied per
    // triangle. Clipped polygons append their own vertices.
    // With clip codes most triangles are kept or dropped from their corners'
    // codes. A vertex outside a clipping plane is then a corner only of
    // triangles that are clipped or dropped, which never read its screen
    // position.
    size_t screenCount = processedCount;
    Grow(screen, screenCount);
    if (clipCodes) {
        for (size_t i = 0; i < processedCount; ++i) {
            if (!(codes[i] & 0xFFu << kClipNotInside))
                toScreen(processed[i], screen[i]);
        }
    } else {
        for (size_t i = 0; i < processedCount; ++i)
            toScreen(processed[i], screen[i]);
    }

    // Three screen-vertex indices per triangle, and roughly how many pixels
    // of the clip rectangle they cover. The corners are written in place,
    // `cornerCount` of them, into a vector that only grows.
    size_t cornerCount = 0;
    auto cornerSpace = [&](size_t more) {
        return Grow(scratch.corners, cornerCount + more) + cornerCount;
    };
    auto addTriangle = [&](uint32_t a, uint32_t b, uint32_t c) {
        uint32_t* out = cornerSpace(3);
        out[0] = a;
        out[1] = b;
        out[2] = c;
        cornerCount += 3;
    };
    // Only a draw that may be banded needs its pixels estimated.
    double pixelEstimate = 0.0;
    ClipVertex polygon[kMaxClippedVertices];
    // A list's triangles whose corners lie inside every clipping plane go
    // straight to the corner list (their slots, in order), the common case.
    const bool listCodes = clipCodes && !mayBand && call.primitiveType == D3DPT_TRIANGLELIST;
    if (listCodes)
        cornerSpace(3 * static_cast<size_t>(call.primitiveCount));
    for (uint32_t t = 0; t < call.primitiveCount; ++t) {
        if (listCodes) {
            const uint32_t* s = drawSlots + 3 * static_cast<size_t>(t);
            const uint32_t ca = codes[s[0]], cb = codes[s[1]], cc = codes[s[2]];
            if (!((ca | cb | cc) & 0xFFu << kClipNotInside)) {
                addTriangle(s[0], s[1], s[2]);
                continue;
            }
            // All three surely behind the near plane, the first of the
            // clipper's planes: what ClipDecision gives 1 for most often.
            if (ca & cb & cc & 1u << kClipSurelyOutside)
                continue;
        }
        uint32_t corner[3];
        TriangleCorners(call.primitiveType, t, corner);
        uint32_t slot[3] = {drawSlots[corner[0]], drawSlots[corner[1]], drawSlots[corner[2]]};
        const ClipVertex& a = processed[slot[0]];
        const ClipVertex& b = processed[slot[1]];
        const ClipVertex& c = processed[slot[2]];
        uint32_t polygonStart = 0, count = 3;
        bool clipped = false;
        if (screenSpace) {
            // Pre-transformed vertices are not clipped; a 1/w that is not
            // positive and finite cannot be drawn.
            bool drawable = true;
            for (const ClipVertex* v : {&a, &b, &c})
                drawable = drawable && v->pos[3] > 0.0f && std::isfinite(v->pos[3]);
            if (!drawable)
                continue;
        } else if (const int clipping =
                       clipCodes ? ClipDecision(codes[slot[0]], codes[slot[1]], codes[slot[2]])
                                 : (NeedsClipping(a, b, c) ? 2 : 0);
                   clipping == 1) {
            continue; // wholly outside one plane: clipping would leave nothing
        } else if (clipping == 2) {
            count = FastPathsEnabled() ? ClipTriangle(a, b, c, setup.varyings, polygon)
                                       : ClipTrianglePlaneByPlane(a, b, c, setup.varyings, polygon);
            clipped = true;
            polygonStart = static_cast<uint32_t>(screenCount);
            screenCount += count;
            Grow(screen, screenCount);
            for (uint32_t i = 0; i < count; ++i)
                toScreen(polygon[i], screen[polygonStart + i]);
        }
        // The polygon as a fan around its first vertex.
        auto index = [&](uint32_t i) { return clipped ? polygonStart + i : slot[i]; };
        for (uint32_t i = 1; i + 1 < count; ++i) {
            const uint32_t k[3] = {index(0), index(i), index(i + 1)};
            addTriangle(k[0], k[1], k[2]);
            if (mayBand)
                pixelEstimate +=
                    PixelEstimate(screen[k[0]], screen[k[1]], screen[k[2]], setup.clip);
        }
    }
    draw.screen = screen.data();
    draw.screenCount = screenCount;
    draw.corners = scratch.corners.data();
    draw.cornerCount = cornerCount;
    draw.pixelEstimate = pixelEstimate;
    return cornerCount != 0;
}

namespace {

// The pixels that triangles may cover, within `clip`: their screen bounds
// widened by a pixel each way for the snapping of vertices to the sub-pixel
// grid (a coverage test never reaches past that). A coordinate that is not
// finite gives the whole clip rectangle.
RECT TriangleBounds(const ScreenVertex* screen, const uint32_t* corners, size_t count,
                    const RECT& clip) {
    float minX = screen[corners[0]].x, maxX = minX;
    float minY = screen[corners[0]].y, maxY = minY;
    for (size_t i = 0; i < count; ++i) {
        const ScreenVertex& v = screen[corners[i]];
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y);
        maxY = std::max(maxY, v.y);
    }
    if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) ||
        !std::isfinite(maxY))
        return clip;
    auto bound = [](float f, LONG lo, LONG hi) {
        double d = std::floor(static_cast<double>(f));
        return static_cast<LONG>(std::clamp(d, static_cast<double>(lo), static_cast<double>(hi)));
    };
    RECT r;
    r.left = bound(minX - 1.0f, clip.left, clip.right);
    r.top = bound(minY - 1.0f, clip.top, clip.bottom);
    r.right = std::max(r.left, bound(maxX + 2.0f, clip.left, clip.right));
    r.bottom = std::max(r.top, bound(maxY + 2.0f, clip.top, clip.bottom));
    return r;
}

} // namespace

RECT WrittenBounds(const DrawState& draw) {
    return draw.call.boundsWanted
               ? TriangleBounds(draw.screen, draw.corners, draw.cornerCount, draw.setup.clip)
               : draw.setup.clip;
}

} // namespace rb::d3d9::soft
