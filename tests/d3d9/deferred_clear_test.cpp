// Clears left pending in a surface's storage give the bytes of clears
// written at once, whatever looks at the surface or writes it next: one
// operation after a clear that is left pending on the back buffer, its
// depth buffer, a render-target texture and a plain surface, then every
// byte of every surface, with the content record followed and with the
// switch off. Opaque rectangles drop what they cover of the pending texels;
// random rectangles at sub-pixel positions check that they drop exactly
// what they draw.

#include "platform/d3d9/content_record.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/formats.h"
#include "platform/d3d9/resources.h"
#include "platform/d3d9/screens.h"

#include "device_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace d3d9_test {
namespace {

using rb::d3d9::PendingFill;

// ---------------------------------------------------------------------------
// Dropping rectangles from a pending fill
// ---------------------------------------------------------------------------

// The texels of a W x H storage that the fill's rectangles hold.
std::vector<bool> PendingTexels(const PendingFill& fill, LONG w, LONG h) {
    // The loops below write without a bounds check, so the fill's rectangles must lie inside the w
    // x h storage. A texel held by two rectangles is simply set twice, so an overlap doesn't show
    // in the result.
    std::vector<bool> texels(static_cast<size_t>(w * h), false);
    for (const RECT& r : fill.Rects())
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x)
                texels[static_cast<size_t>(y * w + x)] = true;
    return texels;
}

// A table of booleans, one per texel, serves as the model: each drop is applied both to the fill
// and to the table, and the two must agree after every step. The seed names a failing sequence,
// which can be run again as it was.
TEST(PendingFillDrop, LeavesExactlyTheTexelsOutsideWhatIsDropped) {
    constexpr LONG W = 23, H = 17;
    const uint8_t texel[4] = {1, 2, 3, 4};
    for (uint32_t seed = 0; seed < 200; ++seed) {
        std::mt19937 rng(seed);
        // With margin 3 the left edge is rng() % 29 - 3, so -3 to 25, and the width is 0 to 22, so
        // empty rectangles occur. The cast to LONG comes before the margin is taken off, since the
        // generator's values are unsigned and could not go below zero.
        auto rect = [&](LONG margin) {
            RECT r;
            r.left = static_cast<LONG>(rng() % (W + 2 * margin)) - margin;
            r.right = r.left + static_cast<LONG>(rng() % W);
            r.top = static_cast<LONG>(rng() % (H + 2 * margin)) - margin;
            r.bottom = r.top + static_cast<LONG>(rng() % H);
            return r;
        };
        PendingFill fill;
        std::vector<RECT> added;
        // The count, 1 to 3, is drawn once in the loop's initializer; drawing it in the condition
        // would change the limit at every turn.
        for (uint32_t i = 0, n = 1 + rng() % 3; i < n; ++i) {
            // With margin 0 the left and top edges start inside the storage, so only the right and
            // bottom can pass its end: left 20 and width 10 give 30, cut to 23.
            RECT r = rect(0);
            r.right = std::min(r.right, W);
            r.bottom = std::min(r.bottom, H);
            // Empty rectangles are kept out of the fill here, so an empty one found after a drop
            // can only come from Drop. All of them may be left out, and then the fill starts with
            // nothing to hold.
            if (r.left < r.right && r.top < r.bottom)
                added.push_back(r);
        }
        fill.Add(added, texel, 4);
        // The model starts from what the fill reports after Add, not from `added`, so the steps
        // below judge Drop alone.
        std::vector<bool> model = PendingTexels(fill, W, H);
        // The six drops act on the same fill, so later ones cut the pieces that earlier ones left
        // behind.
        for (int step = 0; step < 6; ++step) {
            // Drops reach past the storage and may be empty.
            const RECT drop = rect(3);
            fill.Drop(drop);
            // The model clips the drop to the storage, while Drop gets it unclipped. An empty drop
            // runs no turn of these loops, so the fill must then keep every texel it had.
            for (LONG y = std::max<LONG>(drop.top, 0); y < std::min(drop.bottom, H); ++y)
                for (LONG x = std::max<LONG>(drop.left, 0); x < std::min(drop.right, W); ++x)
                    model[static_cast<size_t>(y * W + x)] = false;
            for (const RECT& r : fill.Rects())
                ASSERT_TRUE(r.left < r.right && r.top < r.bottom)
                    << "seed " << seed << ": an empty rectangle is kept";
            // The comparison is by texel, not by rectangle: Drop may split the remainder in
            // whatever way it likes as long as the same texels stay covered.
            ASSERT_EQ(PendingTexels(fill, W, H), model) << "seed " << seed << " step " << step;
        }
        // Dropping must not disturb the value that the remaining rectangles stand for. Once no
        // rectangle is left, the value no longer matters.
        EXPECT_TRUE(fill.Holds(texel, 4) || fill.Empty());
    }
}

// ---------------------------------------------------------------------------
// Devices
// ---------------------------------------------------------------------------

HWND const kWindow = reinterpret_cast<HWND>(0x2000);
// Grows with each call of Present below. Observe empties it before each run and TearDown after
// each test, so an operation that appends it to `seen` hands over the frames of its own run only.
std::vector<std::vector<uint8_t>> g_presented; // each frame's pixels, as handed over

// kWindow is a made-up handle value, so this function and the next two answer for it in place of
// the window system.
bool IsActive(HWND window) {
    return window == kWindow;
}
// Reports the same 64 x 48 as kW and kH. For another handle the outputs are left untouched.
bool ClientSize(HWND window, UINT* width, UINT* height) {
    if (window != kWindow)
        return false;
    *width = 64;
    *height = 48;
    return true;
}
// Copies the frame row by row without the padding: at 64 pixels a row gives 256 bytes whatever the
// pitch, and 48 rows give 12288. The copy keeps a recorded frame apart from what is later written
// to the caller's pixels.
bool Present(HWND, const uint32_t* pixels, UINT width, UINT height, UINT pitch) {
    std::vector<uint8_t> frame;
    const auto* bytes = reinterpret_cast<const uint8_t*>(pixels);
    for (UINT y = 0; y < height; ++y)
        frame.insert(frame.end(), bytes + static_cast<size_t>(y) * pitch,
                     bytes + static_cast<size_t>(y) * pitch + width * 4u);
    g_presented.push_back(std::move(frame));
    return true;
}
// Has static lifetime because SetUp hands over its address, which stays registered until TearDown
// puts null in its place.
const rb::d3d9::WindowQueries kQueries = {&IsActive, &ClientSize, &Present};

// The size of a World unless a test gives another. The operations below write many coordinates as
// plain numbers that assume 64 x 48, so changing these means going through them too.
constexpr UINT kW = 64, kH = 48;

// One set of formats and swap effect; the whole group of parameterized tests runs once for each
// set listed at the end.
struct Config {
    const char* name;
    D3DFORMAT color;   // back buffer and plain surface
    D3DFORMAT depth;   // automatic depth-stencil surface and the others
    D3DFORMAT texture; // the render-target texture
    D3DSWAPEFFECT swap;
};

