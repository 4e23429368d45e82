// The measuring stick itself: the ray-cast reference against closed forms,
// the generated scenes' layout and files, the statistics, the float-map
// reader and the error picture.
//
// Sections:
//   closed forms   the view-factor formula, then the reference against it
//   reference      what does not depend on the scene: open sky, enclosure,
//                  threads, the ray offset
//   scenes         charts, gutters, the written files
//   statistics     CompareMaps and its line
//   files          the float-map reader, the error picture
#include "app/bake/map_images.h"
#include "platform/d3dx9/xfile/xfile_mesh.h"
#include "tests/reference/accuracy_stats.h"
#include "tests/reference/closed_form.h"
#include "tests/reference/error_image.h"
#include "tests/reference/pfm_file.h"
#include "tests/reference/scene_geometry.h"
#include "tests/reference/sky_reference.h"
#include "tests/reference/test_scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

scenes::AccuracyScene Scene(const std::string& name) {
    scenes::AccuracyScene scene;
    std::string error;
    EXPECT_TRUE(scenes::MakeScene(name, &scene, &error)) << error;
    return scene;
}

SceneGeometry Geometry(const std::string& xText) {
    SceneGeometry geometry;
    std::string error;
    EXPECT_TRUE(SceneGeometryFromBytes(xText, &geometry, &error)) << error;
    return geometry;
}

// The scenes the builder lays out (the gazebos are a file, the tilted ground
// is written by hand to reach beyond the map).
std::vector<std::string> GeneratedScenes() {
    std::vector<std::string> names;
    for (const std::string& name : scenes::SceneNames()) {
        if (name.rfind("gazebo", 0) != 0 && name != "tilted-ground") {
            names.push_back(name);
        }
    }
    return names;
}

// ---------------------------------------------------------------------------
// closed forms
// ---------------------------------------------------------------------------

TEST(ClosedForm, CornerRectangleAndItsSums) {
    // An endless quadrant sees a quarter of the cosine-weighted hemisphere;
    // the formula is symmetric in its sides and vanishes with either.
    EXPECT_NEAR(closed_form::CornerRectangle(1e7, 1e7), 0.25, 1e-6);
    EXPECT_DOUBLE_EQ(closed_form::CornerRectangle(0.7, 2.3),
                     closed_form::CornerRectangle(2.3, 0.7));
    EXPECT_EQ(closed_form::CornerRectangle(0.0, 3.0), 0.0);
    // A unit square at distance 1 straight above a corner: 0.1385 (the
    // tabulated value of the catalogues).
    EXPECT_NEAR(closed_form::CornerRectangle(1.0, 1.0), 0.13853, 1e-5);
    // A point below the middle of a rectangle sees four equal corners; a
    // point beside it the difference of two strips.
    EXPECT_NEAR(closed_form::ParallelRectangle(0, 0, -1, 1, -1, 1, 1),
                4 * closed_form::CornerRectangle(1, 1), 1e-12);
    EXPECT_NEAR(closed_form::ParallelRectangle(0, 0, 0, 1, -1, 1, 1),
                2 * closed_form::CornerRectangle(1, 1), 1e-12);
    EXPECT_NEAR(closed_form::ParallelRectangle(-1, 0, 1, 2, -1, 1, 1),
                2 * (closed_form::CornerRectangle(3, 1) - closed_form::CornerRectangle(2, 1)),
                1e-12);
    EXPECT_NEAR(closed_form::ParallelRectangle(0.3, -0.2, -1e8, 1e8, -1e8, 1e8, 0.5), 1.0, 1e-6);
}

