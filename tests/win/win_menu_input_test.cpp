// Menus, accelerators and the key state, driven as the user would drive them.
#include "tests/win/win_test_support.h"

#include "platform/win/internal/window_impl.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QtTest/QTest>

using namespace wintest;

namespace {

// Drives a recording window with Qt mouse, key and application events, or with hand-built
// messages, and checks what arrives on the Win32 side: logged messages, return values, key state
// bits and the cursor. Each test makes its own window, pumps until it has settled, acts, then
// looks messages up in the shared log by position. Where a step must see only its own messages,
// the log is cleared just before it. Input sent through Qt has to be pumped before its messages
// can be read.
class MenuInputTest : public WindowTest {};

QWidget* clientOf(HWND w) {
    return rbwin::WindowOf(w)->top->client;
}

TEST_F(MenuInputTest, MenuKeepsItsTextsAndItsLoopEndsBeforeTheCommand) {
    HWND w = CreateRecordingWindow(300, 200, true);
    PumpReady();
    QMenuBar* bar = rbwin::WindowOf(w)->top->menuBar;
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 1);
    EXPECT_EQ(bar->actions()[0]->text(), QString("&File"));
    QMenu* file = bar->actions()[0]->menu();
    ASSERT_NE(file, nullptr);
    QList<QAction*> items = file->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QString("Config &display...\tF2"));
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), QString("E&xit\tESC"));

    // Drops what window creation logged, so the positions found below belong to this use of the
    // menu.
    Log().clear();
    // popup() returns at once, unlike exec(), so the test can go on to pump and click while the
    // menu is open.
    file->popup(bar->mapToGlobal(QPoint(0, bar->height())));
    ASSERT_TRUE(PumpUntil([] { return IndexOf(WM_ENTERMENULOOP) >= 0; }));
    QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(items[2]).center());
    ASSERT_TRUE(PumpUntil([] { return IndexOf(WM_COMMAND) >= 0; }));
    // Smaller positions mean earlier messages. A missing message gives -1, so a lost WM_INITMENU
    // fails the first comparison and a lost WM_EXITMENULOOP the second.
    int enter = IndexOf(WM_ENTERMENULOOP), init = IndexOf(WM_INITMENU);
    int exit = IndexOf(WM_EXITMENULOOP), command = IndexOf(WM_COMMAND);
    EXPECT_LT(enter, init);
    EXPECT_LT(init, exit);
    EXPECT_LT(exit, command);
    EXPECT_EQ(Log()[(size_t)init].wParam, (WPARAM)GetMenu(w));
    // The high word 0 marks a menu choice; the same command from an accelerator carries 1 there,
    // as the next test expects.
    EXPECT_EQ(Log()[(size_t)command].wParam, MAKEWPARAM(40006, 0));
    DestroyWindow(w);
}

