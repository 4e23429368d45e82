// Fuzz target of the X file loader: parses and flattens arbitrary bytes
// without a device, and runs what loads through the mesh object and its
// optimiser. Any input must end in success or a failure message; crashes,
// hangs and huge allocations are the faults this looks for.
#include "platform/d3dx9/d3dx9_mesh.h"
#include "platform/d3dx9/xfile/xfile_load.h"
#include "platform/d3dx9/xfile/xfile_mesh.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rb::xfile::MeshData mesh;
    std::string error;
    if (rb::xfile::LoadMeshData(data, size, &mesh, &error)) {
        // A loaded mesh must be self-consistent.
        size_t vertices = mesh.VertexCount();
        for (uint32_t index : mesh.indices)
            if (index >= vertices)
                __builtin_trap();
        for (uint32_t attribute : mesh.attributes)
            if (!mesh.materials.empty() && attribute >= mesh.materials.size())
                __builtin_trap();
        if (mesh.indices.size() != 3 * mesh.FaceCount())
            __builtin_trap();
        // The model loader's path: a mesh in memory, optimised in place.
        ID3DXMesh* object = nullptr;
        ID3DXBuffer* adjacency = nullptr;
        if (mesh.FaceCount() <= 20000 && SUCCEEDED(rb::xfile::LoadMeshFromMemory(
                                             data, size, "fuzz", D3DXMESH_SYSTEMMEM, nullptr,
                                             &adjacency, nullptr, nullptr, nullptr, &object))) {
            object->OptimizeInplace(
                D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                (const DWORD*)adjacency->GetBufferPointer(), nullptr, nullptr, nullptr);
            adjacency->Release();
            object->Release();
        }
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
