// TextureFont on the software device: the glyph atlas against the font
// system's own text extents, batching of glyph quads, the states it leaves,
// and where its text lands on screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/windows.h"
#include "scene/texture_font.h"
#include "tests/scene/test_device.h"
#include "tests/support/forwarding_device.h"

namespace {

// Extents of single characters in the font the baker uses, measured with the
// font system directly.
struct Extents {
    // The table is indexed directly by character code. Measure fills 32 to 126 and leaves the
    // other entries zero.
    SIZE of[128];
};

Extents Measure(int pixelHeight, bool bold) {
    Extents e{};
    HDC dc = CreateCompatibleDC(nullptr);
    // A negative height asks for the height of the characters themselves, without the internal
    // leading, so -16 gives 16-pixel characters in a somewhat taller cell.
    HFONT font = CreateFontA(-pixelHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             ANTIALIASED_QUALITY, VARIABLE_PITCH, "Arial");
    HGDIOBJ old = SelectObject(dc, font);
    for (int c = 32; c < 127; ++c) {
        const char text[2] = {(char)c, 0};
        GetTextExtentPoint32A(dc, text, 1, &e.of[c]);
    }
    // A font must not be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return e;
}

// Records the draw calls and passes everything on to the real device.
class DrawCounter : public ForwardingDevice {
public:
    using ForwardingDevice::ForwardingDevice;
    // Each glyph quad is two triangles, so a recorded count of 100 stands for 50 glyphs. A start
    // other than 0 would mean that a batch does not begin at the front of the vertex buffer.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override {
        EXPECT_EQ(type, D3DPT_TRIANGLELIST);
        EXPECT_EQ(start, 0u);
        counts.push_back(count);
        return inner->DrawPrimitive(type, start, count);
    }
    std::vector<UINT> counts;
};

class TextureFontTest : public ::testing::Test {
protected:
    // The font is given the counter, not the real device, so its draw calls are recorded on the
    // way through. Device resources must exist before the volatile ones can be made.
    void SetUp() override {
        ASSERT_NE(real.device, nullptr);
        ASSERT_EQ(font.CreateDeviceResources(&counter), S_OK);
        ASSERT_EQ(font.CreateVolatileResources(), S_OK);
    }
    void TearDown() override { font.ReleaseVolatileResources(); }

    // The counts are cleared first, so the result holds only this string's batches, one entry per
    // draw call.
    std::vector<UINT> Draws(const char* text, DWORD flags = 0) {
        counter.counts.clear();
        EXPECT_EQ(real.device->BeginScene(), S_OK);
        EXPECT_EQ(font.DrawString(2.0f, 2.0f, 0xFFFFFFFF, text, flags), S_OK);
        real.device->EndScene();
        return counter.counts;
    }

