// Four-lane float and integer vectors through the compiler's vector
// extensions. Every operation is the lane-wise IEEE operation, so results
// equal the scalar code's bit for bit (no fused multiply-add: the build
// leaves floating-point contraction off).
#pragma once

#include <cstdint>
#include <cstring>

namespace rb::d3d9::soft {

typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef uint32_t U4 __attribute__((vector_size(16)));

inline F4 Splat(float f) {
    return F4{f, f, f, f};
}
inline I4 SplatI(int32_t i) {
    return I4{i, i, i, i};
}
inline F4 LoadF4(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
inline void StoreF4(float* p, F4 v) {
    std::memcpy(p, &v, sizeof(v));
}
inline I4 ToInt(F4 f) {
    return __builtin_convertvector(f, I4);
}
inline F4 ToFloat(I4 i) {
    return __builtin_convertvector(i, F4);
}
inline F4 Select(I4 mask, F4 a, F4 b) {
    return mask ? a : b;
}
inline I4 SelectI(I4 mask, I4 a, I4 b) {
    return mask ? a : b;
}
inline I4 MinI(I4 a, I4 b) {
    return a < b ? a : b;
}
inline I4 MaxI(I4 a, I4 b) {
    return a > b ? a : b;
}

// std::clamp(v, 0, 1) lane-wise: NaN passes through as the scalar form does.
inline F4 Clamp01(F4 v) {
    F4 zero = Splat(0.0f), one = Splat(1.0f);
    v = Select(v < zero, zero, v);
    return Select(one < v, one, v);
}

// ToUnorm lane-wise: 0 for v <= 0 and NaN, `max` for v >= 1, otherwise
// v * max + 0.5 truncated.
inline I4 ToUnorm4(F4 v, float max) {
    I4 positive = v > Splat(0.0f);
    I4 full = v >= Splat(1.0f);
    F4 inside = Select(positive & ~full, v, Splat(0.0f));
    I4 scaled = ToInt(inside * Splat(max) + Splat(0.5f));
    scaled = SelectI(positive, scaled, SplatI(0));
    return SelectI(full, SplatI(static_cast<int32_t>(max)), scaled);
}

} // namespace rb::d3d9::soft
