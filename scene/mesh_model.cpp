// The model object: loading, the device copy, drawing, and FillMaterial.
#include "scene/mesh_model.h"

#include <cstring>
#include <new>

#include "platform/d3dx9/d3dx9_tex.h"
#include "scene/media_search.h"

namespace {

// Loads a mesh once into system memory and draws it through a device clone that can be dropped and
// rebuilt on its own. LoadFromFile must succeed before CreateVolatileResources can clone, and Draw
// needs that clone. materialCount ties the parts together: it is the length of both arrays and the
// number of subsets drawn, so the failure paths of loading set it to zero. Releasing also nulls
// the pointer, which turns a repeated teardown into a no-op.
template <typename T>
void ReleaseAndNull(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

} // namespace

MeshModel::MeshModel(LPCSTR modelName)
    : name(), systemMesh(nullptr), deviceMesh(nullptr), materialCount(0), materials(nullptr),
      textures(nullptr), applyMaterials(true) {
    CopyStringBounded(name, modelName != nullptr ? modelName : "", sizeof name);
}

MeshModel::~MeshModel() {
    DestroyDeviceResources();
}

HRESULT MeshModel::LoadFromFile(LPDIRECT3DDEVICE9 device, LPCSTR fileName) {
    // The loader gets whatever the search leaves in the buffer: the found
    // path, the name as given, or an empty string.
    char path[MAX_PATH] = "";
    LocateMediaFile(path, MAX_PATH, fileName);

    LPD3DXBUFFER adjacency = nullptr;
    LPD3DXBUFFER materialBuffer = nullptr;
    HRESULT hr = D3DXLoadMeshFromXA(path, D3DXMESH_SYSTEMMEM, device, &adjacency, &materialBuffer,
                                    nullptr, &materialCount, &systemMesh);
    if (FAILED(hr)) {
        // Clearing the outputs after a failed load keeps teardown from acting on values the loader
        // may have left behind.
        materialCount = 0;
        systemMesh = nullptr;
        return hr;
    }

    // The attribute sort groups faces by subset, so DrawSubset can draw each as a contiguous run.
    // The optimiser reads the loader's adjacency data, so that buffer is released only after this
    // call.
    hr = systemMesh->OptimizeInplace(
        D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
        adjacency != nullptr ? static_cast<const DWORD*>(adjacency->GetBufferPointer()) : nullptr,
        nullptr, nullptr, nullptr);
    if (FAILED(hr)) {
        // systemMesh stays until DestroyDeviceResources; no materials.
        materialCount = 0;
        ReleaseAndNull(adjacency);
        ReleaseAndNull(materialBuffer);
        return hr;
    }

    hr = S_OK;
    if (materialBuffer != nullptr && materialCount > 0) {
        materials = new (std::nothrow) D3DMATERIAL9[materialCount];
        textures =
            materials != nullptr ? new (std::nothrow) LPDIRECT3DTEXTURE9[materialCount] : nullptr;
        // textures is attempted only after materials succeeds, so it is null whichever allocation
        // failed and only materials needs deleting.
        if (materials == nullptr || textures == nullptr) {
            delete[] materials;
            materials = nullptr;
            materialCount = 0;
            hr = E_OUTOFMEMORY;
        } else {
            const D3DXMATERIAL* loaded =
                static_cast<const D3DXMATERIAL*>(materialBuffer->GetBufferPointer());
            for (DWORD i = 0; i < materialCount; ++i) {
                materials[i] = loaded[i].MatD3D;
                // new[] leaves the entries uninitialised, and teardown releases every non-null
                // one, so each is nulled before its load is tried.
                textures[i] = nullptr;
                if (loaded[i].pTextureFilename != nullptr) {
                    char textureName[MAX_PATH];
                    char texturePath[MAX_PATH] = "";
                    CopyStringBounded(textureName, loaded[i].pTextureFilename, MAX_PATH);
                    LocateMediaFile(texturePath, MAX_PATH, textureName);
                    if (FAILED(D3DXCreateTextureFromFileA(device, texturePath, &textures[i]))) {
                        textures[i] = nullptr; // drawn untextured
                    }
                }
            }
        }
    } else {
        // A file without materials: nothing to draw through the subsets.
        materialCount = 0;
    }
    // `loaded` and the texture names it refers to live inside materialBuffer, so the release has
    // to wait until the loop is done.
    ReleaseAndNull(adjacency);
    ReleaseAndNull(materialBuffer);
    return hr;
}

HRESULT MeshModel::CreateVolatileResources(LPDIRECT3DDEVICE9 device) {
    if (systemMesh == nullptr) {
        return E_FAIL;
    }
    // Call this only while deviceMesh is null, because the new clone's address replaces the field
    // without a release.
    if (FAILED(systemMesh->CloneMeshFVF(0, systemMesh->GetFVF(), device, &deviceMesh))) {
        deviceMesh = nullptr;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT MeshModel::ReleaseVolatileResources() {
    ReleaseAndNull(deviceMesh);
    return S_OK;
}

HRESULT MeshModel::DestroyDeviceResources() {
    ReleaseVolatileResources();
    if (textures != nullptr) {
        // materialCount is the only record of the array length, so the textures are released
        // before it is cleared.
        for (DWORD i = 0; i < materialCount; ++i) {
            ReleaseAndNull(textures[i]);
        }
    }
    delete[] textures;
    textures = nullptr;
    delete[] materials;
    materials = nullptr;
    ReleaseAndNull(systemMesh);
    materialCount = 0;
    return S_OK;
}

HRESULT MeshModel::Draw(LPDIRECT3DDEVICE9 device, bool drawOpaque, bool drawTranslucent) {
    if (deviceMesh == nullptr) {
        return E_FAIL;
    }
    if (drawOpaque) {
        for (DWORD i = 0; i < materialCount; ++i) {
            if (applyMaterials) {
                // A subset with alpha 0.5 is skipped here and drawn in the second pass; one with
                // alpha 1.0 is drawn here and skipped there. Blend states are left to the caller.
                if (materials[i].Diffuse.a < 1.0f) {
                    continue;
                }
                device->SetMaterial(&materials[i]);
                device->SetTexture(0, textures[i]);
            }
            deviceMesh->DrawSubset(i);
        }
    }
    // Without materials no alpha is consulted: the first loop already covers every subset, and
    // running this one too would draw them twice. A call that asks only for translucent subsets
    // then draws nothing.
    if (drawTranslucent && applyMaterials) {
        for (DWORD i = 0; i < materialCount; ++i) {
            if (materials[i].Diffuse.a == 1.0f) {
                continue;
            }
            device->SetMaterial(&materials[i]);
            device->SetTexture(0, textures[i]);
            deviceMesh->DrawSubset(i);
        }
    }
    return S_OK;
}

void FillMaterial(D3DMATERIAL9* material, float r, float g, float b, float a) {
    std::memset(material, 0, sizeof *material);
    material->Diffuse = {r, g, b, a};
    material->Ambient = {r, g, b, a};
}
