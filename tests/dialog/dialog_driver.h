// Drives the settings dialog as a user would while its modal loop runs.
//
// A `DialogScript` runs its steps one per timer tick. The queue hands out a
// timer message only when no posted message is waiting, so each step sees the
// cascade of change notices that the step before started run to its end.
// The user's actions go through the controls' own messages: a combo box
// change is CB_SETCURSEL followed by the WM_COMMAND/CBN_SELCHANGE that the
// control sends its dialog, a click is BM_CLICK.
#pragma once

#include "platform/win/windows.h"

#include <functional>
#include <string>
#include <vector>

namespace dialogtest {

using Step = std::function<void(HWND dialog)>;

class DialogScript {
public:
    // Starts the timer; the steps run once a settings dialog is open.
    explicit DialogScript(std::vector<Step> steps);
    ~DialogScript();
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    // Every step ran, and the dialog had closed by the tick after the last.
    bool Completed() const { return next == steps.size() && !leftOpen; }

private:
    static void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD);
    void Tick();

    std::vector<Step> steps;
    size_t next = 0;
    bool leftOpen = false;
    UINT_PTR timer = 0;
};

// The user picks the item with this text in the combo box (which must be
// enabled and hold it).
void Choose(HWND dialog, int id, const std::string& text);
// The user clicks the button.
void Click(HWND dialog, int id);

// What the user sees.
std::vector<std::string> Items(HWND dialog, int id);
std::string SelectedText(HWND dialog, int id); // "" when nothing is selected
bool Enabled(HWND dialog, int id);
bool Checked(HWND dialog, int id);

} // namespace dialogtest
