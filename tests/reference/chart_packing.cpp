// Places charts on a texture map (see chart_packing.h).
//
// A skyline packer: the tallest chart first, each at the lowest place along
// the map's current upper outline (leftmost among equals). Every chart is
// grown by the gutter on its right and lower side and the map's free area
// starts `gutter` texels in, so two charts are always `gutter` apart.
#include "tests/reference/chart_packing.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

int Texels(double size, double scale) {
    return std::max(2, (int)std::ceil(size * scale - 1e-9));
}

bool TryPack(const std::vector<ChartSize>& sizes, double scale, int mapSize, int gutter,
             std::vector<Chart>* charts) {
    charts->assign(sizes.size(), Chart{});
    std::vector<size_t> order(sizes.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return Texels(sizes[a].height, scale) > Texels(sizes[b].height, scale);
    });
    std::vector<int> skyline(mapSize, gutter);
    for (size_t index : order) {
        Chart& chart = (*charts)[index];
        chart.width = Texels(sizes[index].width, scale);
        chart.height = Texels(sizes[index].height, scale);
        const int w = chart.width + gutter, h = chart.height + gutter;
        int bestX = -1, bestY = mapSize;
        for (int x = gutter; x + w <= mapSize; x++) {
            const int y = *std::max_element(skyline.begin() + x, skyline.begin() + x + w);
            if (y < bestY) {
                bestX = x;
                bestY = y;
            }
        }
        if (bestX < 0 || bestY + h > mapSize) {
            return false;
        }
        chart.column = bestX;
        chart.row = bestY;
        std::fill(skyline.begin() + bestX, skyline.begin() + bestX + w, bestY + h);
    }
    return true;
}

} // namespace

bool PackCharts(const std::vector<ChartSize>& sizes, int mapSize, int gutter,
                std::vector<Chart>* charts) {
    double largest = 0.0;
    for (const ChartSize& size : sizes) {
        largest = std::max({largest, size.width, size.height});
    }
    if (largest <= 0.0) {
        return false;
    }
    // Bisect the scale between one that fits (a 2-texel chart each) and one
    // that cannot (the largest chart as wide as the map).
    double fits = 1e-9, fails = mapSize / largest;
    if (!TryPack(sizes, fits, mapSize, gutter, charts)) {
        return false;
    }
    for (int i = 0; i < 40; i++) {
        const double mid = 0.5 * (fits + fails);
        (TryPack(sizes, mid, mapSize, gutter, charts) ? fits : fails) = mid;
    }
    return TryPack(sizes, fits, mapSize, gutter, charts);
}