// The reference at the floor texels of the two closed-form scenes, on the
// scene's own capture. Measured: mean |difference| 0.0005 (patch) and
// 0.0006 (open box), no bias, worst texel 0.003 in both.
TEST(SkyReference, AgreesWithTheClosedForms) {
    for (const char* name : {"patch", "open-box"}) {
        SCOPED_TRACE(name);
        const scenes::AccuracyScene scene = Scene(name);
        ASSERT_TRUE(scene.hasClosedForm);
        const SkyReference reference(Geometry(scene.xText));
        ASSERT_TRUE(reference.Ok()) << reference.Error();
        const RgbImageF& position = scene.built.position;
        const TexelMap map = reference.Map(position, scene.built.normal);
        TexelMap closed(map.width, map.height);
        const Chart& floor = scene.floorChart;
        for (int row = floor.row; row < floor.row + floor.height; row++) {
            for (int column = floor.column; column < floor.column + floor.width; column++) {
                const float* p = &position.rgb[((size_t)row * map.width + column) * 3];
                closed.At(column, row) = (float)scene.closedForm(p[0], p[2]);
            }
        }
        const AccuracyStats stats = CompareMaps(map, closed);
        std::printf("%s: reference against the closed form: %s\n", name,
                    FormatAccuracy(stats).c_str());
        EXPECT_EQ(stats.texels, floor.width * floor.height);
        EXPECT_LE(stats.meanAbs, 0.003);
        EXPECT_LE(std::fabs(stats.mean), 0.001);
        EXPECT_LE(stats.maxAbs, 0.015);
    }
}

// ---------------------------------------------------------------------------
// reference
// ---------------------------------------------------------------------------

// A capture of `count` texels in row 0 with the given points and normals.
struct Capture {
    RgbImageF position, normal;
    explicit Capture(int count)
        : position{count, 1, std::vector<float>((size_t)count * 3)},
          normal{count, 1, std::vector<float>((size_t)count * 3)} {}
    void Set(int texel, const float p[3], const float n[3]) {
        std::copy(p, p + 3, &position.rgb[texel * 3]);
        std::copy(n, n + 3, &normal.rgb[texel * 3]);
    }
};

TEST(SkyReference, OpenSkyEnclosureAndUncoveredTexels) {
    // A unit cube of outward faces (double-sided to the rays) over nothing.
    scenes::SceneBuilder builder;
    builder.AddBox({0, 0, 0}, {1, 1, 1}, true, 1.0);
    scenes::BuiltScene cube;
    std::string error;
    ASSERT_TRUE(builder.Build(&cube, &error)) << error;
    const SkyReference reference(Geometry(cube.xText));
    ASSERT_TRUE(reference.Ok()) << reference.Error();

    Capture capture(4);
    const float top[3] = {0.3f, 1.0f, 0.6f}, up[3] = {0, 2.5f, 0}; // the normal is normalised
    const float inside[3] = {0.5f, 0.5f, 0.5f}, side[3] = {0.6f, -0.8f, 0};
    const float under[3] = {0.5f, 0.0f, 0.5f}, down[3] = {0, -1, 0};
    capture.Set(0, top, up);
    capture.Set(1, inside, side);
    capture.Set(3, under, down);
    const TexelMap map = reference.Map(capture.position, capture.normal);
    EXPECT_EQ(map.At(0, 0), 1.0f); // the top face sees the whole sky
    EXPECT_EQ(map.At(1, 0), 0.0f); // nothing leaves the inside
    EXPECT_FALSE(map.Has(2, 0));   // no normal: not covered
    EXPECT_EQ(map.At(3, 0), 1.0f); // the bottom face looks down into nothing
}

TEST(SkyReference, ResultsDoNotDependOnThreadsAndRepeat) {
    const scenes::AccuracyScene scene = Scene("boxes");
    const SkyReference reference(Geometry(scene.xText));
    ASSERT_TRUE(reference.Ok());
    const TexelMap one = reference.Map(scene.built.position, scene.built.normal, 64, 1);
    const TexelMap many = reference.Map(scene.built.position, scene.built.normal, 64, 7);
    const TexelMap again = reference.Map(scene.built.position, scene.built.normal, 64, 7);
    int compared = 0;
    for (size_t i = 0; i < one.values.size(); i++) {
        if (one.Has((int)i % one.width, (int)i / one.width)) {
            compared++;
            ASSERT_EQ(one.values[i], many.values[i]) << i;
            ASSERT_EQ(many.values[i], again.values[i]) << i;
        } else {
            ASSERT_TRUE(std::isnan(many.values[i])) << i;
        }
    }
    EXPECT_GT(compared, 30000);
}

