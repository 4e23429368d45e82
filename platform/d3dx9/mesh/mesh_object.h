// The mesh object behind ID3DXMesh.
//
// Implements: a mesh whose vertices, indices and attributes live in memory
// (the authoritative copy, read and written through the Lock calls) and,
// when it has a device, in a vertex and an index buffer of that device in
// the pool its options name, brought up to date before they are used.
// Buffers outside system memory are created with the mesh, so that a lack
// of device memory fails the creation; system-memory buffers are created
// when first drawn. A mesh created without a device (for tools and tests)
// can do everything except draw and hand out device buffers.
// Leaves out: vertex declarations beyond FVF codes, shared vertex buffers.
#pragma once

#include "platform/d3dx9/d3dx9_mesh.h"

namespace rb::mesh {

// D3DXCreateMeshFVF that also accepts a null device.
HRESULT CreateMesh(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf,
                   IDirect3DDevice9* device, ID3DXMesh** out);

} // namespace rb::mesh
