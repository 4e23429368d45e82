// D3DXLoadMeshFromXA and D3DXLoadMeshFromXInMemory.
#include "platform/d3dx9/xfile/xfile_load.h"

#include "platform/d3dx9/dxerr.h"
#include "platform/d3dx9/files/input_file.h"
#include "platform/d3dx9/mesh/fvf_layout.h"
#include "platform/d3dx9/mesh/mesh_object.h"
#include "platform/d3dx9/mesh/mesh_topology.h"
#include "platform/d3dx9/xfile/xfile_mesh.h"
#include "platform/win/debug_output.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace rb::xfile {

namespace {

// One line on the debug output: "<source>: <message> (hr=<name> (0x...))".
HRESULT TraceFailure(const char* source, const std::string& message, HRESULT hr) {
    // A null or empty source is shown as "<memory>".
    std::string line = std::string(source && *source ? source : "<memory>") + ": " + message;
    char code[96];
    std::snprintf(code, sizeof code, " (hr=%s (0x%08x))\n", DXGetErrorStringA(hr), (unsigned)hr);
    line += code;
    OutputDebugStringA(line.c_str());
    // Hands the code back so that callers can trace and return in one statement.
    return hr;
}

// Run before any argument check or parsing in the loaders, so a later failure leaves null pointers
// and a zero count. Each output may itself be null. No later step sets the effects pointer, so it
// stays null on success too.
void SetNull(ID3DXBuffer** adjacency, ID3DXBuffer** materials, ID3DXBuffer** effects, DWORD* count,
             ID3DXMesh** mesh) {
    if (adjacency)
        *adjacency = nullptr;
    if (materials)
        *materials = nullptr;
    if (effects)
        *effects = nullptr;
    if (count)
        *count = 0;
    if (mesh)
        *mesh = nullptr;
}

// The materials buffer: the D3DXMATERIAL records, then the texture names
// they point to.
HRESULT MakeMaterialsBuffer(const std::vector<MeshMaterial>& materials, ID3DXBuffer** out) {
    // Records first, then each texture name with its terminator: two materials of which one uses
    // "a.bmp" need 2 * sizeof(D3DXMATERIAL) + 6 bytes. The copy loop below must apply the same
    // hasTexture test, or the names would not fit the space counted here.
    size_t size = materials.size() * sizeof(D3DXMATERIAL);
    for (const MeshMaterial& m : materials)
        if (m.hasTexture)
            size += m.textureFilename.size() + 1;
    HRESULT hr = D3DXCreateBuffer((DWORD)size, out);
    if (FAILED(hr))
        return hr;
    uint8_t* base = (uint8_t*)(*out)->GetBufferPointer();
    D3DXMATERIAL* records = (D3DXMATERIAL*)base;
    // The names start right after the last record.
    char* names = (char*)(base + materials.size() * sizeof(D3DXMATERIAL));
    for (size_t i = 0; i < materials.size(); ++i) {
        records[i].MatD3D = materials[i].material;
        records[i].pTextureFilename = nullptr;
        if (materials[i].hasTexture) {
            const std::string& name = materials[i].textureFilename;
            // The extra byte copies the terminating zero.
            std::memcpy(names, name.c_str(), name.size() + 1);
            // Points into the same buffer, so the names live exactly as long as the records and
            // need no release of their own.
            records[i].pTextureFilename = names;
            names += name.size() + 1;
        }
    }
    return S_OK;
}

// Copies vertices, indices and attributes, unlocking each buffer before the next is locked. The
// mesh must have been created with the same fvf and counts as data, and data needs one entry per
// vertex for each component the fvf names. On failure the mesh stays with the caller, who releases
// it.
HRESULT FillMesh(const MeshData& data, ID3DXMesh* mesh) {
    mesh::FvfLayout layout = mesh::LayoutOf(data.fvf);
    uint8_t* vertices = nullptr;
    HRESULT hr = mesh->LockVertexBuffer(0, (void**)&vertices);
    if (FAILED(hr))
        return hr;
    for (size_t v = 0; v < data.VertexCount(); ++v) {
        uint8_t* out = vertices + v * layout.stride;
        // The position is at offset 0 in each vertex: three floats, 12 bytes. The other components
        // are placed by the layout's offsets.
        std::memcpy(out, &data.positions[v], 12);
        if (layout.normal != mesh::kNone)
            std::memcpy(out + layout.normal, &data.normals[v], 12);
        if (layout.diffuse != mesh::kNone)
            std::memcpy(out + layout.diffuse, &data.colors[v], 4);
        // Only the first set of texture coordinates is written, as two floats.
        if (layout.texCount > 0)
            std::memcpy(out + layout.tex[0], &data.texcoords[v], 8);
    }
    mesh->UnlockVertexBuffer();

    void* indices = nullptr;
    if (FAILED(hr = mesh->LockIndexBuffer(0, &indices)))
        return hr;
    // Asks the mesh and not the vertex count, because the caller's options may request 32-bit
    // indices for a small mesh as well.
    if (mesh->GetOptions() & D3DXMESH_32BIT) {
        std::memcpy(indices, data.indices.data(), data.indices.size() * 4);
    } else {
        uint16_t* out = (uint16_t*)indices;
        // Narrowing keeps the value: LoadMeshFromMemory turns on 32-bit indices above 65535
        // vertices, so the highest vertex number here is 65534.
        for (size_t i = 0; i < data.indices.size(); ++i)
            out[i] = (uint16_t)data.indices[i];
    }
    mesh->UnlockIndexBuffer();

    DWORD* attributes = nullptr;
    if (FAILED(hr = mesh->LockAttributeBuffer(0, &attributes)))
        return hr;
    // One 4-byte attribute for each face.
    std::memcpy(attributes, data.attributes.data(), data.attributes.size() * 4);
    mesh->UnlockAttributeBuffer();
    return S_OK;
}

} // namespace

