// Clocks, sleeping and scaled integer arithmetic of the windowing API subset.
//
// Implements: QueryPerformanceFrequency and QueryPerformanceCounter on the
// system's monotonic clock (nanosecond ticks), timeGetTime (milliseconds of
// the same clock, wrapping at 2^32), Sleep and MulDiv.
// Leaves out: timeBeginPeriod/timeEndPeriod (the clock already has full
// resolution), SleepEx and alertable waits.
#pragma once

#include "platform/win/win_types.h"

#define INFINITE 0xFFFFFFFFu

// Ticks per second of the performance counter; always succeeds on Linux.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// Current performance-counter value; never goes backwards.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);

// Milliseconds of the monotonic clock, wrapping around every 2^32 ms.
DWORD timeGetTime();

// Suspends the thread for `milliseconds`; 0 gives up the rest of the time
// slice, INFINITE never returns.
void Sleep(DWORD milliseconds);

// number * numerator / denominator computed with a 64-bit intermediate and
// rounded to the nearest integer (halves away from zero). Returns -1 when
// the denominator is 0 or the result does not fit in an int.
int MulDiv(int number, int numerator, int denominator);
