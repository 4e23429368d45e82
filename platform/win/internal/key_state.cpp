// The input state: which keys are down, which were pressed since
// GetAsyncKeyState last asked, and where the pointer is confined. The
// application's event filter records the keys and keeps the pointer in its
// rectangle; the queue and the input calls read them.
#include "platform/win/internal/key_state.h"

#include "platform/win/input.h" // the virtual-key codes

#include <QCursor>
#include <QKeyEvent>
#include <QRect>

#include <algorithm>

#include <cstring>

namespace rbwin {

namespace {

// Qt key events become virtual-key codes, which index two 256-entry tables: one for keys that are
// down, one that latches presses until they are queried. A press sets both, a release or a clear
// touches only the first, and KeyStateTakePressed resets the latch. The pointer rectangle is
// separate state, stored by SetPointerConfinement and applied by KeepPointerInside on each
// position it is given.
struct Keys {
    bool down[256] = {};
    bool pressedSinceQuery[256] = {};
};

Keys& keys() {
    static Keys k;
    return k;
}

// VirtualKeyOf yields one code for both sides of a modifier, so queries fold the sided codes:
// VK_RSHIFT (0xA1) reads entry 0x10.
int generic(int vk) {
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return vk;
    }
}

} // namespace

int VirtualKeyOf(const QKeyEvent* e) {
    int k = e->key();
    bool keypad = e->modifiers() & Qt::KeypadModifier;
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return 'A' + (k - Qt::Key_A);
    // The 7 key gives 0x67 on the keypad and 0x37 elsewhere.
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return keypad ? VK_NUMPAD0 + (k - Qt::Key_0) : '0' + (k - Qt::Key_0);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return VK_F1 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Key_Backtab, though it is the same physical key.
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return VK_MENU;
    case Qt::Key_Pause:
        return VK_PAUSE;
    case Qt::Key_CapsLock:
        return VK_CAPITAL;
    case Qt::Key_NumLock:
        return VK_NUMLOCK;
    case Qt::Key_ScrollLock:
        return VK_SCROLL;
    case Qt::Key_Print:
        return VK_SNAPSHOT;
    case Qt::Key_Asterisk:
        return keypad ? VK_MULTIPLY : 0;
    case Qt::Key_Plus:
        return keypad ? VK_ADD : 0;
    case Qt::Key_Minus:
        return keypad ? VK_SUBTRACT : 0;
    case Qt::Key_Slash:
        return keypad ? VK_DIVIDE : 0;
    case Qt::Key_Period:
        return keypad ? VK_DECIMAL : 0;
    default:
        return 0;
    }
}

bool KeyStatePress(int vk) {
    if (vk <= 0 || vk > 255)
        return false;
    Keys& k = keys();
    // One key press can arrive as ShortcutOverride and again as KeyPress; the second returns false
    // here, so it neither latches nor posts again.
    if (k.down[vk])
        return false;
    k.down[vk] = true;
    k.pressedSinceQuery[vk] = true;
    return true;
}

bool KeyStateRelease(int vk) {
    if (vk <= 0 || vk > 255)
        return false;
    Keys& k = keys();
    bool was = k.down[vk];
    // The latch stays set, so a tap that begins and ends between two queries is still reported.
    k.down[vk] = false;
    return was;
}

bool KeyStateIsDown(int vk) {
    return vk > 0 && vk <= 255 && keys().down[generic(vk)];
}

void KeyStateClear() {
    Keys& k = keys();
    // Latched presses survive; a release arriving later finds the key up and returns false.
    std::memset(k.down, 0, sizeof k.down);
}

bool KeyStateTakePressed(int vk) {
    if (vk <= 0 || vk > 255)
        return false;
    // A reference, so the reset reaches the table. Asking for VK_LSHIFT also uses up the press for
    // VK_SHIFT.
    bool& pressed = keys().pressedSinceQuery[generic(vk)];
    const bool was = pressed;
    pressed = false;
    return was;
}

namespace {

struct Confinement {
    bool on = false;
    QRect rect;
};

Confinement& confinement() {
    static Confinement c;
    return c;
}

} // namespace

void SetPointerConfinement(const QRect* rect) {
    Confinement& c = confinement();
    c.on = rect != nullptr;
    if (rect)
        c.rect = *rect;
}

bool PointerConfinement(QRect* rect) {
    const Confinement& c = confinement();
    // The output is written only when confined, so callers must check the result first.
    if (c.on)
        *rect = c.rect;
    return c.on;
}

void KeepPointerInside(const QPoint& p) {
    const Confinement& c = confinement();
    if (!c.on)
        return;
    // QRect's right and bottom are inclusive: with left 100 and width 50, x = 200 becomes 149.
    // std::clamp needs ordered bounds, so the rectangle must not be empty.
    const QPoint q(std::clamp(p.x(), c.rect.left(), c.rect.right()),
                   std::clamp(p.y(), c.rect.top(), c.rect.bottom()));
    // Moving the pointer can cause another mouse move; a point already inside ends the cycle.
    if (q != p)
        QCursor::setPos(q);
}

} // namespace rbwin
