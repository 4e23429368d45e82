// Image decoding without a device: each file format written by a small
// writer here (or by libpng/libjpeg), texel values, orientation, mip chains,
// texel conversion, and corrupt or unsupported files.
#include "platform/d3dx9/texture/image.h"
#include "platform/d3dx9/texture/pixel_format.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
// After stdio: jpeglib.h needs FILE.
#include <jpeglib.h>

namespace {

using rb::texture::DecodeImage;
using rb::texture::Image;
using Bytes = std::vector<uint8_t>;

// The test picture: 3 x 2 texels, row 0 on top, as 0xAARRGGBB.
const uint32_t kPicture[2][3] = {
    {0xFFFF0000, 0xFF00FF00, 0xFF0000FF},
    {0x80FFFFFF, 0x40102030, 0x00000000},
};

// Appends the low 16 bits of v, low byte first, as BMP, TGA and DDS store their fields; higher
// bits are dropped. 0x0102 becomes 02 01.
void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// Writes the low half first, so the whole value lies low byte first: 0x00FF0000 becomes 00 00 FF
// 00.
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Reads one texel of a level with 4 bytes per texel; other formats have to go through ConvertTo32
// first. Rows are found by the level's pitch, not by width times 4. Nothing is range-checked here,
// so level, x and y must exist. The memcpy avoids reading a uint32_t through a byte pointer.
uint32_t TexelAt(const Image& image, UINT level, UINT x, UINT y) {
    uint32_t v;
    std::memcpy(&v, &image.levels[level].data[(size_t)y * image.levels[level].pitch + x * 4], 4);
    return v;
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so need
// a void function. A failed decode is therefore recorded, and the image is still handed back to
// the caller.
Image Decode(const Bytes& file) {
    Image image;
    std::string error;
    EXPECT_TRUE(DecodeImage(file.data(), file.size(), &image, &error)) << error;
    return image;
}

// The counterpart of Decode for files that must be refused: the decoder has to return false and
// also leave a message, which the caller can then search.
std::string DecodeError(const Bytes& file) {
    Image image;
    std::string error;
    EXPECT_FALSE(DecodeImage(file.data(), file.size(), &image, &error));
    EXPECT_FALSE(error.empty());
    return error;
}

// Compares a decoded image with kPicture. Without alpha the format must be X8R8G8B8 and the top
// byte of each texel 0xFF, so the source texel 0x40102030 is expected as 0xFF102030. The ASSERTs
// end only this function; the calling test goes on.
void ExpectPicture(const Image& image, bool alpha) {
    ASSERT_EQ(image.levels.size(), 1u);
    ASSERT_EQ(image.levels[0].width, 3u);
    ASSERT_EQ(image.levels[0].height, 2u);
    EXPECT_EQ(image.format, alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8);
    for (UINT y = 0; y < 2; ++y)
        for (UINT x = 0; x < 3; ++x) {
            uint32_t expected = alpha ? kPicture[y][x] : (kPicture[y][x] | 0xFF000000u);
            EXPECT_EQ(TexelAt(image, 0, x, y), expected) << "texel " << x << "," << y;
        }
}

// ---------------------------------------------------------------------------
// BMP
// ---------------------------------------------------------------------------

Bytes Bmp(int bits, bool topDown, bool alphaMask = false) {
    Bytes px;
    std::vector<uint32_t> palette;
    for (int row = 0; row < 2; ++row) {
        // Bottom-up files store the last picture row first: file row 0 is then picture row 1.
        int y = topDown ? row : 1 - row;
        size_t start = px.size();
        for (int x = 0; x < 3; ++x) {
            uint32_t c = kPicture[y][x];
            if (bits == 8) {
                // Palette entries are collected as opaque colours in order of first use. The six
                // picture colours stay distinct once alpha is forced to 0xFF, so the palette ends
                // up with six entries. Taking the iterator that insert returns keeps it valid when
                // the vector reallocates.
                uint32_t opaque = c | 0xFF000000u;
                auto it = std::find(palette.begin(), palette.end(), opaque);
                if (it == palette.end())
                    it = palette.insert(palette.end(), opaque);
                px.push_back(uint8_t(it - palette.begin()));
            } else if (bits == 24) {
                px.push_back(uint8_t(c));
                px.push_back(uint8_t(c >> 8));
                px.push_back(uint8_t(c >> 16));
            } else {
                Put32(px, c);
            }
        }
        // Each BMP row is padded to a multiple of 4 bytes, counted from the row's own start: 3
        // bytes become 4 at 8 bits, 9 become 12 at 24 bits, and 12 need nothing at 32 bits.
        while ((px.size() - start) % 4)
            px.push_back(0);
    }
    uint32_t headerSize = alphaMask ? 108 : 40;
    // Texels start after the 14-byte file header, the info header and the palette. For the 8-bit
    // file that is 14 + 40 + 6 * 4 = 78, and its 8 texel bytes make the file size 86.
    uint32_t offset = 14 + headerSize + (uint32_t)palette.size() * 4;
    Bytes b = {'B', 'M'};
    Put32(b, offset + (uint32_t)px.size());
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, headerSize);
    Put32(b, 3);
    // A negative height marks rows stored from the top down; the cast writes -2 as 0xFFFFFFFE.
    Put32(b, topDown ? uint32_t(-2) : 2);
    Put16(b, 1);
    Put16(b, bits);
    // Compression 3 announces explicit channel masks; 0 is plain uncompressed data.
    Put32(b, alphaMask ? 3 : 0);
    Put32(b, (uint32_t)px.size());
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, (uint32_t)palette.size());
    Put32(b, 0);
    // The masks follow the first 40 header bytes in the order red, green, blue, alpha. The resize
    // then fills the rest of the 108-byte header with zeros, so that the texels begin at the
    // offset written above.
    if (alphaMask) {
        Put32(b, 0x00FF0000);
        Put32(b, 0x0000FF00);
        Put32(b, 0x000000FF);
        Put32(b, 0xFF000000);
        b.resize(14 + headerSize, 0);
    }
    // Entries are stored as blue, green, red and a zero byte. The opaque alpha that the test
    // expects therefore can't come from the palette's fourth byte.
    for (uint32_t c : palette)
        Put32(b, c & 0xFFFFFF);
    b.insert(b.end(), px.begin(), px.end());
    return b;
}

