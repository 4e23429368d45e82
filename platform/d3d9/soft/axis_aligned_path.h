// The axis-aligned path: fixed-function draws of pre-transformed triangles
// whose texture coordinates vary along the screen axes only (u with x, v
// with y), such as screen-aligned textured rectangles, sprites and glyphs.
//
// For such a triangle every column of pixels shares its horizontal texel
// footprint and every row its vertical one, so the horizontal filter is run
// once per source row and column and shared by all pixels (and triangles)
// that use them; pixels are then shaded in rows of eight lanes. Coverage,
// attribute values, sampling, the texture stage, the tests, blending and
// the stores are the general pipeline's arithmetic operation for operation,
// so the bytes are the same as the quad rasteriser's.
#pragma once

#include "platform/d3d9/soft/stages.h"

#include <cstdint>
#include <vector>

namespace rb::d3d9::soft {

// Memory the path reuses from draw to draw.
struct AxisAlignedScratch {
    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<int32_t> footprintInts, candidateInts;
    std::vector<float> footprintFloats, candidateFloats;
};

// Draws the triangles (three screen vertices each, attributes multiplied by
// 1/w) when the draw's state and every triangle suit the path, and returns
// true; otherwise draws nothing and returns false. `pixels` is the draw's
// fixed-function pixel stage; the draw must not sample its own targets.
bool DrawAxisAligned(const DrawCall& call, const PixelStage& pixels, const RasterSetup& setup,
                     const std::vector<ScreenVertex>& triangles, AxisAlignedScratch& scratch);

// Draws the path has taken since the process started (for tests that must
// know which path ran).
uint64_t AxisAlignedDrawCount();

} // namespace rb::d3d9::soft
