// Code generation: a typed entry function to a program of platform/shader.
#pragma once

#include "platform/d3dx9/effect/ast.h"
#include "platform/shader/program.h"

#include <functional>
#include <string>
#include <vector>

namespace rbfx {

// A uniform global that a program reads, and the constant registers that hold it
// (laid out as layout.h describes, row-major when `rowMajor`). A static global whose
// initial value the effect computes outside the shaders is bound the same way, with
// `computed` the index of that value in the effect (see StaticValueSource).
struct ConstantBinding {
    const VarDecl* param = nullptr;
    uint16_t first = 0;
    uint16_t count = 0;
    bool rowMajor = false;
    int computed = -1;
};

// A sampler global that a program samples through slot `slot`.
struct SamplerUse {
    const VarDecl* sampler = nullptr;
    uint8_t slot = 0;
};

struct CompiledShader {
    bool pixel = false;
    std::string profile;
    std::string entry;
    rb::shader::Program program;
    std::vector<uint32_t> tokens; // the encoded program
    std::vector<ConstantBinding> constants;
    std::vector<SamplerUse> samplers;
};

// Static globals whose initialisers read parameters (or are not plain literals) may have
// their initial value computed once, outside the shader, from the parameters' current
// values, as the platform's compiler did with its preshaders: the shader then reads the
// value from constant registers instead of working it out for every vertex or pixel.
// The source returns the index of `v`'s computed value, or -1 to compute it in the
// shader. Statics that the shader writes are always computed in the shader.
using StaticValueSource = std::function<int(const VarDecl* v)>;

// Compiles `compile` (a Compile expression checked by sema) into `out`.
// `rowMajorDefault` is the matrix packing of uniforms without a qualifier
// (D3DXSHADER_PACKMATRIX_ROWMAJOR or #pragma pack_matrix). Errors go to
// `diag`; returns false on any. With `optimize`, the program goes through
// shader::OptimizeProgram before it is encoded. `statics` may be empty.
bool generateShader(Program& prog, const Expr* compile, bool rowMajorDefault, bool optimize,
                    const StaticValueSource& statics, Diagnostics& diag, CompiledShader& out);

// Registers a static's value may take to be computed outside the shader (one output
// register of the program that computes it for each).
constexpr int kMaxComputedStaticRegisters = 16;

// Compiles the initial value of the static global `v` into a vertex program without
// inputs whose outputs TEXCOORD0..n-1 hold the value's registers 0..n-1, laid out
// row-major (layout.h). False, with errors in `diag`, when it cannot be compiled or
// does not fit kMaxComputedStaticRegisters.
bool generateStaticValue(Program& prog, const VarDecl* v, bool rowMajorDefault, bool optimize,
                         Diagnostics& diag, CompiledShader& out);

// Parses "TEXCOORD3" into the program's semantic and index; false if unknown.
bool parseSemantic(const std::string& text, bool pixel, bool output, rb::shader::Semantic& semantic,
                   uint8_t& index);

} // namespace rbfx
