// The courtyard as a text X file.
#include <cstdio>

#include "tools/scene_writer.h"

namespace scene_gen {
namespace {

// The format must hold three floating-point conversions followed by one %s, which takes the
// separator; the compiler cannot check this because the string arrives at run time. Output beyond
// 159 characters is cut.
void Append(std::string& out, const char* format, double a, double b, double c, const char* end) {
    char line[160];
    std::snprintf(line, sizeof line, format, a, b, c, end);
    out += line;
}

// The material record: white diffuse, no specular or emission, the texture.
void AppendMaterial(std::string& out, int material) {
    out += "  Material {\n";
    out += "   1.000000;1.000000;1.000000;1.000000;;\n";
    out += "   0.000000;\n";
    out += "   0.000000;0.000000;0.000000;;\n";
    out += "   0.000000;0.000000;0.000000;;\n";
    out += "   TextureFilename {\n";
    out += std::string("    \"") + TextureFileOf(material) + "\";\n";
    out += "   }\n";
    out += "  }\n";
}

// Each entry closes with its own semicolon, then a comma if another follows or a second semicolon
// if it is the last. Triangles (0,1,2) and (0,2,3) give "3;0,1,2;," and "3;0,2,3;;". The leading 3
// is the corner count.
void AppendFaces(std::string& out, const Scene& scene) {
    char line[80];
    for (size_t i = 0; i < scene.triangles.size(); ++i) {
        const auto& t = scene.triangles[i];
        std::snprintf(line, sizeof line, "  3;%u,%u,%u;%s\n", t[0], t[1], t[2],
                      i + 1 < scene.triangles.size() ? "," : ";");
        out += line;
    }
}

} // namespace

std::string XFileText(const Scene& scene) {
    const size_t nv = scene.vertices.size(), nf = scene.triangles.size();
    std::string out = "xof 0303txt 0032\n\n";
    out += "// Courtyard under the open sky, written by tools/make_scene.\n";
    out += "Mesh Courtyard {\n";
    out += "  " + std::to_string(nv) + ";\n";
    for (size_t i = 0; i < nv; ++i) {
        const Vec3& p = scene.vertices[i].position;
        // Adding 0.0 turns negative zero into positive zero, so such a coordinate prints as
        // 0.000000 and not -0.000000.
        Append(out, "  %.6f;%.6f;%.6f;%s\n", p.x + 0.0, p.y + 0.0, p.z + 0.0,
               i + 1 < nv ? "," : ";");
    }
    out += "  " + std::to_string(nf) + ";\n";
    AppendFaces(out, scene);

    out += "  MeshNormals {\n";
    out += "  " + std::to_string(nv) + ";\n";
    for (size_t i = 0; i < nv; ++i) {
        const Vec3& n = scene.vertices[i].normal;
        Append(out, "  %.6f;%.6f;%.6f;%s\n", n.x + 0.0, n.y + 0.0, n.z + 0.0,
               i + 1 < nv ? "," : ";");
    }
    out += "  " + std::to_string(nf) + ";\n";
    // Normals are written one per vertex in vertex order, so the position indices serve for them
    // unchanged.
    AppendFaces(out, scene);
    out += "  }\n";

    out += "  MeshTextureCoords {\n";
    out += "  " + std::to_string(nv) + ";\n";
    for (size_t i = 0; i < nv; ++i) {
        char line[80];
        // Nine significant digits let a 32-bit float be read back exactly.
        std::snprintf(line, sizeof line, "  %.9g;%.9g;%s\n", scene.vertices[i].u,
                      scene.vertices[i].v, i + 1 < nv ? "," : ";");
        out += line;
    }
    out += "  }\n";

    out += "  MeshMaterialList {\n";
    out += "  " + std::to_string(kMaterialCount) + ";\n";
    out += "  " + std::to_string(nf) + ";\n";
    for (size_t i = 0; i < nf; ++i) {
        // Goes from triangle to source face to surface to material, so triangleFace needs an entry
        // for every triangle.
        const int m = MaterialOf(scene.faces[scene.triangleFace[i]].surface);
        out += "  " + std::to_string(m) + (i + 1 < nf ? ",\n" : ";\n");
    }
    // The indices above refer to materials by position, so these records must follow in ascending
    // order from 0.
    for (int m = 0; m < kMaterialCount; ++m) {
        AppendMaterial(out, m);
    }
    out += "  }\n";
    out += "}\n";
    return out;
}

} // namespace scene_gen
