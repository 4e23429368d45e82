// Device state: documented defaults, argument checks, scenes, state blocks,
// render-target rules and Reset.

#include "device_fixture.h"

#include "platform/d3d9/shaders.h"

#include <functional>
#include <utility>

namespace d3d9_test {
namespace {

using State = DeviceTest;

// Render states travel as DWORDs, so a float-valued one such as D3DRS_FOGEND holds the float's bit
// pattern. 1.0f becomes 0x3F800000 here, where a plain cast to DWORD would give 1.
DWORD FloatBits(float f) {
    DWORD d;
    // Copying the bytes avoids reading a float through a DWORD pointer, which would break the
    // aliasing rules. Both types are four bytes wide.
    std::memcpy(&d, &f, 4);
    return d;
}

// Reads states back before this test has set anything. The render states go through a table. The
// stage, sampler and viewport checks are spot checks at indices picked to show where a default
// depends on the index.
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
        // None of the expected values equals this filler, so a getter that returned D3D_OK without
        // writing its result would still fail the comparison below.
        DWORD value = 0xDEADBEEF;
        ASSERT_EQ(device->GetRenderState(e.state, &value), D3D_OK);
        EXPECT_EQ(value, e.value) << "render state " << e.state;
    }
    DWORD value;
    // The colour operation's default depends on the stage: stage 0 modulates and stage 1 is
    // disabled, so one shared default for all stages would fail one of these two checks.
    device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_MODULATE));
    device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_DISABLE));
    device->GetTextureStageState(0, D3DTSS_ALPHAOP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_SELECTARG1));
    // The default coordinate set is the stage's own number. Stage 3 tells this apart from a plain
    // zero default, which stage 0 could not.
    device->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &value);
    EXPECT_EQ(value, 3u);
    device->GetTextureStageState(2, D3DTSS_COLORARG2, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTA_CURRENT));
    device->GetSamplerState(5, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_WRAP));
    device->GetSamplerState(5, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_POINT));
    // Vertex texture samplers are numbered from 257, apart from pixel samplers 0 to 15, so this
    // read also exercises the mapping from sampler number to storage.
    device->GetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MIPFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_NONE));
    D3DVIEWPORT9 vp;
    device->GetViewport(&vp);
    // The default viewport covers the whole render target, which is 64 wide here. The too-wide
    // case in the next test relies on the same size.
    EXPECT_EQ(vp.Width, 64u);
    EXPECT_EQ(vp.MaxZ, 1.0f);
}

// The calls run while the table is being built, and the loop afterwards only compares the stored
// results. One unexpected result therefore does not stop the other calls from being made and
// reported.
TEST_F(State, CallsWithBadArgumentsReturnInvalidCall) {
    IDirect3DSurface9* surface = nullptr;
    DWORD value;
    // One column too many: 0 + 65 passes the 64-wide target, while the height and depth range are
    // valid.
    D3DVIEWPORT9 tooWide = {0, 0, 65, 64, 0.0f, 1.0f};
    // The 8 by 8 rectangle fits the target, so only MaxZ = 1.5, above the limit of 1.0, can cause
    // the refusal.
    D3DVIEWPORT9 badDepth = {0, 0, 8, 8, 0.5f, 1.5f};
    struct Case {
        const char* call;
        HRESULT result;
    };
    // Braced initializers are evaluated from top to bottom, so the scene opened by the last row
    // cannot affect the rows above it. Most index cases use the first value past the range, such
    // as render target 4 or sampler 16. The shader constant case starts at a valid register, but
    // 255 + 2 = 257 runs past the 256 float registers.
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
    // Closes the scene that the Present row opened through its comma expression.
    device->EndScene();
    for (const Case& c : cases)
        EXPECT_EQ(c.result, D3DERR_INVALIDCALL) << c.call;
    // An empty depth slot is reported as D3DERR_NOTFOUND, not as a bad call. The pointer must be
    // null at this point, although refused calls in the table were also handed its address.
    EXPECT_EQ(device->GetDepthStencilSurface(&surface), D3DERR_NOTFOUND);
    EXPECT_EQ(surface, nullptr);
    // Index 1 is a valid slot with nothing bound, so the answer is D3DERR_NOTFOUND. Index 4 in the
    // table is outside the range and gives D3DERR_INVALIDCALL.
    EXPECT_EQ(device->GetRenderTarget(1, &surface), D3DERR_NOTFOUND);
}

