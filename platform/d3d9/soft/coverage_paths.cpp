// The two paths of draws of one packed colour: the colour stored over what
// the target holds without reading more of it, so the pixels covered
// decide the bytes, not the order or the number of times they are written.
// Such a draw marks its triangles' pixels in a coverage mask and merges
// each covered pixel once.

#include "platform/d3d9/soft/cover_draw.h"
#include "platform/d3d9/soft/coverage_mask.h"
#include "platform/d3d9/soft/draw_path_counts.h"
#include "platform/d3d9/soft/draw_paths.h"
#include "platform/d3d9/soft/grow_only.h"
#include "platform/d3d9/soft/invariant_pixels.h"

namespace rb::d3d9::soft {

bool CoverageDrawApplies(const DrawState& draw, const InvariantShadingSink* invariant) {
    return draw.clipCodes && invariant && invariant->MergesPacked() && !draw.call.boundsWanted;
}

RECT DrawByCoverage(const DrawState& draw, OutputMerger& merger, CoverScratch& scratch,
                    CoverageMask& mask) {
    CoverDrawInput in;
    in.processed = draw.processed;
    in.codes = draw.codes;
    in.processedCount = draw.processedCount;
    in.slots = draw.slots;
    in.type = draw.call.primitiveType;
    in.primitiveCount = draw.call.primitiveCount;
    in.transform = draw.transform;
    in.setup = &draw.setup;
    mask.Reset(draw.setup.clip);
    const bool assembled = CoverDraw(in, scratch, mask);
    merger.MergeConstant(mask);
    CountDrawPath(DrawPath::Coverage);
    return assembled ? draw.setup.clip : RECT{};
}

bool InvariantCoverageApplies(const InvariantShadingSink* invariant) {
    return invariant && (invariant->DiscardsAll() || invariant->MergesPacked());
}

void DrawInvariantCoverage(const DrawState& draw, const InvariantShadingSink& invariant,
                           OutputMerger& merger, std::vector<SnappedVertex>& snapped,
                           CoverageMask& mask) {
    CountDrawPath(DrawPath::InvariantCoverage);
    if (invariant.DiscardsAll())
        return;
    const RasterSetup& setup = draw.setup;
    mask.Reset(setup.clip);
    // Each screen vertex snapped once, however many triangles share it. A
    // processed vertex outside a clipping plane is a corner of no triangle
    // drawn as it is (those are clipped), so it is skipped.
    SnappedVertex* snap = Grow(snapped, draw.screenCount);
    SnapVertices(draw.screen, draw.processedCount, draw.clipCodes ? draw.codes : nullptr,
                 0xFFu << kClipNotInside, setup.clip, snap);
    SnapVertices(draw.screen + draw.processedCount, draw.screenCount - draw.processedCount, nullptr,
                 0, setup.clip, snap + draw.processedCount);
    const uint32_t* corners = draw.corners;
    for (size_t t = 0; t + 2 < draw.cornerCount; t += 3) {
        const SnappedVertex& a = snap[corners[t]];
        const SnappedVertex& b = snap[corners[t + 1]];
        const SnappedVertex& c = snap[corners[t + 2]];
        if (OutcodesMayCover(a, b, c))
            CoverTriangle(a, b, c, setup, mask);
    }
    merger.MergeConstant(mask);
}

} // namespace rb::d3d9::soft
