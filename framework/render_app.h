// `RenderApp`: the framework's base application object.
//
// It owns the main window, the runtime object, the device, the display
// enumeration and the device settings in use, and drives the application's
// hooks through the device's life:
//
//   Create       runtime, enumeration, window, initial settings, timer,
//                InitSceneOnce, StartDevice (CreateDeviceResources, then
//                CreateVolatileResources), unpause
//   Run          the message loop; one StepFrame per idle pass while active
//   StepFrame    lost-device check, timer, AdvanceFrame, DrawFrame,
//                RefreshStatusLines, Present
//   WM_CLOSE     DestroyDevice (ReleaseVolatileResources,
//                DestroyDeviceResources), runtime released, ShutdownScene,
//                menu and window destroyed, WM_QUIT
//
// A release hook is called only while it is owed (`volatileResourcesReady`,
// `deviceResourcesReady`), and a failed create hook is followed at once by its
// release hook. Every failure the user sees goes through `ReportError`; after
// the first fatal report every later report is silent.
//
// Implementation files:
//   render_app.cpp       construction, Create, Run, StepFrame, SetPaused,
//                        DestroyDevice, the two static adapters
//   device_lifecycle.cpp StartDevice, FillPresentParameters, ResetDevice,
//                        ApplyClientResize, ToggleDisplayMode,
//                        OpenDisplaySettings, ApplyWindowStyle
//   device_cursor.cpp    InstallDeviceCursor
//   window_messages.cpp  HandleWindowMessage and the close sequence
//   status_lines.cpp     RefreshStatusLines
//   report_error.cpp     ReportError and the message texts
#pragma once

#include "display/app_failure_codes.h"
#include "display/device_selection.h"
#include "display/display_enumeration.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win/windows.h"

// How `ReportError` presents a failure. Any other value behaves as Warning.
enum ReportKind : int32_t {
    Warning = 0,           // warning icon, nothing else
    Fatal = 1,             // error icon, exit note; closes the main window
    ReferenceFallback = 2, // warning icon, note about the reference rasterizer
};

// Resource and command numbers of the main window.
constexpr WORD kIconResource = 101;
constexpr WORD kAcceleratorResource = 113;
constexpr WORD kMenuResource = 141;
constexpr WORD kCommandDisplaySettings = 40002;
constexpr WORD kCommandToggleDisplayMode = 40003;
constexpr WORD kCommandExit = 40006;

// Length of the two status lines, terminator included.
constexpr int kStatusLineLength = 90;

class RenderApp {
public:
    // Leaves the object paused (pauseDepth 1) and makes it `activeApp`.
    RenderApp();

    // The virtual table, in this order.
    virtual HRESULT ApplyWindowStyle();
    virtual void RefreshStatusLines();
    virtual HRESULT AcceptDeviceCaps(const D3DCAPS9& caps, DWORD behaviorFlags,
                                     D3DFORMAT backBufferFormat);
    virtual HRESULT InitSceneOnce();
    virtual HRESULT CreateDeviceResources();
    virtual HRESULT CreateVolatileResources();
    virtual HRESULT AdvanceFrame();
    virtual HRESULT DrawFrame();
    virtual HRESULT ReleaseVolatileResources();
    virtual HRESULT DestroyDeviceResources();
    virtual HRESULT ShutdownScene();
    virtual HRESULT Create(HINSTANCE instance);
    virtual int Run();
    virtual LRESULT HandleWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void SetPaused(bool pause);
    // Destroys the enumeration; releases nothing else.
    virtual ~RenderApp();

    RenderApp(const RenderApp&) = delete;
    RenderApp& operator=(const RenderApp&) = delete;

    // One frame; a failure makes Run close the window.
    HRESULT StepFrame();
    // Release hooks owed, then the device; a leaked device is reported fatal.
    void DestroyDevice();

    // Device creation, reset and mode switches.
    HRESULT StartDevice();
    void FillPresentParameters();
    HRESULT ResetDevice();
    HRESULT ApplyClientResize();
    HRESULT ToggleDisplayMode();
    HRESULT OpenDisplaySettings();

    // The initial selection over this object's enumeration and runtime.
    bool PickWindowedSettings(bool requireHAL, bool requireREF);
    bool PickFullscreenSettings(bool requireHAL, bool requireREF);
    HRESULT ChooseInitialSettings();

    // Shows the message for `code` (silently returns after the first fatal
    // report) and returns `code` unchanged.
    HRESULT ReportError(HRESULT code, ReportKind kind);

    // The window procedure of the main window class: HandleWindowMessage of
    // `activeApp`.
    static LRESULT CALLBACK WindowProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The enumeration's capability test: AcceptDeviceCaps of `activeApp` with
    // the behaviour flags of the vertex-processing type.
    static bool DeviceCapsCallback(const D3DCAPS9* caps, VertexProcessingType vertexProcessing,
                                   D3DFORMAT backBufferFormat);

    // Fields, in declaration order.
    DisplayEnumeration enumeration;
    DeviceSelection selection;
    bool windowed;
    bool active;
    bool deviceLost;
    bool minimized;
    bool maximized;
    bool ignoreResize;
    bool deviceResourcesReady;
    bool volatileResourcesReady;
    bool frameMoving;
    bool singleStep;
    D3DPRESENT_PARAMETERS presentParameters;
    HWND window;
    HWND focusWindow;
    HMENU hiddenMenu;
    IDirect3D9* d3d;
    IDirect3DDevice9* device;
    D3DCAPS9 deviceCaps;
    D3DSURFACE_DESC backBufferDesc;
    DWORD behaviorFlags;
    DWORD windowedStyle;
    RECT windowBounds;
    RECT clientRect;
    float appTime;
    float elapsedTime;
    float framesPerSecond;
    char deviceStatusLine[kStatusLineLength];
    char frameStatusLine[kStatusLineLength];
    const char* windowTitle;
    UINT clientWidth;
    UINT clientHeight;
    bool showDeviceCursor;
    bool confineCursor;
    bool startFullscreen;

private:
    void ReadBackBufferDesc();
    void InstallCursorSettings();
    void BuildDeviceStatusLine();
    void RestoreWindowedPosition();
    void ReturnToWindowed();
    void RunCloseSequence(HWND hWnd);

    // Set while the close sequence runs, so that a WM_CLOSE sent from inside
    // it (a fatal report of a leaked device) does not run it a second time.
    bool closing = false;
    // Set while Run waits in GetMessageA for a message (the program is
    // paused), so that ending the last pause can wake it.
    bool waitingForMessage = false;
};

// The one application object; set by each RenderApp constructor.
extern RenderApp* activeApp;
// Open pauses; only SetPaused changes it.
extern int32_t pauseDepth;
// Set by the first fatal report and never cleared.
extern bool fatalErrorReported;

// Behaviour flags for device creation from a vertex-processing type
// (0 for a value outside the enumeration).
DWORD BehaviorFlagsOf(VertexProcessingType type);

// Makes `cursor` the device's cursor image, optionally with a small
// watermark in its top left corner. S_OK or a failure code.
HRESULT InstallDeviceCursor(IDirect3DDevice9* device, HCURSOR cursor, bool watermark);

// Test seam: puts the process-wide state of the framework (pause depth,
// fatal-report flag, frame statistics) back to its start-up values.
void ResetFrameworkStateForTesting();
