// Window classes and windows.
//
// Implements: the class registry (with the built-in control classes), window
// creation and destruction, DefWindowProcA, styles (a frameless WS_POPUP
// window is shown fullscreen on its screen), geometry, visibility, text,
// activation and focus, invalidation, the icon resources.
// Leaves out: see window.h.
//
// Sections: registry - creation - destruction - default procedure -
// styles and geometry - text, state and focus - icons and modules.
#include "platform/win/window.h"

#include "platform/win/gdi.h"
#include "platform/win/input.h"
#include "platform/win/internal/application.h"
#include "platform/win/internal/dialog_impl.h"
#include "platform/win/internal/gdi_impl.h"
#include "platform/win/internal/queue.h"
#include "platform/win/internal/window_impl.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMenuBar>
#include <QScreen>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace rbwin {

namespace {

// ---- registry --------------------------------------------------------------

std::string lower(const char* s) {
    // A null name becomes an empty string, so callers need no null check of their own.
    std::string r = s ? s : "";
    for (char& c : r)
        c = (char)std::tolower((unsigned char)c);
    return r;
}

// Class and window bookkeeping shared by the whole layer. Keys of `classes` are lower-cased names,
// so "Button" and "BUTTON" reach the same entry. The map holds unique_ptrs, so a WindowClass keeps
// its address while other classes come and go; windows rely on this because they store a raw
// pointer to their class.
struct Registry {
    std::map<std::string, std::unique_ptr<WindowClass>> classes;
    std::vector<HWND> topLevels; // creation order
    int defaultPlacements = 0;
    ATOM nextAtom = 0xC000;
};

WindowMenus* g_menus = nullptr; // null: no menu made yet

// The queue's view of the windows: it knows them by their handles.
class Targets final : public MessageTargets {
public:
    bool Exists(HWND window) const override { return WindowOf(window) != nullptr; }
    HWND ParentOf(HWND window) const override {
        Window* w = WindowOf(window);
        return w ? w->parent : nullptr;
    }
    // The handle is looked up at delivery time, so a message for a window that has since been
    // destroyed yields 0 instead of reaching a procedure.
    LRESULT Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        return CallWindowProcedure(WindowOf(window), message, wParam, lParam);
    }
    std::vector<HWND> TopLevelWindows() const override {
        std::vector<HWND> r;
        for (Window* w : rbwin::TopLevelWindows())
            r.push_back(w->hwnd());
        return r;
    }
    // Paint requests are a flag per window, not queued messages, so several requests before the
    // next paint collapse into one. A hidden window is skipped but keeps its flag and is listed
    // once it becomes visible.
    std::vector<HWND> WindowsToPaint() const override {
        std::vector<HWND> r;
        for (Window* w : rbwin::TopLevelWindows())
            if (w->needsPaint && w->widget && w->widget->isVisible())
                r.push_back(w->hwnd());
        return r;
    }
};

// Built on first use by a static initializer that runs once. It installs the queue's view of the
// windows and the built-in classes before any caller can look up a class or add a window. The
// object is not freed here, so it stays usable while other statics are being destroyed.
Registry& registry() {
    static Registry* r = [] {
        static Targets targets;
        SetMessageTargets(&targets); // before the first window
        auto* reg = new Registry;
        for (const char* name : {"BUTTON", "STATIC", "COMBOBOX"}) {
            auto c = std::make_unique<WindowClass>();
            c->name = name;
            c->wc.lpfnWndProc = ControlProcedure;
            // A background brush may be a system colour index plus one instead of a real brush;
            // the added one keeps index 0 distinct from a null brush.
            c->wc.hbrBackground = (HBRUSH)(intptr_t)(COLOR_BTNFACE + 1);
            c->builtIn = true;
            reg->classes[lower(name)] = std::move(c);
        }
        auto d = std::make_unique<WindowClass>();
        d->name = kDialogClassName;
        d->wc.lpfnWndProc = DialogWindowProc;
        d->wc.hbrBackground = (HBRUSH)(intptr_t)(COLOR_BTNFACE + 1);
        d->wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        d->builtIn = true;
        reg->classes[lower(kDialogClassName)] = std::move(d);
        return reg;
    }();
    return *r;
}

// Accepts either a class name or an atom packed into the pointer. A value with nothing above its
// low 16 bits is an atom and is found by a linear search; anything else is read as a string and
// looked up by its lower-cased form. Returns null when nothing matches.
const WindowClass* findClass(LPCSTR name) {
    if (!name)
        return nullptr;
    if (IS_INTRESOURCE(name)) {
        ATOM atom = (ATOM)(uintptr_t)name;
        for (auto& [key, c] : registry().classes)
            if (c->atom == atom)
                return c.get();
        return nullptr;
    }
    auto it = registry().classes.find(lower(name));
    return it == registry().classes.end() ? nullptr : it->second.get();
}

