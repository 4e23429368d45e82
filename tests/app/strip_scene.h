// A scene for tests of what the program shows: three upright strips side by
// side in the plane z = 0, facing the viewer at -z, one subset each. Subsets 0
// and 1 name solid textures of their own; subset 2 names none. Together the
// strips' texture coordinates cover the whole map, a third each.
//
//   strip i: x from -3 + 2i to -1 + 2i, y from kStripBottom to kStripTop,
//            u from i / 3 to (i + 1) / 3, v from 0 (top) to 1 (bottom)
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace strips {

constexpr float kStripBottom = -1.2f, kStripTop = 1.8f;
// The solid colours of the textures of subsets 0 and 1 (0xRRGGBB).
constexpr uint32_t kTextureColour[2] = {0xFF8000, 0x2060A0};

// Centre of strip i (x, y, z).
inline void StripCentre(int i, float out[3]) {
    out[0] = -2.0f + 2.0f * (float)i;
    out[1] = (kStripBottom + kStripTop) / 2;
    out[2] = 0.0f;
}

// An 8 by 8 24-bit bitmap file of one colour.
inline void WriteSolidBitmap(const std::filesystem::path& file, uint32_t rgb) {
    const int side = 8, rowBytes = side * 3, pixelBytes = rowBytes * side;
    std::string out;
    auto put16 = [&](uint32_t v) { out += {(char)(v & 0xFF), (char)(v >> 8 & 0xFF)}; };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    out += "BM";
    put32(14 + 40 + pixelBytes);
    put32(0);
    put32(14 + 40);
    put32(40);
    put32(side);
    put32(side);
    put16(1);
    put16(24);
    put32(0); // no compression
    put32(pixelBytes);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    for (int p = 0; p < side * side; p++) {
        out += {(char)(rgb & 0xFF), (char)(rgb >> 8 & 0xFF), (char)(rgb >> 16 & 0xFF)};
    }
    std::ofstream(file, std::ios::binary) << out;
}

// The model as the text of an X file; its textures are "strip0.bmp" and
// "strip1.bmp".
inline std::string SceneText() {
    std::string out = "xof 0303txt 0032\nMesh Strips {\n12;\n";
    char line[160];
    for (int i = 0; i < 3; i++) {
        const float x0 = -3.0f + 2.0f * (float)i, x1 = x0 + 2.0f;
        std::snprintf(line, sizeof line, "%f;%f;0;,\n%f;%f;0;,\n%f;%f;0;,\n%f;%f;0;%s\n", x0,
                      kStripTop, x1, kStripTop, x1, kStripBottom, x0, kStripBottom,
                      i == 2 ? ";" : ",");
        out += line;
    }
    // Clockwise as seen from the viewer: top left, top right, bottom right.
    out += "6;\n";
    for (int i = 0; i < 3; i++) {
        const int a = 4 * i;
        std::snprintf(line, sizeof line, "3;%d,%d,%d;,\n3;%d,%d,%d;%s\n", a, a + 1, a + 2, a, a + 2,
                      a + 3, i == 2 ? ";" : ",");
        out += line;
    }
    out += "MeshNormals {\n1;\n0;0;-1;;\n6;\n";
    for (int f = 0; f < 6; f++) {
        out += f == 5 ? "3;0,0,0;;\n" : "3;0,0,0;,\n";
    }
    out += "}\nMeshTextureCoords {\n12;\n";
    for (int i = 0; i < 3; i++) {
        const float u0 = (float)i / 3, u1 = (float)(i + 1) / 3;
        std::snprintf(line, sizeof line, "%f;0;,\n%f;0;,\n%f;1;,\n%f;1;%s\n", u0, u1, u1, u0,
                      i == 2 ? ";" : ",");
        out += line;
    }
    out += "}\nMeshMaterialList {\n3;\n6;\n0,\n0,\n1,\n1,\n2,\n2;\n";
    const char* material = "Material {\n1.0;1.0;1.0;1.0;;\n0.0;\n0.0;0.0;0.0;;\n0.0;0.0;0.0;;\n";
    out += std::string(material) + "TextureFilename {\n\"strip0.bmp\";\n}\n}\n";
    out += std::string(material) + "TextureFilename {\n\"strip1.bmp\";\n}\n}\n";
    out += std::string(material) + "}\n";
    out += "}\n}\n";
    return out;
}

// Writes map.x and its two textures into `dir`.
inline void WriteScene(const std::filesystem::path& dir) {
    std::ofstream(dir / "map.x") << SceneText();
    WriteSolidBitmap(dir / "strip0.bmp", kTextureColour[0]);
    WriteSolidBitmap(dir / "strip1.bmp", kTextureColour[1]);
}

} // namespace strips
