// RenderApp on the scripted runtime, for what no machine here shows.
//
// Sections:
//   start-up      no runtime, no usable device, a desktop format outside the
//                 candidates, the hardware status line, hardware failures
//                 falling back to the reference device, missing media, the
//                 null-reference warning
//   mode switches Alt+Enter between device types and to a failing device
//   scripted device  (a real software device with a scripted cooperative
//                 level) Alt+Enter on one device, fullscreen and windowed
//                 loss and recovery, unrepairable losses, the accelerator
//                 path, the settings command, the fullscreen device cursor
#include "tests/dialog/dialog_driver.h"
#include "tests/display/fake_runtime.h"
#include "tests/framework/test_app.h"
#include "tests/support/forwarding_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using Log = std::vector<std::string>;

// The factory is a plain function and cannot carry a pointer to the fixture's runtime, so SetUp
// leaves it here. The pointer owns nothing and is valid only while a fixture exists.
FakeRuntime* scriptedRuntime = nullptr;

// Direct3DCreate9 gives its caller a reference to release, so the replacement adds one for each
// call. TearDown's count relies on this balance.
IDirect3D9* ScriptedFactory(UINT) {
    scriptedRuntime->AddRef();
    return scriptedRuntime;
}
// Null is the way Direct3DCreate9 reports that it could not provide the runtime.
IDirect3D9* NullFactory(UINT) {
    return nullptr;
}

// A real software device stands in for whatever kind the script offers,
// with a scripted cooperative level. It always presents into the window:
// these tests are about the framework's choices, and a real fullscreen
// device would need its window in front.
class ScriptedDevice : public ForwardingDevice {
public:
    using ForwardingDevice::ForwardingDevice;

    // What TestCooperativeLevel answers; Present reports a loss while it is
    // not D3D_OK, or `presentResult` otherwise.
    HRESULT cooperativeLevel = D3D_OK;
    // Looked at only while cooperativeLevel is D3D_OK; any other level makes Present answer
    // D3DERR_DEVICELOST.
    HRESULT presentResult = D3D_OK;
    // A failure here is returned before the inner device is touched, so the real device stays as
    // it was.
    HRESULT resetResult = D3D_OK;
    // The parameters exactly as the framework passed them, before Reset turns its copy into a
    // windowed request. Failed resets are recorded too.
    std::vector<D3DPRESENT_PARAMETERS> resets;
    // The cursor calls: the image handed over (its size, format, pool and
    // top-left pixel), ShowCursor arguments and cursor positions.
    struct CursorImage {
        D3DSURFACE_DESC desc;
        DWORD topLeft;
        UINT hotX, hotY;
    };
    std::vector<CursorImage> cursorImages;
    std::vector<BOOL> showCursorCalls;
    std::vector<POINT> cursorPositions;

