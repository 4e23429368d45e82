// The draw loop: vertex indices, the vertex stage, primitive assembly,
// clipping, the viewport transform and rasterisation, and the pixel stages.

#include "platform/d3d9/soft/pipeline.h"

#include "platform/d3d9/soft/axis_aligned_path.h"
#include "platform/d3d9/soft/cover_draw.h"
#include "platform/d3d9/soft/coverage_mask.h"
#include "platform/d3d9/soft/pipeline_stats.h"
#include "platform/d3d9/soft/stages.h"

#include "platform/d3d9/soft/fast_paths.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace rb::d3d9::soft {

namespace {

// Runs the pixel stage and the output merger on each batch the rasteriser fills.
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

// Whether every lane of the draw's pixel program computes the same values:
// no instruction reads an input register (interpolated attributes, the
// pixel position or the face), so each lane sees only constants, literals
// and its own temporaries, and samples at the same coordinates with zero
// derivatives.
bool PixelProgramIsLaneInvariant(const shader::Program& program) {
    for (const shader::Instruction& in : program.code)
        for (const shader::Source& src : in.src)
            if (src.file == shader::RegFile::Input)
                return false;
    return true;
}

// For a lane-invariant pixel program: runs it once, on one full quad, and
// hands the merger that result for every pixel of the draw. Only coverage
// (and interpolated depth, when the program writes none) differs from
// batch to batch, so a draw of many small triangles merges without running
// the program per batch.
class InvariantShadingSink final : public QuadSink {
public:
    InvariantShadingSink(PixelStage& pixels, OutputMerger& merger) : merger_(merger) {
        QuadBatch probe;
        probe.quadCount = 1;
        probe.x[0] = probe.y[0] = 0;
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
        // Without blending or depth the coverage alone decides what is
        // written: the merger stores the colour packed once.
        packed_ = live_ && merger_.PrepareConstant(result_);
    }
    // The program discards every pixel: the draw writes nothing.
    bool DiscardsAll() const { return !live_; }
    // The merger stores the colour packed once: coverage alone decides.
    bool MergesPacked() const { return packed_; }
    void Shade(QuadBatch& batch) override {
        if (!live_)
            return; // the program discards every pixel
        if (packed_) {
            merger_.MergeConstant(batch);
            return;
        }
        uint32_t lanes = batch.quadCount * 4;
        for (uint32_t q = 0; q < batch.quadCount; ++q)
            for (uint32_t i = 0; i < 4; ++i)
                result_.live[q * 4 + i] = live_ & ((batch.coverage[q] >> i) & 1);
        if (!depthWritten_)
            std::memcpy(result_.depth, batch.depth, lanes * sizeof(float));
        merger_.Merge(batch, result_);
    }

private:
    OutputMerger& merger_;
    PixelResult result_;
    uint8_t live_ = 0;
    bool depthWritten_ = false;
    bool packed_ = false;
};

// Makes `v` hold at least `n` elements without ever shrinking it: vertex
// arrays are large (192 bytes a vertex) and draws of a few vertices
// alternate with draws of thousands, so resizing would clear the whole
// array again at every large draw.
template <typename T>
T* Grow(std::vector<T>& v, size_t n) {
    if (v.size() < n)
        v.resize(std::max(n, 2 * v.size()));
    return v.data();
}

uint32_t VertexCountFor(D3DPRIMITIVETYPE type, uint32_t primitives) {
    switch (type) {
    case D3DPT_TRIANGLELIST:
        return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return primitives + 2;
    default:
        return 0;
    }
}

// Draws covering at least this many pixels, and this many per triangle,
// into a clip rectangle of at least kBandedClipArea pixels are shaded in
// bands on worker threads, at most kMaxBands at once. Below that, waking
// the workers costs more than they save: every band sets up every
// triangle, and a small target (the 64x64 gather target, whatever its
// overdraw) leaves each band a few thousand pixels.
constexpr double kBandedDrawArea = 4096.0;
constexpr double kBandedPixelsPerTriangle = 32.0;
constexpr int64_t kBandedClipArea = 128 * 128;
constexpr uint32_t kMaxBands = 4;

// Roughly how many pixels a screen triangle covers: its area, but no more
// than its bounding box within the clip rectangle (0 when that is empty).
double PixelEstimate(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                     const RECT& clip) {
    double cross = (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                   (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
    if (!std::isfinite(cross))
        return 0.0;
    double x0 = std::max<double>(std::min({a.x, b.x, c.x}), clip.left);
    double x1 = std::min<double>(std::max({a.x, b.x, c.x}), clip.right);
    double y0 = std::max<double>(std::min({a.y, b.y, c.y}), clip.top);
    double y1 = std::min<double>(std::max({a.y, b.y, c.y}), clip.bottom);
    if (!(x0 < x1 && y0 < y1))
        return 0.0;
    return std::min(0.5 * std::fabs(cross), (x1 - x0) * (y1 - y0));
}

// Cores this process may run on (its affinity mask), at least 1.
uint32_t UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<uint32_t>(count);
    }
    uint32_t hw = std::thread::hardware_concurrency();
    return hw > 0 ? hw : 1;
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

// Worker threads that run the bands of a draw: Run hands job(1)..job(n-1)
// to the workers, runs job(0) itself and returns when all are done.
class WorkerPool {
public:
    // Starts up to `count` workers; fewer when the system refuses threads.
    explicit WorkerPool(uint32_t count) {
        try {
            for (uint32_t i = 0; i < count; ++i)
                threads_.emplace_back([this, i] { Loop(i); });
        } catch (const std::exception&) {
        }
    }
    ~WorkerPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        start_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    uint32_t Size() const { return static_cast<uint32_t>(threads_.size()); }

    template <typename Job>
    void Run(uint32_t n, Job& job) {
        std::function<void(uint32_t)> call = [&job](uint32_t i) { job(i); };
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &call;
            jobCount_ = n;
            remaining_ = Size();
            ++generation_;
        }
        start_.notify_all();
        job(0);
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [this] { return remaining_ == 0; });
        job_ = nullptr;
    }

private:
    void Loop(uint32_t index) {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            start_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_)
                return;
            seen = generation_;
            const std::function<void(uint32_t)>* job = job_;
            uint32_t n = jobCount_;
            lock.unlock();
            if (index + 1 < n)
                (*job)(index + 1);
            lock.lock();
            if (--remaining_ == 0)
                finished_.notify_all();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_, finished_;
    const std::function<void(uint32_t)>* job_ = nullptr;
    uint64_t generation_ = 0;
    uint32_t jobCount_ = 0;
    uint32_t remaining_ = 0;
    bool stop_ = false;
};

