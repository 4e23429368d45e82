// Dialog 144 and message boxes: control placement in dialog units, radio
// groups, combo box messages and notifications, Escape and the close box,
// messages posted inside the modal loop, and other windows kept alive.
#include "tests/win/win_test_support.h"

#include "platform/win/display_services.h"
#include "platform/win/internal/window_impl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QWidget>
#include <QtTest/QTest>

#include <cstring>
#include <functional>
#include <string>

using namespace wintest;

namespace {

// Drives real modal dialogs and message boxes from inside their own message loops. DialogBoxParamA
// and MessageBoxA block the test body, so the checks run in lambdas that those loops call.
// TestDialogProc logs each message and forwards it to dialogBehaviour, which a test sets before
// runDialog and which has to reach EndDialog for the call to return. Tests usually post WM_USER
// from WM_INITDIALOG, so that the work starts once initialisation is over. The handler and the log
// are globals because a dialog procedure is a plain function without room for captures; the
// fixture resets them for each test.
std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> dialogBehaviour;
// Filled before the handler runs, so a handler that searches the log also finds the message it is
// handling. It is cleared per test, not per dialog.
std::vector<Recorded> dialogLog;

// Without a handler it answers FALSE, which tells the dialog code that the message was not
// processed and leaves it to the default handling.
INT_PTR CALLBACK TestDialogProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    dialogLog.push_back({h, m, wp, lp});
    return dialogBehaviour ? dialogBehaviour(h, m, wp, lp) : FALSE;
}

// Blocks until the handler calls EndDialog and returns the value given there. Template 144 is
// looked up in the resources of the running test program.
INT_PTR runDialog(HWND owner) {
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(144), owner, TestDialogProc,
                           0);
}

class DialogTest : public WindowTest {
protected:
    // The base fixture is set up first; then whatever an earlier test left in the log is dropped.
    void SetUp() override {
        WindowTest::SetUp();
        dialogLog.clear();
        dialogBehaviour = nullptr;
    }
    // The handler goes first: it holds references to locals of the finished test body, so a
    // message arriving during the base teardown must not reach it.
    void TearDown() override {
        dialogBehaviour = nullptr;
        WindowTest::TearDown();
    }
};

