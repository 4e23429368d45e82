// Padding around the charts: how far it reaches, what it fills in, and that
// it never changes a covered texel, on thin charts and on charts that touch.
#include "app/bake/chart_padding.h"
#include "app/bake/map_outputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kSize = 20;
constexpr float kEmpty = -1.0f; // what the empty texels hold before padding

// A map with three charts: a line one texel wide (column 3, rows 2 to 13,
// value 0.25), and two blocks that touch (columns 8 to 11 at 0.5 and 12 to
// 14 at 0.75, rows 4 to 7), plus a single texel at (17, 16) of 1.0.
struct Fixture {
    RgbImageF image{kSize, kSize, std::vector<float>(kSize* kSize * 3, kEmpty)};
    std::vector<uint8_t> covered = std::vector<uint8_t>(kSize * kSize, 0);

    Fixture() {
        for (int r = 2; r <= 13; r++) {
            Set(3, r, 0.25f);
        }
        for (int r = 4; r <= 7; r++) {
            for (int c = 8; c <= 14; c++) {
                Set(c, r, c <= 11 ? 0.5f : 0.75f);
            }
        }
        Set(17, 16, 1.0f);
    }
    void Set(int c, int r, float value) {
        covered[r * kSize + c] = 1;
        for (int k = 0; k < 3; k++) {
            image.rgb[(r * kSize + c) * 3 + k] = value;
        }
    }
    // Texels from (c, r) to the nearest covered one, counting diagonal steps
    // as one.
    int Distance(int c, int r) const {
        int best = 1 << 20;
        for (int y = 0; y < kSize; y++) {
            for (int x = 0; x < kSize; x++) {
                if (covered[y * kSize + x]) {
                    best = std::min(best, std::max(std::abs(x - c), std::abs(y - r)));
                }
            }
        }
        return best;
    }
};

TEST(ChartPadding, FillsExactlyTheRingsAskedForAndNeverACoveredTexel) {
    for (int rings : {0, 1, 2, 4, 7}) {
        SCOPED_TRACE("rings " + std::to_string(rings));
        const Fixture fixture;
        RgbImageF padded = fixture.image;
        PadCharts(&padded, fixture.covered, rings);
        for (int r = 0; r < kSize; r++) {
            for (int c = 0; c < kSize; c++) {
                const size_t i = (size_t)(r * kSize + c) * 3;
                const int distance = fixture.Distance(c, r);
                if (distance == 0) {
                    ASSERT_EQ(padded.rgb[i], fixture.image.rgb[i]) << c << ", " << r;
                } else if (distance <= rings) {
                    // Continued from the charts: within their values.
                    ASSERT_GE(padded.rgb[i], 0.25f) << c << ", " << r;
                    ASSERT_LE(padded.rgb[i], 1.0f) << c << ", " << r;
                } else {
                    ASSERT_EQ(padded.rgb[i], kEmpty) << c << ", " << r;
                }
            }
        }
    }
}

TEST(ChartPadding, ContinuesEachChartAndMixesWhereTwoMeet) {
    const Fixture fixture;
    RgbImageF padded = fixture.image;
    PadCharts(&padded, fixture.covered, 4);
    auto at = [&](int c, int r) { return padded.rgb[(r * kSize + c) * 3]; };
    // Beside the thin chart and beyond its end: its own value.
    EXPECT_EQ(at(2, 8), 0.25f);
    EXPECT_EQ(at(0, 8), 0.25f);
    EXPECT_EQ(at(3, 17), 0.25f);
    // Above the touching blocks: each block's value where it alone is
    // near, a mean of both above the seam between them.
    EXPECT_EQ(at(8, 3), 0.5f);
    EXPECT_EQ(at(14, 2), 0.75f);
    EXPECT_GT(at(11, 3), 0.5f);
    EXPECT_LT(at(11, 3), 0.75f);
    // The seam itself is covered on both sides and stays as it was.
    EXPECT_EQ(at(11, 5), 0.5f);
    EXPECT_EQ(at(12, 5), 0.75f);
    // The lone texel's rings.
    EXPECT_EQ(at(19, 19), 1.0f);
    EXPECT_EQ(at(16, 15), 1.0f);
}

TEST(ChartPadding, EightBitMapsRoundTheMean) {
    RgbImage8 image{3, 1, {10, 20, 30, 0, 0, 0, 11, 21, 31}};
    PadCharts(&image, {1, 0, 1}, 2);
    EXPECT_EQ(image.rgb, (std::vector<uint8_t>{10, 20, 30, 11, 21, 31, 11, 21, 31}));
}

TEST(ChartPadding, CoverageComesFromTheCapturedNormals) {
    const RgbImageF normal{3, 1, {0, 0, 0, 0, -1, 0, 0, 0, 1e-30f}};
    EXPECT_EQ(CoverageMask(normal), (std::vector<uint8_t>{0, 1, 1}));
}

// The tool pads the maps that hold light; the capture stays as it was.
TEST(ChartPadding, BakeMapsPadTheLightOnly) {
    BakeResult result;
    result.display = {2, 1, {200, 100, 50, 0, 0, 0}};
    result.radiance = {2, 1, {0.5f, 0.25f, 0.125f, 0, 0, 0}};
    result.position = {2, 1, {1, 2, 3, 0, 0, 0}};
    result.normal = {2, 1, {0, 1, 0, 0, 0, 0}};
    BakeResult padded = result;
    PadBakeMaps(&padded, 1);
    EXPECT_EQ(padded.display.rgb, (std::vector<uint8_t>{200, 100, 50, 200, 100, 50}));
    EXPECT_EQ(padded.radiance.rgb, (std::vector<float>{0.5f, 0.25f, 0.125f, 0.5f, 0.25f, 0.125f}));
    EXPECT_EQ(padded.position.rgb, result.position.rgb);
    EXPECT_EQ(padded.normal.rgb, result.normal.rgb);
    PadBakeMaps(&result, 0);
    EXPECT_EQ(result.display.rgb[3], 0);
}

} // namespace
