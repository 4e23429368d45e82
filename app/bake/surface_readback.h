// Copies a render target's level 0 into memory: GetRenderTargetData into a
// system-memory surface of the same size and format, then a read-only lock.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cstdint>
#include <vector>

struct SurfaceBytes {
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    int pitch = 0;             // bytes per row in `bits` (rows packed)
    std::vector<uint8_t> bits; // height * pitch bytes, rows top down
};

// S_OK, or the failing call's code (E_NOTIMPL for a format whose texel size
// is not known here). `out` is complete only on S_OK.
HRESULT ReadBackRenderTarget(IDirect3DDevice9* device, IDirect3DTexture9* texture,
                             SurfaceBytes* out);