// Walks the device through closed, open and closed again, trying in each state the calls that
// state must refuse. The order of the lines is the test, since each expected result depends on the
// calls before it.
TEST_F(State, ScenesDoNotNestAndDrawsNeedOne) {
    UseVertexColor();
    // Zeroed vertices are enough because only return codes are checked. One triangle reads three
    // vertices and one line reads two, so the array covers both draws.
    ScreenVertex tri[3] = {};
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(ScreenVertex)),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    // The refused second BeginScene must leave the first scene open, because the draws and the
    // EndScene below still have to succeed.
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(ScreenVertex)), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, tri, sizeof(ScreenVertex)), D3D_OK);
    // Primitive types run from 1, point list, to 6, triangle fan, so 7 is the first value past the
    // end. The call is made inside the scene so that a missing scene cannot be the reason for the
    // refusal.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPRIMITIVETYPE(7), 1, tri, sizeof(ScreenVertex)),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    // Present is accepted once the scene is closed, the counterpart of the refusal inside a scene
    // checked in the arguments test.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(State, SettingRenderTargetZeroResetsTheViewport) {
    // Each field differs from what the reset must produce, which is 0, 0, 32, 16, 0.0 and 1.0. A
    // field that was not reset would therefore show up in the checks below.
    D3DVIEWPORT9 small = {2, 3, 10, 12, 0.25f, 0.5f};
    ASSERT_EQ(device->SetViewport(&small), D3D_OK);
    IDirect3DSurface9* target = nullptr;
    // The width and height differ from each other and the width differs from the back buffer's 64,
    // so a swapped or stale size cannot pass.
    ASSERT_EQ(device->CreateRenderTarget(32, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                         &target, nullptr),
              D3D_OK);
    // The same surface goes into slot 1 first, which shows that the slot, not the new surface's
    // size, decides whether the viewport changes.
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
    // GetRenderTarget hands out a counted reference, so it is given back here apart from the
    // test's own reference to the surface.
    got->Release();
    // The surface is taken out of both slots before the test drops its reference. Slot 1 may be
    // emptied with null, but slot 0 refuses null, so the back buffer goes back there instead.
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
    // Both blocks are recorded with identical calls and so cover the same set of states. That is
    // what lets one of them undo everything the other applies.
    IDirect3DStateBlock9* blocks[2] = {};
    for (IDirect3DStateBlock9*& block : blocks) {
        ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
        // Recording does not nest. The refusal must also leave the current recording running,
        // since the calls below still have to land in the block and EndStateBlock must succeed.
        EXPECT_EQ(device->BeginStateBlock(), D3DERR_INVALIDCALL);
        // Between BeginStateBlock and EndStateBlock these setters write to the block and not to
        // the device, as the checks after the loop confirm.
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
    // These values differ from the recorded ones. Alpha blending and texture 0 are left alone, so
    // the caller's values for them are FALSE and null, which must be saved and restored as well.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE); // not in the blocks

    // Capture keeps the block's list of states but replaces their recorded values with the
    // device's current ones. It has to run before the font block is applied, or it would save the
    // font's values instead of the caller's.
    ASSERT_EQ(restore->Capture(), D3D_OK);
    ASSERT_EQ(font->Apply(), D3D_OK);
    device->GetRenderState(D3DRS_SRCBLEND, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DBLEND_SRCALPHA));
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(TRUE));
    device->GetTexture(0, &bound);
    EXPECT_NE(bound, nullptr);
    // GetTexture adds a reference to the texture it returns, which is dropped here.
    bound->Release();
    // Changes made while the font draws...
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    // Culling belongs to neither block, so this change must survive the restore and read back as
    // D3DCULL_CW below.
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
    // The null texture captured earlier is a value like any other: applying it unbinds the atlas,
    // where skipping null would leave it bound.
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    restore->Release();
    font->Release();
}

