// Our own corpus of effect files (tests/d3dx9/effects), one for each construct that
// effect files written for the platform's compiler use: each is created from its file
// on the software device and, where it draws, renders a frame that is compared with the
// picture worked out here from the effect's own formulas. Files with a construct this
// compiler does not accept must fail with a message that names it.
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Loads effect files one at a time and compares what they draw with a picture computed on the CPU.
// The kCorpus table drives a single parameterised test: Create compiles the row's file, then
// either the expected error is looked for or the row's draw function runs. A draw function sets
// the effect's parameters, hands its draw call to Frame, which runs it inside each pass, and gives
// ExpectPicture a formula for the pixels. The fixture owns the device, the effect and the
// textures, and releases them in an order that lets their reference counts be checked. The
// formulas and pixel ranges assume the target size set here.
constexpr int kSize = 16;
const std::string kEffects = std::string(RB_SOURCE_DIR) + "/tests/d3dx9/effects/";

struct Rgba {
    float r, g, b, a;
};

DWORD Pack(const Rgba& c) {
    auto q = [](float x) { return DWORD(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f)); };
    return (q(c.a) << 24) | (q(c.r) << 16) | (q(c.g) << 8) | q(c.b);
}

// Texture coordinates at pixel (x, y) of a quad over the whole target: pixel centres
// lie at integer screen coordinates, the quad's edges at 0 and kSize.
float U(int x) {
    return float(x) / kSize;
}
float V(int y) {
    return float(y) / kSize;
}

