// The message queue's internal entry points (see message_queue.cpp).
#pragma once

#include "platform/win/win_types.h"

namespace rbwin {

// Queues a message that the system sends to a window (produced by a Qt
// event); the next PeekMessageA/GetMessageA delivers it to the procedure
// before any posted message.
void NotifyWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Appends an input message (keys, mouse) to the queue; consecutive mouse
// moves to one window are merged into the latest.
// `screenPoint` is the pointer position for mouse messages (null: the
// current cursor position).
void PostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
               const POINT* screenPoint = nullptr);
// Forgets the queued notifications, paints and timers of a window.
void ForgetWindowMessages(HWND window);
// Marks the window as needing WM_PAINT.
void RequestPaint(HWND window);
// True while the window's WM_PAINT is being dispatched.
bool IsPainting(HWND window);

} // namespace rbwin
