// The state names that passes and sampler_state blocks assign, with their
// device state ids and enumerated values.
//
// Implements: render states (ZEnable, CullMode, AlphaBlendEnable, SrcBlend, ...),
// texture stage states (ColorOp[n], ColorArg1[n], ...), sampler states (MinFilter,
// AddressU, ...; in passes with [n]), Texture[n], Sampler[n], VertexShader,
// PixelShader and the fixed-function transforms; names match without regard to
// case, values by their short names (SrcAlpha, Linear, None, CCW, Red|Green).
// Leaves out: light and material states, shader constant states, FVF.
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
};

// The state called `name` (case-insensitive) in a pass, or in a sampler_state
// block when `inSampler`.
const StateInfo* findState(std::string_view name, bool inSampler);

// The value of `name` for `state` (its enumerants, TRUE/FALSE, and for
// colour write masks RED/GREEN/BLUE/ALPHA).
bool findStateValue(const StateInfo* state, std::string_view name, DWORD& value);

} // namespace rbfx
