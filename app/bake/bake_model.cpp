// The user's model made ready for the baker (see bake_model.h).
#include "app/bake/bake_model.h"

#include "app/bake/model_check.h"
#include "app/bake/normal_generation.h"
#include "app/bake/scene_import.h"
#include "app/bake/texture_lookup.h"
#include "app/bake/xfile_text.h"
#include "app/baker_app.h"
#include "platform/d3dx9/files/input_file.h"
#include "platform/d3dx9/xfile/xfile_load.h"
#include "platform/win/win_types.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdlib.h>

namespace {

namespace fs = std::filesystem;
using rb::xfile::MeshData;
using rb::xfile::MeshMaterial;

// The four bytes "xof " at the start decide first, whatever the file is called. Only without them
// does the name count, so "ship.X" without that header still goes to the X loader and not to the
// importer. The size test must precede std::equal, which would read past the end of a shorter
// file.
bool LooksLikeXFile(const std::vector<uint8_t>& bytes, const std::string& name) {
    if (bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "xof ")) {
        return true;
    }
    std::string extension = fs::path(name).extension().string();
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char may hold for bytes outside ASCII.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return (char)std::tolower(c); });
    return extension == ".x";
}

// Only a count of exactly 1 takes `one`, so 0 gives "0 triangles". The two words may carry a verb
// along, as "texel is" and "texels are" do below.
std::string Plural(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A name the text X file can hold and the baker's search can open.
bool UsableInXFile(const std::string& path) {
    // A quote would end the quoted text in the X file early. An empty path passes this test, so a
    // caller that needs a name must check for that itself.
    return path.find('"') == std::string::npos && path.size() < MAX_PATH;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)data, (std::streamsize)size);
    // Flushing here brings a full disk to light before the result is returned. A failed open or
    // write leaves the stream in a failed state, so this one test covers all three steps.
    return (bool)out.flush();
}

} // namespace

PreparedModel::~PreparedModel() {
    // An empty name means that no folder was made. The error_code overload keeps remove_all from
    // throwing a filesystem error out of the destructor. A converted model's BakeFile() can be
    // opened only while this object lives.
    if (!folder.empty()) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
}

bool PreparedModel::MakeFolder(std::string* error) {
    if (!folder.empty()) {
        return true;
    }
    std::error_code failed;
    fs::path base = fs::temp_directory_path(failed);
    if (failed) {
        base = "/tmp";
    }
    std::string pattern = (base / "radiance-bake-XXXXXX").string();
    // mkdtemp replaces the X's in place, hence the string's own buffer, and creates the folder for
    // its owner alone. `folder` is set only after that succeeds, so the destructor removes nothing
    // that this object did not create.
    if (mkdtemp(pattern.data()) == nullptr) {
        *error =
            "cannot make a temporary folder in '" + base.string() + "' for the converted model";
        return false;
    }
    folder = pattern;
    return true;
}

