// Screens and presentation, for the graphics runtime.
//
// Implements: RbGetScreenCount, RbGetScreenInfo, RbGetWindowScreen,
// RbPresentFrame, RbLendFrame, RbLendFrameAnyAlpha, RbReturnFrame, RbIsWindowActive (see
// display_services.h).
// Leaves out: see display_services.h.
#include "platform/win/display_services.h"

#include "platform/win/internal/application.h"
#include "platform/win/internal/queue.h"
#include "platform/win/internal/window_impl.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cstdint>
#include <cstdio>
#include <cstring>

using namespace rbwin;

namespace {

// Screens with the primary one first.
QList<QScreen*> orderedScreens() {
    // Qt's screen list needs an application object, so it is created here before the first query.
    EnsureApplication();
    QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    // Taking the primary out and putting it in front keeps the others in Qt's order: A, B, C with
    // B primary becomes B, A, C. Index 0 is therefore the primary screen whenever Qt reports one.
    if (primary && screens.removeOne(primary))
        screens.prepend(primary);
    return screens;
}

// A null rectangle passes and means no restriction. Right and bottom are exclusive, so 0,0,640,480
// fits a 640 x 480 frame exactly, while an empty or inverted rectangle fails.
bool validRect(const RECT* r, LONG width, LONG height) {
    return !r || (r->left >= 0 && r->top >= 0 && r->left < r->right && r->top < r->bottom &&
                  r->right <= width && r->bottom <= height);
}

} // namespace

UINT RbGetScreenCount() {
    qsizetype n = orderedScreens().size();
    // Reports one screen even when Qt lists none; RbGetScreenInfo(0) then still returns FALSE.
    return n > 0 ? (UINT)n : 1;
}

// The list is rebuilt on every call, so an index holds only as long as the set of screens and the
// primary stay the same.
BOOL RbGetScreenInfo(UINT index, RbScreenInfo* out) {
    QList<QScreen*> screens = orderedScreens();
    if (!out || index >= (UINT)screens.size())
        return FALSE;
    QScreen* s = screens[(qsizetype)index];
    // Zeroing first leaves the last byte of the name 0, which strncpy would not write for a name
    // that fills the buffer.
    std::memset(out, 0, sizeof *out);
    QByteArray name = s->name().toLocal8Bit();
    std::strncpy(out->name, name.constData(), sizeof out->name - 1);
    if (out->name[0] == 0)
        std::snprintf(out->name, sizeof out->name, "Screen %u", index + 1);
    QRect g = s->geometry();
    out->x = g.x();
    out->y = g.y();
    out->width = g.width();
    out->height = g.height();
    double hz = s->refreshRate();
    // Rounds to the nearest whole rate: 59.94 + 0.5 is cut to 60. An unknown rate gives 0.
    out->refreshRate = hz > 0 ? (UINT)(hz + 0.5) : 0;
    out->bitsPerPixel = (UINT)(s->depth() > 0 ? s->depth() : 32);
    if (out->bitsPerPixel == 24)
        out->bitsPerPixel = 32; // 24-bit X visuals store 32-bit pixels
    return TRUE;
}

UINT RbGetWindowScreen(HWND window) {
    Window* w = TopLevelOf(WindowOf(window));
    // 0 is also the primary screen's index, so a caller cannot tell a failed lookup from a window
    // on that screen.
    if (!w || !w->top || !w->top->screen())
        return 0;
    qsizetype i = orderedScreens().indexOf(w->top->screen());
    return i < 0 ? 0 : (UINT)i;
}

namespace {

BOOL presentFrame(HWND window, const void* pixels, UINT width, UINT height, UINT pitch,
                  const RECT* srcRect, const RECT* destRect, ClientArea::Taking taking) {
    Window* w = TopLevelOf(WindowOf(window));
    // Pitch is in bytes at 4 per pixel: a 640-wide frame needs at least 2560. The 16384 limit is
    // tested first, so width * 4 cannot overflow.
    if (!w || !w->top || !pixels || width == 0 || height == 0 || width > 16384 || height > 16384 ||
        pitch < width * 4)
        return FALSE;
    if (!validRect(srcRect, (LONG)width, (LONG)height))
        return FALSE;
    ClientArea* c = w->top->client;
    QRect src = srcRect ? QRect(srcRect->left, srcRect->top, srcRect->right - srcRect->left,
                                srcRect->bottom - srcRect->top)
                        : QRect();
    QRect dest = destRect ? QRect(destRect->left, destRect->top, destRect->right - destRect->left,
                                  destRect->bottom - destRect->top)
                          : QRect();
    // Unlike the source, the destination is not checked against any bounds; only an empty or
    // inverted one is refused.
    if (destRect && dest.isEmpty())
        return FALSE;
    // The switch to copying is silent: the call still returns TRUE.
    if (pitch % 4 != 0 || reinterpret_cast<uintptr_t>(pixels) % 4 != 0)
        taking = ClientArea::Taking::Copy; // an image over the memory needs whole 32-bit pixels
    // The frame is set before the repaint is requested, so that the repaint finds the new one.
    c->SetFrame(pixels, (int)width, (int)height, (int)pitch, src, dest, taking);
    c->RequestRepaint(IsPainting(w->hwnd()));
    return TRUE;
}

} // namespace

BOOL RbPresentFrame(HWND window, const void* pixels, UINT width, UINT height, UINT pitch,
                    const RECT* srcRect, const RECT* destRect) {
    return presentFrame(window, pixels, width, height, pitch, srcRect, destRect,
                        ClientArea::Taking::Copy);
}

BOOL RbLendFrame(HWND window, const void* pixels, UINT width, UINT height, UINT pitch,
                 const RECT* srcRect, const RECT* destRect) {
    return presentFrame(window, pixels, width, height, pitch, srcRect, destRect,
                        ClientArea::Taking::Lend);
}

BOOL RbLendFrameAnyAlpha(HWND window, const void* pixels, UINT width, UINT height, UINT pitch,
                         const RECT* srcRect, const RECT* destRect) {
    return presentFrame(window, pixels, width, height, pitch, srcRect, destRect,
                        ClientArea::Taking::LendAnyAlpha);
}

void RbReturnFrame(HWND window, const void* pixels) {
    // Resolves a child handle to its top-level window as presentFrame does, so both reach the same
    // client area.
    Window* w = TopLevelOf(WindowOf(window));
    if (w && w->top && pixels)
        w->top->client->ReturnFrame(pixels);
}

BOOL RbIsWindowActive(HWND window) {
    Window* w = TopLevelOf(WindowOf(window));
    if (!w || !w->top)
        return FALSE;
    if (QApplication::activeWindow() == w->top)
        return TRUE;
    // The native handle is null until Qt has created the window, hence the test before comparing.
    QWindow* handle = w->top->windowHandle();
    return handle && QGuiApplication::focusWindow() == handle;
}