// Parses the data completely, then builds the mesh, then the optional buffers. Apart from the
// initial clearing, outputs are written only once everything has succeeded, so a caller never
// receives part of a result. On success the caller owns one reference to the mesh and to each
// buffer returned.
HRESULT LoadMeshFromMemory(const void* bytes, size_t size, const char* sourceName, DWORD options,
                           IDirect3DDevice9* device, ID3DXBuffer** adjacency,
                           ID3DXBuffer** materials, ID3DXBuffer** effectInstances,
                           DWORD* materialCount, ID3DXMesh** meshOut) {
    SetNull(adjacency, materials, effectInstances, materialCount, meshOut);
    // Only the mesh output is required. Null bytes are let through when size is 0, which leaves
    // empty input to LoadMeshData and its message.
    if (!meshOut || (!bytes && size))
        return D3DERR_INVALIDCALL;
    MeshData data;
    std::string error;
    if (!LoadMeshData(bytes, size, &data, &error))
        return TraceFailure(sourceName, error, D3DXERR_INVALIDDATA);

    // 16-bit indices when every vertex can be named by one.
    if (data.VertexCount() > 0xFFFF)
        options |= D3DXMESH_32BIT;
    ID3DXMesh* mesh = nullptr;
    HRESULT hr = mesh::CreateMesh((DWORD)data.FaceCount(), (DWORD)data.VertexCount(), options,
                                  data.fvf, device, &mesh);
    if (FAILED(hr))
        return TraceFailure(sourceName, "cannot create the mesh", hr);
    // The mesh has not been handed out yet, so it must be released here.
    if (FAILED(hr = FillMesh(data, mesh))) {
        mesh->Release();
        return TraceFailure(sourceName, "cannot fill the mesh", hr);
    }

    // Held in locals until all steps have succeeded, so the failure path below can release
    // whatever exists.
    ID3DXBuffer* adjacencyBuffer = nullptr;
    ID3DXBuffer* materialsBuffer = nullptr;
    if (adjacency) {
        // Three neighbours for each face, one per edge: 12 faces take 36 DWORDs, or 144 bytes.
        hr = D3DXCreateBuffer((DWORD)(data.FaceCount() * 3 * sizeof(DWORD)), &adjacencyBuffer);
        // Works on the mesh's own vertices and indices, so it must come after FillMesh.
        if (SUCCEEDED(hr))
            hr = mesh->GenerateAdjacency(0.0f, (DWORD*)adjacencyBuffer->GetBufferPointer());
    }
    // Skipped after an adjacency failure, which keeps the first error code. A mesh without
    // materials gives a null buffer and a count of 0, not an empty buffer.
    if (SUCCEEDED(hr) && materials && !data.materials.empty())
        hr = MakeMaterialsBuffer(data.materials, &materialsBuffer);
    // Shared by both buffers, either of which may be null here.
    if (FAILED(hr)) {
        if (adjacencyBuffer)
            adjacencyBuffer->Release();
        if (materialsBuffer)
            materialsBuffer->Release();
        mesh->Release();
        return TraceFailure(sourceName, "cannot allocate the mesh's buffers", hr);
    }
    // Nothing from here on can fail, so ownership passes to the caller.
    if (adjacency)
        *adjacency = adjacencyBuffer;
    if (materials)
        *materials = materialsBuffer;
    if (materialCount)
        *materialCount = (DWORD)data.materials.size();
    *meshOut = mesh;
    return S_OK;
}

