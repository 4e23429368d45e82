// Screen-aligned textured rectangles (previews, sprites, glyphs) take the
// axis-aligned path; random scenes of them, over every state that path
// covers, are drawn with and without it and must give the same bytes.

#include "device_fixture.h"
#include "platform/d3d9/soft/axis_aligned_path.h"
#include "platform/d3d9/soft/fast_paths.h"
#include "scene_catalog.h"

#include <cstring>

namespace d3d9_test {
namespace {

// Fixture that owns the textures and the two targets the tests draw into. CompareScenes renders
// each seed twice through RenderScene, which calls RandomState and RandomRectangles for every
// draw. All choices come from the seeded generator, so both renderings issue the same calls and
// any difference in the bytes comes from the path taken.
class AxisAligned : public DeviceTest {
protected:
    // The targets' size; rectangles scale with it (`scale` times the small
    // scenes' sizes), so that large ones are shaded in bands of rows.
    explicit AxisAligned(UINT width = 97, UINT height = 83, float scale = 1.0f)
        : kWidth(width), kHeight(height), scale_(scale) {}
    // Fixed by the constructor because SetUp, which runs later, creates the device and the target
    // texture from them.
    const UINT kWidth, kHeight;
    // Multiplies positions, sizes and the scissor rectangle but not texture coordinates, so at 4
    // the same textures are stretched over more pixels.
    const float scale_;

    // Creates two targets of the same size, a back buffer without alpha and a texture with it, so
    // that scenes cover writes to both formats. The generator for the textures has its own fixed
    // seed, which keeps their contents the same in every test and independent of the scene seeds.
    void SetUp() override {
        CreateDevice(kWidth, kHeight, D3DFMT_X8R8G8B8, true);
        ASSERT_EQ(device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                        D3DPOOL_DEFAULT, &target_, nullptr),
                  D3D_OK);
        // GetSurfaceLevel and GetBackBuffer each hand out a reference of their own, which TearDown
        // gives back.
        target_->GetSurfaceLevel(0, &targetSurface_);
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer_);
        SceneRandom r(11);
        struct Shape {
            UINT w, h;
            D3DFORMAT format;
        };
        // Magnified, minified, odd sizes, and formats decoded by each fetch.
        const Shape shapes[] = {{40, 24, D3DFMT_A8R8G8B8},   {7, 5, D3DFMT_X8R8G8B8},
                                {256, 256, D3DFMT_A8R8G8B8}, {16, 16, D3DFMT_A4R4G4B4},
                                {9, 9, D3DFMT_R5G6B5},       {12, 12, D3DFMT_L8},
                                {16, 16, D3DFMT_DXT1},       {8, 8, D3DFMT_A8R8G8B8}};
        // The order of the shapes is relied on: tests below pick textures 0, 1, 2 and 7 by index,
        // and two of them need 2 to be the 256x256 one and 0 to be 40x24. New shapes belong at the
        // end; even there they change which texture the random scenes pick.
        for (const Shape& s : shapes)
            textures_.push_back(MakeTexture(r, s.w, s.h, s.format));
    }
    void TearDown() override {
        // The switch is set through a free function and outlives the fixture, so it is turned back
        // on here for whatever test runs next, even if this one stopped early.
        rb::d3d9::soft::SetFastPathsEnabled(true);
        for (IDirect3DTexture9* t : textures_)
            t->Release();
        // The surfaces and textures are released before the base class tears down, while the
        // device they were created from is still there.
        targetSurface_->Release();
        target_->Release();
        backBuffer_->Release();
        DeviceTest::TearDown();
    }

