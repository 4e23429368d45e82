// The draw's distinct vertices: each vertex the draw's positions name,
// once, in first-use order, and the slot of each position among them, so
// that the vertex stage runs once per vertex however many triangles share
// it.
//
// Two ways, tried in this order:
//   reused    a large indexed draw whose index bytes (and base vertex) one
//             of the last few draws had takes that draw's result: they
//             decide it alone, and a model is drawn with the same index
//             data frame after frame (fast paths only);
//   computed  from the index data, through a flat table when the indices
//             span a small range, a hash map otherwise.
#pragma once

#include "platform/d3d9/soft/pipeline.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace rb::d3d9::soft {

// What VertexDedupe::Find gives; valid until its next call.
struct DrawVertices {
    const int64_t* unique = nullptr; // vertex index of each distinct vertex
    const uint32_t* slots = nullptr; // slot in `unique` of each of the draw's positions
    uint32_t count = 0;              // distinct vertices (at least 1 for a position)
};

class VertexDedupe {
public:
    // The distinct vertices of the first `positions` positions of the call.
    DrawVertices Find(const DrawCall& call, uint32_t positions);

private:
    // An indexed draw's result, kept with the index data it came from.
    struct Entry {
        std::vector<uint8_t> indices; // the draw's index bytes
        int64_t baseVertex = 0;
        uint32_t indexSize = 0;
        uint32_t positions = 0;
        uint32_t uniqueCount = 0;
        std::vector<uint32_t> slots;
        std::vector<int64_t> unique;
        uint64_t lastUse = 0; // 0: empty
    };
    // Kept for draws of kReusedPositions to kReusedPositionsMax positions,
    // the last kEntries index sets (the subsets of a model and the few
    // other meshes of a frame). An entry holds at most 16 bytes a position
    // (the indices, the slots and the distinct vertices), 16 MB at the
    // bound; a model of 350,000 triangles drawn from every texel of a bake
    // still takes its dedupe from here instead of working it out again per
    // view.
    static constexpr uint32_t kEntries = 4;
    static constexpr uint32_t kReusedPositions = 256;
    static constexpr uint32_t kReusedPositionsMax = 1u << 20;
    static bool MayReuse(const DrawCall& call, uint32_t positions);

    uint32_t Compute(const DrawCall& call, uint32_t positions);

    Entry entries_[kEntries];
    uint64_t uses_ = 0;
    std::vector<int64_t> drawVertices_; // vertex index of each position (grown only)
    std::vector<uint32_t> slots_;       // slot of each position (grown only)
    std::vector<int64_t> unique_;       // distinct vertices, in first-use order (grown only)
    std::unordered_map<int64_t, uint32_t> slotOf_;
    std::vector<uint32_t> flatSlots_;
};

} // namespace rb::d3d9::soft
