// The baker run as a batch job (see batch_baker.h).
#include "app/bake/batch_baker.h"

#include "app/bake/effect_check.h"
#include "app/bake/model_check.h"
#include "app/bake/surface_readback.h"
#include "platform/win/windows.h"

#include <cstdio>

// Runs the baker unattended by hooking into its per-frame calls. AdvanceFrame lets the base class
// step first and then reads the phase: it times the run, feeds the progress line during phase 1
// and calls FinishBake in phase 2, which copies the maps and tables into the result. Once the
// state has left Baking, AdvanceFrame adds nothing to the base step and DrawFrame draws nothing.
// Those guards matter because closing the window is only posted as a message, so further frames
// may come before the loop ends.
BatchBaker::BatchBaker(bool showProgress, bool (*stopRequested)())
    : progress(stderr, showProgress), stopRequested(stopRequested) {
    clientWidth = kWindowSize;
    clientHeight = kWindowSize;
}

// A refused input fails as missing media does, so that the framework does
// not try the same files again on another device.
HRESULT BatchBaker::CreateDeviceResources() {
    // The effect is checked only if the model passed, so the error holds the message of a single
    // input.
    if (!CheckBakeModel(modelFileName, &error) ||
        !CheckBakeEffect(device, effectFileName, &error)) {
        state = State::Failed;
        return AppFailMediaMissing;
    }
    return BakerApp::CreateDeviceResources();
}

HRESULT BatchBaker::AdvanceFrame() {
    const HRESULT hr = BakerApp::AdvanceFrame();
    if (state != State::Baking) {
        return hr;
    }
    if (stopRequested != nullptr && stopRequested()) {
        progress.Finish();
        state = State::Stopped;
        CloseWindow();
        return hr;
    }

    const auto now = std::chrono::steady_clock::now();
    if (frames == 0) {
        firstFrame = now;
    }
    // Returns before the counter goes up, so the frame that enters the view phase is not counted,
    // and the time is taken before the read-back so as not to include it.
    if (phase == 2) {
        seconds = SecondsSince(firstFrame);
        progress.Finish();
        FinishBake();
        return hr;
    }
    frames++;

    // A reset restarts the bake, and with it the measured gather.
    if (phase != 1) {
        gathering = false;
    } else {
        if (!gathering) {
            gathering = true;
            gatherStart = now;
        }
        progress.Update(GatheredTexels(), kMapSize * kMapSize, SecondsSince(gatherStart));
    }
    return hr;
}

// Once the maps are read back nothing more needs drawing.
HRESULT BatchBaker::DrawFrame() {
    if (state != State::Baking) {
        return S_OK;
    }
    return BakerApp::DrawFrame();
}

void BatchBaker::FinishBake() {
    SurfaceBytes display;
    SurfaceBytes radiance;
    HRESULT hr = ReadBackRenderTarget(device, pDisplayMap, &display);
    if (SUCCEEDED(hr)) {
        hr = ReadBackRenderTarget(device, pRadianceMap, &radiance);
    }
    // The conversions below take 8-bit ARGB rows, so another format counts as a failure even if
    // both reads succeeded; it is then shown as E_UNEXPECTED, 0x8000FFFF.
    if (FAILED(hr) || display.format != D3DFMT_A8R8G8B8 || radiance.format != D3DFMT_A8R8G8B8) {
        char text[96];
        std::snprintf(text, sizeof text, "cannot read the baked maps back (hr=0x%08X)",
                      (unsigned)(FAILED(hr) ? hr : E_UNEXPECTED));
        Fail(text);
        return;
    }
    result.display =
        RgbImageFromArgbRows(display.bits.data(), display.pitch, display.width, display.height);
    result.radiance = FloatImageFromArgbRows(radiance.bits.data(), radiance.pitch, radiance.width,
                                             radiance.height);
    result.position = FloatImageFromTable(&positionTable[0][0][0], kMapSize);
    result.normal = FloatImageFromTable(&normalTable[0][0][0], kMapSize);
    // Set only when all four images are in place, since Done promises a complete result.
    state = State::Done;
    CloseWindow();
}

void BatchBaker::Fail(const std::string& message) {
    progress.Finish();
    error = message;
    state = State::Failed;
    CloseWindow();
}

double BatchBaker::SecondsSince(std::chrono::steady_clock::time_point start) const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BatchBaker::CloseWindow() {
    if (window != nullptr) {
        // Posting returns at once, so the current frame finishes before the window handles the
        // message.
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
}
