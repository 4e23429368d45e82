// Menus and keyboard accelerators.
//
// Implements: LoadMenuA (menu resources built into the program, such as
// 141), CreateMenu/CreatePopupMenu, AppendMenuA, GetMenu, SetMenu (the menu
// bar of a top-level window; null removes it), DestroyMenu, GetMenuItemCount,
// GetSubMenu, GetMenuItemID, EnableMenuItem, DrawMenuBar; LoadAcceleratorsA
// (table 113 and other built-in tables), CreateAcceleratorTableA,
// TranslateAcceleratorA (matches WM_KEYDOWN/WM_SYSKEYDOWN virtual-key
// entries, and WM_CHAR entries for character keys, and sends WM_COMMAND
// with the entry's command and 1 in the high word), DestroyAcceleratorTable.
// Choosing a menu item posts WM_COMMAND with the item id (high word 0) after
// WM_EXITMENULOOP. Opening a menu sends WM_ENTERMENULOOP (wParam FALSE) and
// WM_INITMENU; closing it sends WM_EXITMENULOOP. Item texts keep their
// "&" mnemonics and their "\t" shortcut column.
// Leaves out: check marks, bitmaps, owner-drawn items, context menus
// (TrackPopupMenu), the system menu.
#pragma once

#include "platform/win/message_queue.h"
#include "platform/win/win_types.h"

struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
typedef ACCEL* LPACCEL;

// ACCEL fVirt flags.
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

// Menu item flags.
#define MF_STRING 0x00000000L
#define MF_ENABLED 0x00000000L
#define MF_BYCOMMAND 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_POPUP 0x00000010L
#define MF_SEPARATOR 0x00000800L
#define MF_BYPOSITION 0x00000400L

HMENU WINAPI LoadMenuA(HINSTANCE instance, LPCSTR name);
HMENU WINAPI CreateMenu();
HMENU WINAPI CreatePopupMenu();
// For MF_POPUP, `idOrSubmenu` is the HMENU of the submenu, which the menu
// then owns.
BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrSubmenu, LPCSTR text);
HMENU WINAPI GetMenu(HWND window);
BOOL WINAPI SetMenu(HWND window, HMENU menu);
// Destroys the menu and its submenus; a window that shows it loses its
// menu bar.
BOOL WINAPI DestroyMenu(HMENU menu);
int WINAPI GetMenuItemCount(HMENU menu);
HMENU WINAPI GetSubMenu(HMENU menu, int position);
UINT WINAPI GetMenuItemID(HMENU menu, int position);
// Returns the previous state (MF_ENABLED or MF_GRAYED), or -1 (as UINT) if
// no such item exists.
UINT WINAPI EnableMenuItem(HMENU menu, UINT item, UINT flags);
BOOL WINAPI DrawMenuBar(HWND window);

HACCEL WINAPI LoadAcceleratorsA(HINSTANCE instance, LPCSTR name);
HACCEL WINAPI CreateAcceleratorTableA(LPACCEL entries, int count);
int WINAPI TranslateAcceleratorA(HWND window, HACCEL table, LPMSG msg);
BOOL WINAPI DestroyAcceleratorTable(HACCEL table);
