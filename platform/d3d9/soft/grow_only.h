// Scratch arrays of the draw loop that only grow.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace rb::d3d9::soft {

// Makes `v` hold at least `n` elements without ever shrinking it: vertex
// arrays are large (192 bytes a vertex) and draws of a few vertices
// alternate with draws of thousands, so resizing would clear the whole
// array again at every large draw.
template <typename T>
T* Grow(std::vector<T>& v, size_t n) {
    if (v.size() < n)
        v.resize(std::max(n, 2 * v.size()));
    return v.data();
}

} // namespace rb::d3d9::soft
