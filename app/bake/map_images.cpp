// The baked maps as pictures, and their file encodings (see map_images.h).
#include "app/bake/map_images.h"

#include <cstring>
#include <png.h>

RgbImage8 RgbImageFromArgbRows(const void* bits, int pitch, int width, int height) {
    RgbImage8 image{width, height, std::vector<uint8_t>((size_t)width * height * 3)};
    for (int y = 0; y < height; y++) {
        // Rows are found by pitch, not by width * 4, since surface rows may be padded. The wide
        // type keeps the product from overflowing an int.
        const uint8_t* row = (const uint8_t*)bits + (ptrdiff_t)y * pitch;
        uint8_t* out = &image.rgb[(size_t)y * width * 3];
        for (int x = 0; x < width; x++) {
            // Reverses the colour order: memory bytes 10, 20, 30, 255 become 30, 20, 10.
            out[x * 3 + 0] = row[x * 4 + 2];
            out[x * 3 + 1] = row[x * 4 + 1];
            out[x * 3 + 2] = row[x * 4 + 0];
        }
    }
    return image;
}

RgbImageF FloatImageFromArgbRows(const void* bits, int pitch, int width, int height) {
    const RgbImage8 bytes = RgbImageFromArgbRows(bits, pitch, width, height);
    RgbImageF image{width, height, std::vector<float>(bytes.rgb.size())};
    for (size_t i = 0; i < bytes.rgb.size(); i++) {
        // Maps 0 to 0.0 and 255 to exactly 1.0.
        image.rgb[i] = (float)bytes.rgb[i] / 255.0f;
    }
    return image;
}

RgbImageF FloatImageFromTable(const float* table, int size) {
    RgbImageF image{size, size, std::vector<float>((size_t)size * size * 3)};
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            // Swaps the axes. With size 256, entry [1][2] starts at float (1 * 256 + 2) * 3 = 774
            // of the table and lands at float (2 * 256 + 1) * 3 = 1539, which is column 1 of row
            // 2.
            std::memcpy(&image.rgb[((size_t)y * size + x) * 3], &table[((size_t)x * size + y) * 3],
                        3 * sizeof(float));
        }
    }
    return image;
}

bool EncodePng(const RgbImage8& image, std::vector<uint8_t>* bytes, std::string* error) {
    png_image png;
    // libpng expects the structure zeroed before the version and format are filled in.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = (png_uint_32)image.width;
    png.height = (png_uint_32)image.height;
    png.format = PNG_FORMAT_RGB;

    // First ask for the size, then encode into a buffer of that size.
    png_alloc_size_t size = 0;
    const png_int_32 stride = image.width * 3;
    // With no buffer the call only stores the needed size.
    if (png_image_write_to_memory(&png, nullptr, &size, 0, image.rgb.data(), stride, nullptr)) {
        bytes->resize(size);
        if (png_image_write_to_memory(&png, bytes->data(), &size, 0, image.rgb.data(), stride,
                                      nullptr)) {
            // The second call sets size to the bytes really written, so the vector is trimmed to
            // match.
            bytes->resize(size);
            return true;
        }
    }
    *error = std::string("cannot encode the PNG picture: ") + png.message;
    png_image_free(&png);
    return false;
}

std::vector<uint8_t> EncodePfm(const RgbImageF& image) {
    // For a 256x256 map the header takes 3 + 8 + 5 = 16 bytes, and the floats add 256 * 256 * 3 *
    // 4 = 786432.
    const std::string header =
        "PF\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n-1.0\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.reserve(header.size() + image.rgb.size() * 4);
    // The image is held top down, so the walk starts at the last row.
    for (int y = image.height - 1; y >= 0; y--) {
        for (int i = 0; i < image.width * 3; i++) {
            uint32_t word;
            // Copies the float's bits into an integer so that the shifts below fix the byte order
            // whatever the machine's own is. For 1.0, which is 0x3F800000, the bytes are 00 00 80
            // 3F.
            std::memcpy(&word, &image.rgb[(size_t)y * image.width * 3 + i], 4);
            for (int b = 0; b < 4; b++) {
                bytes.push_back((uint8_t)(word >> (8 * b)));
            }
        }
    }
    return bytes;
}
