// Flattening frames and meshes of an X file into one mesh.
//
// Sections: value cursor, mesh parts (normals, texture coordinates, colours,
// materials), one mesh, frames and references, entry point.
#include "platform/d3dx9/xfile/xfile_mesh.h"

#include "platform/d3dx9/xfile/xfile_document.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unordered_map>

namespace rb::xfile {

namespace {

// Type names match whatever their letter case, so an object written as "MESH" or "mesh" is still
// taken as a Mesh.
bool SameType(const std::string& type, const char* name) {
    return strcasecmp(type.c_str(), name) == 0;
}

// ---------------------------------------------------------------------------
// Value cursor: reads an object's values in order, checking kinds and
// counts against what is actually there.
// ---------------------------------------------------------------------------

class Cursor {
public:
    // Keeps references to the document and the object, so both must outlive the cursor. Each
    // object read gets a cursor of its own, starting at its first value.
    Cursor(const Document& doc, const Object& obj, std::string* error)
        : doc_(doc), obj_(obj), error_(error) {}

    // The subtraction cannot wrap below zero: `next_` moves forward by one, and only after Need(1)
    // has found a value there.
    size_t Remaining() const { return obj_.values.size() - next_; }

    // A count or index: a whole number in [0, 2^32).
    bool Count(const char* what, uint32_t* out) {
        if (!Need(1, what))
            return false;
        const Value& v = obj_.values[next_];
        // The range test comes first so that the cast below is always defined; infinity fails it.
        // 4294967295 is exact in a double, so the largest 32-bit value still passes. NaN slips
        // past both comparisons but is caught by the floor test, since it is unequal even to
        // itself.
        if (v.kind == Value::String || v.number < 0 || v.number > 4294967295.0 ||
            v.number != std::floor(v.number))
            return FailAt(v.where, std::string(what) + " is not a count");
        *out = (uint32_t)v.number;
        ++next_;
        return true;
    }

    // Checks that `n` items of `per` values each can follow (before any
    // allocation sized by n).
    bool Expect(uint64_t n, uint64_t per, const char* what) {
        // Widened to 64 bits so that a huge declared count cannot wrap: 4294967295 items of 5
        // values are compared as 21474836475. This is a lower bound for items of varying length,
        // such as faces, whose own counts are checked again as they are read.
        if (n * per > Remaining())
            return Fail(std::to_string(n) + " " + what + " declared but only " +
                        std::to_string(Remaining()) + " values follow");
        return true;
    }

    bool Float(const char* what, float* out) {
        if (!Need(1, what))
            return false;
        const Value& v = obj_.values[next_];
        // Errors here use the place of `v` directly, because `next_` has not moved yet and Fail
        // would point at the value before it.
        if (v.kind == Value::String)
            return FailAt(v.where, std::string(what) + " is a string, not a number");
        // A written number beyond the float range (a double-precision file
        // may hold one) would become infinite, or worse, in the mesh.
        if (std::fabs(v.number) > (double)FLT_MAX && std::isfinite(v.number)) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", v.number);
            return FailAt(v.where, std::string(what) + " " + text + " is beyond the float range");
        }
        *out = (float)v.number;
        ++next_;
        return true;
    }

    // Stops at the first bad value, leaving the earlier elements of `out` written. Callers give up
    // on the whole load then, so partly filled arrays are not used.
    bool Floats(const char* what, float* out, int n) {
        for (int i = 0; i < n; ++i)
            if (!Float(what, &out[i]))
                return false;
        return true;
    }

    bool String(const char* what, std::string* out) {
        if (!Need(1, what))
            return false;
        const Value& v = obj_.values[next_];
        if (v.kind != Value::String)
            return FailAt(v.where, std::string(what) + " is not a string");
        *out = obj_.strings[v.string];
        ++next_;
        return true;
    }

    // Reports a problem with the value read last (or the object itself).
    bool Fail(const std::string& what) {
        // Meant for problems noticed after a value was consumed, such as an index out of range:
        // `next_ - 1` is then the offending value. With nothing consumed yet, the object's own
        // place is used.
        return FailAt(next_ > 0 ? obj_.values[next_ - 1].where : obj_.where, what);
    }

    // Returns false so that callers can report and leave in one statement. The message reads as
    // type and name, then the problem, then the place in the file.
    bool FailAt(uint32_t where, const std::string& what) {
        *error_ = Describe(obj_) + ": " + what + " at " + doc_.Place(where);
        return false;
    }

    static std::string Describe(const Object& obj) {
        return obj.name.empty() ? obj.type : obj.type + " '" + obj.name + "'";
    }

private:
    // A missing value has no place of its own, so the error points at the last value the object
    // does have, or at the object when it has none.
    bool Need(size_t n, const char* what) {
        if (Remaining() < n)
            return FailAt(obj_.values.empty() ? obj_.where : obj_.values.back().where,
                          std::string("missing ") + what);
        return true;
    }

