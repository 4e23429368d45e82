// Presentation without copies, from the window's side and from the device's:
// a lent frame is painted from the presenter's memory until a later frame
// replaces it or the presenter takes it back; the device lends its back
// buffer's storage and never writes or frees storage a window still reads.
// What the window shows is read back as it paints (QWidget::grab); freed
// memory that a window still read would show under the sanitizer build.
#include "tests/win/win_test_support.h"

#include "platform/d3d9/d3d9.h"
#include "platform/win/display_services.h"
#include "platform/win/internal/window_impl.h"

#include <QEvent>
#include <QImage>
#include <QRegion>

#include <cstring>
#include <memory>
#include <vector>

using namespace wintest;

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00;

rbwin::ClientArea* clientOf(HWND w) {
    return rbwin::WindowOf(w)->top->client;
}

// The colour the window paints at (x, y).
uint32_t shownAt(HWND w, int x, int y) {
    QImage shown = clientOf(w)->grab().toImage();
    return shown.pixel(x, y) | 0xFF000000u;
}

// The window paints `colour` all over.
::testing::AssertionResult showsEverywhere(HWND w, uint32_t colour) {
    QImage shown = clientOf(w)->grab().toImage();
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if ((shown.pixel(x, y) | 0xFF000000u) != colour)
                return ::testing::AssertionFailure()
                       << std::hex << "shows " << shown.pixel(x, y) << " at " << std::dec << x
                       << "," << y << ", not " << std::hex << colour;
    return ::testing::AssertionSuccess();
}

// ---- lent frames -------------------------------------------------------------

class LentFrame : public WindowTest {
protected:
    // A 16 by 16 frame of one colour, with rows `pitch` pixels apart.
    static std::unique_ptr<uint32_t[]> frameOf(uint32_t colour, int pitch = 16) {
        std::unique_ptr<uint32_t[]> f(new uint32_t[(size_t)pitch * 16]);
        for (int i = 0; i < pitch * 16; ++i)
            f[i] = colour;
        return f;
    }
};

TEST_F(LentFrame, StaysOnScreenAfterItsMemoryIsReturnedAndFreed) {
    HWND w = CreateRecordingWindow(64, 64);
    PumpReady();
    std::unique_ptr<uint32_t[]> red = frameOf(kRed);
    ASSERT_TRUE(RbLendFrame(w, red.get(), 16, 16, 64, nullptr, nullptr));
    EXPECT_TRUE(showsEverywhere(w, kRed));
    RbReturnFrame(w, red.get());
    std::fill(red.get(), red.get() + 256, kBlue);
    red.reset();
    EXPECT_TRUE(showsEverywhere(w, kRed)) << "the window keeps a copy of the returned frame";
    DestroyWindow(w);
}

// A8R8G8B8 frames are lent with whatever their alpha holds: the window
// shows them opaque, before and after their memory is returned, and shows
// a later frame lent in the same memory rather than the one made opaque.
TEST_F(LentFrame, AnyAlphaFramesAreShownOpaque) {
    HWND w = CreateRecordingWindow(64, 64);
    PumpReady();
    const uint32_t colour = 0xFF804020, translucent = 0x00804020, half = 0x7F804020;
    std::unique_ptr<uint32_t[]> pixels = frameOf(translucent);
    for (int i = 0; i < 256; i += 3)
        pixels[i] = half;
    ASSERT_TRUE(RbLendFrameAnyAlpha(w, pixels.get(), 16, 16, 64, nullptr, nullptr));
    QImage shown = clientOf(w)->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            ASSERT_EQ(shown.pixel(x, y), colour) << x << "," << y;
    std::fill(pixels.get(), pixels.get() + 256, 0x10102030u);
    ASSERT_TRUE(RbLendFrameAnyAlpha(w, pixels.get(), 16, 16, 64, nullptr, nullptr));
    EXPECT_TRUE(showsEverywhere(w, 0xFF102030u)) << "the new frame, not the old opaque image";
    RbReturnFrame(w, pixels.get());
    pixels.reset();
    shown = clientOf(w)->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(shown.pixel(5, 5), 0xFF102030u) << "the returned frame stays opaque";
    DestroyWindow(w);
}

