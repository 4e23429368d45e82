// The specialised paths a draw may take (direct stores, clamped 32-bit
// sampling) give the same bytes as the general code: random scenes are
// rendered both ways and compared.

#include "device_fixture.h"
#include "platform/d3d9/soft/fast_paths.h"
#include "scene_catalog.h"

#include <sched.h>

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

// A large draw is shaded in bands of rows, on worker threads where the
// machine has them: overlapping, alpha-blended and depth-tested triangles
// (whose result depends on primitive order) come out as drawn in one pass.
// Cores this process may run on: draws are banded only with more than one.
uint32_t UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? static_cast<uint32_t>(CPU_COUNT(&set))
                                                        : 1u;
}

class BandedDraws : public DeviceTest {
protected:
    void SetUp() override { CreateDevice(256, 192, D3DFMT_X8R8G8B8, true); }
    void TearDown() override {
        rb::d3d9::soft::SetFastPathsEnabled(true);
        DeviceTest::TearDown();
    }
    std::vector<DWORD> Draw(bool depth) {
        UseVertexColor();
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetRenderState(D3DRS_ZENABLE, depth);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
        SceneRandom r(3);
        std::vector<ScreenVertex> v;
        for (int t = 0; t < 60; ++t)
            for (int k = 0; k < 3; ++k)
                v.push_back(
                    {r.Range(-40, 300), r.Range(-40, 230), r.Range(0, 1), 1, r.Next(), 0, 0});
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 60, v.data(), sizeof(ScreenVertex)),
                  D3D_OK);
        EXPECT_EQ(device->EndScene(), D3D_OK);
        return ReadBackBuffer();
    }
};

TEST_F(BandedDraws, MatchOnePassInPrimitiveOrder) {
    for (bool depth : {false, true}) {
        rb::d3d9::soft::SetFastPathsEnabled(false);
        std::vector<DWORD> onePass = Draw(depth);
        rb::d3d9::soft::SetFastPathsEnabled(true);
        const PathsTaken taken;
        std::vector<DWORD> banded = Draw(depth);
        EXPECT_EQ(taken(PathsTaken::Path::Banded), UsableCores() > 1 ? 1u : 0u);
        ASSERT_EQ(onePass.size(), banded.size());
        for (size_t i = 0; i < banded.size(); ++i)
            ASSERT_EQ(banded[i], onePass[i]) << "depth " << depth << " pixel " << i;
        EXPECT_EQ(Draw(depth), banded); // the same calls give the same bytes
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
