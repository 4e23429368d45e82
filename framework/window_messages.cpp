// The base window handler of RenderApp: pausing around sizing, menus and
// minimising, the redraw of a paused windowed device, fullscreen without
// window-frame interaction, the device cursor, the three commands and the
// close sequence.
#include "framework/render_app.h"

namespace {

bool IsSwallowedFullscreenCommand(WPARAM command) {
    return command == SC_MOVE || command == SC_SIZE || command == SC_MAXIMIZE ||
           command == SC_KEYMENU || command == SC_MONITORPOWER;
}

} // namespace

LRESULT RenderApp::HandleWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        // A paused windowed program keeps its last frame on screen.
        if (device && !active && windowed && deviceResourcesReady && volatileResourcesReady) {
            DrawFrame();
            device->Present(nullptr, nullptr, nullptr, nullptr);
        }
        break;

    case WM_GETMINMAXINFO:
        ((MINMAXINFO*)lParam)->ptMinTrackSize.x = 100;
        ((MINMAXINFO*)lParam)->ptMinTrackSize.y = 100;
        break;

    case WM_SIZE:
        if (windowed && window) {
            windowedStyle = (DWORD)GetWindowLongA(window, GWL_STYLE);
        }
        if (wParam == SIZE_MINIMIZED) {
            if (confineCursor && !windowed) {
                ClipCursor(nullptr);
            }
            SetPaused(true);
            minimized = true;
            maximized = false;
        } else if (wParam == SIZE_MAXIMIZED) {
            if (minimized) {
                SetPaused(false);
            }
            minimized = false;
            maximized = true;
            ApplyClientResize();
        } else if (wParam == SIZE_RESTORED) {
            // A resize by dragging the frame is handled at WM_EXITSIZEMOVE.
            if (maximized) {
                maximized = false;
                ApplyClientResize();
            } else if (minimized) {
                SetPaused(false);
                minimized = false;
                ApplyClientResize();
            }
        }
        break;

    case WM_ENTERSIZEMOVE:
        SetPaused(true);
        break;

    case WM_EXITSIZEMOVE:
        SetPaused(false);
        ApplyClientResize();
        break;

    case WM_ENTERMENULOOP:
        SetPaused(true);
        break;

    case WM_EXITMENULOOP:
        SetPaused(false);
        break;

    case WM_SETCURSOR:
        if (active && !windowed) {
            SetCursor(nullptr);
            if (showDeviceCursor && device) {
                device->ShowCursor(TRUE);
            }
            return TRUE;
        }
        break;

    case WM_MOUSEMOVE:
        if (active && device) {
            POINT ptCursor;
            GetCursorPos(&ptCursor);
            if (!windowed) {
                ScreenToClient(window, &ptCursor);
            }
            device->SetCursorPosition(ptCursor.x, ptCursor.y, 0);
        }
        break;

    case WM_NCHITTEST:
        // Fullscreen: the whole window is client area.
        if (!windowed) {
            return HTCLIENT;
        }
        break;

    case WM_POWERBROADCAST:
        if (wParam == PBT_APMQUERYSUSPEND || wParam == PBT_APMRESUMESUSPEND) {
            return TRUE;
        }
        break;

    case WM_SYSCOMMAND:
        // Fullscreen: no moving, sizing, maximising, system menu or monitor
        // power saving.
        if (!windowed && IsSwallowedFullscreenCommand(wParam)) {
            return 1;
        }
        break;

    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kCommandDisplaySettings:
            SetPaused(true);
            OpenDisplaySettings();
            SetPaused(false);
            return 0;
        case kCommandToggleDisplayMode:
            SetPaused(true);
            if (FAILED(ToggleDisplayMode())) {
                ReportError(AppFailReset, Fatal);
            }
            SetPaused(false);
            return 0;
        case kCommandExit:
            SendMessageA(hWnd, WM_CLOSE, 0, 0);
            return 0;
        default:
            break;
        }
        break;

    case WM_CLOSE:
        RunCloseSequence(hWnd);
        return 0;

    default:
        break;
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

// Device, runtime and scene released, menu and window destroyed, WM_QUIT
// posted. Runs once: a WM_CLOSE that arrives while it runs (the fatal report
// of a leaked device sends one) or after it finds nothing left to do.
void RenderApp::RunCloseSequence(HWND hWnd) {
    if (closing) {
        return;
    }
    closing = true;

    DestroyDevice();
    if (d3d) {
        d3d->Release();
        d3d = nullptr;
    }
    ShutdownScene();
    if (HMENU menu = GetMenu(hWnd)) {
        DestroyMenu(menu);
    }
    // A menu taken off the window for fullscreen is destroyed as well.
    if (hiddenMenu) {
        DestroyMenu(hiddenMenu);
        hiddenMenu = nullptr;
    }
    DestroyWindow(hWnd);
    PostQuitMessage(0);
    window = nullptr;
}
