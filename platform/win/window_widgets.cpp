// The Qt widgets behind top-level windows (see internal/window_impl.h).
//
// Implements: the client area (contents image, presented frame, mouse
// input), the top-level widget (menu bar and client layout, WM_SIZE, WM_MOVE,
// WM_ACTIVATE, the close box as WM_SYSCOMMAND/SC_CLOSE, exposure as WM_PAINT,
// and the size/move loop).
// The size/move loop: on X11 the window manager drags the frame and the
// program sees only a burst of resize and move events. The first user-made
// change of a burst sends WM_ENTERSIZEMOVE; when no change has come for
// kSizeMoveQuietMs the burst is over and WM_EXITSIZEMOVE follows. Changes
// the program makes itself (SetWindowPos, styles, showing, state changes)
// are not a size/move loop.
#include "platform/win/internal/application.h"
#include "platform/win/internal/queue.h"
#include "platform/win/internal/window_impl.h"

#include "platform/win/input.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <cmath>
#include <cstring>

namespace rbwin {

void SyncActivation(TopLevelWidget* top) {
    // The platform may keep the keyboard focus on a window whose widget Qt
    // forgot to mark active (after its flags changed); make both agree.
    top->activateWindow();
    if (QWindow* handle = top->windowHandle())
        if (QGuiApplication::focusWindow() == handle && QApplication::activeWindow() != top)
            QApplication::setActiveWindow(top);
}

namespace {

constexpr int kSizeMoveQuietMs = 300;
constexpr int kProgrammaticMs = 500;

WPARAM mouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    WPARAM f = 0;
    if (buttons & Qt::LeftButton)
        f |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        f |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        f |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier)
        f |= MK_SHIFT;
    if (mods & Qt::ControlModifier)
        f |= MK_CONTROL;
    return f;
}

LPARAM pointParam(const QPointF& p) {
    return MAKELPARAM((int)p.x(), (int)p.y());
}

// Copies a row of X8R8G8B8 pixels with their unused byte set, four pixels
// at a time, so that presentation stays a plain memory copy in cost.
void copyOpaqueRow(uint32_t* out, const uint32_t* in, int count) {
    typedef uint32_t Lanes __attribute__((vector_size(16)));
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        Lanes v;
        std::memcpy(&v, in + x, sizeof v);
        v |= 0xFF000000u;
        std::memcpy(out + x, &v, sizeof v);
    }
    for (; x < count; ++x)
        out[x] = in[x] | 0xFF000000u;
}

POINT screenPoint(const QMouseEvent* e) {
    QPointF g = e->globalPosition();
    return {(LONG)g.x(), (LONG)g.y()};
}

// Sends WM_PAINT for exposure of the window's platform window.
class ExposeFilter : public QObject {
public:
    ExposeFilter(HWND h, QObject* parent) : QObject(parent), handle(h) {}
    HWND handle;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(object)->isExposed()) {
            RequestPaint(handle);
            Window* w = WindowOf(handle);
            if (w && w->top && w->top->activateOnExpose) {
                w->top->activateOnExpose = false;
                SyncActivation(w->top);
            }
        }
        return false;
    }
};

} // namespace

// ---- client area -----------------------------------------------------------

ClientArea::ClientArea(Window* window, QWidget* parent, bool paints)
    : QWidget(parent), handle(window->hwnd()), paintsSurface(paints) {
    SetHandleOfWidget(this, window->handle);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    if (paintsSurface) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    } else {
        setAutoFillBackground(true);
    }
    repaintTimer.setSingleShot(true);
    QObject::connect(&repaintTimer, &QTimer::timeout, this, [this] { update(); });
}

QImage& ClientArea::Surface() {
    QSize s = size().expandedTo(QSize(1, 1));
    if (surface.size() != s) {
        QImage grown(s, QImage::Format_RGB32);
        Window* w = WindowOf(handle);
        grown.fill(w ? BackgroundColourOf(w) : QColor(Qt::white));
        if (!surface.isNull()) {
            QPainter p(&grown);
            p.drawImage(0, 0, surface);
        }
        surface = std::move(grown);
    }
    return surface;
}

void ClientArea::FlattenFrame() {
    if (!hasFrame)
        return;
    QImage& s = Surface();
    QPainter p(&s);
    drawFrame(p, QRect(QPoint(0, 0), size()));
    hasFrame = false;
    if (frameLent) {
        frame = QImage(); // the surface holds it now; the presenter's memory is not read again
        frameLent = false;
    }
}

