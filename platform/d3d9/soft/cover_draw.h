// Draws of one packed colour from clip-space vertices: every triangle's
// covered pixels marked in a coverage mask straight from the draw's
// vertices, without a list of screen vertices and corners in between.
// Most triangles of such a draw (a scene seen from a texel) cover a few
// pixels or none; eight at a time are set up and covered in the lanes of
// the processor's vector unit where it has eight (AVX2), the rest one by
// one by CoverTriangle. Both give exactly the pixels CoverTriangle gives.
#pragma once

#include "platform/d3d9/soft/stages.h"

#include <cstdint>
#include <vector>

namespace rb::d3d9::soft {

class CoverageMask;

// What a coverage draw reads: the processed vertices with their ClipCodes,
// the slot of each of the draw's positions among them, and the transform
// and raster set-up of the draw.
struct CoverDrawInput {
    const ClipVertex* processed = nullptr;
    const uint32_t* codes = nullptr; // ClipCodes of each processed vertex
    size_t processedCount = 0;
    const uint32_t* slots = nullptr; // processed vertex of each position
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    uint32_t primitiveCount = 0;
    ViewportTransform transform{};
    const RasterSetup* setup = nullptr;
};

// A processed vertex snapped: its position in sub-pixels and its outcode,
// or that it lies too far out for 32 bits.
struct CoverVertex {
    int32_t x, y;
    uint32_t code, unused;
};
// Memory a coverage draw reuses from draw to draw (grown only).
struct CoverScratch {
    std::vector<CoverVertex> vertices;
};

// Marks in `mask` (reset to the set-up's clip rectangle) the pixels of the
// draw's triangles, clipped as the pipeline clips them. Returns whether any
// triangle was left after clipping (whether it covers a pixel or not).
bool CoverDraw(const CoverDrawInput& in, CoverScratch& scratch, CoverageMask& mask);

// Whether CoverDraw may use the eight-lane code (on by default, where the
// processor has it); tests turn it off to compare with the one-by-one code.
void SetCoverLanesEnabled(bool enabled);

} // namespace rb::d3d9::soft
