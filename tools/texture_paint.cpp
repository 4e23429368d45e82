// The floor and wall textures, painted chart by chart at scene positions,
// and their PNG files (libpng).
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/scene_writer.h"

namespace scene_gen {
namespace {

// Colour as linear factors of a byte value, nominally 0 to 1 per channel. Sums of samples go above
// 1 for a while, until they are scaled back to a mean.
struct Rgb {
    double r, g, b;
};

Rgb Scale(Rgb c, double s) {
    return {c.r * s, c.g * s, c.b * s};
}

// A repeatable value in [0, 1) for integer cell coordinates.
double Hash(int i, int j, int k) {
    // The casts to unsigned make negative cell indices, which occur left of and in front of the
    // origin, wrap around in a defined way.
    uint32_t h = (uint32_t)i * 73856093u ^ (uint32_t)j * 19349663u ^ (uint32_t)k * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // Only the low 16 bits are kept, so the largest result is 65535/65536 and 1 is never reached.
    return (h & 0xFFFFu) / 65536.0;
}

// Distance of `x` to the nearest multiple of `period`.
double ToJoint(double x, double period) {
    // Rounding down keeps the fraction in [0, 1) for negative `x` too: for x = -0.1 and period 0.5
    // it is -0.2 + 1 = 0.8, and the distance is 0.2 * 0.5 = 0.1.
    const double f = x / period - std::floor(x / period);
    return std::min(f, 1.0 - f) * period;
}

// Square stone tiles of 0.5 with grey joints.
Rgb FloorColour(const Vec3& p) {
    const double size = 0.5, joint = 0.02;
    // `joint` is measured from the tile's edge to both sides, so the visible joint is twice as
    // wide, 0.04.
    if (ToJoint(p.x, size) < joint || ToJoint(p.z, size) < joint) {
        return {0.42, 0.40, 0.37};
    }
    const int i = (int)std::floor(p.x / size), k = (int)std::floor(p.z / size);
    return Scale({0.74, 0.69, 0.60}, 0.88 + 0.22 * Hash(i, 0, k));
}

// Running-bond bricks 0.4 by 0.2 on vertical faces; `along` is the
// horizontal scene coordinate of the face.
Rgb BrickColour(double along, double y) {
    const double length = 0.4, course = 0.2, joint = 0.015;
    const int row = (int)std::floor(y / course);
    // Odd rows shift by half a brick: along = 0.2 is the middle of a brick in row 0, but becomes
    // 0.4, a joint, in row 1. Comparing with 0 instead of 1 also catches negative odd rows, whose
    // remainder is -1.
    const double shifted = along + (row % 2 != 0 ? length / 2 : 0.0);
    if (ToJoint(y, course) < joint || ToJoint(shifted, length) < joint) {
        return {0.78, 0.75, 0.68};
    }
    // The column comes from the shifted coordinate, so the brightness changes at the joints and
    // not in the middle of a brick.
    const int col = (int)std::floor(shifted / length);
    return Scale({0.64, 0.33, 0.24}, 0.82 + 0.3 * Hash(col, row, 7));
}

// Coping slabs 0.6 long on the wall tops; `along` runs along the wall.
Rgb CopingColour(double along) {
    if (ToJoint(along, 0.6) < 0.015) {
        return {0.45, 0.45, 0.44};
    }
    return Scale({0.70, 0.70, 0.68}, 0.92 + 0.12 * Hash((int)std::floor(along / 0.6), 3, 1));
}

// Sandstone blocks 0.4 by 0.3 on the pillars and blocks.
Rgb StoneColour(double along, double y) {
    const double joint = 0.012;
    if (ToJoint(y, 0.3) < joint || ToJoint(along, 0.4) < joint) {
        return {0.55, 0.50, 0.40};
    }
    const int i = (int)std::floor(along / 0.4), j = (int)std::floor(y / 0.3);
    return Scale({0.80, 0.73, 0.56}, 0.9 + 0.15 * Hash(i, j, 11));
}

Rgb SurfaceColour(const Face& f, const Vec3& p) {
    // Horizontal coordinate running along a vertical face; on top faces the
    // coordinate along the longer side.
    const int a = (f.axis + 1) % 3, b = (f.axis + 2) % 3;
    // Measured on the face itself, so the pattern follows the longer side of a top whichever scene
    // axis that is.
    const int longer = f.hi[a] - f.lo[a] >= f.hi[b] - f.lo[b] ? a : b;
    const double along = f.axis == 0 ? p.z : (f.axis == 2 ? p.x : p[longer]);
    switch (f.surface) {
    case Surface::Floor:
        return FloorColour(p);
    case Surface::Brick:
        return BrickColour(along, p.y);
    case Surface::Coping:
        return CopingColour(along);
    case Surface::Stone:
        // On a top face y is constant, so the shorter side takes its place as the course
        // coordinate. The 1.2 by 0.8 block top has its lengths along x and its courses along z.
        return StoneColour(along, f.axis == 1 ? p[a == longer ? b : a] : p.y);
    }
    return {0, 0, 0};
}

uint8_t ToByte(double c) {
    // Clamping comes first because a value outside 0 to 255 would wrap in the cast.
    return (uint8_t)std::lround(std::clamp(c, 0.0, 1.0) * 255.0);
}

} // namespace

// Works in three passes: mark which face owns each texel, average the pattern over the owned
// texels, then pad outwards from them.
Image PaintTexture(const Scene& scene, int material) {
    const int n = kMapSize;
    Image img;
    img.width = img.height = n;
    img.rgb.assign((size_t)n * n * 3, 0);
    // -1 marks texels outside this material's charts. The other material's charts count as free as
    // well, so the padding may grow over them.
    std::vector<int> owner((size_t)n * n, -1);
    for (size_t f = 0; f < scene.faces.size(); ++f) {
        if (MaterialOf(scene.faces[f].surface) != material) {
            continue;
        }
        const Chart& c = scene.charts[f];
        for (int y = c.y0; y < c.y0 + c.height; ++y) {
            for (int x = c.x0; x < c.x0 + c.width; ++x) {
                owner[(size_t)y * n + x] = (int)f;
            }
        }
    }
    // Charts: 4 by 4 samples per texel.
    std::vector<Rgb> colour((size_t)n * n, Rgb{0, 0, 0});
    std::vector<bool> filled((size_t)n * n, false);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int f = owner[(size_t)y * n + x];
            if (f < 0) {
                continue;
            }
            Rgb sum{0, 0, 0};
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    // Samples lie at 1/8, 3/8, 5/8 and 7/8 of the texel, strictly inside it, so
                    // PositionAt gets no point beyond the face's edges. Averaging them softens
                    // joints thinner than a texel.
                    const double u = (x + (sx + 0.5) / 4) / n, v = (y + (sy + 0.5) / 4) / n;
                    const Rgb c = SurfaceColour(scene.faces[f], PositionAt(scene, f, u, v));
                    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                }
            }
            colour[(size_t)y * n + x] = Scale(sum, 1.0 / 16);
            filled[(size_t)y * n + x] = true;
        }
    }
    // Outside the charts: a few rings of the neighbours' mean, then a flat
    // colour, so that filtering and mipmaps near a chart see its own colours.
    for (int ring = 0; ring < 4; ++ring) {
        // Each ring reads `filled` and `colour` and writes only to the copies, so it grows by
        // exactly one texel. Writing in place would smear colours along the scan direction within
        // one pass. As charts are at least two texels apart, a texel of the first ring borders a
        // single chart; later rings may mix colours of several.
        std::vector<bool> next = filled;
        std::vector<Rgb> grown = colour;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                if (filled[(size_t)y * n + x]) {
                    continue;
                }
                Rgb sum{0, 0, 0};
                int count = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int qx = x + dx, qy = y + dy;
                        if (qx >= 0 && qy >= 0 && qx < n && qy < n && filled[(size_t)qy * n + qx]) {
                            const Rgb& c = colour[(size_t)qy * n + qx];
                            sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                            ++count;
                        }
                    }
                }
                if (count > 0) {
                    grown[(size_t)y * n + x] = Scale(sum, 1.0 / count);
                    next[(size_t)y * n + x] = true;
                }
            }
        }
        filled = next;
        colour = grown;
    }
    const Rgb flat = material == 0 ? Rgb{0.66, 0.62, 0.54} : Rgb{0.62, 0.40, 0.32};
    for (size_t i = 0; i < colour.size(); ++i) {
        const Rgb c = filled[i] ? colour[i] : flat;
        img.rgb[i * 3 + 0] = ToByte(c.r);
        img.rgb[i * 3 + 1] = ToByte(c.g);
        img.rgb[i * 3 + 2] = ToByte(c.b);
    }
    return img;
}