// An A8R8G8B8 frame painted at its own size is written into the paint
// device in one pass when the device allows it: the pixels land where the
// frame's destination and the painted region put them, opaque, and nothing
// outside that region (nor any copy sharing the target image) changes.
// Painting into images of every 32-bit format, moved and clipped, checks
// both that pass and the general one it falls back to.
TEST_F(LentFrame, UnscaledAnyAlphaFramesPaintOpaqueWhereverTheyArePainted) {
    struct Case {
        const char* what;
        QImage::Format format;
        QPoint offset;    // where the client area lands in the target
        QRect region;     // the part of the client area painted (null: all)
        bool smallFrame;  // a 16 by 16 frame at (8, 8) instead of one over the whole area
        bool sharedImage; // another image shares the target's pixels
    };
    const Case cases[] = {
        {"whole area", QImage::Format_RGB32, {0, 0}, {}, false, false},
        {"moved", QImage::Format_RGB32, {5, 3}, {}, false, false},
        {"part of it", QImage::Format_RGB32, {0, 0}, {10, 20, 30, 7}, false, false},
        {"moved part into premultiplied pixels",
         QImage::Format_ARGB32_Premultiplied,
         {7, 9},
         {1, 2, 40, 50},
         false,
         false},
        {"into pixels with alpha", QImage::Format_ARGB32, {2, 2}, {}, false, false},
        {"a small frame at a destination", QImage::Format_RGB32, {4, 0}, {}, true, false},
        {"a small frame cut by the region",
         QImage::Format_RGB32,
         {0, 0},
         {12, 0, 40, 14},
         true,
         false},
        {"a target someone else shares", QImage::Format_RGB32, {3, 1}, {}, false, true},
        {"into 24-bit pixels", QImage::Format_RGB888, {1, 1}, {}, false, false},
    };
    const uint32_t kSentinel = 0xFF123456u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND w = CreateRecordingWindow(64, 64);
        PumpReady();
        // The client area may be wider than asked for (a title bar's least width).
        const QSize area = clientOf(w)->size();
        const QSize size = c.smallFrame ? QSize(16, 16) : area;
        const QPoint at = c.smallFrame ? QPoint(8, 8) : QPoint(0, 0);
        // Each pixel tells its own position; the top byte cycles through
        // transparent, half and opaque.
        std::vector<uint32_t> pixels((size_t)size.width() * size.height());
        const uint32_t alphas[3] = {0x00000000u, 0x7F000000u, 0xFF000000u};
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                pixels[(size_t)y * size.width() + x] =
                    alphas[(x + y) % 3] | (uint32_t)(x * 3) << 16 | (uint32_t)(y * 3) << 8 | 0x40;
        const RECT dest = {at.x(), at.y(), at.x() + size.width(), at.y() + size.height()};
        ASSERT_TRUE(RbLendFrameAnyAlpha(w, pixels.data(), size.width(), size.height(),
                                        size.width() * 4, nullptr, c.smallFrame ? &dest : nullptr));

        QImage target(area + QSize(16, 16), c.format);
        target.fill(QColor::fromRgba(kSentinel));
        QImage sharer = target;
        if (!c.sharedImage)
            sharer = QImage();
        const QRegion region = c.region.isNull() ? QRegion() : QRegion(c.region);
        clientOf(w)->render(&target, c.offset, region);

        // The painted part's top left corner lands at the offset.
        const QRect part = c.region.isNull() ? QRect(QPoint(0, 0), area) : c.region;
        const QPoint origin = c.offset - part.topLeft();
        const QRect painted = part.translated(origin);
        const QRect framed = QRect(at, size).translated(origin);
        for (int y = 0; y < target.height(); ++y)
            for (int x = 0; x < target.width(); ++x) {
                const uint32_t got = target.pixel(x, y);
                if (!painted.contains(x, y)) {
                    ASSERT_EQ(got, kSentinel) << "outside the painted region at " << x << "," << y;
                } else if (framed.contains(x, y)) {
                    const int fx = x - framed.left(), fy = y - framed.top();
                    ASSERT_EQ(got, pixels[(size_t)fy * size.width() + fx] | 0xFF000000u)
                        << "frame pixel " << fx << "," << fy << " at " << x << "," << y;
                }
            }
        if (c.sharedImage) {
            for (int y = 0; y < sharer.height(); ++y)
                for (int x = 0; x < sharer.width(); ++x)
                    ASSERT_EQ(sharer.pixel(x, y), kSentinel)
                        << "the shared copy at " << x << "," << y;
        }
        // The window's own view of the frame agrees.
        EXPECT_EQ(shownAt(w, at.x() + 5, at.y() + 7),
                  pixels[7 * (size_t)size.width() + 5] | 0xFF000000u);
        DestroyWindow(w);
    }
}

