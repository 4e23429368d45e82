// The window shows an X8R8G8B8 back buffer as it is stored, so whatever
// writes it must leave 0xFF in the unused byte: clears, every kind of draw
// (fast paths and general code, write masks, blending, programs), copies
// from other surfaces and application locks.

#include "device_fixture.h"
#include "platform/d3d9/soft/fast_paths.h"
#include "scene_catalog.h"

namespace d3d9_test {
namespace {

class OpaqueBackBuffer : public DeviceTest {
protected:
    void SetUp() override {
        CreateDevice(SceneCatalog::kSize, SceneCatalog::kSize, D3DFMT_X8R8G8B8, true);
    }
    void TearDown() override {
        rb::d3d9::soft::SetFastPathsEnabled(true);
        DeviceTest::TearDown();
    }

    // The first texel whose unused byte is not 0xFF, or -1.
    static long FirstTransparent(const std::vector<DWORD>& pixels) {
        for (size_t i = 0; i < pixels.size(); ++i)
            if ((pixels[i] >> 24) != 0xFF)
                return static_cast<long>(i);
        return -1;
    }
};

TEST_F(OpaqueBackBuffer, RandomScenesKeepTheUnusedByteSet) {
    SceneCatalog catalog(device);
    const size_t texels = SceneCatalog::kSize * SceneCatalog::kSize;
    for (bool fast : {true, false}) {
        rb::d3d9::soft::SetFastPathsEnabled(fast);
        for (uint32_t seed = 0; seed < 48; ++seed) {
            std::vector<uint8_t> bytes = catalog.RenderScene(seed); // back buffer first
            for (size_t i = 0; i < texels; ++i)
                ASSERT_EQ(bytes[i * 4 + 3], 0xFF)
                    << "scene " << seed << (fast ? "" : " (general paths)") << ", texel " << i;
        }
    }
}

TEST_F(OpaqueBackBuffer, NewSurfacesAndCopiesIntoTheBackBufferKeepItSet) {
    EXPECT_EQ(FirstTransparent(ReadBackBuffer()), -1) << "a new back buffer";
    IDirect3DSurface9* bb = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    struct Case {
        const char* what;
        D3DFORMAT format;
        D3DPOOL pool;
        bool written; // by the application through a lock, unused bytes 0
    } cases[] = {
        {"a new default-pool surface", D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, false},
        {"a written default-pool surface", D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, true},
        {"a written system-memory surface", D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, true},
        {"a written A8R8G8B8 surface", D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(device->ColorFill(bb, nullptr, 0xFF808080), D3D_OK);
        IDirect3DSurface9* s = nullptr;
        ASSERT_EQ(device->CreateOffscreenPlainSurface(32, 32, c.format, c.pool, &s, nullptr),
                  D3D_OK);
        if (c.written) {
            D3DLOCKED_RECT lr;
            ASSERT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] =
                        0x00102030;
            ASSERT_EQ(s->UnlockRect(), D3D_OK);
        }
        if (c.pool == D3DPOOL_SYSTEMMEM) {
            POINT at = {8, 8};
            ASSERT_EQ(device->UpdateSurface(s, nullptr, bb, &at), D3D_OK) << c.what;
        } else {
            RECT to = {8, 8, 40, 40};
            ASSERT_EQ(device->StretchRect(s, nullptr, bb, &to, D3DTEXF_NONE), D3D_OK) << c.what;
        }
        s->Release();
        std::vector<DWORD> pixels = ReadBackBuffer();
        EXPECT_EQ(FirstTransparent(pixels), -1) << c.what;
        EXPECT_EQ(pixels[10 * SceneCatalog::kSize + 10] & 0xFFFFFF, c.written ? 0x102030u : 0u)
            << c.what;
    }
    bb->Release();
}

} // namespace
} // namespace d3d9_test
