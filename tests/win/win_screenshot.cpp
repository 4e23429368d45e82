// Screenshots of the main window with its File menu open and of dialog 144,
// for a person to look at: run by screenshot.sh under a virtual X server.
//   win_screenshot <output folder>
// Writes main_menu.png, dialog_144.png and fullscreen.png into the folder.
#include "platform/win/display_services.h"
#include "platform/win/internal/window_impl.h"
#include "platform/win/windows.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Set at the top of main, before the first snap uses it.
std::string outDir;

// Captures the root window, so the picture shows the whole virtual screen. std::system blocks
// until the tool is done and no messages are handled meanwhile, so callers let the window paint
// first. A failure is printed and the run goes on.
void snap(const char* name) {
    std::string cmd = "/usr/bin/import -window root '" + outDir + "/" + name + "'";
    if (std::system(cmd.c_str()) != 0)
        std::printf("screenshot %s failed\n", name);
}

// Runs the message loop for a while.
void pump(UINT ms) {
    // Without a window the system picks the timer id and returns it. The loop therefore recognises
    // its own timer by the null window together with that id, and timers of other windows are
    // dispatched as usual.
    UINT_PTR t = SetTimer(nullptr, 0, ms, nullptr);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0)) {
        if (m.message == WM_TIMER && m.hwnd == nullptr && m.wParam == t)
            break;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    // The timer is periodic and would go on posting messages into later loops.
    KillTimer(nullptr, t);
}

LRESULT CALLBACK MainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT) {
        // A presented frame in the top half, text drawn into the rest.
        std::vector<uint32_t> frame(512 * 200);
        // Red is x / 2, from 0 to 255 over the 512 columns, and green is y + 40, from 40 to 239
        // over the 200 rows, so neither spills into its neighbour's bits.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 512; ++x)
                frame[(size_t)y * 512 + x] = (uint32_t)((x / 2) << 16 | (y + 40) << 8 | 96);
        HDC dc = GetDC(w);
        RECT rc;
        GetClientRect(w, &rc);
        // DT_VCENTER works just with DT_SINGLELINE. In a client area 512 high the text is centred
        // near row 256, below the 200 rows of the frame.
        DrawTextA(dc, "Loading... Please wait", -1, &rc, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
        ReleaseDC(w, dc);
        RECT dest = {0, 0, 512, 200};
        RbPresentFrame(w, frame.data(), 512, 200, 512 * 4, nullptr, &dest);
    }
    // WM_PAINT goes on to the default procedure too, which validates the window; otherwise the
    // paint request would stay pending.
    return DefWindowProcA(w, m, wp, lp);
}

INT_PTR CALLBACK DialogProc(HWND d, UINT m, WPARAM wp, LPARAM) {
    if (m == WM_INITDIALOG) {
        // Selecting entry 0 makes the closed combo box show the text just added.
        auto add = [d](int id, const char* text) {
            SendDlgItemMessageA(d, id, CB_ADDSTRING, 0, (LPARAM)text);
            SendDlgItemMessageA(d, id, CB_SETCURSEL, 0, 0);
        };
        add(1002, "Offscreen display adapter");
        add(1000, "D3DDEVTYPE_REF");
        add(1003, "D3DFMT_X8R8G8B8");
        add(1004, "1280 by 1024");
        add(1006, "60 Hz");
        add(1007, "D3DFMT_X8R8G8B8");
        add(1008, "D3DFMT_D24S8");
        add(1005, "D3DMULTISAMPLE_NONE");
        add(1011, "0");
        add(1009, "HARDWARE_VP");
        add(1010, "D3DPRESENT_INTERVAL_IMMEDIATE");
        CheckRadioButton(d, 1016, 1018, 1016);
        for (int id : {1003, 1004, 1006})
            EnableWindow(GetDlgItem(d, id), FALSE);
        // DialogBoxParamA runs its own modal loop, so pump cannot time this picture. A timer of
        // the dialog leaves it 800 ms to appear and paint.
        SetTimer(d, 1, 800, nullptr);
        return TRUE;
    }
    if (m == WM_TIMER) {
        // Stopped before the capture, since the timer would otherwise repeat.
        KillTimer(d, 1);
        snap("dialog_144.png");
        EndDialog(d, IDOK);
        return TRUE;
    }
    if (m == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
        EndDialog(d, LOWORD(wp));
        return TRUE;
    }
    return FALSE;
}

} // namespace

int main(int argc, char** argv) {
    outDir = argc > 1 ? argv[1] : ".";
    HINSTANCE instance = GetModuleHandleA(nullptr);
    InitCommonControls();
    WNDCLASSA wc{};
    wc.lpfnWndProc = MainProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(101));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = "D3D Window";
    RegisterClassA(&wc);
    DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    RECT r = {0, 0, 512, 512};
    // Grows the wanted 512 by 512 client area to the outer window size. Left and top may become
    // negative, so the size passed on is a difference of edges.
    AdjustWindowRect(&r, style, TRUE);
    HWND w = CreateWindowExA(0, "D3D Window", "main", style, CW_USEDEFAULT, CW_USEDEFAULT,
                             r.right - r.left, r.bottom - r.top, nullptr,
                             LoadMenuA(instance, MAKEINTRESOURCEA(141)), instance, nullptr);
    if (!w)
        return 1;
    pump(800);
    std::printf("created: active %d\n", (int)RbIsWindowActive(w));

    // Open the File menu as a click on the menu bar would.
    QMenuBar* bar = rbwin::WindowOf(w)->top->menuBar;
    // Opens the popup without a modal loop of its own, so pump can run and let it paint before the
    // capture.
    bar->setActiveAction(bar->actions()[0]);
    pump(800);
    snap("main_menu.png");
    bar->actions()[0]->menu()->hide();
    pump(300);

    // Returns after EndDialog, which the dialog's timer calls once the picture is taken.
    DialogBoxParamA(instance, MAKEINTRESOURCEA(144), w, DialogProc, 0);
    pump(300);
    std::printf("after the dialog: active %d\n", (int)RbIsWindowActive(w));

    // Borderless fullscreen and back, as the mode switch does it.
    RECT bounds, client;
    // Position, style and menu are saved before the switch, because the way back needs all three.
    GetWindowRect(w, &bounds);
    LONG windowed = GetWindowLongA(w, GWL_STYLE);
    HMENU menu = GetMenu(w);
    SetWindowLongA(w, GWL_STYLE, (LONG)(WS_POPUP | WS_SYSMENU | WS_VISIBLE));
    SetMenu(w, nullptr);
    pump(600);
    GetClientRect(w, &client);
    std::printf("fullscreen client %ldx%ld active %d\n", (long)client.right, (long)client.bottom,
                (int)RbIsWindowActive(w));
    snap("fullscreen.png");
    SetWindowLongA(w, GWL_STYLE, windowed);
    SetMenu(w, menu);
    // Comes after style and menu are back, since the saved rectangle is the outer one and has to
    // hold the menu bar as well.
    SetWindowPos(w, HWND_NOTOPMOST, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, SWP_SHOWWINDOW);
    pump(600);
    GetClientRect(w, &client);
    RECT after;
    GetWindowRect(w, &after);
    std::printf("windowed client %ldx%ld window %ld,%ld %ldx%ld (was %ld,%ld) active %d\n",
                (long)client.right, (long)client.bottom, (long)after.left, (long)after.top,
                (long)(after.right - after.left), (long)(after.bottom - after.top),
                (long)bounds.left, (long)bounds.top, (int)RbIsWindowActive(w));
    DestroyWindow(w);
    return 0;
}
