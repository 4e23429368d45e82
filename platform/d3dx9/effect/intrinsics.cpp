// The intrinsic table.
#include "platform/d3dx9/effect/intrinsics.h"

namespace rbfx {

namespace {

// Holds the fixed table of intrinsic functions and answers two questions about it: which entry has
// a given name, and whether an operation keeps integer operands as integers. An entry gives the
// operation and the smallest and largest argument count; the two counts differ only for the plain
// texture reads, which take 2 to 4. The twenty texture names share the single operation Tex and
// are told apart by dimension and form, so tex2Dlod is Tex with Dim2D and Lod. Other entries leave
// those two fields at their defaults.
const Intrinsic kIntrinsics[] = {
    {"abs", Intr::Abs, 1, 1},
    {"sign", Intr::Sign, 1, 1},
    {"floor", Intr::Floor, 1, 1},
    {"ceil", Intr::Ceil, 1, 1},
    {"frac", Intr::Frac, 1, 1},
    {"trunc", Intr::Trunc, 1, 1},
    {"round", Intr::Round, 1, 1},
    {"saturate", Intr::Saturate, 1, 1},
    {"sqrt", Intr::Sqrt, 1, 1},
    {"rsqrt", Intr::Rsqrt, 1, 1},
    {"rcp", Intr::Rcp, 1, 1},
    {"exp", Intr::Exp, 1, 1},
    {"exp2", Intr::Exp2, 1, 1},
    {"log", Intr::Log, 1, 1},
    {"log2", Intr::Log2, 1, 1},
    {"log10", Intr::Log10, 1, 1},
    {"sin", Intr::Sin, 1, 1},
    {"cos", Intr::Cos, 1, 1},
    {"tan", Intr::Tan, 1, 1},
    {"asin", Intr::Asin, 1, 1},
    {"acos", Intr::Acos, 1, 1},
    {"atan", Intr::Atan, 1, 1},
    {"sinh", Intr::Sinh, 1, 1},
    {"cosh", Intr::Cosh, 1, 1},
    {"tanh", Intr::Tanh, 1, 1},
    {"degrees", Intr::Degrees, 1, 1},
    {"radians", Intr::Radians, 1, 1},
    {"ddx", Intr::Ddx, 1, 1},
    {"ddy", Intr::Ddy, 1, 1},
    {"fwidth", Intr::Fwidth, 1, 1},
    {"isnan", Intr::Isnan, 1, 1},
    {"isinf", Intr::Isinf, 1, 1},
    {"isfinite", Intr::Isfinite, 1, 1},
    {"min", Intr::Min, 2, 2},
    {"max", Intr::Max, 2, 2},
    {"pow", Intr::Pow, 2, 2},
    {"fmod", Intr::Fmod, 2, 2},
    {"step", Intr::Step, 2, 2},
    {"atan2", Intr::Atan2, 2, 2},
    {"ldexp", Intr::Ldexp, 2, 2},
    {"clamp", Intr::Clamp, 3, 3},
    {"lerp", Intr::Lerp, 3, 3},
    {"smoothstep", Intr::Smoothstep, 3, 3},
    {"mad", Intr::Mad, 3, 3},
    {"dot", Intr::Dot, 2, 2},
    {"cross", Intr::Cross, 2, 2},
    {"length", Intr::Length, 1, 1},
    {"distance", Intr::Distance, 2, 2},
    {"normalize", Intr::Normalize, 1, 1},
    {"reflect", Intr::Reflect, 2, 2},
    {"refract", Intr::Refract, 3, 3},
    {"faceforward", Intr::Faceforward, 3, 3},
    {"mul", Intr::Mul, 2, 2},
    {"transpose", Intr::Transpose, 1, 1},
    {"determinant", Intr::Determinant, 1, 1},
    {"lit", Intr::Lit, 3, 3},
    {"any", Intr::Any, 1, 1},
    {"all", Intr::All, 1, 1},
    {"clip", Intr::Clip, 1, 1},
    {"sincos", Intr::Sincos, 3, 3},
    {"noise", Intr::Noise, 1, 1},
    {"tex1D", Intr::Tex, 2, 4, SamplerDim::Dim1D, TexForm::Plain},
    {"tex1Dproj", Intr::Tex, 2, 2, SamplerDim::Dim1D, TexForm::Proj},
    {"tex1Dlod", Intr::Tex, 2, 2, SamplerDim::Dim1D, TexForm::Lod},
    {"tex1Dbias", Intr::Tex, 2, 2, SamplerDim::Dim1D, TexForm::Bias},
    {"tex1Dgrad", Intr::Tex, 4, 4, SamplerDim::Dim1D, TexForm::Grad},
    {"tex2D", Intr::Tex, 2, 4, SamplerDim::Dim2D, TexForm::Plain},
    {"tex2Dproj", Intr::Tex, 2, 2, SamplerDim::Dim2D, TexForm::Proj},
    {"tex2Dlod", Intr::Tex, 2, 2, SamplerDim::Dim2D, TexForm::Lod},
    {"tex2Dbias", Intr::Tex, 2, 2, SamplerDim::Dim2D, TexForm::Bias},
    {"tex2Dgrad", Intr::Tex, 4, 4, SamplerDim::Dim2D, TexForm::Grad},
    {"tex3D", Intr::Tex, 2, 4, SamplerDim::Dim3D, TexForm::Plain},
    {"tex3Dproj", Intr::Tex, 2, 2, SamplerDim::Dim3D, TexForm::Proj},
    {"tex3Dlod", Intr::Tex, 2, 2, SamplerDim::Dim3D, TexForm::Lod},
    {"tex3Dbias", Intr::Tex, 2, 2, SamplerDim::Dim3D, TexForm::Bias},
    {"tex3Dgrad", Intr::Tex, 4, 4, SamplerDim::Dim3D, TexForm::Grad},
    {"texCUBE", Intr::Tex, 2, 4, SamplerDim::Cube, TexForm::Plain},
    {"texCUBEproj", Intr::Tex, 2, 2, SamplerDim::Cube, TexForm::Proj},
    {"texCUBElod", Intr::Tex, 2, 2, SamplerDim::Cube, TexForm::Lod},
    {"texCUBEbias", Intr::Tex, 2, 2, SamplerDim::Cube, TexForm::Bias},
    {"texCUBEgrad", Intr::Tex, 4, 4, SamplerDim::Cube, TexForm::Grad},
};

} // namespace

// Compares the whole name with upper and lower case distinct, so tex2D does not match tex2Dlod and
// Tex2D finds nothing. The result points into the static table: it stays valid for the whole run
// and must not be freed.
const Intrinsic* findIntrinsic(std::string_view name) {
    // The names are unique, so the order of the entries does not affect the result. An added entry
    // must keep them so, because the first match wins.
    for (const Intrinsic& i : kIntrinsics)
        if (name == i.name)
            return &i;
    return nullptr;
}

// Whole numbers stay whole in these five: the result is one of the operands, its magnitude or its
// sign. An operation not listed here gives false, even mad, so a new intrinsic that should keep
// integers has to be added.
bool keepsIntegerBase(Intr op) {
    return op == Intr::Abs || op == Intr::Min || op == Intr::Max || op == Intr::Clamp ||
           op == Intr::Sign;
}

} // namespace rbfx
