// The framework's message boxes in a tool without a window on screen.
//
// The baker reports through message boxes. The tool gathers their texts
// instead of showing them (CollectMessageBox is the hook to install) and
// prints its own message. Only when the bake cannot start or go on and the
// tool knows nothing more precise does it pass on what the framework said:
// the first box's first paragraph, as one line, without the notes written
// for a person at the interactive program's screen ("This sample will now
// exit."). The framework's generic text names no cause, so the failure code
// stands in for it.
#pragma once

#include "platform/win/windows.h"

#include <string>
#include <vector>

// The message box hook: records `text` and answers OK.
int WINAPI CollectMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// The texts recorded so far, oldest first.
const std::vector<std::string>& CollectedMessages();

// One line saying why the bake could not start or go on, from the recorded
// texts and the failure code `hr`.
std::string FrameworkFailure(const std::vector<std::string>& texts, HRESULT hr);