    // The back buffer after drawing `text` in white over black at (x, y).
    std::vector<DWORD> Render(const char* text, float x, float y, DWORD flags = 0) {
        IDirect3DDevice9* d = real.device;
        // Every render starts from the same black target, so whole images can be compared for
        // equality and any non-black pixel is text.
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        EXPECT_EQ(d->BeginScene(), S_OK);
        EXPECT_EQ(font.DrawString(x, y, 0xFFFFFFFF, text, flags), S_OK);
        d->EndScene();
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* copy = nullptr;
        std::vector<DWORD> pixels(256 * 256, 0);
        EXPECT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
        // The target is copied into a system memory surface, which can be locked for reading.
        // GetRenderTargetData requires it to have the same size and format as the back buffer.
        EXPECT_EQ(d->CreateOffscreenPlainSurface(256, 256, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                 &copy, nullptr),
                  S_OK);
        if (back != nullptr && copy != nullptr && d->GetRenderTargetData(back, copy) == S_OK) {
            D3DLOCKED_RECT locked;
            if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
                for (int row = 0; row < 256; ++row) {
                    // Rows are copied one at a time because the pitch may be larger than the 1024
                    // bytes of visible pixels.
                    std::memcpy(&pixels[row * 256], (BYTE*)locked.pBits + row * locked.Pitch,
                                256 * 4);
                }
                copy->UnlockRect();
            }
        }
        if (copy != nullptr) {
            // Both surfaces hold references that must be given back; a back buffer still
            // referenced would make a later reset fail.
            copy->Release();
        }
        if (back != nullptr) {
            back->Release();
        }
        for (DWORD& p : pixels) {
            // The top byte of X8R8G8B8 carries no colour and may hold anything, so it is masked
            // out before images are compared.
            p &= 0x00FFFFFF;
        }
        return pixels;
    }

    // The table starts at the space, hence c - 32, and an entry holds left, top, right and bottom
    // as fractions of the atlas. At width 256 and scale 1, coordinates 0.25 and 0.3125 give a quad
    // 16 pixels wide. Valid only for characters 32 to 126.
    float QuadWidth(char c) const {
        const float* g = font.glyphCoords[c - 32];
        return (g[2] - g[0]) * font.atlasWidth / font.atlasScale;
    }
    // A quad has a margin of glyphSpacing on both sides that does not move the pen. A quad 24 wide
    // with a spacing of 6 advances by 12.
    float Advance(char c) const { return QuadWidth(c) - 2.0f * font.glyphSpacing; }
    // The space's box serves for the whole font, as all glyphs share one height. The factor 256 is
    // the atlas height of this fixture's 12-point font and would be wrong for a larger atlas.
    float LineHeight() const { return (font.glyphCoords[0][3] - font.glyphCoords[0][1]) * 256; }

    TestDevice real;
    // Members are initialised in declaration order, so real has to stay above counter, which
    // copies its device pointer.
    DrawCounter counter{real.device};
    TextureFont font{"Arial", 12, FONT_BOLD};
};

// Bounding box of the non-black pixels.
struct Box {
    // The box starts inside out, so the first lit pixel sets all four edges. An image without ink
    // keeps x1 = -1 below x0 = 256, which is how callers recognise it.
    int x0 = 256, y0 = 256, x1 = -1, y1 = -1;
};
Box Ink(const std::vector<DWORD>& pixels) {
    Box b;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            if (pixels[y * 256 + x] != 0) {
                b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
            }
        }
    }
    return b;
}

} // namespace

TEST_F(TextureFontTest, AtlasHoldsEveryGlyphAtItsMeasuredSize) {
    EXPECT_EQ(font.atlasWidth, 256u);
    EXPECT_EQ(font.atlasHeight, 256u);
    EXPECT_EQ(font.atlasScale, 1.0f);
    // 12 points at 96 dots per inch: a character height of 16 pixels.
    const Extents e = Measure(16, true);
    // The spacing is 0.3 of the cell height, rounded up: 18 gives 5.4 and so 6. The float constant
    // widened to double is slightly above 0.3, so a height of 10 gives 4 and not 3. An expectation
    // with a plain 0.3 could differ by one.
    EXPECT_EQ(font.glyphSpacing, (DWORD)std::ceil(e.of[(unsigned char)' '].cy * (double)0.3f));
    for (int c = 32; c < 127; ++c) {
        const float* g = font.glyphCoords[c - 32];
        // Exact comparison is possible because whole texels divided by 256, a power of two, are
        // represented exactly in a float.
        EXPECT_EQ((g[2] - g[0]) * 256, (float)(e.of[c].cx + 2 * font.glyphSpacing)) << (char)c;
        EXPECT_EQ((g[3] - g[1]) * 256, (float)e.of[c].cy) << (char)c;
        EXPECT_GE(g[0], 0.0f);
        EXPECT_LE(g[2], 1.0f);
        EXPECT_LE(g[3], 1.0f);
    }
    EXPECT_GT(QuadWidth('W'), QuadWidth('i'));
}

