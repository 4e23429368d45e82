/*
 * Creates windows that log each message they receive and runs message loops over them until a
 * condition holds or the queue is empty. The window procedure appends to the log, then offers the
 * message to the handler a test has installed, and falls back to the default procedure if the
 * handler declines. Log and handler are shared by all windows of the class, so the fixture resets
 * both around each test.
 */
#include "tests/win/win_test_support.h"

#include <QApplication>
#include <QWidget>

namespace wintest {
namespace {

Handler& handler() {
    static Handler h;
    return h;
}

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Recorded before it is handled, so messages sent while handling this one follow it in the log
    // and answered ones appear too.
    Log().push_back({hwnd, message, wParam, lParam});
    if (handler()) {
        LRESULT result = 0;
        if (handler()(hwnd, message, wParam, lParam, &result))
            return result;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

const char kClassName[] = "RbRecordingWindow";

} // namespace

std::vector<Recorded>& Log() {
    static std::vector<Recorded> log;
    return log;
}

void SetHandler(Handler h) {
    handler() = std::move(h);
}

HWND CreateRecordingWindow(int clientWidth, int clientHeight, bool menu) {
    // The static initialiser registers the class once per process; registering the same name again
    // would fail.
    static bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hIcon = LoadIconA(wc.hInstance, MAKEINTRESOURCEA(101));
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = kClassName;
        return RegisterClassA(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    RECT r = {0, 0, clientWidth, clientHeight};
    AdjustWindowRect(&r, style, menu);
    HMENU m = menu ? LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(141)) : nullptr;
    return CreateWindowExA(0, kClassName, "test", style, CW_USEDEFAULT, CW_USEDEFAULT,
                           r.right - r.left, r.bottom - r.top, nullptr, m,
                           GetModuleHandleA(nullptr), nullptr);
}

bool PumpUntil(const std::function<bool()>& done, HACCEL accelerators, HWND acceleratorWindow) {
    using clock = std::chrono::steady_clock;
    auto limit = clock::now() + std::chrono::seconds(10);
    // GetMessageA blocks on an empty queue; a tick each 50 ms brings the loop back to test the
    // condition and the clock.
    UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr); // keeps the wait bounded
    bool ok = true;
    while (!done()) {
        if (clock::now() > limit) {
            ok = false;
            break;
        }
        MSG m;
        if (!GetMessageA(&m, nullptr, 0, 0)) {
            // The quit message has been taken from the queue, so it is posted again for an outer
            // loop.
            PostQuitMessage((int)m.wParam);
            break;
        }
        // A key turned into a command must not be dispatched as a key as well.
        if (accelerators && TranslateAcceleratorA(acceleratorWindow, accelerators, &m))
            continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    KillTimer(nullptr, timer);
    return ok;
}

void PumpReady() {
    MSG m;
    // The cap ends the loop even if handling messages keeps producing new ones.
    for (int i = 0; i < 1000 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (m.message == WM_QUIT)
            break;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

int IndexOf(UINT message, size_t from) {
    for (size_t i = from; i < Log().size(); ++i)
        if (Log()[i].message == message)
            return (int)i;
    return -1;
}

int Count(UINT message) {
    int n = 0;
    for (const Recorded& r : Log())
        n += r.message == message;
    return n;
}

void WindowTest::SetUp() {
    InitCommonControls();
    Log().clear();
    SetHandler(nullptr);
}

void WindowTest::TearDown() {
    // Handlers may capture locals of the test body, which are gone by now, so the handler is
    // removed before messages are pumped.
    SetHandler(nullptr);
    for (QWidget* w : QApplication::topLevelWidgets())
        (void)w;
    PumpReady();
    Log().clear();
}

} // namespace wintest
