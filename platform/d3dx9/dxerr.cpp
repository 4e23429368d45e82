// Result-code names and the one-line error trace.
#include "platform/d3dx9/dxerr.h"

#include "platform/d3dx9/d3dx9_buffer.h"
#include "platform/win/debug_output.h"
#include "platform/win/message_box.h"

#include <cstdio>

namespace {

// One row of the lookup table. The name is a string literal, so the pointer that DXGetErrorStringA
// hands out stays valid for the whole run and must not be freed.
struct CodeName {
    HRESULT code;
    const char* name;
};

// Builds a failure code: severity 1, facility 0x876, then the number. D3dCode(2156) gives
// 0x8876086C, since 2156 is 0x86C. A success code such as D3DOK_NOAUTOGEN needs severity 0 and so
// spells out MAKE_HRESULT itself.
constexpr HRESULT D3dCode(unsigned code) {
    return MAKE_HRESULT(1, 0x876, code);
}

// Searched from top to bottom and the first equal code wins, so a second row with the same value
// would never be reached. The order has no other meaning.
const CodeName kCodeNames[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_POINTER, "E_POINTER"},
    {E_ABORT, "E_ABORT"},
    {E_FAIL, "E_FAIL"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND"},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "ERROR_PATH_NOT_FOUND"},
    {HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), "ERROR_INVALID_HANDLE"},
    {HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), "ERROR_INSUFFICIENT_BUFFER"},
    {HRESULT_FROM_WIN32(ERROR_MORE_DATA), "ERROR_MORE_DATA"},
    // The graphics runtime.
    {MAKE_HRESULT(0, 0x876, 2159), "D3DOK_NOAUTOGEN"},
    {D3dCode(380), "D3DERR_OUTOFVIDEOMEMORY"},
    {D3dCode(540), "D3DERR_WASSTILLDRAWING"},
    {D3dCode(2072), "D3DERR_WRONGTEXTUREFORMAT"},
    {D3dCode(2073), "D3DERR_UNSUPPORTEDCOLOROPERATION"},
    {D3dCode(2074), "D3DERR_UNSUPPORTEDCOLORARG"},
    {D3dCode(2075), "D3DERR_UNSUPPORTEDALPHAOPERATION"},
    {D3dCode(2076), "D3DERR_UNSUPPORTEDALPHAARG"},
    {D3dCode(2077), "D3DERR_TOOMANYOPERATIONS"},
    {D3dCode(2078), "D3DERR_CONFLICTINGTEXTUREFILTER"},
    {D3dCode(2079), "D3DERR_UNSUPPORTEDFACTORVALUE"},
    {D3dCode(2081), "D3DERR_CONFLICTINGRENDERSTATE"},
    {D3dCode(2082), "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
    {D3dCode(2086), "D3DERR_CONFLICTINGTEXTUREPALETTE"},
    {D3dCode(2087), "D3DERR_DRIVERINTERNALERROR"},
    {D3dCode(2150), "D3DERR_NOTFOUND"},
    {D3dCode(2151), "D3DERR_MOREDATA"},
    {D3dCode(2152), "D3DERR_DEVICELOST"},
    {D3dCode(2153), "D3DERR_DEVICENOTRESET"},
    {D3dCode(2154), "D3DERR_NOTAVAILABLE"},
    {D3dCode(2155), "D3DERR_INVALIDDEVICE"},
    {D3dCode(2156), "D3DERR_INVALIDCALL"},
    {D3dCode(2157), "D3DERR_DRIVERINVALIDCALL"},
    // The utility library.
    {D3DXERR_CANNOTMODIFYINDEXBUFFER, "D3DXERR_CANNOTMODIFYINDEXBUFFER"},
    {D3DXERR_INVALIDMESH, "D3DXERR_INVALIDMESH"},
    {D3DXERR_CANNOTATTRSORT, "D3DXERR_CANNOTATTRSORT"},
    {D3DXERR_SKINNINGNOTSUPPORTED, "D3DXERR_SKINNINGNOTSUPPORTED"},
    {D3DXERR_TOOMANYINFLUENCES, "D3DXERR_TOOMANYINFLUENCES"},
    {D3DXERR_INVALIDDATA, "D3DXERR_INVALIDDATA"},
    {D3DXERR_LOADEDMESHHASNODATA, "D3DXERR_LOADEDMESHHASNODATA"},
    {D3DXERR_DUPLICATENAMEDFRAGMENT, "D3DXERR_DUPLICATENAMEDFRAGMENT"},
    {D3DXERR_CANNOTREMOVELASTITEM, "D3DXERR_CANNOTREMOVELASTITEM"},
    // The application framework's own failure codes.
    {(HRESULT)0x82000001, "AppFailRuntime"},
    {(HRESULT)0x82000003, "AppFailNoUsableDevice"},
    {(HRESULT)0x82000004, "AppFailDesktopFormat"},
    {(HRESULT)0x82000005, "AppFailNoAcceleration"},
    {(HRESULT)0x82000006, "AppFailHardwareFeatures"},
    {(HRESULT)0x82000007, "AppFailWindowedRendering"},
    {(HRESULT)0x82000008, "AppFailWindowedInDesktopMode"},
    {(HRESULT)0x82000009, "AppFailFeaturesInDesktopMode"},
    {(HRESULT)0x8200000A, "AppFailObjectsLeaked"},
    {(HRESULT)0x8200000B, "AppFailMediaMissing"},
    {(HRESULT)0x8200000C, "AppFailReset"},
    {(HRESULT)0x8200000D, "AppFailNullReference"},
};

} // namespace

// Compares the full 32 bits, severity and facility included: a Win32 error is found in its
// HRESULT_FROM_WIN32 form, 0x80070002 for a file not found, and not as the bare number 2.
const char* DXGetErrorStringA(HRESULT hr) {
    for (const CodeName& entry : kCodeNames)
        if (entry.code == hr)
            return entry.name;
    return "Unknown";
}

HRESULT DXTraceA(const char* strFile, DWORD dwLine, HRESULT hr, const char* strMsg,
                 BOOL bPopMsgBox) {
    // One write for the whole line so that concurrent writers do not interleave it.
    char line[1024];
    // Null strings become "" because %s must not be given a null pointer. snprintf stops at 1023
    // characters and a terminator, so a very long path or message loses the end of the line,
    // newline included, but does not overrun the buffer.
    std::snprintf(line, sizeof line, "%s(%lu): %s (hr=%s (0x%08x))\n", strFile ? strFile : "",
                  (unsigned long)dwLine, strMsg ? strMsg : "", DXGetErrorStringA(hr), (unsigned)hr);
    OutputDebugStringA(line);
    // The box comes after the debug output, so the line is already written while the box waits for
    // the user.
    if (bPopMsgBox)
        MessageBoxA(nullptr, line, "Unexpected error encountered", MB_OK | MB_ICONERROR);
    // Handing hr back lets a caller trace and return in one expression.
    return hr;
}
