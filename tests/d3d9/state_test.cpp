// Device state: documented defaults, argument checks, scenes, state blocks,
// render-target rules and Reset.

#include "device_fixture.h"

namespace d3d9_test {
namespace {

using State = DeviceTest;

DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

TEST_F(State, StartsWithTheDocumentedDefaults) {
    struct Expect {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    const Expect renderStates[] = {
        {D3DRS_ZENABLE, D3DZB_FALSE}, // no automatic depth buffer
        {D3DRS_FILLMODE, D3DFILL_SOLID},  {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},   {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_CULLMODE, D3DCULL_CCW},    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}, {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_LIGHTING, TRUE},           {D3DRS_CLIPPING, TRUE},
        {D3DRS_COLORWRITEENABLE, 0xF},    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
        {D3DRS_FOGEND, FloatBits(1.0f)},  {D3DRS_POINTSIZE_MAX, FloatBits(64.0f)},
        {D3DRS_BLENDOP, D3DBLENDOP_ADD},  {D3DRS_STENCILMASK, 0xFFFFFFFF}};
    for (const Expect& e : renderStates) {
        DWORD value = 0xDEADBEEF;
        ASSERT_EQ(device->GetRenderState(e.state, &value), D3D_OK);
        EXPECT_EQ(value, e.value) << "render state " << e.state;
    }
    DWORD value;
    device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_MODULATE));
    device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_DISABLE));
    device->GetTextureStageState(0, D3DTSS_ALPHAOP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_SELECTARG1));
    device->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &value);
    EXPECT_EQ(value, 3u);
    device->GetTextureStageState(2, D3DTSS_COLORARG2, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTA_CURRENT));
    device->GetSamplerState(5, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_WRAP));
    device->GetSamplerState(5, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_POINT));
    device->GetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MIPFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_NONE));
    D3DVIEWPORT9 vp;
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 64u);
    EXPECT_EQ(vp.MaxZ, 1.0f);
}

TEST_F(State, CallsWithBadArgumentsReturnInvalidCall) {
    IDirect3DSurface9* surface = nullptr;
    DWORD value;
    D3DVIEWPORT9 tooWide = {0, 0, 65, 64, 0.0f, 1.0f};
    D3DVIEWPORT9 badDepth = {0, 0, 8, 8, 0.5f, 1.5f};
    struct Case {
        const char* call;
        HRESULT result;
    };
    const Case cases[] = {
        {"SetRenderTarget(4)", device->SetRenderTarget(4, nullptr)},
        {"SetRenderTarget(0, null)", device->SetRenderTarget(0, nullptr)},
        {"GetRenderTarget(4)", device->GetRenderTarget(4, &surface)},
        {"SetTextureStageState(8)", device->SetTextureStageState(8, D3DTSS_COLOROP, 1)},
        {"GetTextureStageState(null)", device->GetTextureStageState(0, D3DTSS_COLOROP, nullptr)},
        {"SetSamplerState(16)", device->SetSamplerState(16, D3DSAMP_MINFILTER, 1)},
        {"SetSamplerState(type 0)",
         device->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(0), 1)},
        {"SetRenderState(0)", device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(0), 1)},
        {"GetRenderState(null)", device->GetRenderState(D3DRS_ZENABLE, nullptr)},
        {"SetTexture(16)", device->SetTexture(16, nullptr)},
        {"SetViewport(too wide)", device->SetViewport(&tooWide)},
        {"SetViewport(bad depth)", device->SetViewport(&badDepth)},
        {"SetMaterial(null)", device->SetMaterial(nullptr)},
        {"SetStreamSource(16)", device->SetStreamSource(16, nullptr, 0, 0)},
        {"SetVertexShaderConstantF(past end)",
         device->SetVertexShaderConstantF(255, reinterpret_cast<const float*>(&value), 2)},
        {"SetPixelShaderConstantB(null)", device->SetPixelShaderConstantB(0, nullptr, 1)},
        {"Clear(z without depth)", device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0)},
        {"Clear(count without rects)", device->Clear(2, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0)},
        {"Clear(no flags)", device->Clear(0, nullptr, 0, 0, 1.0f, 0)},
        {"GetBackBuffer(1)", device->GetBackBuffer(0, 1, D3DBACKBUFFER_TYPE_MONO, &surface)},
        {"CreateVertexShader(null)", device->CreateVertexShader(nullptr, nullptr)},
        {"EndStateBlock(not recording)", device->EndStateBlock(nullptr)},
        {"Present(in scene)",
         (device->BeginScene(), device->Present(nullptr, nullptr, nullptr, nullptr))},
    };
    device->EndScene();
    for (const Case& c : cases)
        EXPECT_EQ(c.result, D3DERR_INVALIDCALL) << c.call;
    EXPECT_EQ(device->GetDepthStencilSurface(&surface), D3DERR_NOTFOUND);
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(device->GetRenderTarget(1, &surface), D3DERR_NOTFOUND);
}