    // Records the call and then forwards it. The surface is read here because it belongs to the
    // caller and need not exist when the test looks at the record.
    HRESULT SetCursorProperties(UINT x, UINT y, IDirect3DSurface9* surface) override {
        CursorImage image = {};
        image.hotX = x;
        image.hotY = y;
        surface->GetDesc(&image.desc);
        D3DLOCKED_RECT lr;
        // If the surface cannot be locked, topLeft keeps the 0 from the initialisation above.
        if (SUCCEEDED(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            image.topLeft = *(const DWORD*)lr.pBits;
            surface->UnlockRect();
        }
        cursorImages.push_back(image);
        return inner->SetCursorProperties(x, y, surface);
    }
    BOOL ShowCursor(BOOL show) override {
        showCursorCalls.push_back(show);
        return inner->ShowCursor(show);
    }
    void SetCursorPosition(int x, int y, DWORD flags) override {
        cursorPositions.push_back({x, y});
        inner->SetCursorPosition(x, y, flags);
    }

    HRESULT TestCooperativeLevel() override { return cooperativeLevel; }
    // Answers from the script without calling the inner device. D3DERR_DEVICENOTRESET also comes
    // out as D3DERR_DEVICELOST here, so the framework can learn the difference only from
    // TestCooperativeLevel.
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override {
        return cooperativeLevel != D3D_OK ? D3DERR_DEVICELOST : presentResult;
    }
    HRESULT Reset(D3DPRESENT_PARAMETERS* pp) override {
        resets.push_back(*pp);
        if (FAILED(resetResult)) {
            return resetResult;
        }
        // Works on a copy so that the caller's parameters keep saying fullscreen. A windowed
        // device needs a refresh rate of 0, and the fixed back buffer format makes the reset
        // independent of the scripted desktop format. Width and height pass through, so a
        // fullscreen request for 1024x768 really yields a back buffer of that size.
        D3DPRESENT_PARAMETERS windowed = *pp;
        windowed.Windowed = TRUE;
        windowed.FullScreen_RefreshRateInHz = 0;
        windowed.BackBufferFormat = D3DFMT_X8R8G8B8;
        return inner->Reset(&windowed);
    }
};

// The device made most recently, for tests to script and inspect. It holds no reference of its
// own, so it must not be used after the app has released the device.
ScriptedDevice* lastDevice = nullptr;

// Makes a reference device whatever type was asked for, using the focus window and flags the
// framework chose. The requested type is therefore visible only in runtime.createdTypes.
HRESULT CreateScriptedDevice(D3DDEVTYPE, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                             IDirect3DDevice9** device) {
    D3DPRESENT_PARAMETERS windowed = *pp;
    windowed.Windowed = TRUE;
    windowed.FullScreen_RefreshRateInHz = 0;
    // The override has to be lifted for this one call, or Direct3DCreate9 would hand back the fake
    // runtime. It is put back before the first return, so the failure paths leave it installed as
    // well.
    RbSetDirect3DCreate9Override(nullptr);
    IDirect3D9* real = Direct3DCreate9(D3D_SDK_VERSION);
    RbSetDirect3DCreate9Override(ScriptedFactory);
    if (!real) {
        return D3DERR_NOTAVAILABLE;
    }
    IDirect3DDevice9* inner = nullptr;
    const HRESULT hr = real->CreateDevice(0, D3DDEVTYPE_REF, focus, flags, &windowed, &inner);
    // The device keeps its Direct3D object alive by itself, so this reference can go whether or
    // not the creation worked.
    real->Release();
    if (FAILED(hr)) {
        return hr;
    }
    lastDevice = new ScriptedDevice(inner);
    *device = lastDevice;
    return D3D_OK;
}

// The only format pair the fake device kinds are given. A desktop in another format, such as
// D3DFMT_P8, finds no match in it and so offers no windowed settings.
const std::vector<std::pair<D3DFORMAT, D3DFORMAT>> kPairs = {{D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8}};

// Tests rely on the order of the kinds: index 0 is HAL and index 1 is REF. The modes are X8R8G8B8
// whatever the desktop format is, so fullscreen settings exist even where windowed ones do not.
FakeAdapter ScriptedAdapter(D3DFORMAT desktopFormat) {
    FakeAdapter adapter;
    adapter.desktop = {1024, 768, 60, desktopFormat};
    adapter.modes = FakeModes(D3DFMT_X8R8G8B8, {{640, 480}, {1024, 768}}, {60});
    adapter.kinds = {FakeKind(D3DDEVTYPE_HAL, kPairs), FakeKind(D3DDEVTYPE_REF, kPairs)};
    return adapter;
}

// SetUp builds the app but does not call Create, so that each test can first fill
// runtime.adapters, script failures or replace the factory.
class ScriptedRuntimeApp : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFrameworkTest();
        runtime.createDevice = CreateScriptedDevice;
        lastDevice = nullptr;
        scriptedRuntime = &runtime;
        RbSetDirect3DCreate9Override(ScriptedFactory);
        app = std::make_unique<TestApp>();
    }
    // The order matters: closing the window runs the app's shutdown, destroying the app drops what
    // it still holds, and only then can the count be expected to be down to the runtime's own
    // single reference.
    void TearDown() override {
        // After a fatal error the window is already gone, and some tests never had one.
        if (app && app->window) {
            SendMessageA(app->window, WM_CLOSE, 0, 0);
        }
        app.reset();
        RbSetDirect3DCreate9Override(nullptr);
        RbSetMessageBoxHook(nullptr);
        EXPECT_EQ(runtime.References(), 1u); // every reference handed out came back
    }
    HRESULT Create() { return app->Create(GetModuleHandleA(nullptr)); }

    // Declared before app, so that it is destroyed after it: the app may hold references to this
    // runtime.
    FakeRuntime runtime;
    std::unique_ptr<TestApp> app;
};

TEST_F(ScriptedRuntimeApp, MissingRuntimeIsFatalBeforeAnyWindow) {
    RbSetDirect3DCreate9Override(NullFactory);
    EXPECT_EQ(Create(), AppFailRuntime);
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].text,
              "Could not initialize Direct3D. You may\nwant to check that the latest version "
              "of\nDirectX is correctly installed on your\nsystem.  Also make sure that this "
              "program\nwas compiled with header files that match\nthe installed DirectX "
              "DLLs.\n\nThis sample will now exit.");
    EXPECT_EQ(shownBoxes[0].type, (UINT)MB_ICONERROR);
    EXPECT_EQ(app->window, nullptr);
    EXPECT_TRUE(app->log.empty()); // no window, so no close sequence
}

