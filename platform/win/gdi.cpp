// Device contexts, bitmaps, brushes and pixels.
//
// Implements: GetDC/ReleaseDC, BeginPaint/EndPaint, CreateCompatibleDC,
// DeleteDC, CreateDIBSection, CreateBitmap, CreateCompatibleBitmap,
// GetDIBits, GetObjectA, GetStockObject, SelectObject, DeleteObject,
// GdiFlush, CreateSolidBrush, FillRect, GetPixel/SetPixel, Set/GetMapMode,
// GetDeviceCaps. Text and fonts are in gdi_text.cpp.
// Leaves out: see gdi.h.
//
// A window context draws into the client area's contents image and asks the
// window to repaint; a memory context draws into its selected bitmap. Qt's
// painter writes 0xFF into the unused byte of 32-bit pixels; EndDraw clears
// it again, as GDI leaves it, and keeps 1-bit bitmaps black and white.
#include "platform/win/internal/application.h"
#include "platform/win/internal/gdi_impl.h"
#include "platform/win/internal/window_impl.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstring>

namespace rbwin {
namespace {

// At 4 bytes a pixel this limits one bitmap to 1 GiB; 16384 by 16384 is exactly the limit and
// still accepted.
constexpr long long kMaxBitmapPixels = 1LL << 28;

// The object table takes over ownership; callers keep only the handle and get the object back
// through Lookup.
template <class T>
HGDIOBJ registerGdi(std::unique_ptr<T> object) {
    return ToHandle<HGDIOBJ>(RegisterObject(std::move(object)));
}

// Pixels take one 32-bit word each, even in 1-bit bitmaps; bpp only decides how values are reduced
// and reported. The storage starts zeroed, so a new bitmap is black. Bad sizes and failed pixel
// allocation both give null.
HBITMAP newBitmap(int width, int height, int bpp, bool dib, bool topDown) {
    // The product is formed in 64 bits, since two large int sizes could overflow before the
    // comparison.
    if (width <= 0 || height <= 0 || (long long)width * height > kMaxBitmapPixels)
        return nullptr;
    auto b = std::make_unique<Bitmap>();
    b->width = width;
    b->height = height;
    b->bitsPerPixel = bpp;
    b->dibSection = dib;
    b->topDown = topDown;
    b->bits.reset(new (std::nothrow) uint32_t[(size_t)width * height]());
    if (!b->bits)
        return nullptr;
    return (HBITMAP)registerGdi(std::move(b));
}

// The 1 by 1 monochrome bitmap that a new memory context starts with.
HBITMAP stockBitmap() {
    // Created once and shared by all memory contexts. The stock flag lets SelectObject put it into
    // several contexts at a time and makes DeleteObject leave it in place.
    static HBITMAP h = [] {
        HBITMAP b = newBitmap(1, 1, 1, false, true);
        Lookup<Bitmap>(b)->stock = true;
        return b;
    }();
    return h;
}

// Objects are made on first request and cached, so the same index gives the same handle
// afterwards. Indices without a case below give null.
HGDIOBJ stockObject(int index) {
    static HGDIOBJ objects[DEFAULT_GUI_FONT + 1] = {};
    if (index < 0 || index > DEFAULT_GUI_FONT)
        return nullptr;
    if (objects[index])
        return objects[index];
    auto brush = [](COLORREF c, bool hollow) {
        auto b = std::make_unique<Brush>();
        b->colour = c;
        b->hollow = hollow;
        b->stock = true;
        return registerGdi(std::move(b));
    };
    switch (index) {
    case WHITE_BRUSH:
        return objects[index] = brush(RGB(255, 255, 255), false);
    case LTGRAY_BRUSH:
        return objects[index] = brush(RGB(192, 192, 192), false);
    case GRAY_BRUSH:
        return objects[index] = brush(RGB(128, 128, 128), false);
    case DKGRAY_BRUSH:
        return objects[index] = brush(RGB(64, 64, 64), false);
    case BLACK_BRUSH:
        return objects[index] = brush(RGB(0, 0, 0), false);
    case NULL_BRUSH:
        // A hollow brush has no colour to paint with; BrushColour returns false for it.
        return objects[index] = brush(0, true);
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: {
        LOGFONTA lf{};
        // A negative height asks for the character height rather than the cell height, as usual in
        // LOGFONT.
        lf.lfHeight = index == SYSTEM_FONT ? -16 : -11;
        lf.lfWeight = index == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
        lf.lfQuality = DEFAULT_QUALITY;
        std::strcpy(lf.lfFaceName, "Liberation Sans");
        HFONT f = CreateFontIndirectA(&lf);
        Lookup<Font>(f)->stock = true;
        return objects[index] = f;
    }
    default:
        return nullptr;
    }
}

// Contexts begin with the system font and a white brush. The window is kept as a handle and looked
// up at each use, so a context may outlive its window.
HDC newContext(DeviceContext::Type type, HWND window) {
    EnsureApplication();
    auto dc = std::make_unique<DeviceContext>();
    dc->type = type;
    dc->window = window;
    dc->font = (HFONT)stockObject(SYSTEM_FONT);
    dc->brush = (HBRUSH)stockObject(WHITE_BRUSH);
    if (type == DeviceContext::Type::Memory) {
        dc->bitmap = stockBitmap();
        // Counts the contexts that hold the bitmap. SelectObject and DeleteDC must keep the count
        // balanced, because DeleteObject refuses a bitmap while it is above zero.
        Lookup<Bitmap>(dc->bitmap)->selectedIn++;
    }
    return ToHandle<HDC>(RegisterObject(std::move(dc)));
}

// Null for memory and screen contexts and when the window can no longer be found; callers treat
// that as having nothing to draw on.
ClientArea* clientOf(DeviceContext* dc) {
    if (dc->type != DeviceContext::Type::Window)
        return nullptr;
    Window* w = WindowOf(dc->window);
    if (!w || !w->top)
        return nullptr;
    return w->top->client;
}

// Falls back to the primary screen for contexts without a client area. That can be null as well,
// so callers test the result.
QScreen* screenFor(DeviceContext* dc) {
    if (ClientArea* c = dc ? clientOf(dc) : nullptr)
        if (c->screen())
            return c->screen();
    return QGuiApplication::primaryScreen();
}

// Copies the full source width, so `out` must hold src.width pixels. The const_cast is needed to
// call row() here; the pixels are only read.
void copyRowTo32(const Bitmap& src, int y, uint32_t* out) {
    const uint32_t* in = const_cast<Bitmap&>(src).row(y);
    std::memcpy(out, in, (size_t)src.width * 4);
}

} // namespace

// ---- shared helpers ------------------------------------------------------------

QImage* Bitmap::BeginDraw() {
    // A top-down bitmap has the row order of a QImage, so a view over its own memory is enough and
    // drawing lands in `bits` directly. The view is kept for later calls. A pointer is returned
    // because writing to a copied QImage would detach it from that memory.
    if (topDown) {
        if (view_.isNull())
            view_ = QImage(reinterpret_cast<uchar*>(bits.get()), width, height, width * 4,
                           QImage::Format_RGB32);
        return &view_;
    }
    // Other bitmaps are copied row by row into a top-down scratch image. Changes to it reach the
    // bitmap only through EndDraw, so each BeginDraw needs its EndDraw.
    scratch_ = QImage(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        std::memcpy(scratch_.scanLine(y), row(y), (size_t)width * 4);
    return &scratch_;
}

// The scratch image is written back whole, but only pixels inside `changed` are cleaned up. A
// caller that draws outside the rectangle it reports leaves 0xFF in the unused bytes, or greys in
// a 1-bit bitmap.
void Bitmap::EndDraw(const QRect& changed) {
    // Clipping keeps the loops inside the storage when a caller passes a larger rectangle. An
    // empty one has its bottom above its top, so no row is visited.
    QRect r = changed.intersected(QRect(0, 0, width, height));
    if (!topDown) {
        for (int y = 0; y < height; ++y)
            std::memcpy(row(y), scratch_.constScanLine(y), (size_t)width * 4);
        scratch_ = QImage();
    }
    for (int y = r.top(); y <= r.bottom(); ++y) {
        uint32_t* p = row(y);
        for (int x = r.left(); x <= r.right(); ++x) {
            uint32_t v = p[x] & 0x00FFFFFFu;
            if (bitsPerPixel == 1) {
                int luma = (int)(((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF));
                // The plain sum of the three channels is compared with 384: grey 128,128,128
                // reaches it and turns white, while 127,128,128 gives 383 and turns black.
                v = luma >= 3 * 128 ? 0x00FFFFFFu : 0;
            }
            p[x] = v;
        }
    }
}

bool BrushColour(HBRUSH brush, COLORREF* colour) {
    uintptr_t v = (uintptr_t)brush;
    // Windows lets a system colour index plus one stand in for a brush handle, so
    // (HBRUSH)(COLOR_BTNFACE + 1) arrives here and gives 240,240,240. These small values must be
    // caught before the lookup, as they are not table handles.
    if (v > 0 && v <= 32) {
        int index = (int)v - 1;
        *colour = index == COLOR_WINDOW    ? RGB(255, 255, 255)
                  : index == COLOR_BTNFACE ? RGB(240, 240, 240)
                                           : RGB(192, 192, 192);
        return true;
    }
    Brush* b = Lookup<Brush>(brush);
    if (!b || b->hollow)
        return false;
    *colour = b->colour;
    return true;
}

// DeleteObject does not check whether a font is still selected, so the context's handle may be
// stale; the system font then takes its place.
Font* SelectedFont(DeviceContext* dc) {
    Font* f = Lookup<Font>(dc->font);
    return f ? f : Lookup<Font>(stockObject(SYSTEM_FONT));
}

// Returns the image that drawing goes into, or null for a null context, a screen context or a
// vanished window. After a non-null result the caller must finish with EndTarget, which writes
// back bottom-up bitmaps and schedules window updates.
QImage* BeginTarget(DeviceContext* dc) {
    if (!dc)
        return nullptr;
    if (dc->type == DeviceContext::Type::Memory) {
        Bitmap* b = Lookup<Bitmap>(dc->bitmap);
        return b ? b->BeginDraw() : nullptr;
    }
    ClientArea* c = clientOf(dc);
    if (!c)
        return nullptr;
    c->FlattenFrame();
    return &c->Surface();
}

// Unlike BeginTarget this does not accept a null context, so call it only after BeginTarget has
// succeeded. An empty rectangle means the pixels were only read, and then no window update is
// asked for.
void EndTarget(DeviceContext* dc, const QRect& changed) {
    if (dc->type == DeviceContext::Type::Memory) {
        if (Bitmap* b = Lookup<Bitmap>(dc->bitmap))
            b->EndDraw(changed);
    } else if (ClientArea* c = clientOf(dc); c && !changed.isEmpty()) {
        c->update(); // shown when the context is released
    }
}

} // namespace rbwin

using namespace rbwin;

// ---- device contexts -----------------------------------------------------------

HDC WINAPI GetDC(HWND window) {
    if (!window)
        return newContext(DeviceContext::Type::Screen, nullptr);
    // The context belongs to the window found by TopLevelOf, which need not be the one passed in.
    Window* w = TopLevelOf(WindowOf(window));
    if (!w)
        return nullptr;
    return newContext(DeviceContext::Type::Window, w->hwnd());
}

// The window argument is ignored, as the context knows its own window. Memory contexts are refused
// and must go through DeleteDC, which also releases their bitmap.
int WINAPI ReleaseDC(HWND, HDC dc) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    if (!c || c->type == DeviceContext::Type::Memory)
        return 0;
    // What was drawn reaches the screen now, as drawing on a window does.
    if (ClientArea* area = clientOf(c))
        area->RequestRepaint(true);
    // Must come last, since clientOf above still reads the context.
    UnregisterObject(dc);
    return 1;
}

HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint) {
    Window* w = TopLevelOf(WindowOf(window));
    if (!w || !paint)
        return nullptr;
    std::memset(paint, 0, sizeof *paint);
    paint->hdc = GetDC(window);
    // No smaller dirty region is tracked, so the program is told to paint the whole client area.
    GetClientRect(window, &paint->rcPaint);
    w->needsPaint = false;
    return paint->hdc;
}

BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (!paint)
        return FALSE;
    // Releasing the context is also what requests the repaint, so a program that skips EndPaint
    // leaves both undone.
    ReleaseDC(window, paint->hdc);
    return TRUE;
}

// The given context is only checked for validity. The new one holds the 1 by 1 stock bitmap, so a
// program has to select a bitmap of its own before drawing has room.
HDC WINAPI CreateCompatibleDC(HDC dc) {
    if (dc && !Lookup<DeviceContext>(dc))
        return nullptr;
    return newContext(DeviceContext::Type::Memory, nullptr);
}

BOOL WINAPI DeleteDC(HDC dc) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    // Screen contexts are accepted here as well as in ReleaseDC; window contexts are not, because
    // their release has to request a repaint.
    if (!c || c->type == DeviceContext::Type::Window)
        return FALSE;
    // Giving up the bitmap lets it be deleted or selected into another context afterwards.
    if (Bitmap* b = Lookup<Bitmap>(c->bitmap))
        b->selectedIn--;
    UnregisterObject(dc);
    return TRUE;
}

// ---- bitmaps -------------------------------------------------------------------

HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                HANDLE section, DWORD) {
    // Cleared before the checks, so that each failure below leaves the caller with a null pointer.
    if (bits)
        *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || section ||
        info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || info->bmiHeader.biBitCount != 32 ||
        info->bmiHeader.biCompression != BI_RGB || info->bmiHeader.biPlanes != 1)
        return nullptr;
    if (dc && !Lookup<DeviceContext>(dc))
        return nullptr;
    LONG h = info->bmiHeader.biHeight;
    // This value has no positive counterpart, and negating it below would overflow.
    if (h == INT32_MIN)
        return nullptr;
    // The sign of the height gives the row order: 480 makes a bottom-up bitmap of 480 rows, -480 a
    // top-down one of the same size.
    HBITMAP b = newBitmap(info->bmiHeader.biWidth, h < 0 ? -h : h, 32, true, h < 0);
    // The program gets the bitmap's own storage, so what it writes there needs no further call to
    // become part of the bitmap. The pointer ends with the bitmap.
    if (b && bits)
        *bits = Lookup<Bitmap>(b)->bits.get();
    return b;
}

HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                            const void* bits) {
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32))
        return nullptr;
    HBITMAP h = newBitmap(width, height, (int)bitsPerPixel, false, true);
    // Without initial pixels the bitmap stays black.
    if (!h || !bits)
        return h;
    Bitmap* b = Lookup<Bitmap>(h);
    const auto* in = static_cast<const uint8_t*>(bits);
    if (bitsPerPixel == 32) {
        for (int y = 0; y < height; ++y) {
            std::memcpy(b->row(y), in + (size_t)y * width * 4, (size_t)width * 4);
            // The unused byte is kept zero in stored pixels, whatever the program passed in.
            for (int x = 0; x < width; ++x)
                b->row(y)[x] &= 0x00FFFFFFu;
        }
    } else {
        // A width of 17 gives 4 bytes a row, and a width of 1 still takes 2.
        int stride = ((width + 15) / 16) * 2; // rows of 1-bit bitmaps are word aligned
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The highest bit of a byte is the leftmost pixel: x = 10 reads byte 1 with mask
                // 0x20.
                bool set = in[(size_t)y * stride + x / 8] & (0x80 >> (x % 8));
                b->row(y)[x] = set ? 0x00FFFFFFu : 0;
            }
    }
    return h;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    if (!c)
        return nullptr;
    // A memory context passes on the depth of its selected bitmap. A fresh one holds the
    // monochrome stock bitmap, so the result is monochrome until a 32-bit bitmap has been
    // selected.
    int bpp = 32;
    if (c->type == DeviceContext::Type::Memory)
        if (Bitmap* b = Lookup<Bitmap>(c->bitmap))
            bpp = b->bitsPerPixel;
    return newBitmap(width, height, bpp, false, true);
}

