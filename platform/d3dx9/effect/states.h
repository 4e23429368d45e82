// The state names that passes and sampler_state blocks assign, with their
// device state ids and enumerated values.
//
// Implements: render states (ZEnable, CullMode, AlphaBlendEnable, SrcBlend, ...),
// texture stage states (ColorOp[n], ColorArg1[n], ...), sampler states (MinFilter,
// AddressU, ...; in passes with [n]), Texture[n], Sampler[n], VertexShader,
// PixelShader, the fixed-function transforms, the lights' fields (LightDiffuse[n],
// LightType[n], ...) and LightEnable[n], the material's fields, FVF, clip planes and
// shader constants (VertexShaderConstantF[n], PixelShaderConstant4[n], ...B, ...I);
// names match without regard to case, values by their short names (SrcAlpha, Linear,
// None, CCW, Red|Green, XYZ|Normal|Tex1).
#pragma once

#include "platform/win/win_types.h"

#include <string_view>

namespace rbfx {

enum class StateKind : uint8_t {
    Render,        // SetRenderState(id, value)
    TextureStage,  // SetTextureStageState(index, id, value)
    Sampler,       // SetSamplerState(index, id, value)
    Texture,       // SetTexture(index, texture parameter)
    SamplerObject, // Sampler[index] = sampler parameter: its states and texture
    VertexShader,
    PixelShader,
    Transform, // SetTransform(id + index, matrix parameter)
    Light,     // one field (LightField id) of light `index`: SetLight
    LightEnable,
    Material, // one field (MaterialField id) of the material: SetMaterial
    FVF,
    ClipPlane,
    VertexConstant, // Set/GetVertexShaderConstant{F,I,B} from register `index` (ConstantType id)
    PixelConstant,
};

enum LightField : DWORD {
    kLightType,
    kLightDiffuse,
    kLightSpecular,
    kLightAmbient,
    kLightPosition,
    kLightDirection,
    kLightRange,
    kLightFalloff,
    kLightAttenuation0,
    kLightAttenuation1,
    kLightAttenuation2,
    kLightTheta,
    kLightPhi,
};

enum MaterialField : DWORD {
    kMaterialDiffuse,
    kMaterialAmbient,
    kMaterialSpecular,
    kMaterialEmissive,
    kMaterialPower
};

// Shader constant states: the register file and, for floats, how many registers the state
// sets (0: as many as its value fills).
enum ConstantType : DWORD {
    kConstantF = 0,
    kConstantF1,
    kConstantF2,
    kConstantF3,
    kConstantF4,
    kConstantI,
    kConstantB
};

struct EnumValue {
    const char* name;
    DWORD value;
};

struct StateInfo {
    const char* name;
    StateKind kind;
    DWORD id;
    const EnumValue* values; // null-terminated table, or null for numbers only
    bool isFloat = false;    // the state's DWORD carries float bits
    // A state whose value is a vector of floats (a colour, a position, constants): its
    // largest number of components; 0 for states of one DWORD.
    uint16_t components = 0;
};

// The state called `name` (case-insensitive) in a pass, or in a sampler_state
// block when `inSampler`.
const StateInfo* findState(std::string_view name, bool inSampler);

// The value of `name` for `state` (its enumerants, TRUE/FALSE, and for
// colour write masks RED/GREEN/BLUE/ALPHA).
bool findStateValue(const StateInfo* state, std::string_view name, DWORD& value);

} // namespace rbfx
