// Display services for the graphics runtime: screens, presentation of a
// frame into a window (scaled, from and to sub-rectangles) and activity.
#include "tests/win/win_test_support.h"

#include "platform/win/display_services.h"
#include "platform/win/internal/window_impl.h"

#include <QImage>

#include <vector>

using namespace wintest;

namespace {

// Checks the calls a graphics runtime makes on a window: listing screens, presenting a frame of
// pixels and asking which window is active. The presentation tests build a 4 by 4 frame of four
// colours, hand it to RbPresentFrame and read the result back from the client widget, in one case
// also through a device context. The colour found at a point tells which part of the frame landed
// there.
class DisplayTest : public WindowTest {};

TEST_F(DisplayTest, ScreensAreListedWithThePrimaryFirst) {
    ASSERT_GE(RbGetScreenCount(), 1u);
    RbScreenInfo info;
    ASSERT_TRUE(RbGetScreenInfo(0, &info));
    EXPECT_GT(info.width, 0);
    EXPECT_GT(info.height, 0);
    EXPECT_EQ(info.bitsPerPixel, 32u);
    EXPECT_NE(info.name[0], 0);
    // Indices run from 0 to the count minus 1, so the count itself is the first invalid one.
    EXPECT_FALSE(RbGetScreenInfo(RbGetScreenCount(), &info));
    EXPECT_FALSE(RbGetScreenInfo(0, nullptr));
    EXPECT_EQ(RbGetWindowScreen(nullptr), 0u);
}

// A 4 by 4 frame of four coloured quadrants.
const uint32_t kQuadrant[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFF00};

// The pitch may exceed the 4 visible pixels; what lies beyond keeps the filler value, so code that
// ignored the pitch would show wrong colours. Pixel (3, 1) gets entry (1 / 2) * 2 + 3 / 2 = 1.
std::vector<uint32_t> quadrants(int pitchPixels) {
    std::vector<uint32_t> f((size_t)pitchPixels * 4, 0xDEADBEEF);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            f[(size_t)y * pitchPixels + x] = kQuadrant[(y / 2) * 2 + x / 2];
    return f;
}

// A COLORREF keeps red in its lowest byte while the frame keeps it in bits 16 to 23, so 0x00FF0000
// becomes 0x000000FF.
COLORREF asColorref(uint32_t xrgb) {
    return RGB((xrgb >> 16) & 0xFF, (xrgb >> 8) & 0xFF, xrgb & 0xFF);
}

TEST_F(DisplayTest, PresentedFrameIsScaledIntoTheClientAreaAndPainted) {
    HWND w = CreateRecordingWindow(160, 120);
    PumpReady();
    std::vector<uint32_t> frame = quadrants(6); // rows 6 pixels apart
    // The pitch is given in bytes: 6 pixels of 4 bytes are 24. Without rectangles the whole frame
    // fills the whole client area, so each quadrant covers 80 by 60 pixels.
    ASSERT_TRUE(RbPresentFrame(w, frame.data(), 4, 4, 6 * 4, nullptr, nullptr));
    // What the window paints.
    QImage shown = rbwin::WindowOf(w)->top->client->grab().toImage();
    ASSERT_EQ(shown.width(), 160);
    // The points lie well inside their quadrants, away from the edges where scaling may blend two
    // colours.
    const struct {
        int x, y, quadrant;
    } probes[] = {{20, 15, 0}, {140, 15, 1}, {20, 105, 2}, {140, 105, 3}};
    for (const auto& p : probes)
        EXPECT_EQ(shown.pixel(p.x, p.y) & 0xFFFFFFu, kQuadrant[p.quadrant]) << p.x << "," << p.y;
    // What a device context of the window reads.
    HDC dc = GetDC(w);
    for (const auto& p : probes)
        EXPECT_EQ(GetPixel(dc, p.x, p.y), asColorref(kQuadrant[p.quadrant]));
    ReleaseDC(w, dc);
    DestroyWindow(w);
}

TEST_F(DisplayTest, SourceAndDestinationRectanglesSelectWhatGoesWhere) {
    HWND w = CreateRecordingWindow(160, 120);
    PumpReady();
    std::vector<uint32_t> frame = quadrants(4);
    // Right and bottom are exclusive, so this selects columns and rows 2 and 3.
    RECT src = {2, 2, 4, 4};    // the last quadrant
    RECT dest = {0, 0, 80, 60}; // into the top-left quarter
    ASSERT_TRUE(RbPresentFrame(w, frame.data(), 4, 4, 16, &src, &dest));
    QImage shown = rbwin::WindowOf(w)->top->client->grab().toImage();
    EXPECT_EQ(shown.pixel(4, 4) & 0xFFFFFFu, kQuadrant[3]);
    EXPECT_EQ(shown.pixel(78, 58) & 0xFFFFFFu, kQuadrant[3]);
    EXPECT_EQ(shown.pixel(120, 100) & 0xFFFFFFu, 0xFFFFFFu)
        << "the rest keeps the white background";
    DestroyWindow(w);
}

TEST_F(DisplayTest, InvalidPresentationsAreRefused) {
    HWND w = CreateRecordingWindow(160, 120);
    std::vector<uint32_t> frame = quadrants(4);
    // The first reaches column 5 of a frame 4 wide; the second has equal left and right edges and
    // so no area. The short pitch below holds 3 pixels of 4 bytes where a row needs 4.
    RECT outside = {0, 0, 5, 4}, empty = {1, 1, 1, 3};
    struct Case {
        const char* what;
        HWND window;
        const void* pixels;
        UINT width, height, pitch;
        const RECT* src;
        const RECT* dest;
    } cases[] = {
        {"no window", nullptr, frame.data(), 4, 4, 16, nullptr, nullptr},
        {"no pixels", w, nullptr, 4, 4, 16, nullptr, nullptr},
        {"zero width", w, frame.data(), 0, 4, 16, nullptr, nullptr},
        {"short pitch", w, frame.data(), 4, 4, 12, nullptr, nullptr},
        {"source outside the frame", w, frame.data(), 4, 4, 16, &outside, nullptr},
        {"empty source", w, frame.data(), 4, 4, 16, &empty, nullptr},
        {"empty destination", w, frame.data(), 4, 4, 16, nullptr, &empty},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(RbPresentFrame(c.window, c.pixels, c.width, c.height, c.pitch, c.src, c.dest))
            << c.what;
    DestroyWindow(w);
    // The same arguments with a handle whose window is gone: only the window can be the cause of
    // the refusal.
    EXPECT_FALSE(RbPresentFrame(w, frame.data(), 4, 4, 16, nullptr, nullptr)) << "destroyed";
}

TEST_F(DisplayTest, TheActiveWindowIsTheOneLastActivated) {
    HWND a = CreateRecordingWindow();
    HWND b = CreateRecordingWindow();
    PumpReady();
    // Both windows were just created, and the later one holds the activation until the other is
    // brought forward.
    EXPECT_TRUE(RbIsWindowActive(b));
    EXPECT_FALSE(RbIsWindowActive(a));
    SetForegroundWindow(a);
    PumpReady();
    EXPECT_TRUE(RbIsWindowActive(a));
    EXPECT_FALSE(RbIsWindowActive(b));
    EXPECT_FALSE(RbIsWindowActive(nullptr));
    DestroyWindow(a);
    DestroyWindow(b);
}

} // namespace
