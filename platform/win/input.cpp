// Keyboard state, the mouse cursor, cursor and icon images.
//
// Implements: GetAsyncKeyState, GetKeyState (over internal/key_state.h),
// GetCursorPos/SetCursorPos, ScreenToClient/ClientToScreen,
// ClipCursor/GetClipCursor, SetCursor/GetCursor, ShowCursor, LoadCursorA
// (IDC_ARROW, IDC_IBEAM, IDC_CROSS), LoadIconA (icon resources of the
// program and IDI_APPLICATION), DestroyIcon, GetIconInfo.
// Leaves out: see input.h.
//
// Sections: cursor position and confinement - cursors and icons.
//
// The stock cursors show as the desktop's own cursor shapes; their images
// for GetIconInfo are drawn here as classic monochrome 32 by 32 cursors.
#include "platform/win/input.h"

#include "platform/win/internal/application.h"
#include "platform/win/internal/gdi_impl.h"
#include "platform/win/internal/key_state.h"
#include "platform/win/internal/resources.h"
#include "platform/win/internal/window_impl.h"
#include "platform/win/window.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <cstring>
#include <vector>

namespace rbwin {

// ---- cursor position and confinement ---------------------------------------------

namespace {

// Cursor state shared by the whole program. currentSet separates "SetCursor was never called",
// where GetCursor answers with the stock arrow, from a cursor deliberately set to null. A
// showCount below zero hides the cursor whatever current holds.
struct CursorState {
    HCURSOR current = nullptr;
    bool currentSet = false;
    int showCount = 0;
};

CursorState& cursorState() {
    static CursorState s;
    return s;
}

} // namespace

// ---- cursors and icons ---------------------------------------------------------------

namespace {

// One object type serves both cursors and icons, so the same lookup works for either handle.
// Monochrome pictures fill andMask and xorMask, one byte per pixel in rows of width, and leave
// image empty; colour icons do the reverse. Code must therefore test monochrome before it touches
// the masks or the image.
struct Icon : Object {
    static constexpr ObjectKind Kind = ObjectKind::Icon;
    Icon() : Object(Kind) {}
    bool isCursor = false;
    bool monochrome = false;
    int width = 32;
    int height = 32;
    POINT hotspot{0, 0};
    Qt::CursorShape shape = Qt::ArrowCursor;
    std::vector<uint8_t> andMask; // monochrome: 1 = transparent
    std::vector<uint8_t> xorMask; // monochrome: 1 = white
    QImage image;                 // colour icons
};

// Monochrome cursor pictures: 'B' black, 'W' white, anything else transparent.
const char* const kArrow[] = {
    "B",         "BB",        "BWB",        "BWWB",        "BWWWB",        "BWWWWB",   "BWWWWWB",
    "BWWWWWWB",  "BWWWWWWWB", "BWWWWWWWWB", "BWWWWWWWWWB", "BWWWWWWBBBBB", "BWWWBWWB", "BWWBBWWB",
    "BWB  BWWB", "BB   BWWB", "B     BWWB", "      BWWB",  "       BB",
};
const char* const kIBeam[] = {
    "BBB BBB", "   B", "   B", "   B", "   B", "   B", "   B", "   B",
    "   B",    "   B", "   B", "   B", "   B", "   B", "   B", "BBB BBB",
};
const char* const kCross[] = {
    "          B",           "          B", "          B", "          B", "          B",
    "          B",           "          B", "          B", "          B", "          B",
    "BBBBBBBBBBBBBBBBBBBBB", "          B", "          B", "          B", "          B",
    "          B",           "          B", "          B", "          B", "          B",
    "          B",
};

// Paints a character picture into a 32 by 32 mask pair with its top left corner at (ox, oy).
// Nothing checks bounds, so offset plus picture size must stay within 32 in both directions. Rows
// may differ in length, because the cells they do not reach keep the transparent default.
template <size_t N>
std::unique_ptr<Icon> monochromeCursor(const char* const (&rows)[N], int ox, int oy, POINT hot,
                                       Qt::CursorShape shape) {
    auto c = std::make_unique<Icon>();
    c->isCursor = true;
    c->monochrome = true;
    c->hotspot = hot;
    c->shape = shape;
    c->andMask.assign(32 * 32, 1);
    c->xorMask.assign(32 * 32, 0);
    for (size_t y = 0; y < N; ++y)
        for (size_t x = 0; rows[y][x]; ++x) {
            // For the middle of the cross, x = 10 and y = 10 with offsets of 5 give (15, 15),
            // which is its hotspot, and index 15 * 32 + 15 = 495.
            size_t i = (oy + y) * 32 + ox + x;
            if (rows[y][x] == 'B' || rows[y][x] == 'W') {
                c->andMask[i] = 0;
                c->xorMask[i] = rows[y][x] == 'W';
            }
        }
    // DestroyIcon leaves stock objects registered, which keeps the handles cached in stockCursor
    // valid.
    c->stock = true;
    return c;
}

// Builds each stock cursor on first request and returns the same handle from then on, so callers
// can compare handles. An id without a picture here gives null.
HCURSOR stockCursor(uintptr_t id) {
    static HCURSOR arrow = nullptr, ibeam = nullptr, cross = nullptr;
    auto make = [](std::unique_ptr<Icon> c) {
        return ToHandle<HCURSOR>(RegisterObject(std::move(c)));
    };
    switch (id) {
    case 32512:
        return arrow ? arrow
                     : arrow = make(monochromeCursor(kArrow, 0, 0, {0, 0}, Qt::ArrowCursor));
    case 32513:
        return ibeam ? ibeam
                     : ibeam = make(monochromeCursor(kIBeam, 12, 8, {15, 15}, Qt::IBeamCursor));
    case 32515:
        return cross ? cross
                     : cross = make(monochromeCursor(kCross, 5, 5, {15, 15}, Qt::CrossCursor));
    default:
        return nullptr;
    }
}

// Picks the desktop shape to show; the mask pixels play no part in it. A handle that is not an
// Icon, or a negative show count, gives a blank cursor. A colour icon used as a cursor shows as
// the arrow, the default of shape.
QCursor qtCursorFor(HCURSOR cursor) {
    Icon* c = Lookup<Icon>(cursor);
    if (!c || cursorState().showCount < 0)
        return QCursor(Qt::BlankCursor);
    return QCursor(c->shape);
}

// Must run after each change to the cursor or the show count, since the widgets keep the shape
// they were last given.
void applyCursorEverywhere() {
    for (Window* w : TopLevelWindows())
        if (w->top && w->top->client->paintsSurface)
            w->top->client->setCursor(qtCursorFor(cursorState().current));
}

// Builds the mask bitmap for GetIconInfo, which the caller then owns. With withXor the bitmap is
// twice as high, AND rows above XOR rows: for a height of 32, XOR row 0 is bitmap row 32. Pass
// withXor only for monochrome pictures, because colour icons have an empty xorMask.
HBITMAP maskBitmap(const Icon& c, bool withXor) {
    int rows = withXor ? c.height * 2 : c.height;
    HBITMAP h = CreateBitmap(c.width, rows, 1, 1, nullptr);
    Bitmap* b = Lookup<Bitmap>(h);
    if (!b)
        return nullptr;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            size_t i = (size_t)y * c.width + x;
            // A colour icon has no AND mask, so its alpha is cut at half: alpha 100 counts as
            // transparent, alpha 200 as opaque.
            bool andBit = c.monochrome ? c.andMask[i] : qAlpha(c.image.pixel(x, y)) < 128;
            b->row(y)[x] = andBit ? 0x00FFFFFFu : 0;
            if (withXor)
                b->row(y + c.height)[x] = c.xorMask[i] ? 0x00FFFFFFu : 0;
        }
    return h;
}

} // namespace

