// Point representatives, adjacency and vertex-cache ordering.
//
// Sections: point representatives, adjacency, vertex-cache order, cache
// simulation.
#include "platform/d3dx9/mesh/mesh_topology.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace rb::mesh {

// ---------------------------------------------------------------------------
// Point representatives
// ---------------------------------------------------------------------------

namespace {

uint32_t FindRoot(std::vector<uint32_t>& parent, uint32_t v) {
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

bool Close(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float eps) {
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps &&
           std::fabs(a.z - b.z) <= eps;
}

} // namespace

std::vector<uint32_t> PointReps(const std::vector<D3DXVECTOR3>& positions, float epsilon) {
    size_t n = positions.size();
    std::vector<uint32_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0u);
    if (!(epsilon > 0.0f)) {
        // Exact equality: hash the bit patterns (with -0 folded into +0).
        std::unordered_map<uint64_t, std::vector<uint32_t>> buckets;
        buckets.reserve(n);
        for (uint32_t v = 0; v < n; ++v) {
            D3DXVECTOR3 p = positions[v] + D3DXVECTOR3(0, 0, 0);
            uint32_t b[3];
            std::memcpy(b, &p.x, 12);
            uint64_t key = (uint64_t)b[0] * 0x9E3779B97F4A7C15ull ^ ((uint64_t)b[1] << 29) ^
                           ((uint64_t)b[2] * 0xC2B2AE3D27D4EB4Full);
            auto& list = buckets[key];
            for (uint32_t u : list)
                if (positions[u] == positions[v]) {
                    parent[v] = u;
                    break;
                }
            if (parent[v] == v)
                list.push_back(v);
        }
        return parent;
    }
    // Within epsilon: sweep along x over the vertices sorted by x.
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return positions[a].x < positions[b].x; });
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n && positions[order[j]].x - positions[order[i]].x <= epsilon;
             ++j)
            if (Close(positions[order[i]], positions[order[j]], epsilon)) {
                uint32_t a = FindRoot(parent, order[i]), b = FindRoot(parent, order[j]);
                if (a != b)
                    parent[std::max(a, b)] = std::min(a, b);
            }
    for (uint32_t v = 0; v < n; ++v)
        parent[v] = FindRoot(parent, v);
    return parent;
}

// ---------------------------------------------------------------------------
// Adjacency
// ---------------------------------------------------------------------------

std::vector<uint32_t> Adjacency(const uint32_t* indices, size_t faceCount,
                                const std::vector<uint32_t>& reps) {
    std::vector<uint32_t> adjacency(faceCount * 3, kNoFace);
    // Directed edges not yet paired, keyed by (from, to).
    std::unordered_multimap<uint64_t, uint32_t> open; // value: face * 3 + edge
    open.reserve(faceCount * 3);
    auto rep = [&](uint32_t v) { return v < reps.size() ? reps[v] : v; };
    for (uint32_t f = 0; f < faceCount; ++f) {
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t a = rep(indices[3 * f + k]), b = rep(indices[3 * f + (k + 1) % 3]);
            if (a == b)
                continue;
            auto range = open.equal_range(((uint64_t)b << 32) | a);
            bool paired = false;
            for (auto it = range.first; it != range.second; ++it) {
                uint32_t other = it->second;
                if (other / 3 == f)
                    continue;
                adjacency[3 * f + k] = other / 3;
                adjacency[other] = f;
                open.erase(it);
                paired = true;
                break;
            }
            if (!paired)
                open.emplace(((uint64_t)a << 32) | b, 3 * f + k);
        }
    }
    return adjacency;
}

// ---------------------------------------------------------------------------
// Vertex-cache order: greedy, after the well-known linear-speed scheme.
// Each vertex scores by its position in a simulated LRU cache (the three
// most recent vertices get a fixed score so that strips do not dominate) plus
// a bonus for few remaining faces (so lone faces are finished early); the
// next face is the best-scoring one among the faces of cached vertices.
// ---------------------------------------------------------------------------

namespace {

constexpr int kCacheSize = 32;
constexpr float kLastFaceScore = 0.75f;
constexpr float kCacheDecayPower = 1.5f;
constexpr float kValenceBoostScale = 2.0f;
constexpr float kValenceBoostPower = 0.5f;

float VertexScore(int cachePosition, uint32_t remainingFaces) {
    if (remainingFaces == 0)
        return -1.0f;
    float score = 0.0f;
    if (cachePosition >= 0) {
        if (cachePosition < 3) {
            score = kLastFaceScore;
        } else {
            float scaler = 1.0f / (kCacheSize - 3);
            score = std::pow(1.0f - (cachePosition - 3) * scaler, kCacheDecayPower);
        }
    }
    score += kValenceBoostScale * std::pow((float)remainingFaces, -kValenceBoostPower);
    return score;
}

} // namespace