QScreen* screenOf(const QWidget* w) {
    QScreen* s = w ? w->screen() : nullptr;
    return s ? s : QGuiApplication::primaryScreen();
}

// True for a top-level popup with no caption bits at all; a single bit of WS_CAPTION is enough to
// rule it out. Showing, size limits and the Qt window flags all depend on this test, so they must
// keep using the same one.
bool isFramelessPopup(DWORD style) {
    return (style & WS_POPUP) && !(style & WS_CHILD) && (style & WS_CAPTION) == 0;
}

// Shows a top-level window in the state its style asks for.
// Geometry of a screen, with a stand-in when the platform reports none.
QRect screenArea(QScreen* s, bool available) {
    if (!s)
        return QRect(0, 0, 1024, 768);
    return available ? s->availableGeometry() : s->geometry();
}

// The order of the tests sets the precedence: a frameless popup goes fullscreen even if its style
// also has WS_MAXIMIZE or WS_MINIMIZE.
void showTopLevel(Window* w) {
    TopLevelWidget* t = w->top;
    t->MarkProgrammatic();
    if (isFramelessPopup(w->style)) {
        // The full screen geometry is used, not the available area, so panels and docks are
        // covered too.
        t->setGeometry(screenArea(screenOf(t), false));
        t->showFullScreen();
    } else if (w->style & WS_MAXIMIZE) {
        t->showMaximized();
    } else if (w->style & WS_MINIMIZE) {
        t->showMinimized();
    } else if (t->windowState() &
               (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized)) {
        // A plain show() would keep a fullscreen, maximized or minimized state left from an
        // earlier style, so that state is cleared explicitly.
        t->showNormal();
    } else {
        t->show();
    }
    t->LayoutChildren();
}

// Raises and activates a top-level window; null and child windows are ignored. The client area
// takes the keyboard focus only if the window is not a dialog and no widget has the focus, so an
// existing focus is not stolen.
void activate(Window* w) {
    if (!w || !w->top)
        return;
    RaiseWidget(w->top);
    w->top->activateOnExpose = true;
    SyncActivation(w->top);
    if (!w->dialog && !QApplication::focusWidget())
        w->top->client->setFocus();
}

} // namespace

// ---- shared helpers -------------------------------------------------------

Window::Window() : Object(Kind) {}
Window::~Window() = default;

// Turns a handle into its object, or null when there is no such window. Window procedures can
// destroy windows, so code that has called one should look the handle up again before using the
// object.
Window* WindowOf(HWND window) {
    return Lookup<Window>(window);
}

// Climbs the parent chain, so a top-level window returns itself. The result is null if the start
// is null or a parent handle no longer resolves.
Window* TopLevelOf(Window* w) {
    while (w && !w->isTopLevel())
        w = WindowOf(w->parent);
    return w;
}

// Returns a snapshot in creation order, so the caller's loop is unaffected when the registry's own
// list changes. The pointers are borrowed and last only as long as their windows.
std::vector<Window*> TopLevelWindows() {
    std::vector<Window*> r;
    for (HWND h : registry().topLevels)
        if (Window* w = WindowOf(h))
            r.push_back(w);
    return r;
}

// Calls the procedure directly, without the queue. A null window or missing procedure gives 0,
// which lets callers pass the result of WindowOf unchecked.
LRESULT CallWindowProcedure(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!w || !w->proc)
        return 0;
    return w->proc(w->hwnd(), message, wParam, lParam);
}

// Measured once from a throwaway menu bar and then cached. The application object must exist
// before any widget is constructed, and the sample entry gives the size hint an item to measure.
int StandardMenuBarHeight() {
    static int height = [] {
        EnsureApplication();
        QMenuBar probe;
        probe.addMenu("&File");
        return probe.sizeHint().height();
    }();
    return height;
}

// The menu bar is part of the top-level widget, so its height is subtracted: a 600 pixel high
// widget with a 22 pixel bar has a client height of 578. The result is clamped at 0 for windows
// shorter than their bar.
QSize ClientSizeOf(Window* w) {
    if (w->top)
        return QSize(w->top->width(), std::max(0, w->top->height() - w->top->MenuBarHeight()));
    return w->widget ? w->widget->size() : QSize();
}

