// State blocks: recording, creation by kind, Capture and Apply, and the
// masked copy of pipeline state that all of them use.

#include "platform/d3d9/device.h"
#include "platform/d3d9/resources.h"
#include "platform/d3d9/shaders.h"
#include "platform/d3d9/state_block.h"

#include <bitset>
#include <cstring>

namespace rb::d3d9 {

// A new block gets its contents from elsewhere: CreateStateBlock fills the mask and state at once,
// while BeginStateBlock keeps the block in recording_ until EndStateBlock hands it out.
StateBlock::StateBlock(Device* device) : DeviceObject(device, D3DPOOL_DEFAULT, true) {}

// The block's state holds object pointers bound through BindInternal, so they must be unbound here
// before the members go away.
StateBlock::~StateBlock() {
    Device::ReleaseStateBindings(state_);
}

// Refreshes only the states named in mask_. The mask itself stays as it was, so repeated captures
// cover the same set.
HRESULT StateBlock::Capture() {
    Device* device = OwningDevice();
    Device::CopyState(state_, device->State(), mask_);
    return D3D_OK;
}

// The mirror of Capture: the same mask with source and target swapped. It writes straight into the
// device's state, and states outside the mask keep their current values.
HRESULT StateBlock::Apply() {
    Device* device = OwningDevice();
    Device::CopyState(device->State(), state_, mask_);
    return D3D_OK;
}

// Covers the same pointers that CopyState binds through BindInternal. A new object binding in
// PipelineState has to be added to both functions.
void Device::ReleaseStateBindings(PipelineState& st) {
    for (Texture*& t : st.textures)
        BindInternal<Texture>(t, nullptr);
    for (StreamSource& s : st.streams)
        BindInternal<VertexBuffer>(s.buffer, nullptr);
    BindInternal<IndexBuffer>(st.indices, nullptr);
    BindInternal<VertexDeclaration>(st.declaration, nullptr);
    BindInternal<VertexShader>(st.vertexShader, nullptr);
    BindInternal<PixelShader>(st.pixelShader, nullptr);
}

namespace {

// Calls f(i) for every set bit of a mask, in rising order. A recorded block
// usually covers a few dozen of the mask's ~1600 states, so the copy walks
// the set bits instead of testing every bit.
template <size_t N, typename F>
inline void ForEachSet(const std::bitset<N>& bits, F&& f) {
#if defined(__GLIBCXX__)
    // _Find_first and _Find_next are libstdc++ extensions that return N when no set bit is left,
    // which ends the loop.
    for (size_t i = bits._Find_first(); i < N; i = bits._Find_next(i))
        f(static_cast<uint32_t>(i));
#else
    // Without those extensions, this early exit spares empty masks the walk over N bits.
    if (bits.none())
        return;
    for (uint32_t i = 0; i < N; ++i)
        if (bits[i])
            f(i);
#endif
}

} // namespace

// Plain values are assigned or copied as bytes, but object pointers go through BindInternal. A raw
// assignment there would bypass the binding that ReleaseStateBindings later undoes.
void Device::CopyState(PipelineState& to, const PipelineState& from, const StateMask& m) {
    ForEachSet(m.renderStates, [&](uint32_t i) { to.renderStates[i] = from.renderStates[i]; });
    for (uint32_t s = 0; s < kMaxTextureStages; ++s)
        ForEachSet(m.stageStates[s],
                   [&](uint32_t i) { to.stageStates[s][i] = from.stageStates[s][i]; });
    for (uint32_t s = 0; s < kSamplerSlots; ++s)
        ForEachSet(m.samplerStates[s],
                   [&](uint32_t i) { to.samplerStates[s][i] = from.samplerStates[s][i]; });
    ForEachSet(m.textures, [&](uint32_t s) { BindInternal(to.textures[s], from.textures[s]); });
    ForEachSet(m.transforms, [&](uint32_t i) { to.transforms[i] = from.transforms[i]; });
    if (m.viewport)
        to.viewport = from.viewport;
    if (m.scissor)
        to.scissor = from.scissor;
    if (m.material)
        to.material = from.material;
    // A light missing from the source is skipped, leaving the target's entry alone. Otherwise only
    // its definition is copied, because the enable flag has its own mask below; indexing to.lights
    // creates a missing entry.
    for (const auto& entry : m.lights) {
        auto it = from.lights.find(entry.first);
        if (it == from.lights.end())
            continue;
        bool enabled = to.lights[entry.first].enabled;
        to.lights[entry.first].light = it->second.light;
        to.lights[entry.first].enabled = enabled;
    }
    // Runs separately so a block can carry a light's on/off flag without its definition, or the
    // reverse.
    for (const auto& entry : m.lightEnables) {
        auto it = from.lights.find(entry.first);
        if (it != from.lights.end())
            to.lights[entry.first].enabled = it->second.enabled;
    }
    ForEachSet(m.clipPlanes, [&](uint32_t i) {
        std::memcpy(to.clipPlanes[i], from.clipPlanes[i], sizeof(to.clipPlanes[i]));
    });
    if (m.fvf)
        to.fvf = from.fvf;
    if (m.declaration)
        BindInternal(to.declaration, from.declaration);
    // One mask bit covers buffer, offset and stride together, so a stream is not left with a mix
    // of old and new values.
    ForEachSet(m.streams, [&](uint32_t i) {
        BindInternal(to.streams[i].buffer, from.streams[i].buffer);
        to.streams[i].offset = from.streams[i].offset;
        to.streams[i].stride = from.streams[i].stride;
    });
    if (m.indices)
        BindInternal(to.indices, from.indices);
    if (m.vertexShader)
        BindInternal(to.vertexShader, from.vertexShader);
    if (m.pixelShader)
        BindInternal(to.pixelShader, from.pixelShader);
    // Each float or integer constant register is four 4-byte components, hence 16 bytes.
    ForEachSet(m.vsConstF, [&](uint32_t i) { std::memcpy(to.vsConstF[i], from.vsConstF[i], 16); });
    ForEachSet(m.vsConstI, [&](uint32_t i) { std::memcpy(to.vsConstI[i], from.vsConstI[i], 16); });
    ForEachSet(m.psConstI, [&](uint32_t i) { std::memcpy(to.psConstI[i], from.psConstI[i], 16); });
    ForEachSet(m.vsConstB, [&](uint32_t i) { to.vsConstB[i] = from.vsConstB[i]; });
    ForEachSet(m.psConstB, [&](uint32_t i) { to.psConstB[i] = from.psConstB[i]; });
    ForEachSet(m.psConstF, [&](uint32_t i) { std::memcpy(to.psConstF[i], from.psConstF[i], 16); });
}

HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) {
    if (!ppSB)
        return D3DERR_INVALIDCALL;
    *ppSB = nullptr;
    // While a block is being recorded, creation fails, with the output pointer already set to
    // null.
    if (recording_ ||
        (Type != D3DSBT_ALL && Type != D3DSBT_PIXELSTATE && Type != D3DSBT_VERTEXSTATE))
        return D3DERR_INVALIDCALL;
    StateBlock* block = new StateBlock(this);
    // The mask must be set before the copy, since CopyState takes from it what to snapshot.
    block->Mask() = MaskForType(Type, state_);
    CopyState(block->State(), state_, block->Mask());
    *ppSB = block;
    return D3D_OK;
}

// A non-null recording_ is itself the sign that recording is active, so recordings cannot nest.
HRESULT Device::BeginStateBlock() {
    if (recording_)
        return D3DERR_INVALIDCALL;
    recording_ = new StateBlock(this);
    return D3D_OK;
}

HRESULT Device::EndStateBlock(IDirect3DStateBlock9** ppSB) {
    if (!ppSB || !recording_)
        return D3DERR_INVALIDCALL;
    *ppSB = recording_;
    // The caller now holds the block. Clearing the pointer ends recording and lets BeginStateBlock
    // and CreateStateBlock succeed again.
    recording_ = nullptr;
    return D3D_OK;
}

} // namespace rb::d3d9