// Base units measured independently, with the text calls, on the face that
// the dialog font resolves to.
void measuredBaseUnits(int* x, int* y) {
    HDC dc = CreateCompatibleDC(nullptr);
    // Eight points at 96 dots per inch are 10.67 pixels, which MulDiv rounds to 11. The minus sign
    // asks for that character height without the internal leading.
    HFONT f = CreateFontA(-MulDiv(8, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                          DEFAULT_QUALITY, 0, "Liberation Sans");
    HGDIOBJ old = SelectObject(dc, f);
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE s;
    // The width of 52 letters divided by 26 is twice the average width; adding 1 before halving
    // rounds the result. A width of 310 gives 11, then 12 / 2 = 6.
    GetTextExtentPoint32A(dc, letters, 52, &s);
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    *x = (s.cx / 26 + 1) / 2;
    *y = tm.tmHeight;
    // The old font goes back first, because a font should not be deleted while a device context
    // still has it selected.
    SelectObject(dc, old);
    DeleteObject(f);
    DeleteDC(dc);
}

// Positions in the table are dialog units: a horizontal unit is a quarter of the base width, a
// vertical one an eighth of the base height. With base units of 6 by 13, control 1002 at (124, 15)
// belongs at pixel (186, 24).
TEST_F(DialogTest, Dialog144PlacesEveryControlAtItsDialogUnits) {
    int bx, by;
    measuredBaseUnits(&bx, &by);
    struct Control {
        int id;
        int x, y, cx, cy;
        bool combo;
    } controls[] = {
        {1002, 124, 15, 149, 100, true},     {1000, 124, 32, 149, 100, true},
        {1016, 16, 68, 98, 15, false},       {1018, 16, 83, 98, 15, false},
        {1003, 124, 101, 149, 204, true},    {1004, 124, 118, 149, 204, true},
        {1006, 124, 135, 149, 204, true},    {1007, 124, 170, 149, 100, true},
        {1008, 124, 187, 149, 100, true},    {1005, 124, 204, 149, 100, true},
        {1011, 124, 221, 149, 100, true},    {1009, 124, 238, 149, 100, true},
        {1010, 124, 255, 149, 100, true},    {IDOK, 86, 286, 50, 14, false},
        {IDCANCEL, 152, 286, 50, 14, false},
    };
    // Set at the end of the handler's checks, so the test cannot pass on a dialog that closed
    // without being measured.
    bool checked = false;
    dialogBehaviour = [&](HWND dlg, UINT m, WPARAM, LPARAM) -> INT_PTR {
        // Measuring waits for a posted message, so it happens after WM_INITDIALOG has been
        // answered.
        if (m == WM_INITDIALOG)
            PostMessageA(dlg, WM_USER, 0, 0);
        if (m != WM_USER)
            return FALSE;
        RECT client;
        // A client rectangle starts at (0, 0), so right and bottom are the client width and height
        // themselves.
        GetClientRect(dlg, &client);
        EXPECT_EQ(client.right, MulDiv(289, bx, 4));
        EXPECT_EQ(client.bottom, MulDiv(302, by, 8));
        char caption[64];
        GetWindowTextA(dlg, caption, sizeof caption);
        EXPECT_STREQ(caption, "Direct3D Settings");
        for (const Control& c : controls) {
            SCOPED_TRACE(c.id);
            HWND h = GetDlgItem(dlg, c.id);
            // Records the failure and goes on, so that one absent control does not hide the
            // results for the others.
            if (!h) {
                ADD_FAILURE() << "no control";
                continue;
            }
            RECT r;
            // Window rectangles are in screen coordinates. The corner is converted to the dialog's
            // client area before comparing; the sizes are differences and need no conversion.
            GetWindowRect(h, &r);
            POINT tl = {r.left, r.top};
            ScreenToClient(dlg, &tl);
            EXPECT_EQ(tl.x, MulDiv(c.x, bx, 4));
            EXPECT_EQ(tl.y, MulDiv(c.y, by, 8));
            EXPECT_EQ(r.right - r.left, MulDiv(c.cx, bx, 4));
            if (c.combo) {
                // The closed box; the rest of the height is its list.
                EXPECT_GE(r.bottom - r.top, by);
                EXPECT_LT(r.bottom - r.top, MulDiv(c.cy, by, 8));
            } else {
                EXPECT_EQ(r.bottom - r.top, MulDiv(c.cy, by, 8));
            }
        }
        checked = true;
        EndDialog(dlg, IDOK);
        return TRUE;
    };
    EXPECT_EQ(runDialog(nullptr), IDOK);
    EXPECT_TRUE(checked);
}

// The posts are made while inInit is true. A delivery that ran the dialog procedure directly from
// PostMessageA would find the flag still set and fail the check in the WM_COMMAND branch.
TEST_F(DialogTest, PostedMessagesRunInsideTheModalLoopAfterTheHandlerInOrder) {
    HWND main = CreateRecordingWindow();
    PumpReady();
    std::vector<int> order;
    bool inInit = false;
    dialogBehaviour = [&](HWND dlg, UINT m, WPARAM wp, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            inInit = true;
            PostMessageA(main, WM_USER + 7, 0, 0); // another window's message
            // A programmatic selection posts a change notice; it must not
            // run before this handler returns.
            for (int id : {1002, 1000, 1003})
                PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                             (LPARAM)GetDlgItem(dlg, id));
            inInit = false;
            return TRUE;
        }
        if (m == WM_COMMAND && HIWORD(wp) == CBN_SELCHANGE) {
            EXPECT_FALSE(inInit);
            order.push_back(LOWORD(wp));
            // The dialog ends at the third notice. The value 5 is no usual button result here, so
            // getting it back shows that EndDialog's argument is what the call returns.
            if (order.size() == 3)
                EndDialog(dlg, 5);
            return TRUE;
        }
        return FALSE;
    };
    EXPECT_EQ(runDialog(main), 5);
    EXPECT_EQ(order, (std::vector<int>{1002, 1000, 1003}));
    EXPECT_GE(IndexOf(WM_USER + 7), 0) << "other windows get their messages meanwhile";
    // Lets pending messages finish before asking which window is active, since closing the dialog
    // hands activation back to its owner.
    PumpReady();
    EXPECT_TRUE(RbIsWindowActive(main)) << "the owner is active again";
    DestroyWindow(main);
}

