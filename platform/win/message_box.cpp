// Message boxes.
//
// Implements: MessageBoxA (see message_box.h) on QMessageBox, shown without
// Qt's own modal loop: this layer's message loop runs while the box is open,
// so posted messages and WM_PAINT keep reaching every window; and the test
// hook RbSetMessageBoxHook.
// Leaves out: see message_box.h.
#include "platform/win/message_box.h"

#include "platform/win/internal/application.h"
#include "platform/win/internal/window_impl.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

using namespace rbwin;

namespace {

// While this is null the real box is shown; MessageBoxA tests it before anything else.
int (*messageBoxHook)(HWND, LPCSTR, LPCSTR, UINT) = nullptr;

struct ButtonChoice {
    QMessageBox::StandardButton button;
    int result;
};

// The order of each list matters: MessageBoxA makes the first entry the default button. Only the
// low four bits choose the set, so 0x24 (MB_YESNO with MB_ICONQUESTION) masks to 4 and gives Yes
// and No. A value without a case here gets a lone OK button.
std::vector<ButtonChoice> buttonsFor(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNOCANCEL:
        return {
            {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL:
        return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default:
        return {{QMessageBox::Ok, IDOK}};
    }
}

// The icon field is a number, not a set of flags: a warning is 0x30, which contains the bits of
// both 0x10 and 0x20. The whole masked field therefore has to be compared, not single bits.
QMessageBox::Icon iconFor(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

void RbSetMessageBoxHook(int (*hook)(HWND owner, LPCSTR text, LPCSTR caption, UINT type)) {
    messageBoxHook = hook;
}

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    if (messageBoxHook)
        return messageBoxHook(owner, text, caption, type);
    // A null owner is allowed and gives an unowned box; a handle that is not a window fails before
    // anything is shown. The hook above runs first, so it also receives such handles.
    if (owner && !IsWindow(owner))
        return 0;
    EnsureApplication();
    // Read before the box appears, because activating the box changes the answer. It is used at
    // the end when there is no owner window.
    HWND previousActive = GetActiveWindow();
    Window* ownerWindow = TopLevelOf(WindowOf(owner));

    QMessageBox box(ownerWindow ? ownerWindow->top : nullptr);
    box.setWindowTitle(QString::fromLocal8Bit(caption ? caption : "Error"));
    box.setText(QString::fromLocal8Bit(text ? text : ""));
    // Qt would otherwise guess the format and render text that looks like HTML as rich text; this
    // shows it literally.
    box.setTextFormat(Qt::PlainText);
    box.setIcon(iconFor(type));
    std::vector<ButtonChoice> choices = buttonsFor(type);
    QMessageBox::StandardButtons all;
    for (const ButtonChoice& c : choices)
        all |= c.button;
    box.setStandardButtons(all);
    box.setDefaultButton(choices.front().button);
    // Escape and the close box give Cancel where there is one, else the
    // only button.
    QMessageBox::StandardButton escape =
        choices.size() == 1 ? choices.front().button : QMessageBox::NoButton;
    for (const ButtonChoice& c : choices)
        if (c.result == IDCANCEL)
            escape = c.button;
    if (escape != QMessageBox::NoButton)
        box.setEscapeButton(escape);
    // Has to be set before show(): Qt does not apply a new modality to a window that is already
    // visible.
    box.setWindowModality(Qt::ApplicationModal);

    bool done = false;
    int result = escape != QMessageBox::NoButton ? choices.front().result : 0;
    // The lambda refers to locals of this call, so the box must not outlive the loop below. The
    // clicked button is mapped back to its id through `choices`; when no button was recorded, the
    // escape choice supplies the result.
    QObject::connect(&box, &QMessageBox::finished, [&](int) {
        done = true;
        QAbstractButton* clicked = box.clickedButton();
        for (const ButtonChoice& c : choices)
            if (clicked && clicked == box.button(c.button))
                result = c.result;
            else if (!clicked && c.button == escape)
                result = c.result;
        WakeEventLoop();
    });
    box.show();
    RaiseWidget(&box);
    box.activateWindow();

    bool quit = false;
    int quitCode = 0;
    while (!done) {
        MSG m;
        BOOL r = GetMessageA(&m, nullptr, 0, 0);
        // GetMessageA has already removed the WM_QUIT, so its exit code is kept here and posted
        // again once the box is hidden. Without that, the caller's own message loop would never
        // see the request to quit.
        if (r == 0) {
            quit = true;
            quitCode = (int)m.wParam;
            break;
        }
        if (r == -1)
            break;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    // Still needed after a quit, when the loop ended with the box open.
    box.hide();
    if (quit)
        PostQuitMessage(quitCode);
    HWND reactivate = ownerWindow ? ownerWindow->hwnd() : previousActive;
    if (IsWindow(reactivate))
        ActivateWindowLater(reactivate);
    return result;
}
