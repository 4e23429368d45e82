// Reordering the faces and vertices of a mesh (OptimizeInplace).
//
// Implements: D3DXMESHOPT_ATTRSORT (faces sorted by attribute, stable, and
// an attribute table with one range per attribute), D3DXMESHOPT_VERTEXCACHE
// (and STRIPREORDER, treated alike: faces of each attribute reordered for a
// post-transform vertex cache, vertices renumbered in order of first use),
// D3DXMESHOPT_COMPACT (unused vertices removed), D3DXMESHOPT_IGNOREVERTS
// (vertices left as they are), face and vertex remaps and the adjacency of
// the reordered mesh.
// Leaves out: vertex splitting for DONOTSPLIT (nothing here splits).
#pragma once

#include "platform/d3dx9/d3dx9_math.h"
#include "platform/d3dx9/d3dx9_mesh.h"
#include "platform/d3dx9/mesh/fvf_layout.h"

#include <vector>

namespace rb::mesh {

// What the optimiser needs of a mesh's storage.
class MeshAccess {
public:
    virtual const FvfLayout& Layout() const = 0;
    virtual bool Uses32BitIndices() const = 0;
    virtual std::vector<uint8_t>& Vertices() = 0;
    virtual std::vector<uint32_t>& Attributes() = 0;
    virtual std::vector<D3DXATTRIBUTERANGE>& Table() = 0;
    virtual std::vector<uint32_t> IndicesAs32() const = 0;
    virtual void SetIndicesFrom32(const std::vector<uint32_t>& indices) = 0;
    virtual void SetVertexCount(DWORD n) = 0;
    virtual std::vector<D3DXVECTOR3> Positions() const = 0;
    virtual std::vector<uint32_t> ComputeAdjacency(float epsilon) const = 0;

protected:
    ~MeshAccess() = default;
};

HRESULT OptimizeMesh(MeshAccess* mesh, DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut,
                     DWORD* faceRemap, LPD3DXBUFFER* vertexRemap);

// The attribute table of faces already sorted by attribute.
std::vector<D3DXATTRIBUTERANGE> BuildAttributeTable(const std::vector<uint32_t>& attributes,
                                                    const std::vector<uint32_t>& indices);

} // namespace rb::mesh
