// The whole bake, headless: the shipped scene and the gazebo benchmark scene,
// each baked from the first capture frame to the first lit frame. Prints the
// median and p90 gather-frame time (advance + draw + present, as the frame
// loop runs it) and the total, and after each bake a table of where the time
// of a gather frame goes.
//
// The table comes from a timing device (gather_timing.h), which puts each
// draw, Clear and Present in one part of the frame; "rest" is the frame's time
// outside these calls: the application, the framework, the effect and every
// other device call. The scene draws' vertex and raster rows read n/a when the
// pipeline's counters report nothing. Figures are means per gather frame.
//
// Run from a Release build: bench/app/bake_bench [--benchmark_filter=...]
// RB_BAKE_BENCH_FRAMES=N stops each bake after N gather frames (for profiles
// and quick measurements); the N frames visit texels spread evenly over the
// map, so that they see what a whole bake sees, and total_s is their time.
// Without it the whole bake runs.
// The gazebo scene is read from ../shared/bench/gazebo.x beside the checkout;
// without it that case is skipped.
#include "app/baker_app.h"

#include "bench/app/gather_timing.h"
#include "platform/win/windows.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace gather_timing;

class TimedBake : public BakerApp {
public:
    std::vector<double> gatherMs;
    Clock::time_point last;
    Clock::time_point bakeStart;
    double totalSeconds = 0;
    size_t frameLimit = 0;  // 0: the whole bake
    FrameCosts gatherCosts; // the timed calls of the frames in gatherMs

    // With a frame limit, gather frame i takes texel i * (texels / limit) in
    // row order instead of texel i.
    int32_t UpdateGatherPhase() override {
        const int32_t done = BakerApp::UpdateGatherPhase();
        const size_t texels = (size_t)kMapSize * kMapSize;
        if (frameLimit == 0 || frameLimit >= texels) {
            return done;
        }
        const size_t texel = (size_t)phaseFrame * (texels / frameLimit) % texels;
        texelX = (int32_t)(texel % kMapSize);
        texelY = (int32_t)(texel / kMapSize);
        return 0;
    }

    HRESULT AdvanceFrame() override {
        const Clock::time_point now = Clock::now();
        const FrameCosts frame = gather_timing::TakeFrameCosts();
        const int32_t before = phase;
        HRESULT hr = BakerApp::AdvanceFrame();
        if (phase == 0 && phaseFrame == 0) {
            bakeStart = now;
            gatherMs.clear();
            gatherCosts = FrameCosts();
        }
        // The time from one gather frame's start to the next is the whole
        // frame: advance, draw, status lines and present.
        if (before == 1) {
            gatherMs.push_back(std::chrono::duration<double, std::milli>(now - last).count());
            gatherCosts.Add(frame);
        }
        const bool limitReached = frameLimit != 0 && gatherMs.size() == frameLimit;
        if (before == 1 && (phase == 2 || limitReached)) {
            totalSeconds = std::chrono::duration<double>(now - bakeStart).count();
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        last = now;
        return hr;
    }
};

int MessageBoxToStderr(HWND, LPCSTR text, LPCSTR caption, UINT) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return IDOK;
}

