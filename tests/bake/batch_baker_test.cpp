// The batch baker's watch over the phase control, driven without a device as
// the frame loop would drive it right after the volatile resources are made.
#include "app/bake/batch_baker.h"

#include <gtest/gtest.h>

namespace {

class DevicelessBaker : public BatchBaker {
public:
    explicit DevicelessBaker(bool (*stop)()) : BatchBaker(false, stop) {}
    // The close sequence would delete the mesh and font objects.
    ~DevicelessBaker() override { ShutdownScene(); }
    void StartBake() {
        phase = -1;
        phaseDone = 1;
    }
    int finishCalls = 0;

protected:
    void FinishBake() override {
        finishCalls++;
        BatchBaker::FinishBake();
    }
};

bool stopNow = false;
bool StopNow() {
    return stopNow;
}

TEST(BatchBaker, FinishesOnceInTheFirstViewFrame) {
    stopNow = false;
    DevicelessBaker baker(StopNow);
    baker.StartBake();
    for (int frame = 0; frame < 3 + kMapSize * kMapSize; frame++) {
        baker.AdvanceFrame();
        ASSERT_EQ(baker.GetState(), BatchBaker::State::Baking) << frame;
    }
    EXPECT_EQ(baker.finishCalls, 0);
    baker.AdvanceFrame();
    EXPECT_EQ(baker.Phase(), 2);
    EXPECT_EQ(baker.finishCalls, 1);
    EXPECT_EQ(baker.BakeFrames(), 65539);

    // Without a device there is nothing to read back: a failure, not a result.
    EXPECT_EQ(baker.GetState(), BatchBaker::State::Failed);
    EXPECT_EQ(baker.Error(), "cannot read the baked maps back (hr=0x80004003)");

    baker.AdvanceFrame();
    EXPECT_EQ(baker.finishCalls, 1);
    EXPECT_EQ(baker.BakeFrames(), 65539);
}

TEST(BatchBaker, ARestartedBakeCountsEveryFrame) {
    stopNow = false;
    DevicelessBaker baker(StopNow);
    baker.StartBake();
    for (int frame = 0; frame < 500; frame++) {
        baker.AdvanceFrame();
    }
    baker.StartBake(); // what a device reset does
    for (int frame = 0; frame <= 3 + kMapSize * kMapSize; frame++) {
        baker.AdvanceFrame();
    }
    EXPECT_EQ(baker.finishCalls, 1);
    EXPECT_EQ(baker.BakeFrames(), 500 + 65539);
}

TEST(BatchBaker, AStopRequestEndsTheBakeWithoutAResult) {
    stopNow = false;
    DevicelessBaker baker(StopNow);
    baker.StartBake();
    for (int frame = 0; frame < 100; frame++) {
        baker.AdvanceFrame();
    }
    stopNow = true;
    baker.AdvanceFrame();
    EXPECT_EQ(baker.GetState(), BatchBaker::State::Stopped);
    stopNow = false;
    for (int frame = 0; frame < 3 + kMapSize * kMapSize; frame++) {
        baker.AdvanceFrame();
    }
    EXPECT_EQ(baker.GetState(), BatchBaker::State::Stopped);
    EXPECT_EQ(baker.finishCalls, 0);
}

} // namespace