TEST_F(State, ScenesDoNotNestAndDrawsNeedOne) {
    UseVertexColor();
    ScreenVertex tri[3] = {};
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(ScreenVertex)),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(ScreenVertex)), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, tri, sizeof(ScreenVertex)),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(State, SettingRenderTargetZeroResetsTheViewport) {
    D3DVIEWPORT9 small = {2, 3, 10, 12, 0.25f, 0.5f};
    ASSERT_EQ(device->SetViewport(&small), D3D_OK);
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(32, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                         &target, nullptr),
              D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(1, target), D3D_OK);
    D3DVIEWPORT9 vp;
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 10u); // render target 1 leaves it alone
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    device->GetViewport(&vp);
    EXPECT_EQ(vp.X, 0u);
    EXPECT_EQ(vp.Y, 0u);
    EXPECT_EQ(vp.Width, 32u);
    EXPECT_EQ(vp.Height, 16u);
    EXPECT_EQ(vp.MinZ, 0.0f);
    EXPECT_EQ(vp.MaxZ, 1.0f);
    IDirect3DSurface9* got = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &got), D3D_OK);
    EXPECT_EQ(got, target);
    got->Release();
    device->SetRenderTarget(1, nullptr);
    IDirect3DSurface9* backBuffer = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    device->SetRenderTarget(0, backBuffer);
    backBuffer->Release();
    target->Release();
}

// The font's pattern: two blocks recorded with the same calls, one used to
// save the caller's values, the other to set the font's.
TEST_F(State, RecordedBlocksCaptureAndApplyExactlyWhatWasSet) {
    IDirect3DTexture9* atlas = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &atlas, nullptr),
              D3D_OK);
    IDirect3DStateBlock9* blocks[2] = {};
    for (IDirect3DStateBlock9*& block : blocks) {
        ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
        EXPECT_EQ(device->BeginStateBlock(), D3DERR_INVALIDCALL);
        device->SetTexture(0, atlas);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        ASSERT_EQ(device->EndStateBlock(&block), D3D_OK);
    }
    IDirect3DStateBlock9* restore = blocks[0];
    IDirect3DStateBlock9* font = blocks[1];
    // Recording changed nothing on the device.
    DWORD value;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(FALSE));
    IDirect3DBaseTexture9* bound = nullptr;
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    // The blocks keep the atlas alive.
    EXPECT_EQ(atlas->Release(), 0u);

    // The caller's state.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE); // not in the blocks

    ASSERT_EQ(restore->Capture(), D3D_OK);
    ASSERT_EQ(font->Apply(), D3D_OK);
    device->GetRenderState(D3DRS_SRCBLEND, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DBLEND_SRCALPHA));
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(TRUE));
    device->GetTexture(0, &bound);
    EXPECT_NE(bound, nullptr);
    bound->Release();
    // Changes made while the font draws...
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    ASSERT_EQ(restore->Apply(), D3D_OK);
    // ...are undone for the recorded states only.
    device->GetRenderState(D3DRS_SRCBLEND, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DBLEND_DESTCOLOR));
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(FALSE));
    device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_SELECTARG2));
    device->GetSamplerState(0, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_LINEAR));
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DCULL_CW));
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    restore->Release();
    font->Release();
}

TEST_F(State, StateBlockKindsCoverTheirPartOfThePipeline) {
    struct Kind {
        D3DSTATEBLOCKTYPE type;
        bool pixel, vertex;
    };
    for (Kind k : {Kind{D3DSBT_ALL, true, true}, Kind{D3DSBT_PIXELSTATE, true, false},
                   Kind{D3DSBT_VERTEXSTATE, false, true}}) {
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA); // pixel state
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);        // vertex state
        device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);    // both
        IDirect3DStateBlock9* block = nullptr;
        ASSERT_EQ(device->CreateStateBlock(k.type, &block), D3D_OK);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
        block->Apply();
        DWORD value;
        device->GetRenderState(D3DRS_SRCBLEND, &value);
        EXPECT_EQ(value, static_cast<DWORD>(k.pixel ? D3DBLEND_SRCALPHA : D3DBLEND_ONE)) << k.type;
        device->GetRenderState(D3DRS_CULLMODE, &value);
        EXPECT_EQ(value, static_cast<DWORD>(k.vertex ? D3DCULL_CW : D3DCULL_NONE)) << k.type;
        device->GetRenderState(D3DRS_SHADEMODE, &value);
        EXPECT_EQ(value, static_cast<DWORD>(D3DSHADE_FLAT)) << k.type;
        block->Release();
    }
    IDirect3DStateBlock9* block = nullptr;
    EXPECT_EQ(device->CreateStateBlock(static_cast<D3DSTATEBLOCKTYPE>(7), &block),
              D3DERR_INVALIDCALL);
}

TEST_F(State, ResetRestoresDefaultsAndTakesTheNewBackBuffer) {
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    D3DVIEWPORT9 small = {1, 1, 5, 5, 0.0f, 1.0f};
    device->SetViewport(&small);
    D3DPRESENT_PARAMETERS p = params;
    p.BackBufferWidth = 200;
    p.BackBufferHeight = 100;
    p.BackBufferFormat = D3DFMT_R5G6B5;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    DWORD value;
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DCULL_CCW));
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(FALSE));
    device->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DZB_TRUE)); // now with a depth buffer
    device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_MODULATE));
    D3DVIEWPORT9 vp;
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 200u);
    EXPECT_EQ(vp.Height, 100u);
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    D3DSURFACE_DESC desc;
    backBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 200u);
    EXPECT_EQ(desc.Height, 100u);
    EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    backBuffer->Release();
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    depth->GetDesc(&desc);
    EXPECT_EQ(desc.Format, D3DFMT_D24S8);
    EXPECT_EQ(desc.Width, 200u);
    depth->Release();
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                            0xFF00FF00, 1.0f, 0),
              D3D_OK);
    // A bad parameter set fails and leaves the device waiting for a good one.
    p.SwapEffect = static_cast<D3DSWAPEFFECT>(9);
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    EXPECT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
}

} // namespace
} // namespace d3d9_test
