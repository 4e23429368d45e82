// The effect runtime on the software device: creation and messages, handles,
// parameter values, Begin/Pass/End with state saving, values set after Pass
// reaching the draws, textures through sampler_state, reference counting.
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9_effect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A 16 by 16 target, a clip-space quad over all of it, and a read-back.
class EffectRuntime : public testing::Test {
protected:
    // Google Test still runs TearDown after a fatal failure here but skips the test body, so
    // TearDown must cope with a device or interface that was never made.
    void SetUp() override {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        // The braces zero the fields not set below. EnableAutoDepthStencil stays FALSE, so the
        // device has no depth buffer, and the tests clear with D3DCLEAR_TARGET alone.
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 16;
        pp.BackBufferHeight = 16;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, nullptr,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
                  D3D_OK);
    }
    // The effect goes first because it holds references on the device. The device's count must
    // then be exactly zero, so a test has to release its own textures, surfaces and extra effects
    // before it ends, or this check fails.
    void TearDown() override {
        if (effect) {
            EXPECT_EQ(effect->Release(), 0u);
        }
        if (device) {
            EXPECT_EQ(device->Release(), 0u) << "the effect leaked device references";
        }
        if (d3d)
            d3d->Release();
    }

    // Compiles the source into the fixture's effect member, which TearDown then releases. The
    // member holds one effect, so a second successful call in one test would lose the first
    // pointer. The size passed leaves out the string's terminator, and messages becomes empty when
    // the compiler gives no buffer.
    HRESULT Create(const std::string& src, std::string* messages = nullptr, DWORD flags = 0) {
        ID3DXBuffer* errors = nullptr;
        HRESULT hr = D3DXCreateEffect(device, src.data(), UINT(src.size()), nullptr, nullptr, flags,
                                      nullptr, &effect, &errors);
        // The text is copied out before the buffer is released, since the pointer belongs to the
        // buffer.
        if (messages)
            *messages = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors)
            errors->Release();
        return hr;
    }

    // Draws a quad over the whole target (clip space, z 0.5) with u, v 0..1.
    void DrawFullQuad() {
        // The layout has to match the vertex format set below: three floats of position and one
        // pair of texture coordinates, 20 bytes a vertex, which is also the stride given to the
        // draw.
        struct V {
            float x, y, z, u, v;
        } quad[4] = {
            {-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {1, -1, 0.5f, 1, 1}, {-1, -1, 0.5f, 0, 1}};
        // This overwrites the device's vertex format. A test that checks the format a pass sets
        // has to draw by itself instead.
        device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        // A failed ASSERT leaves just this helper. The calling test carries on, although it is
        // marked as failed.
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(V)), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    // Returns the back buffer as 256 ARGB values, row after row, with the pixel at x, y at index y
    // * 16 + x. The centre pixel that many tests look at is 8 * 16 + 8 = 136.
    std::vector<DWORD> ReadBack() {
        IDirect3DSurface9* bb = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
        IDirect3DSurface9* copy = nullptr;
        // The back buffer was not created lockable, so its pixels go through a system-memory
        // surface. GetRenderTargetData needs that surface to have the same size and format as the
        // target.
        device->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                            nullptr);
        device->GetRenderTargetData(bb, copy);
        D3DLOCKED_RECT lr;
        copy->LockRect(&lr, nullptr, D3DLOCK_READONLY);
        std::vector<DWORD> px(256);
        // A row is 16 pixels of 4 bytes, 64 bytes in all. The surface's pitch may be larger, so
        // the rows are copied one at a time.
        for (int y = 0; y < 16; y++)
            memcpy(&px[y * 16], static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, 64);
        copy->UnlockRect();
        // GetBackBuffer adds a reference and the copy starts with one of its own. Keeping either
        // would upset the reference check in TearDown.
        copy->Release();
        bb->Release();
        return px;
    }

    // The three start as null so that TearDown can tell what was made. They are released in the
    // reverse of this order.
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    ID3DXEffect* effect = nullptr;
};

// P0 sets both shaders and four states, while P1 changes two of the same states and names no
// shader. A test can thus tell the passes apart by the cull mode. The matrix has no initial value,
// so tests that draw set it first; the colour starts as opaque red.
const char kColorEffect[] = R"(
float4x4 mWVP;
float4 color = {1, 0, 0, 1};
float4 VS(float4 p : POSITION, inout float2 t : TEXCOORD0) : POSITION { return mul(p, mWVP); }
float4 PS(float2 t : TEXCOORD0) : COLOR { return color; }
technique Color
{
    pass P0
    {
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        ColorWriteEnable = Red | Green | Blue | Alpha;
    }
    pass P1 { ZEnable = true; CullMode = CW; }
}
)";

// The default constructor of D3DXMATRIX leaves the entries unset, so all of them are cleared
// before the diagonal is filled.
D3DXMATRIX Identity() {
    D3DXMATRIX m;
    memset(&m, 0, sizeof(m));
    m._11 = m._22 = m._33 = m._44 = 1;
    return m;
}

// Source from memory is called "memory" in messages. Lines and columns count from 1: in the second
// line, two spaces, "return" and one more space put the undeclared name at column 10, hence
// (2,10).
TEST_F(EffectRuntime, CompileErrorsFillTheBufferAndGiveNoEffect) {
    std::string messages;
    EXPECT_TRUE(FAILED(Create("float4 main() : COLOR {\n  return undefinedName;\n}\n", &messages)));
    // The output pointer stays null on failure, so TearDown has nothing to release.
    EXPECT_EQ(effect, nullptr);
    EXPECT_NE(messages.find("memory(2,10): error: undeclared identifier 'undefinedName'"),
              std::string::npos)
        << messages;
}

TEST_F(EffectRuntime, MemorySourceMayCountItsTerminator) {
    const char src[] = "float4 c = {1, 2, 3, 4};\ntechnique T { pass P { } }\n";
    // sizeof counts the closing zero byte, one more than strlen would give. The compiler has to
    // accept that byte as the end of the source instead of reporting a stray character. The test
    // calls the API directly because Create passes a size without it.
    ASSERT_EQ(
        D3DXCreateEffect(device, src, sizeof(src), nullptr, nullptr, 0, nullptr, &effect, nullptr),
        S_OK);
    EXPECT_NE(effect->GetTechniqueByName("T"), nullptr);
}

