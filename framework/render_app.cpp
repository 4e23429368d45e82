// RenderApp: construction, the hook defaults, the two static adapters,
// Create, Run, StepFrame, SetPaused and DestroyDevice.
//
// Sections:
//   process-wide state
//   construction and hook defaults
//   static adapters     WindowProcedure, DeviceCapsCallback
//   Create              the ten start-up steps
//   Run                 the message loop
//   StepFrame           one frame
//   SetPaused, DestroyDevice
//   initial selection   the three members over this object's state
#include "framework/render_app.h"

#include "display/initial_selection.h"
#include "framework/frame_timer.h"

#include <cstring>

// ---------------------------------------------------------------------------
// process-wide state

RenderApp* activeApp = nullptr;
int32_t pauseDepth = 0;

namespace {
constexpr char kWindowClassName[] = "D3D Window";
} // namespace

// ---------------------------------------------------------------------------
// construction and hook defaults

RenderApp::RenderApp()
    : enumeration(), selection(), windowed(true), active(false), deviceLost(false),
      minimized(false), maximized(false), ignoreResize(false), deviceResourcesReady(false),
      volatileResourcesReady(false), frameMoving(true), singleStep(false), presentParameters(),
      window(nullptr), focusWindow(nullptr), hiddenMenu(nullptr), d3d(nullptr), device(nullptr),
      deviceCaps(), backBufferDesc(), behaviorFlags(0), windowedStyle(0), windowBounds(),
      clientRect(), appTime(0.0f), elapsedTime(0.0f), framesPerSecond(0.0f), deviceStatusLine(),
      frameStatusLine(), windowTitle("D3D9 Application"), clientWidth(400), clientHeight(300),
      showDeviceCursor(false), confineCursor(false), startFullscreen(false) {
    activeApp = this;
    // Constructed paused: pauseDepth becomes 1 and `active` stays false.
    // Called directly: no derived override exists yet.
    RenderApp::SetPaused(true);
    confineCursor = false;
}

// The enumeration is destroyed with the object; the window, the runtime and
// the device were released by the close sequence.
RenderApp::~RenderApp() {
    if (activeApp == this) {
        activeApp = nullptr;
    }
}

HRESULT RenderApp::AcceptDeviceCaps(const D3DCAPS9& caps, DWORD flags, D3DFORMAT backBufferFormat) {
    (void)caps;
    (void)flags;
    (void)backBufferFormat;
    return S_OK;
}
HRESULT RenderApp::InitSceneOnce() {
    return S_OK;
}
HRESULT RenderApp::CreateDeviceResources() {
    return S_OK;
}
HRESULT RenderApp::CreateVolatileResources() {
    return S_OK;
}
HRESULT RenderApp::AdvanceFrame() {
    return S_OK;
}
HRESULT RenderApp::DrawFrame() {
    return S_OK;
}
HRESULT RenderApp::ReleaseVolatileResources() {
    return S_OK;
}
HRESULT RenderApp::DestroyDeviceResources() {
    return S_OK;
}
HRESULT RenderApp::ShutdownScene() {
    return S_OK;
}

// ---------------------------------------------------------------------------
// static adapters

LRESULT CALLBACK RenderApp::WindowProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive when no application object exists (after it was
    // destroyed) get the default handling.
    if (!activeApp) {
        return DefWindowProcA(hWnd, message, wParam, lParam);
    }
    return activeApp->HandleWindowMessage(hWnd, message, wParam, lParam);
}

DWORD BehaviorFlagsOf(VertexProcessingType type) {
    switch (type) {
    case SOFTWARE_VP:
        return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    case MIXED_VP:
        return D3DCREATE_MIXED_VERTEXPROCESSING;
    case HARDWARE_VP:
        return D3DCREATE_HARDWARE_VERTEXPROCESSING;
    case PURE_HARDWARE_VP:
        return D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
    default:
        return 0;
    }
}

bool RenderApp::DeviceCapsCallback(const D3DCAPS9* caps, VertexProcessingType vertexProcessing,
                                   D3DFORMAT backBufferFormat) {
    if (!activeApp || !caps) {
        return false;
    }
    return SUCCEEDED(
        activeApp->AcceptDeviceCaps(*caps, BehaviorFlagsOf(vertexProcessing), backBufferFormat));
}