// Runs in stages, each started by a message: WM_USER drives the controls from code, WM_USER + 1
// acts as the user, and the resulting WM_COMMAND checks the selection and closes the dialog.
TEST_F(DialogTest, RadioPairAndComboBoxBehaveAsTheirMessagesSay) {
    dialogBehaviour = [&](HWND dlg, UINT m, WPARAM wp, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            PostMessageA(dlg, WM_USER, 0, 0);
            return TRUE;
        }
        if (m == WM_USER) {
            // Radio buttons: one of the pair at a time.
            CheckRadioButton(dlg, 1016, 1018, 1016);
            EXPECT_EQ(IsDlgButtonChecked(dlg, 1016), (UINT)BST_CHECKED);
            EXPECT_EQ(IsDlgButtonChecked(dlg, 1018), (UINT)BST_UNCHECKED);
            CheckRadioButton(dlg, 1016, 1018, 1018);
            EXPECT_EQ(IsDlgButtonChecked(dlg, 1016), (UINT)BST_UNCHECKED);
            EXPECT_EQ(IsDlgButtonChecked(dlg, 1018), (UINT)BST_CHECKED);
            SendDlgItemMessageA(dlg, 1016, BM_CLICK, 0, 0);
            EXPECT_EQ(IsDlgButtonChecked(dlg, 1018), (UINT)BST_UNCHECKED)
                << "clicking the other one of the group unchecks this one";
            // EnableWindow returns whether the window was disabled before the call, not whether it
            // succeeded. Hence false here and true when the button is enabled again.
            EXPECT_FALSE(EnableWindow(GetDlgItem(dlg, 1018), FALSE));
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, 1018)));
            EXPECT_TRUE(EnableWindow(GetDlgItem(dlg, 1018), TRUE)) << "it was disabled";

            // Combo box: items, data, selection, texts.
            HWND combo = GetDlgItem(dlg, 1004);
            EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
            const char* texts[] = {"640 by 480", "800 by 600", "1024 by 768"};
            for (int i = 0; i < 3; ++i) {
                LRESULT at = SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)texts[i]);
                EXPECT_EQ(at, i);
                // The items get 7, 0x10007 and 0x20007. The values differ per item and exceed 16
                // bits, so a mixed-up index or a truncated value would show.
                SendMessageA(combo, CB_SETITEMDATA, (WPARAM)at, (LPARAM)(0x10000 * i + 7));
            }
            EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 3);
            EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR) << "adding selects nothing";
            EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 2, 0), 2);
            EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2);
            EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 9, 0), CB_ERR);
            EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2) << "a bad index changes nothing";
            EXPECT_EQ(SendMessageA(combo, CB_GETITEMDATA, 1, 0), 0x10000 + 7);
            EXPECT_EQ(SendMessageA(combo, CB_GETITEMDATA, 5, 0), CB_ERR);
            // Lengths leave out the terminating zero: "800 by 600" counts 10 characters, and the
            // buffer needs one more byte.
            EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXTLEN, 1, 0), 10);
            char text[200];
            EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXT, 1, (LPARAM)text), 10);
            EXPECT_STREQ(text, "800 by 600");
            EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXT, 3, (LPARAM)text), CB_ERR);
            // Posted after the selection calls, so a change notice they had queued for the dialog
            // would be logged before this message arrives.
            PostMessageA(dlg, WM_USER + 1, 0, 0);
            return TRUE;
        }
        if (m == WM_USER + 1) {
            // Selecting from code sent nothing; a user's change does.
            int notices = 0;
            for (const Recorded& r : dialogLog)
                notices += r.message == WM_COMMAND && HIWORD(r.wParam) == CBN_SELCHANGE;
            EXPECT_EQ(notices, 0);
            // Goes past the message interface to the Qt widget behind the control, because a
            // simulated key press has to look like user input.
            auto* combo = qobject_cast<QComboBox*>(rbwin::WindowOf(GetDlgItem(dlg, 1004))->widget);
            combo->setFocus();
            // Up moves the selection from index 2 to index 1, the value the change notice handler
            // then expects.
            QTest::keyClick(combo, Qt::Key_Up);
            return TRUE;
        }
        if (m == WM_COMMAND && LOWORD(wp) == 1004 && HIWORD(wp) == CBN_SELCHANGE) {
            EXPECT_EQ(SendDlgItemMessageA(dlg, 1004, CB_GETCURSEL, 0, 0), 1);
            SendDlgItemMessageA(dlg, 1004, CB_RESETCONTENT, 0, 0);
            EXPECT_EQ(SendDlgItemMessageA(dlg, 1004, CB_GETCOUNT, 0, 0), 0);
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        return FALSE;
    };
    EXPECT_EQ(runDialog(nullptr), IDOK);
}