TEST(D3dxImage, BmpDepthsAndRowOrders) {
    // The 32-bit file without a mask still carries the picture's alpha bytes, but is expected as
    // opaque X8R8G8B8. Only the file with an alpha mask must keep them.
    struct Case {
        const char* what;
        Bytes file;
        bool alpha;
    } cases[] = {
        {"8-bit palette, bottom-up", Bmp(8, false), false},
        {"8-bit palette, top-down", Bmp(8, true), false},
        {"24-bit, bottom-up", Bmp(24, false), false},
        {"24-bit, top-down", Bmp(24, true), false},
        {"32-bit, bottom-up", Bmp(32, false), false},
        {"32-bit with alpha mask, top-down", Bmp(32, true, true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image = Decode(c.file);
        EXPECT_EQ(image.fileFormat, D3DXIFF_BMP);
        ExpectPicture(image, c.alpha);
    }
}

// ---------------------------------------------------------------------------
// TGA
// ---------------------------------------------------------------------------

// type 2 (raw) or 10 (RLE); 24 or 32 bits; origin bottom-left or top-left.
Bytes Tga(int type, int bits, bool topDown) {
    // The first 12 of the 18 header bytes: no ID field and no colour map, with the image type at
    // offset 2. Width, height, depth and descriptor follow, so texel data starts at offset 18.
    Bytes b = {0, 0, uint8_t(type), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(b, 3);
    Put16(b, 2);
    b.push_back(uint8_t(bits));
    // The low bits of the descriptor give the number of alpha bits, and 0x20 puts the origin at
    // the top left. Without 0x20 the rows run from the bottom up, which the texel order below
    // follows.
    b.push_back(uint8_t((bits == 32 ? 8 : 0) | (topDown ? 0x20 : 0)));
    std::vector<uint32_t> texels;
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 3; ++x)
            texels.push_back(kPicture[topDown ? row : 1 - row][x]);
    auto put = [&](uint32_t c) {
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
        b.push_back(uint8_t(c >> 16));
        if (bits == 32)
            b.push_back(uint8_t(c >> 24));
    };
    if (type == 2) {
        for (uint32_t c : texels)
            put(c);
    } else {
        // A raw packet of 4 texels that runs across the row end, then a run
        // packet of 1 and a raw packet of 1.
        b.push_back(3);
        for (int i = 0; i < 4; ++i)
            put(texels[i]);
        // In a packet's first byte the top bit marks a run and the low seven bits hold the count
        // less one. So 3 means four raw texels, 0x80 a run of one and 0 one raw texel, together
        // the 6 texels of the picture.
        b.push_back(0x80);
        put(texels[4]);
        b.push_back(0);
        put(texels[5]);
    }
    return b;
}

TEST(D3dxImage, TgaRawRleAndOrigins) {
    struct Case {
        const char* what;
        Bytes file;
        bool alpha;
    } cases[] = {
        {"raw 24, bottom-up", Tga(2, 24, false), false},
        {"raw 32, top-down", Tga(2, 32, true), true},
        {"RLE 24, top-down", Tga(10, 24, true), false},
        {"RLE 32, bottom-up", Tga(10, 32, false), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image = Decode(c.file);
        EXPECT_EQ(image.fileFormat, D3DXIFF_TGA);
        ExpectPicture(image, c.alpha);
    }
    // A long run that fills a 200x1 image with one grey value.
    Bytes grey = {0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 0, 1, 0, 8, 0x20};
    grey.push_back(0xFF); // 128 texels
    grey.push_back(0x7F);
    grey.push_back(0xC7); // 72 texels
    grey.push_back(0x7F);
    Image image = Decode(grey);
    ASSERT_EQ(image.levels[0].width, 200u);
    // The single grey byte must be copied to red, green and blue, with alpha opaque. Texel 199
    // lies in the second run, which covers texels 128 to 199.
    EXPECT_EQ(TexelAt(image, 0, 0, 0), 0xFF7F7F7Fu);
    EXPECT_EQ(TexelAt(image, 0, 199, 0), 0xFF7F7F7Fu);
}

// ---------------------------------------------------------------------------
// PNG and JPEG, written with their libraries
// ---------------------------------------------------------------------------

Bytes Png(bool alpha) {
    png_image png;
    // libpng's simplified interface needs the structure cleared, with its opaque pointer null, and
    // the version set before use.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = 3;
    png.height = 2;
    png.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    std::vector<uint8_t> px;
    for (auto& row : kPicture)
        for (uint32_t c : row) {
            px.push_back(uint8_t(c));
            px.push_back(uint8_t(c >> 8));
            px.push_back(uint8_t(c >> 16));
            if (alpha)
                px.push_back(uint8_t(c >> 24));
        }
    png_alloc_size_t size = 0;
    // The first call has no buffer and only reports the size needed; the second writes into a
    // buffer of that size, and the resize then keeps the size it reports. A row stride of 0 means
    // that rows are packed without gaps.
    EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, px.data(), 0, nullptr));
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, px.data(), 0, nullptr));
    out.resize(size);
    return out;
}

