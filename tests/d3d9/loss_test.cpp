// Device loss and presentation, driven through the runtime's window-query
// seam: a fullscreen device whose window stops being the active one is lost
// until the window is active again and the device is Reset; Present hands
// the back buffer to the window; a windowed back buffer of size 0 takes the
// window's client size.

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/screens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using rb::d3d9::WindowQueries;

// A made-up handle. The hooks below compare it and pass it on but do not use it as a real window.
HWND const kWindow = reinterpret_cast<HWND>(0x1000);
// Stands for the window having focus. Tests flip it to drive device loss, and SetUp sets it back
// to true.
bool g_active = true;
// SetUp does not reset the client size, so a test that changes it puts it back at its end.
UINT g_clientWidth = 300, g_clientHeight = 200;
// One presented image, with its rows packed: pixel (x, y) is pixels[y * width + x], whatever pitch
// the runtime passed.
struct Frame {
    HWND window;
    UINT width, height;
    std::vector<uint32_t> pixels;
};
// Frames in the order they were presented, emptied by SetUp.
std::vector<Frame> g_frames;

bool IsActive(HWND window) {
    return window == kWindow && g_active;
}
// For another window the outputs are left untouched and false reports the failure.
bool ClientSize(HWND window, UINT* width, UINT* height) {
    if (window != kWindow)
        return false;
    *width = g_clientWidth;
    *height = g_clientHeight;
    return true;
}
bool Present(HWND window, const uint32_t* pixels, UINT width, UINT height, UINT pitch) {
    Frame f{window, width, height, {}};
    // The pitch is in bytes and a pixel is four, hence pitch / 4. Copying row by row drops
    // padding, and the copy stays valid after the source buffer is drawn over.
    for (UINT y = 0; y < height; ++y)
        f.pixels.insert(f.pixels.end(), pixels + y * (pitch / 4), pixels + y * (pitch / 4) + width);
    g_frames.push_back(std::move(f));
    return true;
}
const WindowQueries kQueries = {&IsActive, &ClientSize, &Present};

class Loss : public ::testing::Test {
protected:
    // The hooks go in before Direct3DCreate9, so the object and its device are created with them
    // in place.
    void SetUp() override {
        rb::d3d9::SetWindowQueriesForTesting(&kQueries);
        g_active = true;
        g_frames.clear();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
    }
    // The device goes before the object that made it, and a count other than 0 means a test still
    // holds a reference to it. The hooks are removed last, once nothing can call them.
    void TearDown() override {
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
        d3d->Release();
        rb::d3d9::SetWindowQueriesForTesting(nullptr);
    }
    // A windowed device gets size 0 and an unknown format for the runtime to fill in; a fullscreen
    // one must name a real display mode, so the adapter's first is used. BackBufferCount stays 0,
    // which Direct3D 9 takes as 1.
    D3DPRESENT_PARAMETERS Params(BOOL windowed) {
        D3DPRESENT_PARAMETERS p{};
        D3DDISPLAYMODE mode;
        d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, &mode);
        p.BackBufferWidth = windowed ? 0 : mode.Width;
        p.BackBufferHeight = windowed ? 0 : mode.Height;
        p.BackBufferFormat = windowed ? D3DFMT_UNKNOWN : D3DFMT_X8R8G8B8;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = kWindow;
        p.Windowed = windowed;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return p;
    }
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

// Walks the states in order: working, lost while inactive, ready for Reset once active, working
// again.
TEST_F(Loss, FullscreenDeviceIsLostWhileItsWindowIsInactive) {
    D3DPRESENT_PARAMETERS p = Params(FALSE);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, kWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                &device),
              D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    g_active = false;
    // Present itself must notice the lost focus; no TestCooperativeLevel call comes before it.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // Reset may write to its parameters, so it gets a copy. While the window is inactive it fails
    // and the device stays lost.
    D3DPRESENT_PARAMETERS again = p;
    EXPECT_EQ(device->Reset(&again), D3DERR_DEVICELOST);

    g_active = true; // active again, but still lost until Reset
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // Counted after the refused Presents, so the check below sees just the frame that follows the
    // successful Reset.
    size_t presented = g_frames.size();
    EXPECT_EQ(device->Reset(&again), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(g_frames.size(), presented + 1);
}