TEST_F(LentFrame, ALaterFrameReplacesItAndItsMemoryIsNoLongerRead) {
    struct Case {
        const char* what;
        bool laterLent;
    } cases[] = {{"a later lent frame", true}, {"a later copied frame", false}};
    for (const Case& c : cases) {
        HWND w = CreateRecordingWindow(64, 64);
        PumpReady();
        std::unique_ptr<uint32_t[]> red = frameOf(kRed), green = frameOf(kGreen, 20);
        ASSERT_TRUE(RbLendFrame(w, red.get(), 16, 16, 64, nullptr, nullptr));
        if (c.laterLent)
            ASSERT_TRUE(RbLendFrame(w, green.get(), 16, 16, 80, nullptr, nullptr));
        else
            ASSERT_TRUE(RbPresentFrame(w, green.get(), 16, 16, 80, nullptr, nullptr));
        red.reset();
        EXPECT_TRUE(showsEverywhere(w, kGreen)) << c.what;
        RbReturnFrame(w, green.get());
        green.reset();
        EXPECT_TRUE(showsEverywhere(w, kGreen)) << c.what;
        DestroyWindow(w);
    }
}

TEST_F(LentFrame, ReturningOtherMemoryOrToAGoneWindowChangesNothing) {
    HWND w = CreateRecordingWindow(64, 64);
    PumpReady();
    std::unique_ptr<uint32_t[]> red = frameOf(kRed), other = frameOf(kBlue);
    ASSERT_TRUE(RbLendFrame(w, red.get(), 16, 16, 64, nullptr, nullptr));
    RbReturnFrame(w, other.get());
    RbReturnFrame(nullptr, red.get());
    RbReturnFrame(w, nullptr);
    red[0] = kYellow; // still lent: the window reads the memory as it is
    EXPECT_EQ(shownAt(w, 0, 0), kYellow);
    EXPECT_EQ(shownAt(w, 63, 63), kRed);
    DestroyWindow(w);
    RbReturnFrame(w, red.get()); // the window is gone
}

TEST_F(LentFrame, DrawingThroughADeviceContextLetsGoOfIt) {
    HWND w = CreateRecordingWindow(64, 64);
    PumpReady();
    std::unique_ptr<uint32_t[]> red = frameOf(kRed);
    ASSERT_TRUE(RbLendFrame(w, red.get(), 16, 16, 64, nullptr, nullptr));
    HDC dc = GetDC(w); // the frame goes into the window's contents
    SetPixel(dc, 0, 0, RGB(0, 0, 255));
    ReleaseDC(w, dc);
    red.reset();
    EXPECT_EQ(shownAt(w, 0, 0), kBlue);
    EXPECT_EQ(shownAt(w, 40, 40), kRed);
    DestroyWindow(w);
}

// ---- the device's presentation -----------------------------------------------

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

