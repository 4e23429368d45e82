// Padding around the charts of a baked map (see chart_padding.h).
#include "app/bake/chart_padding.h"

#include <cmath>

namespace {

// Grows the covered area of an image outwards, one ring per step, giving each new texel the mean
// of its filled neighbours. CoverageMask derives the starting mask from the normals, and both
// PadCharts overloads run the same Pad template on their own pixel type. The type of the second
// argument selects the FromMean overload and its value is not used: 8-bit means are clamped to 0
// to 255 and rounded, floats pass unchanged.
uint8_t FromMean(float mean, uint8_t) {
    return (uint8_t)std::lround(std::fmin(std::fmax(mean, 0.0f), 255.0f));
}
float FromMean(float mean, float) {
    return mean;
}

template <typename Image>
void Pad(Image* image, const std::vector<uint8_t>& covered, int rings) {
    const int width = image->width;
    const int height = image->height;
    // Indexed by texel below, so the mask must have width times height entries.
    std::vector<uint8_t> filled(covered.size());
    for (size_t i = 0; i < covered.size(); i++) {
        filled[i] = covered[i] != 0;
    }
    std::vector<size_t> ring;
    for (int step = 0; step < rings; step++) {
        // Which texels this ring fills is decided before any of them is
        // written, so a ring reads only the texels filled before it.
        ring.clear();
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                const size_t texel = (size_t)y * width + x;
                if (filled[texel]) {
                    continue;
                }
                float sum[3] = {0.0f, 0.0f, 0.0f};
                int count = 0;
                // The centre needs no exception, as it is itself unfilled and gets skipped. Texels
                // at the image border simply have fewer neighbours; nothing wraps around.
                for (int dy = -1; dy <= 1; dy++) {
                    for (int dx = -1; dx <= 1; dx++) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= width || ny >= height) {
                            continue;
                        }
                        const size_t neighbour = (size_t)ny * width + nx;
                        if (!filled[neighbour]) {
                            continue;
                        }
                        for (int c = 0; c < 3; c++) {
                            sum[c] += (float)image->rgb[neighbour * 3 + c];
                        }
                        count++;
                    }
                }
                if (count > 0) {
                    // The colour is stored at once, but the texel stays marked unfilled until the
                    // scan ends, so its neighbours in the same scan do not read it. In an 8-bit
                    // image, neighbours of 10 and 13 give 11.5, stored as 12.
                    ring.push_back(texel);
                    for (int c = 0; c < 3; c++) {
                        image->rgb[texel * 3 + c] =
                            FromMean(sum[c] / (float)count, image->rgb[texel * 3 + c]);
                    }
                }
            }
        }
        // An empty ring means that the image is full or had no covered texel, so more steps would
        // change nothing.
        if (ring.empty()) {
            break;
        }
        for (size_t texel : ring) {
            filled[texel] = 1;
        }
    }
}

} // namespace

std::vector<uint8_t> CoverageMask(const RgbImageF& normal) {
    std::vector<uint8_t> mask((size_t)normal.width * normal.height, 0);
    for (size_t i = 0; i < mask.size(); i++) {
        const float* n = &normal.rgb[i * 3];
        // The comparison is exact: a tiny normal still counts as covered, and negative zero counts
        // as empty.
        mask[i] = n[0] != 0.0f || n[1] != 0.0f || n[2] != 0.0f;
    }
    return mask;
}

void PadCharts(RgbImageF* image, const std::vector<uint8_t>& covered, int rings) {
    Pad(image, covered, rings);
}

void PadCharts(RgbImage8* image, const std::vector<uint8_t>& covered, int rings) {
    Pad(image, covered, rings);
}
