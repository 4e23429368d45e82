// Model files of the interchange formats, written by the tests (see
// model_files.h).
//
// Sections:
//   geometry     matrices, quads, the test model, flattening
//   glTF         JSON with a buffer of accessors, .gltf or .glb
//   OBJ, PLY     text formats
//   comparing    the triangles a loader made against the expected ones
#include "tests/bake/model_files.h"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testmodels {

namespace {

// ---------------------------------------------------------------------------
// geometry
// ---------------------------------------------------------------------------

using Vec3 = std::array<double, 3>;

Vec3 Sub(Vec3 a, Vec3 b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 Cross(Vec3 a, Vec3 b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(Vec3 a, Vec3 b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// A zero vector comes back as zero instead of dividing by zero. A face without area therefore gets
// a zero normal, and its dot product with any other normal is 0.
Vec3 Unit(Vec3 a) {
    const double length = std::sqrt(Dot(a, a));
    return length > 0 ? Vec3{a[0] / length, a[1] / length, a[2] / length} : Vec3{0, 0, 0};
}

// Column-major product: the element at column c, row r is at index c * 4 + r. The result applies
// `b` first and `a` second, so callers pass the parent as `a` and the local transform as `b`.
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int column = 0; column < 4; column++) {
        for (int row = 0; row < 4; row++) {
            float sum = 0;
            for (int k = 0; k < 4; k++) {
                sum += a[k * 4 + row] * b[column * 4 + k];
            }
            m[column * 4 + row] = sum;
        }
    }
    return m;
}

// Takes the point with w = 1 and leaves the matrix's bottom row out, so it suits affine placements
// only. The casts make the sums run in double, which keeps float rounding out of the expected
// corners.
Vec3 Place(const Matrix& m, const float* p) {
    Vec3 out;
    for (int row = 0; row < 3; row++) {
        out[row] = (double)m[row] * p[0] + (double)m[4 + row] * p[1] + (double)m[8 + row] * p[2] +
                   m[12 + row];
    }
    return out;
}

// Nine significant digits are enough for any float to read back as the same float, so the text
// formats lose nothing of the positions.
std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// Each value after a space.
void AppendNumbers(std::string* text, std::initializer_list<double> values) {
    for (double v : values) {
        *text += ' ';
        *text += Number(v);
    }
}

// Returns false so that a caller can store the message and give up in one return expression.
// `error` must point to a string.
bool Fail(const std::string& message, std::string* error) {
    *error = message;
    return false;
}

// Binary mode keeps line ends as written and lets the same function write .glb bytes held in a
// string.
bool WriteText(const std::string& path, const std::string& text, std::string* error) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // The flush comes before the test so that errors held back by buffering count too. A file that
    // did not open also ends here, since its stream stays in the failed state.
    return out.flush() ? true : Fail("cannot write " + path, error);
}

// ---------------------------------------------------------------------------
// glTF
// ---------------------------------------------------------------------------

struct Buffer {
    std::vector<uint8_t> bytes;
    std::string viewJson;     // the bufferViews' JSON
    std::string accessorJson; // the accessors' JSON
    int views = 0;            // bufferViews made
    int accessors = 0;        // accessors made, one view each

