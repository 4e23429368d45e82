// A device that hands every call to another device. Derive from it and
// override the calls to observe or replace (tests that script device loss or
// count draws, the bake benchmark's timing device); everything else reaches
// the inner device unchanged.
//
// It owns one reference to the inner device, released when its own count
// reaches zero; Release returns its own remaining count. A wrapper kept as a
// plain object (on the stack, as a member) never reaches zero, since its
// creator's reference is never released: it then leaves the inner device to
// its owner.
#pragma once

#include "platform/d3d9/d3d9.h"

// Apart from the reference count there is no state here: each device method passes its arguments
// on and returns the inner device's answer as it is, errors included. Forwarding goes one way.
// Calls that the inner device makes on itself do not come back through the wrapper, and no method
// here is built on another, so a derived class sees exactly the entry points it overrides. An
// override that still wants the real effect has to call inner, or the base method, itself.
class ForwardingDevice : public IDirect3DDevice9 {
public:
    // Takes over the caller's reference without calling AddRef. A caller that goes on using the
    // device after the wrapper has been released needs a reference of its own.
    explicit ForwardingDevice(IDirect3DDevice9* device) : inner(device) {}

    // Counts references to the wrapper alone; the inner device's count does not move. The counter
    // is a plain integer, so threads sharing the wrapper must synchronize AddRef and Release
    // themselves.
    ULONG AddRef() override { return ++refs; }
    // A heap wrapper starts at 1; one AddRef makes 2, the next Release returns 1, and the one
    // after that returns 0 and destroys the object. For a wrapper on the stack or in a member,
    // each Release must pair with an earlier AddRef, or delete would run on memory that did not
    // come from new.
    ULONG Release() override {
        // Kept in a local because refs is gone once the object has been deleted, and the count
        // still has to be returned.
        const ULONG left = --refs;
        if (left == 0) {
            // Must come before the delete, since inner is a member of the object being destroyed.
            // The destructor does not release it.
            inner->Release();
            delete this;
        }
        return left;
    }

