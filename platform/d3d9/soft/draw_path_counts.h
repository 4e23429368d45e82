// How many draws each of the pipeline's paths has taken since the process
// started, for tests that must know which path ran: a comparison with the
// general path sees nothing when the draw it compares never took the path
// it is about.
#pragma once

#include <cstdint>

namespace rb::d3d9::soft {

enum class DrawPath {
    ReusedDedupe,      // took an earlier draw's distinct vertices (then one of the below)
    Coverage,          // one packed colour, marked straight from the processed vertices
    AxisAligned,       // screen-aligned textured triangles by spans
    InvariantCoverage, // one packed colour over the screen triangles (or discarded everywhere)
    InvariantShading,  // the quad rasteriser with the pixel program run once (then one below)
    Banded,            // the quad rasteriser, in bands of rows on worker threads
    General,           // the quad rasteriser, on the calling thread
    Count
};

void CountDrawPath(DrawPath path);
uint64_t DrawPathCount(DrawPath path);

} // namespace rb::d3d9::soft
