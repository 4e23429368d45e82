// Clocks, sleeping and MulDiv (see time.h).
#include "platform/win/time.h"

#include <cerrno>
#include <climits>
#include <ctime>

#include <sched.h>

static long long MonotonicNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency)
        return FALSE;
    // Must match the unit of MonotonicNanoseconds, since callers divide counter differences by it.
    frequency->QuadPart = 1000000000LL;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count)
        return FALSE;
    count->QuadPart = MonotonicNanoseconds();
    return TRUE;
}

DWORD timeGetTime() {
    // The conversion to DWORD keeps the value modulo 2^32. Unsigned subtraction of two readings
    // stays right across one wrap.
    return (DWORD)(unsigned long long)(MonotonicNanoseconds() / 1000000LL);
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;) {
            timespec hour{3600, 0};
            nanosleep(&hour, nullptr);
        }
    }
    // Splits into whole seconds and a rest below one second, as nanosleep requires: 1500 ms
    // becomes 1 s and 500000000 ns.
    timespec remaining{(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
    // Signals interrupt nanosleep; sleep on for what is left.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0)
        return -1;
    long long product = (long long)number * numerator;
    // The sign is set aside and the division works on unsigned magnitudes, so the smallest int
    // causes no overflow.
    bool negative = (product < 0) != (denominator < 0);
    unsigned long long magnitude =
        product < 0 ? 0ull - (unsigned long long)product : (unsigned long long)product;
    unsigned long long divisor = denominator < 0 ? 0ull - (unsigned long long)(long long)denominator
                                                 : (unsigned long long)denominator;
    // Round half away from zero.
    unsigned long long quotient = (magnitude + divisor / 2) / divisor;
    // The negative range reaches one further than the positive one, so -2147483648 is accepted
    // while +2147483648 is not.
    if (negative ? quotient > (unsigned long long)INT_MAX + 1
                 : quotient > (unsigned long long)INT_MAX)
        return -1;
    return negative ? (int)(0ll - (long long)quotient) : (int)quotient;
}
