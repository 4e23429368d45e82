// Format table and texel conversions.
//
// Sections:
//   1. Format table
//   2. Half floats
//   3. Colour texels
//   4. Block texels
//   5. Depth and stencil

#include "platform/d3d9/formats.h"

#include <cmath>
#include <cstring>

namespace rb::d3d9 {

// ---------------------------------------------------------------------------
// 1. Format table
// ---------------------------------------------------------------------------

namespace {

// Builds an entry for an uncompressed format, with bytes counted per texel. Blending needs a
// render target, so the default blendable = true has no effect on formats that cannot be rendered
// to.
constexpr FormatInfo Color(uint8_t bytes, uint8_t alphaBits, bool renderTarget,
                           bool blendable = true) {
    FormatInfo info;
    info.cls = FormatClass::Color;
    info.bytes = bytes;
    info.renderTarget = renderTarget;
    info.texture = true;
    info.blendable = renderTarget && blendable;
    info.alphaBits = alphaBits;
    return info;
}

// Here bytes is the size of a whole 4x4 block, not of a texel. RowBytes and FetchTexel depend on
// that difference, so code that uses bytes must look at cls first.
constexpr FormatInfo Block(uint8_t bytes, uint8_t alphaBits) {
    FormatInfo info;
    info.cls = FormatClass::Block;
    info.bytes = bytes;
    info.texture = true;
    info.alphaBits = alphaBits;
    return info;
}

// The byte size includes padding and stencil: D24X8 takes 4 bytes but has 24 depth bits. Neither
// texture nor renderTarget is set for these entries.
constexpr FormatInfo Depth(uint8_t bytes, uint8_t depthBits, uint8_t stencilBits, bool lockable) {
    FormatInfo info;
    info.cls = FormatClass::Depth;
    info.bytes = bytes;
    info.depthBits = depthBits;
    info.stencilBits = stencilBits;
    info.lockableDepth = lockable;
    return info;
}

constexpr FormatInfo unsupported{};
// These constants have static storage, which lets GetFormatInfo return references to them. The
// second argument of Color and Block is the number of alpha bits, so X formats pass 0 even though
// their padding takes up space.
constexpr FormatInfo a8r8g8b8 = Color(4, 8, true), x8r8g8b8 = Color(4, 0, true),
                     a8b8g8r8 = Color(4, 8, true), x8b8g8r8 = Color(4, 0, true),
                     r8g8b8 = Color(3, 0, false), r5g6b5 = Color(2, 0, true),
                     x1r5g5b5 = Color(2, 0, true), a1r5g5b5 = Color(2, 1, true),
                     a4r4g4b4 = Color(2, 4, true), x4r4g4b4 = Color(2, 0, true),
                     r3g3b2 = Color(1, 0, false), a8r3g3b2 = Color(2, 8, false),
                     a2r10g10b10 = Color(4, 2, true), a2b10g10r10 = Color(4, 2, true),
                     g16r16 = Color(4, 0, true), a16b16g16r16 = Color(8, 16, true),
                     l8 = Color(1, 0, false), a8l8 = Color(2, 8, false), a4l4 = Color(1, 4, false),
                     l16 = Color(2, 0, false), a8 = Color(1, 8, false), r16f = Color(2, 0, true),
                     g16r16f = Color(4, 0, true), a16b16g16r16f = Color(8, 16, true),
                     r32f = Color(4, 0, true), g32r32f = Color(8, 0, true),
                     a32b32g32r32f = Color(16, 32, true), dxt1 = Block(8, 1), dxt3 = Block(16, 4),
                     dxt5 = Block(16, 8), d16 = Depth(2, 16, 0, false),
                     d16l = Depth(2, 16, 0, true), d24s8 = Depth(4, 24, 8, false),
                     d24x8 = Depth(4, 24, 0, false), d32 = Depth(4, 32, 0, false),
                     d32fl = Depth(4, 32, 0, true);

} // namespace

// Unknown formats share the single unsupported entry, so a caller gets a valid reference for any
// input and has to test the fields to learn whether the format is usable.
const FormatInfo& GetFormatInfo(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
        return a8r8g8b8;
    case D3DFMT_X8R8G8B8:
        return x8r8g8b8;
    case D3DFMT_A8B8G8R8:
        return a8b8g8r8;
    case D3DFMT_X8B8G8R8:
        return x8b8g8r8;
    case D3DFMT_R8G8B8:
        return r8g8b8;
    case D3DFMT_R5G6B5:
        return r5g6b5;
    case D3DFMT_X1R5G5B5:
        return x1r5g5b5;
    case D3DFMT_A1R5G5B5:
        return a1r5g5b5;
    case D3DFMT_A4R4G4B4:
        return a4r4g4b4;
    case D3DFMT_X4R4G4B4:
        return x4r4g4b4;
    case D3DFMT_R3G3B2:
        return r3g3b2;
    case D3DFMT_A8R3G3B2:
        return a8r3g3b2;
    case D3DFMT_A2R10G10B10:
        return a2r10g10b10;
    case D3DFMT_A2B10G10R10:
        return a2b10g10r10;
    case D3DFMT_G16R16:
        return g16r16;
    case D3DFMT_A16B16G16R16:
        return a16b16g16r16;
    case D3DFMT_L8:
        return l8;
    case D3DFMT_A8L8:
        return a8l8;
    case D3DFMT_A4L4:
        return a4l4;
    case D3DFMT_L16:
        return l16;
    case D3DFMT_A8:
        return a8;
    case D3DFMT_R16F:
        return r16f;
    case D3DFMT_G16R16F:
        return g16r16f;
    case D3DFMT_A16B16G16R16F:
        return a16b16g16r16f;
    case D3DFMT_R32F:
        return r32f;
    case D3DFMT_G32R32F:
        return g32r32f;
    case D3DFMT_A32B32G32R32F:
        return a32b32g32r32f;
    case D3DFMT_DXT1:
        return dxt1;
    // DXT2 and DXT4 differ from DXT3 and DXT5 only in the convention that colour is premultiplied
    // by alpha. Their storage is identical, so each pair shares an entry.
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
        return dxt3;
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return dxt5;
    case D3DFMT_D16:
        return d16;
    case D3DFMT_D16_LOCKABLE:
        return d16l;
    case D3DFMT_D24S8:
        return d24s8;
    case D3DFMT_D24X8:
        return d24x8;
    case D3DFMT_D32:
        return d32;
    case D3DFMT_D32F_LOCKABLE:
        return d32fl;
    default:
        return unsupported;
    }
}

