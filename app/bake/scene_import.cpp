// Models in the common interchange formats (see scene_import.h).
//
// Sections:
//   reading files     the library's file access through the loaders' reader
//   placements        the meshes the node graph places, and their transforms
//   texture sets      choosing the set, the messages when it is missing
//   flattening        vertices, faces and materials into one mesh
#include "app/bake/scene_import.h"

#include "app/bake/png_picture.h"
#include "platform/d3dx9/files/input_file.h"
#include "platform/d3dx9/xfile/xfile_load.h"

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace {

using rb::xfile::MeshData;
using rb::xfile::MeshMaterial;

// ---------------------------------------------------------------------------
// reading files
// ---------------------------------------------------------------------------

// A whole file held in memory.
class BufferStream : public Assimp::IOStream {
public:
    explicit BufferStream(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}

    // Counts whole items, as fread does: with 10 bytes left, a request for 5 items of 4 bytes
    // returns 2 and moves the position by 8. `position` never passes the end, so the subtraction
    // cannot wrap.
    size_t Read(void* buffer, size_t size, size_t count) override {
        if (size == 0 || count == 0) {
            return 0;
        }
        const size_t items = std::min(count, (bytes.size() - position) / size);
        if (items == 0) {
            return 0;
        }
        std::memcpy(buffer, bytes.data() + position, items * size);
        position += items * size;
        return items;
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    // From the end, the offset counts backwards: 10 in a file of 100 bytes leads to 90. An offset
    // larger than the file wraps to a huge target, which the range check refuses. The end itself
    // is a valid target, and a failed seek leaves the position alone.
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        size_t target = offset;
        if (origin == aiOrigin_CUR) {
            target = position + offset;
        } else if (origin == aiOrigin_END) {
            target = bytes.size() - offset;
        }
        if (target > bytes.size()) {
            return aiReturn_FAILURE;
        }
        position = target;
        return aiReturn_SUCCESS;
    }
    size_t Tell() const override { return position; }
    size_t FileSize() const override { return bytes.size(); }
    void Flush() override {}

private:
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

// Every file the library opens goes through the loaders' reader, which
// refuses FIFOs, devices and oversized files before reading them; nothing
// is written.
class CheckedFiles : public Assimp::IOSystem {
public:
    bool Exists(const char* path) const override {
        // Asks only whether the path names something, so a directory counts too; Open does the
        // reading and its checks.
        struct stat info;
        return path != nullptr && stat(path, &info) == 0;
    }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* path, const char* mode) override {
        // Refuses each mode that could write, such as "w", "ab" or "r+"; "rb" passes.
        if (path == nullptr || mode == nullptr || std::strpbrk(mode, "wa+") != nullptr) {
            return nullptr;
        }
        std::vector<uint8_t> bytes;
        std::string problem;
        HRESULT hr = S_OK;
        // The reader's own message is dropped: the library learns of a failure only from the null
        // stream and words its own error.
        if (!rb::files::ReadInputFile(path, rb::xfile::kMaxFileBytes, &bytes, &problem, &hr)) {
            return nullptr;
        }
        // The library hands the stream back to Close, which deletes it.
        return new BufferStream(std::move(bytes));
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }
};

// ---------------------------------------------------------------------------
// placements
// ---------------------------------------------------------------------------

struct Placement {
    // Owned by the scene, so a placement is valid only as long as the importer that holds the
    // scene.
    const aiMesh* mesh;
    aiMatrix4x4 transform;
};

// Tests a bit because mPrimitiveTypes is a set of flags. ImportScene asks for sorting by primitive
// type, which puts points and lines into meshes of their own, and these are left out here.
bool HasTriangles(const aiMesh* mesh) {
    return (mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) != 0 && mesh->mNumFaces > 0;
}

// Walks the node graph without recursion (a file may nest deeply).
std::vector<Placement> Placements(const aiScene* scene) {
    std::vector<Placement> placements;
    std::vector<std::pair<const aiNode*, aiMatrix4x4>> pending;
    if (scene->mRootNode != nullptr) {
        pending.push_back({scene->mRootNode, scene->mRootNode->mTransformation});
    }
    while (!pending.empty()) {
        // Copied, not referenced: pop_back destroys the entry, and the pushes below may move the
        // rest.
        const auto [node, transform] = pending.back();
        pending.pop_back();
        for (unsigned i = 0; i < node->mNumMeshes; i++) {
            if (node->mMeshes[i] < scene->mNumMeshes &&
                HasTriangles(scene->mMeshes[node->mMeshes[i]])) {
                placements.push_back({scene->mMeshes[node->mMeshes[i]], transform});
            }
        }
        // Pushed last to first, so that the stack yields the first child first. With children A
        // and B, A and everything below it come out before B, which keeps the placements in the
        // order of the file.
        for (unsigned i = node->mNumChildren; i-- > 0;) {
            const aiNode* child = node->mChildren[i];
            // Points are multiplied from the right, so the child's own transform acts first and
            // its parents' after it.
            pending.push_back({child, transform * child->mTransformation});
        }
    }
    return placements;
}

// ---------------------------------------------------------------------------
// texture sets
// ---------------------------------------------------------------------------

std::string MeshName(const aiMesh* mesh, size_t index) {
    // For a mesh without a name, `index` is its place in the list of placements, not its number in
    // the file.
    if (mesh->mName.length > 0) {
        return "mesh '" + std::string(mesh->mName.C_Str()) + "'";
    }
    return "mesh " + std::to_string(index);
}

// Expects at least one set, since sets - 1 would wrap at 0; ChooseSet returns before calling it in
// that case. 3 gives "3 (sets 0 to 2)".
std::string SetCount(unsigned sets) {
    if (sets == 1) {
        return "1 (set 0)";
    }
    if (sets == 2) {
        return "2 (sets 0 and 1)";
    }
    return std::to_string(sets) + " (sets 0 to " + std::to_string(sets - 1) + ")";
}

// The set to bake, or -1 with a message.
int ChooseSet(const std::vector<Placement>& placements, int requested, int* everyMesh,
              std::string* error) {
    // `fewest` starts at the library's maximum. If every mesh has that many sets, `fewestAt` stays
    // 0, which is as good as any other. The list must not be empty, or the maximum would be
    // reported as common to all.
    unsigned fewest = AI_MAX_NUMBER_OF_TEXTURECOORDS, most = 0;
    size_t fewestAt = 0;
    for (size_t i = 0; i < placements.size(); i++) {
        const unsigned sets = placements[i].mesh->GetNumUVChannels();
        if (sets < fewest) {
            fewest = sets;
            fewestAt = i;
        }
        most = std::max(most, sets);
    }
    *everyMesh = (int)fewest;
    // One mesh without coordinates is enough to refuse the model, whichever set was requested.
    if (fewest == 0) {
        *error = MeshName(placements[fewestAt].mesh, fewestAt) +
                 " has no texture coordinates: they place each surface on the map";
        return -1;
    }
    // The second set is taken only if every mesh has it: meshes with 1 and 3 sets fall back to set
    // 0.
    if (requested < 0) {
        return fewest >= 2 ? 1 : 0;
    }
    // Two messages for two cases. With meshes of 1 and 3 sets, a request for set 3 fails here
    // because no mesh has it, while set 1 fails below, naming the mesh that lacks it.
    if ((unsigned)requested >= most) {
        *error = "no texture coordinate set " + std::to_string(requested) + ": the model has " +
                 SetCount(most);
        return -1;
    }
    if ((unsigned)requested >= fewest) {
        *error = "no texture coordinate set " + std::to_string(requested) + " in " +
                 MeshName(placements[fewestAt].mesh, fewestAt) + ", which has " + SetCount(fewest);
        return -1;
    }
    return requested;
}

// ---------------------------------------------------------------------------
// flattening
// ---------------------------------------------------------------------------

D3DCOLORVALUE Colour(const aiMaterial* material, const char* key, unsigned type, unsigned index,
                     aiColor4D fallback) {
    aiColor4D colour = fallback;
    // The result is ignored on purpose: if the material has no such colour, `colour` keeps the
    // fallback.
    material->Get(key, type, index, colour);
    return {colour.r, colour.g, colour.b, colour.a};
}

MeshMaterial ConvertMaterial(const aiMaterial* material) {
    MeshMaterial out;
    std::memset(&out.material, 0, sizeof out.material);
    D3DMATERIAL9& m = out.material;
    m.Diffuse = Colour(material, AI_MATKEY_COLOR_DIFFUSE, aiColor4D(1, 1, 1, 1));
    float opacity = 1.0f;
    // An explicit opacity replaces the alpha of the diffuse colour. This must come before the copy
    // to Ambient, which takes over the same alpha.
    if (material->Get(AI_MATKEY_OPACITY, opacity) == aiReturn_SUCCESS) {
        m.Diffuse.a = opacity;
    }
    m.Ambient = m.Diffuse;
    m.Specular = Colour(material, AI_MATKEY_COLOR_SPECULAR, aiColor4D(0, 0, 0, 1));
    m.Emissive = Colour(material, AI_MATKEY_COLOR_EMISSIVE, aiColor4D(0, 0, 0, 1));
    // Without a shininess, Power keeps the 0 from the memset.
    material->Get(AI_MATKEY_SHININESS, m.Power);
    aiString texture;
    // The base colour is asked for only when there is no diffuse texture.
    if (material->GetTexture(aiTextureType_DIFFUSE, 0, &texture) == aiReturn_SUCCESS ||
        material->GetTexture(aiTextureType_BASE_COLOR, 0, &texture) == aiReturn_SUCCESS) {
        out.hasTexture = true;
        out.textureFilename = texture.C_Str();
    }
    return out;
}

// An embedded texture as a picture file: compressed ones as they are,
// uncompressed texels (blue, green, red, alpha) as a PNG.
bool EmbeddedFile(const aiTexture* texture, ImportedScene::Embedded* out) {
    if (texture->pcData == nullptr) {
        return false;
    }
    // A height of 0 is Assimp's mark for a compressed texture: pcData then holds the bytes of a
    // picture file and mWidth is their number, not a width in texels.
    if (texture->mHeight == 0) {
        const uint8_t* bytes = (const uint8_t*)texture->pcData;
        out->bytes.assign(bytes, bytes + texture->mWidth);
        out->extension = texture->achFormatHint[0] != '\0' ? texture->achFormatHint : "bin";
        return true;
    }
    PngPicture picture;
    picture.width = (int)texture->mWidth;
    picture.height = (int)texture->mHeight;
    picture.channels = 4;
    const size_t texels = (size_t)texture->mWidth * texture->mHeight;
    picture.samples.resize(texels * 4);
    for (size_t i = 0; i < texels; i++) {
        const aiTexel& t = texture->pcData[i];
        // Picks the channels by name, as aiTexel does not store them in this order. The values
        // stay in 0 to 255, matching the picture's default of 8 bits.
        const uint16_t rgba[4] = {t.r, t.g, t.b, t.a};
        std::copy(rgba, rgba + 4, &picture.samples[i * 4]);
    }
    // The message is not passed on; the caller simply leaves out a texture that cannot be encoded.
    std::string ignored;
    out->extension = "png";
    return EncodePngPicture(picture, &out->bytes, &ignored);
}

// The inverse transpose keeps normals perpendicular under uneven scaling. With x doubled, a
// surface direction (1, -1, 0) becomes (2, -1, 0) and its normal (1, 1, 0) becomes (0.5, 1, 0):
// their dot product is still 0.
aiMatrix3x3 NormalMatrix(const aiMatrix4x4& transform) {
    aiMatrix3x3 m(transform);
    return m.Inverse().Transpose();
}

double Determinant(const aiMatrix4x4& t) {
    return aiMatrix3x3(t).Determinant();
}

// One placed mesh appended to `out`; `material` is its material's index in
// `out.materials`.
void AppendPlacement(const Placement& placement, int set, uint32_t material, MeshData* out) {
    const aiMesh* mesh = placement.mesh;
    // Taken before any vertex is added: after 100 earlier vertices, the mesh's vertex 5 becomes
    // 105.
    const uint32_t base = (uint32_t)out->positions.size();
    const aiMatrix3x3 normalMatrix = NormalMatrix(placement.transform);
    for (unsigned v = 0; v < mesh->mNumVertices; v++) {
        const aiVector3D p = placement.transform * mesh->mVertices[v];
        out->positions.push_back(D3DXVECTOR3(p.x, p.y, p.z));
        // A mesh without normals still adds one zero per vertex. That keeps the list as long as
        // the positions, and GenerateMissingNormals takes a zero as missing.
        D3DXVECTOR3 normal(0.0f, 0.0f, 0.0f);
        if (mesh->HasNormals()) {
            aiVector3D n = normalMatrix * mesh->mNormals[v];
            // The matrix changes lengths when the placement scales, so the normal is brought back
            // to length 1; a zero normal stays zero.
            const float length = n.Length();
            if (length > 0.0f) {
                n /= length;
            }
            normal = D3DXVECTOR3(n.x, n.y, n.z);
        }
        out->normals.push_back(normal);
        // `set` has to exist in this mesh. ChooseSet ensures it by returning only sets below the
        // smallest count among the placements.
        const aiVector3D uv = mesh->mTextureCoords[set][v];
        out->texcoords.push_back(D3DXVECTOR2(uv.x, uv.y));
    }
    // A negative determinant means the transform mirrors, as a scale of -1 along x does. Corners
    // 0, 1, 2 are then taken as 0, 2, 1, which undoes the reversed winding.
    const bool mirrored = Determinant(placement.transform) < 0.0;
    for (unsigned f = 0; f < mesh->mNumFaces; f++) {
        const aiFace& face = mesh->mFaces[f];
        if (face.mNumIndices != 3) {
            continue;
        }
        const unsigned corner[3] = {face.mIndices[0], face.mIndices[mirrored ? 2 : 1],
                                    face.mIndices[mirrored ? 1 : 2]};
        // Checked before anything is pushed, so a skipped face leaves no partial triangle behind.
        if (corner[0] >= mesh->mNumVertices || corner[1] >= mesh->mNumVertices ||
            corner[2] >= mesh->mNumVertices) {
            continue;
        }
        for (unsigned k : corner) {
            out->indices.push_back(base + k);
        }
        // One entry per triangle, in step with each three indices.
        out->attributes.push_back(material);
    }
}

// Looks at all meshes of the scene, placed or not, because the joining step works on the whole
// scene.
bool AtMostOneSet(const aiScene* scene) {
    for (unsigned i = 0; i < scene->mNumMeshes; i++) {
        if (scene->mMeshes[i]->GetNumUVChannels() > 1) {
            return false;
        }
    }
    return true;
}

// Fits a library message into a one-line error. A closing "\r\n" becomes two spaces, which the
// loop then removes.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

} // namespace

