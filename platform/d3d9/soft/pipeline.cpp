// Pipeline::Draw: the vertex stage once per distinct vertex, the raster
// set-up, then the paths of draw_paths.h in their order, the general path
// last.

#include "platform/d3d9/soft/pipeline.h"

#include "platform/d3d9/soft/axis_aligned_path.h"
#include "platform/d3d9/soft/band_workers.h"
#include "platform/d3d9/soft/cover_draw.h"
#include "platform/d3d9/soft/coverage_mask.h"
#include "platform/d3d9/soft/draw_paths.h"
#include "platform/d3d9/soft/grow_only.h"
#include "platform/d3d9/soft/invariant_pixels.h"
#include "platform/d3d9/soft/pipeline_stats.h"
#include "platform/d3d9/soft/stages.h"
#include "platform/d3d9/soft/vertex_dedupe.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace rb::d3d9::soft {

struct Pipeline::Impl {
    shader::Interpreter interpreter;
    VertexDedupe vertices;
    std::vector<ClipVertex> processed;  // grown only: the draw's count is kept apart
    std::vector<float> pointSizes;      // of each processed vertex of a point list (grown only)
    std::vector<uint32_t> clipCodes;    // ClipCodes of each processed vertex (grown only)
    AssemblyScratch assembly;           // screen vertices and corners
    CoverageMask coverage;              // for draws of one packed colour
    CoverScratch cover;                 // their snapped vertices (grown only)
    std::vector<SnappedVertex> snapped; // their screen vertices, snapped (grown only)
    QuadBatch batch;                    // the general path's first band's
    BandWorkers workers;                // for the other bands
    AxisAlignedScratch axisAligned;
};

namespace {

uint32_t VertexCountFor(D3DPRIMITIVETYPE type, uint32_t primitives) {
    switch (type) {
    case D3DPT_POINTLIST:
        return primitives;
    case D3DPT_LINELIST:
        return primitives * 2;
    case D3DPT_LINESTRIP:
        return primitives + 1;
    case D3DPT_TRIANGLELIST:
        return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return primitives + 2;
    default:
        return 0;
    }
}

// The clip rectangle: the viewport within every bound target, narrowed by
// the scissor rectangle when the test is on. False when it is empty.
bool ClipRectangle(const DrawCall& call, RECT& clip) {
    const PipelineState& st = *call.state;
    const D3DVIEWPORT9& vp = st.viewport;
    clip = {static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width),
            static_cast<LONG>(vp.Y + vp.Height)};
    for (const SurfaceView& t : call.colorTargets) {
        if (!t.bits)
            continue;
        clip.right = std::min<LONG>(clip.right, static_cast<LONG>(t.width));
        clip.bottom = std::min<LONG>(clip.bottom, static_cast<LONG>(t.height));
    }
    if (st.renderStates[D3DRS_SCISSORTESTENABLE]) {
        clip.left = std::max(clip.left, st.scissor.left);
        clip.top = std::max(clip.top, st.scissor.top);
        clip.right = std::min(clip.right, st.scissor.right);
        clip.bottom = std::min(clip.bottom, st.scissor.bottom);
    }
    return clip.left < clip.right && clip.top < clip.bottom;
}

// The rest of the raster set-up: culling, shading, and what the pixel stage
// reads of the interpolated values.
void SetUpRaster(const DrawCall& call, const PixelStage& pixels, RasterSetup& setup) {
    const DWORD* rs = call.state->renderStates;
    setup.cullMode = rs[D3DRS_CULLMODE];
    setup.flatShading = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    setup.endRowsEarly = FastPathsEnabled();
    setup.varyings = pixels.NeededVaryings();
    for (uint32_t i = 0; i < kVaryingCount; ++i)
        setup.channels[i] = pixels.NeededChannels(i);
    // Interpolated depth feeds only the depth test.
    setup.depth = call.depthTarget.bits && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
}

ViewportTransform TransformOf(const D3DVIEWPORT9& vp) {
    return {static_cast<float>(vp.X),
            static_cast<float>(vp.Y),
            0.5f * static_cast<float>(vp.Width),
            0.5f * static_cast<float>(vp.Height),
            vp.MinZ,
            vp.MaxZ - vp.MinZ};
}