void ClientArea::SetFrame(const void* pixels, int width, int height, int pitch, const QRect& src,
                          const QRect& dest, Taking taking) {
    const auto* in = static_cast<const uchar*>(pixels);
    const bool lent = taking != Taking::Copy;
    frameAnyAlpha = taking == Taking::LendAnyAlpha;
    opaqueStale = true;
    if (lent) {
        // An image over the caller's rows: read-only, so Qt never writes them.
        frame = QImage(in, width, height, pitch, QImage::Format_RGB32);
    } else {
        if (frameLent || frame.width() != width || frame.height() != height)
            frame = QImage(width, height, QImage::Format_RGB32);
        uchar* bits = frame.bits(); // one detach check for the whole copy
        const qsizetype stride = frame.bytesPerLine();
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(in + (size_t)y * pitch);
            copyOpaqueRow(reinterpret_cast<uint32_t*>(bits + y * stride), row, width);
        }
    }
    frameLent = lent;
    frameSource = src;
    frameDest = dest;
    hasFrame = true;
}

void ClientArea::ReturnFrame(const void* pixels) {
    if (!frameLent || frame.constBits() != pixels)
        return;
    frame = frameAnyAlpha ? ShownFrame().copy() : frame.copy();
    frameLent = false;
    frameAnyAlpha = false;
}

const QImage& ClientArea::ShownFrame() {
    if (!frameLent || !frameAnyAlpha)
        return frame;
    if (opaqueStale) {
        if (opaqueFrame.size() != frame.size())
            opaqueFrame = QImage(frame.size(), QImage::Format_RGB32);
        uchar* bits = opaqueFrame.bits();
        const qsizetype stride = opaqueFrame.bytesPerLine();
        const uchar* in = frame.constBits();
        const qsizetype inStride = frame.bytesPerLine();
        const int width = frame.width(), height = frame.height();
        for (int y = 0; y < height; ++y)
            copyOpaqueRow(reinterpret_cast<uint32_t*>(bits + y * stride),
                          reinterpret_cast<const uint32_t*>(in + y * inStride), width);
        opaqueStale = false;
    }
    return opaqueFrame;
}

void ClientArea::RequestRepaint(bool immediate) {
    int interval = 16;
    if (QScreen* s = screen()) {
        double hz = s->refreshRate();
        if (hz >= 1.0)
            interval = (int)(1000.0 / hz);
    }
    if (immediate) {
        // Drawing that a program expects on screen now (a device context
        // released, a redraw from WM_PAINT): paint synchronously.
        repaintTimer.stop();
        if (isVisible())
            repaint();
    } else if (!lastPaint.isValid() || lastPaint.elapsed() >= interval) {
        repaintTimer.stop();
        update();
    } else if (!repaintTimer.isActive()) {
        repaintTimer.start(interval - (int)lastPaint.elapsed());
    }
}

void ClientArea::drawFrame(QPainter& painter, const QRect& target) {
    QRect src = frameSource.isNull() ? frame.rect() : frameSource;
    QRect dst = frameDest.isNull() ? target : frameDest;
    // A lent any-alpha frame not made opaque yet would take two passes: the
    // opaque copy, then the copy onto the paint device.
    if (frameLent && frameAnyAlpha && opaqueStale && src.size() == dst.size() &&
        drawOpaqueDirect(painter, src, dst))
        return;
    const QImage& shown = ShownFrame();
    if (src.size() == dst.size())
        painter.drawImage(dst.topLeft(), shown, src);
    else
        painter.drawImage(dst, shown, src);
}

// Only where a plain copy is what drawImage would do: a raster engine on an
// image of its own of 32-bit pixels (an opaque pixel reads the same in all
// three formats), at one device pixel per pixel, moved by whole pixels, at
// full opacity, clipped only by the paint event's region.
bool ClientArea::drawOpaqueDirect(QPainter& painter, const QRect& src, const QRect& dst) {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return false;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    QImage* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
         format != QImage::Format_ARGB32_Premultiplied) ||
        image->devicePixelRatio() != 1.0 || !image->isDetached())
        return false;
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate ||
        transform.dx() != std::floor(transform.dx()) ||
        transform.dy() != std::floor(transform.dy()))
        return false;
    if (painter.hasClipping() || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QRegion systemClip = engine->systemClip(); // device coordinates
    if (systemClip.isEmpty() || !frame.rect().contains(src))
        return false;
    const QRect deviceDst = dst.translated((int)transform.dx(), (int)transform.dy());
    const QRegion painted = systemClip & (deviceDst & image->rect());
    // The image is not shared (checked above): writing its memory without
    // the detach that bits() may do keeps the engine and the image on the
    // same pixels.
    uchar* out = const_cast<uchar*>(image->constBits());
    const qsizetype outStride = image->bytesPerLine();
    const uchar* in = frame.constBits();
    const qsizetype inStride = frame.bytesPerLine();
    for (const QRect& r : painted) {
        const int sx = src.left() + (r.left() - deviceDst.left());
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const int sy = src.top() + (y - deviceDst.top());
            copyOpaqueRow(reinterpret_cast<uint32_t*>(out + y * outStride) + r.left(),
                          reinterpret_cast<const uint32_t*>(in + sy * inStride) + sx, r.width());
        }
    }
    return true;
}

