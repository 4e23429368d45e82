// The thread's message queue and the window messages.
//
// Implements: PeekMessageA (PM_NOREMOVE, PM_REMOVE; never waits),
// GetMessageA (waits without using the processor), WaitMessage,
// TranslateMessage, DispatchMessageA, SendMessageA (calls the procedure at
// once), PostMessageA and PostThreadMessage-style posting with a null window
// (queued, delivered in posting order; callable from any thread),
// PostQuitMessage/WM_QUIT, SetTimer/KillTimer (WM_TIMER), the message
// numbers and their parameter constants, MINMAXINFO.
// Retrieval order, as documented: messages sent by the system (produced
// from what the user does to a window) are delivered to their procedures
// inside PeekMessageA/GetMessageA first; then posted and input messages in
// order; then WM_QUIT once the queue is empty; then WM_PAINT for windows
// that need painting; then WM_TIMER.
// Messages produced from what the user does: WM_PAINT (exposure, resizing,
// InvalidateRect), WM_SIZE with SIZE_RESTORED/MINIMIZED/MAXIMIZED, WM_MOVE,
// WM_ENTERSIZEMOVE/WM_EXITSIZEMOVE around a burst of window-manager
// resizes or moves, WM_ENTERMENULOOP/WM_INITMENU/WM_EXITMENULOOP, WM_COMMAND
// from menus, WM_NCHITTEST and WM_SETCURSOR before each mouse message,
// WM_MOUSEMOVE and the button messages, WM_KEYDOWN/WM_SYSKEYDOWN (Alt held,
// or F10) and their key-up partners, WM_SYSCOMMAND with SC_CLOSE from the
// close box, WM_ACTIVATE, WM_ACTIVATEAPP.
// Leaves out: message filtering hooks, inter-thread SendMessage, WM_CHAR
// generation for non-ASCII keys, PM_NOYIELD and the QS_* wake masks; the
// desktop's window manager owns the window menu and the title-bar buttons,
// so no WM_SYSCOMMAND other than SC_CLOSE arises from the user (DefWindowProcA
// still carries out SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE and SC_CLOSE sent
// by the program), and WM_POWERBROADCAST is never produced.
#pragma once

#include "platform/win/win_types.h"

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};
typedef MINMAXINFO* LPMINMAXINFO;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

// PeekMessageA flags.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Window messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_GETMINMAXINFO 0x0024
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCHITTEST 0x0084
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELAST 0x020A
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define WM_POWERBROADCAST 0x0218
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_SIZE wParam.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// WM_ACTIVATE wParam (low word).
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_SYSCOMMAND wParam.
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120
#define SC_SCREENSAVE 0xF140
#define SC_MONITORPOWER 0xF170

// WM_NCHITTEST results.
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTMENU 5
#define HTBORDER 18

// WM_POWERBROADCAST wParam.
#define PBT_APMQUERYSUSPEND 0x0000
#define PBT_APMSUSPEND 0x0004
#define PBT_APMRESUMESUSPEND 0x0007

// Mouse message wParam key flags.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

#define GET_X_LPARAM(lp) ((int)(SHORT)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(SHORT)HIWORD(lp))

BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Returns FALSE for WM_QUIT, -1 when `window` is not a window, else TRUE.
BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
BOOL WINAPI WaitMessage();
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageA(const MSG* msg);
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A null window posts a message to the thread: GetMessageA returns it with
// a null hwnd and DispatchMessageA ignores it.
BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int exitCode);
LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam,
                               LPARAM lParam);
// WM_TIMER every `elapse` milliseconds until KillTimer; a null `timerProc`
// delivers the message to the window procedure.
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc);
BOOL WINAPI KillTimer(HWND window, UINT_PTR id);
DWORD WINAPI GetMessageTime();
