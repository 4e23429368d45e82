// Optional time counters of the software pipeline, for benchmarks that split
// a draw into its vertex stage and the rest (raster set-up, clipping,
// rasterisation, the pixel stage and the output merger).
//
// Off by default. While off, a draw pays one relaxed load of a flag, kept in
// a register, and tests of it that always go the same way; nothing is
// measured or written. While on, each
// Pipeline::Draw adds its wall time on the calling thread to the totals with
// relaxed atomic additions, so draws on several devices at once are counted
// too (their sum is then no longer one thread's time).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace rb::d3d9::soft {

struct PipelineStats {
    uint64_t draws = 0;    // Pipeline::Draw calls measured
    uint64_t vertexNs = 0; // vertex indices and the vertex stage
    uint64_t rasterNs = 0; // everything after the vertex stage
};

void SetPipelineStatsEnabled(bool enabled);
// The totals since the last reset; they keep counting while enabled.
PipelineStats ReadPipelineStats();
void ResetPipelineStats();

namespace detail {
extern std::atomic<bool> g_pipelineStatsEnabled;
void AddPipelineStats(uint64_t vertexNs, uint64_t rasterNs);
} // namespace detail

inline bool PipelineStatsEnabled() {
    return detail::g_pipelineStatsEnabled.load(std::memory_order_relaxed);
}

// Times one draw: made at the start of Pipeline::Draw, told when the vertex
// stage is done, and adds both parts when it goes out of scope (on every
// return path). A draw that returns before the vertex stage is done counts
// wholly as vertex time.
class DrawTimer {
public:
    DrawTimer() : on_(PipelineStatsEnabled()) {
        if (on_)
            start_ = Now();
    }
    DrawTimer(const DrawTimer&) = delete;
    DrawTimer& operator=(const DrawTimer&) = delete;
    ~DrawTimer() {
        if (on_)
            Finish();
    }

    void VertexStageDone() {
        if (on_)
            split_ = Now();
    }

private:
    static uint64_t Now() {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
    void Finish() {
        const uint64_t end = Now();
        const uint64_t split = split_ != 0 ? split_ : end;
        detail::AddPipelineStats(split - start_, end - split);
    }

    bool on_;
    uint64_t start_ = 0;
    uint64_t split_ = 0;
};

} // namespace rb::d3d9::soft
