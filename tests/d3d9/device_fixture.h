// A device without a window for pixel and resource tests, and helpers to
// draw screen-space quads and read pixels back.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/soft/draw_path_counts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace d3d9_test {

struct ScreenVertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};
constexpr DWORD kScreenFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Where two snapshots of a device's surfaces first differ: the byte, and
// the name of the part that holds it (`parts`: each part's name and the
// end of its bytes, in order). `byte` is a.size() when they are the same.
struct SnapshotDifference {
    size_t byte;
    std::string part;
};
inline SnapshotDifference
FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                const std::vector<std::pair<std::string, size_t>>& parts) {
    SnapshotDifference d{0, ""};
    while (d.byte < a.size() && d.byte < b.size() && a[d.byte] == b[d.byte])
        ++d.byte;
    if (d.byte == a.size())
        return d;
    for (const auto& [name, end] : parts)
        if (d.byte < end) {
            d.part = name;
            break;
        }
    return d;
}

// Windowed present parameters of one back buffer, presented at once, with
// an automatic depth buffer of `depthFormat` (none: D3DFMT_UNKNOWN).
inline D3DPRESENT_PARAMETERS WindowedParameters(UINT width, UINT height, D3DFORMAT format,
                                                D3DFORMAT depthFormat, HWND window = nullptr,
                                                D3DSWAPEFFECT swap = D3DSWAPEFFECT_DISCARD,
                                                DWORD flags = 0) {
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = format;
    p.BackBufferCount = 1;
    p.SwapEffect = swap;
    p.hDeviceWindow = window;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = depthFormat != D3DFMT_UNKNOWN;
    p.AutoDepthStencilFormat = depthFormat != D3DFMT_UNKNOWN ? depthFormat : D3DFMT_D16;
    p.Flags = flags;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
}

// The draws each of the pipeline's paths has taken since it was made: a
// comparison of a path with the general one sees that the path ran.
class PathsTaken {
public:
    using Path = rb::d3d9::soft::DrawPath;
    PathsTaken() {
        for (int p = 0; p < static_cast<int>(Path::Count); ++p)
            start_[p] = rb::d3d9::soft::DrawPathCount(static_cast<Path>(p));
    }
    uint64_t operator()(Path path) const {
        return rb::d3d9::soft::DrawPathCount(path) - start_[static_cast<int>(path)];
    }
    // Draws of the quad rasteriser, on one thread or in bands.
    uint64_t QuadRasteriser() const { return (*this)(Path::General) + (*this)(Path::Banded); }

private:
    uint64_t start_[static_cast<int>(Path::Count)];
};

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { CreateDevice(64, 64, D3DFMT_X8R8G8B8, false); }
    void TearDown() override { ReleaseDevice(); }

    void CreateDevice(UINT width, UINT height, D3DFORMAT format, bool depth) {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        params = WindowedParameters(width, height, format, depth ? D3DFMT_D16 : D3DFMT_UNKNOWN);
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, nullptr,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
                  D3D_OK);
    }

    void ReleaseDevice() {
        if (device) {
            EXPECT_EQ(device->Release(), 0u) << "objects leaked";
        }
        device = nullptr;
        if (d3d)
            d3d->Release();
        d3d = nullptr;
    }

    // All pixels of a render target, as stored (one DWORD per 32-bit texel).
    std::vector<DWORD> ReadTarget(IDirect3DSurface9* target) {
        D3DSURFACE_DESC desc;
        target->GetDesc(&desc);
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                      D3DPOOL_SYSTEMMEM, &copy, nullptr),
                  D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(target, copy), D3D_OK);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<DWORD> pixels(desc.Width * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&pixels[y * desc.Width], static_cast<BYTE*>(lr.pBits) + y * lr.Pitch,
                        desc.Width * 4);
        copy->UnlockRect();
        copy->Release();
        return pixels;
    }

    std::vector<DWORD> ReadBackBuffer() {
        IDirect3DSurface9* bb = nullptr;
        EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
        std::vector<DWORD> pixels = ReadTarget(bb);
        bb->Release();
        return pixels;
    }

    // Fixed-function state that passes the vertex colour through untextured.
    void UseVertexColor() {
        device->SetFVF(kScreenFVF);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }

    void DrawQuad(float x0, float y0, float x1, float y1, DWORD color, float u0 = 0, float v0 = 0,
                  float u1 = 1, float v1 = 1) {
        ScreenVertex quad[4] = {{x0, y0, 0, 1, color, u0, v0},
                                {x1, y0, 0, 1, color, u1, v0},
                                {x1, y1, 0, 1, color, u1, v1},
                                {x0, y1, 0, 1, color, u0, v1}};
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)),
                  D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS params{};
};

} // namespace d3d9_test
