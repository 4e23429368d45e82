/*
 * Sums draws and their vertex and raster times in process-wide atomics, so threads can add without
 * a lock.
 */
#include "platform/d3d9/soft/pipeline_stats.h"

namespace rb::d3d9::soft {

namespace detail {
std::atomic<bool> g_pipelineStatsEnabled{false};
} // namespace detail

namespace {
std::atomic<uint64_t> g_draws{0};
std::atomic<uint64_t> g_vertexNs{0};
std::atomic<uint64_t> g_rasterNs{0};
} // namespace

// Changes the flag only: the totals stay, and AddPipelineStats adds without testing it.
void SetPipelineStatsEnabled(bool enabled) {
    detail::g_pipelineStatsEnabled.store(enabled, std::memory_order_relaxed);
}

// Three separate loads, not one snapshot: a concurrent add may show in some totals and not yet in
// others.
PipelineStats ReadPipelineStats() {
    PipelineStats stats;
    stats.draws = g_draws.load(std::memory_order_relaxed);
    stats.vertexNs = g_vertexNs.load(std::memory_order_relaxed);
    stats.rasterNs = g_rasterNs.load(std::memory_order_relaxed);
    return stats;
}

void ResetPipelineStats() {
    g_draws.store(0, std::memory_order_relaxed);
    g_vertexNs.store(0, std::memory_order_relaxed);
    g_rasterNs.store(0, std::memory_order_relaxed);
}

namespace detail {
// Each call counts as one draw: from zero, (5, 7) then (3, 1) leaves 2, 8 and 8.
void AddPipelineStats(uint64_t vertexNs, uint64_t rasterNs) {
    g_draws.fetch_add(1, std::memory_order_relaxed);
    g_vertexNs.fetch_add(vertexNs, std::memory_order_relaxed);
    g_rasterNs.fetch_add(rasterNs, std::memory_order_relaxed);
}
} // namespace detail

} // namespace rb::d3d9::soft
