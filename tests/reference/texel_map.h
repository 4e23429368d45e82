// One value per texel of a baked map, and the covered texels of a capture.
#pragma once

#include "app/bake/map_images.h"

#include <cmath>
#include <limits>
#include <vector>

// Rows top down, as the baked images; NaN marks a texel without a value.
struct TexelMap {
    int width = 0;
    int height = 0;
    std::vector<float> values;

    TexelMap() = default;
    TexelMap(int width, int height)
        : width(width), height(height),
          values((size_t)width * height, std::numeric_limits<float>::quiet_NaN()) {}

    float& At(int column, int row) { return values[(size_t)row * width + column]; }
    float At(int column, int row) const { return values[(size_t)row * width + column]; }
    bool Has(int column, int row) const { return !std::isnan(At(column, row)); }
};

// A texel is covered when the capture wrote a normal there: the capture
// clears its maps to zero, and every surface normal has a length.
inline bool IsCovered(const RgbImageF& normal, size_t texel) {
    const float* n = &normal.rgb[texel * 3];
    return n[0] != 0.0f || n[1] != 0.0f || n[2] != 0.0f;
}

// The red channel of `image` at the covered texels of `normal` (of the same
// size), NaN elsewhere.
inline TexelMap CoveredRed(const RgbImageF& image, const RgbImageF& normal) {
    TexelMap map(image.width, image.height);
    for (size_t i = 0; i < map.values.size(); i++) {
        if (IsCovered(normal, i)) {
            map.values[i] = image.rgb[i * 3];
        }
    }
    return map;
}
