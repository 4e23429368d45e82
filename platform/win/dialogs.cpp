// Modal dialogs from dialog resources.
//
// Implements: DialogBoxParamA, EndDialog, IsDialogMessageA, DefDlgProcA,
// GetDlgItem, GetDlgCtrlID, SendDlgItemMessageA, Set/GetDlgItemTextA,
// EnableWindow, IsWindowEnabled, CheckRadioButton, CheckDlgButton,
// IsDlgButtonChecked, MapDialogRect, GetDialogBaseUnits, InitCommonControls.
// Leaves out: see dialogs.h.
//
// Sections: template font and units - building the dialog - the modal loop -
// dialog procedure defaults - control helpers.
//
// The template font decides the dialog units: the base width is the average
// width of the 52 letters, rounded ((sum / 26 + 1) / 2), the base height is
// the font's cell height; x units are base width / 4 pixels, y units base height /
// 8. The dialog font is requested at its point size on a 96 dpi screen;
// the logical dialog faces resolve to the metric-compatible sans-serif face.
// The modal loop is this layer's own message loop, so posted messages reach
// the dialog (and every other window) while it runs, and WM_PAINT keeps
// other windows drawn. When the dialog ends, its owner is activated again:
// without a window manager (offscreen, a bare X server) nothing else would.
#include "platform/win/dialogs.h"

#include "platform/win/gdi.h"
#include "platform/win/input.h"
#include "platform/win/internal/application.h"
#include "platform/win/internal/dialog_impl.h"
#include "platform/win/internal/gdi_impl.h"
#include "platform/win/internal/resources.h"
#include "platform/win/time.h"
#include "platform/win/window.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <cstring>

namespace rbwin {

namespace {

// ---- template font and units ---------------------------------------------------

QFont dialogFont(const std::string& face, int points) {
    LOGFONTA lf{};
    lf.lfHeight = -MulDiv(points, 96, 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfQuality = DEFAULT_QUALITY;
    std::strncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    QFont f = MakeQFont(lf);
    // Controls lay out their text with Qt's normal shaping.
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

void baseUnits(const QFont& f, int* x, int* y) {
    QFontMetrics m(f);
    int sum = m.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    *x = (sum / 26 + 1) / 2;
    int ascent, descent;
    CellMetrics(f, &ascent, &descent);
    *y = ascent + descent;
}

int unitsX(const DialogState& d, int units) {
    return MulDiv(units, d.baseX, 4);
}
int unitsY(const DialogState& d, int units) {
    return MulDiv(units, d.baseY, 8);
}

Window* dialogOf(HWND dialog) {
    Window* w = WindowOf(dialog);
    return w && w->dialog ? w : nullptr;
}

Window* childById(Window* dialog, int id) {
    if (!dialog)
        return nullptr;
    for (HWND c : dialog->children)
        if (Window* w = WindowOf(c); w && w->id == id)
            return w;
    return nullptr;
}

// ---- building the dialog ---------------------------------------------------------

HWND buildDialog(const DialogTemplate& t, HINSTANCE instance, HWND owner, DLGPROC proc,
                 LPARAM param, HWND* firstTabStop) {
    QFont font = dialogFont(t.fontFace, t.fontPoints);
    HWND dlg = CreateWindowExA(0, kDialogClassName, t.caption.c_str(), t.style & ~WS_VISIBLE, 0, 0,
                               1, 1, owner, nullptr, instance, nullptr);
    Window* d = dialogOf(dlg);
    if (!d)
        return nullptr;
    DialogState& state = *d->dialog;
    state.proc = proc;
    state.param = param;
    baseUnits(font, &state.baseX, &state.baseY);

    TopLevelWidget* top = d->top;
    if (Window* o = TopLevelOf(WindowOf(owner)))
        top->setParent(o->top, Qt::Dialog); // transient for its owner
    top->setFont(font);
    top->setWindowModality(Qt::ApplicationModal);
    QSize size(unitsX(state, t.cx), unitsY(state, t.cy));
    top->setFixedSize(size);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (Window* o = TopLevelOf(WindowOf(owner)); o && o->top->screen())
        screen = o->top->screen();
    QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QPoint at = area.center() - QPoint(size.width() / 2, size.height() / 2);
    if (!(t.style & DS_CENTER)) {
        if (Window* o = TopLevelOf(WindowOf(owner)))
            at = o->top->client->mapToGlobal(QPoint(unitsX(state, t.x), unitsY(state, t.y)));
    }
    top->move(at);
    top->LayoutChildren();

    std::vector<Window*> controls;
    for (const DialogControlTemplate& c : t.controls) {
        HWND h =
            CreateWindowExA(0, c.className.c_str(), c.text.c_str(), c.style, unitsX(state, c.x),
                            unitsY(state, c.y), unitsX(state, c.cx), unitsY(state, c.cy), dlg,
                            (HMENU)(intptr_t)c.id, instance, nullptr);
        Window* w = WindowOf(h);
        if (!w) {
            DestroyWindow(dlg);
            return nullptr;
        }
        controls.push_back(w);
        if (w->control == ControlType::DefPushButton)
            state.defaultId = c.id;
        if (!*firstTabStop && (c.style & WS_TABSTOP) && !(c.style & WS_DISABLED))
            *firstTabStop = h;
    }

    // Radio groups run from a WS_GROUP control to the next one.
    std::vector<Window*> group;
    for (Window* w : controls) {
        if (w->style & WS_GROUP) {
            GroupRadioButtons(group);
            group.clear();
        }
        if (w->control == ControlType::AutoRadioButton)
            group.push_back(w);
    }
    GroupRadioButtons(group);

    // A label's mnemonic moves the focus to the next control that takes it.
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i]->control != ControlType::Static)
            continue;
        for (size_t j = i + 1; j < controls.size(); ++j)
            if (controls[j]->control != ControlType::Static &&
                controls[j]->control != ControlType::GroupBox) {
                SetLabelBuddy(controls[i], controls[j]);
                break;
            }
    }
    return dlg;
}

} // namespace

