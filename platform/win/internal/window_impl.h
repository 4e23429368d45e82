// Window objects and the Qt widgets that show them (internal).
//
// A top-level window is a TopLevelWidget: an optional QMenuBar at the top
// and a ClientArea below it. The client area keeps the window's contents in
// an image (`surface`) that device contexts draw into, plus the newest
// presented frame, and paints both; so drawing through GetDC and
// presentation never have to happen inside Qt's paint event. A presented
// frame may be lent: the client area then paints straight from the
// presenter's memory, which costs no copy per frame however fast frames
// arrive. Child windows
// (dialog controls) are Qt widgets inside their parent's client area.
// Qt event handlers never call window procedures: they post input messages
// or queue system notifications (NotifyWindow), which the message retrieval
// calls deliver.
#pragma once

#include "platform/win/internal/objects.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QMenuBar;

namespace rbwin {

enum class ControlType {
    None,
    PushButton,
    DefPushButton,
    CheckBox,
    AutoCheckBox,
    RadioButton,
    AutoRadioButton,
    GroupBox,
    Static,
    ComboBox,
};

struct WindowClass {
    std::string name;
    WNDCLASSA wc{};
    ATOM atom = 0;
    bool builtIn = false;
};

struct DialogState; // dialogs.cpp
class TopLevelWidget;
class ClientArea;

struct Window : Object {
    static constexpr ObjectKind Kind = ObjectKind::Window;
    Window();
    ~Window() override;

    HWND hwnd() const { return ToHandle<HWND>(handle); }
    bool isTopLevel() const { return top != nullptr; }

    const WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr; // child windows only
    HWND owner = nullptr;  // owned top-level windows (dialogs)
    int id = 0;
    HINSTANCE instance = nullptr;
    std::string text;
    LONG_PTR userData = 0;

    QWidget* widget = nullptr;     // the top-level widget or the control
    TopLevelWidget* top = nullptr; // top-level windows only
    ControlType control = ControlType::None;
    HMENU menu = nullptr;

    bool needsPaint = false;
    bool destroying = false;
    // The last WM_SIZE sent, so that Qt's echo of a change is not sent twice.
    int sentSizeType = -1;
    int sentWidth = -1;
    int sentHeight = -1;
    POINT minTrack{0, 0};
    POINT maxTrack{0, 0};

    std::unique_ptr<DialogState> dialog;
    std::vector<HWND> children;
};

// ---- the window layer (window.cpp, window_widgets.cpp) ----------------------
// It sits on the queue (internal/queue.h, which it answers through
// MessageTargets) and the application; menus, input, gdi, controls and
// dialogs sit on top of it.

Window* WindowOf(HWND window);
// The window procedure of `w` with the arguments; guards destroyed windows.
LRESULT CallWindowProcedure(Window* w, UINT message, WPARAM wParam, LPARAM lParam);
// The top-level window that contains `w` (itself for top-level windows).
Window* TopLevelOf(Window* w);
// Sends WM_SIZE when the size or state differs from the last one sent;
// `deferred` queues it as a notification instead of calling at once.
void UpdateSizeState(Window* w, bool deferred);
// Re-reads the minimum and maximum track sizes (WM_GETMINMAXINFO).
void QueryMinMax(Window* w);
// The pixel size of the window's client area.
QSize ClientSizeOf(Window* w);
// Every top-level window, in creation order.
std::vector<Window*> TopLevelWindows();
// Activates the window, also where the platform already gave it the
// keyboard but Qt did not mark it active.
void SyncActivation(TopLevelWidget* top);
// The window's background colour from its class brush.
QColor BackgroundColourOf(Window* w);
// Marks the (top-level) window as needing WM_PAINT and wakes the queue.
void RequestPaint(HWND window);
// The height of a menu bar with one menu.
int StandardMenuBarHeight();
// Activates the window (dialogs and message boxes hand the activation back
// to their owner when they close).
void ActivateWindowLater(HWND window);

// ---- what a window asks of the parts on top of it -------------------------
// The only calls from the window layer up. The menus answer through an
// interface; the rest are named here with the file that defines them.

// What a top-level window asks of the menus, which sit on top of windows:
// menus.cpp sets it when it makes its first menu (no window has a menu
// before).
class WindowMenus {
public:
    // Makes `menu` the window's menu bar; false when it is no menu.
    virtual bool Attach(Window* w, HMENU menu) = 0;
    // The window is being destroyed: its menu goes with it.
    virtual void WindowDestroyed(HWND window, HMENU menu) = 0;

protected:
    ~WindowMenus() = default;
};
void SetWindowMenus(WindowMenus* menus);
// controls.cpp: the widget of a child window of a built-in class, and its
// text after WM_SETTEXT (the geometry: AdjustControlGeometry, dialog_impl.h).
bool CreateControlWidget(Window* w, QWidget* parentWidget);
void ApplyControlText(Window* w);
// input.cpp: the cursor shown for WM_SETCURSOR, and a class icon's image.
void SetWindowCursor(Window* w, HCURSOR cursor);
QImage IconImage(HICON icon);

class ClientArea : public QWidget {
public:
    ClientArea(Window* window, QWidget* parent, bool paintsSurface);

