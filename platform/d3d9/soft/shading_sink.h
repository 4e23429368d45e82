// The plain sink of rasterised quads: the pixel stage, then the output
// merger, batch by batch.
#pragma once

#include "platform/d3d9/soft/stages.h"

namespace rb::d3d9::soft {

class ShadingSink final : public QuadSink {
public:
    ShadingSink(PixelStage& pixels, OutputMerger& merger) : pixels_(pixels), merger_(merger) {}
    void Shade(QuadBatch& batch) override {
        pixels_.Run(batch, result_);
        merger_.Merge(batch, result_);
    }

private:
    PixelStage& pixels_;
    OutputMerger& merger_;
    PixelResult result_;
};

} // namespace rb::d3d9::soft
