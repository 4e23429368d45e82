// Texel conversions: 8-bit channels read as value / 255 and are written
// rounded to nearest; float channels keep their values; block formats
// decode as documented.

#include "platform/d3d9/formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace rb::d3d9;

// The bytes lie in memory as B, G, R, A while DecodeColor returns R, G, B, A, so c[0] comes from
// texel[2]. The comparisons are exact because both sides are the same single-precision quotient.
TEST(Formats, EightBitChannelsReadAsValueOver255) {
    const uint8_t texel[4] = {0x10, 0x80, 0xFF, 0x01}; // B, G, R, A
    float c[4];
    DecodeColor(D3DFMT_A8R8G8B8, texel, c);
    EXPECT_EQ(c[0], 255.0f / 255.0f);
    EXPECT_EQ(c[1], 128.0f / 255.0f);
    EXPECT_EQ(c[2], 16.0f / 255.0f);
    EXPECT_EQ(c[3], 1.0f / 255.0f);
    // The same bytes without an alpha channel: the stored 0x01 is ignored and alpha reads as
    // opaque.
    DecodeColor(D3DFMT_X8R8G8B8, texel, c);
    EXPECT_EQ(c[3], 1.0f);
    // Luminance is the first byte and is copied to the colour channels; alpha is the second.
    // D3DFMT_A8 below reads just the first byte, as alpha, over black.
    const uint8_t l8a8[2] = {51, 204};
    DecodeColor(D3DFMT_A8L8, l8a8, c);
    EXPECT_EQ(c[0], 51.0f / 255.0f);
    EXPECT_EQ(c[2], 51.0f / 255.0f);
    EXPECT_EQ(c[3], 204.0f / 255.0f);
    DecodeColor(D3DFMT_A8, l8a8, c);
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_EQ(c[3], 51.0f / 255.0f);
}

// The tolerance is half a step of the coarsest colour channel, the largest error that rounding to
// nearest can leave: R5G6B5 has 31 steps in red and blue, hence 0.5 / 31. Float formats use 0, so
// their values must come back exactly.
struct RoundTrip {
    D3DFORMAT format;
    float in[4];
    float tolerance;
};

class FormatRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(FormatRoundTrip, EncodeThenDecodeKeepsTheValue) {
    RoundTrip r = GetParam();
    // Sixteen bytes hold the widest format listed, four 32-bit floats.
    uint8_t texel[16] = {};
    EncodeColor(r.format, r.in, texel);
    float out[4];
    DecodeColor(r.format, texel, out);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[i], r.in[i], r.tolerance) << "channel " << i;
}

// Alpha is 1 where the format has one, two or no alpha bits, since 0.8 could not come back within
// the colour tolerance. The half-float inputs are exactly representable.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatRoundTrip,
    ::testing::Values(RoundTrip{D3DFMT_A8R8G8B8, {0.2f, 0.4f, 0.6f, 0.8f}, 0.5f / 255},
                      RoundTrip{D3DFMT_A4R4G4B4, {0.2f, 0.4f, 0.6f, 0.8f}, 0.5f / 15},
                      RoundTrip{D3DFMT_R5G6B5, {0.2f, 0.4f, 0.6f, 1.0f}, 0.5f / 31},
                      RoundTrip{D3DFMT_A1R5G5B5, {0.2f, 0.4f, 0.6f, 1.0f}, 0.5f / 31},
                      RoundTrip{D3DFMT_A2R10G10B10, {0.2f, 0.4f, 0.6f, 1.0f}, 0.5f / 1023},
                      RoundTrip{D3DFMT_A16B16G16R16F, {-2.5f, 1000.0f, 0.125f, 1.0f}, 0.0f},
                      RoundTrip{D3DFMT_A32B32G32R32F, {1234.5678f, -1e-20f, 3e30f, 0.1f}, 0.0f}));

