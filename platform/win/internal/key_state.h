// The keyboard and mouse-button state behind GetAsyncKeyState and
// GetKeyState, below the queue and the windows (key_state.cpp).
#pragma once

class QKeyEvent;

namespace rbwin {

// The virtual-key code of a Qt key event (0 for keys without one).
int VirtualKeyOf(const QKeyEvent* event);

// Records a press; returns true if the key was up before (a new press).
bool KeyStatePress(int virtualKey);
// Records a release; returns true if the key was down before.
bool KeyStateRelease(int virtualKey);
bool KeyStateIsDown(int virtualKey);
// Whether the key was pressed since the previous call for it.
bool KeyStateTakePressed(int virtualKey);
// All keys up (the application lost the keyboard).
void KeyStateClear();

} // namespace rbwin