// Every kind of recordable state, at the first and last slots of its range:
// a block records one slot of each pair and must capture and apply that slot
// alone, leaving the slot beside it as the device has it.
TEST_F(State, RecordedBlocksCopyTheirStatesAtTheEdgesOfEveryRange) {
    // Reduces one piece of device state to a single DWORD that can be set and read, so that render
    // states, matrices, planes and shader constants can share one table and one set of loops.
    struct Slot {
        const char* name;
        std::function<void(IDirect3DDevice9*, DWORD)> set;
        std::function<DWORD(IDirect3DDevice9*)> get;
    };
    // Builds a Slot for a render state. The lambdas capture by value because they are called long
    // after this function's parameters are gone.
    auto renderState = [](const char* name, D3DRENDERSTATETYPE state) {
        return Slot{name, [=](IDirect3DDevice9* d, DWORD v) { d->SetRenderState(state, v); },
                    [=](IDirect3DDevice9* d) {
                        // If the getter fails, the result stays 0, which is none of the values 1,
                        // 2 and 3 used by the test, so the failure shows as a mismatch.
                        DWORD v = 0;
                        d->GetRenderState(state, &v);
                        return v;
                    }};
    };
    auto stageState = [](const char* name, DWORD stage, D3DTEXTURESTAGESTATETYPE state) {
        return Slot{name,
                    [=](IDirect3DDevice9* d, DWORD v) { d->SetTextureStageState(stage, state, v); },
                    [=](IDirect3DDevice9* d) {
                        DWORD v = 0;
                        d->GetTextureStageState(stage, state, &v);
                        return v;
                    }};
    };
    auto samplerState = [](const char* name, DWORD sampler, D3DSAMPLERSTATETYPE state) {
        return Slot{name,
                    [=](IDirect3DDevice9* d, DWORD v) { d->SetSamplerState(sampler, state, v); },
                    [=](IDirect3DDevice9* d) {
                        DWORD v = 0;
                        d->GetSamplerState(sampler, state, &v);
                        return v;
                    }};
    };
    // Carries the value in one matrix element and leaves the others zero. Small whole numbers are
    // exact in a float, so the conversion there and back loses nothing.
    auto transform = [](const char* name, D3DTRANSFORMSTATETYPE state) {
        return Slot{name,
                    [=](IDirect3DDevice9* d, DWORD v) {
                        D3DMATRIX m{};
                        m.m[3][1] = static_cast<float>(v);
                        d->SetTransform(state, &m);
                    },
                    [=](IDirect3DDevice9* d) {
                        D3DMATRIX m{};
                        d->GetTransform(state, &m);
                        return static_cast<DWORD>(m.m[3][1]);
                    }};
    };
    // Stores the value in the plane's third coefficient and reads the same one back.
    auto clipPlane = [](const char* name, DWORD index) {
        return Slot{name,
                    [=](IDirect3DDevice9* d, DWORD v) {
                        const float plane[4] = {0, 0, static_cast<float>(v), 0};
                        d->SetClipPlane(index, plane);
                    },
                    [=](IDirect3DDevice9* d) {
                        float plane[4] = {};
                        d->GetClipPlane(index, plane);
                        return static_cast<DWORD>(plane[2]);
                    }};
    };
    // Shader constants: the value goes into the register's last component.
    auto vsFloat = [](const char* name, UINT reg) {
        return Slot{name,
                    [=](IDirect3DDevice9* d, DWORD v) {
                        const float c[4] = {0, 0, 0, static_cast<float>(v)};
                        d->SetVertexShaderConstantF(reg, c, 1);
                    },
                    [=](IDirect3DDevice9* d) {
                        float c[4] = {};
                        d->GetVertexShaderConstantF(reg, c, 1);
                        return static_cast<DWORD>(c[3]);
                    }};
    };
    // Pixel shaders have 224 float registers against the vertex shaders' 256, so the last row in
    // the table for them is c223 and not c255.
    auto psFloat = [](const char* name, UINT reg) {
        return Slot{name,
                    [=](IDirect3DDevice9* d, DWORD v) {
                        const float c[4] = {0, 0, 0, static_cast<float>(v)};
                        d->SetPixelShaderConstantF(reg, c, 1);
                    },
                    [=](IDirect3DDevice9* d) {
                        float c[4] = {};
                        d->GetPixelShaderConstantF(reg, c, 1);
                        return static_cast<DWORD>(c[3]);
                    }};
    };
    // An integer register holds four ints, and there are 16 registers, i0 to i15. As with the
    // floats, using the last component shows up a copy that moves less than the whole register.
    auto vsInt = [](const char* name, UINT reg) {
        return Slot{name,
                    [=](IDirect3DDevice9* d, DWORD v) {
                        const int c[4] = {0, 0, 0, static_cast<int>(v)};
                        d->SetVertexShaderConstantI(reg, c, 1);
                    },
                    [=](IDirect3DDevice9* d) {
                        int c[4] = {};
                        d->GetVertexShaderConstantI(reg, c, 1);
                        return static_cast<DWORD>(c[3]);
                    }};
    };
    auto psInt = [](const char* name, UINT reg) {
        return Slot{name,
                    [=](IDirect3DDevice9* d, DWORD v) {
                        const int c[4] = {0, 0, 0, static_cast<int>(v)};
                        d->SetPixelShaderConstantI(reg, c, 1);
                    },
                    [=](IDirect3DDevice9* d) {
                        int c[4] = {};
                        d->GetPixelShaderConstantI(reg, c, 1);
                        return static_cast<DWORD>(c[3]);
                    }};
    };
    // A boolean register is a single BOOL, not a group of four. The test writes 2 and 3 and
    // expects the same numbers back, so the value must be kept as given and not reduced to 1.
    auto vsBool = [](const char* name, UINT reg) {
        return Slot{name,
                    [=](IDirect3DDevice9* d, DWORD v) {
                        const BOOL b = static_cast<BOOL>(v);
                        d->SetVertexShaderConstantB(reg, &b, 1);
                    },
                    [=](IDirect3DDevice9* d) {
                        BOOL b = 0;
                        d->GetVertexShaderConstantB(reg, &b, 1);
                        return static_cast<DWORD>(b);
                    }};
    };
    auto psBool = [](const char* name, UINT reg) {
        return Slot{name,
                    [=](IDirect3DDevice9* d, DWORD v) {
                        const BOOL b = static_cast<BOOL>(v);
                        d->SetPixelShaderConstantB(reg, &b, 1);
                    },
                    [=](IDirect3DDevice9* d) {
                        BOOL b = 0;
                        d->GetPixelShaderConstantB(reg, &b, 1);
                        return static_cast<DWORD>(b);
                    }};
    };
    // Each row: the recorded slot, then the slot next to it that is not recorded.
    const std::pair<Slot, Slot> pairs[] = {
        {renderState("ZENABLE", D3DRS_ZENABLE), renderState("FILLMODE", D3DRS_FILLMODE)},
        {renderState("BLENDOPALPHA", D3DRS_BLENDOPALPHA),
         renderState("DESTBLENDALPHA", D3DRS_DESTBLENDALPHA)},
        {stageState("stage 0 COLOROP", 0, D3DTSS_COLOROP),
         stageState("stage 0 COLORARG1", 0, D3DTSS_COLORARG1)},
        {stageState("stage 7 CONSTANT", 7, D3DTSS_CONSTANT),
         stageState("stage 7 RESULTARG", 7, D3DTSS_RESULTARG)},
        {samplerState("sampler 0 ADDRESSU", 0, D3DSAMP_ADDRESSU),
         samplerState("sampler 0 ADDRESSV", 0, D3DSAMP_ADDRESSV)},
        {samplerState("vertex sampler 3 DMAPOFFSET", D3DVERTEXTEXTURESAMPLER3, D3DSAMP_DMAPOFFSET),
         samplerState("vertex sampler 3 ELEMENTINDEX", D3DVERTEXTEXTURESAMPLER3,
                      D3DSAMP_ELEMENTINDEX)},
        {transform("VIEW", D3DTS_VIEW), transform("PROJECTION", D3DTS_PROJECTION)},
        {transform("WORLD3", D3DTS_WORLDMATRIX(3)), transform("WORLD2", D3DTS_WORLDMATRIX(2))},
        {clipPlane("clip plane 0", 0), clipPlane("clip plane 1", 1)},
        {clipPlane("clip plane 5", 5), clipPlane("clip plane 4", 4)},
        {vsFloat("vs c0", 0), vsFloat("vs c1", 1)},
        {vsFloat("vs c255", 255), vsFloat("vs c254", 254)},
        {psFloat("ps c0", 0), psFloat("ps c1", 1)},
        {psFloat("ps c223", 223), psFloat("ps c222", 222)},
        {vsInt("vs i15", 15), vsInt("vs i14", 14)},
        {psInt("ps i0", 0), psInt("ps i1", 1)},
        {vsBool("vs b0", 0), vsBool("vs b1", 1)},
        {psBool("ps b15", 15), psBool("ps b14", 14)},
    };
    // The recording stores 1 in each recorded slot, and the neighbours are not touched. Later the
    // device is set to 2, captured, set to 3, and the block is applied.
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    for (const auto& [recorded, beside] : pairs)
        recorded.set(device, 1);
    IDirect3DStateBlock9* block = nullptr;
    ASSERT_EQ(device->EndStateBlock(&block), D3D_OK);

    for (const auto& [recorded, beside] : pairs) {
        recorded.set(device, 2);
        beside.set(device, 2);
    }
    // Must replace the recorded 1 with the device's 2. The neighbours are also 2 at this moment,
    // so a block that captured too much would bring that 2 back later.
    ASSERT_EQ(block->Capture(), D3D_OK);
    for (const auto& [recorded, beside] : pairs) {
        recorded.set(device, 3);
        beside.set(device, 3);
    }
    ASSERT_EQ(block->Apply(), D3D_OK);
    for (const auto& [recorded, beside] : pairs) {
        // The number read tells which step went wrong: 1 means Capture did not update the slot,
        // and 3 means Apply did not write it.
        EXPECT_EQ(recorded.get(device), 2u) << recorded.name << " was recorded";
        // A 2 here means the block also captured and applied a slot that was never recorded.
        EXPECT_EQ(beside.get(device), 3u) << beside.name << " was not recorded";
    }
    block->Release();
}

