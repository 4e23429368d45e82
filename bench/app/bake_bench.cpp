// The whole bake, headless: the shipped scene and the gazebo benchmark scene,
// each baked from the first capture frame to the first lit frame. Prints the
// median and p90 gather-frame time (advance + draw + present, as the frame
// loop runs it) and the total, and after each bake a table of where the time
// of a gather frame goes.
//
// The table comes from a timing device: the bench installs a runtime whose
// CreateDevice wraps the real device (RbSetDirect3DCreate9Override), so the
// app and the device run unchanged. Each draw, Clear and Present is timed and
// put in one part of the frame by the state it runs with:
//   scene draws        a vertex program, vertices from vertex buffers (the
//                      model seen from the texel)
//   reductions, copy   any other draw with a vertex or pixel program: quads
//                      drawn from memory (the reductions through a
//                      pass-through vertex program, the final copy with a
//                      pixel program alone)
//   disc mask          fixed-function draws and clears of other targets
//   overlay            fixed-function draws and clears on the back buffer
//                      (its clear, the previews and the glyphs)
//   present            Present
//   rest               the frame's time outside these calls: the application,
//                      the framework, the effect and every other device call
// The scene draws split into the vertex stage and the rest of the pipeline
// (raster set-up, rasterisation, pixel programs, merge) when the pipeline's
// time counters (platform/d3d9/soft/pipeline_stats.h) report them; otherwise
// those rows read n/a. Figures are means per gather frame.
//
// Run from a Release build: bench/app/bake_bench [--benchmark_filter=...]
// RB_BAKE_BENCH_FRAMES=N stops each bake after N gather frames (for profiles
// and quick measurements); the N frames visit texels spread evenly over the
// map, so that they see what a whole bake sees, and total_s is their time.
// Without it the whole bake runs.
// The gazebo scene is read from ../shared/bench/gazebo.x beside the checkout;
// without it that case is skipped.
#include "app/baker_app.h"

#include "platform/d3d9/soft/pipeline_stats.h"
#include "platform/win/windows.h"
#include "tests/support/forwarding_device.h"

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
namespace soft = rb::d3d9::soft;

// The parts of a gather frame that the timing device measures. The overlay
// comes in three: its clear, quads from memory (the previews) and draws from
// vertex buffers (the glyphs).
enum Part {
    kScene,
    kReduction,
    kMask,
    kOverlayClear,
    kOverlayQuads,
    kOverlayBuffers,
    kPresent,
    kPartCount
};

struct FrameCosts {
    uint64_t ns[kPartCount] = {};
    uint64_t calls[kPartCount] = {};
    // The scene draws' time in the pipeline, from its counters.
    uint64_t sceneVertexNs = 0;
    uint64_t sceneRasterNs = 0;

    void Add(const FrameCosts& other) {
        for (int i = 0; i < kPartCount; ++i) {
            ns[i] += other.ns[i];
            calls[i] += other.calls[i];
        }
        sceneVertexNs += other.sceneVertexNs;
        sceneRasterNs += other.sceneRasterNs;
    }
};

// What the timing device measured since the current frame started; the bake
// takes it at each frame start. One device draws at a time (the frame loop's
// thread).
FrameCosts openFrame;

uint64_t NanosecondsSince(Clock::time_point start) {
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start)
        .count();
}

class TimingDevice final : public ForwardingDevice {
public:
    using ForwardingDevice::ForwardingDevice;

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override {
        return Timed(DrawPart(true), [&] { return inner->DrawPrimitive(type, start, count); });
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT minIndex, UINT vertices,
                                 UINT start, UINT count) override {
        return Timed(DrawPart(true), [&] {
            return inner->DrawIndexedPrimitive(type, base, minIndex, vertices, start, count);
        });
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data,
                            UINT stride) override {
        return Timed(DrawPart(false),
                     [&] { return inner->DrawPrimitiveUP(type, count, data, stride); });
    }
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT count,
                                   const void* indices, D3DFORMAT indexFormat, const void* data,
                                   UINT stride) override {
        return Timed(DrawPart(false), [&] {
            return inner->DrawIndexedPrimitiveUP(type, minIndex, vertices, count, indices,
                                                 indexFormat, data, stride);
        });
    }
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override {
        return Timed(OnBackBuffer() ? kOverlayClear : kMask,
                     [&] { return inner->Clear(count, rects, flags, color, z, stencil); });
    }
    HRESULT Present(const RECT* source, const RECT* dest, HWND window,
                    const RGNDATA* dirty) override {
        return Timed(kPresent, [&] { return inner->Present(source, dest, window, dirty); });
    }

