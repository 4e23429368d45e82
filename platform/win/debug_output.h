// Debugger output of the windowing API subset.
//
// Implements: OutputDebugStringA, which writes the text unchanged to the
// process's standard error (where a developer running the program sees it).
// Leaves out: a debugger channel and the wide-character version.
#pragma once

#include "platform/win/win_types.h"

void OutputDebugStringA(LPCSTR text);