// Both ways out are closed. The device kinds accept only windowed use, and the P8 desktop rules
// out windowed settings.
TEST_F(ScriptedRuntimeApp, NoUsableDeviceIsFatal) {
    FakeAdapter adapter = ScriptedAdapter(D3DFMT_P8);
    for (FakeDeviceKind& kind : adapter.kinds) {
        kind.deviceType = [](D3DFORMAT, D3DFORMAT, bool windowed) { return windowed; };
    }
    runtime.adapters = {adapter};
    EXPECT_EQ(Create(), AppFailNoUsableDevice);
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].text, "Could not find any compatible Direct3D\ndevices.\n\nThis "
                                  "sample will now exit.");
    EXPECT_EQ(app->d3d, nullptr);
    EXPECT_EQ(app->window, nullptr);
    // Here the runtime was obtained before the failure, so ShutdownScene runs; with no runtime at
    // all the log stays empty. InitSceneOnce was not reached in either case.
    EXPECT_EQ(app->log, (Log{"ShutdownScene"}));
    EXPECT_TRUE(runtime.createdTypes.empty());
}

// With no windowed settings the app starts fullscreen although nobody asked for it. The mode
// chosen is 1024x768, the desktop's own size, and not the smaller 640x480 that is also listed.
TEST_F(ScriptedRuntimeApp, DesktopFormatOutsideTheCandidatesStartsFullscreen) {
    runtime.adapters = {ScriptedAdapter(D3DFMT_P8)};
    ASSERT_EQ(Create(), S_OK);
    EXPECT_FALSE(app->windowed);
    EXPECT_EQ(app->presentParameters.Windowed, FALSE);
    EXPECT_EQ(app->backBufferDesc.Width, 1024u);
    EXPECT_EQ(app->backBufferDesc.Height, 768u);
    EXPECT_EQ(runtime.createdTypes, (std::vector<D3DDEVTYPE>{D3DDEVTYPE_HAL}));
    EXPECT_STREQ(app->deviceStatusLine, "HAL (hw vp): Fake adapter");
    // Alt+Enter has no windowed settings to switch to and leaves it running.
    EXPECT_EQ(app->ToggleDisplayMode(), S_OK);
    EXPECT_FALSE(app->windowed);
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(ScriptedRuntimeApp, HardwareStatusLineIsCutTo89Characters) {
    runtime.adapters = {ScriptedAdapter(D3DFMT_X8R8G8B8)};
    runtime.adapters[0].description = std::string(120, 'd');
    ASSERT_EQ(Create(), S_OK);
    const std::string line = app->deviceStatusLine;
    // The prefix "HAL (hw vp): " takes 13 of the 89 characters, which leaves room for 76 of the
    // 120 in the description.
    EXPECT_EQ(line, "HAL (hw vp): " + std::string(89 - 13, 'd'));
}

// createdTypes records attempts, including the one that failed. The HAL device fails before any
// resource hook runs, so each creation hook appears once, for the reference device. Create still
// returns S_OK, and the report is only a warning.
TEST_F(ScriptedRuntimeApp, FailedHardwareDeviceFallsBackToAWindowedReferenceDevice) {
    runtime.adapters = {ScriptedAdapter(D3DFMT_X8R8G8B8)};
    runtime.adapters[0].kinds[0].createDeviceResult = D3DERR_NOTAVAILABLE;
    ASSERT_EQ(Create(), S_OK);
    EXPECT_EQ(runtime.createdTypes, (std::vector<D3DDEVTYPE>{D3DDEVTYPE_HAL, D3DDEVTYPE_REF}));
    EXPECT_TRUE(app->windowed);
    EXPECT_EQ(app->selection.CurrentDeviceType(), D3DDEVTYPE_REF);
    EXPECT_STREQ(app->deviceStatusLine, "REF (simulated hw vp)");
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].text,
              "Generic application error. Enable\ndebug output for detailed "
              "information.\n\nSwitching to the reference rasterizer,\na software device that "
              "implements the entire\nDirect3D feature set, but runs very slowly.");
    EXPECT_EQ(shownBoxes[0].type, (UINT)MB_ICONWARNING);
    EXPECT_EQ(app->log, (Log{"InitSceneOnce", "CreateDeviceResources", "CreateVolatileResources"}));
}

// Here the HAL device itself is made, but the application's first resource hook fails.
// DestroyDeviceResources must run for that device before the reference device gets its own
// CreateDeviceResources. InitSceneOnce is not repeated.
TEST_F(ScriptedRuntimeApp, FailedHardwareHookFallsBackAfterItsReleaseHook) {
    runtime.adapters = {ScriptedAdapter(D3DFMT_X8R8G8B8)};
    app->failCreateDeviceResourcesAt = 1;
    app->createDeviceResourcesFailure = E_OUTOFMEMORY;
    ASSERT_EQ(Create(), S_OK);
    EXPECT_EQ(app->log, (Log{"InitSceneOnce", "CreateDeviceResources", "DestroyDeviceResources",
                             "CreateDeviceResources", "CreateVolatileResources"}));
    EXPECT_EQ(runtime.createdTypes, (std::vector<D3DDEVTYPE>{D3DDEVTYPE_HAL, D3DDEVTYPE_REF}));
    ASSERT_EQ(shownBoxes.size(), 1u);
    // A search that may start only at position 0 and has to match there: a test for "begins with".
    EXPECT_EQ(shownBoxes[0].text.rfind("Not enough memory.\n\nSwitching", 0), 0u);
}

