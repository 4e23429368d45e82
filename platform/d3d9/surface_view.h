// A surface as the software pipeline sees it: its memory, pitch, size and
// format (an empty view for none). ViewOf writes the surface's pending
// fills first; StoredViewOf leaves them pending, for callers that write
// only texels no longer pending or that the fills do not reach.
#pragma once

#include "platform/d3d9/resources.h"
#include "platform/d3d9/soft/pipeline.h"

namespace rb::d3d9 {

inline soft::SurfaceView StoredViewOf(Surface* s) {
    soft::SurfaceView v;
    if (!s)
        return v;
    v.bits = s->StoredBits();
    v.pitch = s->Pitch();
    v.width = s->Width();
    v.height = s->Height();
    v.format = s->Format();
    v.rowStamps = s->RowStamps();
    return v;
}

inline soft::SurfaceView ViewOf(Surface* s) {
    if (s)
        s->MakeReal();
    return StoredViewOf(s);
}

} // namespace rb::d3d9