TEST_F(TextureFontTest, AtlasTexelsAreWhiteWithFourBitAlphaAndGlyphsInTheirBoxes) {
    D3DSURFACE_DESC desc;
    ASSERT_EQ(font.texture->GetLevelDesc(0, &desc), S_OK);
    EXPECT_EQ(desc.Format, D3DFMT_A4R4G4B4);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(font.texture->GetLevelCount(), 1u);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(font.texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    // The pitch counts bytes, so the row is found through a byte pointer before the 16-bit texels
    // are indexed.
    auto texel = [&](int x, int y) { return ((WORD*)((BYTE*)locked.pBits + y * locked.Pitch))[x]; };
    int odd = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const WORD t = texel(x, y);
            // The low 12 bits are the colour and the top 4 the alpha. 0x7FFF is half-transparent
            // white and passes, 0x7FF0 is counted, and an entirely zero texel is accepted as
            // empty.
            odd += t != 0 && (t & 0x0FFF) != 0x0FFF;
        }
    }
    // Ink inside a glyph's box: some for 'A', none for the space.
    auto inkIn = [&](char c) {
        const float* g = font.glyphCoords[c - 32];
        int count = 0;
        for (int y = (int)(g[1] * 256); y < (int)(g[3] * 256); ++y) {
            for (int x = (int)(g[0] * 256); x < (int)(g[2] * 256); ++x) {
                count += texel(x, y) != 0;
            }
        }
        return count;
    };
    const int inkA = inkIn('A'), inkSpace = inkIn(' ');
    // The texel reader uses the locked pointer, so both ink counts have to be taken before this.
    font.texture->UnlockRect(0);
    EXPECT_EQ(odd, 0);
    EXPECT_GT(inkA, 10);
    EXPECT_EQ(inkSpace, 0);
}

TEST_F(TextureFontTest, AtlasSizeFollowsThePointHeight) {
    // Each pair straddles a point height at which the atlas doubles, such as 15 and 16 points for
    // 256 and 512.
    const struct {
        DWORD points, size;
    } cases[] = {{15, 256}, {16, 512}, {30, 512}, {31, 1024}, {60, 1024}, {61, 2048}};
    for (const auto& c : cases) {
        TextureFont other("Arial", c.points, 0);
        ASSERT_EQ(other.CreateDeviceResources(real.device), S_OK) << c.points;
        EXPECT_EQ(other.atlasWidth, c.size) << c.points;
        EXPECT_EQ(other.atlasScale, 1.0f);
        other.DestroyDeviceResources();
        EXPECT_EQ(other.texture, nullptr);
        EXPECT_EQ(other.device, nullptr);
    }
}

TEST_F(TextureFontTest, GlyphsGoOutInBatchesOfFifty) {
    // A batch goes out at 50 quads: 120 letters make 50, 50 and 20 quads, or 100, 100 and 40
    // triangles. Exactly 50 letters must not be followed by an empty draw. The literal after \xC8
    // is split because the following c would otherwise be read as another hex digit.
    const struct {
        std::string text;
        std::vector<UINT> draws;
    } cases[] = {
        {"", {}},
        {std::string(120, 'a'), {100, 100, 40}},
        {std::string(50, 'a'), {100}},
        {std::string(51, 'a'), {100, 2}},
        {"a b", {4}}, // spaces advance but add no quad
        {"a\tb\xC8"
         "c\x7F",
         {6}}, // tabs and bytes above 126 are skipped
        {"ab\ncd", {8}},
        {"   ", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Draws(c.text.c_str()), c.draws) << '"' << c.text << '"';
    }
}

