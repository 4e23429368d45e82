// Format detection, conversion to 32 bits, resizing and mip chains.
#include "platform/d3dx9/texture/image.h"

#include "platform/d3dx9/texture/pixel_format.h"

#include <algorithm>
#include <cstring>

namespace rb::texture {

// Picks a decoder from a file's first bytes, and offers the steps that turn the decoded image into
// a finished 32-bit texture. ConvertTo32 has to come before Resize32 and BuildMipChain32 unless
// the image is already 32-bit, since both take levels[0] as present with four bytes per texel.
// ConvertTo32 and Resize32 leave just one level, so the mip chain is built last.
bool DecodeImage(const uint8_t* data, size_t size, Image* out, std::string* error) {
    *out = Image{};
    // The length test comes first so that a short file is never compared past its end.
    auto starts = [&](const char* magic, size_t n) {
        return size >= n && std::memcmp(data, magic, n) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n", 8))
        return DecodePng(data, size, out, error);
    if (starts("\xFF\xD8\xFF", 3))
        return DecodeJpeg(data, size, out, error);
    if (starts("DDS ", 4))
        return DecodeDds(data, size, out, error);
    // None of these signatures can hide a TGA file that DecodeTga would accept: their second byte
    // is above 1, and there it must be 0 or 1.
    if (starts("BM", 2))
        return DecodeBmp(data, size, out, error);
    // TGA has no signature: its header is checked field by field.
    return DecodeTga(data, size, out, error);
}

// Rows are packed without padding and all bytes start at zero.
ImageLevel MakeLevel32(UINT width, UINT height) {
    ImageLevel level;
    level.width = width;
    level.height = height;
    level.pitch = width * 4;
    level.data.assign((size_t)level.pitch * height, 0);
    return level;
}

// Keeps only the top level. Returns false, with the image unchanged, when there is no level or the
// format is unknown.
bool ConvertTo32(Image* image) {
    if (image->levels.empty())
        return false;
    D3DFORMAT format = image->format;
    if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
        image->levels.resize(1);
        // The unused byte of X8R8G8B8 texels may hold anything: make it opaque
        // so that filtering and later alpha formats see 1.
        if (format == D3DFMT_X8R8G8B8)
            for (size_t i = 3; i < image->levels[0].data.size(); i += 4)
                image->levels[0].data[i] = 0xFF;
        return true;
    }
    FormatInfo info = InfoOf(format);
    if (!info.known)
        return false;
    const ImageLevel& src = image->levels[0];
    ImageLevel dst = MakeLevel32(src.width, src.height);
    if (info.compressed) {
        UINT blocksWide = std::max(1u, (src.width + 3) / 4);
        // Blocks cover 4x4 texels and are stored whole even at the edges: a 5-texel width has (5 +
        // 3) / 4 = 2 blocks per row.
        for (UINT by = 0; by * 4 < src.height; ++by)
            for (UINT bx = 0; bx < blocksWide; ++bx) {
                uint32_t texels[16];
                DecodeDxtBlock(format, &src.data[(size_t)by * src.pitch + bx * info.bytesPerBlock],
                               texels);
                for (UINT i = 0; i < 16; ++i) {
                    UINT x = bx * 4 + i % 4, y = by * 4 + i / 4;
                    // Drops the part of an edge block that lies outside the image.
                    if (x < src.width && y < src.height)
                        std::memcpy(&dst.data[(size_t)y * dst.pitch + x * 4], &texels[i], 4);
                }
            }
    } else {
        for (UINT y = 0; y < src.height; ++y)
            for (UINT x = 0; x < src.width; ++x) {
                float c[4];
                DecodeTexel(format, &src.data[(size_t)y * src.pitch + x * info.bytesPerTexel], c);
                EncodeTexel(D3DFMT_A8R8G8B8, c, &dst.data[(size_t)y * dst.pitch + x * 4]);
            }
    }
    image->format = info.hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    // Frees the level that src refers to, so src must not be used after this.
    image->levels.assign(1, std::move(dst));
    return true;
}

void Resize32(Image* image, UINT width, UINT height) {
    const ImageLevel& src = image->levels[0];
    if (src.width == width && src.height == height) {
        image->levels.resize(1);
        return;
    }
    ImageLevel dst = MakeLevel32(width, height);
    for (UINT y = 0; y < height; ++y) {
        // Takes the nearest source texel to the centre of the new one, without blending. Shrinking
        // 4 rows to 2 picks rows 1 * 4 / 4 = 1 and 3 * 4 / 4 = 3. The result stays below
        // src.height, and 64 bits keep the product from overflowing.
        UINT sy = (UINT)(((uint64_t)y * 2 + 1) * src.height / (2 * (uint64_t)height));
        for (UINT x = 0; x < width; ++x) {
            UINT sx = (UINT)(((uint64_t)x * 2 + 1) * src.width / (2 * (uint64_t)width));
            std::memcpy(&dst.data[(size_t)y * dst.pitch + x * 4],
                        &src.data[(size_t)sy * src.pitch + sx * 4], 4);
        }
    }
    image->levels.assign(1, std::move(dst));
}

// Counts halvings of the longer side down to 1: 5x3 gives 5, 2, 1, so 3 levels.
UINT FullChainLength(UINT width, UINT height) {
    UINT levels = 1;
    for (UINT side = std::max(width, height); side > 1; side >>= 1)
        ++levels;
    return levels;
}

// Existing lower levels are discarded and rebuilt from the top one. Zero levels asks for the full
// chain, and a larger count than the chain allows ends at 1x1.
void BuildMipChain32(Image* image, UINT levels) {
    image->levels.resize(1);
    UINT target =
        levels == 0 ? FullChainLength(image->levels[0].width, image->levels[0].height) : levels;
    while (image->levels.size() < target) {
        const ImageLevel& src = image->levels.back();
        if (src.width == 1 && src.height == 1)
            break;
        // Odd sizes round down: a width of 5 becomes 2, which reads columns 0 to 3 and leaves out
        // the last.
        UINT w = std::max(1u, src.width / 2), h = std::max(1u, src.height / 2);
        ImageLevel dst = MakeLevel32(w, h);
        // Each texel averages the 2x2 (or 2x1, 1x2) source texels it covers.
        UINT fx = src.width > 1 ? 2 : 1, fy = src.height > 1 ? 2 : 1;
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) {
                uint32_t sum[4] = {0, 0, 0, 0};
                for (UINT dy = 0; dy < fy; ++dy)
                    for (UINT dx = 0; dx < fx; ++dx) {
                        const uint8_t* t =
                            &src.data[(size_t)(y * fy + dy) * src.pitch + (x * fx + dx) * 4];
                        for (int c = 0; c < 4; ++c)
                            sum[c] += t[c];
                    }
                uint32_t n = fx * fy;
                uint8_t* d = &dst.data[(size_t)y * dst.pitch + x * 4];
                // Rounds to nearest: channel values 0, 0, 1, 1 sum to 2, and (2 + 2) / 4 = 1.
                for (int c = 0; c < 4; ++c)
                    d[c] = (uint8_t)((sum[c] + n / 2) / n);
            }
        // May move the levels in memory and leave src dangling, so src is fetched anew on each
        // pass.
        image->levels.push_back(std::move(dst));
    }
}

} // namespace rb::texture
