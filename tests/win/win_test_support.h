// Shared fixture for the windowing tests: a window class whose procedure
// records every message and lets a test react to them, and a bounded
// message pump.
#pragma once

#include "platform/win/windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace wintest {

struct Recorded {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Messages seen by windows of the recording class, in order.
std::vector<Recorded>& Log();
// Called for every message before the default procedure; return true to
// answer it with `*result` instead.
using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT* result)>;
void SetHandler(Handler handler);

// A visible overlapped window of the recording class, with menu 141 if asked.
HWND CreateRecordingWindow(int clientWidth = 320, int clientHeight = 240, bool menu = false);

// Runs the message loop (GetMessageA, TranslateMessage, DispatchMessageA)
// until `done` holds; false if that did not happen within a generous safety
// limit (which is never what a test measures).
bool PumpUntil(const std::function<bool()>& done, HACCEL accelerators = nullptr,
               HWND acceleratorWindow = nullptr);
// Processes what is ready without waiting.
void PumpReady();

// Position of the first recorded message of that kind (-1 if none).
int IndexOf(UINT message, size_t from = 0);
int Count(UINT message);

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace wintest
