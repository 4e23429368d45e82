// The runtime's reference-counted interfaces.
//
// Implements: IDirect3D9 (adapters, modes, format and caps queries, device
// creation), IDirect3DDevice9 (resources, state, drawing, shaders, state
// blocks, presentation and device loss), IDirect3DResource9,
// IDirect3DBaseTexture9, IDirect3DTexture9, IDirect3DSurface9,
// IDirect3DVertexBuffer9, IDirect3DIndexBuffer9, IDirect3DStateBlock9,
// IDirect3DVertexDeclaration9, IDirect3DVertexShader9, IDirect3DPixelShader9.
// Every object a device creates holds a reference on that device.
// Leaves out: QueryInterface, private data, swap chains, cube and volume
// textures, queries, patches, palettes, gamma ramps, clip status and
// ProcessVertices.
#pragma once

#include "platform/d3d9/d3d9_caps.h"
#include "platform/d3d9/d3d9_states.h"
#include "platform/d3d9/d3d9_types.h"

// Pure virtual interfaces through which a caller reaches the runtime without seeing its classes.
// Control starts at IDirect3D9, whose queries settle an adapter, mode and formats before
// CreateDevice hands out the device. The device then creates resources, shaders, declarations and
// state blocks, has them bound by its Set calls, and reads that bound state when a Draw call
// comes. Methods report failure through HRESULT and hand objects back through a final or
// near-final pointer-to-pointer, so a result must be tested before the pointer is used. Lifetime
// follows IUnknown's counting: an interface pointer received from a Create or Get call is a
// reference the caller releases.
struct IDirect3DDevice9;
// Declared ahead because GetSurfaceLevel takes a pointer to this type before its definition;
// CreateDevice and GetDevice need the device type above for the same reason.
struct IDirect3DSurface9;

// ---------------------------------------------------------------------------
// The runtime object
// ---------------------------------------------------------------------------

struct IDirect3D9 : IUnknown {
    // Adapter arguments below are ordinals from 0 to one less than this count, so
    // D3DADAPTER_DEFAULT (0) names the first.
    virtual UINT GetAdapterCount() = 0;
    virtual HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags,
                                         D3DADAPTER_IDENTIFIER9* pIdentifier) = 0;
    // Gives the bound for EnumAdapterModes: Mode runs from 0 to this count less one, and only for
    // the same Adapter and Format, since another format has its own list.
    virtual UINT GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) = 0;
    virtual HRESULT EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode,
                                     D3DDISPLAYMODE* pMode) = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) = 0;
    // Takes the display's format and the back buffer's separately because they may differ in
    // alpha: an X8R8G8B8 display can go with an A8R8G8B8 back buffer.
    virtual HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                                    D3DFORMAT BackBufferFormat, BOOL bWindowed) = 0;
    // Usage may mix ordinary usage bits with D3DUSAGE_QUERY_ bits, which ask about an ability
    // rather than describe a resource to create. Test the answer with SUCCEEDED, not against
    // D3D_OK: D3DOK_NOAUTOGEN is a success code that isn't zero.
    virtual HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                      DWORD Usage, D3DRESOURCETYPE RType,
                                      D3DFORMAT CheckFormat) = 0;
    // The count written through pQualityLevels is a bound, not a value to pass on: with 4 levels,
    // the valid quality arguments are 0 to 3.
    virtual HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType,
                                               D3DFORMAT SurfaceFormat, BOOL Windowed,
                                               D3DMULTISAMPLE_TYPE MultiSampleType,
                                               DWORD* pQualityLevels) = 0;
    virtual HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType,
                                           D3DFORMAT AdapterFormat, D3DFORMAT RenderTargetFormat,
                                           D3DFORMAT DepthStencilFormat) = 0;
    virtual HRESULT CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType,
                                                D3DFORMAT SourceFormat, D3DFORMAT TargetFormat) = 0;
    // Fills the same structure as the device's own GetDeviceCaps, but can be asked before a device
    // exists, when the creation flags are still to be chosen.
    virtual HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) = 0;
    virtual HMONITOR GetAdapterMonitor(UINT Adapter) = 0;
    // The presentation parameters are not const: by D3D9's rules, back buffer fields left open by
    // the caller are filled in with what was chosen, so one structure shouldn't be shared between
    // calls as if it were unchanged.
    virtual HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow,
                                 DWORD BehaviorFlags,
                                 D3DPRESENT_PARAMETERS* pPresentationParameters,
                                 IDirect3DDevice9** ppReturnedDeviceInterface) = 0;
};

