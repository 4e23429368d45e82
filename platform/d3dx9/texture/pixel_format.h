// Texel formats: sizes, and conversion of one texel to and from four floats.
//
// Implements: the 8-bit-per-channel ARGB/ABGR formats, the 16-bit packed
// formats (R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, X4R4G4B4), L8, A8L8, A8,
// L16, G16R16, A16B16G16R16, A2R10G10B10, A2B10G10R10, the 16- and 32-bit
// float formats, and the block sizes of DXT1 to DXT5. Converting to an
// integer channel clamps to [0, 1] and rounds to nearest.
// Leaves out: palettes, YUV and bump-map formats, depth formats.
#pragma once

#include "platform/d3dx9/d3d9_bridge.h"

#include <cstdint>

namespace rb::texture {

struct FormatInfo {
    bool known = false;      // Encode/Decode handle it (or it is a DXT format)
    bool compressed = false; // 4x4 blocks
    UINT bytesPerTexel = 0;  // uncompressed formats
    UINT bytesPerBlock = 0;  // compressed formats
    bool hasAlpha = false;
};

FormatInfo InfoOf(D3DFORMAT format);

// Bytes of one row of `width` texels (of blocks, for compressed formats) and
// of `rows` such rows.
UINT RowBytes(D3DFORMAT format, UINT width);
UINT RowCount(D3DFORMAT format, UINT height);

// rgba: red, green, blue, alpha. Formats without a channel ignore it on
// encoding and read it as 1 (alpha) or 0 (colour) on decoding; luminance
// formats encode the red channel and decode into all three.
bool EncodeTexel(D3DFORMAT format, const float rgba[4], uint8_t* dst);
bool DecodeTexel(D3DFORMAT format, const uint8_t* src, float rgba[4]);

// The 16 texels of one DXT1..5 block as 0xAARRGGBB, row by row.
void DecodeDxtBlock(D3DFORMAT format, const uint8_t* block, uint32_t out[16]);

uint16_t FloatToHalf(float f);
float HalfToFloat(uint16_t h);

} // namespace rb::texture
