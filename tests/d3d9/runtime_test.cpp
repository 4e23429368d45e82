// The runtime object: creation, adapters and modes, format checks, caps and
// device creation arguments.

#include "platform/d3d9/d3d9.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Gives every test its own runtime object. TearDown expects the final Release to return 0, so a
// test that forgets to release a reference on the runtime fails there even if its own checks pass.
class Runtime : public ::testing::Test {
protected:
    void SetUp() override {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
    }
    void TearDown() override { EXPECT_EQ(d3d->Release(), 0u); }
    IDirect3D9* d3d = nullptr;
};

// Literal numbers are used instead of D3D_SDK_VERSION, so the test pins the accepted value at 31
// and would notice if the macro changed. The neighbours 30 and 32 show that the match is exact.
TEST(RuntimeCreation, NeedsTheSdkVersion) {
    EXPECT_EQ(Direct3DCreate9(30), nullptr);
    EXPECT_EQ(Direct3DCreate9(32), nullptr);
    IDirect3D9* d3d = Direct3DCreate9(31);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d->Release(), 0u);
}

IDirect3D9* g_fake = nullptr;
UINT g_askedVersion = 0;
// Records the argument so the test can see that the version was passed through. It returns g_fake
// without adding a reference, so the caller gains nothing to release.
IDirect3D9* FakeFactory(UINT version) {
    g_askedVersion = version;
    return g_fake;
}

// A real object, made before the override is set, serves as the fake result, so pointer equality
// shows which path answered.
TEST(RuntimeCreation, OverrideReplacesTheFactoryUntilCleared) {
    IDirect3D9* real = Direct3DCreate9(D3D_SDK_VERSION);
    g_fake = real;
    RbSetDirect3DCreate9Override(&FakeFactory);
    // No Release matches this call, because FakeFactory returned the same object without an
    // AddRef.
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), real);
    EXPECT_EQ(g_askedVersion, static_cast<UINT>(D3D_SDK_VERSION));
    // The override outlives the call that set it. If it stayed set, later creations would receive
    // g_fake, which this test releases below.
    RbSetDirect3DCreate9Override(nullptr);
    IDirect3D9* other = Direct3DCreate9(D3D_SDK_VERSION);
    // The first object is still alive here, so the new one cannot have reused its address and the
    // comparison is reliable.
    EXPECT_NE(other, real);
    other->Release();
    real->Release();
}

TEST_F(Runtime, AdaptersReportTheDesktopAndStandardModes) {
    ASSERT_GE(d3d->GetAdapterCount(), 1u);
    for (UINT a = 0; a < d3d->GetAdapterCount(); ++a) {
        D3DDISPLAYMODE desktop;
        ASSERT_EQ(d3d->GetAdapterDisplayMode(a, &desktop), D3D_OK);
        EXPECT_EQ(desktop.Format, D3DFMT_X8R8G8B8);
        EXPECT_GT(desktop.Width, 0u);
        EXPECT_GT(desktop.RefreshRate, 0u);
        D3DADAPTER_IDENTIFIER9 id;
        ASSERT_EQ(d3d->GetAdapterIdentifier(a, 0, &id), D3D_OK);
        EXPECT_GT(std::strlen(id.Description), 0u);
        // A length below the array size means the terminating zero fits inside the description
        // field.
        EXPECT_LT(std::strlen(id.Description), sizeof(id.Description));
        for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
            UINT count = d3d->GetAdapterModeCount(a, format);
            // Starting from 0x0 lets the first mode pass the ordering check without a special
            // case.
            D3DDISPLAYMODE previous{};
            for (UINT m = 0; m < count; ++m) {
                D3DDISPLAYMODE mode;
                ASSERT_EQ(d3d->EnumAdapterModes(a, format, m, &mode), D3D_OK);
                EXPECT_EQ(mode.Format, format);
                EXPECT_GE(mode.Width, 640u);
                EXPECT_LE(mode.Width, desktop.Width);
                EXPECT_LE(mode.Height, desktop.Height);
                EXPECT_EQ(mode.RefreshRate, desktop.RefreshRate);
                // Modes must grow strictly by width, then by height, which also rules out
                // duplicates. After 1280x720, 1280x1024 passes by height and 1920x1080 by width,
                // but a second 1280x720 fails.
                EXPECT_TRUE(mode.Width > previous.Width ||
                            (mode.Width == previous.Width && mode.Height > previous.Height));
                previous = mode;
            }
            D3DDISPLAYMODE mode;
            // Valid indices run from 0 to count - 1, so count is the first one refused. This holds
            // for an empty list too, where index 0 must fail.
            EXPECT_EQ(d3d->EnumAdapterModes(a, format, count, &mode), D3DERR_INVALIDCALL);
        }
        // The alpha format is accepted for back buffers but is no display format, so it has no
        // modes.
        EXPECT_EQ(d3d->GetAdapterModeCount(a, D3DFMT_A8R8G8B8), 0u);
    }
    D3DDISPLAYMODE mode;
    // The adapter count is likewise the first adapter index out of range.
    EXPECT_EQ(d3d->GetAdapterDisplayMode(d3d->GetAdapterCount(), &mode), D3DERR_INVALIDCALL);
}