// Missing media ends the start-up, whether it is reported by the framework's own code or as the
// Win32 file-not-found error. No reference device is tried, and the original code comes back from
// Create.
TEST_F(ScriptedRuntimeApp, MissingMediaOnHardwareDoesNotFallBack) {
    for (HRESULT missing : {AppFailMediaMissing, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}) {
        SCOPED_TRACE(::testing::Message() << std::hex << missing);
        ResetFrameworkTest();
        // The runtime is shared by both passes, so its record of attempts has to be emptied by
        // hand. The app is replaced for the same reason: the one from the first pass has already
        // shut down.
        runtime.createdTypes.clear();
        app = std::make_unique<TestApp>();
        runtime.adapters = {ScriptedAdapter(D3DFMT_X8R8G8B8)};
        app->failCreateDeviceResourcesAt = 1;
        app->createDeviceResourcesFailure = missing;
        EXPECT_EQ(Create(), missing);
        EXPECT_EQ(runtime.createdTypes, (std::vector<D3DDEVTYPE>{D3DDEVTYPE_HAL}));
        ASSERT_EQ(shownBoxes.size(), 1u);
        EXPECT_EQ(shownBoxes[0].text,
                  "Could not load required media.\n\nThis sample will now exit.");
        // CreateVolatileResources was never reached, so its release counterpart must not appear
        // either.
        EXPECT_EQ(app->log, (Log{"InitSceneOnce", "CreateDeviceResources", "DestroyDeviceResources",
                                 "ShutdownScene"}));
    }
}

// The failing device is already the reference device, so there is nothing to fall back to. One
// attempt is made and its own code is returned.
TEST_F(ScriptedRuntimeApp, FailedReferenceDeviceIsReportedWithoutFallback) {
    FakeAdapter adapter = ScriptedAdapter(D3DFMT_X8R8G8B8);
    adapter.kinds = {FakeKind(D3DDEVTYPE_REF, kPairs)};
    adapter.kinds[0].createDeviceResult = D3DERR_OUTOFVIDEOMEMORY;
    runtime.adapters = {adapter};
    EXPECT_EQ(Create(), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(runtime.createdTypes, (std::vector<D3DDEVTYPE>{D3DDEVTYPE_REF}));
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].text, "Not enough video memory.\n\nThis sample will now exit.");
}

// The warning does not stop the start: Create succeeds and a device exists afterwards.
TEST_F(ScriptedRuntimeApp, NullReferenceDeviceWarnsAndStillStarts) {
    FakeAdapter adapter = ScriptedAdapter(D3DFMT_X8R8G8B8);
    adapter.kinds = {FakeKind(D3DDEVTYPE_REF, kPairs)};
    adapter.kinds[0].caps.PrimitiveMiscCaps |= D3DPMISCCAPS_NULLREFERENCE;
    runtime.adapters = {adapter};
    ASSERT_EQ(Create(), S_OK);
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].text.rfind("Warning: Nothing will be rendered.\n", 0), 0u);
    EXPECT_EQ(shownBoxes[0].type, (UINT)MB_ICONWARNING);
    EXPECT_NE(app->device, nullptr);
}

// Windowed on REF only, fullscreen on a HAL kind whose device cannot be made.
FakeAdapter SplitAdapter(HRESULT halFailure) {
    FakeAdapter adapter = ScriptedAdapter(D3DFMT_X8R8G8B8);
    // HAL refuses windowed use and REF below refuses fullscreen, so the app has to start on REF,
    // and Alt+Enter has to change the device type.
    adapter.kinds[0].deviceType = [](D3DFORMAT, D3DFORMAT, bool windowed) { return !windowed; };
    // S_OK lets the HAL device be made, as the first of the following tests needs. A failure code
    // makes only the switch fail, because the start uses REF.
    adapter.kinds[0].createDeviceResult = halFailure;
    adapter.kinds[1].deviceType = [](D3DFORMAT, D3DFORMAT, bool windowed) { return windowed; };
    return adapter;
}

TEST_F(ScriptedRuntimeApp, AltEnterToAnotherDeviceTypeRebuildsTheDevice) {
    // The switch destroys the device and starts a new one: all four hooks.
    runtime.adapters = {SplitAdapter(S_OK)};
    ASSERT_EQ(Create(), S_OK);
    EXPECT_EQ(app->selection.CurrentDeviceType(), D3DDEVTYPE_REF);
    app->ClearLog();
    SendMessageA(app->window, WM_COMMAND, kCommandToggleDisplayMode, 0);
    EXPECT_EQ(app->log, (Log{"ReleaseVolatileResources", "DestroyDeviceResources",
                             "CreateDeviceResources", "CreateVolatileResources"}));
    EXPECT_FALSE(app->windowed);
    EXPECT_EQ(app->selection.CurrentDeviceType(), D3DDEVTYPE_HAL);
    EXPECT_TRUE(app->active);
    EXPECT_TRUE(shownBoxes.empty());
}

