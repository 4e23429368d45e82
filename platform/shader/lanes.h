// Lane loops: the one place that decides how the interpreter's per-lane loops are written
// so that the compiler vectorises them. Internal to platform/shader.
//
// A batch is processed in groups of kLaneGroup lanes; each group is a fixed-length inner
// loop, which the compiler turns into vector instructions at the project's optimisation
// levels. Every lane always goes through the same instructions, so a lane's result does
// not depend on where it sits in the batch or on the batch size.
//
// The loops are marked free of loop-carried dependencies: an output may be the very array
// an input is read from (an in-place update reads lane l before it writes lane l), but
// never an array shifted against it.
#pragma once

#include "platform/shader/config.h"

#include <cstddef>

#if defined(__clang__)
#define RB_LANE_LOOP _Pragma("clang loop vectorize(assume_safety)")
#elif defined(__GNUC__)
#define RB_LANE_LOOP _Pragma("GCC ivdep")
#else
#define RB_LANE_LOOP
#endif

namespace rb::shader::lanes {

// Calls f(l) for every lane l in [0, n); n is a multiple of kLaneGroup.
template <class F>
inline void ForEach(size_t n, F&& f) {
    for (size_t g = 0; g < n; g += kLaneGroup) {
        RB_LANE_LOOP
        for (size_t k = 0; k < kLaneGroup; ++k) {
            f(g + k);
        }
    }
}

// Rounds a lane count up to whole groups.
constexpr size_t Padded(size_t count) {
    return (count + kLaneGroup - 1) / kLaneGroup * kLaneGroup;
}

// Operand readers: one value per lane, or one value for all lanes.
struct Varying {
    const float* p;
    float operator()(size_t l) const { return p[l]; }
};
struct Uniform {
    float v;
    float operator()(size_t) const { return v; }
};

} // namespace rb::shader::lanes
