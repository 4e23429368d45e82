// The triangles of a model as the bake loads them, for ray casting.
//
// The file goes through the project's own X-file loader (the device-free
// flattening that the mesh loader uses), so frame transforms, polygon fans
// and merged meshes come out exactly as the bake draws them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SceneGeometry {
    std::vector<float> positions;  // x, y, z per vertex
    std::vector<uint32_t> indices; // three per triangle

    size_t TriangleCount() const { return indices.size() / 3; }
    // Length of the diagonal of the axis-aligned box around every vertex.
    double BoundingDiagonal() const;
};

// From the text (or binary) bytes of an X file. False with a message naming
// the problem when the file does not parse or holds no triangle.
bool SceneGeometryFromBytes(const std::string& bytes, SceneGeometry* out, std::string* error);
// From an X file on disk; a missing or unreadable file is an error too.
bool LoadSceneGeometry(const std::string& path, SceneGeometry* out, std::string* error);
