// The triangles of a model as the bake loads them (see scene_geometry.h).
#include "tests/reference/scene_geometry.h"

#include "platform/d3dx9/xfile/xfile_mesh.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

// Folds the flat x, y, z list into per-axis bounds, with i % 3 picking the axis. Vertices (0, 0,
// 0) and (3, 4, 0) give spans of 3, 4 and 0, so 5. The early return for an empty model matters
// because the untouched infinities would otherwise yield an infinite diagonal.
double SceneGeometry::BoundingDiagonal() const {
    if (positions.empty()) {
        return 0.0;
    }
    double lo[3], hi[3];
    for (int c = 0; c < 3; c++) {
        lo[c] = std::numeric_limits<double>::infinity();
        hi[c] = -lo[c];
    }
    for (size_t i = 0; i < positions.size(); i++) {
        lo[i % 3] = std::min(lo[i % 3], (double)positions[i]);
        hi[i % 3] = std::max(hi[i % 3], (double)positions[i]);
    }
    const double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool SceneGeometryFromBytes(const std::string& bytes, SceneGeometry* out, std::string* error) {
    rb::xfile::MeshData mesh;
    if (!rb::xfile::LoadMeshData(bytes.data(), bytes.size(), &mesh, error)) {
        return false;
    }
    if (mesh.FaceCount() == 0) {
        *error = "the model holds no triangle";
        return false;
    }
    // Both failure checks come before this point, so a failed load leaves the caller's geometry as
    // it was, and a successful one replaces it.
    out->positions.clear();
    out->positions.reserve(mesh.positions.size() * 3);
    for (const D3DXVECTOR3& p : mesh.positions) {
        out->positions.insert(out->positions.end(), {p.x, p.y, p.z});
    }
    out->indices = mesh.indices;
    return true;
}

bool LoadSceneGeometry(const std::string& path, SceneGeometry* out, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot open '" + path + "'";
        return false;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    // The parser's message knows nothing of the file, so the path is put in front of it here.
    if (!SceneGeometryFromBytes(bytes.str(), out, error)) {
        *error = "'" + path + "': " + *error;
        return false;
    }
    return true;
}