TEST_F(EffectRuntime, FileIncludesSearchBesideTheIncluderThenBesideTheEffect) {
    // effects\\Lighting.fxh includes "Shared.fxh", which lies beside the effect only.
    const std::string root = testing::TempDir() + "fx_runtime_includes";
    // Files left by an earlier run that stopped halfway could change which include is found, so
    // the folder starts out empty.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/effects");
    // The include is written with a backslash, yet the file lies in a folder reached with a
    // forward slash, so the lookup has to treat both as separators. The stream is a temporary,
    // closed at the end of the statement, so the text is on disk before the compiler reads it.
    std::ofstream(root + "/main.fx") << "#include <effects\\Lighting.fxh>\n"
                                        "technique T { pass P { } }\n";
    // There is no effects/Shared.fxh, so the search beside the including file finds nothing and
    // has to go on to the folder of main.fx.
    std::ofstream(root + "/effects/Lighting.fxh") << "#include \"Shared.fxh\"\n"
                                                     "float4 tint = SHARED_TINT;\n";
    std::ofstream(root + "/Shared.fxh") << "#define SHARED_TINT {1, 0.5, 0.25, 1}\n";
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXCreateEffectFromFileA(device, (root + "/main.fx").c_str(), nullptr, nullptr, 0,
                                           nullptr, &effect, &errors);
    std::string messages = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    if (errors)
        errors->Release();
    // The folder is removed before the assertions, so a failing one leaves no files behind. The
    // messages are already copied by then.
    std::filesystem::remove_all(root);
    ASSERT_EQ(hr, S_OK) << messages;
    D3DXVECTOR4 tint;
    ASSERT_EQ(effect->GetVector("tint", &tint), S_OK);
    // The 0.5 is the second number of SHARED_TINT. Reading it back shows that the macro from the
    // inner include reached the file that included it.
    EXPECT_EQ(tint.y, 0.5f);
}

// An effect file that is a FIFO nobody writes to, a folder or a device fails
// at once with a message naming it, instead of blocking or filling memory; an
// include that is a FIFO is not opened either.
TEST_F(EffectRuntime, InputsThatAreNotRegularFilesAreRefusedAtOnce) {
    // The process id keeps test processes running side by side out of each other's folder. mkfifo
    // would fail on a name that already exists.
    const std::string root =
        (fs::temp_directory_path() / ("rb-fx-fifo-" + std::to_string(::getpid()))).string();
    // This makes the root folder too, and within it a folder whose name looks like that of an
    // effect file.
    fs::create_directories(root + "/folder.fx");
    ASSERT_EQ(mkfifo((root + "/fifo.fx").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((root + "/fifo.fxh").c_str(), 0644), 0);
    {
        // The rest of this effect is complete, so the include is what makes it fail.
        std::ofstream(root + "/includes.fx") << "#include \"fifo.fxh\"\n"
                                                "float4 PS() : COLOR { return 1; }\n"
                                                "technique T { pass P { PixelShader = compile "
                                                "ps_2_0 PS(); } }\n";
    }
    // The first three cases must say what kind of thing the path is. In the last one the effect
    // file itself is regular, so the message has to name the include instead.
    const struct {
        std::string file, message;
    } cases[] = {
        {root + "/fifo.fx", "not a regular file (a FIFO)"},
        {root + "/folder.fx", "not a regular file (a folder)"},
        {"/dev/zero", "not a regular file (a character device)"},
        {root + "/includes.fx", "fifo.fxh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ID3DXBuffer* errors = nullptr;
        // Opening a FIFO for reading normally waits for a writer, and none exists here. Were the
        // kind of file not checked first, the test would hang rather than fail.
        EXPECT_TRUE(FAILED(D3DXCreateEffectFromFileA(device, c.file.c_str(), nullptr, nullptr, 0,
                                                     nullptr, &effect, &errors)));
        EXPECT_EQ(effect, nullptr);
        // The buffer is read in the next line, so a missing one has to end the test here.
        ASSERT_NE(errors, nullptr);
        const std::string text = static_cast<const char*>(errors->GetBufferPointer());
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        errors->Release();
    }
    fs::remove_all(root);
}

TEST_F(EffectRuntime, MissingFileFailsWithAMessage) {
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXCreateEffectFromFileA(device, "no/such/effect.fx", nullptr, nullptr,
                                           D3DXSHADER_DEBUG, nullptr, &effect, &errors);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(effect, nullptr);
    ASSERT_NE(errors, nullptr);
    EXPECT_NE(
        std::string(static_cast<const char*>(errors->GetBufferPointer())).find("no/such/effect.fx"),
        std::string::npos);
    errors->Release();
    // A null device is refused with this exact code, and leaving out the error buffer is allowed.
    EXPECT_EQ(
        D3DXCreateEffectFromFileA(nullptr, "x.fx", nullptr, nullptr, 0, nullptr, &effect, nullptr),
        D3DERR_INVALIDCALL);
}

// Goes through lookups by name, values written and read back, calls that must be refused, and
// descriptions. Nothing is drawn, so it checks the stored values alone.
TEST_F(EffectRuntime, HandlesAndValues) {
    ASSERT_EQ(Create(kColorEffect), S_OK);
    D3DXHANDLE tech = effect->GetTechniqueByName("Color");
    EXPECT_NE(tech, nullptr);
    EXPECT_EQ(effect->GetTechniqueByName("Missing"), nullptr);
    D3DXHANDLE hWVP = effect->GetParameterByName(nullptr, "mWVP");
    D3DXHANDLE hColor = effect->GetParameterByName(nullptr, "color");
    ASSERT_NE(hWVP, nullptr);
    ASSERT_NE(hColor, nullptr);
    EXPECT_EQ(effect->GetParameterByName(nullptr, "nothing"), nullptr);

    D3DXMATRIX m;
    // Sixteen different entries, for example 6 at row 1, column 2, make a transposed or shifted
    // copy show up in the memcmp below.
    for (int i = 0; i < 16; i++)
        m.m[i / 4][i % 4] = float(i);
    EXPECT_EQ(effect->SetMatrix(hWVP, &m), S_OK);
    D3DXMATRIX back;
    EXPECT_EQ(effect->GetMatrix(hWVP, &back), S_OK);
    EXPECT_EQ(memcmp(&m, &back, sizeof(m)), 0);

    D3DXVECTOR4 v;
    EXPECT_EQ(effect->GetVector(hColor, &v), S_OK); // the file's initial value
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.w, 1.0f);
    // A single float may be written to a float4 parameter, and GetFloat then reads its first
    // component.
    EXPECT_EQ(effect->SetFloat(hColor, 0.25f), S_OK);
    float f = 0;
    EXPECT_EQ(effect->GetFloat(hColor, &f), S_OK);
    EXPECT_EQ(f, 0.25f);
    // a name works as a handle, too
    EXPECT_EQ(effect->SetFloat("color", 0.5f), S_OK);
    EXPECT_EQ(effect->GetFloat(hColor, &f), S_OK);
    EXPECT_EQ(f, 0.5f);

    // Null and unknown handles fail harmlessly; so do values of the wrong kind.
    EXPECT_EQ(effect->SetMatrix(nullptr, &m), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->SetFloat(nullptr, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->SetTexture(nullptr, nullptr), D3DERR_INVALIDCALL);
    // An unknown name is refused just like a null handle, here with a value of a suitable kind, so
    // the name alone is the reason.
    EXPECT_EQ(effect->SetVector("nothing", &v), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->SetMatrix(hColor, &m), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->SetTexture(hColor, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->SetTechnique(nullptr), D3DERR_INVALIDCALL);
    // The handle is valid but belongs to a parameter, so the kind of record has to be checked and
    // not merely its existence.
    EXPECT_EQ(effect->SetTechnique(hColor), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->GetFloat(nullptr, &f), D3DERR_INVALIDCALL);

    D3DXTECHNIQUE_DESC td;
    EXPECT_EQ(effect->GetTechniqueDesc(tech, &td), S_OK);
    EXPECT_EQ(td.Passes, 2u);
    EXPECT_STREQ(td.Name, "Color");
    D3DXPARAMETER_DESC pd;
    EXPECT_EQ(effect->GetParameterDesc(hWVP, &pd), S_OK);
    // Without a packing flag a float4x4 is described as column-major.
    // RowMajorPackingFlagDrawsTheSame expects D3DXPC_MATRIX_ROWS for the same parameter.
    EXPECT_EQ(pd.Class, D3DXPC_MATRIX_COLUMNS);
    EXPECT_EQ(pd.Rows, 4u);
    EXPECT_EQ(effect->OnLostDevice(), S_OK);
    EXPECT_EQ(effect->OnResetDevice(), S_OK);
    // The effect starts with one reference. After this pair the count is 1 again, which TearDown
    // relies on when it expects its own Release to return zero.
    EXPECT_EQ(effect->AddRef(), 2u);
    EXPECT_EQ(effect->Release(), 1u);
}

TEST_F(EffectRuntime, BeginSavesAndEndRestoresTheStatesPassesChange) {
    ASSERT_EQ(Create(kColorEffect), S_OK);
    // Each of these four values differs from what P0 sets, so both the change made by the pass and
    // its undoing by End can be seen.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("Color")), S_OK);
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), S_OK);
    EXPECT_EQ(passes, 2u);
    ASSERT_EQ(effect->Pass(0), S_OK);
    DWORD v;
    device->GetRenderState(D3DRS_ZENABLE, &v);
    EXPECT_EQ(v, DWORD(D3DZB_FALSE));
    device->GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, DWORD(D3DCULL_NONE));
    device->GetRenderState(D3DRS_COLORWRITEENABLE, &v);
    // The mask is red 1, green 2, blue 4 and alpha 8, together 0xF. The caller's 0x7 lacked alpha.
    EXPECT_EQ(v, 0xFu);
    // GetVertexShader adds a reference for the caller, which is why the shader is released after
    // the check.
    IDirect3DVertexShader9* vs = nullptr;
    device->GetVertexShader(&vs);
    EXPECT_NE(vs, nullptr);
    if (vs)
        vs->Release();
    // Passes may follow one another within one Begin and End without anything in between.
    ASSERT_EQ(effect->Pass(1), S_OK);
    device->GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, DWORD(D3DCULL_CW));
    // The technique has passes 0 and 1, so 2 is the first index out of range. The failed call must
    // leave the effect able to End.
    EXPECT_EQ(effect->Pass(2), D3DERR_INVALIDCALL);
    ASSERT_EQ(effect->End(), S_OK);
    struct Want {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } want[] = {{D3DRS_ZENABLE, D3DZB_TRUE},
                {D3DRS_CULLMODE, D3DCULL_CCW},
                {D3DRS_ALPHABLENDENABLE, TRUE},
                {D3DRS_COLORWRITEENABLE, 0x7}};
    // End must return to the values from before Begin, not to those of an earlier pass. The cull
    // mode went from CCW to NONE to CW and has to be CCW again.
    for (const Want& w : want) {
        device->GetRenderState(w.state, &v);
        EXPECT_EQ(v, w.value) << w.state;
    }
    // No shader was set before Begin, so the saved value is null and both shader slots must be
    // empty again.
    device->GetVertexShader(&vs);
    EXPECT_EQ(vs, nullptr);
    IDirect3DPixelShader9* ps = nullptr;
    device->GetPixelShader(&ps);
    EXPECT_EQ(ps, nullptr);
    // End has already closed the Begin, so a second one has nothing to close and is refused.
    EXPECT_EQ(effect->End(), D3DERR_INVALIDCALL);
}

