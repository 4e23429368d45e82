// The message loop picks up frame stepping by itself when a pause ends from
// inside its wait for the next message: the window manager resizes the
// window, and the end of the size/move loop, delivered while Run waits,
// resets the device and unpauses. Runs through Run on Qt's offscreen
// platform; the test reaches into the windowing layer's widget only to act as
// the window manager would.
#include "tests/framework/test_app.h"

#include "platform/win/internal/window_impl.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Log = std::vector<std::string>;

constexpr int kResizedWidth = 437, kResizedHeight = 321;

// Drags the window's frame at the fifth frame, then counts the frames stepped
// at the new size and closes after three of them.
class ResizeProbe : public TestApp {
public:
    bool resized = false;
    int framesAtNewSize = 0;
    size_t logAtResize = 0;

    HRESULT AdvanceFrame() override {
        const HRESULT hr = TestApp::AdvanceFrame();
        if (!resized && advanceCalls == 5) {
            resized = true;
            logAtResize = log.size();
            DragTheFrame();
        } else if (resized && backBufferDesc.Width == (UINT)kResizedWidth &&
                   backBufferDesc.Height == (UINT)kResizedHeight && ++framesAtNewSize == 3) {
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        return hr;
    }

private:
    // A user-made size change; the layer ends the size/move loop with
    // WM_EXITSIZEMOVE once no change has come for a moment.
    void DragTheFrame() {
        rbwin::TopLevelWidget* top = rbwin::WindowOf(window)->top;
        top->hasProgrammatic = false; // as the window manager, after start-up
        RECT client;
        GetClientRect(window, &client);
        top->resize(top->width() + kResizedWidth - client.right,
                    top->height() + kResizedHeight - client.bottom);
    }
};

TEST(LoopResume, FramesGoOnAtTheNewSizeWithoutInputAfterAResize) {
    ResetFrameworkTest();
    ResizeProbe app;
    CreateOrFail(app);

    // Should the loop keep waiting, nothing else would end the wait: the
    // watchdog closes the program from outside the message queue.
    bool watchdogFired = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        watchdogFired = true;
        if (app.window) {
            SendMessageA(app.window, WM_CLOSE, 0, 0);
        }
    });
    watchdog.start(10000);

    EXPECT_EQ(app.Run(), 0);
    watchdog.stop();
    RbSetMessageBoxHook(nullptr);
    ASSERT_TRUE(app.resized);
    EXPECT_FALSE(watchdogFired) << "the loop waited for input after the resize";
    EXPECT_EQ(app.framesAtNewSize, 3);
    EXPECT_FALSE(app.stoppedByFrameLimit);

    // One reset for the resize, then frames only, until the close.
    Log hooks;
    for (size_t i = app.logAtResize; i < app.log.size(); i++) {
        if (app.log[i] != "AdvanceFrame" && app.log[i] != "DrawFrame") {
            hooks.push_back(app.log[i]);
        }
    }
    EXPECT_EQ(hooks, (Log{"ReleaseVolatileResources", "CreateVolatileResources",
                          "ReleaseVolatileResources", "DestroyDeviceResources", "ShutdownScene"}));
}

} // namespace