// The HAL attempt fails before its hooks, so the single pair of creation hooks in the log belongs
// to the new reference device. The window must be back in its windowed style and the app active
// again.
TEST_F(ScriptedRuntimeApp, SwitchToAFailingHardwareDeviceFallsBackToWindowedReference) {
    runtime.adapters = {SplitAdapter(D3DERR_NOTAVAILABLE)};
    ASSERT_EQ(Create(), S_OK);
    const DWORD style = app->windowedStyle;
    app->ClearLog();
    SendMessageA(app->window, WM_COMMAND, kCommandToggleDisplayMode, 0);
    EXPECT_TRUE(app->windowed);
    EXPECT_EQ(app->selection.CurrentDeviceType(), D3DDEVTYPE_REF);
    EXPECT_EQ((DWORD)GetWindowLongA(app->window, GWL_STYLE), style);
    EXPECT_EQ(app->log, (Log{"ReleaseVolatileResources", "DestroyDeviceResources",
                             "CreateDeviceResources", "CreateVolatileResources"}));
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].type, (UINT)MB_ICONWARNING);
    EXPECT_TRUE(app->active);
}

// The code from the failed creation is replaced in the message: the user sees the reset failure.
// Both windowed flags are restored before the app closes, and no creation hook runs after the two
// release hooks.
TEST_F(ScriptedRuntimeApp, FailedSwitchToFullscreenReturnsToWindowedAndIsFatal) {
    // A failure that allows no fallback.
    runtime.adapters = {SplitAdapter(AppFailMediaMissing)};
    ASSERT_EQ(Create(), S_OK);
    HWND window = app->window;
    app->ClearLog();
    SendMessageA(window, WM_COMMAND, kCommandToggleDisplayMode, 0);
    EXPECT_TRUE(app->windowed);
    EXPECT_TRUE(app->selection.windowed);
    EXPECT_EQ(app->log,
              (Log{"ReleaseVolatileResources", "DestroyDeviceResources", "ShutdownScene"}));
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].text,
              "Could not reset the Direct3D device.\n\nThis sample will now exit.");
    EXPECT_EQ(app->window, nullptr);
    // The window has already been destroyed, and Run must still return 0 instead of waiting for
    // messages.
    EXPECT_EQ(app->Run(), 0);
}

// ---------------------------------------------------------------------------
// Mode switches and device loss on the scripted device (HAL windowed and
// fullscreen on one adapter).

class ScriptedDeviceApp : public ScriptedRuntimeApp {
protected:
    // Brings the app up windowed on HAL and empties the log, so tests see only the hooks they
    // cause themselves. A failed ASSERT here keeps googletest from running the test body.
    void SetUp() override {
        ScriptedRuntimeApp::SetUp();
        runtime.adapters = {ScriptedAdapter(D3DFMT_X8R8G8B8)};
        ASSERT_EQ(Create(), S_OK);
        ASSERT_NE(lastDevice, nullptr);
        ASSERT_EQ(app->selection.CurrentDeviceType(), D3DDEVTYPE_HAL);
        app->ClearLog();
    }
    // Call it only while windowed, because the command toggles. It also empties the log, so the
    // hooks of the switch do not count in what follows. A failed ASSERT leaves only this helper,
    // not the calling test.
    void ToggleToFullscreen() {
        SendMessageA(app->window, WM_COMMAND, kCommandToggleDisplayMode, 0);
        ASSERT_FALSE(app->windowed);
        app->ClearLog();
    }
};

