// How far a baked map is from an expected one, over the texels both have.
#pragma once

#include "tests/reference/texel_map.h"

#include <string>

struct AccuracyStats {
    int texels = 0;       // texels compared
    double rms = 0.0;     // root mean square of baked - expected
    double mean = 0.0;    // mean of baked - expected (positive: too bright)
    double meanAbs = 0.0; // mean of |baked - expected|
    double p99 = 0.0;     // 99th percentile of |baked - expected|
    double maxAbs = 0.0;  // the largest |baked - expected| ...
    int maxColumn = -1;   // ... and its texel
    int maxRow = -1;
};

// Compares every texel where both maps (of the same size) have a value.
AccuracyStats CompareMaps(const TexelMap& baked, const TexelMap& expected);

// One line: "texels 40960  rms 0.0123  mean +0.0012  mean|e| 0.0089
// p99 0.0456  max 0.2345 at (12, 34)".
std::string FormatAccuracy(const AccuracyStats& stats);
