// Everything Set* calls change, with the documented defaults, and the record
// of which parts of it a state block covers.
//
// The state holds raw pointers to bound objects; whoever stores a state
// (the device, a state block) keeps internal references on them through
// PipelineState::Bind* helpers in the device.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device_limits.h"

#include <bitset>
#include <map>

namespace rb::d3d9 {

class Texture;
class VertexBuffer;
class IndexBuffer;
class VertexDeclaration;
class VertexShader;
class PixelShader;

// Transform slots: view, projection, eight texture matrices, world matrices.
inline constexpr uint32_t kTransformView = 0;
inline constexpr uint32_t kTransformProjection = 1;
inline constexpr uint32_t kTransformTexture0 = 2;
inline constexpr uint32_t kTransformWorld0 = kTransformTexture0 + kMaxTexCoordSets;
inline constexpr uint32_t kTransformCount = kTransformWorld0 + kMaxWorldMatrices;
// The slot of a D3DTRANSFORMSTATETYPE, or -1 when the device has none.
int TransformSlot(D3DTRANSFORMSTATETYPE state);

struct StreamSource {
    VertexBuffer* buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
};

struct LightSlot {
    D3DLIGHT9 light{};
    bool enabled = false;
};

struct PipelineState {
    DWORD renderStates[kRenderStateCount] = {};
    DWORD stageStates[kMaxTextureStages][kStageStateCount] = {};
    DWORD samplerStates[kSamplerSlots][kSamplerStateCount] = {};
    Texture* textures[kSamplerSlots] = {};
    D3DMATRIX transforms[kTransformCount] = {};
    D3DVIEWPORT9 viewport{};
    RECT scissor{};
    D3DMATERIAL9 material{};
    std::map<DWORD, LightSlot> lights;
    float clipPlanes[kMaxClipPlanes][4] = {};
    DWORD fvf = 0;
    VertexDeclaration* declaration = nullptr;
    StreamSource streams[kMaxStreams];
    IndexBuffer* indices = nullptr;
    VertexShader* vertexShader = nullptr;
    PixelShader* pixelShader = nullptr;
    float vsConstF[kMaxVertexShaderConstF][4] = {};
    int vsConstI[kMaxShaderConstI][4] = {};
    BOOL vsConstB[kMaxShaderConstB] = {};
    float psConstF[kMaxPixelShaderConstF][4] = {};
    int psConstI[kMaxShaderConstI][4] = {};
    BOOL psConstB[kMaxShaderConstB] = {};
};

// The documented defaults of every state; the viewport and scissor cover a
// target of the given size. `depthEnabled` is whether an automatic
// depth-stencil surface exists (D3DRS_ZENABLE's default).
void SetDefaultState(PipelineState& state, UINT targetWidth, UINT targetHeight, bool depthEnabled);

// Which parts of a PipelineState a state block covers.
struct StateMask {
    std::bitset<kRenderStateCount> renderStates;
    std::bitset<kStageStateCount> stageStates[kMaxTextureStages];
    std::bitset<kSamplerStateCount> samplerStates[kSamplerSlots];
    std::bitset<kSamplerSlots> textures;
    std::bitset<kTransformCount> transforms;
    bool viewport = false;
    bool scissor = false;
    bool material = false;
    std::map<DWORD, bool> lights; // index -> the light's parameters recorded too
    std::map<DWORD, bool> lightEnables;
    std::bitset<kMaxClipPlanes> clipPlanes;
    bool fvf = false;
    bool declaration = false;
    std::bitset<kMaxStreams> streams;
    bool indices = false;
    bool vertexShader = false;
    bool pixelShader = false;
    std::bitset<kMaxVertexShaderConstF> vsConstF;
    std::bitset<kMaxShaderConstI> vsConstI;
    std::bitset<kMaxShaderConstB> vsConstB;
    std::bitset<kMaxPixelShaderConstF> psConstF;
    std::bitset<kMaxShaderConstI> psConstI;
    std::bitset<kMaxShaderConstB> psConstB;
};

// The masks of CreateStateBlock's three kinds.
StateMask MaskForType(D3DSTATEBLOCKTYPE type, const PipelineState& current);

} // namespace rb::d3d9
