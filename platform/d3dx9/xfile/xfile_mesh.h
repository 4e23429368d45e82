// Flattening an X file into one triangle mesh: the device-free entry point.
//
// Implements: Frame hierarchies with FrameTransformMatrix (a mesh is placed
// by the product of its frames' matrices, its normals by the inverse
// transpose of that product, lengths kept), Mesh with polygons of any size
// (fanned into triangles), MeshNormals with their own face indices (a vertex
// is split where a position meets different normals), MeshTextureCoords,
// MeshVertexColors, DeclData (normals, texture coordinates, colours),
// MeshMaterialList with inline or referenced Material
// objects and their TextureFilename. All meshes of a file are merged, their
// materials appended in file order, each face's attribute being the index of
// its material in that list.
// Leaves out: skinning, animation, FVFData, face wraps, duplication
// indices, patch meshes.
#pragma once

#include "platform/d3dx9/d3dx9_math.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rb::xfile {

// Limits on what one file may expand to (references can instance a mesh
// many times); far above the models this program draws.
constexpr size_t kMaxVertices = size_t(1) << 22;
constexpr size_t kMaxFaces = size_t(1) << 22;
constexpr size_t kMaxMaterials = size_t(1) << 16;

struct MeshMaterial {
    D3DMATERIAL9 material;
    bool hasTexture = false;
    std::string textureFilename;
};

struct MeshData {
    // D3DFVF_XYZ plus D3DFVF_NORMAL, D3DFVF_DIFFUSE and D3DFVF_TEX1 when any
    // mesh of the file has them; the arrays of absent parts are empty.
    DWORD fvf = 0;
    std::vector<D3DXVECTOR3> positions;
    std::vector<D3DXVECTOR3> normals;
    std::vector<D3DCOLOR> colors;
    std::vector<D3DXVECTOR2> texcoords;
    std::vector<uint32_t> indices;    // three per triangle, front faces clockwise
    std::vector<uint32_t> attributes; // one per triangle
    std::vector<MeshMaterial> materials;

    size_t VertexCount() const { return positions.size(); }
    size_t FaceCount() const { return attributes.size(); }
};

// Parses and flattens a whole X file held in memory. On failure returns
// false with a message naming the place ("line 12", "byte 345") and the
// problem; `out` is then unspecified.
bool LoadMeshData(const void* data, size_t size, MeshData* out, std::string* error);

} // namespace rb::xfile