// The matrix and the colour are first set after Pass, and CommitChanges is not called. The effect
// has to bring the new values to the device by itself while a pass is applied.
TEST_F(EffectRuntime, ValuesSetAfterPassReachTheFollowingDraws) {
    ASSERT_EQ(Create(kColorEffect), S_OK);
    D3DXHANDLE hWVP = effect->GetParameterByName(nullptr, "mWVP");
    D3DXHANDLE hColor = effect->GetParameterByName(nullptr, "color");
    effect->SetTechnique(effect->GetTechniqueByName("Color"));
    // The pass count may be left out by passing null.
    effect->Begin(nullptr, 0);
    effect->Pass(0);
    D3DXMATRIX m = Identity();
    effect->SetMatrix(hWVP, &m);
    D3DXVECTOR4 green(0, 1, 0, 1);
    effect->SetVector(hColor, &green);
    DrawFullQuad();
    // Pixels read as ARGB, so opaque green is 0xFF00FF00.
    EXPECT_EQ(ReadBack()[8 * 16 + 8], 0xFF00FF00u);
    // Again in the same pass: the new value reaches the next draw.
    D3DXVECTOR4 blue(0, 0, 1, 1);
    effect->SetVector(hColor, &blue);
    // Half the scale and shifted right by half the target: row vectors, so the
    // translation sits in the last row of the row-major array.
    m._11 = m._22 = 0.5f;
    // The matrix maps x to x * 0.5 + 0.5, so -1..1 becomes 0..1, pixels 8 up to 16. In y it only
    // halves the size, which gives pixels 4 up to 12.
    m._41 = 0.5f;
    effect->SetMatrix(hWVP, &m);
    // Clearing to zero removes the green of the first draw, so a pixel outside the smaller quad
    // reads as 0.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    DrawFullQuad();
    effect->End();
    std::vector<DWORD> px = ReadBack();
    EXPECT_EQ(px[8 * 16 + 10], 0xFF0000FFu); // inside the moved quad (x 8..12, y 4..12)
    EXPECT_EQ(px[8 * 16 + 6], 0u);           // left of it
    EXPECT_EQ(px[2 * 16 + 10], 0u);          // above it
}

