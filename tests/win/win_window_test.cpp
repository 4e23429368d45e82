// Windows: creation messages, geometry with a menu bar, minimum track size,
// style switching between a decorated and a borderless fullscreen window,
// WM_SIZE states, the size/move loop, painting, closing.
#include "tests/win/win_test_support.h"

#include "platform/win/internal/window_impl.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

using namespace wintest;

namespace {

class WindowLifeTest : public WindowTest {};

// Gives null for a handle that has no window behind it.
rbwin::TopLevelWidget* widgetOf(HWND w) {
    rbwin::Window* win = rbwin::WindowOf(w);
    return win ? win->top : nullptr;
}

TEST_F(WindowLifeTest, CreationSendsItsMessagesAndTheClientAreaExcludesTheMenuBar) {
    HWND w = CreateRecordingWindow(512, 512, true);
    ASSERT_NE(w, nullptr);
    EXPECT_GE(IndexOf(WM_GETMINMAXINFO), 0);
    // Positions in the log stand for time: a smaller index means the message arrived earlier.
    EXPECT_LT(IndexOf(WM_NCCREATE), IndexOf(WM_CREATE));
    EXPECT_LT(IndexOf(WM_CREATE), IndexOf(WM_SIZE));
    RECT client, window;
    ASSERT_TRUE(GetClientRect(w, &client));
    ASSERT_TRUE(GetWindowRect(w, &window));
    EXPECT_EQ(client.right, 512);
    EXPECT_EQ(client.bottom, 512);
    // With top starting at 0, the adjusted top is minus the height added above the client area. A
    // top of -22, for example, would mean a window 534 high. The width stays 512, so nothing is
    // added at the sides.
    RECT adjusted = {0, 0, 512, 512};
    AdjustWindowRect(&adjusted, WS_OVERLAPPEDWINDOW, TRUE);
    EXPECT_LT(adjusted.top, 0) << "the menu bar adds to the window";
    EXPECT_EQ(window.bottom - window.top, 512 - adjusted.top);
    EXPECT_EQ(window.right - window.left, 512);
    EXPECT_EQ((DWORD)GetWindowLongA(w, GWL_STYLE), (DWORD)(WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    EXPECT_NE(GetMenu(w), nullptr);
    EXPECT_EQ((HCURSOR)(uintptr_t)GetClassLongA(w, GCL_HCURSOR), LoadCursorA(nullptr, IDC_ARROW));
    DestroyWindow(w);
}

TEST_F(WindowLifeTest, MinimumTrackSizeFromGetMinMaxInfoIsHonoured) {
    // Installed before the window exists, so it also answers the query sent during creation.
    // Returning false lets the default procedure run after the limit has been written into the
    // structure.
    SetHandler([](HWND, UINT m, WPARAM, LPARAM lp, LRESULT*) {
        if (m == WM_GETMINMAXINFO)
            ((MINMAXINFO*)lp)->ptMinTrackSize = {100, 100};
        return false;
    });
    HWND w = CreateRecordingWindow();
    // Both 50 and 40 lie below the limit, so width and height must each be raised to 100.
    // SWP_NOMOVE makes the two zeros before them irrelevant.
    SetWindowPos(w, nullptr, 0, 0, 50, 40, SWP_NOMOVE | SWP_NOZORDER);
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, 100);
    EXPECT_EQ(r.bottom - r.top, 100);
    DestroyWindow(w);
}

TEST_F(WindowLifeTest, PopupStyleIsBorderlessFullscreenAndOverlappedRestoresTheWindow) {
    HWND w = CreateRecordingWindow(300, 200, true);
    RECT bounds;
    GetWindowRect(w, &bounds);
    // Style and outer rectangle are read while the window is still decorated; the second half of
    // the test restores from them.
    LONG windowed = GetWindowLongA(w, GWL_STYLE);
    QRect screen = QGuiApplication::primaryScreen()->geometry();

    SetWindowLongA(w, GWL_STYLE, (LONG)(WS_POPUP | WS_SYSMENU | WS_VISIBLE));
    // The handle is kept because SetMenu with null detaches the menu, and the same one is attached
    // again later.
    HMENU menu = GetMenu(w);
    SetMenu(w, nullptr);
    PumpReady();
    RECT client;
    GetClientRect(w, &client);
    // Borderless and without a menu, the client area has to cover the entire screen.
    EXPECT_EQ(client.right, screen.width());
    EXPECT_EQ(client.bottom, screen.height());
    EXPECT_TRUE(widgetOf(w)->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(widgetOf(w)->isFullScreen());
    EXPECT_EQ((DWORD)GetWindowLongA(w, GWL_STYLE), (DWORD)(WS_POPUP | WS_SYSMENU | WS_VISIBLE));
    int size = IndexOf(WM_SIZE, 0);
    EXPECT_GE(size, 0);

    // From here the log holds just the messages of the way back, so the WM_SIZE found below cannot
    // stem from going fullscreen.
    Log().clear();
    SetWindowLongA(w, GWL_STYLE, windowed);
    SetMenu(w, menu);
    // The saved rectangle includes the menu bar, so the menu is attached first; the client area
    // then comes out at 300 by 200 again.
    SetWindowPos(w, HWND_NOTOPMOST, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, SWP_SHOWWINDOW);
    PumpReady();
    EXPECT_FALSE(widgetOf(w)->windowFlags() & Qt::FramelessWindowHint);
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 200);
    ASSERT_GE(IndexOf(WM_SIZE), 0);
    // Takes the last WM_SIZE, because the separate style, menu and position changes may report
    // sizes in between. The assertion above guarantees that one exists, so the index cannot be -1.
    const Recorded& last = Log()[(size_t)[&] {
        int i = -1;
        for (size_t k = 0; k < Log().size(); ++k)
            if (Log()[k].message == WM_SIZE)
                i = (int)k;
        return i;
    }()];
    EXPECT_EQ(LOWORD(last.lParam), 300);
    EXPECT_EQ(HIWORD(last.lParam), 200);
    DestroyWindow(w);
}

TEST_F(WindowLifeTest, SizeMessagesCarryTheWindowState) {
    HWND w = CreateRecordingWindow(200, 150);
    PumpReady();
    // The steps build on one another: each starts in the state the previous one left, so both
    // restores have something to undo.
    struct Step {
        int command;
        WPARAM expected;
    } steps[] = {{SW_MAXIMIZE, SIZE_MAXIMIZED},
                 {SW_RESTORE, SIZE_RESTORED},
                 {SW_MINIMIZE, SIZE_MINIMIZED},
                 {SW_RESTORE, SIZE_RESTORED}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        // Clearing the log per step makes the first WM_SIZE found belong to this command.
        Log().clear();
        ShowWindow(w, s.command);
        PumpReady();
        int i = IndexOf(WM_SIZE);
        ASSERT_GE(i, 0);
        EXPECT_EQ(Log()[(size_t)i].wParam, s.expected);
        if (s.expected == SIZE_MINIMIZED) {
            // A minimised window reports a client area of 0 by 0, packed into lParam.
            EXPECT_EQ(Log()[(size_t)i].lParam, 0);
        }
    }
    DestroyWindow(w);
}

TEST_F(WindowLifeTest, ABurstOfUserResizesIsOneSizeMoveLoop) {
    HWND w = CreateRecordingWindow(200, 150);
    PumpReady();
    rbwin::TopLevelWidget* t = widgetOf(w);
    t->hasProgrammatic = false; // act as the window manager would, after start-up
    Log().clear();
    // Sizes run through 210 by 160, 220 by 170 and 230 by 180. Pumping after each resize lets its
    // messages through while the loop is still open.
    for (int i = 1; i <= 3; ++i) {
        t->resize(200 + 10 * i, 150 + 10 * i);
        PumpReady();
    }
    // PumpReady does not wait, so the end of the loop, which follows once the resizing has
    // stopped, needs PumpUntil.
    ASSERT_TRUE(PumpUntil([] { return IndexOf(WM_EXITSIZEMOVE) >= 0; }));
    EXPECT_EQ(Count(WM_ENTERSIZEMOVE), 1);
    EXPECT_EQ(Count(WM_EXITSIZEMOVE), 1);
    int enter = IndexOf(WM_ENTERSIZEMOVE), size = IndexOf(WM_SIZE), exit = IndexOf(WM_EXITSIZEMOVE);
    EXPECT_LT(enter, size);
    EXPECT_LT(size, exit);
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 230);
    // Changes the program makes are no size/move loop.
    Log().clear();
    // Position and size both change here, yet a call from the program must not be taken for the
    // user dragging.
    SetWindowPos(w, nullptr, 10, 10, 260, 190, SWP_NOZORDER);
    PumpReady();
    EXPECT_EQ(Count(WM_ENTERSIZEMOVE), 0);
    DestroyWindow(w);
}

TEST_F(WindowLifeTest, ExposurePaintsOnceUntilValidatedAndInvalidateRepaints) {
    HWND w = CreateRecordingWindow();
    ASSERT_TRUE(PumpUntil([] { return Count(WM_PAINT) >= 1; }));
    // Gives a repeated WM_PAINT the chance to arrive before the count is checked; a window left
    // invalid would be painted again.
    PumpReady();
    EXPECT_EQ(Count(WM_PAINT), 1) << "DefWindowProcA validates the window";
    InvalidateRect(w, nullptr, FALSE);
    ASSERT_TRUE(PumpUntil([] { return Count(WM_PAINT) >= 2; }));
    DestroyWindow(w);
}

TEST_F(WindowLifeTest, CloseBoxSendsCloseWhoseDefaultDestroysTheWindow) {
    HWND w = CreateRecordingWindow();
    PumpReady();
    // Closing the widget takes the same way as a click on the close box.
    widgetOf(w)->close();
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(w); }));
    int sys = IndexOf(WM_SYSCOMMAND);
    ASSERT_GE(sys, 0);
    // The system uses the low four bits of wParam in WM_SYSCOMMAND itself, so they are masked off
    // before comparing.
    EXPECT_EQ(Log()[(size_t)sys].wParam & 0xFFF0, (WPARAM)SC_CLOSE);
    // The recording procedure passes each message to the default one, which turns the command into
    // WM_CLOSE and that into the destruction. The log outlives the window, so it can still be read
    // here.
    EXPECT_LT(sys, IndexOf(WM_CLOSE));
    EXPECT_LT(IndexOf(WM_CLOSE), IndexOf(WM_DESTROY));
}

