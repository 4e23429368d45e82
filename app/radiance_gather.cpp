// The per-texel gather: the scene seen from the texel is drawn over the disc
// mask into a 64x64 target, reduced by the effect to 8x8 and then into the
// texel of the radiance map; the last texel copies the radiance map into the
// display map. Every frame shows three previews and the texel coordinates.
// GatherFrameWork and DrawGatherOverlay let a subclass gather texels in
// another order, copy at another time or leave the overlay out.
#include "app/baker_app.h"

#include "app/quad_vertices.h"
#include "platform/win/windows.h"
#include "scene/mesh_model.h"
#include "scene/texture_font.h"

#include <cmath>

namespace {

// Binds a target as render target 0 without depth buffer and sets the
// viewport to the whole target.
void BindTarget(IDirect3DDevice9* device, IDirect3DSurface9* target) {
    device->SetRenderTarget(0, target);
    device->SetDepthStencilSurface(nullptr);
    D3DSURFACE_DESC d3dsd = {};
    if (target != nullptr) {
        target->GetDesc(&d3dsd);
    }
    D3DVIEWPORT9 viewport = {0, 0, d3dsd.Width, d3dsd.Height, 0.0f, 1.0f};
    device->SetViewport(&viewport);
}

void SelectTextureStage0(IDirect3DDevice9* device) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

} // namespace

void BuildTexelCamera(const float p[3], const float n[3], D3DXMATRIX* view) {
    D3DXVECTOR3 vFromPt(p[0] + 0.05f * n[0], p[1] + 0.05f * n[1], p[2] + 0.05f * n[2]);
    D3DXVECTOR3 vLookatPt(vFromPt.x + n[0], vFromPt.y + n[1], vFromPt.z + n[2]);
    D3DXVECTOR3 vUpVec(0.0f, 1.0f, 0.0f);
    // With the normal along Y, the up vector (0, 1, 0) leaves the camera's
    // right axis undefined and the whole model collapses to a point. Such
    // normals take (0, 0, 1) as up instead. A zero normal (a texel no surface
    // covers) keeps the plain up vector: its view is degenerate either way.
    const double side = (double)n[0] * n[0] + (double)n[2] * n[2];
    const double along = (double)n[1] * n[1];
    if (along > 0.0 && side <= 1e-6 * along) {
        vUpVec = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    }
    D3DXMatrixLookAtLH(view, &vFromPt, &vLookatPt, &vUpVec);
}

HRESULT BakerApp::DrawGatherPhase() {
    HRESULT hr = device->BeginScene();
    if (FAILED(hr)) {
        return hr;
    }
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    IDirect3DSurface9* pOldBackBuffer = nullptr;
    IDirect3DSurface9* pOldZBuffer = nullptr;
    D3DVIEWPORT9 oldViewport;
    device->GetRenderTarget(0, &pOldBackBuffer);
    device->GetDepthStencilSurface(&pOldZBuffer);
    device->GetViewport(&oldViewport);

    const GatherWork work = GatherFrameWork();
    if (work.texel) {
        DrawTexelGather();
    }
    if (work.displayCopy) {
        DrawDisplayCopy();
    }

    // F: back to the back buffer; previews and progress.
    device->SetRenderTarget(0, pOldBackBuffer);
    device->SetRenderTarget(1, nullptr);
    device->SetDepthStencilSurface(pOldZBuffer);
    device->SetViewport(&oldViewport);
    if (pOldBackBuffer != nullptr) {
        pOldBackBuffer->Release();
    }
    if (pOldZBuffer != nullptr) {
        pOldZBuffer->Release();
    }
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    DrawGatherOverlay();
    return device->EndScene();
}

BakerApp::GatherWork BakerApp::GatherFrameWork() const {
    return {true, texelX == kMapSize - 1 && texelY == kMapSize - 1};
}

