// The fixed-function work of one gather frame, as the baker issues it:
// clear of a 512x512 X8R8G8B8 back buffer and its D16 depth, the 64x64
// mask quad into a 64x64 target, three linear-filtered preview quads of
// 170.67 pixels, 20 alpha-blended, alpha-tested glyph quads from an
// A4R4G4B4 atlas, Present into a window (Qt's offscreen platform when no
// display is set). Between the mask and the previews the previews'
// textures change as the rest of a gather frame changes them (untimed
// clears): occluders over the disc of the 64x64 target (black on the
// mask's white disc, as the scene draws them), new greys in every texel of
// the 8x8 one, one texel of the 256x256 radiance map.
//
// Prints the median time per frame, the fill rate (pixels written per
// second, clears included) and the pixels of each part of the frame.

#include "platform/d3d9/d3d9.h"
#include "platform/win/window.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct ScreenVertex {
    float x, y, z, rhw, u, v;
};
struct GlyphVertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "GatherBench";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "GatherBench", "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  600, 600, nullptr, nullptr, wc.hInstance, nullptr);
    return window;
}

class GatherFrame {
public:
    bool Init() {
        if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
        window_ = MakeWindow();
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        if (!d3d_)
            return false;
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 512;
        p.BackBufferHeight = 512;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = window_;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D16;
        p.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (FAILED(d3d_->CreateDevice(0, D3DDEVTYPE_REF, window_,
                                      D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device_)))
            return false;
        auto target = [&](UINT size, IDirect3DTexture9** t, IDirect3DSurface9** s) {
            device_->CreateTexture(size, size, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                   D3DPOOL_DEFAULT, t, nullptr);
            (*t)->GetSurfaceLevel(0, s);
        };
        target(64, &mask_, &maskSurface_);
        target(64, &reduction0_, &reduction0Surface_);
        target(8, &reduction1_, &reduction1Surface_);
        target(256, &radiance_, &radianceSurface_);
        // The disc mask: white texels whose centres lie inside the circle
        // of radius 31/32 of the half size, black outside.
        device_->SetRenderTarget(0, maskSurface_);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
        for (LONG y = 0; y < 64; ++y) {
            LONG x0 = 64, x1 = -1;
            for (LONG x = 0; x < 64; ++x) {
                const float u = (x + 0.5f) / 32.0f - 1.0f, v = (y + 0.5f) / 32.0f - 1.0f;
                if (u * u + v * v < 0.9384765625f) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                }
            }
            if (x0 <= x1) {
                const D3DRECT row = {x0, y, x1 + 1, y + 1};
                device_->Clear(1, &row, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
            }
        }
        IDirect3DSurface9* backBuffer = nullptr;
        device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
        device_->SetRenderTarget(0, backBuffer);
        backBuffer->Release();
        // Glyph atlas: alternate opaque and empty texels.
        device_->CreateTexture(256, 256, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &atlas_, nullptr);
        D3DLOCKED_RECT lr;
        atlas_->LockRect(0, &lr, nullptr, 0);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                reinterpret_cast<WORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] =
                    ((x ^ y) & 2) ? 0xFFFF : 0x0000;
        atlas_->UnlockRect(0);
        device_->CreateVertexBuffer(9600, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT,
                                    &glyphs_, nullptr);
        device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        return true;
    }

    void Release() {
        for (IUnknown* o : std::initializer_list<IUnknown*>{
                 glyphs_, atlas_, maskSurface_, mask_, reduction0Surface_, reduction0_,
                 reduction1Surface_, reduction1_, radianceSurface_, radiance_})
            if (o)
                o->Release();
        if (device_)
            device_->Release();
        if (d3d_)
            d3d_->Release();
        if (window_)
            DestroyWindow(window_);
    }

    void Quad(float x0, float y0, float x1, float y1) {
        ScreenVertex q[4] = {
            {x0, y0, 0, 1, 0, 0}, {x1, y0, 0, 1, 1, 0}, {x1, y1, 0, 1, 1, 1}, {x0, y1, 0, 1, 0, 1}};
        device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(ScreenVertex));
    }

    void Frame() {
        device_->BeginScene();
        device_->SetRenderState(D3DRS_ZENABLE, FALSE);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        IDirect3DSurface9* oldTarget = nullptr;
        IDirect3DSurface9* oldDepth = nullptr;
        D3DVIEWPORT9 oldViewport;
        device_->GetRenderTarget(0, &oldTarget);
        device_->GetDepthStencilSurface(&oldDepth);
        device_->GetViewport(&oldViewport);

        // The mask quad.
        device_->SetRenderTarget(0, reduction0Surface_);
        device_->SetDepthStencilSurface(nullptr);
        D3DVIEWPORT9 vp = {0, 0, 64, 64, 0.0f, 1.0f};
        device_->SetViewport(&vp);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device_->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device_->SetVertexShader(nullptr);
        device_->SetPixelShader(nullptr);
        device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        device_->SetTexture(0, mask_);
        Mark(-1);
        Quad(0, 0, 64, 64);
        Mark(kMask);

        // What the rest of the gather changes in the previews' textures (not
        // timed): occluders over the disc of the 64x64 target (a floor that
        // rises and falls, two pillars that move across), a new grey in
        // every texel of the 8x8 one, one new texel of the radiance map.
        const DWORD frame = frame_++;
        const LONG k = static_cast<LONG>(frame % 32);
        const D3DRECT occluders[3] = {
            {0, 40 + k / 4, 64, 64}, {k, 8, k + 6, 48}, {60 - k, 20, 60 - k + 3, 56}};
        device_->Clear(3, occluders, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device_->SetRenderTarget(0, reduction1Surface_);
        for (LONG i = 0; i < 64; ++i) {
            const DWORD grey = (frame * 40503u + static_cast<DWORD>(i) * 2654435761u) >> 24;
            const D3DRECT texel = {i % 8, i / 8, i % 8 + 1, i / 8 + 1};
            device_->Clear(1, &texel, D3DCLEAR_TARGET, grey * 0x010101u | grey << 24, 1.0f, 0);
        }
        device_->SetRenderTarget(0, radianceSurface_);
        const LONG tx = static_cast<LONG>(frame % 256), ty = static_cast<LONG>(frame / 256 % 256);
        const D3DRECT texel = {tx, ty, tx + 1, ty + 1};
        device_->Clear(1, &texel, D3DCLEAR_TARGET, 0xFF000000u | frame * 7919u, 1.0f, 0);

        // Restore and overlay.
        device_->SetRenderTarget(0, oldTarget);
        device_->SetRenderTarget(1, nullptr);
        device_->SetDepthStencilSurface(oldDepth);
        device_->SetViewport(&oldViewport);
        oldTarget->Release();
        oldDepth->Release();
        device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        Mark(-1);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00001020, 1.0f, 0);
        Mark(kClear);
        const float w = 512.0f / 3.0f;
        IDirect3DTexture9* previews[3] = {radiance_, reduction0_, reduction1_};
        for (int i = 0; i < 3; ++i) {
            device_->SetTexture(0, previews[i]);
            Mark(-1);
            Quad(0, i * w, w, (i + 1) * w);
            Mark(kPreviews);
        }

        // Twenty glyphs of the progress text.
        device_->SetTexture(0, atlas_);
        device_->SetRenderState(D3DRS_ZENABLE, FALSE);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device_->SetRenderState(D3DRS_ALPHAREF, 8);
        device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        device_->SetStreamSource(0, glyphs_, 0, sizeof(GlyphVertex));
        void* data = nullptr;
        glyphs_->Lock(0, 0, &data, D3DLOCK_DISCARD);
        GlyphVertex* v = static_cast<GlyphVertex*>(data);
        for (int g = 0; g < 20; ++g) {
            float x = 2.0f + (g % 10) * 10.0f - 0.5f, y = 472.0f + (g / 10) * 20.0f - 0.5f;
            float gw = 9.0f, gh = 16.0f, u0 = g * 10 / 256.0f, u1 = (g * 10 + 9) / 256.0f;
            const float v0 = 0.0f, v1 = 16 / 256.0f;
            GlyphVertex quad[6] = {{x, y + gh, 0.9f, 1, 0xFFFFFF00, u0, v1},
                                   {x, y, 0.9f, 1, 0xFFFFFF00, u0, v0},
                                   {x + gw, y + gh, 0.9f, 1, 0xFFFFFF00, u1, v1},
                                   {x + gw, y, 0.9f, 1, 0xFFFFFF00, u1, v0},
                                   {x + gw, y + gh, 0.9f, 1, 0xFFFFFF00, u1, v1},
                                   {x, y, 0.9f, 1, 0xFFFFFF00, u0, v0}};
            std::memcpy(v + g * 6, quad, sizeof(quad));
        }
        glyphs_->Unlock();
        Mark(-1);
        device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 40);
        Mark(kGlyphs);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device_->EndScene();
        Mark(-1);
        device_->Present(nullptr, nullptr, nullptr, nullptr);
        Mark(kPresent);
    }

    // Time per part of the frame: Mark(-1) starts a part, Mark(part) adds
    // the time since to it.
    enum Part { kClear, kMask, kPreviews, kGlyphs, kPresent, kPartCount };
    void Mark(int part) {
        auto now = std::chrono::steady_clock::now();
        if (part >= 0)
            partSeconds_[part] += std::chrono::duration<double>(now - mark_).count();
        mark_ = now;
    }
    double PartSeconds(int part) const { return partSeconds_[part]; }

    // Pixels written per frame, part by part: the back-buffer clear, the
    // mask quad, the three previews and the glyph quads.
    static constexpr double kPreviewSide = 512.0 / 3.0;
    static constexpr double kClearPixels = 512.0 * 512.0;
    static constexpr double kMaskPixels = 64.0 * 64.0;
    static constexpr double kPreviewPixels = 3.0 * kPreviewSide * kPreviewSide;
    static constexpr double kGlyphPixels = 20.0 * 9.0 * 16.0;
    static double PixelsPerFrame() {
        return kClearPixels + kMaskPixels + kPreviewPixels + kGlyphPixels;
    }