// The cursor is one setting for the whole program, so the window makes no difference.
void SetWindowCursor(Window* w, HCURSOR cursor) {
    (void)w;
    SetCursor(cursor);
}

// Gives the picture with alpha, or a null image for an unknown handle. In a monochrome picture the
// AND mask decides first, and the XOR mask only chooses white or black for opaque pixels.
QImage IconImage(HICON icon) {
    Icon* c = Lookup<Icon>(icon);
    if (!c)
        return QImage();
    if (!c->monochrome)
        return c->image;
    QImage img(c->width, c->height, QImage::Format_ARGB32);
    for (int y = 0; y < c->height; ++y)
        for (int x = 0; x < c->width; ++x) {
            size_t i = (size_t)y * c->width + x;
            img.setPixel(x, y, c->andMask[i] ? 0 : c->xorMask[i] ? 0xFFFFFFFFu : 0xFF000000u);
        }
    return img;
}

} // namespace rbwin

using namespace rbwin;

SHORT WINAPI GetAsyncKeyState(int virtualKey) {
    if (virtualKey <= 0 || virtualKey > 255)
        return 0;
    const bool down = KeyStateIsDown(virtualKey);
    // 0x8000 is the sign bit of SHORT, so a held key gives a negative result. The low bit reports
    // a press separately and can be set while the key is up.
    return (SHORT)((down ? 0x8000 : 0) | (KeyStateTakePressed(virtualKey) ? 1 : 0));
}

