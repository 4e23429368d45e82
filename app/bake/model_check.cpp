// What the bake asks of its model (see model_check.h).
#include "app/bake/model_check.h"

#include "platform/d3dx9/files/input_file.h"
#include "platform/d3dx9/xfile/xfile_load.h"
#include "platform/win/windows.h"
#include "scene/media_search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace {

std::string Vector(const D3DXVECTOR3& v) {
    char text[96];
    std::snprintf(text, sizeof text, "(%g, %g, %g)", v.x, v.y, v.z);
    return text;
}

// The verb belongs to the phrase, so that GeometryProblem can append what is wrong for either
// number: 1 gives "1 vertex has", 3 gives "3 vertices have".
std::string Vertices(size_t count) {
    return count == 1 ? "1 vertex has" : std::to_string(count) + " vertices have";
}

// The first vector for which `bad` holds, and how many there are.
template <typename Bad>
size_t CountBad(const std::vector<D3DXVECTOR3>& vectors, Bad bad, D3DXVECTOR3* first) {
    // When no vector is bad, `first` is left as it was, so callers may use it only after a count
    // above zero.
    size_t count = 0;
    for (const D3DXVECTOR3& v : vectors) {
        if (bad(v)) {
            if (count == 0) {
                *first = v;
            }
            count++;
        }
    }
    return count;
}

bool NotFinite(const D3DXVECTOR3& v) {
    return !std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z);
}

// A comparison with NaN is false, so NaN passes this test; GeometryProblem therefore runs
// NotFinite before it. A coordinate of exactly kMaxCoordinate is accepted.
bool TooFarOut(const D3DXVECTOR3& v) {
    return std::fabs(v.x) > kMaxCoordinate || std::fabs(v.y) > kMaxCoordinate ||
           std::fabs(v.z) > kMaxCoordinate;
}

} // namespace

std::string SearchedPlaces() {
    char root[MAX_PATH];
    if (SUCCEEDED(GetMediaRootPath(root, MAX_PATH))) {
        return std::string("(looked in the current folder and in ") + root + ")";
    }
    return "(looked in the current folder)";
}

bool ReadSearchedFile(const std::string& name, uint64_t maxBytes, std::vector<uint8_t>* bytes,
                      std::string* problem, std::string* foundPath) {
    char path[MAX_PATH] = "";
    HRESULT hr = S_OK;
    std::string found;
    struct stat info;
    if (SUCCEEDED(LocateMediaFile(path, MAX_PATH, name.c_str()))) {
        found = path;
    } else if (!name.empty() && lstat(name.c_str(), &info) == 0) {
        // lstat looks at the name itself, so a symbolic link with a missing target also counts as
        // existing, and the read below reports the reason instead of "no such file".
        found = name;
    } else {
        *problem = "no such file " + SearchedPlaces();
        return false;
    }
    // Set before the read, so the caller has the path even when reading fails.
    if (foundPath != nullptr) {
        *foundPath = found;
    }
    return rb::files::ReadInputFile(found.c_str(), maxBytes, bytes, problem, &hr);
}

// Returns at the first problem. Normals and texture coordinates belong to positions by index, so
// besides the format flag their counts must equal the number of positions. A mesh that passes has
// one of each for every position.
std::string GeometryProblem(const rb::xfile::MeshData& mesh) {
    if ((mesh.fvf & D3DFVF_NORMAL) == 0 || mesh.normals.size() != mesh.positions.size()) {
        return "the model has no normals (a MeshNormals object): the bake looks out along "
               "each surface's normal";
    }
    if ((mesh.fvf & D3DFVF_TEXCOUNT_MASK) == 0 || mesh.texcoords.size() != mesh.positions.size()) {
        return "the model has no texture coordinates (a MeshTextureCoords object): they place "
               "each surface on the map";
    }
    D3DXVECTOR3 first;
    if (size_t n = CountBad(mesh.positions, NotFinite, &first)) {
        return Vertices(n) + " a position that is not a finite number, the first " + Vector(first);
    }
    if (size_t n = CountBad(mesh.positions, TooFarOut, &first)) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", kMaxCoordinate);
        return Vertices(n) + " a coordinate beyond " + limit + ", the first " + Vector(first) +
               "; the bake handles coordinates up to " + limit + " in magnitude";
    }
    if (size_t n = CountBad(mesh.normals, NotFinite, &first)) {
        return Vertices(n) + " a normal that is not a finite number, the first " + Vector(first);
    }
    return "";
}

std::string GeometryWarning(const rb::xfile::MeshData& mesh) {
    if (mesh.positions.empty()) {
        return "";
    }
    // The box starts at the first vertex rather than at zero, so a model far from the origin is
    // not measured as reaching back to it.
    D3DXVECTOR3 lo = mesh.positions[0], hi = lo;
    double largest = 0.0;
    for (const D3DXVECTOR3& p : mesh.positions) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        largest = std::max(
            {largest, (double)std::fabs(p.x), (double)std::fabs(p.y), (double)std::fabs(p.z)});
    }
    const double dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
    const double size = std::sqrt(dx * dx + dy * dy + dz * dz);
    // `size` is the diagonal of the bounding box, while `largest` measures distance from the
    // origin along an axis. A model 1 across with coordinates up to 10 has a gap of 4.01e-5, above
    // its limit of 3e-5, and gets the note; one 2 across has a limit of 6e-5 and gets none.
    const double gap = 1e-7 + 4e-6 * largest;
    if (gap <= 3e-5 * size) {
        return "";
    }
    // A model whose vertices all coincide has size 0 and reaches this point too; the lower bound
    // of 1e-30 keeps the percentage from dividing by zero.
    char text[320];
    std::snprintf(text, sizeof text,
                  "the model is %.3g across with coordinates up to %.3g: gaps narrower than "
                  "about %.2g (%.2g%% of its size) let light through; moved to the origin and "
                  "scaled to about 1 unit it bakes more exactly",
                  size, largest, gap, 100.0 * gap / std::max(size, 1e-30));
    return text;
}

bool CheckBakeModel(const std::string& modelName, std::string* error) {
    std::vector<uint8_t> bytes;
    std::string problem;
    rb::xfile::MeshData mesh;
    // Each step runs only if the one before it succeeded, and each leaves its reason in `problem`.
    // GeometryProblem returns its text instead, so that is assigned here and counts as a failure
    // unless empty.
    if (!ReadSearchedFile(modelName, rb::xfile::kMaxFileBytes, &bytes, &problem, nullptr) ||
        !rb::xfile::LoadMeshData(bytes.data(), bytes.size(), &mesh, &problem) ||
        !(problem = GeometryProblem(mesh)).empty()) {
        *error = rb::files::ShownName(modelName.c_str()) + ": " + problem;
        return false;
    }
    return true;
}
