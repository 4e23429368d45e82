// Set and Get calls: targets, viewport, scissor, clears, scenes, transforms,
// material, lights, render/texture-stage/sampler states, textures, vertex
// input and shader constants. Recordable calls go to the open state block
// while one is being recorded.
//
// Sections:
//   1. Targets, viewport, scissor, clear, scenes
//   2. Transforms, material, lights, clip planes
//   3. Render, texture-stage and sampler states, textures
//   4. Vertex input
//   5. Shader bindings and constants

#include "platform/d3d9/device.h"

#include "platform/d3d9/formats.h"
#include "platform/d3d9/resources.h"
#include "platform/d3d9/shaders.h"
#include "platform/d3d9/soft/pipeline.h"
#include "platform/d3d9/state_block.h"
#include "platform/d3d9/surface_fill.h"

#include <algorithm>
#include <cstring>

namespace rb::d3d9 {

// Stores and returns the device's pipeline state, and clears the bound surfaces. Recordable
// setters write through Target() and set the matching bit in Mask(), so while a state block is
// open a call changes the block and leaves the live state alone. Getters and Clear read state_
// directly and so see the live values even then. Render targets, the depth-stencil surface, scenes
// and software vertex processing bypass recording. Bound objects are held by internal references,
// and getters add a public one for the caller.
PipelineState& Device::Target() {
    return recording_ ? recording_->State() : state_;
}
// Null means that nothing is being recorded, so setters test the result before marking. A value
// written to a block without its mark would not be known as recorded.
StateMask* Device::Mask() {
    return recording_ ? &recording_->Mask() : nullptr;
}

namespace {

// Sampler and texture slots: 0..15, D3DDMAPSAMPLER, D3DVERTEXTEXTURESAMPLER0..3.
int SamplerSlot(DWORD sampler) {
    // The first kMaxPixelSamplers numbers map to themselves, so the pixel samplers fill the front
    // of the slot arrays.
    if (sampler < kMaxPixelSamplers)
        return static_cast<int>(sampler);
    // The displacement-map and vertex samplers are numbered from 256 in the API and are packed
    // straight after the pixel ones: 256 becomes slot 16, 257 becomes 17 and 260 becomes 20.
    // Numbers in the gap, such as 16 or 255, fall through to -1, which callers must test before
    // indexing.
    if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER3)
        return static_cast<int>(kMaxPixelSamplers + (sampler - D3DDMAPSAMPLER));
    return -1;
}

template <typename T>
HRESULT GetBound(T* bound, T** out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = bound;
    if (bound)
        bound->AddRef();
    return D3D_OK;
}

} // namespace

// ---------------------------------------------------------------------------
// 1. Targets, viewport, scissor, clear, scenes
// ---------------------------------------------------------------------------

