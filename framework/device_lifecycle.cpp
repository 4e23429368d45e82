// Device creation, reset and mode switches of RenderApp.
//
// Sections:
//   helpers              back-buffer description, cursor settings, status line
//   StartDevice          creation with the reference fallback
//   FillPresentParameters
//   ResetDevice
//   ApplyClientResize
//   ToggleDisplayMode
//   OpenDisplaySettings
//   ApplyWindowStyle
#include "display/display_settings_dialog.h"
#include "framework/bounded_text.h"
#include "framework/frame_timer.h"
#include "framework/render_app.h"

namespace {

// Window style while fullscreen: WS_POPUP | WS_SYSMENU | WS_VISIBLE.
constexpr DWORD kFullscreenStyle = 0x90080000u;

// Failures of a resize, toggle or settings change are shown as a failed
// reset, except running out of video memory.
HRESULT AsResetFailure(HRESULT hr) {
    return hr == D3DERR_OUTOFVIDEOMEMORY ? hr : AppFailReset;
}

const char* DeviceTypeText(D3DDEVTYPE type) {
    switch (type) {
    case D3DDEVTYPE_HAL:
        return "HAL";
    case D3DDEVTYPE_REF:
        return "REF";
    case D3DDEVTYPE_SW:
        return "SW";
    default:
        return "";
    }
}

const char* VertexProcessingText(DWORD flags, bool hal) {
    if ((flags & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (flags & D3DCREATE_PUREDEVICE)) {
        return hal ? " (pure hw vp)" : " (simulated pure hw vp)";
    }
    if (flags & D3DCREATE_HARDWARE_VERTEXPROCESSING) {
        return hal ? " (hw vp)" : " (simulated hw vp)";
    }
    if (flags & D3DCREATE_MIXED_VERTEXPROCESSING) {
        return hal ? " (mixed vp)" : " (simulated mixed vp)";
    }
    if (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) {
        return " (sw vp)";
    }
    return "";
}

} // namespace

// ---------------------------------------------------------------------------
// helpers

// backBufferDesc from back buffer 0; unchanged if the buffer cannot be had.
void RenderApp::ReadBackBufferDesc() {
    IDirect3DSurface9* pBackBuffer = nullptr;
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBackBuffer)) &&
        pBackBuffer) {
        pBackBuffer->GetDesc(&backBufferDesc);
        pBackBuffer->Release();
    }
}

// The device cursor and the cursor confinement after a creation or reset;
// results are not examined.
void RenderApp::InstallCursorSettings() {
    if (showDeviceCursor && !windowed) {
        HCURSOR cursor = (HCURSOR)GetClassLongPtrA(window, GCLP_HCURSOR);
        InstallDeviceCursor(device, cursor, true);
        device->ShowCursor(TRUE);
    }
    if (confineCursor) {
        if (!windowed) {
            RECT rcWindow;
            GetWindowRect(window, &rcWindow);
            ClipCursor(&rcWindow);
        } else {
            ClipCursor(nullptr);
        }
    }
}

// Device type, vertex processing and, for a HAL device, the adapter's
// description as far as it fits.
void RenderApp::BuildDeviceStatusLine() {
    const D3DDEVTYPE type = selection.CurrentDeviceType();
    const bool hal = type == D3DDEVTYPE_HAL;
    deviceStatusLine[0] = '\0';
    AppendBounded(deviceStatusLine, sizeof(deviceStatusLine), DeviceTypeText(type));
    AppendBounded(deviceStatusLine, sizeof(deviceStatusLine),
                  VertexProcessingText(behaviorFlags, hal));
    if (hal) {
        char szDescription[512];
        const char* description = selection.CurrentAdapter()->identifier.Description;
        CopyBounded(szDescription, sizeof(szDescription), description);
        AppendBounded(deviceStatusLine, sizeof(deviceStatusLine), ": ");
        AppendBounded(deviceStatusLine, sizeof(deviceStatusLine), szDescription);
    }
}

// The windowed position and size remembered in windowBounds.
void RenderApp::RestoreWindowedPosition() {
    SetWindowPos(window, HWND_NOTOPMOST, windowBounds.left, windowBounds.top,
                 windowBounds.right - windowBounds.left, windowBounds.bottom - windowBounds.top,
                 SWP_SHOWWINDOW);
}

// After a failed switch to fullscreen: windowed style and position again.
void RenderApp::ReturnToWindowed() {
    windowed = true;
    selection.windowed = true;
    ApplyWindowStyle();
    RestoreWindowedPosition();
}

// ---------------------------------------------------------------------------
// StartDevice

