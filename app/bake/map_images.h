// The baked maps as pictures, and their file encodings.
//
//   RgbImage8 / RgbImageF    three channels per texel, rows top down
//   ...FromArgbRows          from locked D3DFMT_A8R8G8B8 surface memory
//   FloatImageFromTable      from a captured table, entry [x][y] = column x, row y
//   EncodePng                8-bit RGB PNG (libpng)
//   EncodePfm                portable float map: "PF", width and height, scale
//                            -1 (little-endian floats), then the rows bottom to
//                            top as that format stores them
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RgbImage8 {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // width * height * 3, rows top down
};

struct RgbImageF {
    int width = 0;
    int height = 0;
    std::vector<float> rgb; // width * height * 3, rows top down
};

// A8R8G8B8 texels as stored in memory (one little-endian 32-bit word each:
// bytes blue, green, red, alpha), rows `pitch` bytes apart. Alpha is dropped.
RgbImage8 RgbImageFromArgbRows(const void* bits, int pitch, int width, int height);
// The same texels as floats, each channel byte / 255.
RgbImageF FloatImageFromArgbRows(const void* bits, int pitch, int width, int height);

// A table of `size` x `size` entries of three floats, entry [x][y] at
// table[(x * size + y) * 3].
RgbImageF FloatImageFromTable(const float* table, int size);

// False with a message in `error` when libpng fails.
bool EncodePng(const RgbImage8& image, std::vector<uint8_t>* bytes, std::string* error);
std::vector<uint8_t> EncodePfm(const RgbImageF& image);
