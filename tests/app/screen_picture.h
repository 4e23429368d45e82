// The picture a frame leaves in the device's back buffer, read back through
// system memory, and the colour comparisons the screen tests make on it.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

struct Picture {
    UINT width = 0;
    UINT height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB, row by row from the top

    uint32_t At(int x, int y) const { return pixels[(size_t)y * width + (size_t)x]; }
};

// Back buffer 0 of a 32-bit format; an empty picture if it cannot be read.
inline Picture ReadBackBuffer(IDirect3DDevice9* device) {
    Picture picture;
    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
        return picture;
    }
    D3DSURFACE_DESC desc;
    backBuffer->GetDesc(&desc);
    if ((desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_A8R8G8B8) &&
        SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                      D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(backBuffer, copy))) {
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            picture.width = desc.Width;
            picture.height = desc.Height;
            for (UINT y = 0; y < desc.Height; y++) {
                const DWORD* row = (const DWORD*)((const BYTE*)lr.pBits + (size_t)y * lr.Pitch);
                for (UINT x = 0; x < desc.Width; x++) {
                    picture.pixels.push_back(row[x] & 0xFFFFFF);
                }
            }
            copy->UnlockRect();
        }
    }
    if (copy != nullptr) {
        copy->Release();
    }
    backBuffer->Release();
    return picture;
}

// Each channel of `a` within `tolerance` of that of `b`.
inline bool NearColour(uint32_t a, uint32_t b, int tolerance = 2) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > tolerance) {
            return false;
        }
    }
    return true;
}

// The help text's yellow, also where a glyph's edge mixes it a little with
// black.
inline bool IsTextYellow(uint32_t rgb) {
    const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    return r >= 0xC0 && g >= 0xC0 && b <= 0x40 && std::abs(r - g) <= 8;
}
