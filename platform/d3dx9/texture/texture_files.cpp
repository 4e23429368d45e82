// D3DXCreateTextureFromFile*, D3DXGetImageInfoFromFileA and D3DXFillTexture.
#include "platform/d3dx9/d3dx9_tex.h"

#include "platform/d3dx9/dxerr.h"
#include "platform/d3dx9/files/input_file.h"
#include "platform/d3dx9/texture/image.h"
#include "platform/d3dx9/texture/pixel_format.h"
#include "platform/d3dx9/texture/texture_upload.h"
#include "platform/win/debug_output.h"

#include <cstdio>
#include <vector>

namespace rb::texture {

namespace {

// Loads textures from files or memory, reports the properties of an image file, and fills an
// existing texture through a callback. The file loaders read the whole file and then join the
// memory loaders in FromMemory, which decodes the bytes, records the image's properties and
// creates the texture. The short entry points forward to the Ex forms with default arguments.
// Failed reads, decodes and creations leave a line on the debug output as well as an HRESULT,
// while refused arguments return D3DERR_INVALIDCALL without one. The calls share no state in this
// code.
HRESULT Trace(const char* source, const std::string& message, HRESULT hr) {
    char code[96];
    std::snprintf(code, sizeof code, " (hr=%s (0x%08x))\n", DXGetErrorStringA(hr), (unsigned)hr);
    std::string line = rb::files::ShownName(source) + ": " + message + code;
    OutputDebugStringA(line.c_str());
    return hr;
}

// A failure is traced here under the path, so callers pass the returned code on without tracing it
// again.
HRESULT ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
    std::string problem;
    HRESULT hr = S_OK;
    if (!rb::files::ReadInputFile(path, kMaxFileBytes, bytes, &problem, &hr))
        return Trace(path, problem, hr);
    return S_OK;
}

// Needs at least one level in the image, since the size is read from level 0. A null info is
// accepted because the loaders treat it as an optional output.
void FillInfo(const Image& image, D3DXIMAGE_INFO* info) {
    if (!info)
        return;
    info->Width = image.levels[0].width;
    info->Height = image.levels[0].height;
    info->Depth = 1;
    info->MipLevels = (UINT)image.levels.size();
    info->Format = image.format;
    info->ResourceType = D3DRTYPE_TEXTURE;
    info->ImageFileFormat = image.fileFormat;
}

// Common path of the file and memory loaders; source is only the name shown in messages. Null data
// is let through when size is 0, so an empty buffer reaches DecodeImage and its message instead of
// being refused here.
HRESULT FromMemory(const char* source, IDirect3DDevice9* device, const void* data, UINT size,
                   const TextureRequest& req, D3DXIMAGE_INFO* info, IDirect3DTexture9** out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!device || (!data && size))
        return D3DERR_INVALIDCALL;
    Image image;
    std::string error;
    if (!DecodeImage((const uint8_t*)data, size, &image, &error))
        return Trace(source, error, D3DXERR_INVALIDDATA);
    // Must come before the texture is created, because CreateTextureFromImage may convert the
    // image in place. The caller thus learns the size, format and level count of the decoded
    // image, not of the texture, and gets them even when creation then fails.
    FillInfo(image, info);
    HRESULT hr = CreateTextureFromImage(device, &image, req, out, &error);
    if (FAILED(hr))
        return Trace(source, error, hr);
    return S_OK;
}

TextureRequest Request(UINT width, UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                       D3DPOOL pool, D3DCOLOR colorKey) {
    TextureRequest r;
    r.width = width;
    r.height = height;
    r.mipLevels = mipLevels;
    r.usage = usage;
    r.format = format;
    r.pool = pool;
    r.colorKey = colorKey;
    return r;
}

} // namespace

} // namespace rb::texture

using namespace rb::texture;

// The filter arguments and the palette are ignored. The output pointer is cleared before the other
// arguments are checked, so later failures leave it null.
HRESULT D3DXCreateTextureFromFileExA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, UINT Width,
                                     UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format,
                                     D3DPOOL Pool, DWORD /*Filter*/, DWORD /*MipFilter*/,
                                     D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                     void* /*pPalette*/, LPDIRECT3DTEXTURE9* ppTexture) {
    if (!ppTexture)
        return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    if (!pDevice || !pSrcFile)
        return D3DERR_INVALIDCALL;
    std::vector<uint8_t> bytes;
    HRESULT hr = ReadWholeFile(pSrcFile, &bytes);
    if (FAILED(hr))
        return hr;
    // The cast to UINT loses nothing while the read keeps to kMaxFileBytes: 256 MiB is 268435456,
    // well below 2^32.
    return FromMemory(pSrcFile, pDevice, bytes.data(), (UINT)bytes.size(),
                      Request(Width, Height, MipLevels, Usage, Format, Pool, ColorKey), pSrcInfo,
                      ppTexture);
}