    // glTF wants 4-byte components at offsets divisible by 4. Five bytes grow to eight here, while
    // a length that already fits stays as it is.
    void Align() {
        while (bytes.size() % 4 != 0) {
            bytes.push_back(0);
        }
    }
    // The padding has to come before the offset is taken from bytes.size(), or the view would
    // start in the padding. `byteLength` is the unpadded size. The returned number is the view's
    // index in the JSON array, which is why the counter goes up only after the entry is written.
    int View(const void* data, size_t size) {
        Align();
        viewJson += std::string(views > 0 ? "," : "") +
                    "{\"buffer\":0,\"byteOffset\":" + std::to_string(bytes.size()) +
                    ",\"byteLength\":" + std::to_string(size) + "}";
        const uint8_t* p = (const uint8_t*)data;
        bytes.insert(bytes.end(), p, p + size);
        return views++;
    }
    // `bounds` is a finished piece of JSON that starts with its own comma, or is empty. The view
    // is passed in because the two counters can drift apart: an embedded image takes a view but no
    // accessor.
    int Accessor(int view, int componentType, size_t count, const char* type,
                 const std::string& bounds) {
        accessorJson +=
            std::string(accessors > 0 ? "," : "") + "{\"bufferView\":" + std::to_string(view) +
            ",\"componentType\":" + std::to_string(componentType) +
            ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"" + bounds + "}";
        return accessors++;
    }
    // An accessor of `components` floats per item (with the bounds glTF
    // asks of positions), or of indices.
    int Floats(const std::vector<float>& values, int components) {
        const int view = View(values.data(), values.size() * 4);
        std::string bounds;
        // Three components mean positions or normals, and both get bounds; texture coordinates go
        // without.
        if (components == 3) {
            // The limits start inside out, so the first value of each axis replaces both. i % 3
            // picks the axis because the values are stored x, y, z in turn.
            std::array<float, 3> lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
            for (size_t i = 0; i < values.size(); i++) {
                lo[i % 3] = std::fmin(lo[i % 3], values[i]);
                hi[i % 3] = std::fmax(hi[i % 3], values[i]);
            }
            bounds = ",\"min\":[" + Number(lo[0]) + "," + Number(lo[1]) + "," + Number(lo[2]) +
                     "],\"max\":[" + Number(hi[0]) + "," + Number(hi[1]) + "," + Number(hi[2]) +
                     "]";
        }
        // 5126 is glTF's code for float components. The count is in items, not floats: 12 floats
        // of 3 components make a count of 4.
        return Accessor(view, 5126, values.size() / components, components == 2 ? "VEC2" : "VEC3",
                        bounds);
    }
    // 5125 is glTF's code for unsigned 32-bit integers, which matches the 4 bytes per index in the
    // view.
    int Indices(const std::vector<uint32_t>& indices) {
        const int view = View(indices.data(), indices.size() * 4);
        return Accessor(view, 5125, indices.size(), "SCALAR", "");
    }
};

// Writes the elements in storage order; `Matrix` and glTF are both column-major, so nothing is
// transposed.
std::string MatrixJson(const Matrix& m) {
    std::string text = "[";
    for (int i = 0; i < 16; i++) {
        if (i > 0) {
            text += ',';
        }
        text += Number(m[i]);
    }
    return text + "]";
}

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Lowest byte first whatever the host's byte order, as .glb requires: 2 becomes 02 00 00 00.
void Put32(std::vector<uint8_t>* out, uint32_t value) {
    for (int b = 0; b < 4; b++) {
        out->push_back((uint8_t)(value >> (8 * b)));
    }
}

} // namespace

Matrix Identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}
// The offsets sit in elements 12 to 14, the last column, where Place adds them.
Matrix Translation(float x, float y, float z) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}
Matrix Scale(float s) {
    return {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1};
}