// What one band needs of its own.
struct Band {
    shader::Interpreter interpreter;
    QuadBatch batch;
};

// An indexed draw's vertices, each once in first-use order, and the slot
// of each position among them, kept with the index data they came from: a
// model drawn frame after frame gives the same index bytes every time.
struct DedupeEntry {
    std::vector<uint8_t> indices; // the draw's index bytes
    int64_t baseVertex = 0;
    uint32_t indexSize = 0;
    uint32_t positions = 0;
    uint32_t uniqueCount = 0;
    std::vector<uint32_t> slots;
    std::vector<int64_t> unique;
    uint64_t lastUse = 0; // 0: empty
};
// Kept for draws of kDedupedPositions to kDedupedPositionsMax positions,
// the last kDedupeEntries index sets (the subsets of a model and the few
// other meshes of a frame). An entry holds at most 16 bytes a position (the
// indices, the slots and the distinct vertices), 16 MB at the bound; a
// model of 350,000 triangles drawn from every texel of a bake still takes
// its dedupe from here instead of working it out again per view.
constexpr uint32_t kDedupeEntries = 4;
constexpr uint32_t kDedupedPositions = 256;
constexpr uint32_t kDedupedPositionsMax = 1u << 20;

} // namespace

struct Pipeline::Impl {
    shader::Interpreter interpreter;
    DedupeEntry dedupe[kDedupeEntries];
    uint64_t dedupeUses = 0;
    std::vector<int64_t> drawVertices;   // vertex index of each position in the draw (grown only)
    std::vector<uint32_t> drawSlots;     // processed-vertex slot of each position (grown only)
    std::vector<int64_t> uniqueVertices; // vertices to process, in first-use order (grown only)
    std::vector<ClipVertex> processed;   // grown only: the draw's count is kept apart
    std::unordered_map<int64_t, uint32_t> slotOf;
    std::vector<uint32_t> flatSlots;
    std::vector<ScreenVertex> screen;   // processed vertices, then clipped polygons (grown only)
    std::vector<uint32_t> corners;      // three indices into `screen` per triangle (grown only)
    std::vector<uint32_t> clipCodes;    // ClipCodes of each processed vertex (grown only)
    CoverageMask coverage;              // for draws of one packed colour
    CoverScratch cover;                 // their snapped vertices (grown only)
    std::vector<SnappedVertex> snapped; // their screen vertices, snapped (grown only)
    QuadBatch batch;
    std::vector<std::unique_ptr<Band>> bands; // for the workers' bands
    std::unique_ptr<WorkerPool> workers;      // made at the first large draw
    AxisAlignedScratch axisAligned;
    uint32_t cores = UsableCores(); // 1: draws are never banded
};