class DevicePresent : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        window = CreateRecordingWindow(64, 64);
        PumpReady();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
    }
    void TearDown() override {
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (d3d)
            d3d->Release();
        for (HWND w : {window, second})
            if (w)
                DestroyWindow(w);
        WindowTest::TearDown();
    }

    void Create(D3DSWAPEFFECT swap = D3DSWAPEFFECT_DISCARD, D3DFORMAT format = D3DFMT_X8R8G8B8,
                UINT size = 64) {
        params = {};
        params.BackBufferWidth = size;
        params.BackBufferHeight = size;
        params.BackBufferFormat = format;
        params.BackBufferCount = 1;
        params.SwapEffect = swap;
        params.hDeviceWindow = window;
        params.Windowed = TRUE;
        params.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, window,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device),
                  D3D_OK);
    }

    void Clear(uint32_t colour) {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), D3D_OK);
    }
    void ClearAndPresent(uint32_t colour, HWND to = nullptr) {
        Clear(colour);
        ASSERT_EQ(device->Present(nullptr, nullptr, to, nullptr), D3D_OK);
    }
    // A quad over the top half of the back buffer.
    void DrawTopHalf(uint32_t colour) {
        struct Vertex {
            float x, y, z, rhw;
            DWORD colour;
        } v[4] = {{-0.5f, -0.5f, 0, 1, colour},
                  {63.5f, -0.5f, 0, 1, colour},
                  {-0.5f, 31.5f, 0, 1, colour},
                  {63.5f, 31.5f, 0, 1, colour}};
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    IDirect3DSurface9* BackBuffer() {
        IDirect3DSurface9* bb = nullptr;
        EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
        return bb;
    }
    // Texel (x, y) of the back buffer, as stored, through LockRect and
    // through GetRenderTargetData.
    void ReadBack(UINT x, UINT y, uint32_t* locked, uint32_t* copied) {
        IDirect3DSurface9* bb = BackBuffer();
        D3DLOCKED_RECT lr;
        ASSERT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::memcpy(locked, static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, 4);
        bb->UnlockRect();
        IDirect3DSurface9* copy = nullptr;
        ASSERT_EQ(device->CreateOffscreenPlainSurface(
                      params.BackBufferWidth, params.BackBufferHeight, params.BackBufferFormat,
                      D3DPOOL_SYSTEMMEM, &copy, nullptr),
                  D3D_OK);
        ASSERT_EQ(device->GetRenderTargetData(bb, copy), D3D_OK);
        ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::memcpy(copied, static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, 4);
        copy->UnlockRect();
        copy->Release();
        bb->Release();
    }

    HWND window = nullptr, second = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS params{};
};

TEST_F(DevicePresent, TheWindowShowsTheNewestFrame) {
    Create();
    ClearAndPresent(kRed);
    ClearAndPresent(kGreen);
    ClearAndPresent(kBlue);
    EXPECT_TRUE(showsEverywhere(window, kBlue));
    PumpReady();
    EXPECT_TRUE(showsEverywhere(window, kBlue));
}

TEST_F(DevicePresent, DrawingTheNextFrameLeavesTheShownOneAlone) {
    const struct {
        const char* what;
        D3DSWAPEFFECT swap;
        D3DFORMAT format;
    } cases[] = {{"discard", D3DSWAPEFFECT_DISCARD, D3DFMT_X8R8G8B8},
                 {"flip", D3DSWAPEFFECT_FLIP, D3DFMT_X8R8G8B8},
                 {"copy", D3DSWAPEFFECT_COPY, D3DFMT_X8R8G8B8},
                 {"A8R8G8B8", D3DSWAPEFFECT_DISCARD, D3DFMT_A8R8G8B8}};
    for (const auto& c : cases) {
        Create(c.swap, c.format);
        for (int frame = 0; frame < 3; ++frame) { // every storage in turn
            ClearAndPresent(frame == 1 ? kGreen : kRed);
            Clear(kBlue);
            DrawTopHalf(kYellow);
            EXPECT_TRUE(showsEverywhere(window, frame == 1 ? kGreen : kRed))
                << c.what << ", frame " << frame;
        }
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(shownAt(window, 10, 10), kYellow) << c.what;
        EXPECT_EQ(shownAt(window, 10, 50), kBlue) << c.what;
        EXPECT_EQ(device->Release(), 0u);
        device = nullptr;
    }
}

// An A8R8G8B8 back buffer keeps its alpha for the application (blending
// with the destination alpha reads it) while the window shows it opaque.
TEST_F(DevicePresent, AlphaOfAnA8R8G8B8BackBufferStaysButIsNotShown) {
    Create(D3DSWAPEFFECT_DISCARD, D3DFMT_A8R8G8B8);
    ClearAndPresent(0x00204080);
    QImage shown = clientOf(window)->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(shown.pixel(10, 10), 0xFF204080u);
    Clear(0x40112233);
    uint32_t locked = 0, copied = 0;
    ReadBack(3, 3, &locked, &copied);
    EXPECT_EQ(locked, 0x40112233u);
    EXPECT_EQ(copied, 0x40112233u);
}

