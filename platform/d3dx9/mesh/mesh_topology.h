// Face adjacency and vertex-cache ordering of indexed triangle lists.
//
// Implements: point representatives (vertices closer than an epsilon in
// every coordinate count as one), adjacency (three entries per face: the
// face across edge v0-v1, v1-v2, v2-v0, or kNoFace), a vertex-cache face
// order (a greedy ordering that scores each vertex by its place in a
// simulated cache and by how many faces still need it) and the average
// cache miss ratio of an order under a FIFO cache.
// Leaves out: strip building.
#pragma once

#include "platform/d3dx9/d3dx9_math.h"

#include <cstdint>
#include <vector>

namespace rb::mesh {

constexpr uint32_t kNoFace = 0xFFFFFFFFu;

// rep[v] is the smallest index of a vertex whose position equals v's within
// epsilon (compared per coordinate).
std::vector<uint32_t> PointReps(const std::vector<D3DXVECTOR3>& positions, float epsilon);

// Adjacency of `faceCount` triangles given by `indices` (three per face),
// with vertices identified through `reps`. Edges shared by more than two
// faces pair up the first two that run in opposite directions.
std::vector<uint32_t> Adjacency(const uint32_t* indices, size_t faceCount,
                                const std::vector<uint32_t>& reps);

// A new order of the given faces (indices into the triangle list) for a
// post-transform vertex cache; returns the faces in drawing order.
std::vector<uint32_t> VertexCacheOrder(const uint32_t* indices, const std::vector<uint32_t>& faces,
                                       size_t vertexCount);

// Vertices transformed per face when the faces are drawn in order through a
// FIFO cache of `cacheSize` entries (1.0 to 3.0; lower is better).
double AverageCacheMissRatio(const uint32_t* indices, size_t faceCount, size_t vertexCount,
                             unsigned cacheSize = 16);

} // namespace rb::mesh
