// DDS decoding: the 128-byte header, uncompressed formats described by bit
// masks or by format codes, DXT1 to DXT5, and the file's mip levels.
#include "platform/d3dx9/texture/image.h"

#include "platform/d3dx9/texture/pixel_format.h"

#include <algorithm>
#include <cstring>

namespace rb::texture {

namespace {

// Reads a DDS file from memory and copies its mip levels out unchanged, still in the file's own
// texel format. DecodeDds checks the header and asks PixelFormat to turn the pixel format block
// into a D3DFORMAT. That format then gives the row pitch and row count of each level, and so how
// many bytes to take. Levels follow one another directly after the header, so a single running
// position walks through them, and a level that does not fit ends the decode with an error.
uint32_t U32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

constexpr uint32_t kFlagMipCount = 0x20000;
constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfAlpha = 0x2;
constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kPfRgb = 0x40;
constexpr uint32_t kPfLuminance = 0x20000;
constexpr uint32_t kCaps2Cubemap = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;

struct MaskFormat {
    uint32_t bits, r, g, b, a;
    D3DFORMAT format;
};

// A row matches only when the depth and all four masks are equal, and no two rows are the same, so
// their order does not matter. Layouts with an unused top part need their own row with an alpha
// mask of 0.
const MaskFormat kMaskFormats[] = {
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, D3DFMT_A8R8G8B8},
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, D3DFMT_X8R8G8B8},
    {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, D3DFMT_A8B8G8R8},
    {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0, D3DFMT_X8B8G8R8},
    {32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000, D3DFMT_A2R10G10B10},
    {32, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000, D3DFMT_A2B10G10R10},
    {32, 0x0000FFFF, 0xFFFF0000, 0, 0, D3DFMT_G16R16},
    {24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, D3DFMT_R8G8B8},
    {16, 0xF800, 0x07E0, 0x001F, 0, D3DFMT_R5G6B5},
    {16, 0x7C00, 0x03E0, 0x001F, 0x8000, D3DFMT_A1R5G5B5},
    {16, 0x7C00, 0x03E0, 0x001F, 0, D3DFMT_X1R5G5B5},
    {16, 0x0F00, 0x00F0, 0x000F, 0xF000, D3DFMT_A4R4G4B4},
    {16, 0x0F00, 0x00F0, 0x000F, 0, D3DFMT_X4R4G4B4},
};

bool Fail(std::string* error, const std::string& what) {
    *error = "DDS: " + what;
    return false;
}

bool PixelFormat(const uint8_t* pf, D3DFORMAT* format, std::string* error) {
    uint32_t flags = U32(pf + 4), fourCC = U32(pf + 8), bits = U32(pf + 12);
    uint32_t r = U32(pf + 16), g = U32(pf + 20), b = U32(pf + 24), a = U32(pf + 28);
    // Without the flag the alpha mask is ignored, so leftover bits there cannot keep an X format
    // from matching its row.
    if (!(flags & kPfAlphaPixels))
        a = 0;
    // A format code decides alone: both outcomes of the switch return, and the masks are not
    // consulted.
    if (flags & kPfFourCC) {
        switch (fourCC) {
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
        case D3DFMT_R16F:
        case D3DFMT_G16R16F:
        case D3DFMT_A16B16G16R16F:
        case D3DFMT_R32F:
        case D3DFMT_G32R32F:
        case D3DFMT_A32B32G32R32F:
        case D3DFMT_A16B16G16R16:
            *format = (D3DFORMAT)fourCC;
            return true;
        default: {
            // The code as text for the message, cut at its first zero byte and with unprintable
            // characters shown as '?'. A numeric code such as 117 appears as 'u', so the number is
            // printed as well.
            char code[5] = {(char)(fourCC & 0xFF), (char)(fourCC >> 8 & 0xFF),
                            (char)(fourCC >> 16 & 0xFF), (char)(fourCC >> 24), 0};
            for (char& c : code)
                if (c && (c < 32 || c > 126))
                    c = '?';
            return Fail(error, std::string("unsupported format code '") + code + "' (" +
                                   std::to_string(fourCC) + ")");
        }
        }
    }
    // A luminance format that matches none of these goes straight to the error and is not tried
    // against the mask table.
    if (flags & kPfLuminance) {
        if (bits == 8 && r == 0xFF) {
            *format = D3DFMT_L8;
            return true;
        }
        if (bits == 16 && r == 0xFF && a == 0xFF00) {
            *format = D3DFMT_A8L8;
            return true;
        }
        if (bits == 16 && r == 0xFFFF) {
            *format = D3DFMT_L16;
            return true;
        }
    } else if ((flags & kPfAlpha) && bits == 8) {
        *format = D3DFMT_A8;
        return true;
    } else if (flags & kPfRgb) {
        for (const MaskFormat& m : kMaskFormats)
            if (m.bits == bits && m.r == r && m.g == g && m.b == b && m.a == a) {
                *format = m.format;
                return true;
            }
    }
    return Fail(error, "unsupported pixel format (" + std::to_string(bits) + " bits, masks " +
                           std::to_string(r) + "/" + std::to_string(g) + "/" + std::to_string(b) +
                           "/" + std::to_string(a) + ")");
}

} // namespace

bool DecodeDds(const uint8_t* data, size_t size, Image* out, std::string* error) {
    // Four signature bytes and a 124-byte header. The signature itself is tested by DecodeImage,
    // not here.
    if (size < 128)
        return Fail(error, "file too short for its header");
    const uint8_t* h = data + 4;
    // Both structures state their own size, 124 for the header and 32 for the pixel format block
    // inside it.
    if (U32(h) != 124 || U32(h + 72) != 32)
        return Fail(error, "malformed header");
    uint32_t flags = U32(h + 4), height = U32(h + 8), width = U32(h + 12);
    // A flagged count of zero still means one level.
    uint32_t mipCount = (flags & kFlagMipCount) ? std::max(1u, U32(h + 24)) : 1;
    uint32_t caps2 = U32(h + 108);
    if (caps2 & (kCaps2Cubemap | kCaps2Volume))
        return Fail(error, "cube and volume textures are not supported");
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
        (uint64_t)width * height > kMaxImageTexels)
        return Fail(error,
                    "unsupported size " + std::to_string(width) + "x" + std::to_string(height));
    D3DFORMAT format;
    if (!PixelFormat(h + 72, &format, error))
        return false;
    // Stops at the 1x1 level: 8x4 allows 4 levels (8x4, 4x2, 2x1, 1x1). It also keeps the shifts
    // by i below in range.
    mipCount = std::min(mipCount, FullChainLength(width, height));

    size_t pos = 128;
    out->levels.clear();
    for (uint32_t i = 0; i < mipCount; ++i) {
        ImageLevel level;
        level.width = std::max(1u, width >> i);
        level.height = std::max(1u, height >> i);
        level.pitch = RowBytes(format, level.width);
        uint64_t bytes = (uint64_t)level.pitch * RowCount(format, level.height);
        // The subtraction cannot wrap: pos starts at 128, which size was checked against, and
        // grows only by amounts that passed this test.
        if (bytes > size - pos)
            return Fail(error, "level " + std::to_string(i) + " (" + std::to_string(level.width) +
                                   "x" + std::to_string(level.height) +
                                   ") runs past the end of the file");
        level.data.assign(data + pos, data + pos + bytes);
        pos += bytes;
        out->levels.push_back(std::move(level));
    }
    // Reached only when every level was read. After a failure the levels copied so far remain in
    // out, so callers must go by the return value.
    out->format = format;
    out->fileFormat = D3DXIFF_DDS;
    return true;
}

} // namespace rb::texture