HRESULT Device::SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) {
    // Slot 0 can be replaced but never emptied, which also lets the code below use surface without
    // a null test when the index is 0. The other slots accept null to unbind.
    if (RenderTargetIndex >= kMaxRenderTargets || (RenderTargetIndex == 0 && !pRenderTarget))
        return D3DERR_INVALIDCALL;
    Surface* surface = AsSurface(pRenderTarget);
    if (surface && (!surface->IsRenderTarget() || surface->Pool() != D3DPOOL_DEFAULT))
        return D3DERR_INVALIDCALL;
    // The binding takes effect at once, even while a state block is being recorded.
    BindInternal(renderTargets_[RenderTargetIndex], surface);
    if (RenderTargetIndex == 0) {
        // Render target 0 sets the viewport and scissor rectangle to the whole target.
        state_.viewport = {0, 0, surface->Width(), surface->Height(), 0.0f, 1.0f};
        // This goes to state_ and not to Target(), so binding a target during recording resets the
        // live rectangles and puts nothing in the block.
        state_.scissor = {0, 0, static_cast<LONG>(surface->Width()),
                          static_cast<LONG>(surface->Height())};
    }
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) {
    if (!ppRenderTarget || RenderTargetIndex >= kMaxRenderTargets)
        return D3DERR_INVALIDCALL;
    *ppRenderTarget = renderTargets_[RenderTargetIndex];
    // An empty slot is reported as not found, with the caller's pointer already null. GetTexture,
    // in contrast, returns success for an empty slot.
    if (!*ppRenderTarget)
        return D3DERR_NOTFOUND;
    (*ppRenderTarget)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) {
    Surface* surface = AsSurface(pNewZStencil);
    // Null is allowed and unbinds the surface. After that, Clear rejects the depth and stencil
    // flags.
    if (surface && !surface->IsDepthStencil())
        return D3DERR_INVALIDCALL;
    BindInternal(depthStencil_, surface);
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) {
    if (!ppZStencilSurface)
        return D3DERR_INVALIDCALL;
    *ppZStencilSurface = depthStencil_;
    if (!depthStencil_)
        return D3DERR_NOTFOUND;
    // The public reference belongs to the caller, who must release it. The binding keeps its own
    // internal one.
    depthStencil_->AddRef();
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* pViewport) {
    if (!pViewport)
        return D3DERR_INVALIDCALL;
    const D3DVIEWPORT9& v = *pViewport;
    Surface* rt = renderTargets_[0];
    // The depth tests are written as negated ranges so that NaN fails them as well. The sums are
    // made in 64 bits because they could wrap in 32: X of 0xFFFFFFFF with Width 2 would come out
    // as 1 and pass. MinZ may be greater than MaxZ.
    if (v.Width == 0 || v.Height == 0 || !(v.MinZ >= 0.0f && v.MinZ <= 1.0f) ||
        !(v.MaxZ >= 0.0f && v.MaxZ <= 1.0f) ||
        (rt && (static_cast<uint64_t>(v.X) + v.Width > rt->Width() ||
                static_cast<uint64_t>(v.Y) + v.Height > rt->Height())))
        return D3DERR_INVALIDCALL;
    // The check above used the render target bound now, even if the viewport goes into a state
    // block to be applied later.
    Target().viewport = v;
    if (StateMask* m = Mask())
        m->viewport = true;
    return D3D_OK;
}

// Returns the live viewport, so a value just set during recording is not what comes back.
HRESULT Device::GetViewport(D3DVIEWPORT9* pViewport) {
    if (!pViewport)
        return D3DERR_INVALIDCALL;
    *pViewport = state_.viewport;
    return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* pRect) {
    if (!pRect)
        return D3DERR_INVALIDCALL;
    // The rectangle is stored unchecked and may be empty or reach beyond the target. Clear copes
    // with that by intersecting it with the viewport.
    Target().scissor = *pRect;
    if (StateMask* m = Mask())
        m->scissor = true;
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* pRect) {
    if (!pRect)
        return D3DERR_INVALIDCALL;
    *pRect = state_.scissor;
    return D3D_OK;
}

