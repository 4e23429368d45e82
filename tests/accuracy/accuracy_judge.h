// What the accuracy test asks of one scene's bake.
//
// General scenes and the gazebos: against the ray-cast reference over every
// covered texel, RMS <= 0.012 and 99th percentile of |error| <= 0.05. The
// closed-form scenes: against their closed form over the floor's texels,
// mean |error| <= 0.005 and no texel off by more than 0.03.
#pragma once

#include "app/bake/bake_outputs.h"
#include "tests/reference/accuracy_stats.h"
#include "tests/reference/sky_reference.h"
#include "tests/reference/test_scenes.h"

#include <string>
#include <vector>

struct AccuracyLimits {
    static constexpr double kRms = 0.012;
    static constexpr double kP99 = 0.05;
    static constexpr double kClosedFormMeanAbs = 0.005;
    static constexpr double kClosedFormWorst = 0.03;
};

struct SceneVerdict {
    AccuracyStats reference;           // every covered texel against the reference
    AccuracyStats closedForm;          // the floor's texels against the closed form, if any
    std::vector<std::string> failures; // one line per limit exceeded; empty: passed
};

// The closed form at the floor's covered texels of `capture` (NaN elsewhere).
TexelMap ClosedFormMap(const scenes::AccuracyScene& scene, const RgbImageF& position,
                       const RgbImageF& normal);

SceneVerdict JudgeBake(const scenes::AccuracyScene& scene, const TexelMap& referenceMap,
                       const BakeResult& bake);