// Works in two ways: with null `bits` it fills in the header, otherwise it converts scan lines to
// the format the header asks for. The result is a number of lines, 0 on failure.
int WINAPI GetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT scanLines, LPVOID bits,
                     LPBITMAPINFO info, UINT usage) {
    Bitmap* b = Lookup<Bitmap>(bitmap);
    if (!b || !info || !Lookup<DeviceContext>(dc) || usage != DIB_RGB_COLORS ||
        info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER))
        return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (!bits) {
        // Describe the bitmap.
        h.biWidth = b->width;
        h.biHeight = b->height;
        h.biPlanes = 1;
        h.biBitCount = (WORD)b->bitsPerPixel;
        h.biCompression = BI_RGB;
        // Rows are padded to 4 bytes: 10 pixels at 1 bit take 4 bytes.
        int stride = ((b->width * b->bitsPerPixel + 31) / 32) * 4;
        h.biSizeImage = (DWORD)(stride * b->height);
        return b->height;
    }
    // Pixels are delivered in 24 or 32 bits only. After querying a monochrome bitmap, a caller has
    // to change biBitCount from 1 before asking for its pixels.
    if ((h.biBitCount != 32 && h.biBitCount != 24) || h.biCompression != BI_RGB || h.biWidth <= 0 ||
        h.biHeight == 0 || h.biHeight == INT32_MIN)
        return 0;
    int outWidth = h.biWidth;
    int outHeight = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    bool bottomUp = h.biHeight > 0;
    // Ten pixels at 24 bits need 30 bytes and are padded to 32.
    int stride = ((outWidth * h.biBitCount + 31) / 32) * 4;
    // Sized by the bitmap and not by the requested width, because copyRowTo32 writes a full source
    // row.
    std::vector<uint32_t> line((size_t)b->width);
    int copied = 0;
    for (UINT s = startScan; s < startScan + scanLines && (int)s < outHeight; ++s) {
        int y = bottomUp ? outHeight - 1 - (int)s : (int)s; // image row of scan line s
        auto* out = static_cast<uint8_t*>(bits) + (size_t)(s - startScan) * stride;
        // Clearing first leaves the padding, and whatever lies beyond the bitmap's width or
        // height, at zero. Lines below the bitmap are therefore black but still count as copied.
        std::memset(out, 0, (size_t)stride);
        if (y < b->height) {
            copyRowTo32(*b, y, line.data());
            int n = std::min(outWidth, b->width);
            for (int x = 0; x < n; ++x) {
                uint32_t v = line[(size_t)x];
                if (h.biBitCount == 32) {
                    std::memcpy(out + x * 4, &v, 4);
                } else {
                    // 24-bit rows store blue first, then green and red.
                    out[x * 3 + 0] = (uint8_t)(v & 0xFF);
                    out[x * 3 + 1] = (uint8_t)((v >> 8) & 0xFF);
                    out[x * 3 + 2] = (uint8_t)((v >> 16) & 0xFF);
                }
            }
        }
        ++copied;
    }
    return copied;
}

