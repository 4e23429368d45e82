// The timer-driven script and the user's actions on the settings dialog.
#include "tests/dialog/dialog_driver.h"

#include "display/display_settings_dialog.h"

#include <gtest/gtest.h>

namespace dialogtest {
namespace {

// A timer callback gets no user pointer, so OnTick finds its script here. Only one script can be
// active at a time.
DialogScript* activeScript = nullptr;

std::string ItemText(HWND combo, int index) {
    const LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, (WPARAM)index, 0);
    if (length < 0) {
        return {};
    }
    // The reported length excludes the terminator that CB_GETLBTEXT writes. "60 Hz" needs 6 bytes
    // and is cut back to 5 afterwards.
    std::string text((size_t)length + 1, '\0');
    SendMessageA(combo, CB_GETLBTEXT, (WPARAM)index, (LPARAM)text.data());
    text.resize((size_t)length);
    return text;
}

} // namespace

DialogScript::DialogScript(std::vector<Step> steps) : steps(std::move(steps)) {
    activeScript = this;
    // Without a window, SetTimer chooses the id itself, and it is kept for KillTimer. Ticks arrive
    // only while this thread runs a message loop.
    timer = SetTimer(nullptr, 0, 1, OnTick);
}

DialogScript::~DialogScript() {
    KillTimer(nullptr, timer);
    // KillTimer does not remove a tick already queued, so OnTick must find null here.
    activeScript = nullptr;
}

void CALLBACK DialogScript::OnTick(HWND, UINT, UINT_PTR, DWORD) {
    if (activeScript) {
        activeScript->Tick();
    }
}

void DialogScript::Tick() {
    HWND dialog = DisplaySettingsDialog::CurrentWindow();
    // Ticks before the window exists use up no step.
    if (!dialog) {
        return;
    }
    if (next < steps.size()) {
        // The index advances before the step runs, so a tick arriving during the step cannot run
        // it twice.
        steps[next++](dialog);
        return;
    }
    // The script is over but the dialog is still open: close it so that the
    // test ends, and say so.
    leftOpen = true;
    ADD_FAILURE() << "the dialog was still open after the last step";
    EndDialog(dialog, IDCANCEL);
}

void Choose(HWND dialog, int id, const std::string& text) {
    SCOPED_TRACE("choosing \"" + text + "\" in " + std::to_string(id));
    HWND combo = GetDlgItem(dialog, id);
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(IsWindowEnabled(combo)) << "a disabled list cannot be changed";
    const std::vector<std::string> items = Items(dialog, id);
    for (size_t index = 0; index < items.size(); ++index) {
        if (items[index] == text) {
            SendMessageA(combo, CB_SETCURSEL, (WPARAM)index, 0);
            // CB_SETCURSEL does not notify the parent, so the message a user's choice would cause
            // is sent by hand.
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)combo);
            return;
        }
    }
    ADD_FAILURE() << "no such item";
}

void Click(HWND dialog, int id) {
    SendDlgItemMessageA(dialog, id, BM_CLICK, 0, 0);
}

std::vector<std::string> Items(HWND dialog, int id) {
    HWND combo = GetDlgItem(dialog, id);
    std::vector<std::string> items;
    const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (int index = 0; index < count; ++index) {
        items.push_back(ItemText(combo, index));
    }
    return items;
}

std::string SelectedText(HWND dialog, int id) {
    HWND combo = GetDlgItem(dialog, id);
    const LRESULT index = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL returns a negative value when nothing is selected, as in an empty list.
    return index < 0 ? std::string() : ItemText(combo, (int)index);
}

bool Enabled(HWND dialog, int id) {
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

bool Checked(HWND dialog, int id) {
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

} // namespace dialogtest
