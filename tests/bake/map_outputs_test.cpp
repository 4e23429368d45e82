// The outputs that carry coverage: the picture with alpha or in 16 bits,
// the grey mask and the OpenEXR file, each written by the tool's staged
// writing and read back.
#include "app/bake/bake_outputs.h"

#include "tests/bake/exr_reader.h"
#include "tests/bake/png_raw.h"
#include "tests/bake/temp_folder.h"

#include <gtest/gtest.h>

namespace {

// Three texels: covered, empty (padded by hand to a colour), covered.
BakeResult SmallResult() {
    BakeResult result;
    result.display = {3, 1, {255, 128, 0, 64, 32, 16, 1, 2, 3}};
    // The first texel equals its display bytes over 255, but the others differ on purpose (0.25 is
    // not 64/255), so a test can tell which map a file was written from.
    result.radiance = {3, 1, {1.0f, 128 / 255.0f, 0, 0.25f, 0.125f, 1 / 16.0f, 0.5f, 0.5f, 0}};
    result.position = {3, 1, {1, 2, 3, 0, 0, 0, -4, 5.5f, 6}};
    // Coverage is read from here: the middle texel's zero normal marks it empty although its
    // display and radiance hold colour.
    result.normal = {3, 1, {0, 1, 0, 0, 0, 0, 0.6f, 0, 0.8f}};
    return result;
}

// Owned by the test and filled through a pointer, so the folder is still there when the files are
// read back after Write returns.
struct Written {
    TempFolder folder;
    std::string error;
    bool ok = false;
};

// Takes bare file names and places them in the test's folder. outFile is joined without a check,
// so each caller must set it.
void Write(const BakeOptions& given, Written* out) {
    BakeOptions options = given;
    options.outFile = out->folder / options.outFile;
    // An empty name means the output is not wanted. Joined to the folder it would no longer be
    // empty and would ask for a file.
    if (!options.maskFile.empty()) {
        options.maskFile = out->folder / options.maskFile;
    }
    if (!options.exrFile.empty()) {
        options.exrFile = out->folder / options.exrFile;
    }
    out->ok =
        WriteBakeOutputs(SmallResult(), RequestedOutputs(options), false, nullptr, &out->error);
}

// With no mask file named, coverage goes into the picture itself as a fourth channel, 255 or 0.
TEST(MapOutputs, ThePictureCarriesCoverageAsAlpha) {
    BakeOptions options;
    options.outFile = "map.png";
    Written written;
    Write(options, &written);
    ASSERT_TRUE(written.ok) << written.error;
    const RawPng png = DecodeRawPng(ReadBytes(written.folder / "map.png"));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.channels, 4);
    EXPECT_EQ(png.bits, 8);
    EXPECT_TRUE(png.srgb);
    // The empty texel keeps its padded colour under alpha 0.
    EXPECT_EQ(png.samples, (std::vector<uint16_t>{255, 128, 0, 255, 64, 32, 16, 0, 1, 2, 3, 255}));
}

TEST(MapOutputs, SixteenBitPicturesComeFromTheRadianceMap) {
    BakeOptions options;
    options.outFile = "map.png";
    options.png16 = true;
    Written written;
    Write(options, &written);
    ASSERT_TRUE(written.ok) << written.error;
    const RawPng png = DecodeRawPng(ReadBytes(written.folder / "map.png"));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.bits, 16);
    EXPECT_EQ(png.channels, 4);
    // Radiance times 65535, rounded: 0.25 gives 16383.75, so 16384, and 0.5 gives 32767.5, so
    // 32768. Widening the display byte 64 would give 64 * 257 = 16448 instead. Alpha spans the
    // full 16 bits as well.
    EXPECT_EQ(png.samples, (std::vector<uint16_t>{65535, 128 * 257, 0, 65535, 16384, 8192, 4096, 0,
                                                  32768, 32768, 0, 65535}));
}