QColor BackgroundColourOf(Window* w) {
    // White is the starting value, and so the answer for a window without a class.
    COLORREF c = RGB(255, 255, 255);
    if (w && w->cls)
        BrushColour(w->cls->wc.hbrBackground, &c);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Sends WM_SIZE only when the type or client size differs from what was last reported, so it can
// be called after any operation that might have changed the size. With `deferred` the message goes
// through NotifyWindow; otherwise the procedure runs before this returns. Child windows are
// ignored.
void UpdateSizeState(Window* w, bool deferred) {
    if (!w->top)
        return;
    Qt::WindowStates s = w->top->windowState();
    int type = (s & Qt::WindowMinimized)   ? SIZE_MINIMIZED
               : (s & Qt::WindowMaximized) ? SIZE_MAXIMIZED
                                           : SIZE_RESTORED;
    // A minimized window reports a size of 0 by 0, whatever its widget measures.
    QSize size = type == SIZE_MINIMIZED ? QSize(0, 0) : ClientSizeOf(w);
    if (type == w->sentSizeType && size.width() == w->sentWidth && size.height() == w->sentHeight)
        return;
    // The new values are stored before the message goes out, so a handler that leads back here
    // with the same size does not trigger a second WM_SIZE.
    w->sentSizeType = type;
    w->sentWidth = size.width();
    w->sentHeight = size.height();
    // Width goes in the low 16 bits and height in the high 16: 800 by 600 becomes 0x02580320.
    LPARAM lp = MAKELPARAM(size.width(), size.height());
    if (deferred)
        NotifyWindow(w->hwnd(), WM_SIZE, (WPARAM)type, lp);
    else
        CallWindowProcedure(w, WM_SIZE, (WPARAM)type, lp);
}

// Lets the window procedure adjust default size limits through WM_GETMINMAXINFO, then applies them
// to the Qt widget. Fields the procedure leaves alone keep the defaults filled in here.
void QueryMinMax(Window* w) {
    if (!w->top)
        return;
    QRect screen = screenArea(screenOf(w->top), false);
    MINMAXINFO mmi{};
    mmi.ptMaxSize = {screen.width(), screen.height()};
    mmi.ptMaxPosition = {0, 0};
    mmi.ptMinTrackSize = {136, 39};
    mmi.ptMaxTrackSize = {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    CallWindowProcedure(w, WM_GETMINMAXINFO, 0, (LPARAM)&mmi);
    if (!(w = WindowOf(w->hwnd())) || !w->top)
        return;
    w->minTrack = mmi.ptMinTrackSize;
    w->maxTrack = mmi.ptMaxTrackSize;
    if (isFramelessPopup(w->style)) {
        // A frameless popup must be able to cover its whole screen, so the widget's limits are
        // lifted; the answers were still recorded in minTrack and maxTrack.
        w->top->setMinimumSize(0, 0);
        w->top->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        return;
    }
    w->top->setMinimumSize(std::max<LONG>(0, mmi.ptMinTrackSize.x),
                           std::max<LONG>(0, mmi.ptMinTrackSize.y));
    // The maximum is forced into the range from 1 to QWIDGETSIZE_MAX, so a zero or negative answer
    // still gives Qt a usable limit.
    w->top->setMaximumSize(std::clamp<LONG>(mmi.ptMaxTrackSize.x, 1, QWIDGETSIZE_MAX),
                           std::clamp<LONG>(mmi.ptMaxTrackSize.y, 1, QWIDGETSIZE_MAX));
}

// Until this has been called with a non-null object, CreateWindowExA fails for any top-level
// window that is given a menu.
void SetWindowMenus(WindowMenus* menus) {
    g_menus = menus;
}

// Marks the window and wakes the event loop, which finds it through Targets::WindowsToPaint. An
// unknown handle is ignored.
void RequestPaint(HWND window) {
    if (Window* w = WindowOf(window)) {
        w->needsPaint = true;
        WakeEventLoop();
    }
}

void ActivateWindowLater(HWND window) {
    if (Window* w = WindowOf(window))
        activate(w);
}

} // namespace rbwin

using namespace rbwin;

// ---- registry API ------------------------------------------------------------

ATOM WINAPI RegisterClassA(const WNDCLASSA* wndClass) {
    if (!wndClass || !wndClass->lpszClassName || !wndClass->lpfnWndProc ||
        IS_INTRESOURCE(wndClass->lpszClassName))
        return 0;
    std::string key = lower(wndClass->lpszClassName);
    Registry& r = registry();
    if (r.classes.count(key))
        return 0; // already registered
    auto c = std::make_unique<WindowClass>();
    c->name = wndClass->lpszClassName;
    c->wc = *wndClass;
    // The copied structure still points at the caller's strings, which may not outlive this call,
    // so both pointers are cleared. GetClassInfoA fills the name back in from `name`.
    c->wc.lpszClassName = nullptr; // the name lives in `name`
    c->wc.lpszMenuName = nullptr;
    c->atom = r.nextAtom++;
    // The atom is read before the move, because `c` is null afterwards.
    ATOM atom = c->atom;
    r.classes[key] = std::move(c);
    return atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE) {
    if (!className || IS_INTRESOURCE(className))
        return FALSE;
    auto it = registry().classes.find(lower(className));
    if (it == registry().classes.end() || it->second->builtIn)
        return FALSE;
    for (Window* w : TopLevelWindows())
        if (w->cls == it->second.get())
            return FALSE; // windows of the class still exist
    registry().classes.erase(it);
    return TRUE;
}

BOOL WINAPI GetClassInfoA(HINSTANCE, LPCSTR className, LPWNDCLASSA wndClass) {
    const WindowClass* c = findClass(className);
    if (!c || !wndClass)
        return FALSE;
    *wndClass = c->wc;
    // The returned name points into the registry entry, so it is valid only while the class stays
    // registered.
    wndClass->lpszClassName = c->name.c_str();
    return TRUE;
}

// ---- creation ------------------------------------------------------------------

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
    EnsureApplication();
    const WindowClass* cls = findClass(className);
    if (!cls)
        return nullptr;
    bool child = (style & WS_CHILD) != 0;
    Window* parentWindow = WindowOf(parent);
    if (child && !parentWindow)
        return nullptr;

    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    w->cls = cls;
    w->proc = cls->wc.lpfnWndProc;
    w->style = style & ~WS_VISIBLE; // visibility is applied below
    w->exStyle = exStyle;
    w->instance = instance;
    w->text = windowName ? windowName : "";
    // Registration comes before the widget is made because the parent's child list and the
    // widget's handle mapping need the handle.
    HWND hwnd = ToHandle<HWND>(RegisterObject(std::move(owned)));

    if (child) {
        w->parent = parent;
        // For a child window the menu parameter carries the control's numeric id instead of a
        // menu.
        w->id = (int)(intptr_t)menu;
        parentWindow->children.push_back(hwnd);
        // Children of a top-level window are placed inside its client widget, so their coordinates
        // start below the menu bar.
        QWidget* container = parentWindow->top ? parentWindow->top->client : parentWindow->widget;
        if (cls->builtIn) {
            if (!CreateControlWidget(w, container)) {
                DestroyWindow(hwnd);
                return nullptr;
            }
        } else {
            w->widget = new QWidget(container);
            SetHandleOfWidget(w->widget, w->handle);
        }
        w->widget->setGeometry(x == CW_USEDEFAULT ? 0 : x, y == CW_USEDEFAULT ? 0 : y,
                               width == CW_USEDEFAULT ? 0 : width,
                               height == CW_USEDEFAULT ? 0 : height);
        AdjustControlGeometry(w, height == CW_USEDEFAULT ? 0 : height);
    } else {
        // A top-level window has an owner instead of a parent. If the caller passes a child
        // window, its top-level window becomes the owner.
        w->owner = parentWindow ? TopLevelOf(parentWindow)->hwnd() : nullptr;
        bool dialog = cls->name == kDialogClassName;
        if (dialog)
            w->dialog = std::make_unique<DialogState>();
        w->top = new TopLevelWidget(w, dialog);
        w->widget = w->top;
        registry().topLevels.push_back(hwnd);
        w->top->setWindowTitle(QString::fromLocal8Bit(w->text.c_str()));
        if (cls->wc.hIcon) {
            QImage icon = IconImage(cls->wc.hIcon);
            if (!icon.isNull())
                w->top->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
        }
        QRect avail = screenArea(QGuiApplication::primaryScreen(), true);
        if (x == CW_USEDEFAULT) {
            // Cascades default positions in steps of 32 pixels and wraps after eight windows: the
            // third gets a step of 64, so it sits 96 pixels in from the available area, and the
            // ninth is back at the first position. A default x also replaces y.
            int step = 32 * (registry().defaultPlacements++ % 8);
            x = avail.x() + 32 + step;
            y = avail.y() + 32 + step;
        }
        // A default width replaces the height as well; both become three quarters of the available
        // area.
        if (width == CW_USEDEFAULT) {
            width = avail.width() * 3 / 4;
            height = avail.height() * 3 / 4;
        }
        w->top->setGeometry(x, y, std::max(1, width), std::max(1, height));
        // `w->menu` is set only after Attach succeeds, so when it fails DestroyWindow does not
        // report a menu that was never attached.
        if (menu && !(g_menus && g_menus->Attach(w, menu))) {
            DestroyWindow(hwnd);
            return nullptr;
        }
        w->menu = menu;
        w->top->LayoutChildren();
        // The procedure therefore receives WM_GETMINMAXINFO before WM_NCCREATE and must cope
        // without any state it sets up during creation.
        QueryMinMax(w);
    }

    CREATESTRUCTA cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = (LONG)style;
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    // Creation is refused by 0 from WM_NCCREATE or -1 from WM_CREATE. The second call looks the
    // handle up again; if the first handler destroyed the window, the call yields 0 and the check
    // that follows returns null.
    if (!CallWindowProcedure(w, WM_NCCREATE, 0, (LPARAM)&cs) ||
        CallWindowProcedure(WindowOf(hwnd), WM_CREATE, 0, (LPARAM)&cs) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!(w = WindowOf(hwnd)))
        return nullptr;
    // Size and visibility come after WM_CREATE, so their handlers can rely on whatever the
    // procedure set up there.
    UpdateSizeState(w, false);
    if (style & WS_VISIBLE)
        ShowWindow(hwnd, SW_SHOW);
    return WindowOf(hwnd) ? hwnd : nullptr;
}

