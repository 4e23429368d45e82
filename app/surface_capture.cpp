// The capture phase: the model is rasterised in texture space into the
// position and normal maps, which the first gather frame reads back into the
// surface tables.
#include "app/baker_app.h"

#include "scene/mesh_model.h"

#include <cstring>

// Capture draws the model into two float targets at once, and gather then walks the map one texel
// per frame. The GPU maps reach the CPU tables only on gather frame 0, so the targets must keep
// their contents until then. The phase updates return 1 to report that they are finished; capture
// does so from phaseFrame 2.
int32_t BakerApp::UpdateCapturePhase() {
    return phaseFrame > 1 ? 1 : 0;
}

HRESULT BakerApp::DrawCapturePhase() {
    HRESULT hr = device->BeginScene();
    if (FAILED(hr)) {
        return hr;
    }

    IDirect3DSurface9* pOldBackBuffer = nullptr;
    IDirect3DSurface9* pOldZBuffer = nullptr;
    D3DVIEWPORT9 oldViewport;
    device->GetRenderTarget(0, &pOldBackBuffer);
    device->GetDepthStencilSurface(&pOldZBuffer);
    device->GetViewport(&oldViewport);

    device->SetRenderTarget(0, pPositionSurface);
    device->SetRenderTarget(1, pNormalSurface);
    device->SetDepthStencilSurface(nullptr);
    D3DVIEWPORT9 viewport = {0, 0, kMapSize, kMapSize, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    // Clears both bound targets, so texels that no triangle covers read back as zero position and
    // normal. The depth flag is left out because no depth surface is bound.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);

    if (pEffect != nullptr) {
        pEffect->SetTechnique(hTechnique);
        pEffect->Begin(nullptr, 0);
        pEffect->Pass(0);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        // A triangle's winding in texture space can differ from its winding in the model, so
        // culling could drop charted faces.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        pMesh->Draw(device, true, true);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        pEffect->End();
    }

    device->SetRenderTarget(0, pOldBackBuffer);
    // Must come before the final clear, which would otherwise wipe the normal map too.
    device->SetRenderTarget(1, nullptr);
    device->SetDepthStencilSurface(pOldZBuffer);
    // Setting render target 0 resets the viewport, so this follows it.
    device->SetViewport(&oldViewport);
    if (pOldBackBuffer != nullptr) {
        pOldBackBuffer->Release();
    }
    if (pOldZBuffer != nullptr) {
        pOldZBuffer->Release();
    }

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    return device->EndScene();
}

namespace {

// Copies a captured float map into a surface table through its system-memory
// copy. A failed copy or lock leaves the table as it was.
void ReadBackMap(IDirect3DDevice9* device, IDirect3DSurface9* target, IDirect3DSurface9* copy,
                 float (*table)[kMapSize][3]) {
    if (target == nullptr || copy == nullptr || FAILED(device->GetRenderTargetData(target, copy))) {
        return;
    }
    D3DLOCKED_RECT d3dlr;
    if (FAILED(copy->LockRect(&d3dlr, nullptr, D3DLOCK_READONLY))) {
        return;
    }
    for (int r = 0; r < kMapSize; r++) {
        const BYTE* row = (const BYTE*)d3dlr.pBits + (size_t)r * d3dlr.Pitch;
        for (int c = 0; c < kMapSize; c++) {
            // Texels are four floats; the fourth is dropped. The table is indexed column first, so
            // x=3, y=1 lands in table[3][1].
            std::memcpy(table[c][r], row + (size_t)c * 16, 3 * sizeof(float));
        }
    }
    copy->UnlockRect();
}

} // namespace

int32_t BakerApp::UpdateGatherPhase() {
    // Row order: phaseFrame kMapSize + 3 gives texel (3, 1).
    texelX = phaseFrame % kMapSize;
    texelY = phaseFrame / kMapSize;
    if (phaseFrame == 0) {
        ReadBackMap(device, pPositionSurface, pPositionCopySurface, positionTable);
        ReadBackMap(device, pNormalSurface, pNormalCopySurface, normalTable);
    }
    return texelX == kMapSize - 1 && texelY == kMapSize - 1 ? 1 : 0;
}