    // Returns a managed texture of one level filled with random bytes, alpha included, so that
    // alpha tests and blending see many values. The caller owns the reference. The contents depend
    // on how far the generator has advanced, so the order of calls matters.
    IDirect3DTexture9* MakeTexture(SceneRandom& r, UINT w, UINT h, D3DFORMAT f) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, 1, 0, f, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        // DXT1 stores blocks of 4x4 texels in 8 bytes, so a 16x16 texture is 4 rows of 32 bytes.
        // The divisions need sizes that are multiples of 4. A format not named in the expression
        // below counts as 4 bytes a texel, so a smaller one needs its own branch or the fill would
        // run past its rows.
        UINT rows = f == D3DFMT_DXT1 ? h / 4 : h;
        UINT rowBytes = f == D3DFMT_DXT1                               ? w / 4 * 8
                        : f == D3DFMT_L8                               ? w
                        : (f == D3DFMT_A4R4G4B4 || f == D3DFMT_R5G6B5) ? 2 * w
                                                                       : 4 * w;
        // Rows are placed by the pitch, which may be larger than the bytes filled in each. The
        // shift makes every byte from bits 7 to 14 of the generator's number instead of its lowest
        // bits.
        for (UINT y = 0; y < rows; ++y)
            for (UINT x = 0; x < rowBytes; ++x)
                static_cast<uint8_t*>(lr.pBits)[y * lr.Pitch + x] =
                    static_cast<uint8_t>(r.Next() >> 7);
        t->UnlockRect(0);
        return t;
    }

    // Sets every state that it varies on every call, because the device keeps its states between
    // draws and the second rendering of a scene starts with what the first one left. A state
    // varied here only now and then would carry over from one rendering into the other and make
    // them differ for reasons that have nothing to do with the path.
    void RandomState(SceneRandom& r) {
        IDirect3DDevice9* d = device;
        d->SetTexture(0, textures_[r.Below(static_cast<uint32_t>(textures_.size()))]);
        // One filter serves both directions, so whether a rectangle enlarges or shrinks its
        // texture does not change how it is sampled.
        DWORD filter = r.Below(2) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        const DWORD modes[] = {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR,
                               D3DTADDRESS_MIRRORONCE};
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, modes[r.Below(4)]);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, modes[r.Below(4)]);
        // Copy the texture, or modulate it with the diffuse colour.
        bool modulate = r.Below(2) != 0;
        // SELECTARG1 passes the texture through and ignores the second argument, so the diffuse
        // arguments set below matter only when modulating. Colour and alpha use the same
        // operation.
        DWORD op = modulate ? D3DTOP_MODULATE : D3DTOP_SELECTARG1;
        d->SetTextureStageState(0, D3DTSS_COLOROP, op);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, op);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        // The corners of a rectangle share one colour in RandomRectangles, so flat and Gouraud
        // shading must come to the same result.
        d->SetRenderState(D3DRS_SHADEMODE, r.Below(4) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
        // The rectangles built below have their corners clockwise on screen in all three vertex
        // orders, so D3DCULL_CW drops them whole and the other two modes keep them.
        const DWORD culls[] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
        d->SetRenderState(D3DRS_CULLMODE, culls[r.Below(3)]);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, r.Below(3) == 0);
        // The comparison functions are numbered 1 (NEVER) to 8 (ALWAYS), hence the added 1; 0 is
        // not a valid function. The depth function below is picked the same way.
        d->SetRenderState(D3DRS_ALPHAFUNC, 1 + r.Below(8));
        d->SetRenderState(D3DRS_ALPHAREF, r.Below(256));
        d->SetRenderState(D3DRS_ZENABLE, r.Below(3) != 0);
        d->SetRenderState(D3DRS_ZWRITEENABLE, r.Below(3) != 0);
        d->SetRenderState(D3DRS_ZFUNC, 1 + r.Below(8));
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, r.Below(3) == 0);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // Three draws in four write all channels; the others take a mask from 1 to 15, so at least
        // one channel is still written.
        d->SetRenderState(D3DRS_COLORWRITEENABLE, r.Below(4) ? 0xF : 1 + r.Below(15));
        d->SetRenderState(D3DRS_SCISSORTESTENABLE, r.Below(4) == 0);
        const float k = scale_;
        // Left and top stay below 40 and right and bottom start at 40, before scaling, so the
        // rectangle is never empty. It may reach past the target: right goes up to 109 on a target
        // 97 wide. The values in braces are evaluated from left to right, so the numbers drawn
        // always land in the same fields.
        RECT scissor = {static_cast<LONG>(k * r.Below(40)), static_cast<LONG>(k * r.Below(40)),
                        static_cast<LONG>(k * (40 + r.Below(70))),
                        static_cast<LONG>(k * (40 + r.Below(60)))};
        d->SetScissorRect(&scissor);
    }

    // Rectangles as fans or as lists of two triangles, at fractional,
    // partly off-screen positions, with coordinates running either way.
    void RandomRectangles(SceneRandom& r) {
        const uint32_t count = 1 + r.Below(4);
        // Two triangles of a fan make exactly one rectangle, so a fan is possible only when there
        // is a single one. The generator is not advanced for larger counts.
        const bool fan = count == 1 && r.Below(2);
        // Decides for the whole draw whether 1/w is 1. Otherwise each rectangle gets its own
        // value, the same at its four corners, so coordinates still change linearly over it and no
        // perspective arises.
        const bool rhwOne = r.Below(2) != 0;
        const bool slopedDepth = r.Below(4) == 0;
        std::vector<ScreenVertex> v;
        const float k = scale_;
        for (uint32_t rect = 0; rect < count; ++rect) {
            float x0 = k * r.Range(-20, 90), y0 = k * r.Range(-20, 75);
            float x1 = x0 + k * r.Range(1, 60), y1 = y0 + k * r.Range(1, 50);
            if (r.Below(3) == 0) { // on pixel corners or centres, as previews and glyphs are
                // Pixel centres lie on whole coordinates in Direct3D 9, so a whole number puts the
                // edge on a centre and half less puts it on a pixel corner. A start of 12.7
                // becomes 12 or 11.5; from 11.5 a width of 3 covers pixels 12, 13 and 14. Edges
                // exactly on centres are where the fill rule decides which pixels belong to the
                // rectangle.
                x0 = static_cast<float>(static_cast<int>(x0)) - 0.5f * r.Below(2);
                y0 = static_cast<float>(static_cast<int>(y0)) - 0.5f * r.Below(2);
                x1 = x0 + static_cast<float>(1 + r.Below(static_cast<uint32_t>(k * 60)));
                y1 = y0 + static_cast<float>(1 + r.Below(static_cast<uint32_t>(k * 50)));
            }
            // The ranges reach below 0 and above 1, so the address modes have something to do.
            // They also overlap: u0 may already be larger than u1 before the swap mirrors the
            // picture.
            float u0 = r.Range(-1.5f, 1), u1 = r.Range(0, 2.5f);
            float v0 = r.Range(-1.5f, 1), v1 = r.Range(0, 2.5f);
            if (r.Below(2))
                std::swap(u0, u1);
            if (r.Below(4) == 0)
                std::swap(v0, v1);
            float rhw = rhwOne ? 1.0f : r.Range(0.25f, 4);
            // Depth 0 as previews draw it (every stored value passes less-or-equal).
            float zl = r.Below(4) == 0 ? 0.0f : r.Range(0, 1);
            // A slope from left to right gives the right edge a depth of its own; without it the
            // whole top edge has the depth of its left corner.
            float zr = slopedDepth ? r.Range(0, 1) : zl;
            // Depth that changes down the rectangle too (each half its own plane).
            const bool downward = r.Below(5) == 0;
            float zlb = downward ? r.Range(0, 1) : zl, zrb = downward ? r.Range(0, 1) : zr;
            DWORD color = r.Below(2) ? 0xFFFFFFFFu : r.Next();
            // The corners go round from the top left: a, b at the top right, c at the bottom
            // right, e at the bottom left.
            ScreenVertex a{x0, y0, zl, rhw, color, u0, v0};
            ScreenVertex b{x1, y0, zr, rhw, color, u1, v0};
            ScreenVertex c{x1, y1, zrb, rhw, color, u1, v1};
            ScreenVertex e{x0, y1, zlb, rhw, color, u0, v1};
            // All three orders split the rectangle along the diagonal from a to c: the fan gives
            // a-b-c and a-c-e, and so does the last list, while the glyph order gives e-a-c and
            // b-c-a. When the depths make the halves two different planes, the seam is therefore
            // in the same place.
            if (fan) {
                v = {a, b, c, e};
            } else if (r.Below(2)) {
                v.insert(v.end(), {e, a, c, b, c, a}); // as a font lays out its glyphs
            } else {
                v.insert(v.end(), {a, b, c, a, c, e});
            }
        }
        IDirect3DDevice9* d = device;
        d->SetFVF(kScreenFVF);
        // A list has six vertices for each rectangle, so four rectangles are 24 vertices and 8
        // triangles in a single draw.
        if (fan)
            EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v.data(), sizeof(ScreenVertex)),
                      D3D_OK);
        else
            EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3),
                                         v.data(), sizeof(ScreenVertex)),
                      D3D_OK);
    }

    // Draws one scene determined by the seed and returns the back buffer's pixels followed by
    // those of the texture target. An index past the back buffer's part in a failure message
    // therefore belongs to the texture.
    std::vector<DWORD> RenderScene(uint32_t seed) {
        SceneRandom r(seed);
        IDirect3DDevice9* d = device;
        d->SetRenderTarget(0, targetSurface_);
        // Only colour is cleared here, as the depth buffer is shared by both targets and is
        // cleared once, with the back buffer. Its random starting depth lets the depth functions
        // come out both ways, and draws into one target are tested against depth left by draws
        // into the other.
        d->Clear(0, nullptr, D3DCLEAR_TARGET, r.Next(), 1.0f, 0);
        d->SetRenderTarget(0, backBuffer_);
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, r.Next(), r.Range(0, 1), 0);
        EXPECT_EQ(d->BeginScene(), D3D_OK);
        for (int draw = 0; draw < 8; ++draw) {
            // The target is chosen before the states, because SetRenderTarget resets the viewport
            // and the scissor rectangle to the whole target; after RandomState it would undo the
            // scissor.
            d->SetRenderTarget(0, r.Below(3) ? backBuffer_ : targetSurface_);
            RandomState(r);
            RandomRectangles(r);
        }
        EXPECT_EQ(d->EndScene(), D3D_OK);
        d->SetRenderTarget(0, backBuffer_);
        std::vector<DWORD> pixels = ReadTarget(backBuffer_);
        std::vector<DWORD> texture = ReadTarget(targetSurface_);
        pixels.insert(pixels.end(), texture.begin(), texture.end());
        return pixels;
    }

    // Compares `scenes` random scenes drawn with and without the path.
    void CompareScenes(uint32_t scenes) {
        // Sums the draws that took the path, over all seeds, for the check at the end. With 300
        // scenes of 8 draws there are 2400, and more than 1200 must be counted. A pixel mismatch
        // returns from the function before that check.
        uint64_t taken = 0;
        for (uint32_t seed = 0; seed < scenes; ++seed) {
            rb::d3d9::soft::SetFastPathsEnabled(false);
            std::vector<DWORD> general = RenderScene(seed);
            rb::d3d9::soft::SetFastPathsEnabled(true);
            // The counter runs on across scenes, so only its growth during the fast rendering is
            // added.
            uint64_t before = rb::d3d9::soft::AxisAlignedDrawCount();
            std::vector<DWORD> fast = RenderScene(seed);
            taken += rb::d3d9::soft::AxisAlignedDrawCount() - before;
            // The sizes are compared first because the loop indexes both vectors by the length of
            // one.
            ASSERT_EQ(general.size(), fast.size());
            for (size_t i = 0; i < fast.size(); ++i)
                ASSERT_EQ(fast[i], general[i]) << "scene " << seed << " pixel " << i;
        }
        // Most draws must have taken the path, or the comparison shows nothing.
        EXPECT_GT(taken, scenes * 8u / 2u);
    }

    // Owned by the fixture and released in TearDown; random draws pick from all of it.
    std::vector<IDirect3DTexture9*> textures_;
    IDirect3DTexture9* target_ = nullptr;
    // Level 0 of target_, held as a separate reference because SetRenderTarget takes a surface.
    IDirect3DSurface9* targetSurface_ = nullptr;
    IDirect3DSurface9* backBuffer_ = nullptr;
};

