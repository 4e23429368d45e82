// The accuracy test's own judgement, on bakes made by hand from the
// reference: the reference itself passes, a bake off by the amounts the
// limits are about fails, and for the right reason.
#include "tests/accuracy/accuracy_judge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The scene's own capture and the reference on it, once per scene.
struct HandMadeBake {
    scenes::AccuracyScene scene;
    TexelMap reference;

    explicit HandMadeBake(const std::string& name) {
        std::string error;
        EXPECT_TRUE(scenes::MakeScene(name, &scene, &error)) << error;
        SceneGeometry geometry;
        EXPECT_TRUE(SceneGeometryFromBytes(scene.xText, &geometry, &error)) << error;
        const SkyReference sky(geometry);
        reference = sky.Map(scene.built.position, scene.built.normal);
    }

    // A bake result holding `value(texel, reference)` at every covered
    // texel, stored as the radiance map's bytes / 255 are.
    template <typename F>
    BakeResult Bake(F value) const {
        BakeResult bake;
        bake.position = scene.built.position;
        bake.normal = scene.built.normal;
        bake.radiance = RgbImageF{reference.width, reference.height,
                                  std::vector<float>(reference.values.size() * 3, 0.0f)};
        for (size_t i = 0; i < reference.values.size(); i++) {
            if (!std::isnan(reference.values[i])) {
                const double v = std::clamp(value(i, reference.values[i]), 0.0, 1.0);
                const float stored = (float)(std::lround(v * 255.0) / 255.0);
                for (int c = 0; c < 3; c++) {
                    bake.radiance.rgb[i * 3 + c] = stored;
                }
            }
        }
        return bake;
    }
};

const HandMadeBake& Boxes() {
    static const HandMadeBake bake("boxes");
    return bake;
}
const HandMadeBake& Patch() {
    static const HandMadeBake bake("patch");
    return bake;
}

double Same(size_t, double v) {
    return v;
}

// One texel in 60, spread over the map.
bool IsOutlier(size_t texel) {
    return texel % 60 == 7;
}

TEST(AccuracyJudge, TheReferenceItselfPasses) {
    for (const HandMadeBake* made : {&Boxes(), &Patch()}) {
        const SceneVerdict verdict = JudgeBake(made->scene, made->reference, made->Bake(Same));
        EXPECT_THAT(verdict.failures, IsEmpty()) << made->scene.name;
        EXPECT_GT(verdict.reference.texels, 20000);
        EXPECT_LE(verdict.reference.rms, 0.0015); // the bytes' rounding
    }
    const SceneVerdict patch = JudgeBake(Patch().scene, Patch().reference, Patch().Bake(Same));
    EXPECT_EQ(patch.closedForm.texels,
              Patch().scene.floorChart.width * Patch().scene.floorChart.height);
}

TEST(AccuracyJudge, ABiasOf002Fails) {
    auto bright = [](size_t, double v) { return v + 0.02; };
    auto dark = [](size_t, double v) { return v - 0.02; };
    // Texels at 0 or 1 cannot move one way; the others carry the bias.
    const SceneVerdict boxes = JudgeBake(Boxes().scene, Boxes().reference, Boxes().Bake(bright));
    EXPECT_THAT(boxes.failures, ElementsAre(HasSubstr("RMS")));
    const SceneVerdict patch = JudgeBake(Patch().scene, Patch().reference, Patch().Bake(dark));
    EXPECT_THAT(patch.failures, ElementsAre(HasSubstr("closed form: mean |error|")));
    EXPECT_LT(patch.closedForm.mean, -0.015);
}

TEST(AccuracyJudge, EachLimitOnItsOwn) {
    // One texel in 60 off by 0.08: RMS about 0.010 passes, the 99th
    // percentile fails.
    auto outliers = [](size_t texel, double v) {
        return IsOutlier(texel) ? (v > 0.5 ? v - 0.08 : v + 0.08) : v;
    };
    const SceneVerdict spread = JudgeBake(Boxes().scene, Boxes().reference, Boxes().Bake(outliers));
    EXPECT_THAT(spread.failures, ElementsAre(HasSubstr("p99")));
    EXPECT_LT(spread.reference.rms, AccuracyLimits::kRms);

    // One floor texel of the patch off by 0.05: the mean passes, the worst
    // texel fails.
    const Chart& floor = Patch().scene.floorChart;
    const size_t spot = (size_t)(floor.row + 20) * scenes::kMapSize + floor.column + 30;
    auto spike = [spot](size_t texel, double v) { return texel == spot ? v - 0.05 : v; };
    const SceneVerdict one = JudgeBake(Patch().scene, Patch().reference, Patch().Bake(spike));
    EXPECT_THAT(one.failures, ElementsAre(HasSubstr("closed form: worst texel")));
    EXPECT_EQ(one.closedForm.maxColumn, floor.column + 30);
    EXPECT_EQ(one.closedForm.maxRow, floor.row + 20);

    // Nothing covered at all: a bake of nothing is no pass.
    BakeResult empty = Boxes().Bake(Same);
    std::fill(empty.normal.rgb.begin(), empty.normal.rgb.end(), 0.0f);
    EXPECT_THAT(JudgeBake(Boxes().scene, Boxes().reference, empty).failures,
                ElementsAre("no covered texel to compare"));
}

} // namespace