void Mesh::AddQuad(const std::array<std::array<float, 3>, 4>& corners, std::array<float, 3> normal,
                   const std::vector<std::array<float, 4>>& rects, bool withNormals) {
    // The index of the quad's first vertex, taken before the four new ones are appended.
    const uint32_t base = (uint32_t)(positions.size() / 3);
    // Which end of the rectangle each corner takes: corner 0 gets (u0, v0), 1 gets (u1, v0), 2
    // gets (u1, v1) and 3 gets (u0, v1).
    const float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Each quad of a mesh must bring the same number of rectangles. Otherwise a set would hold
    // fewer or more coordinates than there are vertices, and the indices would no longer fit it.
    uvSets.resize(rects.size());
    for (int k = 0; k < 4; k++) {
        positions.insert(positions.end(), corners[k].begin(), corners[k].end());
        if (withNormals) {
            normals.insert(normals.end(), normal.begin(), normal.end());
        }
        for (size_t s = 0; s < rects.size(); s++) {
            const std::array<float, 4>& r = rects[s];
            uvSets[s].push_back(r[0] + (r[2] - r[0]) * corner[k][0]);
            uvSets[s].push_back(r[1] + (r[3] - r[1]) * corner[k][1]);
        }
    }
    // Counter-clockwise around the front.
    const Vec3 a{corners[0][0], corners[0][1], corners[0][2]};
    const Vec3 b{corners[1][0], corners[1][1], corners[1][2]};
    const Vec3 c{corners[2][0], corners[2][1], corners[2][2]};
    // Compares the normal that the corner order gives with the one asked for, so callers may list
    // corners either way round. The floor's corners give (2, 0, 0) x (2, 0, 2) = (0, -4, 0),
    // against a wanted (0, 1, 0); the product is -4 and the triangles are wound the other way.
    const bool forward = Dot(Cross(Sub(b, a), Sub(c, a)), {normal[0], normal[1], normal[2]}) > 0;
    if (forward) {
        triangles.insert(triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    } else {
        triangles.insert(triangles.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    }
}

// The box has a top and four sides but no bottom, so the model comes to 7 quads: 14 triangles and
// 28 vertices. In set 1 the rectangles lie apart from each other, as a lightmap needs; a new quad
// must get a free area there.
Model FloorBoxAndPanel(const std::string& texture) {
    const std::array<float, 4> whole = {0, 0, 1, 1};
    Mesh floor;
    floor.name = "floor";
    floor.texture = texture;
    floor.AddQuad({{{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}}}, {0, 1, 0},
                  {whole, {0.05f, 0.05f, 0.45f, 0.45f}});

    Mesh box;
    box.name = "box";
    const float lo = -0.3f, hi = 0.3f, top = 0.6f;
    box.AddQuad({{{lo, top, lo}, {hi, top, lo}, {hi, top, hi}, {lo, top, hi}}}, {0, 1, 0},
                {whole, {0.55f, 0.05f, 0.7f, 0.2f}});
    // Left edges of the sides' lightmap rectangles. Each is 0.15 wide, so the first covers 0.05 to
    // 0.2 and the next starts at 0.25, leaving a gap of 0.05.
    const float u0[4] = {0.05f, 0.25f, 0.45f, 0.65f};
    // Each row holds a side's four corners and then, in the fifth place, its outward normal.
    const std::array<float, 3> sides[4][5] = {
        {{lo, 0, lo}, {hi, 0, lo}, {hi, top, lo}, {lo, top, lo}, {0, 0, -1}},
        {{hi, 0, lo}, {hi, 0, hi}, {hi, top, hi}, {hi, top, lo}, {1, 0, 0}},
        {{hi, 0, hi}, {lo, 0, hi}, {lo, top, hi}, {hi, top, hi}, {0, 0, 1}},
        {{lo, 0, hi}, {lo, 0, lo}, {lo, top, lo}, {lo, top, hi}, {-1, 0, 0}},
    };
    for (int s = 0; s < 4; s++) {
        box.AddQuad({{sides[s][0], sides[s][1], sides[s][2], sides[s][3]}}, sides[s][4],
                    {whole, {u0[s], 0.55f, u0[s] + 0.15f, 0.75f}});
    }

    Mesh panel;
    panel.name = "panel";
    // The scale acts after the move, so the corner (0.4, 0.4, 0) goes to (1.6, 1.2, 0) and then to
    // (0.8, 0.6, 0). A loader that swapped the two matrices would put it at (1.4, 1.0, 0), so the
    // comparison can tell the orders apart.
    panel.parent = Scale(0.5f);
    panel.local = Translation(1.2f, 0.8f, 0.0f);
    panel.AddQuad({{{-0.4f, 0, 0}, {0.4f, 0, 0}, {0.4f, 0.4f, 0}, {-0.4f, 0.4f, 0}}}, {0, 0, 1},
                  {whole, {0.55f, 0.8f, 0.95f, 0.95f}});
    return {floor, box, panel};
}

// `set` must exist in every mesh. The chosen set becomes set 0, the one that WriteObj and WritePly
// read.
Model Flattened(const Model& model, int set) {
    Model out;
    for (const Mesh& mesh : model) {
        Mesh flat = mesh;
        const Matrix world = Multiply(mesh.parent, mesh.local);
        for (size_t v = 0; v * 3 < mesh.positions.size(); v++) {
            const Vec3 p = Place(world, &mesh.positions[v * 3]);
            for (int k = 0; k < 3; k++) {
                // Rounds back to float, so a file written from the result can differ slightly from
                // ExpectedTriangles, which keeps the doubles.
                flat.positions[v * 3 + k] = (float)p[k];
            }
        }
        // The test models' placements only scale evenly and move, so the
        // normals keep their directions.
        flat.uvSets = {mesh.uvSets[set]};
        // The placement is now in the vertices; leaving the matrices would apply it a second time
        // in WriteGltf or ExpectedTriangles.
        flat.parent = Identity();
        flat.local = Identity();
        out.push_back(flat);
    }
    return out;
}

// Reads a normal and a texture coordinate for each position, so `data` must have all three arrays
// at the same length. The texture name stays empty.
Model FromMeshData(const rb::xfile::MeshData& data) {
    Mesh mesh;
    mesh.name = "scene";
    mesh.uvSets.resize(1);
    for (size_t v = 0; v < data.positions.size(); v++) {
        mesh.positions.insert(mesh.positions.end(),
                              {data.positions[v].x, data.positions[v].y, data.positions[v].z});
        mesh.normals.insert(mesh.normals.end(),
                            {data.normals[v].x, data.normals[v].y, data.normals[v].z});
        mesh.uvSets[0].insert(mesh.uvSets[0].end(), {data.texcoords[v].x, data.texcoords[v].y});
    }
    for (size_t t = 0; t + 2 < data.indices.size(); t += 3) {
        uint32_t a = data.indices[t], b = data.indices[t + 1], c = data.indices[t + 2];
        auto at = [&](uint32_t v) {
            return Vec3{data.positions[v].x, data.positions[v].y, data.positions[v].z};
        };
        // The sum is not scaled to unit length because only the sign of the dot product below
        // matters.
        const Vec3 n{(double)data.normals[a].x + data.normals[b].x + data.normals[c].x,
                     (double)data.normals[a].y + data.normals[b].y + data.normals[c].y,
                     (double)data.normals[a].z + data.normals[b].z + data.normals[c].z};
        // Swapping two corners reverses the winding. A product of exactly 0, as for a face without
        // area, leaves the order alone.
        if (Dot(Cross(Sub(at(b), at(a)), Sub(at(c), at(a))), n) < 0) {
            std::swap(b, c);
        }
        mesh.triangles.insert(mesh.triangles.end(), {a, b, c});
    }
    return {mesh};
}

bool WriteGltf(const Model& model, const std::string& path, bool binary, bool embedTextures,
               std::string* error) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(path).parent_path();
    const std::string binName = fs::path(path).stem().string() + ".bin";
    Buffer buffer;
    std::string nodes, meshes, materials, textures, images;
    std::string rootNodes;
    int imageCount = 0;
    // Entries are numbered by position: mesh m uses material m and nodes 2m (parent) and 2m + 1
    // (child), so mesh 1 has nodes 2 and 3. Each mesh must therefore add exactly one material and
    // two nodes, even without a texture.
    for (size_t m = 0; m < model.size(); m++) {
        const Mesh& mesh = model[m];
        std::string attributes = "\"POSITION\":" + std::to_string(buffer.Floats(mesh.positions, 3));
        if (!mesh.normals.empty()) {
            attributes += ",\"NORMAL\":" + std::to_string(buffer.Floats(mesh.normals, 3));
        }
        for (size_t s = 0; s < mesh.uvSets.size(); s++) {
            attributes += ",\"TEXCOORD_" + std::to_string(s) +
                          "\":" + std::to_string(buffer.Floats(mesh.uvSets[s], 2));
        }
        const int indices = buffer.Indices(mesh.triangles);
        materials += std::string(m > 0 ? "," : "") + "{\"name\":\"" + mesh.name + "\"";
        if (!mesh.texture.empty()) {
            std::string uri = mesh.texture;
            // Doubles each backslash, since JSON reads a single one as the start of an escape.
            // After the insertion `at` is the new character and at + 1 the old one; searching on
            // from at + 1 would find the old one again and never end.
            for (size_t at = uri.find('\\'); at != std::string::npos; at = uri.find('\\', at + 2)) {
                uri.insert(at, 1, '\\');
            }
            std::string source = "\"uri\":\"" + uri + "\"";
            // The image's bytes join the geometry in the one buffer, as a view without an
            // accessor. With normals and two sets, the first mesh takes views 0 to 4 and its image
            // view 5, so the next mesh's positions are accessor 5 in view 6. The texture is read
            // relative to the model's folder, and it must be a PNG to match the type written.
            if (embedTextures) {
                const std::vector<uint8_t> bytes = ReadFileBytes((folder / mesh.texture).string());
                source =
                    "\"bufferView\":" + std::to_string(buffer.View(bytes.data(), bytes.size())) +
                    ",\"mimeType\":\"image/png\"";
            }
            // Counts textured meshes only, so it can differ from m. The image and the texture made
            // here share this index.
            const std::string index = std::to_string(imageCount);
            images += std::string(imageCount > 0 ? "," : "") + "{" + source + "}";
            textures += std::string(imageCount > 0 ? "," : "") + "{\"source\":" + index + "}";
            materials +=
                ",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":" + index + "}}";
            imageCount++;
        }
        materials += "}";
        const std::string material = ",\"material\":" + std::to_string(m);
        meshes += std::string(m > 0 ? "," : "") + "{\"name\":\"" + mesh.name +
                  "\",\"primitives\":[{\"attributes\":{" + attributes +
                  "},\"indices\":" + std::to_string(indices) + material + "}]}";
        const size_t parentNode = m * 2, childNode = m * 2 + 1;
        nodes += std::string(m > 0 ? "," : "") + "{\"matrix\":" + MatrixJson(mesh.parent) +
                 ",\"children\":[" + std::to_string(childNode) + "]},{\"name\":\"" + mesh.name +
                 "\",\"mesh\":" + std::to_string(m) + ",\"matrix\":" + MatrixJson(mesh.local) + "}";
        rootNodes += std::string(m > 0 ? "," : "") + std::to_string(parentNode);
    }
    // Pads before the length goes into the JSON, so the buffer's stated length and the binary
    // chunk's length agree and the chunk is a multiple of 4 bytes.
    buffer.Align();
    std::string json = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[" +
                       rootNodes + "]}],\"nodes\":[" + nodes + "],\"meshes\":[" + meshes +
                       "],\"materials\":[" + materials + "]";
    // The arrays are left out when there is nothing to put in them, because glTF does not allow
    // empty ones.
    if (!images.empty()) {
        json += ",\"textures\":[" + textures + "],\"images\":[" + images + "]";
    }
    // In a .glb the buffer has no uri, which is how glTF points to the file's own binary chunk. A
    // .gltf names its .bin without a folder, so the two files have to stay together.
    json += ",\"buffers\":[{" + (binary ? std::string() : "\"uri\":\"" + binName + "\",") +
            "\"byteLength\":" + std::to_string(buffer.bytes.size()) + "}],\"bufferViews\":[" +
            buffer.viewJson + "],\"accessors\":[" + buffer.accessorJson + "]}";
    if (!binary) {
        std::ofstream bin((folder / binName).string(), std::ios::binary);
        bin.write((const char*)buffer.bytes.data(), (std::streamsize)buffer.bytes.size());
        return bin.flush() && WriteText(path, json, error);
    }
    // Chunks must be a multiple of 4 bytes long. The filler is spaces because a JSON parser skips
    // them, and it has to be in place before the lengths below are taken.
    while (json.size() % 4 != 0) {
        json += ' ';
    }
    std::vector<uint8_t> glb;
    Put32(&glb, 0x46546C67); // "glTF"
    Put32(&glb, 2);
    // The whole file: a 12-byte header, then two chunks with 8 bytes of length and type each. JSON
    // of 400 bytes and a buffer of 100 give 528.
    Put32(&glb, (uint32_t)(12 + 8 + json.size() + 8 + buffer.bytes.size()));
    Put32(&glb, (uint32_t)json.size());
    Put32(&glb, 0x4E4F534A); // "JSON"
    glb.insert(glb.end(), json.begin(), json.end());
    Put32(&glb, (uint32_t)buffer.bytes.size());
    Put32(&glb, 0x004E4942); // "BIN"
    glb.insert(glb.end(), buffer.bytes.begin(), buffer.bytes.end());
    return WriteText(path, std::string(glb.begin(), glb.end()), error);
}