    const Document& doc_;
    const Object& obj_;
    std::string* error_;
    size_t next_ = 0;
};

// One polygon of a mesh: `count` corner indices starting at `first`.
struct Polygon {
    uint32_t first;
    uint32_t count;
};

// One mesh as the file states it, before vertices are split or polygons cut into triangles.
// Positions and normals are indexed separately for each corner, while texture coordinates and
// colours go with the position.
struct SourceMesh {
    std::vector<D3DXVECTOR3> positions;
    std::vector<uint32_t> corners; // position index of each polygon corner
    std::vector<Polygon> polygons;

    bool hasNormals = false;
    std::vector<D3DXVECTOR3> normals;
    // Once `hasNormals` is set, this has the same length as `corners`, so one corner number finds
    // both the position and the normal.
    std::vector<uint32_t> cornerNormals; // normal index of each corner

    bool hasTexcoords = false;
    std::vector<D3DXVECTOR2> texcoords; // per position

    bool hasColors = false;
    std::vector<D3DCOLOR> colors; // per position

    // One entry per polygon when filled, each below `materials.size()`.
    std::vector<uint32_t> polygonMaterials; // empty: no material list
    std::vector<MeshMaterial> materials;
};

// ---------------------------------------------------------------------------
// Mesh parts
// ---------------------------------------------------------------------------

// Frames and meshes visited in all, references followed included: stops
// files whose references multiply (each frame naming the previous twice).
constexpr size_t kMaxVisits = size_t(1) << 16;

// Walks the object tree from the top level, turning each mesh it meets into a PendingMesh in world
// space, then joins them in Merge. The totals, visit count and pending list only grow, so a
// Builder serves one Run. After any failure the state is left as it stands, because the load ends
// there.
class Builder {
public:
    Builder(const Document& doc, MeshData* out, std::string* error)
        : doc_(doc), out_(out), error_(error), active_(doc.objects.size(), false) {}

    bool Run();

private:
    bool Fail(const Object& obj, uint32_t where, const std::string& what) {
        *error_ = Cursor::Describe(obj) + ": " + what + " at " + doc_.Place(where);
        return false;
    }

    // The object a child stands for: itself, or the object it refers to.
    bool ChildObject(const Object& parent, const Child& child, const Object** out) {
        if (!child.isReference) {
            *out = &doc_.objects[child.object];
            return true;
        }
        *out = doc_.Resolve(child);
        // Resolve gives null when no object matches the reference. The error is placed at the
        // reference itself, inside the object that holds it.
        if (!*out)
            return Fail(parent, child.where, "reference to unknown object '" + child.refName + "'");
        return true;
    }

    // Works by pointer distance, so `obj` must be an element of `doc_.objects` and not a copy of
    // one.
    uint32_t IndexOf(const Object* obj) const { return (uint32_t)(obj - doc_.objects.data()); }

    // Compares itself with the mesh's polygons, so ReadMesh must have read the faces before any
    // part.
    bool ReadNormals(const Object& obj, SourceMesh* mesh) {
        Cursor c(doc_, obj, error_);
        uint32_t n;
        if (!c.Count("normal count", &n) || !c.Expect(n, 3, "normals"))
            return false;
        mesh->normals.resize(n);
        for (auto& v : mesh->normals)
            if (!c.Floats("normal", &v.x, 3))
                return false;
        uint32_t faces;
        if (!c.Count("normal face count", &faces))
            return false;
        // Normal faces pair with mesh faces by position in the list, so the counts must be equal.
        // This also bounds the loop below without a separate Expect.
        if (faces != mesh->polygons.size())
            return c.Fail("has " + std::to_string(faces) + " faces for a mesh of " +
                          std::to_string(mesh->polygons.size()));
        mesh->cornerNormals.resize(mesh->corners.size());
        for (const Polygon& poly : mesh->polygons) {
            uint32_t count;
            if (!c.Count("face corner count", &count))
                return false;
            // Each normal face must have as many corners as its polygon, or writing at `poly.first
            // + k` would run into the next polygon's corners.
            if (count != poly.count)
                return c.Fail("face of " + std::to_string(count) + " normals for a face of " +
                              std::to_string(poly.count) + " vertices");
            for (uint32_t k = 0; k < count; ++k) {
                uint32_t index;
                if (!c.Count("normal index", &index))
                    return false;
                // Checked here so that AddMesh can look normals up without testing the index
                // again.
                if (index >= n)
                    return c.Fail("normal index " + std::to_string(index) + " out of range (" +
                                  std::to_string(n) + " normals)");
                mesh->cornerNormals[poly.first + k] = index;
            }
        }
        mesh->hasNormals = true;
        return true;
    }

