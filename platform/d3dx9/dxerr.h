// Error trace and result-code names.
//
// Implements: DXGetErrorStringA (the symbolic name of a result code: the
// runtime's D3DERR_*, the utility library's D3DXERR_*, the common E_* and
// S_* codes, the application framework's 0x82000001..0x8200000D), and
// DXTraceA, which writes one trace line to the debug output (standard
// error), shows it in a message box when asked, and returns the code.
// Leaves out: wide-character versions.
#pragma once

#include "platform/win/win_types.h"

// The name of hr, such as "D3DERR_INVALIDCALL" or "E_FAIL"; "Unknown" for a
// code it does not know. Never null.
const char* DXGetErrorStringA(HRESULT hr);
#define DXGetErrorString DXGetErrorStringA

// Writes "<file>(<line>): <msg> (hr=<name> (0x<8 hex digits>))\n" and returns
// hr unchanged. A null msg leaves the message out. With bPopMsgBox the line
// is also shown in a message box (OK button, error icon).
HRESULT DXTraceA(const char* strFile, DWORD dwLine, HRESULT hr, const char* strMsg,
                 BOOL bPopMsgBox);
#define DXTrace DXTraceA

#define DXTRACE_MSG(str) DXTraceA(__FILE__, (DWORD)__LINE__, 0, str, FALSE)
#define DXTRACE_ERR(str, hr) DXTraceA(__FILE__, (DWORD)__LINE__, hr, str, FALSE)
#define DXTRACE_ERR_MSGBOX(str, hr) DXTraceA(__FILE__, (DWORD)__LINE__, hr, str, TRUE)
