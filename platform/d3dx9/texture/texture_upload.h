// Turning decoded images into device textures, and writing texels.
//
// Implements: the texture-creation rules of the file loaders (size, levels
// and format from the file unless asked otherwise, a full box-filtered mip
// chain when the file has fewer levels than asked, formats the device
// cannot create replaced by 32-bit ARGB), and the fill of every level of a
// texture, through an intermediate system-memory texture when the texture
// itself cannot be locked.
#pragma once

#include "platform/d3dx9/texture/image.h"

#include <functional>

namespace rb::texture {

struct TextureRequest {
    UINT width = D3DX_DEFAULT, height = D3DX_DEFAULT, mipLevels = D3DX_DEFAULT;
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_MANAGED;
    D3DCOLOR colorKey = 0;
};

// Creates the texture for `image` (which it may convert in place).
HRESULT CreateTextureFromImage(IDirect3DDevice9* device, Image* image, const TextureRequest& req,
                               IDirect3DTexture9** out, std::string* error);

// Writes every level of `texture`: write(level, width, height, format,
// rowPointer, y) fills one row. Locks the texture, or a system-memory copy
// that then updates it when the texture cannot be locked.
HRESULT WriteTextureLevels(IDirect3DTexture9* texture,
                           const std::function<void(UINT level, const D3DSURFACE_DESC& desc,
                                                    uint8_t* row, UINT y)>& write);

} // namespace rb::texture
