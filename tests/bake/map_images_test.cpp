// Surface memory and tables turned into pictures, and their encodings.
#include "app/bake/map_images.h"

#include "tests/bake/image_readers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Two rows of three A8R8G8B8 texels with four bytes of padding per row.
constexpr int kPitch = 16;
// The 0xEE bytes are padding and occur in no expected value. A reader that took rows as tightly
// packed, 12 bytes instead of 16, would begin the second row inside them and fail the tests below.
const uint8_t kArgbRows[2 * kPitch] = {
    // blue, green, red, alpha per texel
    1,   2, 3,   4, 5, 6,   7, 8,   9,  10, 11, 12, 0xEE, 0xEE, 0xEE, 0xEE,
    255, 0, 128, 0, 0, 255, 0, 255, 13, 14, 15, 16, 0xEE, 0xEE, 0xEE, 0xEE,
};

TEST(MapImages, ArgbRowsGiveRgbBytesRowsTopDown) {
    const RgbImage8 image = RgbImageFromArgbRows(kArgbRows, kPitch, 3, 2);
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    // Texels lie in memory as blue, green, red, alpha, so 255, 0, 128, 0 has to come out as 128,
    // 0, 255. Its alpha of 0 neither blanks nor scales the colour.
    const std::vector<uint8_t> expected = {3,   2, 1,   7, 6,   5, 11, 10, 9,
                                           128, 0, 255, 0, 255, 0, 15, 14, 13};
    EXPECT_EQ(image.rgb, expected);
}

TEST(MapImages, ArgbRowsAsFloatsAreBytesOver255) {
    const RgbImageF image = FloatImageFromArgbRows(kArgbRows, kPitch, 3, 2);
    ASSERT_EQ(image.rgb.size(), 18u);
    EXPECT_FLOAT_EQ(image.rgb[0], 3.0f / 255.0f);
    // Index 9 opens the second row: three texels of three floats come before it.
    EXPECT_EQ(image.rgb[9], 128.0f / 255.0f);
    EXPECT_EQ(image.rgb[10], 0.0f);
    EXPECT_EQ(image.rgb[11], 1.0f);
}

TEST(MapImages, TableEntryXYBecomesColumnXOfRowY) {
    constexpr int kSize = 4;
    float table[kSize][kSize][3];
    for (int x = 0; x < kSize; x++) {
        for (int y = 0; y < kSize; y++) {
            // Each entry records its own indices, so a texel tells where it came from. In the
            // table y runs fastest: entry [1][2] starts at float (1 * 4 + 2) * 3 = 18, but belongs
            // in row 2, column 1, at float (2 * 4 + 1) * 3 = 27. A plain copy would transpose the
            // picture.
            table[x][y][0] = (float)x;
            table[x][y][1] = (float)y;
            // A negative value has to come through unclamped.
            table[x][y][2] = -0.5f;
        }
    }
    const RgbImageF image = FloatImageFromTable(&table[0][0][0], kSize);
    ASSERT_EQ(image.width, kSize);
    for (int row = 0; row < kSize; row++) {
        for (int column = 0; column < kSize; column++) {
            const float* texel = &image.rgb[(row * kSize + column) * 3];
            EXPECT_EQ(texel[0], (float)column);
            EXPECT_EQ(texel[1], (float)row);
            EXPECT_EQ(texel[2], -0.5f);
        }
    }
}

TEST(MapImages, PngHoldsTheSameBytes) {
    RgbImage8 image{5, 3, {}};
    for (int i = 0; i < 5 * 3 * 3; i++) {
        // The cast wraps modulo 256, so i = 7 gives 270 - 256 = 14. As 37 is odd, the 45 bytes all
        // differ, and a swapped channel or row cannot go unnoticed.
        image.rgb.push_back((uint8_t)(i * 37 + 11));
    }
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(EncodePng(image, &bytes, &error)) << error;
    const DecodedPng decoded = DecodePng(bytes);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, 5);
    EXPECT_EQ(decoded.height, 3);
    // DecodePng notes the channel count before it asks libpng for RGB, so an alpha channel in the
    // file would show here.
    EXPECT_EQ(decoded.channels, 3);
    EXPECT_EQ(decoded.rgb, image.rgb);
}

TEST(MapImages, PfmHeaderRowOrderAndByteOrder) {
    const RgbImageF image{2, 2, {1.0f, 0, 0, 0, 0, 0, /* row 1 */ 0, 0, 0, 0, 0, -2.5f}};
    const std::vector<uint8_t> bytes = EncodePfm(image);
    const std::string header = "PF\n2 2\n-1.0\n";
    ASSERT_EQ(bytes.size(), header.size() + 2 * 2 * 3 * 4);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + header.size()), header);

    // The file starts with the bottom row: its last float, -2.5, is C0 20 00 00
    // stored little-endian; the top row's 1.0 (3F 80 00 00) comes after it.
    const uint8_t* data = &bytes[header.size()];
    const uint8_t minus2_5[4] = {0x00, 0x00, 0x20, 0xC0};
    const uint8_t one[4] = {0x00, 0x00, 0x80, 0x3F};
    // Each row has six floats, so float 5 ends the bottom row and float 6 begins the top one.
    EXPECT_EQ(std::memcmp(data + 5 * 4, minus2_5, 4), 0);
    EXPECT_EQ(std::memcmp(data + 6 * 4, one, 4), 0);

    const DecodedPfm decoded = DecodePfm(bytes);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.rgb, image.rgb);
}

} // namespace
