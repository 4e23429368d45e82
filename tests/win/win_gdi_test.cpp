// Drawing: centred text on a window, font matching and metrics, glyphs
// rasterised into a DIB section, and the cursor image read back as the
// device cursor code reads it.
#include "tests/win/win_test_support.h"

#include <cstring>
#include <set>

using namespace wintest;

namespace {

// Checks text and bitmap drawing by reading pixels back rather than trusting return values. Window
// text is scanned through GetPixel, while glyphs and fills go into a Canvas, whose memory the test
// reads directly. Font tests create their font with bakerFont and select it into the canvas before
// measuring or drawing. The last test turns a cursor's mask bitmap into 32-bit pixels and looks up
// single points in its two halves.
class GdiTest : public WindowTest {};

// Bounding box of the pixels added so far, with all four edges inclusive. It starts inverted, so
// the first pixel sets every edge; right stays at -1 until then, which is what empty() tests.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    void add(int x, int y) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
    bool empty() const { return right < 0; }
};

TEST_F(GdiTest, DrawTextCentresOneLineBlackOnTheWhiteBackground) {
    HWND w = CreateRecordingWindow(400, 200);
    PumpReady();
    HDC dc = GetDC(w);
    ASSERT_NE(dc, nullptr);
    RECT rc;
    GetClientRect(w, &rc);
    const char* text = "Loading... Please wait";
    // A length of -1 means the text ends at its terminating zero. Vertical centring works only
    // together with DT_SINGLELINE.
    EXPECT_GT(DrawTextA(dc, text, -1, &rc, DT_SINGLELINE | DT_VCENTER | DT_CENTER), 0);
    SIZE extent;
    ASSERT_TRUE(GetTextExtentPoint32A(dc, text, (int)std::strlen(text), &extent));
    Box ink;
    int darkest = 255;
    bool grey = true;
    for (int y = 0; y < rc.bottom; ++y)
        for (int x = 0; x < rc.right; ++x) {
            COLORREF c = GetPixel(dc, x, y);
            if (c == RGB(255, 255, 255))
                continue;
            ink.add(x, y);
            darkest = std::min<int>(darkest, GetRValue(c));
            // Stays true only while red, green and blue agree; coloured fringes from subpixel
            // rendering would clear it.
            grey &= GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c);
        }
    ReleaseDC(w, dc);
    ASSERT_FALSE(ink.empty());
    EXPECT_LT(darkest, 64) << "black text";
    EXPECT_TRUE(grey);
    // The ink lies inside the text cell centred in the client area.
    int cellLeft = (400 - extent.cx) / 2, cellTop = (200 - extent.cy) / 2;
    // One pixel of slack on either side allows for glyph edges that spill slightly over the
    // measured width.
    EXPECT_GE(ink.left, cellLeft - 1);
    EXPECT_LE(ink.right, cellLeft + extent.cx + 1);
    EXPECT_GE(ink.top, cellTop);
    EXPECT_LE(ink.bottom, cellTop + extent.cy);
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 200.0, 3.0);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 100.0, 3.0);
    DestroyWindow(w);
}

// The texture font's way: a 32-bit top-down DIB section, white on black.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    // Points into memory that belongs to the bitmap, so it is valid only until the destructor
    // deletes that bitmap.
    uint32_t* bits = nullptr;
    int size;
    explicit Canvas(int s, bool topDown = true) : size(s) {
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = s;
        // A negative height makes the first row in memory the top one, so pixel (x, y) is bits[y *
        // size + x]. A positive height stores the rows from the bottom up.
        bmi.bmiHeader.biHeight = topDown ? -s : s;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, (void**)&bits, nullptr, 0);
        oldBitmap = SelectObject(dc, bitmap);
        SetMapMode(dc, MM_TEXT);
    }
    ~Canvas() {
        // Undoes the constructor in reverse: the bitmap must be out of the device context before
        // it is deleted.
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

HFONT bakerFont(HDC dc, const char* face = "Arial", int weight = FW_BOLD) {
    // Twelve points at 96 dots per inch are 12 * 96 / 72 = 16 pixels, passed as -16 to mean
    // character height. The caller owns the returned font.
    int height = -MulDiv(12, GetDeviceCaps(dc, LOGPIXELSY), 72);
    return CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH,
                       face);
}