Rgba Lerp(const Rgba& a, const Rgba& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

// The members are public because the draw functions are free functions that work on the fixture
// through a reference. Create has to succeed before Frame is used, since Frame calls the effect
// without testing it.
class EffectCorpus : public testing::Test {
public:
    void SetUp() override {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = kSize;
        pp.BackBufferHeight = kSize;
        // The target has a real alpha channel, so ExpectPicture can compare alpha too. There is no
        // depth buffer, which is why Frame clears colour only and later draws simply land on top
        // of earlier ones.
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, nullptr,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
                  D3D_OK);
    }
    void TearDown() override {
        // The textures and the effect go before the device, because they hold references to it and
        // its count must end at zero. The null tests cover a SetUp that stopped early and an
        // effect that failed to compile.
        for (IDirect3DTexture9* t : textures)
            t->Release();
        if (effect) {
            EXPECT_EQ(effect->Release(), 0u);
        }
        if (device) {
            EXPECT_EQ(device->Release(), 0u) << "the effect leaked device references";
        }
        if (d3d)
            d3d->Release();
    }

    // Creates the effect from its file; the messages the compiler gave.
    HRESULT Create(const std::string& file, std::string& messages) {
        // Stores the effect in the fixture, so it should run once a test: a second call would
        // overwrite the pointer without a Release. On failure the member is expected to stay null.
        ID3DXBuffer* errors = nullptr;
        HRESULT hr = D3DXCreateEffectFromFileA(device, (kEffects + file).c_str(), nullptr, nullptr,
                                               0, nullptr, &effect, &errors);
        // The text is copied into the string before the buffer is released. The buffer may be null
        // when the compiler had nothing to say, and it can hold text even when the call succeeds.
        messages = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors)
            errors->Release();
        return hr;
    }

    // A 16 by 16 texture whose texel (x, y) is texel(x, y).
    IDirect3DTexture9* MakeTexture(const std::function<DWORD(int, int)>& texel) {
        // The fixture keeps the reference and releases it in TearDown, so callers must not release
        // the texture they get. The managed pool allows the direct lock below.
        IDirect3DTexture9* tex = nullptr;
        EXPECT_EQ(device->CreateTexture(kSize, kSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex,
                                        nullptr),
                  D3D_OK);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (int y = 0; y < kSize; y++)
            for (int x = 0; x < kSize; x++)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] =
                    texel(x, y);
        tex->UnlockRect(0);
        textures.push_back(tex);
        return tex;
    }

    // Runs every pass of the current technique over `draw`.
    void Frame(DWORD clear, const std::function<void()>& draw) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        UINT passes = 0;
        // Parameters should be set before Frame is called, because a change made inside a pass
        // needs CommitChanges to take effect. Flags of 0 make the effect save the device state and
        // restore it in End, so one frame's states do not carry over to the next.
        ASSERT_EQ(effect->Begin(&passes, 0), S_OK);
        for (UINT p = 0; p < passes; p++) {
            // A failed ASSERT in here leaves Frame only. The calling draw function goes on to
            // ExpectPicture, which then reports the picture as well.
            ASSERT_EQ(effect->BeginPass(p), S_OK);
            draw();
            effect->EndPass();
        }
        effect->End();
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    // A quad over the whole target in clip space, texture coordinates 0 to 1.
    void FullQuad() {
        // The vertex is 20 bytes, position then one pair of coordinates, and must match the FVF
        // set below. The corners run clockwise from the top left, as a fan of two triangles.
        struct Vertex {
            float x, y, z, u, v;
        } quad[4] = {
            {-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {1, -1, 0.5f, 1, 1}, {-1, -1, 0.5f, 0, 1}};
        device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex)), D3D_OK);
    }

    std::vector<DWORD> ReadBack() {
        IDirect3DSurface9* bb = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
        IDirect3DSurface9* copy = nullptr;
        // The copy must have the format and size of the back buffer made in SetUp, so a change
        // there has to be repeated here.
        device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                            nullptr);
        device->GetRenderTargetData(bb, copy);
        D3DLOCKED_RECT lr;
        copy->LockRect(&lr, nullptr, D3DLOCK_READONLY);
        std::vector<DWORD> px(kSize * kSize);
        for (int y = 0; y < kSize; y++)
            memcpy(&px[y * kSize], static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, kSize * 4);
        copy->UnlockRect();
        copy->Release();
        bb->Release();
        return px;
    }

    // Every pixel against the expected picture, each channel within one step.
    void ExpectPicture(const std::function<DWORD(int, int)>& expected) {
        std::vector<DWORD> got = ReadBack();
        int wrong = 0;
        for (int y = 0; y < kSize; y++)
            for (int x = 0; x < kSize; x++) {
                DWORD g = got[y * kSize + x], w = expected(x, y);
                bool close = true;
                // Channels are compared one byte at a time, because a difference of the whole
                // DWORDs would let one channel carry into the next. One step of tolerance absorbs
                // different rounding in the device and in Pack.
                for (int shift = 0; shift < 32; shift += 8)
                    close =
                        close && std::abs(int((g >> shift) & 0xFF) - int((w >> shift) & 0xFF)) <= 1;
                // The counter goes up for each wrong pixel, but only the first eight are printed.
                // The check after the loops then gives the total, so a wholly wrong frame does not
                // fill the log with 256 lines.
                if (!close && wrong++ < 8)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << std::hex << g
                                  << ", expected " << w;
            }
        EXPECT_EQ(wrong, 0);
    }

    // With the identity as transform, vertex positions are already clip coordinates, and it makes
    // no difference whether the effect reads the matrix by rows or by columns.
    D3DXMATRIX Identity() {
        D3DXMATRIX m;
        memset(&m, 0, sizeof(m));
        m._11 = m._22 = m._33 = m._44 = 1;
        return m;
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    ID3DXEffect* effect = nullptr;
    std::vector<IDirect3DTexture9*> textures;
};

// ---------------------------------------------------------------------------
// The frames, one per effect that draws
// ---------------------------------------------------------------------------