// ---------------------------------------------------------------------------
// OBJ, PLY
// ---------------------------------------------------------------------------

bool WriteObj(const Model& model, const std::string& path, std::string* error) {
    namespace fs = std::filesystem;
    const std::string mtlName = fs::path(path).stem().string() + ".mtl";
    std::string obj = "# written by the tests\nmtllib " + mtlName + "\n";
    std::string mtl;
    // OBJ counts vertices from 1 and keeps counting across objects. After the floor's 4 vertices
    // the box starts at 5.
    uint32_t base = 1;
    for (const Mesh& mesh : model) {
        const size_t vertices = mesh.positions.size() / 3;
        obj += "o " + mesh.name + "\nusemtl " + mesh.name + "\n";
        mtl += "newmtl " + mesh.name + "\nKd 0.8 0.8 0.8\n";
        if (!mesh.texture.empty()) {
            mtl += "map_Kd " + mesh.texture + "\n";
        }
        // Positions go out as stored and the mesh's matrices are not read here, so a model with
        // placements has to pass through Flattened first.
        for (size_t v = 0; v < vertices; v++) {
            obj += "v";
            AppendNumbers(&obj, {mesh.positions[v * 3], mesh.positions[v * 3 + 1],
                                 mesh.positions[v * 3 + 2]});
            obj += "\nvt";
            AppendNumbers(&obj, {mesh.uvSets[0][v * 2], 1.0 - mesh.uvSets[0][v * 2 + 1]});
            obj += "\n";
            if (!mesh.normals.empty()) {
                obj += "vn";
                AppendNumbers(
                    &obj, {mesh.normals[v * 3], mesh.normals[v * 3 + 1], mesh.normals[v * 3 + 2]});
                obj += "\n";
            }
        }
        for (size_t t = 0; t < mesh.triangles.size(); t += 3) {
            obj += "f";
            for (int k = 0; k < 3; k++) {
                // One number serves for position, texture coordinate and normal because each
                // vertex writes its lines in step. Across meshes this holds when either all of
                // them have normals or none has.
                const std::string i = std::to_string(base + mesh.triangles[t + k]);
                obj += " " + i + "/" + i + (mesh.normals.empty() ? "" : "/" + i);
            }
            obj += "\n";
        }
        base += (uint32_t)vertices;
    }
    return WriteText(path, obj, error) &&
           WriteText((fs::path(path).parent_path() / mtlName).string(), mtl, error);
}