// ---------------------------------------------------------------------------
// Create

HRESULT RenderApp::Create(HINSTANCE instance) {
    // 1. The runtime object.
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) {
        return ReportError(AppFailRuntime, Fatal);
    }

    // On every later failure the runtime object is released before the
    // report; the fatal report closes the window, if there is one.
    auto fail = [this](HRESULT hr) {
        if (d3d) {
            d3d->Release();
            d3d = nullptr;
        }
        return ReportError(hr, Fatal);
    };

    // 2. The enumeration, filtered by the application's capability test.
    enumeration.AttachDirect3D(d3d);
    enumeration.acceptDevice = DeviceCapsCallback;
    HRESULT hr = enumeration.Populate();
    if (FAILED(hr)) {
        return fail(hr);
    }

    // 3. The window.
    if (!window) {
        WNDCLASSA wndClass = {};
        wndClass.style = 0;
        wndClass.lpfnWndProc = WindowProcedure;
        wndClass.cbClsExtra = 0;
        wndClass.cbWndExtra = 0;
        wndClass.hInstance = instance;
        wndClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kIconResource));
        wndClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wndClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        wndClass.lpszMenuName = nullptr;
        wndClass.lpszClassName = kWindowClassName;
        RegisterClassA(&wndClass);

        windowedStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
        RECT rc = {0, 0, (LONG)clientWidth, (LONG)clientHeight};
        AdjustWindowRect(&rc, windowedStyle, TRUE);
        window = CreateWindowExA(0, kWindowClassName, windowTitle, windowedStyle, CW_USEDEFAULT,
                                 CW_USEDEFAULT, rc.right - rc.left, rc.bottom - rc.top, nullptr,
                                 LoadMenuA(instance, MAKEINTRESOURCEA(kMenuResource)), instance,
                                 nullptr);
        // Without a window nothing below can work.
        if (!window) {
            return fail(E_FAIL);
        }
    }

    // 4. The focus window for device creation.
    if (!focusWindow) {
        focusWindow = window;
    }

    // 5. The window's actual style and rectangles.
    windowedStyle = (DWORD)GetWindowLongA(window, GWL_STYLE);
    GetWindowRect(window, &windowBounds);
    GetClientRect(window, &clientRect);

    // 6. The initial device settings.
    hr = ChooseInitialSettings();
    if (FAILED(hr)) {
        return fail(hr);
    }

    // 7. Application time counts from here.
    FrameTimer(TimerCommand::Start);

    // 8. The application's one-time scene set-up.
    hr = InitSceneOnce();
    if (FAILED(hr)) {
        return fail(hr);
    }

    // 9. The device and its resources.
    hr = StartDevice();
    if (FAILED(hr)) {
        return fail(hr);
    }

    // 10. Running.
    SetPaused(false);
    return S_OK;
}

// ---------------------------------------------------------------------------
// Run

int RenderApp::Run() {
    HACCEL accelerators = LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(kAcceleratorResource));

    MSG msg = {};
    msg.message = WM_NULL;
    PeekMessageA(&msg, nullptr, 0U, 0U, PM_NOREMOVE);

    while (msg.message != WM_QUIT) {
        // While active never wait: an idle pass renders a frame. While
        // paused, block until a message arrives.
        BOOL gotMessage;
        if (active) {
            gotMessage = PeekMessageA(&msg, nullptr, 0U, 0U, PM_REMOVE);
        } else {
            waitingForMessage = true;
            gotMessage = GetMessageA(&msg, nullptr, 0U, 0U);
            waitingForMessage = false;
        }
        if (gotMessage) {
            if (!(accelerators && window && TranslateAcceleratorA(window, accelerators, &msg))) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        } else {
            if (deviceLost) {
                Sleep(100);
            }
            if (active && FAILED(StepFrame())) {
                SendMessageA(window, WM_CLOSE, 0, 0);
            }
        }
    }

    if (accelerators) {
        DestroyAcceleratorTable(accelerators);
    }
    return (int)msg.wParam;
}

// ---------------------------------------------------------------------------
// StepFrame

