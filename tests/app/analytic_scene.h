// A small scene with a closed-form answer: a 2x2 floor at y = 0 (normal +y)
// with one wall standing on its edge x = -1 (normal +x, facing the floor),
// written as a text X file. The wall is finely tessellated, because straight
// edges project to curves on the texel camera's hemisphere.
//
// Texture layout over the 256x256 map, charts on texel boundaries:
//   floor  columns 8..135, rows 8..135   (u = x, v = z, 128 texels a side)
//   wall   columns 152..247, rows 8..55  (u = z, v = height)
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace analytic {

constexpr float kWallHeight = 0.75f;
constexpr int kFloorTexel0 = 8, kFloorTexels = 128;

// Texel (column, row) of the floor chart -> floor point (x, z) of its centre.
inline void FloorPoint(int column, int row, double* x, double* z) {
    *x = -1.0 + 2.0 * ((column - kFloorTexel0) + 0.5) / kFloorTexels;
    *z = -1.0 + 2.0 * ((row - kFloorTexel0) + 0.5) / kFloorTexels;
}

struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

inline void AddGrid(std::vector<Vertex>* vertices, std::vector<int>* faces, int n, int m,
                    Vertex (*at)(float s, float t)) {
    const int base = (int)vertices->size();
    for (int j = 0; j <= m; j++) {
        for (int i = 0; i <= n; i++) {
            vertices->push_back(at((float)i / n, (float)j / m));
        }
    }
    for (int j = 0; j < m; j++) {
        for (int i = 0; i < n; i++) {
            const int a = base + j * (n + 1) + i;
            faces->insert(faces->end(), {a, a + 1, a + n + 2, a, a + n + 2, a + n + 1});
        }
    }
}

// The scene as the text of an X file.
inline std::string SceneText() {
    std::vector<Vertex> v;
    std::vector<int> f;
    AddGrid(&v, &f, 8, 8, [](float s, float t) {
        return Vertex{-1 + 2 * s, 0, -1 + 2 * t, 0, 1, 0, (8 + 128 * s) / 256, (8 + 128 * t) / 256};
    });
    AddGrid(&v, &f, 32, 16, [](float s, float t) {
        return Vertex{-1, kWallHeight * t,      -1 + 2 * s,        1, 0,
                      0,  (152 + 96 * s) / 256, (8 + 48 * t) / 256};
    });

    std::string out = "xof 0303txt 0032\nMesh Analytic {\n";
    char line[160];
    auto put = [&](const char* text) { out += text; };
    std::snprintf(line, sizeof line, "%zu;\n", v.size());
    put(line);
    for (size_t i = 0; i < v.size(); i++) {
        std::snprintf(line, sizeof line, "%f;%f;%f;%s\n", v[i].x, v[i].y, v[i].z,
                      i + 1 < v.size() ? "," : ";");
        put(line);
    }
    std::snprintf(line, sizeof line, "%zu;\n", f.size() / 3);
    put(line);
    for (size_t i = 0; i < f.size(); i += 3) {
        std::snprintf(line, sizeof line, "3;%d,%d,%d;%s\n", f[i], f[i + 1], f[i + 2],
                      i + 3 < f.size() ? "," : ";");
        put(line);
    }
    put("MeshNormals {\n");
    std::snprintf(line, sizeof line, "%zu;\n", v.size());
    put(line);
    for (size_t i = 0; i < v.size(); i++) {
        std::snprintf(line, sizeof line, "%f;%f;%f;%s\n", v[i].nx, v[i].ny, v[i].nz,
                      i + 1 < v.size() ? "," : ";");
        put(line);
    }
    std::snprintf(line, sizeof line, "%zu;\n", f.size() / 3);
    put(line);
    for (size_t i = 0; i < f.size(); i += 3) {
        std::snprintf(line, sizeof line, "3;%d,%d,%d;%s\n", f[i], f[i + 1], f[i + 2],
                      i + 3 < f.size() ? "," : ";");
        put(line);
    }
    put("}\nMeshTextureCoords {\n");
    std::snprintf(line, sizeof line, "%zu;\n", v.size());
    put(line);
    for (size_t i = 0; i < v.size(); i++) {
        std::snprintf(line, sizeof line, "%f;%f;%s\n", v[i].u, v[i].v,
                      i + 1 < v.size() ? "," : ";");
        put(line);
    }
    put("}\nMeshMaterialList {\n1;\n");
    std::snprintf(line, sizeof line, "%zu;\n", f.size() / 3);
    put(line);
    for (size_t i = 0; i < f.size() / 3; i++) {
        put(i + 1 < f.size() / 3 ? "0,\n" : "0;\n");
    }
    put("Material {\n0.8;0.8;0.8;1.0;;\n0.0;\n0.0;0.0;0.0;;\n0.0;0.0;0.0;;\n}\n}\n}\n");
    return out;
}

} // namespace analytic