// `image.rgb` must hold width * height * 3 bytes, since the rows are read straight from it.
bool WritePng(const std::string& path, const Image& image, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot create " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // With no error handlers given, libpng reports a failure in any later call by jumping back to
    // this setjmp, which then returns non-zero and enters the cleanup. `png` and `info` are set
    // before it and not changed until they are destroyed, so their values still hold after the
    // jump. Keep objects with destructors out of the code below, because the jump would skip them.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        error = "cannot encode " + path;
        return false;
    }
    png_init_io(png, file);
    // Compression is lossless, so the level affects file size and time but not the pixels.
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, image.rgb.data() + (size_t)y * image.width * 3);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered data, so a full disk may show up only here.
    if (std::fclose(file) != 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool ReadPng(const std::string& path, Image& image, std::string& error) {
    png_image png{};
    // libpng's simplified API requires the version to be set, and the rest zeroed, before the
    // first call.
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = path + ": " + png.message;
        return false;
    }
    // Must be set before PNG_IMAGE_SIZE, which derives the buffer size from the format; libpng
    // converts the stored pixels to it.
    png.format = PNG_FORMAT_RGB;
    image.width = (int)png.width;
    image.height = (int)png.height;
    image.rgb.assign(PNG_IMAGE_SIZE(png), 0);
    // A row stride of 0 means tightly packed rows, top down, the layout that Image uses.
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        error = path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

} // namespace scene_gen
