// Point lists, line lists and line strips (point_line_raster.cpp): no fast
// paths, one primitive after another, through the pixel stage and the output
// merger. Points are kept or dropped by their centre; lines are clipped as
// triangles are.

#include "platform/d3d9/device_limits.h"
#include "platform/d3d9/soft/draw_paths.h"
#include "platform/d3d9/soft/shading_sink.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rb::d3d9::soft {

namespace {

// The screen position of a processed vertex and its varyings divided by w,
// as primitive assembly finds them for triangles.
void ToScreen(const DrawState& draw, const ClipVertex& in, ScreenVertex& out) {
    if (draw.screenSpace) {
        out.x = in.pos[0];
        out.y = in.pos[1];
        out.z = in.pos[2];
        out.invW = in.pos[3];
    } else {
        ToScreenPosition(draw.transform, in.pos, out);
    }
    const float invW = out.invW;
    for (uint32_t left = draw.setup.varyings & ((1u << kVaryingCount) - 1); left != 0;
         left &= left - 1) {
        const int i = __builtin_ctz(left);
        for (int c = 0; c < 4; ++c)
            out.v[i][c] = in.v[i][c] * invW;
    }
}

} // namespace

void DrawPointsAndLines(const DrawState& draw, const float* pointSizes, PixelStage& pixels,
                        OutputMerger& merger, QuadBatch& batch) {
    const DrawCall& call = draw.call;
    const PipelineState& st = *call.state;
    const RasterSetup& setup = draw.setup;
    const ClipVertex* processed = draw.processed;
    const uint32_t* slots = draw.slots;
    ShadingSink sink(pixels, merger);
    batch.quadCount = 0;
    if (call.primitiveType == D3DPT_POINTLIST) {
        float minSize, maxSize;
        std::memcpy(&minSize, &st.renderStates[D3DRS_POINTSIZE_MIN], sizeof(float));
        std::memcpy(&maxSize, &st.renderStates[D3DRS_POINTSIZE_MAX], sizeof(float));
        maxSize = std::min(maxSize, kMaxPointSize);
        const bool sprite = st.renderStates[D3DRS_POINTSPRITEENABLE] != 0;
        for (uint32_t i = 0; i < call.primitiveCount; ++i) {
            const ClipVertex& v = processed[slots[i]];
            if (draw.screenSpace ? !(v.pos[3] > 0.0f && std::isfinite(v.pos[3])) : !PointVisible(v))
                continue;
            ScreenVertex p;
            ToScreen(draw, v, p);
            const float size = std::max(std::min(pointSizes[slots[i]], maxSize), minSize);
            RasterizePoint(p, std::max(size, 1.0f), sprite, setup, batch, sink);
        }
    } else {
        const bool strip = call.primitiveType == D3DPT_LINESTRIP;
        const bool lastPixel = st.renderStates[D3DRS_LASTPIXEL] != 0;
        ClipVertex ends[2];
        for (uint32_t i = 0; i < call.primitiveCount; ++i) {
            const uint32_t first = strip ? i : 2 * i;
            const ClipVertex& a = processed[slots[first]];
            const ClipVertex& b = processed[slots[first + 1]];
            if (draw.screenSpace) {
                if (!(a.pos[3] > 0.0f && b.pos[3] > 0.0f))
                    continue;
                ends[0] = a;
                ends[1] = b;
            } else if (!ClipLine(a, b, setup.varyings, ends)) {
                continue;
            }
            ScreenVertex sa, sb;
            ToScreen(draw, ends[0], sa);
            ToScreen(draw, ends[1], sb);
            // A strip's inner ends are drawn by the segment that starts there.
            const bool last = lastPixel && (!strip || i + 1 == call.primitiveCount);
            RasterizeLine(sa, sb, last, setup, batch, sink);
        }
    }
    if (batch.quadCount > 0)
        sink.Shade(batch);
    batch.quadCount = 0;
}

} // namespace rb::d3d9::soft