TEST_F(DevicePresent, ReleaseAndResetLeaveTheLastFrameOnScreen) {
    Create();
    ClearAndPresent(kRed);
    ClearAndPresent(kGreen);
    Clear(kBlue);
    D3DPRESENT_PARAMETERS p = params;
    p.BackBufferWidth = p.BackBufferHeight = 32; // new back buffer storage
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    params = p;
    Clear(kYellow);
    EXPECT_TRUE(showsEverywhere(window, kGreen)) << "after Reset";
    ClearAndPresent(kRed);
    EXPECT_TRUE(showsEverywhere(window, kRed)) << "the new back buffer, scaled";
    EXPECT_EQ(device->Release(), 0u);
    device = nullptr;
    EXPECT_TRUE(showsEverywhere(window, kRed)) << "after the device is gone";
    PumpReady();
    EXPECT_TRUE(showsEverywhere(window, kRed));
}

TEST_F(DevicePresent, PresentingToAnotherWindowLeavesTheFirstOneItsFrame) {
    Create();
    second = CreateRecordingWindow(64, 64);
    PumpReady();
    ClearAndPresent(kRed);
    ClearAndPresent(kGreen, second);
    ClearAndPresent(kBlue, second);
    Clear(kYellow); // the storage the first window was lent
    EXPECT_TRUE(showsEverywhere(window, kRed));
    EXPECT_TRUE(showsEverywhere(second, kBlue));
}

TEST_F(DevicePresent, BackBufferContentsAfterPresentFollowTheSwapEffect) {
    const struct {
        const char* what;
        D3DSWAPEFFECT swap;
        uint32_t expected; // after presenting red, then green
    } cases[] = {{"copy keeps the presented frame", D3DSWAPEFFECT_COPY, kGreen},
                 {"flip brings back the frame before", D3DSWAPEFFECT_FLIP, kRed}};
    for (const auto& c : cases) {
        Create(c.swap);
        ClearAndPresent(kRed);
        ClearAndPresent(kGreen);
        uint32_t locked = 0, copied = 0;
        ReadBack(5, 7, &locked, &copied);
        EXPECT_EQ(locked, c.expected) << c.what;
        EXPECT_EQ(copied, c.expected) << c.what;
        EXPECT_TRUE(showsEverywhere(window, kGreen)) << c.what;
        EXPECT_EQ(device->Release(), 0u);
        device = nullptr;
    }
}

TEST_F(DevicePresent, ReadsOfTheBackBufferAfterPresentSeeWhatWasDrawnSince) {
    Create();
    ClearAndPresent(kRed);
    Clear(kBlue);
    DrawTopHalf(kYellow);
    uint32_t locked = 0, copied = 0;
    ReadBack(5, 7, &locked, &copied);
    EXPECT_EQ(locked, kYellow);
    EXPECT_EQ(copied, kYellow);
    ReadBack(5, 40, &locked, &copied);
    EXPECT_EQ(locked, kBlue);
    EXPECT_EQ(copied, kBlue);
    EXPECT_TRUE(showsEverywhere(window, kRed));
}

// The window draws X8R8G8B8 frames as they are stored, so the device keeps
// the unused byte at 0xFF whatever writes the back buffer: an application's
// lock of it, or a copy from a surface the application wrote.
TEST_F(DevicePresent, ApplicationWritesToTheBackBufferAreShownOpaque) {
    Create();
    IDirect3DSurface9* bb = BackBuffer();
    D3DLOCKED_RECT lr;
    RECT top = {0, 0, 64, 32};
    ASSERT_EQ(bb->LockRect(&lr, &top, 0), D3D_OK);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            reinterpret_cast<uint32_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] =
                0x00112233;
    ASSERT_EQ(bb->UnlockRect(), D3D_OK);

    IDirect3DSurface9* source = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 32, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                  &source, nullptr),
              D3D_OK);
    ASSERT_EQ(source->LockRect(&lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            reinterpret_cast<uint32_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] =
                0x00445566;
    ASSERT_EQ(source->UnlockRect(), D3D_OK);
    POINT bottom = {0, 32};
    ASSERT_EQ(device->UpdateSurface(source, nullptr, bb, &bottom), D3D_OK);
    source->Release();
    bb->Release();

    uint32_t locked = 0, copied = 0;
    ReadBack(3, 3, &locked, &copied);
    EXPECT_EQ(locked, 0xFF112233u);
    ReadBack(3, 50, &locked, &copied);
    EXPECT_EQ(locked, 0xFF445566u);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(shownAt(window, 3, 3), 0xFF112233u);
    EXPECT_EQ(shownAt(window, 3, 50), 0xFF445566u);
}

