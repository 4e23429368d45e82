// Pixel-exact tests of the software pipeline where the Direct3D 9 rules fix
// the answer: fill rule, coverage, texel addressing, rounding, blending,
// tests, multiple render targets.

#include "device_fixture.h"
#include "platform/shader/builder.h"
#include "platform/shader/encoding.h"

#include <cmath>
#include <limits>

namespace d3d9_test {
namespace {

using Raster = DeviceTest;

// Alpha gets the same step as the colour channels, so a check may look at the low byte alone or at
// the whole word.
constexpr DWORD kOne = 0x01010101; // adds 1 to every channel with ONE/ONE blending

// Each write computes source * 1 + target * 1, so on a target cleared to 0 a pixel drawn in kOne
// holds the number of times it was written. A plain overwrite would hide a pixel covered twice;
// here a gap reads 0 and a double write reads 2. Callers must clear the colour to 0 first, and
// counts saturate at 255.
void UseAdditiveCounting(IDirect3DDevice9* device) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
}

// Builds a square texture with one level from row-major texels, which must hold at least size *
// size entries. The caller owns the returned reference and has to release it. The checks are
// EXPECT_EQ because the fatal ASSERT_ macros return without a value and so don't compile in a
// function that returns a pointer.
IDirect3DTexture9* MakeTexture(IDirect3DDevice9* device, UINT size,
                               const std::vector<DWORD>& texels) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                    nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Rows are copied one by one because the pitch is in bytes and may be larger than size * 4; a
    // single copy of the whole image would then skew the rows.
    for (UINT y = 0; y < size; ++y)
        std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, &texels[y * size], size * 4);
    texture->UnlockRect(0);
    return texture;
}

// Makes stage 0 pass the texel through unchanged, so the vertex colour has no influence on the
// pixel. Both filters get the same value, so it doesn't matter whether a draw counts as minifying
// or magnifying. The mip filter is left alone, and both address modes become CLAMP, so a test that
// wants another mode has to set it after this call.
void UseTexture(IDirect3DDevice9* device, IDirect3DTexture9* texture, D3DTEXTUREFILTERTYPE filter) {
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
}

// Checks a full clear on the back buffer, then a full and a partial clear on a texture with alpha.
// The back buffer comparison masks off the top byte, so only red, green and blue count there.
TEST_F(Raster, ClearColourReadsBackThroughGetRenderTargetData) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00336699, 1.0f, 0), D3D_OK);
    for (DWORD p : ReadBackBuffer())
        ASSERT_EQ(p & 0x00FFFFFF, 0x00336699u);
    // On a target with alpha every channel comes back as given.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &texture, nullptr),
              D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    texture->GetSurfaceLevel(0, &surface);
    device->SetRenderTarget(0, surface);
    // A D3DRECT holds x1, y1, x2, y2 with the right and bottom edges excluded, so this is the 4 by
    // 2 block with x from 4 to 7 and y from 4 to 5.
    D3DRECT rect = {4, 4, 8, 6};
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80123456, 1.0f, 0), D3D_OK);
    // The partial clear has to follow the full one, which would otherwise overwrite the block. The
    // leading 1 is the number of rectangles; 0 with a null pointer means the whole target.
    ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, 0x01020304, 1.0f, 0), D3D_OK);
    std::vector<DWORD> pixels = ReadTarget(surface);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(pixels[y * 16 + x],
                      (x >= 4 && x < 8 && y >= 4 && y < 6) ? 0x01020304u : 0x80123456u)
                << x << "," << y;
    // Render target 0 can't be set to null in Direct3D 9, so the back buffer is put back to detach
    // the texture's surface. GetBackBuffer adds a reference, which is dropped as soon as the
    // device has the surface bound.
    IDirect3DSurface9* backBuffer = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    device->SetRenderTarget(0, backBuffer);
    backBuffer->Release();
    surface->Release();
    texture->Release();
}

// Triangles that share edges cover every pixel of their union exactly once:
// the top-left rule gives each pixel centre on a shared edge to one side.
TEST_F(Raster, SharedEdgesNeitherDoubleNorMissPixels) {
    // Four different fans each tile the same rectangle, drawn with additive counting. A pixel
    // inside must therefore end at exactly 4: a lower count means a shared edge lost it, a higher
    // one that two neighbours both claimed it.
    UseVertexColor();
    UseAdditiveCounting(device);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    // A rectangle whose outer edges pass between pixel centres, cut into a
    // fan around interior points, some of them exactly on pixel centres.
    const float x0 = 3.5f, y0 = 2.5f, x1 = 60.5f, y1 = 57.5f;
    // Pixel centres lie at integer coordinates, so (20, 20) and (45, 45) are themselves centres,
    // and all four triangles of their fan meet there. Exactly one of the four may write that
    // pixel.
    const float inner[][2] = {{20.0f, 20.0f}, {31.25f, 9.0f}, {45.0f, 45.0f}, {12.0f, 40.5f}};
    // The corners run clockwise on screen, so each triangle made of an interior point and two
    // successive corners is clockwise too.
    const float outer[][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    for (const auto& c : inner) {
        for (int i = 0; i < 4; ++i) {
            const float* a = outer[i];
            // The modulo closes the loop: for i = 3 the edge runs from the bottom-left corner back
            // to the top-left one.
            const float* b = outer[(i + 1) % 4];
            ScreenVertex tri[3] = {{c[0], c[1], 0, 1, kOne, 0, 0},
                                   {a[0], a[1], 0, 1, kOne, 0, 0},
                                   {b[0], b[1], 0, 1, kOne, 0, 0}};
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(ScreenVertex)),
                      D3D_OK);
        }
    }
    ASSERT_EQ(device->EndScene(), D3D_OK);
    std::vector<DWORD> pixels = ReadBackBuffer();
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The bounds end in .5 and x and y are integers, so no centre lies on an outer edge
            // and strict comparisons are enough. The inside is x from 4 to 60 and y from 3 to 57.
            bool inside = x > x0 && x < x1 && y > y0 && y < y1;
            ASSERT_EQ(pixels[y * 64 + x] & 0xFF, inside ? 4u : 0u) << x << "," << y;
        }
    }
}

// Here the edges run exactly through pixel centres. Pixel column 2 lies on the left edge and is
// written, column 6 lies on the right edge and isn't, which leaves 4 by 3 pixels. Counting also
// shows whether the interior of the quad was written more than once.
TEST_F(Raster, PixelCentresOnEdgesFollowTheTopLeftRule) {
    UseVertexColor();
    UseAdditiveCounting(device);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    // A quad from (2, 2) to (6, 5): centres on the left and top edges are in,
    // those on the right and bottom edges out.
    DrawQuad(2, 2, 6, 5, kOne);
    std::vector<DWORD> pixels = ReadBackBuffer();
    // The 8 by 8 window reaches past the quad on all sides, so a row or column too many shows up
    // as well as one too few. The factor 64 is the width of the back buffer.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(pixels[y * 64 + x] & 0xFF, (x >= 2 && x < 6 && y >= 2 && y < 5) ? 1u : 0u)
                << x << "," << y;
}