// Gives the tightly packed size of one row, where a row of a block format is a row of blocks.
// Partial blocks count as whole ones: a DXT1 row 5 texels wide needs (5 + 3) / 4 = 2 blocks, or 16
// bytes.
uint32_t RowBytes(D3DFORMAT format, uint32_t width) {
    const FormatInfo& info = GetFormatInfo(format);
    if (info.cls == FormatClass::Block)
        return ((width + 3) / 4) * info.bytes;
    return width * info.bytes;
}

// Counts the rows that RowBytes measures, so the product of the two is the packed size of a
// surface. A block image 6 texels high has 2 rows, and one 1 texel high still has 1.
uint32_t RowCount(D3DFORMAT format, uint32_t height) {
    return IsBlockFormat(format) ? (height + 3) / 4 : height;
}

// ---------------------------------------------------------------------------
// 2. Half floats
// ---------------------------------------------------------------------------

float HalfToFloat(uint16_t h) {
    // Moves the sign from bit 15 to bit 31. It is kept apart from the magnitude, so negative zero
    // survives.
    uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
    uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else { // subnormal: renormalise
            // Starts from the float exponent 113, which fits a mantissa whose bit 10 is set, and
            // lowers it by one per shift. For h = 0x0001 ten shifts give 113 - 10 = 103, which is
            // 2^-24. The loop ends because the mantissa is not zero here.
            exponent = 127 - 15 + 1;
            while ((mantissa & 0x400) == 0) {
                mantissa <<= 1;
                --exponent;
            }
            // Bit 10 is now the implicit leading one, which a float does not store, so it must be
            // cleared before packing.
            mantissa &= 0x3FF;
            bits = sign | (exponent << 23) | (mantissa << 13);
        }
    } else if (exponent == 31) {
        // Keeping the mantissa bits means infinity stays infinity and a NaN stays a NaN.
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        // Changes the exponent bias from 15 to 127. For 0x3C00 the exponent 15 becomes 127, giving
        // 1.0. The mantissa grows from 10 to 23 bits, so the conversion is exact.
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Rounds to the nearest half, with ties going to the even value. Results too large become infinity
// and results too small become zero, both with the sign kept.
uint16_t FloatToHalf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF);
    uint32_t mantissa = bits & 0x7FFFFF;
    // A NaN must keep a nonzero mantissa or it would turn into infinity, so bit 0x200 is set for
    // it.
    if (exponent == 255) // infinity or NaN
        return static_cast<uint16_t>(sign | 0x7C00 | (mantissa ? 0x200 : 0));
    int32_t e = exponent - 127 + 15;
    // An exponent of 31 is reserved for infinity and NaN, so magnitudes of 65536 and above end up
    // as infinity.
    if (e >= 31)
        return static_cast<uint16_t>(sign | 0x7C00);
    if (e <= 0) {
        // Below 2^-25 a value is less than half of the smallest subnormal and rounds to zero. This
        // also bounds the shift below at 24.
        if (e < -10)
            return sign;
        // A subnormal result has no implicit one, so the leading bit is made explicit and then
        // shifted into place. At e = 0 the shift is 14, which brings the 24-bit mantissa down to
        // 10 bits.
        mantissa |= 0x800000;
        uint32_t shift = static_cast<uint32_t>(14 - e);
        uint32_t half = mantissa >> shift;
        uint32_t rest = mantissa & ((1u << shift) - 1);
        uint32_t halfway = 1u << (shift - 1);
        // Rounding 0x3FF up gives 0x400, which is already the encoding of the smallest normal
        // half, so no special case is needed.
        if (rest > halfway || (rest == halfway && (half & 1)))
            ++half;
        return static_cast<uint16_t>(sign | half);
    }
    uint32_t half = (static_cast<uint32_t>(e) << 10) | (mantissa >> 13);
    uint32_t rest = mantissa & 0x1FFF;
    // The 13 dropped bits decide the rounding, with 0x1000 as the exact middle. For 65520 the half
    // is 0x7BFF with rest 0x1000; it is odd, so it rounds up to 0x7C00, infinity.
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1)))
        ++half; // may carry into the exponent, which is the right result
    return static_cast<uint16_t>(sign | half);
}

