#include "platform/d3d9/soft/band_workers.h"

#include "platform/d3d9/soft/fast_paths.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace rb::d3d9::soft {

namespace {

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

} // namespace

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

    void Run(uint32_t n, const std::function<void(uint32_t)>& job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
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

BandWorkers::BandWorkers() : cores_(UsableCores()) {}
BandWorkers::~BandWorkers() = default;

bool BandWorkers::MayBand(const RECT& clip, bool readsTargets) const {
    const int64_t clipArea =
        static_cast<int64_t>(clip.right - clip.left) * (clip.bottom - clip.top);
    return FastPathsEnabled() && cores_ > 1 && !readsTargets && clipArea >= kBandedClipArea;
}

bool BandWorkers::WorthBanding(double pixelEstimate, size_t triangles) {
    return pixelEstimate >= kBandedDrawArea &&
           pixelEstimate >= kBandedPixelsPerTriangle * static_cast<double>(triangles);
}

uint32_t BandWorkers::MaxBands() const {
    return std::min<uint32_t>(cores_, kMaxBands);
}

uint32_t BandWorkers::Start() {
    if (!pool_) {
        pool_ = std::make_unique<WorkerPool>(MaxBands() - 1);
        for (uint32_t i = 0; i < pool_->Size(); ++i)
            bands_.push_back(std::make_unique<Band>());
    }
    return pool_->Size();
}

void BandWorkers::Run(uint32_t n, const std::function<void(uint32_t)>& job) {
    pool_->Run(n, job);
}

void PoolRunner::Run(const std::function<void(uint32_t)>& job) {
    const uint32_t bands = Bands();
    if (bands > 1 && workers_.Start() + 1 == bands) {
        workers_.Run(bands, job);
        return;
    }
    // One band, or fewer threads than asked for: every band here.
    for (uint32_t band = 0; band < bands; ++band)
        job(band);
}

} // namespace rb::d3d9::soft
