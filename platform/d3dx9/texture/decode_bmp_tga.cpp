// BMP (8-bit palette, 16, 24 and 32 bits, bottom-up or top-down) and TGA
// (colour-mapped, true-colour and grey, raw or run-length encoded, any
// origin) decoding into 32-bit texels.
//
// Sections: byte reading, BMP, TGA.
#include "platform/d3dx9/texture/image.h"

#include <cstring>

namespace rb::texture {

namespace {

// Decodes BMP and TGA files held in memory into one level of 32-bit texels. Each decoder first
// checks the header fields, then works out where masks, palette and pixels lie, and compares each
// range with the file size before reading it. Pixel values become ARGB words, and PutTexel stores
// them at their top-down position, whatever row order the file uses. The output image is written
// only at the very end, so a failed decode leaves it as it was and reports through the error
// string.
uint32_t U16(const uint8_t* p) {
    return p[0] | p[1] << 8;
}
// Only the top byte needs the cast: a uint8_t promotes to int, and shifting a value of 128 or more
// left by 24 would overflow it.
uint32_t U32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

// Returns false in every case, so a caller can set the message and leave in one statement.
bool Fail(std::string* error, const char* format, const std::string& what) {
    *error = std::string(format) + ": " + what;
    return false;
}

// Copies the word as it lies in memory, which on little-endian Windows gives the byte order B, G,
// R, A. The caller must keep x and y inside the level.
void PutTexel(ImageLevel& level, UINT x, UINT y, uint32_t argb) {
    std::memcpy(&level.data[(size_t)y * level.pitch + x * 4], &argb, 4);
}

// The value of `mask` in `v` scaled to 8 bits (0 when the mask is empty).
uint32_t Channel(uint32_t v, uint32_t mask) {
    if (!mask)
        return 0;
    int shift = 0;
    // Ends because the mask is not zero here.
    while (!((mask >> shift) & 1))
        ++shift;
    uint32_t max = mask >> shift;
    // Adding half of max rounds to nearest. A 5-bit value of 16 has max 31: (16 * 255 + 15) / 31 =
    // 132, and 31 gives exactly 255. The mask must be one unbroken run of bits for max to be its
    // largest value.
    return (((v & mask) >> shift) * 255 + max / 2) / max;
}

} // namespace

// ---------------------------------------------------------------------------
// BMP
// ---------------------------------------------------------------------------

bool DecodeBmp(const uint8_t* data, size_t size, Image* out, std::string* error) {
    // Covers the fixed reads below, which end at h + 35.
    if (size < 14 + 40)
        return Fail(error, "BMP", "file too short for its headers");
    uint32_t dataOffset = U32(data + 10);
    uint32_t headerSize = U32(data + 14);
    // The 64-bit sum keeps a huge header size from wrapping round and passing the test.
    if (headerSize < 40 || 14 + (uint64_t)headerSize > size)
        return Fail(error, "BMP", "unsupported header of " + std::to_string(headerSize) + " bytes");
    const uint8_t* h = data + 14;
    int32_t width = (int32_t)U32(h + 4), height = (int32_t)U32(h + 8);
    uint32_t bits = U16(h + 14), compression = U32(h + 16), colorsUsed = U32(h + 32);
    bool topDown = height < 0;
    // Widened before negating, because the lowest int32_t has no positive counterpart in 32 bits.
    uint64_t absHeight = topDown ? -(int64_t)height : height;
    if (width <= 0 || absHeight == 0 || (uint64_t)width > kMaxImageSide ||
        absHeight > kMaxImageSide || (uint64_t)width * absHeight > kMaxImageTexels)
        return Fail(error, "BMP",
                    "unsupported size " + std::to_string(width) + "x" + std::to_string(height));
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Fail(error, "BMP", "unsupported depth of " + std::to_string(bits) + " bits");
    // Masks: defaults for plain RGB, from the header for bit fields.
    uint32_t rMask = 0x00FF0000, gMask = 0x0000FF00, bMask = 0x000000FF, aMask = 0;
    if (bits == 16) {
        rMask = 0x7C00;
        gMask = 0x03E0;
        bMask = 0x001F;
    }
    if (compression == 3 && (bits == 16 || bits == 32)) {
        // With a 40-byte header the masks follow it at file offset 54, the same place where longer
        // headers hold them, so one set of offsets serves both. The first size check guaranteed
        // only 54 bytes.
        if (14 + 40 + 12 > (uint64_t)size)
            return Fail(error, "BMP", "bit field masks missing");
        rMask = U32(h + 40);
        gMask = U32(h + 44);
        bMask = U32(h + 48);
        if (headerSize >= 56)
            aMask = U32(h + 52);
    } else if (compression != 0) {
        return Fail(error, "BMP", "unsupported compression " + std::to_string(compression));
    } else if (headerSize >= 56 && bits == 32) {
        aMask = U32(h + 52); // V4/V5 headers state an alpha mask even for plain RGB
    }
    uint32_t palette[256] = {};
    if (bits == 8) {
        // A count of zero stands for the full 256 entries.
        uint32_t entries = colorsUsed ? colorsUsed : 256;
        if (entries > 256)
            return Fail(error, "BMP", "palette of " + std::to_string(entries) + " entries");
        uint64_t at = 14 + (uint64_t)headerSize;
        if (at + entries * 4 > size)
            return Fail(error, "BMP", "palette runs past the end of the file");
        // The fourth byte of a file entry is dropped and replaced by opaque alpha. Entries past
        // the stated count stay zero, and since the array has 256 slots, no 8-bit index can leave
        // it.
        for (uint32_t i = 0; i < entries; ++i)
            palette[i] = 0xFF000000u | (U32(data + at + 4 * i) & 0xFFFFFF);
    }
    // Rows are padded to a multiple of four bytes: 5 texels of 24 bits are 120 bits, (120 + 31) /
    // 32 = 4 words, so 16 bytes.
    uint64_t stride = ((uint64_t)width * bits + 31) / 32 * 4;
    // The offset is tested first so that the subtraction cannot wrap below zero.
    if (dataOffset > size || stride * absHeight > size - dataOffset)
        return Fail(error, "BMP", "pixel data runs past the end of the file");

    ImageLevel level = MakeLevel32((UINT)width, (UINT)absHeight);
    for (uint64_t row = 0; row < absHeight; ++row) {
        const uint8_t* src = data + dataOffset + row * stride;
        // Bottom-up files store the last row first: with a height of 3, file row 0 lands on y = 2.
        UINT y = (UINT)(topDown ? row : absHeight - 1 - row);
        for (UINT x = 0; x < (UINT)width; ++x) {
            uint32_t argb;
            if (bits == 8) {
                argb = palette[src[x]];
            } else {
                uint32_t v =
                    bits == 16 ? U16(src + 2 * x)
                    : bits == 24
                        ? (uint32_t)(src[3 * x] | src[3 * x + 1] << 8 | src[3 * x + 2] << 16)
                        : U32(src + 4 * x);
                uint32_t a = aMask ? Channel(v, aMask) : 255;
                argb =
                    a << 24 | Channel(v, rMask) << 16 | Channel(v, gMask) << 8 | Channel(v, bMask);
            }
            PutTexel(level, x, y, argb);
        }
    }
    out->format = aMask ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    out->fileFormat = D3DXIFF_BMP;
    out->levels.assign(1, std::move(level));
    return true;
}

// ---------------------------------------------------------------------------
// TGA
// ---------------------------------------------------------------------------

bool DecodeTga(const uint8_t* data, size_t size, Image* out, std::string* error) {
    // The message names no format because DecodeImage comes here with whatever matched no
    // signature.
    if (size < 18)
        return Fail(error, "image", "file too short to be any supported image format");
    uint32_t idLength = data[0], mapType = data[1], type = data[2];
    uint32_t mapFirst = U16(data + 3), mapLength = U16(data + 5), mapBits = data[7];
    uint32_t width = U16(data + 12), height = U16(data + 14), depth = data[16], desc = data[17];
    bool rle = type >= 9;
    // Run-length types are the raw ones plus 8, so 10 becomes kind 2. Type 8 itself stays 8 and is
    // refused below.
    uint32_t kind = rle ? type - 8 : type; // 1 colour-mapped, 2 true colour, 3 grey
    bool plausible = (kind >= 1 && kind <= 3) && mapType <= 1 && (kind != 1 || mapType == 1) &&
                     (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32);
    if (!plausible)
        return Fail(error, "image", "not a PNG, JPEG, BMP, DDS or TGA file");
    if (width == 0 || height == 0 || (uint64_t)width * height > kMaxImageTexels)
        return Fail(error, "TGA",
                    "unsupported size " + std::to_string(width) + "x" + std::to_string(height));
    // Mapped and grey texels must be 8 bits, and true-colour texels must not be.
    if ((kind == 1 || kind == 3) != (depth == 8))
        return Fail(error, "TGA", "unsupported depth " + std::to_string(depth) + " for its type");

    // Skips the ID field. This may already lie past the end of the file, so the reads below test
    // pos against size first.
    size_t pos = 18 + idLength;
    auto decodeColour = [](const uint8_t* p, uint32_t bits) -> uint32_t {
        switch (bits) {
        case 15:
        case 16: {
            uint32_t v = p[0] | p[1] << 8;
            uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            uint32_t a = bits == 16 && !(v & 0x8000) ? 0 : 255;
            // Five bits widen to eight by repeating their top bits: 16 becomes 128 + 4 = 132 and
            // 31 becomes 255, so full intensity stays full.
            return a << 24 | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
        }
        case 24:
            return 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
        default:
            return (uint32_t)p[3] << 24 | p[2] << 16 | p[1] << 8 | p[0];
        }
    };
    uint32_t palette[256];
    // Indices that the file's map does not cover show as opaque black.
    for (uint32_t& c : palette)
        c = 0xFF000000u;
    // Parsed for true-colour and grey files too, since pos has to move past the map to reach the
    // pixels.
    if (mapType == 1) {
        uint32_t entryBytes = (mapBits + 7) / 8;
        if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
            return Fail(error, "TGA",
                        "unsupported colour map entries of " + std::to_string(mapBits) + " bits");
        if (pos + (uint64_t)mapLength * entryBytes > size)
            return Fail(error, "TGA", "colour map runs past the end of the file");
        // Entries from 256 up are skipped: an 8-bit texel cannot refer to them.
        for (uint32_t i = 0; i < mapLength; ++i)
            if (mapFirst + i < 256)
                palette[mapFirst + i] = decodeColour(data + pos + i * entryBytes, mapBits);
        pos += (size_t)mapLength * entryBytes;
    }
    uint32_t bytes = (depth + 7) / 8;
    uint32_t alphaBits = desc & 15;
    // The descriptor's low four bits count alpha bits. Without them, the alpha of 16- and 32-bit
    // texels is ignored, while a map with 32-bit entries counts as having alpha regardless.
    bool hasAlpha = (depth == 32 && alphaBits > 0) || (depth == 16 && alphaBits > 0) ||
                    (kind == 1 && (mapBits == 32 || (mapBits == 16 && alphaBits > 0)));
    auto texel = [&](const uint8_t* p) -> uint32_t {
        if (kind == 1)
            return palette[p[0]];
        if (kind == 3)
            return 0xFF000000u | p[0] * 0x010101u;
        uint32_t c = decodeColour(p, depth);
        return hasAlpha ? c : (c | 0xFF000000u);
    };

    ImageLevel level = MakeLevel32(width, height);
    bool topDown = desc & 0x20, rightToLeft = desc & 0x10;
    uint64_t total = (uint64_t)width * height;
    // Turns a texel's position in file order into its place in the level. With width 4 and height
    // 3, i = 5 is x = 1 in file row 1. Both decoding paths go through here, so the origin flags
    // are handled once.
    auto place = [&](uint64_t i, uint32_t argb) {
        UINT x = (UINT)(i % width), row = (UINT)(i / width);
        if (rightToLeft)
            x = width - 1 - x;
        PutTexel(level, x, topDown ? row : height - 1 - row, argb);
    };
    if (!rle) {
        if (pos + total * bytes > size)
            return Fail(error, "TGA", "pixel data runs past the end of the file");
        for (uint64_t i = 0; i < total; ++i)
            place(i, texel(data + pos + i * bytes));
    } else {
        // Packets: a header byte, then one texel repeated (high bit set) or
        // that many raw texels; packets may run across rows.
        uint64_t i = 0;
        while (i < total) {
            if (pos >= size)
                return Fail(error, "TGA",
                            "run-length data ends after " + std::to_string(i) + " of " +
                                std::to_string(total) + " texels");
            uint32_t header = data[pos++];
            // The low seven bits hold the count less one: 0x83 repeats one texel 4 times, 0x03 is
            // followed by 4 raw texels.
            uint32_t count = (header & 0x7F) + 1;
            // Keeps place from writing outside the level, as it does no range check itself.
            if (i + count > total)
                return Fail(error, "TGA", "run-length packet runs past the last texel");
            if (header & 0x80) {
                if (pos + bytes > size)
                    return Fail(error, "TGA", "run-length data ends inside a packet");
                uint32_t c = texel(data + pos);
                pos += bytes;
                for (uint32_t k = 0; k < count; ++k)
                    place(i++, c);
            } else {
                if (pos + (uint64_t)count * bytes > size)
                    return Fail(error, "TGA", "run-length data ends inside a packet");
                for (uint32_t k = 0; k < count; ++k, pos += bytes)
                    place(i++, texel(data + pos));
            }
        }
    }
    out->format = hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    out->fileFormat = D3DXIFF_TGA;
    out->levels.assign(1, std::move(level));
    return true;
}

} // namespace rb::texture