    bool ReadTexcoords(const Object& obj, SourceMesh* mesh) {
        Cursor c(doc_, obj, error_);
        uint32_t n;
        if (!c.Count("texture coordinate count", &n) || !c.Expect(n, 2, "texture coordinates"))
            return false;
        // Too few coordinates would leave vertices without one, so that is an error. Extra ones
        // are accepted and left unread: 10 pairs for 8 vertices use the first 8.
        if (n < mesh->positions.size())
            return c.Fail("has " + std::to_string(n) + " texture coordinates for " +
                          std::to_string(mesh->positions.size()) + " vertices");
        mesh->texcoords.resize(mesh->positions.size());
        for (auto& t : mesh->texcoords)
            if (!c.Floats("texture coordinate", &t.x, 2))
                return false;
        mesh->hasTexcoords = true;
        return true;
    }

    bool ReadColors(const Object& obj, SourceMesh* mesh) {
        Cursor c(doc_, obj, error_);
        uint32_t n;
        if (!c.Count("colour count", &n) || !c.Expect(n, 5, "vertex colours"))
            return false;
        // The list may name vertices in any order and need not name them all. Those it leaves out
        // stay opaque white, and a vertex named twice keeps its later colour.
        mesh->colors.assign(mesh->positions.size(), 0xFFFFFFFFu);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t index;
            float rgba[4];
            if (!c.Count("colour vertex index", &index) || !c.Floats("colour", rgba, 4))
                return false;
            if (index >= mesh->positions.size())
                return c.Fail("colour for vertex " + std::to_string(index) + " out of range (" +
                              std::to_string(mesh->positions.size()) + " vertices)");
            // D3DXCOLOR packs the four floats into one DWORD with alpha in the top byte, so (1, 0,
            // 0, 1) is stored as 0xFFFF0000.
            mesh->colors[index] = (DWORD)D3DXCOLOR(rgba[0], rgba[1], rgba[2], rgba[3]);
        }
        mesh->hasColors = true;
        return true;
    }

    // DeclData: vertex elements (type, method, usage, usage index), then the
    // vertices packed as DWORDs. Normals, the first texture coordinates and
    // colours are taken; other elements are skipped over.
    bool ReadDeclData(const Object& obj, SourceMesh* mesh) {
        Cursor c(doc_, obj, error_);
        uint32_t nElements;
        if (!c.Count("element count", &nElements) || !c.Expect(nElements, 4, "vertex elements"))
            return false;
        struct Element {
            uint32_t type, usage, usageIndex, offset;
        };
        // Sizes in bytes of the element types FLOAT1 .. FLOAT16_4.
        static const uint32_t kTypeSize[17] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
        std::vector<Element> elements;
        uint32_t stride = 0;
        for (uint32_t i = 0; i < nElements; ++i) {
            uint32_t type, method, usage, usageIndex;
            // The method has to be read to keep the cursor in step, but it is not used afterwards.
            if (!c.Count("element type", &type) || !c.Count("element method", &method) ||
                !c.Count("element usage", &usage) || !c.Count("element usage index", &usageIndex))
                return false;
            // A type without a known size would make the offsets of all later elements unknowable,
            // so the read stops instead of skipping it.
            if (type >= 17)
                return c.Fail("unknown vertex element type " + std::to_string(type));
            // The offset is the stride summed so far. A FLOAT3 normal followed by FLOAT2 texture
            // coordinates gives offsets 0 and 12 and a stride of 20 bytes.
            elements.push_back({type, usage, usageIndex, stride});
            stride += kTypeSize[type];
        }
        uint32_t nDWords;
        if (!c.Count("data size", &nDWords) || !c.Expect(nDWords, 1, "data words"))
            return false;
        size_t nPos = mesh->positions.size();
        // The data must cover a full stride for every vertex, which is what keeps the reads
        // through `at` inside `words`. A zero stride means no elements were declared. Surplus
        // words are allowed.
        if (stride == 0 || (uint64_t)nDWords * 4 < (uint64_t)stride * nPos)
            return c.Fail("holds " + std::to_string(nDWords) + " words for " +
                          std::to_string(nPos) + " vertices of " + std::to_string(stride) +
                          " bytes");
        std::vector<uint32_t> words(nDWords);
        for (uint32_t& w : words)
            if (!c.Count("data word", &w))
                return false;
        auto at = [&](size_t v, const Element& e, uint32_t k) {
            // The division is exact because all sizes in the table are multiples of four. With a
            // stride of 20, the element at offset 12 of vertex 2 starts at word (40 + 12) / 4 =
            // 13.
            return words[(v * stride + e.offset) / 4 + k];
        };
        // The file carries floats as whole numbers holding their bit patterns, so the bits are
        // copied, not converted by value.
        auto asFloat = [](uint32_t bits) {
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        };
        constexpr uint32_t kFloat2 = 1, kFloat3 = 2, kColor = 4, kHalf2 = 15;
        constexpr uint32_t kUsageNormal = 3, kUsageTexcoord = 5, kUsageColor = 10;
        for (const Element& e : elements) {
            // The `has` flags make the first source win: normals from an earlier MeshNormals stay,
            // and normals taken here keep a later MeshNormals from being read. The same holds for
            // texture coordinates and colours.
            if (e.usage == kUsageNormal && e.type == kFloat3 && !mesh->hasNormals) {
                // One normal per vertex: each corner uses its vertex's normal.
                mesh->normals.resize(nPos);
                for (size_t v = 0; v < nPos; ++v)
                    mesh->normals[v] = D3DXVECTOR3(asFloat(at(v, e, 0)), asFloat(at(v, e, 1)),
                                                   asFloat(at(v, e, 2)));
                // Normals are stored in vertex order here, so a corner's normal index equals its
                // position index.
                mesh->cornerNormals = mesh->corners;
                mesh->hasNormals = true;
            } else if (e.usage == kUsageTexcoord && e.usageIndex == 0 && !mesh->hasTexcoords &&
                       (e.type == kFloat2 || e.type == kHalf2)) {
                mesh->texcoords.resize(nPos);
                for (size_t v = 0; v < nPos; ++v) {
                    uint32_t w = at(v, e, 0);
                    mesh->texcoords[v] =
                        e.type == kFloat2
                            ? D3DXVECTOR2(asFloat(w), asFloat(at(v, e, 1)))
                            : D3DXVECTOR2(HalfBitsToFloat(w & 0xFFFF), HalfBitsToFloat(w >> 16));
                }
                mesh->hasTexcoords = true;
            } else if (e.usage == kUsageColor && e.usageIndex == 0 && e.type == kColor &&
                       !mesh->hasColors) {
                mesh->colors.resize(nPos);
                for (size_t v = 0; v < nPos; ++v)
                    mesh->colors[v] = at(v, e, 0);
                mesh->hasColors = true;
            }
        }
        return true;
    }