// Compresses an image of one flat colour at quality 100, which keeps the loss small enough for a
// test to compare colours within a narrow tolerance.
Bytes Jpeg(uint8_t r, uint8_t g, uint8_t b, int width, int height) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error handler has to be in place before jpeg_create_compress, which already reports its
    // own errors through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates the output itself and updates buffer and size. Both
    // are final only after jpeg_finish_compress, so the copy is made after that, and the caller
    // frees the memory.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. Quality comes afterwards, since
    // the defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row;
    for (int x = 0; x < width; ++x)
        row.insert(row.end(), {r, g, b});
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

TEST(D3dxImage, PngWithAndWithoutAlpha) {
    ExpectPicture(Decode(Png(true)), true);
    Image rgb = Decode(Png(false));
    EXPECT_EQ(rgb.fileFormat, D3DXIFF_PNG);
    ExpectPicture(rgb, false);
}

TEST(D3dxImage, JpegDecodesNearTheWrittenColour) {
    Image image = Decode(Jpeg(200, 100, 50, 17, 9));
    EXPECT_EQ(image.fileFormat, D3DXIFF_JPG);
    EXPECT_EQ(image.format, D3DFMT_X8R8G8B8);
    ASSERT_EQ(image.levels[0].width, 17u);
    ASSERT_EQ(image.levels[0].height, 9u);
    // Column 16 and row 8 are the last of the 17 x 9 image and each lies just past a multiple of
    // 8, so these corners also check the partly filled blocks at the right and bottom edges.
    for (UINT y : {0u, 8u})
        for (UINT x : {0u, 16u}) {
            uint32_t c = TexelAt(image, 0, x, y);
            EXPECT_EQ(c >> 24, 0xFFu);
            EXPECT_NEAR(int(c >> 16 & 255), 200, 3);
            EXPECT_NEAR(int(c >> 8 & 255), 100, 3);
            EXPECT_NEAR(int(c & 255), 50, 3);
        }
}