// Statics computed from parameters (outside the shaders): each draw sees them worked
// out from the values set before it, also for values set while the pass is applied.
TEST_F(EffectRuntime, ComputedStaticsFollowTheParameters) {
    const char src[] = R"(
float4x4 World; float4x4 View;
float Level = 0.25;
static float4x4 WV = mul(World, View);
static float red = Level * 2;
static float4 tint = float4(red, 1 - red, 0, 1);
float4 VS(float4 p : POSITION) : POSITION { return mul(p, WV); }
float4 PS() : COLOR { return tint; }
technique T { pass P {
    VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS();
    ZEnable = false; CullMode = None;
} }
)";
    std::string messages;
    // The compiler's messages are shown if the source is refused.
    ASSERT_EQ(Create(src, &messages), S_OK) << messages;
    D3DXMATRIX world = Identity(), view = Identity();
    effect->SetMatrix("World", &world);
    effect->SetMatrix("View", &view);
    // SetTechnique is not called: a new effect already has a current technique, here T.
    effect->Begin(nullptr, 0);
    effect->Pass(0);
    DrawFullQuad();
    // Level 0.25 doubled gives red 0.5, and 1 - 0.5 gives green 0.5. Half of 255 is 127.5, which
    // rounds to 128 or 0x80.
    EXPECT_EQ(ReadBack()[8 * 16 + 8], 0xFF808000u); // red 0.5, green 0.5
    // Half the size, then moved right by half the target, in two matrices.
    world._11 = world._22 = 0.5f;
    view._41 = 0.5f;
    effect->SetMatrix("World", &world);
    effect->SetMatrix("View", &view);
    // Red depends on Level and tint depends on red, so the change has to pass through both
    // statics: red becomes 1 and green 0.
    effect->SetFloat("Level", 0.5f);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    DrawFullQuad();
    effect->End();
    std::vector<DWORD> px = ReadBack();
    EXPECT_EQ(px[8 * 16 + 10], 0xFFFF0000u); // red 1, green 0, inside the moved quad
    // This pixel also tells the order of the product. Scaling first gives x from 0 to 1, pixels 8
    // up to 16. Moving first would give -0.25 to 0.75, which starts at pixel 6 and would cover
    // this one.
    EXPECT_EQ(px[8 * 16 + 6], 0u);
}

// The device takes the programs of every profile name and draws with them.
TEST_F(EffectRuntime, EveryProfileDraws) {
    // The lists differ in length, seven against ten, and are paired by index modulo 7 below.
    const char* const vertex[] = {"vs_1_0",  "vs_1_1", "vs_2_0", "vs_2_a",
                                  "vs_2_sw", "vs_3_0", "vs_3_sw"};
    const char* const pixel[] = {"ps_1_1", "ps_1_2", "ps_1_3",  "ps_1_4", "ps_2_0",
                                 "ps_2_a", "ps_2_b", "ps_2_sw", "ps_3_0", "ps_3_sw"};
    std::string src = "float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
                      "float4 PS() : COLOR { return float4(0, 1, 0, 1); }\ntechnique T {\n";
    // Ten passes use each pixel profile once. The vertex profiles start over after the seventh, so
    // passes 7 to 9 take vs_1_0, vs_1_1 and vs_2_0 again.
    for (int i = 0; i < 10; i++)
        src += std::string("pass { ZEnable = false; CullMode = None; VertexShader = compile ") +
               vertex[i % 7] + " VS(); PixelShader = compile " + pixel[i] + " PS(); }\n";
    src += "}\n";
    std::string messages;
    ASSERT_EQ(Create(src, &messages), S_OK) << messages;
    UINT passes = 0;
    effect->Begin(&passes, 0);
    // The loop below indexes the array of ten pixel profiles with the pass number, so a wrong
    // count has to stop the test here.
    ASSERT_EQ(passes, 10u);
    for (UINT i = 0; i < passes; i++) {
        // Without this a pass that draws nothing would still find the green of the pass before it.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        // This test uses the pair BeginPass and EndPass where others call Pass. Each pass is ended
        // before the next begins.
        effect->BeginPass(i);
        DrawFullQuad();
        effect->EndPass();
        EXPECT_EQ(ReadBack()[8 * 16 + 8], 0xFF00FF00u) << vertex[i % 7] << " " << pixel[i];
    }
    effect->End();
}