HRESULT Device::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                      DWORD Stencil) {
    const DWORD known = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    // A count without rectangles is an error, as are no flags at all or an unknown flag.
    if ((Count > 0 && !pRects) || Flags == 0 || (Flags & ~known))
        return D3DERR_INVALIDCALL;
    if ((Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthStencil_)
        return D3DERR_INVALIDCALL;
    // This relies on the check before it: a stencil clear with no surface bound has already
    // returned, so the pointer can be used here.
    if ((Flags & D3DCLEAR_STENCIL) && GetFormatInfo(depthStencil_->Format()).stencilBits == 0)
        return D3DERR_INVALIDCALL;
    // The negated range also rejects NaN. Z is checked only when depth is being cleared, so a
    // stray value is harmless in a colour clear.
    if ((Flags & D3DCLEAR_ZBUFFER) && !(Z >= 0.0f && Z <= 1.0f))
        return D3DERR_INVALIDCALL;
    // Clears cover the viewport, narrowed by the scissor rectangle when the
    // test is on, and by the given rectangles.
    const D3DVIEWPORT9& vp = state_.viewport;
    RECT area = {static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y),
                 static_cast<LONG>(vp.X + vp.Width), static_cast<LONG>(vp.Y + vp.Height)};
    // Each edge moves inward only. With a viewport covering x from 0 to 640 and a scissor from 100
    // to 300, the area becomes 100 to 300.
    if (state_.renderStates[D3DRS_SCISSORTESTENABLE]) {
        area.left = std::max(area.left, state_.scissor.left);
        area.top = std::max(area.top, state_.scissor.top);
        area.right = std::min(area.right, state_.scissor.right);
        area.bottom = std::min(area.bottom, state_.scissor.bottom);
    }
    // Unpacks alpha, red, green, blue from high byte to low into the red, green, blue, alpha order
    // that the fill takes.
    float color[4] = {((Color >> 16) & 0xFF) / 255.0f, ((Color >> 8) & 0xFF) / 255.0f,
                      (Color & 0xFF) / 255.0f, (Color >> 24) / 255.0f};
    // Without a rectangle list the loop runs once over the whole area.
    DWORD rectCount = pRects ? Count : 1;
    for (DWORD i = 0; i < rectCount; ++i) {
        // Each rectangle starts again from the full area, so one does not narrow the next.
        // Continuing the example of 100 to 300, a rectangle from 250 to 400 clears 250 to 300.
        RECT r = area;
        if (pRects) {
            r.left = std::max(r.left, pRects[i].x1);
            r.top = std::max(r.top, pRects[i].y1);
            r.right = std::min(r.right, pRects[i].x2);
            r.bottom = std::min(r.bottom, pRects[i].y2);
        }
        // A rectangle that misses the area is skipped without error, and the call still succeeds.
        if (r.left >= r.right || r.top >= r.bottom)
            continue;
        // Each surface writes only what its record does not know to hold
        // the value already (surface_fill.h).
        if (Flags & D3DCLEAR_TARGET)
            for (Surface* rt : renderTargets_)
                if (rt)
                    FillSurfaceColor(rt, r, color, fillScratch_);
        // Depth and stencil go down in a single call with a switch for each, so that clearing one
        // can leave the other as it was. The earlier flag checks ensure depthStencil_ is not null
        // here.
        if (Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))
            FillSurfaceDepthStencil(depthStencil_, r, (Flags & D3DCLEAR_ZBUFFER) != 0, Z,
                                    (Flags & D3DCLEAR_STENCIL) != 0, Stencil, fillScratch_);
    }
    return D3D_OK;
}