TEST_F(GdiTest, ArialResolvesToItsMetricCompatibleFaceWithoutKerning) {
    Canvas canvas(64);
    ASSERT_NE(canvas.bits, nullptr);
    EXPECT_EQ(GetDeviceCaps(canvas.dc, LOGPIXELSY), 96);
    HFONT font = bakerFont(canvas.dc);
    ASSERT_NE(font, nullptr);
    HGDIOBJ old = SelectObject(canvas.dc, font);
    char face[64];
    ASSERT_GT(GetTextFaceA(canvas.dc, sizeof face, face), 0);
    EXPECT_STREQ(face, "Liberation Sans");
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(canvas.dc, &tm));
    // The face's vertical metrics are 1854 and 434 units of a 2048-unit em;
    // at 16 pixels each is rounded up: 14.48 -> 15, 3.39 -> 4.
    EXPECT_EQ(tm.tmAscent, 15);
    EXPECT_EQ(tm.tmDescent, 4);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    // The cell is 15 + 4 = 19 pixels high; taking off the internal leading, 3 pixels, leaves the
    // 16 asked for.
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 16) << "-16 asks for a 16-pixel character";
    SIZE space, a, v, av, i, wide;
    GetTextExtentPoint32A(canvas.dc, " ", 1, &space);
    GetTextExtentPoint32A(canvas.dc, "A", 1, &a);
    GetTextExtentPoint32A(canvas.dc, "V", 1, &v);
    GetTextExtentPoint32A(canvas.dc, "AV", 2, &av);
    GetTextExtentPoint32A(canvas.dc, "i", 1, &i);
    GetTextExtentPoint32A(canvas.dc, "W", 1, &wide);
    EXPECT_EQ(space.cy, tm.tmHeight);
    EXPECT_EQ(space.cy, 19);
    EXPECT_GT(space.cx, 2);
    // Kerning would pull this pair together and make the string narrower than the sum of its
    // letters.
    EXPECT_EQ(av.cx, a.cx + v.cx) << "a string is as wide as its characters";
    EXPECT_LT(i.cx, wide.cx);
    SelectObject(canvas.dc, old);
    EXPECT_TRUE(DeleteObject(font));
}

TEST_F(GdiTest, WhiteOnBlackGlyphsAreGreyLevelAntialiasedInsideTheirCell) {
    Canvas canvas(64);
    HFONT font = bakerFont(canvas.dc);
    SelectObject(canvas.dc, font);
    SetTextColor(canvas.dc, RGB(255, 255, 255));
    SetBkColor(canvas.dc, RGB(0, 0, 0));
    SetTextAlign(canvas.dc, TA_TOP);
    // Fills each pixel with 0x55555555, so that both an unpainted spot in the cell and a stray
    // write outside it can be told from drawn greys.
    std::memset(canvas.bits, 0x55, 64 * 64 * 4); // the opaque cell must cover this
    SIZE cell;
    GetTextExtentPoint32A(canvas.dc, "R", 1, &cell);
    ASSERT_TRUE(ExtTextOutA(canvas.dc, 10, 4, ETO_OPAQUE, nullptr, "R", 1, nullptr));
    std::set<int> levels;
    bool ok = true;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint32_t p = canvas.bits[y * 64 + x];
            // With TA_TOP the drawing point (10, 4) is the top-left corner of the cell, which
            // extends by the measured size of the letter.
            bool inCell = x >= 10 && x < 10 + cell.cx && y >= 4 && y < 4 + cell.cy;
            if (!inCell) {
                ok &= p == 0x55555555u;
                continue;
            }
            int b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
            // Drawn pixels have a zero top byte, unlike the filler, and equal colour channels.
            ok &= (p >> 24) == 0 && r == g && g == b;
            levels.insert(b);
        }
    EXPECT_TRUE(ok) << "grey in the cell, untouched outside it";
    EXPECT_TRUE(levels.count(0) && levels.count(255)) << "black background, white strokes";
    EXPECT_GT(levels.size(), 8u) << "antialiased edges have intermediate greys";
    DeleteObject(font);
}

