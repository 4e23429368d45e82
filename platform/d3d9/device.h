// The software device: IDirect3DDevice9 on the software pipeline.
//
// Implements: every IDirect3DDevice9 method the interface declares, with the
// argument checks of each call returning the documented codes; resources in
// all four pools; render, texture-stage and sampler states with their
// defaults; up to four render targets; state blocks; fixed-function and
// programmable drawing through the software pipeline (platform/d3d9/soft);
// presentation through the windowing layer; device loss and Reset.
// Leaves out: point and line drawing (reported as D3DERR_INVALIDCALL),
// multisampling (only D3DMULTISAMPLE_NONE surfaces exist), swap chains
// beyond the implicit one with its single back buffer, fog, user clip
// planes (stored, not applied), vertex blending, texture-coordinate
// transforms and generation, automatic mipmap generation, depth bias,
// dithering, sRGB. The caps report none of these.
//
// Source files: device_core.cpp (life, caps, loss, Reset, Present, cursor),
// device_resources.cpp (creation and copies), device_state.cpp (Set/Get),
// device_state_block.cpp, device_draw.cpp, device_shaders.cpp.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/pipeline_state.h"
#include "platform/d3d9/resources.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace rb::d3d9 {

class DeviceObject;
class Runtime;
class Surface;
class StateBlock;
namespace soft {
class Pipeline;
}

class Device final : public IDirect3DDevice9 {
public:
    // Use Create; the constructor leaves the device without buffers.
    static HRESULT Create(Runtime* runtime, UINT adapter, D3DDEVTYPE type, HWND focusWindow,
                          DWORD behaviorFlags, D3DPRESENT_PARAMETERS* params,
                          IDirect3DDevice9** out);

    ULONG AddRef() override;
    ULONG Release() override;

    // Device status, runtime and caps
    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT EvictManagedResources() override;
    HRESULT GetDirect3D(IDirect3D9** ppD3D9) override;
    HRESULT GetDeviceCaps(D3DCAPS9* pCaps) override;
    HRESULT GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;

    // Cursor
    HRESULT SetCursorProperties(UINT XHotSpot, UINT YHotSpot,
                                IDirect3DSurface9* pCursorBitmap) override;
    void SetCursorPosition(int X, int Y, DWORD Flags) override;
    BOOL ShowCursor(BOOL bShow) override;

    // Reset and presentation
    HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion) override;
    HRESULT GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                          IDirect3DSurface9** ppBackBuffer) override;

    // Resource creation
    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                          D3DPOOL Pool, IDirect3DTexture9** ppTexture,
                          HANDLE* pSharedHandle) override;
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer9** ppVertexBuffer,
                               HANDLE* pSharedHandle) override;
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DIndexBuffer9** ppIndexBuffer,
                              HANDLE* pSharedHandle) override;
    HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format,
                               D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                               BOOL Lockable, IDirect3DSurface9** ppSurface,
                               HANDLE* pSharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                      D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                      BOOL Discard, IDirect3DSurface9** ppSurface,
                                      HANDLE* pSharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                        IDirect3DSurface9** ppSurface,
                                        HANDLE* pSharedHandle) override;

    // Copies between resources
    HRESULT UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                          IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* pSourceTexture,
                          IDirect3DBaseTexture9* pDestinationTexture) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                IDirect3DSurface9* pDestSurface) override;
    HRESULT StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                        IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                        D3DTEXTUREFILTERTYPE Filter) override;
    HRESULT ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override;

    // Targets, viewport, scissor and clear
    HRESULT SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
    HRESULT GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
    HRESULT SetViewport(const D3DVIEWPORT9* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* pViewport) override;
    HRESULT SetScissorRect(const RECT* pRect) override;
    HRESULT GetScissorRect(RECT* pRect) override;
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                  DWORD Stencil) override;

    // Scenes
    HRESULT BeginScene() override;
    HRESULT EndScene() override;

    // Fixed-function transform and lighting state
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    HRESULT SetMaterial(const D3DMATERIAL9* pMaterial) override;
    HRESULT GetMaterial(D3DMATERIAL9* pMaterial) override;
    HRESULT SetLight(DWORD Index, const D3DLIGHT9* pLight) override;
    HRESULT GetLight(DWORD Index, D3DLIGHT9* pLight) override;
    HRESULT LightEnable(DWORD Index, BOOL Enable) override;
    HRESULT GetLightEnable(DWORD Index, BOOL* pEnable) override;
    HRESULT SetClipPlane(DWORD Index, const float* pPlane) override;
    HRESULT GetClipPlane(DWORD Index, float* pPlane) override;

    // Render, texture-stage and sampler state
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type,
                                 DWORD* pValue) override;
    HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
    HRESULT ValidateDevice(DWORD* pNumPasses) override;
    HRESULT SetSoftwareVertexProcessing(BOOL bSoftware) override;
    BOOL GetSoftwareVertexProcessing() override;

    // State blocks
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) override;
    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(IDirect3DStateBlock9** ppSB) override;

    // Vertex input
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                    IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetFVF(DWORD FVF) override;
    HRESULT GetFVF(DWORD* pFVF) override;
    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData,
                            UINT OffsetInBytes, UINT Stride) override;
    HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData,
                            UINT* pOffsetInBytes, UINT* pStride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;

    // Drawing
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                          UINT PrimitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex,
                                 UINT MinVertexIndex, UINT NumVertices, UINT startIndex,
                                 UINT primCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                            const void* pVertexStreamZeroData,
                            UINT VertexStreamZeroStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex,
                                   UINT NumVertices, UINT PrimitiveCount, const void* pIndexData,
                                   D3DFORMAT IndexDataFormat, const void* pVertexStreamZeroData,
                                   UINT VertexStreamZeroStride) override;

    // Shaders and their constants
    HRESULT CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** ppShader) override;
    HRESULT SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData,
                                     UINT Vector4fCount) override;
    HRESULT GetVertexShaderConstantF(UINT StartRegister, float* pConstantData,
                                     UINT Vector4fCount) override;
    HRESULT SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData,
                                     UINT Vector4iCount) override;
    HRESULT GetVertexShaderConstantI(UINT StartRegister, int* pConstantData,
                                     UINT Vector4iCount) override;
    HRESULT SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData,
                                     UINT BoolCount) override;
    HRESULT GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData,
                                     UINT BoolCount) override;
    HRESULT CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** ppShader) override;
    HRESULT SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData,
                                    UINT Vector4fCount) override;
    HRESULT GetPixelShaderConstantF(UINT StartRegister, float* pConstantData,
                                    UINT Vector4fCount) override;
    HRESULT SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData,
                                    UINT Vector4iCount) override;
    HRESULT GetPixelShaderConstantI(UINT StartRegister, int* pConstantData,
                                    UINT Vector4iCount) override;
    HRESULT SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData,
                                    UINT BoolCount) override;
    HRESULT GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData,
                                    UINT BoolCount) override;

    // For device objects and state blocks.
    void RegisterObject(DeviceObject* object) { objects_.insert(object); }
    void UnregisterObject(DeviceObject* object) { objects_.erase(object); }
    PipelineState& State() { return state_; }
    // Takes over `source`'s values for every part `mask` covers, keeping
    // the internal references of `target` right (used by state blocks).
    static void CopyState(PipelineState& target, const PipelineState& source,
                          const StateMask& mask);
    static void ReleaseStateBindings(PipelineState& state);