    // The client contents, at least as large as the client area.
    QImage& Surface();
    // Draws a pending presented frame into the surface and drops it, so
    // that later drawing lands on top of it.
    void FlattenFrame();
    // How a presented frame is taken: copied (with its unused byte set), or
    // lent: the image reads the caller's memory until the next frame arrives
    // or the caller asks for it back (ReturnFrame). A lent frame's top byte
    // is 0xFF, or (AnyAlpha) anything: such a frame is made opaque when it
    // is painted, which happens at most at the screen's refresh rate.
    enum class Taking { Copy, Lend, LendAnyAlpha };
    // Takes the newest presented frame.
    void SetFrame(const void* pixels, int width, int height, int pitch, const QRect& src,
                  const QRect& dest, Taking taking);
    // The caller is about to reuse or free `pixels`: if the frame still
    // reads them, it becomes a copy of its own.
    void ReturnFrame(const void* pixels);
    // Repaints now (`immediate`) or at the screen's refresh rate at most.
    void RequestRepaint(bool immediate);

    HWND handle;
    bool paintsSurface;
    QImage surface;
    QImage frame;
    bool frameLent = false;     // `frame` reads memory its presenter owns
    bool frameAnyAlpha = false; // ... whose top byte may be anything
    QImage opaqueFrame;         // a lent any-alpha frame made opaque for painting
    bool opaqueStale = true;
    // The image that paints the frame.
    const QImage& ShownFrame();
    QRect frameSource;
    QRect frameDest; // null: the whole client area
    bool hasFrame = false;
    QElapsedTimer lastPaint;
    QTimer repaintTimer;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void drawFrame(QPainter& painter, const QRect& target);
    // Paints an unscaled lent any-alpha frame by writing its pixels, made
    // opaque, straight into the image the painter paints on, in one pass;
    // false (nothing written) when that image or the painter's state does
    // not allow it.
    bool drawOpaqueDirect(QPainter& painter, const QRect& src, const QRect& dst);
};

class TopLevelWidget : public QWidget {
public:
    TopLevelWidget(Window* window, bool dialog);

    // Positions the menu bar and the client area inside the widget.
    void LayoutChildren();
    int MenuBarHeight() const;
    // A geometry change made by the program, not by the user: it must not
    // start a size/move loop.
    void MarkProgrammatic();

    HWND handle;
    ClientArea* client = nullptr;
    QMenuBar* menuBar = nullptr;

    // Set when the program activated the window: the platform may drop a
    // request made before the window is mapped, so the next exposure asks
    // again.
    bool activateOnExpose = false;

    bool inSizeMove = false;
    QTimer sizeMoveTimer;
    QElapsedTimer programmaticClock;
    bool hasProgrammatic = false;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void userGeometryChange();
};

} // namespace rbwin
