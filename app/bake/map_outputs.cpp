// The baked maps made ready for their files (see map_outputs.h).
#include "app/bake/map_outputs.h"

#include "app/bake/chart_padding.h"
#include "app/bake/exr_file.h"
#include "app/bake/png_picture.h"

#include <algorithm>
#include <cmath>

// The mask is taken from the normals, which are not padded, so an alpha channel or mask encoded
// afterwards still marks the charts alone. Zero or negative rings leave the maps untouched.
void PadBakeMaps(BakeResult* result, int rings) {
    if (rings <= 0) {
        return;
    }
    const std::vector<uint8_t> covered = CoverageMask(result->normal);
    PadCharts(&result->display, covered, rings);
    PadCharts(&result->radiance, covered, rings);
}

bool EncodeDisplayPicture(const BakeResult& result, bool alpha, bool sixteenBit,
                          std::vector<uint8_t>* bytes, std::string* error) {
    // Plain 8-bit RGB needs neither the mask nor wider samples, so the display map is encoded
    // directly.
    if (!alpha && !sixteenBit) {
        return EncodePng(result.display, bytes, error);
    }
    const std::vector<uint8_t> covered = CoverageMask(result.normal);
    PngPicture picture;
    picture.width = result.display.width;
    picture.height = result.display.height;
    picture.channels = alpha ? 4 : 3;
    picture.bits = sixteenBit ? 16 : 8;
    // Full opacity is the largest value of the chosen bit depth.
    const uint16_t opaque = sixteenBit ? 65535 : 255;
    const size_t texels = (size_t)picture.width * picture.height;
    picture.samples.resize(texels * picture.channels);
    for (size_t i = 0; i < texels; i++) {
        uint16_t* out = &picture.samples[i * picture.channels];
        for (int c = 0; c < 3; c++) {
            if (sixteenBit) {
                // Clamping first keeps the product within 16 bits: 1.7 is stored as 65535.
                // Rounding goes to the nearest step, so 0.5 gives 32767.5 and is stored as 32768.
                const float v = std::clamp(result.radiance.rgb[i * 3 + c], 0.0f, 1.0f);
                out[c] = (uint16_t)std::lround(v * 65535.0f);
            } else {
                // At 8 bits the display map's bytes are stored unscaled, even though the samples
                // are 16-bit integers.
                out[c] = result.display.rgb[i * 3 + c];
            }
        }
        if (alpha) {
            out[3] = covered[i] ? opaque : 0;
        }
    }
    return EncodePngPicture(picture, bytes, error);
}

bool EncodeMaskPicture(const BakeResult& result, std::vector<uint8_t>* bytes, std::string* error) {
    const std::vector<uint8_t> covered = CoverageMask(result.normal);
    PngPicture picture;
    picture.width = result.normal.width;
    picture.height = result.normal.height;
    picture.channels = 1;
    picture.samples.resize(covered.size());
    for (size_t i = 0; i < covered.size(); i++) {
        picture.samples[i] = covered[i] ? 255 : 0;
    }
    return EncodePngPicture(picture, bytes, error);
}

// ExrMaps only borrows its maps, so the local mask must stay alive until EncodeExr returns.
bool EncodeMapsExr(const BakeResult& result, std::vector<uint8_t>* bytes, std::string* error) {
    const std::vector<uint8_t> covered = CoverageMask(result.normal);
    ExrMaps maps;
    maps.radiance = &result.radiance;
    maps.coverage = &covered;
    maps.position = &result.position;
    maps.normal = &result.normal;
    return EncodeExr(maps, bytes, error);
}