// The member order is dictated by kFVF: four floats of position, the diffuse colour, then one pair
// of texture coordinates, 28 bytes in all. Draw passes sizeof(Vertex) as the stride, so a member
// added here without a matching flag would break the layout.
struct Vertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};
// XYZRHW positions are already in screen space and pass through no transform, which lets the tests
// put edges at exact fractions of a pixel.
constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// The states a test draw sets; the defaults draw an opaque rectangle that
// writes depth 0 and passes every depth test.
struct DrawStates {
    bool blend = false;
    bool alphaTest = false;
    // One bit per channel: red 1, green 2, blue 4, alpha 8. The default 0xF writes all four; the
    // 0x5 used by one case writes red and blue and must keep the cleared green and alpha.
    DWORD writeMask = 0xF;
    DWORD zenable = D3DZB_TRUE;
    bool zwrite = true;
    DWORD zfunc = D3DCMP_LESSEQUAL;
    // Quad lists its corners clockwise, so culling counter-clockwise faces keeps it and D3DCULL_CW
    // removes it.
    DWORD cull = D3DCULL_CCW;
    bool stencil = false;
    bool scissor = false;
    // Handed to the device by every draw but effective only when `scissor` is set. The usual test
    // rectangle starts at row 2, so this one, starting at row 3, takes away just its first row.
    RECT scissorRect = {5, 3, 40, 30};
    IDirect3DBaseTexture9* texture = nullptr; // sampled instead of the diffuse colour
};

// A device with the surfaces the tests act on. The order is Create, then Prelude where a test
// wants pending clears, then the operation, then Snapshot. The members are public because the
// operations call the device and pass the surfaces themselves.
class World {
public:
    // Only stores the settings. The device is made in Create, because the ASSERT macros return
    // from the function they stand in, which a constructor doesn't allow.
    explicit World(const Config& config, UINT width = kW, UINT height = kH)
        : config_(config), width_(width), height_(height) {}
    // Also cleans up after a Create that stopped halfway: Release skips the pointers that are
    // still null.
    ~World() { Release(); }

