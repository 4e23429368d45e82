// The texture font: the glyph atlas, the state blocks and string drawing.
#include "scene/texture_font.h"

#include <cmath>
#include <cstring>

#include "platform/win/windows.h"
#include "scene/media_search.h"

namespace {

// Draws text as textured quads cut from a glyph atlas that GDI renders once. CreateDeviceResources
// makes the texture and a GDI bitmap, and BuildAtlas records each glyph's rectangle in glyphCoords
// and turns the bitmap's brightness into texture alpha. CreateVolatileResources must come after
// that, because it needs the device and records the atlas texture into its state blocks.
// DrawString then captures the caller's states, applies the font's, writes quads in batches and
// puts the captured states back.
constexpr UINT kVertexBufferBytes = 9600;
constexpr DWORD kScreenVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1; // 0x144
// Tested after each glyph: 49 glyphs make 98 triangles, and 294 does not exceed the limit; the
// 50th makes 300 and flushes. Those 300 vertices of 28 bytes take 8400 of the buffer's 9600 bytes,
// so a higher limit has to be checked against that size.
constexpr DWORD kBatchLimit = 294; // flush when 3 x triangles exceeds this (50 glyphs)

template <typename T>
void ReleaseAndNull(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// Atlas side for a height in points.
DWORD AtlasSize(DWORD points) {
    // The bounds are exclusive: 15 points still gives 256, 16 gives 512 and 61 gives 2048.
    if (points > 60) {
        return 2048;
    }
    if (points > 30) {
        return 1024;
    }
    if (points > 15) {
        return 512;
    }
    return 256;
}

// Accepts exactly the 95 characters that BuildAtlas lays out, so c - 32 stays within 0 to 94. Test
// this before indexing glyphCoords. The unsigned parameter keeps bytes above 127 from turning
// negative.
bool Drawable(unsigned char c) {
    return c >= 32 && c <= 126;
}

} // namespace

TextureFont::TextureFont(LPCSTR name, DWORD pointHeight, DWORD flags)
    : faceName(), height(pointHeight), styleFlags(flags), device(nullptr), texture(nullptr),
      vertexBuffer(nullptr), atlasWidth(0), atlasHeight(0), atlasScale(1.0f), glyphCoords(),
      glyphSpacing(0), restoreStateBlock(nullptr), fontStateBlock(nullptr) {
    CopyStringBounded(faceName, name != nullptr ? name : "", sizeof faceName);
}

TextureFont::~TextureFont() {
    ReleaseVolatileResources();
    DestroyDeviceResources();
}

HRESULT TextureFont::CreateDeviceResources(LPDIRECT3DDEVICE9 newDevice) {
    if (newDevice == nullptr) {
        return E_INVALIDARG;
    }
    device = newDevice;
    atlasScale = 1.0f;
    // Stays false until BuildAtlas has laid out every glyph, so after an earlier failure
    // DrawString draws nothing instead of using old coordinates.
    glyphsReady = false;

    DWORD size = AtlasSize(height);
    D3DCAPS9 caps;
    std::memset(&caps, 0, sizeof caps);
    device->GetDeviceCaps(&caps);
    // If the device allows 1024 and the font wants 2048, atlasScale becomes 0.5: glyphs are
    // rasterised at half size and DrawString divides quad widths and heights by the scale. Since
    // caps was zeroed, a query that fills in nothing counts as no limit.
    if (caps.MaxTextureWidth > 0 && size > caps.MaxTextureWidth) {
        atlasScale = (float)caps.MaxTextureWidth / (float)size;
        size = caps.MaxTextureWidth;
    }
    atlasWidth = atlasHeight = size;

    ReleaseAndNull(texture); // a new device brings a new atlas
    HRESULT hr = device->CreateTexture(size, size, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &texture,
                                       nullptr);
    if (FAILED(hr)) {
        texture = nullptr;
        return hr;
    }

    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof bmi);
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = (LONG)size;
    bmi.bmiHeader.biHeight = -(LONG)size; // top-down rows
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;

    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) {
        return E_FAIL;
    }
    DWORD* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, (void**)&pixels, nullptr, 0);
    if (bitmap == nullptr || pixels == nullptr) {
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
        DeleteDC(dc);
        return E_FAIL;
    }
    SetMapMode(dc, MM_TEXT);

    // A character height (negative), scaled down with the atlas.
    const int dpi = (int)((float)GetDeviceCaps(dc, LOGPIXELSY) * atlasScale);
    // At 96 dpi, 12 points become 12 * 96 / 72 = 16 pixels; with atlasScale 0.5 the dpi is 48 and
    // the result 8.
    const int pixelHeight = MulDiv((int)height, dpi, 72);
    HFONT font = CreateFontA(
        -pixelHeight, 0, 0, 0, (styleFlags & FONT_BOLD) != 0 ? FW_BOLD : FW_NORMAL,
        (styleFlags & FONT_ITALIC) != 0 ? TRUE : FALSE, FALSE, FALSE, DEFAULT_CHARSET,
        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, faceName);
    if (font == nullptr) {
        DeleteObject(bitmap);
        DeleteDC(dc);
        return E_FAIL;
    }

    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font);
    // With white text on black, a pixel's low byte is the glyph's coverage, which BuildAtlas reads
    // as alpha.
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, 0x00000000);
    SetTextAlign(dc, TA_TOP);

    hr = BuildAtlas(dc, pixels);

    // GDI objects must not be deleted while selected into a device context, so the old ones go
    // back first. This cleanup runs whether or not BuildAtlas succeeded.
    SelectObject(dc, oldBitmap);
    SelectObject(dc, oldFont);
    DeleteObject(bitmap);
    DeleteObject(font);
    DeleteDC(dc);
    return hr;
}