// Each way of closing runs its own dialog. The handler passes the command identifier to EndDialog,
// so the return value tells which command the action produced.
TEST_F(DialogTest, EscapeAndTheCloseBoxCancelEnterConfirms) {
    struct Case {
        const char* what;
        std::function<void(HWND)> act;
        // The default covers every case but Enter on a combo box, which names IDOK itself.
        INT_PTR expected = IDCANCEL;
    } cases[] = {
        {"Escape",
         [](HWND dlg) {
             QTest::keyClick(rbwin::WindowOf(GetDlgItem(dlg, 1002))->widget, Qt::Key_Escape);
         }},
        {"close box", [](HWND dlg) { rbwin::WindowOf(dlg)->top->close(); }},
        {"Cancel button", [](HWND dlg) { SendDlgItemMessageA(dlg, IDCANCEL, BM_CLICK, 0, 0); }},
        {"Enter on a combo box",
         [](HWND dlg) {
             QTest::keyClick(rbwin::WindowOf(GetDlgItem(dlg, 1002))->widget, Qt::Key_Return);
         },
         IDOK},
        {"Enter on the focused Cancel button",
         [](HWND dlg) {
             // The focus matters: Enter on a focused button presses that button, whereas on a
             // combo box it triggers the default one.
             SetFocus(GetDlgItem(dlg, IDCANCEL));
             EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDCANCEL));
             QTest::keyClick(rbwin::WindowOf(GetDlgItem(dlg, IDCANCEL))->widget, Qt::Key_Return);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogBehaviour = [&](HWND dlg, UINT m, WPARAM wp, LPARAM) -> INT_PTR {
            if (m == WM_INITDIALOG) {
                PostMessageA(dlg, WM_USER, 0, 0);
                return TRUE;
            }
            if (m == WM_USER) {
                c.act(dlg);
                return TRUE;
            }
            if (m == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
                EndDialog(dlg, LOWORD(wp));
                return TRUE;
            }
            return FALSE;
        };
        EXPECT_EQ(runDialog(nullptr), c.expected);
    }
}

TEST_F(DialogTest, UnknownTemplateFails) {
    // The empty log shows that the failure comes before the dialog procedure is called even once.
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(999), nullptr, TestDialogProc, 0), -1);
    EXPECT_TRUE(dialogLog.empty());
}

TEST_F(DialogTest, MessageBoxIsModalWhileOtherWindowsStillPaint) {
    HWND main = CreateRecordingWindow();
    // Waits for the window's first paint, so that the paint seen later is the one requested below.
    ASSERT_TRUE(PumpUntil([] { return Count(WM_PAINT) > 0; }));
    // From here on the log holds only new messages, so finding WM_USER in it proves delivery after
    // this point.
    Log().clear();
    bool closed = false;
    SetHandler([&](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
        // The flag limits the click to one paint; further paints find the box closed.
        if (m == WM_PAINT && !closed) {
            // Painted while the box is open: close it as the user would.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            EXPECT_NE(box, nullptr);
            if (box) {
                EXPECT_EQ(box->text(), QString("Not enough memory."));
                EXPECT_EQ(box->icon(), QMessageBox::Critical);
                box->button(QMessageBox::Ok)->click();
                closed = true;
            }
        }
        (void)h;
        return false;
    });
    // Both requests are made before the box opens, and the test pumps no messages in between. The
    // box's own loop has to deliver them, or nothing would ever close it.
    PostMessageA(main, WM_USER, 0, 0);
    InvalidateRect(main, nullptr, FALSE);
    EXPECT_EQ(MessageBoxA(nullptr, "Not enough memory.", "main", MB_ICONERROR), IDOK);
    EXPECT_TRUE(closed);
    EXPECT_GE(IndexOf(WM_USER), 0);
    PumpReady();
    EXPECT_TRUE(RbIsWindowActive(main));
    DestroyWindow(main);
}

TEST_F(DialogTest, MessageBoxWithAnOwnerClosesWithEscape) {
    HWND main = CreateRecordingWindow();
    PumpReady();
    bool seen = false;
    SetHandler([&](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m != WM_USER)
            return false;
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        EXPECT_NE(box, nullptr);
        if (box) {
            seen = true;
            // The owner handle has to become the Qt parent, here the top-level widget of the owner
            // window.
            EXPECT_EQ(box->parentWidget(), rbwin::WindowOf(main)->top);
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            // The box has no Cancel button, so Escape counts as its only button and the call
            // returns IDOK.
            QTest::keyClick(box, Qt::Key_Escape);
        }
        return true;
    });
    PostMessageA(main, WM_USER, 0, 0);
    EXPECT_EQ(MessageBoxA(main, "Could not load required media.", "main", MB_OK | MB_ICONWARNING),
              IDOK);
    EXPECT_TRUE(seen);
    EXPECT_EQ(MessageBoxA((HWND)(uintptr_t)0x4321, "x", "y", MB_OK), 0) << "not a window";
    DestroyWindow(main);
}

int hookCalls = 0;
// Returns 42, which is not the identifier of a standard button, so the caller can tell the hook's
// answer from that of a real box.
int hookResult(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    ++hookCalls;
    EXPECT_STREQ(text, "t");
    EXPECT_STREQ(caption, "c");
    EXPECT_EQ(type, (UINT)MB_ICONWARNING);
    return 42;
}

TEST_F(DialogTest, MessageBoxHookReplacesTheBox) {
    RbSetMessageBoxHook(hookResult);
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_ICONWARNING), 42);
    // Takes the hook out again, so that message boxes in later tests do not end up in it.
    RbSetMessageBoxHook(nullptr);
    EXPECT_EQ(hookCalls, 1);
}

} // namespace
