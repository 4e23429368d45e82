// The paths a draw may take after the vertex stage, and what they share.
//
// Pipeline::Draw (pipeline.cpp) tries them in this order; each takes the
// draw only when its test beside it passes, and gives the general path's
// bytes. With the fast paths off (fast_paths.h) every test fails and the
// general path takes every draw: the tests compare the two (tests/d3d9).
//
//   0. points and lines  point lists, line lists and line strips take a
//                        path of their own, with no fast paths
//                        (points_lines_path.cpp, point_line_raster.cpp)
//   1. coverage draw     one packed colour from clip-space vertices: the
//                        triangles' pixels marked in a coverage mask
//                        straight from the processed vertices, each
//                        covered pixel merged once (coverage_paths.cpp,
//                        cover_draw.h)
//   -  primitive assembly: screen vertices, clipping, three corners per
//                        triangle (primitive_assembly.cpp), for every path
//                        below
//   2. axis-aligned      screen-aligned textured triangles by spans
//                        (axis_aligned_path.h), in bands on the workers
//   3. invariant coverage one packed colour over the screen triangles, or
//                        nothing when the program discards every pixel
//                        (coverage_paths.cpp)
//   4. general           the quad rasteriser, the pixel stage and the
//                        output merger (general_path.cpp), in bands of rows
//                        on worker threads when large (band_workers.h), with
//                        a lane-invariant pixel program run once
//                        (invariant_pixels.h)
//
// Before the vertex stage the draw's distinct vertices are found, or taken
// from an earlier draw with the same index data (vertex_dedupe.h).
#pragma once

#include "platform/d3d9/soft/fast_paths.h"
#include "platform/d3d9/soft/stages.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rb::d3d9::soft {

class BandWorkers;
class CoverageMask;
class InvariantShadingSink;
struct CoverScratch;

// What the paths of one draw read.
struct DrawState {
    explicit DrawState(const DrawCall& c) : call(c) {}
    const DrawCall& call;

    // The vertex stage's results, one per distinct vertex, and the slot
    // of each of the draw's positions among them.
    const ClipVertex* processed = nullptr;
    size_t processedCount = 0;
    const uint32_t* slots = nullptr;
    bool screenSpace = false; // pre-transformed: positions are screen x, y, z and 1/w
    // With the fast paths on, for clip-space vertices: the ClipCodes of each
    // processed vertex, which decide most triangles without the clipper.
    bool clipCodes = false;
    const uint32_t* codes = nullptr;

    RasterSetup setup;
    ViewportTransform transform{};
    bool readsTargets = false; // a texture level overlaps a bound target
    bool mayBand = false;      // BandWorkers::MayBand

    // Primitive assembly's: screen vertices (the processed ones, then the
    // clipped polygons'), three indices into them per triangle, and, for a
    // draw that may band, roughly how many pixels the triangles cover.
    const ScreenVertex* screen = nullptr;
    size_t screenCount = 0;
    const uint32_t* corners = nullptr;
    size_t cornerCount = 0;
    double pixelEstimate = 0.0;
};

// --- 0. points and lines (points_lines_path.cpp) ---
inline bool IsPointsOrLines(D3DPRIMITIVETYPE type) {
    return type == D3DPT_POINTLIST || type == D3DPT_LINELIST || type == D3DPT_LINESTRIP;
}
// Rasterises the draw's points (of the sizes in `pointSizes`, one per
// processed vertex) or lines for `pixels` and `merger`.
void DrawPointsAndLines(const DrawState& draw, const float* pointSizes, PixelStage& pixels,
                        OutputMerger& merger, QuadBatch& batch);

// --- 1. coverage draw (coverage_paths.cpp) ---
// A lane-invariant program whose colour the merger stores packed, from
// clip-space vertices, without bounds to find from its corners.
bool CoverageDrawApplies(const DrawState& draw, const InvariantShadingSink* invariant);
// Returns the pixels it may have written: the clip rectangle, or nothing
// when clipping left no triangle.
RECT DrawByCoverage(const DrawState& draw, OutputMerger& merger, CoverScratch& scratch,
                    CoverageMask& mask);

// --- primitive assembly (primitive_assembly.cpp) ---
// Memory the assembly reuses from draw to draw (grown only).
struct AssemblyScratch {
    std::vector<ScreenVertex> screen;
    std::vector<uint32_t> corners;
};
// Fills the draw's screen vertices and corners. False when no triangle is
// left to rasterise.
bool AssembleTriangles(DrawState& draw, AssemblyScratch& scratch);
// The pixels the assembled triangles may write: their bounds when the call
// asks for them, else the clip rectangle.
RECT WrittenBounds(const DrawState& draw);

// --- 2. axis-aligned (axis_aligned_path.h: DrawAxisAligned tests the rest) ---
inline bool AxisAlignedMayApply(const DrawState& draw) {
    return draw.screenSpace && FastPathsEnabled() && !draw.readsTargets;
}

// --- 3. invariant coverage (coverage_paths.cpp) ---
// A lane-invariant program that discards every pixel, or whose colour the
// merger stores packed.
bool InvariantCoverageApplies(const InvariantShadingSink* invariant);
void DrawInvariantCoverage(const DrawState& draw, const InvariantShadingSink& invariant,
                           OutputMerger& merger, std::vector<SnappedVertex>& snapped,
                           CoverageMask& mask);

// --- 4. general (general_path.cpp) ---
// Rasterises the assembled triangles into quads for `pixels` and `merger`
// (through `invariant` when the program is lane-invariant), in bands on
// `workers` when the draw is large. `batch` is band 0's.
void DrawGeneral(const DrawState& draw, PixelStage& pixels, OutputMerger& merger,
                 InvariantShadingSink* invariant, QuadBatch& batch, BandWorkers& workers);

} // namespace rb::d3d9::soft