    // Splits the bits into sign, 5-bit exponent and 10-bit mantissa. Normal numbers get the
    // implied leading bit (0x400) and are scaled by the exponent less 25: 0x3C00 has exponent 15,
    // giving 1024 * 2^-10 = 1. Exponent 0 has no implied bit and covers zero and the smallest
    // values.
    static float HalfBitsToFloat(uint32_t h) {
        uint32_t e = (h >> 10) & 31, m = h & 0x3FF;
        float f = e == 0    ? std::ldexp((float)m, -24)
                  : e == 31 ? INFINITY
                            : std::ldexp((float)(m | 0x400), (int)e - 25);
        return (h & 0x8000) ? -f : f;
    }

    bool ReadMaterial(const Object& obj, MeshMaterial* out) {
        Cursor c(doc_, obj, error_);
        float face[4], power = 0.0f, specular[3], emis[3];
        // The eleven values must be read in exactly this order: four for the face colour, one for
        // power, three each for specular and emissive.
        if (!c.Floats("face colour", face, 4) || !c.Float("power", &power) ||
            !c.Floats("specular colour", specular, 3) || !c.Floats("emissive colour", emis, 3))
            return false;
        D3DMATERIAL9& m = out->material;
        // Ambient is not in the file's material and stays zero from this clear.
        std::memset(&m, 0, sizeof m);
        m.Diffuse = {face[0], face[1], face[2], face[3]};
        m.Power = power;
        // The file gives only red, green and blue for specular and emissive, so alpha is set to 1.
        m.Specular = {specular[0], specular[1], specular[2], 1.0f};
        m.Emissive = {emis[0], emis[1], emis[2], 1.0f};
        for (const Child& child : obj.children) {
            const Object* part;
            if (!ChildObject(obj, child, &part))
                return false;
            // Only the first texture name is taken; other children are passed over once their
            // references resolve.
            if (SameType(part->type, "TextureFilename") && !out->hasTexture) {
                Cursor t(doc_, *part, error_);
                if (!t.String("texture file name", &out->textureFilename))
                    return false;
                out->hasTexture = true;
            }
        }
        return true;
    }