// ---------------------------------------------------------------------------
// Resources
// ---------------------------------------------------------------------------

struct IDirect3DResource9 : IUnknown {
    // Adds a reference to the device that the caller must release; a forgotten one keeps the
    // device alive after its owner lets go.
    virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
    // Returns the priority that was in force before the call, so a caller can put it back later.
    virtual DWORD SetPriority(DWORD PriorityNew) = 0;
    virtual DWORD GetPriority() = 0;
    virtual void PreLoad() = 0;
    // Tells which derived interface a resource or base texture pointer really is. With no
    // QueryInterface here, this is the check to make before a static_cast, for example
    // D3DRTYPE_TEXTURE before casting to IDirect3DTexture9.
    virtual D3DRESOURCETYPE GetType() = 0;
};

// The type that SetTexture, GetTexture and UpdateTexture deal in, so binding code need not know
// the kind of texture; level access needs the derived interface.
struct IDirect3DBaseTexture9 : IDirect3DResource9 {
    virtual DWORD SetLOD(DWORD LODNew) = 0;
    virtual DWORD GetLOD() = 0;
    virtual DWORD GetLevelCount() = 0;
    virtual HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) = 0;
    virtual D3DTEXTUREFILTERTYPE GetAutoGenFilterType() = 0;
    virtual void GenerateMipSubLevels() = 0;
};

// Level 0 is the full size and each further level halves both sides, rounding down but not below
// 1: a 256 x 16 texture has a level 5 of 8 x 1.
struct IDirect3DTexture9 : IDirect3DBaseTexture9 {
    virtual HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) = 0;
    // The surface is a view of the level's storage, not a copy, so writes through it change the
    // texture. The caller releases it.
    virtual HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) = 0;
    // A null pRect means the whole level. Each locked level needs its own UnlockRect with the same
    // Level before the texture is used for drawing.
    virtual HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                             DWORD Flags) = 0;
    virtual HRESULT UnlockRect(UINT Level) = 0;
    // Widens the region that a later UpdateTexture from this texture has to copy, null meaning all
    // of it. It is the counterpart of locking with D3DLOCK_NO_DIRTY_UPDATE, which leaves that
    // region as it was.
    virtual HRESULT AddDirtyRect(const RECT* pDirtyRect) = 0;
};

struct IDirect3DSurface9 : IDirect3DResource9 {
    virtual HRESULT GetDesc(D3DSURFACE_DESC* pDesc) = 0;
    // With a rectangle given, pBits points at that rectangle's first texel, not the surface's, so
    // offsets are counted from the rectangle's corner while Pitch stays the full row step.
    virtual HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

struct IDirect3DVertexBuffer9 : IDirect3DResource9 {
    // Offset and size are in bytes, and 0 for both locks the whole buffer. The returned pointer
    // already includes OffsetToLock, so adding the offset again would write past the intended
    // range.
    virtual HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) = 0;
};

// Whether an index is 2 or 4 bytes is carried by Format in the description (D3DFMT_INDEX16 or
// D3DFMT_INDEX32); Lock deals in bytes and doesn't reveal it.
struct IDirect3DIndexBuffer9 : IDirect3DResource9 {
    virtual HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) = 0;
};

// ---------------------------------------------------------------------------
// State blocks, declarations and shaders
// ---------------------------------------------------------------------------

struct IDirect3DStateBlock9 : IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
    // Reads the device's current values again for the states this block already covers; it doesn't
    // add states to the block. Apply goes the other way and writes the stored values to the
    // device.
    virtual HRESULT Capture() = 0;
    virtual HRESULT Apply() = 0;
};

struct IDirect3DVertexDeclaration9 : IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
    // Meant for two calls: a null pElement asks for the count, then a second call fills an array
    // of that size. The count includes the end marker element.
    virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) = 0;
};

