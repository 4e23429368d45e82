#include "platform/d3d9/soft/vertex_dedupe.h"

#include "platform/d3d9/soft/draw_path_counts.h"
#include "platform/d3d9/soft/fast_paths.h"
#include "platform/d3d9/soft/grow_only.h"

#include <algorithm>
#include <cstring>

namespace rb::d3d9::soft {

namespace {

// The base vertex plus each of the first `count` indices of the call.
template <typename Index>
void ReadIndices(const DrawCall& call, uint32_t count, int64_t* out) {
    for (uint32_t i = 0; i < count; ++i) {
        Index v;
        std::memcpy(&v, call.indices + sizeof(Index) * static_cast<size_t>(i), sizeof(Index));
        out[i] = call.baseVertex + v;
    }
}

} // namespace

bool VertexDedupe::MayReuse(const DrawCall& call, uint32_t positions) {
    return FastPathsEnabled() && call.indexSize != 0 && positions >= kReusedPositions &&
           positions <= kReusedPositionsMax && positions <= call.indexCount;
}

DrawVertices VertexDedupe::Find(const DrawCall& call, uint32_t positions) {
    Entry* keep = nullptr; // where this draw's result is kept
    const bool mayReuse = MayReuse(call, positions);
    const size_t indexBytes = mayReuse ? size_t{positions} * call.indexSize : 0;
    if (mayReuse) {
        keep = &entries_[0];
        for (Entry& e : entries_) {
            if (e.lastUse != 0 && e.positions == positions && e.indexSize == call.indexSize &&
                e.baseVertex == call.baseVertex &&
                std::memcmp(e.indices.data(), call.indices, indexBytes) == 0) {
                e.lastUse = ++uses_;
                CountDrawPath(DrawPath::ReusedDedupe);
                return {e.unique.data(), e.slots.data(), e.uniqueCount};
            }
            if (e.lastUse < keep->lastUse)
                keep = &e; // the least recently used (or an empty one)
        }
    }
    const uint32_t count = Compute(call, positions);
    const DrawVertices found = {unique_.data(), slots_.data(), count};
    if (keep) {
        keep->indices.assign(call.indices, call.indices + indexBytes);
        keep->baseVertex = call.baseVertex;
        keep->indexSize = call.indexSize;
        keep->positions = positions;
        keep->uniqueCount = count;
        keep->slots.assign(found.slots, found.slots + positions);
        keep->unique.assign(found.unique, found.unique + count);
        keep->lastUse = ++uses_;
    }
    return found;
}

// The vertex index of each of the draw's `positions`, then each distinct
// vertex once in first-use order (into unique_) and each position's slot
// among them (slots_). Returns how many there are.
uint32_t VertexDedupe::Compute(const DrawCall& call, uint32_t positions) {
    // Vertex indices of the draw, and each distinct vertex once.
    int64_t* drawVertices = Grow(drawVertices_, positions);
    if (call.indexSize == 0) {
        for (uint32_t i = 0; i < positions; ++i)
            drawVertices[i] = static_cast<int64_t>(call.firstVertex) + i;
    } else {
        // Positions beyond the index data read as zeros (vertex -1).
        uint32_t indexed = static_cast<uint32_t>(std::min<size_t>(positions, call.indexCount));
        if (call.indexSize == 2)
            ReadIndices<uint16_t>(call, indexed, drawVertices);
        else
            ReadIndices<uint32_t>(call, indexed, drawVertices);
        std::fill(drawVertices + indexed, drawVertices + positions, int64_t{-1});
    }
    // A flat table when the indices span a small range, a hash map otherwise.
    int64_t* unique = Grow(unique_, positions);
    uint32_t uniqueCount = 0;
    uint32_t* drawSlots = Grow(slots_, positions);
    int64_t lo = drawVertices[0], hi = drawVertices[0];
    for (uint32_t i = 1; i < positions; ++i) {
        lo = std::min(lo, drawVertices[i]);
        hi = std::max(hi, drawVertices[i]);
    }
    if (hi - lo < 4 * static_cast<int64_t>(positions) + 1024) {
        flatSlots_.assign(static_cast<size_t>(hi - lo + 1), UINT32_MAX);
        // Without a branch on whether a vertex is new (which the index data
        // makes unpredictable): the vertex is written at the next free slot
        // every time, and the count moves on only when it was new.
        for (uint32_t i = 0; i < positions; ++i) {
            // A used slot is below the count, an unused one UINT32_MAX.
            uint32_t& slot = flatSlots_[static_cast<size_t>(drawVertices[i] - lo)];
            uint32_t s = std::min(slot, uniqueCount);
            slot = s;
            unique[uniqueCount] = drawVertices[i];
            uniqueCount += s == uniqueCount;
            drawSlots[i] = s;
        }
    } else {
        slotOf_.clear();
        for (uint32_t i = 0; i < positions; ++i) {
            auto [it, inserted] = slotOf_.emplace(drawVertices[i], uniqueCount);
            if (inserted)
                unique[uniqueCount++] = drawVertices[i];
            drawSlots[i] = it->second;
        }
    }
    return uniqueCount;
}

} // namespace rb::d3d9::soft
