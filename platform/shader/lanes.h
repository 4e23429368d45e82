// Lane loops: the one place that decides how the interpreter's per-lane loops are written
// so that the compiler vectorises them. Internal to platform/shader.
//
// A batch is processed in whole groups of kLaneGroup lanes, and the loop bound says so
// (its low bits are masked off), so the compiler turns each loop into vector instructions
// with no scalar remainder at the project's optimisation levels. Every lane therefore goes
// through the same instructions: a lane's result does not depend on where it sits in the
// batch or on the batch size.
//
// GCC unrolls each vector loop once more, so that one pass covers a whole group of
// kLaneGroup lanes (two 4-lane vectors): fewer loop-control instructions per lane, and no
// remainder since the bound is a whole number of groups.
//
// On x86-64 GCC builds each lane kernel exists twice, for AVX2 and for the baseline, and
// the loader picks one for the machine: eight lanes per instruction where the processor
// has them. Both clones do the same IEEE operations in the same order (AVX2 brings no
// fused multiply-add, and contraction is off), so a lane's bits do not depend on which
// one runs.
//
// The loops are marked free of loop-carried dependencies: an output may be the very array
// an input is read from (an in-place update reads lane l before it writes lane l), but
// never an array shifted against it.
#pragma once

#include "platform/shader/config.h"

#include <cstddef>
#include <cstdint>

#if defined(__clang__)
#define RB_LANE_LOOP _Pragma("clang loop vectorize(assume_safety)")
#elif defined(__GNUC__)
#define RB_LANE_LOOP _Pragma("GCC ivdep") _Pragma("GCC unroll 2")
#else
#define RB_LANE_LOOP
#endif

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define RB_LANE_KERNEL __attribute__((noinline, target_clones("avx2", "default")))
#elif defined(__GNUC__)
#define RB_LANE_KERNEL __attribute__((noinline))
#else
#define RB_LANE_KERNEL
#endif

namespace rb::shader::lanes {

// Calls f(l) for every lane l in [0, n); n is a multiple of kLaneGroup.
template <class F>
inline void ForEach(size_t n, F&& f) {
    static_assert((kLaneGroup & (kLaneGroup - 1)) == 0, "the group size is a power of two");
    n &= ~size_t(kLaneGroup - 1);
    RB_LANE_LOOP
    for (size_t l = 0; l < n; ++l) {
        f(l);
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

// o[l] = op(readers(l)...) for every lane. A kernel of its own, not inlined into the
// code that picks the readers: there the compiler's cheapest vectoriser (the one -O2
// uses) gives up, on its own it vectorises every reader combination.
template <class Op, class... Readers>
RB_LANE_KERNEL void Apply(size_t n, float* o, Op op, Readers... readers) {
    ForEach(n, [&](size_t l) { o[l] = op(readers(l)...); });
}

// The same for the lanes whose mask is nonzero; the others keep their value.
template <class Op, class... Readers>
RB_LANE_KERNEL void ApplyMasked(size_t n, float* o, const int32_t* mask, Op op,
                                Readers... readers) {
    ForEach(n, [&](size_t l) {
        float v = op(readers(l)...);
        float old = o[l];
        o[l] = mask[l] ? v : old;
    });
}

// Operand readers for all four components of a register: one lane array per component, or
// one value per component. They point at the operand's four pointers or values (which stay
// put while the kernel runs), so that a kernel receives each in one register.
struct Varying4 {
    const float* const* p; // [4]
    Varying At(uint32_t c) const { return Varying{p[c]}; }
};
struct Uniform4 {
    const float* v; // [4]
    Uniform At(uint32_t c) const { return Uniform{v[c]}; }
};

// o[c][l] = op(readers.At(c)(l)...) for every component c in `mask` and every lane: one
// kernel call for the whole instruction.
template <class Op, class... Readers>
RB_LANE_KERNEL void ApplyComponents(size_t n, uint8_t mask, float* const* o, Op op,
                                    Readers... readers) {
    for (uint32_t c = 0; c < 4; ++c) {
        if (mask & (1u << c)) {
            float* oc = o[c];
            [&](auto... r) {
                ForEach(n, [&](size_t l) { oc[l] = op(r(l)...); });
            }(readers.At(c)...);
        }
    }
}

// Function objects, not functions: a function would reach the kernels as a pointer and
// be called lane by lane.
struct IdentityOp {
    float operator()(float x) const { return x; }
};
// Clamp to [0, 1]; the comparison form turns NaN into 0.
struct SaturateOp {
    float operator()(float x) const { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }
};
inline constexpr IdentityOp Identity{};
inline constexpr SaturateOp Saturate{};

} // namespace rb::shader::lanes
