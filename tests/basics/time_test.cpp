// MulDiv and the clocks.
#include "platform/win/time.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Halves round by magnitude and not towards positive infinity: -10 * 3 / 4 is -7.5 and gives -8,
// while -7 / 3 is -2.33 and gives -2, where flooring would give -3. The sign comes from all three
// operands together, so two negatives cancel and three give a negative result.
TEST(TimeTest, MulDivRoundsToNearest) {
    struct Case {
        int number, numerator, denominator, expected;
    } cases[] = {
        {10, 3, 4, 8},   // 7.5 rounds away from zero
        {-10, 3, 4, -8}, // -7.5 as well
        {10, -3, 4, -8},
        {10, 3, -4, -8},
        {-10, -3, -4, -8},
        {-10, -3, 4, 8},
        {7, 1, 3, 2}, // 2.33
        {8, 1, 3, 3}, // 2.67
        {-7, 1, 3, -2},
        {12, 96, 72, 16},         // points to pixels
        {INT_MAX, 2, 2, INT_MAX}, // the product needs 64 bits
        {INT_MIN, 1, 1, INT_MIN},
        {0, 5, 7, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

// A quotient that does not fit in an int is reported as -1, as a zero divisor is. INT_MIN * -1 / 1
// is 2147483648, one past INT_MAX. The zero divisor counts even when the product is 0 too.
TEST(TimeTest, MulDivReportsOverflowAndZeroDivisor) {
    struct Case {
        int number, numerator, denominator;
    } cases[] = {
        {1, 1, 0},
        {0, 0, 0},
        {INT_MAX, 2, 1},
        {INT_MIN, -1, 1},
        {INT_MIN, INT_MIN, 1},
        {INT_MAX, INT_MAX, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), -1)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

TEST(TimeTest, PerformanceCounterIsMonotonic) {
    LARGE_INTEGER frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_GT(frequency.QuadPart, 0);
    LARGE_INTEGER first, second;
    ASSERT_TRUE(QueryPerformanceCounter(&first));
    Sleep(2);
    // At 10,000,000 ticks a second, for example, the two milliseconds slept must show as at least
    // 20,000 ticks.
    ASSERT_TRUE(QueryPerformanceCounter(&second));
    // At least the slept interval has passed (a lower bound, not a timing
    // measurement).
    EXPECT_GE(second.QuadPart - first.QuadPart, frequency.QuadPart * 2 / 1000);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
    EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
}

TEST(TimeTest, MillisecondClockFollowsCounter) {
    DWORD before = timeGetTime();
    Sleep(3);
    DWORD after = timeGetTime();
    // Unsigned subtraction stays right when the clock wraps between the readings: 0xFFFFFFFE to 1
    // is 3.
    EXPECT_GE((DWORD)(after - before), 3u);
}

} // namespace
