// The whole bake, headless: the shipped scene and the gazebo benchmark scene,
// each baked from the first capture frame to the first lit frame. Prints the
// median gather-frame time (advance + draw + present, as the frame loop runs
// it) and the total.
//
// Run from a Release build: bench/app/bake_bench [--benchmark_filter=...]
// RB_BAKE_BENCH_FRAMES=N stops each bake after N gather frames (for profiles
// and quick measurements); total_s is then the time of those frames. Without
// it the whole bake runs.
// The gazebo scene is read from ../shared/bench/gazebo.x beside the checkout;
// without it that case is skipped.
#include "app/baker_app.h"

#include "platform/win/windows.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class TimedBake : public BakerApp {
public:
    std::vector<double> gatherMs;
    Clock::time_point last;
    Clock::time_point bakeStart;
    double totalSeconds = 0;
    size_t frameLimit = 0; // 0: the whole bake

    HRESULT AdvanceFrame() override {
        const Clock::time_point now = Clock::now();
        const int32_t before = phase;
        HRESULT hr = BakerApp::AdvanceFrame();
        if (phase == 0 && phaseFrame == 0) {
            bakeStart = now;
            gatherMs.clear();
        }
        // The time from one gather frame's start to the next is the whole
        // frame: advance, draw, status lines and present.
        if (before == 1) {
            gatherMs.push_back(std::chrono::duration<double, std::milli>(now - last).count());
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

void BakeScene(benchmark::State& state, const fs::path& model) {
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
    }

    RbSetMessageBoxHook(nullptr);
    fs::current_path(previous);
    fs::remove_all(dir);
}

void BM_BakeShippedScene(benchmark::State& state) {
    BakeScene(state, fs::path(RB_SOURCE_DIR) / "media" / "map.x");
}
void BM_BakeGazebo(benchmark::State& state) {
    BakeScene(state, fs::path(RB_SOURCE_DIR) / ".." / "shared" / "bench" / "gazebo.x");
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