// ---- destruction ----------------------------------------------------------------

BOOL WINAPI DestroyWindow(HWND window) {
    Window* w = WindowOf(window);
    if (!w)
        return FALSE;
    // A handler may call DestroyWindow again on the same window; the flag turns that into a
    // successful no-op instead of a second teardown.
    if (w->destroying)
        return TRUE;
    w->destroying = true;
    // Owned windows go first.
    for (Window* other : TopLevelWindows())
        if (other->owner == window)
            DestroyWindow(other->hwnd());
    if (w->widget)
        w->widget->hide();
    CallWindowProcedure(w, WM_DESTROY, 0, 0);
    // Works on a copy because each child removes itself from w->children while it is being
    // destroyed.
    std::vector<HWND> children = w->children;
    for (HWND c : children)
        DestroyWindow(c);
    CallWindowProcedure(w, WM_NCDESTROY, 0, 0);

    if (w->menu && w->top && g_menus)
        g_menus->WindowDestroyed(window, w->menu);
    ForgetWindowMessages(window);
    if (Window* p = WindowOf(w->parent))
        std::erase(p->children, window);
    std::erase(registry().topLevels, window);
    // The children have already deleted their own widgets by now; otherwise Qt would delete those
    // with the parent widget and leave their Window objects pointing at freed memory.
    delete w->widget; // the top-level widget deletes its client area and menu bar
    w->widget = nullptr;
    w->top = nullptr;
    // Comes last because the steps above still need the object behind the handle.
    UnregisterObject(window);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND window) {
    return WindowOf(window) != nullptr;
}

