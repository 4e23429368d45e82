// Fuzz target of the image decoders (PNG, JPEG, BMP, TGA, DDS) and of the
// conversion and mip-chain steps that follow them, without a device.
#include "platform/d3dx9/texture/image.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rb::texture::Image image;
    std::string error;
    if (!rb::texture::DecodeImage(data, size, &image, &error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    for (const rb::texture::ImageLevel& level : image.levels)
        if (level.width == 0 || level.height == 0 || level.data.empty())
            __builtin_trap();
    if (rb::texture::ConvertTo32(&image))
        rb::texture::BuildMipChain32(&image, 0);
    return 0;
}
