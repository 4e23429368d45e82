// Message boxes.
//
// Implements: MessageBoxA with the button sets MB_OK, MB_OKCANCEL,
// MB_YESNO, MB_YESNOCANCEL, MB_RETRYCANCEL, the icons MB_ICONERROR,
// MB_ICONWARNING, MB_ICONINFORMATION, MB_ICONQUESTION, and a null or real
// owner. The box is modal: while it is open its own loop keeps dispatching
// posted messages and WM_PAINT to every window of the thread. When it
// closes, the window that was active before is activated again. The result
// is the id of the chosen button (IDOK ...), 0 on failure.
// RbSetMessageBoxHook lets tests replace the box: while a hook is set,
// MessageBoxA calls it instead and returns its result.
// Leaves out: MB_HELP, MB_ABORTRETRYIGNORE, default-button flags, system
// modality, timeouts.
#pragma once

#include "platform/win/win_types.h"

// Buttons.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_TYPEMASK 0x0000000FL
// Icons.
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0L
// Modality and placement (accepted; every box is application-modal).
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L

// Dialog and message box results (also the ids of the standard buttons).
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Test hook: while set, MessageBoxA returns hook(owner, text, caption, type)
// and shows nothing. Null restores the real box.
void RbSetMessageBoxHook(int (*hook)(HWND owner, LPCSTR text, LPCSTR caption, UINT type));
