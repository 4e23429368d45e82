// Fills of surface rectangles that follow the surface's record of what it
// holds: only the texels not known to hold the value are to be written (all
// of the rectangle when the switch in content_record.h is off), and the
// record is kept. Those texels are left pending in the surface's storage
// (content_record.h) rather than written, unless the switch is off or the
// surface is locked; the next access to the memory writes them. Clear and
// ColorFill fill through these.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/soft/pipeline.h"

#include <cstdint>
#include <vector>

namespace rb::d3d9 {

namespace soft {
// Writes the encoded texel `texel` of `bytes` bytes across `rect` (inside
// the surface), as Clear and ColorFill write their texels.
void FillTexel(const SurfaceView& target, const RECT& rect, const uint8_t* texel, uint32_t bytes);
} // namespace soft

class Surface;

// Fills `rect` (clipped to the surface) of a colour surface with `color`.
// `scratch` holds the planned rectangles between calls.
void FillSurfaceColor(Surface* surface, const RECT& rect, const float color[4],
                      std::vector<RECT>& scratch);

// Fills `rect` of a depth-stencil surface: the depth part when `depth`,
// the stencil part when `stencil`. Only a fill of whole texels (depth and
// stencil, or depth of a format without stencil) can follow the record; a
// fill of one part marks the rectangle written.
void FillSurfaceDepthStencil(Surface* surface, const RECT& rect, bool depth, float z, bool stencil,
                             uint32_t stencilValue, std::vector<RECT>& scratch);

} // namespace rb::d3d9