// With the fast paths on, each clip-space vertex's clip codes, found once.
void FindClipCodes(DrawState& draw, std::vector<uint32_t>& codes) {
    draw.clipCodes = !draw.screenSpace && FastPathsEnabled();
    if (!draw.clipCodes)
        return;
    uint32_t* out = Grow(codes, draw.processedCount);
    ClipCodesOf(draw.processed, draw.processedCount, out);
    draw.codes = out;
}

// A texture level whose memory overlaps a bound target: the draw reads what
// it writes, and only drawing in one pass keeps that repeatable.
bool ReadsItsTargets(const DrawCall& call) {
    auto overlaps = [](const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize) {
        return a < b + bSize && b < a + aSize;
    };
    const SurfaceView* targets[kMaxRenderTargets + 1];
    uint32_t count = 0;
    for (const SurfaceView& t : call.colorTargets)
        if (t.bits)
            targets[count++] = &t;
    if (call.depthTarget.bits)
        targets[count++] = &call.depthTarget;
    for (const TextureView& texture : call.textures)
        for (uint32_t l = 0; l < texture.levelCount && l < kMaxMipLevels; ++l) {
            const TextureView::Level& level = texture.levels[l];
            if (!level.bits)
                continue;
            size_t size = static_cast<size_t>(level.pitch) * level.height;
            for (uint32_t k = 0; k < count; ++k)
                if (overlaps(level.bits, size, targets[k]->bits,
                             static_cast<size_t>(targets[k]->pitch) * targets[k]->height))
                    return true;
        }
    return false;
}

} // namespace

Pipeline::Pipeline() : impl_(std::make_unique<Impl>()) {}
Pipeline::~Pipeline() = default;

RECT Pipeline::Draw(const DrawCall& call) {
    DrawTimer timer; // adds this draw to the pipeline's time counters when they are on
    Impl& im = *impl_;
    const uint32_t positions = VertexCountFor(call.primitiveType, call.primitiveCount);
    if (positions == 0)
        return RECT{};

    // The vertex stage, once per distinct vertex.
    DrawState draw(call);
    const DrawVertices vertices = im.vertices.Find(call, positions);
    ClipVertex* processed = Grow(im.processed, vertices.count);
    float* pointSizes =
        call.primitiveType == D3DPT_POINTLIST ? Grow(im.pointSizes, vertices.count) : nullptr;
    draw.screenSpace = ProcessVertices(call, vertices.unique, vertices.count, processed,
                                       im.interpreter, pointSizes);
    draw.processed = processed;
    draw.processedCount = vertices.count;
    draw.slots = vertices.slots;
    timer.VertexStageDone();

    if (!ClipRectangle(call, draw.setup.clip))
        return RECT{};
    PixelStage pixels(call, im.interpreter);
    OutputMerger merger(call);
    SetUpRaster(call, pixels, draw.setup);
    draw.transform = TransformOf(call.state->viewport);
    if (IsPointsOrLines(call.primitiveType)) {
        DrawPointsAndLines(draw, pointSizes, pixels, merger, im.batch);
        return draw.setup.clip;
    }
    FindClipCodes(draw, im.clipCodes);
    draw.readsTargets = ReadsItsTargets(call);
    draw.mayBand = im.workers.MayBand(draw.setup.clip, draw.readsTargets);
    std::optional<InvariantShadingSink> invariantSink;
    if (InvariantPixelsApply(call, draw.readsTargets))
        invariantSink.emplace(pixels, merger);
    InvariantShadingSink* const invariant = invariantSink ? &*invariantSink : nullptr;

    // The paths in their order (draw_paths.h).
    if (CoverageDrawApplies(draw, invariant))
        return DrawByCoverage(draw, merger, im.cover, im.coverage);
    if (!AssembleTriangles(draw, im.assembly))
        return RECT{};
    const RECT written = WrittenBounds(draw);
    if (AxisAlignedMayApply(draw)) {
        PoolRunner runner(im.workers, draw.mayBand);
        if (DrawAxisAligned(call, pixels, draw.setup, draw.screen, draw.corners, draw.cornerCount,
                            im.axisAligned, &runner))
            return written;
    }
    if (InvariantCoverageApplies(invariant))
        DrawInvariantCoverage(draw, *invariant, merger, im.snapped, im.coverage);
    else
        DrawGeneral(draw, pixels, merger, invariant, im.batch, im.workers);
    return written;
}

} // namespace rb::d3d9::soft