    void Create() {
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        params_ =
            d3d9_test::WindowedParameters(width_, height_, config_.color, config_.depth, kWindow,
                                          config_.swap, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
        // CreateDevice may write the values it settled on into the structure it gets, so it is
        // given a copy and params_ stays as asked for, ready for Reset.
        D3DPRESENT_PARAMETERS p = params_;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_REF, kWindow,
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device_),
                  D3D_OK);
        // Lives in system memory and so survives a Reset; that is why it is made here and not in
        // CreateDefaultPool. Size and format equal the back buffer's, as GetRenderTargetData
        // requires.
        ASSERT_EQ(device_->CreateOffscreenPlainSurface(width_, height_, config_.color,
                                                       D3DPOOL_SYSTEMMEM, &system_, nullptr),
                  D3D_OK);
        // Something other than zeros and the clear values to copy in.
        D3DLOCKED_RECT lr;
        ASSERT_EQ(system_->LockRect(&lr, nullptr, 0), D3D_OK);
        // Runs over the whole pitch, so the row padding gets known bytes as well, which Snapshot
        // also compares. Values wrap at 256: x = 10, y = 2 gives 96, and x = 40, y = 0 gives 280,
        // stored as 24.
        for (UINT y = 0; y < height_; ++y)
            for (INT x = 0; x < lr.Pitch; ++x)
                static_cast<uint8_t*>(lr.pBits)[y * lr.Pitch + x] =
                    static_cast<uint8_t>(x * 7 + y * 13);
        system_->UnlockRect();
        ASSERT_NO_FATAL_FAILURE(CreateDefaultPool());
    }

    // Makes or fetches everything that must be gone before a Reset. It overwrites the pointers
    // without releasing them, so on a second call ReleaseDefaultPool has to come first.
    void CreateDefaultPool() {
        ASSERT_EQ(device_->CreateRenderTarget(width_, height_, config_.color, D3DMULTISAMPLE_NONE,
                                              0, TRUE, &target_, nullptr),
                  D3D_OK);
        ASSERT_EQ(device_->CreateTexture(width_, height_, 1, D3DUSAGE_RENDERTARGET, config_.texture,
                                         D3DPOOL_DEFAULT, &texture_, nullptr),
                  D3D_OK);
        // The level is a reference of its own beside texture_, and both have to be released.
        ASSERT_EQ(texture_->GetSurfaceLevel(0, &level_), D3D_OK);
        ASSERT_EQ(device_->CreateOffscreenPlainSurface(width_, height_, config_.color,
                                                       D3DPOOL_DEFAULT, &plain_, nullptr),
                  D3D_OK);
        ASSERT_EQ(device_->CreateDepthStencilSurface(width_, height_, config_.depth,
                                                     D3DMULTISAMPLE_NONE, 0, FALSE, &depth_,
                                                     nullptr),
                  D3D_OK);
        // 32 x 24 at the default size, a quarter of the render target's area, for the draw that
        // reaches past its depth buffer.
        ASSERT_EQ(device_->CreateDepthStencilSurface(width_ / 2, height_ / 2, config_.depth,
                                                     D3DMULTISAMPLE_NONE, 0, FALSE, &smallDepth_,
                                                     nullptr),
                  D3D_OK);
        // Returns whichever depth-stencil surface is bound at the moment. That is the automatic
        // one only right after the device is created or reset, before a test binds another.
        ASSERT_EQ(device_->GetDepthStencilSurface(&autoDepth_), D3D_OK);
        ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer_), D3D_OK);
    }

    void ReleaseDefaultPool() {
        // The pointers are viewed as IUnknown so that one loop can release them all, and each is
        // set to null, so a second call does nothing. system_ is left out because it outlives a
        // Reset.
        for (IUnknown** o :
             {reinterpret_cast<IUnknown**>(&target_), reinterpret_cast<IUnknown**>(&level_),
              reinterpret_cast<IUnknown**>(&texture_), reinterpret_cast<IUnknown**>(&plain_),
              reinterpret_cast<IUnknown**>(&depth_), reinterpret_cast<IUnknown**>(&smallDepth_),
              reinterpret_cast<IUnknown**>(&autoDepth_),
              reinterpret_cast<IUnknown**>(&backBuffer_)})
            if (*o) {
                (*o)->Release();
                *o = nullptr;
            }
    }

    void Release() {
        ReleaseDefaultPool();
        if (system_)
            system_->Release();
        system_ = nullptr;
        if (device_) {
            // The count reaches zero only if every reference taken from the device was given back,
            // so an operation that fetches a surface and forgets to release it fails here.
            EXPECT_EQ(device_->Release(), 0u) << "objects leaked";
        }
        device_ = nullptr;
        if (d3d_)
            d3d_->Release();
        d3d_ = nullptr;
    }

    // An opaque quad of `color` over (x0, y0)-(x1, y1) at depth z, always
    // passing, so that the surfaces hold something the clear must replace.
    void Scribble(float x0, float y0, float x1, float y1, float z, DWORD color) {
        DrawStates s;
        // The prelude clears depth to 0.25 and then scribbles at 0.75, which the default LESSEQUAL
        // would reject. With ALWAYS both the colour and the depth are written.
        s.zfunc = D3DCMP_ALWAYS;
        Draw(Quad(x0, y0, x1, y1, z, color), D3DPT_TRIANGLEFAN, 2, s);
    }

    // What every case starts from: each surface drawn on, then cleared
    // (the back buffer and its depth buffer, the render-target texture and
    // the plain surface), so that the clears have texels to write that hold
    // something else.
    void Prelude() {
        IDirect3DDevice9* d = device_;
        // Only the colour target changes; the automatic depth buffer stays bound. Scribbling on
        // the texture therefore writes depth there too, which the clear of the back buffer then
        // replaces.
        d->SetRenderTarget(0, level_);
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
        Scribble(6.5f, 4.25f, 50.75f, 40.0f, 0.75f, 0x80C01020);
        d->SetRenderTarget(0, backBuffer_);
        // Depth 0.25 and stencil 3 differ from the 1.0 and 5 of the last clear, so a final clear
        // that got lost would show in each part of the depth buffer.
        d->Clear(0, nullptr, ClearAll(), 0xFF336699, 0.25f, 3);
        Scribble(10.5f, 6.25f, 50.75f, 40.0f, 0.75f, 0x80C01020);
        d->ColorFill(plain_, nullptr, 0xFF336699);
        RECT part = {4, 4, 30, 20};
        d->ColorFill(plain_, &part, 0xFF00FF00);
        // The clears left pending.
        d->SetRenderTarget(0, level_);
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x40102030, 1.0f, 0);
        // The back buffer stays bound from here on, and the operations rely on finding it as the
        // render target with the automatic depth buffer beside it.
        d->SetRenderTarget(0, backBuffer_);
        d->Clear(0, nullptr, ClearAll(), 0x00102030, 1.0f, 5);
        d->ColorFill(plain_, nullptr, 0xFF0000FF);
    }

    // Whether the clears of the prelude are pending (with the record followed).
    bool ClearsPending() {
        // Asked before anything reads the surfaces, since a read may need the clears written. All
        // four must be pending, or a case would run without testing what it is meant to.
        return Surface(backBuffer_)->HasPending() && Surface(autoDepth_)->HasPending() &&
               Surface(level_)->HasPending() && Surface(plain_)->HasPending();
    }

    static Vertex V(float x, float y, float z, DWORD color, float u = 0, float v = 0) {
        return {x, y, z, 1.0f, color, u, v};
    }
    // Clockwise on screen from the top-left corner.
    static std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, float z, DWORD color) {
        // The fan splits this into corners 0-1-2 and 0-2-3. The texture coordinates run from 0 to
        // 1 across the quad, so a bound texture is stretched over the whole of it.
        return {V(x0, y0, z, color, 0, 0), V(x1, y0, z, color, 1, 0), V(x1, y1, z, color, 1, 1),
                V(x0, y1, z, color, 0, 1)};
    }

    // Sets every state the tests vary on each call, so a draw doesn't depend on the one before it.
    // The vertex count must fit the type: two triangles take four vertices as a fan or strip and
    // six as a list.
    void Draw(const std::vector<Vertex>& v, D3DPRIMITIVETYPE type, UINT count,
              const DrawStates& s) {
        IDirect3DDevice9* d = device_;
        d->SetFVF(kFVF);
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        // Colour and alpha both come from this single source, unmodulated. With a texture bound
        // the vertex colour has no effect, and its alpha doesn't reach the alpha test or the
        // blending.
        const DWORD arg = s.texture ? D3DTA_TEXTURE : D3DTA_DIFFUSE;
        d->SetTexture(0, s.texture);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, arg);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, arg);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, s.blend);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, s.alphaTest);
        d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        // With GREATEREQUAL, a pixel passes from alpha 0x90 up. The colour of DrawCase has alpha
        // 0x60, so its alpha-tested rectangle draws nothing and the cleared texels must survive;
        // the glyph quads have 0xA0 and pass.
        d->SetRenderState(D3DRS_ALPHAREF, 0x90);
        d->SetRenderState(D3DRS_COLORWRITEENABLE, s.writeMask);
        d->SetRenderState(D3DRS_ZENABLE, s.zenable);
        d->SetRenderState(D3DRS_ZWRITEENABLE, s.zwrite);
        d->SetRenderState(D3DRS_ZFUNC, s.zfunc);
        d->SetRenderState(D3DRS_CULLMODE, s.cull);
        d->SetRenderState(D3DRS_STENCILENABLE, s.stencil);
        // Passes where the stored stencil is 0 and then raises it by one. The prelude leaves 5
        // there, so after it the stencil test rejects every pixel and the pending clear must come
        // through unchanged.
        d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        d->SetRenderState(D3DRS_STENCILREF, 0);
        d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
        d->SetRenderState(D3DRS_SCISSORTESTENABLE, s.scissor);
        d->SetScissorRect(&s.scissorRect);
        d->BeginScene();
        d->DrawPrimitiveUP(type, count, v.data(), sizeof(Vertex));
        d->EndScene();
        // The next Draw sets these again by itself. They are switched off for what comes between
        // draws, such as the clears of the random test, which should not meet a leftover scissor
        // rectangle.
        d->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        // Unbinds the texture, so that its level can become the render target, or the texture be
        // released for a Reset, while no stage refers to it.
        d->SetTexture(0, nullptr);
    }

    // Every surface's texels (and the padding of their rows), and where
    // each surface ends.
    std::vector<uint8_t> Snapshot(std::vector<std::pair<std::string, size_t>>* names) {
        std::vector<uint8_t> bytes;
        // The order fixes where each surface lies in the result. The system surface is included
        // because GetRenderTargetData writes to it.
        std::pair<const char*, IDirect3DSurface9*> surfaces[] = {
            {"back buffer", backBuffer_},
            {"automatic depth-stencil", autoDepth_},
            {"render target", target_},
            {"render-target texture", level_},
            {"plain surface", plain_},
            {"depth-stencil surface", depth_},
            {"small depth-stencil", smallDepth_},
            {"system surface", system_}};
        for (auto [name, s] : surfaces) {
            // A surface is null if its creation failed or it was released; it then adds neither
            // bytes nor a name.
            if (!s)
                continue;
            // Reads through the implementation's own rows rather than LockRect, since depth
            // formats such as D24S8 and a render-target texture in the default pool can't be
            // locked.
            rb::d3d9::Surface* surface = Surface(s);
            for (UINT y = 0; y < surface->Height(); ++y)
                bytes.insert(bytes.end(), surface->Row(y), surface->Row(y) + surface->Pitch());
            // Stores the offset at which the surface ends. If the back buffer has 48 rows of 256
            // bytes it ends at 12288, and a depth buffer with rows of 128 bytes then ends at
            // 18432; a difference at byte 13000 belongs to the depth buffer.
            if (names)
                names->push_back({name, bytes.size()});
        }
        return bytes;
    }

    // The stencil flag is added only when the format has stencil bits, because Clear refuses it
    // for a depth buffer without them, and nothing would be cleared at all.
    DWORD ClearAll() const {
        return D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (HasStencil() ? D3DCLEAR_STENCIL : 0);
    }
    // D24S8 is the one format with stencil among the configurations below; another one added there
    // has to be named here as well.
    bool HasStencil() const { return config_.depth == D3DFMT_D24S8; }
    bool LockableDepth() const {
        return config_.depth == D3DFMT_D16_LOCKABLE || config_.depth == D3DFMT_D32F_LOCKABLE;
    }
    // Inside this class the name Surface means this function, so the type has to be written out as
    // rb::d3d9::Surface.
    static rb::d3d9::Surface* Surface(IDirect3DSurface9* s) { return rb::d3d9::AsSurface(s); }

    // The bytes of a surface's rectangle through a lock with `flags`.
    std::vector<uint8_t> ReadLocked(IDirect3DSurface9* s, const RECT* rect, DWORD flags) {
        std::vector<uint8_t> out;
        D3DLOCKED_RECT lr;
        // A refused lock gives an empty result. If it is refused in only one of the two runs, the
        // sizes of `seen` differ and ExpectSameBytes reports it.
        if (s->LockRect(&lr, rect, flags) != D3D_OK)
            return out;
        D3DSURFACE_DESC desc;
        s->GetDesc(&desc);
        const RECT r =
            rect ? *rect
                 : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
        // Counts the texels of the rectangle only, without padding: 17 texels of 4 bytes give 68
        // bytes a row.
        const size_t rowBytes =
            static_cast<size_t>(r.right - r.left) * rb::d3d9::GetFormatInfo(desc.Format).bytes;
        for (LONG y = 0; y < r.bottom - r.top; ++y) {
            // pBits already points at the rectangle's top-left texel, so rows count from 0 and not
            // from r.top.
            const uint8_t* row = static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch;
            out.insert(out.end(), row, row + rowBytes);
        }
        s->UnlockRect();
        return out;
    }

    Config config_;
    UINT width_, height_;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    // The parameters as first requested; Create and the Reset case each pass a copy.
    D3DPRESENT_PARAMETERS params_{};
    // Each pointer from here to system_ owns one reference, and null means that nothing is held.
    IDirect3DSurface9* backBuffer_ = nullptr;
    IDirect3DSurface9* autoDepth_ = nullptr;
    IDirect3DSurface9* target_ = nullptr;
    IDirect3DTexture9* texture_ = nullptr;
    IDirect3DSurface9* level_ = nullptr;
    IDirect3DSurface9* plain_ = nullptr;
    IDirect3DSurface9* depth_ = nullptr;
    IDirect3DSurface9* smallDepth_ = nullptr;
    IDirect3DSurface9* system_ = nullptr;
};

