// The test application on the real software device, offscreen: start-up,
// frames, pausing, repaint, resize, mode switches, device loss, failing
// hooks, a leaked device and the ways of closing the program.
#include "tests/framework/test_app.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Log = std::vector<std::string>;

// SetUp only constructs the application. Each test creates it itself, which leaves room to set
// failure switches and enumeration options first.
class AppLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFrameworkTest();
        app = std::make_unique<TestApp>();
    }
    void TearDown() override {
        // Several tests close the window themselves, or have it closed by a fatal error. The
        // handle is then null and no second close is sent.
        if (app && app->window) {
            SendMessageA(app->window, WM_CLOSE, 0, 0);
        }
        app.reset();
        RbSetMessageBoxHook(nullptr);
    }

    SIZE ClientSize() const {
        RECT rc;
        GetClientRect(app->window, &rc);
        return {rc.right - rc.left, rc.bottom - rc.top};
    }

    std::unique_ptr<TestApp> app;
};

// Teardown mirrors start-up: volatile resources go before the device resources, and the scene goes
// last. The tests compare whole logs or log tails with this, so a missing, repeated or reordered
// hook fails them.
const Log kCloseSequence = {"ReleaseVolatileResources", "DestroyDeviceResources", "ShutdownScene"};

TEST_F(AppLifecycle, StartUpCreatesWindowDeviceAndResourcesInOrder) {
    CreateOrFail(*app);
    EXPECT_EQ(app->log, (Log{"InitSceneOnce", "CreateDeviceResources", "CreateVolatileResources"}));
    EXPECT_GT(app->acceptCalls, 0); // the enumeration asked the application
    EXPECT_TRUE(app->active);
    // The pause depth is a global and not a member of the application. Zero means that each pause
    // taken during the creation was given back.
    EXPECT_EQ(pauseDepth, 0);
    EXPECT_TRUE(app->deviceResourcesReady);
    EXPECT_TRUE(app->volatileResourcesReady);
    EXPECT_TRUE(app->windowed);
    EXPECT_EQ(app->focusWindow, app->window);
    EXPECT_NE(app->d3d, nullptr);
    EXPECT_NE(GetMenu(app->window), nullptr);
    char title[64] = "";
    GetWindowTextA(app->window, title, sizeof(title));
    EXPECT_STREQ(title, "D3D9 Application");
    // The mask covers WS_VISIBLE (0x10000000) and the WS_OVERLAPPEDWINDOW bits (0x00CF0000). Other
    // style bits, which the system may add, are ignored.
    EXPECT_EQ((DWORD)GetWindowLongA(app->window, GWL_STYLE) & 0x10CF0000u, 0x10CF0000u);

    // The back buffer is the client area of the requested size.
    const SIZE client = ClientSize();
    EXPECT_EQ(client.cx, 400);
    EXPECT_EQ(client.cy, 300);
    EXPECT_EQ(app->backBufferDesc.Width, 400u);
    EXPECT_EQ(app->backBufferDesc.Height, 300u);
    const D3DPRESENT_PARAMETERS& pp = app->presentParameters;
    EXPECT_EQ(pp.BackBufferWidth, 400u);
    EXPECT_EQ(pp.BackBufferHeight, 300u);
    EXPECT_EQ(pp.BackBufferCount, 1u);
    EXPECT_EQ(pp.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(pp.hDeviceWindow, app->window);
    EXPECT_EQ(pp.Windowed, TRUE);
    // This application asks for no depth buffer by default, so the automatic one stays off and the
    // flags stay 0. The next test covers the opposite case.
    EXPECT_EQ(pp.EnableAutoDepthStencil, FALSE);
    EXPECT_EQ(pp.Flags, 0u);
    EXPECT_EQ(pp.FullScreen_RefreshRateInHz, 0u);
    EXPECT_EQ(pp.BackBufferFormat, app->selection.CurrentCombination()->backBufferFormat);

    // The software device reports hardware transform and lighting on a pure
    // device, so the most hardware vertex processing is chosen.
    EXPECT_EQ(app->selection.CurrentDeviceType(), D3DDEVTYPE_REF);
    EXPECT_EQ(app->behaviorFlags,
              (DWORD)(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE));
    EXPECT_STREQ(app->deviceStatusLine, "REF (simulated pure hw vp)");
}

TEST_F(AppLifecycle, DepthBufferIsRequestedWhenNeeded) {
    // This has to be set before the creation, because the device settings are enumerated and
    // chosen there.
    app->enumeration.needDepthBuffer = true;
    CreateOrFail(*app);
    const D3DPRESENT_PARAMETERS& pp = app->presentParameters;
    EXPECT_EQ(pp.EnableAutoDepthStencil, TRUE);
    EXPECT_EQ(pp.AutoDepthStencilFormat, app->selection.CurrentDepthStencilFormat());
    EXPECT_EQ(pp.Flags, (DWORD)D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL);
}

TEST_F(AppLifecycle, FramesStepUpdateThenDraw) {
    CreateOrFail(*app);
    app->ClearLog();
    // The start-up time is the baseline, so even the first frame has to move the clock forward.
    // The comparisons are strict: two frames with the same time would fail.
    float lastTime = app->appTime;
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(app->StepFrame(), S_OK);
        EXPECT_GT(app->appTime, lastTime);
        EXPECT_GT(app->elapsedTime, 0.0f);
        lastTime = app->appTime;
    }
    EXPECT_EQ(app->log, (Log{"AdvanceFrame", "DrawFrame", "AdvanceFrame", "DrawFrame",
                             "AdvanceFrame", "DrawFrame"}));
    // The first frame refreshes the status line at once.
    EXPECT_NE(std::string(app->frameStatusLine).find(" fps (400x300), "), std::string::npos)
        << app->frameStatusLine;
}