void DrawGui(EffectCorpus& t) {
    D3DXHANDLE hColor = t.effect->GetParameterByName(nullptr, "PanelColor");
    ASSERT_NE(hColor, nullptr);
    // The annotation is looked up on the parameter's handle, not on the effect, so the parameter
    // has to be found first.
    D3DXHANDLE ui = t.effect->GetAnnotationByName(hColor, "UIWidget");
    ASSERT_NE(ui, nullptr);
    // These are positions in pixels that skip the vertex transform. Edges at 4 and 12 cover pixels
    // 4 to 11, since the right and bottom edges are left out, and the expected picture uses the
    // same range.
    struct Vertex {
        float x, y, z, rhw;
    } quad[4] = {{4, 4, 0.5f, 1}, {12, 4, 0.5f, 1}, {12, 12, 0.5f, 1}, {4, 12, 0.5f, 1}};
    t.Frame(0xFF000080, [&] {
        t.device->SetFVF(D3DFVF_XYZRHW);
        t.device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex));
    });
    // 0x80FF8000 blended over 0xFF000080 by its alpha.
    const float a = 128 / 255.0f;
    const Rgba src{1, 128 / 255.0f, 0, a}, dst{0, 0, 128 / 255.0f, 1};
    // Alpha is blended with the same factors as colour. With a = 0.502 red gives 128, green 0.252
    // gives 64, blue 0.502 * 0.498 gives 64 and alpha 0.252 + 0.498 gives 191, so the panel is
    // 0xBF804040.
    const Rgba panel{src.r * a + dst.r * (1 - a), src.g * a + dst.g * (1 - a),
                     src.b * a + dst.b * (1 - a), src.a * a + dst.a * (1 - a)};
    t.ExpectPicture([&](int x, int y) {
        return x >= 4 && x < 12 && y >= 4 && y < 12 ? Pack(panel) : 0xFF000080u;
    });
}

void DrawSky(EffectCorpus& t) {
    D3DXMATRIX m = t.Identity();
    t.effect->SetMatrix("WorldViewProj", &m);
    const float sun[3] = {0, -0.6f, -0.8f};
    // The sun direction is found by its semantic, while the other parameters are set by name, so
    // both kinds of lookup are used.
    t.effect->SetFloatArray(t.effect->GetParameterBySemantic(nullptr, "DIRECTION"), sun, 3);
    t.effect->SetFloat("SunIntensity", 0.5f);
    t.Frame(0, [&] { t.FullQuad(); });
    const Rgba zenith{0.1f, 0.2f, 0.6f, 1}, horizon{0.8f, 0.7f, 0.5f, 1};
    // The 0.6 is the sun's y with its sign turned, which makes daylight 0.8. In the top row s is
    // 0, and the zenith colour times 0.5 * 0.8 gives about 10, 20, 61. The array above and this
    // line must change together.
    const float daylight = 0.5f + 0.5f * 0.6f;
    t.ExpectPicture([&](int, int y) {
        // The blend starts at row 4, where V is 0.25, and reaches only 0.92 in row 15, as V never
        // gets to 1 at a pixel centre.
        float s = std::clamp((V(y) - 0.25f) / 0.75f, 0.0f, 1.0f);
        Rgba c = Lerp(zenith, horizon, s);
        return Pack({c.r * 0.5f * daylight, c.g * 0.5f * daylight, c.b * 0.5f * daylight, 1});
    });
}

void DrawTerrain(EffectCorpus& t) {
    D3DXMATRIX m = t.Identity();
    t.effect->SetMatrix("WorldViewProj", &m);
    t.Frame(0, [&] { t.FullQuad(); });
    const Rgba grass{0.2f, 0.6f, 0.1f, 1}, rock{0.5f, 0.45f, 0.4f, 1}, snow{1, 1, 1, 1};
    t.ExpectPicture([&](int x, int y) {
        float h = U(x), slope = V(y) - 0.5f;
        // Columns 0 to 7 are grass, 8 to 11 rock and 12 to 15 snow. The limits fall between pixels
        // (7 / 16 = 0.4375 and 8 / 16 = 0.5 around 0.45), so small rounding differences cannot
        // move a pixel to another band.
        const Rgba& band = h >= 0.7f ? snow : h < 0.45f ? grass : rock;
        // Light is full in row 8, where the slope is 0, and falls to 0.25 + 0.75 / sqrt(1.25) =
        // 0.92 in row 0.
        float light = 0.25f + 0.75f / std::sqrt(slope * slope + 1);
        return Pack({band.r * light, band.g * light, band.b * light, 1});
    });
}