// The same loss of focus as in the fullscreen test, but Windowed is TRUE, so drawing and
// presenting go on.
TEST_F(Loss, WindowedDevicesAreNotLostByFocus) {
    D3DPRESENT_PARAMETERS p = Params(TRUE);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, kWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                &device),
              D3D_OK);
    g_active = false;
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(Loss, PresentHandsTheBackBufferToTheWindow) {
    D3DPRESENT_PARAMETERS p = Params(TRUE);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, kWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                &device),
              D3D_OK);
    // The back buffer took the client size and the desktop format.
    EXPECT_EQ(p.BackBufferWidth, 300u);
    // CreateDevice wrote the chosen size and format back into p.
    EXPECT_EQ(p.BackBufferHeight, 200u);
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
    // The right and bottom edges are exclusive, so columns 0 to 149 turn red over the full clear
    // and the rest keeps 0x203040. Pixel (10, 10) below tests the red half, (200, 10) the other.
    D3DRECT half = {0, 0, 150, 200};
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
    device->Clear(1, &half, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(g_frames.size(), 1u);
    // This reference holds only until the next Present, whose push_back may move the frames; later
    // checks index g_frames again.
    const Frame& f = g_frames[0];
    EXPECT_EQ(f.window, kWindow);
    EXPECT_EQ(f.width, 300u);
    EXPECT_EQ(f.height, 200u);
    // The mask drops the top byte, which carries no colour in an X8R8G8B8 frame.
    EXPECT_EQ(f.pixels[10 * 300 + 10] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(f.pixels[10 * 300 + 200] & 0xFFFFFF, 0x203040u);

    // A 16-bit back buffer is converted for the window.
    p = Params(TRUE);
    p.BackBufferFormat = D3DFMT_R5G6B5;
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(g_frames.size(), 2u);
    // Full green is 63 in six bits and must widen to 255, not to 252 as a plain shift would give.
    EXPECT_EQ(g_frames[1].pixels[0] & 0xFFFFFF, 0x00FF00u);

    // The client size as it is at Reset time.
    g_clientWidth = 120;
    g_clientHeight = 90;
    // Fresh parameters bring back the zero sizes; those left in p by the last Reset would fix the
    // old size.
    p = Params(TRUE);
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    D3DSURFACE_DESC desc;
    backBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 120u);
    EXPECT_EQ(desc.Height, 90u);
    // GetBackBuffer added a reference, which must be gone before TearDown expects the device's
    // count to reach 0.
    backBuffer->Release();
    g_clientWidth = 300;
    g_clientHeight = 200;
}

// In fullscreen the device cursor is drawn over the presented frame at its
// position less the hot spot; the back buffer itself is left alone.
TEST_F(Loss, FullscreenFramesShowTheDeviceCursor) {
    D3DPRESENT_PARAMETERS p = Params(FALSE);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, kWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                &device),
              D3D_OK);
    IDirect3DSurface9* image = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &image,
                                                  nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(image->LockRect(&lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] =
                x < 2 ? 0xFFFF0000 : 0x00000000; // opaque red left half, transparent right
    image->UnlockRect();
    // The image is 4 wide, so hot spot x runs from 0 to 3.
    EXPECT_EQ(device->SetCursorProperties(4, 0, image), D3DERR_INVALIDCALL); // hot spot outside
    ASSERT_EQ(device->SetCursorProperties(1, 1, image), D3D_OK);
    // Released before any frame is presented: the cursor must still show without the caller
    // keeping the image.
    image->Release();
    device->SetCursorPosition(20, 10, 0);
    // ShowCursor returns the previous visibility, so false here and true at the call that hides
    // it.
    EXPECT_FALSE(device->ShowCursor(TRUE));
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(g_frames.size(), 1u);
    const Frame& f = g_frames[0];
    UINT w = f.width;
    // Position (20, 10) less hot spot (1, 1) puts the image's corner at (19, 9), covering columns
    // 19 to 22 and rows 9 to 12. Column 21 is image column 2, where alpha 0 lets the blue through.
    EXPECT_EQ(f.pixels[9 * w + 19] & 0xFFFFFF, 0xFF0000u);  // cursor texel (0, 0)
    EXPECT_EQ(f.pixels[12 * w + 20] & 0xFFFFFF, 0xFF0000u); // cursor texel (1, 3)
    EXPECT_EQ(f.pixels[9 * w + 21] & 0xFFFFFF, 0x0000FFu);  // transparent half
    EXPECT_EQ(f.pixels[8 * w + 19] & 0xFFFFFF, 0x0000FFu);  // above the cursor
    EXPECT_TRUE(device->ShowCursor(FALSE));
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // There was no Clear between the two Presents, so blue here shows that the cursor had not been
    // drawn into the back buffer.
    EXPECT_EQ(g_frames[1].pixels[9 * w + 19] & 0xFFFFFF, 0x0000FFu);
}

} // namespace
