// Compiling an effect file into the description the effect runtime runs.
//
// Implements: the whole pipeline (preprocess, parse, analyse, generate every shader
// named by a pass or a shader variable, and the programs that compute the statics those
// shaders read from constants) and the effect structure: parameters with
// their default values, sampler_state blocks, annotations, techniques, passes and
// their state assignments with values folded to numbers or read from parameters.
// Needs no device, so tests and the fuzz target can run it alone.
#pragma once

#include "platform/d3dx9/effect/codegen.h"
#include "platform/d3dx9/effect/preprocess.h"
#include "platform/d3dx9/effect/states.h"

#include <memory>
#include <string>
#include <vector>

namespace rbfx {

// One state assignment, ready to apply.
struct FxState {
    StateKind kind = StateKind::Render;
    DWORD id = 0;    // render/stage/sampler state id, transform base
    int index = 0;   // stage or sampler number
    DWORD value = 0; // constant value
    int param = -1;  // when >= 0: the value is read from this parameter at apply time
    int shader = -1; // VertexShader/PixelShader: index into EffectDesc::shaders, -1 = NULL
    bool isFloat = false;
    std::vector<float> vector; // states of float vectors (StateInfo::components): the value
    int components = 0;        // the state's components (0 for states of one DWORD)
    std::string name;
};

struct FxAnnotation {
    std::string name;
    const Type* type = nullptr;
    std::vector<float> value;
    std::string text;
};

struct FxParameter {
    std::string name;
    std::string semantic;
    const VarDecl* decl = nullptr;
    const Type* type = nullptr;
    bool rowMajor = false;
    std::vector<float> value;           // flat components (ints and bools as their numeric value)
    std::string text;                   // string parameters
    std::vector<FxState> samplerStates; // sampler_state of samplers
    int textureParam = -1;              // the texture a sampler_state names
    std::vector<FxAnnotation> annotations;
};

struct FxPass {
    std::string name;
    std::vector<FxAnnotation> annotations;
    std::vector<FxState> states;
    int vertexShader = -2; // -2: not set by the pass, -1: NULL, else a shader index
    int pixelShader = -2;
};

struct FxTechnique {
    std::string name;
    std::vector<FxAnnotation> annotations;
    std::vector<FxPass> passes;
};

// A static global whose initial value is computed outside the shaders that read it
// (ConstantBinding::computed): the program that computes it from the parameters
// (generateStaticValue) and the parameters that program reads.
struct ComputedStatic {
    const VarDecl* decl = nullptr;
    CompiledShader program;
    int registers = 0;
    std::vector<int> params; // indices into EffectDesc::params
};

struct EffectDesc {
    SourceStore sources;
    Program program; // the typed tree; parameters point into it
    std::vector<FxParameter> params;
    std::vector<FxTechnique> techniques;
    std::vector<CompiledShader> shaders;
    std::vector<ComputedStatic> statics;
    int findParam(const std::string& name) const;
};

struct CompileOptions {
    std::string name; // the source name in messages
    std::string dir;  // folder of the file: includes are looked for there first
    std::vector<MacroDefinition> defines;
    // Reads included files; when empty, they are read from disk next to the including
    // file, then along `includePath` (include_files.h).
    IncludeReader reader;
    std::vector<std::string> includePath;
    bool rowMajor = false;    // D3DXSHADER_PACKMATRIX_ROWMAJOR
    bool generateCode = true; // false: stop after analysis (fuzzing the front end)
    bool optimize = true;     // false: the generator's code as it is (see shader/optimizer.h)
};

// Compiles `text`; on failure `diag` holds the errors and `out` is not usable.
bool compileEffect(const std::string& text, const CompileOptions& options, EffectDesc& out,
                   Diagnostics& diag);

} // namespace rbfx