// The seeds are simply 0 to 299, so a scene number in a failure can be drawn again alone by
// passing it to RenderScene.
TEST_F(AxisAligned, RectanglesGiveTheGeneralPathsBytes) {
    CompareScenes(300);
}

// Rectangles large enough to be shaded in bands of rows on worker threads
// (where the machine has more than one core) come out the same.
class LargeAxisAligned : public AxisAligned {
protected:
    // Both sides are 4 times the small target's (97 and 83), matching the scale, so rectangles
    // cover the same share of the target with 16 times the pixels.
    LargeAxisAligned() : AxisAligned(388, 332, 4.0f) {}
};

// Each scene has 16 times the pixels, so 40 of them already shade about twice as much as the 300
// small ones.
TEST_F(LargeAxisAligned, BandedRectanglesGiveTheGeneralPathsBytes) {
    CompareScenes(40);
}

// A picture over the whole target, blended twice over itself: every band
// must draw its rows and only its rows.
TEST_F(LargeAxisAligned, AFullTargetPictureGivesTheGeneralPathsBytes) {
    // Clears, draws both quads and reads the result back, setting the states it depends on itself,
    // so that the second call repeats the first exactly.
    auto draw = [&] {
        IDirect3DDevice9* d = device;
        d->SetRenderTarget(0, backBuffer_);
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF304050, 1.0f, 0);
        d->SetTexture(0, textures_[2]); // 256x256, minified and magnified in turn
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ZENABLE, TRUE);
        // Both quads lie at depth 0.5, so the second passes only because equal depths do; with a
        // strict less-than it would be rejected wherever the first had written depth.
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        // The quads' alpha is 0xC0, about three quarters, before the texture's alpha multiplies
        // it, so what lies beneath stays visible. A row shaded twice, or left out by every band,
        // would then change the blended result.
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetFVF(kScreenFVF);
        // Edges at -0.5 and at the size less 0.5 lie on pixel corners, so pixels 0 to 387 across
        // and 0 to 331 down are covered, each once.
        const float w = static_cast<float>(kWidth), h = static_cast<float>(kHeight);
        // At 0.75 the quad spans 192 texels each way and enlarges the texture about twice. At 1.5
        // it spans 384: barely enlarged over 388 columns but shrunk over 332 rows. There u wraps
        // past 1 while v clamps, so the lowest third of the rows repeats the texture's edge.
        for (float scale : {0.75f, 1.5f}) {
            const ScreenVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xC0FFE0D0, 0, 0},
                                          {w - 0.5f, -0.5f, 0.5f, 1, 0xC0FFE0D0, scale, 0},
                                          {w - 0.5f, h - 0.5f, 0.5f, 1, 0xC0FFE0D0, scale, scale},
                                          {-0.5f, h - 0.5f, 0.5f, 1, 0xC0FFE0D0, 0, scale}};
            EXPECT_EQ(d->BeginScene(), D3D_OK);
            EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)), D3D_OK);
            EXPECT_EQ(d->EndScene(), D3D_OK);
        }
        return ReadTarget(backBuffer_);
    };
    rb::d3d9::soft::SetFastPathsEnabled(false);
    std::vector<DWORD> general = draw();
    rb::d3d9::soft::SetFastPathsEnabled(true);
    uint64_t before = rb::d3d9::soft::AxisAlignedDrawCount();
    std::vector<DWORD> fast = draw();
    // One for each of the two scales: both quads must have taken the path, or equal bytes would
    // say nothing about it.
    EXPECT_EQ(rb::d3d9::soft::AxisAlignedDrawCount(), before + 2);
    ASSERT_EQ(general.size(), fast.size());
    for (size_t i = 0; i < fast.size(); ++i)
        ASSERT_EQ(fast[i], general[i]) << "pixel " << i;
}