bool PreparedModel::Prepare(const std::string& modelName, int requestedSet, bool isolateImport,
                            std::string* error) {
    const std::string shown = rb::files::ShownName(modelName.c_str());
    auto fail = [&](const std::string& problem) {
        *error = shown + ": " + problem;
        return false;
    };

    // 1. The file, found as the baker finds it.
    std::vector<uint8_t> bytes;
    // The helpers below put their message here without the model's name; `fail` adds the name in
    // front.
    std::string problem;
    std::string found;
    if (!ReadSearchedFile(modelName, rb::xfile::kMaxFileBytes, &bytes, &problem, &found)) {
        return fail(problem);
    }

    // 2. One flattened mesh.
    MeshData mesh;
    // Declared outside the branches because step 6 still looks up embedded textures in it after
    // the mesh has been moved out. For an X file it stays empty, so each lookup there falls
    // through to the search on disk.
    ImportedScene imported;
    bool convert = false;
    if (LooksLikeXFile(bytes, found)) {
        if (!rb::xfile::LoadMeshData(bytes.data(), bytes.size(), &mesh, &problem)) {
            return fail(problem);
        }
        // One coordinate per position means that the model has set 0 and no other; a request of -1
        // or 0 is met by it. A mesh whose counts differ is not refused here but goes on to the
        // check in step 4.
        if (mesh.texcoords.size() == mesh.positions.size() && requestedSet > 0) {
            return fail("no texture coordinate set " + std::to_string(requestedSet) +
                        ": the model has 1 (set 0)");
        }
        convert = mesh.materials.empty();
        uvSet = 0;
    } else {
        // The importer is given the path and not these bytes, which have served to find and
        // recognise the file.
        bytes.clear();
        // A name without an extension is still handed to the importer; only an extension it does
        // not know is refused here.
        if (!ImportableExtension(found) && !fs::path(found).extension().empty()) {
            return fail("not a model format the tool reads (X files, and through the Assimp "
                        "library glTF, GLB, OBJ, FBX, COLLADA, PLY, 3DS and more)");
        }
        const bool ok = isolateImport
                            ? ImportSceneIsolated(found, requestedSet, &imported, &problem)
                            : ImportScene(found, requestedSet, &imported, &problem);
        if (!ok) {
            return fail(problem);
        }
        mesh = std::move(imported.mesh);
        uvSet = imported.uvSet;
        convert = true;
    }

    // 3. Normals for the faces without.
    {
        const size_t faces = mesh.indices.size() / 3;
        // Fills in the normals inside `mesh` and returns how many triangles got them; 0 means that
        // there is nothing to report.
        const size_t made = GenerateMissingNormals(&mesh);
        if (made > 0) {
            char angle[16];
            std::snprintf(angle, sizeof angle, "%g", kSmoothingAngle);
            const std::string how = std::string("made from the faces, smooth where they meet at "
                                                "less than ") +
                                    angle + " degrees";
            // With 12 faces, 12 made gives "the model has no normals", while 3 made gives "3
            // triangles of 12 have no normals".
            const std::string what = made == faces ? "the model has no normals; they are " + how
                                                   : Plural(made, "triangle", "triangles") +
                                                         " of " + std::to_string(faces) +
                                                         " have no normals; theirs are " + how;
            messages.push_back({false, shown + ": " + what});
            // The made normals exist only in `mesh`, so the user's own file no longer serves and
            // step 7 has to write one.
            convert = true;
        }
    }

    // 4. What the baker's own check asks.
    problem = GeometryProblem(mesh);
    if (!problem.empty()) {
        return fail(problem);
    }
    const std::string small = GeometryWarning(mesh);
    if (!small.empty()) {
        messages.push_back({true, shown + ": " + small});
    }

    // 5. The layout on the map.
    std::vector<UvPoint> uvs(mesh.texcoords.size());
    // The copy keeps the order of the mesh's coordinates, so `mesh.indices` addresses both arrays
    // alike.
    for (size_t i = 0; i < uvs.size(); i++) {
        uvs[i] = {mesh.texcoords[i].x, mesh.texcoords[i].y};
    }
    layout = AnalyseUvLayout(uvs, mesh.indices, kMapSize);
    const std::string set = "texture coordinate set " + std::to_string(uvSet);
    // Tested before step 6 makes the folder, so a layout that cannot be baked is refused without
    // one.
    if (layout.claimedTexels == 0) {
        return fail(set + " places no triangle over a texel centre of the " +
                    std::to_string(kMapSize) + "x" + std::to_string(kMapSize) +
                    " map: nothing to bake");
    }
    if (layout.claimedTwice > 0) {
        messages.push_back(
            {true, shown + ": " + set + ": " +
                       Plural((size_t)layout.claimedTwice, "texel is", "texels are") +
                       " claimed by more than one triangle (overlapping charts); each holds "
                       "one surface's light"});
    }
    if (layout.trianglesOutside > 0) {
        messages.push_back({true, shown + ": " + set + ": " +
                                      std::to_string(layout.trianglesOutside) + " of " +
                                      Plural(mesh.indices.size() / 3, "triangle", "triangles") +
                                      " reach outside the unit square; their parts outside "
                                      "get no texels"});
    }

    // 6. The textures, each once.
    if (convert && !MakeFolder(error)) {
        return false;
    }
    std::map<std::string, std::string> texturePaths; // by the model's name; empty: left out
    for (MeshMaterial& material : mesh.materials) {
        if (!material.hasTexture) {
            continue;
        }
        // This refers to the very field that the end of the loop overwrites, so the model's own
        // name must not be read from it after that assignment.
        const std::string& name = material.textureFilename;
        if (texturePaths.count(name) == 0) {
            std::string path, trouble;
            const auto embedded = imported.embedded.find(name);
            if (embedded != imported.embedded.end()) {
                trouble = TextureDecodeProblem(embedded->second.bytes);
                // The number is the count of textures looked up so far, so no two names clash. If
                // the first texture came from disk, an embedded PNG that follows becomes
                // texture-1.png.
                path = folder + "/texture-" + std::to_string(texturePaths.size()) + "." +
                       embedded->second.extension;
                if (trouble.empty() && !WriteFile(path, embedded->second.bytes.data(),
                                                  embedded->second.bytes.size())) {
                    path.clear();
                }
                if (!trouble.empty()) {
                    trouble = "(embedded in the model) " + trouble;
                }
            } else {
                const TextureLookup lookup = FindModelTexture(found, modelName, name);
                trouble = lookup.problem;
                std::error_code ignored;
                // The path is made absolute so that it holds whichever folder the written X file
                // is read from.
                path = fs::absolute(lookup.path, ignored).string();
            }
            if (!trouble.empty()) {
                messages.push_back({true, shown + ": texture '" + name + "': " + trouble});
                path.clear();
            }
            texturePaths[name] = UsableInXFile(path) ? path : "";
        }
        // Without conversion the loop serves only for its warnings: the paths found are dropped
        // and the mesh is not written.
        if (convert) {
            material.textureFilename = texturePaths[name];
            // A texture that was left out has an empty path here, which turns its material into
            // one without a texture.
            material.hasTexture = !material.textureFilename.empty();
        }
    }

    // 7. The file the baker loads.
    if (!convert) {
        // This is the name as given and not `found`, because the baker runs the media search
        // itself.
        bakeFile = modelName;
        return true;
    }
    const std::string stem = fs::path(found).stem().string();
    // "models/ship.obj" becomes ship.x in the private folder. A stem that is empty or holds a
    // quote becomes model.x.
    bakeFile = folder + "/" + (UsableInXFile(stem) && !stem.empty() ? stem : "model") + ".x";
    const std::string text = XFileText(mesh);
    // The length is tested again because UsableInXFile saw the stem alone, without the folder in
    // front of it.
    if (bakeFile.size() >= MAX_PATH || !WriteFile(bakeFile, text.data(), text.size())) {
        return fail("cannot write the converted model to '" + bakeFile + "'");
    }
    return true;
}