// ---- default procedure ----------------------------------------------------------

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = WindowOf(window);
    if (!w)
        return 0;
    switch (message) {
    case WM_NCCREATE:
        // A nonzero answer lets CreateWindowExA go on; 0 would cancel the creation.
        return TRUE;
    case WM_CLOSE:
        // Closing destroys the window by default, so a program that wants to ask first or refuse
        // must handle WM_CLOSE without passing it on.
        DestroyWindow(window);
        return 0;
    case WM_PAINT:
        // Clearing the flag ends the paint request; otherwise WindowsToPaint would keep listing
        // this window.
        w->needsPaint = false;
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SYSCOMMAND:
        // The low four bits are masked off because the system reserves them in WM_SYSCOMMAND, so
        // they must not affect the comparison.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            SendMessageA(window, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(window, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(window, SW_MAXIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(window, SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 of lParam is set while Alt is held, so this is Alt+F4. It takes the SC_CLOSE
        // route, which gives the procedure a chance to intercept both WM_SYSCOMMAND and WM_CLOSE.
        if (wParam == VK_F4 && (lParam & (1 << 29)) && w->top)
            SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SETCURSOR:
        // The low word of lParam is the hit-test code, so the class cursor applies only over the
        // client area.
        if (LOWORD(lParam) == HTCLIENT && w->cls) {
            SetWindowCursor(w, w->cls->wc.hCursor);
            return TRUE;
        }
        return FALSE;
    case WM_NCHITTEST: {
        POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT wr;
        // Left and top edges count as inside, right and bottom as outside, so adjoining windows
        // never both claim a point.
        if (!GetWindowRect(window, &wr) || p.x < wr.left || p.x >= wr.right || p.y < wr.top ||
            p.y >= wr.bottom)
            return HTNOWHERE;
        // With the window's top at 100 and a 22 pixel menu bar, y from 100 to 121 is the menu and
        // 122 starts the client area.
        if (w->top && p.y < wr.top + w->top->MenuBarHeight())
            return HTMENU;
        return HTCLIENT;
    }
    case WM_SETTEXT:
        w->text = lParam ? (const char*)lParam : "";
        if (w->top)
            w->top->setWindowTitle(QString::fromLocal8Bit(w->text.c_str()));
        else
            ApplyControlText(w);
        return TRUE;
    case WM_GETTEXT: {
        if (wParam == 0 || !lParam)
            return 0;
        // wParam is the buffer size including the terminator. With size 4 and the text "Hello", n
        // is 3: "Hel" and a zero byte are written, and 3 is returned.
        size_t n = std::min(w->text.size(), (size_t)wParam - 1);
        std::memcpy((char*)lParam, w->text.data(), n);
        ((char*)lParam)[n] = 0;
        return (LRESULT)n;
    }
    case WM_GETTEXTLENGTH:
        return (LRESULT)w->text.size();
    default:
        return 0;
    }
}

