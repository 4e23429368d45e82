// Dialog state and control helpers (internal).
#pragma once

#include "platform/win/dialogs.h"
#include "platform/win/internal/window_impl.h"

#include <QFont>

namespace rbwin {

// The class name of dialog windows.
constexpr const char kDialogClassName[] = "#32770";

struct DialogState {
    DLGPROC proc = nullptr;
    LPARAM param = 0;
    bool ended = false;
    INT_PTR result = 0;
    int baseX = 6; // dialog base units of the template font
    int baseY = 13;
    int defaultId = IDOK;
};

// The procedure of dialog windows: the dialog procedure first, then
// DefDlgProcA.
LRESULT CALLBACK DialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The procedure of the built-in control classes.
LRESULT CALLBACK ControlProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
// Adjusts a control's widget after its geometry was set (a drop-down combo
// box keeps the height of its closed box; the rest is its list).
void AdjustControlGeometry(Window* w, int requestedHeight);
// Lets a label's mnemonic move the focus to `target`.
void SetLabelBuddy(Window* label, Window* target);
// Groups automatic radio buttons so that checking one unchecks the others.
void GroupRadioButtons(const std::vector<Window*>& buttons);
bool IsPushButton(const Window* w);
bool IsDefaultPushButton(const Window* w);

} // namespace rbwin