    bool ReadMaterialList(const Object& obj, SourceMesh* mesh) {
        Cursor c(doc_, obj, error_);
        uint32_t nMaterials, nIndices;
        // The material count is not tested with Expect, because materials are child objects and
        // not values. It is compared with the children actually found at the end.
        if (!c.Count("material count", &nMaterials) || !c.Count("face index count", &nIndices) ||
            !c.Expect(nIndices, 1, "face material indices"))
            return false;
        if (nMaterials == 0)
            return true; // nothing to assign: the mesh counts as having no list
        if (nMaterials > kMaxMaterials)
            return c.Fail(std::to_string(nMaterials) + " materials is more than this loader takes");
        // Fewer indices than faces: the last one applies to the remaining faces.
        size_t faces = mesh->polygons.size();
        // Starting from 0 also covers a list with no indices at all, where every face takes the
        // first material.
        mesh->polygonMaterials.assign(faces, 0);
        uint32_t last = 0;
        for (uint32_t i = 0; i < nIndices; ++i) {
            uint32_t index;
            if (!c.Count("material index", &index))
                return false;
            // Indices past the last face are still checked for range, although they are not
            // stored.
            if (index >= nMaterials)
                return c.Fail("material index " + std::to_string(index) + " out of range (" +
                              std::to_string(nMaterials) + " materials)");
            if (i < faces)
                mesh->polygonMaterials[i] = index;
            last = index;
        }
        // With 5 faces and the indices 0, 2 the faces get 0, 2, 2, 2, 2. The loop does nothing
        // when there are as many indices as faces, or more.
        for (size_t i = nIndices; i < faces; ++i)
            mesh->polygonMaterials[i] = last;

        // Children are taken in file order, by value or by reference, since the face indices count
        // them that way. Materials beyond the declared number are left unread.
        for (const Child& child : obj.children) {
            if (mesh->materials.size() == nMaterials)
                break;
            const Object* part;
            if (!ChildObject(obj, child, &part))
                return false;
            if (!SameType(part->type, "Material"))
                continue;
            MeshMaterial material;
            if (!ReadMaterial(*part, &material))
                return false;
            mesh->materials.push_back(std::move(material));
        }
        // Every stored index is below `nMaterials`, so having all of them present makes each index
        // valid in `materials`.
        if (mesh->materials.size() < nMaterials)
            return Fail(obj, obj.where,
                        "lists " + std::to_string(nMaterials) + " materials but holds " +
                            std::to_string(mesh->materials.size()));
        return true;
    }

    // -----------------------------------------------------------------------
    // One mesh
    // -----------------------------------------------------------------------

    bool ReadMesh(const Object& obj, SourceMesh* mesh) {
        // Positions and faces are read before the child parts because those parts check their
        // sizes against them.
        Cursor c(doc_, obj, error_);
        uint32_t nVertices, nFaces;
        if (!c.Count("vertex count", &nVertices) || !c.Expect(nVertices, 3, "vertices"))
            return false;
        mesh->positions.resize(nVertices);
        for (auto& p : mesh->positions)
            if (!c.Floats("vertex", &p.x, 3))
                return false;
        // Each face takes at least one value, its corner count, so this bounds the reserve below.
        if (!c.Count("face count", &nFaces) || !c.Expect(nFaces, 1, "faces"))
            return false;
        mesh->polygons.reserve(nFaces);
        for (uint32_t f = 0; f < nFaces; ++f) {
            uint32_t count;
            if (!c.Count("face vertex count", &count) || !c.Expect(count, 1, "face vertices"))
                return false;
            // The start is recorded before the corners are appended. Faces with fewer than three
            // corners are kept too: normal faces and material indices count them, even though they
            // yield no triangles.
            mesh->polygons.push_back({(uint32_t)mesh->corners.size(), count});
            for (uint32_t k = 0; k < count; ++k) {
                uint32_t index;
                if (!c.Count("face vertex index", &index))
                    return false;
                // Checked once here; later code indexes positions, texture coordinates and colours
                // by corner without testing again.
                if (index >= nVertices)
                    return c.Fail("face " + std::to_string(f) + " uses vertex " +
                                  std::to_string(index) + " of " + std::to_string(nVertices));
                mesh->corners.push_back(index);
            }
        }
        // The first part of each kind counts; later duplicates are ignored.
        for (const Child& child : obj.children) {
            const Object* part;
            // References are resolved for every child, even of types not used here, so one unknown
            // name fails the whole mesh.
            if (!ChildObject(obj, child, &part))
                return false;
            bool ok = true;
            if (SameType(part->type, "MeshNormals") && !mesh->hasNormals)
                ok = ReadNormals(*part, mesh);
            else if (SameType(part->type, "MeshTextureCoords") && !mesh->hasTexcoords)
                ok = ReadTexcoords(*part, mesh);
            else if (SameType(part->type, "MeshVertexColors") && !mesh->hasColors)
                ok = ReadColors(*part, mesh);
            else if (SameType(part->type, "MeshMaterialList") && mesh->materials.empty())
                ok = ReadMaterialList(*part, mesh);
            else if (SameType(part->type, "DeclData"))
                ok = ReadDeclData(*part, mesh);
            if (!ok)
                return false;
        }
        return true;
    }

