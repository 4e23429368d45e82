// Normals for the faces of a model that has none (see normal_generation.h).
#include "app/bake/normal_generation.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

using rb::xfile::MeshData;

// Zero by default, and the zero vector stands for "no direction": Unit returns it for an input
// without length, and the smoothing in GenerateMissingNormals tests for it with Dot(v, v) == 0.
struct Vec {
    double x = 0, y = 0, z = 0;
};
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec Cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Unit(Vec a) {
    const double length = std::sqrt(Dot(a, a));
    return length > 0.0 ? Vec{a.x / length, a.y / length, a.z / length} : Vec{};
}
Vec FromD3d(const D3DXVECTOR3& v) {
    return {v.x, v.y, v.z};
}

// The comparison is exact: -0 counts as zero, but a tiny non-zero normal counts as present and is
// kept.
bool IsZero(const D3DXVECTOR3& n) {
    return n.x == 0.0f && n.y == 0.0f && n.z == 0.0f;
}

// Hash of a position's bits, for grouping the vertices at one place.
struct PositionKey {
    uint32_t bits[3];
    bool operator==(const PositionKey& other) const {
        return std::memcmp(bits, other.bits, sizeof bits) == 0;
    }
};
// Only picks the bucket. Equality compares all three words, so places whose hashes collide still
// stay apart.
struct PositionHash {
    size_t operator()(const PositionKey& key) const {
        return ((size_t)key.bits[0] * 73856093u) ^ ((size_t)key.bits[1] * 19349663u) ^
               ((size_t)key.bits[2] * 83492791u);
    }
};

PositionKey KeyOf(const D3DXVECTOR3& p) {
    PositionKey key;
    // +0 and -0 are one place.
    const float values[3] = {p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};
    std::memcpy(key.bits, values, sizeof key.bits);
    return key;
}

// The angle of a triangle at corner `a`.
double CornerAngle(Vec a, Vec b, Vec c) {
    // The clamp keeps a dot product that rounding has pushed just past 1 from making acos return
    // NaN. A zero-length edge gives a dot of 0 and so an angle of 90 degrees; such a face has a
    // zero normal, so the weight adds nothing.
    const Vec u = Unit(b - a), v = Unit(c - a);
    return std::acos(std::fmax(-1.0, std::fmin(1.0, Dot(u, v))));
}

// A made vertex: the vertex it comes from and its new normal's bits.
struct MadeKey {
    // The source vertex is part of the key because two vertices at one place may differ in texture
    // coordinates or colour and must not be merged, even with equal normals.
    uint32_t vertex;
    PositionKey normal;
    bool operator==(const MadeKey& other) const {
        return vertex == other.vertex && normal == other.normal;
    }
};
struct MadeHash {
    size_t operator()(const MadeKey& key) const {
        return PositionHash()(key.normal) ^ ((size_t)key.vertex * 2654435761u);
    }
};

struct Corner {
    size_t face;
    int k;
};

} // namespace