private:
    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    IDirect3DTexture9 *mask_ = nullptr, *reduction0_ = nullptr, *reduction1_ = nullptr,
                      *radiance_ = nullptr, *atlas_ = nullptr;
    IDirect3DSurface9 *maskSurface_ = nullptr, *reduction0Surface_ = nullptr,
                      *reduction1Surface_ = nullptr, *radianceSurface_ = nullptr;
    IDirect3DVertexBuffer9* glyphs_ = nullptr;
    std::chrono::steady_clock::time_point mark_;
    DWORD frame_ = 0;
    double partSeconds_[kPartCount] = {};
};

void BM_GatherFrame(benchmark::State& state) {
    GatherFrame frame;
    if (!frame.Init()) {
        state.SkipWithError("device creation failed");
        frame.Release();
        return;
    }
    for (auto _ : state)
        frame.Frame();
    state.counters["fill_rate"] =
        benchmark::Counter(GatherFrame::PixelsPerFrame() * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["clear_px"] = GatherFrame::kClearPixels;
    state.counters["mask_px"] = GatherFrame::kMaskPixels;
    state.counters["preview_px"] = std::round(GatherFrame::kPreviewPixels);
    state.counters["glyph_px"] = GatherFrame::kGlyphPixels;
    // Where the frame's time goes, in microseconds per frame.
    const char* parts[] = {"clear_us", "mask_us", "previews_us", "glyphs_us", "present_us"};
    for (int p = 0; p < GatherFrame::kPartCount; ++p)
        state.counters[parts[p]] =
            frame.PartSeconds(p) * 1e6 / static_cast<double>(state.iterations());
    frame.Release();
}

BENCHMARK(BM_GatherFrame)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true); // mean, median and spread over the repetitions

} // namespace

BENCHMARK_MAIN();