    // Appends one mesh, placed by `world`, to the output.
    bool AddMesh(const Object& obj, const D3DXMATRIX& world) {
        SourceMesh mesh;
        if (!ReadMesh(obj, &mesh))
            return false;
        meshes_.push_back({});
        // This reference stays valid because nothing else is added to `meshes_` before the
        // function returns.
        PendingMesh& pending = meshes_.back();

        // Vertices: one per position, plus one for each further distinct
        // normal a position meets.
        size_t nPos = mesh.positions.size();
        // Maps each normal to the first one equal to it. Files often repeat the same normal under
        // different indices, and without this those repeats would split vertices for nothing.
        std::vector<uint32_t> canonical(mesh.normals.size());
        {
            std::unordered_map<uint64_t, std::vector<uint32_t>> byBits;
            for (uint32_t i = 0; i < mesh.normals.size(); ++i) {
                const D3DXVECTOR3& n = mesh.normals[i];
                uint32_t bx, by, bz;
                std::memcpy(&bx, &n.x, 4);
                std::memcpy(&by, &n.y, 4);
                std::memcpy(&bz, &n.z, 4);
                uint64_t key = (uint64_t)bx * 0x9E3779B97F4A7C15ull ^ ((uint64_t)by << 21) ^ bz;
                canonical[i] = i;
                // The key only picks a bucket, and different normals may share one, so the
                // comparison decides. It is exact: normals that differ slightly stay separate.
                for (uint32_t j : byBits[key])
                    if (mesh.normals[j] == n) {
                        canonical[i] = j;
                        break;
                    }
                if (canonical[i] == i)
                    byBits[key].push_back(i);
            }
        }
        // The first `nPos` output vertices are the positions themselves, and split copies follow.
        // UINT32_MAX marks a position that has not met a normal yet.
        std::vector<uint32_t> vertexPos(nPos), vertexNormal(nPos, UINT32_MAX);
        for (size_t i = 0; i < nPos; ++i)
            vertexPos[i] = (uint32_t)i;
        std::unordered_map<uint64_t, uint32_t> splits;
        std::vector<uint32_t> cornerVertex(mesh.corners.size());
        for (size_t k = 0; k < mesh.corners.size(); ++k) {
            uint32_t p = mesh.corners[k];
            if (!mesh.hasNormals) {
                cornerVertex[k] = p;
                continue;
            }
            uint32_t n = canonical[mesh.cornerNormals[k]];
            // The first normal a position meets takes the original vertex, so only further ones
            // cost a copy. A cube with 8 positions and 3 face normals at each ends with 8 + 16 =
            // 24 vertices.
            if (vertexNormal[p] == UINT32_MAX)
                vertexNormal[p] = n;
            if (vertexNormal[p] == n) {
                cornerVertex[k] = p;
                continue;
            }
            // Position and normal each fill 32 bits of the key, so no two pairs collide.
            uint64_t key = ((uint64_t)p << 32) | n;
            // The size is taken before the push below, so it is the index the new vertex will get.
            // If the pair was seen before, nothing is added and the earlier copy is shared.
            auto [it, added] = splits.emplace(key, (uint32_t)vertexPos.size());
            if (added) {
                vertexPos.push_back(p);
                vertexNormal.push_back(n);
            }
            cornerVertex[k] = it->second;
        }

        size_t triangles = 0;
        for (const Polygon& poly : mesh.polygons)
            triangles += poly.count >= 3 ? poly.count - 2 : 0;
        // Tested before the output arrays are allocated, and against totals over all meshes,
        // because one small mesh can be placed many times by references.
        if (totalVertices_ + vertexPos.size() > kMaxVertices || totalFaces_ + triangles > kMaxFaces)
            return Fail(obj, obj.where,
                        "the file expands to more than " + std::to_string(kMaxFaces) +
                            " faces or vertices");
        totalVertices_ += vertexPos.size();
        totalFaces_ += triangles;

        // Place positions and normals.
        D3DXMATRIX normalMatrix;
        // Normals go through the inverse transpose so that they stay perpendicular to surfaces
        // under uneven scaling. A matrix that flattens space has no inverse, and the normals are
        // then left as the file gives them.
        bool invertible = D3DXMatrixInverse(&normalMatrix, nullptr, &world) != nullptr;
        if (invertible)
            D3DXMatrixTranspose(&normalMatrix, &normalMatrix);
        pending.positions.resize(vertexPos.size());
        for (size_t v = 0; v < vertexPos.size(); ++v)
            D3DXVec3TransformCoord(&pending.positions[v], &mesh.positions[vertexPos[v]], &world);
        if (mesh.hasNormals) {
            pending.normals.assign(vertexPos.size(), D3DXVECTOR3(0, 0, 0));
            for (size_t v = 0; v < vertexPos.size(); ++v) {
                if (vertexNormal[v] == UINT32_MAX)
                    continue; // a position no face uses
                D3DXVECTOR3 n = mesh.normals[vertexNormal[v]];
                if (invertible) {
                    float len = D3DXVec3Length(&n);
                    D3DXVec3TransformNormal(&n, &n, &normalMatrix);
                    float newLen = D3DXVec3Length(&n);
                    // Restores the length the normal had in the file. Under a uniform scale of 2 a
                    // unit normal comes out with length 0.5 and is multiplied by 1 / 0.5 back to
                    // 1. A zero normal stays zero and avoids the division.
                    if (newLen > 0)
                        n *= len / newLen;
                }
                pending.normals[v] = n;
            }
        }
        if (mesh.hasTexcoords) {
            pending.texcoords.resize(vertexPos.size());
            for (size_t v = 0; v < vertexPos.size(); ++v)
                pending.texcoords[v] = mesh.texcoords[vertexPos[v]];
        }
        if (mesh.hasColors) {
            pending.colors.resize(vertexPos.size());
            for (size_t v = 0; v < vertexPos.size(); ++v)
                pending.colors[v] = mesh.colors[vertexPos[v]];
        }

        // Fan each polygon into triangles.
        pending.indices.reserve(triangles * 3);
        pending.materialOfFace.reserve(triangles);
        for (size_t f = 0; f < mesh.polygons.size(); ++f) {
            const Polygon& poly = mesh.polygons[f];
            uint32_t material = mesh.polygonMaterials.empty() ? 0 : mesh.polygonMaterials[f];
            // All triangles share the first corner: a quad 0 1 2 3 gives 0 1 2 and 0 2 3, keeping
            // the winding. Writing the test as `k + 1 < count` keeps it right for counts of 0 to
            // 2, where `count - 2` could wrap.
            for (uint32_t k = 1; k + 1 < poly.count; ++k) {
                pending.indices.push_back(cornerVertex[poly.first]);
                pending.indices.push_back(cornerVertex[poly.first + k]);
                pending.indices.push_back(cornerVertex[poly.first + k + 1]);
                // One entry per triangle, so a quad repeats its material twice.
                pending.materialOfFace.push_back(material);
            }
        }
        pending.materials = std::move(mesh.materials);
        if (totalMaterials_ + pending.materials.size() > kMaxMaterials)
            return Fail(obj, obj.where,
                        "the file holds more than " + std::to_string(kMaxMaterials) + " materials");
        totalMaterials_ += pending.materials.size();
        return true;
    }