TEST_F(WindowLifeTest, MouseMovesBringHitTestCursorAndMoveMessages) {
    HWND w = CreateRecordingWindow();
    PumpReady();
    rbwin::Window* win = rbwin::WindowOf(w);
    // The event carries a local and a global position, and mapToGlobal keeps the two in agreement
    // wherever the window was placed.
    QPointF global = win->top->client->mapToGlobal(QPointF(20, 30));
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 30), global, Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(win->top->client, &move);
    // The event is delivered at once, but the messages it causes are awaited through the message
    // loop.
    ASSERT_TRUE(PumpUntil([] { return IndexOf(WM_MOUSEMOVE) >= 0; }));
    int hit = IndexOf(WM_NCHITTEST), cursor = IndexOf(WM_SETCURSOR), mm = IndexOf(WM_MOUSEMOVE);
    EXPECT_LT(hit, cursor);
    EXPECT_LT(cursor, mm);
    // The low word of lParam in WM_SETCURSOR holds the hit test result, which is why WM_NCHITTEST
    // has to come first.
    EXPECT_EQ(LOWORD(Log()[(size_t)cursor].lParam), HTCLIENT);
    // Mouse coordinates are relative to the client area, so the local point (20, 30) returns
    // unchanged.
    EXPECT_EQ(GET_X_LPARAM(Log()[(size_t)mm].lParam), 20);
    EXPECT_EQ(GET_Y_LPARAM(Log()[(size_t)mm].lParam), 30);
    DestroyWindow(w);
}

} // namespace