TEST_F(AppLifecycle, PausesNest) {
    CreateOrFail(*app);
    // Two pauses and one resume leave a depth of 1, so the application must still be inactive.
    // Only the second resume, further down, starts it again.
    app->SetPaused(true);
    app->SetPaused(true);
    app->SetPaused(false);
    EXPECT_FALSE(app->active);
    EXPECT_EQ(pauseDepth, 1);
    // The timer is stopped: no time passes.
    EXPECT_EQ(FrameTimer(TimerCommand::ElapsedTime), 0.0f);
    EXPECT_EQ(FrameTimer(TimerCommand::ElapsedTime), 0.0f);
    // Two reads of a stopped clock must agree. The value is kept to show that the clock later
    // continues from there and does not restart at zero.
    const float frozen = FrameTimer(TimerCommand::AppTime);
    EXPECT_EQ(FrameTimer(TimerCommand::AppTime), frozen);
    app->SetPaused(false);
    EXPECT_TRUE(app->active);
    EXPECT_GT(FrameTimer(TimerCommand::AppTime), frozen);
}

TEST_F(AppLifecycle, PaintWhilePausedRedrawsWithoutAdvancing) {
    CreateOrFail(*app);
    app->ClearLog();
    SendMessageA(app->window, WM_PAINT, 0, 0); // active: the loop draws, not the handler
    EXPECT_TRUE(app->log.empty());
    app->SetPaused(true);
    SendMessageA(app->window, WM_PAINT, 0, 0);
    // A repaint draws the current state again. An AdvanceFrame entry here would mean that painting
    // moves a paused scene.
    EXPECT_EQ(app->log, (Log{"DrawFrame"}));
    app->SetPaused(false);
}