// ---------------------------------------------------------------------------
// 3. Colour texels
// ---------------------------------------------------------------------------

namespace {

template <typename T>
T Load(const uint8_t* p) {
    // Texel addresses need not be aligned for T, so the bytes are copied rather than read through
    // a cast pointer. The value takes the host's byte order, and the shifts in the callers expect
    // little-endian.
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <typename T>
void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}

// Dividing by the largest code, not by the number of codes, makes full scale exactly 1.0: 31 of 31
// gives 1, and 16 of 31 gives about 0.516.
inline float Unorm(uint32_t v, uint32_t max) {
    return static_cast<float>(v) / static_cast<float>(max);
}

void Set(float out[4], float r, float g, float b, float a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

} // namespace

// Output is in red, green, blue, alpha order whatever the storage order. Absent alpha reads as 1,
// as do colour channels missing from the one- and two-channel red/green formats. An unhandled
// format gives four zeros.
void DecodeColor(D3DFORMAT format, const uint8_t* p, float out[4]) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        // The format name lists channels from the highest bits down, so in little-endian memory
        // blue comes first and alpha last.
        Set(out, Unorm(p[2], 255), Unorm(p[1], 255), Unorm(p[0], 255),
            format == D3DFMT_A8R8G8B8 ? Unorm(p[3], 255) : 1.0f);
        return;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
        Set(out, Unorm(p[0], 255), Unorm(p[1], 255), Unorm(p[2], 255),
            format == D3DFMT_A8B8G8R8 ? Unorm(p[3], 255) : 1.0f);
        return;
    case D3DFMT_R8G8B8:
        Set(out, Unorm(p[2], 255), Unorm(p[1], 255), Unorm(p[0], 255), 1.0f);
        return;
    case D3DFMT_R5G6B5: {
        uint32_t v = Load<uint16_t>(p);
        // Green has six bits and therefore its own maximum of 63. For example, v = 0xF800 gives
        // red 31/31 = 1 with green and blue 0.
        Set(out, Unorm(v >> 11, 31), Unorm((v >> 5) & 63, 63), Unorm(v & 31, 31), 1.0f);
        return;
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        uint32_t v = Load<uint16_t>(p);
        Set(out, Unorm((v >> 10) & 31, 31), Unorm((v >> 5) & 31, 31), Unorm(v & 31, 31),
            format == D3DFMT_A1R5G5B5 ? static_cast<float>(v >> 15) : 1.0f);
        return;
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
        uint32_t v = Load<uint16_t>(p);
        Set(out, Unorm((v >> 8) & 15, 15), Unorm((v >> 4) & 15, 15), Unorm(v & 15, 15),
            format == D3DFMT_A4R4G4B4 ? Unorm(v >> 12, 15) : 1.0f);
        return;
    }
    case D3DFMT_R3G3B2:
    case D3DFMT_A8R3G3B2: {
        // R3G3B2 texels are a single byte, so a 16-bit load would read into the next texel or past
        // the end of the data. The colour bits sit in the low byte in both formats.
        uint32_t v = format == D3DFMT_R3G3B2 ? p[0] : Load<uint16_t>(p);
        Set(out, Unorm((v >> 5) & 7, 7), Unorm((v >> 2) & 7, 7), Unorm(v & 3, 3),
            format == D3DFMT_A8R3G3B2 ? Unorm(v >> 8, 255) : 1.0f);
        return;
    }
    case D3DFMT_A2R10G10B10: {
        uint32_t v = Load<uint32_t>(p);
        Set(out, Unorm((v >> 20) & 1023, 1023), Unorm((v >> 10) & 1023, 1023),
            Unorm(v & 1023, 1023), Unorm(v >> 30, 3));
        return;
    }
    case D3DFMT_A2B10G10R10: {
        uint32_t v = Load<uint32_t>(p);
        Set(out, Unorm(v & 1023, 1023), Unorm((v >> 10) & 1023, 1023),
            Unorm((v >> 20) & 1023, 1023), Unorm(v >> 30, 3));
        return;
    }
    case D3DFMT_G16R16: {
        uint32_t v = Load<uint32_t>(p);
        Set(out, Unorm(v & 0xFFFF, 65535), Unorm(v >> 16, 65535), 1.0f, 1.0f);
        return;
    }
    case D3DFMT_A16B16G16R16:
        Set(out, Unorm(Load<uint16_t>(p), 65535), Unorm(Load<uint16_t>(p + 2), 65535),
            Unorm(Load<uint16_t>(p + 4), 65535), Unorm(Load<uint16_t>(p + 6), 65535));
        return;
    case D3DFMT_L8: {
        // Luminance is copied to red, green and blue. EncodeColor can then take it back from red
        // alone.
        float l = Unorm(p[0], 255);
        Set(out, l, l, l, 1.0f);
        return;
    }
    case D3DFMT_A8L8: {
        float l = Unorm(p[0], 255);
        Set(out, l, l, l, Unorm(p[1], 255));
        return;
    }
    case D3DFMT_A4L4: {
        float l = Unorm(p[0] & 15u, 15);
        Set(out, l, l, l, Unorm(p[0] >> 4, 15));
        return;
    }
    case D3DFMT_L16: {
        float l = Unorm(Load<uint16_t>(p), 65535);
        Set(out, l, l, l, 1.0f);
        return;
    }
    case D3DFMT_A8:
        // An alpha-only format gives black colour, unlike the red/green formats, whose missing
        // channels read as 1.
        Set(out, 0.0f, 0.0f, 0.0f, Unorm(p[0], 255));
        return;
    case D3DFMT_R16F:
        // Float formats are not scaled, so negative values and values above 1 pass through.
        Set(out, HalfToFloat(Load<uint16_t>(p)), 1.0f, 1.0f, 1.0f);
        return;
    case D3DFMT_G16R16F:
        Set(out, HalfToFloat(Load<uint16_t>(p)), HalfToFloat(Load<uint16_t>(p + 2)), 1.0f, 1.0f);
        return;
    case D3DFMT_A16B16G16R16F:
        Set(out, HalfToFloat(Load<uint16_t>(p)), HalfToFloat(Load<uint16_t>(p + 2)),
            HalfToFloat(Load<uint16_t>(p + 4)), HalfToFloat(Load<uint16_t>(p + 6)));
        return;
    case D3DFMT_R32F:
        Set(out, Load<float>(p), 1.0f, 1.0f, 1.0f);
        return;
    case D3DFMT_G32R32F:
        Set(out, Load<float>(p), Load<float>(p + 4), 1.0f, 1.0f);
        return;
    case D3DFMT_A32B32G32R32F:
        std::memcpy(out, p, 16);
        return;
    default:
        Set(out, 0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
}

// The inverse of DecodeColor, with channels the format lacks dropped. An unhandled format leaves p
// untouched, whereas decoding one still writes zeros.
void EncodeColor(D3DFORMAT format, const float c[4], uint8_t* p) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        p[0] = static_cast<uint8_t>(ToUnorm(c[2], 255));
        p[1] = static_cast<uint8_t>(ToUnorm(c[1], 255));
        p[2] = static_cast<uint8_t>(ToUnorm(c[0], 255));
        // The unused byte is filled with 0xFF, so the texel reads as opaque if its memory is later
        // viewed as A8R8G8B8.
        p[3] = format == D3DFMT_A8R8G8B8 ? static_cast<uint8_t>(ToUnorm(c[3], 255)) : 0xFF;
        return;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
        p[0] = static_cast<uint8_t>(ToUnorm(c[0], 255));
        p[1] = static_cast<uint8_t>(ToUnorm(c[1], 255));
        p[2] = static_cast<uint8_t>(ToUnorm(c[2], 255));
        p[3] = format == D3DFMT_A8B8G8R8 ? static_cast<uint8_t>(ToUnorm(c[3], 255)) : 0xFF;
        return;
    case D3DFMT_R8G8B8:
        p[0] = static_cast<uint8_t>(ToUnorm(c[2], 255));
        p[1] = static_cast<uint8_t>(ToUnorm(c[1], 255));
        p[2] = static_cast<uint8_t>(ToUnorm(c[0], 255));
        return;
    case D3DFMT_R5G6B5:
        Store<uint16_t>(p, static_cast<uint16_t>(ToUnorm(c[0], 31) << 11 | ToUnorm(c[1], 63) << 5 |
                                                 ToUnorm(c[2], 31)));
        return;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        // The unused top bit is stored as 1 for the same reason as the X byte above; the 4-bit X
        // format below gets 15.
        uint32_t a = format == D3DFMT_A1R5G5B5 ? ToUnorm(c[3], 1) : 1;
        Store<uint16_t>(p, static_cast<uint16_t>(a << 15 | ToUnorm(c[0], 31) << 10 |
                                                 ToUnorm(c[1], 31) << 5 | ToUnorm(c[2], 31)));
        return;
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
        uint32_t a = format == D3DFMT_A4R4G4B4 ? ToUnorm(c[3], 15) : 15;
        Store<uint16_t>(p, static_cast<uint16_t>(a << 12 | ToUnorm(c[0], 15) << 8 |
                                                 ToUnorm(c[1], 15) << 4 | ToUnorm(c[2], 15)));
        return;
    }
    case D3DFMT_R3G3B2:
        p[0] =
            static_cast<uint8_t>(ToUnorm(c[0], 7) << 5 | ToUnorm(c[1], 7) << 2 | ToUnorm(c[2], 3));
        return;
    case D3DFMT_A8R3G3B2:
        Store<uint16_t>(p, static_cast<uint16_t>(ToUnorm(c[3], 255) << 8 | ToUnorm(c[0], 7) << 5 |
                                                 ToUnorm(c[1], 7) << 2 | ToUnorm(c[2], 3)));
        return;
    case D3DFMT_A2R10G10B10:
        Store<uint32_t>(p, ToUnorm(c[3], 3) << 30 | ToUnorm(c[0], 1023) << 20 |
                               ToUnorm(c[1], 1023) << 10 | ToUnorm(c[2], 1023));
        return;
    case D3DFMT_A2B10G10R10:
        // Red and blue trade places compared with A2R10G10B10, while green and alpha keep their
        // bits.
        Store<uint32_t>(p, ToUnorm(c[3], 3) << 30 | ToUnorm(c[2], 1023) << 20 |
                               ToUnorm(c[1], 1023) << 10 | ToUnorm(c[0], 1023));
        return;
    case D3DFMT_G16R16:
        Store<uint32_t>(p, ToUnorm(c[1], 65535) << 16 | ToUnorm(c[0], 65535));
        return;
    case D3DFMT_A16B16G16R16:
        for (int i = 0; i < 4; ++i)
            Store<uint16_t>(p + 2 * i, static_cast<uint16_t>(ToUnorm(c[i], 65535)));
        return;
    case D3DFMT_L8:
        // Luminance is taken from red without weighting in green and blue, so a coloured input
        // loses those two.
        p[0] = static_cast<uint8_t>(ToUnorm(c[0], 255));
        return;
    case D3DFMT_A8L8:
        p[0] = static_cast<uint8_t>(ToUnorm(c[0], 255));
        p[1] = static_cast<uint8_t>(ToUnorm(c[3], 255));
        return;
    case D3DFMT_A4L4:
        p[0] = static_cast<uint8_t>(ToUnorm(c[3], 15) << 4 | ToUnorm(c[0], 15));
        return;
    case D3DFMT_L16:
        Store<uint16_t>(p, static_cast<uint16_t>(ToUnorm(c[0], 65535)));
        return;
    case D3DFMT_A8:
        p[0] = static_cast<uint8_t>(ToUnorm(c[3], 255));
        return;
    case D3DFMT_R16F:
        // Goes through FloatToHalf instead of ToUnorm, which keeps the range beyond 0 to 1 up to
        // the limits of a half.
        Store<uint16_t>(p, FloatToHalf(c[0]));
        return;
    case D3DFMT_G16R16F:
        Store<uint16_t>(p, FloatToHalf(c[0]));
        Store<uint16_t>(p + 2, FloatToHalf(c[1]));
        return;
    case D3DFMT_A16B16G16R16F:
        for (int i = 0; i < 4; ++i)
            Store<uint16_t>(p + 2 * i, FloatToHalf(c[i]));
        return;
    case D3DFMT_R32F:
        Store<float>(p, c[0]);
        return;
    case D3DFMT_G32R32F:
        Store<float>(p, c[0]);
        Store<float>(p + 4, c[1]);
        return;
    case D3DFMT_A32B32G32R32F:
        std::memcpy(p, c, 16);
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------------------
// 4. Block texels
// ---------------------------------------------------------------------------