// ---- styles and geometry ------------------------------------------------------------

LONG WINAPI GetWindowLongA(HWND window, int index) {
    return (LONG)GetWindowLongPtrA(window, index);
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index) {
    Window* w = WindowOf(window);
    if (!w)
        return 0;
    switch (index) {
    case GWL_STYLE: {
        // These bits describe live state that can change without SetWindowLongPtrA, so the stored
        // copies are dropped and the bits are rebuilt from the widget.
        DWORD s = w->style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED);
        if (w->widget && !w->widget->isHidden()) // the window's own flag, as documented
            s |= WS_VISIBLE;
        if (w->widget && !w->widget->isEnabled())
            s |= WS_DISABLED;
        if (w->top) {
            Qt::WindowStates st = w->top->windowState();
            if (st & Qt::WindowMinimized)
                s |= WS_MINIMIZE;
            else if (st & Qt::WindowMaximized)
                s |= WS_MAXIMIZE;
        }
        // The cast through LONG sign-extends, so a style with its top bit set comes back negative,
        // as it would from the 32-bit call.
        return (LONG_PTR)(LONG)s;
    }
    case GWL_EXSTYLE:
        return (LONG_PTR)(LONG)w->exStyle;
    case GWL_ID:
        return w->id;
    case GWL_USERDATA:
        return w->userData;
    case GWLP_WNDPROC:
        return (LONG_PTR)w->proc;
    case GWLP_HINSTANCE:
        return (LONG_PTR)w->instance;
    default:
        return 0;
    }
}

LONG WINAPI SetWindowLongA(HWND window, int index, LONG value) {
    if (index == GWLP_WNDPROC)
        return 0; // a procedure does not fit in 32 bits; use SetWindowLongPtrA
    return (LONG)SetWindowLongPtrA(window, index, (LONG_PTR)value);
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    Window* w = WindowOf(window);
    if (!w)
        return 0;
    // The old value is read before anything changes, because it is the return value. For
    // GWLP_WNDPROC it lets a caller chain to the procedure it replaces.
    LONG_PTR old = GetWindowLongPtrA(window, index);
    switch (index) {
    case GWL_STYLE: {
        DWORD style = (DWORD)value;
        w->style = style;
        if (w->top) {
            Qt::WindowFlags flags = w->dialog ? Qt::Dialog : Qt::Window;
            if (isFramelessPopup(style))
                flags |= Qt::FramelessWindowHint;
            // Has to be read before the flags change, since hiding the window also costs it its
            // activation; it is restored further down.
            bool wasActive = w->top->isActiveWindow();
            w->top->MarkProgrammatic();
            if (w->top->windowFlags() != flags)
                w->top->setWindowFlags(flags); // hides the window
            // The limits depend on whether the style is a frameless popup, so they are worked out
            // again before the window is shown.
            QueryMinMax(w);
            if (style & WS_VISIBLE) {
                showTopLevel(w);
                if (wasActive)
                    activate(w);
            } else {
                w->top->hide();
            }
            UpdateSizeState(w, false);
        } else if (w->widget) {
            w->widget->setEnabled(!(style & WS_DISABLED));
            w->widget->setVisible((style & WS_VISIBLE) != 0);
        }
        break;
    }
    case GWL_EXSTYLE:
        w->exStyle = (DWORD)value;
        break;
    case GWL_ID:
        w->id = (int)value;
        break;
    case GWL_USERDATA:
        w->userData = value;
        break;
    case GWLP_WNDPROC:
        // A null procedure is ignored and the current one stays in place.
        if (value)
            w->proc = (WNDPROC)value;
        break;
    default:
        return 0;
    }
    return old;
}

DWORD WINAPI GetClassLongA(HWND window, int index) {
    return (DWORD)GetClassLongPtrA(window, index);
}

// Reads the class record shared by all windows of the class; unknown indexes give 0.
ULONG_PTR WINAPI GetClassLongPtrA(HWND window, int index) {
    Window* w = WindowOf(window);
    if (!w || !w->cls)
        return 0;
    switch (index) {
    case GCL_HCURSOR:
        return (ULONG_PTR)w->cls->wc.hCursor;
    case GCL_HICON:
        return (ULONG_PTR)w->cls->wc.hIcon;
    case GCL_HBRBACKGROUND:
        return (ULONG_PTR)w->cls->wc.hbrBackground;
    case GCL_STYLE:
        return w->cls->wc.style;
    default:
        return 0;
    }
}

BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD) {
    if (!rect)
        return FALSE;
    // The window rectangle of this layer is the client area plus the menu
    // bar; the window manager's frame lies outside it.
    if (menu && !(style & WS_CHILD))
        rect->top -= StandardMenuBarHeight();
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND window, LPRECT rect) {
    Window* w = WindowOf(window);
    if (!w || !rect || !w->widget)
        return FALSE;
    QRect g = w->widget->geometry();
    // A child's geometry is relative to its container, so its origin is mapped to screen
    // coordinates.
    if (!w->top)
        g.moveTopLeft(w->widget->mapToGlobal(QPoint(0, 0)));
    *rect = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND window, LPRECT rect) {
    Window* w = WindowOf(window);
    if (!w || !rect)
        return FALSE;
    // Always starts at 0,0, so right and bottom equal the client width and height.
    QSize s = ClientSizeOf(w);
    *rect = {0, 0, s.width(), s.height()};
    return TRUE;
}

BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    Window* w = WindowOf(window);
    if (!w || !w->widget)
        return FALSE;
    // Starts from the current geometry, so whatever SWP_NOMOVE or SWP_NOSIZE excludes keeps its
    // value.
    QRect g = w->widget->geometry();
    if (!(flags & SWP_NOMOVE))
        g.moveTopLeft(QPoint(x, y));
    if (!(flags & SWP_NOSIZE))
        g.setSize(QSize(std::max(0, cx), std::max(0, cy)));
    if (w->top) {
        w->top->MarkProgrammatic();
        // Geometry is applied when both move and size are requested, or when the result differs
        // from the current one; with both excluded, nothing is touched.
        if (!(flags & (SWP_NOMOVE | SWP_NOSIZE)) || g != w->top->geometry()) {
            if (!(flags & SWP_NOSIZE)) {
                // The size is held within the limits set by QueryMinMax: with the default minimum
                // of 136 by 39, a request for 100 by 20 becomes 136 by 39.
                QSize bounded =
                    g.size().expandedTo(w->top->minimumSize()).boundedTo(w->top->maximumSize());
                g.setSize(bounded);
            }
            w->top->setGeometry(g);
            w->top->LayoutChildren();
        }
        if (flags & SWP_HIDEWINDOW)
            w->top->hide();
        if (flags & SWP_SHOWWINDOW)
            w->top->show();
        if (!(flags & SWP_NOZORDER) && (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST))
            RaiseWidget(w->top);
        // A window that is still hidden is not activated, and neither is one moved through
        // MoveWindow, which passes SWP_NOACTIVATE.
        if (!(flags & SWP_NOACTIVATE) && w->top->isVisible())
            activate(w);
        UpdateSizeState(w, false);
    } else {
        w->widget->setGeometry(g);
        AdjustControlGeometry(w, g.height());
        if (flags & SWP_HIDEWINDOW)
            w->widget->hide();
        if (flags & SWP_SHOWWINDOW)
            w->widget->show();
    }
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The return value says whether the window was visible before the call, not whether the call
// succeeded.
BOOL WINAPI ShowWindow(HWND window, int command) {
    Window* w = WindowOf(window);
    if (!w || !w->widget)
        return FALSE;
    BOOL wasVisible = w->widget->isVisible();
    if (!w->top) {
        // Child windows have no minimized or maximized state, so every command except SW_HIDE
        // simply shows them.
        w->widget->setVisible(command != SW_HIDE);
        return wasVisible;
    }
    w->top->MarkProgrammatic();
    switch (command) {
    case SW_HIDE:
        if (wasVisible)
            CallWindowProcedure(w, WM_SHOWWINDOW, FALSE, 0);
        w->top->hide();
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        w->top->showMinimized();
        break;
    case SW_MAXIMIZE:
        w->top->showMaximized();
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        // Restoring a frameless popup brings it back to fullscreen, since that is its normal
        // state.
        if (isFramelessPopup(w->style))
            showTopLevel(w);
        else
            w->top->showNormal();
        break;
    default:
        // Commands not listed above, such as SW_SHOW, act only on a window that is not visible, so
        // WM_SHOWWINDOW is sent just for a real change.
        if (!wasVisible) {
            CallWindowProcedure(w, WM_SHOWWINDOW, TRUE, 0);
            // The WM_SHOWWINDOW handler may have destroyed the window, so the handle is looked up
            // again.
            if (!(w = WindowOf(window)))
                return FALSE;
            showTopLevel(w);
        }
        break;
    }
    w->top->LayoutChildren();
    // Hiding, minimizing and the explicit no-activate commands must leave the currently active
    // window alone.
    if (command != SW_HIDE && command != SW_SHOWNOACTIVATE && command != SW_SHOWNA &&
        command != SW_SHOWMINNOACTIVE && command != SW_MINIMIZE && command != SW_SHOWMINIMIZED)
        activate(w);
    UpdateSizeState(w, false);
    return wasVisible;
}

