// Clear and ColorFill through the surface's content record.

#include "platform/d3d9/surface_fill.h"

#include "platform/d3d9/formats.h"
#include "platform/d3d9/resources.h"
#include "platform/d3d9/soft/pipeline.h"
#include "platform/d3d9/surface_view.h"

#include <algorithm>

namespace rb::d3d9 {

namespace {

// `rect` within the surface; false when nothing is left.
bool Clip(const Surface* s, const RECT& rect, RECT& out) {
    out.left = std::max<LONG>(rect.left, 0);
    out.top = std::max<LONG>(rect.top, 0);
    out.right = std::min<LONG>(rect.right, static_cast<LONG>(s->Width()));
    out.bottom = std::min<LONG>(rect.bottom, static_cast<LONG>(s->Height()));
    return out.left < out.right && out.top < out.bottom;
}

// The rectangles to write for a fill of `r` with `texel`: those the record
// plans, or all of `r` with the switch off.
const std::vector<RECT>& Plan(Surface* s, const RECT& r, const uint8_t* texel, uint32_t bytes,
                              std::vector<RECT>& scratch) {
    scratch.clear();
    s->Content().PlanFill(r, texel, bytes, scratch);
    if (!ContentTrackingEnabled()) {
        scratch.clear();
        scratch.push_back(r);
    }
    return scratch;
}

} // namespace

void FillSurfaceColor(Surface* surface, const RECT& rect, const float color[4],
                      std::vector<RECT>& scratch) {
    RECT r;
    const FormatInfo& info = GetFormatInfo(surface->Format());
    if (!surface->Bits() || info.cls != FormatClass::Color || !Clip(surface, rect, r))
        return;
    uint8_t texel[16] = {};
    EncodeColor(surface->Format(), color, texel);
    for (const RECT& part : Plan(surface, r, texel, info.bytes, scratch))
        soft::FillColor(ViewOf(surface), part, color);
}

void FillSurfaceDepthStencil(Surface* surface, const RECT& rect, bool depth, float z, bool stencil,
                             uint32_t stencilValue, std::vector<RECT>& scratch) {
    RECT r;
    const FormatInfo& info = GetFormatInfo(surface->Format());
    if (!surface->Bits() || info.cls != FormatClass::Depth || !Clip(surface, rect, r))
        return;
    const soft::SurfaceView view = ViewOf(surface);
    if (!depth || (stencil == false && info.stencilBits > 0)) {
        // One part of each texel: what the texels hold afterwards depends
        // on what they held.
        surface->MarkWritten(r);
        soft::FillDepthStencil(view, r, depth, z, stencil, stencilValue);
        return;
    }
    // Whole texels, encoded as the fill encodes them.
    uint8_t texel[4] = {};
    StoreDepth(surface->Format(), texel, QuantizeDepth(surface->Format(), z));
    StoreStencil(surface->Format(), texel, stencilValue);
    for (const RECT& part : Plan(surface, r, texel, info.bytes, scratch))
        soft::FillDepthStencil(view, part, depth, z, stencil, stencilValue);
}

} // namespace rb::d3d9
