// A small application on the framework for its tests: it records every hook
// call in order, can be told to fail a hook or to leak a device reference,
// and answers message boxes through the platform's test hook.
#pragma once

#include "framework/frame_timer.h"
#include "framework/render_app.h"
#include "platform/win/display_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// One message box that would have been shown.
struct ShownBox {
    std::string text;
    std::string caption;
    UINT type;
};

// The boxes shown since the last ResetFrameworkTest.
extern std::vector<ShownBox> shownBoxes;

// Sets the scripted clock to `now` ticks (one million per second), advancing
// by `step` ticks per reading.
void SetScriptedClock(LONGLONG now, LONGLONG step);

// Puts the process-wide framework state, the timer (on a scripted clock that
// advances 1/60 s per reading) and the message-box recorder back to their
// start.
void ResetFrameworkTest();

class TestApp : public RenderApp {
public:
    TestApp();
    ~TestApp() override;

    HRESULT AcceptDeviceCaps(const D3DCAPS9& caps, DWORD flags, D3DFORMAT format) override;
    HRESULT InitSceneOnce() override;
    HRESULT CreateDeviceResources() override;
    HRESULT CreateVolatileResources() override;
    HRESULT AdvanceFrame() override;
    HRESULT DrawFrame() override;
    HRESULT ReleaseVolatileResources() override;
    HRESULT DestroyDeviceResources() override;
    HRESULT ShutdownScene() override;

    // The hook calls in order, by name (AcceptDeviceCaps is only counted).
    std::vector<std::string> log;
    int acceptCalls = 0;
    HRESULT acceptResult = S_OK;
    std::vector<DWORD> acceptedFlags;

    // Fails the n-th call (1-based) of a hook with E_FAIL; 0: never.
    int failCreateVolatileAt = 0;
    int failCreateDeviceResourcesAt = 0;
    int failAdvanceAt = 0;
    HRESULT createDeviceResourcesFailure = E_FAIL;
    // CreateDeviceResources keeps an extra device reference (released by the
    // destructor), so the device leaks at DestroyDevice.
    bool leakDevice = false;

    // Frames advanced, and a guard that closes the window after too many
    // idle frames so that a message-loop test cannot hang.
    int advanceCalls = 0;
    int drawCalls = 0;
    int createVolatileCalls = 0;
    int createDeviceResourcesCalls = 0;
    int frameLimit = 2000;
    bool stoppedByFrameLimit = false;

    // Number of log entries equal to `name`.
    int Count(const std::string& name) const;
    void ClearLog() { log.clear(); }

private:
    IDirect3DDevice9* leaked = nullptr;
};

// Activates `window` and handles the queued messages until the activation
// has arrived (bounded by a number of passes). True if the window is active.
bool ActivateWindow(HWND window);

// Creates the test application's window and device on the real runtime.
// Fails the test if Create does not succeed.
void CreateOrFail(TestApp& app);
