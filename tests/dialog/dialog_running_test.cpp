// The settings dialog opened by the display-settings command of a running
// framework application: OK rebuilds the device with the new settings,
// Cancel changes nothing.
#include "display/display_settings_dialog.h"
#include "tests/dialog/dialog_driver.h"
#include "tests/display/fake_runtime.h"
#include "tests/framework/test_app.h"

#include <gtest/gtest.h>

#include <memory>

using namespace dialogtest;

namespace {

using Log = std::vector<std::string>;

// The factory override is a plain function with no room for context, so it finds the fixture's
// runtime through this pointer. SetUp must set it before it installs the override.
FakeRuntime* scriptedRuntime = nullptr;

// The extra reference belongs to the caller, as with the real Direct3DCreate9, so the caller's
// Release balances it. Without the AddRef the count that TearDown expects to be 1 would not come
// out.
IDirect3D9* ScriptedFactory(UINT) {
    scriptedRuntime->AddRef();
    return scriptedRuntime;
}

// Whatever kind the script offers, a real software device in a window
// stands in for it.
HRESULT CreateSoftwareDevice(D3DDEVTYPE, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                             IDirect3DDevice9** device) {
    // Only a copy is forced into a window, so the caller's parameters keep what the framework
    // asked for. Direct3D 9 demands a refresh rate of 0 for a windowed device.
    D3DPRESENT_PARAMETERS windowed = *pp;
    windowed.Windowed = TRUE;
    windowed.FullScreen_RefreshRateInHz = 0;
    // The override is lifted just for the next call. Otherwise it would hand back the scripted
    // runtime, whose CreateDevice would lead straight back here. It is restored before the null
    // check so that the early return cannot leave it off.
    RbSetDirect3DCreate9Override(nullptr);
    IDirect3D9* real = Direct3DCreate9(D3D_SDK_VERSION);
    RbSetDirect3DCreate9Override(ScriptedFactory);
    if (!real) {
        return D3DERR_NOTAVAILABLE;
    }
    const HRESULT hr = real->CreateDevice(0, D3DDEVTYPE_REF, focus, flags, &windowed, device);
    real->Release();
    return hr;
}

class RunningProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFrameworkTest();
        FakeAdapter adapter;
        adapter.description = "Scripted adapter";
        adapter.modes = FakeModes(D3DFMT_X8R8G8B8, {{640, 480}, {1024, 768}}, {60});
        const std::vector<std::pair<D3DFORMAT, D3DFORMAT>> pairs = {
            {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8}};
        // Both kinds take the same single format pair, so a switch from HAL to REF needs no other
        // format.
        adapter.kinds = {FakeKind(D3DDEVTYPE_HAL, pairs), FakeKind(D3DDEVTYPE_REF, pairs)};
        runtime.adapters = {adapter};
        runtime.createDevice = CreateSoftwareDevice;
        scriptedRuntime = &runtime;
        RbSetDirect3DCreate9Override(ScriptedFactory);
        app = std::make_unique<TestApp>();
        ASSERT_EQ(app->Create(GetModuleHandleA(nullptr)), S_OK);
        ASSERT_TRUE(app->windowed);
        // Both tests start from a windowed HAL device, and their expectations about what changed
        // rest on that.
        ASSERT_EQ(app->selection.CurrentDeviceType(), D3DDEVTYPE_HAL);
        // Drops the hook calls of the first creation, so Hooks() reports only what the dialog
        // caused. The runtime's createdTypes is not cleared and therefore already holds one HAL
        // entry.
        app->ClearLog();
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when there may be no program or no
        // window.
        if (app && app->window) {
            SendMessageA(app->window, WM_CLOSE, 0, 0);
        }
        app.reset();
        // Closing posted WM_QUIT; it must not end the next test's modal loop.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0U, 0U, PM_REMOVE)) {
        }
        RbSetDirect3DCreate9Override(nullptr);
        RbSetMessageBoxHook(nullptr);
        // The one remaining reference is the fixture's own. The program must be gone by now, or
        // the references it still held would be counted too.
        EXPECT_EQ(runtime.References(), 1u);
    }
    // The display-settings command, as the menu and F2 deliver it.
    void OpenSettings(std::vector<Step> steps) {
        // The script has to exist before the command is sent, because SendMessage returns only
        // after the modal dialog has closed and the steps run inside that loop.
        DialogScript script(std::move(steps));
        SendMessageA(app->window, WM_COMMAND, kCommandDisplaySettings, 0);
        EXPECT_TRUE(script.Completed());
    }
    // The hook calls, without the repaints of the paused program.
    Log Hooks() const {
        Log hooks;
        for (const std::string& call : app->log) {
            if (call != "DrawFrame") {
                hooks.push_back(call);
            }
        }
        return hooks;
    }

    FakeRuntime runtime;
    std::unique_ptr<TestApp> app;
};