// Test parameter: the size of the render target in pixels.
struct TargetSize {
    UINT width, height;
};

class FullTargetQuad : public DeviceTest, public ::testing::WithParamInterface<TargetSize> {};

// A clip-space quad from (-1, 1) to (1, -1) covers every pixel of the target once.
TEST_P(FullTargetQuad, CoversEveryPixelOnce) {
    TargetSize size = GetParam();
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(size.width, size.height, D3DFMT_A8R8G8B8,
                                         D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    // Setting render target 0 also resets the viewport to the full size of the new target, so clip
    // space maps onto all of it without a SetViewport call.
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    UseVertexColor();
    UseAdditiveCounting(device);
    // Lighting is on by default in Direct3D 9 and would replace the vertex colour with a lit one,
    // which would spoil the count. Screen-space vertices skip lighting, but these go through the
    // transform.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // The members must follow the order that the vertex format implies: three position floats,
    // then the packed colour. With the transforms at their identity default the positions are
    // clip-space positions with w = 1.
    struct {
        float x, y, z;
        DWORD color;
    } quad[4] = {
        {-1, 1, 0.1f, kOne}, {1, 1, 0.1f, kOne}, {1, -1, 0.1f, kOne}, {-1, -1, 0.1f, kOne}};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(quad[0])), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    std::vector<DWORD> pixels = ReadTarget(target);
    // The clip range -1 to 1 maps to 0 to width, so for a width of 37 the centres 0 to 36 are in
    // and the right edge at 37 is out. The whole word is compared because the target stores alpha,
    // which counts up from 0 like the colours.
    for (DWORD p : pixels)
        ASSERT_EQ(p, 0x01010101u);
    IDirect3DSurface9* backBuffer = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    device->SetRenderTarget(0, backBuffer);
    backBuffer->Release();
    target->Release();
}

// 37 by 23 tries sizes that aren't powers of two, 1 by 1 the smallest target, and 256 by 8 a
// strongly uneven shape.
INSTANTIATE_TEST_SUITE_P(Sizes, FullTargetQuad,
                         ::testing::Values(TargetSize{64, 64}, TargetSize{37, 23}, TargetSize{1, 1},
                                           TargetSize{256, 8}));

// The one-texel clip-space quad of the reduction step writes exactly texel
// (x, y) of a 256 by 256 target.
TEST_F(Raster, OneTexelClipSpaceQuadWritesOnePixel) {
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(256, 256, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                         &target, nullptr),
              D3D_OK);
    device->SetRenderTarget(0, target);
    UseVertexColor();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // Three of these are corners of the target, where the quad touches its border; the other two
    // lie inside and on asymmetric positions, so swapped axes would be noticed.
    const int texels[][2] = {{0, 0}, {5, 12}, {255, 255}, {128, 3}, {255, 0}};
    for (const auto& t : texels) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        // A texel is 2 / 256 = 0.0078125 wide in clip space, and y is negated because clip space
        // points up while rows count down. Texel (5, 12) gives px = -0.9609375 and py = 0.90625,
        // which map back to the screen square from (5, 12) to (6, 13). The divisions are by a
        // power of two, so these floats are exact.
        float px = t[0] / 256.0f * 2 - 1, py = t[1] / 256.0f * -2 + 1, d = 0.0078125f;
        struct {
            float x, y, z;
            DWORD color;
        } quad[4] = {{px, py, 0.1f, 0xFFFFFFFF},
                     {px + d, py, 0.1f, 0xFFFFFFFF},
                     {px + d, py - d, 0.1f, 0xFFFFFFFF},
                     {px, py - d, 0.1f, 0xFFFFFFFF}};
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(quad[0]));
        device->EndScene();
        std::vector<DWORD> pixels = ReadTarget(target);
        // The whole target is compared, not just the neighbourhood, so a stray pixel anywhere
        // fails the test. The clear at the start of each round keeps the previous texel from
        // showing up here.
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                ASSERT_EQ(pixels[y * 256 + x], (x == t[0] && y == t[1]) ? 0xFFFFFFFFu : 0u)
                    << "texel " << t[0] << "," << t[1] << " pixel " << x << "," << y;
    }
    IDirect3DSurface9* backBuffer = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    device->SetRenderTarget(0, backBuffer);
    backBuffer->Release();
    target->Release();
}

// Builds opaque texels whose channels vary at different rates, so a wrong texel or swapped
// channels change the result. Texel 10, for example, is red 70, green 130, blue 245, or
// 0xFF4682F5. Blue alone differs between any two of 256 consecutive texels, which makes an 8 by 8
// texture free of duplicates.
std::vector<DWORD> DistinctTexels(UINT size) {
    std::vector<DWORD> texels(size * size);
    for (UINT i = 0; i < texels.size(); ++i)
        texels[i] = 0xFF000000u | (i * 7 % 256) << 16 | (i * 13 % 256) << 8 | (255 - i % 256);
    return texels;
}

// A one-pixel quad whose texture coordinates name a texel's centre reads
// exactly that texel, with point and with linear filtering.
TEST_F(Raster, OnePixelQuadReadsOneTexel) {
    std::vector<DWORD> texels = DistinctTexels(8);
    IDirect3DTexture9* texture = MakeTexture(device, 8, texels);
    device->SetFVF(kScreenFVF);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Linear filtering must agree with point filtering here because a sample at a texel's centre
    // gives that texel the full weight and its neighbours none.
    for (D3DTEXTUREFILTERTYPE filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        UseTexture(device, texture, filter);
        for (int i = 0; i < 8; ++i) {
            // Multiplying by 3 modulo 8 visits each row once, so the eight samples hit every
            // column and every row, away from the diagonal for most i.
            int tx = i, ty = (i * 3) % 8;
            // For i = 3 this is texel (3, 1), so u = 3.5 / 8 = 0.4375 and v = 1.5 / 8 = 0.1875.
            // Both corners of the quad get the same pair, so the coordinates don't change across
            // it.
            float u = (tx + 0.5f) / 8, v = (ty + 0.5f) / 8;
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
            DrawQuad(10, 20, 11, 21, 0xFFFFFFFF, u, v, u, v);
            std::vector<DWORD> pixels = ReadBackBuffer();
            EXPECT_EQ(pixels[20 * 64 + 10] & 0xFFFFFF, texels[ty * 8 + tx] & 0xFFFFFF);
            // The pixels to the right and below have their centres on the excluded edges of the
            // quad and must keep the cleared 0.
            EXPECT_EQ(pixels[20 * 64 + 11] & 0xFFFFFF, 0u);
            EXPECT_EQ(pixels[21 * 64 + 10] & 0xFFFFFF, 0u);
        }
    }
    device->SetTexture(0, nullptr);
    texture->Release();
}

