// Decoders of the tool's files for the tests: PNG (libpng) and portable float maps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <string>
#include <vector>

struct DecodedPng {
    bool ok = false;
    int width = 0;
    int height = 0;
    int channels = 0;         // of the file itself: 3 for RGB, 4 for RGBA
    std::vector<uint8_t> rgb; // decoded to RGB, rows top down
};

inline DecodedPng DecodePng(const std::vector<uint8_t>& bytes) {
    DecodedPng out;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return out;
    }
    out.channels = PNG_IMAGE_SAMPLE_CHANNELS(image.format);
    image.format = PNG_FORMAT_RGB;
    out.width = (int)image.width;
    out.height = (int)image.height;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    out.ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
    return out;
}

// A portable float map's header and its floats in file order.
struct DecodedPfm {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<float> rgb; // rows top down (the file stores them bottom up)
};

inline DecodedPfm DecodePfm(const std::vector<uint8_t>& bytes) {
    DecodedPfm out;
    const std::string text(bytes.begin(), bytes.end());
    int width = 0, height = 0, consumed = 0;
    float scale = 0.0f;
    if (std::sscanf(text.c_str(), "PF\n%d %d\n%f\n%n", &width, &height, &scale, &consumed) != 3 ||
        scale >= 0.0f || width <= 0 || height <= 0) {
        return out;
    }
    const size_t count = (size_t)width * height * 3;
    if (bytes.size() != (size_t)consumed + count * 4) {
        return out;
    }
    out.width = width;
    out.height = height;
    out.rgb.resize(count);
    for (int fileRow = 0; fileRow < height; fileRow++) {
        const int row = height - 1 - fileRow;
        std::memcpy(&out.rgb[(size_t)row * width * 3],
                    &bytes[consumed + (size_t)fileRow * width * 12], (size_t)width * 12);
    }
    out.ok = true;
    return out;
}
