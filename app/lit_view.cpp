// The lit view: the model drawn with one of the effect's three display passes
// under the baked map, four lines of help and status text, and previews of
// the position, normal and display maps.
#include "app/baker_app.h"

#include "app/quad_vertices.h"
#include "platform/win/windows.h"
#include "scene/mesh_model.h"
#include "scene/texture_font.h"

HRESULT BakerApp::DrawLitView() {
    if (FAILED(device->BeginScene())) {
        return S_OK;
    }
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);

    if (pEffect != nullptr) {
        pEffect->SetTechnique(hTechnique);
        pEffect->Begin(nullptr, 0);
        pEffect->Pass(shaderMode + 4);
        D3DXMATRIX m, mWorldView;
        D3DXMatrixMultiply(&mWorldView, &mWorld, &mView);
        D3DXMatrixMultiply(&m, &mWorldView, &mProj);
        pEffect->SetMatrix(hWVP, &m);
        pEffect->SetTexture("RadianceTex", pDisplayMap);
        // Without a device copy of the model (its clone failed) only the
        // overlays are drawn.
        for (DWORD i = 0; pMesh->deviceMesh != nullptr && i < pMesh->materialCount; i++) {
            pEffect->SetTexture(hSrcTex, pMesh->textures[i]);
            pMesh->deviceMesh->DrawSubset(i);
        }
        pEffect->End();
    }

    DrawHelpText();

    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetVertexShader(nullptr);
    device->SetFVF(kRhwTexFvf);
    device->SetPixelShader(nullptr);
    IDirect3DTexture9* previews[3] = {pPositionMap, pNormalMap, pDisplayMap};
    for (int i = 0; i < 3; i++) {
        const float x0 = 96.0f * (float)i, x1 = 96.0f * (float)(i + 1);
        const RhwTexVertex quad[4] = {
            {x0, 0, 0, 1, 0, 0}, {x1, 0, 0, 1, 1, 0}, {x1, 96, 0, 1, 1, 1}, {x0, 96, 0, 1, 0, 1}};
        device->SetTexture(0, previews[i]);
        DrawQuadFan(device, quad);
    }

    device->EndScene();
    return S_OK;
}

HRESULT BakerApp::DrawHelpText() {
    const DWORD yellow = 0xFFFFFF00;
    char szMsg[MAX_PATH];
    float y = (float)backBufferDesc.Height;

    lstrcpyA(szMsg, "Press 'F2' to configure display");
    y -= 20.0f;
    pFont->DrawString(2.0f, y, yellow, szMsg, 0);

    lstrcpyA(szMsg, "Press 'A' to change shader");
    y -= 20.0f;
    pFont->DrawString(2.0f, y, yellow, szMsg, 0);

    lstrcpyA(szMsg, deviceStatusLine);
    y -= 20.0f;
    pFont->DrawString(2.0f, y, yellow, szMsg, 0);

    lstrcpyA(szMsg, frameStatusLine);
    y -= 20.0f;
    pFont->DrawString(2.0f, y, yellow, szMsg, 0);
    return S_OK;
}
