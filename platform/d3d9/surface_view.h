// A surface as the software pipeline sees it: its memory, pitch, size and
// format (an empty view for none).
#pragma once

#include "platform/d3d9/resources.h"
#include "platform/d3d9/soft/pipeline.h"

namespace rb::d3d9 {

inline soft::SurfaceView ViewOf(Surface* s) {
    soft::SurfaceView v;
    if (!s)
        return v;
    v.bits = s->Bits();
    v.pitch = s->Pitch();
    v.width = s->Width();
    v.height = s->Height();
    v.format = s->Format();
    return v;
}

} // namespace rb::d3d9
