// What the device knows about each surface format: its storage, what it can
// be used for, and the conversions between stored texels and float colours.
//
// Implements: the colour formats A8R8G8B8, X8R8G8B8, A8B8G8R8, X8B8G8R8,
// R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, X4R4G4B4, R3G3B2, A8R3G3B2,
// A2R10G10B10, A2B10G10R10, G16R16, A16B16G16R16, L8, A8L8, A4L4, L16, A8,
// the float formats R16F, G16R16F, A16B16G16R16F, R32F, G32R32F,
// A32B32G32R32F, the block formats DXT1..DXT5, and the depth formats D16,
// D16_LOCKABLE, D24S8, D24X8, D32, D32F_LOCKABLE. Unsigned normalised
// channels read as value / max and are written rounded to nearest; float
// channels keep their values; channels a format lacks read as 1 (alpha and
// the colour channels of float formats) or 0 (colour of A8).
// Leaves out: palettes, signed (bump) formats, YUV and the multi-element
// format.
#pragma once

#include "platform/d3d9/d3d9_types.h"

#include <cstdint>

namespace rb::d3d9 {

enum class FormatClass : uint8_t { Unsupported, Color, Block, Depth };

struct FormatInfo {
    FormatClass cls = FormatClass::Unsupported;
    uint8_t bytes = 0; // per texel, or per 4x4 block for block formats
    bool renderTarget = false;
    bool texture = false;   // sampled by the device
    bool blendable = false; // post-pixel blending works on it as a target
    uint8_t alphaBits = 0;
    uint8_t depthBits = 0;
    uint8_t stencilBits = 0;
    bool lockableDepth = false;
};

const FormatInfo& GetFormatInfo(D3DFORMAT format);
inline bool IsBlockFormat(D3DFORMAT f) {
    return GetFormatInfo(f).cls == FormatClass::Block;
}
inline bool IsDepthFormat(D3DFORMAT f) {
    return GetFormatInfo(f).cls == FormatClass::Depth;
}

// Bytes of one row of texels (one row of 4x4 blocks for block formats), and
// the number of such rows in a surface of the given height.
uint32_t RowBytes(D3DFORMAT format, uint32_t width);
uint32_t RowCount(D3DFORMAT format, uint32_t height);

// Colour formats: one stored texel <-> (r, g, b, a).
void DecodeColor(D3DFORMAT format, const uint8_t* texel, float out[4]);
void EncodeColor(D3DFORMAT format, const float in[4], uint8_t* texel);
// Block formats: texel (x, y), 0..3 each, of one 4x4 block.
void DecodeBlockTexel(D3DFORMAT format, const uint8_t* block, uint32_t x, uint32_t y, float out[4]);
// Any sampled format: texel (x, y) of a level whose rows are `pitch` apart.
void FetchTexel(D3DFORMAT format, const uint8_t* bits, uint32_t pitch, uint32_t x, uint32_t y,
                float out[4]);

// Depth formats. Depth values are compared as unsigned integers: the stored
// integer for fixed-point formats, the bit pattern of a non-negative float
// for D32F_LOCKABLE (which orders the same way).
uint32_t QuantizeDepth(D3DFORMAT format, float z); // z clamped to [0, 1]
uint32_t LoadDepth(D3DFORMAT format, const uint8_t* texel);
void StoreDepth(D3DFORMAT format, uint8_t* texel, uint32_t depth);
uint32_t LoadStencil(D3DFORMAT format, const uint8_t* texel);
void StoreStencil(D3DFORMAT format, uint8_t* texel, uint32_t stencil);

// Half-precision floats.
float HalfToFloat(uint16_t h);
uint16_t FloatToHalf(float f);

// value / 255 for every 8-bit value, exactly as the division gives it.
struct Unorm8Table {
    float v[256];
    constexpr Unorm8Table() : v() {
        for (int i = 0; i < 256; ++i)
            v[i] = static_cast<float>(i) / 255.0f;
    }
};
inline constexpr Unorm8Table kUnorm8{};

// Unsigned normalised channel: clamp to [0, 1], scale, round to nearest.
inline uint32_t ToUnorm(float v, uint32_t max) {
    if (!(v > 0.0f)) // also NaN
        return 0;
    if (v >= 1.0f)
        return max;
    return static_cast<uint32_t>(v * static_cast<float>(max) + 0.5f);
}

} // namespace rb::d3d9
