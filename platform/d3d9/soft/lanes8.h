// Eight-lane float and integer vectors for the axis-aligned path's kernels,
// through the compiler's vector extensions, compiled for AVX2 (functions
// marked RB_LANES8; the path checks at run time that the processor has it).
// Every operation is the lane-wise IEEE operation, so results equal the
// scalar code's bit for bit (no fused multiply-add: the build leaves
// floating-point contraction off, and AVX2 alone has none).
#pragma once

#include "platform/d3d9/d3d9_states.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RB_LANES8 __attribute__((target("avx2")))
#else
#error "the axis-aligned path is written for x86 vector units"
#endif

namespace rb::d3d9::soft {

inline constexpr uint32_t kLanes = 8;

typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef uint32_t U8 __attribute__((vector_size(32)));

RB_LANES8 inline F8 Splat8(float f) {
    return F8{f, f, f, f, f, f, f, f};
}
RB_LANES8 inline I8 SplatI8(int32_t i) {
    return I8{i, i, i, i, i, i, i, i};
}
RB_LANES8 inline F8 Load8(const float* p) {
    F8 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
RB_LANES8 inline F8 Clamp01x8(F8 v) {
    F8 zero = Splat8(0.0f), one = Splat8(1.0f);
    v = (v < zero) ? zero : v;
    return (one < v) ? one : v;
}
// The scalar ToUnorm lane-wise: 0 for v <= 0 and NaN, max for v >= 1,
// otherwise v * max + 0.5 truncated.
RB_LANES8 inline I8 ToUnorm8(F8 v, float max) {
    I8 positive = v > Splat8(0.0f);
    I8 full = v >= Splat8(1.0f);
    F8 inside = (positive & ~full) ? v : Splat8(0.0f);
    I8 scaled = __builtin_convertvector(inside * Splat8(max) + Splat8(0.5f), I8);
    scaled = positive ? scaled : SplatI8(0);
    return full ? SplatI8(static_cast<int32_t>(max)) : scaled;
}
RB_LANES8 inline bool AllSet(I8 mask) {
    return _mm256_movemask_ps((__m256)mask) == 0xFF;
}
RB_LANES8 inline bool NoneSet(I8 mask) {
    return _mm256_movemask_ps((__m256)mask) == 0;
}

// value / 255 for eight integers 0..255, exactly as the float division
// gives it, in two exact products and one rounding: 1/255 splits into
// 257/65536, whose product with an 8-bit value is exact, and a small rest
// whose rounding error lies far below the distance of any quotient k/255
// from a float midpoint. (It equals the division for all 256 values; the
// comparisons with the general path, which divides, see every value.)
RB_LANES8 inline F8 Unorm8x8(I8 bytes) {
    const F8 high = Splat8(0x1.01p-8f), rest = Splat8(0x1.010102p-24f);
    F8 f = __builtin_convertvector(bytes, F8);
    return f * high + f * rest;
}

// A comparison function as three lane masks: which of less, equal and
// greater pass.
struct Comparison {
    I8 less, equal, greater;
};
RB_LANES8 inline Comparison ComparisonOf(DWORD func) {
    bool l = false, e = false, g = false;
    switch (func) {
    case D3DCMP_NEVER:
        break;
    case D3DCMP_LESS:
        l = true;
        break;
    case D3DCMP_EQUAL:
        e = true;
        break;
    case D3DCMP_LESSEQUAL:
        l = e = true;
        break;
    case D3DCMP_GREATER:
        g = true;
        break;
    case D3DCMP_NOTEQUAL:
        l = g = true;
        break;
    case D3DCMP_GREATEREQUAL:
        g = e = true;
        break;
    default:
        l = e = g = true;
        break;
    }
    return {SplatI8(l ? -1 : 0), SplatI8(e ? -1 : 0), SplatI8(g ? -1 : 0)};
}
RB_LANES8 inline I8 Passes(const Comparison& f, I8 value, I8 reference) {
    return ((value < reference) & f.less) | ((value == reference) & f.equal) |
           ((value > reference) & f.greater);
}

// ToUnorm for values known to lie in [0, 1] (up to rounding above 1): the
// colours of unsigned normalised textures, diffuse colours and their blends.
RB_LANES8 inline I8 UnitToByte(F8 v) {
    return __builtin_convertvector(v * Splat8(255.0f) + Splat8(0.5f), I8);
}

} // namespace rb::d3d9::soft
