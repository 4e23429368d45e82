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
#include <functional>
#include <memory>
#include <vector>

namespace rb::d3d9::soft {

// Runs job(0) .. job(Bands() - 1), at once on worker threads where it has
// them, and returns when all are done.
class BandRunner {
public:
    virtual ~BandRunner() = default;
    virtual uint32_t Bands() const = 0;
    virtual void Run(const std::function<void(uint32_t)>& job) = 0;
};

namespace axis_aligned {
class RowCache;
class FootprintCache;
} // namespace axis_aligned

// Memory the path reuses from draw to draw, and the rows it keeps for
// draws that come back (axis_aligned_reuse.h).
struct AxisAlignedScratch {
    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<int32_t> footprintInts, candidateInts;
    std::vector<float> footprintFloats, candidateFloats;
    // Strips of rectangles (lines of glyphs): a second pair's footprint,
    // the strip's columns as they are gathered, and its footprint.
    std::vector<int32_t> pairInts, stripColumns, stripInts;
    std::vector<float> pairFloats, stripWeights, stripFloats;
    std::shared_ptr<axis_aligned::RowCache> rowCache;
    std::shared_ptr<axis_aligned::FootprintCache> footprintCache;
};

// Draws the triangles (`corners`: three indices into `screen` each, `cornerCount` in all;
// attributes multiplied by 1/w) when the draw's state and every triangle suit the path, and returns
// true; otherwise draws nothing and returns false. `pixels` is the draw's
// fixed-function pixel stage; the draw must not sample its own targets.
// Large rectangles are shaded in bands of rows through `runner` (may be
// null: one band); bands never share a pixel, so the bytes are the same.
bool DrawAxisAligned(const DrawCall& call, const PixelStage& pixels, const RasterSetup& setup,
                     const ScreenVertex* screen, const uint32_t* corners, size_t cornerCount,
                     AxisAlignedScratch& scratch, BandRunner* runner = nullptr);

// Draws the path has taken since the process started (for tests that must
// know which path ran).
uint64_t AxisAlignedDrawCount();
// Rows the path has copied back in from earlier draws since the process
// started (axis_aligned_reuse.h).
uint64_t AxisAlignedReusedRows();

} // namespace rb::d3d9::soft