// As in WriteObj, the stored positions are written without the matrices, so placements must
// already be applied.
bool WritePly(const Model& model, const std::string& path, std::string* error) {
    // The header states the totals ahead of the data, so all meshes are counted first. Normals are
    // written only if every mesh has them, since all vertices of the file share one list of
    // properties.
    size_t vertices = 0, faces = 0;
    bool normals = true;
    for (const Mesh& mesh : model) {
        vertices += mesh.positions.size() / 3;
        faces += mesh.triangles.size() / 3;
        normals = normals && !mesh.normals.empty();
    }
    std::string text = "ply\nformat ascii 1.0\ncomment written by the tests\nelement vertex " +
                       std::to_string(vertices) + "\nproperty float x\nproperty float y\n" +
                       "property float z\n";
    if (normals) {
        text += "property float nx\nproperty float ny\nproperty float nz\n";
    }
    text += "property float s\nproperty float t\nelement face " + std::to_string(faces) +
            "\nproperty list uchar int vertex_indices\nend_header\n";
    for (const Mesh& mesh : model) {
        for (size_t v = 0; v * 3 < mesh.positions.size(); v++) {
            std::string line;
            // The values must follow the order of the header's properties: position, normal if
            // present, then s and t.
            AppendNumbers(&line, {mesh.positions[v * 3], mesh.positions[v * 3 + 1],
                                  mesh.positions[v * 3 + 2]});
            if (normals) {
                AppendNumbers(
                    &line, {mesh.normals[v * 3], mesh.normals[v * 3 + 1], mesh.normals[v * 3 + 2]});
            }
            AppendNumbers(&line, {mesh.uvSets[0][v * 2], 1.0 - mesh.uvSets[0][v * 2 + 1]});
            // AppendNumbers puts a space before each value; the first one is dropped so that the
            // line starts with a number.
            text += line.substr(1) + "\n";
        }
    }
    // PLY counts vertices from 0, unlike OBJ, and the meshes' vertices run on as one list.
    uint32_t base = 0;
    for (const Mesh& mesh : model) {
        for (size_t t = 0; t < mesh.triangles.size(); t += 3) {
            text += "3 " + std::to_string(base + mesh.triangles[t]) + " " +
                    std::to_string(base + mesh.triangles[t + 1]) + " " +
                    std::to_string(base + mesh.triangles[t + 2]) + "\n";
        }
        base += (uint32_t)(mesh.positions.size() / 3);
    }
    return WriteText(path, text, error);
}

