// The tile handout of a bake on several processes, driven without a device:
// two workers over one shared memory, stepped in turn as their frame loops
// would step them, take every tile but the coordinator's once, gather each
// of their texels once and count them for the progress line.
#include "app/bake/tiled_baker.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

class DevicelessWorker : public TiledBaker {
public:
    DevicelessWorker(BakeShare* share, int index) : TiledBaker(nullptr, share, index) {}
    // The close sequence would delete the mesh and font objects.
    ~DevicelessWorker() override { ShutdownScene(); }
    void StartBake() {
        phase = -1;
        phaseDone = 1;
    }
    bool Gathers() const { return GatherFrameWork().texel; }
    int Gathered() const { return GatheredTexels(); }
};

TEST(TiledBaker, TwoWorkersTakeEveryTileButTheCoordinatorsOnce) {
    BakeShare share;
    std::string error;
    ASSERT_TRUE(share.Create(3, &error)) << error;
    DevicelessWorker first(&share, 1), second(&share, 2);
    first.StartBake();
    second.StartBake();
    // Three capture frames each.
    for (int frame = 0; frame < 3; frame++) {
        first.AdvanceFrame();
        second.AdvanceFrame();
    }
    std::vector<int> times(kMapSize * kMapSize, 0);
    int frames[2] = {0, 0};
    for (int step = 0; step < 2 * kMapSize * kMapSize; step++) {
        // The first worker steps three frames for every one of the second's.
        DevicelessWorker& worker = step % 4 == 3 ? second : first;
        if (worker.GetState() != BatchBaker::State::Baking) {
            continue;
        }
        // The cursor is the process's own in a bake; here the two share it,
        // so it is read right after the step that sets it.
        worker.AdvanceFrame();
        if (worker.GetState() == BatchBaker::State::Baking && worker.Gathers()) {
            times[texelY * kMapSize + texelX]++;
            frames[&worker == &second]++;
        }
    }
    // Without a device neither can hand its texels back: both end there.
    EXPECT_EQ(first.GetState(), BatchBaker::State::Failed);
    EXPECT_EQ(first.Error(), "cannot read the gathered texels back (hr=0x80004003)");
    EXPECT_EQ(second.GetState(), BatchBaker::State::Failed);

    int twice = 0, never = 0;
    for (int texel = kTileTexels; texel < kMapSize * kMapSize; texel++) {
        twice += times[texel] > 1;
        never += times[texel] == 0;
    }
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(never, 0);
    for (int texel = 0; texel < kTileTexels; texel++) {
        EXPECT_EQ(times[texel], 0) << "tile 0 is the coordinator's";
    }
    // Both took a share, in proportion to their frames, in whole tiles.
    EXPECT_GT(frames[0], 2 * frames[1]);
    EXPECT_GT(frames[1], kTileTexels);
    EXPECT_EQ(frames[0] % kTileTexels, 0);
    EXPECT_EQ(frames[0] + frames[1], kMapSize * kMapSize - kTileTexels);
    // The progress line counts the texels of every process.
    EXPECT_EQ(first.Gathered(), kMapSize * kMapSize - kTileTexels);
    EXPECT_EQ(second.Gathered(), first.Gathered());
}

} // namespace
