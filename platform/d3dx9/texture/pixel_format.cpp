// Texel conversion and DXT block decoding.
//
// Sections: format table, encoding, decoding, half floats, DXT blocks.
#include "platform/d3dx9/texture/pixel_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rb::texture {

// ---------------------------------------------------------------------------
// Format table
// ---------------------------------------------------------------------------

FormatInfo InfoOf(D3DFORMAT format) {
    // The block size stays 0 here and the texel size stays 0 in the block helper, so a caller must
    // look at compressed before choosing which of the two to multiply by.
    auto plain = [](UINT bytes, bool alpha) {
        FormatInfo i;
        i.known = true;
        i.bytesPerTexel = bytes;
        i.hasAlpha = alpha;
        return i;
    };
    // DXT1 is marked as having alpha too, because its three-colour blocks can hold transparent
    // texels (see ColourBlock).
    auto block = [](UINT bytes) {
        FormatInfo i;
        i.known = true;
        i.compressed = true;
        i.bytesPerBlock = bytes;
        i.hasAlpha = true;
        return i;
    };
    switch (format) {
    case D3DFMT_A8R8G8B8:
        return plain(4, true);
    case D3DFMT_X8R8G8B8:
        return plain(4, false);
    case D3DFMT_A8B8G8R8:
        return plain(4, true);
    case D3DFMT_X8B8G8R8:
        return plain(4, false);
    case D3DFMT_R8G8B8:
        return plain(3, false);
    case D3DFMT_R5G6B5:
        return plain(2, false);
    case D3DFMT_X1R5G5B5:
        return plain(2, false);
    case D3DFMT_A1R5G5B5:
        return plain(2, true);
    case D3DFMT_A4R4G4B4:
        return plain(2, true);
    case D3DFMT_X4R4G4B4:
        return plain(2, false);
    case D3DFMT_L8:
        return plain(1, false);
    case D3DFMT_A8L8:
        return plain(2, true);
    case D3DFMT_A8:
        return plain(1, true);
    case D3DFMT_L16:
        return plain(2, false);
    case D3DFMT_G16R16:
        return plain(4, false);
    case D3DFMT_A16B16G16R16:
        return plain(8, true);
    case D3DFMT_A2R10G10B10:
        return plain(4, true);
    case D3DFMT_A2B10G10R10:
        return plain(4, true);
    case D3DFMT_R16F:
        return plain(2, false);
    case D3DFMT_G16R16F:
        return plain(4, false);
    case D3DFMT_A16B16G16R16F:
        return plain(8, true);
    case D3DFMT_R32F:
        return plain(4, false);
    case D3DFMT_G32R32F:
        return plain(8, false);
    case D3DFMT_A32B32G32R32F:
        return plain(16, true);
    case D3DFMT_DXT1:
        return block(8);
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return block(16);
    default:
        // An unlisted format gets known = false and zero sizes, so RowBytes returns 0 for it;
        // callers test known first.
        return FormatInfo{};
    }
}

UINT RowBytes(D3DFORMAT format, UINT width) {
    // Block formats round the width up to whole 4x4 blocks: 5 texels of DXT1 give (5 + 3) / 4 = 2
    // blocks, or 16 bytes. Small mip levels still take one full block. The result is tightly
    // packed and can be less than the pitch of a locked surface.
    FormatInfo i = InfoOf(format);
    return i.compressed ? std::max(1u, (width + 3) / 4) * i.bytesPerBlock : width * i.bytesPerTexel;
}

UINT RowCount(D3DFORMAT format, UINT height) {
    return InfoOf(format).compressed ? std::max(1u, (height + 3) / 4) : height;
}

// ---------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------

namespace {

// [0, 1] to an n-bit integer, rounded to nearest; NaN counts as 0.
uint32_t Unorm(float v, uint32_t max) {
    // Written as a negated comparison because comparisons with NaN are false; v <= 0 would let NaN
    // through to the integer cast.
    if (!(v > 0.0f))
        return 0;
    // Catching large values and infinity here keeps the cast below within range.
    if (v >= 1.0f)
        return max;
    // With max 255, 0.5 becomes 127.5 + 0.5 = 128. With max 1 the same step acts as a threshold:
    // 0.5 and above give 1.
    return (uint32_t)(v * (float)max + 0.5f);
}

void Put16(uint8_t* d, uint32_t v) {
    uint16_t w = (uint16_t)v;
    // Going through memcpy lets d have any alignment. The bytes land in host order, which matches
    // the packed Direct3D layouts on little-endian machines.
    std::memcpy(d, &w, 2);
}

void Put32(uint8_t* d, uint32_t v) {
    std::memcpy(d, &v, 4);
}

uint32_t Get16(const uint8_t* s) {
    uint16_t w;
    std::memcpy(&w, s, 2);
    return w;
}

uint32_t Get32(const uint8_t* s) {
    uint32_t v;
    std::memcpy(&v, s, 4);
    return v;
}

} // namespace