TEST_F(TextureFontTest, DrawingRestoresTheCallersStates) {
    IDirect3DDevice9* d = real.device;
    IDirect3DTexture9* own = nullptr;
    // A texture of the test's own is bound, so the check can tell a restored binding from one
    // merely cleared.
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &own, nullptr), S_OK);
    d->SetTexture(0, own);
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } renderStates[] = {{D3DRS_ZENABLE, D3DZB_TRUE},    {D3DRS_ALPHABLENDENABLE, FALSE},
                        {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO},
                        {D3DRS_ALPHATESTENABLE, FALSE}, {D3DRS_ALPHAREF, 0x80},
                        {D3DRS_ALPHAFUNC, D3DCMP_LESS}, {D3DRS_CULLMODE, D3DCULL_NONE},
                        {D3DRS_COLORWRITEENABLE, 0x7}};
    for (const auto& s : renderStates) {
        d->SetRenderState(s.state, s.value);
    }
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_NONE);

    ASSERT_EQ(d->BeginScene(), S_OK);
    EXPECT_EQ(font.DrawString(5, 5, 0xFFFFFF00, "Text", TEXT_FILTERED), S_OK);
    d->EndScene();

    for (const auto& s : renderStates) {
        DWORD value = 0;
        d->GetRenderState(s.state, &value);
        EXPECT_EQ(value, s.value) << "render state " << s.state;
    }
    DWORD value = 0;
    d->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, (DWORD)D3DTOP_SELECTARG1);
    d->GetSamplerState(0, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, (DWORD)D3DTEXF_LINEAR);
    d->GetSamplerState(0, D3DSAMP_MAGFILTER, &value);
    EXPECT_EQ(value, (DWORD)D3DTEXF_NONE);
    IDirect3DBaseTexture9* bound = nullptr;
    d->GetTexture(0, &bound);
    EXPECT_EQ(bound, own);
    // GetTexture adds a reference to what it returns, so it is released even though the pointer
    // equals own.
    if (bound != nullptr) {
        bound->Release();
    }
    // Left set on purpose: the vertex format and stream 0.
    d->GetFVF(&value);
    EXPECT_EQ(value, (DWORD)(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1));
    IDirect3DVertexBuffer9* stream = nullptr;
    // The offset starts at 1, so the later check for 0 shows that the call really wrote it.
    UINT offset = 1, stride = 0;
    d->GetStreamSource(0, &stream, &offset, &stride);
    EXPECT_EQ(stream, font.vertexBuffer);
    EXPECT_EQ(offset, 0u);
    // The stride is 16 bytes of transformed position, 4 of colour and 8 of texture coordinates.
    EXPECT_EQ(stride, 28u);
    if (stream != nullptr) {
        stream->Release();
    }
    // The device holds its own reference to a bound texture, so it is unbound before the test
    // drops the last one.
    d->SetTexture(0, nullptr);
    own->Release();
}

TEST_F(TextureFontTest, TextLandsAtItsPositionLineByLine) {
    const std::vector<DWORD> one = Render("A", 10, 20);
    const Box a = Ink(one);
    ASSERT_GE(a.x1, a.x0) << "nothing drawn";
    // Ink stays inside the glyph's quad: its advance plus the margins.
    EXPECT_GE(a.x0, 10 - (int)font.glyphSpacing - 1);
    // The right edge of the quad is the pen position plus the advance plus one margin, as the quad
    // begins one margin to the left of the pen.
    EXPECT_LT(a.x1, 10 + (int)(Advance('A') + font.glyphSpacing));
    EXPECT_GE(a.y0, 19);
    EXPECT_LT(a.y1, 20 + (int)LineHeight());
    // Grey levels of white text: red, green and blue equal.
    for (DWORD p : one) {
        // White blended over black by the glyph's alpha must leave the three channels equal; a
        // tint would point to wrong texel or vertex colours.
        EXPECT_TRUE((p & 0xFF) == ((p >> 8) & 0xFF) && (p & 0xFF) == (p >> 16)) << std::hex << p;
    }

    // The second line repeats the first one line height lower, same x.
    const std::vector<DWORD> two = Render("A\nA", 10, 20);
    const int step = (int)LineHeight();
    // The bound keeps the shifted row inside the image. Only pixels lit in the single-line image
    // are compared.
    for (int y = 0; y + step < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            if (one[y * 256 + x] != 0) {
                EXPECT_EQ(two[(y + step) * 256 + x], one[y * 256 + x]);
            }
        }
    }
}

