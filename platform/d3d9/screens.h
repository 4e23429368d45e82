// The runtime's view of the screens and windows, over the windowing layer's
// display services. The only place in the runtime that calls the windowing
// layer.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cstdint>

namespace rb::d3d9 {

struct ScreenDesc {
    char name[64] = {};
    LONG x = 0, y = 0;
    UINT width = 0, height = 0;
    UINT refreshRate = 0;
    UINT bitsPerPixel = 32;
};

UINT ScreenCount();
bool GetScreen(UINT index, ScreenDesc* out);
UINT WindowScreen(HWND window);
bool WindowIsActive(HWND window);
// The window's client size; false when there is no such window.
bool WindowClientSize(HWND window, UINT* width, UINT* height);
// Hands an X8R8G8B8 frame to the window; returns at once.
bool PresentToWindow(HWND window, const uint32_t* pixels, UINT width, UINT height, UINT pitch,
                     const RECT* srcRect, const RECT* destRect);
// As PresentToWindow without a copy: the unused bytes are 0xFF, and the
// pixels stay valid and unchanged until the window takes a later frame or
// ReturnWindowFrame(window, pixels) returns.
// With `anyAlpha` the top bytes may hold anything (an A8R8G8B8 frame): the
// window makes them opaque when it paints.
bool LendToWindow(HWND window, const uint32_t* pixels, UINT width, UINT height, UINT pitch,
                  const RECT* srcRect, const RECT* destRect, bool anyAlpha = false);
// Before lent pixels are reused or freed: the window copies them if it
// still shows them.
void ReturnWindowFrame(HWND window, const void* pixels);

// Test seam: replaces the window queries (activity, client size,
// presentation) so that device loss and presentation can be driven without
// a window system. Null restores the windowing layer.
struct WindowQueries {
    bool (*isActive)(HWND window);
    bool (*clientSize)(HWND window, UINT* width, UINT* height);
    bool (*present)(HWND window, const uint32_t* pixels, UINT width, UINT height, UINT pitch);
};
void SetWindowQueriesForTesting(const WindowQueries* queries);

} // namespace rb::d3d9