// Reads the file and leaves the rest to LoadMeshFromMemory.
HRESULT LoadMeshFromFile(const char* path, DWORD options, IDirect3DDevice9* device,
                         ID3DXBuffer** adjacency, ID3DXBuffer** materials,
                         ID3DXBuffer** effectInstances, DWORD* materialCount, ID3DXMesh** mesh) {
    // LoadMeshFromMemory clears the outputs again, but refused arguments and read failures return
    // before reaching it.
    SetNull(adjacency, materials, effectInstances, materialCount, mesh);
    if (!path || !mesh)
        return D3DERR_INVALIDCALL;
    // The same shown name is used for read failures here and for parse and mesh failures later.
    const std::string shown = files::ShownName(path);
    std::vector<uint8_t> bytes;
    std::string problem;
    HRESULT hr = S_OK;
    if (!files::ReadInputFile(path, kMaxFileBytes, &bytes, &problem, &hr))
        return TraceFailure(shown.c_str(), problem, hr);
    return LoadMeshFromMemory(bytes.data(), bytes.size(), shown.c_str(), options, device, adjacency,
                              materials, effectInstances, materialCount, mesh);
}

} // namespace rb::xfile

HRESULT D3DXLoadMeshFromXA(LPCSTR pFilename, DWORD Options, LPDIRECT3DDEVICE9 pD3DDevice,
                           LPD3DXBUFFER* ppAdjacency, LPD3DXBUFFER* ppMaterials,
                           LPD3DXBUFFER* ppEffectInstances, DWORD* pNumMaterials,
                           LPD3DXMESH* ppMesh) {
    // Comes before the outputs are cleared, so a null device leaves them as the caller had them.
    if (!pD3DDevice)
        return D3DERR_INVALIDCALL;
    return rb::xfile::LoadMeshFromFile(pFilename, Options, pD3DDevice, ppAdjacency, ppMaterials,
                                       ppEffectInstances, pNumMaterials, ppMesh);
}

HRESULT D3DXLoadMeshFromXInMemory(LPCVOID Memory, DWORD SizeOfMemory, DWORD Options,
                                  LPDIRECT3DDEVICE9 pD3DDevice, LPD3DXBUFFER* ppAdjacency,
                                  LPD3DXBUFFER* ppMaterials, LPD3DXBUFFER* ppEffectInstances,
                                  DWORD* pNumMaterials, LPD3DXMESH* ppMesh) {
    // As in the file version, a null device is refused before any output is touched.
    if (!pD3DDevice)
        return D3DERR_INVALIDCALL;
    return rb::xfile::LoadMeshFromMemory(Memory, SizeOfMemory, "<memory>", Options, pD3DDevice,
                                         ppAdjacency, ppMaterials, ppEffectInstances, pNumMaterials,
                                         ppMesh);
}
