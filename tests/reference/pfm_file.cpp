// Reading portable float maps (see pfm_file.h).
#include "tests/reference/pfm_file.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Reads one whitespace-separated header field of `bytes` from `*at`; a
// single whitespace byte ends it and is consumed, as the format requires.
bool HeaderField(const std::string& bytes, size_t* at, std::string* field) {
    while (*at < bytes.size() && std::isspace((unsigned char)bytes[*at])) {
        (*at)++;
    }
    const size_t start = *at;
    while (*at < bytes.size() && !std::isspace((unsigned char)bytes[*at])) {
        (*at)++;
    }
    // A field that runs to the end of the bytes fails too, because its closing whitespace byte is
    // missing.
    if (*at == start || *at >= bytes.size()) {
        return false;
    }
    *field = bytes.substr(start, *at - start);
    (*at)++;
    return true;
}

bool ParseInt(const std::string& text, int* value) {
    // Six digits at most keep std::stoi from overflowing, so 3000000 is refused here; signs are
    // refused as well, and zero fails at the return.
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *value = std::stoi(text);
    return *value > 0;
}

} // namespace

// Takes the header fields in file order and checks the data size before writing to the image, so a
// failure leaves `*image` unchanged.
bool DecodePfmBytes(const std::string& bytes, const std::string& name, RgbImageF* image,
                    std::string* error) {
    size_t at = 0;
    std::string magic, width, height, scale;
    if (!HeaderField(bytes, &at, &magic) || magic != "PF") {
        *error = "'" + name + "' is not a three-channel portable float map";
        return false;
    }
    int w = 0, h = 0;
    if (!HeaderField(bytes, &at, &width) || !HeaderField(bytes, &at, &height) ||
        !ParseInt(width, &w) || !ParseInt(height, &h) || !HeaderField(bytes, &at, &scale)) {
        *error = "'" + name + "' has a broken header";
        return false;
    }
    char* end = nullptr;
    const double scaleValue = std::strtod(scale.c_str(), &end);
    // The negated comparison also refuses NaN. Only the sign of the scale is used; its magnitude
    // is not applied to the samples.
    if (*end != '\0' || !(scaleValue < 0.0)) {
        *error = "'" + name + "' is not little-endian (scale " + scale + ")";
        return false;
    }
    const size_t floats = (size_t)w * h * 3;
    // `at` is now just past the one whitespace byte that ended the scale, so the subtraction
    // cannot wrap. A 3x2 map needs 18 floats, or 72 bytes; surplus bytes fail like missing ones.
    if (bytes.size() - at != floats * 4) {
        *error = "'" + name + "' holds " + std::to_string(bytes.size() - at) +
                 " bytes of data, not the " + std::to_string(floats * 4) + " of a " + width + "x" +
                 height + " map";
        return false;
    }
    image->width = w;
    image->height = h;
    image->rgb.resize(floats);
    for (int fileRow = 0; fileRow < h; fileRow++) {
        // File row 0 is the bottom one: with h = 2 it lands in image row 1. Each texel is 12
        // bytes, copied without byte swapping, which relies on a little-endian host.
        const int row = h - 1 - fileRow;
        std::memcpy(&image->rgb[(size_t)row * w * 3], &bytes[at + (size_t)fileRow * w * 12],
                    (size_t)w * 12);
    }
    return true;
}

bool ReadPfm(const std::string& path, RgbImageF* image, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot open '" + path + "'";
        return false;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return DecodePfmBytes(bytes.str(), path, image, error);
}