TEST_F(AppLifecycle, ResizeResetsOnceWithTheNewClientSize) {
    CreateOrFail(*app);
    RECT before;
    // This is the outer rectangle, frame and menu included. Their size does not change, so 37 and
    // 21 added outside arrive in full in the client area: 400 + 37 = 437 and 300 + 21 = 321.
    GetWindowRect(app->window, &before);
    // Windows sends this message when the user starts to drag or size the frame. It pauses the
    // application until WM_EXITSIZEMOVE.
    SendMessageA(app->window, WM_ENTERSIZEMOVE, 0, 0);
    EXPECT_FALSE(app->active);
    app->ClearLog();
    // SetWindowPos delivers its size messages before it returns, so the empty log checked next
    // shows that they were handled without a reset.
    SetWindowPos(app->window, nullptr, 0, 0, (before.right - before.left) + 37,
                 (before.bottom - before.top) + 21, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(app->log.empty()); // nothing happens while the frame is dragged
    SendMessageA(app->window, WM_EXITSIZEMOVE, 0, 0);
    // One release and create pair for the whole drag, however many size messages came in between.
    EXPECT_EQ(app->log, (Log{"ReleaseVolatileResources", "CreateVolatileResources"}));
    const SIZE client = ClientSize();
    EXPECT_EQ(client.cx, 437);
    EXPECT_EQ(client.cy, 321);
    EXPECT_EQ(app->backBufferDesc.Width, 437u);
    EXPECT_EQ(app->backBufferDesc.Height, 321u);
    EXPECT_TRUE(app->active);
    EXPECT_EQ(pauseDepth, 0);

    // Moving without resizing does not reset.
    app->ClearLog();
    SendMessageA(app->window, WM_ENTERSIZEMOVE, 0, 0);
    SetWindowPos(app->window, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SendMessageA(app->window, WM_EXITSIZEMOVE, 0, 0);
    EXPECT_TRUE(app->log.empty());
}

TEST_F(AppLifecycle, MinimiseAndRestorePauseWithoutResetWhenTheSizeIsKept) {
    CreateOrFail(*app);
    app->ClearLog();
    // The messages are sent by hand and the window is never really minimised, so its client area
    // stays 400x300 throughout.
    SendMessageA(app->window, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_FALSE(app->active);
    EXPECT_TRUE(app->minimized);
    // The low and high words of the parameter carry the client width and height. They equal the
    // back buffer size, so restoring must end the pause without a reset.
    SendMessageA(app->window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(400, 300));
    EXPECT_TRUE(app->active);
    EXPECT_FALSE(app->minimized);
    EXPECT_TRUE(app->log.empty());
}

TEST_F(AppLifecycle, AltEnterSwitchesToFullscreenAndBackByResetting) {
    CreateOrFail(*app);
    // Without a fullscreen combination there is nothing to switch to, and the checks below would
    // mean nothing.
    ASSERT_NE(app->selection.fullscreenChoice.combination, nullptr);
    const D3DDISPLAYMODE fullscreenMode = app->selection.fullscreenChoice.displayMode;
    // The handle is kept because fullscreen detaches the menu from the window. The way back must
    // attach this same menu, not a new one.
    HMENU menu = GetMenu(app->window);
    // A fullscreen device needs its window in front.
    ASSERT_TRUE(ActivateWindow(app->window));
    app->ClearLog();

    // The same command toggles in both directions. It is sent, not posted, so the switch is
    // complete when the call returns.
    SendMessageA(app->window, WM_COMMAND, kCommandToggleDisplayMode, 0);
    EXPECT_EQ(app->log, (Log{"ReleaseVolatileResources", "CreateVolatileResources"}));
    // The application and its selection each hold a windowed flag, and both must follow the
    // switch.
    EXPECT_FALSE(app->windowed);
    EXPECT_FALSE(app->selection.windowed);
    EXPECT_EQ(app->presentParameters.Windowed, FALSE);
    EXPECT_EQ(app->presentParameters.FullScreen_RefreshRateInHz, fullscreenMode.RefreshRate);
    EXPECT_EQ(app->presentParameters.PresentationInterval, (UINT)D3DPRESENT_INTERVAL_DEFAULT);
    EXPECT_EQ(app->backBufferDesc.Width, fullscreenMode.Width);
    EXPECT_EQ(app->backBufferDesc.Height, fullscreenMode.Height);
    // The exact style is WS_POPUP, WS_VISIBLE and WS_SYSMENU: 0x80000000 + 0x10000000 +
    // 0x00080000. There is no caption or border.
    EXPECT_EQ((DWORD)GetWindowLongA(app->window, GWL_STYLE), 0x90080000u);
    EXPECT_EQ(GetMenu(app->window), nullptr);
    EXPECT_EQ(app->hiddenMenu, menu);
    EXPECT_TRUE(app->active);
    // Fullscreen keeps the frame out of the way.
    EXPECT_EQ(SendMessageA(app->window, WM_NCHITTEST, 0, 0), HTCLIENT);
    // The result 1 shows that the handler consumed the command. Otherwise the menu key or the
    // monitor power saving would interrupt the fullscreen display.
    EXPECT_EQ(SendMessageA(app->window, WM_SYSCOMMAND, SC_KEYMENU, 0), 1);
    EXPECT_EQ(SendMessageA(app->window, WM_SYSCOMMAND, SC_MONITORPOWER, 2), 1);
    ASSERT_EQ(app->StepFrame(), S_OK);

    app->ClearLog();
    SendMessageA(app->window, WM_COMMAND, kCommandToggleDisplayMode, 0);
    EXPECT_EQ(app->log, (Log{"ReleaseVolatileResources", "CreateVolatileResources"}));
    EXPECT_TRUE(app->windowed);
    EXPECT_EQ(app->presentParameters.Windowed, TRUE);
    EXPECT_EQ(app->backBufferDesc.Width, 400u);
    EXPECT_EQ(app->backBufferDesc.Height, 300u);
    EXPECT_EQ(GetMenu(app->window), menu);
    EXPECT_EQ(app->hiddenMenu, nullptr);
    // The whole style must come back, not just the caption and border bits.
    EXPECT_EQ((DWORD)GetWindowLongA(app->window, GWL_STYLE), app->windowedStyle);
    const SIZE client = ClientSize();
    EXPECT_EQ(client.cx, 400);
    EXPECT_EQ(client.cy, 300);
    EXPECT_TRUE(app->active);
    EXPECT_EQ(pauseDepth, 0);
    EXPECT_TRUE(shownBoxes.empty());
}

// Another top-level window that can take the activation away.
HWND CreateOtherWindow() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "Other Window";
    // The result is not checked. If the class already exists, registering fails but the window can
    // still be created from it.
    RegisterClassA(&wc);
    // The window must be visible, since a hidden one could not serve as the foreground window.
    return CreateWindowExA(0, "Other Window", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                           CW_USEDEFAULT, CW_USEDEFAULT, 200, 100, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

TEST_F(AppLifecycle, FullscreenDeviceLossIsRecoveredThroughNotReset) {
    CreateOrFail(*app);
    ASSERT_TRUE(ActivateWindow(app->window));
    SendMessageA(app->window, WM_COMMAND, kCommandToggleDisplayMode, 0);
    ASSERT_FALSE(app->windowed);
    // One good fullscreen frame first, so that the loss seen later comes from the change of
    // activation and not from the switch.
    ASSERT_EQ(app->StepFrame(), S_OK);
    ASSERT_FALSE(app->deviceLost);

    // Losing the activation loses the fullscreen device at the next Present.
    HWND other = CreateOtherWindow();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(ActivateWindow(other));
    // A loss found while presenting is not an error: the step returns S_OK and only sets the flag.
    // A failure code would end the program, as FailedFrameStepClosesWithoutAMessage shows.
    ASSERT_EQ(app->StepFrame(), S_OK);
    EXPECT_TRUE(app->deviceLost);

    // While lost nothing is drawn.
    app->ClearLog();
    ASSERT_EQ(app->StepFrame(), S_OK);
    ASSERT_EQ(app->StepFrame(), S_OK);
    EXPECT_TRUE(app->log.empty());
    EXPECT_TRUE(app->deviceLost);

    // Back in front: the first pass resets and draws nothing, the next one
    // clears the loss and draws.
    ASSERT_TRUE(ActivateWindow(app->window));
    app->ClearLog();
    ASSERT_EQ(app->StepFrame(), S_OK);
    EXPECT_EQ(app->log, (Log{"ReleaseVolatileResources", "CreateVolatileResources"}));
    EXPECT_TRUE(app->deviceLost);
    app->ClearLog();
    ASSERT_EQ(app->StepFrame(), S_OK);
    EXPECT_FALSE(app->deviceLost);
    EXPECT_EQ(app->log, (Log{"AdvanceFrame", "DrawFrame"}));
    // The recovery must come back in the fullscreen mode and not fall back to the 400x300 window
    // size.
    EXPECT_EQ(app->backBufferDesc.Width, app->selection.fullscreenChoice.displayMode.Width);
    DestroyWindow(other);
}

TEST_F(AppLifecycle, PowerBroadcastAllowsSuspend) {
    CreateOrFail(*app);
    // TRUE grants the suspend request. The test also checks the smallest size the window may be
    // dragged to, 100x100, which keeps the client area from shrinking to nothing.
    EXPECT_EQ(SendMessageA(app->window, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), TRUE);
    EXPECT_EQ(SendMessageA(app->window, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0), TRUE);
    MINMAXINFO info = {};
    SendMessageA(app->window, WM_GETMINMAXINFO, 0, (LPARAM)&info);
    EXPECT_EQ(info.ptMinTrackSize.x, 100);
    EXPECT_EQ(info.ptMinTrackSize.y, 100);
}

TEST_F(AppLifecycle, FailingVolatileCreateAtStartUpIsReleasedAtOnce) {
    // The count starts at 1, so this fails the first call, the one made during start-up.
    app->failCreateVolatileAt = 1;
    EXPECT_EQ(app->Create(GetModuleHandleA(nullptr)), E_FAIL);
    // The release hook runs although its create hook failed. A release hook must therefore cope
    // with resources that were only partly created, or not at all.
    EXPECT_EQ(app->log,
              (Log{"InitSceneOnce", "CreateDeviceResources", "CreateVolatileResources",
                   "ReleaseVolatileResources", "DestroyDeviceResources", "ShutdownScene"}));
    EXPECT_EQ(app->device, nullptr);
    EXPECT_EQ(app->d3d, nullptr);
    EXPECT_EQ(app->window, nullptr); // the fatal report closed it
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].text, "Generic application error. Enable\ndebug output for detailed "
                                  "information.\n\nThis sample will now exit.");
    EXPECT_EQ(shownBoxes[0].type, (UINT)MB_ICONERROR);
}

TEST_F(AppLifecycle, FailingVolatileCreateOnResizeIsReleasedAtOnceAndFatal) {
    CreateOrFail(*app);
    // Start-up makes the first call, so the second is the one made by the reset after the resize.
    app->failCreateVolatileAt = 2;
    app->ClearLog();
    RECT rc;
    GetWindowRect(app->window, &rc);
    SetWindowPos(app->window, nullptr, 0, 0, rc.right - rc.left + 10, rc.bottom - rc.top + 10,
                 SWP_NOMOVE | SWP_NOZORDER);
    SendMessageA(app->window, WM_ENTERSIZEMOVE, 0, 0);
    SendMessageA(app->window, WM_EXITSIZEMOVE, 0, 0);
    // The log is read only after the resize and both drag messages, so the test does not depend on
    // which of them triggers the reset. The second release entry cleans up after the failed
    // create; the close sequence does not release the volatile resources again.
    EXPECT_EQ(app->log,
              (Log{"ReleaseVolatileResources", "CreateVolatileResources",
                   "ReleaseVolatileResources", "DestroyDeviceResources", "ShutdownScene"}));
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].text,
              "Could not reset the Direct3D device.\n\nThis sample will now exit.");
    EXPECT_EQ(app->window, nullptr);
    // The program has already closed, and running it now must still return 0 and not wait for
    // messages.
    EXPECT_EQ(app->Run(), 0);
}