int WINAPI GetObjectA(HANDLE object, int size, LPVOID buffer) {
    Object* o = LookupAnyObject(object);
    if (!o)
        return 0;
    // A null buffer asks for the size needed. A buffer that is too small gets nothing and yields 0
    // instead of a truncated structure.
    auto give = [&](const void* data, int n) {
        if (!buffer)
            return n;
        if (size < n)
            return 0;
        std::memcpy(buffer, data, (size_t)n);
        return n;
    };
    switch (o->kind) {
    case ObjectKind::Bitmap: {
        auto* b = static_cast<Bitmap*>(o);
        BITMAP bm{};
        bm.bmType = 0;
        bm.bmWidth = b->width;
        bm.bmHeight = b->height;
        // This is the row size of the format CreateBitmap accepts, not of the storage, which uses
        // 4 bytes a pixel even for 1-bit bitmaps.
        bm.bmWidthBytes = b->bitsPerPixel == 1 ? ((b->width + 15) / 16) * 2 : b->width * 4;
        bm.bmPlanes = 1;
        bm.bmBitsPixel = (WORD)b->bitsPerPixel;
        // Only DIB sections expose their pixels; for other bitmaps the pointer stays null.
        bm.bmBits = b->dibSection ? b->bits.get() : nullptr;
        return give(&bm, (int)sizeof bm);
    }
    case ObjectKind::Font:
        return give(&static_cast<Font*>(o)->logFont, (int)sizeof(LOGFONTA));
    case ObjectKind::Brush: {
        auto* b = static_cast<Brush*>(o);
        LOGBRUSH lb{};
        lb.lbStyle = b->hollow ? 1 : 0;
        lb.lbColor = b->colour;
        return give(&lb, (int)sizeof lb);
    }
    default:
        return 0;
    }
}

HGDIOBJ WINAPI GetStockObject(int index) {
    EnsureApplication();
    return stockObject(index);
}

