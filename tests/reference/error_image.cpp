// A picture of where a baked map is wrong (see error_image.h).
#include "tests/reference/error_image.h"

#include <algorithm>
#include <cmath>

// Starts from an all-grey picture and overwrites each texel that both maps have, so skipped texels
// keep the grey. The expected map sets the size, which the baked map must share.
RgbImage8 ErrorImage(const TexelMap& baked, const TexelMap& expected, double fullScale) {
    RgbImage8 image{expected.width, expected.height,
                    std::vector<uint8_t>((size_t)expected.width * expected.height * 3, 128)};
    for (int row = 0; row < expected.height; row++) {
        for (int column = 0; column < expected.width; column++) {
            if (!baked.Has(column, row) || !expected.Has(column, row)) {
                continue;
            }
            const double e = (double)baked.At(column, row) - expected.At(column, row);
            // Clamping before scaling keeps the value within a byte: with a full scale of 0.1, an
            // error of 0.05 gives about 128 and one of 0.3 gives 255.
            const auto level =
                (uint8_t)std::lround(255.0 * std::min(1.0, std::fabs(e) / fullScale));
            uint8_t* out = &image.rgb[((size_t)row * expected.width + column) * 3];
            out[0] = e > 0.0 ? level : 0;
            out[1] = 0;
            out[2] = e < 0.0 ? level : 0;
        }
    }
    return image;
}