TEST_F(MenuInputTest, AcceleratorTableTranslatesItsKeysOnly) {
    HWND w = CreateRecordingWindow();
    HACCEL table = LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(113));
    ASSERT_NE(table, nullptr);
    PumpReady();
    // Bit 29 of a key message's lParam says that Alt is held; the 1 in the low bits is the repeat
    // count.
    const LPARAM alt = (LPARAM)1 << 29;
    struct Case {
        const char* what;
        UINT message;
        WPARAM key;
        LPARAM lParam;
        int command; // 0: not translated
    } cases[] = {
        {"Esc", WM_KEYDOWN, VK_ESCAPE, 1, 40006},
        {"F2", WM_KEYDOWN, VK_F2, 1, 40002},
        {"Alt+Enter", WM_SYSKEYDOWN, VK_RETURN, 1 | alt, 40003},
        {"Alt+X", WM_SYSKEYDOWN, 'X', 1 | alt, 40006},
        {"Enter alone", WM_KEYDOWN, VK_RETURN, 1, 0},
        {"X alone", WM_KEYDOWN, 'X', 1, 0},
        {"Alt+Esc", WM_SYSKEYDOWN, VK_ESCAPE, 1 | alt, 0},
        {"a key release", WM_KEYUP, VK_ESCAPE, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the WM_COMMAND of an earlier case would still be found in the cases that
        // expect none.
        Log().clear();
        MSG m{};
        m.hwnd = w;
        m.message = c.message;
        m.wParam = c.key;
        m.lParam = c.lParam;
        // The command is sent, not posted, so the log can be read right after the call without
        // pumping.
        int translated = TranslateAcceleratorA(w, table, &m);
        EXPECT_EQ(translated != 0, c.command != 0);
        int i = IndexOf(WM_COMMAND);
        if (c.command) {
            ASSERT_GE(i, 0);
            // For F2 this is 40002 in the low word and 1 in the high word, 0x00019C42.
            EXPECT_EQ(Log()[(size_t)i].wParam, MAKEWPARAM(c.command, 1));
        } else {
            EXPECT_EQ(i, -1);
        }
    }
    EXPECT_TRUE(DestroyAcceleratorTable(table));
    EXPECT_FALSE(DestroyAcceleratorTable(table));
    EXPECT_EQ(LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(999)), nullptr);
    DestroyWindow(w);
}

TEST_F(MenuInputTest, PressedKeysReachTheLoopAsAcceleratorCommands) {
    HWND w = CreateRecordingWindow();
    HACCEL table = LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(113));
    PumpReady();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int command;
    } cases[] = {{Qt::Key_Escape, Qt::NoModifier, 40006},
                 {Qt::Key_F2, Qt::NoModifier, 40002},
                 {Qt::Key_Return, Qt::AltModifier, 40003},
                 {Qt::Key_X, Qt::AltModifier, 40006}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Log().clear();
        QTest::keyClick(clientOf(w), c.key, c.mods);
        // The table and window go along with the wait here, because the key arrives as a real
        // message in the loop instead of an MSG built by the test.
        ASSERT_TRUE(PumpUntil([] { return IndexOf(WM_COMMAND) >= 0; }, table, w));
        EXPECT_EQ(Log()[(size_t)IndexOf(WM_COMMAND)].wParam, MAKEWPARAM(c.command, 1));
    }
    DestroyAcceleratorTable(table);
    DestroyWindow(w);
}

TEST_F(MenuInputTest, KeyStateBitsFollowPressesAndQueries) {
    HWND w = CreateRecordingWindow();
    PumpReady();
    QWidget* c = clientOf(w);
    GetAsyncKeyState('A'); // forget earlier presses
    QTest::keyPress(c, Qt::Key_A);
    PumpReady();
    // The function returns a signed 16-bit value. Without the cast, 0x8001 would be sign-extended
    // to 0xFFFF8001 and never equal the expected number.
    EXPECT_EQ((unsigned short)GetAsyncKeyState('A'), 0x8001u) << "down, pressed since last query";
    EXPECT_EQ((unsigned short)GetAsyncKeyState('A'), 0x8000u) << "still down, no new press";
    // Auto-repeat is no new press.
    QTest::sendKeyEvent(QTest::Press, c, Qt::Key_A, QString("a"), Qt::NoModifier);
    // The last argument marks this event as a repeat, while the press sent above is not marked.
    // Both come while A is already down, so neither may set the low bit again.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a", true);
    QApplication::sendEvent(c, &repeat);
    PumpReady();
    EXPECT_EQ((unsigned short)GetAsyncKeyState('A'), 0x8000u);
    QTest::keyRelease(c, Qt::Key_A);
    PumpReady();
    EXPECT_EQ(GetAsyncKeyState('A'), 0);
    // A press and release between two queries still shows as pressed.
    QTest::keyClick(c, Qt::Key_Up);
    PumpReady();
    // The high bit is clear because the key is up again, and the low bit remembers the press.
    // Reading it uses it up, so the next query gives 0.
    EXPECT_EQ((unsigned short)GetAsyncKeyState(VK_UP), 0x0001u);
    EXPECT_EQ(GetAsyncKeyState(VK_UP), 0);
    // The key messages carry the virtual key.
    int down = IndexOf(WM_KEYDOWN);
    // The log was not cleared in this test, so the first WM_KEYDOWN is still that of A, although
    // Up was pressed later.
    ASSERT_GE(down, 0);
    EXPECT_EQ(Log()[(size_t)down].wParam, (WPARAM)'A');
    DestroyWindow(w);
}