// What the path leaves to the general one: a rectangle whose texture
// coordinates turn with it, one sheared in v, and one drawn in perspective
// (1/w varies). They come out as the general path draws them.
TEST_F(AxisAligned, NonSeparableDrawsFallBackToTheGeneralPath) {
    // Here u grows downwards and v to the right, so a column no longer has one u nor a row one v.
    const ScreenVertex turned[4] = {{10, 10, 0, 1, 0, 0, 0},
                                    {60, 10, 0, 1, 0, 0, 1},
                                    {60, 60, 0, 1, 0, 1, 1},
                                    {10, 60, 0, 1, 0, 1, 0}};
    // v gains 0.5 from the left edge to the right on every row, so it depends on x as well as y,
    // while u still depends on x alone.
    const ScreenVertex sheared[4] = {{10, 10, 0, 1, 0, 0, 0},
                                     {60, 10, 0, 1, 0, 1, 0.5f},
                                     {60, 60, 0, 1, 0, 1, 1.5f},
                                     {10, 60, 0, 1, 0, 0, 1}};
    // 1/w falls from 1 to 0.5 across the quad, so u is not linear in x: halfway, u/w is 0.25 and
    // 1/w is 0.75, which gives u = 1/3 and not 1/2.
    const ScreenVertex perspective[4] = {{10, 10, 0, 1, 0, 0, 0},
                                         {60, 10, 0, 0.5f, 0, 1, 0},
                                         {60, 60, 0, 0.5f, 0, 1, 1},
                                         {10, 60, 0, 1, 0, 0, 1}};
    // The vertices' colour is 0, which does not matter because both stage operations select the
    // texture alone.
    auto draw = [&](const ScreenVertex* quad) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
        device->SetTexture(0, textures_[0]);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetFVF(kScreenFVF);
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)),
                  D3D_OK);
        EXPECT_EQ(device->EndScene(), D3D_OK);
        device->SetTexture(0, nullptr);
        return ReadBackBuffer();
    };
    for (const ScreenVertex* quad : {turned, sheared, perspective}) {
        rb::d3d9::soft::SetFastPathsEnabled(false);
        std::vector<DWORD> general = draw(quad);
        rb::d3d9::soft::SetFastPathsEnabled(true);
        uint64_t before = rb::d3d9::soft::AxisAlignedDrawCount();
        EXPECT_EQ(draw(quad), general);
        // The bytes would match on either path, so it is the unchanged counter that shows the draw
        // was left to the general one.
        EXPECT_EQ(rb::d3d9::soft::AxisAlignedDrawCount(), before);
    }
}

// The same quads drawn again and again while what samples them changes:
// the address modes, the filter, the texture and its size. A quad's texel
// footprint is kept from draw to draw, so each of these must be part of
// what it is kept by; every draw gives the general path's bytes.
TEST_F(AxisAligned, QuadsDrawnAgainWithOtherSamplingGiveTheGeneralPathsBytes) {
    // One row of the table below: how the same two draws are sampled in one frame. The filter is
    // used for both enlarging and shrinking.
    struct Sampling {
        DWORD addressU, addressV, filter;
        int texture; // index into textures_ (other sizes and formats), or -1, -2:
                     // half as wide, half as high as the first
    };
    // Several neighbouring rows differ in one property only, so an entry kept under an incomplete
    // key would be picked up wrongly by the very next frame: first the filter changes, then the
    // texture's width, later v's mode alone and then u's alone. The last row repeats the first,
    // which asks for the original sampling again after all the others.
    const Sampling samplings[] = {
        {D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, 0},
        {D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTEXF_POINT, 0},
        {D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTEXF_POINT, -1},
        {D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTEXF_POINT, -2},
        {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, 0},
        {D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, 0},
        {D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, 0},
        {D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR, D3DTEXF_POINT, 0},
        {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTEXF_POINT, 0},
        {D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, 1},
        {D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, 7},
        {D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR, D3DTEXF_POINT, 2},
        {D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, 0},
    };
    // Draws one frame for each sampling and returns all of them one after another. The two
    // half-size textures are made anew from a fixed seed on every call, so the general and the
    // fast run sample the same texels from different texture objects.
    auto run = [&] {
        IDirect3DDevice9* d = device;
        SceneRandom r(3);
        IDirect3DTexture9* halves[2] = {MakeTexture(r, 20, 24, D3DFMT_A8R8G8B8),
                                        MakeTexture(r, 40, 12, D3DFMT_A8R8G8B8)};
        std::vector<DWORD> frames;
        for (const Sampling& s : samplings) {
            d->SetRenderTarget(0, backBuffer_);
            d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
            d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            d->SetRenderState(D3DRS_ZENABLE, FALSE);
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            d->SetSamplerState(0, D3DSAMP_ADDRESSU, s.addressU);
            d->SetSamplerState(0, D3DSAMP_ADDRESSV, s.addressV);
            d->SetSamplerState(0, D3DSAMP_MAGFILTER, s.filter);
            d->SetSamplerState(0, D3DSAMP_MINFILTER, s.filter);
            // Maps -1 to halves[0] and -2 to halves[1]; other values index the fixture's textures.
            d->SetTexture(0, s.texture < 0 ? halves[-1 - s.texture]
                                           : textures_[static_cast<size_t>(s.texture)]);
            d->SetFVF(kScreenFVF);
            EXPECT_EQ(d->BeginScene(), D3D_OK);
            // A magnified quad reaching past the texture's edges, and a line
            // of small ones (the glyphs of a strip).
            const ScreenVertex big[4] = {{3, 2, 0, 1, 0, -0.7f, -0.4f},
                                         {60.5f, 2, 0, 1, 0, 1.9f, -0.4f},
                                         {60.5f, 47.5f, 0, 1, 0, 1.9f, 1.6f},
                                         {3, 47.5f, 0, 1, 0, -0.7f, 1.6f}};
            // u runs from -0.7 to 1.9 and v from -0.4 to 1.6, so each address mode is used on both
            // sides of the texture, in both directions.
            EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, big, sizeof(ScreenVertex)), D3D_OK);
            ScreenVertex line[8 * 6];
            for (int g = 0; g < 8; ++g) {
                // Glyphs are 9 wide at steps of 10, starting on pixel corners: the first covers
                // columns 3 to 11, column 12 stays clear, and the next starts at 13. The last ends
                // at 81.5, inside the 97 columns. Each glyph shows 0.35 of the texture's width,
                // starting 0.1 further on than the one before.
                const float x = 2.5f + 10.0f * static_cast<float>(g), y = 55.5f, u = 0.1f * g;
                const ScreenVertex q[6] = {{x, y + 16, 0, 1, 0, u, 1.2f},
                                           {x, y, 0, 1, 0, u, -0.2f},
                                           {x + 9, y + 16, 0, 1, 0, u + 0.35f, 1.2f},
                                           {x + 9, y, 0, 1, 0, u + 0.35f, -0.2f},
                                           {x + 9, y + 16, 0, 1, 0, u + 0.35f, 1.2f},
                                           {x, y, 0, 1, 0, u, -0.2f}};
                // Glyph g takes the six vertices from 6 * g on, which fills the 48 vertices that
                // the 16 triangles need.
                std::memcpy(line + 6 * g, q, sizeof(q));
            }
            EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 16, line, sizeof(ScreenVertex)),
                      D3D_OK);
            EXPECT_EQ(d->EndScene(), D3D_OK);
            std::vector<DWORD> pixels = ReadTarget(backBuffer_);
            frames.insert(frames.end(), pixels.begin(), pixels.end());
        }
        d->SetTexture(0, nullptr);
        for (IDirect3DTexture9* t : halves)
            t->Release();
        return frames;
    };
    rb::d3d9::soft::SetFastPathsEnabled(false);
    std::vector<DWORD> general = run();
    rb::d3d9::soft::SetFastPathsEnabled(true);
    const uint64_t before = rb::d3d9::soft::AxisAlignedDrawCount();
    std::vector<DWORD> fast = run();
    // The count goes up by draw call and not by quad: each of the 13 samplings makes two calls,
    // the large fan and the list of eight glyphs, so 26 are expected.
    EXPECT_EQ(rb::d3d9::soft::AxisAlignedDrawCount(), before + 2 * std::size(samplings));
    ASSERT_EQ(general.size(), fast.size());
    // All frames have the same size, so dividing an index by it gives the row of the table and the
    // remainder gives the pixel within that frame.
    const size_t frameSize = general.size() / std::size(samplings);
    for (size_t i = 0; i < fast.size(); ++i)
        ASSERT_EQ(fast[i], general[i]) << "draw " << i / frameSize << " pixel " << i % frameSize;
}

