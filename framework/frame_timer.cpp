// `FrameTimer` (see frame_timer.h).
//
// Two paths with the same rules: counter ticks held as 64-bit integers when
// the performance counter works, seconds held as doubles from timeGetTime
// otherwise. `now` is the stop time while the timer is stopped (stopTime is
// non-zero), except for Start and AbsoluteTime, which read the clock.
#include "framework/frame_timer.h"

#include "platform/win/time.h"

namespace {

// The initialisers are positional, so their order must match the members of FrameTimerClock.
const FrameTimerClock kPlatformClock = {QueryPerformanceFrequency, QueryPerformanceCounter,
                                        timeGetTime};

// The default member values are the uninitialised, stopped state, so assigning a fresh TimerState
// resets everything at once. Of the two groups of times, only the one selected by usesCounter
// changes afterwards.
struct TimerState {
    const FrameTimerClock* clock = &kPlatformClock;
    bool initialised = false;
    bool usesCounter = false;
    LONGLONG ticksPerSecond = 0;
    // Kept apart from stopTime because the timer begins stopped with a stopTime of 0; the first
    // Start relies on that combination.
    bool stopped = true;
    // Counter path, in ticks.
    LONGLONG baseTime = 0;
    LONGLONG lastElapsedTime = 0;
    LONGLONG stopTime = 0;
    // Fallback path, in seconds.
    double baseSeconds = 0.0;
    double lastElapsedSeconds = 0.0;
    double stopSeconds = 0.0;
};

TimerState timer;

// Start has to measure the pause that is ending. Given the frozen stop time instead, it would see
// a pause of length 0 and the stopped interval would count as application time.
bool ReadsClock(TimerCommand command) {
    return command == TimerCommand::Start || command == TimerCommand::AbsoluteTime;
}

double CounterPath(TimerCommand command) {
    LONGLONG now;
    if (timer.stopTime != 0 && !ReadsClock(command)) {
        now = timer.stopTime;
    } else {
        LARGE_INTEGER counter;
        // Gives `now` a defined value should the query fail.
        counter.QuadPart = 0;
        timer.clock->queryPerformanceCounter(&counter);
        now = counter.QuadPart;
    }
    double frequency = (double)timer.ticksPerSecond;
    switch (command) {
    case TimerCommand::ElapsedTime: {
        // Subtracting whole ticks before converting keeps short intervals precise even when the
        // counter is large.
        double elapsed = (double)(now - timer.lastElapsedTime) / frequency;
        timer.lastElapsedTime = now;
        return elapsed;
    }
    case TimerCommand::AppTime:
        return (double)(now - timer.baseTime) / frequency;
    case TimerCommand::Reset:
        timer.baseTime = now;
        timer.lastElapsedTime = now;
        timer.stopTime = 0;
        timer.stopped = false;
        return 0.0;
    case TimerCommand::Start:
        // Shifts the base by the length of the pause. First Start at tick 1000: base 0 + 1000 - 0
        // = 1000. Stop at 1500, Start at 1800: base 1300, so AppTime resumes at 500 ticks.
        if (timer.stopped)
            timer.baseTime += now - timer.stopTime;
        timer.stopTime = 0;
        timer.lastElapsedTime = now;
        timer.stopped = false;
        return 0.0;
    case TimerCommand::Stop:
        // A repeated Stop is ignored, so the first stop time stands.
        if (!timer.stopped) {
            timer.stopTime = now;
            timer.lastElapsedTime = now;
            timer.stopped = true;
        }
        return 0.0;
    case TimerCommand::Advance:
        // On a stopped timer, lastElapsedTime stays behind, so the next ElapsedTime reports the
        // step: at 10000 ticks per second, 1000 ticks or 0.1 s.
        timer.stopTime += timer.ticksPerSecond / 10;
        return 0.0;
    case TimerCommand::AbsoluteTime:
        return (double)now / frequency;
    }
    return -1.0;
}

double FallbackPath(TimerCommand command) {
    double now;
    if (timer.stopSeconds != 0.0 && !ReadsClock(command))
        now = timer.stopSeconds;
    else
        now = timer.clock->timeGetTime() * 0.001;
    switch (command) {
    case TimerCommand::ElapsedTime: {
        // Reading consumes the interval: a second query measures only from this one.
        double elapsed = now - timer.lastElapsedSeconds;
        timer.lastElapsedSeconds = now;
        return elapsed;
    }
    case TimerCommand::AppTime:
        return now - timer.baseSeconds;
    case TimerCommand::Reset:
        timer.baseSeconds = now;
        timer.lastElapsedSeconds = now;
        timer.stopSeconds = 0.0;
        timer.stopped = false;
        return 0.0;
    case TimerCommand::Start:
        // As in CounterPath, a Start while running leaves the base alone but still restarts the
        // elapsed interval.
        if (timer.stopped)
            timer.baseSeconds += now - timer.stopSeconds;
        timer.stopSeconds = 0.0;
        timer.lastElapsedSeconds = now;
        timer.stopped = false;
        return 0.0;
    case TimerCommand::Stop:
        if (!timer.stopped) {
            timer.stopSeconds = now;
            timer.lastElapsedSeconds = now;
            timer.stopped = true;
        }
        return 0.0;
    case TimerCommand::Advance:
        timer.stopSeconds += (double)0.1f;
        return 0.0;
    case TimerCommand::AbsoluteTime:
        return now;
    }
    return -1.0;
}

} // namespace

float FrameTimer(TimerCommand command) {
    int value = (int)command;
    // Relies on Reset and ElapsedTime being the lowest and highest enumerators.
    if (value < (int)TimerCommand::Reset || value > (int)TimerCommand::ElapsedTime)
        return -1.0f;
    if (!timer.initialised) {
        LARGE_INTEGER frequency;
        frequency.QuadPart = 0;
        // A counter that reports no rate cannot measure anything: use the
        // millisecond clock instead of dividing by zero.
        timer.usesCounter =
            timer.clock->queryPerformanceFrequency(&frequency) && frequency.QuadPart > 0;
        if (timer.usesCounter)
            timer.ticksPerSecond = frequency.QuadPart;
        timer.initialised = true;
    }
    return (float)(timer.usesCounter ? CounterPath(command) : FallbackPath(command));
}

// The pointer is stored, not the structure, so `clock` must outlive its use. The next FrameTimer
// call chooses the path again.
void SetFrameTimerClockForTesting(const FrameTimerClock* clock) {
    timer = TimerState();
    if (clock)
        timer.clock = clock;
}
