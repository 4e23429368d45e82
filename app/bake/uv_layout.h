// How a model's texture layout lands on the map, before the bake.
//
// Every triangle is rasterised in texture space at the texel centres of the
// map, as the capture pass places them: texel (c, r) is claimed by a triangle
// whose (u, v) * size covers the point (c + 0.5, r + 0.5). A centre on an
// edge follows the top-left fill rule, so that two triangles sharing an edge
// never both claim it. What lies outside the unit square is clipped away.
//
// The counts tell the user what a baker cannot repair: texels claimed by two
// or more triangles (overlapping or mirrored charts: those texels can hold
// only one surface's light) and triangles that leave the unit square (their
// parts outside get no texels). A layout that claims no texel at all leaves
// nothing to bake.
//
// Rows are counted with a difference array per row: the cost is the number
// of rows each triangle spans, not its area, so a model whose every face
// spans the whole square stays quick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct UvPoint {
    float u = 0.0f;
    float v = 0.0f;
};

struct UvLayout {
    int size = 0;                 // texels a side
    std::vector<uint16_t> claims; // per texel, rows top down: triangles claiming it (saturated)
    int claimedTexels = 0;        // claimed at least once
    int claimedTwice = 0;         // claimed by two or more triangles
    size_t trianglesOutside = 0;  // a corner outside [0, 1]^2 (or not a number)
};

// `uvs` per vertex, `indices` three per triangle (indices past the end are
// skipped as a triangle outside).
UvLayout AnalyseUvLayout(const std::vector<UvPoint>& uvs, const std::vector<uint32_t>& indices,
                         int size);
