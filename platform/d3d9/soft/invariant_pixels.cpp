/*
 * Runs a pixel program that reads no input register once, on a made-up quad, and reuses the result
 * for every pixel of the draw. The constructor spreads the probe's first lane over a full batch;
 * Shade then only adds each batch's coverage and, where needed, its depth before merging.
 */
#include "platform/d3d9/soft/invariant_pixels.h"

#include "platform/d3d9/soft/fast_paths.h"

#include <algorithm>
#include <cstring>

namespace rb::d3d9::soft {

namespace {

bool PixelProgramIsLaneInvariant(const shader::Program& program) {
    for (const shader::Instruction& in : program.code)
        for (const shader::Source& src : in.src)
            if (src.file == shader::RegFile::Input)
                return false;
    return true;
}

} // namespace

bool InvariantPixelsApply(const DrawCall& call, bool readsTargets) {
    return FastPathsEnabled() && call.pixelProgram && !readsTargets &&
           PixelProgramIsLaneInvariant(*call.pixelProgram);
}

InvariantShadingSink::InvariantShadingSink(PixelStage& pixels, OutputMerger& merger)
    : merger_(merger) {
    QuadBatch probe;
    probe.quadCount = 1;
    probe.x[0] = probe.y[0] = 0;
    // Full coverage, so that a dead first lane afterwards means the program discarded it.
    probe.coverage[0] = 0xF;
    probe.frontFace[0] = true;
    // The program reads no input; its quad's lanes are zeroed all the same.
    std::fill_n(probe.depth, 4, 0.0f);
    for (auto& varying : probe.v)
        for (auto& channel : varying)
            std::fill_n(channel, 4, 0.0f);
    PixelResult one;
    pixels.Run(probe, one);
    live_ = one.live[0];
    depthWritten_ = one.depthWritten;
    // Every lane takes the probe's first lane.
    for (uint32_t t = 0; t < kMaxRenderTargets; ++t)
        for (int c = 0; c < 4; ++c)
            std::fill_n(result_.color[t][c], kLanesPerBatch, one.color[t][c][0]);
    std::fill_n(result_.depth, kLanesPerBatch, one.depth[0]);
    result_.depthWritten = depthWritten_;
    // The packed route is tried only for a live result; Shade then needs no per-lane arrays.
    packed_ = live_ && merger_.PrepareConstant(result_);
}

void InvariantShadingSink::Shade(QuadBatch& batch) {
    if (!live_)
        return; // the program discards every pixel
    if (packed_) {
        merger_.MergeConstant(batch);
        return;
    }
    uint32_t lanes = batch.quadCount * 4;
    // Lane q * 4 + i is pixel i of quad q: coverage 0b0101 in quad 2 makes lanes 8 and 10 live.
    for (uint32_t q = 0; q < batch.quadCount; ++q)
        for (uint32_t i = 0; i < 4; ++i)
            result_.live[q * 4 + i] = live_ & ((batch.coverage[q] >> i) & 1);
    // Without a depth from the program, each batch brings its own; otherwise the probe's depth
    // stays in place.
    if (!depthWritten_)
        std::memcpy(result_.depth, batch.depth, lanes * sizeof(float));
    merger_.Merge(batch, result_);
}

} // namespace rb::d3d9::soft