TEST_F(RunningProgram, OkRebuildsTheDeviceWithTheNewSettings) {
    HWND owner = app->window;
    OpenSettings({
        [owner](HWND d) {
            char caption[64];
            GetWindowTextA(d, caption, sizeof caption);
            EXPECT_STREQ(caption, "Direct3D Settings");
            EXPECT_EQ(GetParent(d), owner);
            EXPECT_EQ(SelectedText(d, IDC_ADAPTER_COMBO), "Scripted adapter");
            EXPECT_EQ(SelectedText(d, IDC_DEVICE_COMBO), "D3DDEVTYPE_HAL");
            EXPECT_EQ(pauseDepth, 1) << "the program pauses while the dialog runs";
            Choose(d, IDC_DEVICE_COMBO, "D3DDEVTYPE_REF");
        },
        [](HWND d) { Choose(d, IDC_VERTEXPROCESSING_COMBO, "SOFTWARE_VP"); },
        [](HWND d) { Click(d, IDOK); },
    });
    // The old device's resources go in the reverse order of their creation: volatile ones first on
    // release, last on creation.
    EXPECT_EQ(Hooks(), (Log{"ReleaseVolatileResources", "DestroyDeviceResources",
                            "CreateDeviceResources", "CreateVolatileResources"}));
    // HAL comes from SetUp and REF from OK, so the device was rebuilt exactly once.
    EXPECT_EQ(runtime.createdTypes, (std::vector<D3DDEVTYPE>{D3DDEVTYPE_HAL, D3DDEVTYPE_REF}));
    EXPECT_TRUE(app->windowed);
    EXPECT_EQ(app->selection.CurrentDeviceType(), D3DDEVTYPE_REF);
    EXPECT_EQ(app->selection.CurrentVertexProcessing(), SOFTWARE_VP);
    EXPECT_NE(app->device, nullptr);
    EXPECT_EQ(pauseDepth, 0);
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(RunningProgram, CancelAfterChangesLeavesTheSettingsAndTheDevice) {
    const DeviceSelection before = app->selection;
    IDirect3DDevice9* device = app->device;
    OpenSettings({
        [](HWND d) { Choose(d, IDC_DEVICE_COMBO, "D3DDEVTYPE_REF"); },
        [](HWND d) { Click(d, IDC_FULLSCREEN); },
        [](HWND d) { Choose(d, IDC_RESOLUTION_COMBO, "640 by 480"); },
        [](HWND d) { Click(d, IDCANCEL); },
    });
    EXPECT_TRUE(Hooks().empty());
    EXPECT_EQ(runtime.createdTypes, (std::vector<D3DDEVTYPE>{D3DDEVTYPE_HAL}));
    EXPECT_EQ(app->device, device);
    EXPECT_TRUE(app->windowed);
    EXPECT_EQ(app->selection.windowed, before.windowed);
    EXPECT_EQ(app->selection.windowedChoice.deviceKind, before.windowedChoice.deviceKind);
    EXPECT_EQ(app->selection.windowedChoice.combination, before.windowedChoice.combination);
    EXPECT_EQ(app->selection.fullscreenChoice.deviceKind, before.fullscreenChoice.deviceKind);
    // The steps switched to fullscreen and picked 640 by 480, so the fullscreen half is compared
    // as well, although the program itself stayed windowed.
    EXPECT_EQ(app->selection.fullscreenChoice.displayMode.Width,
              before.fullscreenChoice.displayMode.Width);
    EXPECT_EQ(pauseDepth, 0);
}

} // namespace
