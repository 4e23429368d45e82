// Large draws shaded in interleaved bands of rows on worker threads. Bands
// never share a pixel and each keeps primitive order, so the bytes are the
// same as drawing on one thread. Every band sets up every triangle, so a
// draw of many small triangles stays on one thread, and so does one that
// samples its own targets (only one pass keeps that repeatable).
#pragma once

#include "platform/d3d9/soft/axis_aligned_path.h"
#include "platform/d3d9/soft/stages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace rb::d3d9::soft {

// Roughly how many pixels a screen triangle covers: its area, but no more
// than its bounding box within the clip rectangle (0 when that is empty).
inline double PixelEstimate(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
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

class WorkerPool;

// The workers of one pipeline, made at the first draw that bands, and what
// each band but the first (which runs on the calling thread, with the
// draw's own interpreter and batch) needs of its own.
class BandWorkers {
public:
    BandWorkers();
    ~BandWorkers();
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    // Whether a draw into `clip` may be shaded in bands: the fast paths are
    // on, the process may use more than one core, the draw does not sample
    // its targets and the clip rectangle is large enough.
    bool MayBand(const RECT& clip, bool readsTargets) const;
    // Whether a draw that may band covers enough pixels, and enough per
    // triangle, for the workers to save more than waking them costs.
    static bool WorthBanding(double pixelEstimate, size_t triangles);
    // The bands a draw is split into: the caller and up to kMaxBands - 1
    // workers.
    uint32_t MaxBands() const;

    // Starts the workers (once) and returns how many there are: fewer than
    // asked for when the system refuses threads.
    uint32_t Start();
    // Band `band` (1 .. Start()) of the workers'.
    struct Band {
        shader::Interpreter interpreter;
        QuadBatch batch;
    };
    Band& Of(uint32_t band) { return *bands_[band - 1]; }
    // Runs job(0) on the calling thread and job(1) .. job(n - 1) on the
    // workers (n - 1 of them, started), and returns when all are done.
    void Run(uint32_t n, const std::function<void(uint32_t)>& job);

private:
    uint32_t cores_; // 1: draws are never banded
    std::unique_ptr<WorkerPool> pool_;
    std::vector<std::unique_ptr<Band>> bands_;
};

// Runs the axis-aligned path's bands on the workers; one band when the
// draw may not band (one usable core, fast paths off, targets sampled).
class PoolRunner final : public BandRunner {
public:
    PoolRunner(BandWorkers& workers, bool mayBand) : workers_(workers), mayBand_(mayBand) {}
    // The caller and the workers, started at the first group that is banded.
    uint32_t Bands() const override { return mayBand_ ? workers_.MaxBands() : 1; }
    void Run(const std::function<void(uint32_t)>& job) override;

private:
    BandWorkers& workers_;
    bool mayBand_;
};

} // namespace rb::d3d9::soft