// The elements a flexible vertex format stands for, with and without an
// allocated list, and the formats the device refuses.
TEST_F(State, FlexibleVertexFormatsGiveTheirElementsInOrder) {
    // Holds only what varies between elements. The stream and the method are the same for all of
    // them and are checked as constants in the loop below.
    struct Element {
        BYTE usage, index, type;
        WORD offset;
    };
    // For a refused format, known is false and the stride and elements are never compared, so
    // those rows leave them empty.
    struct Case {
        const char* name;
        DWORD fvf;
        bool known;
        UINT stride;
        std::vector<Element> elements;
    };
    // Offsets are the running sum of the element sizes: the screen quad is 16 + 4 + 8 = 28 bytes.
    // In the largest case the position carries five blend values, and the last-beta flag turns the
    // fifth into packed indices, leaving four weights: 12 + 16 + 4 + 12 + 4 + 4 + 4 + 7 * 8 + 4 =
    // 116. Without that flag five weights are refused, as no declaration type holds five floats.
    // Nine coordinate sets are refused because the limit is eight.
    const Case cases[] = {
        {"screen quad",
         D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
         true,
         28,
         {{D3DDECLUSAGE_POSITIONT, 0, D3DDECLTYPE_FLOAT4, 0},
          {D3DDECLUSAGE_COLOR, 0, D3DDECLTYPE_D3DCOLOR, 16},
          {D3DDECLUSAGE_TEXCOORD, 0, D3DDECLTYPE_FLOAT2, 20}}},
        {"mesh with a 3D second set",
         D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1),
         true,
         44,
         {{D3DDECLUSAGE_POSITION, 0, D3DDECLTYPE_FLOAT3, 0},
          {D3DDECLUSAGE_NORMAL, 0, D3DDECLTYPE_FLOAT3, 12},
          {D3DDECLUSAGE_TEXCOORD, 0, D3DDECLTYPE_FLOAT2, 24},
          {D3DDECLUSAGE_TEXCOORD, 1, D3DDECLTYPE_FLOAT3, 32}}},
        {"every element",
         D3DFVF_XYZB5 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE |
             D3DFVF_SPECULAR | D3DFVF_TEX8 | static_cast<DWORD>(D3DFVF_TEXCOORDSIZE1(7)),
         true,
         116,
         {{D3DDECLUSAGE_POSITION, 0, D3DDECLTYPE_FLOAT3, 0},
          {D3DDECLUSAGE_BLENDWEIGHT, 0, D3DDECLTYPE_FLOAT4, 12},
          {D3DDECLUSAGE_BLENDINDICES, 0, D3DDECLTYPE_UBYTE4, 28},
          {D3DDECLUSAGE_NORMAL, 0, D3DDECLTYPE_FLOAT3, 32},
          {D3DDECLUSAGE_PSIZE, 0, D3DDECLTYPE_FLOAT1, 44},
          {D3DDECLUSAGE_COLOR, 0, D3DDECLTYPE_D3DCOLOR, 48},
          {D3DDECLUSAGE_COLOR, 1, D3DDECLTYPE_D3DCOLOR, 52},
          {D3DDECLUSAGE_TEXCOORD, 0, D3DDECLTYPE_FLOAT2, 56},
          {D3DDECLUSAGE_TEXCOORD, 1, D3DDECLTYPE_FLOAT2, 64},
          {D3DDECLUSAGE_TEXCOORD, 2, D3DDECLTYPE_FLOAT2, 72},
          {D3DDECLUSAGE_TEXCOORD, 3, D3DDECLTYPE_FLOAT2, 80},
          {D3DDECLUSAGE_TEXCOORD, 4, D3DDECLTYPE_FLOAT2, 88},
          {D3DDECLUSAGE_TEXCOORD, 5, D3DDECLTYPE_FLOAT2, 96},
          {D3DDECLUSAGE_TEXCOORD, 6, D3DDECLTYPE_FLOAT2, 104},
          {D3DDECLUSAGE_TEXCOORD, 7, D3DDECLTYPE_FLOAT1, 112}}},
        {"one weight",
         D3DFVF_XYZB1 | D3DFVF_TEX1,
         true,
         24,
         {{D3DDECLUSAGE_POSITION, 0, D3DDECLTYPE_FLOAT3, 0},
          {D3DDECLUSAGE_BLENDWEIGHT, 0, D3DDECLTYPE_FLOAT1, 12},
          {D3DDECLUSAGE_TEXCOORD, 0, D3DDECLTYPE_FLOAT2, 16}}},
        {"an index alone",
         D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR,
         true,
         16,
         {{D3DDECLUSAGE_POSITION, 0, D3DDECLTYPE_FLOAT3, 0},
          {D3DDECLUSAGE_BLENDINDICES, 0, D3DDECLTYPE_D3DCOLOR, 12}}},
        {"five weights", D3DFVF_XYZB5, false, 0, {}},
        {"reserved bit", D3DFVF_XYZ | D3DFVF_RESERVED0, false, 0, {}},
        {"nine coordinate sets", D3DFVF_XYZ | (9u << D3DFVF_TEXCOUNT_SHIFT), false, 0, {}},
        {"unknown position", 0x4004, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rb::d3d9::FvfLayout layout;
        // The two conversion functions and SetFVF must agree on which formats are accepted, so
        // each is checked against the same flag.
        ASSERT_EQ(rb::d3d9::LayoutFromFVF(c.fvf, &layout), c.known);
        std::vector<D3DVERTEXELEMENT9> list;
        UINT stride = 0;
        ASSERT_EQ(rb::d3d9::ElementsFromFVF(c.fvf, &list, &stride), c.known);
        EXPECT_EQ(device->SetFVF(c.fvf), c.known ? D3D_OK : D3DERR_INVALIDCALL);
        if (!c.known)
            continue;
        EXPECT_EQ(layout.stride, c.stride);
        EXPECT_EQ(stride, c.stride);
        // Both sizes are asserted before the loop, which indexes the two results by the expected
        // list's length. An exact match also means that the vector carries no end marker after the
        // last element.
        ASSERT_EQ(layout.count, c.elements.size());
        ASSERT_EQ(list.size(), c.elements.size());
        for (size_t i = 0; i < c.elements.size(); ++i) {
            const Element& want = c.elements[i];
            // Runs the same checks on the element from each of the two conversions, so they cannot
            // drift apart in order, offset or type.
            for (const D3DVERTEXELEMENT9& got : {layout.elements[i], list[i]}) {
                EXPECT_EQ(got.Stream, 0u) << "element " << i;
                EXPECT_EQ(got.Offset, want.offset) << "element " << i;
                EXPECT_EQ(got.Type, want.type) << "element " << i;
                EXPECT_EQ(got.Method, D3DDECLMETHOD_DEFAULT) << "element " << i;
                EXPECT_EQ(got.Usage, want.usage) << "element " << i;
                EXPECT_EQ(got.UsageIndex, want.index) << "element " << i;
            }
        }
        DWORD fvf = 0;
        // The device must report the same format code it was given, not one rebuilt from the
        // elements.
        device->GetFVF(&fvf);
        EXPECT_EQ(fvf, c.fvf);
    }
}

