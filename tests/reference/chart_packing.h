// Places rectangular charts on a square texture map, on texel boundaries,
// with a gutter of empty texels around every chart.
#pragma once

#include <vector>

struct Chart {
    int column = 0, row = 0;   // the chart's first texel
    int width = 0, height = 0; // in texels
};

// Chart sizes in model units: each chart gets ceil(size * scale) texels a
// side (at least 2), at the largest scale for which all of them fit on the
// `mapSize`-texel map with `gutter` empty texels between any two charts and
// between a chart and the map's edge. False when not even the smallest charts
// fit.
struct ChartSize {
    double width, height;
};
bool PackCharts(const std::vector<ChartSize>& sizes, int mapSize, int gutter,
                std::vector<Chart>* charts);