TEST_F(AppLifecycle, LeakedDeviceIsReportedOnceAndTheCloseSequenceRunsOnce) {
    // Set before the creation, so that the device already has a reference left over when the close
    // releases it.
    app->leakDevice = true;
    CreateOrFail(*app);
    app->ClearLog();
    SendMessageA(app->window, WM_CLOSE, 0, 0);
    // The leak is reported in addition to the normal teardown: all three hooks still run, once and
    // in order.
    EXPECT_EQ(app->log, kCloseSequence);
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].text, "A D3D object has a non-zero reference\ncount (meaning things "
                                  "were not properly\ncleaned up).\n\nThis sample will now exit.");
    EXPECT_EQ(shownBoxes[0].caption, "D3D9 Application");
    EXPECT_EQ(shownBoxes[0].type, (UINT)MB_ICONERROR);
    // The pointers are cleared even though the device still has a reference, so later code cannot
    // use it through the application.
    EXPECT_EQ(app->device, nullptr);
    EXPECT_EQ(app->d3d, nullptr);
    EXPECT_EQ(app->window, nullptr);
    EXPECT_EQ(app->Run(), 0);
    // Running after the close must not repeat the teardown hooks.
    EXPECT_EQ(app->Count("ShutdownScene"), 1);
}

// One way of closing the program, given as the raw window message that starts it. The name becomes
// part of the test name.
struct CloseCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// GoogleTest finds this by argument lookup and uses it to print the parameter. Without it a
// failure would show the bytes of the structure.
void PrintTo(const CloseCase& c, std::ostream* out) {
    *out << c.name;
}

