// The device cursor: the image rule on small bitmaps, and the installation
// of the system arrow on the real device.
#include "framework/cursor_image.h"
#include "tests/framework/test_app.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A bitmap given top row first, turned into bottom-up DIB rows.
std::vector<DWORD> BottomUp(const std::vector<std::vector<DWORD>>& topDown) {
    // The rows are appended last to first and back to back. No padding is needed, since 32-bit
    // pixels already keep every DIB row a multiple of four bytes. {{1, 2}, {3, 4}} becomes 3, 4,
    // 1, 2.
    std::vector<DWORD> dib;
    for (auto row = topDown.rbegin(); row != topDown.rend(); ++row) {
        dib.insert(dib.end(), row->begin(), row->end());
    }
    return dib;
}

// Rows of the 12x5 watermark, top to bottom, as strings.
const char* const kWatermark[5] = {"XX..XX..XX..", "X.X...X.X.X.", "X.X..X..X.X.", "X.X...X.X.X.",
                                   "XX..XX..XX.."};

TEST(DeviceCursor, MonochromeCursorIsHalfTheMaskHeightWithItsWatermark) {
    constexpr UINT kWidth = 16, kMaskHeight = 16, kHeight = 8;
    EXPECT_EQ(CursorImageHeight(64, true), 32u); // a 32x64 mask gives a 32x32 cursor
    EXPECT_EQ(CursorImageHeight(32, false), 32u);

    // Top half: AND mask, opaque on the left half. Bottom half: XOR image.
    std::vector<std::vector<DWORD>> bitmap(kMaskHeight, std::vector<DWORD>(kWidth));
    // Each XOR pixel encodes its own position, so a flipped or shifted row shows up as a wrong
    // value: x = 3, y = 2 holds 0x00020003. The XOR image is filled under the masked right half
    // too, where it must not come through.
    for (UINT y = 0; y < kHeight; y++) {
        for (UINT x = 0; x < kWidth; x++) {
            bitmap[y][x] = x < 8 ? 0 : 0x00FFFFFF;
            bitmap[kHeight + y][x] = 0x00010000u * y + x;
        }
    }
    const std::vector<DWORD> dib = BottomUp(bitmap);

    for (bool watermark : {false, true}) {
        SCOPED_TRACE(watermark);
        // Four guard pixels follow the image to catch writes past its end.
        std::vector<DWORD> image(kWidth * kHeight + 4, 0xDEADBEEF);
        ComposeCursorImage(dib.data(), nullptr, kWidth, kMaskHeight, watermark, (BYTE*)image.data(),
                           kWidth * sizeof(DWORD));
        for (UINT y = 0; y < kHeight; y++) {
            for (UINT x = 0; x < kWidth; x++) {
                // A clear mask pixel gives the XOR colour with full alpha; a set one gives 0,
                // whatever the XOR image holds there.
                DWORD expected = x < 8 ? 0xFF000000u | (0x00010000u * y + x) : 0;
                // The watermark is ORed over the image's top left corner. At x = 5, y = 2
                // 0xFF020005 becomes 0xFF828085, and at x = 8, y = 0 a transparent pixel becomes
                // opaque grey 0xFF808080.
                if (watermark && y < 5 && x < 12 && kWatermark[y][x] == 'X') {
                    expected |= 0xFF808080u;
                }
                ASSERT_EQ(image[y * kWidth + x], expected) << x << "," << y;
            }
        }
        EXPECT_EQ(image[kWidth * kHeight], 0xDEADBEEFu); // nothing written past the image
    }
}

TEST(DeviceCursor, ColourCursorTakesColourWhereTheMaskIsClearAndHonoursThePitch) {
    constexpr UINT kWidth = 3, kHeight = 2, kPitchPixels = 5;
    // The mask value 1 checks that any non-zero pixel counts as set, not just white.
    const std::vector<DWORD> mask = BottomUp({{0, 0, 1}, {0xFFFFFF, 0, 0}});
    const std::vector<DWORD> color = BottomUp({{0x112233, 0x445566, 0x778899}, {1, 2, 3}});
    std::vector<DWORD> image(kPitchPixels * kHeight, 0xDEADBEEF);
    ComposeCursorImage(mask.data(), color.data(), kWidth, kHeight, false, (BYTE*)image.data(),
                       kPitchPixels * sizeof(DWORD));
    // Each output row is three pixels and two of padding, which must keep the fill value. The
    // output runs top row first although both inputs are bottom-up.
    const std::vector<DWORD> expected = {0xFF112233, 0xFF445566, 0,          0xDEADBEEF,
                                         0xDEADBEEF, 0,          0xFF000002, 0xFF000003,
                                         0xDEADBEEF, 0xDEADBEEF};
    EXPECT_EQ(image, expected);
}

class DeviceCursorOnDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFrameworkTest();
        app = std::make_unique<TestApp>();
    }
    void TearDown() override {
        // The handle is null if the creation failed. SendMessage returns only after the close has
        // been handled, so the application object outlives its window.
        if (app->window) {
            SendMessageA(app->window, WM_CLOSE, 0, 0);
        }
        app.reset();
        // The hook goes last, so that a box raised during the teardown still reaches it.
        RbSetMessageBoxHook(nullptr);
    }
    std::unique_ptr<TestApp> app;
};

TEST_F(DeviceCursorOnDevice, InstallsTheArrowAndRejectsANullCursor) {
    CreateOrFail(*app);
    // LoadCursorA with a null instance returns a shared system cursor, which must not be destroyed
    // here.
    EXPECT_EQ(InstallDeviceCursor(app->device, LoadCursorA(nullptr, IDC_ARROW), true), S_OK);
    EXPECT_EQ(InstallDeviceCursor(app->device, nullptr, false), E_FAIL);
    EXPECT_EQ(InstallDeviceCursor(nullptr, LoadCursorA(nullptr, IDC_ARROW), false), E_FAIL);
}

} // namespace
