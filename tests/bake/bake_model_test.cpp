// The model made ready for the baker: every format loaded as the scene it
// holds, the texture coordinate set chosen, normals made where missing,
// textures found or warned about, and every refusal with its message.
//
// Sections:
//   helpers    a folder with the test model in a format, the prepared file
//   formats    each format against the triangles it must give
//   sets       the default set, a set asked for, a set that is missing
//   normals    made for glTF, OBJ and X files without
//   textures   beside the model, embedded, missing, broken
//   refusals   what cannot be baked, and the layout's warnings
#include "app/bake/bake_model.h"

#include "app/bake/map_images.h"
#include "app/bake/scene_import.h"
#include "app/bake/xfile_text.h"
#include "platform/d3dx9/xfile/xfile_load.h"
#include "tests/bake/model_files.h"
#include "tests/bake/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

using testing::HasSubstr;
using testing::StartsWith;
using namespace testmodels;

// ---------------------------------------------------------------------------
// helpers
// ---------------------------------------------------------------------------

// A small valid PNG.
std::string PngText() {
    RgbImage8 image{4, 4, std::vector<uint8_t>(4 * 4 * 3, 0x60)};
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(EncodePng(image, &bytes, &error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

// The mesh the baker would load from the prepared model.
rb::xfile::MeshData BakedMesh(const PreparedModel& model) {
    const std::vector<uint8_t> bytes = ReadBytes(model.BakeFile());
    rb::xfile::MeshData mesh;
    std::string error;
    EXPECT_TRUE(rb::xfile::LoadMeshData(bytes.data(), bytes.size(), &mesh, &error)) << error;
    return mesh;
}

std::vector<std::string> Texts(const PreparedModel& model) {
    std::vector<std::string> texts;
    for (const ModelMessage& message : model.Messages()) {
        texts.push_back(std::string(message.warning ? "warning: " : "note: ") + message.text);
    }
    return texts;
}

// Writes `model` as `name` in `folder` with the writer for its extension.
bool WriteModel(const Model& model, const TempFolder& folder, const std::string& name,
                std::string* error) {
    const std::string path = folder / name;
    const std::string extension = std::filesystem::path(name).extension().string();
    if (extension == ".gltf" || extension == ".glb") {
        return WriteGltf(model, path, extension == ".glb", extension == ".glb", error);
    }
    if (extension == ".obj") {
        return WriteObj(Flattened(model, 1), path, error);
    }
    if (extension == ".ply") {
        return WritePly(Flattened(model, 1), path, error);
    }
    // The rest through the library's exporters: COLLADA and FBX from the
    // glTF (both sets, the nodes), 3DS from the OBJ (one set).
    const bool fromObj = extension == ".3ds";
    const std::string source = folder / (fromObj ? "source.obj" : "source.gltf");
    const bool written = fromObj ? WriteObj(Flattened(model, 1), source, error)
                                 : WriteGltf(model, source, false, false, error);
    // FBX as text: the library cannot read back its own binary FBX files
    // (seen with Assimp 5.2: "block offset is out of range").
    const char* format = extension == ".dae" ? "collada" : extension == ".fbx" ? "fbxa" : "3ds";
    return written && ExportWithAssimp(source, format, path, error);
}

// ---------------------------------------------------------------------------
// formats
// ---------------------------------------------------------------------------

TEST(BakeModel, EveryFormatGivesTheScenesTriangles) {
    struct Case {
        std::string name;
        int set;       // the set the file's default brings to the map, of the model's two
        bool textured; // the format names textures
        // 3DS: the exporter turns the model to 3DS's Z-up frame, (x, z, -y),
        // and the file keeps no normals: the importer smooths over its
        // smoothing groups, which the exporter leaves as one.
        bool zUp = false;
    };
    const Case cases[] = {
        {"scene.gltf", 1, true},      {"scene.glb", 1, true}, {"scene.obj", 1, true},
        {"scene.ply", 1, false},      {"scene.dae", 1, true}, {"scene.fbx", 1, true},
        {"scene.3ds", 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteText(folder / "floor.png", PngText());
        const Model model = FloorBoxAndPanel("floor.png");
        std::string error;
        ASSERT_TRUE(WriteModel(model, folder, c.name, &error)) << error;

        PreparedModel prepared;
        ASSERT_TRUE(prepared.Prepare(folder / c.name, -1, false, &error)) << error;
        EXPECT_TRUE(prepared.Converted());
        EXPECT_THAT(prepared.BakeFile(), StartsWith(std::filesystem::temp_directory_path()));
        EXPECT_EQ(Texts(prepared), std::vector<std::string>{});
        const rb::xfile::MeshData mesh = BakedMesh(prepared);
        std::vector<Triangle> expected = ExpectedTriangles(model, c.set);
        if (c.zUp) {
            for (Triangle& t : expected) {
                for (auto& p : t.p) {
                    p = {p[0], p[2], -p[1]};
                }
            }
        }
        EXPECT_EQ(CompareTriangles(expected, mesh, 2e-5, !c.zUp), "");
        // The floor's texture, by the path where it was found.
        ASSERT_FALSE(mesh.materials.empty());
        bool textured = false;
        for (const auto& material : mesh.materials) {
            textured |= material.hasTexture &&
                        (material.textureFilename == folder / "floor.png" ||
                         material.textureFilename.find("/texture-") != std::string::npos);
        }
        EXPECT_EQ(textured, c.textured);
        // The whole layout is claimed once.
        EXPECT_EQ(prepared.Layout().claimedTwice, 0);
        EXPECT_GT(prepared.Layout().claimedTexels, 0);
    }
}

// An X file the baker can load as it is goes to it unchanged.
TEST(BakeModel, AnXFileWithNormalsAndMaterialsIsBakedAsItIs) {
    TempFolder folder;
    rb::xfile::MeshData mesh;
    const Model model = Flattened(FloorBoxAndPanel(), 1);
    // Through the glTF writer and the importer, the easiest way to a mesh.
    std::string error;
    ASSERT_TRUE(WriteGltf(model, folder / "in.gltf", false, false, &error)) << error;
    ImportedScene scene;
    ASSERT_TRUE(ImportScene(folder / "in.gltf", -1, &scene, &error)) << error;
    WriteText(folder / "scene.x", XFileText(scene.mesh));

    PreparedModel prepared;
    ASSERT_TRUE(prepared.Prepare(folder / "scene.x", -1, false, &error)) << error;
    EXPECT_FALSE(prepared.Converted());
    EXPECT_EQ(prepared.BakeFile(), folder / "scene.x");
    EXPECT_EQ(Texts(prepared), std::vector<std::string>{});

    PreparedModel otherSet;
    EXPECT_FALSE(otherSet.Prepare(folder / "scene.x", 1, false, &error));
    EXPECT_EQ(error, folder / "scene.x" + ": no texture coordinate set 1: the model has 1 (set 0)");
}

TEST(BakeModel, TheImportInAChildProcessGivesTheSameMesh) {
    TempFolder folder;
    std::string error;
    ASSERT_TRUE(WriteGltf(FloorBoxAndPanel(), folder / "scene.gltf", false, false, &error));
    ImportedScene here, there;
    ASSERT_TRUE(ImportScene(folder / "scene.gltf", 0, &here, &error)) << error;
    ASSERT_TRUE(ImportSceneIsolated(folder / "scene.gltf", 0, &there, &error)) << error;
    EXPECT_EQ(XFileText(here.mesh), XFileText(there.mesh));
    EXPECT_EQ(there.uvSet, 0);
    EXPECT_EQ(there.uvSets, 2);
    // A refusal comes back as the same message.
    EXPECT_FALSE(ImportSceneIsolated(folder / "scene.gltf", 5, &there, &error));
    EXPECT_EQ(error, "no texture coordinate set 5: the model has 2 (sets 0 and 1)");
}

// ---------------------------------------------------------------------------
// sets
// ---------------------------------------------------------------------------

TEST(BakeModel, TheLayoutSetIsTheSecondWhenEveryMeshHasTwo) {
    TempFolder folder;
    std::string error;
    const Model model = FloorBoxAndPanel();
    ASSERT_TRUE(WriteGltf(model, folder / "two.gltf", false, false, &error)) << error;
    Model mixed = model;
    mixed[2].uvSets.resize(1);
    ASSERT_TRUE(WriteGltf(mixed, folder / "mixed.gltf", false, false, &error)) << error;

    struct Case {
        std::string file;
        int asked;
        int chosen;
    };
    for (const Case& c : {Case{"two.gltf", -1, 1}, Case{"two.gltf", 1, 1}, Case{"two.gltf", 0, 0},
                          Case{"mixed.gltf", -1, 0}, Case{"mixed.gltf", 0, 0}}) {
        SCOPED_TRACE(c.file + " set " + std::to_string(c.asked));
        PreparedModel prepared;
        ASSERT_TRUE(prepared.Prepare(folder / c.file, c.asked, false, &error)) << error;
        EXPECT_EQ(prepared.UvSet(), c.chosen);
        EXPECT_EQ(
            CompareTriangles(ExpectedTriangles(model, c.chosen), BakedMesh(prepared), 2e-5, false),
            "");
    }

    struct Refusal {
        std::string file;
        int asked;
        std::string message;
    };
    for (const Refusal& c :
         {Refusal{"two.gltf", 2, "no texture coordinate set 2: the model has 2 (sets 0 and 1)"},
          Refusal{"mixed.gltf", 1,
                  "no texture coordinate set 1 in mesh 'panel', which has 1 (set 0)"}}) {
        PreparedModel prepared;
        EXPECT_FALSE(prepared.Prepare(folder / c.file, c.asked, false, &error));
        EXPECT_EQ(error, folder / c.file + ": " + c.message);
    }
}

// ---------------------------------------------------------------------------
// normals
// ---------------------------------------------------------------------------

Model WithoutNormals(Model model) {
    for (Mesh& mesh : model) {
        mesh.normals.clear();
    }
    return model;
}

TEST(BakeModel, NormalsAreMadeForModelsWithoutThem) {
    const Model model = WithoutNormals(FloorBoxAndPanel());
    TempFolder folder;
    std::string error;
    ASSERT_TRUE(WriteGltf(model, folder / "scene.gltf", false, false, &error)) << error;
    ASSERT_TRUE(WriteObj(Flattened(model, 1), folder / "scene.obj", &error)) << error;
    // An X file without MeshNormals, from the imported OBJ.
    ImportedScene scene;
    ASSERT_TRUE(ImportScene(folder / "scene.obj", -1, &scene, &error)) << error;
    scene.mesh.normals.clear();
    scene.mesh.fvf &= ~(DWORD)D3DFVF_NORMAL;
    WriteText(folder / "scene.x", XFileText(scene.mesh));
    // And one whose last mesh alone has none: its faces get them.
    Model partly = FloorBoxAndPanel();
    partly[2].normals.clear();
    ASSERT_TRUE(WriteGltf(partly, folder / "partly.gltf", false, false, &error)) << error;

    struct Case {
        std::string file;
        int set;
        std::string note;
    };
    const std::string how = "made from the faces, smooth where they meet at less than 60 degrees";
    for (const Case& c :
         {Case{"scene.gltf", 1, "the model has no normals; they are " + how},
          Case{"scene.obj", 1, "the model has no normals; they are " + how},
          Case{"scene.x", 1, "the model has no normals; they are " + how},
          Case{"partly.gltf", 1, "2 triangles of 14 have no normals; theirs are " + how}}) {
        SCOPED_TRACE(c.file);
        PreparedModel prepared;
        ASSERT_TRUE(prepared.Prepare(folder / c.file, -1, false, &error)) << error;
        EXPECT_TRUE(prepared.Converted());
        EXPECT_EQ(Texts(prepared),
                  std::vector<std::string>{"note: " + folder / c.file + ": " + c.note});
        EXPECT_EQ(CompareTriangles(ExpectedTriangles(FloorBoxAndPanel(), c.set),
                                   BakedMesh(prepared), 2e-5, true),
                  "");
    }
}

// ---------------------------------------------------------------------------
// textures
// ---------------------------------------------------------------------------

TEST(BakeModel, TexturesAreFoundBesideTheModelOrWarnedAbout) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "models");
    WriteText(folder / "models/good.png", PngText());
    const std::string cut = PngText().substr(0, 40);
    WriteText(folder / "models/cut.png", cut);
    std::string error;

    struct Case {
        std::string texture;
        bool glb; // embedded in a .glb
        std::string warning;
    };
    const std::string beside =
        "(looked beside the model in '" + folder / "models" + "', in the current folder)";
    const Case cases[] = {
        {"good.png", false, ""},
        {"good.png", true, ""},
        {"C:\\textures\\good.png", false, ""}, // a Windows path: the bare name beside the model
        {"absent.png", false, "texture 'absent.png': no such file " + beside},
        {"cut.png", false, "texture 'cut.png': PNG: "},
        {"cut.png", true, "texture '*0': (embedded in the model) PNG: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texture + (c.glb ? " embedded" : ""));
        const std::string name = std::string("models/scene") + (c.glb ? ".glb" : ".gltf");
        ASSERT_TRUE(WriteGltf(FloorBoxAndPanel(c.texture), folder / name, c.glb, c.glb, &error))
            << error;
        PreparedModel prepared;
        ASSERT_TRUE(prepared.Prepare(folder / name, -1, false, &error)) << error;
        const rb::xfile::MeshData mesh = BakedMesh(prepared);
        if (c.warning.empty()) {
            EXPECT_EQ(Texts(prepared), std::vector<std::string>{});
            ASSERT_TRUE(mesh.materials[0].hasTexture);
            // The baker finds it by the name written.
            EXPECT_EQ(ReadText(mesh.materials[0].textureFilename), PngText());
        } else {
            ASSERT_EQ(prepared.Messages().size(), 1u);
            EXPECT_TRUE(prepared.Messages()[0].warning);
            EXPECT_THAT(prepared.Messages()[0].text, StartsWith(folder / name + ": " + c.warning));
            EXPECT_FALSE(mesh.materials[0].hasTexture);
        }
    }
}

// ---------------------------------------------------------------------------
// refusals
// ---------------------------------------------------------------------------

TEST(BakeModel, WhatCannotBeBakedIsRefusedWithOneMessage) {
    TempFolder folder;
    std::string error;
    Model outside = Flattened(FloorBoxAndPanel(), 1);
    for (Mesh& mesh : outside) {
        for (float& uv : mesh.uvSets[0]) {
            uv += 3.0f;
        }
    }
    ASSERT_TRUE(WriteObj(outside, folder / "outside.obj", &error)) << error;
    WriteText(folder / "no-uv.obj", "v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n");
    WriteText(folder / "points.obj", "v 0 0 0\nv 1 0 0\np 1 2\n");
    WriteText(folder / "broken.gltf", "{\"asset\":{\"version\":\"2.0\"},\"meshes\":[");
    WriteText(folder / "garbage.fbx", std::string(300, 'z'));
    WriteText(folder / "scene.abc", "whatever");
    WriteText(folder / "missing-bin.gltf",
              "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"uri\":\"absent.bin\","
              "\"byteLength\":12}]}");

    struct Case {
        std::string file;
        std::string message; // after "FILE: "
    };
    const Case cases[] = {
        {"outside.obj", "texture coordinate set 0 places no triangle over a texel centre of "
                        "the 256x256 map: nothing to bake"},
        {"no-uv.obj", "mesh 'defaultobject' has no texture coordinates: they place each surface "
                      "on the map"},
        {"points.obj", "the model holds no triangles (points and lines are not baked)"},
        {"broken.gltf", "cannot read the model ("},
        {"garbage.fbx", "cannot read the model ("},
        {"missing-bin.gltf", "cannot read the model ("},
        {"scene.abc", "not a model format the tool reads (X files, and through the Assimp "
                      "library glTF, GLB, OBJ, FBX, COLLADA, PLY, 3DS and more)"},
        {"absent.gltf", "no such file (looked in the current folder)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        PreparedModel prepared;
        EXPECT_FALSE(prepared.Prepare(folder / c.file, -1, true, &error));
        EXPECT_THAT(error, StartsWith(folder / c.file + ": " + c.message));
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(BakeModel, OverlapsAndTrianglesOutsideTheSquareAreWarnings) {
    TempFolder folder;
    std::string error;
    Model model = FloorBoxAndPanel();
    // The panel's lightmap chart half outside the square.
    for (size_t i = 1; i < model[2].uvSets[1].size(); i += 2) {
        model[2].uvSets[1][i] += 0.1f;
    }
    ASSERT_TRUE(WriteGltf(model, folder / "scene.gltf", false, false, &error)) << error;
    PreparedModel lightmap, textureSet;
    ASSERT_TRUE(lightmap.Prepare(folder / "scene.gltf", -1, false, &error)) << error;
    ASSERT_TRUE(textureSet.Prepare(folder / "scene.gltf", 0, false, &error)) << error;

    const std::string name = folder / "scene.gltf";
    EXPECT_EQ(Texts(lightmap),
              std::vector<std::string>{"warning: " + name +
                                       ": texture coordinate set 1: 2 of 14 triangles reach "
                                       "outside the unit square; their parts outside get no "
                                       "texels"});
    // Set 0 tiles its texture over every face: all the faces on one square.
    ASSERT_EQ(textureSet.Messages().size(), 1u);
    EXPECT_EQ(textureSet.Layout().claimedTwice, 256 * 256);
    EXPECT_EQ(textureSet.Messages()[0].text,
              name + ": texture coordinate set 0: 65536 texels are claimed by more than one "
                     "triangle (overlapping charts); each holds one surface's light");
}

} // namespace
