// The general path: every triangle through the quad rasteriser, each batch
// of quads through the pixel stage and the output merger.

#include "platform/d3d9/soft/band_workers.h"
#include "platform/d3d9/soft/draw_path_counts.h"
#include "platform/d3d9/soft/draw_paths.h"
#include "platform/d3d9/soft/invariant_pixels.h"
#include "platform/d3d9/soft/shading_sink.h"

#include <optional>

namespace rb::d3d9::soft {

void DrawGeneral(const DrawState& draw, PixelStage& pixels, OutputMerger& merger,
                 InvariantShadingSink* invariant, QuadBatch& batch, BandWorkers& workers) {
    uint32_t bands = 1;
    // One band more than Start() returns: if it gives 3, the draw runs as bands 0 to 3, and band 0
    // uses the batch, pixel stage and merger passed in.
    if (draw.mayBand && BandWorkers::WorthBanding(draw.pixelEstimate, draw.cornerCount / 3))
        bands = workers.Start() + 1;
    // An invariant draw is counted here and again as General or Banded, so the counts do not add
    // up to the number of draws.
    if (invariant)
        CountDrawPath(DrawPath::InvariantShading);
    CountDrawPath(bands == 1 ? DrawPath::General : DrawPath::Banded);

    const ScreenVertex* screen = draw.screen;
    const uint32_t* corners = draw.corners;
    const size_t cornerCount = draw.cornerCount;
    auto rasterize = [&](uint32_t band) {
        QuadBatch& bandBatch = band == 0 ? batch : workers.Of(band).batch;
        // Band 0 shades through the draw's own pixel stage and merger; other
        // bands need their own for their interpreters.
        std::optional<PixelStage> ownPixels;
        if (band != 0)
            ownPixels.emplace(draw.call, workers.Of(band).interpreter);
        PixelStage& bandPixels = band == 0 ? pixels : *ownPixels;
        std::optional<OutputMerger> ownMerger;
        if (band != 0)
            ownMerger.emplace(draw.call);
        OutputMerger& bandMerger = band == 0 ? merger : *ownMerger;
        // Each band walks the whole triangle list with its own copy of the set-up; only bandCount
        // and band tell the rasteriser which share is its own.
        RasterSetup bandSetup = draw.setup;
        bandSetup.bandCount = bands;
        bandSetup.band = band;
        auto run = [&](QuadSink& sink) {
            bandBatch.quadCount = 0;
            for (size_t t = 0; t + 2 < cornerCount; t += 3)
                RasterizeTriangle(screen[corners[t]], screen[corners[t + 1]],
                                  screen[corners[t + 2]], bandSetup, bandBatch, sink);
            // Quads left over after the last triangle are shaded here; without this call they
            // would be lost.
            if (bandBatch.quadCount > 0)
                sink.Shade(bandBatch);
            bandBatch.quadCount = 0;
        };
        // Shade writes into the sink's own result arrays, so bands cannot share one sink. Band 0
        // takes the caller's, and each other band builds its own, which runs the pixel program
        // once more.
        if (invariant && band == 0) {
            run(*invariant);
        } else if (invariant) {
            InvariantShadingSink sink(bandPixels, bandMerger);
            run(sink);
        } else {
            ShadingSink sink(bandPixels, bandMerger);
            run(sink);
        }
    };
    if (bands == 1)
        rasterize(0);
    else
        workers.Run(bands, rasterize);
}

} // namespace rb::d3d9::soft
