// Fills and copies of surface rectangles: Clear, ColorFill, StretchRect and
// the format conversions of the copy calls.

#include "platform/d3d9/formats.h"
#include "platform/d3d9/soft/pipeline.h"
#include "platform/d3d9/surface_fill.h"

#include <algorithm>
#include <cstring>

namespace rb::d3d9::soft {

namespace {

// Clips r to the surface and returns false when nothing remains, which also covers an inverted
// rectangle. On a surface 64 wide, left -5 and right 100 become 0 and 64. The fills below depend
// on a true result: they cast edges and widths to unsigned, so a negative value would become a
// huge offset.
bool ClipRect(const SurfaceView& s, const RECT& r, RECT& out) {
    out.left = std::max<LONG>(r.left, 0);
    out.top = std::max<LONG>(r.top, 0);
    out.right = std::min<LONG>(r.right, static_cast<LONG>(s.width));
    out.bottom = std::min<LONG>(r.bottom, static_cast<LONG>(s.height));
    return out.left < out.right && out.top < out.bottom;
}

#if defined(__x86_64__) || defined(__i386__)
// A 32-bit texel across a rectangle in 32-byte stores, which the cache
// takes faster than row copies. False where the processor lacks AVX.
__attribute__((target("avx"))) void Fill32Rows(const SurfaceView& s, const RECT& r,
                                               uint32_t value) {
    typedef uint32_t V8 __attribute__((vector_size(32)));
    // Eight copies of the texel make one 32-byte store. A width of 19 takes two such stores and
    // then three single texels. The stores go through memcpy because a row start need not be
    // 32-byte aligned.
    const V8 v = {value, value, value, value, value, value, value, value};
    const uint32_t width = static_cast<uint32_t>(r.right - r.left);
    for (LONG y = r.top; y < r.bottom; ++y) {
        uint8_t* row = s.bits + static_cast<size_t>(y) * s.pitch + static_cast<size_t>(r.left) * 4;
        uint32_t x = 0;
        for (; x + 8 <= width; x += 8)
            std::memcpy(row + 4u * x, &v, sizeof(v));
        for (; x < width; ++x)
            std::memcpy(row + 4u * x, &value, 4);
    }
}
bool Fill32Wide(const SurfaceView& s, const RECT& r, const uint8_t* texel) {
    // Tested once and kept for later calls. The test has to come before Fill32Rows, whose AVX
    // instructions would fault on a processor without them.
    static const bool available = __builtin_cpu_supports("avx");
    if (!available)
        return false;
    uint32_t value;
    std::memcpy(&value, texel, 4);
    Fill32Rows(s, r, value);
    return true;
}
#else
bool Fill32Wide(const SurfaceView&, const RECT&, const uint8_t*) {
    return false;
}
#endif

// Writes one encoded texel across a rectangle.
void FillPattern(const SurfaceView& s, const RECT& r, const uint8_t* texel, uint32_t bytes) {
    uint32_t width = static_cast<uint32_t>(r.right - r.left);
    // Build one row once, then copy it into every row of the rectangle.
    uint8_t* first =
        s.bits + static_cast<size_t>(r.top) * s.pitch + static_cast<size_t>(r.left) * bytes;
    // A texel whose bytes are all equal, such as FF FF FF FF, can be filled by memset whatever its
    // size. One-byte texels always end up here, since the loop has nothing to compare.
    bool uniform = true;
    for (uint32_t i = 1; i < bytes; ++i)
        uniform = uniform && texel[i] == texel[0];
    if (uniform) {
        for (LONG y = r.top; y < r.bottom; ++y)
            std::memset(s.bits + static_cast<size_t>(y) * s.pitch +
                            static_cast<size_t>(r.left) * bytes,
                        texel[0], static_cast<size_t>(width) * bytes);
        return;
    }
    // A false result means nothing has been written yet, so the row copy below still does the
    // whole rectangle.
    if (bytes == 4 && Fill32Wide(s, r, texel))
        return;
    for (uint32_t x = 0; x < width; ++x)
        std::memcpy(first + static_cast<size_t>(x) * bytes, texel, bytes);
    // Starts one row down because the top row is the source of each copy.
    for (LONG y = r.top + 1; y < r.bottom; ++y)
        std::memcpy(s.bits + static_cast<size_t>(y) * s.pitch + static_cast<size_t>(r.left) * bytes,
                    first, static_cast<size_t>(width) * bytes);
}

} // namespace

// Takes a texel already encoded for the target. The caller's byte count sets the column offsets as
// well as the copy size, so it must match the target format's texel size.
void FillTexel(const SurfaceView& target, const RECT& rect, const uint8_t* texel, uint32_t bytes) {
    RECT r;
    if (!target.bits || bytes == 0 || !ClipRect(target, rect, r))
        return;
    FillPattern(target, r, texel, bytes);
}

// Encodes the colour once and repeats the bytes. Depth and block-compressed targets are left
// untouched.
void FillColor(const SurfaceView& target, const RECT& rect, const float color[4]) {
    RECT r;
    if (!target.bits || !ClipRect(target, rect, r))
        return;
    const FormatInfo& info = GetFormatInfo(target.format);
    if (info.cls != FormatClass::Color)
        return;
    // Sixteen bytes hold the widest Direct3D 9 colour texel, four 32-bit floats.
    uint8_t texel[16];
    EncodeColor(target.format, color, texel);
    FillPattern(target, r, texel, info.bytes);
}

void FillDepthStencil(const SurfaceView& target, const RECT& rect, bool depth, float z,
                      bool stencil, uint32_t stencilValue) {
    RECT r;
    if (!target.bits || !ClipRect(target, rect, r))
        return;
    const FormatInfo& info = GetFormatInfo(target.format);
    if (info.cls != FormatClass::Depth)
        return;
    bool hasStencil = info.stencilBits > 0;
    // A whole texel may be overwritten when both parts are being set or the format has no stencil
    // to lose. Clearing depth alone on a format with stencil must take the loop below, or the fill
    // would replace the stencil too.
    if (depth && (stencil || !hasStencil)) {
        // Whole texels: encode once and fill.
        uint8_t texel[4] = {};
        StoreDepth(target.format, texel, QuantizeDepth(target.format, z));
        StoreStencil(target.format, texel, stencilValue);
        FillPattern(target, r, texel, info.bytes);
        return;
    }
    for (LONG y = r.top; y < r.bottom; ++y) {
        uint8_t* row = target.bits + static_cast<size_t>(y) * target.pitch;
        for (LONG x = r.left; x < r.right; ++x) {
            uint8_t* texel = row + static_cast<size_t>(x) * info.bytes;
            if (depth)
                StoreDepth(target.format, texel, QuantizeDepth(target.format, z));
            if (stencil)
                StoreStencil(target.format, texel, stencilValue);
        }
    }
}

// Neither rectangle is clipped here, so both must already lie inside their surfaces.
void StretchCopy(const SurfaceView& src, const RECT& srcRect, const SurfaceView& dst,
                 const RECT& dstRect, bool linear) {
    const FormatInfo& si = GetFormatInfo(src.format);
    const FormatInfo& di = GetFormatInfo(dst.format);
    uint32_t sw = static_cast<uint32_t>(srcRect.right - srcRect.left);
    uint32_t sh = static_cast<uint32_t>(srcRect.bottom - srcRect.top);
    uint32_t dw = static_cast<uint32_t>(dstRect.right - dstRect.left);
    uint32_t dh = static_cast<uint32_t>(dstRect.bottom - dstRect.top);
    // Besides skipping empty work, this keeps the divisions by dw and dh and the sw - 1 and sh - 1
    // limits below valid.
    if (!sw || !sh || !dw || !dh)
        return;
    // Same format and size: plain row copies (also for depth and block formats).
    if (src.format == dst.format && sw == dw && sh == dh) {
        // Block formats store four texel rows in one row of blocks, so heights round up and tops
        // divide by four: height 6 copies two block rows, and top 8 starts at block row 2.
        bool block = si.cls == FormatClass::Block;
        uint32_t rows = block ? (sh + 3) / 4 : sh;
        uint32_t rowBytes = RowBytes(src.format, sw);
        uint32_t sy =
            block ? static_cast<uint32_t>(srcRect.top) / 4 : static_cast<uint32_t>(srcRect.top);
        uint32_t dy =
            block ? static_cast<uint32_t>(dstRect.top) / 4 : static_cast<uint32_t>(dstRect.top);
        size_t sx = RowBytes(src.format, static_cast<uint32_t>(srcRect.left));
        size_t dx = RowBytes(dst.format, static_cast<uint32_t>(dstRect.left));
        for (uint32_t y = 0; y < rows; ++y)
            std::memmove(dst.bits + static_cast<size_t>(dy + y) * dst.pitch + dx,
                         src.bits + static_cast<size_t>(sy + y) * src.pitch + sx, rowBytes);
        return;
    }
    // Everything past here goes through float colour, so a depth surface of another size or format
    // is not copied, and block formats can be read but not written.
    if (di.cls != FormatClass::Color ||
        (si.cls != FormatClass::Color && si.cls != FormatClass::Block))
        return;
    for (uint32_t y = 0; y < dh; ++y) {
        uint8_t* row = dst.bits + static_cast<size_t>(dstRect.top + y) * dst.pitch;
        // Maps destination texel centres to source positions. Going from 2 texels to 4 gives
        // -0.25, 0.25, 0.75 and 1.25.
        float fy = (static_cast<float>(y) + 0.5f) * sh / dh - 0.5f;
        for (uint32_t x = 0; x < dw; ++x) {
            float fx = (static_cast<float>(x) + 0.5f) * sw / dw - 0.5f;
            float c[4];
            // At equal sizes the centres coincide, so filtering would add nothing and the nearest
            // texel is taken.
            if (!linear || (sw == dw && sh == dh)) {
                // Adding 0.5 turns the centre position back into a texel index: the four positions
                // above pick 0, 0, 1, 1. The clamp to zero precedes the cast because converting a
                // negative float to unsigned is undefined.
                uint32_t px = std::min(sw - 1, static_cast<uint32_t>(std::max(0.0f, fx + 0.5f)));
                uint32_t py = std::min(sh - 1, static_cast<uint32_t>(std::max(0.0f, fy + 0.5f)));
                FetchTexel(src.format, src.bits, src.pitch, srcRect.left + px, srcRect.top + py, c);
            } else {
                // Clamping repeats the edge texels instead of reading outside the source
                // rectangle: -0.25 becomes 0, and 1.25 becomes 1, where x1 equals x0 and the
                // weight is 0.
                float cx = std::clamp(fx, 0.0f, static_cast<float>(sw - 1));
                float cy = std::clamp(fy, 0.0f, static_cast<float>(sh - 1));
                uint32_t x0 = static_cast<uint32_t>(cx), y0 = static_cast<uint32_t>(cy);
                uint32_t x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
                float tx = cx - x0, ty = cy - y0;
                float a[4], b[4], d[4], e[4];
                FetchTexel(src.format, src.bits, src.pitch, srcRect.left + x0, srcRect.top + y0, a);
                FetchTexel(src.format, src.bits, src.pitch, srcRect.left + x1, srcRect.top + y0, b);
                FetchTexel(src.format, src.bits, src.pitch, srcRect.left + x0, srcRect.top + y1, d);
                FetchTexel(src.format, src.bits, src.pitch, srcRect.left + x1, srcRect.top + y1, e);
                // Blends along x in both rows, then between the rows. At position 0.25, the result
                // is three quarters of the left texel and one quarter of the right.
                for (int i = 0; i < 4; ++i) {
                    float top = a[i] + (b[i] - a[i]) * tx;
                    float bottom = d[i] + (e[i] - d[i]) * tx;
                    c[i] = top + (bottom - top) * ty;
                }
            }
            EncodeColor(dst.format, c, row + static_cast<size_t>(dstRect.left + x) * di.bytes);
        }
    }
}

} // namespace rb::d3d9::soft