HRESULT RenderApp::StepFrame() {
    // Without a device (a failed re-creation) there is nothing to step; the
    // failure makes Run close the window.
    if (!device) {
        return E_FAIL;
    }

    // 1. A lost device: wait, or reset when the runtime allows it.
    if (deviceLost) {
        HRESULT hr = device->TestCooperativeLevel();
        if (hr == D3DERR_DEVICELOST) {
            return S_OK;
        }
        if (hr == D3DERR_DEVICENOTRESET) {
            if (windowed) {
                // The desktop may have changed while the device was lost. A
                // mode the runtime cannot report keeps the stored one.
                D3DDISPLAYMODE desktop = {};
                if (SUCCEEDED(
                        d3d->GetAdapterDisplayMode(selection.CurrentAdapterOrdinal(), &desktop))) {
                    selection.windowedChoice.displayMode = desktop;
                }
                presentParameters.BackBufferFormat = selection.windowedChoice.displayMode.Format;
            }
            return ResetDevice();
        }
        if (FAILED(hr)) {
            return hr;
        }
        deviceLost = false;
    }

    // 2. The timer.
    const float t = FrameTimer(TimerCommand::AppTime);
    const float dt = FrameTimer(TimerCommand::ElapsedTime);

    // 3. No time has passed: nothing to update, draw or present.
    if (dt == 0.0f && frameMoving) {
        return S_OK;
    }

    // 4. Update.
    if (frameMoving || singleStep) {
        appTime = t;
        elapsedTime = dt;
        HRESULT hr = AdvanceFrame();
        if (FAILED(hr)) {
            return hr;
        }
        singleStep = false;
    }

    // 5. Draw.
    HRESULT hr = DrawFrame();
    if (FAILED(hr)) {
        return hr;
    }

    // 6. Status lines.
    RefreshStatusLines();

    // 7. Present; only a lost device matters here.
    if (device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST) {
        deviceLost = true;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------
// SetPaused, DestroyDevice

void RenderApp::SetPaused(bool pause) {
    pauseDepth += pause ? 1 : -1;
    active = (pauseDepth == 0);
    if (pause && pauseDepth == 1 && frameMoving) {
        FrameTimer(TimerCommand::Stop);
    }
    if (pauseDepth == 0 && frameMoving) {
        FrameTimer(TimerCommand::Start);
    }
    // The messages that end a pause (the end of a size/move loop above all,
    // which also resets the device) can be delivered from inside the loop's
    // wait for the next message, and nothing queued ends that wait: the loop
    // would draw nothing until the next input. A thread message wakes it, so
    // that its next pass steps a frame.
    if (active && waitingForMessage) {
        PostMessageA(nullptr, WM_NULL, 0, 0);
    }
}

void RenderApp::DestroyDevice() {
    if (!device) {
        return;
    }
    if (volatileResourcesReady) {
        volatileResourcesReady = false;
        ReleaseVolatileResources();
    }
    if (deviceResourcesReady) {
        deviceResourcesReady = false;
        DestroyDeviceResources();
    }
    // The field is cleared before the release is judged: the fatal report of
    // a leak closes the window, and the close sequence that runs from inside
    // the report must not release this device again.
    IDirect3DDevice9* released = device;
    device = nullptr;
    if (released->Release() > 0) {
        ReportError(AppFailObjectsLeaked, Fatal);
    }
}

// ---------------------------------------------------------------------------
// initial selection

bool RenderApp::PickWindowedSettings(bool requireHAL, bool requireREF) {
    return ::PickWindowedSettings(enumeration, d3d, selection, requireHAL, requireREF);
}

bool RenderApp::PickFullscreenSettings(bool requireHAL, bool requireREF) {
    return ::PickFullscreenSettings(enumeration, d3d, selection, requireHAL, requireREF);
}

HRESULT RenderApp::ChooseInitialSettings() {
    return ::ChooseInitialSettings(enumeration, d3d, selection, startFullscreen);
}

// ---------------------------------------------------------------------------
// test seam

void ResetStatusLineStatisticsForTesting();

void ResetFrameworkStateForTesting() {
    pauseDepth = 0;
    fatalErrorReported = false;
    ResetStatusLineStatisticsForTesting();
}
