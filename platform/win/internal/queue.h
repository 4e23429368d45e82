// The message queue's internal entry points (see message_queue.cpp).
//
// The queue sits below the windows: it knows a window by its handle only,
// and asks the window layer (window.cpp) what it needs to know of one
// through MessageTargets. Qt events become queued messages here (input,
// notifications); the retrieval calls deliver them.
#pragma once

#include "platform/win/win_types.h"

#include <vector>

namespace rbwin {

// What the queue asks of the windows it delivers to.
class MessageTargets {
public:
    virtual bool Exists(HWND window) const = 0;
    // The parent of a child window; null for a top-level window.
    virtual HWND ParentOf(HWND window) const = 0;
    // Calls the window procedure (0 when the window has gone meanwhile).
    virtual LRESULT Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // The top-level windows, in creation order.
    virtual std::vector<HWND> TopLevelWindows() const = 0;
    // The visible top-level windows that need WM_PAINT, in creation order.
    virtual std::vector<HWND> WindowsToPaint() const = 0;

protected:
    ~MessageTargets() = default;
};
// The window layer's answers; set before its first window is made. Until
// then no handle names a window.
void SetMessageTargets(MessageTargets* targets);

// Queues a message that the system sends to a window (produced by a Qt
// event); the next PeekMessageA/GetMessageA delivers it to the procedure
// before any posted message.
void NotifyWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// NotifyWindow for every top-level window, in creation order.
void NotifyTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam);
// Appends an input message (keys, mouse) to the queue; consecutive mouse
// moves to one window are merged into the latest.
// `screenPoint` is the pointer position for mouse messages (null: the
// current cursor position).
void PostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
               const POINT* screenPoint = nullptr);
// Forgets the queued notifications, paints and timers of a window.
void ForgetWindowMessages(HWND window);
// True while the window's WM_PAINT is being dispatched.
bool IsPainting(HWND window);

} // namespace rbwin