// One operation after the prelude; what it saw of the surfaces goes to `seen`.
struct Operation {
    const char* what;
    // Called once with the record followed and once without, on a new World each time. It must do
    // the same thing both times, so it may keep no state between calls.
    std::function<void(World&, std::vector<uint8_t>& seen)> run;
};

void Append(std::vector<uint8_t>& seen, const std::vector<uint8_t>& more) {
    seen.insert(seen.end(), more.begin(), more.end());
}

// A draw with the defaults but one change.
template <typename Change>
Operation DrawCase(const char* what, Change change, float x0 = 8.5f, float y0 = 2.0f,
                   float x1 = 33.25f, float y1 = 29.5f, float z = 0.0f) {
    // Captures by value, since the lambda outlives the arguments of DrawCase. `change` gets the
    // World when the case runs, because the texture it may want doesn't exist earlier. Pixel
    // centres lie at whole coordinates, so the default rectangle, 8.5 to 33.25 by 2 to 29.5,
    // covers columns 9 to 33 and rows 2 to 29. At depth 0 it passes against the cleared 1.0.
    return {what, [=](World& w, std::vector<uint8_t>&) {
                DrawStates s;
                change(s, w);
                w.Draw(World::Quad(x0, y0, x1, y1, z, 0x60E0A050), D3DPT_TRIANGLEFAN, 2, s);
            }};
}