namespace {

// The workers, made at the first draw that bands.
void StartWorkers(Pipeline::Impl& im) {
    if (im.workers)
        return;
    uint32_t count = std::min<uint32_t>(im.cores, kMaxBands) - 1;
    im.workers = std::make_unique<WorkerPool>(count);
    for (uint32_t i = 0; i < im.workers->Size(); ++i)
        im.bands.push_back(std::make_unique<Band>());
}

// Runs the axis-aligned path's bands on the workers; one band when the
// draw may not band (one usable core, fast paths off, targets sampled).
class PoolRunner final : public BandRunner {
public:
    PoolRunner(Pipeline::Impl& im, bool mayBand) : im_(im), mayBand_(mayBand) {}
    // The caller and up to kMaxBands - 1 workers, started at the first
    // group that is banded.
    uint32_t Bands() const override {
        return mayBand_ ? std::min<uint32_t>(im_.cores, kMaxBands) : 1;
    }
    void Run(const std::function<void(uint32_t)>& job) override {
        const uint32_t bands = Bands();
        if (bands > 1)
            StartWorkers(im_);
        if (bands > 1 && im_.workers->Size() + 1 == bands) {
            im_.workers->Run(bands, job);
            return;
        }
        // One band, or fewer threads than asked for: every band here.
        for (uint32_t band = 0; band < bands; ++band)
            job(band);
    }

private:
    Pipeline::Impl& im_;
    bool mayBand_;
};

} // namespace

Pipeline::Pipeline() : impl_(std::make_unique<Impl>()) {}
Pipeline::~Pipeline() = default;

namespace {

// The pixels that triangles may cover, within `clip`: their screen bounds
// widened by a pixel each way for the snapping of vertices to the sub-pixel
// grid (a coverage test never reaches past that). A coordinate that is not
// finite gives the whole clip rectangle.
RECT TriangleBounds(const ScreenVertex* screen, const uint32_t* corners, size_t count,
                    const RECT& clip) {
    float minX = screen[corners[0]].x, maxX = minX;
    float minY = screen[corners[0]].y, maxY = minY;
    for (size_t i = 0; i < count; ++i) {
        const ScreenVertex& v = screen[corners[i]];
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y);
        maxY = std::max(maxY, v.y);
    }
    if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) ||
        !std::isfinite(maxY))
        return clip;
    auto bound = [](float f, LONG lo, LONG hi) {
        double d = std::floor(static_cast<double>(f));
        return static_cast<LONG>(std::clamp(d, static_cast<double>(lo), static_cast<double>(hi)));
    };
    RECT r;
    r.left = bound(minX - 1.0f, clip.left, clip.right);
    r.top = bound(minY - 1.0f, clip.top, clip.bottom);
    r.right = std::max(r.left, bound(maxX + 2.0f, clip.left, clip.right));
    r.bottom = std::max(r.top, bound(maxY + 2.0f, clip.top, clip.bottom));
    return r;
}

