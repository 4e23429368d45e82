// Model files of the interchange formats, written by the tests themselves.
//
// A test model is a list of meshes, each with its own vertices (positions,
// optional normals, texture coordinate sets in Direct3D's convention, v
// down), triangles wound counter-clockwise around their front in the
// model's right-handed frame, a placement (parent and local transform) and
// an optional texture file name. The writers:
//   WriteGltf   glTF 2.0 as .gltf with a .bin buffer, or as one .glb; one
//               parent node with the parent matrix and a child node with the
//               local one per mesh; every set as TEXCOORD_n (v as is: glTF's
//               v also runs down); textures as images, optionally embedded
//               in the .glb
//   WriteObj    OBJ with a material library; placements applied to the
//               vertices, one set (v flipped: OBJ's v runs up)
//   WritePly    ASCII PLY of all meshes as one; placements applied, one set
//   ExportWithAssimp  any file the library reads, converted by its exporter
//               (COLLADA, FBX, 3DS)
// ExpectedTriangles gives what a loader must make of the model: every
// triangle placed in the scene, with its corners' texture coordinates.
#pragma once

#include "platform/d3dx9/xfile/xfile_mesh.h"

#include <array>
#include <string>
#include <vector>

namespace testmodels {

using Matrix = std::array<float, 16>; // column-major, as glTF stores it

Matrix Identity();
Matrix Translation(float x, float y, float z);
Matrix Scale(float s);

struct Mesh {
    std::string name;
    std::vector<float> positions;           // x, y, z per vertex
    std::vector<float> normals;             // x, y, z per vertex, or empty
    std::vector<std::vector<float>> uvSets; // u, v per vertex, per set
    std::vector<uint32_t> triangles;
    Matrix parent = Identity();
    Matrix local = Identity();
    std::string texture; // empty: none

    // A planar quad of corners in order around it, its front towards
    // `normal`, with one rectangle (u0, v0, u1, v1) per set; separate
    // vertices, flat normals (unless `withNormals` is false).
    void AddQuad(const std::array<std::array<float, 3>, 4>& corners, std::array<float, 3> normal,
                 const std::vector<std::array<float, 4>>& rects, bool withNormals = true);
};
using Model = std::vector<Mesh>;

// A floor, a box standing on it and a panel placed by two nested
// transforms: three meshes, two sets (0 tiles a texture over every face,
// overlapping; 1 is the lightmap layout), the floor textured `texture`.
Model FloorBoxAndPanel(const std::string& texture = "");

// The same model with the set `set` alone and the placements applied to
// the vertices.
Model Flattened(const Model& model, int set);

// A model from an X file's flattened mesh (one mesh, one set), with its
// triangles turned so that each winds around its vertices' normals.
Model FromMeshData(const rb::xfile::MeshData& mesh);

bool WriteGltf(const Model& model, const std::string& path, bool binary, bool embedTextures,
               std::string* error);
bool WriteObj(const Model& model, const std::string& path, std::string* error);
bool WritePly(const Model& model, const std::string& path, std::string* error);
bool ExportWithAssimp(const std::string& from, const std::string& format, const std::string& to,
                      std::string* error);

struct Triangle {
    std::array<std::array<double, 3>, 3> p;
    std::array<std::array<double, 2>, 3> uv;
    std::array<double, 3> normal; // the face's, from its winding
};
std::vector<Triangle> ExpectedTriangles(const Model& model, int set);
std::vector<Triangle> MeshTriangles(const rb::xfile::MeshData& mesh);

// Empty when every expected triangle has one in `actual` with the same
// corners (in any order) and texture coordinates within `tolerance`, and
// the same number of triangles; otherwise what differs. With
// `checkNormals`, every corner's normal in `mesh` must also point along
// the expected face's normal (within a few degrees).
std::string CompareTriangles(const std::vector<Triangle>& expected, const rb::xfile::MeshData& mesh,
                             double tolerance, bool checkNormals);

} // namespace testmodels
