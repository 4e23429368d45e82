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

// Fills of at most this many texels are not left pending.
constexpr int64_t kSmallFill = 256;

// A fill of `r` (inside the surface) with the encoded `texel`. With the
// switch on, the texels the record plans to write are left pending; a
// value other than what is pending already has the rest of that written
// first (what the fill covers of it takes the new value anyway: texels
// pending another value are never known to hold this one, so the plan
// holds them). With the switch off, or while the application holds a lock
// (its pointer must see every write), all of it is written at once.
void Fill(Surface* s, const RECT& r, const uint8_t* texel, uint32_t bytes,
          std::vector<RECT>& scratch) {
    scratch.clear();
    s->Content().PlanFill(r, texel, bytes, scratch);
    PendingFill& pending = s->Pending();
    // A few texels with nothing pending are written at once: keeping them
    // pending would cost more than writing them.
    const bool small = pending.Empty() &&
                       static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top) <= kSmallFill;
    if (!ContentTrackingEnabled() || s->IsLocked() || bytes > PendingFill::kMaxTexelBytes ||
        small) {
        if (!ContentTrackingEnabled()) {
            scratch.clear();
            scratch.push_back(r);
        }
        s->MakeReal();
        const soft::SurfaceView view = StoredViewOf(s);
        for (const RECT& part : scratch) {
            soft::FillTexel(view, part, texel, bytes);
            s->StampRows(part);
        }
        return;
    }
    if (!pending.Holds(texel, bytes)) {
        pending.Drop(r);
        s->MakeReal();
    }
    pending.Add(scratch, texel, bytes);
    if (pending.Full())
        s->MakeReal();
}

} // namespace

void FillSurfaceColor(Surface* surface, const RECT& rect, const float color[4],
                      std::vector<RECT>& scratch) {
    RECT r;
    const FormatInfo& info = GetFormatInfo(surface->Format());
    if (!surface->HasStorage() || info.cls != FormatClass::Color || !Clip(surface, rect, r))
        return;
    uint8_t texel[16] = {};
    EncodeColor(surface->Format(), color, texel);
    Fill(surface, r, texel, info.bytes, scratch);
}

void FillSurfaceDepthStencil(Surface* surface, const RECT& rect, bool depth, float z, bool stencil,
                             uint32_t stencilValue, std::vector<RECT>& scratch) {
    RECT r;
    const FormatInfo& info = GetFormatInfo(surface->Format());
    if (!surface->HasStorage() || info.cls != FormatClass::Depth || !Clip(surface, rect, r))
        return;
    if (!depth || (stencil == false && info.stencilBits > 0)) {
        // One part of each texel: what the texels hold afterwards depends
        // on what they held, so what is pending is written first.
        surface->MarkWritten(r);
        soft::FillDepthStencil(ViewOf(surface), r, depth, z, stencil, stencilValue);
        return;
    }
    // Whole texels, encoded as the fill encodes them.
    uint8_t texel[4] = {};
    StoreDepth(surface->Format(), texel, QuantizeDepth(surface->Format(), z));
    StoreStencil(surface->Format(), texel, stencilValue);
    Fill(surface, r, texel, info.bytes, scratch);
}

} // namespace rb::d3d9
