// Screen-space text drawn with the graphics device from a glyph atlas.
//
// `CreateDeviceResources` rasterises the printable ASCII characters (32 to
// 126) once with the system's font rasteriser into a memory bitmap and turns
// it into an alpha texture (D3DFMT_A4R4G4B4, managed, so it survives resets),
// recording each glyph's rectangle. `DrawString` writes two pre-transformed
// triangles per character into a dynamic vertex buffer and draws them in
// batches of up to 50 glyphs, with the font's states applied from one state
// block and the caller's restored from another. The vertex buffer and the
// state blocks are volatile (default pool): release them before a reset.
#pragma once

#include "platform/d3d9/d3d9.h"

// Style flags (constructor).
constexpr DWORD FONT_BOLD = 1;
constexpr DWORD FONT_ITALIC = 2;
constexpr DWORD FONT_DEPTHTEST = 4;

// Drawing flags (DrawString).
constexpr DWORD TEXT_CENTRE_X = 1;
constexpr DWORD TEXT_CENTRE_Y = 2;
constexpr DWORD TEXT_FILTERED = 8;

// The vertex of a glyph quad: D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1.
struct ScreenVertex {
    float x, y, z, rhw;
    DWORD colour;
    float tu, tv;
};
static_assert(sizeof(ScreenVertex) == 28);

class TextureFont {
public:
    TextureFont(LPCSTR faceName, DWORD height, DWORD styleFlags = 0);
    ~TextureFont();

    TextureFont(const TextureFont&) = delete;
    TextureFont& operator=(const TextureFont&) = delete;

    // Stores the device (not reference-counted) and builds the atlas and
    // `glyphCoords`: the texture-creation error, or E_FAIL when the font or
    // the drawing context cannot be made (E_INVALIDARG without a device).
    HRESULT CreateDeviceResources(LPDIRECT3DDEVICE9 device);
    // Creates the vertex buffer (its error is returned) and records the two
    // state blocks.
    HRESULT CreateVolatileResources();
    // Releases the vertex buffer and both state blocks. Always S_OK.
    HRESULT ReleaseVolatileResources();
    // Releases the atlas and forgets the device. Always S_OK.
    HRESULT DestroyDeviceResources();

    // Draws `text` with its top-left corner at (x, y) pixels in `colour`
    // (ARGB); a newline starts the next line at the same x. Between
    // BeginScene and EndScene, while the volatile resources exist. E_FAIL
    // without a device (nothing drawn, no state changed). Leaves the vertex
    // format, the pixel shader (none) and stream 0 set; every other state it
    // changes is restored.
    HRESULT DrawString(float x, float y, DWORD colour, LPCSTR text, DWORD flags);

    char faceName[80];
    DWORD height;
    DWORD styleFlags;
    LPDIRECT3DDEVICE9 device;
    LPDIRECT3DTEXTURE9 texture;
    LPDIRECT3DVERTEXBUFFER9 vertexBuffer;
    DWORD atlasWidth, atlasHeight;
    float atlasScale;
    float glyphCoords[96][4]; // left, top, right, bottom of codes 32..127
    DWORD glyphSpacing;
    LPDIRECT3DSTATEBLOCK9 restoreStateBlock;
    LPDIRECT3DSTATEBLOCK9 fontStateBlock;

private:
    HRESULT BuildAtlas(HDC dc, DWORD* pixels);
    void RecordStates();

    bool glyphsReady = false; // glyphCoords filled by the last CreateDeviceResources
};
