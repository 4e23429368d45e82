// BakerApp device resources: the model, the effect, the font's device objects,
// the bake's render targets and read-back copies, the disc mask, and the fixed
// device state of the lit view.
#include "app/baker_app.h"

#include "platform/win/windows.h"
#include "scene/mesh_model.h"
#include "scene/texture_font.h"

namespace {

// Takes the pointer by reference so that the caller's member itself becomes null. A second release
// then does nothing, and a set of resources that was only partly created can be released by the
// same code.
template <typename T>
void ReleaseAndNull(T*& p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

} // namespace

void IdentityMatrix(D3DXMATRIX* m) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            m->m[r][c] = r == c ? 1.0f : 0.0f;
        }
    }
}

void WINAPI FillDiscMask(D3DXVECTOR4* pOut, const D3DXVECTOR2* pTexCoord,
                         const D3DXVECTOR2* pTexelSize, LPVOID pData) {
    (void)pTexelSize;
    (void)pData;
    // Maps the coordinate from 0..1 to -1..1 about the centre. In a 64-texel row next to the
    // middle, texel 0 has its centre at 0.5 / 64, giving x = -0.984 and a square of 0.969, which
    // is outside. Texel 1 gives x = -0.953 and a sum of about 0.909, which is inside.
    const float x = (pTexCoord->x - 0.5f) * 2.0f;
    const float y = (pTexCoord->y - 0.5f) * 2.0f;
    // (31/32)^2; a texel centre exactly on the circle counts as outside.
    const float value = x * x + y * y < 0.9384765625f ? 1.0f : 0.0f;
    *pOut = D3DXVECTOR4(value, value, value, value);
}

// Stops at the first failure of the model or the effect. A model failure returns before the effect
// is created, so pEffect is still null then, a state that the drawing and release code tests for.
HRESULT BakerApp::CreateDeviceResources() {
    HRESULT hr = pMesh->LoadFromFile(device, modelFileName);
    if (FAILED(hr)) {
        return DXTrace("main", __LINE__, hr, "Load Model", FALSE);
    }
    pMesh->SetApplyMaterials(false);

    LPD3DXBUFFER pErr = nullptr;
    hr = D3DXCreateEffectFromFileA(device, effectFileName, nullptr, nullptr, D3DXSHADER_DEBUG,
                                   nullptr, &pEffect, &pErr);
    // The message buffer is optional in both outcomes: a failure may come without text, and a
    // success may still bring warnings. It is therefore tested and released on both paths.
    if (FAILED(hr)) {
        if (pErr != nullptr) {
            MessageBoxA(nullptr, (LPCSTR)pErr->GetBufferPointer(), "ERROR", MB_OK);
            pErr->Release();
        }
        return DXTrace("main", __LINE__, hr, "CreateEffectFromFile", FALSE);
    }
    if (pErr != nullptr) {
        pErr->Release();
    }

    // These handles belong to this one effect object, so they are looked up again whenever the
    // effect is created.
    hTechnique = pEffect->GetTechniqueByName("TShader");
    hWVP = pEffect->GetParameterByName(nullptr, "mWVP");
    hSrcTex = pEffect->GetParameterByName(nullptr, "SrcTex");

    pFont->CreateDeviceResources(device);
    return S_OK;
}