void ClientArea::paintEvent(QPaintEvent*) {
    lastPaint.restart();
    if (!paintsSurface)
        return;
    QPainter p(this);
    QRect all(QPoint(0, 0), size());
    bool frameCovers = hasFrame && (frameDest.isNull() || frameDest.contains(all));
    if (!frameCovers)
        p.drawImage(0, 0, Surface());
    if (hasFrame)
        drawFrame(p, all);
}

void ClientArea::mouseMoveEvent(QMouseEvent* e) {
    POINT p = screenPoint(e);
    PostInput(handle, WM_MOUSEMOVE, mouseKeyFlags(e->buttons(), e->modifiers()),
              pointParam(e->position()), &p);
}

void ClientArea::mousePressEvent(QMouseEvent* e) {
    UINT m = e->button() == Qt::LeftButton     ? WM_LBUTTONDOWN
             : e->button() == Qt::RightButton  ? WM_RBUTTONDOWN
             : e->button() == Qt::MiddleButton ? WM_MBUTTONDOWN
                                               : 0;
    POINT p = screenPoint(e);
    if (m)
        PostInput(handle, m, mouseKeyFlags(e->buttons(), e->modifiers()), pointParam(e->position()),
                  &p);
}

void ClientArea::mouseDoubleClickEvent(QMouseEvent* e) {
    mousePressEvent(e);
}

void ClientArea::mouseReleaseEvent(QMouseEvent* e) {
    UINT m = e->button() == Qt::LeftButton     ? WM_LBUTTONUP
             : e->button() == Qt::RightButton  ? WM_RBUTTONUP
             : e->button() == Qt::MiddleButton ? WM_MBUTTONUP
                                               : 0;
    POINT p = screenPoint(e);
    if (m)
        PostInput(handle, m, mouseKeyFlags(e->buttons(), e->modifiers()), pointParam(e->position()),
                  &p);
}

// ---- top-level widget --------------------------------------------------------

TopLevelWidget::TopLevelWidget(Window* window, bool dialog)
    : QWidget(nullptr, dialog ? Qt::Dialog : Qt::Window), handle(window->hwnd()) {
    SetHandleOfWidget(this, window->handle);
    setAttribute(Qt::WA_DeleteOnClose, false);
    client = new ClientArea(window, this, !dialog);
    sizeMoveTimer.setSingleShot(true);
    sizeMoveTimer.setInterval(kSizeMoveQuietMs);
    QObject::connect(&sizeMoveTimer, &QTimer::timeout, this, [this] {
        inSizeMove = false;
        NotifyWindow(handle, WM_EXITSIZEMOVE, 0, 0);
    });
}

int TopLevelWidget::MenuBarHeight() const {
    return menuBar ? StandardMenuBarHeight() : 0;
}

void TopLevelWidget::LayoutChildren() {
    int mh = MenuBarHeight();
    if (menuBar)
        menuBar->setGeometry(0, 0, width(), mh);
    client->setGeometry(0, mh, width(), std::max(0, height() - mh));
}

void TopLevelWidget::MarkProgrammatic() {
    programmaticClock.restart();
    hasProgrammatic = true;
}

void TopLevelWidget::userGeometryChange() {
    if (!isVisible() ||
        (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    if (hasProgrammatic && programmaticClock.elapsed() < kProgrammaticMs)
        return;
    if (!inSizeMove) {
        inSizeMove = true;
        NotifyWindow(handle, WM_ENTERSIZEMOVE, 0, 0);
    }
    sizeMoveTimer.start();
}

bool TopLevelWidget::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::Show:
    case QEvent::WinIdChange:
        if (QWindow* w = windowHandle()) {
            if (!w->property("rbExposeFilter").toBool()) {
                w->setProperty("rbExposeFilter", true);
                w->installEventFilter(new ExposeFilter(handle, w));
            }
        }
        break;
    case QEvent::WindowActivate:
        NotifyWindow(handle, WM_ACTIVATE, WA_ACTIVE, 0);
        break;
    case QEvent::WindowDeactivate:
        NotifyWindow(handle, WM_ACTIVATE, WA_INACTIVE, 0);
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void TopLevelWidget::closeEvent(QCloseEvent* e) {
    // The window procedure decides: DefWindowProcA turns SC_CLOSE into
    // WM_CLOSE, whose default destroys the window.
    e->ignore();
    NotifyWindow(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void TopLevelWidget::resizeEvent(QResizeEvent*) {
    LayoutChildren();
    userGeometryChange();
    if (Window* w = WindowOf(handle))
        UpdateSizeState(w, true);
    RequestPaint(handle);
}

void TopLevelWidget::moveEvent(QMoveEvent*) {
    userGeometryChange();
    QPoint p = client->mapToGlobal(QPoint(0, 0));
    NotifyWindow(handle, WM_MOVE, 0, MAKELPARAM(p.x(), p.y()));
}

void TopLevelWidget::changeEvent(QEvent* e) {
    if (e->type() == QEvent::WindowStateChange) {
        MarkProgrammatic();
        if (Window* w = WindowOf(handle))
            UpdateSizeState(w, true);
    }
    QWidget::changeEvent(e);
}

} // namespace rbwin