// Struct members and array elements have handles of their own: found through their
// parent or by path, set and read alone, and drawn with at once.
TEST_F(EffectRuntime, MembersAndElementsHaveHandles) {
    const char src[] = R"(
struct Light { float3 dir; float4 color : DIFFUSE; };
Light sun;
Light lamps[2];
float4 PS() : COLOR { return sun.color * sun.dir.x + lamps[1].color; }
technique T { pass P { PixelShader = compile ps_2_0 PS(); ZEnable = false; CullMode = None; } }
)";
    std::string messages;
    // The struct holds a float3 and a float4, so one Light is 7 floats and the array of two is 14.
    // The value checks below count in these units.
    ASSERT_EQ(Create(src, &messages), S_OK) << messages;
    D3DXHANDLE sun = effect->GetParameterByName(nullptr, "sun");
    D3DXHANDLE lamps = effect->GetParameterByName(nullptr, "lamps");
    ASSERT_TRUE(sun && lamps);
    D3DXHANDLE color = effect->GetParameterByName(sun, "color");
    ASSERT_NE(color, nullptr);
    // A path and a step through the parent must give the very same handle, not just two that work
    // alike.
    EXPECT_EQ(effect->GetParameterByName(nullptr, "sun.color"), color);
    EXPECT_EQ(effect->GetParameter(sun, 1), color);
    // The source spells the semantic DIFFUSE, so this lookup has to ignore case.
    EXPECT_EQ(effect->GetParameterBySemantic(sun, "diffuse"), color);
    // Light has two members, at indices 0 and 1, so 2 is past the end.
    EXPECT_EQ(effect->GetParameter(sun, 2), nullptr);
    D3DXHANDLE lamp1 = effect->GetParameterElement(lamps, 1);
    ASSERT_NE(lamp1, nullptr);
    EXPECT_EQ(effect->GetParameterByName(nullptr, "lamps[1]"), lamp1);
    D3DXHANDLE lamp1Color = effect->GetParameterByName(nullptr, "lamps[1].color");
    EXPECT_EQ(lamp1Color, effect->GetParameterByName(lamp1, "color"));
    // The paths fail for different reasons: an unknown member, an index past the end, an index
    // that is no number, an index on something that is not an array, an empty index, and a dot
    // with nothing after it.
    for (const char* bad : {"sun.nothing", "lamps[2]", "lamps[x]", "sun[0]", "lamps[]", "sun."})
        EXPECT_EQ(effect->GetParameterByName(nullptr, bad), nullptr) << bad;
    EXPECT_EQ(effect->GetParameterElement(sun, 0), nullptr);
    D3DXPARAMETER_DESC desc;
    ASSERT_EQ(effect->GetParameterDesc(color, &desc), S_OK);
    EXPECT_STREQ(desc.Name, "color");
    EXPECT_EQ(desc.Class, D3DXPC_VECTOR);
    EXPECT_EQ(desc.Columns, 4u);
    ASSERT_EQ(effect->GetParameterDesc(lamp1, &desc), S_OK);
    EXPECT_EQ(desc.Class, D3DXPC_STRUCT);
    // A member set alone lands in its parameter; the parameter set whole reaches the members.
    const float sunValue[7] = {0.5f, 0, 0, 1, 0, 0, 1};
    // The floats lie close together without padding: dir takes entries 0 to 2 and color 3 to 6.
    // The colour is therefore {1, 0, 0, 1}, and its x is the 1 checked below.
    ASSERT_EQ(effect->SetFloatArray(sun, sunValue, 7), S_OK);
    D3DXVECTOR4 v;
    ASSERT_EQ(effect->GetVector(color, &v), S_OK);
    EXPECT_EQ(v.x, 1.0f);
    D3DXVECTOR4 green(0, 1, 0, 1);
    ASSERT_EQ(effect->SetVector(lamp1Color, &green), S_OK);
    float all[14];
    ASSERT_EQ(effect->GetFloatArray(lamps, all, 14), S_OK);
    // Index 11 is the green of the second lamp: 7 floats skip the first lamp, 3 skip dir and 1
    // skips red.
    EXPECT_EQ(all[7 + 3 + 1], 1.0f);
    // The pass sets no vertex shader. The transforms are still at their identity defaults, so the
    // fixed-function pipeline leaves the clip-space quad where it is.
    effect->Begin(nullptr, 0);
    effect->Pass(0);
    DrawFullQuad();
    // The sun adds {1, 0, 0, 1} * 0.5 and the lamp {0, 1, 0, 1}. Alpha comes to 1.5 and is clamped
    // to 1.
    EXPECT_EQ(ReadBack()[8 * 16 + 8], 0xFF80FF00u); // 0.5 red from the sun, green from lamp 1
    // Set while the pass is applied, through the member's handle: the next draw has it.
    D3DXVECTOR4 blue(0, 0, 1, 1);
    effect->SetVector(color, &blue);
    DrawFullQuad();
    effect->End();
    // The sun now adds half of blue, which replaces the red, while the lamp's green stays.
    EXPECT_EQ(ReadBack()[8 * 16 + 8], 0xFF00FF80u);
}

// A fixed-function pass that lights with the lights, the material and the vertex format
// it names, and sets clip planes and shader constants; End puts all of them back.
TEST_F(EffectRuntime, LightMaterialFormatAndConstantStates) {
    const char src[] = R"(
float4 Paint = {0.5, 0.25, 1, 1};
float4x4 Rows;
technique Lit { pass P {
    VertexShader = NULL; PixelShader = NULL;
    ZEnable = false; CullMode = None;
    Lighting = true; Ambient = 0; ColorVertex = false;
    ColorOp[0] = SelectArg1; ColorArg1[0] = Diffuse; AlphaOp[0] = SelectArg1; AlphaArg1[0] = Diffuse;
    LightEnable[0] = true;
    LightType[0] = Directional;
    LightDiffuse[0] = {1, 1, 1, 1};
    LightDirection[0] = float3(0, 0, 1);
    LightRange[1] = 10;
    MaterialDiffuse = <Paint>;
    MaterialAmbient = {0, 0, 0, 0};
    MaterialPower = 8;
    FVF = XYZ | Normal;
    ClipPlane[2] = {0, 0, 1, -0.25};
    VertexShaderConstant4[8] = <Rows>;
    PixelShaderConstant1[3] = {0.25, 0.5, 0.75, 1};
    VertexShaderConstantB[1] = {true, false};
    PixelShaderConstantI[0] = {3, 0, 1, 0};
} }
)";
    std::string messages;
    ASSERT_EQ(Create(src, &messages), S_OK) << messages;
    D3DXMATRIX rows;
    for (int i = 0; i < 16; i++)
        rows.m[i / 4][i % 4] = float(i);
    // Set before Begin, so Pass itself has to write these rows to the constants.
    effect->SetMatrix("Rows", &rows);
    D3DMATERIAL9 before{};
    // Power 2 marks the caller's material. The pass sets 8, and the check after End looks for the
    // 2 again.
    before.Power = 2;
    device->SetMaterial(&before);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    const float planeBefore[4] = {1, 0, 0, 0};
    device->SetClipPlane(2, planeBefore);
    effect->Begin(nullptr, 0);
    effect->Pass(0);
    D3DLIGHT9 light{};
    // Both lights are read back, although the pass gives light 1 nothing but a range.
    ASSERT_EQ(device->GetLight(0, &light), D3D_OK);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(light.Direction.z, 1.0f);
    ASSERT_EQ(device->GetLight(1, &light), D3D_OK);
    EXPECT_EQ(light.Range, 10.0f);
    D3DMATERIAL9 material{};
    device->GetMaterial(&material);
    // The material's diffuse colour comes from the parameter Paint, whose green is 0.25.
    EXPECT_EQ(material.Diffuse.g, 0.25f);
    EXPECT_EQ(material.Power, 8.0f);
    DWORD fvf = 0;
    device->GetFVF(&fvf);
    EXPECT_EQ(fvf, DWORD(D3DFVF_XYZ | D3DFVF_NORMAL));
    float plane[4];
    device->GetClipPlane(2, plane);
    EXPECT_EQ(plane[3], -0.25f);
    // Four registers of four floats, filled from register 8 on. Entry 5 is thus the second
    // component of register 9.
    float c[16];
    device->GetVertexShaderConstantF(8, c, 4);
    EXPECT_EQ(c[5], 5.0f); // the matrix's memory, row after row
    device->GetPixelShaderConstantF(3, c, 1);
    EXPECT_EQ(c[2], 0.75f);
    BOOL b[2];
    // The pass writes two booleans from register 1 on, so they are read back from the same place.
    device->GetVertexShaderConstantB(1, b, 2);
    EXPECT_TRUE(b[0]);
    EXPECT_FALSE(b[1]);
    int n[4];
    device->GetPixelShaderConstantI(0, n, 1);
    EXPECT_EQ(n[0], 3);
    // The quad faces the light: lit by its full diffuse colour, the material's.
    struct V {
        // The normals point to -z, against a light that shines towards +z, so the cosine is 1 and
        // no light is lost.
        float x, y, z, nx, ny, nz;
    } quad[4] = {{-1, 1, 0.5f, 0, 0, -1},
                 {1, 1, 0.5f, 0, 0, -1},
                 {1, -1, 0.5f, 0, 0, -1},
                 {-1, -1, 0.5f, 0, 0, -1}};
    device->SetClipPlane(2, planeBefore); // keep the plane from clipping the quad away
    // The draw is made here and not with DrawFullQuad, whose SetFVF would replace the format named
    // by the pass. These vertices have normals and rely on that format.
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(V)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // White light times the diffuse {0.5, 0.25, 1, 1} gives 0x80, 0x40 and 0xFF, with alpha 0xFF
    // from the material. The ambient and emissive parts add nothing.
    EXPECT_EQ(ReadBack()[8 * 16 + 8], 0xFF8040FFu);
    effect->End();
    // These values can only come from what was saved at the start, as the pass had replaced the
    // power and the format.
    device->GetMaterial(&material);
    EXPECT_EQ(material.Power, 2.0f);
    device->GetFVF(&fvf);
    EXPECT_EQ(fvf, DWORD(D3DFVF_XYZ | D3DFVF_TEX1));
    device->GetClipPlane(2, plane);
    EXPECT_EQ(plane[0], 1.0f);
}