HRESULT BakerApp::CreateVolatileResources() {
    // Any re-creation restarts the bake with the next frame.
    phase = -1;
    // Makes the next AdvanceFrame step the phase from -1 to 0 and clear both phaseFrame and
    // phaseDone, so capture starts from its first frame.
    phaseDone = 1;

    pMesh->CreateVolatileResources(device);

    D3DMATERIAL9 mtrl;
    FillMaterial(&mtrl, 1.0f, 0.0f, 0.0f, 1.0f);
    device->SetMaterial(&mtrl);

    device->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0x000F0F0F);

    // Stage 0 multiplies the texture colour by the diffuse colour but takes alpha from diffuse
    // alone. The gather and lit view frames set their own stage 0 colour operation before they
    // draw their quads.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);

    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Clamping keeps linear filtering at a border from blending in texels of the opposite edge.
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);

    // World and view are starting values that UpdateView replaces in the view phase. It leaves the
    // projection alone, so the aspect ratio has to be taken here from the current back buffer. The
    // casts matter: 640 / 480 as integers would give 1 instead of 1.333.
    IdentityMatrix(&mWorld);
    D3DXVECTOR3 vFromPt(0.0f, 0.0f, -5.0f);
    D3DXVECTOR3 vLookatPt(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 vUpVec(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&mView, &vFromPt, &vLookatPt, &vUpVec);
    const float aspect = (float)backBufferDesc.Width / (float)backBufferDesc.Height;
    D3DXMatrixPerspectiveFovLH(&mProj, D3DX_PI / 4, aspect, 1.0f, 100.0f);

    pFont->CreateVolatileResources();

    // Direct3D 9 needs a depth surface at least as large as the render target bound with it, hence
    // the size of the maps.
    if (FAILED(device->CreateDepthStencilSurface(kMapSize, kMapSize, D3DFMT_D16,
                                                 D3DMULTISAMPLE_NONE, 0, TRUE, &pDepthSurface,
                                                 nullptr))) {
        return E_FAIL;
    }

    // Holds the addresses of the members, so the loop below stores each result directly in the
    // object. If a later entry fails, ReleaseVolatileResources can still find and free the earlier
    // ones.
    struct Target {
        IDirect3DTexture9** texture;
        IDirect3DSurface9** surface;
        UINT size;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
    };
    // Each system-memory copy repeats the size and format of its render target, as
    // GetRenderTargetData requires. The copies have usage 0 because render targets can exist only
    // in the default pool.
    const Target targets[] = {
        {&pPositionMap, &pPositionSurface, kMapSize, D3DUSAGE_RENDERTARGET, D3DFMT_A32B32G32R32F,
         D3DPOOL_DEFAULT},
        {&pPositionCopy, &pPositionCopySurface, kMapSize, 0, D3DFMT_A32B32G32R32F,
         D3DPOOL_SYSTEMMEM},
        {&pNormalMap, &pNormalSurface, kMapSize, D3DUSAGE_RENDERTARGET, D3DFMT_A32B32G32R32F,
         D3DPOOL_DEFAULT},
        {&pNormalCopy, &pNormalCopySurface, kMapSize, 0, D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM},
        {&pRadianceMap, &pRadianceSurface, kMapSize, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
         D3DPOOL_DEFAULT},
        {&pDisplayMap, &pDisplaySurface, kMapSize, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
         D3DPOOL_DEFAULT},
        // The reduction targets: 1 << 3 * (2 - i), that is 64 and 8.
        {&pReductionMap[0], &pReductionSurface[0], 1u << (3 * 2), D3DUSAGE_RENDERTARGET,
         D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT},
        {&pReductionMap[1], &pReductionSurface[1], 1u << (3 * 1), D3DUSAGE_RENDERTARGET,
         D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT},
    };
    // GetSurfaceLevel adds a reference of its own, so the texture and its surface must each be
    // released.
    for (const Target& t : targets) {
        if (FAILED(device->CreateTexture(t.size, t.size, 1, t.usage, t.format, t.pool, t.texture,
                                         nullptr))) {
            return E_FAIL;
        }
        if (FAILED((*t.texture)->GetSurfaceLevel(0, t.surface))) {
            return E_FAIL;
        }
    }
    if (FAILED(device->CreateTexture(kGatherSize, kGatherSize, 1, D3DUSAGE_RENDERTARGET,
                                     D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pMaskTexture, nullptr))) {
        return E_FAIL;
    }
    // Calls FillDiscMask for each texel. The mask lives in the default pool and is lost with the
    // device, so it is refilled on every re-creation.
    if (FAILED(D3DXFillTexture(pMaskTexture, FillDiscMask, nullptr))) {
        return E_FAIL;
    }

    // Pairs with OnLostDevice in ReleaseVolatileResources.
    if (pEffect != nullptr) {
        pEffect->OnResetDevice();
    }
    return S_OK;
}

// A device reset fails while default-pool resources are still held, so this must run before it.
// The system-memory copies would survive a reset, but they are released too, because
// CreateVolatileResources overwrites their pointers and would leak the old objects.
HRESULT BakerApp::ReleaseVolatileResources() {
    ReleaseAndNull(pMaskTexture);
    ReleaseAndNull(pReductionSurface[0]);
    ReleaseAndNull(pReductionMap[0]);
    ReleaseAndNull(pReductionSurface[1]);
    ReleaseAndNull(pReductionMap[1]);
    ReleaseAndNull(pDisplaySurface);
    ReleaseAndNull(pDisplayMap);
    ReleaseAndNull(pRadianceSurface);
    ReleaseAndNull(pRadianceMap);
    ReleaseAndNull(pNormalCopySurface);
    ReleaseAndNull(pNormalCopy);
    ReleaseAndNull(pNormalSurface);
    ReleaseAndNull(pNormalMap);
    ReleaseAndNull(pPositionCopySurface);
    ReleaseAndNull(pPositionCopy);
    ReleaseAndNull(pPositionSurface);
    ReleaseAndNull(pPositionMap);
    ReleaseAndNull(pDepthSurface);

    pMesh->ReleaseVolatileResources();
    pFont->ReleaseVolatileResources();
    // The effect holds device state of its own, which it must give up before a reset.
    if (pEffect != nullptr) {
        pEffect->OnLostDevice();
    }
    return S_OK;
}

// The mesh and font objects themselves stay alive for a later CreateDeviceResources; ShutdownScene
// deletes them. The technique and parameter handles keep their old values, so pEffect must be
// tested before they are used.
HRESULT BakerApp::DestroyDeviceResources() {
    ReleaseAndNull(pEffect);
    pMesh->DestroyDeviceResources();
    pFont->DestroyDeviceResources();
    return S_OK;
}