// Pixel centres lie at integers and texel centres at (i + 0.5) / size: a
// quad over the whole target with texture coordinates shifted by half a
// texel reproduces the texture with linear filtering; without the shift,
// linear filtering averages each pixel's texel with its left and upper
// neighbours.
TEST_F(Raster, HalfTexelShiftSamplesTexelCentres) {
    std::vector<DWORD> texels = DistinctTexels(64);
    IDirect3DTexture9* texture = MakeTexture(device, 64, texels);
    device->SetFVF(kScreenFVF);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    UseTexture(device, texture, D3DTEXF_LINEAR);
    // Half a texel of a 64-texel texture. Pixel x then samples u = x / 64 + h = (x + 0.5) / 64,
    // the centre of texel x.
    const float h = 0.5f / 64;
    DrawQuad(0, 0, 64, 64, 0xFFFFFFFF, h, h, 1 + h, 1 + h);
    std::vector<DWORD> pixels = ReadBackBuffer();
    for (int i = 0; i < 64 * 64; ++i)
        ASSERT_EQ(pixels[i] & 0xFFFFFF, texels[i] & 0xFFFFFF) << i;

    // No clear is needed in between, as this quad covers the whole target. Pixel 5 now samples u =
    // 5 / 64, which is halfway between the centres of texels 4 and 5, and the same holds for v.
    DrawQuad(0, 0, 64, 64, 0xFFFFFFFF, 0, 0, 1, 1);
    pixels = ReadBackBuffer();
    // Row 0 and column 0 are left out: their left or upper neighbours lie outside the texture, so
    // the plain average of four texels isn't the formula there.
    for (int y = 1; y < 64; ++y) {
        for (int x = 1; x < 64; ++x) {
            // Checks blue, green and red separately, since averaging works on each channel and not
            // on the packed word.
            for (int shift = 0; shift < 24; shift += 8) {
                auto c = [&](int tx, int ty) { return (texels[ty * 64 + tx] >> shift) & 0xFF; };
                float expected = (c(x - 1, y - 1) + c(x, y - 1) + c(x - 1, y) + c(x, y)) / 4.0f;
                float got = static_cast<float>((pixels[y * 64 + x] >> shift) & 0xFF);
                // The average of four bytes can end in .5, where rounding either way is accepted.
                // The extra 0.01 leaves room for float error in the comparison without letting a
                // value be off by a full step.
                ASSERT_NEAR(got, expected, 0.51f) << x << "," << y;
            }
        }
    }
    device->SetTexture(0, nullptr);
    texture->Release();
}

// Two bytes to multiply as fractions of 255 and the byte the target must hold: a goes into the
// texture factor, b into the vertex colour.
struct ModulateCase {
    BYTE a, b, expected;
};

class EightBitRounding : public DeviceTest, public ::testing::WithParamInterface<ModulateCase> {};

// 8-bit targets store round(value * 255): texture-factor times diffuse.
TEST_P(EightBitRounding, ModulateRoundsToNearest) {
    ModulateCase c = GetParam();
    UseVertexColor();
    // The factor and the vertex colour are grey, so red, green and blue compute the same product
    // and reading the low byte is enough.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(255, c.a, c.a, c.a));
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    DrawQuad(0, 0, 4, 4, D3DCOLOR_ARGB(255, c.b, c.b, c.b));
    EXPECT_EQ(ReadBackBuffer()[0] & 0xFF, c.expected);
}

// Several products tell rounding from truncation: 100 * 130 / 255 = 50.98 must give 51, and 127 *
// 2 / 255 = 0.996 must give 1 instead of 0. 128 * 128 / 255 = 64.25 must still go down to 64,
// while 3 * 85 and 170 * 3 divide evenly.
INSTANTIATE_TEST_SUITE_P(Products, EightBitRounding,
                         ::testing::Values(ModulateCase{128, 128, 64}, ModulateCase{255, 1, 1},
                                           ModulateCase{3, 85, 1}, ModulateCase{170, 3, 2},
                                           ModulateCase{127, 2, 1}, ModulateCase{100, 130, 51},
                                           ModulateCase{255, 255, 255}, ModulateCase{0, 200, 0}));

// One texture-stage operation with its two arguments. The factor and diffuse bytes fill all three
// colour channels; their alphas matter only to the rows that blend by alpha or replicate it. The
// expected value is the byte stored in a colour channel.
struct StageCase {
    const char* name;
    DWORD op;
    DWORD arg1, arg2;
    BYTE factor, diffuse, factorAlpha, diffuseAlpha;
    BYTE expected;
};

class TextureStageOps : public DeviceTest, public ::testing::WithParamInterface<StageCase> {};

TEST_P(TextureStageOps, ComputeTheDocumentedResult) {
    StageCase c = GetParam();
    UseVertexColor();
    device->SetRenderState(D3DRS_TEXTUREFACTOR,
                           D3DCOLOR_ARGB(c.factorAlpha, c.factor, c.factor, c.factor));
    // Only the colour operation is under test. The result is read from the low byte, so the alpha
    // operation of the stage plays no part in the check.
    device->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
    DrawQuad(0, 0, 2, 2, D3DCOLOR_ARGB(c.diffuseAlpha, c.diffuse, c.diffuse, c.diffuse));
    EXPECT_EQ(ReadBackBuffer()[0] & 0xFF, c.expected) << c.name;
}

// The rows treat bytes as fractions of 255. Addsigned computes a + b - 0.5, so 102 and 102 give
// 0.4 + 0.4 - 0.5 = 0.3, or 76.5, stored as 77. Modulate2x of 51 and 255 is 0.2 * 1 * 2, or 102.
// Blenddiffusealpha weights 255 by 51 / 255 and 0 by the rest, giving 51; its D3DTA_CURRENT
// argument means the diffuse colour in stage 0. Complement yields 255 - 55 = 200.
INSTANTIATE_TEST_SUITE_P(
    Ops, TextureStageOps,
    ::testing::Values(
        StageCase{"selectarg1", D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, 40, 90, 255, 255,
                  40},
        StageCase{"selectarg2", D3DTOP_SELECTARG2, D3DTA_TFACTOR, D3DTA_DIFFUSE, 40, 90, 255, 255,
                  90},
        StageCase{"modulate2x", D3DTOP_MODULATE2X, D3DTA_TFACTOR, D3DTA_DIFFUSE, 51, 255, 255, 255,
                  102},
        StageCase{"modulate4x", D3DTOP_MODULATE4X, D3DTA_TFACTOR, D3DTA_DIFFUSE, 51, 255, 255, 255,
                  204},
        StageCase{"modulate4x saturates", D3DTOP_MODULATE4X, D3DTA_TFACTOR, D3DTA_DIFFUSE, 128, 255,
                  255, 255, 255},
        StageCase{"add", D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_DIFFUSE, 40, 90, 255, 255, 130},
        StageCase{"add saturates", D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_DIFFUSE, 200, 90, 255, 255,
                  255},
        StageCase{"addsigned", D3DTOP_ADDSIGNED, D3DTA_TFACTOR, D3DTA_DIFFUSE, 102, 102, 255, 255,
                  77},
        StageCase{"subtract", D3DTOP_SUBTRACT, D3DTA_TFACTOR, D3DTA_DIFFUSE, 90, 40, 255, 255, 50},
        StageCase{"subtract clamps", D3DTOP_SUBTRACT, D3DTA_TFACTOR, D3DTA_DIFFUSE, 40, 90, 255,
                  255, 0},
        StageCase{"blenddiffusealpha", D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TFACTOR, D3DTA_CURRENT, 255,
                  0, 255, 51, 51},
        StageCase{"blendfactoralpha", D3DTOP_BLENDFACTORALPHA, D3DTA_TFACTOR, D3DTA_DIFFUSE, 255, 0,
                  102, 255, 102},
        StageCase{"complement", D3DTOP_SELECTARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT, D3DTA_DIFFUSE,
                  55, 0, 255, 255, 200},
        StageCase{"alphareplicate", D3DTOP_SELECTARG1, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE,
                  D3DTA_TFACTOR, 0, 10, 255, 77, 77}));

