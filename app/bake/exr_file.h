// The baked maps as one OpenEXR file.
//
// One part, 32-bit float channels, rows top down (the file's data window
// starts at the top-left texel), ZIP compression (lossless):
//   R, G, B, A                      the radiance map; A is the coverage
//                                   (1 on the charts, 0 elsewhere, also
//                                   where padding filled R, G, B)
//   position.X, position.Y, position.Z   the captured surface points
//   normal.X, normal.Y, normal.Z         the captured unit normals
// The position and normal layers hold the capture as it is: zero outside
// the charts.
#pragma once

#include "app/bake/map_images.h"

#include <cstdint>
#include <string>
#include <vector>

// The maps, all of one size, and the coverage mask of that size.
struct ExrMaps {
    const RgbImageF* radiance = nullptr;
    const std::vector<uint8_t>* coverage = nullptr;
    const RgbImageF* position = nullptr;
    const RgbImageF* normal = nullptr;
};

// False with a message in `error` when the library fails.
bool EncodeExr(const ExrMaps& maps, std::vector<uint8_t>* bytes, std::string* error);