private:
    ~TimingDevice() override = default;

    template <class Call>
    HRESULT Timed(Part part, Call call) {
        soft::PipelineStats before;
        if (part == kScene) {
            before = soft::ReadPipelineStats();
        }
        const Clock::time_point start = Clock::now();
        const HRESULT hr = call();
        openFrame.ns[part] += NanosecondsSince(start);
        openFrame.calls[part] += 1;
        if (part == kScene) {
            const soft::PipelineStats after = soft::ReadPipelineStats();
            openFrame.sceneVertexNs += after.vertexNs - before.vertexNs;
            openFrame.sceneRasterNs += after.rasterNs - before.rasterNs;
        }
        return hr;
    }

    // The part a draw belongs to, from the programs bound and the target.
    Part DrawPart(bool fromBuffers) {
        IDirect3DVertexShader9* vs = nullptr;
        IDirect3DPixelShader9* ps = nullptr;
        inner->GetVertexShader(&vs);
        inner->GetPixelShader(&ps);
        const bool vertexProgram = vs != nullptr, pixelProgram = ps != nullptr;
        if (vs != nullptr) {
            vs->Release();
        }
        if (ps != nullptr) {
            ps->Release();
        }
        if (vertexProgram && fromBuffers) {
            return kScene;
        }
        if (vertexProgram || pixelProgram) {
            return kReduction;
        }
        if (!OnBackBuffer()) {
            return kMask;
        }
        return fromBuffers ? kOverlayBuffers : kOverlayQuads;
    }

    bool OnBackBuffer() {
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* back = nullptr;
        inner->GetRenderTarget(0, &target);
        inner->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        const bool same = target != nullptr && target == back;
        if (target != nullptr) {
            target->Release();
        }
        if (back != nullptr) {
            back->Release();
        }
        return same;
    }
};

// The real runtime, except that its devices come wrapped in a TimingDevice.
class TimingRuntime final : public IDirect3D9 {
public:
    explicit TimingRuntime(IDirect3D9* runtime) : inner(runtime) {}

    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        const ULONG left = --refs;
        if (left == 0) {
            inner->Release();
            delete this;
        }
        return left;
    }

    UINT GetAdapterCount() override { return inner->GetAdapterCount(); }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags,
                                 D3DADAPTER_IDENTIFIER9* identifier) override {
        return inner->GetAdapterIdentifier(adapter, flags, identifier);
    }
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
        return inner->GetAdapterModeCount(adapter, format);
    }
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                             D3DDISPLAYMODE* displayMode) override {
        return inner->EnumAdapterModes(adapter, format, mode, displayMode);
    }
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        return inner->GetAdapterDisplayMode(adapter, mode);
    }
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                            D3DFORMAT backBufferFormat, BOOL windowed) override {
        return inner->CheckDeviceType(adapter, type, adapterFormat, backBufferFormat, windowed);
    }
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT format) override {
        return inner->CheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType, format);
    }
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                       BOOL windowed, D3DMULTISAMPLE_TYPE samples,
                                       DWORD* qualityLevels) override {
        return inner->CheckDeviceMultiSampleType(adapter, type, format, windowed, samples,
                                                 qualityLevels);
    }
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT targetFormat, D3DFORMAT depthFormat) override {
        return inner->CheckDepthStencilMatch(adapter, type, adapterFormat, targetFormat,
                                             depthFormat);
    }
    HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source,
                                        D3DFORMAT target) override {
        return inner->CheckDeviceFormatConversion(adapter, type, source, target);
    }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
        return inner->GetDeviceCaps(adapter, type, caps);
    }
    HMONITOR GetAdapterMonitor(UINT adapter) override { return inner->GetAdapterMonitor(adapter); }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override {
        if (device == nullptr) {
            return inner->CreateDevice(adapter, type, focus, flags, params, nullptr);
        }
        IDirect3DDevice9* real = nullptr;
        const HRESULT hr = inner->CreateDevice(adapter, type, focus, flags, params, &real);
        *device = SUCCEEDED(hr) && real != nullptr ? new TimingDevice(real) : real;
        return hr;
    }

private:
    ~TimingRuntime() override = default;
    IDirect3D9* inner;
    ULONG refs = 1;
};

IDirect3D9* CreateTimingRuntime(UINT sdkVersion) {
    RbSetDirect3DCreate9Override(nullptr);
    IDirect3D9* real = Direct3DCreate9(sdkVersion);
    RbSetDirect3DCreate9Override(CreateTimingRuntime);
    return real != nullptr ? new TimingRuntime(real) : nullptr;
}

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
        const FrameCosts frame = openFrame;
        openFrame = FrameCosts();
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
    RbSetDirect3DCreate9Override(CreateTimingRuntime);
    soft::SetPipelineStatsEnabled(true);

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

    soft::SetPipelineStatsEnabled(false);
    RbSetDirect3DCreate9Override(nullptr);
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