// The vertex index of each of the draw's `positions`, then each distinct
// vertex once in first-use order (into im.uniqueVertices) and each
// position's slot among them (im.drawSlots). Returns how many there are.
uint32_t Dedupe(const DrawCall& call, uint32_t positions, Pipeline::Impl& im) {
    // Vertex indices of the draw, and each distinct vertex once.
    int64_t* drawVertices = Grow(im.drawVertices, positions);
    if (call.indexSize == 0) {
        for (uint32_t i = 0; i < positions; ++i)
            drawVertices[i] = static_cast<int64_t>(call.firstVertex) + i;
    } else {
        // Positions beyond the index data read as zeros (vertex -1).
        uint32_t indexed = static_cast<uint32_t>(std::min<size_t>(positions, call.indexCount));
        if (call.indexSize == 2) {
            for (uint32_t i = 0; i < indexed; ++i) {
                uint16_t v;
                std::memcpy(&v, call.indices + 2 * static_cast<size_t>(i), 2);
                drawVertices[i] = call.baseVertex + v;
            }
        } else {
            for (uint32_t i = 0; i < indexed; ++i) {
                uint32_t v;
                std::memcpy(&v, call.indices + 4 * static_cast<size_t>(i), 4);
                drawVertices[i] = call.baseVertex + v;
            }
        }
        std::fill(drawVertices + indexed, drawVertices + positions, int64_t{-1});
    }
    // A flat table when the indices span a small range, a hash map otherwise.
    int64_t* unique = Grow(im.uniqueVertices, positions);
    uint32_t uniqueCount = 0;
    uint32_t* drawSlots = Grow(im.drawSlots, positions);
    int64_t lo = drawVertices[0], hi = drawVertices[0];
    for (uint32_t i = 1; i < positions; ++i) {
        lo = std::min(lo, drawVertices[i]);
        hi = std::max(hi, drawVertices[i]);
    }
    if (hi - lo < 4 * static_cast<int64_t>(positions) + 1024) {
        im.flatSlots.assign(static_cast<size_t>(hi - lo + 1), UINT32_MAX);
        // Without a branch on whether a vertex is new (which the index data
        // makes unpredictable): the vertex is written at the next free slot
        // every time, and the count moves on only when it was new.
        for (uint32_t i = 0; i < positions; ++i) {
            // A used slot is below the count, an unused one UINT32_MAX.
            uint32_t& slot = im.flatSlots[static_cast<size_t>(drawVertices[i] - lo)];
            uint32_t s = std::min(slot, uniqueCount);
            slot = s;
            unique[uniqueCount] = drawVertices[i];
            uniqueCount += s == uniqueCount;
            drawSlots[i] = s;
        }
    } else {
        im.slotOf.clear();
        for (uint32_t i = 0; i < positions; ++i) {
            auto [it, inserted] = im.slotOf.emplace(drawVertices[i], uniqueCount);
            if (inserted)
                unique[uniqueCount++] = drawVertices[i];
            drawSlots[i] = it->second;
        }
    }
    return uniqueCount;
}

} // namespace