// AppLifecycle already derives from Test, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class CloseCommands : public AppLifecycle, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseCommands, CloseInOrderAndRunReturnsZero) {
    CreateOrFail(*app);
    const CloseCase& c = GetParam();
    // The message is posted so that it passes through the loop in Run. SendMessage would call the
    // window procedure directly and leave the loop's handling of keys untested.
    PostMessageA(app->window, c.message, c.wParam, c.lParam);
    EXPECT_EQ(app->Run(), 0);
    // The test application also stops by itself at a frame limit. Without this check a command
    // that does nothing could still pass with a result of 0.
    EXPECT_FALSE(app->stoppedByFrameLimit) << "the command did not close the program";
    // Guards the iterator arithmetic below: with fewer than three entries, end() - 3 would point
    // before the start of the log.
    ASSERT_GE(app->log.size(), 3u);
    // Frames may run before the message is picked up, so only the tail of the log is fixed.
    EXPECT_EQ(Log(app->log.end() - 3, app->log.end()), kCloseSequence);
    EXPECT_EQ(app->window, nullptr);
    EXPECT_EQ(app->device, nullptr);
    EXPECT_EQ(app->d3d, nullptr);
    EXPECT_TRUE(shownBoxes.empty());
}

// The key messages carry a realistic lParam: repeat count in the low word, scan code in bits 16 to
// 23. For Alt+X, 0x202D0001 is a count of 1, scan code 0x2D and bit 29, which says that Alt is
// down.
INSTANTIATE_TEST_SUITE_P(Framework, CloseCommands,
                         ::testing::Values(CloseCase{"Esc", WM_KEYDOWN, VK_ESCAPE, 0x00010001},
                                           CloseCase{"AltX", WM_SYSKEYDOWN, 'X', 0x202D0001},
                                           CloseCase{"FileExit", WM_COMMAND, kCommandExit, 0},
                                           CloseCase{"Close", WM_CLOSE, 0, 0}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique.
                             return std::string(info.param.name);
                         });