bool EncodeTexel(D3DFORMAT format, const float c[4], uint8_t* d) {
    // The caller provides bytesPerTexel writable bytes at d. DXT formats end in the default case,
    // which returns false and leaves d untouched, even though InfoOf reports them as known.
    float r = c[0], g = c[1], b = c[2], a = c[3];
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: {
        // The unused byte of X8R8G8B8 is filled with 255, so the same bits read as A8R8G8B8 are
        // opaque. Red 1, green 0.5, blue 0 gives 0xFFFF8000.
        uint32_t alpha = format == D3DFMT_A8R8G8B8 ? Unorm(a, 255) : 255;
        Put32(d, alpha << 24 | Unorm(r, 255) << 16 | Unorm(g, 255) << 8 | Unorm(b, 255));
        return true;
    }
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: {
        uint32_t alpha = format == D3DFMT_A8B8G8R8 ? Unorm(a, 255) : 255;
        Put32(d, alpha << 24 | Unorm(b, 255) << 16 | Unorm(g, 255) << 8 | Unorm(r, 255));
        return true;
    }
    case D3DFMT_R8G8B8:
        // Stored blue first, one byte at a time: a 4-byte Put32 would spill into the next texel or
        // past the end of the row.
        d[0] = (uint8_t)Unorm(b, 255);
        d[1] = (uint8_t)Unorm(g, 255);
        d[2] = (uint8_t)Unorm(r, 255);
        return true;
    case D3DFMT_R5G6B5:
        // Green has 6 bits, hence 63 as its maximum. Red 1, green 0.5, blue 0 gives 31 << 11 | 32
        // << 5 = 0xFC00.
        Put16(d, Unorm(r, 31) << 11 | Unorm(g, 63) << 5 | Unorm(b, 31));
        return true;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        uint32_t alpha = format == D3DFMT_A1R5G5B5 ? Unorm(a, 1) : 1;
        Put16(d, alpha << 15 | Unorm(r, 31) << 10 | Unorm(g, 31) << 5 | Unorm(b, 31));
        return true;
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
        uint32_t alpha = format == D3DFMT_A4R4G4B4 ? Unorm(a, 15) : 15;
        Put16(d, alpha << 12 | Unorm(r, 15) << 8 | Unorm(g, 15) << 4 | Unorm(b, 15));
        return true;
    }
    case D3DFMT_L8:
        d[0] = (uint8_t)Unorm(r, 255);
        return true;
    case D3DFMT_A8L8:
        // Luminance is the low byte and alpha the high one; DecodeTexel reads them back as s[0]
        // and s[1].
        Put16(d, Unorm(a, 255) << 8 | Unorm(r, 255));
        return true;
    case D3DFMT_A8:
        d[0] = (uint8_t)Unorm(a, 255);
        return true;
    case D3DFMT_L16:
        Put16(d, Unorm(r, 65535));
        return true;
    case D3DFMT_G16R16:
        Put32(d, Unorm(g, 65535) << 16 | Unorm(r, 65535));
        return true;
    case D3DFMT_A16B16G16R16:
        Put16(d, Unorm(r, 65535));
        Put16(d + 2, Unorm(g, 65535));
        Put16(d + 4, Unorm(b, 65535));
        Put16(d + 6, Unorm(a, 65535));
        return true;
    case D3DFMT_A2R10G10B10:
        Put32(d, Unorm(a, 3) << 30 | Unorm(r, 1023) << 20 | Unorm(g, 1023) << 10 | Unorm(b, 1023));
        return true;
    case D3DFMT_A2B10G10R10:
        Put32(d, Unorm(a, 3) << 30 | Unorm(b, 1023) << 20 | Unorm(g, 1023) << 10 | Unorm(r, 1023));
        return true;
    case D3DFMT_R16F:
        // The float formats skip Unorm, so negative values and values above 1 are kept, within the
        // range of a half.
        Put16(d, FloatToHalf(r));
        return true;
    case D3DFMT_G16R16F:
        Put16(d, FloatToHalf(r));
        Put16(d + 2, FloatToHalf(g));
        return true;
    case D3DFMT_A16B16G16R16F:
        for (int i = 0; i < 4; ++i)
            Put16(d + 2 * i, FloatToHalf(c[i]));
        return true;
    case D3DFMT_R32F:
        std::memcpy(d, &r, 4);
        return true;
    case D3DFMT_G32R32F:
        std::memcpy(d, c, 8);
        return true;
    case D3DFMT_A32B32G32R32F:
        std::memcpy(d, c, 16);
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------