// The first pair are D3DBLEND factors, the second pair the ARGB colours drawn and already in the
// target. The expected word includes alpha, which goes through the same factors as the colours
// because separate alpha blending is off by default.
struct BlendCase {
    DWORD src, dst;
    DWORD source, target;
    DWORD expected;
};

class Blending : public DeviceTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(Blending, CombinesSourceAndTarget) {
    BlendCase c = GetParam();
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                         &target, nullptr),
              D3D_OK);
    device->SetRenderTarget(0, target);
    // The clear supplies the target operand of the blend, so it must come before the draw.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, c.target, 1.0f, 0);
    UseVertexColor();
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, c.src);
    device->SetRenderState(D3DRS_DESTBLEND, c.dst);
    DrawQuad(0, 0, 4, 4, c.source);
    // In a target 4 pixels wide, index 5 is pixel (1, 1), which lies inside the quad and away from
    // its edges.
    EXPECT_EQ(ReadTarget(target)[5], c.expected);
    IDirect3DSurface9* backBuffer = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    device->SetRenderTarget(0, backBuffer);
    backBuffer->Release();
    target->Release();
}

// In the first row alpha is blended too: 128 * 128 / 255 + 255 * 127 / 255 = 64.25 + 127 = 191.25,
// stored as 0xBF. The ZERO and SRCCOLOR row multiplies the target by the source, so 0x80 * 0x80
// becomes 0x40. In the last row the target's alpha is 0, so the source gets the weight 1 and is
// stored unchanged.
INSTANTIATE_TEST_SUITE_P(
    Factors, Blending,
    ::testing::Values(
        // 0x80 alpha: 128/255 of the source plus 127/255 of the target.
        BlendCase{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x80FF0000, 0xFF0000FF, 0xBF80007F},
        BlendCase{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x00FFFFFF, 0x40102030, 0x40102030},
        BlendCase{D3DBLEND_ONE, D3DBLEND_ONE, 0x10203040, 0x01020304, 0x11223344},
        BlendCase{D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 0xFF808080, 0xFF804020, 0xFF402010},
        BlendCase{D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0xFF808080, 0x80FF4020, 0x80802010},
        BlendCase{D3DBLEND_INVDESTALPHA, D3DBLEND_DESTALPHA, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF}));

// The pixel is kept when "alpha func ref" holds, with both sides on the 0 to 255 scale.
struct AlphaTestCase {
    BYTE alpha;
    DWORD func;
    DWORD ref;
    bool written;
};

class AlphaTest : public DeviceTest, public ::testing::WithParamInterface<AlphaTestCase> {};

TEST_P(AlphaTest, KeepsOrDropsThePixel) {
    AlphaTestCase c = GetParam();
    UseVertexColor();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, c.func);
    device->SetRenderState(D3DRS_ALPHAREF, c.ref);
    DrawQuad(0, 0, 4, 4, D3DCOLOR_ARGB(c.alpha, 255, 255, 255));
    // The target was cleared to black and the quad is white, so any non-zero colour means that the
    // pixel passed. The top byte is masked off because it says nothing about that on a target
    // without alpha.
    EXPECT_EQ((ReadBackBuffer()[0] & 0xFFFFFF) != 0, c.written);
}

// The values sit around the reference on purpose: with 8, GREATEREQUAL must drop 7 and keep 8,
// while GREATER must drop 8 as well. An alpha rounded or scaled differently from the reference
// would flip one of these.
INSTANTIATE_TEST_SUITE_P(Functions, AlphaTest,
                         ::testing::Values(AlphaTestCase{7, D3DCMP_GREATEREQUAL, 8, false},
                                           AlphaTestCase{8, D3DCMP_GREATEREQUAL, 8, true},
                                           AlphaTestCase{17, D3DCMP_GREATEREQUAL, 8, true},
                                           AlphaTestCase{8, D3DCMP_GREATER, 8, false},
                                           AlphaTestCase{8, D3DCMP_EQUAL, 8, true},
                                           AlphaTestCase{200, D3DCMP_LESS, 100, false},
                                           AlphaTestCase{200, D3DCMP_NEVER, 0, false}));

TEST_F(Raster, DepthTestKeepsTheNearerSurface) {
    // A new device starts with default state, so the replacement has to happen before the state
    // calls below.
    ReleaseDevice();
    CreateDevice(16, 16, D3DFMT_X8R8G8B8, true);
    UseVertexColor();
    // Depth 1.0 is the far end of the range, so the first quad passes whatever its depth.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    // Draws one quad over the whole target at depth z and returns the colour of the first pixel.
    // Neither colour nor depth is cleared between calls, so each check below depends on what the
    // earlier ones left behind, and their order can't be changed.
    auto quadAt = [&](float z, DWORD color) {
        ScreenVertex quad[4] = {{0, 0, z, 1, color, 0, 0},
                                {16, 0, z, 1, color, 0, 0},
                                {16, 16, z, 1, color, 0, 0},
                                {0, 16, z, 1, color, 0, 0}};
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex));
        device->EndScene();
        return ReadBackBuffer()[0] & 0xFFFFFF;
    };
    EXPECT_EQ(quadAt(0.5f, 0xFF0000FF), 0x0000FFu);
    EXPECT_EQ(quadAt(0.7f, 0xFF00FF00), 0x0000FFu); // behind: rejected
    EXPECT_EQ(quadAt(0.5f, 0xFF00FF00), 0x00FF00u); // equal passes LESSEQUAL
    // With depth writes off the test itself still runs. The quad at 0.2 passes against the stored
    // 0.5 but leaves it in place, so 0.3 passes next; had 0.2 been stored, 0.3 would be rejected
    // and the pixel would stay red.
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    EXPECT_EQ(quadAt(0.2f, 0xFFFF0000), 0xFF0000u);
    EXPECT_EQ(quadAt(0.3f, 0xFF0000FF), 0x0000FFu); // 0.2 was not written
    // With the depth test off even 0.9 is drawn, although 0.5 is still in the depth buffer.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    EXPECT_EQ(quadAt(0.9f, 0xFFFFFFFF), 0xFFFFFFu);
}