HRESULT RenderApp::StartDevice() {
    if (!d3d || !selection.CurrentCombination()) {
        return E_FAIL; // nothing to create a device from
    }

    // 1. The mode of the selection, its window style and parameters.
    DeviceKindEntry* deviceKind = selection.CurrentDeviceKind();
    windowed = selection.windowed;
    ApplyWindowStyle();
    FillPresentParameters();

    // 2. A reference device without rasterizer still gets created.
    if (deviceKind->caps.PrimitiveMiscCaps & D3DPMISCCAPS_NULLREFERENCE) {
        ReportError(AppFailNullReference, Warning);
    }

    // 3-4. The device.
    const DWORD flags = BehaviorFlagsOf(selection.CurrentVertexProcessing());
    HRESULT hr = d3d->CreateDevice(selection.CurrentAdapterOrdinal(), deviceKind->deviceType,
                                   focusWindow, flags, &presentParameters, &device);
    if (SUCCEEDED(hr)) {
        // 5. Windowed position and size.
        if (windowed) {
            RestoreWindowedPosition();
        }
        // 6-8. What the application reads of the device.
        device->GetDeviceCaps(&deviceCaps);
        behaviorFlags = flags;
        BuildDeviceStatusLine();
        ReadBackBufferDesc();
        // 9-10. Cursor.
        InstallCursorSettings();

        // 11. The application's resources; a failed create hook is followed
        // at once by its release hook.
        hr = CreateDeviceResources();
        if (FAILED(hr)) {
            DestroyDeviceResources();
        } else {
            deviceResourcesReady = true;
            hr = CreateVolatileResources();
            if (FAILED(hr)) {
                ReleaseVolatileResources();
            } else {
                volatileResourcesReady = true;
                return S_OK;
            }
        }
        // 12. Release whatever is still owed and the device.
        DestroyDevice();
    } else {
        device = nullptr;
    }

    // 13. A failed hardware device falls back to a windowed reference device,
    // except when media files are missing.
    if (hr != AppFailMediaMissing && hr != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) &&
        deviceKind->deviceType == D3DDEVTYPE_HAL && PickWindowedSettings(false, true)) {
        windowed = true;
        ApplyWindowStyle();
        RestoreWindowedPosition();
        ReportError(hr, ReferenceFallback);
        return StartDevice();
    }
    return hr;
}

// ---------------------------------------------------------------------------
// FillPresentParameters

void RenderApp::FillPresentParameters() {
    D3DPRESENT_PARAMETERS& pp = presentParameters;
    if (selection.windowed) {
        pp.BackBufferWidth = (UINT)(clientRect.right - clientRect.left);
        pp.BackBufferHeight = (UINT)(clientRect.bottom - clientRect.top);
    } else {
        const D3DDISPLAYMODE mode = selection.CurrentDisplayMode();
        pp.BackBufferWidth = mode.Width;
        pp.BackBufferHeight = mode.Height;
    }
    pp.BackBufferFormat = selection.CurrentCombination()->backBufferFormat;
    pp.BackBufferCount = 1;
    pp.MultiSampleType = selection.CurrentMultisampleType();
    pp.MultiSampleQuality = selection.CurrentMultisampleQuality();
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = selection.windowed ? TRUE : FALSE;
    pp.EnableAutoDepthStencil = enumeration.needDepthBuffer ? TRUE : FALSE;
    if (enumeration.needDepthBuffer) {
        pp.AutoDepthStencilFormat = selection.CurrentDepthStencilFormat();
        pp.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    } else {
        pp.Flags = 0;
    }
    pp.FullScreen_RefreshRateInHz =
        selection.windowed ? 0 : selection.fullscreenChoice.displayMode.RefreshRate;
    pp.PresentationInterval = selection.CurrentPresentInterval();
}

// ---------------------------------------------------------------------------
// ResetDevice

HRESULT RenderApp::ResetDevice() {
    if (volatileResourcesReady) {
        volatileResourcesReady = false;
        ReleaseVolatileResources();
    }
    HRESULT hr = device->Reset(&presentParameters);
    if (FAILED(hr)) {
        return hr; // each caller decides how this is reported
    }
    ReadBackBufferDesc();
    InstallCursorSettings();

    hr = CreateVolatileResources();
    if (FAILED(hr)) {
        ReleaseVolatileResources();
        return hr;
    }
    volatileResourcesReady = true;

    // A stopped scene still gets one update with no elapsed time.
    if (!frameMoving) {
        singleStep = true;
        FrameTimer(TimerCommand::Start);
        FrameTimer(TimerCommand::Stop);
    }
    return S_OK;
}

