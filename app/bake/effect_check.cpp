// What the bake asks of its effect (see effect_check.h).
#include "app/bake/effect_check.h"

#include "platform/d3dx9/files/input_file.h"

namespace {

// Compiles the effect once merely to inspect it, then releases it. CheckBakeEffect tests the file,
// compiles it and hands the result to EffectProblem, which stops at the first thing missing: the
// technique, the number of passes, a shader of a pass, then a parameter. Problems travel as
// strings, where empty means none, and gain context on the way out: PassProblem names the pass,
// EffectProblem the technique, and CheckBakeEffect the file.
constexpr char kTechnique[] = "TShader";

// The position in the table below is the pass number, so its order matters. The role appears in
// messages; vertexShader false means that a missing vertex shader is accepted.
struct PassNeed {
    const char* role;
    bool vertexShader;
};

// Passes 0 to 3, in the order the bake draws them.
constexpr PassNeed kPasses[] = {
    {"the surface capture", true},
    {"the gather", true},
    {"the reduction", true},
    {"the final copy", false},
};

// The parameters the baker sets by name, and what each carries.
struct ParameterNeed {
    const char* name;
    const char* role;
};

// EffectProblem walks the whole table, so a new entry is checked without further code.
constexpr ParameterNeed kParameters[] = {
    {"mWVP", "the texel camera"},
    {"SrcTex", "the radiance map for the final copy"},
    {"ReductionMap", "the image to reduce"},
    {"MAP_WIDTH", "the size of the image to reduce"},
    {"MAP_HEIGHT", "the size of the image to reduce"},
};

// The index must be below both the table's length and the technique's pass count; EffectProblem
// checks the count before it calls this.
std::string PassProblem(ID3DXEffect* effect, D3DXHANDLE technique, UINT index) {
    const std::string pass = "pass " + std::to_string(index) + " (" + kPasses[index].role + ")";
    D3DXPASS_DESC desc = {};
    if (FAILED(effect->GetPassDesc(effect->GetPass(technique, index), &desc))) {
        return pass + " cannot be read";
    }
    // For pass 3 this is false whatever the effect holds, so only its pixel shader is required.
    const bool noVertex = kPasses[index].vertexShader && desc.pVertexShaderFunction == nullptr;
    const bool noPixel = desc.pPixelShaderFunction == nullptr;
    if (noVertex && noPixel) {
        return pass + " has neither a vertex nor a pixel shader";
    }
    if (noVertex) {
        return pass + " has no vertex shader";
    }
    if (noPixel) {
        return pass + " has no pixel shader";
    }
    return "";
}

} // namespace

std::string EffectProblem(ID3DXEffect* effect) {
    const D3DXHANDLE technique = effect->GetTechniqueByName(kTechnique);
    D3DXTECHNIQUE_DESC desc = {};
    // The description is requested only for a technique that was found, and the pass count tested
    // next comes from it.
    if (technique == nullptr || FAILED(effect->GetTechniqueDesc(technique, &desc))) {
        return std::string("no technique '") + kTechnique +
               "' (the bake draws with its passes 0 to 3)";
    }
    const UINT needed = (UINT)(sizeof kPasses / sizeof kPasses[0]);
    // Extra passes are fine: 7 pass this test, while 3 are refused with "has 3 passes".
    if (desc.Passes < needed) {
        return std::string("technique '") + kTechnique + "' has " + std::to_string(desc.Passes) +
               (desc.Passes == 1 ? " pass" : " passes") +
               "; the bake needs passes 0 to 3 (capture, gather, reduction, final copy)";
    }
    for (UINT i = 0; i < needed; i++) {
        std::string problem = PassProblem(effect, technique, i);
        if (!problem.empty()) {
            return std::string("technique '") + kTechnique + "': " + problem;
        }
    }
    for (const ParameterNeed& parameter : kParameters) {
        // A null parent looks the name up among the effect's top-level parameters.
        if (effect->GetParameterByName(nullptr, parameter.name) == nullptr) {
            return std::string("no parameter '") + parameter.name + "' (" + parameter.role + ")";
        }
    }
    return "";
}

bool CheckBakeEffect(IDirect3DDevice9* device, const std::string& effectFile, std::string* error) {
    const std::string shown = rb::files::ShownName(effectFile.c_str());
    std::string problem;
    HRESULT hr = S_OK;
    // Has to precede the compile, which opens the file itself. The reason comes back in problem;
    // the code stored in hr is not used and is overwritten by the compile.
    if (!rb::files::CheckInputFile(effectFile.c_str(), kMaxEffectBytes, &problem, &hr)) {
        *error = shown + ": " + problem;
        return false;
    }
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* messages = nullptr;
    hr = D3DXCreateEffectFromFileA(device, effectFile.c_str(), nullptr, nullptr, D3DXSHADER_DEBUG,
                                   nullptr, &effect, &messages);
    std::string compilerText;
    if (messages != nullptr) {
        // Messages can accompany a successful compile too, so the buffer is released on either
        // path. The text is copied first because the pointer belongs to the buffer.
        compilerText.assign((const char*)messages->GetBufferPointer(), messages->GetBufferSize());
        messages->Release();
    }
    if (FAILED(hr) || effect == nullptr) {
        // The compiler's messages name the file and the place already.
        while (!compilerText.empty() &&
               (compilerText.back() == '\n' || compilerText.back() == '\0')) {
            // The text was copied by the buffer's size and may include its terminating zero. If
            // only such bytes were there, it ends up empty and the message with the error code is
            // used instead.
            compilerText.pop_back();
        }
        *error = !compilerText.empty()
                     ? compilerText
                     : shown + ": cannot compile the effect (hr=" + DXGetErrorStringA(hr) + ")";
        return false;
    }
    problem = EffectProblem(effect);
    // Released before the outcome is looked at, so both returns below leave nothing held; the
    // problem text is a string of its own.
    effect->Release();
    if (!problem.empty()) {
        *error = shown + ": " + problem;
        return false;
    }
    return true;
}