void DrawWater(EffectCorpus& t) {
    D3DXMATRIX m = t.Identity();
    t.effect->SetMatrix("WorldViewProj", &m);
    t.Frame(0, [&] { t.FullQuad(); });
    const Rgba shallow{0.2f, 0.7f, 0.7f, 1}, deep{0.0f, 0.1f, 0.3f, 1};
    t.ExpectPicture([&](int x, int y) {
        Rgba c = Lerp(shallow, deep, V(y));
        // The ripple grows by 0.15625 a pixel, and a crest is the first half of each period:
        // columns 0 to 3, 7 to 9 and 13 to 15 are brighter by 0.1. Column 3 is at 0.469 and column
        // 4 at 0.625, well clear of the limit.
        float ripple = U(x) * 2.5f, crest = ripple - std::floor(ripple) < 0.5f ? 0.1f : 0;
        return Pack({c.r + crest, c.g + crest, c.b + crest, 1});
    });
}

void DrawShadow(EffectCorpus& t) {
    // Depth 0.25 in the left half of the map, 1 in the right half: the receiver at 0.5
    // is in shadow over the left half.
    IDirect3DTexture9* map =
        t.MakeTexture([](int x, int) { return x < 8 ? 0xFF400000u : 0xFFFF0000u; });
    ASSERT_EQ(t.effect->SetTexture("ShadowMap", map), S_OK);
    t.Frame(0, [&] { t.FullQuad(); });
    t.ExpectPicture([&](int x, int) {
        int lit = 0;
        // Twenty taps from 10 texels left to 9 right are counted, and those beyond the map repeat
        // its edge texel. At x = 0 two of them are lit, giving 0.1; at x = 8 ten are, giving 0.5;
        // at x = 15 seventeen are, giving 0.85. The map does not change from row to row, so rows
        // need no counting.
        for (int c = 0; c < 20; c++)
            lit += std::clamp(x + c - 10, 0, kSize - 1) >= 8;
        float shade = lit / 20.0f;
        return Pack({shade, shade, shade, 1});
    });
}

void DrawPostProcess(EffectCorpus& t) {
    // The scene is a single colour, so the sampler's filtering and addressing cannot change the
    // result and just the effect's arithmetic is tested.
    IDirect3DTexture9* scene = t.MakeTexture([](int, int) { return 0xFFC86432u; });
    ASSERT_EQ(t.effect->SetTexture("SceneTexture", scene), S_OK);
    D3DXHANDLE vignette = t.effect->GetParameterByName(nullptr, "Vignette");
    // Struct members are reached in two ways, by name under the struct's handle and by a dotted
    // path from the top. Further down the dotted name is passed straight to SetFloat.
    D3DXHANDLE strength = t.effect->GetParameterByName(vignette, "Strength");
    D3DXHANDLE center = t.effect->GetParameterByName(nullptr, "Vignette.Center");
    ASSERT_TRUE(strength && center);
    ASSERT_EQ(t.effect->SetFloat(strength, 1.0f), S_OK);
    const float middle[2] = {0.25f, 0.5f};
    ASSERT_EQ(t.effect->SetFloatArray(center, middle, 2), S_OK);
    ASSERT_EQ(t.effect->SetInt("Filter", 7), S_OK); // the default clause: sepia
    t.Frame(0, [&] { t.FullQuad(); });
    const float r = 200 / 255.0f, g = 100 / 255.0f, b = 50 / 255.0f;
    // Grey is (0.299 * 200 + 0.587 * 100 + 0.114 * 50) / 255, or 124.2 steps. At pixel (4, 8), the
    // centre of the vignette, k is 1 and the result is 149, 124, 99.
    const float grey = 0.299f * r + 0.587f * g + 0.114f * b;
    t.ExpectPicture([&](int x, int y) {
        float dx = U(x) - 0.25f, dy = V(y) - 0.5f, k = 1 - (dx * dx + dy * dy);
        return Pack({grey * 1.2f * k, grey * k, grey * 0.8f * k, 1});
    });
    // The negative, without vignette.
    ASSERT_EQ(t.effect->SetInt("Filter", 2), S_OK);
    // A strength of 0 removes the darkening, so the whole picture is one colour: 255 minus 200,
    // 100 and 50, which is 55, 155, 205. The same effect object is reused, so a value not set
    // again keeps what the first frame gave it.
    ASSERT_EQ(t.effect->SetFloat("Vignette.Strength", 0), S_OK);
    t.Frame(0, [&] { t.FullQuad(); });
    t.ExpectPicture([&](int, int) { return Pack({1 - r, 1 - g, 1 - b, 1}); });
}