// Reports only the down bit; the low bit stays 0, for toggle keys too.
SHORT WINAPI GetKeyState(int virtualKey) {
    return (SHORT)(KeyStateIsDown(virtualKey) ? 0x8000 : 0);
}

BOOL WINAPI GetCursorPos(LPPOINT point) {
    if (!point)
        return FALSE;
    EnsureApplication();
    QPoint p = QCursor::pos();
    *point = {p.x(), p.y()};
    return TRUE;
}

BOOL WINAPI SetCursorPos(int x, int y) {
    EnsureApplication();
    QRect clip;
    if (PointerConfinement(&clip)) {
        // QRect's right() and bottom() are the last coordinates inside, so they are valid clamp
        // limits: with a confinement 100 pixels wide from 0, x = 150 becomes 99.
        x = std::clamp(x, clip.left(), clip.right());
        y = std::clamp(y, clip.top(), clip.bottom());
    }
    QCursor::setPos(x, y);
    return TRUE;
}

// Finds the widget whose origin is the window's client origin: the separate client widget of a
// top-level window, or the control's own widget. Both coordinate conversions depend on this
// choice.
static QWidget* clientWidget(HWND window) {
    Window* w = WindowOf(window);
    if (!w)
        return nullptr;
    return w->top ? w->top->client : w->widget;
}

BOOL WINAPI ScreenToClient(HWND window, LPPOINT point) {
    QWidget* c = clientWidget(window);
    if (!c || !point)
        return FALSE;
    QPoint p = c->mapFromGlobal(QPoint(point->x, point->y));
    *point = {p.x(), p.y()};
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND window, LPPOINT point) {
    QWidget* c = clientWidget(window);
    if (!c || !point)
        return FALSE;
    QPoint p = c->mapToGlobal(QPoint(point->x, point->y));
    *point = {p.x(), p.y()};
    return TRUE;
}

BOOL WINAPI ClipCursor(const RECT* rect) {
    if (!rect) {
        SetPointerConfinement(nullptr);
        return TRUE;
    }
    // An empty or inverted rectangle is refused before anything changes, so an earlier confinement
    // stays in force.
    if (rect->right <= rect->left || rect->bottom <= rect->top)
        return FALSE;
    EnsureApplication();
    // RECT excludes its right and bottom edges while QRect's corner points are inclusive. A RECT
    // of 0, 0, 640, 480 becomes the corners (0, 0) and (639, 479); GetClipCursor adds the 1 back.
    const QRect clip(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1));
    SetPointerConfinement(&clip);
    // Applies the new limits to the pointer's present position, after they have been set.
    KeepPointerInside(QCursor::pos());
    return TRUE;
}

