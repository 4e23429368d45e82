// What the accuracy test asks of one scene's bake (see accuracy_judge.h).
#include "tests/accuracy/accuracy_judge.h"

#include <cstdio>

namespace {

void Demand(const char* what, double value, double limit, std::vector<std::string>* failures) {
    // Written as a negated <= so that NaN, which compares false with everything, counts as a
    // failure. A value equal to its limit passes.
    if (!(value <= limit)) {
        char line[120];
        // Four decimals can hide a narrow miss: 0.03004 against 0.03 prints "0.0300 exceeds
        // 0.0300".
        std::snprintf(line, sizeof line, "%s %.4f exceeds %.4f", what, value, limit);
        failures->push_back(line);
    }
}

} // namespace

TexelMap ClosedFormMap(const scenes::AccuracyScene& scene, const RgbImageF& position,
                       const RgbImageF& normal) {
    TexelMap map(normal.width, normal.height);
    const Chart& floor = scene.floorChart;
    for (int row = floor.row; row < floor.row + floor.height; row++) {
        for (int column = floor.column; column < floor.column + floor.width; column++) {
            // Both maps are indexed with the normal map's width, so `position` must have the same
            // size.
            const size_t texel = (size_t)row * normal.width + column;
            if (IsCovered(normal, texel)) {
                const float* p = &position.rgb[texel * 3];
                map.At(column, row) = (float)scene.closedForm(p[0], p[2]);
            }
        }
    }
    return map;
}

// Every scene is compared with the reference, but where a closed form exists those figures are
// only reported and the closed-form limits decide.
SceneVerdict JudgeBake(const scenes::AccuracyScene& scene, const TexelMap& referenceMap,
                       const BakeResult& bake) {
    SceneVerdict verdict;
    const TexelMap baked = CoveredRed(bake.radiance, bake.normal);
    verdict.reference = CompareMaps(baked, referenceMap);
    // With nothing compared there is no error to hold against a limit, so an empty bake is failed
    // here and `closedForm` keeps its initial state.
    if (verdict.reference.texels == 0) {
        verdict.failures.push_back("no covered texel to compare");
        return verdict;
    }
    if (scene.hasClosedForm) {
        verdict.closedForm = CompareMaps(baked, ClosedFormMap(scene, bake.position, bake.normal));
        if (verdict.closedForm.texels == 0) {
            verdict.failures.push_back("no floor texel to compare with the closed form");
        }
        Demand("closed form: mean |error|", verdict.closedForm.meanAbs,
               AccuracyLimits::kClosedFormMeanAbs, &verdict.failures);
        Demand("closed form: worst texel", verdict.closedForm.maxAbs,
               AccuracyLimits::kClosedFormWorst, &verdict.failures);
    } else {
        // The two limits catch different faults. A uniform bias of 0.02 gives RMS 0.02 and fails
        // here, yet its p99 of 0.02 passes. One texel in 60 off by 0.08 gives RMS 0.0103 and
        // passes, but those 1.7% of texels lift p99 to 0.08.
        Demand("RMS", verdict.reference.rms, AccuracyLimits::kRms, &verdict.failures);
        Demand("p99", verdict.reference.p99, AccuracyLimits::kP99, &verdict.failures);
    }
    return verdict;
}