bool ExportWithAssimp(const std::string& from, const std::string& format, const std::string& to,
                      std::string* error) {
    Assimp::Importer importer;
    // The flags are 0, so no optional processing step such as joining vertices is asked for. The
    // scene belongs to `importer`, which must live until the export is done.
    const aiScene* scene = importer.ReadFile(from, 0);
    if (scene == nullptr) {
        return Fail("cannot read " + from + ": " + importer.GetErrorString(), error);
    }
    Assimp::Exporter exporter;
    if (exporter.Export(scene, format, to) != aiReturn_SUCCESS) {
        return Fail("cannot export " + to + ": " + exporter.GetErrorString(), error);
    }
    return true;
}

// ---------------------------------------------------------------------------
// comparing
// ---------------------------------------------------------------------------

std::vector<Triangle> ExpectedTriangles(const Model& model, int set) {
    std::vector<Triangle> out;
    for (const Mesh& mesh : model) {
        const Matrix world = Multiply(mesh.parent, mesh.local);
        for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
            Triangle tri;
            for (int k = 0; k < 3; k++) {
                const uint32_t v = mesh.triangles[t + k];
                tri.p[k] = Place(world, &mesh.positions[v * 3]);
                tri.uv[k] = {mesh.uvSets[set][v * 2], mesh.uvSets[set][v * 2 + 1]};
            }
            // Taken from the placed corners, so the normal already includes the placement and the
            // mesh's own normals are not needed.
            tri.normal = Unit(Cross(Sub(tri.p[1], tri.p[0]), Sub(tri.p[2], tri.p[0])));
            out.push_back(tri);
        }
    }
    return out;
}