// No texel centre of a generated scene lies on another face: one that falls
// exactly on a box's side would read 0 or 1 by the rounding of its ray
// origins, with no right answer to compare with. The scenes' odd
// dimensions keep every centre clear of the other faces' planes.
TEST(Scenes, NoTexelCentreLiesOnAnotherFace) {
    for (const std::string& name : GeneratedScenes()) {
        SCOPED_TRACE(name);
        const scenes::AccuracyScene scene = Scene(name);
        const scenes::BuiltScene& built = scene.built;
        int onOthers = 0;
        for (int texel = 0; texel < scenes::kMapSize * scenes::kMapSize; texel++) {
            const int owner = built.owner[texel];
            if (owner < 0) {
                continue;
            }
            const float* q = &built.position.rgb[texel * 3];
            const scenes::Vec3 p{q[0], q[1], q[2]};
            for (size_t f = 0; f < built.faces.size(); f++) {
                const scenes::Face& face = built.faces[f];
                // A face in the same plane (the other side of a two-sided
                // face, the other half of a floor) blocks no ray.
                const bool coplanar =
                    std::fabs(scenes::Dot(face.normal, built.faces[owner].normal)) > 0.9999;
                if ((int)f == owner || coplanar || face.corners.empty() ||
                    std::fabs(scenes::Dot(p - face.corners[0], face.normal)) > 1e-6) {
                    continue;
                }
                bool inside = true;
                for (size_t i = 0; i < face.corners.size(); i++) {
                    const scenes::Vec3 a = face.corners[i];
                    const scenes::Vec3 b = face.corners[(i + 1) % face.corners.size()];
                    const scenes::Vec3 c = face.corners[(i + 2) % face.corners.size()];
                    // p on the same side of edge ab as the polygon's next corner.
                    const double side = scenes::Dot(scenes::Cross(b - a, p - a), face.normal);
                    const double polygon = scenes::Dot(scenes::Cross(b - a, c - a), face.normal);
                    inside &= side * (polygon > 0 ? 1 : -1) > -1e-4;
                }
                if (inside) {
                    onOthers++;
                    ADD_FAILURE() << "texel (" << texel % scenes::kMapSize << ", "
                                  << texel / scenes::kMapSize << ") of surface " << owner
                                  << " lies on surface " << f;
                }
            }
        }
        EXPECT_EQ(onOthers, 0);
    }
}

