// A PNG file's samples as stored, for the tests: bit depth, channels and
// every sample (16-bit ones as 0 to 65535), with no conversion at all.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <png.h>
#include <vector>

// Decodes a PNG held in memory into its stored samples through libpng. DecodeRawPng sets libpng
// up, Read feeds it from the byte vector, and Decode fills the header fields and a row buffer that
// is then turned into samples. An error in libpng jumps back into Decode, so a damaged file ends
// with ok false and samples empty, though header fields read earlier may be set.
struct RawPng {
    bool ok = false;
    int width = 0, height = 0;
    int channels = 0; // 1 grey, 3 RGB, 4 RGBA
    int bits = 0;
    bool srgb = false; // the file carries an sRGB chunk
    std::vector<uint16_t> samples;
};

namespace rawpng {

struct Source {
    const std::vector<uint8_t>* bytes;
    size_t at;
};

inline void Read(png_structp png, png_bytep out, png_size_t size) {
    Source* source = (Source*)png_get_io_ptr(png);
    // Comparing with what is left, rather than adding size to at, cannot overflow; at never passes
    // the end because it moves only after this check. png_error does not return: it jumps to the
    // setjmp in Decode.
    if (size > source->bytes->size() - source->at) {
        png_error(png, "truncated");
    }
    std::copy(source->bytes->begin() + source->at, source->bytes->begin() + source->at + size, out);
    source->at += size;
}

inline bool Decode(png_structp png, png_infop info, RawPng* out, std::vector<uint8_t>* data) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_info(png, info);
    out->width = (int)png_get_image_width(png, info);
    out->height = (int)png_get_image_height(png, info);
    out->channels = png_get_channels(png, info);
    out->bits = png_get_bit_depth(png, info);
    out->srgb = png_get_valid(png, info, PNG_INFO_sRGB) != 0;
    const size_t rowBytes = png_get_rowbytes(png, info);
    // The buffer belongs to the caller, so it outlives a jump out of libpng.
    data->resize(rowBytes * out->height);
    std::vector<png_bytep> rows(out->height);
    for (int y = 0; y < out->height; y++) {
        rows[y] = data->data() + y * rowBytes;
    }
    png_read_image(png, rows.data());
    return true;
}

} // namespace rawpng

inline RawPng DecodeRawPng(const std::vector<uint8_t>& bytes) {
    RawPng out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    rawpng::Source source{&bytes, 0};
    png_set_read_fn(png, &source, rawpng::Read);
    std::vector<uint8_t> data;
    out.ok = rawpng::Decode(png, info, &out, &data);
    png_destroy_read_struct(&png, &info, nullptr);
    if (out.ok) {
        const size_t count = (size_t)out.width * out.height * out.channels;
        out.samples.resize(count);
        for (size_t i = 0; i < count; i++) {
            // PNG stores 16-bit samples high byte first: bytes 0x12, 0x34 give 0x1234, or 4660.
            out.samples[i] =
                out.bits == 16 ? (uint16_t)(data[i * 2] << 8 | data[i * 2 + 1]) : data[i];
        }
    }
    return out;
}