private:
    Device(Runtime* runtime, UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD flags);
    ~Device();

    HRESULT CreateImplicitSurfaces(const D3DPRESENT_PARAMETERS& params);
    void ReleaseImplicitSurfaces();
    void ResetState();
    bool UpdateLostState();
    HWND PresentationWindow() const;
    // Presentation (device_core.cpp): the window copies the back buffer;
    // a frame composed for the window (converted, with the cursor); the
    // lent frame taken back before its storage is reused or freed.
    bool PresentCopy(HWND window, const RECT* sourceRect, const RECT* destRect);
    void ComposeFrame(uint8_t* frame, UINT pitch, bool cursor);
    void ReturnLentFrame();
    HRESULT Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* upVertices, UINT upStride,
                 const void* indices, D3DFORMAT indexFormat, INT baseVertex, UINT startIndex,
                 UINT startVertex);
    // Where Set* calls go: the recording state block while one is open,
    // else the device; Mask() is the recording's record (null otherwise).
    PipelineState& Target();
    StateMask* Mask();

    ULONG refs_ = 1;
    Runtime* runtime_;
    UINT adapter_;
    D3DDEVTYPE deviceType_;
    HWND focusWindow_;
    DWORD behaviorFlags_;
    D3DPRESENT_PARAMETERS params_{};

    PipelineState state_;
    Surface* renderTargets_[kMaxRenderTargets] = {};
    Surface* depthStencil_ = nullptr;
    Surface* backBuffer_ = nullptr;       // implicit, internally referenced
    Surface* autoDepthStencil_ = nullptr; // implicit, internally referenced
    std::unordered_set<DeviceObject*> objects_;

    bool inScene_ = false;
    StateBlock* recording_ = nullptr;
    PipelineState recordedState_;
    bool lost_ = false;
    bool softwareVertexProcessing_ = false;

    // Device cursor (drawn over presented frames in fullscreen).
    std::vector<uint32_t> cursorImage_;
    UINT cursorWidth_ = 0, cursorHeight_ = 0, cursorHotX_ = 0, cursorHotY_ = 0;
    int cursorX_ = 0, cursorY_ = 0;
    bool cursorVisible_ = false;

    // Presentation. The window shows the newest frame straight from the
    // device's memory: a 32-bit back buffer's storage is swapped out by
    // Present (frontStorage_ then holds the frame, the back buffer the one
    // before it); frames that Present must compose (other formats, the
    // cursor) are built in spareStorage_, which then changes place with
    // frontStorage_. Storage is never reused or freed while a window reads
    // it: ReturnLentFrame makes the window copy it first. Each storage
    // keeps the record of what it holds (the window only reads it).
    SurfaceStorage frontStorage_;
    SurfaceStorage spareStorage_;
    HWND lentWindow_ = nullptr; // the window reading frontStorage_, if any

    std::unique_ptr<soft::Pipeline> pipeline_;
    std::vector<RECT> fillScratch_; // the rectangles a clear or fill plans to write

    friend class StateBlock;
};

} // namespace rb::d3d9