TEST(SkyReference, BadModels) {
    SceneGeometry geometry;
    std::string error;
    EXPECT_FALSE(LoadSceneGeometry("/nonexistent/model.x", &geometry, &error));
    EXPECT_EQ(error, "cannot open '/nonexistent/model.x'");
    EXPECT_FALSE(SceneGeometryFromBytes("xof 0303txt 0032\nMesh {\n 8;\n 1.0;", &geometry, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(SceneGeometryFromBytes("xof 0303txt 0032\n", &geometry, &error));
    EXPECT_EQ(error, "the file holds no mesh");
    const SkyReference empty{SceneGeometry{}};
    EXPECT_FALSE(empty.Ok());
    EXPECT_EQ(empty.Error(), "the model holds no triangle");
}

// ---------------------------------------------------------------------------
// scenes
// ---------------------------------------------------------------------------

TEST(Scenes, ChartsLieOnTheMapWithGutters) {
    for (const std::string& name : GeneratedScenes()) {
        SCOPED_TRACE(name);
        const scenes::AccuracyScene scene = Scene(name);
        const std::vector<Chart>& charts = scene.built.charts;
        ASSERT_FALSE(charts.empty());
        for (size_t i = 0; i < charts.size(); i++) {
            const Chart& a = charts[i];
            EXPECT_GE(a.column, scenes::kGutter);
            EXPECT_GE(a.row, scenes::kGutter);
            EXPECT_LE(a.column + a.width + scenes::kGutter, scenes::kMapSize);
            EXPECT_LE(a.row + a.height + scenes::kGutter, scenes::kMapSize);
            for (size_t j = 0; j < i; j++) {
                const Chart& b = charts[j];
                const bool apart = a.column >= b.column + b.width + scenes::kGutter ||
                                   b.column >= a.column + a.width + scenes::kGutter ||
                                   a.row >= b.row + b.height + scenes::kGutter ||
                                   b.row >= a.row + a.height + scenes::kGutter;
                EXPECT_TRUE(apart) << "charts " << j << " and " << i;
            }
        }
        // Most of the map is used.
        int covered = 0;
        for (size_t t = 0; t < (size_t)scenes::kMapSize * scenes::kMapSize; t++) {
            covered += IsCovered(scene.built.normal, t);
        }
        EXPECT_GT(covered, scenes::kMapSize * scenes::kMapSize / 3);
    }
}

TEST(Scenes, FilesLoadWithUnitNormalsAndOneMaterial) {
    for (const std::string& name : scenes::SceneNames()) {
        SCOPED_TRACE(name);
        const scenes::AccuracyScene scene = Scene(name);
        rb::xfile::MeshData mesh;
        std::string error;
        ASSERT_TRUE(rb::xfile::LoadMeshData(scene.xText.data(), scene.xText.size(), &mesh, &error))
            << error;
        EXPECT_EQ(mesh.materials.size(), 1u);
        EXPECT_FALSE(mesh.materials[0].hasTexture);
        ASSERT_EQ(mesh.normals.size(), mesh.positions.size());
        ASSERT_EQ(mesh.texcoords.size(), mesh.positions.size());
        for (uint32_t i : mesh.indices) {
            const D3DXVECTOR3& n = mesh.normals[i];
            ASSERT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0, 1e-3) << i;
            if (name == "tilted-ground") {
                continue; // its ground's corners lie far beyond the map
            }
            for (float c : {mesh.texcoords[i].x, mesh.texcoords[i].y}) {
                ASSERT_GE(c, 0.0f) << i;
                ASSERT_LE(c, 1.0f) << i;
            }
        }
    }
    // The larger gazebo is the same model, ten times the size.
    const SceneGeometry small = Geometry(Scene("gazebo").xText);
    const SceneGeometry large = Geometry(Scene("gazebo-x10").xText);
    ASSERT_EQ(small.positions.size(), large.positions.size());
    EXPECT_EQ(small.indices, large.indices);
    for (size_t i = 0; i < small.positions.size(); i++) {
        ASSERT_NEAR(large.positions[i], 10 * small.positions[i], 1e-4) << i;
    }
    scenes::AccuracyScene none;
    std::string error;
    EXPECT_FALSE(scenes::MakeScene("castle", &none, &error));
    EXPECT_EQ(error, "no scene named 'castle'");
}

// The generated faces front the side their normal names: the triangles'
// clockwise winding in the file's left-handed frame agrees with the normals,
// and a flat face's normal is at right angles to it.
TEST(Scenes, TrianglesFaceTheirNormals) {
    std::vector<std::string> names = GeneratedScenes();
    names.push_back("tilted-ground");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const scenes::AccuracyScene scene = Scene(name);
        rb::xfile::MeshData mesh;
        std::string error;
        ASSERT_TRUE(rb::xfile::LoadMeshData(scene.xText.data(), scene.xText.size(), &mesh, &error));
        for (size_t t = 0; t < mesh.indices.size(); t += 3) {
            const D3DXVECTOR3 &a = mesh.positions[mesh.indices[t]],
                              &b = mesh.positions[mesh.indices[t + 1]],
                              &c = mesh.positions[mesh.indices[t + 2]];
            const scenes::Vec3 w =
                scenes::Cross({b.x - a.x, b.y - a.y, b.z - a.z}, {c.x - a.x, c.y - a.y, c.z - a.z});
            const D3DXVECTOR3& n = mesh.normals[mesh.indices[t]];
            const scenes::Vec3 normal{n.x, n.y, n.z};
            ASSERT_LT(scenes::Dot(w, normal), 0.0) << "triangle " << t / 3;
            // A flat face's normal is its plane's.
            const D3DXVECTOR3 &nb = mesh.normals[mesh.indices[t + 1]],
                              &nc = mesh.normals[mesh.indices[t + 2]];
            if (n == nb && n == nc) {
                ASSERT_LT(scenes::Dot(scenes::Normalize(w), normal), -0.9999)
                    << "triangle " << t / 3;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// statistics
// ---------------------------------------------------------------------------

TEST(AccuracyStats, OverTheTexelsBothMapsHave) {
    // 200 texels in a row; texel 5 has no expected value, texel 7 no baked one.
    TexelMap baked(200, 1), expected(200, 1);
    for (int i = 0; i < 200; i++) {
        expected.At(i, 0) = 0.5f;
        baked.At(i, 0) = 0.5f + (i < 100 ? 0.01f : -0.01f);
    }
    baked.At(150, 0) = 0.5f - 0.3f; // the worst
    baked.At(20, 0) = 0.5f + 0.2f;  // the second worst
    expected.At(5, 0) = std::nanf("");
    baked.At(7, 0) = std::nanf("");
    baked.At(9, 0) = 0.0f; // but excluded together with ...
    expected.At(9, 0) = std::nanf("");

    const AccuracyStats s = CompareMaps(baked, expected);
    EXPECT_EQ(s.texels, 197);
    // 97 texels at +0.01 besides texel 20, 99 at -0.01 besides texel 150.
    const double sum = 96 * 0.01 - 99 * 0.01 + 0.2 - 0.3;
    EXPECT_NEAR(s.mean, sum / 197, 1e-6);
    EXPECT_NEAR(s.meanAbs, (195 * 0.01 + 0.5) / 197, 1e-6);
    EXPECT_NEAR(s.rms, std::sqrt((195 * 1e-4 + 0.04 + 0.09) / 197), 1e-6);
    // The 99th percentile of 197 errors is the 196th smallest: 0.2.
    EXPECT_NEAR(s.p99, 0.2, 1e-6);
    EXPECT_NEAR(s.maxAbs, 0.3, 1e-6);
    EXPECT_EQ(s.maxColumn, 150);
    EXPECT_EQ(s.maxRow, 0);
    EXPECT_EQ(FormatAccuracy(s).substr(0, 11), "texels 197 ");

    const AccuracyStats none = CompareMaps(TexelMap(3, 3), TexelMap(3, 3));
    EXPECT_EQ(none.texels, 0);
    EXPECT_EQ(FormatAccuracy(none), "texels 0  rms 0.0000  mean +0.0000  mean|e| 0.0000  p99 "
                                    "0.0000  max 0.0000 at (-1, -1)");
}

// ---------------------------------------------------------------------------
// files
// ---------------------------------------------------------------------------

TEST(PfmFile, ReadsWhatTheBakeWritesAndRejectsOtherFiles) {
    RgbImageF image{3, 2, {}};
    for (int i = 0; i < 18; i++) {
        image.rgb.push_back(0.25f * i - 1.0f);
    }
    const std::vector<uint8_t> encoded = EncodePfm(image);
    const std::string bytes(encoded.begin(), encoded.end());
    RgbImageF read;
    std::string error;
    ASSERT_TRUE(DecodePfmBytes(bytes, "m.pfm", &read, &error)) << error;
    EXPECT_EQ(read.width, 3);
    EXPECT_EQ(read.height, 2);
    EXPECT_EQ(read.rgb, image.rgb); // rows top down again

    const std::string body = bytes.substr(bytes.find("-1.0\n") + 5);
    struct Case {
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"Pf\n3 2\n-1.0\n" + body, "'m.pfm' is not a three-channel portable float map"},
        {"", "'m.pfm' is not a three-channel portable float map"},
        {"PF\n3 x\n-1.0\n" + body, "'m.pfm' has a broken header"},
        {"PF\n3 0\n-1.0\n", "'m.pfm' has a broken header"},
        {"PF\n3 2\n", "'m.pfm' has a broken header"},
        {"PF\n3 2\n1.0\n" + body, "'m.pfm' is not little-endian (scale 1.0)"},
        {"PF\n3 2\n-1.0\n" + body.substr(1),
         "'m.pfm' holds 71 bytes of data, not the 72 of a 3x2 map"},
        {"PF\n3000000 2000000\n-1.0\n", "'m.pfm' has a broken header"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(DecodePfmBytes(c.bytes, "m.pfm", &read, &error)) << c.message;
        EXPECT_EQ(error, c.message);
    }
    EXPECT_FALSE(ReadPfm("/nonexistent/m.pfm", &read, &error));
    EXPECT_EQ(error, "cannot open '/nonexistent/m.pfm'");
}

TEST(ErrorImage, RedTooBrightBlueTooDarkGreyUncovered) {
    TexelMap baked(4, 1), expected(4, 1);
    const float b[4] = {0.6f, 0.45f, 0.0f, 0.3f}, e[4] = {0.5f, 0.5f, 0.0f, 0.3f};
    for (int i = 0; i < 4; i++) {
        baked.At(i, 0) = b[i];
        expected.At(i, 0) = e[i];
    }
    expected.At(2, 0) = std::nanf("");
    const RgbImage8 image = ErrorImage(baked, expected, 0.1);
    const std::vector<uint8_t> want = {255, 0, 0, 0, 0, 128, 128, 128, 128, 0, 0, 0};
    EXPECT_EQ(image.rgb, want);
}

} // namespace