struct IDirect3DVertexShader9 : IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
    // Copies the token stream the shader was created from (its size in bytes
    // when pData is null).
    virtual HRESULT GetFunction(void* pData, UINT* pSizeOfData) = 0;
};

struct IDirect3DPixelShader9 : IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
    virtual HRESULT GetFunction(void* pData, UINT* pSizeOfData) = 0;
};

// ---------------------------------------------------------------------------
// The device
// ---------------------------------------------------------------------------

struct IDirect3DDevice9 : IUnknown {
    // Device status, runtime and caps
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual UINT GetAvailableTextureMem() = 0;
    virtual HRESULT EvictManagedResources() = 0;
    // Returns the runtime object that made the device, with a reference the caller releases.
    virtual HRESULT GetDirect3D(IDirect3D9** ppD3D9) = 0;
    virtual HRESULT GetDeviceCaps(D3DCAPS9* pCaps) = 0;
    // The interface has no call that creates a further swap chain, so index 0, the chain made with
    // the device, is the one to pass.
    virtual HRESULT GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) = 0;
    virtual HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) = 0;

    // Cursor
    virtual HRESULT SetCursorProperties(UINT XHotSpot, UINT YHotSpot,
                                        IDirect3DSurface9* pCursorBitmap) = 0;
    virtual void SetCursorPosition(int X, int Y, DWORD Flags) = 0;
    // Returns whether the cursor was shown before the call, not whether the call worked.
    virtual BOOL ShowCursor(BOOL bShow) = 0;

    // Reset and presentation
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) = 0;
    // The back buffer's storage is exchanged with the frame shown before, so after this call it
    // holds older pixels. A frame that neither clears nor draws everything will show remains of
    // that older frame.
    virtual HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect,
                            HWND hDestWindowOverride, const RGNDATA* pDirtyRegion) = 0;
    virtual HRESULT GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                  IDirect3DSurface9** ppBackBuffer) = 0;

    // Resource creation
    virtual HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage,
                                  D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture,
                                  HANDLE* pSharedHandle) = 0;
    virtual HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                       IDirect3DVertexBuffer9** ppVertexBuffer,
                                       HANDLE* pSharedHandle) = 0;
    // Length is in bytes, not indices: two triangles as a list take 6 indices, so 12 bytes with
    // D3DFMT_INDEX16 and 24 with D3DFMT_INDEX32.
    virtual HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                      IDirect3DIndexBuffer9** ppIndexBuffer,
                                      HANDLE* pSharedHandle) = 0;
    virtual HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format,
                                       D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                       BOOL Lockable, IDirect3DSurface9** ppSurface,
                                       HANDLE* pSharedHandle) = 0;
    virtual HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                              D3DMULTISAMPLE_TYPE MultiSample,
                                              DWORD MultisampleQuality, BOOL Discard,
                                              IDirect3DSurface9** ppSurface,
                                              HANDLE* pSharedHandle) = 0;
    virtual HRESULT CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                                D3DPOOL Pool, IDirect3DSurface9** ppSurface,
                                                HANDLE* pSharedHandle) = 0;

    // Copies between resources
    virtual HRESULT UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                  IDirect3DSurface9* pDestinationSurface,
                                  const POINT* pDestPoint) = 0;
    // Copies from a system-memory texture to a default-pool one, and may limit itself to the
    // source's dirty region. Changes made without marking it can therefore be left out.
    virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* pSourceTexture,
                                  IDirect3DBaseTexture9* pDestinationTexture) = 0;
    // The way to read a render target back: the destination is a system-memory surface of the same
    // size and format, which can then be locked.
    virtual HRESULT GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                        IDirect3DSurface9* pDestSurface) = 0;
    virtual HRESULT StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                                D3DTEXTUREFILTERTYPE Filter) = 0;
    // The colour is given as ARGB whatever the surface's format, and is converted to that format's
    // texel before filling. A null pRect fills the whole surface.
    virtual HRESULT ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) = 0;

    // Targets, viewport, scissor and clear
    virtual HRESULT SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) = 0;
    virtual HRESULT GetRenderTarget(DWORD RenderTargetIndex,
                                    IDirect3DSurface9** ppRenderTarget) = 0;
    // Null is a valid argument and leaves drawing without depth or stencil, whereas render target
    // 0 must stay bound.
    virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) = 0;
    // Set this after SetRenderTarget, not before: binding target 0 resets the viewport to cover
    // the new target.
    virtual HRESULT SetViewport(const D3DVIEWPORT9* pViewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT9* pViewport) = 0;
    virtual HRESULT SetScissorRect(const RECT* pRect) = 0;
    virtual HRESULT GetScissorRect(RECT* pRect) = 0;
    // Count 0 goes with a null pRects and clears the whole viewport. Rectangles are in target
    // pixels, clipped to the viewport, with x2 and y2 exclusive: {10, 20, 30, 50} covers 20
    // columns and 30 rows.
    virtual HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                          DWORD Stencil) = 0;

    // Scenes
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;

    // Fixed-function transform and lighting state
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) = 0;
    // Stores pMatrix times the current matrix. Since vectors are rows, pMatrix acts on a vertex
    // first and the earlier matrix after it.
    virtual HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9* pMaterial) = 0;
    virtual HRESULT GetMaterial(D3DMATERIAL9* pMaterial) = 0;
    virtual HRESULT SetLight(DWORD Index, const D3DLIGHT9* pLight) = 0;
    virtual HRESULT GetLight(DWORD Index, D3DLIGHT9* pLight) = 0;
    // Separate from SetLight: describing a light doesn't switch it on, and switching it off keeps
    // its description.
    virtual HRESULT LightEnable(DWORD Index, BOOL Enable) = 0;
    virtual HRESULT GetLightEnable(DWORD Index, BOOL* pEnable) = 0;
    // Reads four floats A, B, C and D; points with Ax + By + Cz + Dw of at least 0 are kept.
    virtual HRESULT SetClipPlane(DWORD Index, const float* pPlane) = 0;
    virtual HRESULT GetClipPlane(DWORD Index, float* pPlane) = 0;

    // Render, texture-stage and sampler state
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) = 0;
    virtual HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) = 0;
    virtual HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) = 0;
    // Stage states say how texels are combined; filtering and addressing belong to
    // SetSamplerState, so a value set through the wrong one of the pair has no meaning there.
    virtual HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type,
                                         DWORD Value) = 0;
    virtual HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type,
                                         DWORD* pValue) = 0;
    virtual HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) = 0;
    virtual HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) = 0;
    virtual HRESULT ValidateDevice(DWORD* pNumPasses) = 0;
    virtual HRESULT SetSoftwareVertexProcessing(BOOL bSoftware) = 0;
    virtual BOOL GetSoftwareVertexProcessing() = 0;

    // State blocks
    virtual HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) = 0;
    // From here to EndStateBlock, state-setting calls are recorded into a block instead of
    // changing the device, so code in between can't rely on what it has just set.
    virtual HRESULT BeginStateBlock() = 0;
    virtual HRESULT EndStateBlock(IDirect3DStateBlock9** ppSB) = 0;

    // Vertex input
    virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                            IDirect3DVertexDeclaration9** ppDecl) = 0;
    virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) = 0;
    virtual HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) = 0;
    // Shares one slot with SetVertexDeclaration: whichever is called last describes the vertex
    // layout for the following draws.
    virtual HRESULT SetFVF(DWORD FVF) = 0;
    virtual HRESULT GetFVF(DWORD* pFVF) = 0;
    // Vertex i starts at OffsetInBytes + i * Stride, so with offset 64 and stride 24, vertex 10 is
    // at byte 304. Both values belong to the binding, not to the buffer.
    virtual HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData,
                                    UINT OffsetInBytes, UINT Stride) = 0;
    virtual HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData,
                                    UINT* pOffsetInBytes, UINT* pStride) = 0;
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData) = 0;
    virtual HRESULT GetIndices(IDirect3DIndexBuffer9** ppIndexData) = 0;

    // Drawing
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                                  UINT PrimitiveCount) = 0;
    // BaseVertexIndex is signed and added to each index after it is read: base 100 and index 5
    // fetch vertex 105. MinVertexIndex and NumVertices bound the indices before that addition. For
    // a triangle list, primCount 2 reads 6 indices from startIndex on.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex,
                                         UINT MinVertexIndex, UINT NumVertices, UINT startIndex,
                                         UINT primCount) = 0;
    // Vertices come from the caller's memory. Stream 0 is left unbound afterwards, so a following
    // DrawPrimitive needs SetStreamSource again; the indexed form below also clears the bound
    // index buffer.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                    const void* pVertexStreamZeroData,
                                    UINT VertexStreamZeroStride) = 0;
    virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex,
                                           UINT NumVertices, UINT PrimitiveCount,
                                           const void* pIndexData, D3DFORMAT IndexDataFormat,
                                           const void* pVertexStreamZeroData,
                                           UINT VertexStreamZeroStride) = 0;

    // Shaders and their constants
    virtual HRESULT CreateVertexShader(const DWORD* pFunction,
                                       IDirect3DVertexShader9** ppShader) = 0;
    // Null unbinds the shader and returns vertex work to the fixed-function transforms and lights.
    virtual HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) = 0;
    virtual HRESULT GetVertexShader(IDirect3DVertexShader9** ppShader) = 0;
    // Counts registers of four floats, not floats: StartRegister 4 with a count of 2 reads 8
    // floats and sets c4 and c5. The integer form below counts in fours too.
    virtual HRESULT SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData,
                                             UINT Vector4fCount) = 0;
    virtual HRESULT GetVertexShaderConstantF(UINT StartRegister, float* pConstantData,
                                             UINT Vector4fCount) = 0;
    virtual HRESULT SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData,
                                             UINT Vector4iCount) = 0;
    virtual HRESULT GetVertexShaderConstantI(UINT StartRegister, int* pConstantData,
                                             UINT Vector4iCount) = 0;
    // Unlike the float and integer forms, a register here is a single BOOL, so a count of 4 reads
    // 4 values, not 16.
    virtual HRESULT SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData,
                                             UINT BoolCount) = 0;
    virtual HRESULT GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData,
                                             UINT BoolCount) = 0;
    virtual HRESULT CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) = 0;
    virtual HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) = 0;
    virtual HRESULT GetPixelShader(IDirect3DPixelShader9** ppShader) = 0;
    // Pixel constants are a register set apart from the vertex ones; setting c0 here leaves the
    // vertex shader's c0 alone. Counting follows the vertex calls.
    virtual HRESULT SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData,
                                            UINT Vector4fCount) = 0;
    virtual HRESULT GetPixelShaderConstantF(UINT StartRegister, float* pConstantData,
                                            UINT Vector4fCount) = 0;
    virtual HRESULT SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData,
                                            UINT Vector4iCount) = 0;
    virtual HRESULT GetPixelShaderConstantI(UINT StartRegister, int* pConstantData,
                                            UINT Vector4iCount) = 0;
    virtual HRESULT SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData,
                                            UINT BoolCount) = 0;
    virtual HRESULT GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData,
                                            UINT BoolCount) = 0;
};

// These aliases hide the pointer, so const before one makes the pointer constant, not the object:
// const LPDIRECT3DSURFACE9 is an IDirect3DSurface9* const.
typedef IDirect3D9* LPDIRECT3D9;
typedef IDirect3DDevice9* LPDIRECT3DDEVICE9;
typedef IDirect3DResource9* LPDIRECT3DRESOURCE9;
typedef IDirect3DBaseTexture9* LPDIRECT3DBASETEXTURE9;
typedef IDirect3DTexture9* LPDIRECT3DTEXTURE9;
typedef IDirect3DSurface9* LPDIRECT3DSURFACE9;
typedef IDirect3DVertexBuffer9* LPDIRECT3DVERTEXBUFFER9;
typedef IDirect3DIndexBuffer9* LPDIRECT3DINDEXBUFFER9;
typedef IDirect3DStateBlock9* LPDIRECT3DSTATEBLOCK9;
typedef IDirect3DVertexDeclaration9* LPDIRECT3DVERTEXDECLARATION9;
typedef IDirect3DVertexShader9* LPDIRECT3DVERTEXSHADER9;
typedef IDirect3DPixelShader9* LPDIRECT3DPIXELSHADER9;