std::vector<uint32_t> VertexCacheOrder(const uint32_t* indices, const std::vector<uint32_t>& faces,
                                       size_t vertexCount) {
    size_t n = faces.size();
    std::vector<uint32_t> result;
    result.reserve(n);
    if (n == 0)
        return result;

    // Faces of each vertex (local face numbers 0..n-1), in one flat array.
    std::vector<uint32_t> start(vertexCount + 1, 0), remaining(vertexCount, 0);
    for (uint32_t f : faces)
        for (int k = 0; k < 3; ++k)
            ++remaining[indices[3 * f + k]];
    for (size_t v = 0; v < vertexCount; ++v)
        start[v + 1] = start[v] + remaining[v];
    std::vector<uint32_t> vertexFaces(start[vertexCount]);
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (uint32_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            uint32_t v = indices[3 * faces[i] + k];
            vertexFaces[fill[v]++] = i;
        }

    std::vector<int> cachePos(vertexCount, -1);
    std::vector<float> vscore(vertexCount, 0.0f);
    for (size_t v = 0; v < vertexCount; ++v)
        vscore[v] = VertexScore(-1, remaining[v]);
    std::vector<float> fscore(n);
    std::vector<bool> emitted(n, false);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t* t = &indices[3 * faces[i]];
        fscore[i] = vscore[t[0]] + vscore[t[1]] + vscore[t[2]];
    }

    std::vector<uint32_t> cache, next;
    cache.reserve(kCacheSize + 3);
    size_t scan = 0; // the first face not yet known to be emitted, for restarts
    uint32_t best = 0;
    float bestScore = -1.0f;
    for (uint32_t i = 0; i < n; ++i)
        if (fscore[i] > bestScore) {
            bestScore = fscore[i];
            best = i;
        }

    for (size_t emittedCount = 0; emittedCount < n; ++emittedCount) {
        if (bestScore < 0.0f) {
            while (scan < n && emitted[scan])
                ++scan;
            best = (uint32_t)scan;
        }
        emitted[best] = true;
        result.push_back(faces[best]);
        const uint32_t* t = &indices[3 * faces[best]];

        // Remove the face from its vertices' lists.
        for (int k = 0; k < 3; ++k) {
            uint32_t v = t[k];
            uint32_t* list = &vertexFaces[start[v]];
            uint32_t count = remaining[v];
            for (uint32_t j = 0; j < count; ++j)
                if (list[j] == best) {
                    list[j] = list[count - 1];
                    break;
                }
            --remaining[v];
        }
        // Move the face's vertices to the front of the cache.
        next.assign(t, t + 3);
        for (uint32_t v : cache)
            if (v != t[0] && v != t[1] && v != t[2])
                next.push_back(v);
        for (size_t j = kCacheSize; j < next.size(); ++j)
            cachePos[next[j]] = -1;
        if (next.size() > (size_t)kCacheSize) {
            for (size_t j = kCacheSize; j < next.size(); ++j)
                vscore[next[j]] = VertexScore(-1, remaining[next[j]]);
        }
        // Rescore the cached vertices and their faces; pick the best face.
        bestScore = -1.0f;
        size_t keep = std::min(next.size(), (size_t)kCacheSize);
        for (size_t j = 0; j < keep; ++j) {
            cachePos[next[j]] = (int)j;
            vscore[next[j]] = VertexScore((int)j, remaining[next[j]]);
        }
        for (size_t j = 0; j < next.size(); ++j) {
            uint32_t v = next[j];
            for (uint32_t k = 0; k < remaining[v]; ++k) {
                uint32_t face = vertexFaces[start[v] + k];
                const uint32_t* u = &indices[3 * faces[face]];
                fscore[face] = vscore[u[0]] + vscore[u[1]] + vscore[u[2]];
                if (fscore[face] > bestScore) {
                    bestScore = fscore[face];
                    best = face;
                }
            }
        }
        next.resize(keep);
        cache.swap(next);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Cache simulation
// ---------------------------------------------------------------------------

double AverageCacheMissRatio(const uint32_t* indices, size_t faceCount, size_t vertexCount,
                             unsigned cacheSize) {
    if (faceCount == 0)
        return 0.0;
    // FIFO: a vertex is in the cache when it entered fewer than cacheSize
    // misses ago.
    std::vector<uint64_t> enteredAt(vertexCount, UINT64_MAX);
    uint64_t misses = 0;
    for (size_t i = 0; i < faceCount * 3; ++i) {
        uint32_t v = indices[i];
        if (enteredAt[v] == UINT64_MAX || misses - enteredAt[v] >= cacheSize) {
            enteredAt[v] = misses;
            ++misses;
        }
    }
    return (double)misses / (double)faceCount;
}

} // namespace rb::mesh