// A to D: the gather of the texel at the cursor into its texel of the
// radiance map.
void BakerApp::DrawTexelGather() {
    // A: the disc mask into all four channels of the 64x64 target.
    BindTarget(device, pReductionSurface[0]);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(kRhwTexFvf);
    {
        const float W = (float)kGatherSize, H = (float)kGatherSize;
        const RhwTexVertex quad[4] = {
            {0, 0, 0, 1, 0, 0}, {W, 0, 0, 1, 1, 0}, {W, H, 0, 1, 1, 1}, {0, H, 0, 1, 0, 1}};
        device->SetTexture(0, pMaskTexture);
        DrawQuadFan(device, quad);
    }

    // B: the scene from the texel, into red, green and blue; alpha keeps the mask.
    if (pEffect != nullptr) {
        pEffect->SetTechnique(hTechnique);
        pEffect->Begin(nullptr, 0);
        pEffect->Pass(1);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED |
                                                           D3DCOLORWRITEENABLE_GREEN |
                                                           D3DCOLORWRITEENABLE_BLUE);
        D3DXMATRIX view;
        BuildTexelCamera(positionTable[texelX][texelY], normalTable[texelX][texelY], &view);
        pEffect->SetMatrix(hWVP, &view);
        pMesh->Draw(device, true, true);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        pEffect->End();
    }

    // C: 64x64 to 8x8.
    BindTarget(device, pReductionSurface[1]);
    SelectTextureStage0(device);
    if (pEffect != nullptr) {
        pEffect->SetTechnique(hTechnique);
        pEffect->Begin(nullptr, 0);
        pEffect->Pass(2);
        pEffect->SetFloat("MAP_WIDTH", 64.0f);
        pEffect->SetFloat("MAP_HEIGHT", 64.0f);
        device->SetFVF(kClipTexFvf);
        pEffect->SetTexture("ReductionMap", pReductionMap[0]);
        const ClipTexVertex quad[4] = {{-1, 1, 0.1f, 0, 0, 0},
                                       {1, 1, 0.1f, 1, 0, 0},
                                       {1, -1, 0.1f, 1, 1, 0},
                                       {-1, -1, 0.1f, 0, 1, 0}};
        DrawQuadFan(device, quad);
        pEffect->End();
    }

    // D: 8x8 to the texel of the radiance map; the first texel clears the map.
    BindTarget(device, pRadianceSurface);
    if (texelX == 0 && texelY == 0) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00800000, 1.0f, 0);
    }
    if (pEffect != nullptr) {
        pEffect->SetTechnique(hTechnique);
        pEffect->Begin(nullptr, 0);
        pEffect->Pass(2);
        pEffect->SetFloat("MAP_WIDTH", 8.0f);
        pEffect->SetFloat("MAP_HEIGHT", 8.0f);
        const float px = (float)texelX / 256.0f * 2.0f - 1.0f;
        const float py = (float)texelY / 256.0f * -2.0f + 1.0f;
        const float d = 0.0078125f;
        device->SetFVF(kClipTexFvf);
        pEffect->SetTexture("ReductionMap", pReductionMap[1]);
        const ClipTexVertex quad[4] = {{px, py, 0.1f, 0, 0, 0},
                                       {px + d, py, 0.1f, 1, 0, 0},
                                       {px + d, py - d, 0.1f, 1, 1, 0},
                                       {px, py - d, 0.1f, 0, 1, 0}};
        DrawQuadFan(device, quad);
        pEffect->End();
    }
}

// E: the radiance map into the display map, with a half-texel offset that
// puts each target pixel on its source texel's centre.
void BakerApp::DrawDisplayCopy() {
    BindTarget(device, pDisplaySurface);
    if (pEffect != nullptr) {
        pEffect->SetTechnique(hTechnique);
        pEffect->Begin(nullptr, 0);
        pEffect->Pass(3);
        device->SetFVF(kRhwTexFvf);
        pEffect->SetTexture(hSrcTex, pRadianceMap);
        const float lo = 0.001953125f, hi = 1.001953125f;
        const RhwTexVertex quad[4] = {{0, 0, 0, 1, lo, lo},
                                      {256, 0, 0, 1, hi, lo},
                                      {256, 256, 0, 1, hi, hi},
                                      {0, 256, 0, 1, lo, hi}};
        DrawQuadFan(device, quad);
        pEffect->End();
    }
}

// The back buffer cleared, the previews of the radiance map and of the two
// reduction targets down the left edge, and the texel coordinates.
void BakerApp::DrawGatherOverlay() {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00001020, 1.0f, 0);

    SelectTextureStage0(device);
    device->SetVertexShader(nullptr);
    device->SetFVF(kRhwTexFvf);
    device->SetPixelShader(nullptr);
    IDirect3DTexture9* previews[3] = {pRadianceMap, pReductionMap[0], pReductionMap[1]};
    const float w = 512.0f / 3.0f;
    for (int i = 0; i < 3; i++) {
        const float y0 = (float)i * w, y1 = (float)(i + 1) * w;
        const RhwTexVertex quad[4] = {
            {0, y0, 0, 1, 0, 0}, {w, y0, 0, 1, 1, 0}, {w, y1, 0, 1, 1, 1}, {0, y1, 0, 1, 0, 1}};
        device->SetTexture(0, previews[i]);
        DrawQuadFan(device, quad);
    }

    char szMsg[MAX_PATH];
    wsprintfA(szMsg, "x:%4d\ny:%4d", texelX, texelY);
    pFont->DrawString(2.0f, (float)backBufferDesc.Height - 40.0f, 0xFFFFFF00, szMsg, 0);
}