void DrawParticles(EffectCorpus& t) {
    D3DXMATRIX m = t.Identity();
    t.effect->SetMatrix("ViewProj", &m);
    // Wind 0.25 over age 2 moves a particle by 0.5 in clip space, or 4 of the 16 pixels. The first
    // quad, from -0.5 to 0, lands on 0 to 0.5, and (x + 1) * 8 turns that into pixels 8 to 11.
    const float wind[3] = {0.25f, 0, 0};
    t.effect->SetFloatArray("Wind", wind, 3);
    t.effect->SetFloat("Age", 2); // both particles drift right by a quarter of the target
    struct Vertex {
        float x, y, z;
        DWORD color;
    };
    // Writes one rectangle as the six vertices of two separate triangles. The caller must leave
    // room for six, so the second quad starts at v + 6.
    auto quad = [](float x0, float x1, DWORD c, Vertex* v) {
        const Vertex q[6] = {{x0, 0.5f, 0.5f, c}, {x1, 0.5f, 0.5f, c},  {x1, -0.5f, 0.5f, c},
                             {x0, 0.5f, 0.5f, c}, {x1, -0.5f, 0.5f, c}, {x0, -0.5f, 0.5f, c}};
        std::copy(q, q + 6, v);
    };
    Vertex v[12];
    quad(-0.5f, 0.0f, 0x80800000, v);
    quad(-0.25f, 0.25f, 0x80008000, v + 6);
    t.Frame(0, [&] {
        t.device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        t.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, v, sizeof(Vertex));
    });
    // Red over pixels 8..11, green over 10..13, rows 4..11, added together.
    t.ExpectPicture([&](int x, int y) {
        if (y < 4 || y >= 12)
            return 0u;
        DWORD c = 0;
        // Alpha is summed apart from the colour because the overlap in columns 10 and 11 gives
        // 0x80 + 0x80 = 256, which does not fit in a byte and is held at 255. Red and green use
        // different channels, so there an OR equals a sum.
        int alpha = 0;
        if (x >= 8 && x < 12) {
            c |= 0x800000;
            alpha += 0x80;
        }
        if (x >= 10 && x < 14) {
            c |= 0x008000;
            alpha += 0x80;
        }
        return c | (DWORD(std::min(alpha, 255)) << 24);
    });
}

void DrawSparks(EffectCorpus& t) {
    D3DXMATRIX m = t.Identity();
    t.effect->SetMatrix("ViewProj", &m);
    t.effect->SetFloat("SparkSize", 8);
    struct Vertex {
        float x, y, z;
        DWORD color;
    } sparks[2] = {{-0.5f, 0.5f, 0.5f, 0xFF0000FF},  // size 8 around pixel (4, 4)
                   {0.5f, -0.5f, 0.5f, 0x800000FF}}; // size 4 around pixel (12, 12)
    t.Frame(0, [&] {
        t.device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        t.device->DrawPrimitiveUP(D3DPT_POINTLIST, 2, sparks, sizeof(Vertex));
    });
    // The sprite's coordinates at the pixel centres: (x - left) / size.
    t.ExpectPicture([&](int x, int y) {
        // A sprite of size s around pixel c covers c - s / 2 up to but not including c + s / 2, so
        // the two cover pixels 0 to 7 and 10 to 13. Both sit on the diagonal, which lets one range
        // and one `left` serve x and y.
        auto in = [&](int c, int size) {
            return x >= c - size / 2 && x < c + size / 2 && y >= c - size / 2 && y < c + size / 2;
        };
        const float size = in(4, 8) ? 8.0f : 4.0f, left = in(4, 8) ? 0.0f : 10.0f;
        if (!in(4, 8) && !in(12, 4))
            return 0u;
        // Pixel (11, 12) lies in the small sprite: (11 - 10) / 4 = 0.25 in red and (12 - 10) / 4 =
        // 0.5 in green.
        return Pack({(x - left) / size, (y - left) / size, 1, 1});
    });
}