// Previews drawn frame after frame, as the baker draws them, while their
// textures change between frames: not at all, in one texel (by a lock, a
// clear of one texel of a target, a draw into it, a colour fill, a copy
// into it), or wholly. Rows come
// back from the frame before only where their texels did not change; every
// frame gives the general path's bytes.
TEST_F(AxisAligned, PreviewsDrawnAgainGiveTheGeneralPathsBytesAsTheirTexturesChange) {
    // The kind of change goes by the frame number modulo 8, so 30 frames go through the whole
    // cycle at least three times. Remainders 7 and 0 change nothing, which leaves frames 7, 8 and
    // 9 with identical textures.
    constexpr int kFrames = 30;
    // Creates its own textures and generator on each call, so that the changes made during the
    // general run cannot show in the fast one.
    auto run = [&] {
        IDirect3DDevice9* d = device;
        SceneRandom r(5);
        IDirect3DTexture9* picture = MakeTexture(r, 24, 20, D3DFMT_A8R8G8B8);
        IDirect3DTexture9* map = nullptr;
        EXPECT_EQ(d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                   D3DPOOL_DEFAULT, &map, nullptr),
                  D3D_OK);
        IDirect3DSurface9* mapSurface = nullptr;
        map->GetSurfaceLevel(0, &mapSurface);
        d->SetRenderTarget(0, mapSurface);
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010, 1.0f, 0);
        std::vector<DWORD> frames;
        for (int frame = 0; frame < kFrames; ++frame) {
            // Some of the changes at the end of a frame leave the map bound as the target, so the
            // back buffer is bound again before the map is sampled. The stage operations and the
            // depth test they alter are set again for each preview.
            d->SetRenderTarget(0, backBuffer_);
            d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF001020, 1.0f, 0);
            d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
            d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
            d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
            d->SetFVF(kScreenFVF);
            // A rectangle showing the whole of one texture, with the three states that differ
            // between previews. Each texture is shown twice with different filtering and
            // operation, so one change has to reach two draws.
            struct Preview {
                IDirect3DTexture9* texture;
                float x0, y0, x1, y1;
                bool linear, modulate, depth;
            };
            // Magnified with depth 0 tested, minified point-sampled, modulated.
            const Preview previews[] = {{picture, 0, 0, 45.3f, 41.7f, true, false, true},
                                        {map, 50, 0, 61.5f, 11.5f, false, false, false},
                                        {map, 50, 20, 90.67f, 60.67f, true, true, true},
                                        {picture, -0.5f, 45.5f, 23.5f, 65.5f, false, true, false}};
            EXPECT_EQ(d->BeginScene(), D3D_OK);
            for (const Preview& p : previews) {
                d->SetTexture(0, p.texture);
                const DWORD filter = p.linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
                d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
                d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
                const DWORD op = p.modulate ? D3DTOP_MODULATE : D3DTOP_SELECTARG1;
                d->SetTextureStageState(0, D3DTSS_COLOROP, op);
                d->SetTextureStageState(0, D3DTSS_ALPHAOP, op);
                // With the test on, the quads' depth of 0 passes against the 1.0 just cleared; the
                // default function is less-or-equal.
                d->SetRenderState(D3DRS_ZENABLE, p.depth);
                const DWORD c = 0xFFC08040;
                const ScreenVertex quad[4] = {{p.x0, p.y0, 0, 1, c, 0, 0},
                                              {p.x1, p.y0, 0, 1, c, 1, 0},
                                              {p.x1, p.y1, 0, 1, c, 1, 1},
                                              {p.x0, p.y1, 0, 1, c, 0, 1}};
                EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)),
                          D3D_OK);
            }
            EXPECT_EQ(d->EndScene(), D3D_OK);
            // Read before the changes below, so that a frame shows the textures as its own draws
            // sampled them.
            std::vector<DWORD> pixels = ReadTarget(backBuffer_);
            frames.insert(frames.end(), pixels.begin(), pixels.end());

            // The textures' changes before the next frame.
            const LONG x = static_cast<LONG>(r.Below(16)), y = static_cast<LONG>(r.Below(16));
            switch (frame % 8) {
            case 1: { // one texel of the picture
                D3DLOCKED_RECT lr;
                RECT one = {x, y, x + 1, y + 1};
                // The lock is limited to one texel, so pBits points at that texel and only its
                // rectangle is marked as changed.
                EXPECT_EQ(picture->LockRect(0, &lr, &one, 0), D3D_OK);
                *static_cast<DWORD*>(lr.pBits) = r.Next();
                picture->UnlockRect(0);
                break;
            }
            case 2: { // the whole picture
                D3DLOCKED_RECT lr;
                EXPECT_EQ(picture->LockRect(0, &lr, nullptr, 0), D3D_OK);
                // The pitch is in bytes and the pointer steps in DWORDs, hence the division by 4.
                for (UINT row = 0; row < 20; ++row)
                    for (UINT col = 0; col < 24; ++col)
                        static_cast<DWORD*>(lr.pBits)[row * lr.Pitch / 4 + col] = r.Next();
                picture->UnlockRect(0);
                break;
            }
            case 3: { // one texel of the map, cleared
                d->SetRenderTarget(0, mapSurface);
                D3DRECT one = {x, y, x + 1, y + 1};
                d->Clear(1, &one, D3DCLEAR_TARGET, r.Next(), 1.0f, 0);
                break;
            }
            case 4: { // one texel of the map, drawn
                d->SetRenderTarget(0, mapSurface);
                d->SetTexture(0, nullptr);
                d->SetRenderState(D3DRS_ZENABLE, FALSE);
                // The second arguments were set to the diffuse colour at the start of the frame,
                // so selecting them writes the quad's colour without any texture.
                d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
                d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                const float fx = static_cast<float>(x), fy = static_cast<float>(y);
                const DWORD c = r.Next();
                // Half a pixel to each side of a whole coordinate encloses one pixel centre: for x
                // = 5 the quad runs from 4.5 to 5.5 and covers column 5 only.
                const ScreenVertex quad[4] = {{fx - 0.5f, fy - 0.5f, 0, 1, c, 0, 0},
                                              {fx + 0.5f, fy - 0.5f, 0, 1, c, 0, 0},
                                              {fx + 0.5f, fy + 0.5f, 0, 1, c, 0, 0},
                                              {fx - 0.5f, fy + 0.5f, 0, 1, c, 0, 0}};
                EXPECT_EQ(d->BeginScene(), D3D_OK);
                EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)),
                          D3D_OK);
                EXPECT_EQ(d->EndScene(), D3D_OK);
                break;
            }
            case 5: { // a few texels of the map, colour-filled
                // The right edge is held at the map's width: from x = 14 on, fewer than three
                // texels are filled, and at 15 just one.
                const RECT part = {x, y, std::min<LONG>(x + 3, 16), y + 1};
                EXPECT_EQ(d->ColorFill(mapSurface, &part, r.Next()), D3D_OK);
                break;
            }
            case 6: { // a row of the map, copied in from system memory
                // UpdateSurface copies from system memory into a default-pool surface of the same
                // format, so the source row is made as A8R8G8B8 like the map. It lands at column 0
                // of row y and replaces that row completely.
                IDirect3DSurface9* row = nullptr;
                EXPECT_EQ(d->CreateOffscreenPlainSurface(16, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                         &row, nullptr),
                          D3D_OK);
                D3DLOCKED_RECT lr;
                EXPECT_EQ(row->LockRect(&lr, nullptr, 0), D3D_OK);
                for (int i = 0; i < 16; ++i)
                    static_cast<DWORD*>(lr.pBits)[i] = r.Next();
                row->UnlockRect();
                const POINT at = {0, y};
                EXPECT_EQ(d->UpdateSurface(row, nullptr, mapSurface, &at), D3D_OK);
                row->Release();
                break;
            }
            default: // unchanged
                break;
            }
        }
        // The device holds references to what is bound, so the texture and the map's surface are
        // unbound before their own references are given up.
        d->SetTexture(0, nullptr);
        d->SetRenderTarget(0, backBuffer_);
        mapSurface->Release();
        map->Release();
        picture->Release();
        return frames;
    };
    rb::d3d9::soft::SetFastPathsEnabled(false);
    std::vector<DWORD> general = run();
    rb::d3d9::soft::SetFastPathsEnabled(true);
    // Taken after the general run, so that only rows reused during the fast run count towards the
    // check below.
    const uint64_t before = rb::d3d9::soft::AxisAlignedReusedRows();
    std::vector<DWORD> fast = run();
    // Rows must have come back, or the comparison shows nothing of the reuse.
    EXPECT_GT(rb::d3d9::soft::AxisAlignedReusedRows(), before + 100u);
    ASSERT_EQ(general.size(), fast.size());
    const size_t frameSize = general.size() / kFrames;
    for (size_t i = 0; i < fast.size(); ++i)
        ASSERT_EQ(fast[i], general[i]) << "frame " << i / frameSize << " pixel " << i % frameSize;
}