TEST_F(GdiTest, BottomUpSectionsStoreTheLastRowFirst) {
    Canvas canvas(16, false);
    ASSERT_NE(canvas.bits, nullptr);
    RECT top = {0, 0, 16, 1};
    HBRUSH white = (HBRUSH)GetStockObject(WHITE_BRUSH);
    ASSERT_TRUE(FillRect(canvas.dc, &top, white));
    // Image row y lies at memory row 15 - y, so the top row begins at index 15 * 16 = 240, while
    // index 0 belongs to the untouched bottom row.
    EXPECT_EQ(canvas.bits[15 * 16], 0x00FFFFFFu) << "image row 0 is the last row in memory";
    EXPECT_EQ(canvas.bits[0], 0u);
}

TEST_F(GdiTest, InvalidBitmapRequestsFail) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biCompression = BI_RGB;
    struct Case {
        LONG width, height;
        WORD bits;
    } cases[] = {{0, 16, 32}, {16, 0, 32}, {16, 16, 24}, {-4, 16, 32}, {1 << 20, 1 << 20, 32}};
    for (const Case& c : cases) {
        bmi.bmiHeader.biWidth = c.width;
        bmi.bmiHeader.biHeight = c.height;
        bmi.bmiHeader.biBitCount = c.bits;
        // Starts as a non-null value, so the check below proves that a failed call resets the
        // pointer.
        void* bits = (void*)1;
        EXPECT_EQ(CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
        EXPECT_EQ(bits, nullptr);
    }
    EXPECT_FALSE(DeleteObject(nullptr));
    EXPECT_FALSE(DeleteDC((HDC)(uintptr_t)0x99999));
}

// The arrow cursor as a monochrome cursor: AND mask over XOR image.
TEST_F(GdiTest, ArrowCursorReadsBackAsAMonochromeMaskPair) {
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    ICONINFO info;
    ASSERT_TRUE(GetIconInfo(arrow, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.hbmColor, nullptr);
    BITMAP bm;
    ASSERT_EQ(GetObjectA(info.hbmMask, sizeof bm, &bm), (int)sizeof bm);
    EXPECT_EQ(bm.bmWidth, 32);
    // The single bitmap stacks two 32-row images: the AND mask on top, the XOR image beneath it.
    EXPECT_EQ(bm.bmHeight, 64);
    EXPECT_EQ(bm.bmBitsPixel, 1);

    std::vector<uint32_t> rows(32 * 64);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = 32;
    bmi.bmiHeader.biHeight = 64; // bottom-up
    bmi.bmiHeader.biPlanes = 1;
    // Asking for 32 bits expands each mask bit to a full pixel, so a set bit can be read as a
    // nonzero value.
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, info.hbmMask);
    EXPECT_EQ(GetDIBits(mem, info.hbmMask, 0, 64, rows.data(), &bmi, DIB_RGB_COLORS), 64);
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    // The rows were read bottom-up, so image row y is at 63 - y. The XOR image starts at image row
    // 32, which puts its row y at 31 - y.
    auto andBit = [&](int x, int y) { return rows[(size_t)(63 - y) * 32 + x] != 0; };
    auto xorBit = [&](int x, int y) { return rows[(size_t)(31 - y) * 32 + x] != 0; };
    // The tip at the hot spot is opaque black; far right is transparent;
    // the inside of the arrow is opaque white.
    EXPECT_EQ(info.xHotspot, 0u);
    // A cleared AND bit makes the pixel opaque, and the XOR bit then picks black (0) or white (1).
    // A set AND bit keeps the screen, as at the far right.
    EXPECT_FALSE(andBit(0, 0));
    EXPECT_FALSE(xorBit(0, 0));
    EXPECT_TRUE(andBit(31, 0));
    EXPECT_FALSE(andBit(2, 5));
    EXPECT_TRUE(xorBit(2, 5));
    // GetIconInfo creates this bitmap for the caller, who has to delete it; the cursor itself is a
    // shared system one and stays.
    DeleteObject(info.hbmMask);
}

} // namespace