// A D3DCULL mode names the winding that is removed, so D3DCULL_CCW leaves the clockwise triangle
// standing.
struct CullCase {
    DWORD mode;
    bool clockwiseDrawn, counterClockwiseDrawn;
};

class Culling : public DeviceTest, public ::testing::WithParamInterface<CullCase> {};

TEST_P(Culling, RemovesTrianglesByScreenWinding) {
    CullCase c = GetParam();
    UseVertexColor();
    device->SetRenderState(D3DRS_CULLMODE, c.mode);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    // Clockwise on screen (y down): top-left, top-right, bottom-left.
    ScreenVertex cw[3] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                          {8, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                          {0, 8, 0, 1, 0xFFFFFFFF, 0, 0}};
    // The same kind of triangle, listed top-left, bottom-left, top-right, which runs
    // counter-clockwise. It starts at x = 20 so that the two don't overlap and each can be checked
    // on its own.
    ScreenVertex ccw[3] = {{20, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                           {20, 8, 0, 1, 0xFFFFFFFF, 0, 0},
                           {28, 0, 0, 1, 0xFFFFFFFF, 0, 0}};
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(ScreenVertex));
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(ScreenVertex));
    device->EndScene();
    std::vector<DWORD> pixels = ReadBackBuffer();
    // Pixels (1, 1) and (21, 1) lie well inside the first and the second triangle, so the fill
    // rule has no say in the result.
    EXPECT_EQ((pixels[64 + 1] & 0xFFFFFF) != 0, c.clockwiseDrawn);
    EXPECT_EQ((pixels[64 + 21] & 0xFFFFFF) != 0, c.counterClockwiseDrawn);
}

INSTANTIATE_TEST_SUITE_P(Modes, Culling,
                         ::testing::Values(CullCase{D3DCULL_CCW, true, false},
                                           CullCase{D3DCULL_CW, false, true},
                                           CullCase{D3DCULL_NONE, true, true}));

TEST_F(Raster, ScissorAndWriteMaskLimitWhatIsWritten) {
    UseVertexColor();
    // The clear precedes the scissor and the write mask, so the whole target starts from a known
    // colour with a different value in each channel.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00102030, 1.0f, 0);
    // Right and bottom are excluded, so the rectangle admits x from 4 to 8 and y from 2 to 6.
    RECT scissor = {4, 2, 9, 7};
    device->SetScissorRect(&scissor);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE,
                           D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_BLUE);
    DrawQuad(0, 0, 16, 16, 0xFFFFFFFF);
    std::vector<DWORD> pixels = ReadBackBuffer();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Inside, white replaces red and blue, but green is masked and keeps the cleared 0x20,
            // hence 0xFF20FF. Outside, all three channels keep the cleared colour.
            bool inside = x >= 4 && x < 9 && y >= 2 && y < 7;
            ASSERT_EQ(pixels[y * 64 + x] & 0xFFFFFF, inside ? 0xFF20FFu : 0x102030u)
                << x << "," << y;
        }
}

// Draws unusable triangles beside one good one, through both vertex paths, then counts all written
// pixels. The calls must succeed, since a bad triangle is dropped on its own and doesn't fail the
// draw.
TEST_F(Raster, NonFiniteTrianglesAreDroppedAndOthersDrawn) {
    UseVertexColor();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Three vertices make a triangle: one with a NaN, one with infinities, one with finite
    // coordinates of 1e30, and an ordinary one. The expected count leaves no pixel for the 1e30
    // triangle either. The good one comes last, which shows that the draw goes on after the
    // others.
    ScreenVertex tris[12] = {{nan, 0, 0, 1, 0xFFFFFFFF, 0, 0},   {8, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                             {0, 8, 0, 1, 0xFFFFFFFF, 0, 0},     {0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                             {inf, 0, 0, 1, 0xFFFFFFFF, 0, 0},   {0, -inf, 0, 1, 0xFFFFFFFF, 0, 0},
                             {0, 0, 0, 1, 0xFFFFFFFF, 0, 0},     {1e30f, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                             {0, 1e30f, 0, 1, 0xFFFFFFFF, 0, 0}, {40, 40, 0, 1, 0xFFFFFFFF, 0, 0},
                             {48, 40, 0, 1, 0xFFFFFFFF, 0, 0},   {40, 48, 0, 1, 0xFFFFFFFF, 0, 0}};
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, tris, sizeof(ScreenVertex)), D3D_OK);
    device->EndScene();
    // The same through the clip-space path.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    struct {
        float x, y, z;
        DWORD color;
    } clip[6] = {{nan, 0, 0.5f, 0xFFFFFFFF}, {1, 0, 0.5f, 0xFFFFFFFF}, {0, 1, 0.5f, 0xFFFFFFFF},
                 {0, 0, inf, 0xFFFFFFFF},    {1, 0, 0.5f, 0xFFFFFFFF}, {0, -inf, 0.5f, 0xFFFFFFFF}};
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, clip, sizeof(clip[0])), D3D_OK);
    device->EndScene();
    std::vector<DWORD> pixels = ReadBackBuffer();
    int written = 0;
    // Counting over the whole buffer catches stray pixels wherever a bad triangle might leave
    // them.
    for (DWORD p : pixels)
        written += (p & 0xFFFFFF) != 0;
    EXPECT_EQ(written, 36); // only the finite triangle at (40, 40): 8 + 7 + ... + 1 pixels
    EXPECT_NE(pixels[41 * 64 + 41] & 0xFFFFFF, 0u);
}

