// A flattened mesh written back as a text X file (see xfile_text.h).
#include "app/bake/xfile_text.h"

#include <cstdio>
#include <cstring>

namespace {

using rb::xfile::MeshData;
using rb::xfile::MeshMaterial;

// Nine digits turn 0.1f into "0.100000001". The longest results, such as "-1.17549435e-38", fit
// the buffer easily.
void Number(std::string* out, float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", (double)value);
    *out += text;
}

// `count` items, each followed by ',' and the last by ';', one per line.
template <typename Item>
void List(std::string* out, size_t count, Item item) {
    *out += std::to_string(count) + ";\n";
    // Two items a and b come out as "2;", "a," and "b;" on three lines. The separator is added
    // here, so `item` must write only its own text.
    for (size_t i = 0; i < count; i++) {
        item(i);
        *out += i + 1 < count ? ",\n" : ";\n";
    }
}

// Each component carries its own ';' and List adds the separator after it, so a last vector (1, 0,
// 0) ends as "1;0;0;;".
void Vectors(std::string* out, const std::vector<D3DXVECTOR3>& vectors) {
    List(out, vectors.size(), [&](size_t i) {
        Number(out, vectors[i].x);
        *out += ';';
        Number(out, vectors[i].y);
        *out += ';';
        Number(out, vectors[i].z);
        *out += ';';
    });
}

// Each face is written with its corner count first, as in "3;0,1,2;". The division drops indices
// left over after the last full triangle.
void Faces(std::string* out, const MeshData& mesh) {
    List(out, mesh.indices.size() / 3, [&](size_t f) {
        *out += "3;" + std::to_string(mesh.indices[f * 3]) + "," +
                std::to_string(mesh.indices[f * 3 + 1]) + "," +
                std::to_string(mesh.indices[f * 3 + 2]) + ";";
    });
}

// The extra ';' closes the colour as a whole: opaque white with four channels reads "1;1;1;1;;".
void Colour(std::string* out, const float* rgba, int channels) {
    for (int c = 0; c < channels; c++) {
        Number(out, rgba[c]);
        *out += ';';
    }
    *out += ";\n";
}

// The fields have no names in the text and are told apart by position, so the order diffuse,
// power, specular, emissive must stay. Only diffuse keeps its alpha.
void Material(std::string* out, const MeshMaterial& material) {
    const D3DMATERIAL9& m = material.material;
    *out += "Material {\n";
    const float diffuse[4] = {m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a};
    const float specular[3] = {m.Specular.r, m.Specular.g, m.Specular.b};
    const float emissive[3] = {m.Emissive.r, m.Emissive.g, m.Emissive.b};
    Colour(out, diffuse, 4);
    Number(out, m.Power);
    *out += ";\n";
    Colour(out, specular, 3);
    Colour(out, emissive, 3);
    if (material.hasTexture) {
        *out += "TextureFilename {\n\"" + material.textureFilename + "\";\n}\n";
    }
    *out += "}\n";
}

} // namespace

// The header announces the text form of the format with 32-bit floats. The Mesh braces stay open
// to the end, because normals, texture coordinates and materials are nested inside.
std::string XFileText(const MeshData& mesh) {
    std::string out = "xof 0303txt 0032\nMesh Model {\n";
    Vectors(&out, mesh.positions);
    Faces(&out, mesh);
    if (!mesh.normals.empty()) {
        out += "MeshNormals {\n";
        Vectors(&out, mesh.normals);
        // Normals are stored per vertex, so the position indices select the right normals too.
        Faces(&out, mesh);
        out += "}\n";
    }
    if (!mesh.texcoords.empty()) {
        out += "MeshTextureCoords {\n";
        List(&out, mesh.texcoords.size(), [&](size_t i) {
            Number(&out, mesh.texcoords[i].x);
            out += ';';
            Number(&out, mesh.texcoords[i].y);
            out += ';';
        });
        out += "}\n";
    }

    // A copy, so that the default material can be added without touching the caller's mesh.
    std::vector<MeshMaterial> materials = mesh.materials;
    if (materials.empty()) {
        MeshMaterial white;
        // Zeroed first, so that power, specular and emissive are written as 0 and not as leftover
        // memory.
        std::memset(&white.material, 0, sizeof white.material);
        white.material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        materials.push_back(white);
    }
    out += "MeshMaterialList {\n" + std::to_string(materials.size()) + ";\n";
    List(&out, mesh.indices.size() / 3, [&](size_t f) {
        // A face without an attribute, or with one past the list, falls back to material 0: with
        // two materials, attribute 5 writes 0. The list is never empty here, so index 0 is valid.
        const uint32_t material = f < mesh.attributes.size() ? mesh.attributes[f] : 0;
        out += std::to_string(material < materials.size() ? material : 0);
    });
    for (const MeshMaterial& material : materials) {
        Material(&out, material);
    }
    // Closes the material list, then the mesh.
    out += "}\n}\n";
    return out;
}
