// Whole bakes of models in the interchange formats by the batch tool, each
// measured against the ray-cast reference: the accuracy scenes written as
// glTF, GLB, OBJ, PLY, COLLADA, FBX and 3DS files by the tests' own writers
// (and the library's exporters), baked with --padding 4 --exr, the EXR file
// read back. The maps must meet the limits every accuracy scene meets
// (RMS <= 0.012, p99 <= 0.05), the coverage must be the EXR file's alpha,
// and the padding must fill the texels beside the charts.
//
// The glTF files place the scene by a parent node that doubles it, over
// vertices stored at half size (both exact in floats), so that the node
// transforms are part of what is measured. The OBJ and 3DS files carry no
// normals: the tool makes them (OBJ) or the library does from 3DS's
// smoothing groups.
#include "tests/accuracy/accuracy_judge.h"
#include "tests/bake/exr_reader.h"
#include "tests/bake/model_files.h"
#include "tests/bake/temp_folder.h"
#include "tests/bake/tool_runner.h"
#include "tests/reference/scene_geometry.h"

#include "platform/d3dx9/xfile/xfile_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace {

using namespace testmodels;

struct Format {
    const char* name;  // the test's name and the file's extension
    const char* scene; // the accuracy scene written in it
};

void PrintTo(const Format& format, std::ostream* out) {
    *out << format.name << " (" << format.scene << ")";
}

// The file `name` in `folder` holding `model` in the format of its extension.
bool WriteFormat(const Model& model, const TempFolder& folder, const std::string& name,
                 std::string* error) {
    const std::string extension = std::filesystem::path(name).extension().string();
    const std::string path = folder / name;
    Model halved = model;
    for (Mesh& mesh : halved) {
        for (float& p : mesh.positions) {
            p *= 0.5f;
        }
        mesh.parent = Scale(2.0f);
    }
    Model bare = model;
    for (Mesh& mesh : bare) {
        mesh.normals.clear();
    }
    if (extension == ".gltf" || extension == ".glb") {
        return WriteGltf(halved, path, extension == ".glb", false, error);
    }
    if (extension == ".obj") {
        return WriteObj(bare, path, error);
    }
    if (extension == ".ply") {
        return WritePly(model, path, error);
    }
    const std::string gltf = folder / "source.gltf";
    const std::string obj = folder / "source.obj";
    if (extension == ".3ds") {
        return WriteObj(bare, obj, error) && ExportWithAssimp(obj, "3ds", path, error);
    }
    // Without the doubling node: the library's FBX exporter leaves out the
    // transform of a scene's root node (seen with Assimp 5.2), and a glTF
    // scene of one node makes that node the root. The model tests place
    // meshes by nested nodes in these formats.
    return WriteGltf(model, gltf, false, false, error) &&
           ExportWithAssimp(gltf, extension == ".dae" ? "collada" : "fbxa", path, error);
}

// The maps of the EXR file as a bake's result.
bool ResultFromExr(const ExrChannels& exr, BakeResult* result, std::vector<float>* alpha) {
    const size_t texels = (size_t)exr.width * exr.height;
    const char* layers[3][3] = {{"R", "G", "B"},
                                {"position.X", "position.Y", "position.Z"},
                                {"normal.X", "normal.Y", "normal.Z"}};
    RgbImageF* images[3] = {&result->radiance, &result->position, &result->normal};
    for (int l = 0; l < 3; l++) {
        *images[l] = RgbImageF{exr.width, exr.height, std::vector<float>(texels * 3)};
        for (int c = 0; c < 3; c++) {
            const auto channel = exr.channels.find(layers[l][c]);
            if (channel == exr.channels.end()) {
                return false;
            }
            for (size_t i = 0; i < texels; i++) {
                images[l]->rgb[i * 3 + c] = channel->second[i];
            }
        }
    }
    const auto a = exr.channels.find("A");
    if (a == exr.channels.end()) {
        return false;
    }
    *alpha = a->second;
    return true;
}

class ImportedAccuracy : public testing::TestWithParam<Format> {};