// Prints where the time of the mean gather frame went.
void PrintBreakdown(const char* scene, const std::vector<double>& sortedMs, const FrameCosts& costs,
                    double totalSeconds) {
    const double frames = (double)sortedMs.size();
    double sumMs = 0;
    for (double ms : sortedMs) {
        sumMs += ms;
    }
    const double frameMs = sumMs / frames;
    auto perFrame = [&](uint64_t ns) { return (double)ns / 1e6 / frames; };
    auto row = [&](const char* name, double ms, double calls) {
        std::printf("  %-46s %9.4f %7.1f %%", name, ms, frameMs > 0 ? 100.0 * ms / frameMs : 0.0);
        if (calls >= 0) {
            std::printf(" %8.1f", calls);
        }
        std::printf("\n");
    };
    auto notMeasured = [](const char* name) {
        std::printf("  %-46s %9s %9s\n", name, "n/a", "n/a");
    };

    std::printf(
        "\n%s: %zu gather frames, median %.3f ms, p90 %.3f ms, mean %.3f ms, total %.1f s\n", scene,
        sortedMs.size(), sortedMs[sortedMs.size() / 2], sortedMs[sortedMs.size() * 9 / 10], frameMs,
        totalSeconds);
    std::printf("  %-46s %9s %9s %8s\n", "part of the gather frame (mean)", "ms/frame", "% frame",
                "calls");
    const double sceneMs = perFrame(costs.ns[kScene]);
    row("scene draws (vertex program, vertex buffers)", sceneMs,
        (double)costs.calls[kScene] / frames);
    if (costs.sceneVertexNs + costs.sceneRasterNs > 0) {
        const double vertexMs = perFrame(costs.sceneVertexNs);
        const double rasterMs = perFrame(costs.sceneRasterNs);
        row("  vertex programs", vertexMs, -1);
        row("  rasterisation, pixel programs, merge", rasterMs, -1);
        row("  device calls around the pipeline", sceneMs - vertexMs - rasterMs, -1);
    } else {
        notMeasured("  vertex programs");
        notMeasured("  rasterisation, pixel programs, merge");
    }
    row("reductions and final copy (program quads)", perFrame(costs.ns[kReduction]),
        (double)costs.calls[kReduction] / frames);
    row("disc mask and clears of other targets", perFrame(costs.ns[kMask]),
        (double)costs.calls[kMask] / frames);
    row("overlay (back-buffer clear, previews, glyphs)",
        perFrame(costs.ns[kOverlayClear] + costs.ns[kOverlayQuads] + costs.ns[kOverlayBuffers]),
        (double)(costs.calls[kOverlayClear] + costs.calls[kOverlayQuads] +
                 costs.calls[kOverlayBuffers]) /
            frames);
    row("  back-buffer clear", perFrame(costs.ns[kOverlayClear]),
        (double)costs.calls[kOverlayClear] / frames);
    row("  quads from memory (previews)", perFrame(costs.ns[kOverlayQuads]),
        (double)costs.calls[kOverlayQuads] / frames);
    row("  draws from vertex buffers (glyphs)", perFrame(costs.ns[kOverlayBuffers]),
        (double)costs.calls[kOverlayBuffers] / frames);
    row("present", perFrame(costs.ns[kPresent]), (double)costs.calls[kPresent] / frames);
    double timedMs = 0;
    for (int i = 0; i < kPartCount; ++i) {
        timedMs += perFrame(costs.ns[i]);
    }
    row("rest (application, framework, other calls)", frameMs - timedMs, -1);
    row("whole frame", frameMs, -1);
    std::fflush(stdout);
}

void BakeScene(benchmark::State& state, const char* scene, const fs::path& model) {
    if (!fs::exists(model)) {
        state.SkipWithError(("scene not found: " + model.string()).c_str());
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("rb-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(model, dir / "map.x", fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::directory_iterator(model.parent_path())) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".png" || ext == ".bmp" || ext == ".jpg" || ext == ".tga" || ext == ".dds") {
            fs::copy_file(entry.path(), dir / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
        }
    }
    fs::copy_file(fs::path(RB_SOURCE_DIR) / "media" / "hlsl.fx", dir / "hlsl.fx",
                  fs::copy_options::overwrite_existing);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    RbSetMessageBoxHook(MessageBoxToStderr);
    gather_timing::InstallGatherTiming();

    for (auto _ : state) {
        ResetFrameworkStateForTesting();
        TimedBake app;
        if (const char* frames = std::getenv("RB_BAKE_BENCH_FRAMES")) {
            app.frameLimit = (size_t)std::strtoull(frames, nullptr, 10);
        }
        if (FAILED(app.Create(GetModuleHandleA(nullptr)))) {
            state.SkipWithError("the bake did not start");
            break;
        }
        app.Run();
        std::vector<double> ms = app.gatherMs;
        if (ms.empty()) {
            state.SkipWithError("no gather frames");
            break;
        }
        std::sort(ms.begin(), ms.end());
        state.counters["gather_frames"] = (double)ms.size();
        state.counters["median_gather_ms"] = ms[ms.size() / 2];
        state.counters["p90_gather_ms"] = ms[ms.size() * 9 / 10];
        state.counters["total_s"] = app.totalSeconds;
        PrintBreakdown(scene, ms, app.gatherCosts, app.totalSeconds);
    }

    gather_timing::RemoveGatherTiming();
    RbSetMessageBoxHook(nullptr);
    fs::current_path(previous);
    fs::remove_all(dir);
}

void BM_BakeShippedScene(benchmark::State& state) {
    BakeScene(state, "shipped scene (media/map.x)", fs::path(RB_SOURCE_DIR) / "media" / "map.x");
}
void BM_BakeGazebo(benchmark::State& state) {
    BakeScene(state, "gazebo (shared/bench/gazebo.x)",
              fs::path(RB_SOURCE_DIR) / ".." / "shared" / "bench" / "gazebo.x");
}

BENCHMARK(BM_BakeShippedScene)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_BakeGazebo)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