TEST_F(Runtime, OnlyTheReferenceDeviceExists) {
    D3DCAPS9 caps;
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_SW, &caps), D3DERR_NOTAVAILABLE);
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3D_OK);
    EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_REF);
    EXPECT_TRUE(caps.PresentationIntervals & D3DPRESENT_INTERVAL_IMMEDIATE);
    // The version macros place the major number above the minor one, so a plain comparison orders
    // them: 2.0 ends in 0x0200 and 3.0 in 0x0300.
    EXPECT_GE(caps.PixelShaderVersion, D3DPS_VERSION(2, 0));
    EXPECT_GE(caps.VertexShaderVersion, D3DVS_VERSION(1, 1));
    EXPECT_GE(caps.NumSimultaneousRTs, 2u);
    EXPECT_GE(caps.MaxTextureWidth, 4096u);
    // These two bits go with the hardware vertex processing and pure device flags that
    // CreateDeviceChecksItsArguments passes in its successful call.
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_PUREDEVICE);
    EXPECT_FALSE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_NULLREFERENCE);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE),
              D3DERR_NOTAVAILABLE);
}

// One question to CheckDeviceFormat. A usage of 0 asks about a plain resource, while the other
// usages ask whether the format can serve in that role.
struct FormatCheck {
    const char* name;
    DWORD usage;
    D3DRESOURCETYPE type;
    D3DFORMAT format;
    bool available;
};

// Takes the runtime object from Runtime and the table row from the parameter interface.
class FormatChecks : public Runtime, public ::testing::WithParamInterface<FormatCheck> {};

TEST_P(FormatChecks, AnswerForWhatTheDeviceDoes) {
    FormatCheck c = GetParam();
    HRESULT hr =
        d3d->CheckDeviceFormat(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, c.usage, c.type, c.format);
    // Only success or failure is compared, so the table does not fix which error code a refusal
    // returns.
    EXPECT_EQ(SUCCEEDED(hr), c.available) << c.name;
}

// Support depends on usage and type as well as format. A8R8G8B8 appears three times and is refused
// as a depth buffer, as a cube texture and for sRGB reads, although it is an ordinary texture
// format.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatChecks,
    ::testing::Values(
        FormatCheck{"D16 depth", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, true},
        FormatCheck{"D24S8 depth", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, true},
        FormatCheck{"D15S1 depth", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D15S1, false},
        FormatCheck{"colour as depth", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8,
                    false},
        FormatCheck{"float target", D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A32B32G32R32F,
                    true},
        FormatCheck{"half target", D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F,
                    true},
        FormatCheck{"DXT5 texture", 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, true},
        FormatCheck{"DXT1 target", D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, false},
        FormatCheck{"L8 texture", 0, D3DRTYPE_TEXTURE, D3DFMT_L8, true},
        FormatCheck{"A8 texture", 0, D3DRTYPE_TEXTURE, D3DFMT_A8, true},
        FormatCheck{"cube texture", 0, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8, false},
        FormatCheck{"palette", 0, D3DRTYPE_TEXTURE, D3DFMT_P8, false},
        FormatCheck{"sRGB read", D3DUSAGE_QUERY_SRGBREAD, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8,
                    false}));