// Works in three passes: mark the faces that need normals, gather their face normals and corner
// angles by position, then rebuild the vertex list corner by corner. The mesh is replaced only at
// the end, since the last pass still reads its old vertices and indices.
size_t GenerateMissingNormals(MeshData* mesh) {
    const size_t faces = mesh->indices.size() / 3;
    // A normal list whose length differs from the positions' counts as absent and is not indexed.
    const bool haveNormals = mesh->normals.size() == mesh->positions.size();
    std::vector<bool> needs(faces, false);
    size_t needing = 0;
    for (size_t f = 0; f < faces; f++) {
        for (int k = 0; k < 3 && !needs[f]; k++) {
            needs[f] = !haveNormals || IsZero(mesh->normals[mesh->indices[f * 3 + k]]);
        }
        needing += needs[f];
    }
    if (needing == 0) {
        return 0;
    }

    // Face normals and corner angles of the faces that need normals, and
    // which of their corners meet at each position.
    std::vector<Vec> faceNormal(faces);
    std::vector<double> angle(faces * 3, 0.0);
    std::unordered_map<PositionKey, std::vector<Corner>, PositionHash> meeting;
    for (size_t f = 0; f < faces; f++) {
        // Faces that keep their normals stay out of `meeting`, so they do not pull on the normals
        // made for their neighbours.
        if (!needs[f]) {
            continue;
        }
        Vec p[3];
        for (int k = 0; k < 3; k++) {
            p[k] = FromD3d(mesh->positions[mesh->indices[f * 3 + k]]);
        }
        faceNormal[f] = Unit(Cross(p[1] - p[0], p[2] - p[0]));
        for (int k = 0; k < 3; k++) {
            // The other two corners follow cyclically: for k = 2 they are p[0] and p[1].
            angle[f * 3 + k] = CornerAngle(p[k], p[(k + 1) % 3], p[(k + 2) % 3]);
            meeting[KeyOf(mesh->positions[mesh->indices[f * 3 + k]])].push_back({f, k});
        }
    }

    // Unit normals are compared by cosine: 60 degrees gives 0.5, so faces 45 degrees apart (0.71)
    // are smoothed and those of a box edge (0) are not.
    const double smooth = std::cos(kSmoothingAngle * M_PI / 180.0);
    auto cornerNormal = [&](size_t f, int k) {
        // The entry exists only for corners of faces marked in `needs`, so call this for no
        // others. The list includes the corner itself.
        const std::vector<Corner>& others =
            meeting[KeyOf(mesh->positions[mesh->indices[f * 3 + k]])];
        const Vec own = faceNormal[f];
        Vec sum;
        for (const Corner& other : others) {
            const Vec n = faceNormal[other.face];
            // A face without area (own normal zero) takes its neighbours'.
            if (Dot(own, own) == 0.0 || Dot(own, n) > smooth) {
                // Weighting by angle makes the result independent of how a flat side is cut: two
                // triangles with 45 degrees each at the corner count as much as one with 90.
                const double w = angle[other.face * 3 + other.k];
                sum = {sum.x + w * n.x, sum.y + w * n.y, sum.z + w * n.z};
            }
        }
        Vec n = Unit(sum);
        // The sum is zero when only faces without area meet here or when the normals cancel out.
        // The face's own normal is used then, or straight up if it has none, so the result always
        // has a direction.
        if (Dot(n, n) == 0.0) {
            n = Dot(own, own) > 0.0 ? own : Vec{0.0, 1.0, 0.0};
        }
        return D3DXVECTOR3((float)n.x, (float)n.y, (float)n.z);
    };

    // The new vertex list: a vertex once for the faces that keep their
    // normals, and once per distinct made normal.
    MeshData out = *mesh;
    // The copy keeps the other members and the size of `indices`, whose entries are all
    // overwritten below. A vertex that no face uses is not carried over.
    out.positions.clear();
    out.normals.clear();
    out.texcoords.clear();
    out.colors.clear();
    // New index of each old vertex for the faces that keep their normals, -1 until it is emitted.
    std::vector<int64_t> kept(mesh->positions.size(), -1);
    std::unordered_map<MadeKey, uint32_t, MadeHash> made;
    auto emit = [&](uint32_t v, const D3DXVECTOR3& normal) {
        out.positions.push_back(mesh->positions[v]);
        out.normals.push_back(normal);
        if (!mesh->texcoords.empty()) {
            out.texcoords.push_back(mesh->texcoords[v]);
        }
        if (!mesh->colors.empty()) {
            out.colors.push_back(mesh->colors[v]);
        }
        return (uint32_t)(out.positions.size() - 1);
    };
    for (size_t f = 0; f < faces; f++) {
        for (int k = 0; k < 3; k++) {
            const uint32_t v = mesh->indices[f * 3 + k];
            if (!needs[f]) {
                if (kept[v] < 0) {
                    kept[v] = emit(v, mesh->normals[v]);
                }
                out.indices[f * 3 + k] = (uint32_t)kept[v];
                continue;
            }
            const D3DXVECTOR3 normal = cornerNormal(f, k);
            // Comparing bits is enough here: corners of one vertex that select the same faces add
            // them in the same list order and get identical sums.
            const MadeKey key{v, KeyOf(normal)};
            const auto found = made.find(key);
            if (found != made.end()) {
                out.indices[f * 3 + k] = found->second;
            } else {
                const uint32_t index = emit(v, normal);
                made.emplace(key, index);
                out.indices[f * 3 + k] = index;
            }
        }
    }
    out.fvf |= D3DFVF_NORMAL;
    *mesh = std::move(out);
    return needing;
}
