// The Qt application and its application-wide event filter.
//
// The filter sees every event (several times while one propagates from a
// widget to its parents), so everything it does is idempotent:
// - keys: a press (KeyPress or ShortcutOverride: keys bound to shortcuts only
//   arrive as the latter) that finds the key up marks it down and posts
//   WM_KEYDOWN/WM_SYSKEYDOWN to the active window; a release that finds it
//   down marks it up and posts WM_KEYUP/WM_SYSKEYUP. Auto-repeat is ignored.
//   While a popup (an open menu or combo list) has the keyboard, nothing is
//   posted: the popup handles its keys itself.
// - mouse buttons: VK_LBUTTON/VK_RBUTTON/VK_MBUTTON follow the buttons.
// - cursor confinement: a move outside the ClipCursor rectangle puts the
//   pointer back inside it.
// - activation: when the application becomes inactive every key is up and
//   the top-level windows get WM_ACTIVATEAPP.
// It records into the input state (key_state.h) and hands messages to the
// queue (queue.h); it knows windows by their handles only.
#include "platform/win/internal/application.h"

#include "platform/win/input.h"
#include "platform/win/internal/key_state.h"
#include "platform/win/internal/objects.h"
#include "platform/win/internal/queue.h"
#include "platform/win/internal/runtime_folder.h"
#include "platform/win/message_queue.h" // the message numbers

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVariant>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace rbwin {

namespace {

const char kHandleProperty[] = "rbHandle";

// The top-level window that a key event goes to: the window of the widget
// receiving it, else the active window.
unsigned keyTarget(QObject* receiver) {
    QWidget* top = receiver->isWidgetType() ? static_cast<QWidget*>(receiver)->window()
                                            : QApplication::activeWindow();
    if (!top || (top->windowFlags() & Qt::Popup) == Qt::Popup || QApplication::activePopupWidget())
        return 0; // an open menu or list handles its keys itself
    return HandleOfWidget(top);
}

void postKey(QObject* receiver, int vk, bool down, const QKeyEvent* event) {
    unsigned h = keyTarget(receiver);
    if (h == 0)
        return;
    bool alt = (event->modifiers() & Qt::AltModifier) || vk == VK_MENU;
    UINT msg;
    if (down)
        msg = (alt || vk == VK_F10) ? WM_SYSKEYDOWN : WM_KEYDOWN;
    else
        msg = (alt || vk == VK_F10) ? WM_SYSKEYUP : WM_KEYUP;
    LPARAM lp = 1 | (LPARAM)((event->nativeScanCode() & 0xFF) << 16);
    if (alt)
        lp |= (LPARAM)1 << 29;
    if (!down)
        lp |= ((LPARAM)1 << 30) | ((LPARAM)1 << 31);
    PostInput(ToHandle<HWND>(h), msg, (WPARAM)vk, (LPARAM)(DWORD)lp);
}

void updateButtons(Qt::MouseButtons buttons) {
    const struct {
        Qt::MouseButton button;
        int vk;
    } map[] = {{Qt::LeftButton, VK_LBUTTON},
               {Qt::RightButton, VK_RBUTTON},
               {Qt::MiddleButton, VK_MBUTTON}};
    for (const auto& m : map) {
        if (buttons & m.button)
            KeyStatePress(m.vk);
        else
            KeyStateRelease(m.vk);
    }
}

class AppEventFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride: {
            auto* k = static_cast<QKeyEvent*>(event);
            int vk = VirtualKeyOf(k);
            if (vk != 0 && !k->isAutoRepeat() && KeyStatePress(vk))
                postKey(object, vk, true, k);
            break;
        }
        case QEvent::KeyRelease: {
            auto* k = static_cast<QKeyEvent*>(event);
            int vk = VirtualKeyOf(k);
            if (vk != 0 && !k->isAutoRepeat() && KeyStateRelease(vk))
                postKey(object, vk, false, k);
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (object->isWidgetType())
                updateButtons(static_cast<QMouseEvent*>(event)->buttons());
            break;
        case QEvent::MouseMove:
            if (object->isWidgetType())
                KeepPointerInside(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            break;
        case QEvent::ApplicationStateChange: {
            bool active = static_cast<QApplicationStateChangeEvent*>(event)->applicationState() ==
                          Qt::ApplicationActive;
            if (!active)
                KeyStateClear();
            NotifyTopLevelWindows(WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
            break;
        }
        default:
            break;
        }
        return false;
    }
};

} // namespace

QApplication* EnsureApplication() {
    static QApplication* app = nullptr;
    if (app)
        return app;
    app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
            !std::getenv("WAYLAND_DISPLAY")) {
            std::fprintf(stderr, "no display found; windows are drawn off screen\n");
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        EnsureRuntimeFolder();
        static int argc = 1;
        static char name[] = "radiance-baker";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv); // lives to the end of the process
    }
    app->setQuitOnLastWindowClosed(false);
    app->installEventFilter(new AppEventFilter(app));
    return app;
}

void PumpEvents(bool wait) {
    EnsureApplication();
    QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
    // No Qt event loop runs here, so objects that Qt scheduled for deletion
    // would wait forever; this point is outside every Qt event handler.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void WakeEventLoop() {
    if (!QCoreApplication::instance())
        return;
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(qApp->thread()))
        d->wakeUp();
}

void RaiseWidget(QWidget* widget) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        widget->raise();
}

unsigned HandleOfWidget(const QWidget* widget) {
    QVariant v = widget->property(kHandleProperty);
    return v.isValid() ? v.toUInt() : 0;
}

void SetHandleOfWidget(QWidget* widget, unsigned handle) {
    widget->setProperty(kHandleProperty, QVariant(handle));
}

} // namespace rbwin
