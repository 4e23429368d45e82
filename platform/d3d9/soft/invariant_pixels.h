// Draws whose pixel program computes the same values in every lane: no
// instruction reads an input register (interpolated attributes, the pixel
// position or the face), so each lane sees only constants, literals and its
// own temporaries, and samples at the same coordinates with zero
// derivatives. Such a program runs once per draw instead of once per batch
// (a model seen from a texel is many small triangles of one colour).
#pragma once

#include "platform/d3d9/soft/stages.h"

#include <cstdint>

namespace rb::d3d9::soft {

// Whether the draw's pixel program may run once for the whole draw: the
// fast paths are on, it has a pixel program that reads no input, and it
// does not sample its own targets (it would see earlier batches' pixels).
bool InvariantPixelsApply(const DrawCall& call, bool readsTargets);

// Runs the program once, on one full quad, and hands the merger that
// result for every pixel of the draw. Only coverage (and interpolated
// depth, when the program writes none) differs from batch to batch, so a
// draw of many small triangles merges without running the program per
// batch.
class InvariantShadingSink final : public QuadSink {
public:
    InvariantShadingSink(PixelStage& pixels, OutputMerger& merger);
    // The program discards every pixel: the draw writes nothing.
    bool DiscardsAll() const { return !live_; }
    // Without blending or depth the coverage alone decides what is written:
    // the merger stores the colour packed once (OutputMerger::PrepareConstant).
    bool MergesPacked() const { return packed_; }
    void Shade(QuadBatch& batch) override;

private:
    OutputMerger& merger_;
    PixelResult result_;
    uint8_t live_ = 0;
    bool depthWritten_ = false;
    bool packed_ = false;
};

} // namespace rb::d3d9::soft
