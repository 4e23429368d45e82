// Face and vertex reordering of meshes.
#include "platform/d3dx9/mesh/mesh_optimize.h"

#include "platform/d3dx9/mesh/mesh_topology.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace rb::mesh {

// Reorders the faces and vertices of a mesh and describes the result as attribute ranges and
// remaps. OptimizeMesh settles the face order first, then numbers the vertices from the reordered
// indices, then fills the caller's outputs and stores the new indices and attributes.
// BuildAttributeTable turns each run of equal attributes into one range, so it needs sorted faces
// to give one range per attribute: {0, 0, 2} gives faces 0 to 1 for attribute 0 and face 2 for
// attribute 2.
std::vector<D3DXATTRIBUTERANGE> BuildAttributeTable(const std::vector<uint32_t>& attributes,
                                                    const std::vector<uint32_t>& indices) {
    std::vector<D3DXATTRIBUTERANGE> table;
    for (size_t f = 0; f < attributes.size();) {
        size_t first = f;
        uint32_t lo = UINT32_MAX, hi = 0;
        for (; f < attributes.size() && attributes[f] == attributes[first]; ++f)
            for (int k = 0; k < 3; ++k) {
                lo = std::min(lo, indices[3 * f + k]);
                hi = std::max(hi, indices[3 * f + k]);
            }
        table.push_back({attributes[first], (DWORD)first, (DWORD)(f - first), lo, hi - lo + 1});
    }
    return table;
}