TEST(Formats, EightBitWritesRoundToNearestAndClamp) {
    struct Case {
        float value;
        uint32_t stored;
    };
    // A half step goes up: 0.5 * 255 = 127.5 gives 128, while 0.499 * 255 = 127.2 gives 127. NaN
    // needs a defined result, because converting it to an integer is undefined in C++.
    const Case cases[] = {{0.0f, 0},        {1.0f, 255},         {-0.5f, 0},      {2.0f, 255},
                          {0.5f, 128},      {0.499f, 127},       {1.0f / 255, 1}, {1.49f / 255, 1},
                          {1.51f / 255, 2}, {254.5f / 255, 255}, {NAN, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ToUnorm(c.value, 255), c.stored) << c.value;
}

TEST(Formats, HalfFloatsConvertExactlyWhereRepresentable) {
    for (float f : {0.0f, 1.0f, -2.0f, 65504.0f, 0.000061035156f, 5.9604645e-8f, 0.333251953125f})
        EXPECT_EQ(HalfToFloat(FloatToHalf(f)), f) << f;
    EXPECT_TRUE(std::isinf(HalfToFloat(FloatToHalf(1e6f))));
    EXPECT_TRUE(std::isnan(HalfToFloat(FloatToHalf(NAN))));
}

TEST(Formats, Dxt1BlocksDecodeTheirPalette) {
    // Colour 0 pure red (0xF800), colour 1 pure blue (0x001F): four-colour mode.
    uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
    // Indices are two bits each, lowest bits first, so this byte reads 00, 01, 10, 11 from the
    // right.
    block[4] = 0b11100100; // texels 0..3 of row 0 use indices 0, 1, 2, 3
    float c[4];
    DecodeBlockTexel(D3DFMT_DXT1, block, 0, 0, c);
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[2], 0.0f);
    DecodeBlockTexel(D3DFMT_DXT1, block, 1, 0, c);
    EXPECT_EQ(c[2], 1.0f);
    // Index 2 is two thirds of colour 0 plus one third of colour 1, so red is 2/3 and blue 1/3.
    DecodeBlockTexel(D3DFMT_DXT1, block, 2, 0, c);
    EXPECT_NEAR(c[0], 2.0f / 3, 1e-6);
    EXPECT_NEAR(c[2], 1.0f / 3, 1e-6);
    // Colour 0 <= colour 1: three colours and transparent black.
    uint8_t transparent[8] = {0x1F, 0x00, 0x00, 0xF8, 0b11000000, 0, 0, 0};
    // The order of the two end points selects the mode. With blue first, index 3 in the top two
    // bits is the transparent entry, and index 0 is still opaque blue.
    DecodeBlockTexel(D3DFMT_DXT1, transparent, 3, 0, c);
    EXPECT_EQ(c[3], 0.0f);
    EXPECT_EQ(c[0], 0.0f);
    DecodeBlockTexel(D3DFMT_DXT1, transparent, 0, 0, c);
    EXPECT_EQ(c[3], 1.0f);
    EXPECT_EQ(c[2], 1.0f);
}

TEST(Formats, Dxt5AlphaInterpolatesBetweenEndPoints) {
    uint8_t block[16] = {255, 0}; // alpha 0 = 255, alpha 1 = 0: eight-value mode
    // Alpha indices are three bits each from byte 2 up, lowest first: 010 is texel 0, and the next
    // three bits give texel 1 index 0.
    block[2] = 0b00000010;        // texel 0: index 2 = (6 * 255 + 1 * 0) / 7
    float c[4];
    DecodeBlockTexel(D3DFMT_DXT5, block, 0, 0, c);
    EXPECT_NEAR(c[3], 6.0f / 7, 1e-6);
    DecodeBlockTexel(D3DFMT_DXT5, block, 1, 0, c); // index 0
    EXPECT_EQ(c[3], 1.0f);
}

TEST(Formats, DepthQuantisesToTheFormat) {
    EXPECT_EQ(QuantizeDepth(D3DFMT_D16, 1.0f), 65535u);
    // 0.5 * 65535 = 32767.5, which rounds up.
    EXPECT_EQ(QuantizeDepth(D3DFMT_D16, 0.5f), 32768u);
    EXPECT_EQ(QuantizeDepth(D3DFMT_D24S8, 1.0f), 16777215u);
    EXPECT_EQ(QuantizeDepth(D3DFMT_D16, -1.0f), 0u);
    uint8_t texel[4] = {0x7F, 0, 0, 0}; // stencil in the low byte
    // Depth goes into the upper 24 bits, and the store must leave the stencil byte 0x7F as it was.
    StoreDepth(D3DFMT_D24S8, texel, 0x123456);
    EXPECT_EQ(LoadDepth(D3DFMT_D24S8, texel), 0x123456u);
    EXPECT_EQ(LoadStencil(D3DFMT_D24S8, texel), 0x7Fu);
    // Just the order is checked here: a smaller depth must give a smaller integer, whatever the
    // encoding.
    EXPECT_LT(QuantizeDepth(D3DFMT_D32F_LOCKABLE, 0.25f),
              QuantizeDepth(D3DFMT_D32F_LOCKABLE, 0.5f));
}

} // namespace
