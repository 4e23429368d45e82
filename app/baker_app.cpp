// BakerApp: construction, capability test, loading text, phase control, keys,
// view update and shutdown.
#include "app/baker_app.h"

#include "platform/win/windows.h"
#include "scene/mesh_model.h"
#include "scene/texture_font.h"

#include <new>

int32_t texelX = 0;
int32_t texelY = 0;
float positionTable[kMapSize][kMapSize][3];
float normalTable[kMapSize][kMapSize][3];

BakerApp::BakerApp()
    : phase(-1), phaseDone(0), phaseFrame(0), shaderMode(0), pMesh(nullptr), pEffect(nullptr),
      hTechnique(nullptr), hWVP(nullptr), hSrcTex(nullptr), pDepthSurface(nullptr),
      pPositionMap(nullptr), pPositionSurface(nullptr), pPositionCopy(nullptr),
      pPositionCopySurface(nullptr), pNormalMap(nullptr), pNormalSurface(nullptr),
      pNormalCopy(nullptr), pNormalCopySurface(nullptr), pRadianceMap(nullptr),
      pRadianceSurface(nullptr), pDisplayMap(nullptr),
      pDisplaySurface(nullptr), pReductionMap{nullptr, nullptr}, pReductionSurface{nullptr,
                                                                                   nullptr},
      pMaskTexture(nullptr), mWorld(), mView(), mProj(), loading(1), pFont(nullptr), keys(),
      rotX(-0.5f), rotY(0.0f), zoom(13.0f) {
    windowTitle = "main";
    clientWidth = 512;
    clientHeight = 512;
    enumeration.needDepthBuffer = true;
    startFullscreen = false;
    showDeviceCursor = false;

    pMesh = new (std::nothrow) MeshModel("CD3DFile_Mesh");
    pFont = new (std::nothrow) TextureFont("Arial", 12, FONT_BOLD);
}

// The mesh and font objects are deleted by ShutdownScene.
BakerApp::~BakerApp() = default;

// Pixel shader 2.0 is required; hardware and mixed vertex processing also need
// vertex shader 1.1, software vertex processing does not.
HRESULT BakerApp::AcceptDeviceCaps(const D3DCAPS9& caps, DWORD behaviorFlags,
                                   D3DFORMAT backBufferFormat) {
    (void)backBufferFormat;
    if ((uint32_t)caps.PixelShaderVersion < 0xFFFF0200u) {
        return E_FAIL;
    }
    if ((uint32_t)caps.VertexShaderVersion < 0xFFFE0101u &&
        (behaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) == 0) {
        return E_FAIL;
    }
    return S_OK;
}

// Paints the loading message before the device is created. Every later hook
// uses the mesh and font objects: if the constructor could not allocate them,
// start-up ends here with the out-of-memory report.
HRESULT BakerApp::InitSceneOnce() {
    if (pMesh == nullptr || pFont == nullptr) {
        return E_OUTOFMEMORY;
    }
    SendMessageA(window, WM_PAINT, 0, 0);
    loading = 0;
    return S_OK;
}

LRESULT BakerApp::HandleWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT && loading) {
        HDC dc = GetDC(hWnd);
        char strMsg[MAX_PATH];
        wsprintfA(strMsg, "Loading... Please wait");
        RECT rc;
        GetClientRect(hWnd, &rc);
        DrawTextA(dc, strMsg, -1, &rc, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
        ReleaseDC(hWnd, dc);
    }
    return RenderApp::HandleWindowMessage(hWnd, message, wParam, lParam);
}

// The phase control: capture for three frames, one gather frame per texel,
// then the view.
HRESULT BakerApp::AdvanceFrame() {
    phaseFrame++;
    if (phaseDone) {
        phase++;
        phaseFrame = 0;
        phaseDone = 0;
    }
    if (phase == 0) {
        phaseDone = UpdateCapturePhase();
        return S_OK;
    }
    if (phase == 1) {
        phaseDone = UpdateGatherPhase();
        return S_OK;
    }
    UpdateView();
    return S_OK;
}

// Phase -1 is a bake that a new device or a reset has just restarted and whose
// first frame has not been stepped yet. A repaint meanwhile (the paused window
// under the settings dialog) shows the capture the bake restarts with, not the
// lit view of the bake that was dropped.
HRESULT BakerApp::DrawFrame() {
    if (phase == 0 || phase == -1) {
        DrawCapturePhase();
    } else if (phase == 1) {
        DrawGatherPhase();
    } else {
        DrawLitView();
    }
    return S_OK;
}

// Keys count only while the application is active; A must also have been
// pressed since the previous query, so holding it cycles the mode once.
void BakerApp::ReadKeys(KeyState* state) {
    auto down = [this](int key) -> int32_t {
        return active && (GetAsyncKeyState(key) & 0x8000) ? 1 : 0;
    };
    state->up = down(VK_UP);
    state->down = down(VK_DOWN);
    state->left = down(VK_LEFT);
    state->right = down(VK_RIGHT);
    state->zoomOut = down('Z');
    state->zoomIn = down('X');
    SHORT a = GetAsyncKeyState('A');
    state->nextMode = active && (a & 0x8000) && (a & 0x0001) ? 1 : 0;
}

// Turns at one radian and zooms at one unit per second of frame time.
void BakerApp::UpdateView() {
    const float dt = elapsedTime;
    ReadKeys(&keys);

    if (keys.left && !keys.right) {
        rotY += dt;
    } else if (keys.right && !keys.left) {
        rotY -= dt;
    }
    if (keys.up && !keys.down) {
        rotX += dt;
    } else if (keys.down && !keys.up) {
        rotX -= dt;
    }

    D3DXMATRIX matRotX, matRotY;
    D3DXMatrixRotationX(&matRotX, rotX);
    D3DXMatrixRotationY(&matRotY, rotY);
    D3DXMatrixMultiply(&mWorld, &matRotY, &matRotX);

    if (keys.zoomOut && !keys.zoomIn) {
        zoom += dt;
    } else if (keys.zoomIn && !keys.zoomOut) {
        zoom -= dt;
    }

    D3DXVECTOR3 vFromPt(0.0f, 0.0f, -zoom);
    D3DXVECTOR3 vLookatPt(0.0f, 0.3f, 0.0f);
    D3DXVECTOR3 vUpVec(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&mView, &vFromPt, &vLookatPt, &vUpVec);

    if (keys.nextMode) {
        shaderMode = (shaderMode + 1) % 3;
    }
}

HRESULT BakerApp::ShutdownScene() {
    if (pMesh != nullptr) {
        delete pMesh;
        pMesh = nullptr;
    }
    if (pFont != nullptr) {
        delete pFont;
        pFont = nullptr;
    }
    return S_OK;
}