// ---- dialog procedure defaults --------------------------------------------------

LRESULT CALLBACK DialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* d = dialogOf(dialog);
    if (d && d->dialog->proc) {
        INT_PTR handled = d->dialog->proc(dialog, message, wParam, lParam);
        if (message == WM_INITDIALOG)
            return handled;
        if (handled)
            return 0;
    }
    return DefDlgProcA(dialog, message, wParam, lParam);
}

} // namespace rbwin

using namespace rbwin;

LRESULT WINAPI DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* d = dialogOf(dialog);
    if (!d)
        return DefWindowProcA(dialog, message, wParam, lParam);
    switch (message) {
    case WM_CLOSE: {
        // The close box is Cancel, unless a Cancel button exists and is disabled.
        Window* cancel = childById(d, IDCANCEL);
        if (!cancel || !cancel->widget || cancel->widget->isEnabled())
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         (LPARAM)(cancel ? cancel->hwnd() : nullptr));
        return 0;
    }
    case DM_GETDEFID:
        return MAKELONG(d->dialog->defaultId, 0x534B);
    case WM_INITDIALOG:
    case WM_COMMAND:
        return 0;
    default:
        return DefWindowProcA(dialog, message, wParam, lParam);
    }
}

// ---- the modal loop ---------------------------------------------------------------

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent,
                               DLGPROC dialogProc, LPARAM initParam) {
    if (!IS_INTRESOURCE(templateName) || (parent && !IsWindow(parent)))
        return -1;
    EnsureApplication();
    DialogTemplate t;
    if (!LoadDialogTemplate((int)(uintptr_t)templateName, &t))
        return -1;
    HWND previousActive = GetActiveWindow();
    HWND firstTabStop = nullptr;
    HWND dlg = buildDialog(t, instance, parent, dialogProc, initParam, &firstTabStop);
    if (!dlg)
        return -1;

    if (SendMessageA(dlg, WM_INITDIALOG, (WPARAM)firstTabStop, initParam) && firstTabStop)
        SetFocus(firstTabStop);
    if (Window* d = dialogOf(dlg); d && !d->dialog->ended) {
        d->top->show();
        RaiseWidget(d->top);
        d->top->activateWindow();
        if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != d->top)
            if (Window* f = WindowOf(firstTabStop))
                f->widget->setFocus();
    }

    INT_PTR result = -1;
    for (;;) {
        Window* d = dialogOf(dlg);
        if (!d)
            break; // destroyed from outside
        if (d->dialog->ended) {
            result = d->dialog->result;
            break;
        }
        MSG m;
        BOOL r = GetMessageA(&m, nullptr, 0, 0);
        if (r == 0) {
            PostQuitMessage((int)m.wParam); // the caller's loop ends too
            break;
        }
        if (r == -1)
            break;
        if (!IsDialogMessageA(dlg, &m)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    DestroyWindow(dlg);
    HWND reactivate = parent ? parent : previousActive;
    if (Window* o = TopLevelOf(WindowOf(reactivate)))
        ActivateWindowLater(o->hwnd());
    return result;
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    Window* d = dialogOf(dialog);
    if (!d)
        return FALSE;
    d->dialog->ended = true;
    d->dialog->result = result;
    d->top->hide();
    PostMessageA(dialog, WM_NULL, 0, 0); // wakes the modal loop to see the end
    return TRUE;
}

BOOL WINAPI IsDialogMessageA(HWND dialog, LPMSG msg) {
    Window* d = dialogOf(dialog);
    if (!d || !msg)
        return FALSE;
    bool ours = msg->hwnd == dialog;
    for (Window* w = WindowOf(msg->hwnd); w && !ours; w = WindowOf(w->parent))
        ours = w->hwnd() == dialog;
    if (!ours)
        return FALSE;
    bool key = msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST;
    if (!key) {
        DispatchMessageA(msg);
        return TRUE;
    }
    // The controls handle navigation keys themselves; the dialog answers
    // Escape and Enter.
    if (msg->message != WM_KEYDOWN)
        return TRUE;
    if (msg->wParam == VK_ESCAPE) {
        Window* cancel = childById(d, IDCANCEL);
        if (!cancel || !cancel->widget || cancel->widget->isEnabled())
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         (LPARAM)(cancel ? cancel->hwnd() : nullptr));
    } else if (msg->wParam == VK_RETURN) {
        Window* focus = WindowOf(GetFocus());
        if (IsDefaultPushButton(focus))
            return TRUE; // the button clicks itself
        Window* target = IsPushButton(focus) ? focus : childById(d, d->dialog->defaultId);
        int id = target ? target->id : d->dialog->defaultId;
        if (!target || !target->widget || target->widget->isEnabled())
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         (LPARAM)(target ? target->hwnd() : nullptr));
    }
    return TRUE;
}

