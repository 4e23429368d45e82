// Whole bakes of every accuracy scene with the program's effect, each
// measured against the ray-cast reference (and the closed form where the
// scene has one). One test per scene, so that CTest runs them side by side.
#include "tests/accuracy/accuracy_judge.h"
#include "tests/accuracy/scene_bake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

// Registered by hand, one test per scene: SceneAccuracy.boxes, ...
class SceneAccuracy : public testing::Test {
public:
    explicit SceneAccuracy(std::string name) : name(std::move(name)) {}
    void TestBody() override;

private:
    std::string name;
};

void SceneAccuracy::TestBody() {
    scenes::AccuracyScene scene;
    std::string error;
    ASSERT_TRUE(scenes::MakeScene(name, &scene, &error)) << error;

    BakeResult bake;
    double seconds = 0.0;
    ASSERT_TRUE(BakeScene(scene.xText, RB_SOURCE_DIR "/media/hlsl.fx", &bake, &seconds, &error))
        << error;

    SceneGeometry geometry;
    ASSERT_TRUE(SceneGeometryFromBytes(scene.xText, &geometry, &error)) << error;
    const SkyReference reference(geometry);
    ASSERT_TRUE(reference.Ok()) << reference.Error();
    const TexelMap expected = reference.Map(bake.position, bake.normal);

    const SceneVerdict verdict = JudgeBake(scene, expected, bake);
    std::printf("%s: bake against the reference: %s (bake %.1f s)\n", name.c_str(),
                FormatAccuracy(verdict.reference).c_str(), seconds);
    if (scene.hasClosedForm) {
        std::printf("%s: floor against the closed form: %s\n", name.c_str(),
                    FormatAccuracy(verdict.closedForm).c_str());
    }
    for (const std::string& failure : verdict.failures) {
        ADD_FAILURE() << name << ": " << failure;
    }
}

// Test names take '_' for the scenes' '-', which a test filter would read
// as the start of its negative patterns.
const bool registered = [] {
    for (const std::string& scene : scenes::SceneNames()) {
        std::string testName = scene;
        std::replace(testName.begin(), testName.end(), '-', '_');
        testing::RegisterTest("SceneAccuracy", testName.c_str(), nullptr, nullptr, __FILE__,
                              __LINE__,
                              [scene]() -> testing::Test* { return new SceneAccuracy(scene); });
    }
    return true;
}();

} // namespace