    // -----------------------------------------------------------------------
    // Frames and references
    // -----------------------------------------------------------------------

    // Visits a Frame or Mesh (by value or through a reference) placed by
    // `parent`; other objects are ignored.
    bool Visit(const Object& obj, uint32_t where, const D3DXMATRIX& parent, unsigned depth) {
        bool isFrame = SameType(obj.type, "Frame");
        bool isMesh = SameType(obj.type, "Mesh");
        if (!isFrame && !isMesh)
            return true;
        uint32_t index = IndexOf(&obj);
        // Counted before any work is done. Depth alone would not limit this: 17 frames, each
        // naming the previous one twice, take 131071 visits.
        if (++visits_ > kMaxVisits)
            return Fail(obj, where,
                        "references expand to more than " + std::to_string(kMaxVisits) +
                            " frames and meshes");
        // Only frames on the path from the top level to here are marked, so this catches a frame
        // that contains itself, directly or through others, before it recurses.
        if (active_[index])
            return Fail(obj, where, "cyclic reference");
        if (depth >= kMaxDepth)
            return Fail(obj, where, "frames nested deeper than " + std::to_string(kMaxDepth));
        if (isMesh)
            return AddMesh(obj, parent);

        active_[index] = true;
        D3DXMATRIX local;
        D3DXMatrixIdentity(&local);
        const Object* part = nullptr;
        // The transform is looked for in a pass of its own, because it may come after the meshes
        // and frames it has to place. The first one counts, and a frame without one keeps the
        // identity.
        for (const Child& child : obj.children) {
            if (!ChildObject(obj, child, &part))
                return false;
            if (SameType(part->type, "FrameTransformMatrix")) {
                Cursor c(doc_, *part, error_);
                if (!c.Floats("matrix element", (float*)local.m, 16))
                    return false;
                break;
            }
        }
        // Vectors are rows here, so the local transform applies first. With a local shift of 1
        // along x under a parent scale of 2, the origin lands at x = 2.
        D3DXMATRIX world = local * parent;
        for (const Child& child : obj.children) {
            if (!ChildObject(obj, child, &part))
                return false;
            // Passes the child's place, so an error about a reference points to where it is made,
            // not to the object it names.
            if (!Visit(*part, child.where, world, depth + 1))
                return false;
        }
        // Cleared on the way out so that the same frame can be placed again through another
        // reference.
        active_[index] = false;
        return true;
    }

    // A mesh ready to be joined. The vertex arrays are either empty, meaning the mesh lacks that
    // part, or as long as `positions`. `indices` counts from this mesh's own first vertex, with
    // three entries for each one in `materialOfFace`.
    struct PendingMesh {
        std::vector<D3DXVECTOR3> positions, normals;
        std::vector<D3DXVECTOR2> texcoords;
        std::vector<D3DCOLOR> colors;
        std::vector<uint32_t> indices, materialOfFace;
        std::vector<MeshMaterial> materials;
    };

    void Merge();

    const Document& doc_;
    MeshData* out_;
    std::string* error_;
    // One flag per document object, set while that frame's children are being visited.
    std::vector<bool> active_;
    std::vector<PendingMesh> meshes_;
    // Running sums over all pending meshes; Merge also uses the first two to reserve its arrays.
    size_t totalVertices_ = 0, totalFaces_ = 0, totalMaterials_ = 0;
    size_t visits_ = 0;
};

