// Models in the common interchange formats, read through the Assimp library
// and flattened into one mesh as the X loader flattens an X file.
//
// Implements: every format the library reads (tested: glTF 2.0 and GLB, OBJ,
// FBX, COLLADA, PLY, 3DS), triangulated by the library and, where no mesh
// has more than one texture coordinate set, with identical vertices joined
// by it (its joining compares the first set only); points and lines left
// out. Every mesh placed by a node of
// the scene graph, once per placement, by the product of its nodes'
// transforms (normals by the inverse transpose of it; a mirroring placement
// has its faces turned, so that their winding still shows their front).
// One texture coordinate set, the lightmap layout: by default the second
// when every mesh has two or more (glTF's TEXCOORD_1), else the first. Texture
// coordinates come out as Direct3D reads them, v down from the top of the
// picture (the library's FlipUVs): an OBJ's chart at v = 0 lands in the
// bottom row of the map, a glTF's in the top row, each where its own format
// puts it. Each face's material (diffuse, specular and emissive colours,
// shininess, opacity) and its diffuse or base-colour texture, by the name
// the model gives it; a texture embedded in the file is handed over as the
// bytes of a picture file.
// Leaves out: animation, skinning and morph targets (the rest pose is
// baked), cameras and lights, vertex colours, every other texture set.
//
// Files are read through the loaders' own reader: a regular file of at most
// 512 MiB, opened without blocking, also for the files a model refers to (an
// OBJ's material library, a glTF's buffers).
//
// The library is not hardened against malformed files, so the tool runs it
// in a child process (ImportSceneIsolated): a crash there is a message about
// the model, not the end of the tool.
#pragma once

#include "platform/d3dx9/xfile/xfile_mesh.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ImportedScene {
    // Positions placed in the scene, normals (zero where a mesh has none),
    // the chosen texture coordinate set, faces with their materials.
    rb::xfile::MeshData mesh;
    int uvSet = 0;  // the set in `mesh.texcoords`
    int uvSets = 0; // the sets that every mesh has
    // Embedded textures by the name the materials use: a picture file's
    // bytes and its usual file name extension ("png", "jpg").
    struct Embedded {
        std::vector<uint8_t> bytes;
        std::string extension;
    };
    std::map<std::string, Embedded> embedded;
};

// Reads the model at `path` with the texture coordinate set `uvSet` (-1
// for the default). False with a message (without the file name) when the
// file cannot be read, holds no triangles, lacks the set or texture
// coordinates altogether, or is too large for the bake's loader.
bool ImportScene(const std::string& path, int uvSet, ImportedScene* scene, std::string* error);

// The same in a child process; the result comes back through a pipe. A
// child that does not come back whole is an error too.
bool ImportSceneIsolated(const std::string& path, int uvSet, ImportedScene* scene,
                         std::string* error);

// Whether the library reads files with the extension of `path`.
bool ImportableExtension(const std::string& path);
