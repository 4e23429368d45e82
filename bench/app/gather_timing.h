// Where the time of a gather frame goes, measured by a device that wraps the
// real one: benchmarks install a runtime whose CreateDevice wraps the real
// device (RbSetDirect3DCreate9Override), so the app and the device run
// unchanged. Each draw, Clear and Present is timed and put in one part of the
// frame by the state it runs with:
//   scene draws        a vertex program, vertices from vertex buffers (the
//                      model seen from the texel)
//   reductions, copy   any other draw with a vertex or pixel program: quads
//                      drawn from memory (the reductions through a
//                      pass-through vertex program, the final copy with a
//                      pixel program alone)
//   disc mask          fixed-function draws and clears of other targets
//   overlay            fixed-function draws and clears on the back buffer
//                      (its clear, the previews and the glyphs)
//   present            Present
// The scene draws split into the vertex stage and the rest of the pipeline
// (raster set-up, clipping, coverage, pixel programs, merge) through the
// pipeline's time counters (platform/d3d9/soft/pipeline_stats.h), which
// InstallGatherTiming switches on. One device draws at a time.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cstdint>

namespace gather_timing {

// The parts of a gather frame that the timing device measures. The overlay
// comes in three: its clear, quads from memory (the previews) and draws from
// vertex buffers (the glyphs).
enum Part {
    kScene,
    kReduction,
    kMask,
    kOverlayClear,
    kOverlayQuads,
    kOverlayBuffers,
    kPresent,
    kPartCount
};

struct FrameCosts {
    uint64_t ns[kPartCount] = {};
    uint64_t calls[kPartCount] = {};
    // The scene draws' time in the pipeline, from its counters.
    uint64_t sceneVertexNs = 0;
    uint64_t sceneRasterNs = 0;

    void Add(const FrameCosts& other) {
        for (int i = 0; i < kPartCount; ++i) {
            ns[i] += other.ns[i];
            calls[i] += other.calls[i];
        }
        sceneVertexNs += other.sceneVertexNs;
        sceneRasterNs += other.sceneRasterNs;
    }
};

// Makes every device created from now on a timing device and switches the
// pipeline's counters on; RemoveGatherTiming undoes both.
void InstallGatherTiming();
void RemoveGatherTiming();

// What the timing devices measured since the last call.
FrameCosts TakeFrameCosts();

} // namespace gather_timing