namespace {

void Expand565(uint32_t v, float out[3]) {
    out[0] = Unorm(v >> 11, 31);
    out[1] = Unorm((v >> 5) & 63, 63);
    out[2] = Unorm(v & 31, 31);
}

// The colour half of a block: two 5:6:5 end points and 2-bit indices.
void DecodeColorBlock(const uint8_t* block, uint32_t texel, bool allowTransparent, float out[4]) {
    // The raw 16-bit values are kept as well as the expanded colours, because their order selects
    // the block's mode below.
    uint32_t c0 = Load<uint16_t>(block), c1 = Load<uint16_t>(block + 2);
    // Texel 0 uses the lowest two bits. Texel 5, at x = 1 and y = 1, is found by shifting right by
    // 10.
    uint32_t index = (Load<uint32_t>(block + 4) >> (2 * texel)) & 3;
    float e0[3], e1[3];
    Expand565(c0, e0);
    Expand565(c1, e1);
    out[3] = 1.0f;
    // With c0 > c1 the palette has two end points and two blends at thirds. Otherwise it has one
    // midpoint and a transparent black. DXT2 to DXT5 store alpha separately, so they pass false
    // and get four colours in either order.
    bool fourColors = c0 > c1 || !allowTransparent;
    for (int i = 0; i < 3; ++i) {
        switch (index) {
        case 0:
            out[i] = e0[i];
            break;
        case 1:
            out[i] = e1[i];
            break;
        case 2:
            // With e0 = 1 and e1 = 0, index 2 gives about 0.667 in four-colour mode but 0.5 in
            // three-colour mode.
            out[i] = fourColors ? (2.0f * e0[i] + e1[i]) / 3.0f : (e0[i] + e1[i]) / 2.0f;
            break;
        default:
            out[i] = fourColors ? (e0[i] + 2.0f * e1[i]) / 3.0f : 0.0f;
            break;
        }
    }
    if (!fourColors && index == 3)
        out[3] = 0.0f;
}

// Reads an 8-byte alpha block: two end points, then sixteen 3-bit indices. Some indices cross byte
// boundaries, so the six index bytes are first joined into one integer. Texel 15 then uses bits 45
// to 47.
float InterpolatedAlpha(const uint8_t* block, uint32_t texel) {
    uint32_t a0 = block[0], a1 = block[1];
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    uint32_t index = static_cast<uint32_t>(bits >> (3 * texel)) & 7;
    if (index == 0)
        return Unorm(a0, 255);
    if (index == 1)
        return Unorm(a1, 255);
    // This order of end points gives six blends whose weights add up to 7. With a0 = 255, a1 = 0
    // and index 2 the result is 6 * 255 / 7 / 255, about 0.857.
    if (a0 > a1)
        return (static_cast<float>((8 - index) * a0 + (index - 1) * a1) / 7.0f) / 255.0f;
    // In the other order, indices 6 and 7 stand for exact 0 and 1. Only 2 to 5 remain for
    // blending, with weights that add up to 5.
    if (index == 6)
        return 0.0f;
    if (index == 7)
        return 1.0f;
    return (static_cast<float>((6 - index) * a0 + (index - 1) * a1) / 5.0f) / 255.0f;
}

} // namespace