// Frames Present composes itself (a 16-bit back buffer, the cursor of a
// fullscreen device) are lent as well: the next frame is composed into
// other memory than the one shown.
TEST_F(DevicePresent, ComposedFramesShowTheNewestAndOnlyIt) {
    const struct {
        const char* what;
        D3DFORMAT format;
        bool cursor;
    } cases[] = {{"X8R8G8B8 with the cursor", D3DFMT_X8R8G8B8, true},
                 {"R5G6B5", D3DFMT_R5G6B5, false},
                 {"R5G6B5 with the cursor", D3DFMT_R5G6B5, true}};
    for (const auto& c : cases) {
        D3DDISPLAYMODE mode{};
        ASSERT_EQ(d3d->EnumAdapterModes(0, c.format, 0, &mode), D3D_OK) << c.what;
        params = {};
        params.BackBufferWidth = mode.Width;
        params.BackBufferHeight = mode.Height;
        params.BackBufferFormat = c.format;
        params.BackBufferCount = 1;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.hDeviceWindow = window;
        params.Windowed = FALSE;
        params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, window,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device),
                  D3D_OK)
            << c.what;
        // The window's client area shows the whole back buffer, scaled; the
        // cursor covers its top-left quarter.
        RECT client;
        GetClientRect(window, &client);
        const int cx = client.right / 8, cy = client.bottom / 8;
        const int ox = client.right * 3 / 4, oy = client.bottom * 3 / 4;
        if (c.cursor) {
            IDirect3DSurface9* image = nullptr;
            ASSERT_EQ(device->CreateOffscreenPlainSurface(256, 256, D3DFMT_A8R8G8B8,
                                                          D3DPOOL_SYSTEMMEM, &image, nullptr),
                      D3D_OK);
            D3DLOCKED_RECT lr;
            ASSERT_EQ(image->LockRect(&lr, nullptr, 0), D3D_OK);
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    reinterpret_cast<uint32_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] =
                        kYellow;
            image->UnlockRect();
            ASSERT_EQ(device->SetCursorProperties(0, 0, image), D3D_OK);
            image->Release();
            device->SetCursorPosition(0, 0, 0);
            device->ShowCursor(TRUE);
            // Scaled down from mode.Width by mode.Width / client width.
            ASSERT_GE(256 * client.right / (LONG)mode.Width, cx + 1) << c.what;
        }
        for (uint32_t colour : {kRed, kGreen, kBlue}) {
            ClearAndPresent(colour);
            Clear(colour == kGreen ? kRed : kGreen);
            EXPECT_EQ(shownAt(window, ox, oy), colour) << c.what;
            EXPECT_EQ(shownAt(window, cx, cy), c.cursor ? kYellow : colour) << c.what;
        }
        EXPECT_EQ(device->Release(), 0u);
        device = nullptr;
        EXPECT_EQ(shownAt(window, ox, oy), kBlue) << c.what << ", device gone";
    }
}

TEST_F(DevicePresent, AFramePresentedFromWmPaintIsPaintedAtOnce) {
    Create();
    PaintCounter counter;
    clientOf(window)->installEventFilter(&counter);
    int paintsInside = -1;
    SetHandler([&](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT*) {
        if (hwnd == window && message == WM_PAINT && paintsInside < 0) {
            int before = counter.paints;
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            Clear(kGreen);
            device->Present(nullptr, nullptr, nullptr, nullptr);
            EndPaint(hwnd, &ps);
            paintsInside = counter.paints - before;
        }
        return false;
    });
    InvalidateRect(window, nullptr, FALSE);
    EXPECT_TRUE(PumpUntil([&] { return paintsInside >= 0; }));
    EXPECT_GE(paintsInside, 1) << "painted before WM_PAINT returned";
    EXPECT_TRUE(showsEverywhere(window, kGreen));
    clientOf(window)->removeEventFilter(&counter);
}

} // namespace
