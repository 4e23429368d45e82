// The intrinsic functions of the effect language and their signatures.
//
// Implements: the table of intrinsics (name, argument counts, how the result type
// follows from the arguments), looked up by name. Sema checks calls against it;
// codegen expands each intrinsic into program instructions.
// Leaves out: noise (rejected with a message), the shader model 4+ functions (the
// integer bit functions such as countbits among them; a few harmless ones such as mad and
// rcp are there).
#pragma once

#include "platform/d3dx9/effect/types.h"

#include <string_view>

namespace rbfx {

enum class Intr : uint8_t {
    // one argument, component-wise, result like the argument
    Abs,
    Sign,
    Floor,
    Ceil,
    Frac,
    Trunc,
    Round,
    Saturate,
    Sqrt,
    Rsqrt,
    Rcp,
    Exp,
    Exp2,
    Log,
    Log2,
    Log10,
    Sin,
    Cos,
    Tan,
    Asin,
    Acos,
    Atan,
    Sinh,
    Cosh,
    Tanh,
    Degrees,
    Radians,
    Ddx,
    Ddy,
    Fwidth,
    Isnan,
    Isinf,
    Isfinite,
    // two arguments, component-wise
    Min,
    Max,
    Pow,
    Fmod,
    Step,
    Atan2,
    Ldexp,
    // three arguments, component-wise
    Clamp,
    Lerp,
    Smoothstep,
    Mad,
    // other shapes
    Dot,
    Cross,
    Length,
    Distance,
    Normalize,
    Reflect,
    Refract,
    Faceforward,
    Mul,
    Transpose,
    Determinant,
    Lit,
    Any,
    All,
    Clip,
    Sincos,
    Tex,
    Noise,
};

// Sampling functions: dimension and level-of-detail form.
enum class TexForm : uint8_t { Plain, Proj, Lod, Bias, Grad };

struct Intrinsic {
    const char* name;
    Intr op;
    int minArgs;
    int maxArgs;
    // texture functions
    SamplerDim dim = SamplerDim::Any;
    TexForm form = TexForm::Plain;
};

// The intrinsic called `name`, or null.
const Intrinsic* findIntrinsic(std::string_view name);

// Component-wise intrinsics whose result keeps an integer base type (abs, min, ...);
// all others compute in float.
bool keepsIntegerBase(Intr op);

} // namespace rbfx