HRESULT D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile,
                                   LPDIRECT3DTEXTURE9* ppTexture) {
    return D3DXCreateTextureFromFileExA(pDevice, pSrcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                        0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                        D3DX_DEFAULT, 0, nullptr, nullptr, ppTexture);
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData,
                                            UINT SrcDataSize, UINT Width, UINT Height,
                                            UINT MipLevels, DWORD Usage, D3DFORMAT Format,
                                            D3DPOOL Pool, DWORD /*Filter*/, DWORD /*MipFilter*/,
                                            D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                            void* /*pPalette*/, LPDIRECT3DTEXTURE9* ppTexture) {
    // The literal takes the place of a path in failure messages.
    return FromMemory("<memory>", pDevice, pSrcData, SrcDataSize,
                      Request(Width, Height, MipLevels, Usage, Format, Pool, ColorKey), pSrcInfo,
                      ppTexture);
}

HRESULT D3DXCreateTextureFromFileInMemory(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData,
                                          UINT SrcDataSize, LPDIRECT3DTEXTURE9* ppTexture) {
    return D3DXCreateTextureFromFileInMemoryEx(
        pDevice, pSrcData, SrcDataSize, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, ppTexture);
}

// Decodes the whole image, texels included, just to describe it. The caller's struct is written
// only after decoding succeeds.
HRESULT D3DXGetImageInfoFromFileA(LPCSTR pSrcFile, D3DXIMAGE_INFO* pSrcInfo) {
    if (!pSrcFile || !pSrcInfo)
        return D3DERR_INVALIDCALL;
    std::vector<uint8_t> bytes;
    HRESULT hr = ReadWholeFile(pSrcFile, &bytes);
    if (FAILED(hr))
        return hr;
    Image image;
    std::string error;
    if (!DecodeImage(bytes.data(), bytes.size(), &image, &error))
        return Trace(pSrcFile, error, D3DXERR_INVALIDDATA);
    FillInfo(image, pSrcInfo);
    return S_OK;
}

HRESULT D3DXFillTexture(LPDIRECT3DTEXTURE9 pTexture, LPD3DXFILL2D pFunction, LPVOID pData) {
    if (!pTexture || !pFunction)
        return D3DERR_INVALIDCALL;
    // Checks every level before the first texel is written, so a format without an encoder is
    // refused with the texture unchanged.
    DWORD levels = pTexture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc;
        HRESULT hr = pTexture->GetLevelDesc(level, &desc);
        if (FAILED(hr))
            return hr;
        FormatInfo info = InfoOf(desc.Format);
        if (!info.known || info.compressed)
            return D3DERR_INVALIDCALL; // no encoder for this format
    }
    return WriteTextureLevels(
        pTexture, [&](UINT, const D3DSURFACE_DESC& desc, uint8_t* row, UINT y) {
            FormatInfo info = InfoOf(desc.Format);
            // The size of one texel in texture coordinates: a level 4 texels wide gives 0.25.
            D3DXVECTOR2 size(1.0f / desc.Width, 1.0f / desc.Height);
            for (UINT x = 0; x < desc.Width; ++x) {
                // Samples at texel centres: with a width of 4, x = 0 gives 0.125 and x = 3 gives
                // 0.875.
                D3DXVECTOR2 centre((x + 0.5f) / desc.Width, (y + 0.5f) / desc.Height);
                // Cleared for each texel, so a component the callback leaves alone is written as 0
                // and does not carry over from the previous texel.
                D3DXVECTOR4 colour(0, 0, 0, 0);
                pFunction(&colour, &centre, &size, pData);
                // Reads x, y, z and w as four consecutive floats, taken as red, green, blue and
                // alpha. Only formats that passed the check above get here, so the result is not
                // tested.
                EncodeTexel(desc.Format, &colour.x, row + x * info.bytesPerTexel);
            }
        });
}