BOOL WINAPI UpdateWindow(HWND window) {
    Window* w = WindowOf(window);
    if (!w)
        return FALSE;
    // Paints at once by dispatching WM_PAINT directly instead of waiting for the event loop. With
    // no request pending, or while hidden, nothing is sent and the call still succeeds.
    if (w->top && w->needsPaint && w->top->isVisible()) {
        MSG m{};
        m.hwnd = window;
        m.message = WM_PAINT;
        DispatchMessageA(&m);
    }
    return TRUE;
}

// The rectangle and erase flag are ignored: painting is tracked per top-level window, so
// invalidating a child marks its whole top-level window. A null handle marks every top-level
// window.
BOOL WINAPI InvalidateRect(HWND window, const RECT*, BOOL) {
    if (!window) {
        for (Window* w : TopLevelWindows())
            RequestPaint(w->hwnd());
        return TRUE;
    }
    Window* w = TopLevelOf(WindowOf(window));
    if (!w)
        return FALSE;
    RequestPaint(w->hwnd());
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND window, const RECT*) {
    Window* w = TopLevelOf(WindowOf(window));
    if (!w)
        return FALSE;
    // Withdraws the request for the whole top-level window, even if a child or a partial rectangle
    // was given.
    w->needsPaint = false;
    return TRUE;
}

// ---- text, state and focus ------------------------------------------------------------

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
    if (!WindowOf(window))
        return FALSE;
    // Goes through the window procedure, so a subclassed or custom window can handle its own text;
    // DefWindowProcA stores it.
    return SendMessageA(window, WM_SETTEXT, 0, (LPARAM)text) ? TRUE : FALSE;
}

int WINAPI GetWindowTextA(HWND window, LPSTR text, int maxCount) {
    if (!WindowOf(window) || !text || maxCount <= 0)
        return 0;
    return (int)SendMessageA(window, WM_GETTEXT, (WPARAM)maxCount, (LPARAM)text);
}

int WINAPI GetWindowTextLengthA(HWND window) {
    return (int)SendMessageA(window, WM_GETTEXTLENGTH, 0, 0);
}

HWND WINAPI GetParent(HWND window) {
    Window* w = WindowOf(window);
    if (!w)
        return nullptr;
    // A child yields its parent and a top-level window its owner, which is null if it has none.
    return w->parent ? w->parent : w->owner;
}

BOOL WINAPI IsWindowVisible(HWND window) {
    Window* w = WindowOf(window);
    // Qt counts a widget as visible only if its ancestors are shown too, so this can be false
    // while GWL_STYLE still reports WS_VISIBLE.
    return w && w->widget && w->widget->isVisible();
}

BOOL WINAPI IsIconic(HWND window) {
    Window* w = WindowOf(window);
    return w && w->top && (w->top->windowState() & Qt::WindowMinimized);
}

BOOL WINAPI IsZoomed(HWND window) {
    Window* w = WindowOf(window);
    return w && w->top && (w->top->windowState() & Qt::WindowMaximized);
}

HWND WINAPI GetDesktopWindow() {
    return nullptr;
}

HWND WINAPI GetActiveWindow() {
    EnsureApplication();
    QWidget* a = QApplication::activeWindow();
    unsigned h = a ? HandleOfWidget(a) : 0;
    return ToHandle<HWND>(h);
}

HWND WINAPI GetForegroundWindow() {
    return GetActiveWindow();
}

// A child handle is accepted and activates the top-level window it belongs to.
BOOL WINAPI SetForegroundWindow(HWND window) {
    Window* w = TopLevelOf(WindowOf(window));
    if (!w)
        return FALSE;
    activate(w);
    return TRUE;
}

HWND WINAPI SetFocus(HWND window) {
    HWND previous = GetFocus();
    Window* w = WindowOf(window);
    if (!w || !w->widget)
        return nullptr;
    if (w->top) {
        activate(w);
        // Set explicitly because activate leaves the focus alone for dialogs and when another
        // widget already holds it.
        w->top->client->setFocus();
    } else {
        w->widget->setFocus();
    }
    return previous;
}

HWND WINAPI GetFocus() {
    EnsureApplication();
    // The focused widget may be an inner part without a handle, such as a top-level window's
    // client area, so the search climbs to the nearest ancestor that has one.
    for (QWidget* f = QApplication::focusWidget(); f; f = f->parentWidget())
        if (unsigned h = HandleOfWidget(f))
            return ToHandle<HWND>(h);
    return nullptr;
}

// ---- modules ----------------------------------------------------------------------------

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    // Only the program's own module exists; its handle is a fixed token.
    return moduleName ? nullptr : (HMODULE)(uintptr_t)0x00400000;
}