TEST_F(ScriptedDeviceApp, AltEnterToFullscreenAndBackOnTheSameDeviceResets) {
    // Taken before the switch, since fullscreen detaches the menu. The same handle must wait in
    // hiddenMenu and be attached again afterwards.
    HMENU menu = GetMenu(app->window);
    ASSERT_NE(menu, nullptr);
    SendMessageA(app->window, WM_COMMAND, kCommandToggleDisplayMode, 0);
    EXPECT_EQ(app->log, (Log{"ReleaseVolatileResources", "CreateVolatileResources"}));
    EXPECT_FALSE(app->windowed);
    EXPECT_FALSE(app->selection.windowed);
    // A reference, not a copy: the checks after the second toggle read the updated parameters
    // through it.
    const D3DPRESENT_PARAMETERS& pp = app->presentParameters;
    EXPECT_EQ(pp.Windowed, FALSE);
    EXPECT_EQ(pp.BackBufferWidth, 1024u); // the desktop's size and rate are listed
    EXPECT_EQ(pp.BackBufferHeight, 768u);
    EXPECT_EQ(pp.FullScreen_RefreshRateInHz, 60u);
    EXPECT_EQ(pp.PresentationInterval, (UINT)D3DPRESENT_INTERVAL_DEFAULT);
    ASSERT_EQ(lastDevice->resets.size(), 1u);
    EXPECT_EQ(lastDevice->resets[0].Windowed, FALSE);
    EXPECT_EQ(app->backBufferDesc.Width, 1024u);
    EXPECT_EQ((DWORD)GetWindowLongA(app->window, GWL_STYLE), 0x90080000u);
    EXPECT_EQ(GetMenu(app->window), nullptr);
    EXPECT_EQ(app->hiddenMenu, menu);
    EXPECT_TRUE(app->active);
    EXPECT_EQ(pauseDepth, 0);

    // Fullscreen: every click is a client hit, no system menu, moving,
    // sizing, maximising or monitor power saving, and no window cursor.
    EXPECT_EQ(SendMessageA(app->window, WM_NCHITTEST, 0, 0), HTCLIENT);
    // A result of 1 shows that the window procedure swallowed the command instead of leaving it to
    // the default handling.
    for (WPARAM command : {SC_MOVE, SC_SIZE, SC_MAXIMIZE, SC_KEYMENU, SC_MONITORPOWER}) {
        EXPECT_EQ(SendMessageA(app->window, WM_SYSCOMMAND, command, 0), 1) << command;
    }
    EXPECT_EQ(SendMessageA(app->window, WM_SETCURSOR, (WPARAM)app->window, HTCLIENT), TRUE);

    app->ClearLog();
    SendMessageA(app->window, WM_COMMAND, kCommandToggleDisplayMode, 0);
    EXPECT_EQ(app->log, (Log{"ReleaseVolatileResources", "CreateVolatileResources"}));
    EXPECT_TRUE(app->windowed);
    EXPECT_EQ(pp.Windowed, TRUE);
    // The windowed size is the app's 400x300 client size again, not the fullscreen size left over
    // from the switch.
    EXPECT_EQ(pp.BackBufferWidth, 400u);
    EXPECT_EQ(pp.BackBufferHeight, 300u);
    EXPECT_EQ(pp.FullScreen_RefreshRateInHz, 0u);
    EXPECT_EQ(app->backBufferDesc.Width, 400u);
    EXPECT_EQ(app->backBufferDesc.Height, 300u);
    EXPECT_EQ(GetMenu(app->window), menu);
    EXPECT_EQ(app->hiddenMenu, nullptr);
    EXPECT_EQ((DWORD)GetWindowLongA(app->window, GWL_STYLE), app->windowedStyle);
    EXPECT_EQ(app->Count("CreateDeviceResources"), 0);
    EXPECT_TRUE(app->active);
    EXPECT_EQ(pauseDepth, 0);
    EXPECT_TRUE(shownBoxes.empty());
}

// Follows one loss through its stages: noticed by Present, waiting while the device is lost, reset
// once it reports D3DERR_DEVICENOTRESET, and drawing again after a good test. Every StepFrame
// returns S_OK, since a loss is not an error for the caller.
TEST_F(ScriptedDeviceApp, FullscreenLossIsRecoveredThroughNotResetWithTheStoredParameters) {
    ToggleToFullscreen();
    ASSERT_EQ(app->StepFrame(), S_OK);
    // A copy, so that the parameters used by the recovery can be compared with those from before
    // the loss.
    const D3DPRESENT_PARAMETERS before = app->presentParameters;

    lastDevice->cooperativeLevel = D3DERR_DEVICELOST;
    ASSERT_EQ(app->StepFrame(), S_OK); // drawn, then Present reports the loss
    EXPECT_TRUE(app->deviceLost);
    app->ClearLog();
    // While the device stays lost, frames pass without running any hook.
    ASSERT_EQ(app->StepFrame(), S_OK);
    ASSERT_EQ(app->StepFrame(), S_OK);
    EXPECT_TRUE(app->log.empty());

    lastDevice->cooperativeLevel = D3DERR_DEVICENOTRESET;
    ASSERT_EQ(app->StepFrame(), S_OK);
    EXPECT_EQ(app->log, (Log{"ReleaseVolatileResources", "CreateVolatileResources"}));
    EXPECT_TRUE(app->deviceLost); // cleared only by a later successful test
    // The first reset is the switch made by ToggleToFullscreen; the second is the recovery.
    ASSERT_EQ(lastDevice->resets.size(), 2u);
    const D3DPRESENT_PARAMETERS& used = lastDevice->resets[1];
    EXPECT_EQ(used.Windowed, FALSE);
    EXPECT_EQ(used.BackBufferFormat, before.BackBufferFormat);
    EXPECT_EQ(used.BackBufferWidth, before.BackBufferWidth);
    EXPECT_EQ(used.BackBufferHeight, before.BackBufferHeight);

    lastDevice->cooperativeLevel = D3D_OK;
    app->ClearLog();
    ASSERT_EQ(app->StepFrame(), S_OK);
    EXPECT_FALSE(app->deviceLost);
    EXPECT_EQ(app->log, (Log{"AdvanceFrame", "DrawFrame"}));
    EXPECT_TRUE(shownBoxes.empty());
}