std::vector<Triangle> MeshTriangles(const rb::xfile::MeshData& mesh) {
    std::vector<Triangle> out;
    // Triangles keep the index buffer's order: triangle a comes from indices 3a to 3a + 2.
    // CompareTriangles relies on this to find the normals again.
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        Triangle tri;
        for (int k = 0; k < 3; k++) {
            const uint32_t v = mesh.indices[t + k];
            tri.p[k] = {mesh.positions[v].x, mesh.positions[v].y, mesh.positions[v].z};
            tri.uv[k] = {mesh.texcoords[v].x, mesh.texcoords[v].y};
        }
        tri.normal = Unit(Cross(Sub(tri.p[1], tri.p[0]), Sub(tri.p[2], tri.p[0])));
        out.push_back(tri);
    }
    return out;
}

std::string CompareTriangles(const std::vector<Triangle>& expected, const rb::xfile::MeshData& mesh,
                             double tolerance, bool checkNormals) {
    const std::vector<Triangle> actual = MeshTriangles(mesh);
    // With equal counts and each actual triangle used once at most, a partner for every expected
    // triangle also means that no extra one is left over.
    if (actual.size() != expected.size()) {
        return std::to_string(actual.size()) + " triangles, expected " +
               std::to_string(expected.size());
    }
    // Marks triangles already taken, so two identical expected triangles need two actual ones.
    std::vector<bool> used(actual.size(), false);
    for (size_t e = 0; e < expected.size(); e++) {
        const Triangle& want = expected[e];
        bool matched = false;
        for (size_t a = 0; a < actual.size() && !matched; a++) {
            if (used[a]) {
                continue;
            }
            // Each corner of the expected triangle somewhere in this one.
            int corner[3];
            bool all = true;
            for (int k = 0; k < 3 && all; k++) {
                corner[k] = -1;
                for (int j = 0; j < 3; j++) {
                    // The largest difference in any single coordinate, with position and texture
                    // coordinates held to the same tolerance. At a tolerance of 0.001, a corner
                    // 0.0005 off in x but 0.002 off in u does not match.
                    double d = 0;
                    for (int c = 0; c < 3; c++) {
                        d = std::fmax(d, std::fabs(actual[a].p[j][c] - want.p[k][c]));
                    }
                    for (int c = 0; c < 2; c++) {
                        d = std::fmax(d, std::fabs(actual[a].uv[j][c] - want.uv[k][c]));
                    }
                    if (d <= tolerance) {
                        corner[k] = j;
                    }
                }
                all = corner[k] >= 0;
            }
            // The three corners must land on three different ones, or a collapsed triangle could
            // pass. Their order is not looked at, so a reversed winding still matches here.
            if (!all || corner[0] == corner[1] || corner[1] == corner[2] ||
                corner[0] == corner[2]) {
                continue;
            }
            used[a] = true;
            matched = true;
            if (!checkNormals) {
                continue;
            }
            for (int j = 0; j < 3; j++) {
                const D3DXVECTOR3& n = mesh.normals[mesh.indices[a * 3 + j]];
                const Vec3 unit = Unit({n.x, n.y, n.z});
                // A cosine of 0.995 allows about 5.7 degrees. A zero normal, in the mesh or from
                // an expected face without area, gives 0 and is reported.
                if (Dot(unit, want.normal) < 0.995) {
                    std::ostringstream text;
                    text << "triangle " << e << ": a corner's normal (" << unit[0] << ", "
                         << unit[1] << ", " << unit[2] << ") is not the face's (" << want.normal[0]
                         << ", " << want.normal[1] << ", " << want.normal[2] << ")";
                    return text.str();
                }
            }
        }
        if (!matched) {
            std::ostringstream text;
            text << "no triangle matches expected triangle " << e << " at (" << want.p[0][0] << ", "
                 << want.p[0][1] << ", " << want.p[0][2] << ") uv (" << want.uv[0][0] << ", "
                 << want.uv[0][1] << ")";
            return text.str();
        }
    }
    return "";
}

} // namespace testmodels
