/*
 * Keeps one process-wide atomic counter per draw path; relaxed order suffices, since each count
 * stands alone and orders no other memory.
 */
#include "platform/d3d9/soft/draw_path_counts.h"

#include <atomic>

namespace rb::d3d9::soft {

namespace {
std::atomic<uint64_t> g_counts[static_cast<int>(DrawPath::Count)];
} // namespace

void CountDrawPath(DrawPath path) {
    g_counts[static_cast<int>(path)].fetch_add(1, std::memory_order_relaxed);
}

uint64_t DrawPathCount(DrawPath path) {
    return g_counts[static_cast<int>(path)].load(std::memory_order_relaxed);
}

} // namespace rb::d3d9::soft
