// The specialised paths a draw may take (direct stores, clamped 32-bit
// sampling) give the same bytes as the general code: random scenes are
// rendered both ways and compared.

#include "device_fixture.h"
#include "platform/d3d9/soft/fast_paths.h"
#include "scene_catalog.h"

namespace d3d9_test {
namespace {

class FastPaths : public DeviceTest {
protected:
    void SetUp() override {
        CreateDevice(SceneCatalog::kSize, SceneCatalog::kSize, D3DFMT_X8R8G8B8, true);
    }
    void TearDown() override {
        rb::d3d9::soft::SetFastPathsEnabled(true);
        DeviceTest::TearDown();
    }
};

TEST_F(FastPaths, RenderTheSameBytesAsTheGeneralPaths) {
    SceneCatalog catalog(device);
    for (uint32_t seed = 0; seed < 48; ++seed) {
        rb::d3d9::soft::SetFastPathsEnabled(false);
        std::vector<uint8_t> general = catalog.RenderScene(seed);
        rb::d3d9::soft::SetFastPathsEnabled(true);
        std::vector<uint8_t> fast = catalog.RenderScene(seed);
        ASSERT_EQ(general.size(), fast.size());
        size_t first = 0;
        while (first < fast.size() && fast[first] == general[first])
            ++first;
        ASSERT_EQ(first, fast.size()) << "scene " << seed << " differs first at byte " << first;
    }
}

// Scenes differ from one another: the comparison above sees real content.
TEST_F(FastPaths, ScenesDrawDistinctContent) {
    SceneCatalog catalog(device);
    std::vector<uint8_t> a = catalog.RenderScene(1), b = catalog.RenderScene(2);
    EXPECT_NE(a, b);
    EXPECT_EQ(catalog.RenderScene(1), a); // and each is deterministic
}

} // namespace
} // namespace d3d9_test