// The remaps run from new to old: entry i of faceRemap or vertexRemap is the old number of what is
// now at i. The three output arguments may be null.
HRESULT OptimizeMesh(MeshAccess* mesh, DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut,
                     DWORD* faceRemap, LPD3DXBUFFER* vertexRemap) {
    if (vertexRemap)
        *vertexRemap = nullptr;
    bool cache = flags & (D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER);
    if ((flags & D3DXMESHOPT_VERTEXCACHE) && (flags & D3DXMESHOPT_STRIPREORDER))
        return D3DERR_INVALIDCALL;
    // Cache ordering works within the faces of one attribute, so it implies the sort.
    bool sort = cache || (flags & D3DXMESHOPT_ATTRSORT);
    bool compact = flags & D3DXMESHOPT_COMPACT;
    bool keepVertices = flags & D3DXMESHOPT_IGNOREVERTS;

    std::vector<uint32_t> indices = mesh->IndicesAs32();
    std::vector<uint32_t>& attributes = mesh->Attributes();
    size_t faces = attributes.size();
    size_t vertexCount =
        mesh->Layout().stride ? mesh->Vertices().size() / mesh->Layout().stride : 0;

    // The adjacency to carry over: the caller's, or computed now.
    std::vector<uint32_t> adjacency;
    // Has to happen before anything moves, because the computed adjacency depends on the current
    // indices and positions. The caller's array is copied, so it may also serve as the output.
    if (adjacencyOut) {
        if (adjacencyIn)
            adjacency.assign(adjacencyIn, adjacencyIn + 3 * faces);
        else
            adjacency = mesh->ComputeAdjacency(0.0f);
    }

    // Face order: by attribute (stable), then cache order within each run.
    std::vector<uint32_t> order(faces);
    // order[new] is the old face. The stable sort keeps equal attributes in their old sequence:
    // {1, 0, 1, 0} gives order {1, 3, 0, 2}.
    std::iota(order.begin(), order.end(), 0u);
    if (sort)
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return attributes[a] < attributes[b]; });
    if (cache) {
        std::vector<uint32_t> run;
        for (size_t f = 0; f < faces;) {
            size_t first = f;
            while (f < faces && attributes[order[f]] == attributes[order[first]])
                ++f;
            run.assign(order.begin() + first, order.begin() + f);
            // Returns the same faces in another sequence, so the result fits back into the run's
            // place and the attributes stay sorted.
            std::vector<uint32_t> better = VertexCacheOrder(indices.data(), run, vertexCount);
            std::copy(better.begin(), better.end(), order.begin() + first);
        }
    }
    std::vector<uint32_t> newIndices(3 * faces), newAttributes(faces);
    for (size_t f = 0; f < faces; ++f) {
        std::memcpy(&newIndices[3 * f], &indices[3 * order[f]], 12);
        newAttributes[f] = attributes[order[f]];
    }

    // Vertex order: first use (cache), used ones only (compact), or as is.
    std::vector<uint32_t> newToOld;
    // IGNOREVERTS wins over the other flags: with it, COMPACT removes nothing.
    if (!keepVertices && (cache || compact)) {
        std::vector<uint32_t> oldToNew(vertexCount, UINT32_MAX);
        std::vector<uint32_t> used;
        // For faces {5, 2, 7} and {2, 7, 1}, first use gives newToOld {5, 2, 7, 1} and indices {0,
        // 1, 2} and {1, 2, 3}. The other branch keeps ascending order: newToOld {1, 2, 5, 7} and
        // indices {2, 1, 3} and {1, 3, 0}.
        if (cache) {
            for (uint32_t v : newIndices)
                if (oldToNew[v] == UINT32_MAX) {
                    oldToNew[v] = (uint32_t)newToOld.size();
                    newToOld.push_back(v);
                }
        } else {
            std::vector<bool> isUsed(vertexCount, false);
            for (uint32_t v : newIndices)
                isUsed[v] = true;
            for (uint32_t v = 0; v < vertexCount; ++v)
                if (isUsed[v]) {
                    oldToNew[v] = (uint32_t)newToOld.size();
                    newToOld.push_back(v);
                }
        }
        // Unused vertices go to the end, so the vertex count stays the same.
        if (!compact)
            for (uint32_t v = 0; v < vertexCount; ++v)
                if (oldToNew[v] == UINT32_MAX) {
                    oldToNew[v] = (uint32_t)newToOld.size();
                    newToOld.push_back(v);
                }
        for (uint32_t& v : newIndices)
            v = oldToNew[v];
        size_t stride = mesh->Layout().stride;
        const std::vector<uint8_t>& old = mesh->Vertices();
        // Built in a separate array, since a vertex may move onto one that is still to be read.
        std::vector<uint8_t> moved(newToOld.size() * stride);
        for (size_t v = 0; v < newToOld.size(); ++v)
            std::memcpy(&moved[v * stride], &old[newToOld[v] * stride], stride);
        mesh->Vertices().swap(moved);
        mesh->SetVertexCount((DWORD)newToOld.size());
    } else {
        // Vertices stay put, but the identity map is still needed to fill vertexRemap.
        newToOld.resize(vertexCount);
        std::iota(newToOld.begin(), newToOld.end(), 0u);
    }

    if (vertexRemap) {
        HRESULT hr = D3DXCreateBuffer((DWORD)(newToOld.size() * 4), vertexRemap);
        if (FAILED(hr))
            return hr;
        std::memcpy((*vertexRemap)->GetBufferPointer(), newToOld.data(), newToOld.size() * 4);
    }
    if (faceRemap)
        std::copy(order.begin(), order.end(), faceRemap);
    if (adjacencyOut) {
        // Neighbours are stored as old face numbers and need the inverse of order. With order {2,
        // 0, 1} the inverse is {1, 2, 0}, so a neighbour that was face 1 is now face 2. Values
        // that name no face become kNoFace.
        std::vector<uint32_t> oldToNewFace(faces);
        for (size_t f = 0; f < faces; ++f)
            oldToNewFace[order[f]] = (uint32_t)f;
        for (size_t f = 0; f < faces; ++f)
            for (int k = 0; k < 3; ++k) {
                uint32_t other = adjacency[3 * order[f] + k];
                adjacencyOut[3 * f + k] = other < faces ? oldToNewFace[other] : kNoFace;
            }
    }

    mesh->SetIndicesFrom32(newIndices);
    attributes.swap(newAttributes);
    // Sorting moves faces, so the table is rebuilt. Without it the faces stay in place, and
    // compacting upsets the vertex ranges only if it removed a vertex, since the survivors keep
    // their order.
    if (sort)
        mesh->Table() = BuildAttributeTable(attributes, newIndices);
    else if (!newToOld.empty() && newToOld.size() != vertexCount)
        mesh->Table().clear(); // vertex ranges no longer hold
    return S_OK;
}

} // namespace rb::mesh
