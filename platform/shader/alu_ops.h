// The arithmetic of the common component-wise opcodes as function objects. Internal to
// platform/shader: the interpreter's lane kernels and the optimizer's constant folding
// both compute with these, so a value folded when a program is optimized has the bits
// the interpreter would have computed for it.
//
// Function objects, not functions: a function would reach the lane kernels as a pointer
// and be called lane by lane.
#pragma once

#include "platform/shader/program.h"

#include <cmath>

namespace rb::shader::ops {

// A source operand's modifier applied to one component.
inline float ApplySourceModifier(float v, SrcMod mod) {
    switch (mod) {
    case SrcMod::Negate:
        return -v;
    case SrcMod::Abs:
        return std::fabs(v);
    case SrcMod::NegateAbs:
        return -std::fabs(v);
    default:
        return v;
    }
}

struct MovOp {
    float operator()(float x) const { return x; }
};
struct AddOp {
    float operator()(float x, float y) const { return x + y; }
};
struct SubOp {
    float operator()(float x, float y) const { return x - y; }
};
struct MulOp {
    float operator()(float x, float y) const { return x * y; }
};
struct DivOp {
    float operator()(float x, float y) const { return x / y; }
};
struct MadOp {
    float operator()(float x, float y, float z) const { return x * y + z; }
};
struct MinOp {
    float operator()(float x, float y) const { return x < y ? x : y; }
};
struct MaxOp {
    float operator()(float x, float y) const { return x > y ? x : y; }
};
struct RcpOp {
    float operator()(float x) const { return 1.0f / x; }
};
struct RsqOp {
    float operator()(float x) const { return 1.0f / std::sqrt(x); }
};
struct SqrtOp {
    float operator()(float x) const { return std::sqrt(x); }
};
struct FrcOp {
    float operator()(float x) const { return x - std::floor(x); }
};
struct FloorOp {
    float operator()(float x) const { return std::floor(x); }
};
struct CeilOp {
    float operator()(float x) const { return std::ceil(x); }
};
struct TruncOp {
    float operator()(float x) const { return std::trunc(x); }
};
struct AbsOp {
    float operator()(float x) const { return std::fabs(x); }
};
struct SignOp {
    float operator()(float x) const { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }
};
struct SltOp {
    float operator()(float x, float y) const { return x < y ? 1.0f : 0.0f; }
};
struct SgeOp {
    float operator()(float x, float y) const { return x >= y ? 1.0f : 0.0f; }
};
struct SeqOp {
    float operator()(float x, float y) const { return x == y ? 1.0f : 0.0f; }
};
struct SneOp {
    float operator()(float x, float y) const { return x != y ? 1.0f : 0.0f; }
};
struct CmpOp {
    float operator()(float x, float y, float z) const { return x >= 0.0f ? y : z; }
};
struct SelectOp {
    float operator()(float x, float y, float z) const { return x != 0.0f ? y : z; }
};
struct LerpOp {
    float operator()(float x, float y, float t) const { return x + t * (y - x); }
};

// Dot products accumulate in component order: ((a.x*b.x + a.y*b.y) + a.z*b.z) + a.w*b.w.
template <unsigned W>
float DotOp(const float* a, const float* b) {
    float sum = a[0] * b[0] + a[1] * b[1];
    for (unsigned c = 2; c < W; ++c) {
        sum = sum + a[c] * b[c];
    }
    return sum;
}

} // namespace rb::shader::ops