// Returns the object that was selected before, so that the caller can put it back, or null if
// nothing changed.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    Object* o = LookupAnyObject(object);
    if (!c || !o)
        return nullptr;
    switch (o->kind) {
    case ObjectKind::Bitmap: {
        auto* b = static_cast<Bitmap*>(o);
        if (c->type != DeviceContext::Type::Memory)
            return nullptr;
        // Handled before the count is tested: the bitmap is already counted for this context and
        // would otherwise be refused as in use.
        if (c->bitmap == object)
            return object;
        if (b->selectedIn > 0 && !b->stock)
            return nullptr; // a bitmap can be selected into one context only
        // The old bitmap's count drops as the new one's rises, which frees the old one for
        // DeleteObject or another context.
        HGDIOBJ previous = c->bitmap;
        if (Bitmap* old = Lookup<Bitmap>(previous))
            old->selectedIn--;
        b->selectedIn++;
        c->bitmap = (HBITMAP)object;
        return previous;
    }
    case ObjectKind::Font: {
        // Fonts and brushes carry no count, so one may be selected into several contexts.
        HGDIOBJ previous = c->font;
        c->font = (HFONT)object;
        return previous;
    }
    case ObjectKind::Brush: {
        HGDIOBJ previous = c->brush;
        c->brush = (HBRUSH)object;
        return previous;
    }
    default:
        return nullptr;
    }
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
    Object* o = LookupAnyObject(object);
    // Contexts share the object table but are refused here, because DeleteDC and ReleaseDC have
    // more to do than unregister them.
    if (!o || (o->kind != ObjectKind::Bitmap && o->kind != ObjectKind::Font &&
               o->kind != ObjectKind::Brush))
        return FALSE;
    // Reports success but keeps the object, since its cached handle is handed out again.
    if (o->stock)
        return TRUE;
    if (o->kind == ObjectKind::Bitmap && static_cast<Bitmap*>(o)->selectedIn > 0)
        return FALSE; // still selected into a context
    UnregisterObject(object);
    return TRUE;
}

// Nothing waits to be flushed: FillRect and SetPixel write their pixels before they return.
BOOL WINAPI GdiFlush() {
    return TRUE;
}

// ---- brushes and pixels ----------------------------------------------------------

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
    auto b = std::make_unique<Brush>();
    b->colour = color & 0x00FFFFFFu;
    return (HBRUSH)registerGdi(std::move(b));
}

int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    COLORREF colour;
    if (!c || !rect || !BrushColour(brush, &colour))
        return 0;
    QImage* img = BeginTarget(c);
    if (!img)
        return 0;
    // The right and bottom edges are exclusive: left 10 and right 20 fill columns 10 to 19.
    QRect r(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    {
        // The inner block ends the painter before EndTarget runs, which rewrites the pixels and,
        // for a bottom-up bitmap, discards the image being painted on.
        QPainter p(img);
        p.fillRect(r, ToQColor(colour));
    }
    EndTarget(c, r);
    return 1;
}

COLORREF WINAPI GetPixel(HDC dc, int x, int y) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    // A null context needs no test of its own, as BeginTarget returns null for it.
    QImage* img = BeginTarget(c);
    if (!img)
        return CLR_INVALID;
    COLORREF result = CLR_INVALID;
    if (img->valid(x, y)) {
        QRgb v = img->pixel(x, y);
        result = RGB(qRed(v), qGreen(v), qBlue(v));
    }
    // Still needed after a mere read, to drop the scratch image of a bottom-up bitmap; the empty
    // rectangle avoids a window update.
    EndTarget(c, QRect());
    return result;
}

COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF color) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    QImage* img = BeginTarget(c);
    if (!img)
        return CLR_INVALID;
    COLORREF result = CLR_INVALID;
    if (img->valid(x, y)) {
        img->setPixel(x, y, qRgb(GetRValue(color), GetGValue(color), GetBValue(color)));
        result = color & 0x00FFFFFFu;
    }
    // The one-pixel rectangle has EndDraw clear the 0xFF that qRgb puts in the top byte and reduce
    // the colour in a 1-bit bitmap. A position outside the bitmap is clipped away there.
    EndTarget(c, QRect(x, y, 1, 1));
    return result;
}

// ---- modes and capabilities --------------------------------------------------------

int WINAPI SetMapMode(HDC dc, int mode) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    // MM_TEXT, one unit per pixel, is the only mode accepted; 0 signals failure.
    if (!c || mode != MM_TEXT)
        return 0;
    int previous = c->mapMode;
    c->mapMode = mode;
    return previous;
}

int WINAPI GetMapMode(HDC dc) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    return c ? c->mapMode : 0;
}

int WINAPI GetDeviceCaps(HDC dc, int index) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    if (!c)
        return 0;
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        // Fixed at 96 whatever the screen's real density, so sizes computed from it come out the
        // same on each screen.
        return 96;
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    case HORZRES:
        return screenFor(c) ? screenFor(c)->geometry().width() : 0;
    case VERTRES:
        return screenFor(c) ? screenFor(c)->geometry().height() : 0;
    case VREFRESH:
        // Adding 0.5 rounds to the nearest whole rate, so 59.94 is reported as 60 and not cut to
        // 59.
        return screenFor(c) ? (int)(screenFor(c)->refreshRate() + 0.5) : 0;
    default:
        return 0;
    }
}
