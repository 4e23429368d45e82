// The baked maps made ready for their files: padding around the charts and
// the encodings that carry coverage.
//
//   PadBakeMaps          pads the display and radiance maps (the position
//                        and normal maps stay as captured)
//   EncodeDisplayPicture the display map as a PNG: RGB, or RGBA with the
//                        coverage as alpha (255 on the charts, 0 elsewhere);
//                        8 bits from the display map, or 16 bits from the
//                        radiance map (value * 65535)
//   EncodeMaskPicture    the coverage as an 8-bit grey PNG, 255 on the charts
//   EncodeMapsExr        every map in one OpenEXR file (exr_file.h)
// Coverage comes from the captured normals (chart_padding.h).
#pragma once

#include "app/bake/bake_outputs.h"

#include <cstdint>
#include <string>
#include <vector>

void PadBakeMaps(BakeResult* result, int rings);

bool EncodeDisplayPicture(const BakeResult& result, bool alpha, bool sixteenBit,
                          std::vector<uint8_t>* bytes, std::string* error);
bool EncodeMaskPicture(const BakeResult& result, std::vector<uint8_t>* bytes, std::string* error);
bool EncodeMapsExr(const BakeResult& result, std::vector<uint8_t>* bytes, std::string* error);