// Previews stacked on rows of their own, frame after frame over a back
// buffer and depth buffer cleared each frame, as the baker's overlay draws
// them: a row left as an earlier frame's draw wrote it is not written again,
// so everything that writes those rows in between (the clears, a blended
// quad over one preview, a copy into the back buffer, a lock) must show.
// Between frames: Present (the back buffer's storage swaps) or not, and the
// textures change: one static, one by a texel, one wholly.
TEST_F(AxisAligned, StackedPreviewsOverClearedBuffersGiveTheGeneralPathsBytes) {
    // Overwrites happen on every third frame, so 24 frames give eight of each, with undisturbed
    // frames between them.
    constexpr int kFrames = 24;
    struct Case {
        const char* name;
        bool present;     // Present between frames
        int overwrite;    // what else writes the previews' rows: 0 nothing,
                          // 1 a blended quad, 2 a copy, 3 a lock, 4 a colour fill
        DWORD clearFlags; // of the frame's clear
    };
    // The last two rows clear only one buffer. With depth alone cleared, colours outside the
    // previews stay from earlier frames. With the target alone cleared, the depth buffer still
    // holds the previews' own 0, and they are drawn again because equal depths pass.
    const Case cases[] = {
        {"presented", true, 0, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER},
        {"not presented", false, 0, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER},
        {"blended quad over a preview", true, 1, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER},
        {"copy into the back buffer", true, 2, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER},
        {"lock of the back buffer", false, 3, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER},
        {"colour fill", true, 4, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER},
        {"depth cleared only", true, 0, D3DCLEAR_ZBUFFER},
        {"target cleared only", false, 0, D3DCLEAR_TARGET},
    };
    for (const Case& cs : cases) {
        // Adds the case's name to each failure in this scope; the message below gives only the
        // frame and the pixel.
        SCOPED_TRACE(cs.name);
        auto run = [&] {
            IDirect3DDevice9* d = device;
            SceneRandom r(7);
            IDirect3DTexture9* picture = MakeTexture(r, 24, 20, D3DFMT_A8R8G8B8);
            IDirect3DTexture9* maps[2] = {};
            IDirect3DSurface9* mapSurfaces[2] = {};
            // The maps are 8x8 and 16x16 and start in one plain colour each. The surfaces are kept
            // because later clears need them as targets.
            for (int m = 0; m < 2; ++m) {
                EXPECT_EQ(d->CreateTexture(8 + 8 * m, 8 + 8 * m, 1, D3DUSAGE_RENDERTARGET,
                                           D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &maps[m], nullptr),
                          D3D_OK);
                maps[m]->GetSurfaceLevel(0, &mapSurfaces[m]);
                d->SetRenderTarget(0, mapSurfaces[m]);
                d->Clear(0, nullptr, D3DCLEAR_TARGET, r.Next(), 1.0f, 0);
            }
            // A plain-coloured source for StretchRect, in the back buffer's size and format. It is
            // filled once and only read afterwards.
            IDirect3DSurface9* spare = nullptr;
            EXPECT_EQ(d->CreateRenderTarget(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE,
                                            0, FALSE, &spare, nullptr),
                      D3D_OK);
            d->SetRenderTarget(0, spare);
            d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
            std::vector<DWORD> frames;
            // A third of the height, 27.67 pixels, so the previews meet between pixel rows: they
            // cover rows 0 to 27, 28 to 55 and 56 to 82. No row belongs to two of them.
            const float w = static_cast<float>(kHeight) / 3.0f;
            IDirect3DTexture9* previews[3] = {picture, maps[0], maps[1]};
            for (int frame = 0; frame < kFrames; ++frame) {
                d->SetRenderTarget(0, backBuffer_);
                d->Clear(0, nullptr, cs.clearFlags, 0xFF001020, 1.0f, 0);
                // States are set again on every frame because the blended quad below turns
                // blending on, the depth test off and the stage to the diffuse colour.
                d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
                d->SetRenderState(D3DRS_ZENABLE, TRUE);
                d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
                d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
                d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
                d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
                d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
                d->SetFVF(kScreenFVF);
                EXPECT_EQ(d->BeginScene(), D3D_OK);
                for (int i = 0; i < 3; ++i) {
                    d->SetTexture(0, previews[i]);
                    const float y0 = static_cast<float>(i) * w, y1 = y0 + w;
                    const ScreenVertex quad[4] = {{0, y0, 0, 1, 0, 0, 0},
                                                  {w, y0, 0, 1, 0, 1, 0},
                                                  {w, y1, 0, 1, 0, 1, 1},
                                                  {0, y1, 0, 1, 0, 0, 1}};
                    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)),
                              D3D_OK);
                }
                // Frames 1, 4, 7 and so on. The quad covers rows 59 to 67, inside the third
                // preview only, and columns 2 to 19. Its half-transparent yellow mixes with what
                // is beneath, so preview rows wrongly left unwritten would show through it. With
                // the depth test off it leaves the depth buffer as it was.
                if (cs.overwrite == 1 && frame % 3 == 1) {
                    d->SetTexture(0, nullptr);
                    d->SetRenderState(D3DRS_ZENABLE, FALSE);
                    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
                    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
                    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
                    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
                    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
                    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
                    const DWORD c = 0x80FFFF00;
                    const float y = 2.0f * w + 3.0f;
                    const ScreenVertex quad[4] = {{2, y, 0, 1, c, 0, 0},
                                                  {20, y, 0, 1, c, 0, 0},
                                                  {20, y + 9, 0, 1, c, 0, 0},
                                                  {2, y + 9, 0, 1, c, 0, 0}};
                    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)),
                              D3D_OK);
                }
                EXPECT_EQ(d->EndScene(), D3D_OK);
                // Copies 12x12 pixels unscaled over rows 5 to 16, which belong to the first
                // preview. It comes after the previews, so it shows in this frame's pixels and
                // must be gone from the next one's.
                if (cs.overwrite == 2 && frame % 3 == 2) {
                    const RECT from = {0, 0, 12, 12}, to = {3, 5, 15, 17};
                    EXPECT_EQ(d->StretchRect(spare, &from, backBuffer_, &to, D3DTEXF_NONE), D3D_OK);
                }
                // Fills rows 30 to 33, inside the second preview.
                if (cs.overwrite == 4 && frame % 3 == 0) {
                    const RECT part = {1, 30, 9, 34};
                    EXPECT_EQ(d->ColorFill(backBuffer_, &part, 0xFFFF0000), D3D_OK);
                }
                // Read before Present, while the back buffer still holds this frame's picture.
                std::vector<DWORD> pixels = ReadTarget(backBuffer_);
                frames.insert(frames.end(), pixels.begin(), pixels.end());
                if (cs.present) {
                    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
                }
                // The textures' changes before the next frame: one texel of
                // the first map, all of the second.
                const LONG x = static_cast<LONG>(r.Below(8)), y = static_cast<LONG>(r.Below(8));
                const D3DRECT one = {x, y, x + 1, y + 1};
                d->SetRenderTarget(0, mapSurfaces[0]);
                if (frame % 2 == 0)
                    d->Clear(1, &one, D3DCLEAR_TARGET, r.Next(), 1.0f, 0);
                d->SetRenderTarget(0, mapSurfaces[1]);
                // A whole clear on every frame in a random colour, so nothing kept from the second
                // map's earlier contents may come back.
                d->Clear(0, nullptr, D3DCLEAR_TARGET, r.Next(), 1.0f, 0);
                d->SetRenderTarget(0, backBuffer_);
                // Comes after the frame was read, so the pattern itself is not in the captured
                // pixels. What is compared is the next frame, where the clear and the previews
                // must replace it completely.
                if (cs.overwrite == 3 && frame % 3 == 0) {
                    // A lockable back buffer is needed for a lock: a copy
                    // into it stands in as the application's write.
                    IDirect3DSurface9* copy = nullptr;
                    EXPECT_EQ(d->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8,
                                                             D3DPOOL_SYSTEMMEM, &copy, nullptr),
                              D3D_OK);
                    D3DLOCKED_RECT lr;
                    EXPECT_EQ(copy->LockRect(&lr, nullptr, 0), D3D_OK);
                    // The pattern differs by row, column and frame. Its sum is at most 1843, so it
                    // stays within the colour bits and leaves the alpha at 0xFF.
                    for (UINT row = 0; row < kHeight; ++row)
                        for (UINT col = 0; col < kWidth; ++col)
                            static_cast<DWORD*>(lr.pBits)[row * lr.Pitch / 4 + col] =
                                0xFF000000u | (row * 7 + col * 13 + static_cast<UINT>(frame));
                    copy->UnlockRect();
                    // Nine columns over the full height, so the rows of all three previews are
                    // touched, though only in part.
                    const RECT part = {0, 0, 9, static_cast<LONG>(kHeight)};
                    const POINT at = {0, 0};
                    EXPECT_EQ(d->UpdateSurface(copy, &part, backBuffer_, &at), D3D_OK);
                    copy->Release();
                }
            }
            d->SetTexture(0, nullptr);
            spare->Release();
            for (int m = 0; m < 2; ++m) {
                mapSurfaces[m]->Release();
                maps[m]->Release();
            }
            picture->Release();
            return frames;
        };
        // Both runs are made within each case on the same device, the general one first, so the
        // fast run finds the buffers as the general one left them.
        rb::d3d9::soft::SetFastPathsEnabled(false);
        std::vector<DWORD> general = run();
        rb::d3d9::soft::SetFastPathsEnabled(true);
        std::vector<DWORD> fast = run();
        ASSERT_EQ(general.size(), fast.size());
        const size_t frameSize = general.size() / kFrames;
        for (size_t i = 0; i < fast.size(); ++i)
            ASSERT_EQ(fast[i], general[i])
                << "frame " << i / frameSize << " pixel " << i % frameSize;
    }
}

