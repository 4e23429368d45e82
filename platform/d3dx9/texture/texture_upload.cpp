// Creating textures from images and writing texture levels.
#include "platform/d3dx9/texture/texture_upload.h"

#include "platform/d3dx9/texture/pixel_format.h"

#include <algorithm>
#include <cstring>

namespace rb::texture {

namespace {

bool FromFile(UINT v) {
    // All four values select the image's own side; none of them rounds it to a power of two.
    return v == 0 || v == D3DX_DEFAULT || v == D3DX_DEFAULT_NONPOW2 || v == D3DX_FROM_FILE;
}

// Re-encodes a 32-bit image level into `format` (uncompressed).
ImageLevel Encode(const ImageLevel& src, D3DFORMAT format) {
    // The format must be uncompressed: a DXT format has a texel size of 0, and the pitch with it.
    FormatInfo info = InfoOf(format);
    ImageLevel dst;
    dst.width = src.width;
    dst.height = src.height;
    dst.pitch = src.width * info.bytesPerTexel;
    dst.data.assign((size_t)dst.pitch * dst.height, 0);
    for (UINT y = 0; y < src.height; ++y)
        for (UINT x = 0; x < src.width; ++x) {
            float c[4];
            // The source is read as A8R8G8B8 even when the image is X8R8G8B8, so its top byte is
            // taken as alpha.
            DecodeTexel(D3DFMT_A8R8G8B8, &src.data[(size_t)y * src.pitch + x * 4], c);
            EncodeTexel(format, c, &dst.data[(size_t)y * dst.pitch + x * info.bytesPerTexel]);
        }
    return dst;
}

} // namespace

HRESULT WriteTextureLevels(IDirect3DTexture9* texture,
                           const std::function<void(UINT level, const D3DSURFACE_DESC& desc,
                                                    uint8_t* row, UINT y)>& write) {
    DWORD levels = texture->GetLevelCount();
    D3DSURFACE_DESC desc0;
    HRESULT hr = texture->GetLevelDesc(0, &desc0);
    if (FAILED(hr))
        return hr;
    // A trial lock of level 0, undone at once, tells whether the texture can be written directly.
    D3DLOCKED_RECT probe;
    bool direct = SUCCEEDED(texture->LockRect(0, &probe, nullptr, 0));
    if (direct)
        texture->UnlockRect(0);

    IDirect3DTexture9* target = texture;
    IDirect3DDevice9* device = nullptr;
    if (!direct) {
        // Not lockable (device memory): fill a system-memory twin, then copy.
        if (FAILED(hr = texture->GetDevice(&device)))
            return hr;
        // UpdateTexture copies from system memory to the default pool, so the twin takes the same
        // size, level count and format.
        hr = device->CreateTexture(desc0.Width, desc0.Height, levels, 0, desc0.Format,
                                   D3DPOOL_SYSTEMMEM, &target, nullptr);
        if (FAILED(hr)) {
            // GetDevice added a reference, which has to be given back on this early exit as well
            // as at the end.
            device->Release();
            return hr;
        }
    }
    for (DWORD level = 0; SUCCEEDED(hr) && level < levels; ++level) {
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT lr;
        if (FAILED(hr = target->GetLevelDesc(level, &desc)))
            break;
        if (FAILED(hr = target->LockRect(level, &lr, nullptr, 0)))
            break;
        // For DXT formats a row is a row of blocks, so write sees y from 0 to 63 for a level 256
        // texels high. Rows are addressed by the surface's pitch, which may be larger than the
        // row's bytes.
        UINT rows = RowCount(desc.Format, desc.Height);
        for (UINT y = 0; y < rows; ++y)
            write(level, desc, (uint8_t*)lr.pBits + (size_t)y * lr.Pitch, y);
        target->UnlockRect(level);
    }
    // The twin and the device reference are released whether or not the writes worked, but copied
    // only after success. In the direct case target is the caller's texture and is not released.
    if (!direct) {
        if (SUCCEEDED(hr))
            hr = device->UpdateTexture(target, texture);
        target->Release();
        device->Release();
    }
    return hr;
}

HRESULT CreateTextureFromImage(IDirect3DDevice9* device, Image* image, const TextureRequest& req,
                               IDirect3DTexture9** out, std::string* error) {
    *out = nullptr;
    // This reference serves only until asStored is computed; the conversion steps further down
    // change the levels it points into.
    const ImageLevel& top = image->levels[0];
    UINT width = FromFile(req.width) ? top.width : req.width;
    UINT height = FromFile(req.height) ? top.height : req.height;
    if (width > kMaxImageSide || height > kMaxImageSide) {
        *error =
            "requested size " + std::to_string(width) + "x" + std::to_string(height) + " too large";
        return D3DERR_INVALIDCALL;
    }
    UINT full = FullChainLength(width, height);
    UINT levels = req.mipLevels == D3DX_FROM_FILE ? (UINT)image->levels.size()
                  : (req.mipLevels == 0 || req.mipLevels == D3DX_DEFAULT) ? full
                                                                          : req.mipLevels;
    // A chain cannot go past 1x1: a 256x64 texture has 9 levels, so a request for 12 gives 9.
    levels = std::min(levels, full);
    D3DFORMAT format = (req.format == D3DFMT_UNKNOWN || req.format == D3DFMT_FROM_FILE)
                           ? image->format
                           : req.format;
    // Since the format now differs from the image's, a 24-bit image always takes the conversion
    // path below.
    if (format == D3DFMT_R8G8B8) // 24-bit texels make no texture; widen them
        format = D3DFMT_X8R8G8B8;
    if (!InfoOf(format).known) {
        *error = "unsupported texture format " + std::to_string((unsigned)format);
        return D3DERR_INVALIDCALL;
    }

    // The file's own texels serve when nothing needs changing.
    bool asStored = width == top.width && height == top.height && format == image->format &&
                    image->levels.size() >= levels && req.colorKey == 0;
    IDirect3DTexture9* texture = nullptr;
    HRESULT hr = E_FAIL;
    if (asStored)
        hr = device->CreateTexture(width, height, levels, req.usage, format, req.pool, &texture,
                                   nullptr);
    // Also reached when the device refuses the stored format. A DXT1 file of 256x256 with one
    // level and a full chain requested needs 9 levels, so it too is converted and ends up 32-bit.
    if (!asStored || FAILED(hr)) {
        if (!ConvertTo32(image)) {
            *error = "cannot convert texels of format " + std::to_string((unsigned)image->format);
            return D3DXERR_INVALIDDATA;
        }
        // Keying comes before resizing and filtering: the comparison is exact, and the box filter
        // would blend the key colour into its neighbours.
        if (req.colorKey != 0) {
            // Texels of the key colour become transparent black.
            for (size_t i = 0; i < image->levels[0].data.size(); i += 4) {
                uint32_t v;
                std::memcpy(&v, &image->levels[0].data[i], 4);
                // X8R8G8B8 texels are compared as opaque, so the key needs alpha 255 to match;
                // with A8R8G8B8 the stored alpha has to match too.
                if ((v | (image->format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0)) == req.colorKey)
                    std::memset(&image->levels[0].data[i], 0, 4);
            }
            image->format = D3DFMT_A8R8G8B8;
        }
        Resize32(image, width, height);
        // Built after the resize because the smaller levels derive from the final level 0;
        // ConvertTo32 dropped those of the file.
        BuildMipChain32(image, levels);
        // Formats that cannot be written texel by texel (DXT) stay 32-bit.
        if (InfoOf(format).compressed || (asStored && FAILED(hr)))
            format = image->format;
        // The two 32-bit formats share one byte layout, so going from one to the other needs no
        // re-encoding.
        if (format != image->format && format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) {
            for (ImageLevel& level : image->levels)
                level = Encode(level, format);
        }
        image->format = format;
        hr = device->CreateTexture(width, height, levels, req.usage, format, req.pool, &texture,
                                   nullptr);
        if (FAILED(hr)) {
            *error = "the device cannot create the texture";
            return hr;
        }
    }
    // Alpha of X8R8G8B8 data carried into A8R8G8B8 and back is opaque
    // already; rows are copied as they are.
    hr = WriteTextureLevels(texture,
                            [&](UINT level, const D3DSURFACE_DESC& desc, uint8_t* row, UINT y) {
                                // Levels the image lacks are left unwritten, which prevents
                                // reading past the end of the list.
                                if (level >= image->levels.size())
                                    return;
                                const ImageLevel& src = image->levels[level];
                                // The copy is limited to the shorter of the two rows, and the test
                                // below to the rows the source has, counted in blocks for DXT.
                                UINT bytes = std::min(RowBytes(desc.Format, desc.Width), src.pitch);
                                if (y < RowCount(desc.Format, src.height))
                                    std::memcpy(row, &src.data[(size_t)y * src.pitch], bytes);
                            });
    // The new texture is dropped and the output stays null; on success its reference passes to the
    // caller.
    if (FAILED(hr)) {
        texture->Release();
        *error = "cannot write the texture's levels";
        return hr;
    }
    *out = texture;
    return S_OK;
}

} // namespace rb::texture