// Lays the glyphs out in rows, draws them white on black and converts the
// bitmap's grey levels into the atlas's 4-bit alpha.
HRESULT TextureFont::BuildAtlas(HDC dc, DWORD* pixels) {
    SIZE extent{0, 0};
    // The height of a space sets the margin for all glyphs: a cell 16 pixels high gives ceil(4.8)
    // = 5 columns on each side.
    GetTextExtentPoint32A(dc, " ", 1, &extent);
    // 0.3 as a single-precision constant, the product in double precision.
    glyphSpacing = (DWORD)std::ceil((double)extent.cy * (double)0.3f);

    DWORD x = glyphSpacing, y = 0;
    for (int c = 32; c < 127; ++c) {
        const char text[2] = {(char)c, 0};
        GetTextExtentPoint32A(dc, text, 1, &extent);
        const DWORD cx = (DWORD)extent.cx, cy = (DWORD)extent.cy;
        // The right margin counts towards the fit: with width 256, spacing 5, x = 240 and cx = 12
        // the sum is 257, so the glyph starts a new row at x = 5. The extra 1 leaves a blank line
        // between rows.
        if (x + cx + glyphSpacing > atlasWidth) {
            x = glyphSpacing;
            y += cy + 1;
        }
        ExtTextOutA(dc, (int)x, (int)y, ETO_OPAQUE, nullptr, text, 1, nullptr);
        float* g = glyphCoords[c - 32];
        // The stored rectangle includes both margins. With spacing 5, a glyph 10 wide at x = 5
        // covers 0 to 20; the next x is 25 and its rectangle starts at 20, so neighbours touch
        // without overlapping.
        g[0] = (float)(x - glyphSpacing) / (float)atlasWidth;
        g[1] = (float)y / (float)atlasHeight;
        g[2] = (float)(x + cx + glyphSpacing) / (float)atlasWidth;
        g[3] = (float)(y + cy) / (float)atlasHeight;
        x += cx + 2 * glyphSpacing;
    }
    glyphsReady = true;

    // GDI may batch its drawing, so it is flushed before the bitmap memory is read directly.
    GdiFlush();
    D3DLOCKED_RECT locked;
    const HRESULT hr = texture->LockRect(0, &locked, nullptr, 0);
    if (FAILED(hr)) {
        return hr;
    }
    BYTE* row = (BYTE*)locked.pBits;
    for (DWORD j = 0; j < atlasHeight; ++j) {
        WORD* dst = (WORD*)row;
        const DWORD* src = pixels + (size_t)j * atlasWidth;
        for (DWORD i = 0; i < atlasWidth; ++i) {
            // Only the top four bits survive: 0xFF becomes 0xFFFF, 0x80 becomes 0x8FFF, and levels
            // below 16 become 0. Colour is full white wherever alpha is not zero, so modulating by
            // the vertex colour yields the text colour.
            const BYTE alpha = (BYTE)((src[i] & 0xFF) >> 4);
            dst[i] = alpha > 0 ? (WORD)((alpha << 12) | 0x0FFF) : (WORD)0x0000;
        }
        // Pitch is in bytes and may exceed two bytes per texel, so rows are stepped by it and not
        // by the width.
        row += locked.Pitch;
    }
    texture->UnlockRect(0);
    return S_OK;
}