// Each entry starts on a fresh World just after Prelude, so entries don't affect each other and
// their order has no meaning. An ASSERT inside an entry leaves only that lambda; Observe notices
// the failure and stops the run.
std::vector<Operation> Operations() {
    auto none = [](DrawStates&, World&) {};
    std::vector<Operation> ops = {
        {"nothing but the read-back", [](World&, std::vector<uint8_t>&) {}},
        // Locks.
        {"a read-only lock of the back buffer",
         [](World& w, std::vector<uint8_t>& seen) {
             Append(seen, w.ReadLocked(w.backBuffer_, nullptr, D3DLOCK_READONLY));
         }},
        {"a lock of a rectangle, read and then written",
         [](World& w, std::vector<uint8_t>& seen) {
             // Rows 0, 2, up to 38 of the 39 locked ones are touched, 8 bytes in each: 20 rows,
             // 160 bytes seen. The skipped rows and the rest of each touched row must still show
             // the clear.
             RECT r = {3, 5, 20, 44};
             D3DLOCKED_RECT lr;
             ASSERT_EQ(w.backBuffer_->LockRect(&lr, &r, D3DLOCK_NOSYSLOCK), D3D_OK);
             for (LONG y = 0; y < r.bottom - r.top; y += 2) {
                 uint8_t* row = static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch;
                 seen.insert(seen.end(), row, row + 8);
                 std::memset(row, 0x5A, 8);
             }
             w.backBuffer_->UnlockRect();
         }},
        {"a lock of the depth buffer where its format allows",
         [](World& w, std::vector<uint8_t>& seen) {
             // The D24S8 and plain D16 configurations do nothing here and only compare the
             // surfaces.
             if (w.LockableDepth())
                 Append(seen, w.ReadLocked(w.autoDepth_, nullptr, D3DLOCK_READONLY));
         }},
        // Copies.
        {"GetRenderTargetData of the back buffer",
         [](World& w, std::vector<uint8_t>&) {
             ASSERT_EQ(w.device_->GetRenderTargetData(w.backBuffer_, w.system_), D3D_OK);
         }},
        {"StretchRect of the back buffer, scaled and filtered",
         [](World& w, std::vector<uint8_t>&) {
             // The 40 x 30 source is enlarged to 53 x 42, so filtering mixes neighbouring source
             // texels, all of which still come from the pending clear.
             RECT src = {0, 0, 40, 30}, dst = {7, 3, 60, 45};
             ASSERT_EQ(w.device_->StretchRect(w.backBuffer_, &src, w.target_, &dst,
                                              D3DTEXF_LINEAR),
                       D3D_OK);
         }},
        {"StretchRect into part of the back buffer",
         [](World& w, std::vector<uint8_t>&) {
             // Same size on both sides, so nothing is scaled, but the texture's format may differ
             // from the back buffer's. The result is not asserted; what counts is that both runs
             // leave the same bytes.
             RECT src = {0, 0, 20, 20}, dst = {12, 8, 32, 28};
             w.device_->StretchRect(w.level_, &src, w.backBuffer_, &dst, D3DTEXF_POINT);
         }},
        {"StretchRect of the depth buffer",
         [](World& w, std::vector<uint8_t>&) {
             // Depth surfaces are copied whole and unfiltered, as Direct3D 9 demands; hence the
             // null rectangles and D3DTEXF_NONE.
             ASSERT_EQ(w.device_->StretchRect(w.autoDepth_, nullptr, w.depth_, nullptr,
                                              D3DTEXF_NONE),
                       D3D_OK);
         }},
        {"UpdateSurface into part of the back buffer",
         [](World& w, std::vector<uint8_t>&) {
             // 28 x 10 texels of the byte pattern land at (20, 30)-(48, 40); around them the
             // pending clear must stay.
             RECT src = {2, 2, 30, 12};
             POINT at = {20, 30};
             ASSERT_EQ(w.device_->UpdateSurface(w.system_, &src, w.backBuffer_, &at), D3D_OK);
         }},
        // Fills.
        {"ColorFill of part with another value",
         [](World& w, std::vector<uint8_t>&) {
             RECT r = {10, 10, 40, 20};
             w.device_->ColorFill(w.backBuffer_, &r, 0xFFFF8000);
             w.device_->ColorFill(w.plain_, &r, 0xFFFF8000);
         }},
        {"ColorFill of part with the pending value",
         [](World& w, std::vector<uint8_t>&) {
             // Both values repeat the last ones of the prelude, and the rectangle lies inside what
             // is pending already, so the fill must change nothing in the result.
             RECT r = {0, 30, 64, 48};
             w.device_->ColorFill(w.backBuffer_, &r, 0x00102030);
             w.device_->ColorFill(w.plain_, &r, 0xFF0000FF);
         }},
        {"a second clear of a rectangle with another value",
         [](World& w, std::vector<uint8_t>&) {
             D3DRECT r = {20, 10, 44, 36};
             w.device_->Clear(1, &r, w.ClearAll(), 0xFF804020, 0.5f, 9);
         }},
        {"a second clear with the same values",
         [](World& w, std::vector<uint8_t>&) {
             w.device_->Clear(0, nullptr, w.ClearAll(), 0x00102030, 1.0f, 5);
         }},
        {"a clear of the depth alone",
         [](World& w, std::vector<uint8_t>&) {
             // With D24S8 depth and stencil share each texel, so the stencil 5 of the pending
             // clear must survive inside the rectangle while the depth becomes 0.5.
             D3DRECT r = {5, 5, 50, 25};
             w.device_->Clear(1, &r, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
         }},
        {"a clear of the stencil alone",
         [](World& w, std::vector<uint8_t>&) {
             // The reverse of the case above: the stencil becomes 0x77 while the pending depth of
             // 1.0 has to stay in the same texels.
             if (w.HasStencil())
                 w.device_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 0.0f, 0x77);
         }},
        {"a clear and a fill while the back buffer is locked, seen through the lock",
         [](World& w, std::vector<uint8_t>& seen) {
             // The pointer is taken before the clear and the fill and read after them, so both
             // must have reached the locked memory by then instead of staying pending.
             D3DLOCKED_RECT lr;
             ASSERT_EQ(w.backBuffer_->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
             D3DRECT r = {4, 6, 30, 20};
             w.device_->Clear(1, &r, D3DCLEAR_TARGET, 0xFF0A0B0C, 1.0f, 0);
             // Overlaps the clear in columns 20 to 29 and rows 10 to 19, where the later fill must
             // win.
             RECT f = {20, 10, 60, 40};
             w.device_->ColorFill(w.backBuffer_, &f, 0xFFC0B0A0);
             const uint8_t* bits = static_cast<const uint8_t*>(lr.pBits);
             seen.assign(bits, bits + static_cast<size_t>(lr.Pitch) * kH);
             w.backBuffer_->UnlockRect();
         }},
        // Draws: rectangles that drop what they cover, and every way a draw
        // may depend on what its target held.
        DrawCase("an opaque rectangle", none),
        DrawCase("an opaque rectangle past every edge", none, -20.0f, -10.0f, 90.0f, 70.0f),
        DrawCase("an opaque rectangle over pixel centres", none, 8.0f, 2.0f, 33.0f, 29.0f),
        DrawCase("an opaque rectangle on sub-pixel steps", none, 8.49f, 2.51f, 33.5f, 29.502f),
        DrawCase("an opaque rectangle at depth 0 with the test ALWAYS",
                 [](DrawStates& s, World&) { s.zfunc = D3DCMP_ALWAYS; }, 8.5f, 2.0f, 33.25f,
                 29.5f, 0.5f),
        DrawCase("an opaque rectangle without depth writes",
                 [](DrawStates& s, World&) { s.zwrite = false; }),
        DrawCase("an opaque rectangle without the depth test",
                 [](DrawStates& s, World&) { s.zenable = D3DZB_FALSE; }),
        DrawCase("a rectangle whose depth test may fail", none, 8.5f, 2.0f, 33.25f, 29.5f, 0.5f),
        DrawCase("a rectangle with the test LESS", [](DrawStates& s, World&) {
            // The cleared depth is 1.0 and the rectangle's is 0, so LESS passes everywhere, just
            // as LESSEQUAL would.
            s.zfunc = D3DCMP_LESS;
        }),
        DrawCase("a blended rectangle", [](DrawStates& s, World&) { s.blend = true; }),
        DrawCase("an alpha-tested rectangle", [](DrawStates& s, World&) { s.alphaTest = true; }),
        DrawCase("a rectangle through a partial write mask",
                 [](DrawStates& s, World&) { s.writeMask = 0x5; }),
        DrawCase("a rectangle with the stencil test", [](DrawStates& s, World& w) {
            // Without stencil bits this is the plain opaque rectangle again.
            s.stencil = w.HasStencil();
        }),
        DrawCase("a rectangle in a scissor rectangle",
                 [](DrawStates& s, World&) { s.scissor = true; }),
        DrawCase("a culled rectangle", [](DrawStates& s, World&) { s.cull = D3DCULL_CW; }),
        DrawCase("a rectangle sampling the pending render-target texture",
                 [](DrawStates& s, World& w) { s.texture = w.texture_; }),
        {"many small opaque rectangles in a checkerboard",
         [](World& w, std::vector<uint8_t>&) {
             // Each splits what is pending around it, until too many
             // rectangles are pending and the rest is written.
             for (int pass = 0; pass < 2; ++pass)
                 for (int y = 0; y < 12; ++y)
                     for (int x = (y + pass) % 2; x < 16; x += 2)
                         w.Draw(World::Quad(x * 4.0f + 0.5f, y * 4.0f, x * 4.0f + 3.5f,
                                            y * 4.0f + 3.25f, 0, 0xFF000000u | (x * 16 + y)),
                                D3DPT_TRIANGLEFAN, 2, DrawStates{});
         }},
        {"a rectangle in a small viewport",
         [](World& w, std::vector<uint8_t>&) {
             // Starts at (9, 7) and is 21 x 17, so it ends before (30, 24). The quad covers the
             // whole target but is clipped to these 357 pixels; dropping the quad's full rectangle
             // would lose the clear outside them.
             D3DVIEWPORT9 vp = {9, 7, 21, 17, 0.0f, 1.0f};
             w.device_->SetViewport(&vp);
             w.Draw(World::Quad(0, 0, 64, 48, 0, 0xFF20FF20), D3DPT_TRIANGLEFAN, 2, DrawStates{});
             D3DVIEWPORT9 full = {0, 0, kW, kH, 0.0f, 1.0f};
             w.device_->SetViewport(&full);
         }},
        {"a rectangle as a strip and as a list",
         [](World& w, std::vector<uint8_t>&) {
             // A strip goes across in a zigzag, top-left, top-right, bottom-left, bottom-right,
             // unlike the corners of Quad, which go round.
             std::vector<Vertex> strip = {World::V(3.5f, 4, 0, 0xFF0000FF),
                                          World::V(30.5f, 4, 0, 0xFF0000FF),
                                          World::V(3.5f, 20.5f, 0, 0xFF0000FF),
                                          World::V(30.5f, 20.5f, 0, 0xFF0000FF)};
             w.Draw(strip, D3DPT_TRIANGLESTRIP, 2, DrawStates{});
             std::vector<Vertex> list = {
                 World::V(31, 22, 0, 0xFFFF0000), World::V(60.25f, 22, 0, 0xFFFF0000),
                 World::V(31, 47.75f, 0, 0xFFFF0000), World::V(60.25f, 22, 0, 0xFFFF0000),
                 World::V(60.25f, 47.75f, 0, 0xFFFF0000), World::V(31, 47.75f, 0, 0xFFFF0000)};
             w.Draw(list, D3DPT_TRIANGLELIST, 2, DrawStates{});
         }},
        {"two triangles that are not a rectangle",
         [](World& w, std::vector<uint8_t>&) {
             // A bow tie over the rectangle's corners, and a kite.
             std::vector<Vertex> bow = {
                 World::V(4, 4, 0, 0xFF00FFFF), World::V(40, 4, 0, 0xFF00FFFF),
                 World::V(4, 40, 0, 0xFF00FFFF), World::V(40, 40, 0, 0xFF00FFFF)};
             DrawStates s;
             // In the bow tie the fan's first triangle is clockwise and its second, (4, 4), (4,
             // 40), (40, 40), counter-clockwise, so the default culling would remove the second.
             s.cull = D3DCULL_NONE;
             w.Draw(bow, D3DPT_TRIANGLEFAN, 2, s);
             // Its bounding box is (30, 2)-(60, 46), but the corners of that box lie outside both
             // triangles. Treating the box as covered would lose the clear there.
             std::vector<Vertex> kite = {
                 World::V(45, 2, 0, 0xFFFFFF00), World::V(60, 20, 0, 0xFFFFFF00),
                 World::V(45, 46, 0, 0xFFFFFF00), World::V(30, 20, 0, 0xFFFFFF00)};
             w.Draw(kite, D3DPT_TRIANGLEFAN, 2, s);
         }},
        {"one triangle",
         [](World& w, std::vector<uint8_t>&) {
             // Half of the rectangle (4, 4)-(50, 40); the half below the diagonal keeps the clear.
             std::vector<Vertex> t = {World::V(4, 4, 0, 0xFF00FF00), World::V(50, 4, 0, 0xFF00FF00),
                                      World::V(50, 40, 0, 0xFF00FF00)};
             w.Draw(t, D3DPT_TRIANGLELIST, 1, DrawStates{});
         }},
        {"a rectangle over a smaller depth buffer",
         [](World& w, std::vector<uint8_t>&) {
             // Depth exists for only 32 x 24 of the target's 64 x 48 pixels, and the quad reaches
             // well past that.
             w.device_->SetDepthStencilSurface(w.smallDepth_);
             w.Draw(World::Quad(2, 2, 60, 44, 0, 0xFF808080), D3DPT_TRIANGLEFAN, 2, DrawStates{});
             w.device_->SetDepthStencilSurface(w.autoDepth_);
         }},
        {"a rectangle without a depth buffer, then the depth buffer back",
         [](World& w, std::vector<uint8_t>&) {
             // With no depth buffer bound, the draw may touch only the colour; the automatic depth
             // buffer must keep its pending clear.
             w.device_->SetDepthStencilSurface(nullptr);
             w.Draw(World::Quad(2, 2, 60, 44, 0, 0xFF808080), D3DPT_TRIANGLEFAN, 2, DrawStates{});
             w.device_->SetDepthStencilSurface(w.autoDepth_);
             DrawStates s;
             // Shows whether the depth clear survived: 0.9 is not greater than the cleared 1.0, so
             // this quad must draw nothing. Had the first quad's depth 0 been stored, it would
             // appear.
             s.zfunc = D3DCMP_GREATER;
             w.Draw(World::Quad(0, 0, 64, 48, 0.9f, 0xFF202020), D3DPT_TRIANGLEFAN, 2, s);
         }},
        {"rectangles on the render-target texture, one sampling it",
         [](World& w, std::vector<uint8_t>&) {
             w.device_->SetRenderTarget(0, w.level_);
             w.device_->SetDepthStencilSurface(nullptr);
             w.Draw(World::Quad(0, 0, 20.5f, 48, 0, 0xFFFFFFFF), D3DPT_TRIANGLEFAN, 2,
                    DrawStates{});
             DrawStates s;
             s.texture = w.texture_;
             // Samples the texture whose level is the current target. Its storage holds the white
             // quad in the left columns and the clear in the rest, so both have to be in place for
             // the sampling.
             w.Draw(World::Quad(10, 10, 50, 30, 0, 0), D3DPT_TRIANGLEFAN, 2, s);
             w.device_->SetRenderTarget(0, w.backBuffer_);
             w.device_->SetDepthStencilSurface(w.autoDepth_);
         }},
        {"the previews and glyphs of a gather frame, then Present",
         [](World& w, std::vector<uint8_t>& seen) {
             // Three opaque quads over a column, each a third of its height;
             // blended quads over the last.
             const float side = kH / 3.0f;
             // `side` is 16, so the quads cover columns 0 to 15 and rows 0 to 15, 16 to 31 and 32
             // to 47. The shift moves the alpha too: 0xFF102040 becomes 0xFE204080 and then
             // 0xFC408100, the top bits falling off.
             for (int i = 0; i < 3; ++i)
                 w.Draw(World::Quad(0, i * side, side, (i + 1) * side, 0, 0xFF102040u << i),
                        D3DPT_TRIANGLEFAN, 2, DrawStates{});
             DrawStates glyph;
             glyph.blend = glyph.alphaTest = true;
             // The glyphs lie at depth 0.9 behind previews at 0, so the depth test would reject
             // them.
             glyph.zenable = D3DZB_FALSE;
             for (int g = 0; g < 3; ++g)
                 w.Draw(World::Quad(1.5f + 4 * g, 36.5f, 4.5f + 4 * g, 44.5f, 0.9f, 0xA0FFFF00),
                        D3DPT_TRIANGLEFAN, 2, glyph);
             w.device_->Present(nullptr, nullptr, nullptr, nullptr);
             for (const auto& frame : g_presented)
                 Append(seen, frame);
         }},
        {"gather frames whose previews sample a texture that changes now and then",
         [](World& w, std::vector<uint8_t>& seen) {
             // Rows of previews that a frame before last left as they are
             // may be kept; the clears between must not show through.
             const float side = kH / 3.0f;
             for (int frame = 0; frame < 6; ++frame) {
                 // True in frames 1 and 4, which clear columns 5 to 13 and 20 to 28 of the
                 // texture. In the other frames the texture is as it was, so a sampling preview
                 // gives the same rows as in the frame before.
                 if (frame % 3 == 1) {
                     w.device_->SetRenderTarget(0, w.level_);
                     D3DRECT r = {frame * 5, 10, frame * 5 + 9, 30};
                     w.device_->Clear(1, &r, D3DCLEAR_TARGET, 0xFF000000u | frame * 0x203040u,
                                      1.0f, 0);
                     w.device_->SetRenderTarget(0, w.backBuffer_);
                 }
                 // Repeats the prelude's last values, so from frame to frame the cleared parts
                 // hold the same texels.
                 w.device_->Clear(0, nullptr, w.ClearAll(), 0x00102030, 1.0f, 5);
                 for (int i = 0; i < 3; ++i) {
                     DrawStates s;
                     // The first and last previews sample the texture; the middle one keeps a
                     // plain colour in every frame.
                     if (i != 1)
                         s.texture = w.texture_;
                     w.Draw(World::Quad(0, i * side, side, (i + 1) * side, 0, 0xFF102040u << i),
                            D3DPT_TRIANGLEFAN, 2, s);
                 }
                 DrawStates glyph;
                 glyph.blend = glyph.alphaTest = true;
                 glyph.zenable = D3DZB_FALSE;
                 // The glyph moves one pixel to the right each frame, so the last preview's rows
                 // never stay as the frame before left them.
                 w.Draw(World::Quad(1.5f + frame, 36.5f, 4.5f + frame, 44.5f, 0.9f, 0xA0FFFF00),
                        D3DPT_TRIANGLEFAN, 2, glyph);
                 w.device_->Present(nullptr, nullptr, nullptr, nullptr);
             }
             for (const auto& frame : g_presented)
                 Append(seen, frame);
         }},
        // Presentation, targets, Reset.
        {"Present",
         [](World& w, std::vector<uint8_t>& seen) {
             w.device_->Present(nullptr, nullptr, nullptr, nullptr);
             for (const auto& frame : g_presented)
                 Append(seen, frame);
         }},
        {"Present, then a clear of another value and Present",
         [](World& w, std::vector<uint8_t>& seen) {
             w.device_->Present(nullptr, nullptr, nullptr, nullptr);
             // Only the left half is cleared. The right half of the second frame shows whatever
             // the swap effect leaves in the back buffer after the first Present.
             D3DRECT r = {0, 0, 32, 48};
             w.device_->Clear(1, &r, D3DCLEAR_TARGET, 0xFFA0A0A0, 1.0f, 0);
             w.device_->Present(nullptr, nullptr, nullptr, nullptr);
             for (const auto& frame : g_presented)
                 Append(seen, frame);
         }},
        {"other targets bound and drawn",
         [](World& w, std::vector<uint8_t>&) {
             // Neither of these surfaces was cleared by the prelude. The back buffer and its depth
             // buffer are unbound with their clears pending, and must still have them when they
             // return.
             w.device_->SetRenderTarget(0, w.target_);
             w.device_->SetDepthStencilSurface(w.depth_);
             w.Draw(World::Quad(4, 4, 40, 40, 0, 0xFF4080C0), D3DPT_TRIANGLEFAN, 2, DrawStates{});
             w.device_->SetRenderTarget(0, w.backBuffer_);
             w.device_->SetDepthStencilSurface(w.autoDepth_);
         }},
        {"Reset",
         [](World& w, std::vector<uint8_t>&) {
             // Reset fails while default-pool resources are held, so everything goes first, here
             // with clears still pending on the surfaces.
             w.ReleaseDefaultPool();
             D3DPRESENT_PARAMETERS p = w.params_;
             ASSERT_EQ(w.device_->Reset(&p), D3D_OK);
             // The pointers must be filled again, since Snapshot reads the new surfaces.
             ASSERT_NO_FATAL_FAILURE(w.CreateDefaultPool());
         }},
    };
    return ops;
}

// GoogleTest finds this by argument lookup in Config's own namespace and prints the name instead
// of the structure's raw bytes.
void PrintTo(const Config& config, std::ostream* os) {
    *os << config.name;
}

// Runs the same operation twice, once with the record followed and once with the switch off, and
// takes the second run as the expected result.
class DeferredClears : public ::testing::TestWithParam<Config> {
protected:
    void SetUp() override { rb::d3d9::SetWindowQueriesForTesting(&kQueries); }
    void TearDown() override {
        // Observe leaves the switch as its last run set it, which is off after ExpectSameBytes, so
        // it is put back for whatever test follows.
        rb::d3d9::SetContentTrackingEnabled(true);
        rb::d3d9::SetWindowQueriesForTesting(nullptr);
        g_presented.clear();
    }

    // What `run` saw and every surface's bytes afterwards, with tracking
    // on or off; `pending` (when given) says whether the clears were left
    // pending before `run`.
    template <typename Run>
    void Observe(bool tracking, Run run, std::vector<uint8_t>& seen, std::vector<uint8_t>& bytes,
                 std::vector<std::pair<std::string, size_t>>* names, bool* pending) {
        // Set before the World exists, so its surfaces spend their whole life under one setting.
        rb::d3d9::SetContentTrackingEnabled(tracking);
        g_presented.clear();
        // Local to this call: its device is released, and the leak check made, before the other
        // run starts.
        World w(GetParam());
        ASSERT_NO_FATAL_FAILURE(w.Create());
        w.Prelude();
        if (pending)
            *pending = w.ClearsPending();
        ASSERT_NO_FATAL_FAILURE(run(w, seen));
        bytes = w.Snapshot(names);
    }

    // A failure inside Observe returns from here as well, so half-filled results are never
    // compared.
    template <typename Run>
    void ExpectSameBytes(const char* what, Run run) {
        std::vector<uint8_t> seenTracked, seenFull, tracked, full;
        std::vector<std::pair<std::string, size_t>> names;
        bool pending = false;
        ASSERT_NO_FATAL_FAILURE(Observe(true, run, seenTracked, tracked, &names, &pending));
        ASSERT_NO_FATAL_FAILURE(Observe(false, run, seenFull, full, nullptr, nullptr));
        // If nothing was pending, both runs took the same path and equal bytes would prove
        // nothing.
        EXPECT_TRUE(pending) << what << ": the clears were written at once";
        // Has to come before std::mismatch, which reads as many bytes from the second vector as
        // the first one holds.
        ASSERT_EQ(seenTracked.size(), seenFull.size())
            << what << ": it saw another number of bytes";
        const auto seenDiff =
            std::mismatch(seenTracked.begin(), seenTracked.end(), seenFull.begin());
        EXPECT_TRUE(seenDiff.first == seenTracked.end())
            << what << ": it saw other bytes from byte " << (seenDiff.first - seenTracked.begin());
        ASSERT_EQ(tracked.size(), full.size()) << what;
        const SnapshotDifference diff = FirstDifference(tracked, full, names);
        // A position equal to the size means that no byte differs. The names come from the tracked
        // run and serve for both, the sizes having been found equal.
        if (diff.byte != tracked.size())
            ADD_FAILURE() << what << ": the " << diff.part << " differs at byte " << diff.byte;
    }
};

TEST_P(DeferredClears, EachOperationAfterAPendingClearSeesTheClearedBytes) {
    for (const Operation& op : Operations())
        ASSERT_NO_FATAL_FAILURE(ExpectSameBytes(op.what, op.run));
}

// A gather frame's previews drop every texel the clear left pending on the
// back buffer, and the column they cover of the depth buffer: nothing is
// written twice. (The rest of the depth buffer, never drawn, stays pending
// from the first clear on; on targets this large draws mark only what they
// cover in the record.)
TEST_P(DeferredClears, PreviewsOverTheLastFramesColumnLeaveNothingPending) {
    // Only the tracked side runs here: the test asks what stays pending, not what the bytes are.
    rb::d3d9::SetContentTrackingEnabled(true);
    World w(GetParam(), 200, 160);
    ASSERT_NO_FATAL_FAILURE(w.Create());
    // A column of 157 rows: the last rows of the back buffer are never drawn.
    const float side = 157.0f / 3.0f;
    auto previews = [&] {
        // `side` is about 52.33, so the quads meet at rows 52.33 and 104.67 and together cover
        // columns 0 to 52 and rows 0 to 156, with no row left out between them.
        for (int i = 0; i < 3; ++i)
            w.Draw(World::Quad(0, i * side, side, (i + 1) * side, 0, 0xFF102040u << i),
                   D3DPT_TRIANGLEFAN, 2, DrawStates{});
    };
    for (int frame = 0; frame < 4; ++frame) {
        w.device_->Clear(0, nullptr, w.ClearAll(), 0x00102030, 1.0f, 0);
        previews();
        // The first two frames are let pass. From the third on, the storage outside the column
        // already holds the same clear value, so only the column needs clearing, and the previews
        // cover exactly that.
        if (frame >= 2) {
            // The storage met again holds the column the frame before last drew.
            EXPECT_FALSE(World::Surface(w.backBuffer_)->HasPending()) << "frame " << frame;
            // A rectangle lies outside the column if it starts at column 53 or later, or at row
            // 157 or later; one that starts before both reaches into it.
            for (const RECT& r : World::Surface(w.autoDepth_)->Pending().Rects())
                EXPECT_TRUE(r.left >= 53 || r.top >= 157)
                    << "frame " << frame << ": depth pending in the column at (" << r.left << ", "
                    << r.top << ")";
        }
        w.device_->Present(nullptr, nullptr, nullptr, nullptr);
    }
}

// Random rectangles over pending clears, at sub-pixel positions, with or
// without the states that make them overwrite, several in a row before
// anything reads the surfaces.
TEST_P(DeferredClears, RandomRectanglesOverPendingClears) {
    for (uint32_t seed = 0; seed < 40; ++seed) {
        // The generator is built inside the lambda from the seed, so both runs draw the same
        // sequence. One shared between the runs would give them different rectangles.
        auto run = [seed](World& w, std::vector<uint8_t>& seen) {
            std::mt19937 rng(seed);
            auto coord = [&](uint32_t range) {
                // Quarters, thirds and exact halves of pixels, past the edges too.
                const float steps[] = {0.0f, 0.25f, 0.5f, 1.0f / 3.0f, 0.75f, 0.49999f};
                // For a range of 64 the whole part runs from -4 to 67, so edges fall on both sides
                // of the target. 0.49999 lies just short of the half-pixel step.
                return static_cast<float>(rng() % (range + 8)) - 4.0f + steps[rng() % 6];
            };
            for (int step = 0; step < 12; ++step) {
                if (rng() % 4 == 0) {
                    // From a random texel to the bottom-right corner, so the rectangle is never
                    // empty.
                    D3DRECT r = {static_cast<LONG>(rng() % kW), static_cast<LONG>(rng() % kH),
                                 static_cast<LONG>(kW), static_cast<LONG>(kH)};
                    w.device_->Clear(rng() % 2 ? 1 : 0, &r, w.ClearAll(),
                                     rng() % 2 ? 0x00102030 : 0xFF00FF00, rng() % 2 ? 1.0f : 0.5f,
                                     0);
                    continue;
                }
                // The corners are not sorted. With x1 below x0 the quad is mirrored and its
                // winding reversed, so D3DCULL_CCW removes it; with both axes swapped it is
                // clockwise again.
                float x0 = coord(kW), y0 = coord(kH), x1 = coord(kW), y1 = coord(kH);
                DrawStates s;
                const DWORD culls[] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
                s.cull = culls[rng() % 3];
                s.zfunc = rng() % 3 == 0 ? D3DCMP_LESS : D3DCMP_LESSEQUAL;
                s.zwrite = rng() % 4 != 0;
                s.blend = rng() % 5 == 0;
                s.scissor = rng() % 5 == 0;
                // 0.5 is also one of the two depths the clears use. Over such a clear LESSEQUAL
                // passes at equal depth and LESS fails.
                const float z = rng() % 4 == 0 ? 0.5f : 0.0f;
                const DWORD color = 0xFF000000u | (rng() & 0xFFFFFF);
                std::vector<Vertex> v = World::Quad(x0, y0, x1, y1, z, color);
                // Starts the quad at another corner without changing its winding. A turn by one or
                // three corners also moves the diagonal between the two triangles.
                if (rng() % 2)
                    std::rotate(v.begin(), v.begin() + 1 + rng() % 3, v.end());
                // The corners as a fan, a strip or a list of the fan's triangles.
                switch (rng() % 3) {
                case 0:
                    w.Draw(v, D3DPT_TRIANGLEFAN, 2, s);
                    break;
                case 1:
                    // The last two corners change places because a strip zigzags; in fan order the
                    // triangles would form a bow tie.
                    w.Draw({v[0], v[1], v[3], v[2]}, D3DPT_TRIANGLESTRIP, 2, s);
                    break;
                default:
                    w.Draw({v[0], v[1], v[2], v[0], v[2], v[3]}, D3DPT_TRIANGLELIST, 2, s);
                    break;
                }
            }
            // Presented once after all twelve steps, so the drops and clears pile up before a
            // frame is taken from the back buffer.
            w.device_->Present(nullptr, nullptr, nullptr, nullptr);
            for (const auto& frame : g_presented)
                Append(seen, frame);
        };
        const std::string what = "seed " + std::to_string(seed);
        ASSERT_NO_FATAL_FAILURE(ExpectSameBytes(what.c_str(), run));
    }
}

// Together these use all three swap effects, colour texels of 2 and 4 bytes, texture texels of 2,
// 4, 8 and 16 bytes, and depth with and without stencil. The names become part of the test names,
// so they must be unique and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Configs, DeferredClears,
    ::testing::Values(Config{"X8R8G8B8_D16L_discard", D3DFMT_X8R8G8B8, D3DFMT_D16_LOCKABLE,
                             D3DFMT_A8R8G8B8, D3DSWAPEFFECT_DISCARD},
                      Config{"A8R8G8B8_D24S8_copy", D3DFMT_A8R8G8B8, D3DFMT_D24S8,
                             D3DFMT_A16B16G16R16F, D3DSWAPEFFECT_COPY},
                      Config{"R5G6B5_D32FL_flip", D3DFMT_R5G6B5, D3DFMT_D32F_LOCKABLE,
                             D3DFMT_A32B32G32R32F, D3DSWAPEFFECT_FLIP},
                      Config{"X8R8G8B8_D16_discard", D3DFMT_X8R8G8B8, D3DFMT_D16, D3DFMT_R5G6B5,
                             D3DSWAPEFFECT_DISCARD}),
    [](const ::testing::TestParamInfo<Config>& info) { return std::string(info.param.name); });

} // namespace
} // namespace d3d9_test