// Here x and y are positions inside the block, 0 to 3 each; FetchTexel reduces image coordinates
// to that range. Texels are numbered row by row, so x = 1, y = 2 is texel 9.
void DecodeBlockTexel(D3DFORMAT format, const uint8_t* block, uint32_t x, uint32_t y,
                      float out[4]) {
    uint32_t texel = y * 4 + x;
    switch (format) {
    case D3DFMT_DXT1:
        DecodeColorBlock(block, texel, true, out);
        return;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: {
        // Alpha fills the first 8 bytes and colour the last 8. Colour must be decoded first,
        // because DecodeColorBlock also writes out[3] and would overwrite the alpha.
        DecodeColorBlock(block + 8, texel, false, out);
        // Each texel has four alpha bits, with texel 0 lowest, so the last one is reached by a
        // shift of 60 and the load must be 64 bits wide.
        uint32_t a = (Load<uint64_t>(block) >> (4 * texel)) & 15;
        out[3] = Unorm(static_cast<uint32_t>(a), 15);
        return;
    }
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        DecodeColorBlock(block + 8, texel, false, out);
        out[3] = InterpolatedAlpha(block, texel);
        return;
    default:
        Set(out, 0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
}

// Coordinates must lie inside the image, and for block formats pitch is the distance between rows
// of blocks. For DXT1 with pitch 16, texel (5, 6) lies in the block at 16 + 8 = 24, at inner
// position (1, 2).
void FetchTexel(D3DFORMAT format, const uint8_t* bits, uint32_t pitch, uint32_t x, uint32_t y,
                float out[4]) {
    const FormatInfo& info = GetFormatInfo(format);
    if (info.cls == FormatClass::Block) {
        const uint8_t* block =
            bits + static_cast<size_t>(y / 4) * pitch + static_cast<size_t>(x / 4) * info.bytes;
        DecodeBlockTexel(format, block, x & 3, y & 3, out);
        return;
    }
    DecodeColor(format, bits + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * info.bytes,
                out);
}

// ---------------------------------------------------------------------------
// 5. Depth and stencil
// ---------------------------------------------------------------------------

uint32_t QuantizeDepth(D3DFORMAT format, float z) {
    // Written as a negated test so that NaN, which fails any comparison, becomes 0 too. Negative
    // zero also turns into plain zero.
    if (!(z > 0.0f))
        z = 0.0f;
    if (z > 1.0f)
        z = 1.0f;
    switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
        return ToUnorm(z, 65535);
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
        // A float cannot hold 16777215.5; it would round to 16777216 and overflow 24 bits at z =
        // 1. In double the sum is exact and truncates to 16777215.
        return static_cast<uint32_t>(static_cast<double>(z) * 16777215.0 + 0.5);
    case D3DFMT_D32:
        return static_cast<uint32_t>(static_cast<double>(z) * 4294967295.0 + 0.5);
    // For floats that are not negative, the bit patterns sort in the same order as the values, so
    // these depths can be compared as unsigned integers like the other formats.
    case D3DFMT_D32F_LOCKABLE: {
        uint32_t bits;
        std::memcpy(&bits, &z, 4);
        return bits;
    }
    default:
        return 0;
    }
}

// Returns depth on the same integer scale as QuantizeDepth for that format, so the two can be
// compared directly.
uint32_t LoadDepth(D3DFORMAT format, const uint8_t* p) {
    switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
        return Load<uint16_t>(p);
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
        // Depth fills the upper 24 bits; the low byte is stencil or padding and must not affect a
        // comparison.
        return Load<uint32_t>(p) >> 8;
    case D3DFMT_D32:
    case D3DFMT_D32F_LOCKABLE:
        return Load<uint32_t>(p);
    default:
        return 0;
    }
}

void StoreDepth(D3DFORMAT format, uint8_t* p, uint32_t depth) {
    switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
        Store<uint16_t>(p, static_cast<uint16_t>(depth));
        return;
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
        // The low byte is read back and merged so that a depth write keeps the stencil value.
        // Depth has to fit in 24 bits, as the shift drops anything higher.
        Store<uint32_t>(p, (depth << 8) | (Load<uint32_t>(p) & 0xFF));
        return;
    case D3DFMT_D32:
    case D3DFMT_D32F_LOCKABLE:
        Store<uint32_t>(p, depth);
        return;
    default:
        return;
    }
}

// On a little-endian host, byte 0 is the low byte that StoreDepth preserves. Other formats, D24X8
// included, report 0.
uint32_t LoadStencil(D3DFORMAT format, const uint8_t* p) {
    return format == D3DFMT_D24S8 ? p[0] : 0;
}

// Writes one byte, leaving the 24 depth bits alone. Only the low 8 bits of stencil are kept, and
// formats without stencil are not touched.
void StoreStencil(D3DFORMAT format, uint8_t* p, uint32_t stencil) {
    if (format == D3DFMT_D24S8)
        p[0] = static_cast<uint8_t>(stencil);
}

} // namespace rb::d3d9
