// Loading an X file into a mesh object, with or without a device.
//
// Implements: the body of D3DXLoadMeshFromXA/InMemory: the flattened file
// written into a mesh (16-bit indices when the vertices fit), its adjacency
// and materials buffers, and the trace line on failure.
#pragma once

#include "platform/d3dx9/d3dx9_mesh.h"

#include <cstdint>

namespace rb::xfile {

// Model files larger than this are refused before reading.
constexpr uint64_t kMaxFileBytes = uint64_t(512) << 20;

// As D3DXLoadMeshFromXInMemory, but a null device makes a mesh that cannot
// draw (for tools and tests). `sourceName` labels the trace line.
HRESULT LoadMeshFromMemory(const void* data, size_t size, const char* sourceName, DWORD options,
                           IDirect3DDevice9* device, ID3DXBuffer** adjacency,
                           ID3DXBuffer** materials, ID3DXBuffer** effectInstances,
                           DWORD* materialCount, ID3DXMesh** mesh);

// As D3DXLoadMeshFromXA with the same null-device allowance.
HRESULT LoadMeshFromFile(const char* path, DWORD options, IDirect3DDevice9* device,
                         ID3DXBuffer** adjacency, ID3DXBuffer** materials,
                         ID3DXBuffer** effectInstances, DWORD* materialCount, ID3DXMesh** mesh);

} // namespace rb::xfile
