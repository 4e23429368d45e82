// Texel coordinates: from a scaled texture coordinate to an integer texel,
// and the addressing modes that bring it into the level.
#pragma once

#include "platform/d3d9/d3d9_states.h"

#include <cstdint>

namespace rb::d3d9::soft {

// floor(f) as an integer, without undefined behaviour for huge or
// non-finite values (those land far outside any level).
inline int32_t FloorToTexel(float f) {
    if (!(f > -1.0e9f)) // also NaN
        return -1000000000;
    if (f > 1.0e9f)
        return 1000000000;
    int32_t i = static_cast<int32_t>(f);
    return static_cast<float>(i) > f ? i - 1 : i;
}

// Applies an addressing mode to texel coordinate `i` of a level `n` texels
// wide; -1 means the border colour.
inline int32_t AddressTexel(int32_t i, int32_t n, DWORD mode) {
    if (i >= 0 && i < n)
        return i;
    switch (mode) {
    case D3DTADDRESS_WRAP: {
        int32_t m = i % n;
        return m < 0 ? m + n : m;
    }
    case D3DTADDRESS_MIRROR: {
        int32_t period = 2 * n;
        int32_t m = i % period;
        if (m < 0)
            m += period;
        return m < n ? m : period - 1 - m;
    }
    case D3DTADDRESS_BORDER:
        return -1;
    case D3DTADDRESS_MIRRORONCE: {
        int32_t m = i < 0 ? -i - 1 : i;
        return m < n ? m : n - 1;
    }
    case D3DTADDRESS_CLAMP:
    default:
        return i < 0 ? 0 : n - 1;
    }
}

} // namespace rb::d3d9::soft