void DrawGrid(EffectCorpus& t) {
    D3DXMATRIX m = t.Identity();
    t.effect->SetMatrix("ViewProj", &m);
    struct Vertex {
        float x, y, z;
    } lines[4] = {{-1, 0.25f, 0.5f}, {1, 0.25f, 0.5f}, {0.25f, 1, 0.5f}, {0.25f, -1, 0.5f}};
    t.Frame(0, [&] {
        t.device->SetFVF(D3DFVF_XYZ);
        t.device->DrawPrimitiveUP(D3DPT_LINELIST, 2, lines, sizeof(Vertex));
    });
    // Row 6 (y = 0.25) and column 10 (x = 0.25), faded by x / 2 + 1 / 2 of the line's
    // points: the horizontal line's at each pixel, the vertical one's at x = 0.25. Their
    // crossing belongs to the line drawn last.
    t.ExpectPicture([&](int x, int y) {
        float fade;
        // At the crossing both formulas give 0.625, as 10 / 16 is the same as 0.25 / 2 + 0.5.
        // Elsewhere in row 6 the fade follows x: column 8 has 0.5, which gives 64, 128, 32.
        if (x == 10)
            fade = 0.625f;
        else if (y == 6)
            fade = x / 16.0f;
        else
            return 0u;
        return Pack({0.5f * fade, fade, 0.25f * fade, 1});
    });
}

// ---------------------------------------------------------------------------
// The corpus
// ---------------------------------------------------------------------------

struct CorpusCase {
    // The file name also becomes the test's name, and `construct` is only shown in the trace of a
    // failure. When `error` is set the file must fail to compile and `draw` is not called.
    const char* file;
    const char* construct;
    void (*draw)(EffectCorpus&); // null: the file only compiles
    const char* error;           // a file this compiler refuses: the message naming it
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CorpusCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const CorpusCase& c, std::ostream* os) {
    *os << c.file;
}

// The part of a file name before its dot must be unique and made of letters, digits and
// underscores, as it names the test. The expected error includes a line and a column, so edits to
// legacy_asm.fx can make it stale.
const CorpusCase kCorpus[] = {
    {"gui.fx", "type keywords in capitals, shaders set to 0", DrawGui, nullptr},
    {"sky.fx", "statics computed from parameters", DrawSky, nullptr},
    {"terrain.fx", "include paths with a backslash", DrawTerrain, nullptr},
    {"water.fx", "centroid semantics, first shader models", DrawWater, nullptr},
    {"shadow.fx", "loops beyond 255 iterations, integer operators", DrawShadow, nullptr},
    {"postprocess.fx", "switch, struct member handles", DrawPostProcess, nullptr},
    {"particles.fx", "vs_1_0, NULL pixel shader, stage states as arrays", DrawParticles, nullptr},
    {"sparks.fx", "point sprites sized by the vertex shader", DrawSparks, nullptr},
    {"grid.fx", "line lists through shaders", DrawGrid, nullptr},
    {"legacy_asm.fx", "shader assembly", nullptr,
     "legacy_asm.fx(10,23): error: asm shader blocks are not supported"},
};

class CorpusFile : public EffectCorpus, public testing::WithParamInterface<CorpusCase> {};

TEST_P(CorpusFile, CompilesAndDrawsTheExpectedPicture) {
    const CorpusCase& c = GetParam();
    SCOPED_TRACE(c.construct);
    std::string messages;
    HRESULT hr = Create(c.file, messages);
    // A refused file must leave the effect null, which also gives TearDown nothing to release. The
    // message is searched for as a substring, so a path in front of the file name does no harm.
    if (c.error) {
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(effect, nullptr);
        EXPECT_NE(messages.find(c.error), std::string::npos) << messages;
        return;
    }
    ASSERT_EQ(hr, S_OK) << messages;
    // Warnings are allowed on success, but text containing "error" would mean the compiler
    // complained and still returned S_OK.
    EXPECT_EQ(messages.find("error"), std::string::npos) << messages;
    if (c.draw)
        c.draw(*this);
}

INSTANTIATE_TEST_SUITE_P(Effects, CorpusFile, testing::ValuesIn(kCorpus),
                         [](const testing::TestParamInfo<CorpusCase>& info) {
                             // Test names may not contain a dot, so "gui.fx" is cut to "gui".
                             std::string n = info.param.file;
                             return n.substr(0, n.find('.'));
                         });

} // namespace
