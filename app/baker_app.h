// The radiance baker's application object.
//
// BakerApp drives a bake in three phases from the frame loop: three frames of
// surface capture (positions and normals rasterised in texture space), one
// gather frame per texel of the 256x256 map (the scene seen from the texel,
// reduced on the device to one value), then the interactive lit view. Every
// re-creation of the volatile resources (device creation, reset, resize, mode
// switch, new settings) restarts the bake.
//
// Sections of the implementation:
//   baker_app.cpp        construction, capability test, loading text, phase
//                        control, key reading and the view update, shutdown
//   baker_resources.cpp  device resources, fixed state, the disc mask
//   surface_capture.cpp  the capture phase and the read-back of the maps
//   radiance_gather.cpp  the per-texel gather, its previews and progress text
//   lit_view.cpp         the lit view, help text and map previews
#pragma once

#include "framework/render_app.h"
#include "platform/d3dx9/d3dx9.h"

class MeshModel;
class TextureFont;

// The keys read in the last view frame, each 0 or 1.
struct KeyState {
    int32_t up;
    int32_t down;
    int32_t left;
    int32_t right;
    int32_t zoomOut;
    int32_t zoomIn;
    int32_t nextMode;
};

// Size of the baked map and of the texel camera's target.
constexpr int kMapSize = 256;
constexpr int kGatherSize = 64;

// The texel cursor: column and row of the texel being gathered.
extern int32_t texelX;
extern int32_t texelY;

// The captured surface: entry [x][y] is column x of row y (x, y, z floats).
extern float positionTable[kMapSize][kMapSize][3];
extern float normalTable[kMapSize][kMapSize][3];

class BakerApp : public RenderApp {
public:
    BakerApp();
    ~BakerApp() override;

    HRESULT AcceptDeviceCaps(const D3DCAPS9& caps, DWORD behaviorFlags,
                             D3DFORMAT backBufferFormat) override;
    HRESULT InitSceneOnce() override;
    HRESULT CreateDeviceResources() override;
    HRESULT CreateVolatileResources() override;
    HRESULT AdvanceFrame() override;
    HRESULT DrawFrame() override;
    HRESULT ReleaseVolatileResources() override;
    HRESULT DestroyDeviceResources() override;
    HRESULT ShutdownScene() override;
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    virtual int32_t UpdateCapturePhase();
    virtual HRESULT DrawCapturePhase();
    virtual int32_t UpdateGatherPhase();
    virtual HRESULT DrawGatherPhase();

    // The model (found through the media search) and the effect (opened as
    // given, relative to the current directory). The program uses "map.x"
    // and "hlsl.fx"; the batch tool may name others before Create.
    void SetSceneFiles(const char* modelFile, const char* effectFile) {
        modelFileName = modelFile;
        effectFileName = effectFile;
    }

    // Read-only views for tools and tests that drive the bake.
    int32_t Phase() const { return phase; }
    int32_t PhaseFrame() const { return phaseFrame; }
    int32_t ShaderMode() const { return shaderMode; }
    IDirect3DTexture9* DisplayMap() const { return pDisplayMap; }
    IDirect3DTexture9* RadianceMap() const { return pRadianceMap; }
    IDirect3DTexture9* ReductionMap(int i) const { return pReductionMap[i]; }
    IDirect3DTexture9* MaskTexture() const { return pMaskTexture; }
    IDirect3DTexture9* PositionMap() const { return pPositionMap; }
    IDirect3DTexture9* NormalMap() const { return pNormalMap; }

protected:
    // What a gather frame draws besides the overlay: the gather of the texel
    // at the cursor (texelX, texelY) into its texel of the radiance map, and
    // the copy of the whole radiance map into the display map. The program
    // gathers every texel and copies once, in the frame of the last texel.
    struct GatherWork {
        bool texel;
        bool displayCopy;
    };
    virtual GatherWork GatherFrameWork() const;
    // The gather frame's overlay on the back buffer: its clear, the previews
    // of the radiance map and the two reduction targets, the texel's
    // coordinates. Nothing else reads the back buffer: a subclass whose
    // window nobody sees may draw nothing.
    virtual void DrawGatherOverlay();
    void DrawTexelGather();
    void DrawDisplayCopy();

    void ReadKeys(KeyState* state);
    void UpdateView();
    HRESULT DrawLitView();
    HRESULT DrawHelpText();

    int32_t phase;
    int32_t phaseDone;
    int32_t phaseFrame;
    int32_t shaderMode;
    MeshModel* pMesh;
    ID3DXEffect* pEffect;
    D3DXHANDLE hTechnique;
    D3DXHANDLE hWVP;
    D3DXHANDLE hSrcTex;
    IDirect3DSurface9* pDepthSurface;
    IDirect3DTexture9* pPositionMap;
    IDirect3DSurface9* pPositionSurface;
    IDirect3DTexture9* pPositionCopy;
    IDirect3DSurface9* pPositionCopySurface;
    IDirect3DTexture9* pNormalMap;
    IDirect3DSurface9* pNormalSurface;
    IDirect3DTexture9* pNormalCopy;
    IDirect3DSurface9* pNormalCopySurface;
    IDirect3DTexture9* pRadianceMap;
    IDirect3DSurface9* pRadianceSurface;
    IDirect3DTexture9* pDisplayMap;
    IDirect3DSurface9* pDisplaySurface;
    IDirect3DTexture9* pReductionMap[2];
    IDirect3DSurface9* pReductionSurface[2];
    IDirect3DTexture9* pMaskTexture;
    D3DXMATRIX mWorld;
    D3DXMATRIX mView;
    D3DXMATRIX mProj;
    int32_t loading;
    TextureFont* pFont;
    KeyState keys;
    float rotX;
    float rotY;
    float zoom;
    const char* modelFileName = "map.x";
    const char* effectFileName = "hlsl.fx";
};

// The per-texel callback that fills the disc mask: opaque white strictly
// inside the circle of radius 31/32 about the centre, transparent black
// outside.
void WINAPI FillDiscMask(D3DXVECTOR4* pOut, const D3DXVECTOR2* pTexCoord,
                         const D3DXVECTOR2* pTexelSize, LPVOID pData);

// Sets the 16 floats of a 4x4 matrix to the identity.
void IdentityMatrix(D3DXMATRIX* m);

// The texel camera of a gather frame: eye 0.05 above the surface point along
// the normal, looking along the normal. The up vector is (0, 1, 0), except for
// normals (nearly) parallel to it, where it would make the view degenerate;
// those use (0, 0, 1). The hemisphere and the disc mask are symmetric about
// the normal, so the camera's roll does not change the result.
void BuildTexelCamera(const float p[3], const float n[3], D3DXMATRIX* view);