TEST(MapOutputs, AMaskLeavesThePictureWithoutAlpha) {
    BakeOptions options;
    options.outFile = "map.png";
    options.maskFile = "mask.png";
    Written written;
    Write(options, &written);
    ASSERT_TRUE(written.ok) << written.error;
    // Comparing the whole set of names also shows that no EXR file and no leftover of the staged
    // writing remains.
    EXPECT_EQ(written.folder.Names(), (std::set<std::string>{"map.png", "mask.png"}));
    const RawPng map = DecodeRawPng(ReadBytes(written.folder / "map.png"));
    const RawPng mask = DecodeRawPng(ReadBytes(written.folder / "mask.png"));
    ASSERT_TRUE(map.ok && mask.ok);
    EXPECT_EQ(map.channels, 3);
    // Without alpha the empty texel still keeps its padded colour, 64, 32, 16; only the mask tells
    // that it is empty.
    EXPECT_EQ(map.samples, (std::vector<uint16_t>{255, 128, 0, 64, 32, 16, 1, 2, 3}));
    EXPECT_EQ(mask.channels, 1);
    EXPECT_EQ(mask.bits, 8);
    EXPECT_EQ(mask.samples, (std::vector<uint16_t>{255, 0, 255}));
}

TEST(MapOutputs, TheExrFileHoldsEveryMapAsFloats) {
    BakeOptions options;
    options.outFile = "map.png";
    options.exrFile = "maps.exr";
    Written written;
    Write(options, &written);
    ASSERT_TRUE(written.ok) << written.error;
    const ExrChannels exr = ReadExrFile(written.folder / "maps.exr");
    ASSERT_TRUE(exr.ok) << exr.error;
    EXPECT_EQ(exr.width, 3);
    EXPECT_EQ(exr.height, 1);
    std::vector<std::string> names;
    for (const auto& entry : exr.channels) {
        names.push_back(entry.first);
    }
    // The names come in the std::map's order, capitals before small letters, whatever their order
    // in the file.
    EXPECT_EQ(names,
              (std::vector<std::string>{"A", "B", "G", "R", "normal.X", "normal.Y", "normal.Z",
                                        "position.X", "position.Y", "position.Z"}));
    const BakeResult result = SmallResult();
    for (int i = 0; i < 3; i++) {
        // Exact equality needs full 32-bit floats in the file: 128 / 255 in G and 0.8 in normal.Z
        // would both change if stored as halves.
        EXPECT_EQ(exr.channels.at("R")[i], result.radiance.rgb[i * 3]) << i;
        EXPECT_EQ(exr.channels.at("G")[i], result.radiance.rgb[i * 3 + 1]) << i;
        EXPECT_EQ(exr.channels.at("B")[i], result.radiance.rgb[i * 3 + 2]) << i;
        EXPECT_EQ(exr.channels.at("position.X")[i], result.position.rgb[i * 3]) << i;
        EXPECT_EQ(exr.channels.at("position.Y")[i], result.position.rgb[i * 3 + 1]) << i;
        EXPECT_EQ(exr.channels.at("normal.Z")[i], result.normal.rgb[i * 3 + 2]) << i;
    }
    // Alpha follows the normals, not the colour: the middle texel has radiance 0.25 and still gets
    // 0.
    EXPECT_EQ(exr.channels.at("A"), (std::vector<float>{1.0f, 0.0f, 1.0f}));
}

// In a map one texel wide and two high, sample order is row order, so a writer that flipped the
// rows would put the second texel first. Each map differs between its rows, and only the upper
// normal is nonzero, so the alpha shows a flip too.
TEST(MapOutputs, RowsStayTopDownInEveryFile) {
    BakeResult result;
    result.display = {1, 2, {10, 10, 10, 20, 20, 20}};
    result.radiance = {1, 2, {0.25f, 0.25f, 0.25f, 0.75f, 0.75f, 0.75f}};
    result.position = {1, 2, {1, 1, 1, 2, 2, 2}};
    result.normal = {1, 2, {0, 1, 0, 0, 0, 0}};
    TempFolder folder;
    BakeOptions options;
    // The paths are joined here because Write always bakes out SmallResult, whose single row
    // cannot show a flip.
    options.outFile = folder / "map.png";
    options.exrFile = folder / "maps.exr";
    std::string error;
    ASSERT_TRUE(WriteBakeOutputs(result, RequestedOutputs(options), false, nullptr, &error))
        << error;
    const RawPng png = DecodeRawPng(ReadBytes(folder / "map.png"));
    const ExrChannels exr = ReadExrFile(folder / "maps.exr");
    ASSERT_TRUE(png.ok && exr.ok);
    EXPECT_EQ(png.samples, (std::vector<uint16_t>{10, 10, 10, 255, 20, 20, 20, 0}));
    EXPECT_EQ(exr.channels.at("R"), (std::vector<float>{0.25f, 0.75f}));
    EXPECT_EQ(exr.channels.at("position.Y"), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(exr.channels.at("A"), (std::vector<float>{1.0f, 0.0f}));
}

} // namespace
