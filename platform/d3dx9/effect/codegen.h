// Code generation: a typed entry function to a program of platform/shader.
#pragma once

#include "platform/d3dx9/effect/ast.h"
#include "platform/shader/program.h"

#include <string>
#include <vector>

namespace rbfx {

// A uniform global that a program reads, and the constant registers that hold it
// (laid out as layout.h describes, row-major when `rowMajor`).
struct ConstantBinding {
    const VarDecl* param = nullptr;
    uint16_t first = 0;
    uint16_t count = 0;
    bool rowMajor = false;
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

// Compiles `compile` (a Compile expression checked by sema) into `out`.
// `rowMajorDefault` is the matrix packing of uniforms without a qualifier
// (D3DXSHADER_PACKMATRIX_ROWMAJOR or #pragma pack_matrix). Errors go to
// `diag`; returns false on any. With `optimize`, the program goes through
// shader::OptimizeProgram before it is encoded.
bool generateShader(Program& prog, const Expr* compile, bool rowMajorDefault, bool optimize,
                    Diagnostics& diag, CompiledShader& out);

// Parses "TEXCOORD3" into the program's semantic and index; false if unknown.
bool parseSemantic(const std::string& text, bool pixel, bool output, rb::shader::Semantic& semantic,
                   uint8_t& index);

} // namespace rbfx