    // To script a lost device, overriding this alone is not enough: Present and Reset still reach
    // the inner device and report its real state.
    HRESULT TestCooperativeLevel() override { return inner->TestCooperativeLevel(); }
    UINT GetAvailableTextureMem() override { return inner->GetAvailableTextureMem(); }
    HRESULT EvictManagedResources() override { return inner->EvictManagedResources(); }
    // The caller receives the inner device's own IDirect3D9, so a device created through it is not
    // wrapped.
    HRESULT GetDirect3D(IDirect3D9** ppD3D9) override { return inner->GetDirect3D(ppD3D9); }
    HRESULT GetDeviceCaps(D3DCAPS9* pCaps) override { return inner->GetDeviceCaps(pCaps); }
    HRESULT GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override {
        return inner->GetDisplayMode(iSwapChain, pMode);
    }
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override {
        return inner->GetCreationParameters(pParameters);
    }
    HRESULT SetCursorProperties(UINT XHotSpot, UINT YHotSpot,
                                IDirect3DSurface9* pCursorBitmap) override {
        return inner->SetCursorProperties(XHotSpot, YHotSpot, pCursorBitmap);
    }
    // Returns nothing, so an override can watch or drop the call but has no way to report a
    // failure.
    void SetCursorPosition(int X, int Y, DWORD Flags) override {
        inner->SetCursorPosition(X, Y, Flags);
    }
    BOOL ShowCursor(BOOL bShow) override { return inner->ShowCursor(bShow); }
    // The wrapper holds no resources, so it has nothing to let go of here. A derived class that
    // keeps default-pool resources must release them before forwarding, because Direct3D 9 fails a
    // Reset while any are alive. The parameters go through by pointer, so whatever the inner
    // device writes into them reaches the caller.
    HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override {
        return inner->Reset(pPresentationParameters);
    }
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion) override {
        return inner->Present(pSourceRect, pDestRect, hDestWindowOverride, pDirtyRegion);
    }
    // The surface comes back with a reference that belongs to the caller. An override that fetches
    // one for its own use has to release it.
    HRESULT GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                          IDirect3DSurface9** ppBackBuffer) override {
        return inner->GetBackBuffer(iSwapChain, iBackBuffer, Type, ppBackBuffer);
    }
    // The texture is the inner device's object, handed out unwrapped. Locks and other calls made
    // on it go straight to it and cannot be observed from this class; the same holds for the
    // buffers, surfaces and shaders created below.
    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                          D3DPOOL Pool, IDirect3DTexture9** ppTexture,
                          HANDLE* pSharedHandle) override {
        return inner->CreateTexture(Width, Height, Levels, Usage, Format, Pool, ppTexture,
                                    pSharedHandle);
    }
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer9** ppVertexBuffer,
                               HANDLE* pSharedHandle) override {
        return inner->CreateVertexBuffer(Length, Usage, FVF, Pool, ppVertexBuffer, pSharedHandle);
    }
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DIndexBuffer9** ppIndexBuffer,
                              HANDLE* pSharedHandle) override {
        return inner->CreateIndexBuffer(Length, Usage, Format, Pool, ppIndexBuffer, pSharedHandle);
    }
    HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format,
                               D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                               BOOL Lockable, IDirect3DSurface9** ppSurface,
                               HANDLE* pSharedHandle) override {
        return inner->CreateRenderTarget(Width, Height, Format, MultiSample, MultisampleQuality,
                                         Lockable, ppSurface, pSharedHandle);
    }
    // Takes Discard where CreateRenderTarget takes Lockable. Both are BOOL and the rest of the two
    // signatures match in type, so forwarding to the wrong one of the pair would still compile.
    HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                      D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                      BOOL Discard, IDirect3DSurface9** ppSurface,
                                      HANDLE* pSharedHandle) override {
        return inner->CreateDepthStencilSurface(Width, Height, Format, MultiSample,
                                                MultisampleQuality, Discard, ppSurface,
                                                pSharedHandle);
    }
    HRESULT CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                        IDirect3DSurface9** ppSurface,
                                        HANDLE* pSharedHandle) override {
        return inner->CreateOffscreenPlainSurface(Width, Height, Format, Pool, ppSurface,
                                                  pSharedHandle);
    }
    // Resource pointers are passed as they came. A derived class that hands out wrapped resources
    // must unwrap them here and in the other calls that take one, such as SetTexture,
    // SetStreamSource and StretchRect.
    HRESULT UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                          IDirect3DSurface9* pDestinationSurface,
                          const POINT* pDestPoint) override {
        return inner->UpdateSurface(pSourceSurface, pSourceRect, pDestinationSurface, pDestPoint);
    }
    HRESULT UpdateTexture(IDirect3DBaseTexture9* pSourceTexture,
                          IDirect3DBaseTexture9* pDestinationTexture) override {
        return inner->UpdateTexture(pSourceTexture, pDestinationTexture);
    }
    HRESULT GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                IDirect3DSurface9* pDestSurface) override {
        return inner->GetRenderTargetData(pRenderTarget, pDestSurface);
    }
    HRESULT StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                        IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                        D3DTEXTUREFILTERTYPE Filter) override {
        return inner->StretchRect(pSourceSurface, pSourceRect, pDestSurface, pDestRect, Filter);
    }
    HRESULT ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override {
        return inner->ColorFill(pSurface, pRect, color);
    }
    // In Direct3D 9, setting target 0 also resets the viewport to the full target. No SetViewport
    // call passes through the wrapper for that, so a class that tracks the viewport has to account
    // for it here.
    HRESULT SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override {
        return inner->SetRenderTarget(RenderTargetIndex, pRenderTarget);
    }
    HRESULT GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override {
        return inner->GetRenderTarget(RenderTargetIndex, ppRenderTarget);
    }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override {
        return inner->SetDepthStencilSurface(pNewZStencil);
    }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override {
        return inner->GetDepthStencilSurface(ppZStencilSurface);
    }
    HRESULT SetViewport(const D3DVIEWPORT9* pViewport) override {
        return inner->SetViewport(pViewport);
    }
    HRESULT GetViewport(D3DVIEWPORT9* pViewport) override { return inner->GetViewport(pViewport); }
    HRESULT SetScissorRect(const RECT* pRect) override { return inner->SetScissorRect(pRect); }
    HRESULT GetScissorRect(RECT* pRect) override { return inner->GetScissorRect(pRect); }
    // Count and pRects belong together: a count of 0 with a null pointer clears the whole
    // viewport, so an override should change both or neither.
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                  DWORD Stencil) override {
        return inner->Clear(Count, pRects, Flags, Color, Z, Stencil);
    }
    HRESULT BeginScene() override { return inner->BeginScene(); }
    HRESULT EndScene() override { return inner->EndScene(); }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override {
        return inner->SetTransform(State, pMatrix);
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override {
        return inner->GetTransform(State, pMatrix);
    }
    // Changes a transform without going through SetTransform. A class that tracks matrices has to
    // override both.
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override {
        return inner->MultiplyTransform(State, pMatrix);
    }
    HRESULT SetMaterial(const D3DMATERIAL9* pMaterial) override {
        return inner->SetMaterial(pMaterial);
    }
    HRESULT GetMaterial(D3DMATERIAL9* pMaterial) override { return inner->GetMaterial(pMaterial); }
    HRESULT SetLight(DWORD Index, const D3DLIGHT9* pLight) override {
        return inner->SetLight(Index, pLight);
    }
    HRESULT GetLight(DWORD Index, D3DLIGHT9* pLight) override {
        return inner->GetLight(Index, pLight);
    }
    HRESULT LightEnable(DWORD Index, BOOL Enable) override {
        return inner->LightEnable(Index, Enable);
    }
    HRESULT GetLightEnable(DWORD Index, BOOL* pEnable) override {
        return inner->GetLightEnable(Index, pEnable);
    }
    HRESULT SetClipPlane(DWORD Index, const float* pPlane) override {
        return inner->SetClipPlane(Index, pPlane);
    }
    HRESULT GetClipPlane(DWORD Index, float* pPlane) override {
        return inner->GetClipPlane(Index, pPlane);
    }
    // Float states travel as their bit pattern in the DWORD: a depth bias of 1.0f arrives as
    // 0x3F800000, not as 1. An override that inspects such a value must copy the bits, not convert
    // the number.
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override {
        return inner->SetRenderState(State, Value);
    }
    // Answers from the inner device. If an override of SetRenderState drops or alters a value,
    // this returns what the inner device holds, not what the caller asked for.
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override {
        return inner->GetRenderState(State, pValue);
    }
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override {
        return inner->SetTexture(Stage, pTexture);
    }
    HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override {
        return inner->GetTexture(Stage, ppTexture);
    }
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override {
        return inner->SetTextureStageState(Stage, Type, Value);
    }
    HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type,
                                 DWORD* pValue) override {
        return inner->GetTextureStageState(Stage, Type, pValue);
    }
    HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override {
        return inner->SetSamplerState(Sampler, Type, Value);
    }
    HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override {
        return inner->GetSamplerState(Sampler, Type, pValue);
    }
    HRESULT ValidateDevice(DWORD* pNumPasses) override { return inner->ValidateDevice(pNumPasses); }
    HRESULT SetSoftwareVertexProcessing(BOOL bSoftware) override {
        return inner->SetSoftwareVertexProcessing(bSoftware);
    }
    BOOL GetSoftwareVertexProcessing() override { return inner->GetSoftwareVertexProcessing(); }
    // The block belongs to the inner device, so its Apply changes state there without a single Set
    // call passing through this class. State tracked by watching the setters goes stale at that
    // point.
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) override {
        return inner->CreateStateBlock(Type, ppSB);
    }
    // Until EndStateBlock, setters still arrive here, but Direct3D 9 records them instead of
    // applying them. An override that counts or caches state changes needs to know that recording
    // is on.
    HRESULT BeginStateBlock() override { return inner->BeginStateBlock(); }
    HRESULT EndStateBlock(IDirect3DStateBlock9** ppSB) override {
        return inner->EndStateBlock(ppSB);
    }
    // The array carries no length; it ends at the D3DDECL_END element, and an override that reads
    // or copies it has to walk to that marker.
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                    IDirect3DVertexDeclaration9** ppDecl) override {
        return inner->CreateVertexDeclaration(pVertexElements, ppDecl);
    }
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override {
        return inner->SetVertexDeclaration(pDecl);
    }
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override {
        return inner->GetVertexDeclaration(ppDecl);
    }
    // A second way to choose the vertex layout beside SetVertexDeclaration. Tracking the layout
    // takes an override of both.
    HRESULT SetFVF(DWORD FVF) override { return inner->SetFVF(FVF); }
    HRESULT GetFVF(DWORD* pFVF) override { return inner->GetFVF(pFVF); }
    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData,
                            UINT OffsetInBytes, UINT Stride) override {
        return inner->SetStreamSource(StreamNumber, pStreamData, OffsetInBytes, Stride);
    }
    HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData,
                            UINT* pOffsetInBytes, UINT* pStride) override {
        return inner->GetStreamSource(StreamNumber, ppStreamData, pOffsetInBytes, pStride);
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData) override {
        return inner->SetIndices(pIndexData);
    }
    HRESULT GetIndices(IDirect3DIndexBuffer9** ppIndexData) override {
        return inner->GetIndices(ppIndexData);
    }
    // The four draw methods are forwarded separately, so counting draws means overriding all of
    // them. The count is in primitives, not vertices: 2 triangles use 6 vertices as a list but 4
    // as a strip.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                          UINT PrimitiveCount) override {
        return inner->DrawPrimitive(PrimitiveType, StartVertex, PrimitiveCount);
    }
    // BaseVertexIndex is signed and is added to each index read from the buffer: with a base of
    // 100, index 3 fetches vertex 103. MinVertexIndex is counted from that base too.
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex,
                                 UINT MinVertexIndex, UINT NumVertices, UINT startIndex,
                                 UINT primCount) override {
        return inner->DrawIndexedPrimitive(PrimitiveType, BaseVertexIndex, MinVertexIndex,
                                           NumVertices, startIndex, primCount);
    }
    // The vertices are read from the caller's memory, which need not outlive the call. An override
    // that puts the draw off has to copy them first: a list of 2 triangles with a stride of 12
    // takes 6 * 12 = 72 bytes.
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                            const void* pVertexStreamZeroData,
                            UINT VertexStreamZeroStride) override {
        return inner->DrawPrimitiveUP(PrimitiveType, PrimitiveCount, pVertexStreamZeroData,
                                      VertexStreamZeroStride);
    }
    // The order differs from DrawIndexedPrimitive: the primitive count comes before the index data
    // and there is no base vertex or start index. The counts are all UINT, so swapping two of them
    // would compile without complaint.
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex,
                                   UINT NumVertices, UINT PrimitiveCount, const void* pIndexData,
                                   D3DFORMAT IndexDataFormat, const void* pVertexStreamZeroData,
                                   UINT VertexStreamZeroStride) override {
        return inner->DrawIndexedPrimitiveUP(PrimitiveType, MinVertexIndex, NumVertices,
                                             PrimitiveCount, pIndexData, IndexDataFormat,
                                             pVertexStreamZeroData, VertexStreamZeroStride);
    }
    // The function is passed without a size; its end is marked inside the token stream itself.
    HRESULT CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override {
        return inner->CreateVertexShader(pFunction, ppShader);
    }
    HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) override {
        return inner->SetVertexShader(pShader);
    }
    HRESULT GetVertexShader(IDirect3DVertexShader9** ppShader) override {
        return inner->GetVertexShader(ppShader);
    }
    // The count is in registers of four floats, not in floats: start 4 with count 2 sets c4 and c5
    // and reads 8 floats.
    HRESULT SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData,
                                     UINT Vector4fCount) override {
        return inner->SetVertexShaderConstantF(StartRegister, pConstantData, Vector4fCount);
    }
    HRESULT GetVertexShaderConstantF(UINT StartRegister, float* pConstantData,
                                     UINT Vector4fCount) override {
        return inner->GetVertexShaderConstantF(StartRegister, pConstantData, Vector4fCount);
    }
    HRESULT SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData,
                                     UINT Vector4iCount) override {
        return inner->SetVertexShaderConstantI(StartRegister, pConstantData, Vector4iCount);
    }
    HRESULT GetVertexShaderConstantI(UINT StartRegister, int* pConstantData,
                                     UINT Vector4iCount) override {
        return inner->GetVertexShaderConstantI(StartRegister, pConstantData, Vector4iCount);
    }
    // Unlike the float and integer versions, a boolean register is a single BOOL, so a count of 4
    // reads 4 values and not 16.
    HRESULT SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData,
                                     UINT BoolCount) override {
        return inner->SetVertexShaderConstantB(StartRegister, pConstantData, BoolCount);
    }
    HRESULT GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData,
                                     UINT BoolCount) override {
        return inner->GetVertexShaderConstantB(StartRegister, pConstantData, BoolCount);
    }
    HRESULT CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override {
        return inner->CreatePixelShader(pFunction, ppShader);
    }
    HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) override {
        return inner->SetPixelShader(pShader);
    }
    HRESULT GetPixelShader(IDirect3DPixelShader9** ppShader) override {
        return inner->GetPixelShader(ppShader);
    }
    // Pixel constants are a separate set from the vertex ones. Overriding the vertex setters shows
    // nothing of what passes through here.
    HRESULT SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData,
                                    UINT Vector4fCount) override {
        return inner->SetPixelShaderConstantF(StartRegister, pConstantData, Vector4fCount);
    }
    HRESULT GetPixelShaderConstantF(UINT StartRegister, float* pConstantData,
                                    UINT Vector4fCount) override {
        return inner->GetPixelShaderConstantF(StartRegister, pConstantData, Vector4fCount);
    }
    HRESULT SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData,
                                    UINT Vector4iCount) override {
        return inner->SetPixelShaderConstantI(StartRegister, pConstantData, Vector4iCount);
    }
    HRESULT GetPixelShaderConstantI(UINT StartRegister, int* pConstantData,
                                    UINT Vector4iCount) override {
        return inner->GetPixelShaderConstantI(StartRegister, pConstantData, Vector4iCount);
    }
    HRESULT SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData,
                                    UINT BoolCount) override {
        return inner->SetPixelShaderConstantB(StartRegister, pConstantData, BoolCount);
    }
    HRESULT GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData,
                                    UINT BoolCount) override {
        return inner->GetPixelShaderConstantB(StartRegister, pConstantData, BoolCount);
    }

protected:
    // Protected, so outside code can neither delete a wrapper directly nor create a plain
    // ForwardingDevice on the stack; a derived class may do so through its own destructor. It is
    // virtual, so the delete in Release also runs the derived destructor.
    ~ForwardingDevice() override = default;
    // Must not be null: the forwarding methods use it unchecked. Derived classes can call it
    // directly to reach the real device without passing through their own overrides.
    IDirect3DDevice9* inner;

private:
    // Starts at 1 for the creator's reference, so a new wrapper needs no AddRef before its first
    // Release.
    ULONG refs = 1;
};