// ---------------------------------------------------------------------------
// DDS
// ---------------------------------------------------------------------------

Bytes DdsHeader(uint32_t width, uint32_t height, uint32_t mips, uint32_t pfFlags, uint32_t fourCC,
                uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a, uint32_t caps2 = 0) {
    // Builds the 4-byte signature and the 124-byte header, so level data starts at offset 128. The
    // caller appends that data, largest level first.
    Bytes h = {'D', 'D', 'S', ' '};
    Put32(h, 124);
    // 0x1007 declares the caps, height, width and pixel format fields as valid; 0x20000 adds the
    // mip count when there is more than one level.
    Put32(h, 0x1007 | (mips > 1 ? 0x20000 : 0));
    Put32(h, height);
    Put32(h, width);
    // Pitch and depth stay zero, so the decoder has to work out row sizes from the width and the
    // format.
    Put32(h, 0);
    Put32(h, 0);
    Put32(h, mips);
    for (int i = 0; i < 11; ++i)
        Put32(h, 0);
    Put32(h, 32);
    Put32(h, pfFlags);
    Put32(h, fourCC);
    Put32(h, bits);
    Put32(h, r);
    Put32(h, g);
    Put32(h, b);
    Put32(h, a);
    Put32(h, 0x1000);
    Put32(h, caps2);
    Put32(h, 0);
    Put32(h, 0);
    Put32(h, 0);
    return h;
}

