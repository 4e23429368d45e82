// Debugger output (see debug_output.h).
#include "platform/win/debug_output.h"

#include <cstdio>

void OutputDebugStringA(LPCSTR text) {
    if (!text)
        return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}
