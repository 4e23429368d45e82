// Writing a finished bake's files: content, all or nothing, covered texels.
#include "app/bake/bake_outputs.h"

#include "tests/bake/image_readers.h"
#include "tests/bake/png_raw.h"
#include "tests/bake/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::HasSubstr;

// A small result whose four maps all differ.
BakeResult SmallResult() {
    BakeResult result;
    result.display = {2, 2, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}};
    result.radiance = {2, 2, {0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 1, 1, 1, 1}};
    result.position = {2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    // Read in threes, the normals are (0, 0, 0), (0, 1, 0), (0, 0, 0) and (0, -1, 0): texels 1 and
    // 3 are covered, 0 and 2 are not. The negative one must count as covered too.
    result.normal = {2, 2, {0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0}};
    return result;
}

std::vector<OutputFile> AllOutputs(const TempFolder& folder) {
    BakeOptions options;
    options.outFile = folder / "lit.png";
    // The prefix stands for three files, maps-position.pfm, maps-normal.pfm and maps-radiance.pfm,
    // next to the picture.
    options.floatPrefix = folder / "maps";
    return RequestedOutputs(options);
}

bool NotInterrupted() {
    return false;
}
bool Interrupted() {
    return true;
}

TEST(BakeOutputs, WritesEveryMapWithItsContent) {
    TempFolder folder;
    const BakeResult result = SmallResult();
    std::string error;
    ASSERT_TRUE(WriteBakeOutputs(result, AllOutputs(folder), false, NotInterrupted, &error))
        << error;
    // The whole set of names is compared, so a staging file left behind would fail here as well.
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"lit.png", "maps-normal.pfm",
                                                     "maps-position.pfm", "maps-radiance.pfm"}));

    // The picture's colours, and the coverage of the normal map as alpha.
    const RawPng png = DecodeRawPng(ReadBytes(folder / "lit.png"));
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.channels, 4);
    for (size_t i = 0; i < 4; i++) {
        for (size_t c = 0; c < 3; c++) {
            EXPECT_EQ(png.samples[i * 4 + c], result.display.rgb[i * 3 + c]) << i;
        }
        // Texels 1 and 3 have the nonzero normals of SmallResult, so they are opaque and the other
        // two transparent.
        EXPECT_EQ(png.samples[i * 4 + 3], i == 1 || i == 3 ? 255 : 0) << i;
    }
    const struct {
        const char* name;
        const RgbImageF& image;
    } maps[] = {{"maps-position.pfm", result.position},
                {"maps-normal.pfm", result.normal},
                {"maps-radiance.pfm", result.radiance}};
    for (const auto& map : maps) {
        const DecodedPfm pfm = DecodePfm(ReadBytes(folder / map.name));
        ASSERT_TRUE(pfm.ok) << map.name;
        // PFM holds 32-bit floats, so the values must come back exactly, without a tolerance.
        EXPECT_EQ(pfm.rgb, map.image.rgb) << map.name;
    }
}

TEST(BakeOutputs, AFailureWritesNoFileAtAll) {
    TempFolder folder;
    WriteText(folder / "maps-normal.pfm", "old");
    std::string error;

    // One target in the way: nothing is renamed, the old file stays.
    EXPECT_FALSE(WriteBakeOutputs(SmallResult(), AllOutputs(folder), false, nullptr, &error));
    EXPECT_THAT(error, HasSubstr("maps-normal.pfm' exists"));
    // The other three targets were free, yet none of them may appear beside the old file.
    EXPECT_EQ(folder.Names(), std::set<std::string>{"maps-normal.pfm"});
    EXPECT_EQ(ReadText(folder / "maps-normal.pfm"), "old");

    // One target that cannot be written at all.
    std::vector<OutputFile> outputs = AllOutputs(folder);
    // Index 2 is the normal map, so the picture and the position map come before the output that
    // fails. Force is on, so the old file cannot be what stops the write.
    outputs[2].path = folder / "gone/maps-normal.pfm";
    EXPECT_FALSE(WriteBakeOutputs(SmallResult(), outputs, true, nullptr, &error));
    EXPECT_THAT(error, HasSubstr("gone/maps-normal.pfm"));
    EXPECT_EQ(folder.Names(), std::set<std::string>{"maps-normal.pfm"});

    // Interrupted after staging.
    EXPECT_FALSE(WriteBakeOutputs(SmallResult(), AllOutputs(folder), true, Interrupted, &error));
    // Force is on again, which leaves the callback as the only reason to stop.
    EXPECT_THAT(error, HasSubstr("interrupted"));
    EXPECT_EQ(folder.Names(), std::set<std::string>{"maps-normal.pfm"});
    EXPECT_EQ(ReadText(folder / "maps-normal.pfm"), "old");
}

TEST(BakeOutputs, ForceReplacesExistingFiles) {
    TempFolder folder;
    WriteText(folder / "lit.png", "old");
    std::string error;
    ASSERT_TRUE(WriteBakeOutputs(SmallResult(), AllOutputs(folder), true, nullptr, &error))
        << error;
    // The text "old" is no PNG, so a successful decode shows that the file was replaced.
    EXPECT_TRUE(DecodePng(ReadBytes(folder / "lit.png")).ok);
    EXPECT_EQ(folder.Names().size(), 4u);
}

TEST(BakeOutputs, CoveredTexelsHaveANonZeroNormal) {
    EXPECT_EQ(CountCoveredTexels(SmallResult().normal), 2);
    // Negative zero compares equal to zero, so this texel stays uncovered.
    EXPECT_EQ(CountCoveredTexels(RgbImageF{1, 1, {0, 0, -0.0f}}), 0);
    // The square of 1e-30 underflows to zero in a float, so a test on the squared length would
    // lose this texel.
    EXPECT_EQ(CountCoveredTexels(RgbImageF{1, 1, {0, 0, 1e-30f}}), 1);
}

} // namespace
