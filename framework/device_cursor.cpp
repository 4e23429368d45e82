// InstallDeviceCursor: turns a cursor's bitmaps into the device's cursor
// image, an A8R8G8B8 scratch surface.
//
// A monochrome cursor has no colour bitmap; its mask bitmap holds the AND
// mask in the top half and the XOR image in the bottom half. Pixels where
// the AND mask is 0 are opaque with the cursor colour, all others fully
// transparent black. The optional watermark brightens a 12x5 pattern in the
// top left corner.
#include "framework/cursor_image.h"
#include "framework/render_app.h"

#include <new>

namespace {

// Rows of the watermark, top to bottom; column x is bit 15 - x.
constexpr WORD wMask[5] = {0xCCC0, 0xA2A0, 0xA4A0, 0xA2A0, 0xCCC0};

bool WatermarkBit(UINT x, UINT y) {
    return y < 5 && x < 12 && (wMask[y] & (1u << (15 - x))) != 0;
}

// Reads `rows` rows of `bitmap` as 32-bit bottom-up DIB pixels into `pixels`
// through a memory context compatible with the screen. False when the
// context cannot be created.
bool ReadBitmapRows(HDC screen, HBITMAP bitmap, UINT rows, BITMAPINFO* bmi, DWORD* pixels,
                    HDC* memoryContext) {
    *memoryContext = CreateCompatibleDC(screen);
    if (!*memoryContext) {
        return false;
    }
    HGDIOBJ previous = SelectObject(*memoryContext, bitmap);
    GetDIBits(*memoryContext, bitmap, 0, rows, pixels, bmi, DIB_RGB_COLORS);
    SelectObject(*memoryContext, previous);
    return true;
}

} // namespace

void ComposeCursorImage(const DWORD* maskDib, const DWORD* colorDib, UINT width, UINT maskHeight,
                        bool watermark, BYTE* image, size_t pitch) {
    const bool monochrome = colorDib == nullptr;
    const UINT cursorHeight = CursorImageHeight(maskHeight, monochrome);
    for (UINT y = 0; y < cursorHeight; y++) {
        DWORD* row = (DWORD*)(image + (size_t)y * pitch);
        // DIB rows run bottom-up: the XOR image (monochrome) or colour row of
        // y, and the AND mask row of y.
        const DWORD* colorRow =
            (monochrome ? maskDib : colorDib) + (size_t)width * (cursorHeight - 1 - y);
        const DWORD* maskRow =
            maskDib + (size_t)width * ((monochrome ? maskHeight : cursorHeight) - 1 - y);
        for (UINT x = 0; x < width; x++) {
            DWORD pixel = maskRow[x] == 0 ? (0xFF000000u | colorRow[x]) : 0x00000000u;
            if (watermark && WatermarkBit(x, y)) {
                pixel |= 0xFF808080u;
            }
            row[x] = pixel;
        }
    }
}

HRESULT InstallDeviceCursor(IDirect3DDevice9* device, HCURSOR cursor, bool watermark) {
    HRESULT hr = E_FAIL;
    ICONINFO iconinfo = {};
    BITMAP bm = {};
    IDirect3DSurface9* pCursorSurface = nullptr;
    HDC hdcScreen = nullptr;
    HDC hdcMask = nullptr;
    HDC hdcColor = nullptr;
    DWORD* pcrArrayMask = nullptr;
    DWORD* pcrArrayColor = nullptr;
    bool monochrome = true;
    UINT width = 0;
    UINT maskHeight = 0;
    UINT cursorHeight = 0;
    BITMAPINFO bmi = {};
    D3DLOCKED_RECT lr = {};

    // 1-2. The cursor's bitmaps and their size.
    if (!device || !GetIconInfo(cursor, &iconinfo)) {
        goto cleanup;
    }
    if (GetObjectA(iconinfo.hbmMask, sizeof(BITMAP), &bm) == 0) {
        goto cleanup;
    }
    monochrome = iconinfo.hbmColor == nullptr;
    width = (UINT)bm.bmWidth;
    maskHeight = (UINT)bm.bmHeight;
    cursorHeight = CursorImageHeight(maskHeight, monochrome);
    if (width == 0 || cursorHeight == 0) {
        goto cleanup; // nothing to show
    }

    // 3. The image surface.
    hr = device->CreateOffscreenPlainSurface(width, cursorHeight, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                             &pCursorSurface, nullptr);
    if (FAILED(hr)) {
        goto cleanup;
    }

    // 4. Pixel arrays and the DIB description (bottom-up rows).
    hr = E_FAIL;
    pcrArrayMask = new (std::nothrow) DWORD[(size_t)width * maskHeight];
    if (!monochrome) {
        pcrArrayColor = new (std::nothrow) DWORD[(size_t)width * cursorHeight];
    }
    if (!pcrArrayMask || (!monochrome && !pcrArrayColor)) {
        hr = E_OUTOFMEMORY;
        goto cleanup;
    }
    bmi.bmiHeader.biSize = 40;
    bmi.bmiHeader.biWidth = (LONG)width;
    bmi.bmiHeader.biHeight = (LONG)maskHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;

    // 5. The bitmaps' pixels.
    hdcScreen = GetDC(nullptr);
    if (!ReadBitmapRows(hdcScreen, iconinfo.hbmMask, maskHeight, &bmi, pcrArrayMask, &hdcMask)) {
        goto cleanup;
    }
    if (!monochrome && !ReadBitmapRows(hdcScreen, iconinfo.hbmColor, cursorHeight, &bmi,
                                       pcrArrayColor, &hdcColor)) {
        goto cleanup;
    }

    // 6. The image, top row first.
    hr = pCursorSurface->LockRect(&lr, nullptr, 0);
    if (FAILED(hr)) {
        goto cleanup;
    }
    ComposeCursorImage(pcrArrayMask, pcrArrayColor, width, maskHeight, watermark, (BYTE*)lr.pBits,
                       (size_t)lr.Pitch);
    pCursorSurface->UnlockRect();

    // 7. The device's cursor.
    hr = device->SetCursorProperties(iconinfo.xHotspot, iconinfo.yHotspot, pCursorSurface);
    if (SUCCEEDED(hr)) {
        hr = S_OK;
    }

cleanup:
    // 8. Everything, in every case.
    if (iconinfo.hbmMask) {
        DeleteObject(iconinfo.hbmMask);
    }
    if (iconinfo.hbmColor) {
        DeleteObject(iconinfo.hbmColor);
    }
    if (hdcScreen) {
        ReleaseDC(nullptr, hdcScreen);
    }
    if (hdcColor) {
        DeleteDC(hdcColor);
    }
    if (hdcMask) {
        DeleteDC(hdcMask);
    }
    delete[] pcrArrayColor;
    delete[] pcrArrayMask;
    if (pCursorSurface) {
        pCursorSurface->Release();
    }
    return hr;
}