RECT Pipeline::Draw(const DrawCall& call) {
    DrawTimer timer; // adds this draw to the pipeline's time counters when they are on
    Impl& im = *impl_;
    uint32_t positions = VertexCountFor(call.primitiveType, call.primitiveCount);
    if (positions == 0)
        return RECT{};

    // Each distinct vertex once, in first-use order, and the slot of each
    // position among them. With the fast paths on, a large indexed draw
    // whose index bytes (and base vertex) an earlier draw had takes that
    // draw's result: they decide it alone.
    const int64_t* unique = nullptr;
    const uint32_t* drawSlots = nullptr;
    uint32_t uniqueCount = 0;
    DedupeEntry* keep = nullptr; // where this draw's dedupe is kept
    const bool cachedDedupe = FastPathsEnabled() && call.indexSize != 0 &&
                              positions >= kDedupedPositions && positions <= kDedupedPositionsMax &&
                              positions <= call.indexCount;
    const size_t indexBytes = cachedDedupe ? size_t{positions} * call.indexSize : 0;
    if (cachedDedupe) {
        keep = &im.dedupe[0];
        for (DedupeEntry& e : im.dedupe) {
            if (e.lastUse != 0 && e.positions == positions && e.indexSize == call.indexSize &&
                e.baseVertex == call.baseVertex &&
                std::memcmp(e.indices.data(), call.indices, indexBytes) == 0) {
                e.lastUse = ++im.dedupeUses;
                unique = e.unique.data();
                drawSlots = e.slots.data();
                uniqueCount = e.uniqueCount;
                keep = nullptr;
                break;
            }
            if (e.lastUse < keep->lastUse)
                keep = &e; // the least recently used (or an empty one)
        }
    }
    if (!drawSlots) {
        uniqueCount = Dedupe(call, positions, im);
        unique = im.uniqueVertices.data();
        drawSlots = im.drawSlots.data();
        if (keep) {
            keep->indices.assign(call.indices, call.indices + indexBytes);
            keep->baseVertex = call.baseVertex;
            keep->indexSize = call.indexSize;
            keep->positions = positions;
            keep->uniqueCount = uniqueCount;
            keep->slots.assign(drawSlots, drawSlots + positions);
            keep->unique.assign(unique, unique + uniqueCount);
            keep->lastUse = ++im.dedupeUses;
        }
    }
    const size_t processedCount = uniqueCount;
    ClipVertex* processed = Grow(im.processed, processedCount);
    bool screenSpace = ProcessVertices(call, unique, uniqueCount, processed, im.interpreter);
    timer.VertexStageDone();

    // Raster set-up: the clip rectangle is the viewport within every bound
    // target, narrowed by the scissor rectangle when the test is on.
    const PipelineState& st = *call.state;
    const D3DVIEWPORT9& vp = st.viewport;
    RasterSetup setup;
    setup.clip = {static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y),
                  static_cast<LONG>(vp.X + vp.Width), static_cast<LONG>(vp.Y + vp.Height)};
    for (const SurfaceView& t : call.colorTargets) {
        if (!t.bits)
            continue;
        setup.clip.right = std::min<LONG>(setup.clip.right, static_cast<LONG>(t.width));
        setup.clip.bottom = std::min<LONG>(setup.clip.bottom, static_cast<LONG>(t.height));
    }
    if (st.renderStates[D3DRS_SCISSORTESTENABLE]) {
        setup.clip.left = std::max(setup.clip.left, st.scissor.left);
        setup.clip.top = std::max(setup.clip.top, st.scissor.top);
        setup.clip.right = std::min(setup.clip.right, st.scissor.right);
        setup.clip.bottom = std::min(setup.clip.bottom, st.scissor.bottom);
    }
    if (setup.clip.left >= setup.clip.right || setup.clip.top >= setup.clip.bottom)
        return RECT{};
    setup.cullMode = st.renderStates[D3DRS_CULLMODE];
    setup.flatShading = st.renderStates[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    setup.endRowsEarly = FastPathsEnabled();

    PixelStage pixels(call, im.interpreter);
    setup.varyings = pixels.NeededVaryings();
    for (uint32_t i = 0; i < kVaryingCount; ++i)
        setup.channels[i] = pixels.NeededChannels(i);
    // Interpolated depth feeds only the depth test.
    setup.depth = call.depthTarget.bits && st.renderStates[D3DRS_ZENABLE] != D3DZB_FALSE;

    const ViewportTransform transform = {static_cast<float>(vp.X),
                                         static_cast<float>(vp.Y),
                                         0.5f * static_cast<float>(vp.Width),
                                         0.5f * static_cast<float>(vp.Height),
                                         vp.MinZ,
                                         vp.MaxZ - vp.MinZ};
    auto toScreen = [&](const ClipVertex& in, ScreenVertex& out) {
        if (screenSpace) {
            out.x = in.pos[0];
            out.y = in.pos[1];
            out.z = in.pos[2];
            out.invW = in.pos[3];
        } else {
            ToScreenPosition(transform, in.pos, out);
        }
        const float invW = out.invW;
        for (uint32_t left = setup.varyings & ((1u << kVaryingCount) - 1); left != 0;
             left &= left - 1) {
            const int i = __builtin_ctz(left);
            for (int c = 0; c < 4; ++c)
                out.v[i][c] = in.v[i][c] * invW;
        }
    };

    // The viewport transform of every processed vertex, once: triangles that
    // need no clipping refer to these by index, so a vertex that many
    // triangles share is transformed once and no vertex is copied per
    // triangle. Clipped polygons append their own vertices.
    // With the fast paths on, each vertex's clip codes are found with it,
    // and most triangles are kept or dropped from their corners' codes. A
    // vertex outside a clipping plane is then a corner only of triangles
    // that are clipped or dropped, which never read its screen position.
    size_t screenCount = processedCount;
    Grow(im.screen, screenCount);
    const bool clipCodes = !screenSpace && FastPathsEnabled();
    uint32_t* codes = clipCodes ? Grow(im.clipCodes, processedCount) : nullptr;
    if (clipCodes)
        ClipCodesOf(processed, processedCount, codes);

    const bool readsTargets = ReadsItsTargets(call);
    // A draw that samples its own targets may see earlier batches' pixels,
    // so its program runs per batch even when it reads no input.
    const bool invariantPixels = FastPathsEnabled() && call.pixelProgram && !readsTargets &&
                                 PixelProgramIsLaneInvariant(*call.pixelProgram);
    // One colour for every pixel, stored over what the target holds without
    // reading more of it: the pixels covered decide the bytes, not the order
    // or the number of times they are written. Such a draw marks its
    // triangles' pixels in a mask and merges each covered pixel once.
    OutputMerger merger(call);
    std::optional<InvariantShadingSink> invariantSink;
    if (invariantPixels)
        invariantSink.emplace(pixels, merger);
    // From clip-space vertices, and without bounds to find from its corners,
    // it marks them straight from the processed vertices.
    if (clipCodes && invariantSink && invariantSink->MergesPacked() && !call.boundsWanted) {
        CoverDrawInput in;
        in.processed = processed;
        in.codes = codes;
        in.processedCount = processedCount;
        in.slots = drawSlots;
        in.type = call.primitiveType;
        in.primitiveCount = call.primitiveCount;
        in.transform = transform;
        in.setup = &setup;
        im.coverage.Reset(setup.clip);
        const bool assembled = CoverDraw(in, im.cover, im.coverage);
        merger.MergeConstant(im.coverage);
        return assembled ? setup.clip : RECT{};
    }

    if (clipCodes) {
        for (size_t i = 0; i < processedCount; ++i) {
            if (!(codes[i] & 0xFFu << kClipNotInside))
                toScreen(processed[i], im.screen[i]);
        }
    } else {
        for (size_t i = 0; i < processedCount; ++i)
            toScreen(processed[i], im.screen[i]);
    }

    // Primitive assembly and clipping: three screen-vertex indices per
    // triangle, and roughly how many pixels of the clip rectangle they cover.
    // The corners are written in place, `cornerCount` of them, into a
    // vector that only grows.
    size_t cornerCount = 0;
    auto cornerSpace = [&](size_t more) {
        return Grow(im.corners, cornerCount + more) + cornerCount;
    };
    // Only a draw that may be banded needs its pixels estimated.
    const int64_t clipArea = static_cast<int64_t>(setup.clip.right - setup.clip.left) *
                             (setup.clip.bottom - setup.clip.top);
    const bool mayBand =
        FastPathsEnabled() && im.cores > 1 && !readsTargets && clipArea >= kBandedClipArea;
    double pixelEstimate = 0.0;
    ClipVertex polygon[kMaxClippedVertices];
    // A list's triangles whose corners lie inside every clipping plane go
    // straight to the corner list (their slots, in order), the common case.
    const bool listCodes = clipCodes && !mayBand && call.primitiveType == D3DPT_TRIANGLELIST;
    if (listCodes)
        cornerSpace(3 * static_cast<size_t>(call.primitiveCount));
    for (uint32_t t = 0; t < call.primitiveCount; ++t) {
        if (listCodes) {
            const uint32_t* s = drawSlots + 3 * static_cast<size_t>(t);
            const uint32_t ca = codes[s[0]], cb = codes[s[1]], cc = codes[s[2]];
            if (!((ca | cb | cc) & 0xFFu << kClipNotInside)) {
                uint32_t* out = cornerSpace(3);
                out[0] = s[0];
                out[1] = s[1];
                out[2] = s[2];
                cornerCount += 3;
                continue;
            }
            // All three surely behind the near plane, the first of the
            // clipper's planes: what ClipDecision gives 1 for most often.
            if (ca & cb & cc & 1u << kClipSurelyOutside)
                continue;
        }
        uint32_t corner[3];
        TriangleCorners(call.primitiveType, t, corner);
        uint32_t slot[3] = {drawSlots[corner[0]], drawSlots[corner[1]], drawSlots[corner[2]]};
        const ClipVertex& a = processed[slot[0]];
        const ClipVertex& b = processed[slot[1]];
        const ClipVertex& c = processed[slot[2]];
        uint32_t polygonStart = 0, count = 3;
        bool clipped = false;
        if (screenSpace) {
            // Pre-transformed vertices are not clipped; a 1/w that is not
            // positive and finite cannot be drawn.
            bool drawable = true;
            for (const ClipVertex* v : {&a, &b, &c})
                drawable = drawable && v->pos[3] > 0.0f && std::isfinite(v->pos[3]);
            if (!drawable)
                continue;
        } else if (const int clipping =
                       clipCodes ? ClipDecision(codes[slot[0]], codes[slot[1]], codes[slot[2]])
                                 : (NeedsClipping(a, b, c) ? 2 : 0);
                   clipping == 1) {
            continue; // wholly outside one plane: clipping would leave nothing
        } else if (clipping == 2) {
            count = FastPathsEnabled() ? ClipTriangle(a, b, c, setup.varyings, polygon)
                                       : ClipTrianglePlaneByPlane(a, b, c, setup.varyings, polygon);
            clipped = true;
            polygonStart = static_cast<uint32_t>(screenCount);
            screenCount += count;
            Grow(im.screen, screenCount);
            for (uint32_t i = 0; i < count; ++i)
                toScreen(polygon[i], im.screen[polygonStart + i]);
        }
        // The polygon as a fan around its first vertex.
        auto index = [&](uint32_t i) { return clipped ? polygonStart + i : slot[i]; };
        for (uint32_t i = 1; i + 1 < count; ++i) {
            uint32_t k[3] = {index(0), index(i), index(i + 1)};
            uint32_t* out = cornerSpace(3);
            out[0] = k[0];
            out[1] = k[1];
            out[2] = k[2];
            cornerCount += 3;
            if (mayBand)
                pixelEstimate +=
                    PixelEstimate(im.screen[k[0]], im.screen[k[1]], im.screen[k[2]], setup.clip);
        }
    }
    if (cornerCount == 0)
        return RECT{};
    const uint32_t* corners = im.corners.data();
    const RECT written = call.boundsWanted
                             ? TriangleBounds(im.screen.data(), corners, cornerCount, setup.clip)
                             : setup.clip;

    // Screen-aligned textured rectangles and their like take the
    // axis-aligned path, which gives the same bytes; its large rectangles
    // are shaded in bands on the workers.
    if (screenSpace && FastPathsEnabled() && !readsTargets) {
        PoolRunner runner(im, mayBand);
        if (DrawAxisAligned(call, pixels, setup, im.screen.data(), corners, cornerCount,
                            im.axisAligned, &runner))
            return written;
    }

    // Large draws are split into interleaved bands of rows shaded on worker
    // threads. Bands never share a pixel and each keeps primitive order, so
    // the result is the same as drawing on one thread. Every band sets up
    // every triangle, so a draw of many small triangles stays on one thread.
    uint32_t bands = 1;
    const double triangleCount = static_cast<double>(cornerCount / 3);
    if (mayBand && pixelEstimate >= kBandedDrawArea &&
        pixelEstimate >= kBandedPixelsPerTriangle * triangleCount) {
        StartWorkers(im);
        bands = im.workers->Size() + 1;
    }
    if (invariantPixels) {
        if (invariantSink->DiscardsAll())
            return written;
        if (invariantSink->MergesPacked()) {
            im.coverage.Reset(setup.clip);
            // Each screen vertex snapped once, however many triangles share
            // it. A processed vertex outside a clipping plane is a corner of
            // no triangle drawn as it is (those are clipped), so it is skipped.
            SnappedVertex* snapped = Grow(im.snapped, screenCount);
            SnapVertices(im.screen.data(), processedCount, clipCodes ? codes : nullptr,
                         0xFFu << kClipNotInside, setup.clip, snapped);
            SnapVertices(im.screen.data() + processedCount, screenCount - processedCount, nullptr,
                         0, setup.clip, snapped + processedCount);
            for (size_t t = 0; t + 2 < cornerCount; t += 3) {
                const SnappedVertex& a = snapped[corners[t]];
                const SnappedVertex& b = snapped[corners[t + 1]];
                const SnappedVertex& c = snapped[corners[t + 2]];
                if (OutcodesMayCover(a, b, c))
                    CoverTriangle(a, b, c, setup, im.coverage);
            }
            merger.MergeConstant(im.coverage);
            return written;
        }
    }
    auto rasterize = [&](uint32_t band) {
        shader::Interpreter& interpreter =
            band == 0 ? im.interpreter : im.bands[band - 1]->interpreter;
        QuadBatch& batch = band == 0 ? im.batch : im.bands[band - 1]->batch;
        // Band 0 shades through the draw's own pixel stage; other bands
        // need their own for their interpreters.
        std::optional<PixelStage> ownPixels;
        if (band != 0)
            ownPixels.emplace(call, interpreter);
        PixelStage& bandPixels = band == 0 ? pixels : *ownPixels;
        std::optional<OutputMerger> ownMerger;
        if (band != 0)
            ownMerger.emplace(call);
        OutputMerger& bandMerger = band == 0 ? merger : *ownMerger;
        RasterSetup bandSetup = setup;
        bandSetup.bandCount = bands;
        bandSetup.band = band;
        auto run = [&](QuadSink& sink) {
            batch.quadCount = 0;
            const std::vector<ScreenVertex>& screen = im.screen;
            for (size_t t = 0; t + 2 < cornerCount; t += 3)
                RasterizeTriangle(screen[corners[t]], screen[corners[t + 1]],
                                  screen[corners[t + 2]], bandSetup, batch, sink);
            if (batch.quadCount > 0)
                sink.Shade(batch);
            batch.quadCount = 0;
        };
        if (invariantPixels && band == 0) {
            run(*invariantSink);
        } else if (invariantPixels) {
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
        im.workers->Run(bands, rasterize);
    return written;
}

} // namespace rb::d3d9::soft
