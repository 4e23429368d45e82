// Present of a 512x512 back buffer into a window (Qt's offscreen platform
// when no display is set), the call alone: no drawing between Presents and
// no message pumping, so the window's own repaints (at most at the screen's
// refresh rate) are not part of the figure.
//
// BM_ClearPresent adds a clear of the whole back buffer before each Present:
// it shows what the frame pays for the storage it draws into changing
// place at every Present (the clear writes memory the window was reading).
//
// Cases: an X8R8G8B8 back buffer with D3DSWAPEFFECT_DISCARD (the baker's),
// with D3DSWAPEFFECT_COPY (the back buffer keeps its contents, so the
// window copies the frame) and an A8R8G8B8 back buffer (copied with the
// alpha byte set).

#include "platform/d3d9/d3d9.h"
#include "platform/win/window.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeWindow() {
    static bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "PresentBench";
        return RegisterClassA(&wc) != 0;
    }();
    if (!registered)
        return nullptr;
    return CreateWindowExA(0, "PresentBench", "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600,
                           600, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

void Present(benchmark::State& state, D3DSWAPEFFECT swap, D3DFORMAT format, bool clear = false) {
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    HWND window = MakeWindow();
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 512;
    p.BackBufferHeight = 512;
    p.BackBufferFormat = format;
    p.BackBufferCount = 1;
    p.SwapEffect = swap;
    p.hDeviceWindow = window;
    p.Windowed = TRUE;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (!window || !d3d ||
        FAILED(d3d->CreateDevice(0, D3DDEVTYPE_REF, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                 &device))) {
        state.SkipWithError("device creation failed");
    } else {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
        for (auto _ : state) {
            if (clear)
                device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
            device->Present(nullptr, nullptr, nullptr, nullptr);
        }
    }
    if (device)
        device->Release();
    if (d3d)
        d3d->Release();
    if (window)
        DestroyWindow(window);
}

void BM_PresentDiscard(benchmark::State& state) {
    Present(state, D3DSWAPEFFECT_DISCARD, D3DFMT_X8R8G8B8);
}
void BM_PresentCopy(benchmark::State& state) {
    Present(state, D3DSWAPEFFECT_COPY, D3DFMT_X8R8G8B8);
}
void BM_PresentAlpha(benchmark::State& state) {
    Present(state, D3DSWAPEFFECT_DISCARD, D3DFMT_A8R8G8B8);
}

void BM_ClearPresent(benchmark::State& state) {
    Present(state, D3DSWAPEFFECT_DISCARD, D3DFMT_X8R8G8B8, true);
}

BENCHMARK(BM_PresentDiscard)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PresentCopy)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PresentAlpha)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ClearPresent)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