// Effects made with one pool share their `shared` parameters: a value set in one is the
// value of the others, drawn with at once; other parameters stay each effect's own.
TEST_F(EffectRuntime, PoolsShareTheSharedParameters) {
    const char src[] = R"(
shared float4 Tint = {1, 0, 0, 1};
shared texture Shared;
float4 Local = {0, 0, 0, 0};
float4 PS() : COLOR { return Tint + Local; }
technique T { pass P { PixelShader = compile ps_2_0 PS(); ZEnable = false; CullMode = None; } }
)";
    ID3DXEffectPool* pool = nullptr;
    ASSERT_EQ(D3DXCreateEffectPool(&pool), S_OK);
    ID3DXEffect* other = nullptr;
    // The pool is passed here, which Create does not do, so both effects are made directly. The
    // fixture owns the first one; the test has to release the second.
    ASSERT_EQ(D3DXCreateEffect(device, src, UINT(strlen(src)), nullptr, nullptr, 0, pool, &effect,
                               nullptr),
              S_OK);
    D3DXVECTOR4 green(0, 1, 0, 1), blue(0, 0, 1, 1), v;
    effect->SetVector("Tint", &green);
    // Made later, the second effect starts with the pool's value.
    ASSERT_EQ(D3DXCreateEffect(device, src, UINT(strlen(src)), nullptr, nullptr, 0, pool, &other,
                               nullptr),
              S_OK);
    // The file gives Tint as red, whose green is 0. Reading 1 shows that the second effect took
    // the pool's current value and did not reset it to the file's.
    other->GetVector("Tint", &v);
    EXPECT_EQ(v.y, 1.0f);
    effect->SetVector("Local", &blue);
    other->GetVector("Local", &v);
    // Local is not marked shared, so the blue set in the first effect must not show here.
    EXPECT_EQ(v.z, 0.0f);
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3D_OK);
    other->SetTexture("Shared", tex);
    IDirect3DBaseTexture9* got = nullptr;
    // The texture is set through one effect and read through the other. GetTexture adds a
    // reference, so the result is released after the check.
    effect->GetTexture("Shared", &got);
    EXPECT_EQ(got, tex);
    if (got)
        got->Release();
    // Set through the first effect while the second one's pass is applied.
    other->Begin(nullptr, 0);
    other->Pass(0);
    D3DXVECTOR4 white(1, 1, 1, 1);
    // The call goes to the effect that has no pass applied. The value still has to reach the
    // device state of the other effect, whose pass is active. Its Local is zero, so the result is
    // plain white.
    effect->SetVector("Tint", &white);
    DrawFullQuad();
    other->End();
    EXPECT_EQ(ReadBack()[8 * 16 + 8], 0xFFFFFFFFu);
    // The second effect is not held by the fixture. It has to be gone before TearDown, because it
    // keeps the device alive too.
    EXPECT_EQ(other->Release(), 0u);
    tex->Release();
    EXPECT_EQ(pool->Release(), 1u); // the first effect still holds the pool
}

