// The input state that the application's event filter keeps, below the
// queue and the windows (key_state.cpp): the keyboard and mouse buttons
// behind GetAsyncKeyState and GetKeyState, and the rectangle ClipCursor
// confines the pointer to.
#pragma once

class QKeyEvent;
class QPoint;
class QRect;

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

// The rectangle the pointer is kept in (inclusive pixel coordinates), or
// none (null).
void SetPointerConfinement(const QRect* rect);
// Whether the pointer is confined, and to what.
bool PointerConfinement(QRect* rect);
// Moves the pointer, at `position` on the screen, into the rectangle when
// it is confined and lies outside it.
void KeepPointerInside(const QPoint& position);

} // namespace rbwin