bool ImportableExtension(const std::string& path) {
    // Includes the dot and covers only the last part: "scene.final.glb" gives ".glb". A path
    // without an extension is not importable.
    const std::string extension = std::filesystem::path(path).extension().string();
    Assimp::Importer importer;
    return !extension.empty() && importer.IsExtensionSupported(extension.c_str());
}

bool ImportScene(const std::string& path, int uvSet, ImportedScene* out, std::string* error) {
    Assimp::Importer importer;
    // The importer takes ownership of the handler and deletes it. It must be set before ReadFile,
    // so that the files the model refers to go through it as well.
    importer.SetIOHandler(new CheckedFiles);
    const aiScene* scene =
        importer.ReadFile(path, aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_FlipUVs |
                                    aiProcess_ValidateDataStructure);
    // The library's joining of identical vertices looks at the first
    // texture coordinate set only (seen with Assimp 5.2): a vertex on a
    // seam of the second set, the lightmap's, would be joined with its
    // neighbour across the seam. Models with more sets keep their vertices.
    if (scene != nullptr && AtMostOneSet(scene)) {
        scene = importer.ApplyPostProcessing(aiProcess_JoinIdenticalVertices);
    }
    // Catches a failed read as well as a failed joining step, which also returns null.
    if (scene == nullptr) {
        *error = "cannot read the model (" + OneLine(importer.GetErrorString()) + ")";
        return false;
    }
    const std::vector<Placement> placements = Placements(scene);
    if (placements.empty()) {
        *error = "the model holds no triangles (points and lines are not baked)";
        return false;
    }

    // Counted per placement, because AppendPlacement copies the mesh each time: 1000 vertices
    // placed three times count as 3000. The limits are checked before any of these copies is made.
    size_t vertices = 0, faces = 0;
    for (const Placement& placement : placements) {
        vertices += placement.mesh->mNumVertices;
        faces += placement.mesh->mNumFaces;
    }
    if (vertices > rb::xfile::kMaxVertices || faces > rb::xfile::kMaxFaces) {
        *error = "the model has " + std::to_string(vertices) + " vertices and " +
                 std::to_string(faces) + " triangles; the bake takes at most " +
                 std::to_string(rb::xfile::kMaxVertices) + " of each";
        return false;
    }

    *out = ImportedScene{};
    // Fills in uvSets even when it fails, so the count is available along with the message.
    const int set = ChooseSet(placements, uvSet, &out->uvSets, error);
    if (set < 0) {
        return false;
    }
    out->uvSet = set;

    // Only the materials some placed mesh uses, in the order first used.
    MeshData& mesh = out->mesh;
    mesh.fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    // From the scene's material index to the slot in mesh.materials: placements with materials 7,
    // 3 and 7 get slots 0, 1 and 0.
    std::map<unsigned, uint32_t> materialSlot;
    for (const Placement& placement : placements) {
        const unsigned index = placement.mesh->mMaterialIndex;
        auto slot = materialSlot.find(index);
        if (slot == materialSlot.end()) {
            slot = materialSlot.emplace(index, (uint32_t)mesh.materials.size()).first;
            // An index outside the scene's list gets a default material, so that each slot has an
            // entry.
            mesh.materials.push_back(index < scene->mNumMaterials
                                         ? ConvertMaterial(scene->mMaterials[index])
                                         : MeshMaterial{});
        }
        AppendPlacement(placement, set, slot->second, &mesh);
    }
    for (MeshMaterial& material : mesh.materials) {
        // Several materials may share one texture name; it is converted only once.
        if (!material.hasTexture || out->embedded.count(material.textureFilename) != 0) {
            continue;
        }
        // Null when the name does not belong to an embedded texture. The material then keeps the
        // name as it is, with no entry in `embedded`.
        if (const aiTexture* texture =
                scene->GetEmbeddedTexture(material.textureFilename.c_str())) {
            ImportedScene::Embedded file;
            if (EmbeddedFile(texture, &file)) {
                out->embedded.emplace(material.textureFilename, std::move(file));
            }
        }
    }
    return true;
}
