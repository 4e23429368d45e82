// Modal dialogs and their controls.
//
// Implements: DialogBoxParamA from a dialog resource built into the program
// (such as 144) with its modal loop (posted messages reach the dialog and
// every other window while it runs, in posting order), EndDialog,
// WM_INITDIALOG (focus goes to the control in wParam when the procedure
// returns TRUE), IsDialogMessageA (Escape gives IDCANCEL, Enter the default
// or focused push button), GetDlgItem, GetDlgCtrlID, SendDlgItemMessageA,
// Set/GetDlgItemTextA, EnableWindow, IsWindowEnabled, CheckRadioButton,
// CheckDlgButton, IsDlgButtonChecked, MapDialogRect, GetDialogBaseUnits,
// InitCommonControls.
// Dialog templates place every control at its dialog-unit position and
// size, converted with the base units of the template's font: horizontal
// pixels = units * base width / 4, vertical pixels = units * base height / 8.
// The close box and Escape send WM_COMMAND with IDCANCEL.
// Controls (classes "BUTTON", "STATIC", "COMBOBOX", also for
// CreateWindowExA): push buttons and default push buttons, automatic radio
// buttons grouped from a WS_GROUP control to the next, check boxes, group
// boxes, left-aligned labels whose "&" mnemonic moves the focus to the next
// control, drop-down-list combo boxes. A user's click on a button sends
// WM_COMMAND with BN_CLICKED; a user's change of a combo box sends
// WM_COMMAND with CBN_SELCHANGE, CB_SETCURSEL does not.
// Leaves out: modeless dialogs, dialog templates in memory, edit controls,
// list boxes, sorted or editable combo boxes, owner-drawn controls.
#pragma once

#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/win_types.h"

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// Dialog template styles.
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_CENTER 0x0800L

// Button styles.
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_GROUPBOX 0x00000007L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_TYPEMASK 0x0000000FL

// Static styles.
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_NOPREFIX 0x00000080L

// Combo box styles.
#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_SORT 0x0100L

// Button messages, notifications and states.
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_CLICK 0x00F5
#define BN_CLICKED 0
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001

// Combo box messages, notifications and results.
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRINGEXACT 0x0158
#define CB_SETCURSEL 0x014E
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
#define CBN_SELCHANGE 1
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8

// Dialog messages.
#define DM_GETDEFID (WM_USER + 0)

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent,
                               DLGPROC dialogProc, LPARAM initParam);
#define DialogBoxA(inst, tmpl, parent, proc) DialogBoxParamA(inst, tmpl, parent, proc, 0)
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
BOOL WINAPI IsDialogMessageA(HWND dialog, LPMSG msg);
LRESULT WINAPI DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
HWND WINAPI GetDlgItem(HWND dialog, int id);
int WINAPI GetDlgCtrlID(HWND control);
LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int maxCount);
// Returns whether the window was disabled before the call.
BOOL WINAPI EnableWindow(HWND window, BOOL enable);
BOOL WINAPI IsWindowEnabled(HWND window);
BOOL WINAPI CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check);
UINT WINAPI IsDlgButtonChecked(HWND dialog, int id);
BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect);
// Base units of the default dialog font: width in the low word, height in
// the high word.
LONG WINAPI GetDialogBaseUnits();
void WINAPI InitCommonControls();
