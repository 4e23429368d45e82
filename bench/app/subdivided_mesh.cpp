// Larger models from a small one (see subdivided_mesh.h).
#include "bench/app/subdivided_mesh.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace {

// Position, normal and texture coordinate share one index, which is why SubdividedXText can write
// the same face list for the positions and the normals.
struct Vertex {
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    D3DXVECTOR2 uv;
};

D3DXVECTOR3 Normalised(D3DXVECTOR3 v, D3DXVECTOR3 fallback) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Written as a negation so that a NaN length takes the fallback as well as zero.
    if (!(length > 0.0f)) {
        return fallback;
    }
    return D3DXVECTOR3(v.x / length, v.y / length, v.z / length);
}

Vertex Midpoint(const Vertex& a, const Vertex& b) {
    Vertex m;
    m.position =
        D3DXVECTOR3((a.position.x + b.position.x) * 0.5f, (a.position.y + b.position.y) * 0.5f,
                    (a.position.z + b.position.z) * 0.5f);
    // The sum needs no halving since its length is divided out. Opposite normals such as (0,1,0)
    // and (0,-1,0) cancel to zero, and the midpoint then takes a's normal.
    m.normal = Normalised(
        D3DXVECTOR3(a.normal.x + b.normal.x, a.normal.y + b.normal.y, a.normal.z + b.normal.z),
        a.normal);
    m.uv = D3DXVECTOR2((a.uv.x + b.uv.x) * 0.5f, (a.uv.y + b.uv.y) * 0.5f);
    return m;
}

// One level: each triangle (a, b, c) becomes its three corner triangles and
// the middle one, all with the parent's winding.
void SplitOnce(std::vector<Vertex>* vertices, std::vector<uint32_t>* indices) {
    // Lets two triangles with a common edge share one midpoint instead of each adding its own. It
    // lasts for one level, as the next level has new edges.
    std::unordered_map<uint64_t, uint32_t> midpointOf;
    auto midpoint = [&](uint32_t a, uint32_t b) {
        // The smaller index goes in the high half, so edge (7,3) and edge (3,7) give the same key.
        const uint64_t key = a < b ? ((uint64_t)a << 32 | b) : ((uint64_t)b << 32 | a);
        const auto found = midpointOf.find(key);
        if (found != midpointOf.end()) {
            return found->second;
        }
        const uint32_t index = (uint32_t)vertices->size();
        // Midpoint returns by value, so its references into the vector are finished with before
        // push_back can move the storage.
        vertices->push_back(Midpoint((*vertices)[a], (*vertices)[b]));
        midpointOf.emplace(key, index);
        return index;
    };
    std::vector<uint32_t> split;
    split.reserve(indices->size() * 4);
    // One or two indices left over at the end do not form a triangle and are dropped.
    for (size_t i = 0; i + 2 < indices->size(); i += 3) {
        const uint32_t a = (*indices)[i], b = (*indices)[i + 1], c = (*indices)[i + 2];
        const uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
        // For a lone triangle 0, 1, 2 the midpoints become 3, 4, 5 and the result is (0,3,5),
        // (3,1,4), (5,4,2), (3,4,5).
        split.insert(split.end(), {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca});
    }
    indices->swap(split);
}

// The format must take three doubles and then a string. A double holds every 32-bit index exactly,
// so the same helper prints coordinates and face indices.
void Append(std::string* out, const char* format, double a, double b, double c, const char* end) {
    char line[128];
    std::snprintf(line, sizeof line, format, a, b, c, end);
    *out += line;
}

} // namespace

// Each level multiplies the faces by four: 12 faces at two levels become 192. Zero or negative
// levels write the mesh unsplit. The indices must lie within the positions, as SplitOnce looks
// them up unchecked.
std::string SubdividedXText(const rb::xfile::MeshData& mesh, int levels) {
    std::vector<Vertex> vertices(mesh.positions.size());
    for (size_t i = 0; i < vertices.size(); i++) {
        vertices[i].position = mesh.positions[i];
        // A mesh with fewer normals than positions gets an upward normal for the rest, so that
        // every vertex is complete before splitting.
        vertices[i].normal =
            i < mesh.normals.size() ? mesh.normals[i] : D3DXVECTOR3(0.0f, 1.0f, 0.0f);
        vertices[i].uv = i < mesh.texcoords.size() ? mesh.texcoords[i] : D3DXVECTOR2(0.0f, 0.0f);
    }
    std::vector<uint32_t> indices = mesh.indices;
    for (int level = 0; level < levels; level++) {
        SplitOnce(&vertices, &indices);
    }

    const size_t faces = indices.size() / 3;
    std::string out =
        "xof 0303txt 0032\nMesh subdivided {\n" + std::to_string(vertices.size()) + ";\n";
    for (size_t i = 0; i < vertices.size(); i++) {
        const D3DXVECTOR3& p = vertices[i].position;
        // The last entry ends in a semicolon and the others in a comma, as the text format
        // separates list items; the lists below do the same.
        Append(&out, "%.7g;%.7g;%.7g;%s\n", p.x, p.y, p.z, i + 1 < vertices.size() ? "," : ";");
    }
    out += std::to_string(faces) + ";\n";
    for (size_t f = 0; f < faces; f++) {
        Append(&out, "3;%.0f,%.0f,%.0f;%s\n", indices[f * 3], indices[f * 3 + 1],
               indices[f * 3 + 2], f + 1 < faces ? "," : ";");
    }
    out += "MeshNormals {\n" + std::to_string(vertices.size()) + ";\n";
    for (size_t i = 0; i < vertices.size(); i++) {
        const D3DXVECTOR3& n = vertices[i].normal;
        Append(&out, "%.7g;%.7g;%.7g;%s\n", n.x, n.y, n.z, i + 1 < vertices.size() ? "," : ";");
    }
    out += std::to_string(faces) + ";\n";
    for (size_t f = 0; f < faces; f++) {
        Append(&out, "3;%.0f,%.0f,%.0f;%s\n", indices[f * 3], indices[f * 3 + 1],
               indices[f * 3 + 2], f + 1 < faces ? "," : ";");
    }
    out += "}\nMeshTextureCoords {\n" + std::to_string(vertices.size()) + ";\n";
    for (size_t i = 0; i < vertices.size(); i++) {
        const D3DXVECTOR2& uv = vertices[i].uv;
        char line[96];
        std::snprintf(line, sizeof line, "%.7g;%.7g;%s\n", uv.x, uv.y,
                      i + 1 < vertices.size() ? "," : ";");
        out += line;
    }
    D3DCOLORVALUE diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    if (!mesh.materials.empty()) {
        // Just the first material's diffuse colour is carried over, and a mesh without materials
        // stays white.
        diffuse = mesh.materials[0].material.Diffuse;
    }
    char material[160];
    std::snprintf(material, sizeof material,
                  "Material {\n%.6g;%.6g;%.6g;%.6g;;\n0.0;\n0.0;0.0;0.0;;\n0.0;0.0;0.0;;\n}\n",
                  diffuse.r, diffuse.g, diffuse.b, diffuse.a);
    out += "}\nMeshMaterialList {\n1;\n" + std::to_string(faces) + ";\n";
    for (size_t f = 0; f < faces; f++) {
        // Every face uses material 0, the one entry in the list.
        out += f + 1 < faces ? "0,\n" : "0;\n";
    }
    // The material text closes its own brace; the two added here close the material list and the
    // mesh.
    out += std::string(material) + "}\n}\n";
    return out;
}