// Perspective-correct interpolation: texture coordinates across a triangle
// whose vertices have different w follow u/w and 1/w, not screen position.
TEST_F(Raster, AttributesArePerspectiveCorrect) {
    ReleaseDevice();
    CreateDevice(64, 64, D3DFMT_A8R8G8B8, false);
    // Red is four times the column, so a pixel's red divided by 4 tells which texel column was
    // read. All rows are alike, so v has no influence.
    std::vector<DWORD> ramp(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ramp[y * 64 + x] = 0xFF000000u | static_cast<DWORD>(x * 4) << 16;
    IDirect3DTexture9* texture = MakeTexture(device, 64, ramp);
    device->SetFVF(kScreenFVF);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    UseTexture(device, texture, D3DTEXF_POINT);
    // Left edge at w = 1, right edge at w = 4 (rhw 0.25).
    ScreenVertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                            {64, 0, 0, 0.25f, 0xFFFFFFFF, 1, 0},
                            {64, 64, 0, 0.25f, 0xFFFFFFFF, 1, 1},
                            {0, 64, 0, 1, 0xFFFFFFFF, 0, 1}};
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex));
    device->EndScene();
    std::vector<DWORD> pixels = ReadBackBuffer();
    for (int x = 0; x < 64; ++x) {
        float s = x / 64.0f; // screen fraction at the pixel centre
        // Interpolates u / w, which runs from 0 to 0.25, and 1 / w, which runs from 1 to 0.25,
        // then divides. For x = 32 this is 0.125 / 0.625 = 0.2, texel 12, red 48. Interpolation
        // along the screen would give 0.5, texel 32 and red 128.
        float u = (s * 0.25f) / ((1 - s) * 1.0f + s * 0.25f);
        DWORD expected = static_cast<DWORD>(std::floor(u * 64)) * 4;
        EXPECT_EQ((pixels[10 * 64 + x] >> 16) & 0xFF, expected) << x;
    }
    device->SetTexture(0, nullptr);
    texture->Release();
}

// A pixel program writing two colours reaches two render targets at once,
// and a float target keeps full 32-bit values.
TEST_F(Raster, PixelProgramWritesMultipleFloatTargets) {
    using namespace rb::shader;
    // The program has no inputs and just moves constant register 0 to colour output 0 and register
    // 1 to output 1. Declarations come first, then instructions; Finish yields the program, and
    // its encoded tokens are what the device takes.
    Builder b(ProgramKind::Pixel, 3, 0);
    uint16_t out0 = b.DeclareOutput(Semantic::Color, 0);
    uint16_t out1 = b.DeclareOutput(Semantic::Color, 1);
    b.Emit(Opcode::Mov, DstOutput(out0), SrcConstF(0));
    b.Emit(Opcode::Mov, DstOutput(out1), SrcConstF(1));
    Program program;
    std::string error;
    ASSERT_TRUE(b.Finish(&program, &error)) << error;
    std::vector<uint32_t> tokens = Encode(program);
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(device->CreatePixelShader(tokens.data(), &shader), D3D_OK);

    IDirect3DTexture9* maps[2] = {};
    IDirect3DSurface9* surfaces[2] = {};
    // Both targets must stay bound during the one draw, and each keeps two references here, the
    // texture and its surface, that are released at the end.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A32B32G32R32F,
                                        D3DPOOL_DEFAULT, &maps[i], nullptr),
                  D3D_OK);
        maps[i]->GetSurfaceLevel(0, &surfaces[i]);
        ASSERT_EQ(device->SetRenderTarget(i, surfaces[i]), D3D_OK);
    }
    // The first four floats belong to target 0, the last four to target 1. Large, negative and
    // tiny values are mixed in because an 8-bit or clamped path couldn't return them.
    const float constants[8] = {1234.5678f, -3.25f, 1e-7f, 0.5f, 7.0f, 8.0f, 9.0f, -1e20f};
    // The count is in registers of four floats, so 2 covers all eight values.
    device->SetPixelShaderConstantF(0, constants, 2);
    device->SetPixelShader(shader);
    device->SetFVF(kScreenFVF);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    DrawQuad(0, 0, 8, 8, 0xFFFFFFFF);
    for (int i = 0; i < 2; ++i) {
        IDirect3DTexture9* copy = nullptr;
        // A default-pool render target texture can't be locked, so its contents go through
        // GetRenderTargetData into a system-memory surface, which must match it in size and
        // format.
        ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM, &copy,
                                        nullptr),
                  D3D_OK);
        IDirect3DSurface9* copySurface = nullptr;
        copy->GetSurfaceLevel(0, &copySurface);
        ASSERT_EQ(device->GetRenderTargetData(surfaces[i], copySurface), D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(copySurface->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (int y = 0; y < 8; ++y) {
            const float* row =
                reinterpret_cast<const float*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
            // Exact comparison of floats is right here: the program only moves the constants, so
            // no rounding is allowed on the way into the target or out of it.
            for (int x = 0; x < 8; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(row[x * 4 + c], constants[i * 4 + c]);
        }
        copySurface->UnlockRect();
        copySurface->Release();
        copy->Release();
    }
    device->SetPixelShader(nullptr);
    shader->Release();
    IDirect3DSurface9* backBuffer = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    device->SetRenderTarget(0, backBuffer);
    // Unlike slot 0, the other slots accept null. Leaving the second target bound would keep its
    // surface referenced after the releases below.
    device->SetRenderTarget(1, nullptr);
    backBuffer->Release();
    for (int i = 0; i < 2; ++i) {
        surfaces[i]->Release();
        maps[i]->Release();
    }
}

// Vertex and pixel programs together: input semantics from the vertex
// format, outputs to the interpolators, and texture sampling through the
// interpreter's sampler callback with derivative-based level of detail.
TEST_F(Raster, ProgramsMapSemanticsAndSampleTextures) {
    using namespace rb::shader;
    // The vertex program copies position and texture coordinate through unchanged.
    Builder vs(ProgramKind::Vertex, 3, 0);
    uint16_t inPos = vs.DeclareInput(Semantic::Position, 0);
    uint16_t inTex = vs.DeclareInput(Semantic::TexCoord, 0);
    uint16_t outPos = vs.DeclareOutput(Semantic::Position, 0);
    uint16_t outTex = vs.DeclareOutput(Semantic::TexCoord, 0);
    vs.Emit(Opcode::Mov, DstOutput(outPos), SrcInput(inPos));
    vs.Emit(Opcode::Mov, DstOutput(outTex), SrcInput(inTex));
    Builder ps(ProgramKind::Pixel, 3, 0);
    // The link to the vertex program is the semantic, TexCoord 0, which both sides declare; the
    // register numbers each builder hands out needn't agree.
    uint16_t psTex = ps.DeclareInput(Semantic::TexCoord, 0);
    uint16_t color = ps.DeclareOutput(Semantic::Color, 0);
    ps.DeclareSampler(0, TextureKind::Tex2D);
    ps.EmitTex(Opcode::Tex, DstOutput(color), 0, SrcInput(psTex));
    Program vertexProgram, pixelProgram;
    std::string error;
    ASSERT_TRUE(vs.Finish(&vertexProgram, &error)) << error;
    ASSERT_TRUE(ps.Finish(&pixelProgram, &error)) << error;
    std::vector<uint32_t> vsTokens = Encode(vertexProgram), psTokens = Encode(pixelProgram);
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vsTokens.data(), &vertexShader), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(psTokens.data(), &pixelShader), D3D_OK);
    // A pixel program is no vertex program, and garbage is neither.
    IDirect3DVertexShader9* wrong = nullptr;
    // The first token of a program states its kind and version, so pixel tokens must be refused
    // here.
    EXPECT_EQ(device->CreateVertexShader(psTokens.data(), &wrong), D3DERR_INVALIDCALL);
    // The first word is the valid header of a vertex program 3.0, so a check of the version alone
    // would let this through. The refusal has to come from reading the tokens after it.
    const DWORD garbage[4] = {0xFFFE0300, 1, 2, 3};
    EXPECT_EQ(device->CreateVertexShader(garbage, &wrong), D3DERR_INVALIDCALL);
    UINT size = 0;
    // With a null buffer GetFunction only reports the size needed, in bytes, hence the factor 4
    // per token.
    ASSERT_EQ(vertexShader->GetFunction(nullptr, &size), D3D_OK);
    EXPECT_EQ(size, vsTokens.size() * 4);

    std::vector<DWORD> texels = DistinctTexels(64);
    IDirect3DTexture9* texture = MakeTexture(device, 64, texels);
    UseTexture(device, texture, D3DTEXF_LINEAR);
    device->SetVertexShader(vertexShader);
    device->SetPixelShader(pixelShader);
    // This format supplies the position and one pair of texture coordinates, which are matched to
    // the program's Position 0 and TexCoord 0 inputs. The position has three floats and its w is
    // filled in as 1, so the copied value is a valid clip-space position.
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The half-texel shift makes pixel x sample the centre of texel x, so linear filtering must
    // return the texture unchanged.
    const float h = 0.5f / 64;
    struct {
        float x, y, z, u, v;
    } quad[4] = {{-1, 1, 0.5f, h, h},
                 {1, 1, 0.5f, 1 + h, h},
                 {1, -1, 0.5f, 1 + h, 1 + h},
                 {-1, -1, 0.5f, h, 1 + h}};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(quad[0])), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    std::vector<DWORD> pixels = ReadBackBuffer();
    for (int i = 0; i < 64 * 64; ++i)
        ASSERT_EQ(pixels[i] & 0xFFFFFF, texels[i] & 0xFFFFFF) << i;
    // The programs, and then the texture, are unbound before their references are dropped, so the
    // device doesn't hold on to them.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetTexture(0, nullptr);
    texture->Release();
    vertexShader->Release();
    pixelShader->Release();
}

