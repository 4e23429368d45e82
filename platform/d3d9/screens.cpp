// Screens and presentation through the windowing layer.

#include "platform/d3d9/screens.h"

#include "platform/win/display_services.h"
#include "platform/win/window.h"

#include <cstring>

namespace rb::d3d9 {

namespace {
// Passes screen, window and frame requests to the windowing layer and turns its results into the
// runtime's types. While g_queries is set, activity, client size and both ways of showing a frame
// go to its callbacks instead; the screen functions ignore it. Only the pointer is kept, so the
// table must outlive its use.
const WindowQueries* g_queries = nullptr;
}

void SetWindowQueriesForTesting(const WindowQueries* queries) {
    g_queries = queries;
}

UINT ScreenCount() {
    UINT count = RbGetScreenCount();
    // With no screen reported the count is still 1, so a caller must allow for GetScreen(0)
    // failing.
    return count > 0 ? count : 1;
}

bool GetScreen(UINT index, ScreenDesc* out) {
    RbScreenInfo info{};
    // Sizes are tested before the casts to UINT, where -1 would become 4294967295; on failure
    // `out` stays untouched.
    if (!RbGetScreenInfo(index, &info) || info.width <= 0 || info.height <= 0)
        return false;
    std::memcpy(out->name, info.name, sizeof(out->name));
    out->name[sizeof(out->name) - 1] = '\0';
    out->x = info.x;
    out->y = info.y;
    out->width = static_cast<UINT>(info.width);
    out->height = static_cast<UINT>(info.height);
    out->refreshRate = info.refreshRate;
    out->bitsPerPixel = info.bitsPerPixel;
    return true;
}

UINT WindowScreen(HWND window) {
    return window ? RbGetWindowScreen(window) : 0;
}

bool WindowIsActive(HWND window) {
    if (g_queries)
        return g_queries->isActive(window);
    return window && RbIsWindowActive(window);
}

bool WindowClientSize(HWND window, UINT* width, UINT* height) {
    if (g_queries)
        return g_queries->clientSize(window, width, height);
    RECT rect{};
    if (!window || !GetClientRect(window, &rect))
        return false;
    *width = static_cast<UINT>(rect.right > rect.left ? rect.right - rect.left : 0);
    *height = static_cast<UINT>(rect.bottom > rect.top ? rect.bottom - rect.top : 0);
    return true;
}

bool PresentToWindow(HWND window, const uint32_t* pixels, UINT width, UINT height, UINT pitch,
                     const RECT* srcRect, const RECT* destRect) {
    if (g_queries)
        return g_queries->present(window, pixels, width, height, pitch);
    return window && RbPresentFrame(window, pixels, width, height, pitch, srcRect, destRect);
}

bool LendToWindow(HWND window, const uint32_t* pixels, UINT width, UINT height, UINT pitch,
                  const RECT* srcRect, const RECT* destRect, bool anyAlpha) {
    // The callback takes neither rectangles nor `anyAlpha`, so a lent frame looks the same to it
    // as a presented one.
    if (g_queries)
        return g_queries->present(window, pixels, width, height, pitch);
    if (!window)
        return false;
    return anyAlpha ? RbLendFrameAnyAlpha(window, pixels, width, height, pitch, srcRect, destRect)
                    : RbLendFrame(window, pixels, width, height, pitch, srcRect, destRect);
}

void ReturnWindowFrame(HWND window, const void* pixels) {
    // Frames shown through the callbacks never reached the windowing layer, so it has none to give
    // back.
    if (!g_queries && window)
        RbReturnFrame(window, pixels);
}

} // namespace rb::d3d9