HRESULT Device::BeginScene() {
    // Scenes do not nest: a second BeginScene fails until EndScene has run, and EndScene fails
    // without an open scene.
    if (inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// 2. Transforms, material, lights, clip planes
// ---------------------------------------------------------------------------

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
    if (!pMatrix)
        return D3DERR_INVALIDCALL;
    int slot = TransformSlot(State);
    // States 256 to 511 are the world matrices. Those without a slot are accepted and dropped, so
    // a program that sets them does not see an error; other states without a slot are invalid.
    if (slot < 0)
        return State >= 256 && State < 512 ? D3D_OK : D3DERR_INVALIDCALL;
    Target().transforms[slot] = *pMatrix;
    if (StateMask* m = Mask())
        m->transforms.set(static_cast<size_t>(slot));
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) {
    if (!pMatrix)
        return D3DERR_INVALIDCALL;
    int slot = TransformSlot(State);
    // Matches SetTransform: a world matrix that has no slot reads back as the identity, whatever
    // was set before.
    if (slot < 0) {
        if (State < 256 || State >= 512)
            return D3DERR_INVALIDCALL;
        std::memset(pMatrix, 0, sizeof(*pMatrix));
        pMatrix->_11 = pMatrix->_22 = pMatrix->_33 = pMatrix->_44 = 1.0f;
        return D3D_OK;
    }
    *pMatrix = state_.transforms[slot];
    return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
    if (!pMatrix)
        return D3DERR_INVALIDCALL;
    int slot = TransformSlot(State);
    if (slot < 0)
        return State >= 256 && State < 512 ? D3D_OK : D3DERR_INVALIDCALL;
    const D3DMATRIX& a = Target().transforms[slot];
    // The product is built in a local because a refers to the very matrix that will be replaced.
    // Writing in place would overwrite elements that later sums still read.
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * pMatrix->m[0][j] + a.m[i][1] * pMatrix->m[1][j] +
                        a.m[i][2] * pMatrix->m[2][j] + a.m[i][3] * pMatrix->m[3][j];
    // Storing through SetTransform keeps the write and the recording mark in one place.
    return SetTransform(State, &r);
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* pMaterial) {
    if (!pMaterial)
        return D3DERR_INVALIDCALL;
    // The material is copied whole and its values are not checked.
    Target().material = *pMaterial;
    if (StateMask* m = Mask())
        m->material = true;
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* pMaterial) {
    if (!pMaterial)
        return D3DERR_INVALIDCALL;
    *pMaterial = state_.material;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD Index, const D3DLIGHT9* pLight) {
    // The type must be point, spot or directional. Other fields of the light are stored as given.
    if (!pLight || pLight->Type < D3DLIGHT_POINT || pLight->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    // Indexing creates the slot if it is new, and there is no upper limit on Index. Only the light
    // member is assigned, so setting an enabled light again does not switch it off.
    Target().lights[Index].light = *pLight;
    if (StateMask* m = Mask())
        m->lights[Index] = true;
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD Index, D3DLIGHT9* pLight) {
    // Uses find and not indexing, so asking about an unknown light fails without creating one.
    auto it = state_.lights.find(Index);
    if (!pLight || it == state_.lights.end())
        return D3DERR_INVALIDCALL;
    *pLight = it->second.light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD Index, BOOL Enable) {
    PipelineState& st = Target();
    auto it = st.lights.find(Index);
    if (it == st.lights.end()) {
        // A light enabled before it was set gets the default light: white,
        // directional, pointing along +z.
        LightSlot slot;
        slot.light.Type = D3DLIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        slot.light.Direction = {0.0f, 0.0f, 1.0f};
        it = st.lights.emplace(Index, slot).first;
        if (StateMask* m = Mask())
            m->lights[Index] = true;
    }
    // The switch has its own mark, separate from the light's parameters. Enabling a light that
    // already has a slot records the switch alone.
    it->second.enabled = Enable != FALSE;
    if (StateMask* m = Mask())
        m->lightEnables[Index] = true;
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD Index, BOOL* pEnable) {
    // A light that was never set or enabled is an error here, not a light that is off.
    auto it = state_.lights.find(Index);
    if (!pEnable || it == state_.lights.end())
        return D3DERR_INVALIDCALL;
    *pEnable = it->second.enabled ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT Device::SetClipPlane(DWORD Index, const float* pPlane) {
    // The index must be checked before it reaches both the plane array and the bit set.
    if (!pPlane || Index >= kMaxClipPlanes)
        return D3DERR_INVALIDCALL;
    // A plane is four floats, copied without normalizing or checking them.
    std::memcpy(Target().clipPlanes[Index], pPlane, 4 * sizeof(float));
    if (StateMask* m = Mask())
        m->clipPlanes.set(Index);
    return D3D_OK;
}

HRESULT Device::GetClipPlane(DWORD Index, float* pPlane) {
    if (!pPlane || Index >= kMaxClipPlanes)
        return D3DERR_INVALIDCALL;
    std::memcpy(pPlane, state_.clipPlanes[Index], 4 * sizeof(float));
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// 3. Render, texture-stage and sampler states, textures
// ---------------------------------------------------------------------------

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    // State 0 is not a valid render state, and the upper bound protects the array and the mask.
    // Gaps in the numbering and the values themselves are not checked, so readers of renderStates
    // must handle odd values.
    if (State == 0 || State >= kRenderStateCount)
        return D3DERR_INVALIDCALL;
    Target().renderStates[State] = Value;
    if (StateMask* m = Mask())
        m->renderStates.set(State);
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
    if (!pValue || State == 0 || State >= kRenderStateCount)
        return D3DERR_INVALIDCALL;
    *pValue = state_.renderStates[State];
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
    int slot = SamplerSlot(Stage);
    if (slot < 0)
        return D3DERR_INVALIDCALL;
    Texture* texture = AsTexture(pTexture);
    // Textures in system memory or scratch memory cannot be bound; the default and managed pools
    // remain. Null passes and clears the slot.
    if (texture && (texture->Pool() == D3DPOOL_SYSTEMMEM || texture->Pool() == D3DPOOL_SCRATCH))
        return D3DERR_INVALIDCALL;
    // The slot, in the live state or in the block, takes its own internal reference. The
    // application may therefore release its last reference while the texture is bound, and
    // GetTexture can still return it.
    BindInternal(Target().textures[slot], texture);
    if (StateMask* m = Mask())
        m->textures.set(static_cast<size_t>(slot));
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) {
    // Negative slots are rejected along with a null pointer, before the array is read. An empty
    // slot succeeds with null.
    int slot = SamplerSlot(Stage);
    if (!ppTexture || slot < 0)
        return D3DERR_INVALIDCALL;
    *ppTexture = state_.textures[slot];
    if (*ppTexture)
        (*ppTexture)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
    // Values are not judged here. An operation that cannot be drawn is stored and is reported by
    // ValidateDevice.
    if (Stage >= kMaxTextureStages || Type == 0 || Type >= kStageStateCount)
        return D3DERR_INVALIDCALL;
    Target().stageStates[Stage][Type] = Value;
    if (StateMask* m = Mask())
        m->stageStates[Stage].set(Type);
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) {
    if (!pValue || Stage >= kMaxTextureStages || Type == 0 || Type >= kStageStateCount)
        return D3DERR_INVALIDCALL;
    *pValue = state_.stageStates[Stage][Type];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
    // The type is checked against its range after the sampler number has been turned into a slot,
    // because the arrays and masks are indexed by slot and not by API number.
    int slot = SamplerSlot(Sampler);
    if (slot < 0 || Type == 0 || Type >= kSamplerStateCount)
        return D3DERR_INVALIDCALL;
    Target().samplerStates[slot][Type] = Value;
    if (StateMask* m = Mask())
        m->samplerStates[slot].set(Type);
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) {
    int slot = SamplerSlot(Sampler);
    if (!pValue || slot < 0 || Type == 0 || Type >= kSamplerStateCount)
        return D3DERR_INVALIDCALL;
    *pValue = state_.samplerStates[slot][Type];
    return D3D_OK;
}

HRESULT Device::ValidateDevice(DWORD* pNumPasses) {
    if (!pNumPasses)
        return D3DERR_INVALIDCALL;
    // Checks the live stages in order and stops at the first whose colour operation is disabled,
    // so settings in later stages cannot cause a failure.
    for (uint32_t s = 0; s < kMaxTextureStages; ++s) {
        DWORD op = state_.stageStates[s][D3DTSS_COLOROP];
        if (op == D3DTOP_DISABLE)
            break;
        // These operations, and numbers above D3DTOP_LERP, are reported as unsupported. Colour is
        // tested before alpha, so a stage with both at fault returns the colour error.
        if (op == D3DTOP_PREMODULATE || op == D3DTOP_BUMPENVMAP ||
            op == D3DTOP_BUMPENVMAPLUMINANCE || op > D3DTOP_LERP)
            return D3DERR_UNSUPPORTEDCOLOROPERATION;
        DWORD alpha = state_.stageStates[s][D3DTSS_ALPHAOP];
        if (alpha == D3DTOP_PREMODULATE || alpha == D3DTOP_BUMPENVMAP ||
            alpha == D3DTOP_BUMPENVMAPLUMINANCE || alpha > D3DTOP_LERP)
            return D3DERR_UNSUPPORTEDALPHAOPERATION;
    }
    *pNumPasses = 1;
    return D3D_OK;
}

HRESULT Device::SetSoftwareVertexProcessing(BOOL bSoftware) {
    // Switching is possible only on a device created with mixed vertex processing. Other devices
    // keep the mode they have.
    if (!(behaviorFlags_ & D3DCREATE_MIXED_VERTEXPROCESSING))
        return D3DERR_INVALIDCALL;
    softwareVertexProcessing_ = bSoftware != FALSE;
    return D3D_OK;
}

BOOL Device::GetSoftwareVertexProcessing() {
    return softwareVertexProcessing_ ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// 4. Vertex input
// ---------------------------------------------------------------------------

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                        IDirect3DVertexDeclaration9** ppDecl) {
    if (!pVertexElements || !ppDecl)
        return D3DERR_INVALIDCALL;
    *ppDecl = nullptr;
    std::vector<D3DVERTEXELEMENT9> elements;
    for (UINT i = 0;; ++i) {
        // The limit is tested before the element is read, so an array without an end marker is not
        // read beyond it.
        if (i >= MAXD3DDECLLENGTH)
            return D3DERR_INVALIDCALL; // no end marker within the limit
        // The end marker has stream 0xFF and is not stored, so ValidDeclaration and the new object
        // receive just the real elements.
        if (pVertexElements[i].Stream == 0xFF)
            break;
        elements.push_back(pVertexElements[i]);
    }
    if (!ValidDeclaration(elements))
        return D3DERR_INVALIDCALL;
    *ppDecl = new VertexDeclaration(this, std::move(elements));
    return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) {
    PipelineState& st = Target();
    BindInternal(st.declaration, static_cast<VertexDeclaration*>(pDecl));
    // A declaration and an FVF code are two ways to describe the same input, so setting one clears
    // the other. Passing null unbinds the declaration and leaves the FVF code in place.
    if (pDecl)
        st.fvf = 0;
    // Both marks are set because this call may have changed both fields. Marking one alone would
    // let a block restore half of the pair.
    if (StateMask* m = Mask()) {
        m->declaration = true;
        m->fvf = true;
    }
    return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) {
    if (!ppDecl)
        return D3DERR_INVALIDCALL;
    *ppDecl = state_.declaration;
    if (*ppDecl)
        (*ppDecl)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD FVF) {
    FvfLayout layout;
    // The layout is computed only to learn whether the code is valid and is then discarded. Zero
    // skips the test because it means no FVF code.
    if (FVF != 0 && !LayoutFromFVF(FVF, &layout))
        return D3DERR_INVALIDCALL;
    PipelineState& st = Target();
    st.fvf = FVF;
    // The counterpart of SetVertexDeclaration: a nonzero code drops the declaration and its
    // internal reference, while zero leaves it bound. The template argument is spelled out because
    // it cannot be deduced from nullptr.
    if (FVF != 0)
        BindInternal<VertexDeclaration>(st.declaration, nullptr);
    // As in SetVertexDeclaration, the two fields are recorded as a pair.
    if (StateMask* m = Mask()) {
        m->fvf = true;
        m->declaration = true;
    }
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* pFVF) {
    if (!pFVF)
        return D3DERR_INVALIDCALL;
    *pFVF = state_.fvf;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData,
                                UINT OffsetInBytes, UINT Stride) {
    // The offset must be a multiple of 4, so 12 passes and 14 fails. A stride of 0 is accepted.
    if (StreamNumber >= kMaxStreams || Stride > kMaxStreamStride || (OffsetInBytes & 3))
        return D3DERR_INVALIDCALL;
    StreamSource& s = Target().streams[StreamNumber];
    // A null buffer unbinds the stream. Offset and stride are stored even then, and
    // GetStreamSource returns them.
    BindInternal(s.buffer, static_cast<VertexBuffer*>(pStreamData));
    s.offset = OffsetInBytes;
    s.stride = Stride;
    if (StateMask* m = Mask())
        m->streams.set(StreamNumber);
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData,
                                UINT* pOffsetInBytes, UINT* pStride) {
    // All three outputs are required, even if the caller wants just one, and nothing is written
    // when the call fails.
    if (StreamNumber >= kMaxStreams || !ppStreamData || !pOffsetInBytes || !pStride)
        return D3DERR_INVALIDCALL;
    const StreamSource& s = state_.streams[StreamNumber];
    *ppStreamData = s.buffer;
    if (s.buffer)
        s.buffer->AddRef();
    *pOffsetInBytes = s.offset;
    *pStride = s.stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* pIndexData) {
    // Null unbinds. The buffer brings its index format with it, so no format is passed or stored
    // here.
    BindInternal(Target().indices, static_cast<IndexBuffer*>(pIndexData));
    if (StateMask* m = Mask())
        m->indices = true;
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** ppIndexData) {
    if (!ppIndexData)
        return D3DERR_INVALIDCALL;
    *ppIndexData = state_.indices;
    // An unbound index buffer is success with null, and then no reference is added.
    if (state_.indices)
        state_.indices->AddRef();
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// 5. Shader bindings and constants
// ---------------------------------------------------------------------------

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* pShader) {
    // Null is valid and leaves no vertex shader bound. The internal reference keeps a bound shader
    // alive after the application releases it.
    BindInternal(Target().vertexShader, static_cast<VertexShader*>(pShader));
    if (StateMask* m = Mask())
        m->vertexShader = true;
    return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** ppShader) {
    if (!ppShader)
        return D3DERR_INVALIDCALL;
    *ppShader = state_.vertexShader;
    if (state_.vertexShader)
        state_.vertexShader->AddRef();
    return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* pShader) {
    // Handled apart from the vertex shader, with its own mark, so a block can record either one
    // alone.
    BindInternal(Target().pixelShader, static_cast<PixelShader*>(pShader));
    if (StateMask* m = Mask())
        m->pixelShader = true;
    return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** ppShader) {
    if (!ppShader)
        return D3DERR_INVALIDCALL;
    *ppShader = state_.pixelShader;
    if (state_.pixelShader)
        state_.pixelShader->AddRef();
    return D3D_OK;
}

namespace {

// Shared by the six constant setters. N is deduced from the bank, so the bounds follow the array's
// declared size. The range is checked before the copy, so a call that runs past the end writes
// nothing and marks nothing, not even the registers that would fit.
template <typename T, size_t N, size_t Bits>
HRESULT SetConstants(T (&bank)[N], std::bitset<Bits>* mask, UINT start, const void* data,
                     UINT count, size_t elementSize) {
    // Testing start first keeps N - start from wrapping, and subtracting avoids the overflow that
    // start + count could have. With 256 registers, start 250 and count 10, 6 are left and the
    // call fails.
    if (!data || start > N || count > N - start)
        return D3DERR_INVALIDCALL;
    // The start is counted in bank elements and the length in bytes, so elementSize has to equal
    // the size of one element of the bank.
    std::memcpy(reinterpret_cast<uint8_t*>(&bank[start]), data, count * elementSize);
    // One bit is set for each register, so a block records exactly the range that was written and
    // not the whole bank.
    if (mask)
        for (UINT i = 0; i < count; ++i)
            mask->set(start + i);
    return D3D_OK;
}

// The reading half of SetConstants, with the same range rule: a range that does not fit fails as a
// whole and leaves the caller's buffer unwritten.
template <typename T, size_t N>
HRESULT GetConstants(const T (&bank)[N], UINT start, void* data, UINT count, size_t elementSize) {
    if (!data || start > N || count > N - start)
        return D3DERR_INVALIDCALL;
    std::memcpy(data, reinterpret_cast<const uint8_t*>(&bank[start]), count * elementSize);
    return D3D_OK;
}

} // namespace

HRESULT Device::SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData,
                                         UINT Vector4fCount) {
    StateMask* m = Mask();
    // The count is in registers of four floats, so 3 registers copy 48 bytes. The bank and the
    // mask both come from the open block while one is recording, and must be chosen together.
    return SetConstants(Target().vsConstF, m ? &m->vsConstF : nullptr, StartRegister, pConstantData,
                        Vector4fCount, 4 * sizeof(float));
}
HRESULT Device::GetVertexShaderConstantF(UINT StartRegister, float* pConstantData,
                                         UINT Vector4fCount) {
    // Reads the live bank, so constants set during recording do not appear here.
    return GetConstants(state_.vsConstF, StartRegister, pConstantData, Vector4fCount,
                        4 * sizeof(float));
}
HRESULT Device::SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData,
                                         UINT Vector4iCount) {
    StateMask* m = Mask();
    // Integer registers also hold four values, so the count is in groups of four ints and not
    // single ones.
    return SetConstants(Target().vsConstI, m ? &m->vsConstI : nullptr, StartRegister, pConstantData,
                        Vector4iCount, 4 * sizeof(int));
}
HRESULT Device::GetVertexShaderConstantI(UINT StartRegister, int* pConstantData,
                                         UINT Vector4iCount) {
    return GetConstants(state_.vsConstI, StartRegister, pConstantData, Vector4iCount,
                        4 * sizeof(int));
}
HRESULT Device::SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData,
                                         UINT BoolCount) {
    StateMask* m = Mask();
    // A boolean register is a single BOOL, so here the count is the number of values: 3 registers
    // copy 12 bytes.
    return SetConstants(Target().vsConstB, m ? &m->vsConstB : nullptr, StartRegister, pConstantData,
                        BoolCount, sizeof(BOOL));
}
HRESULT Device::GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) {
    return GetConstants(state_.vsConstB, StartRegister, pConstantData, BoolCount, sizeof(BOOL));
}
HRESULT Device::SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData,
                                        UINT Vector4fCount) {
    StateMask* m = Mask();
    // Pixel constants have a bank and a mask of their own, so register 0 here and register 0 of
    // the vertex shader do not affect each other. The bank's size sets the limit for each.
    return SetConstants(Target().psConstF, m ? &m->psConstF : nullptr, StartRegister, pConstantData,
                        Vector4fCount, 4 * sizeof(float));
}
HRESULT Device::GetPixelShaderConstantF(UINT StartRegister, float* pConstantData,
                                        UINT Vector4fCount) {
    return GetConstants(state_.psConstF, StartRegister, pConstantData, Vector4fCount,
                        4 * sizeof(float));
}
HRESULT Device::SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData,
                                        UINT Vector4iCount) {
    StateMask* m = Mask();
    return SetConstants(Target().psConstI, m ? &m->psConstI : nullptr, StartRegister, pConstantData,
                        Vector4iCount, 4 * sizeof(int));
}
HRESULT Device::GetPixelShaderConstantI(UINT StartRegister, int* pConstantData,
                                        UINT Vector4iCount) {
    return GetConstants(state_.psConstI, StartRegister, pConstantData, Vector4iCount,
                        4 * sizeof(int));
}
HRESULT Device::SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData,
                                        UINT BoolCount) {
    StateMask* m = Mask();
    // BOOL values are copied unchanged, so a nonzero value other than TRUE is read back as it was
    // given.
    return SetConstants(Target().psConstB, m ? &m->psConstB : nullptr, StartRegister, pConstantData,
                        BoolCount, sizeof(BOOL));
}
HRESULT Device::GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) {
    return GetConstants(state_.psConstB, StartRegister, pConstantData, BoolCount, sizeof(BOOL));
}

} // namespace rb::d3d9
