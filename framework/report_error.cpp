// ReportError: the message of a failure code in a message box; a fatal
// report closes the main window and silences every later report.
#include "framework/bounded_text.h"
#include "framework/render_app.h"

// Turns a failure code into a message box and, for a fatal report, into the shutdown of the
// program. ReportError looks the code up in a fixed table, adds a suffix chosen by the report
// kind, shows the text and hands the code back, so a caller can report and return in one
// statement. The flag below is shared by all reports of the process. When a main window exists, a
// fatal report closes it from inside the call, so the caller must not count on the device, the
// runtime or the window afterwards.
bool fatalErrorReported = false;

namespace {

// Room for the longest table text, about 230 characters, plus the longer suffix, about 130. Check
// the sum again when a text grows.
constexpr size_t kMessageLength = 512;

struct CodeMessage {
    HRESULT code;
    const char* text;
};

constexpr char kMediaMissingText[] = "Could not load required media.";

// Searched from the top, so the first of two entries with the same code would win. Two codes share
// the media text: the framework's own and the Win32 file-not-found error wrapped as an HRESULT
// (0x80070002).
constexpr CodeMessage kMessages[] = {
    {AppFailRuntime, "Could not initialize Direct3D. You may\nwant to check that the latest "
                     "version of\nDirectX is correctly installed on your\nsystem.  Also make "
                     "sure that this program\nwas compiled with header files that match\nthe "
                     "installed DirectX DLLs."},
    {AppFailNoUsableDevice, "Could not find any compatible Direct3D\ndevices."},
    {AppFailDesktopFormat, "This sample cannot run in a desktop\nwindow with the current display "
                           "settings.\nPlease change your desktop settings to a\n16- or 32-bit "
                           "display mode and re-run this\nsample."},
    {AppFailNoAcceleration, "No hardware-accelerated Direct3D devices\nwere found."},
    {AppFailHardwareFeatures, "This sample requires functionality that is\nnot available on your "
                              "Direct3D hardware\naccelerator."},
    {AppFailWindowedRendering, "Your Direct3D hardware accelerator cannot\nrender into a "
                               "window.\nPress F2 while the app is running to see a\nlist of "
                               "available devices and modes."},
    {AppFailWindowedInDesktopMode, "Your Direct3D hardware accelerator cannot\nrender into a "
                                   "window with the current\ndesktop display settings.\nPress F2 "
                                   "while the app is running to see a\nlist of available devices "
                                   "and modes."},
    {AppFailFeaturesInDesktopMode, "This sample requires functionality that is\nnot available on "
                                   "your Direct3D hardware\naccelerator with the current desktop "
                                   "display\nsettings.\nPress F2 while the app is running to see "
                                   "a\nlist of available devices and modes."},
    {AppFailObjectsLeaked, "A D3D object has a non-zero reference\ncount (meaning things were not "
                           "properly\ncleaned up)."},
    {AppFailMediaMissing, kMediaMissingText},
    {AppFailReset, "Could not reset the Direct3D device."},
    {AppFailNullReference, "Warning: Nothing will be rendered.\nThe reference rendering device "
                           "was selected, but your\ncomputer only has a reduced-functionality "
                           "reference device\ninstalled.  Install the DirectX SDK to get the "
                           "full\nreference device.\n"},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), kMediaMissingText},
    {E_OUTOFMEMORY, "Not enough memory."},
    {D3DERR_OUTOFVIDEOMEMORY, "Not enough video memory."},
};

constexpr char kGenericText[] =
    "Generic application error. Enable\ndebug output for detailed information.";
constexpr char kFatalText[] = "\n\nThis sample will now exit.";
constexpr char kReferenceFallbackText[] =
    "\n\nSwitching to the reference rasterizer,\na software device that implements the "
    "entire\nDirect3D feature set, but runs very slowly.";

const char* MessageOf(HRESULT code) {
    for (const CodeMessage& entry : kMessages) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    // A code without an entry still yields text, so the result is never null and can be appended
    // unchecked.
    return kGenericText;
}

} // namespace

HRESULT RenderApp::ReportError(HRESULT code, ReportKind kind) {
    // Ends nested reports: when the close sequence started by a fatal report finds a leaked
    // device, that second report returns here without a box.
    if (fatalErrorReported) {
        return code;
    }

    char strMsg[kMessageLength] = "";
    AppendBounded(strMsg, kMessageLength, MessageOf(code));

    if (kind == Fatal) {
        // Set before the box opens, because MessageBoxA runs its own message loop. The box has no
        // owner, so the main window can still receive messages, and a failure reported from one of
        // them must stay silent.
        fatalErrorReported = true;
        AppendBounded(strMsg, kMessageLength, kFatalText);
        MessageBoxA(nullptr, strMsg, windowTitle, MB_ICONERROR);
        // The close sequence runs before the report returns.
        if (window) {
            SendMessageA(window, WM_CLOSE, 0, 0);
        }
    } else if (kind == ReferenceFallback) {
        AppendBounded(strMsg, kMessageLength, kReferenceFallbackText);
        MessageBoxA(nullptr, strMsg, windowTitle, MB_ICONWARNING);
    } else {
        MessageBoxA(nullptr, strMsg, windowTitle, MB_ICONWARNING);
    }
    return code;
}