// Creates each kind of block over one pixel state, one vertex state and one state that belongs to
// both, changes all three, and applies the block. The states that return to their first values
// show what that kind covers.
TEST_F(State, StateBlockKindsCoverTheirPartOfThePipeline) {
    struct Kind {
        D3DSTATEBLOCKTYPE type;
        bool pixel, vertex;
    };
    for (Kind k : {Kind{D3DSBT_ALL, true, true}, Kind{D3DSBT_PIXELSTATE, true, false},
                   Kind{D3DSBT_VERTEXSTATE, false, true}}) {
        // These must be set before the block is created, because CreateStateBlock captures the
        // current values itself and no separate Capture call follows.
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA); // pixel state
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);        // vertex state
        device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);    // both
        IDirect3DStateBlock9* block = nullptr;
        ASSERT_EQ(device->CreateStateBlock(k.type, &block), D3D_OK);
        // All three states move to new values, so after Apply an untouched state is easy to tell
        // from a restored one. For the pixel block, SRCBLEND returns to SRCALPHA while CULLMODE
        // stays at NONE.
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
        // Shade mode is expected to return for all three kinds, so this check needs no condition.
        EXPECT_EQ(value, static_cast<DWORD>(D3DSHADE_FLAT)) << k.type;
        block->Release();
    }
    IDirect3DStateBlock9* block = nullptr;
    // The valid kinds are 1 to 3, so 7 must be refused.
    EXPECT_EQ(device->CreateStateBlock(static_cast<D3DSTATEBLOCKTYPE>(7), &block),
              D3DERR_INVALIDCALL);
}

