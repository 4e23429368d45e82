// PNG pictures of the baked maps beyond the plain 8-bit RGB display picture:
// grey (the coverage mask), RGB or RGBA (coverage as alpha), 8 or 16 bits per
// channel.
//
// Written with libpng's full interface: its simplified writer takes 16-bit
// data with alpha as premultiplied and would wipe the padding's colours where
// alpha is 0. Samples are stored as given, not premultiplied, and the file is
// marked sRGB like the 8-bit display picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngPicture {
    int width = 0;
    int height = 0;
    int channels = 3; // 1 grey, 3 RGB, 4 RGBA
    int bits = 8;     // 8 or 16 per channel
    // width * height * channels samples, rows top down, each at most 255
    // (8 bits) or 65535 (16 bits).
    std::vector<uint16_t> samples;
};

// False with a message in `error` when libpng fails or the picture's shape
// is not one of the above.
bool EncodePngPicture(const PngPicture& picture, std::vector<uint8_t>* bytes, std::string* error);