// Before a windowed reset the desktop mode is read again, because it may have changed while the
// device was lost. If it cannot be read, the stored mode is used.
TEST_F(ScriptedDeviceApp, WindowedResetAfterLossUsesTheDesktopFormatReadBack) {
    const D3DDISPLAYMODE oldDesktop = app->selection.windowedChoice.displayMode;
    struct Case {
        bool desktopFails;
        D3DDISPLAYMODE desktop, expected;
    };
    const Case cases[] = {
        {false, {1280, 1024, 75, D3DFMT_R5G6B5}, {1280, 1024, 75, D3DFMT_R5G6B5}},
        {true, {1280, 1024, 75, D3DFMT_R5G6B5}, oldDesktop}, // unreadable: kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktopFails);
        // The row before may have stored its own desktop mode, and the second row has to start
        // from the old one to show that it is kept.
        app->selection.windowedChoice.displayMode = oldDesktop;
        runtime.adapters[0].desktop = c.desktop;
        runtime.adapters[0].desktopFails = c.desktopFails;
        // Set directly, which skips the frame whose Present would report the loss.
        app->deviceLost = true;
        lastDevice->cooperativeLevel = D3DERR_DEVICENOTRESET;
        ASSERT_EQ(app->StepFrame(), S_OK);
        const D3DDISPLAYMODE mode = app->selection.windowedChoice.displayMode;
        EXPECT_EQ(mode.Width, c.expected.Width);
        EXPECT_EQ(mode.RefreshRate, c.expected.RefreshRate);
        EXPECT_EQ(mode.Format, c.expected.Format);
        EXPECT_EQ(lastDevice->resets.back().BackBufferFormat, c.expected.Format);
        EXPECT_EQ(lastDevice->resets.back().Windowed, TRUE);
        // Lets the next frame find a good device and clear deviceLost, so the following row starts
        // from a running app.
        lastDevice->cooperativeLevel = D3D_OK;
        ASSERT_EQ(app->StepFrame(), S_OK);
        EXPECT_FALSE(app->deviceLost);
    }
}

// Only a reported loss sets deviceLost. After E_FAIL the next frame is drawn as usual, hence two
// draws.
TEST_F(ScriptedDeviceApp, OtherPresentFailuresAreIgnored) {
    lastDevice->presentResult = E_FAIL;
    ASSERT_EQ(app->StepFrame(), S_OK);
    ASSERT_EQ(app->StepFrame(), S_OK);
    EXPECT_FALSE(app->deviceLost);
    EXPECT_EQ(app->drawCalls, 2);
}