TEST_F(State, ResetRestoresDefaultsAndTakesTheNewBackBuffer) {
    // These states, and the viewport below, are moved off their defaults first. Otherwise a Reset
    // that left them alone would pass the checks.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    D3DVIEWPORT9 small = {1, 1, 5, 5, 0.0f, 1.0f};
    device->SetViewport(&small);
    // Works on a copy, so the fixture's own parameters keep their values.
    D3DPRESENT_PARAMETERS p = params;
    p.BackBufferWidth = 200;
    p.BackBufferHeight = 100;
    p.BackBufferFormat = D3DFMT_R5G6B5;
    // Asks Reset to create and bind a depth surface. This also changes a default: depth testing
    // starts enabled when the device has an automatic depth buffer.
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
    // The viewport must follow the new back buffer and not keep the 5 by 5 rectangle set before
    // the Reset.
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
    // Direct3D 9 expects references to the back buffer and the depth surface to be given up before
    // a Reset, and this test resets again below.
    backBuffer->Release();
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    depth->GetDesc(&desc);
    EXPECT_EQ(desc.Format, D3DFMT_D24S8);
    EXPECT_EQ(desc.Width, 200u);
    depth->Release();
    // Clearing depth and stencil now succeeds because D24S8 provides both. The same depth flag is
    // refused in the arguments test, where no depth surface is bound.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                            0xFF00FF00, 1.0f, 0),
              D3D_OK);
    // A bad parameter set fails and leaves the device waiting for a good one.
    p.SwapEffect = static_cast<D3DSWAPEFFECT>(9);
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
    // The failed Reset puts the device into a lasting state, and it keeps reporting
    // D3DERR_DEVICENOTRESET until a later Reset succeeds.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Only the swap effect is changed back, so the success that follows shows that it alone caused
    // the refusal.
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    EXPECT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
}

} // namespace
} // namespace d3d9_test
