// The repaint of the main window while the display-settings dialog is up,
// opened from fullscreen: the switch back to a window resets the device and
// restarts the bake, so the window must show the restarted bake (its capture
// phase), not the lit view that was on screen before. Runs the program loop
// on Qt's offscreen platform with the keys as a user presses them (Alt+Enter,
// then F2) and the dialog answered through its controls.
#include "app/baker_app.h"
#include "program_folder.h"
#include "screen_picture.h"
#include "strip_scene.h"
#include "tests/dialog/dialog_driver.h"

#include "platform/win/display_services.h"
#include "platform/win/windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bakes (the gather cut to the map's last texels) into the lit view, switches
// to fullscreen, bakes again, opens the settings dialog there, and closes on
// the first frame drawn after the dialog. Records the pictures of the paused
// repaints once F2 is down, and of that first frame.
class RepaintProbe : public BakerApp {
public:
    struct Shot {
        int32_t phase;
        Picture picture;
    };
    std::vector<Shot> repaints;
    Shot afterDialog{};
    bool pressedF2 = false;
    bool dialogSeen = false; // set by the user's step in the dialog
    bool closed = false;

    RepaintProbe() {
        clientWidth = 320;
        clientHeight = 320;
        rotX = 0.0f;
        SetSceneFiles("map.x", "lit_view.fx");
    }

    int32_t UpdateGatherPhase() override {
        const int32_t last = kMapSize * kMapSize - 1;
        if (phaseFrame > 0 && phaseFrame < last - 3) {
            phaseFrame = last - 3;
        }
        return BakerApp::UpdateGatherPhase();
    }

    HRESULT AdvanceFrame() override {
        const HRESULT hr = BakerApp::AdvanceFrame();
        if (++frames > 400 && !closed) { // the script never got through
            closed = true;
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        if (phase == 2 && windowed && !pressedAltEnter) {
            pressedAltEnter = true;
            PostMessageA(window, WM_SYSKEYDOWN, VK_RETURN, 0x201C0001);
        } else if (phase == 2 && !windowed && !pressedF2) {
            pressedF2 = true;
            PostMessageA(window, WM_KEYDOWN, VK_F2, 0x003C0001);
        }
        return hr;
    }

    HRESULT DrawFrame() override {
        const HRESULT hr = BakerApp::DrawFrame();
        if (pressedF2 && !active) {
            repaints.push_back({phase, ReadBackBuffer(device)});
        } else if (dialogSeen && active && !closed) {
            afterDialog = {phase, ReadBackBuffer(device)};
            closed = true;
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        return hr;
    }

private:
    int frames = 0;
    bool pressedAltEnter = false;
};

class SettingsRepaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.emplace("settings-repaint");
        strips::WriteScene(folder->Dir());
        folder->CopyIn(fs::path(RB_TEST_DATA_DIR) / "lit_view.fx", "lit_view.fx");
    }
    void TearDown() override { folder.reset(); }
    std::optional<program_folder::ProgramFolder> folder;
};

// A fullscreen device needs its window in front.
bool BringToFront(HWND window) {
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

int CountTextYellow(const Picture& picture) {
    int count = 0;
    for (uint32_t rgb : picture.pixels) {
        count += IsTextYellow(rgb) ? 1 : 0;
    }
    return count;
}

TEST_F(SettingsRepaintTest, RepaintUnderTheDialogShowsTheRestartedBake) {
    RepaintProbe app;
    ASSERT_TRUE(SUCCEEDED(app.Create(GetModuleHandleA(nullptr))));
    ASSERT_TRUE(BringToFront(app.window));

    // The user looks at the window and cancels the dialog.
    dialogtest::DialogScript cancel({[&app](HWND dialog) {
        app.dialogSeen = true;
        dialogtest::Click(dialog, IDCANCEL);
    }});
    ASSERT_EQ(app.Run(), 0);
    EXPECT_TRUE(cancel.Completed());
    ASSERT_TRUE(app.pressedF2);
    EXPECT_TRUE(app.windowed);

    // The bake restarted with the switch back to a window: the first frame
    // after the dialog is its first capture frame.
    EXPECT_EQ(app.afterDialog.phase, 0);
    ASSERT_EQ(app.afterDialog.picture.width, 320u);

    ASSERT_FALSE(app.repaints.empty()) << "the window was not repainted under the dialog";
    for (size_t i = 0; i < app.repaints.size(); i++) {
        const RepaintProbe::Shot& repaint = app.repaints[i];
        SCOPED_TRACE("repaint " + std::to_string(i));
        EXPECT_EQ(repaint.phase, -1);
        // No help text, no previews: the repaint shows what the capture
        // phase it waits for shows.
        EXPECT_EQ(CountTextYellow(repaint.picture), 0);
        ASSERT_EQ(repaint.picture.width, app.afterDialog.picture.width);
        ASSERT_EQ(repaint.picture.height, app.afterDialog.picture.height);
        EXPECT_TRUE(repaint.picture.pixels == app.afterDialog.picture.pixels);
    }
}

} // namespace
