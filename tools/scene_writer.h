// Output of the scene generator: the text X file and the two textures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/scene_builder.h"

namespace scene_gen {

// The scene as a text X file: one mesh with positions, normals, texture
// coordinates and a material list whose materials name the texture files.
std::string XFileText(const Scene& scene);

// An 8-bit RGB image, rows top down.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// The texture of `material` (0 floor, 1 walls, pillars and blocks): the same
// size as the baked map and laid out over the same charts, each chart
// painted with its surface's pattern at the scene position of every texel;
// texels outside the material's charts repeat the nearest chart texel, so
// that filtering at a chart's border reads no foreign colour.
Image PaintTexture(const Scene& scene, int material);

// Writes `image` as a PNG file; false (with a message in `error`) on failure.
bool WritePng(const std::string& path, const Image& image, std::string& error);

// Reads an 8-bit RGB PNG file; false (with a message in `error`) on failure.
bool ReadPng(const std::string& path, Image& image, std::string& error);

} // namespace scene_gen
