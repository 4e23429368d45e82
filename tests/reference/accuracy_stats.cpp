// How far a baked map is from an expected one (see accuracy_stats.h).
#include "tests/reference/accuracy_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// A single pass gathers running sums and a list of absolute errors, from which the statistics are
// derived at the end; the formatter then turns them into one line of text. The loop bounds come
// from the expected map, so the baked map must have the same size. With no shared texel the
// defaults stay, including the position (-1, -1).
AccuracyStats CompareMaps(const TexelMap& baked, const TexelMap& expected) {
    AccuracyStats stats;
    std::vector<double> errors;
    double sum = 0.0, sumAbs = 0.0, sumSquares = 0.0;
    for (int row = 0; row < expected.height; row++) {
        for (int column = 0; column < expected.width; column++) {
            if (!baked.Has(column, row) || !expected.Has(column, row)) {
                continue;
            }
            const double e = (double)baked.At(column, row) - expected.At(column, row);
            sum += e;
            sumAbs += std::fabs(e);
            sumSquares += e * e;
            errors.push_back(std::fabs(e));
            // The negative column means no texel has been taken yet, so the first is recorded even
            // when its error is 0; among equal errors the earliest in row order stays.
            if (stats.maxColumn < 0 || std::fabs(e) > stats.maxAbs) {
                stats.maxAbs = std::fabs(e);
                stats.maxColumn = column;
                stats.maxRow = row;
            }
        }
    }
    stats.texels = (int)errors.size();
    if (errors.empty()) {
        return stats;
    }
    stats.mean = sum / errors.size();
    stats.meanAbs = sumAbs / errors.size();
    stats.rms = std::sqrt(sumSquares / errors.size());
    // The nearest-rank percentile: the smallest error that at least 99% of
    // the texels do not exceed.
    const size_t rank = (size_t)std::ceil(0.99 * errors.size()) - 1;
    // The rank counts from zero: 197 errors give ceil(195.03) - 1 = 195, the 196th smallest.
    std::nth_element(errors.begin(), errors.begin() + rank, errors.end());
    stats.p99 = errors[rank];
    return stats;
}

std::string FormatAccuracy(const AccuracyStats& stats) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "texels %d  rms %.4f  mean %+.4f  mean|e| %.4f  p99 %.4f  max %.4f at (%d, %d)",
                  stats.texels, stats.rms, stats.mean, stats.meanAbs, stats.p99, stats.maxAbs,
                  stats.maxColumn, stats.maxRow);
    return line;
}
