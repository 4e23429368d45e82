/*
 * Keeps one process-wide switch, initially on, in a relaxed atomic, since the flag orders no other
 * data.
 */
#include "platform/d3d9/soft/fast_paths.h"

#include <atomic>

namespace rb::d3d9::soft {

namespace {
std::atomic<bool> g_fastPaths{true};
} // namespace

void SetFastPathsEnabled(bool enabled) {
    g_fastPaths.store(enabled, std::memory_order_relaxed);
}

bool FastPathsEnabled() {
    return g_fastPaths.load(std::memory_order_relaxed);
}

} // namespace rb::d3d9::soft