// ---- control helpers ---------------------------------------------------------------

HWND WINAPI GetDlgItem(HWND dialog, int id) {
    Window* w = childById(WindowOf(dialog), id);
    return w ? w->hwnd() : nullptr;
}

int WINAPI GetDlgCtrlID(HWND control) {
    Window* w = WindowOf(control);
    return w && w->parent ? w->id : 0;
}

LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessageA(c, message, wParam, lParam) : 0;
}

BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowTextA(c, text) : FALSE;
}

UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int maxCount) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) {
        if (text && maxCount > 0)
            text[0] = 0;
        return 0;
    }
    return (UINT)GetWindowTextA(c, text, maxCount);
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable) {
    Window* w = WindowOf(window);
    if (!w || !w->widget)
        return FALSE;
    BOOL wasDisabled = !w->widget->isEnabled();
    if (wasDisabled == !enable)
        return wasDisabled;
    w->widget->setEnabled(enable != 0);
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    SendMessageA(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND window) {
    Window* w = WindowOf(window);
    return w && w->widget && w->widget->isEnabled();
}

BOOL WINAPI CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    Window* d = WindowOf(dialog);
    if (!d || firstId > lastId)
        return FALSE;
    // Uncheck first, so that an exclusive group never sees two checked.
    for (HWND c : d->children)
        if (Window* w = WindowOf(c); w && w->id >= firstId && w->id <= lastId && w->id != checkId)
            SendMessageA(c, BM_SETCHECK, BST_UNCHECKED, 0);
    if (HWND c = GetDlgItem(dialog, checkId); c && checkId >= firstId && checkId <= lastId)
        SendMessageA(c, BM_SETCHECK, BST_CHECKED, 0);
    return TRUE;
}

BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND c = GetDlgItem(dialog, id);
    if (!c)
        return FALSE;
    SendMessageA(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) {
    HWND c = GetDlgItem(dialog, id);
    return c ? (UINT)SendMessageA(c, BM_GETCHECK, 0, 0) : 0;
}

BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect) {
    Window* d = dialogOf(dialog);
    if (!d || !rect)
        return FALSE;
    rect->left = unitsX(*d->dialog, rect->left);
    rect->right = unitsX(*d->dialog, rect->right);
    rect->top = unitsY(*d->dialog, rect->top);
    rect->bottom = unitsY(*d->dialog, rect->bottom);
    return TRUE;
}

LONG WINAPI GetDialogBaseUnits() {
    EnsureApplication();
    int x, y;
    baseUnits(dialogFont("MS Shell Dlg", 8), &x, &y);
    return MAKELONG(x, y);
}

void WINAPI InitCommonControls() {
    EnsureApplication();
}
