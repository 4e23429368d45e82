// Textures from image files, and textures filled by a callback.
//
// Implements: D3DXCreateTextureFromFileA/ExA and ...InMemory(Ex) for PNG,
// BMP (8, 24 and 32 bits, bottom-up and top-down), TGA (raw and RLE), JPEG
// and DDS (uncompressed and DXT1 to DXT5, with their mip levels);
// D3DXFillTexture; D3DXIMAGE_INFO and D3DXGetImageInfoFromFileA.
// Leaves out: cube and volume textures, colour keys, palettes in the
// texture, filters other than point and box.
#pragma once

#include "platform/d3dx9/d3d9_bridge.h"
#include "platform/d3dx9/d3dx9_buffer.h"
#include "platform/d3dx9/d3dx9_math.h"

// "Take it from the file" (size, level count, format) and default filters.
#define D3DX_DEFAULT ((UINT)-1)
#define D3DX_DEFAULT_NONPOW2 ((UINT)-2)
#define D3DX_FROM_FILE ((UINT)-3)
#define D3DFMT_FROM_FILE ((D3DFORMAT)-3)

#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT (2 << 0)
#define D3DX_FILTER_LINEAR (3 << 0)
#define D3DX_FILTER_TRIANGLE (4 << 0)
#define D3DX_FILTER_BOX (5 << 0)
#define D3DX_FILTER_DITHER (1 << 19)

enum D3DXIMAGE_FILEFORMAT {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
};

struct D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    DWORD ResourceType; // D3DRTYPE_TEXTURE (3)
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

// Texture from an image file with the defaults: size and format from the
// file, a full mip chain (the file's levels, or levels made with a box
// filter), D3DPOOL_MANAGED. D3DXERR_INVALIDDATA for a corrupt or unsupported
// file; nothing is created then.
HRESULT D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile,
                                   LPDIRECT3DTEXTURE9* ppTexture);
#define D3DXCreateTextureFromFile D3DXCreateTextureFromFileA

// Width/Height/MipLevels D3DX_DEFAULT (or 0) take the file's; Format
// D3DFMT_UNKNOWN takes the file's. ColorKey is not supported and must be 0.
HRESULT D3DXCreateTextureFromFileExA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, UINT Width,
                                     UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format,
                                     D3DPOOL Pool, DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                     D3DXIMAGE_INFO* pSrcInfo, void* pPalette,
                                     LPDIRECT3DTEXTURE9* ppTexture);
#define D3DXCreateTextureFromFileEx D3DXCreateTextureFromFileExA

HRESULT D3DXCreateTextureFromFileInMemory(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData,
                                          UINT SrcDataSize, LPDIRECT3DTEXTURE9* ppTexture);
HRESULT D3DXCreateTextureFromFileInMemoryEx(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData,
                                            UINT SrcDataSize, UINT Width, UINT Height,
                                            UINT MipLevels, DWORD Usage, D3DFORMAT Format,
                                            D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                            D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                            void* pPalette, LPDIRECT3DTEXTURE9* ppTexture);

HRESULT D3DXGetImageInfoFromFileA(LPCSTR pSrcFile, D3DXIMAGE_INFO* pSrcInfo);
#define D3DXGetImageInfoFromFile D3DXGetImageInfoFromFileA

// Called once per texel: pTexCoord is the texel centre ((i + 0.5) / width,
// (j + 0.5) / height), pTexelSize (1 / width, 1 / height); the colour
// written to pOut (r, g, b, a as x, y, z, w) is stored in the texel.
typedef void(WINAPI* LPD3DXFILL2D)(D3DXVECTOR4* pOut, const D3DXVECTOR2* pTexCoord,
                                   const D3DXVECTOR2* pTexelSize, LPVOID pData);

// Fills every level of the texture through the callback, converting each
// colour into the texture's format (8-bit channels rounded to nearest).
HRESULT D3DXFillTexture(LPDIRECT3DTEXTURE9 pTexture, LPD3DXFILL2D pFunction, LPVOID pData);