TEST(D3dxImage, DdsUncompressedKeepsItsLevels) {
    // 4x2 A8R8G8B8 with levels 2x1 and 1x1.
    Bytes f = DdsHeader(4, 2, 3, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    // The 11 texels are numbered through all levels, texel n holding 0x01020304 * (n + 1). Level 0
    // takes n = 0 to 7, level 1 n = 8 and 9, level 2 n = 10. Texel (1, 0) of level 1 is thus n =
    // 9, with factor 10, and a wrong level offset would show up as another factor.
    for (uint32_t i = 0; i < 8 + 2 + 1; ++i)
        Put32(f, 0x01020304u * (i + 1));
    Image image = Decode(f);
    EXPECT_EQ(image.fileFormat, D3DXIFF_DDS);
    EXPECT_EQ(image.format, D3DFMT_A8R8G8B8);
    ASSERT_EQ(image.levels.size(), 3u);
    EXPECT_EQ(image.levels[1].width, 2u);
    EXPECT_EQ(image.levels[1].height, 1u);
    EXPECT_EQ(TexelAt(image, 0, 3, 1), 0x01020304u * 8);
    EXPECT_EQ(TexelAt(image, 1, 1, 0), 0x01020304u * 10);
    EXPECT_EQ(TexelAt(image, 2, 0, 0), 0x01020304u * 11);

    // The same header in 5:6:5 and as luminance.
    struct Case {
        Bytes header;
        D3DFORMAT format;
    } cases[] = {
        {DdsHeader(4, 2, 1, 0x40, 0, 16, 0xF800, 0x7E0, 0x1F, 0), D3DFMT_R5G6B5},
        {DdsHeader(4, 2, 1, 0x20000, 0, 8, 0xFF, 0, 0, 0), D3DFMT_L8},
        {DdsHeader(4, 2, 1, 0x4, D3DFMT_A16B16G16R16F, 0, 0, 0, 0, 0), D3DFMT_A16B16G16R16F},
    };
    for (Case& c : cases) {
        // 64 bytes are what the widest format here needs, 8 bytes per texel. The narrower ones use
        // less, 16 bytes for R5G6B5 and 8 for L8, so the decoder must also accept data left over
        // at the end.
        c.header.resize(c.header.size() + 4 * 2 * 8, 0);
        EXPECT_EQ(Decode(c.header).format, c.format);
    }
}

TEST(D3dxImage, DxtBlocksDecode) {
    // DXT1, colour 0 = pure red (0xF800) > colour 1 = pure blue (0x001F):
    // four-colour mode; indices 0,1,2,3 in the first row, the rest 0.
    Bytes dxt1 = DdsHeader(4, 4, 1, 0x4, D3DFMT_DXT1, 0, 0, 0, 0, 0);
    // Two 5:6:5 colours, low byte first, then one index byte per row with two bits per texel, the
    // leftmost texel in the lowest bits. 0xE4 is binary 11 10 01 00, which reads as 0, 1, 2, 3
    // from left to right.
    dxt1.insert(dxt1.end(), {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00});
    Image a = Decode(dxt1);
    EXPECT_EQ(a.format, D3DFMT_DXT1);
    ASSERT_TRUE(rb::texture::ConvertTo32(&a));
    EXPECT_EQ(a.format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(TexelAt(a, 0, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(TexelAt(a, 0, 1, 0), 0xFF0000FFu);
    EXPECT_EQ(TexelAt(a, 0, 2, 0), 0xFFAA0055u); // 2/3 red + 1/3 blue
    EXPECT_EQ(TexelAt(a, 0, 3, 0), 0xFF5500AAu);
    EXPECT_EQ(TexelAt(a, 0, 3, 3), 0xFFFF0000u);

    // Three-colour mode (colour 0 <= colour 1): index 3 is transparent.
    Bytes dxt1a = DdsHeader(4, 4, 1, 0x4, D3DFMT_DXT1, 0, 0, 0, 0, 0);
    // The same two colours swapped: 0x001F comes first and is the smaller, which selects
    // three-colour mode. Index 2 is then the midpoint, 255 / 2 rounded up to 0x80.
    dxt1a.insert(dxt1a.end(), {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0x00, 0x00, 0x00});
    Image b = Decode(dxt1a);
    ASSERT_TRUE(rb::texture::ConvertTo32(&b));
    EXPECT_EQ(TexelAt(b, 0, 2, 0), 0xFF800080u); // half way
    EXPECT_EQ(TexelAt(b, 0, 3, 0), 0x00000000u);

    // DXT3: explicit 4-bit alpha 0..15 across the block; white colour.
    Bytes dxt3 = DdsHeader(4, 4, 1, 0x4, D3DFMT_DXT3, 0, 0, 0, 0, 0);
    // The low nibble of each byte is the left texel, so 0x10 gives alpha 0 and then 1. Four bits
    // widen to eight by a factor of 17: 1 becomes 0x11 and 15 becomes 0xFF.
    dxt3.insert(dxt3.end(), {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE});
    dxt3.insert(dxt3.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
    Image c = Decode(dxt3);
    ASSERT_TRUE(rb::texture::ConvertTo32(&c));
    EXPECT_EQ(TexelAt(c, 0, 0, 0), 0x00FFFFFFu);
    EXPECT_EQ(TexelAt(c, 0, 1, 0), 0x11FFFFFFu);
    EXPECT_EQ(TexelAt(c, 0, 3, 3), 0xFFFFFFFFu);

    // DXT5: alpha end points 255 and 0 with 8 steps; index 2 is 6/7 * 255.
    Bytes dxt5 = DdsHeader(4, 4, 1, 0x4, D3DFMT_DXT5, 0, 0, 0, 0, 0);
    // After the two end points come 3-bit indices, lowest bits first. 0x02 | (1 << 3) gives texel
    // 0 index 2, texel 1 index 1 and the remaining texels index 0.
    dxt5.insert(dxt5.end(), {0xFF, 0x00, 0x02 | (1 << 3), 0, 0, 0, 0, 0});
    dxt5.insert(dxt5.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
    Image d = Decode(dxt5);
    ASSERT_TRUE(rb::texture::ConvertTo32(&d));
    EXPECT_EQ(TexelAt(d, 0, 0, 0) >> 24, 219u); // (6 * 255 + 3) / 7
    EXPECT_EQ(TexelAt(d, 0, 1, 0) >> 24, 0u);   // index 1: the second end point
    EXPECT_EQ(TexelAt(d, 0, 2, 0) >> 24, 255u); // index 0
}

// ---------------------------------------------------------------------------
// Mip chains and texel conversion
// ---------------------------------------------------------------------------

TEST(D3dxImage, BoxFilteredMipChain) {
    Image image;
    image.format = D3DFMT_A8R8G8B8;
    image.levels.push_back(rb::texture::MakeLevel32(4, 2));
    const uint32_t row0[4] = {0xFF000000, 0xFF040404, 0x00FFFFFF, 0x00FFFFFF};
    const uint32_t row1[4] = {0xFF080808, 0xFF0C0C0D, 0x00FFFFFF, 0xFF000000};
    std::memcpy(&image.levels[0].data[0], row0, 16);
    // Row 1 starts at byte 16, which holds because a row is 4 texels of 4 bytes with no padding.
    std::memcpy(&image.levels[0].data[16], row1, 16);
    // A level count of 0 builds the chain all the way down to 1 x 1.
    rb::texture::BuildMipChain32(&image, 0);
    ASSERT_EQ(image.levels.size(), 3u); // 4x2, 2x1, 1x1
    EXPECT_EQ(image.levels[1].width, 2u);
    EXPECT_EQ(image.levels[1].height, 1u);
    EXPECT_EQ(TexelAt(image, 1, 0, 0), 0xFF060606u); // (0+4+8+12)/4; (0+4+8+13+2)/4 = 6
    // Colours are averaged without regard to alpha: three white texels with alpha 0 and one opaque
    // black one give (3 * 255 + 0 + 2) / 4 = 191 = 0xBF.
    EXPECT_EQ(TexelAt(image, 1, 1, 0), 0x40BFBFBFu); // alpha (0+0+0+255)/4 rounded = 64
    EXPECT_EQ(TexelAt(image, 2, 0, 0), 0xA0636363u); // (6+191+1)/2, (255+64+1)/2
    // The longer side sets the length, halved and rounded down until it is 1: 256 takes 9 levels,
    // and 5 gives 5, 2, 1.
    EXPECT_EQ(rb::texture::FullChainLength(256, 256), 9u);
    EXPECT_EQ(rb::texture::FullChainLength(5, 1), 3u);
}

TEST(D3dxImage, TexelEncodingRoundsToNearestAndClamps) {
    using rb::texture::EncodeTexel;
    // Inputs are red, green, blue, alpha; the expected value is the texel's bytes read low byte
    // first. In R5G6B5, red 1.0 is 31 and green 0.5 * 63 = 31.5 rounds to 32, so 31 << 11 | 32 <<
    // 5 = 0xFC00. Luminance comes from red alone, and X8R8G8B8 gets 0xFF in its unused byte
    // whatever the alpha.
    struct Case {
        D3DFORMAT format;
        float rgba[4];
        uint32_t expected;
    } cases[] = {
        {D3DFMT_A8R8G8B8, {1.0f, 0.5f, 0.0f, 1.0f}, 0xFFFF8000},
        {D3DFMT_A8R8G8B8, {0.498f, 0.502f, -3.0f, 7.0f}, 0xFF7F8000},
        {D3DFMT_X8R8G8B8, {0.0f, 0.0f, 1.0f, 0.0f}, 0xFF0000FF},
        {D3DFMT_A8B8G8R8, {1.0f, 0.0f, 0.0f, 0.0f}, 0x000000FF},
        {D3DFMT_R5G6B5, {1.0f, 0.5f, 0.0f, 0.0f}, 0xFC00},
        {D3DFMT_A1R5G5B5, {0.0f, 0.0f, 1.0f, 0.6f}, 0x801F},
        {D3DFMT_A4R4G4B4, {1.0f, 0.0f, 0.0f, 0.5f}, 0x8F00},
        {D3DFMT_L8, {0.25f, 0.9f, 0.9f, 0.9f}, 0x40},
        {D3DFMT_A8L8, {1.0f, 0.0f, 0.0f, 0.5f}, 0x80FF},
        {D3DFMT_R16F, {1.0f, 0.0f, 0.0f, 0.0f}, 0x3C00},
        {D3DFMT_R16F, {-2.5f, 0.0f, 0.0f, 0.0f}, 0xC100},
    };
    for (const Case& c : cases) {
        uint8_t out[16] = {};
        ASSERT_TRUE(EncodeTexel(c.format, c.rgba, out)) << c.format;
        uint32_t v = 0;
        // Copies just the bytes this format uses; v starts at zero, so the upper bytes of narrower
        // texels compare as zero.
        std::memcpy(&v, out, rb::texture::InfoOf(c.format).bytesPerTexel);
        EXPECT_EQ(v, c.expected) << "format " << c.format;
    }
    // Full float texels must come back bit for bit, with neither the negative value nor the one
    // near the float limit clamped to 0..1.
    float f[4] = {0.1f, -7.25f, 3.0e38f, 1.0f}, back[4];
    uint8_t out[16];
    ASSERT_TRUE(EncodeTexel(D3DFMT_A32B32G32R32F, f, out));
    ASSERT_TRUE(rb::texture::DecodeTexel(D3DFMT_A32B32G32R32F, out, back));
    EXPECT_EQ(0, std::memcmp(f, back, 16));
    // A half keeps 10 fraction bits: 0.333 is 1.332 / 4, and 0.332 * 1024 rounds to 340, giving (1
    // + 340 / 1024) / 4 = 0.3330078125.
    EXPECT_EQ(rb::texture::HalfToFloat(rb::texture::FloatToHalf(0.333f)), 0.3330078125f);
    EXPECT_EQ(rb::texture::FloatToHalf(1e6f), 0x7C00); // overflow to infinity
}

// ---------------------------------------------------------------------------
// Bad files
// ---------------------------------------------------------------------------

TEST(D3dxImage, CorruptAndUnsupportedFilesFail) {
    Bytes bmp4 = Bmp(24, false);
    bmp4[28] = 4; // 4 bits per texel
    Bytes bmpHuge = Bmp(24, false);
    bmpHuge[18] = 0xFF; // width 0xFF03
    bmpHuge[19] = 0xFF;
    // The last argument, 0x200, flags a cube map. Data for all six faces of 64 bytes is supplied,
    // so the refusal must come from the flag and not from a short file.
    Bytes cube = DdsHeader(4, 4, 1, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x200);
    cube.resize(cube.size() + 64 * 6);
    Bytes dx10 = DdsHeader(4, 4, 1, 0x4, 0x30315844, 0, 0, 0, 0, 0);
    dx10.resize(dx10.size() + 64);
    Bytes tgaOverrun = Tga(10, 24, false);
    // Offset 18 is the first packet byte, right after the header. The file also holds far fewer
    // than 128 texels, so the expected message requires the count to be checked against the image
    // before the data runs out.
    tgaOverrun[18] = 0x7F; // a raw packet of 128 texels for a 6-texel image
    Bytes tgaDepth = Tga(10, 24, false);
    tgaDepth[16] = 8; // true colour of 8 bits per texel
    Bytes pngBad = Png(true);
    pngBad[pngBad.size() / 2] ^= 0xFF;
    struct Case {
        const char* what;
        Bytes file;
        const char* expected;
    } cases[] = {
        {"empty", {}, "too short"},
        {"text",
         {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', ' ', 't', 'h', 'i', 's', ' ', 'i',
          's'},
         "not a PNG, JPEG, BMP, DDS or TGA file"},
        {"BMP of 4 bits", bmp4, "unsupported depth of 4 bits"},
        {"BMP wider than its data", bmpHuge, "BMP"},
        {"DDS cube map", cube, "cube and volume"},
        {"DDS with extended header", dx10, "unsupported format code 'DX10'"},
        {"TGA packet past the last texel", tgaOverrun, "runs past the last texel"},
        {"TGA true colour of 8 bits", tgaDepth, "unsupported depth 8"},
        {"PNG with a damaged chunk", pngBad, "PNG: "},
        {"JPEG header only", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, "JPEG: "},
    };
    for (const Case& c : cases) {
        // Only a part of the message is compared. For damaged PNG and JPEG data that is just the
        // prefix, which leaves the rest of the wording open.
        std::string error = DecodeError(c.file);
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    }
}

TEST(D3dxImage, EveryTruncationFails) {
    Bytes dds = DdsHeader(4, 4, 3, 0x4, D3DFMT_DXT5, 0, 0, 0, 0, 0);
    // The levels are 4 x 4, 2 x 2 and 1 x 1, and each still takes one whole 16-byte DXT5 block.
    dds.resize(dds.size() + 16 * 3, 0x55);
    const Bytes files[] = {Bmp(8, false),
                           Bmp(32, true, true),
                           Tga(2, 32, true),
                           Tga(10, 24, false),
                           Png(true),
                           Jpeg(1, 2, 3, 8, 8),
                           dds};
    for (const Bytes& file : files) {
        // The whole file must decode first; otherwise the failures below would say nothing about
        // the missing bytes.
        ASSERT_FALSE(Decode(file).levels.empty());
        for (size_t n = 0; n < file.size(); ++n) {
            // Each cut gets a vector of its own, from empty up to one byte short, so a read past
            // the cut leaves the buffer instead of landing on the bytes that were removed.
            Bytes cut(file.begin(), file.begin() + n);
            Image image;
            std::string error;
            bool ok = DecodeImage(cut.data(), cut.size(), &image, &error);
            // libpng accepts a PNG whose image data is complete but whose
            // trailer is missing; every other cut must fail.
            if (ok) {
                EXPECT_EQ(image.fileFormat, D3DXIFF_PNG) << n << " bytes";
                EXPECT_EQ(image.levels[0].width, Decode(file).levels[0].width);
                continue;
            }
            // This covers JPEG cuts too, even one that loses only the end marker. libjpeg by
            // itself merely warns about data that ends early, so the decoder has to turn that into
            // a failure.
            ASSERT_FALSE(error.empty());
        }
    }
}

// Each byte of each file flipped in turn: decoding either succeeds or fails
// with a message; the sanitizers catch any overrun or leak (libjpeg's error
// exits jump out of the middle of decoding).
TEST(D3dxImage, FlippedBytesNeverCrashOrLeak) {
    Bytes dds = DdsHeader(4, 4, 3, 0x4, D3DFMT_DXT5, 0, 0, 0, 0, 0);
    dds.resize(dds.size() + 16 * 3, 0x55);
    const Bytes files[] = {Bmp(8, false), Tga(10, 32, true), Png(false), Jpeg(9, 8, 7, 16, 16),
                           dds};
    for (const Bytes& file : files)
        for (size_t i = 0; i < file.size(); ++i) {
            // A fresh copy each time keeps exactly one byte wrong.
            Bytes broken = file;
            broken[i] ^= 0xFF;
            Image image;
            std::string error;
            // Either outcome is allowed, since a flip in colour data still leaves a valid image.
            // What is checked is that a failure has a message and a success has at least one
            // level.
            if (!DecodeImage(broken.data(), broken.size(), &image, &error))
                ASSERT_FALSE(error.empty());
            else
                ASSERT_FALSE(image.levels.empty());
        }
}

} // namespace
