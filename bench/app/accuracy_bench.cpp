// Whole bakes of the accuracy scenes, each measured against the ray-cast
// reference: per scene the bake's RMS and 99th percentile of |error| over
// its covered texels and the seconds the bake took, so that a change that
// makes the bake faster shows what it costs in accuracy.
//
//   bench/app/accuracy_bench [--effect FILE] [--noise] [SCENE...]
//
// Without scene names it bakes every scene (tests/reference/test_scenes.h).
// The effect defaults to the tree's media/hlsl.fx. --noise also prints the
// reference's own noise on each bake's capture: 4,096 rays per texel against
// 65,536. Run from a Release build; it is not part of the test run.
#include "tests/accuracy/scene_bake.h"
#include "tests/reference/accuracy_stats.h"
#include "tests/reference/sky_reference.h"
#include "tests/reference/test_scenes.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    std::string effect = RB_SOURCE_DIR "/media/hlsl.fx";
    bool noise = false;
    std::vector<std::string> names;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--effect" && i + 1 < argc) {
            effect = argv[++i];
        } else if (arg == "--noise") {
            noise = true;
        } else if (!arg.empty() && arg[0] != '-') {
            names.push_back(arg);
        } else {
            std::fprintf(stderr, "usage: accuracy_bench [--effect FILE] [--noise] [SCENE...]\n");
            return 2;
        }
    }
    if (names.empty()) {
        names = scenes::SceneNames();
    }

    std::printf("%-16s %8s %8s %8s %9s %7s\n", "scene", "texels", "rms", "p99", "mean", "bake_s");
    int failures = 0;
    for (const std::string& name : names) {
        scenes::AccuracyScene scene;
        std::string error;
        BakeResult bake;
        double bakeSeconds = 0.0;
        SceneGeometry geometry;
        if (!scenes::MakeScene(name, &scene, &error) ||
            !BakeScene(scene.xText, effect, &bake, &bakeSeconds, &error) ||
            !SceneGeometryFromBytes(scene.xText, &geometry, &error)) {
            std::fprintf(stderr, "accuracy_bench: %s: %s\n", name.c_str(), error.c_str());
            failures++;
            continue;
        }
        const SkyReference reference(geometry);
        if (!reference.Ok()) {
            std::fprintf(stderr, "accuracy_bench: %s: %s\n", name.c_str(),
                         reference.Error().c_str());
            failures++;
            continue;
        }
        const TexelMap expected = reference.Map(bake.position, bake.normal);
        const AccuracyStats stats = CompareMaps(CoveredRed(bake.radiance, bake.normal), expected);
        std::printf("%-16s %8d %8.4f %8.4f %+9.4f %7.1f\n", name.c_str(), stats.texels, stats.rms,
                    stats.p99, stats.mean, bakeSeconds);
        if (noise) {
            const auto start = std::chrono::steady_clock::now();
            const TexelMap fine = reference.Map(bake.position, bake.normal, 65536);
            const AccuracyStats own = CompareMaps(expected, fine);
            std::printf("  reference noise, 4096 against 65536 rays (%.1f s): %s\n",
                        SecondsSince(start), FormatAccuracy(own).c_str());
        }
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
