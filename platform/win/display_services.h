// Screens and presentation into windows, for the graphics runtime.
//
// Implements: the list of screens (index 0 is the primary screen) with
// their position, size, refresh rate and colour depth; the screen that shows
// a window; presentation of a finished frame into a window's client area;
// whether a window is the application's active top-level window.
// RbPresentFrame copies the pixels into the window's frame buffer and
// returns at once; RbLendFrame hands the pixels over without a copy, and
// the window reads them until it gets its next frame or RbReturnFrame asks
// for them back. Either way the window repaints at most at its screen's
// refresh rate, so frames that arrive faster are skipped on screen, never
// dropped by the caller. A frame presented while the window handles
// WM_PAINT (a paused program redrawing its last frame) reaches the screen
// without that delay.
// Leaves out: gamma ramps, display mode changes (fullscreen is a borderless
// window over the screen), vertical blank waits.
#pragma once

#include "platform/win/win_types.h"

struct RbScreenInfo {
    char name[64];
    LONG x, y, width, height;
    UINT refreshRate;
    UINT bitsPerPixel;
};

// At least 1; index 0 is the primary screen.
UINT RbGetScreenCount();
BOOL RbGetScreenInfo(UINT index, RbScreenInfo* out);
// Index of the screen showing the window (0 if unknown).
UINT RbGetWindowScreen(HWND window);
// Pixels: 32-bit X8R8G8B8, rows top down, `pitch` bytes apart. srcRect and
// destRect may be null (whole frame / whole client area); the frame is
// scaled when the two sizes differ. FALSE when the window does not exist or
// the arguments are invalid.
BOOL RbPresentFrame(HWND window, const void* pixels, UINT width, UINT height, UINT pitch,
                    const RECT* srcRect, const RECT* destRect);
// As RbPresentFrame, without copying: the pixels' unused bytes must be 0xFF,
// and the memory must stay valid and unchanged until the window takes a
// later frame or RbReturnFrame(window, pixels) returns. Costs microseconds.
BOOL RbLendFrame(HWND window, const void* pixels, UINT width, UINT height, UINT pitch,
                 const RECT* srcRect, const RECT* destRect);
// As RbLendFrame for A8R8G8B8 pixels whose top byte may be anything: the
// window shows them opaque, making its own opaque image of the frame only
// when it paints (at most at the refresh rate), not per frame.
BOOL RbLendFrameAnyAlpha(HWND window, const void* pixels, UINT width, UINT height, UINT pitch,
                         const RECT* srcRect, const RECT* destRect);
// The caller is about to reuse or free `pixels`: a window still showing
// them from a lent frame copies them first (and keeps showing them). Does
// nothing when the window is gone or reads other memory.
void RbReturnFrame(HWND window, const void* pixels);
// The application's active top-level window is this one.
BOOL RbIsWindowActive(HWND window);
