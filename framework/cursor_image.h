// The pixel rule of the device cursor, apart from the bitmaps and the device.
#pragma once

#include "platform/win/win_types.h"

#include <cstddef>

// Height of the cursor image: a monochrome cursor's mask bitmap holds the
// AND mask in its top half and the XOR image in its bottom half.
constexpr UINT CursorImageHeight(UINT maskHeight, bool monochrome) {
    return monochrome ? maskHeight / 2 : maskHeight;
}

// Writes the cursor image, top row first, rows `pitch` bytes apart, from
// 32-bit bottom-up DIB rows: `maskDib` holds `maskHeight` rows of the mask
// bitmap, `colorDib` (null for a monochrome cursor) the cursor's colour rows.
// Where the AND mask is 0 the pixel is opaque with the cursor colour, else it
// is transparent black; `watermark` brightens a 12x5 pattern in the top left
// corner (OR 0xFF808080).
void ComposeCursorImage(const DWORD* maskDib, const DWORD* colorDib, UINT width, UINT maskHeight,
                        bool watermark, BYTE* image, size_t pitch);