// Lines of glyph quads, as a font lays them out (two triangles each, left
// to right over the same rows): those that share their rows' footprint and
// colour are shaded as one strip. Lines with touching, overlapping and
// spaced glyphs, per-glyph colours and texture rows, blended and
// alpha-tested over earlier draws, give the general path's bytes.
TEST_F(AxisAligned, LinesOfGlyphsGiveTheGeneralPathsBytes) {
    // Renders four lines of text-like quads for one seed, each line a single draw with its own
    // random state. It is run once with the path and once without.
    auto scene = [&](uint32_t seed) {
        SceneRandom r(seed);
        IDirect3DDevice9* d = device;
        d->SetRenderTarget(0, backBuffer_);
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, r.Next(), r.Range(0, 1), 0);
        EXPECT_EQ(d->BeginScene(), D3D_OK);
        for (int line = 0; line < 4; ++line) {
            RandomState(r);
            // Applied after RandomState, since it replaces some of the states chosen there. The
            // other half of the lines keep the random ones, including scissoring and unusual alpha
            // or depth functions.
            if (r.Below(2)) { // text as the overlay draws it
                d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
                d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
                d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
                d->SetRenderState(D3DRS_ALPHAREF, 8);
                d->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
            }
            const uint32_t glyphs = 2 + r.Below(10);
            const float height = static_cast<float>(4 + r.Below(14));
            // Puts the top of the line on pixel centres or on pixel corners, like the snapped
            // rectangles in RandomRectangles. A line starting near 69 may run off the bottom of
            // the 83 rows.
            const float y = static_cast<float>(r.Below(70)) - 0.5f * r.Below(2);
            const float v0 = r.Range(0, 0.5f), v1 = v0 + r.Range(0.05f, 0.5f);
            const DWORD lineColor = r.Below(2) ? 0xFFFFFF00u : r.Next();
            // Some lines run off the target's right edge.
            float x = static_cast<float>(r.Below(4) == 0 ? 60 + r.Below(30) : r.Below(20)) - 0.5f;
            std::vector<ScreenVertex> v;
            // Builds the line from left to right. The step to the next glyph is its width plus -1
            // to 2, so neighbours overlap by one pixel, touch, or leave a gap of one or two.
            for (uint32_t g = 0; g < glyphs; ++g) {
                const float w = static_cast<float>(1 + r.Below(9));
                const float u0 = r.Range(0, 0.9f), u1 = u0 + r.Range(0.01f, 0.1f);
                // About one glyph in six takes a random colour, which breaks the line's run of
                // equal colours somewhere in its middle.
                const DWORD c = r.Below(6) == 0 ? r.Next() : lineColor;
                // Another row of the atlas now and then, or a glyph a little lower.
                const float gv0 = r.Below(8) == 0 ? v0 + 0.25f : v0;
                // The whole glyph moves down by one pixel, so its rows no longer line up with its
                // neighbours'. A changed gv0 may even pass v1: with v0 at 0.1 and v1 at 0.2 it
                // becomes 0.35, and the glyph is sampled upside down.
                const float gy = r.Below(10) == 0 ? y + 1.0f : y;
                // Bottom left, top left, bottom right, then top right, bottom right, top left: the
                // same order as the glyph layout in RandomRectangles, clockwise on screen.
                v.insert(v.end(), {{x, gy + height, 0.25f, 1, c, u0, v1},
                                   {x, gy, 0.25f, 1, c, u0, gv0},
                                   {x + w, gy + height, 0.25f, 1, c, u1, v1},
                                   {x + w, gy, 0.25f, 1, c, u1, gv0},
                                   {x + w, gy + height, 0.25f, 1, c, u1, v1},
                                   {x, gy, 0.25f, 1, c, u0, gv0}});
                // Spaced, touching or overlapping the next glyph.
                x += w + static_cast<float>(r.Below(4)) - 1.0f;
            }
            d->SetFVF(kScreenFVF);
            EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3),
                                         v.data(), sizeof(ScreenVertex)),
                      D3D_OK);
        }
        EXPECT_EQ(d->EndScene(), D3D_OK);
        return ReadTarget(backBuffer_);
    };
    // Counts the lines that took the path. There are 120 scenes of 4 draws, 480 in all, and more
    // than 240 must have been taken for the comparison to mean something.
    uint64_t taken = 0;
    for (uint32_t seed = 0; seed < 120; ++seed) {
        rb::d3d9::soft::SetFastPathsEnabled(false);
        std::vector<DWORD> general = scene(seed);
        rb::d3d9::soft::SetFastPathsEnabled(true);
        const uint64_t before = rb::d3d9::soft::AxisAlignedDrawCount();
        std::vector<DWORD> fast = scene(seed);
        taken += rb::d3d9::soft::AxisAlignedDrawCount() - before;
        // Checked before the loop, which reads both vectors up to the length of the fast one.
        ASSERT_EQ(general.size(), fast.size());
        for (size_t i = 0; i < fast.size(); ++i)
            ASSERT_EQ(fast[i], general[i]) << "scene " << seed << " pixel " << i;
    }
    EXPECT_GT(taken, 120u * 4u / 2u);
}

} // namespace
} // namespace d3d9_test