// The reduction's pattern, frame after frame: Begin, a pass, values and a
// texture set by name, a draw, End; then the same with other values. Each
// draw sees the values set after its pass, whether the parameter sits in a
// register of its own or in one element of an array; End gives the stage's
// texture and sampler states back as they were before Begin.
TEST_F(EffectRuntime, ValuesSetByNameReachEachDrawOfRepeatedBeginEnd) {
    const char src[] = R"(
float scale = 1.0;
float k[3];
texture Tex;
sampler S = sampler_state { Texture = <Tex>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
float4 VS(float4 p : POSITION, inout float2 t : TEXCOORD0) : POSITION { return p; }
float4 PS(float2 t : TEXCOORD0) : COLOR { return tex2D(S, t) * scale + float4(k[0], k[2], k[1], 0); }
technique T {
    pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); CullMode = None; }
    pass P1 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); CullMode = None; }
}
)";
    ASSERT_EQ(Create(src), S_OK);
    // Makes a managed texture of one texel in the given ARGB colour. The caller owns the reference
    // that comes back. The check is an EXPECT because a fatal ASSERT cannot be used in a function
    // that returns a value.
    auto solid = [&](DWORD colour) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT lr;
        t->LockRect(0, &lr, nullptr, 0);
        memcpy(lr.pBits, &colour, 4);
        t->UnlockRect(0);
        return t;
    };
    IDirect3DTexture9* red = solid(0xFFFF0000);
    IDirect3DTexture9* green = solid(0xFF00FF00);
    IDirect3DTexture9* before = solid(0xFF808080);
    // The caller's stage 0 before the effect runs.
    device->SetTexture(0, before);
    // Linear and wrap differ from the Point and Clamp of the sampler in the effect, so a state
    // that End forgets to restore is noticed.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);

    struct Frame {
        UINT pass;
        float scale;
        float k[3];
        IDirect3DTexture9* texture;
        DWORD expected;
    };
    // The shader adds k[0] to red, k[2] to green and k[1] to blue. In the second frame scale 0
    // wipes out the texture, alpha included, and k[2] = 1 leaves 0x0000FF00. In the third the
    // green texture stays and k[1] adds blue, which gives 0xFF00FFFF. Neighbouring frames differ,
    // so a value left over from the one before would show.
    const Frame frames[] = {
        {1, 1.0f, {0, 0, 0}, red, 0xFFFF0000},   {1, 0.0f, {0, 0, 1}, green, 0x0000FF00},
        {0, 1.0f, {0, 1, 0}, green, 0xFF00FFFF}, {1, 0.0f, {1, 0, 0}, red, 0x00FF0000},
        {0, 1.0f, {0, 0, 0}, green, 0xFF00FF00},
    };
    // These zeros go in before the pass and are replaced after it. A draw that still used them
    // would miss the part that k adds.
    const float zero[3] = {0, 0, 0};
    ASSERT_EQ(effect->SetTechnique("T"), S_OK);
    for (const Frame& f : frames) {
        SCOPED_TRACE(testing::Message() << "frame expecting 0x" << std::hex << f.expected);
        // A zero target keeps the last frame's colour from passing for this one's.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        ASSERT_EQ(effect->Begin(nullptr, 0), S_OK);
        // A value set before the pass (and changed after it) must not linger.
        ASSERT_EQ(effect->SetFloatArray("k", zero, 3), S_OK);
        ASSERT_EQ(effect->Pass(f.pass), S_OK);
        ASSERT_EQ(effect->SetFloat("scale", f.scale), S_OK);
        ASSERT_EQ(effect->SetFloatArray("k", f.k, 3), S_OK);
        ASSERT_EQ(effect->SetTexture("Tex", f.texture), S_OK);
        DrawFullQuad();
        ASSERT_EQ(effect->End(), S_OK);
        EXPECT_EQ(ReadBack()[8 * 16 + 8], f.expected);

        IDirect3DBaseTexture9* bound = nullptr;
        device->GetTexture(0, &bound);
        // The stage must hold the caller's own texture again after each frame, not the one the
        // effect bound for the draw.
        EXPECT_EQ(bound, before);
        if (bound)
            bound->Release();
        DWORD v = 0;
        device->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
        EXPECT_EQ(v, DWORD(D3DTEXF_LINEAR));
        device->GetSamplerState(0, D3DSAMP_ADDRESSU, &v);
        EXPECT_EQ(v, DWORD(D3DTADDRESS_WRAP));
        // The pointer starts with a value that is not null, so a call that wrote nothing would
        // fail the check below.
        IDirect3DPixelShader9* ps = reinterpret_cast<IDirect3DPixelShader9*>(1);
        device->GetPixelShader(&ps);
        EXPECT_EQ(ps, nullptr);
    }
    // Handles that are not records of this effect, nor names of its
    // parameters, are refused.
    int notAHandle = 0;
    EXPECT_EQ(effect->SetFloat(reinterpret_cast<D3DXHANDLE>(&notAHandle), 1.0f),
              D3DERR_INVALIDCALL);
    // Parameter names are matched with case, unlike the semantics in
    // MembersAndElementsHaveHandles: the parameter is called "scale".
    EXPECT_EQ(effect->SetFloat("Scale", 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->SetFloat(effect->GetTechniqueByName("T"), 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->SetTechnique(effect->GetParameterByName(nullptr, "scale")),
              D3DERR_INVALIDCALL);
    // The effect and the device each still hold a texture. Both are told to let go here, before
    // the test gives up its own references.
    EXPECT_EQ(effect->SetTexture("Tex", nullptr), S_OK);
    device->SetTexture(0, nullptr);
    red->Release();
    green->Release();
    before->Release();
}

TEST_F(EffectRuntime, RowMajorPackingFlagDrawsTheSame) {
    // The flag changes how matrices are packed for the shader. The caller fills and sets the
    // matrix in the same way as without it, so SetMatrix has to take the packing into account.
    ASSERT_EQ(Create(kColorEffect, nullptr, D3DXSHADER_PACKMATRIX_ROWMAJOR), S_OK);
    D3DXHANDLE hWVP = effect->GetParameterByName(nullptr, "mWVP");
    D3DXPARAMETER_DESC pd;
    ASSERT_EQ(effect->GetParameterDesc(hWVP, &pd), S_OK);
    EXPECT_EQ(pd.Class, D3DXPC_MATRIX_ROWS);
    effect->Begin(nullptr, 0);
    effect->Pass(0);
    D3DXMATRIX m = Identity();
    // The same half-size, shifted quad as in ValuesSetAfterPassReachTheFollowingDraws. A matrix
    // uploaded in the wrong order would put the shift into w and miss the expected place.
    m._11 = m._22 = 0.5f;
    m._41 = 0.5f;
    effect->SetMatrix(hWVP, &m);
    DrawFullQuad();
    effect->End();
    std::vector<DWORD> px = ReadBack();
    // The colour is not set in this test, so the file's initial red is drawn.
    EXPECT_EQ(px[8 * 16 + 10], 0xFFFF0000u);
    EXPECT_EQ(px[8 * 16 + 6], 0u);
}

TEST_F(EffectRuntime, TexturesBindThroughSamplerStateAndNullUnbinds) {
    const char src[] = R"(
texture Tex;
sampler S = sampler_state { Texture = <Tex>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
float4 VS(float4 p : POSITION, inout float2 t : TEXCOORD0) : POSITION { return p; }
float4 PS(float2 t : TEXCOORD0) : COLOR { return tex2D(S, t); }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); CullMode = None; } }
)";
    ASSERT_EQ(Create(src), S_OK);
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // The top row is red and green, the bottom row blue and white, so each corner of the target
    // has its own colour.
    DWORD texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    // Two texels take 8 bytes, but the texture's rows lie lr.Pitch bytes apart, so each row is
    // copied on its own.
    for (int y = 0; y < 2; y++)
        memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, &texels[y * 2], 8);
    tex->UnlockRect(0);
    D3DXHANDLE hTex = effect->GetParameterByName(nullptr, "Tex");
    ASSERT_EQ(effect->SetTexture(hTex, tex), S_OK);
    IDirect3DBaseTexture9* got = nullptr;
    EXPECT_EQ(effect->GetTexture(hTex, &got), S_OK);
    EXPECT_EQ(got, tex);
    if (got)
        got->Release();
    effect->Begin(nullptr, 0);
    effect->Pass(0);
    DrawFullQuad();
    std::vector<DWORD> px = ReadBack();
    // Pixel 2 samples at about 0.16 and pixel 13 at about 0.84, well away from the texel border at
    // 0.5. Point filtering then gives the pure texel colours, and a small shift in sampling does
    // not matter.
    EXPECT_EQ(px[2 * 16 + 2], 0xFFFF0000u);
    EXPECT_EQ(px[2 * 16 + 13], 0xFF00FF00u);
    EXPECT_EQ(px[13 * 16 + 2], 0xFF0000FFu);
    EXPECT_EQ(px[13 * 16 + 13], 0xFFFFFFFFu);
    // Unbinding inside the pass reaches the device at once.
    EXPECT_EQ(effect->SetTexture(hTex, nullptr), S_OK);
    // The made-up start value shows that GetTexture really wrote the null.
    IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    effect->End();
    // got still holds the old texture pointer from above, so the null below has to come from this
    // call.
    EXPECT_EQ(effect->GetTexture(hTex, &got), S_OK);
    EXPECT_EQ(got, nullptr);
    tex->Release();
}