TEST_F(TextureFontTest, SkippedCharactersDoNotMoveThePenButSpacesDo) {
    const std::vector<DWORD> plain = Render("AB", 10, 20);
    // The tab lies below the glyph range and \xE9 above it. Equality of the whole images shows
    // that neither draws nor advances.
    EXPECT_EQ(Render("A\tB\xE9", 10, 20), plain);
    // With a space between them, B lands one space advance further right.
    const std::vector<DWORD> spaced = Render("A B", 10, 20);
    const std::vector<DWORD> a = Render("A", 10, 20);
    // B is drawn alone where the pen should stand after "A ", to be combined with the image of A
    // alone.
    const std::vector<DWORD> b = Render("B", 10 + Advance('A') + Advance(' '), 20);
    EXPECT_NE(spaced, plain);
    int differing = 0;
    for (size_t i = 0; i < spaced.size(); ++i) {
        // Where at most one image has ink, the OR is simply that image's pixel. Pixels lit in both
        // are left out, because blending two glyphs does not give the OR of their values.
        if (a[i] == 0 || b[i] == 0) {
            differing += spaced[i] != (a[i] | b[i]);
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(TextureFontTest, CentringUsesTheFirstLineAndTheViewport) {
    // Only the first line, "AB", is measured, although the second is twice as wide. With a width
    // of 20, text starts at (256 - 20) / 2 = 118, and the second line begins at the same x.
    const float width = Advance('A') + Advance('B');
    const float x = (256 - width) / 2, y = (256 - LineHeight()) / 2;
    EXPECT_EQ(Render("AB\nABAB", 0, 30, TEXT_CENTRE_X), Render("AB\nABAB", x, 30));
    // Centring replaces only the coordinate it applies to: the x of 40 is kept while the y of 0 is
    // ignored.
    EXPECT_EQ(Render("AB", 40, 0, TEXT_CENTRE_Y), Render("AB", 40, y));
    EXPECT_EQ(Render("AB", 0, 0, TEXT_CENTRE_X | TEXT_CENTRE_Y), Render("AB", x, y));
}

TEST(TextureFontLifecycleTest, DrawingNeedsADeviceAndVolatileObjects) {
    TextureFont font("Arial", 12, FONT_BOLD);
    EXPECT_EQ(font.DrawString(0, 0, 0xFFFFFFFF, "x", 0), E_FAIL);
    // A refused null device leaves the font without one, so creating the volatile objects fails
    // next.
    EXPECT_EQ(font.CreateDeviceResources(nullptr), E_INVALIDARG);
    EXPECT_EQ(font.CreateVolatileResources(), E_FAIL);
    TestDevice real;
    ASSERT_NE(real.device, nullptr);
    ASSERT_EQ(font.CreateDeviceResources(real.device), S_OK);
    EXPECT_EQ(font.DrawString(0, 0, 0xFFFFFFFF, "x", 0), E_FAIL); // no vertex buffer yet
    ASSERT_EQ(font.CreateVolatileResources(), S_OK);
    EXPECT_NE(font.restoreStateBlock, nullptr);
    EXPECT_NE(font.fontStateBlock, nullptr);
    // The vertex buffer must go before the reset, which fails while default pool resources exist.
    EXPECT_EQ(font.ReleaseVolatileResources(), S_OK);
    EXPECT_EQ(font.vertexBuffer, nullptr);
    // Nothing of the font is left in the default pool: a reset works, and
    // the atlas survives it.
    EXPECT_EQ(real.Reset(), S_OK);
    EXPECT_NE(font.texture, nullptr);
    ASSERT_EQ(font.CreateVolatileResources(), S_OK);
    // No separate release comes first, so this call has to cover the volatile objects too. It must
    // also run before the end of the test: real was declared after font and is therefore destroyed
    // before it.
    EXPECT_EQ(font.DestroyDeviceResources(), S_OK);
    EXPECT_EQ(font.DrawString(0, 0, 0xFFFFFFFF, "x", 0), E_FAIL);
}