HRESULT TextureFont::CreateVolatileResources() {
    if (device == nullptr) {
        return E_FAIL;
    }
    const HRESULT hr =
        device->CreateVertexBuffer(kVertexBufferBytes, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0,
                                   D3DPOOL_DEFAULT, &vertexBuffer, nullptr);
    if (FAILED(hr)) {
        vertexBuffer = nullptr;
        return hr;
    }
    // Two blocks with the same contents: the first only holds the caller's
    // values captured before drawing, the second sets the font's.
    for (int which = 0; which < 2; ++which) {
        // Between Begin and End the device records the Set calls instead of applying them, so
        // building the blocks leaves the current states alone.
        device->BeginStateBlock();
        RecordStates();
        device->EndStateBlock(which == 0 ? &restoreStateBlock : &fontStateBlock);
    }
    return S_OK;
}

void TextureFont::RecordStates() {
    // The blocks refer to the atlas that exists now, so they have to be rebuilt whenever
    // CreateDeviceResources replaces the texture.
    device->SetTexture(0, texture);
    device->SetRenderState(D3DRS_ZENABLE, (styleFlags & FONT_DEPTHTEST) != 0 ? TRUE : FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // Pixels with alpha below 8 of 255 are dropped. The faintest atlas level, 1 of 15, is 17 and
    // passes with an opaque colour, but with colour alpha 0x40 it falls to about 4 and is
    // discarded.
    device->SetRenderState(D3DRS_ALPHAREF, 0x08);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
}

HRESULT TextureFont::ReleaseVolatileResources() {
    // Direct3D 9 requires default-pool buffers and state blocks to be released before a device
    // reset.
    ReleaseAndNull(vertexBuffer);
    ReleaseAndNull(restoreStateBlock);
    ReleaseAndNull(fontStateBlock);
    return S_OK;
}

HRESULT TextureFont::DestroyDeviceResources() {
    ReleaseAndNull(texture);
    device = nullptr;
    return S_OK;
}

HRESULT TextureFont::DrawString(float x, float y, DWORD colour, LPCSTR text, DWORD flags) {
    if (device == nullptr) {
        return E_FAIL;
    }
    // Outside the drawable state (no volatile objects) nothing is touched.
    if (vertexBuffer == nullptr || restoreStateBlock == nullptr || fontStateBlock == nullptr) {
        return E_FAIL;
    }
    // Capture refreshes the states this block lists with the device's current values, so it has to
    // run before the font's block is applied.
    restoreStateBlock->Capture();
    fontStateBlock->Apply();
    // RecordStates does not cover the vertex format, pixel shader or stream source, so they are
    // set here and stay set after the call.
    device->SetFVF(kScreenVertexFvf);
    device->SetPixelShader(nullptr);
    device->SetStreamSource(0, vertexBuffer, 0, sizeof(ScreenVertex));
    // Replaces the recorded point sampling for this call only; both filters are in the restore
    // block, so the caller's values return.
    if ((flags & TEXT_FILTERED) != 0) {
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
    if (text == nullptr || !glyphsReady) {
        // No text, or an atlas that was never laid out: draw nothing.
        restoreStateBlock->Apply();
        return S_OK;
    }

    const float lineHeight = (glyphCoords[0][3] - glyphCoords[0][1]) * (float)atlasHeight;
    const float spacing = (float)glyphSpacing;
    if ((flags & (TEXT_CENTRE_X | TEXT_CENTRE_Y)) != 0) {
        D3DVIEWPORT9 viewport;
        std::memset(&viewport, 0, sizeof viewport);
        device->GetViewport(&viewport);
        if ((flags & TEXT_CENTRE_X) != 0) {
            float lineWidth = 0.0f;
            // Measures up to the first newline; later lines start at the same x. Each glyph adds
            // its advance without margins: a rectangle 20 wide with spacing 5 adds 10.
            for (const char* p = text; *p != 0 && *p != '\n'; ++p) {
                const unsigned char c = (unsigned char)*p;
                if (Drawable(c)) {
                    const float* g = glyphCoords[c - 32];
                    lineWidth += (g[2] - g[0]) * (float)atlasWidth / atlasScale - 2.0f * spacing;
                }
            }
            x = ((float)viewport.Width - lineWidth) / 2.0f;
        }
        if ((flags & TEXT_CENTRE_Y) != 0) {
            y = ((float)viewport.Height - lineHeight) / 2.0f;
        }
    }
    // Quads begin with the left margin, so moving back by it puts the glyph itself at the
    // requested x.
    x -= spacing;
    const float lineStart = x;

    ScreenVertex* v = nullptr;
    // Discarding hands back fresh memory, so the driver need not wait for a batch still being
    // drawn, and each batch starts again at vertex 0.
    HRESULT hr = vertexBuffer->Lock(0, 0, (void**)&v, D3DLOCK_DISCARD);
    if (FAILED(hr)) {
        restoreStateBlock->Apply();
        return hr;
    }
    DWORD triangles = 0;
    for (const char* p = text; *p != 0; ++p) {
        const unsigned char c = (unsigned char)*p;
        if (c == '\n') {
            x = lineStart;
            y += lineHeight;
            continue;
        }
        // Skipped characters, such as tabs, take no width here, just as in the centring
        // measurement.
        if (!Drawable(c)) {
            continue;
        }
        const float* g = glyphCoords[c - 32];
        const float w = (g[2] - g[0]) * (float)atlasWidth / atlasScale;
        const float h = (g[3] - g[1]) * (float)atlasHeight / atlasScale;
        // A space writes no vertices but still advances x below.
        if (c != ' ') {
            // Direct3D 9 pixel centres lie on whole coordinates, so the half-pixel shift lines
            // texels up with pixels. Both triangles wind clockwise on screen; the recorded cull
            // mode would drop them otherwise.
            const float l = x - 0.5f, t = y - 0.5f, r = x + w - 0.5f, b = y + h - 0.5f;
            *v++ = {l, b, 0.9f, 1.0f, colour, g[0], g[3]};
            *v++ = {l, t, 0.9f, 1.0f, colour, g[0], g[1]};
            *v++ = {r, b, 0.9f, 1.0f, colour, g[2], g[3]};
            *v++ = {r, t, 0.9f, 1.0f, colour, g[2], g[1]};
            *v++ = {r, b, 0.9f, 1.0f, colour, g[2], g[3]};
            *v++ = {l, t, 0.9f, 1.0f, colour, g[0], g[1]};
            triangles += 2;
            if (triangles * 3 > kBatchLimit) {
                // The buffer has to be unlocked before it is drawn from, and the old pointer is
                // dead afterwards, so v is fetched again for the next batch.
                vertexBuffer->Unlock();
                device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles);
                triangles = 0;
                v = nullptr;
                hr = vertexBuffer->Lock(0, 0, (void**)&v, D3DLOCK_DISCARD);
                if (FAILED(hr)) {
                    restoreStateBlock->Apply();
                    return hr;
                }
            }
        }
        // Both margins come off the quad width, so neighbouring quads overlap by their margins
        // while the glyphs stand at their normal advance.
        x += w - 2.0f * spacing;
    }
    vertexBuffer->Unlock();
    // Nothing is left when the text had no visible glyphs or ended exactly on a flush, for
    // instance after 50 of them.
    if (triangles > 0) {
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles);
    }
    restoreStateBlock->Apply();
    return S_OK;
}