// The effect lets go of default-pool textures when the device is lost, so
// that the application, having released its own references, can reset the
// device; managed textures stay set.
TEST_F(EffectRuntime, LostDeviceDropsDefaultPoolTexturesSoTheDeviceCanReset) {
    const char src[] = R"(
texture Target;
texture Picture;
float4 VS(float4 p : POSITION) : POSITION { return p; }
technique T { pass P { VertexShader = compile vs_2_0 VS(); } }
)";
    ASSERT_EQ(Create(src), S_OK);
    IDirect3DTexture9* target = nullptr;
    IDirect3DTexture9* picture = nullptr;
    // Render targets have to live in the default pool, whose resources do not survive a Reset. The
    // managed texture below does.
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    ASSERT_EQ(
        device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &picture, nullptr),
        D3D_OK);
    D3DXHANDLE hTarget = effect->GetParameterByName(nullptr, "Target");
    D3DXHANDLE hPicture = effect->GetParameterByName(nullptr, "Picture");
    ASSERT_EQ(effect->SetTexture(hTarget, target), S_OK);
    ASSERT_EQ(effect->SetTexture(hPicture, picture), S_OK);

    // The application releases its volatile resources and the effect its own.
    target->Release();
    // The application has already given up its reference, so the effect is the last to hold the
    // target. Reset fails while a default-pool resource is alive, so this call must come before
    // it.
    ASSERT_EQ(effect->OnLostDevice(), S_OK);
    // The same settings as in SetUp, so the reset changes nothing but the state of the device.
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 16;
    pp.BackBufferHeight = 16;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    EXPECT_EQ(device->Reset(&pp), D3D_OK);
    // Called after the Reset has succeeded, as the counterpart of OnLostDevice.
    EXPECT_EQ(effect->OnResetDevice(), S_OK);

    IDirect3DBaseTexture9* got = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    EXPECT_EQ(effect->GetTexture(hTarget, &got), S_OK);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(effect->GetTexture(hPicture, &got), S_OK);
    // The managed texture is still the parameter's value and did not have to be set again.
    EXPECT_EQ(got, picture);
    if (got)
        got->Release();
    picture->Release();
}

// Matrices a pass sets as transforms; End gives each transform back its own
// earlier value, and a second Begin/End saves them afresh.
TEST_F(EffectRuntime, TransformStatesAreSetByThePassAndRestoredByEnd) {
    const char src[] = R"(
float4x4 mView;
float4x4 mProj;
float4x4 mWorld;
technique T { pass P {
    VertexShader = NULL; PixelShader = NULL;
    ViewTransform = <mView>; ProjectionTransform = <mProj>; WorldTransform[1] = <mWorld>;
} }
)";
    ASSERT_EQ(Create(src), S_OK);
    struct Transform {
        const char* param;
        D3DTRANSFORMSTATETYPE state;
    };
    // WorldTransform[1] in the effect stands for D3DTS_WORLDMATRIX(1), not for the first world
    // matrix, which has index 0.
    const Transform transforms[] = {
        {"mView", D3DTS_VIEW}, {"mProj", D3DTS_PROJECTION}, {"mWorld", D3DTS_WORLDMATRIX(1)}};
    // A matrix told apart by one entry.
    auto marked = [](float mark) {
        D3DXMATRIX m = Identity();
        m._42 = mark;
        return m;
    };
    // The device gets 0, 1, 2 in the first round and 10, 11, 12 in the second, the effect 100 to
    // 102 and then 110 to 112. No two transforms share a mark, so mixed-up ones show, and so would
    // a second End that gave back the values saved in the first round.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        for (size_t i = 0; i < std::size(transforms); i++) {
            D3DXMATRIX before = marked(float(10 * round + i));
            ASSERT_EQ(device->SetTransform(transforms[i].state, &before), D3D_OK);
            D3DXMATRIX param = marked(float(100 + 10 * round + i));
            ASSERT_EQ(effect->SetMatrix(transforms[i].param, &param), S_OK);
        }
        ASSERT_EQ(effect->Begin(nullptr, 0), S_OK);
        ASSERT_EQ(effect->Pass(0), S_OK);
        for (size_t i = 0; i < std::size(transforms); i++) {
            D3DMATRIX m{};
            device->GetTransform(transforms[i].state, &m);
            EXPECT_EQ(m.m[3][1], float(100 + 10 * round + i)) << transforms[i].param;
        }
        ASSERT_EQ(effect->End(), S_OK);
        for (size_t i = 0; i < std::size(transforms); i++) {
            D3DMATRIX m{};
            device->GetTransform(transforms[i].state, &m);
            EXPECT_EQ(m.m[3][1], float(10 * round + i)) << transforms[i].param;
            // The diagonal shows that the rest of the matrix came back too, not just the marked
            // entry.
            EXPECT_EQ(m.m[0][0], 1.0f) << transforms[i].param;
        }
    }
}

TEST_F(EffectRuntime, FixedFunctionPassSetsStagesAndTexture) {
    const char src[] = R"(
texture Tex;
technique T { pass P {
    VertexShader = NULL; PixelShader = NULL;
    Texture[0] = <Tex>; ColorOp[0] = SelectArg1; ColorArg1[0] = Texture;
    MinFilter[0] = Point; AddressU[0] = Wrap;
} }
)";
    ASSERT_EQ(Create(src), S_OK);
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3D_OK);
    effect->SetTexture("Tex", tex);
    // Modulate and linear are the caller's values. The pass sets SelectArg1 and Point, so the
    // change and the return can be told apart.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    effect->Begin(nullptr, 0);
    effect->Pass(0);
    DWORD v;
    device->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, DWORD(D3DTOP_SELECTARG1));
    device->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
    EXPECT_EQ(v, DWORD(D3DTEXF_POINT));
    IDirect3DBaseTexture9* bound = nullptr;
    device->GetTexture(0, &bound);
    // The pass names the texture for stage 0 directly, without a shader or a sampler, and the
    // device must hold the one set on the parameter.
    EXPECT_EQ(bound, tex);
    if (bound)
        bound->Release();
    effect->End();
    device->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, DWORD(D3DTOP_MODULATE));
    device->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
    EXPECT_EQ(v, DWORD(D3DTEXF_LINEAR));
    // The stage was empty before Begin, so End has to unbind the texture. bound still holds the
    // old pointer, so a call that wrote nothing would be noticed.
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    tex->Release();
}

} // namespace