TEST_F(MenuInputTest, KeysAreReleasedWhenTheApplicationLosesTheKeyboard) {
    HWND w = CreateRecordingWindow();
    PumpReady();
    QTest::keyPress(clientOf(w), Qt::Key_Left);
    PumpReady();
    ASSERT_TRUE(GetAsyncKeyState(VK_LEFT) & 0x8000);
    PumpReady();
    Log().clear();
    QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
    QCoreApplication::sendEvent(qApp, &inactive);
    // No key release was sent: the state change alone must clear the down bit, and must do so
    // before any pumping.
    EXPECT_EQ(GetAsyncKeyState(VK_LEFT) & 0x8000, 0);
    PumpReady();
    int activate = IndexOf(WM_ACTIVATEAPP);
    ASSERT_GE(activate, 0);
    EXPECT_EQ(Log()[(size_t)activate].wParam, (WPARAM)FALSE);
    // qApp outlives this test, so the inactive state is undone here rather than left behind.
    QApplicationStateChangeEvent active(Qt::ApplicationActive);
    QCoreApplication::sendEvent(qApp, &active);
    DestroyWindow(w);
}

} // namespace

namespace {

TEST_F(MenuInputTest, CursorPositionConfinementAndVisibility) {
    HWND w = CreateRecordingWindow(200, 150);
    PumpReady();
    RECT wr;
    GetWindowRect(w, &wr);
    POINT client = {10, 20};
    ASSERT_TRUE(ClientToScreen(w, &client));
    POINT back = client;
    ASSERT_TRUE(ScreenToClient(w, &back));
    EXPECT_EQ(back.x, 10);
    EXPECT_EQ(back.y, 20);

    RECT clip = {wr.left, wr.top, wr.left + 50, wr.top + 40};
    ASSERT_TRUE(ClipCursor(&clip));
    // The right and bottom edges of the rectangle are exclusive. A box 50 by 40 therefore holds
    // offsets up to 49 and 39, and the request for 500, 500 is pulled back to that corner.
    SetCursorPos(wr.left + 500, wr.top + 500);
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, wr.left + 49) << "held inside the confinement";
    EXPECT_EQ(p.y, wr.top + 39);
    RECT got;
    GetClipCursor(&got);
    EXPECT_EQ(got.right, clip.right);
    ASSERT_TRUE(ClipCursor(nullptr));
    // Offset 100 lies outside the old box and would have ended at 49, so reaching it proves that
    // the confinement is lifted.
    SetCursorPos(wr.left + 100, wr.top + 60);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, wr.left + 100);

    QWidget* area = clientOf(w);
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    // SetCursor returns the cursor it replaces, so each call here also checks what the one before
    // it had set.
    EXPECT_EQ(SetCursor(nullptr), arrow) << "the arrow is the cursor at first";
    EXPECT_EQ(area->cursor().shape(), Qt::BlankCursor) << "no cursor over the window";
    EXPECT_EQ(SetCursor(arrow), nullptr);
    EXPECT_EQ(area->cursor().shape(), Qt::ArrowCursor);
    // ShowCursor moves a counter that starts at 0, and the cursor is hidden while it is below 0.
    // The chosen arrow is kept meanwhile, so it comes back at 0 without another SetCursor.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(area->cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(area->cursor().shape(), Qt::ArrowCursor);
    DestroyWindow(w);
}

} // namespace
