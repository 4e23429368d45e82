// The model object: a triangle mesh from an X file with the materials and
// textures it names, kept in system memory and cloned for the device.
//
// `MeshModel` keeps `systemMesh` (loaded and optimised once) for its whole
// life and `deviceMesh` (the copy that is drawn) only between the
// application's volatile create and release hooks, so that a device reset
// needs a clone from memory, not a reload. Textures are managed (they survive
// a reset). The fields are public: the baker's lit view walks the subsets
// itself, binding `textures[i]` and drawing subset i of `deviceMesh`; it only
// borrows them.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9_mesh.h"

class MeshModel {
public:
    explicit MeshModel(LPCSTR modelName);
    virtual ~MeshModel();

    MeshModel(const MeshModel&) = delete;
    MeshModel& operator=(const MeshModel&) = delete;

    // Finds `fileName` through the media search, loads it in system memory,
    // optimises it (compaction, attribute sort, vertex-cache order), copies
    // its materials and loads their textures. The loader's or optimiser's
    // error code, or E_OUTOFMEMORY; a texture that does not load only leaves
    // its entry null. For a model that holds nothing yet.
    HRESULT LoadFromFile(LPDIRECT3DDEVICE9 device, LPCSTR fileName);

    // Whether `Draw` sets each subset's material and texture.
    void SetApplyMaterials(bool apply) { applyMaterials = apply; }

    // Clones `systemMesh` (the file's vertex format) into default-pool
    // buffers as `deviceMesh`. E_FAIL without a system mesh or when the clone
    // fails.
    HRESULT CreateVolatileResources(LPDIRECT3DDEVICE9 device);
    // Releases `deviceMesh`. Always S_OK.
    HRESULT ReleaseVolatileResources();
    // Releases everything; the model is empty afterwards. Always S_OK; a
    // second call does nothing.
    HRESULT DestroyDeviceResources();

    // Draws the subsets of `deviceMesh`: with material application, opaque
    // subsets (diffuse alpha not below 1) in the first pass and translucent
    // ones (alpha other than exactly 1) in the second; without it every
    // subset once, leaving material, texture and shaders to the caller.
    // E_FAIL without a device mesh.
    HRESULT Draw(LPDIRECT3DDEVICE9 device, bool drawOpaque, bool drawTranslucent);

    char name[512];
    LPD3DXMESH systemMesh;
    LPD3DXMESH deviceMesh;
    DWORD materialCount;
    D3DMATERIAL9* materials;
    LPDIRECT3DTEXTURE9* textures;
    bool applyMaterials;
};

// Clears every member of `material` and sets its diffuse and ambient colours
// to (r, g, b, a).
void FillMaterial(D3DMATERIAL9* material, float r, float g, float b, float a);
