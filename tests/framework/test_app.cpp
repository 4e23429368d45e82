// The test application and the shared set-up of the framework tests.
#include "tests/framework/test_app.h"

#include <algorithm>

std::vector<ShownBox> shownBoxes;

namespace {

// The scripted clock: one million ticks per second, 1/60 s per reading.
LONGLONG ticks = 0;
LONGLONG tickStep = 16667;
BOOL ScriptedFrequency(LARGE_INTEGER* frequency) {
    frequency->QuadPart = 1000000;
    return TRUE;
}
BOOL ScriptedCounter(LARGE_INTEGER* count) {
    ticks += tickStep;
    count->QuadPart = ticks;
    return TRUE;
}
DWORD ScriptedMilliseconds() {
    return (DWORD)(ticks / 1000);
}
const FrameTimerClock kScriptedClock = {ScriptedFrequency, ScriptedCounter, ScriptedMilliseconds};

int RecordBox(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    shownBoxes.push_back({text ? text : "", caption ? caption : "", type});
    return IDOK;
}

} // namespace

void SetScriptedClock(LONGLONG now, LONGLONG step) {
    ticks = now;
    tickStep = step;
}

void ResetFrameworkTest() {
    // Messages left by an earlier test (its WM_QUIT above all) are dropped.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0U, 0U, PM_REMOVE)) {
    }
    ResetFrameworkStateForTesting();
    SetScriptedClock(1000000, 16667); // from one second after the clock's start
    SetFrameTimerClockForTesting(&kScriptedClock);
    shownBoxes.clear();
    RbSetMessageBoxHook(RecordBox);
}

TestApp::TestApp() = default;

TestApp::~TestApp() {
    if (leaked) {
        leaked->Release();
    }
}

int TestApp::Count(const std::string& name) const {
    return (int)std::count(log.begin(), log.end(), name);
}

HRESULT TestApp::AcceptDeviceCaps(const D3DCAPS9&, DWORD flags, D3DFORMAT) {
    acceptCalls++;
    acceptedFlags.push_back(flags);
    return acceptResult;
}

HRESULT TestApp::InitSceneOnce() {
    log.push_back("InitSceneOnce");
    return S_OK;
}

HRESULT TestApp::CreateDeviceResources() {
    log.push_back("CreateDeviceResources");
    if (++createDeviceResourcesCalls == failCreateDeviceResourcesAt) {
        return createDeviceResourcesFailure;
    }
    if (leakDevice && !leaked) {
        device->AddRef();
        leaked = device;
    }
    return S_OK;
}

HRESULT TestApp::CreateVolatileResources() {
    log.push_back("CreateVolatileResources");
    return ++createVolatileCalls == failCreateVolatileAt ? E_FAIL : S_OK;
}

HRESULT TestApp::AdvanceFrame() {
    log.push_back("AdvanceFrame");
    if (++advanceCalls == failAdvanceAt) {
        return E_FAIL;
    }
    if (advanceCalls >= frameLimit && window) {
        stoppedByFrameLimit = true;
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
    return S_OK;
}

HRESULT TestApp::DrawFrame() {
    log.push_back("DrawFrame");
    drawCalls++;
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0);
    return S_OK;
}

HRESULT TestApp::ReleaseVolatileResources() {
    log.push_back("ReleaseVolatileResources");
    return S_OK;
}

HRESULT TestApp::DestroyDeviceResources() {
    log.push_back("DestroyDeviceResources");
    return S_OK;
}

HRESULT TestApp::ShutdownScene() {
    log.push_back("ShutdownScene");
    return S_OK;
}

void CreateOrFail(TestApp& app) {
    const HRESULT hr = app.Create(GetModuleHandleA(nullptr));
    ASSERT_EQ(hr, S_OK) << std::hex << hr
                        << (shownBoxes.empty() ? std::string() : " " + shownBoxes[0].text);
    ASSERT_NE(app.window, nullptr);
    ASSERT_NE(app.device, nullptr);
}

bool ActivateWindow(HWND window) {
    SetForegroundWindow(window);
    for (int pass = 0; pass < 200 && !RbIsWindowActive(window); pass++) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0U, 0U, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return RbIsWindowActive(window) != FALSE;
}

// The system libraries under the windowing layer keep one-time allocations
// until the process ends. The same list is in tests/lsan.supp; it is built in
// here as well because the test environment does not always reach the
// sanitizer's options.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6\nleak:libfontconfig\nleak:libfreetype\nleak:libdbus\nleak:libglib\n"
           "leak:libgobject\nleak:libxcb\nleak:libX11\n";
}
