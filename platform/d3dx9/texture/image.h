// Images decoded from files, before they become textures.
//
// Implements: the decoded image (format, file format, levels with rows top
// down), decoding by file content (PNG with libpng, JPEG with libjpeg, BMP,
// TGA, DDS), conversion to 32-bit ARGB, resizing and the box-filtered mip
// chain.
// Leaves out: cube and volume images, DDS files with the extended header.
#pragma once

#include "platform/d3dx9/d3dx9_tex.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rb::texture {

// Image files larger than this are refused before reading.
constexpr uint64_t kMaxFileBytes = uint64_t(256) << 20;

// Images larger than this (per side, and in texels) are refused.
constexpr UINT kMaxImageSide = 16384;
constexpr uint64_t kMaxImageTexels = uint64_t(1) << 26;

struct ImageLevel {
    UINT width = 0, height = 0;
    UINT pitch = 0; // bytes per row (of blocks, for DXT)
    std::vector<uint8_t> data;
};

struct Image {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_BMP;
    std::vector<ImageLevel> levels; // level 0 first
};

// Decodes a whole file; fails with a message naming the format and problem.
bool DecodeImage(const uint8_t* data, size_t size, Image* out, std::string* error);

bool DecodePng(const uint8_t* data, size_t size, Image* out, std::string* error);
bool DecodeJpeg(const uint8_t* data, size_t size, Image* out, std::string* error);
bool DecodeBmp(const uint8_t* data, size_t size, Image* out, std::string* error);
bool DecodeTga(const uint8_t* data, size_t size, Image* out, std::string* error);
bool DecodeDds(const uint8_t* data, size_t size, Image* out, std::string* error);

// A level of `width` x `height` 32-bit texels, zeroed.
ImageLevel MakeLevel32(UINT width, UINT height);

// Level 0 converted to D3DFMT_A8R8G8B8 (or X8R8G8B8 when the source has no
// alpha); the other levels are dropped. False for formats it cannot read.
bool ConvertTo32(Image* image);

// Level 0 of a 32-bit image resampled to width x height (nearest texel).
void Resize32(Image* image, UINT width, UINT height);

// Levels 1 and up of a 32-bit image rebuilt from level 0 with a 2x2 box
// filter, until `levels` levels exist (0: down to 1x1).
void BuildMipChain32(Image* image, UINT levels);

// The number of levels of a full chain for a width x height level 0.
UINT FullChainLength(UINT width, UINT height);

} // namespace rb::texture