TEST_P(ImportedAccuracy, TheToolsBakeMeetsTheReference) {
    const Format format = GetParam();
    scenes::AccuracyScene scene;
    std::string error;
    ASSERT_TRUE(scenes::MakeScene(format.scene, &scene, &error)) << error;
    rb::xfile::MeshData mesh;
    ASSERT_TRUE(rb::xfile::LoadMeshData(scene.xText.data(), scene.xText.size(), &mesh, &error));

    TempFolder folder;
    const std::string file = std::string("scene.") + format.name;
    ASSERT_TRUE(WriteFormat(FromMeshData(mesh), folder, file, &error)) << error;
    const ToolRun run =
        RunTool(folder, {"--model", file, "--effect", RB_SOURCE_DIR "/media/hlsl.fx", "--exr",
                         "maps.exr", "--padding", "4", "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::printf("%s: %s", file.c_str(), run.out.c_str());

    const ExrChannels exr = ReadExrFile(folder / "maps.exr");
    ASSERT_TRUE(exr.ok) << exr.error;
    BakeResult bake;
    std::vector<float> alpha;
    ASSERT_TRUE(ResultFromExr(exr, &bake, &alpha));

    // The reference over the scene's own triangles; 3DS's exporter turns
    // the model to its Z-up frame, (x, z, -y), and the reference with it.
    SceneGeometry geometry;
    ASSERT_TRUE(SceneGeometryFromBytes(scene.xText, &geometry, &error)) << error;
    if (std::string(format.name) == "3ds") {
        for (size_t i = 0; i < geometry.positions.size(); i += 3) {
            const float y = geometry.positions[i + 1];
            geometry.positions[i + 1] = geometry.positions[i + 2];
            geometry.positions[i + 2] = -y;
        }
    }
    const SkyReference reference(geometry);
    ASSERT_TRUE(reference.Ok()) << reference.Error();
    const TexelMap expected = reference.Map(bake.position, bake.normal);
    const SceneVerdict verdict = JudgeBake(scene, expected, bake);
    std::printf("%s: against the reference: %s\n", file.c_str(),
                FormatAccuracy(verdict.reference).c_str());
    for (const std::string& failure : verdict.failures) {
        ADD_FAILURE() << file << ": " << failure;
    }

    // Coverage as alpha; the first ring of padding holds the mean of the
    // covered texels around it.
    int covered = 0, ring = 0, wrong = 0;
    const int size = exr.width;
    auto isCovered = [&](int c, int r) {
        const float* n = &bake.normal.rgb[((size_t)r * size + c) * 3];
        return n[0] != 0.0f || n[1] != 0.0f || n[2] != 0.0f;
    };
    for (int r = 0; r < size; r++) {
        for (int c = 0; c < size; c++) {
            const size_t i = (size_t)r * size + c;
            ASSERT_EQ(alpha[i], isCovered(c, r) ? 1.0f : 0.0f) << c << ", " << r;
            if (isCovered(c, r)) {
                covered++;
                continue;
            }
            double sum = 0.0;
            int count = 0;
            for (int y = std::max(r - 1, 0); y <= std::min(r + 1, size - 1); y++) {
                for (int x = std::max(c - 1, 0); x <= std::min(c + 1, size - 1); x++) {
                    if (isCovered(x, y)) {
                        sum += bake.radiance.rgb[((size_t)y * size + x) * 3];
                        count++;
                    }
                }
            }
            if (count > 0) {
                ring++;
                wrong += std::fabs(bake.radiance.rgb[i * 3] - sum / count) > 1e-6;
            }
        }
    }
    EXPECT_GT(covered, 1000);
    EXPECT_GT(ring, 100);
    EXPECT_EQ(wrong, 0);
}

const Format kFormats[] = {
    {"gltf", "boxes"}, {"glb", "stairs"}, {"obj", "sphere"}, {"ply", "room"},
    {"dae", "boxes"},  {"fbx", "stairs"}, {"3ds", "sphere"},
};

INSTANTIATE_TEST_SUITE_P(Formats, ImportedAccuracy, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<Format>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