TEST_F(AppLifecycle, PausedLoopWaitsForMessagesAndStepsNoFrame) {
    CreateOrFail(*app);
    app->SetPaused(true);
    app->ClearLog();
    // The command is queued before Run, because a paused loop sleeps until a message arrives and
    // nothing else here would wake it.
    PostMessageA(app->window, WM_COMMAND, kCommandExit, 0);
    EXPECT_EQ(app->Run(), 0);
    // The whole log is compared, not just its tail, so a single frame step during the pause would
    // fail the test.
    EXPECT_EQ(app->log, kCloseSequence);
}

TEST_F(AppLifecycle, FatalReportAfterTheCloseShowsItsBoxAndClosesNothing) {
    CreateOrFail(*app);
    SendMessageA(app->window, WM_CLOSE, 0, 0);
    ASSERT_EQ(app->window, nullptr);
    app->ClearLog();
    // ReportError returns the code it was given, so callers can pass it on. With the window
    // already gone it must not start the teardown a second time.
    EXPECT_EQ(app->ReportError(AppFailReset, Fatal), AppFailReset);
    EXPECT_EQ(shownBoxes.size(), 1u);
    EXPECT_TRUE(app->log.empty());
}

TEST_F(AppLifecycle, FailedFrameStepClosesWithoutAMessage) {
    CreateOrFail(*app);
    // Two frames succeed and the third fails in AdvanceFrame. The call count of 3 below shows that
    // the loop stops right there and does not try again.
    app->failAdvanceAt = 3;
    EXPECT_EQ(app->Run(), 0);
    EXPECT_EQ(app->advanceCalls, 3);
    EXPECT_EQ(Log(app->log.end() - 3, app->log.end()), kCloseSequence);
    // A failed frame ends the program quietly and Run still returns 0, unlike a failed reset,
    // which shows a box.
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(AppLifecycle, ResetRebuildsOnlyTheVolatileResources) {
    // Reset drives only the volatile hooks; a stopped scene gets one single
    // step with no elapsed time.
    CreateOrFail(*app);
    // Stops the scene before the reset. A moving scene would advance anyway and hide the effect of
    // the single step.
    app->frameMoving = false;
    app->ClearLog();
    ASSERT_EQ(app->ResetDevice(), S_OK);
    EXPECT_EQ(app->log, (Log{"ReleaseVolatileResources", "CreateVolatileResources"}));
    // The reset asks for one update, so that a stopped scene is brought up to date once with its
    // rebuilt resources.
    EXPECT_TRUE(app->singleStep);
    app->ClearLog();
    ASSERT_EQ(app->StepFrame(), S_OK);
    EXPECT_EQ(app->log, (Log{"AdvanceFrame", "DrawFrame"}));
    // The step uses up the request. If the flag stayed set, the stopped scene would be advanced on
    // every frame.
    EXPECT_FALSE(app->singleStep);
    EXPECT_EQ(app->elapsedTime, 0.0f);
    app->ClearLog();
    ASSERT_EQ(app->StepFrame(), S_OK); // neither moving nor stepping: draw only
    EXPECT_EQ(app->log, (Log{"DrawFrame"}));
}

} // namespace
