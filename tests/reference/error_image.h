// A picture of where a baked map is wrong.
#pragma once

#include "app/bake/map_images.h"
#include "tests/reference/texel_map.h"

// Per texel with a value in both maps: red where the bake is too bright,
// blue where too dark, full at an error of `fullScale` or more, black where
// it is right; texels without a value are mid grey.
RgbImage8 ErrorImage(const TexelMap& baked, const TexelMap& expected, double fullScale = 0.1);