// Within one draw, pixels are written in primitive order: where triangles
// overlap, the one drawn last wins, also when both fall into one batch.
TEST_F(Raster, LaterTrianglesOfOneDrawWinWhereTheyOverlap) {
    UseVertexColor();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    // A large red triangle, then a green one inside it, then a small blue one over the corner of
    // both. All nine vertices go in one call, so only the order within the call decides the
    // overlaps.
    ScreenVertex tris[9] = {{0, 0, 0, 1, 0xFFFF0000, 0, 0},  {12, 0, 0, 1, 0xFFFF0000, 0, 0},
                            {0, 12, 0, 1, 0xFFFF0000, 0, 0}, {2, 2, 0, 1, 0xFF00FF00, 0, 0},
                            {10, 2, 0, 1, 0xFF00FF00, 0, 0}, {2, 10, 0, 1, 0xFF00FF00, 0, 0},
                            {1, 1, 0, 1, 0xFF0000FF, 0, 0},  {5, 1, 0, 1, 0xFF0000FF, 0, 0},
                            {1, 5, 0, 1, 0xFF0000FF, 0, 0}};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 3, tris, sizeof(ScreenVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    std::vector<DWORD> pixels = ReadBackBuffer();
    EXPECT_EQ(pixels[0 * 64 + 0] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(pixels[1 * 64 + 1] & 0xFFFFFF, 0x0000FFu);
    // Pixel (2, 2) is covered by all three triangles, so the last one, blue, must win.
    EXPECT_EQ(pixels[2 * 64 + 2] & 0xFFFFFF, 0x0000FFu);
    // Pixel (3, 3) lies on the slanted edge of the blue triangle, where x + y = 6. That is a right
    // or bottom edge and so excluded, which leaves green as the last colour.
    EXPECT_EQ(pixels[3 * 64 + 3] & 0xFFFFFF, 0x00FF00u);
    // Row 1, column 10 is above the green triangle and right of the blue one, so red remains.
    EXPECT_EQ(pixels[1 * 64 + 10] & 0xFFFFFF, 0xFF0000u);
}

// A primitive type, the number of triangles it makes and the indices into the four corners. A list
// needs three indices per triangle; a strip or fan needs two more than it has triangles.
struct IndexedCase {
    const char* name;
    D3DPRIMITIVETYPE type;
    UINT primitives;
    std::vector<WORD> indices;
};

class IndexedShapes : public DeviceTest, public ::testing::WithParamInterface<IndexedCase> {};

// The same clockwise square as a list, a strip and a fan, from a 16-bit index
// buffer and from user memory, with D3DCULL_CCW on: every pixel once. Strips
// alternate their vertex order, so odd triangles must keep their winding.
TEST_P(IndexedShapes, CoverTheSquareOnce) {
    IndexedCase c = GetParam();
    UseVertexColor();
    UseAdditiveCounting(device);
    // Culling is what reveals a wrong winding: a triangle turned the wrong way disappears and
    // leaves pixels at 0.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // Corners: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
    ScreenVertex corners[4] = {{4, 4, 0, 1, kOne, 0, 0},
                               {12, 4, 0, 1, kOne, 0, 0},
                               {4, 12, 0, 1, kOne, 0, 0},
                               {12, 12, 0, 1, kOne, 0, 0}};
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(
        device->CreateVertexBuffer(sizeof(corners), 0, kScreenFVF, D3DPOOL_MANAGED, &vb, nullptr),
        D3D_OK);
    // Each index takes two bytes, which is where the factor 2 comes from here and in the copy
    // below.
    ASSERT_EQ(device->CreateIndexBuffer(static_cast<UINT>(c.indices.size() * 2), 0, D3DFMT_INDEX16,
                                        D3DPOOL_MANAGED, &ib, nullptr),
              D3D_OK);
    void* data;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, corners, sizeof(corners));
    vb->Unlock();
    ib->Lock(0, 0, &data, 0);
    std::memcpy(data, c.indices.data(), c.indices.size() * 2);
    ib->Unlock();
    // Pass 0 draws from the vertex and index buffers, pass 1 from the arrays themselves. Both
    // start from a fresh clear, since the counts would otherwise add up to 2.
    for (int source = 0; source < 2; ++source) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        if (source == 0) {
            device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
            device->SetIndices(ib);
            ASSERT_EQ(device->DrawIndexedPrimitive(c.type, 0, 0, 4, 0, c.primitives), D3D_OK);
        } else {
            ASSERT_EQ(device->DrawIndexedPrimitiveUP(c.type, 0, 4, c.primitives, c.indices.data(),
                                                     D3DFMT_INDEX16, corners, sizeof(ScreenVertex)),
                      D3D_OK);
        }
        ASSERT_EQ(device->EndScene(), D3D_OK);
        std::vector<DWORD> pixels = ReadBackBuffer();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(pixels[y * 64 + x] & 0xFF,
                          (x >= 4 && x < 12 && y >= 4 && y < 12) ? 1u : 0u)
                    << c.name << " source " << source << " at " << x << "," << y;
    }
    // Detaches the buffers from the device so that the releases below can really free them.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

// The strip's second triangle, taken literally as 1, 2, 3, runs counter-clockwise and would be
// culled; swapping two of its vertices keeps it clockwise. The fan reads 0, 1, 3 and 0, 3, 2, so
// its index order differs from the strip's.
INSTANTIATE_TEST_SUITE_P(
    Types, IndexedShapes,
    ::testing::Values(IndexedCase{"list", D3DPT_TRIANGLELIST, 2, {0, 1, 2, 2, 1, 3}},
                      IndexedCase{"strip", D3DPT_TRIANGLESTRIP, 2, {0, 1, 2, 3}},
                      IndexedCase{"fan", D3DPT_TRIANGLEFAN, 2, {0, 1, 3, 2}}));

// The expected string has one character for each of the 16 pixels, where 'a' to 'd' stand for the
// texels with blue 1 to 4.
struct AddressCase {
    D3DTEXTUREADDRESS mode;
    const char* expected; // texel letter per pixel; '-' is the border colour
};

class Addressing : public DeviceTest, public ::testing::WithParamInterface<AddressCase> {};

// Pixel i of a 16-pixel quad whose u runs from -1 to 3 reads texel i - 4 of a
// four-texel texture, through the addressing mode.
TEST_P(Addressing, MapsTexelsOutsideTheTexture) {
    AddressCase c = GetParam();
    const DWORD texels[4] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        device->CreateTexture(4, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3D_OK);
    D3DLOCKED_RECT lr;
    texture->LockRect(0, &lr, nullptr, 0);
    std::memcpy(lr.pBits, texels, sizeof(texels));
    texture->UnlockRect(0);
    UseTexture(device, texture, D3DTEXF_POINT);
    // Has to come after UseTexture, which sets CLAMP. Only u gets the mode under test; v stays
    // clamped and samples the middle of the single row.
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
    device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF000009);
    device->SetFVF(kScreenFVF);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Pixel i gets u = -1 + i / 4, so pixel 5 has u = 0.25 and reads texel 1, 'b'. The samples
    // fall exactly on the left edge of a texel, which belongs to that texel with point filtering.
    DrawQuad(0, 0, 16, 1, 0xFFFFFFFF, -1, 0.5f, 3, 0.5f);
    std::vector<DWORD> pixels = ReadBackBuffer();
    for (int i = 0; i < 16; ++i) {
        // Turns the letter into the blue value it stands for; 9 is the low byte of the border
        // colour and doesn't occur in the texture.
        DWORD expected = c.expected[i] == '-' ? 9u : static_cast<DWORD>(c.expected[i] - 'a' + 1);
        EXPECT_EQ(pixels[i] & 0xFF, expected) << "pixel " << i;
    }
    device->SetTexture(0, nullptr);
    texture->Release();
}

