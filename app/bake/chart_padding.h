// Padding around the charts of a baked map.
//
// A texel is covered when the capture put a surface on it (its captured
// normal is not zero). Around the charts the map is empty, and a renderer
// that samples the map bilinearly, or from a mip level, at a chart's border
// blends that emptiness in: a dark seam. Padding fills the empty texels near
// each chart from the chart itself, ring by ring: in each ring every empty
// texel with a filled neighbour (of its eight) takes the mean of those
// neighbours, so that after N rings every texel within N texels of a chart
// holds a value continued from it. Covered texels are never changed; where
// two charts' rings meet, a texel takes the mean of both.
#pragma once

#include "app/bake/map_images.h"

#include <cstdint>
#include <vector>

// 1 for each texel whose normal is not (0, 0, 0), else 0; rows top down.
std::vector<uint8_t> CoverageMask(const RgbImageF& normal);

// Pads `image` (the size of `covered`) by `rings` texels around its covered
// texels. Texels farther away keep their values.
void PadCharts(RgbImageF* image, const std::vector<uint8_t>& covered, int rings);
void PadCharts(RgbImage8* image, const std::vector<uint8_t>& covered, int rings);
