// Drawing objects and device contexts (internal).
#pragma once

#include "platform/win/gdi.h"
#include "platform/win/internal/objects.h"

#include <QFont>
#include <QImage>
#include <QRect>

#include <memory>

namespace rbwin {

// A bitmap: a device-dependent bitmap (1 or 32 bits per pixel) or a 32-bit
// DIB section. Pixels are always held as 32-bit 0x00RRGGBB values; a 1-bit
// bitmap holds only black and white.
struct Bitmap : Object {
    static constexpr ObjectKind Kind = ObjectKind::Bitmap;
    Bitmap() : Object(Kind) {}

    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;
    bool dibSection = false;
    bool topDown = true; // row order of `bits` (DIB sections may be bottom-up)
    std::unique_ptr<uint32_t[]> bits;
    int selectedIn = 0; // number of device contexts it is selected into

    uint32_t* row(int y) { return bits.get() + (size_t)(topDown ? y : height - 1 - y) * width; }
    // A top-down image to draw into; EndDraw writes the drawing back.
    QImage* BeginDraw();
    void EndDraw(const QRect& changed);

private:
    QImage view_;
    QImage scratch_; // bottom-up sections draw here and copy back
};

struct Font : Object {
    static constexpr ObjectKind Kind = ObjectKind::Font;
    Font() : Object(Kind) {}
    LOGFONTA logFont{};
    QFont qfont;
};

struct Brush : Object {
    static constexpr ObjectKind Kind = ObjectKind::Brush;
    Brush() : Object(Kind) {}
    COLORREF colour = 0;
    bool hollow = false;
};

struct DeviceContext : Object {
    static constexpr ObjectKind Kind = ObjectKind::DeviceContext;
    DeviceContext() : Object(Kind) {}
    enum class Type { Window, Screen, Memory } type = Type::Memory;
    HWND window = nullptr;
    HBITMAP bitmap = nullptr; // memory contexts
    HFONT font = nullptr;
    HBRUSH brush = nullptr;
    COLORREF textColour = RGB(0, 0, 0);
    COLORREF bkColour = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    UINT textAlign = TA_TOP | TA_LEFT;
    int mapMode = MM_TEXT;
};

// The colour of a brush handle, including system-colour brushes
// (COLOR_WINDOW + 1 ...). False for a hollow or unknown brush.
bool BrushColour(HBRUSH brush, COLORREF* colour);
// The QFont for a logical font.
QFont MakeQFont(const LOGFONTA& logFont);
// Ascent and descent as the classic text calls report them: each rounded up
// to whole pixels, so the cell height is their sum.
void CellMetrics(const QFont& font, int* ascent, int* descent);
// The context's selected font.
Font* SelectedFont(DeviceContext* dc);

// The pixels a context draws into; null for the screen or a lost window.
// Every successful BeginTarget is followed by EndTarget with the changed
// rectangle.
QImage* BeginTarget(DeviceContext* dc);
void EndTarget(DeviceContext* dc, const QRect& changed);

inline QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace rbwin