// Nothing is written to `out_` until Merge, so a failed load leaves the caller's mesh data as it
// was.
bool Builder::Run() {
    // A top-level mesh that a frame refers to is an instance definition: it
    // is placed where it is referenced, not again at the top level.
    std::vector<bool> referenced(doc_.objects.size(), false);
    // Looks at the children of every object, not only frames. Only meshes are marked; a referenced
    // top-level frame is still placed at the top level too. Unknown names are passed over here,
    // and ChildObject reports them if the object holding them is read.
    for (const Object& obj : doc_.objects)
        for (const Child& child : obj.children)
            if (child.isReference)
                if (const Object* target = doc_.Resolve(child))
                    referenced[IndexOf(target)] = SameType(target->type, "Mesh");
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (uint32_t index : doc_.topLevel) {
        if (referenced[index])
            continue;
        const Object& obj = doc_.objects[index];
        if (!Visit(obj, obj.where, identity, 0))
            return false;
    }
    if (meshes_.empty() || totalFaces_ == 0) {
        *error_ = meshes_.empty() ? "the file holds no mesh" : "the file's meshes have no faces";
        return false;
    }
    Merge();
    return true;
}

// Concatenates the pending meshes: vertices and faces in order, materials
// appended; a mesh without materials gets a white one when others have
// materials, and none when no mesh has any.
void Builder::Merge() {
    // A part that any one mesh has must exist for all vertices of the result, so this is settled
    // over all meshes before anything is copied.
    bool anyNormals = false, anyTex = false, anyColors = false, anyMaterials = false;
    for (const PendingMesh& m : meshes_) {
        anyNormals |= !m.normals.empty();
        anyTex |= !m.texcoords.empty();
        anyColors |= !m.colors.empty();
        anyMaterials |= !m.materials.empty();
    }
    MeshData& out = *out_;
    out = MeshData{};
    out.fvf = D3DFVF_XYZ | (anyNormals ? D3DFVF_NORMAL : 0) | (anyColors ? D3DFVF_DIFFUSE : 0) |
              (anyTex ? D3DFVF_TEX1 : 0);
    out.positions.reserve(totalVertices_);
    out.indices.reserve(totalFaces_ * 3);
    out.attributes.reserve(totalFaces_);
    for (PendingMesh& m : meshes_) {
        // Taken before this mesh's vertices are appended. If 24 vertices are already there, the
        // mesh's index 0 becomes 24.
        uint32_t base = (uint32_t)out.positions.size();
        size_t n = m.positions.size();
        out.positions.insert(out.positions.end(), m.positions.begin(), m.positions.end());
        if (anyNormals) {
            // Filling in zero normals keeps the array in step with `positions`; left out, every
            // later mesh's normals would shift onto the wrong vertices. Texture coordinates and
            // colours are filled for the same reason, with zero and opaque white.
            if (m.normals.empty())
                m.normals.assign(n, D3DXVECTOR3(0, 0, 0));
            out.normals.insert(out.normals.end(), m.normals.begin(), m.normals.end());
        }
        if (anyTex) {
            if (m.texcoords.empty())
                m.texcoords.assign(n, D3DXVECTOR2(0, 0));
            out.texcoords.insert(out.texcoords.end(), m.texcoords.begin(), m.texcoords.end());
        }
        if (anyColors) {
            if (m.colors.empty())
                m.colors.assign(n, 0xFFFFFFFFu);
            out.colors.insert(out.colors.end(), m.colors.begin(), m.colors.end());
        }
        // Also taken before appending, as the offset for this mesh's materials. After a mesh with
        // 2 materials, material 1 of the next one becomes attribute 3.
        uint32_t firstMaterial = (uint32_t)out.materials.size();
        // Without its own entry, this mesh's faces, all set to material 0, would point at the
        // first material of the next mesh or past the end of the list.
        if (anyMaterials && m.materials.empty()) {
            MeshMaterial white;
            std::memset(&white.material, 0, sizeof white.material);
            white.material.Diffuse = {1, 1, 1, 1};
            m.materials.push_back(white);
        }
        for (uint32_t index : m.indices)
            out.indices.push_back(base + index);
        for (uint32_t material : m.materialOfFace)
            out.attributes.push_back(firstMaterial + material);
        // The names and values are moved out, which leaves the pending mesh's materials spent.
        // Merge can therefore run only once.
        for (MeshMaterial& material : m.materials)
            out.materials.push_back(std::move(material));
    }
}

} // namespace

// The document lives only for this call, and the builder refers to it throughout. `error` is set
// by whichever step fails, parsing or building.
bool LoadMeshData(const void* data, size_t size, MeshData* out, std::string* error) {
    Document doc;
    if (!ParseDocument((const uint8_t*)data, size, &doc, error))
        return false;
    Builder builder(doc, out, error);
    return builder.Run();
}

} // namespace rb::xfile