// Pixel 8 is the first one past the right end, at texel 4: WRAP returns to 'a', MIRROR and
// MIRRORONCE turn round to 'd', CLAMP stays on 'd' and BORDER gives the border colour. The two
// mirror modes part at pixel 9, where MIRROR goes on to 'c' and MIRRORONCE stays on 'd'.
INSTANTIATE_TEST_SUITE_P(Modes, Addressing,
                         ::testing::Values(AddressCase{D3DTADDRESS_WRAP, "abcdabcdabcdabcd"},
                                           AddressCase{D3DTADDRESS_MIRROR, "dcbaabcddcbaabcd"},
                                           AddressCase{D3DTADDRESS_CLAMP, "aaaaabcddddddddd"},
                                           AddressCase{D3DTADDRESS_BORDER, "----abcd--------"},
                                           AddressCase{D3DTADDRESS_MIRRORONCE,
                                                       "dcbaabcddddddddd"}));

// Minifying an 8x8 mipmapped texture by 1, 2, 4 and 8 selects levels 0 to 3
// with point mip filtering; D3DSAMP_MAXMIPLEVEL raises the most detailed level.
TEST_F(Raster, MipLevelsFollowTheScreenFootprint) {
    IDirect3DTexture9* texture = nullptr;
    // A level count of 0 asks for the full chain, which for 8 by 8 is 8, 4, 2 and 1: four levels.
    ASSERT_EQ(
        device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3D_OK);
    ASSERT_EQ(texture->GetLevelCount(), 4u);
    for (UINT level = 0; level < 4; ++level) {
        D3DLOCKED_RECT lr;
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(level, &desc);
        texture->LockRect(level, &lr, nullptr, 0);
        // Each level is filled with one value, 0x10, 0x20, 0x30 or 0x40 in the low byte, so a
        // pixel tells which level it came from. The product wraps in the top byte for the higher
        // levels, which does no harm because only the low byte is compared.
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] =
                    0xFF000010 * (level + 1);
        texture->UnlockRect(level);
    }
    UseTexture(device, texture, D3DTEXF_POINT);
    // The default mip filter is NONE, which would ignore the smaller levels.
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    device->SetFVF(kScreenFVF);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The quad shrinks while the texture stays 8 texels wide: at 2 pixels each pixel spans 4
    // texels, and log2(4) selects level 2.
    const float sizes[4] = {8, 4, 2, 1};
    for (DWORD maxLevel : {0u, 2u}) {
        device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, maxLevel);
        for (UINT level = 0; level < 4; ++level) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
            DrawQuad(0, 0, sizes[level], sizes[level], 0xFFFFFFFF);
            // The limit only raises the level: with a maximum of 2, footprints 0 and 1 also read
            // level 2, while footprint 3 still reads level 3.
            UINT expected = level < maxLevel ? maxLevel : level;
            EXPECT_EQ(ReadBackBuffer()[0] & 0xFF, 0x10u * (expected + 1))
                << "footprint " << level << " max level " << maxLevel;
        }
    }
    // Linear mip filtering halfway between levels 0 and 1 (a footprint of
    // sqrt(2) texels) blends the two.
    device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    // The footprint is 8 / side = 1.414 texels and its log2 is 0.5, so levels 0 and 1 get equal
    // weight: (0x10 + 0x20) / 2 = 0x18. One step of tolerance covers the rounding of the level
    // fraction.
    const float side = 8.0f / 1.41421356f;
    DrawQuad(0, 0, side, side, 0xFFFFFFFF);
    EXPECT_NEAR(static_cast<int>(ReadBackBuffer()[0] & 0xFF), 0x18, 1);
    device->SetTexture(0, nullptr);
    texture->Release();
}

} // namespace
} // namespace d3d9_test