BOOL WINAPI GetClipCursor(LPRECT rect) {
    if (!rect)
        return FALSE;
    QRect r;
    // Without a confinement the answer is the area of all screens together. The application must
    // exist before Qt can be asked for its screens.
    if (!PointerConfinement(&r))
        r = (EnsureApplication(), QGuiApplication::primaryScreen()->virtualGeometry());
    *rect = {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    return TRUE;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
    CursorState& s = cursorState();
    // Read before the state changes, so that the first call returns the stock arrow as the
    // previous cursor.
    HCURSOR previous = GetCursor();
    s.current = cursor;
    s.currentSet = true;
    applyCursorEverywhere();
    return previous;
}

HCURSOR WINAPI GetCursor() {
    CursorState& s = cursorState();
    return s.currentSet ? s.current : stockCursor(32512);
}

// The calls count rather than switch: two hides take the count from 0 to -2, and one show brings
// it only to -1, still hidden.
int WINAPI ShowCursor(BOOL show) {
    CursorState& s = cursorState();
    s.showCount += show ? 1 : -1;
    applyCursorEverywhere();
    return s.showCount;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
    if (instance || !IS_INTRESOURCE(name))
        return nullptr; // the program has no cursor resources of its own
    return stockCursor((uintptr_t)name);
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
    if (!IS_INTRESOURCE(name))
        return nullptr;
    EnsureApplication();
    // For an integer resource name the pointer value itself is the id and must not be read as a
    // string.
    uintptr_t id = (uintptr_t)name;
    static std::vector<std::pair<uintptr_t, HICON>> loaded; // icons are shared, as documented
    bool system = instance == nullptr && id == 32512;
    // The system icon is stored under key 0, apart from a program resource that has the same
    // number as its id. The Lookup check skips a cached handle whose object is gone, and the icon
    // is then built again. Failed loads are not cached.
    for (auto& [key, h] : loaded)
        if (key == (system ? 0 : id) && Lookup<Icon>(h))
            return h;
    auto icon = std::make_unique<Icon>();
    if (system) {
        QImage img(32, 32, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.fillRect(2, 4, 28, 24, Qt::black);
        p.fillRect(3, 5, 26, 22, Qt::white);
        p.fillRect(3, 5, 26, 4, QColor(0, 0, 128));
        p.end();
        icon->image = img;
    } else {
        const ResourceData* r = FindResource(ResourceType::Icon, (int)id);
        if (!r)
            return nullptr;
        QImage img;
        if (!img.loadFromData(reinterpret_cast<const uchar*>(r->data), (int)r->size))
            return nullptr;
        icon->image = img.convertToFormat(QImage::Format_ARGB32);
    }
    // Replaces the 32 by 32 defaults with the real size, which GetIconInfo and maskBitmap use as
    // loop limits. The hotspot is the centre, (24, 24) for a 48 by 48 icon.
    icon->width = icon->image.width();
    icon->height = icon->image.height();
    icon->hotspot = {icon->width / 2, icon->height / 2};
    icon->stock = true;
    HICON h = ToHandle<HICON>(RegisterObject(std::move(icon)));
    loaded.emplace_back(system ? 0 : id, h);
    return h;
}

// Succeeds for shared stock icons without freeing them, since the load caches and other callers
// still hold the same handle.
BOOL WINAPI DestroyIcon(HICON icon) {
    Icon* c = Lookup<Icon>(icon);
    if (!c)
        return FALSE;
    if (!c->stock)
        UnregisterObject(icon);
    return TRUE;
}

// Creates new bitmaps on each successful call, and the caller must delete them. A monochrome
// picture returns a single double-height mask and leaves hbmColor null.
BOOL WINAPI GetIconInfo(HICON icon, PICONINFO info) {
    Icon* c = Lookup<Icon>(icon);
    if (!c || !info)
        return FALSE;
    std::memset(info, 0, sizeof *info);
    info->fIcon = c->isCursor ? FALSE : TRUE;
    info->xHotspot = (DWORD)c->hotspot.x;
    info->yHotspot = (DWORD)c->hotspot.y;
    if (c->monochrome) {
        info->hbmMask = maskBitmap(*c, true);
        return info->hbmMask != nullptr;
    }
    info->hbmMask = maskBitmap(*c, false);
    HBITMAP colour = CreateBitmap(c->width, c->height, 1, 32, nullptr);
    Bitmap* b = Lookup<Bitmap>(colour);
    // If either bitmap could not be made, both handles are released, so a failed call leaves no
    // bitmap behind.
    if (!b || !info->hbmMask) {
        DeleteObject(info->hbmMask);
        DeleteObject(colour);
        return FALSE;
    }
    // Drops the alpha byte, because transparency is carried by hbmMask alone.
    for (int y = 0; y < c->height; ++y)
        for (int x = 0; x < c->width; ++x)
            b->row(y)[x] = c->image.pixel(x, y) & 0x00FFFFFFu;
    info->hbmColor = colour;
    return TRUE;
}
