// PNG pictures of the baked maps (see png_picture.h).
#include "app/bake/png_picture.h"

#include <csetjmp>
#include <cstdio>
#include <png.h>

namespace {

// Reached by the callbacks through libpng's I/O and error pointers. A `message` still empty after
// a failure is reported as out of memory.
struct Writer {
    std::vector<uint8_t>* bytes;
    char message[256];
};

void Append(png_structp png, png_bytep data, png_size_t size) {
    Writer* writer = (Writer*)png_get_io_ptr(png);
    writer->bytes->insert(writer->bytes->end(), data, data + size);
}

void Flush(png_structp) {}

// libpng does not allow an error handler to return, so the text is copied first and control then
// jumps back to the setjmp in Write.
void OnError(png_structp png, png_const_charp message) {
    Writer* writer = (Writer*)png_get_error_ptr(png);
    std::snprintf(writer->message, sizeof writer->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

int ColourType(int channels) {
    switch (channels) {
    case 1:
        return PNG_COLOR_TYPE_GRAY;
    case 3:
        return PNG_COLOR_TYPE_RGB;
    // Only 4 arrives here, as EncodePngPicture refuses other counts before calling Write.
    default:
        return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

// Everything libpng may jump out of; only plain data lives here.
bool Write(png_structp png, png_infop info, const PngPicture& picture, png_bytepp rows) {
    // Zero on the direct call, non-zero when OnError jumps back. A jump runs no destructors, so
    // the vectors and the libpng structs belong to the caller, which releases them.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_IHDR(png, info, (png_uint_32)picture.width, (png_uint_32)picture.height, picture.bits,
                 ColourType(picture.channels), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Has to come before png_write_info, which writes the header chunks.
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

} // namespace

bool EncodePngPicture(const PngPicture& picture, std::vector<uint8_t>* bytes, std::string* error) {
    const int channels = picture.channels;
    // The size test guarantees that the packing loop fills each row completely. The product starts
    // from a size_t, so it is not computed in int.
    if ((channels != 1 && channels != 3 && channels != 4) ||
        (picture.bits != 8 && picture.bits != 16) || picture.width <= 0 || picture.height <= 0 ||
        picture.samples.size() != (size_t)picture.width * picture.height * channels) {
        *error = "cannot encode the PNG picture: not a picture of 1, 3 or 4 channels of 8 or 16 "
                 "bits";
        return false;
    }
    // The rows as the file stores them: 16-bit samples big-endian.
    const size_t sampleBytes = picture.bits / 8;
    // For example, 3 RGBA pixels of 16 bits take 3 * 4 * 2 = 24 bytes.
    const size_t rowBytes = (size_t)picture.width * channels * sampleBytes;
    std::vector<uint8_t> packed(rowBytes * picture.height);
    for (size_t i = 0; i < picture.samples.size(); i++) {
        const uint16_t sample = picture.samples[i];
        if (sampleBytes == 2) {
            // 0x1234 is stored as 0x12, 0x34, whatever the byte order of the machine.
            packed[i * 2] = (uint8_t)(sample >> 8);
            packed[i * 2 + 1] = (uint8_t)sample;
        } else {
            packed[i] = (uint8_t)sample;
        }
    }
    std::vector<png_bytep> rows(picture.height);
    for (int y = 0; y < picture.height; y++) {
        // These point into `packed`, which must not be resized before the picture is written.
        rows[y] = &packed[y * rowBytes];
    }

    Writer writer{bytes, ""};
    bytes->clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, OnError, OnWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (info != nullptr) {
        png_set_write_fn(png, &writer, Append, Flush);
        ok = Write(png, info, picture, rows.data());
    }
    // Runs after success and failure alike; libpng accepts null structs here.
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        *error = std::string("cannot encode the PNG picture: ") +
                 (writer.message[0] != '\0' ? writer.message : "out of memory");
        // Drops the part of the file written before the error.
        bytes->clear();
    }
    return ok;
}