TEST_F(Runtime, DeviceTypeAndMultisampleChecks) {
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE),
              D3D_OK);
    // Windowed mode allows a 16-bit back buffer on a 32-bit display. The fullscreen checks below
    // are stricter: the formats must agree, apart from alpha taking the place of the unused X8
    // bits.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, TRUE),
              D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3D_OK);
    // The same two formats as the windowed case above, with their roles swapped, are refused in
    // fullscreen.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, FALSE),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, FALSE),
              D3D_OK);
    // Starts at 0 so that the 1 read later must have been written by the call.
    DWORD quality = 0;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, TRUE,
                                              D3DMULTISAMPLE_NONE, &quality),
              D3D_OK);
    EXPECT_EQ(quality, 1u);
    // The quality pointer is optional, and depth formats are accepted as well as colour ones.
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_REF, D3DFMT_D16, TRUE,
                                              D3DMULTISAMPLE_NONE, nullptr),
              D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, TRUE,
                                              D3DMULTISAMPLE_4_SAMPLES, &quality),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8,
                                          D3DFMT_D16),
              D3D_OK);
    // The last argument has to be a depth format, so a colour format fails although the first two
    // formats are the same as before.
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8,
                                          D3DFMT_A8R8G8B8),
              D3DERR_NOTAVAILABLE);
}

// Builds a parameter set for a windowed device that CreateDevice accepts. Fields not set here are
// zero, including the back-buffer count and the window handle, so the runtime has to supply the
// count.
D3DPRESENT_PARAMETERS Windowed(UINT w, UINT h) {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = w;
    p.BackBufferHeight = h;
    // An unknown format leaves the choice to the runtime, which is only possible in windowed mode.
    p.BackBufferFormat = D3DFMT_UNKNOWN;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D16;
    p.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
}

// Every refused call differs from the good one at the end in one respect, so each failure points
// to one rule.
TEST_F(Runtime, CreateDeviceChecksItsArguments) {
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS p = Windowed(32, 32);
    const DWORD hw = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, hw, &p, &device), D3DERR_NOTAVAILABLE);
    // Some vertex processing mode must be named; flags of 0 select none.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, nullptr, 0, &p, &device), D3DERR_INVALIDCALL);
    // A pure device needs hardware vertex processing, so it cannot be combined with software
    // processing.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, nullptr,
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, &p,
                                &device),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, nullptr, hw, nullptr, &device),
              D3DERR_INVALIDCALL);
    // Index 5 assumes a machine with fewer than six adapters.
    EXPECT_EQ(d3d->CreateDevice(5, D3DDEVTYPE_REF, nullptr, hw, &p, &device), D3DERR_INVALIDCALL);
    D3DPRESENT_PARAMETERS bad = p;
    bad.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, nullptr, hw, &bad, &device), D3DERR_INVALIDCALL);
    // Copying p again removes the previous fault, so the errors do not add up.
    bad = p;
    bad.PresentationInterval = D3DPRESENT_INTERVAL_TWO;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, nullptr, hw, &bad, &device), D3DERR_INVALIDCALL);
    bad = p;
    bad.Windowed = FALSE; // fullscreen needs a window
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, nullptr, hw, &bad, &device), D3DERR_INVALIDCALL);
    // None of the refused calls may leave a device behind.
    EXPECT_EQ(device, nullptr);

    // A good set; the runtime fills in the back-buffer format and count.
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, nullptr, hw | D3DCREATE_PUREDEVICE, &p, &device),
              D3D_OK);
    // The parameter block is also an output: p went in with an unknown format and a count of 0.
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(p.BackBufferCount, 1u);
    IDirect3D9* owner = nullptr;
    ASSERT_EQ(device->GetDirect3D(&owner), D3D_OK);
    EXPECT_EQ(owner, d3d);
    // GetDirect3D added a reference, which has to go back or the zero check in TearDown would
    // fail.
    owner->Release();
    D3DDEVICE_CREATION_PARAMETERS creation;
    ASSERT_EQ(device->GetCreationParameters(&creation), D3D_OK);
    EXPECT_EQ(creation.DeviceType, D3DDEVTYPE_REF);
    // The flags come back exactly as they were passed, including the pure device bit.
    EXPECT_EQ(creation.BehaviorFlags, hw | D3DCREATE_PUREDEVICE);
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    D3DSURFACE_DESC desc;
    backBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    // A held back buffer keeps a reference on the device, so it must be released first for the
    // final count to be 0.
    backBuffer->Release();
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Release(), 0u);
}

} // namespace