bool DecodeTexel(D3DFORMAT format, const uint8_t* s, float c[4]) {
    // Dividing by the same maximum that Unorm multiplies by makes the two inverse: an integer
    // channel decoded and encoded again in the same format keeps its value.
    auto n = [](uint32_t v, uint32_t max) { return (float)v / (float)max; };
    // The defaults go in first, so each case sets just the channels its format has. An unsupported
    // format returns false with opaque black in c.
    c[0] = c[1] = c[2] = 0.0f;
    c[3] = 1.0f;
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: {
        uint32_t v = Get32(s);
        // Shifts bind tighter than &, so this reads as (v >> 16) & 255.
        c[0] = n(v >> 16 & 255, 255);
        c[1] = n(v >> 8 & 255, 255);
        c[2] = n(v & 255, 255);
        if (format == D3DFMT_A8R8G8B8)
            c[3] = n(v >> 24, 255);
        return true;
    }
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: {
        uint32_t v = Get32(s);
        c[0] = n(v & 255, 255);
        c[1] = n(v >> 8 & 255, 255);
        c[2] = n(v >> 16 & 255, 255);
        if (format == D3DFMT_A8B8G8R8)
            c[3] = n(v >> 24, 255);
        return true;
    }
    case D3DFMT_R8G8B8:
        c[0] = n(s[2], 255);
        c[1] = n(s[1], 255);
        c[2] = n(s[0], 255);
        return true;
    case D3DFMT_R5G6B5: {
        uint32_t v = Get16(s);
        c[0] = n(v >> 11, 31);
        c[1] = n(v >> 5 & 63, 63);
        c[2] = n(v & 31, 31);
        return true;
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        uint32_t v = Get16(s);
        c[0] = n(v >> 10 & 31, 31);
        c[1] = n(v >> 5 & 31, 31);
        c[2] = n(v & 31, 31);
        // A one-bit alpha is already 0 or 1 and needs no scaling.
        if (format == D3DFMT_A1R5G5B5)
            c[3] = (float)(v >> 15);
        return true;
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
        uint32_t v = Get16(s);
        c[0] = n(v >> 8 & 15, 15);
        c[1] = n(v >> 4 & 15, 15);
        c[2] = n(v & 15, 15);
        if (format == D3DFMT_A4R4G4B4)
            c[3] = n(v >> 12, 15);
        return true;
    }
    case D3DFMT_L8:
        c[0] = c[1] = c[2] = n(s[0], 255);
        return true;
    case D3DFMT_A8L8:
        c[0] = c[1] = c[2] = n(s[0], 255);
        c[3] = n(s[1], 255);
        return true;
    case D3DFMT_A8:
        c[3] = n(s[0], 255);
        return true;
    case D3DFMT_L16:
        c[0] = c[1] = c[2] = n(Get16(s), 65535);
        return true;
    case D3DFMT_G16R16:
        c[0] = n(Get16(s), 65535);
        c[1] = n(Get16(s + 2), 65535);
        return true;
    case D3DFMT_A16B16G16R16:
        for (int i = 0; i < 4; ++i)
            c[i] = n(Get16(s + 2 * i), 65535);
        return true;
    case D3DFMT_A2R10G10B10: {
        uint32_t v = Get32(s);
        c[0] = n(v >> 20 & 1023, 1023);
        c[1] = n(v >> 10 & 1023, 1023);
        c[2] = n(v & 1023, 1023);
        c[3] = n(v >> 30, 3);
        return true;
    }
    case D3DFMT_A2B10G10R10: {
        uint32_t v = Get32(s);
        c[2] = n(v >> 20 & 1023, 1023);
        c[1] = n(v >> 10 & 1023, 1023);
        c[0] = n(v & 1023, 1023);
        c[3] = n(v >> 30, 3);
        return true;
    }
    case D3DFMT_R16F:
        c[0] = HalfToFloat((uint16_t)Get16(s));
        return true;
    case D3DFMT_G16R16F:
        c[0] = HalfToFloat((uint16_t)Get16(s));
        c[1] = HalfToFloat((uint16_t)Get16(s + 2));
        return true;
    case D3DFMT_A16B16G16R16F:
        for (int i = 0; i < 4; ++i)
            c[i] = HalfToFloat((uint16_t)Get16(s + 2 * i));
        return true;
    case D3DFMT_R32F:
        // Copies red alone; green, blue and alpha keep the defaults set above.
        std::memcpy(c, s, 4);
        return true;
    case D3DFMT_G32R32F:
        std::memcpy(c, s, 8);
        return true;
    case D3DFMT_A32B32G32R32F:
        std::memcpy(c, s, 16);
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Half floats (round to nearest even)
// ---------------------------------------------------------------------------

uint16_t FloatToHalf(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    // Moves the sign from bit 31 to bit 15; the rest works on the magnitude, so negative zero
    // keeps its sign.
    uint32_t sign = (x >> 16) & 0x8000;
    uint32_t mag = x & 0x7FFFFFFF;
    // A NaN stays a NaN through the 0x200 mantissa bit, but its payload is dropped.
    if (mag >= 0x7F800000) // inf or NaN
        return (uint16_t)(sign | 0x7C00 | (mag > 0x7F800000 ? 0x200 : 0));
    // 0x477FF000 is 65520, halfway between the largest half, 65504, and 65536. The tie goes to the
    // even side, which is infinity.
    if (mag >= 0x477FF000) // rounds beyond the largest half
        return (uint16_t)(sign | 0x7C00);
    // 0x38800000 is 2^-14, the smallest normal half. Below 0x33000000, which is 2^-25 or half the
    // smallest subnormal, the result is a signed zero.
    if (mag < 0x38800000) { // subnormal half or zero
        if (mag < 0x33000000)
            return (uint16_t)sign;
        uint32_t e = mag >> 23;
        // Restores the implicit leading 1, because a subnormal half has none and must store it as
        // an ordinary mantissa bit.
        uint32_t m = (mag & 0x7FFFFF) | 0x800000;
        // Scales the mantissa to units of 2^-24. For 2^-24 itself e is 103, the shift is 23 and
        // half becomes 1.
        uint32_t shift = 126 - e; // 14..24
        uint32_t half = m >> shift;
        uint32_t rest = m & ((1u << shift) - 1), mid = 1u << (shift - 1);
        // Rounds up above the midpoint, or on a tie when half is odd. A carry out of the largest
        // subnormal gives 0x400, which is the correct encoding of the smallest normal half.
        if (rest > mid || (rest == mid && (half & 1)))
            ++half;
        return (uint16_t)(sign | half);
    }
    // Subtracting 112 << 23 changes the exponent bias from 127 to 15, and the shift drops 13
    // mantissa bits. 1.0 is 0x3F800000 and becomes 0x3C00.
    uint32_t h = ((mag - 0x38000000) >> 13);
    uint32_t rest = mag & 0x1FFF;
    // A carry out of the mantissa runs into the exponent, which is the next power of two as
    // intended. The overflow test above has already removed values that would carry into infinity.
    if (rest > 0x1000 || (rest == 0x1000 && (h & 1)))
        ++h;
    return (uint16_t)(sign | h);
}

float HalfToFloat(uint16_t h) {
    uint32_t sign = (uint32_t)(h & 0x8000) << 16;
    uint32_t e = (h >> 10) & 31, m = h & 0x3FF;
    float f;
    if (e == 0) {
        // Zero and subnormals have no implicit 1 and count in units of 2^-24.
        f = std::ldexp((float)m, -24);
    } else if (e == 31) {
        uint32_t bits = 0x7F800000 | (m << 13);
        std::memcpy(&f, &bits, 4);
    } else {
        // The implicit 1 is put back as 0x400, and the 25 is the bias 15 plus 10 mantissa bits.
        // For 0x3C00 this is 1024 * 2^(15 - 25) = 1.
        f = std::ldexp((float)(m | 0x400), (int)e - 25);
    }
    return sign ? -f : f;
}

// ---------------------------------------------------------------------------
// DXT blocks
// ---------------------------------------------------------------------------

namespace {

uint32_t Expand565(uint32_t c) {
    uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    // Repeating the top bits in the low ones maps the full range exactly: 0 stays 0, 31 becomes
    // 255 and 16 becomes 128 | 4 = 132. The alpha byte is left 0.
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

uint32_t Mix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t div) {
    uint32_t out = 0;
    // Blends the three colour bytes separately and leaves the top byte 0, so callers add alpha
    // themselves. Adding div / 2 rounds to nearest: 255 and 0 weighted 2:1 give (510 + 1) / 3 =
    // 170.
    for (int s = 0; s < 24; s += 8) {
        uint32_t ca = (a >> s) & 255, cb = (b >> s) & 255;
        out |= ((ca * wa + cb * wb + div / 2) / div) << s;
    }
    return out;
}

// The colour half of a block: two 5:6:5 end points and 2-bit indices.
void ColourBlock(const uint8_t* b, bool allowTransparent, uint32_t out[16]) {
    uint32_t c0 = b[0] | b[1] << 8, c1 = b[2] | b[3] << 8;
    uint32_t p[4];
    p[0] = Expand565(c0) | 0xFF000000u;
    p[1] = Expand565(c1) | 0xFF000000u;
    // The order of the raw end points selects the mode: c0 > c1 means four opaque colours,
    // otherwise three and a transparent one. DXT2 to DXT5 carry their own alpha and use four
    // colours whatever the order.
    if (c0 > c1 || !allowTransparent) {
        p[2] = Mix(p[0], p[1], 2, 1, 3) | 0xFF000000u;
        p[3] = Mix(p[0], p[1], 1, 2, 3) | 0xFF000000u;
    } else {
        p[2] = Mix(p[0], p[1], 1, 1, 2) | 0xFF000000u;
        p[3] = 0; // transparent black
    }
    // The last byte is widened before its shift because it would otherwise be shifted as a signed
    // int and could reach the sign bit.
    uint32_t bits = b[4] | b[5] << 8 | b[6] << 16 | (uint32_t)b[7] << 24;
    // Texel 0 uses the lowest two bits, and rows follow each other: texel 5, the second of row 1,
    // uses bits 10 and 11.
    for (int i = 0; i < 16; ++i)
        out[i] = p[(bits >> (2 * i)) & 3];
}

} // namespace

void DecodeDxtBlock(D3DFORMAT format, const uint8_t* block, uint32_t out[16]) {
    if (format == D3DFMT_DXT1) {
        ColourBlock(block, true, out);
        return;
    }
    // These blocks are 16 bytes, alpha in the first 8 and colour in the last 8. DXT2 and DXT4
    // decode like DXT3 and DXT5: premultiplied colours are returned as stored.
    ColourBlock(block + 8, false, out);
    uint32_t alpha[16];
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        for (int i = 0; i < 16; ++i) {
            // Two texels share a byte, the even one in the low four bits. Multiplying by 17 then
            // spreads 0..15 over 0..255, so 8 becomes 136.
            uint32_t a = (block[i / 2] >> (4 * (i & 1))) & 15;
            alpha[i] = a * 17;
        }
    } else {
        uint32_t a0 = block[0], a1 = block[1], p[8];
        p[0] = a0;
        p[1] = a1;
        // With a0 > a1 six values are interpolated: 255 and 0 give p[2] = (6 * 255 + 3) / 7 = 219.
        // Otherwise four are, and the last two entries are fixed at 0 and 255.
        if (a0 > a1) {
            for (int i = 1; i < 7; ++i)
                p[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
        } else {
            for (int i = 1; i < 5; ++i)
                p[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
            p[6] = 0;
            p[7] = 255;
        }
        // The 3-bit indices cross byte boundaries (texel 2 uses bits 6 to 8), so the six bytes are
        // joined into one 48-bit number first.
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i)
            bits |= (uint64_t)block[2 + i] << (8 * i);
        for (int i = 0; i < 16; ++i)
            alpha[i] = p[(bits >> (3 * i)) & 7];
    }
    // Replaces the opaque alpha that ColourBlock wrote.
    for (int i = 0; i < 16; ++i)
        out[i] = (out[i] & 0x00FFFFFFu) | alpha[i] << 24;
}

} // namespace rb::texture
