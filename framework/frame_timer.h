// `FrameTimer`: the process-wide application clock.
//
// Runs on the performance counter, or on timeGetTime (millisecond
// resolution) when the counter is unavailable. Starts stopped; while
// stopped, application time is frozen and elapsed time is 0. Times are
// computed in double precision and returned as float seconds.
#pragma once

#include "platform/win/win_types.h"

enum class TimerCommand : int32_t {
    Reset = 0,
    Start = 1,
    Stop = 2,
    Advance = 3,      // moves the stop time on by 0.1 s
    AbsoluteTime = 4, // seconds of the clock itself
    AppTime = 5,      // seconds since Start, stopped intervals removed
    ElapsedTime = 6,  // seconds since the previous ElapsedTime, Start or Stop
};

// Seconds for the three queries, 0 for the four control commands, -1 (and
// no change) for any other value.
float FrameTimer(TimerCommand command);

// Test seam: the clock the timer reads. Null members are not allowed.
struct FrameTimerClock {
    BOOL (*queryPerformanceFrequency)(LARGE_INTEGER* frequency);
    BOOL (*queryPerformanceCounter)(LARGE_INTEGER* count);
    DWORD (*timeGetTime)();
};

// Makes the timer read `clock` (null: the platform clock) and returns it to
// its initial, uninitialised and stopped state.
void SetFrameTimerClockForTesting(const FrameTimerClock* clock);