TEST_F(ScriptedDeviceApp, LossThatCannotBeRepairedClosesWithoutAMessage) {
    struct Case {
        const char* name;
        HRESULT cooperativeLevel, resetResult;
    };
    const Case cases[] = {
        {"cooperative level fails otherwise", D3DERR_DRIVERINTERNALERROR, D3D_OK},
        {"reset fails", D3DERR_DEVICENOTRESET, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first row ends with a closed window, so the second needs a new app. Its Create also
        // makes lastDevice point to the new device, which is why the script is set only after this
        // block.
        if (!app->window) {
            ResetFrameworkTest();
            app = std::make_unique<TestApp>();
            ASSERT_EQ(Create(), S_OK);
        }
        app->ClearLog();
        lastDevice->cooperativeLevel = c.cooperativeLevel;
        lastDevice->resetResult = c.resetResult;
        app->deviceLost = true;
        // deviceLost is already set, so the first frame tests the device, fails and closes the
        // app. Run returns 0, nothing is drawn and no box appears.
        EXPECT_EQ(app->Run(), 0);
        EXPECT_EQ(app->window, nullptr);
        EXPECT_EQ(app->Count("ShutdownScene"), 1);
        EXPECT_EQ(app->Count("DrawFrame"), 0);
        EXPECT_TRUE(shownBoxes.empty());
    }
}

// Both messages are queued before Run starts, so the loop takes the key first and the exit command
// after it. The key reaches the toggle only if the loop translates accelerators.
TEST_F(ScriptedDeviceApp, AltEnterThroughTheAcceleratorsOfTheMessageLoop) {
    PostMessageA(app->window, WM_SYSKEYDOWN, VK_RETURN, 0x201C0001);
    PostMessageA(app->window, WM_COMMAND, kCommandExit, 0);
    EXPECT_EQ(app->Run(), 0);
    EXPECT_FALSE(app->windowed);
    // Two hooks from the switch and three from closing make at least five. The check also keeps
    // the iterator ranges below inside the log. Only the two ends are compared, because frames may
    // be drawn in between.
    ASSERT_GE(app->log.size(), 5u);
    EXPECT_EQ(Log(app->log.begin(), app->log.begin() + 2),
              (Log{"ReleaseVolatileResources", "CreateVolatileResources"}));
    EXPECT_EQ(Log(app->log.end() - 3, app->log.end()),
              (Log{"ReleaseVolatileResources", "DestroyDeviceResources", "ShutdownScene"}));
}

TEST_F(ScriptedDeviceApp, CancelledDisplaySettingsChangeNothing) {
    // The user opens the settings dialog and cancels it. The main window
    // repaints while the dialog is open (DrawFrame without AdvanceFrame);
    // apart from that no hook runs.
    auto withoutRepaints = [](Log log) {
        // The number of repaints depends on the window system, so they are removed before the log
        // is compared.
        log.erase(std::remove(log.begin(), log.end(), "DrawFrame"), log.end());
        return log;
    };
    const DeviceSelection before = app->selection;
    {
        // The script has to exist before the command is sent, because the command does not return
        // until the dialog is closed.
        dialogtest::DialogScript cancel({[](HWND dialog) { dialogtest::Click(dialog, IDCANCEL); }});
        SendMessageA(app->window, WM_COMMAND, kCommandDisplaySettings, 0);
        EXPECT_TRUE(cancel.Completed());
    }
    EXPECT_TRUE(withoutRepaints(app->log).empty());
    EXPECT_EQ(app->selection.windowedChoice.combination, before.windowedChoice.combination);
    EXPECT_TRUE(app->active);
    EXPECT_EQ(pauseDepth, 0);

    // From fullscreen the program first returns to a window, and stays there.
    ToggleToFullscreen();
    {
        dialogtest::DialogScript cancel({[](HWND dialog) { dialogtest::Click(dialog, IDCANCEL); }});
        SendMessageA(app->window, WM_COMMAND, kCommandDisplaySettings, 0);
        EXPECT_TRUE(cancel.Completed());
    }
    // The toggle helper emptied the log, so this one pair of hooks is the reset back to a window.
    // Cancelling adds no second one.
    EXPECT_EQ(withoutRepaints(app->log),
              (Log{"ReleaseVolatileResources", "CreateVolatileResources"}));
    EXPECT_TRUE(app->windowed);
    EXPECT_EQ(pauseDepth, 0);
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(ScriptedDeviceApp, FullscreenDeviceCursorFromTheClassCursor) {
    // Must be set before the switch, because the image is handed to the device while going
    // fullscreen.
    app->showDeviceCursor = true;
    ToggleToFullscreen();
    // The class cursor is the system arrow: a monochrome 32x64 mask gives a
    // 32x32 image; its top-left pixel carries the watermark.
    ASSERT_EQ(lastDevice->cursorImages.size(), 1u);
    const auto& image = lastDevice->cursorImages[0];
    EXPECT_EQ(image.desc.Width, 32u);
    EXPECT_EQ(image.desc.Height, 32u);
    EXPECT_EQ(image.desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(image.desc.Pool, D3DPOOL_SCRATCH);
    // The mask tests full alpha and the top bit of each colour channel and ignores the rest.
    // 0xFF808080 and 0xFFFFFFFF both pass; 0xFF000000 does not.
    EXPECT_EQ(image.topLeft & 0xFF808080u, 0xFF808080u);
    EXPECT_EQ(lastDevice->showCursorCalls, (std::vector<BOOL>{TRUE}));

    // Over the fullscreen window the device cursor is shown and follows the
    // pointer in client coordinates.
    EXPECT_EQ(SendMessageA(app->window, WM_SETCURSOR, (WPARAM)app->window, HTCLIENT), TRUE);
    // The first call came from the switch, the second from WM_SETCURSOR.
    EXPECT_EQ(lastDevice->showCursorCalls, (std::vector<BOOL>{TRUE, TRUE}));
    // The message carries position 0,0, but the expected point comes from GetCursorPos: the app
    // must use the real pointer position, converted to client coordinates.
    SendMessageA(app->window, WM_MOUSEMOVE, 0, 0);
    ASSERT_EQ(lastDevice->cursorPositions.size(), 1u);
    POINT expected;
    GetCursorPos(&expected);
    ScreenToClient(app->window, &expected);
    EXPECT_EQ(lastDevice->cursorPositions[0].x, expected.x);
    EXPECT_EQ(lastDevice->cursorPositions[0].y, expected.y);

    // Windowed: no device cursor, and the window cursor is left alone.
    SendMessageA(app->window, WM_COMMAND, kCommandToggleDisplayMode, 0);
    // Still the one image from the switch to fullscreen; going back to a window hands over no
    // other.
    EXPECT_EQ(lastDevice->cursorImages.size(), 1u);
    SendMessageA(app->window, WM_SETCURSOR, (WPARAM)app->window, HTCLIENT);
    // Still two: neither the switch back nor WM_SETCURSOR in a window calls ShowCursor on the
    // device.
    EXPECT_EQ(lastDevice->showCursorCalls.size(), 2u);
}

} // namespace