// ---------------------------------------------------------------------------
// ApplyClientResize

HRESULT RenderApp::ApplyClientResize() {
    const RECT oldClientRect = clientRect;
    if (ignoreResize) {
        return S_OK;
    }
    GetWindowRect(window, &windowBounds);
    GetClientRect(window, &clientRect);
    if (oldClientRect.right - oldClientRect.left == clientRect.right - clientRect.left &&
        oldClientRect.bottom - oldClientRect.top == clientRect.bottom - clientRect.top) {
        return S_OK;
    }

    SetPaused(true);
    presentParameters.BackBufferWidth = (UINT)(clientRect.right - clientRect.left);
    presentParameters.BackBufferHeight = (UINT)(clientRect.bottom - clientRect.top);
    HRESULT hr = S_OK;
    if (device) {
        hr = ResetDevice();
        if (FAILED(hr)) {
            hr = ReportError(AsResetFailure(hr), Fatal);
        }
    }
    SetPaused(false);
    return hr;
}

// ---------------------------------------------------------------------------
// ToggleDisplayMode

HRESULT RenderApp::ToggleDisplayMode() {
    // Without settings for the other mode there is nothing to switch to.
    const DeviceChoice& target =
        selection.windowed ? selection.fullscreenChoice : selection.windowedChoice;
    if (!target.combination) {
        return S_OK;
    }

    // 1. The current adapter and device type.
    const UINT oldOrdinal = selection.CurrentAdapterOrdinal();
    const D3DDEVTYPE oldType = selection.CurrentDeviceType();

    // 2-3. Flip the mode.
    SetPaused(true);
    ignoreResize = true;
    windowed = !windowed;
    selection.windowed = windowed;
    ApplyWindowStyle();

    // 4. Same adapter and device type: reset; otherwise a new device.
    HRESULT hr;
    if (selection.CurrentAdapterOrdinal() == oldOrdinal &&
        selection.CurrentDeviceType() == oldType) {
        FillPresentParameters();
        hr = device ? ResetDevice() : E_FAIL;
    } else {
        DestroyDevice();
        hr = StartDevice();
    }

    // 5. Success.
    if (SUCCEEDED(hr)) {
        ignoreResize = false;
        if (windowed) {
            RestoreWindowedPosition();
        }
        SetPaused(false);
        return S_OK;
    }

    // 6. Failure: back to windowed if the switch went to fullscreen; the
    // fatal report closes the program, so the pause stays.
    hr = AsResetFailure(hr);
    ignoreResize = false;
    if (!windowed) {
        ReturnToWindowed();
    }
    return ReportError(hr, Fatal);
}

// ---------------------------------------------------------------------------
// OpenDisplaySettings

HRESULT RenderApp::OpenDisplaySettings() {
    // 1. The dialog runs over a windowed program.
    if (!windowed) {
        if (FAILED(ToggleDisplayMode())) {
            ReportError(AppFailReset, Fatal);
            return E_FAIL;
        }
    }

    // 2. The dialog edits a copy; anything but OK changes nothing.
    DisplaySettingsDialog settingsDialog(&enumeration, selection);
    if (settingsDialog.ShowModal(window) != IDOK) {
        return S_OK;
    }

    // 3-4. The new settings and a new device.
    settingsDialog.TakeSelection(selection);
    windowed = selection.windowed;
    const bool newWindowed = selection.windowed;
    DestroyDevice();
    HRESULT hr = StartDevice();

    // 5. Failure.
    if (FAILED(hr)) {
        hr = AsResetFailure(hr);
        if (!newWindowed) {
            ReturnToWindowed();
        }
        return ReportError(hr, Fatal);
    }

    // 6. A stopped scene still gets one update with no elapsed time.
    if (!frameMoving) {
        singleStep = true;
        FrameTimer(TimerCommand::Start);
        FrameTimer(TimerCommand::Stop);
    }
    return S_OK;
}

// ---------------------------------------------------------------------------
// ApplyWindowStyle

HRESULT RenderApp::ApplyWindowStyle() {
    if (windowed) {
        SetWindowLongA(window, GWL_STYLE, (LONG)windowedStyle);
        if (hiddenMenu) {
            SetMenu(window, hiddenMenu);
            hiddenMenu = nullptr;
        }
    } else {
        SetWindowLongA(window, GWL_STYLE, (LONG)kFullscreenStyle);
        if (!hiddenMenu) {
            hiddenMenu = GetMenu(window);
            SetMenu(window, nullptr);
        }
    }
    return S_OK;
}
