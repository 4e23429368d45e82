// The frame timer on a scripted clock: both the counter and the millisecond
// fallback path.
#include "framework/frame_timer.h"

#include <gtest/gtest.h>

namespace {

// The scripted clock: tests move `ticks` and `milliseconds` by hand.
LONGLONG ticks = 0;
DWORD milliseconds = 0;
LONGLONG frequency = 1000;
bool counterWorks = true;

BOOL FakeFrequency(LARGE_INTEGER* out) {
    out->QuadPart = frequency;
    return counterWorks;
}
BOOL FakeCounter(LARGE_INTEGER* out) {
    out->QuadPart = ticks;
    return TRUE;
}
DWORD FakeMilliseconds() {
    return milliseconds;
}
const FrameTimerClock kFakeClock = {FakeFrequency, FakeCounter, FakeMilliseconds};

// Runs each test once on the counter path and once on the fallback path;
// Tick moves whichever clock the timer reads by the same number of
// milliseconds.
class FrameTimerTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ticks = 5000; // the clocks do not start at zero
        milliseconds = 5000;
        frequency = 1000;
        counterWorks = GetParam();
        SetFrameTimerClockForTesting(&kFakeClock);
    }
    void TearDown() override { SetFrameTimerClockForTesting(nullptr); }
    void Tick(int ms) {
        ticks += ms;
        milliseconds += ms;
    }
};

TEST_P(FrameTimerTest, MeasuresFromStart) {
    // The timer starts stopped; time before the first Start does not count.
    Tick(100);
    EXPECT_EQ(FrameTimer(TimerCommand::Start), 0.0f);
    Tick(40);
    EXPECT_FLOAT_EQ(FrameTimer(TimerCommand::AppTime), 0.04f);
    EXPECT_FLOAT_EQ(FrameTimer(TimerCommand::ElapsedTime), 0.04f);
    Tick(10);
    EXPECT_FLOAT_EQ(FrameTimer(TimerCommand::ElapsedTime), 0.01f);
    EXPECT_FLOAT_EQ(FrameTimer(TimerCommand::AppTime), 0.05f);
}

TEST_P(FrameTimerTest, StoppedTimerFreezesAndRemovesStoppedInterval) {
    FrameTimer(TimerCommand::Start);
    Tick(100);
    EXPECT_EQ(FrameTimer(TimerCommand::Stop), 0.0f);
    Tick(700);
    EXPECT_FLOAT_EQ(FrameTimer(TimerCommand::AppTime), 0.1f);
    EXPECT_FLOAT_EQ(FrameTimer(TimerCommand::ElapsedTime), 0.0f);
    EXPECT_FLOAT_EQ(FrameTimer(TimerCommand::ElapsedTime), 0.0f);
    // A second Stop changes nothing.
    FrameTimer(TimerCommand::Stop);
    Tick(50);
    EXPECT_FLOAT_EQ(FrameTimer(TimerCommand::AppTime), 0.1f);
    // AbsoluteTime still reads the clock.
    EXPECT_FLOAT_EQ(FrameTimer(TimerCommand::AbsoluteTime), 5.85f);

    FrameTimer(TimerCommand::Start);
    // The first elapsed time after Start measures from the Start.
    EXPECT_FLOAT_EQ(FrameTimer(TimerCommand::ElapsedTime), 0.0f);
    Tick(20);
    EXPECT_FLOAT_EQ(FrameTimer(TimerCommand::AppTime), 0.12f);
    EXPECT_FLOAT_EQ(FrameTimer(TimerCommand::ElapsedTime), 0.02f);
}

TEST_P(FrameTimerTest, ResetRestartsApplicationTime) {
    FrameTimer(TimerCommand::Start);
    Tick(300);
    FrameTimer(TimerCommand::Stop);
    Tick(300);
    EXPECT_EQ(FrameTimer(TimerCommand::Reset), 0.0f);
    // Reset uses the stop time as "now" and leaves the timer running.
    Tick(10);
    EXPECT_FLOAT_EQ(FrameTimer(TimerCommand::AppTime), 0.31f);
    EXPECT_FLOAT_EQ(FrameTimer(TimerCommand::ElapsedTime), 0.31f);
}

TEST_P(FrameTimerTest, AdvanceMovesStoppedClock) {
    FrameTimer(TimerCommand::Start);
    Tick(100);
    FrameTimer(TimerCommand::Stop);
    EXPECT_EQ(FrameTimer(TimerCommand::Advance), 0.0f);
    EXPECT_NEAR(FrameTimer(TimerCommand::AppTime), 0.2f, 1e-6);
    EXPECT_NEAR(FrameTimer(TimerCommand::ElapsedTime), 0.1f, 1e-6);
}

TEST_P(FrameTimerTest, UnknownCommandChangesNothing) {
    FrameTimer(TimerCommand::Start);
    Tick(30);
    EXPECT_EQ(FrameTimer(static_cast<TimerCommand>(7)), -1.0f);
    EXPECT_EQ(FrameTimer(static_cast<TimerCommand>(-1)), -1.0f);
    EXPECT_FLOAT_EQ(FrameTimer(TimerCommand::ElapsedTime), 0.03f);
}

INSTANTIATE_TEST_SUITE_P(Clocks, FrameTimerTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Counter" : "Milliseconds";
                         });

TEST(FrameTimerClockTest, CounterWithoutRateFallsBackToMilliseconds) {
    ticks = 0;
    milliseconds = 1000;
    frequency = 0; // "works" but reports no rate
    counterWorks = true;
    SetFrameTimerClockForTesting(&kFakeClock);
    FrameTimer(TimerCommand::Start);
    milliseconds += 500;
    ticks += 12345;
    EXPECT_FLOAT_EQ(FrameTimer(TimerCommand::AppTime), 0.5f);
    SetFrameTimerClockForTesting(nullptr);
}

TEST(FrameTimerClockTest, PlatformClockRuns) {
    SetFrameTimerClockForTesting(nullptr);
    FrameTimer(TimerCommand::Start);
    EXPECT_GE(FrameTimer(TimerCommand::AppTime), 0.0f);
    EXPECT_GT(FrameTimer(TimerCommand::AbsoluteTime), 0.0f);
    FrameTimer(TimerCommand::Stop);
    EXPECT_EQ(FrameTimer(TimerCommand::ElapsedTime), 0.0f);
    SetFrameTimerClockForTesting(nullptr);
}

} // namespace
