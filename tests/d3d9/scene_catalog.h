// Deterministic random scenes for comparing two renderings byte for byte:
// textured, blended, depth-tested and program-shaded triangles with state
// drawn from a seeded generator. RenderScene(seed) returns the bytes of the
// back buffer and of a second, A8R8G8B8 render target.
#pragma once

#include "device_fixture.h"
#include "platform/shader/builder.h"
#include "platform/shader/encoding.h"

#include <cstdint>
#include <vector>

namespace d3d9_test {

// A xorshift generator whose stream is fixed by the seed. Each call advances the one state word,
// so a scene depends on the order and number of the calls: a draw added in the middle shifts the
// values that follow it.
class SceneRandom {
public:
    // The added 12345 keeps seed 0 off state zero, which the xorshift steps would map to zero for
    // ever.
    explicit SceneRandom(uint32_t seed) : state_(seed * 2654435761u + 12345u) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Gives 0 to n - 1; n must not be zero, as it divides.
    uint32_t Below(uint32_t n) { return Next() % n; }
    // Uses the low 24 bits, which a float holds exactly, as a fraction of 2^24. Range(-8, 40) with
    // the bits 0x800000 gives -8 + 48 * 0.5 = 16.
    float Range(float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(Next() & 0xFFFFFF) / 16777216.0f;
    }
    // Entries have equal weight, so a value listed twice in a table comes up twice as often.
    template <typename T, size_t N>
    T Pick(const T (&items)[N]) {
        return items[Below(N)];
    }

private:
    uint32_t state_;
};

// Owns the device objects the scenes use; create once per device.
class SceneCatalog {
public:
    // Side of the second target in pixels; the coordinate ranges of the fixed-function draws are
    // written as plain numbers around this size.
    static constexpr UINT kSize = 64;

    explicit SceneCatalog(IDirect3DDevice9* device) : device_(device) {
        EXPECT_EQ(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                        D3DPOOL_DEFAULT, &target_, nullptr),
                  D3D_OK);
        // GetSurfaceLevel and GetBackBuffer each add a reference, which the destructor gives back.
        target_->GetSurfaceLevel(0, &targetSurface_);
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer_);
        // A fixed seed gives each catalog the same texels, whichever scenes it renders. The
        // textures share this generator, so changing the size of one changes the contents of those
        // after it.
        SceneRandom r(7);
        textures_.push_back(MakeTexture(r, 64, 64, 1, D3DFMT_A8R8G8B8));
        textures_.push_back(MakeTexture(r, 16, 8, 1, D3DFMT_X8R8G8B8));
        textures_.push_back(MakeTexture(r, 256, 256, 1, D3DFMT_A8R8G8B8));
        textures_.push_back(MakeTexture(r, 8, 8, 1, D3DFMT_A8R8G8B8));
        textures_.push_back(MakeTexture(r, 32, 32, 1, D3DFMT_A4R4G4B4));
        textures_.push_back(MakeTexture(r, 32, 32, 4, D3DFMT_A8R8G8B8));
        BuildPrograms();
    }
    // Releases what the constructor obtained. The device is left alone, since the catalog takes no
    // reference of its own to it.
    ~SceneCatalog() {
        for (IDirect3DTexture9* t : textures_)
            t->Release();
        for (IDirect3DPixelShader9* p : pixelShaders_)
            p->Release();
        if (vertexShader_)
            vertexShader_->Release();
        targetSurface_->Release();
        target_->Release();
        backBuffer_->Release();
    }

    std::vector<uint8_t> RenderScene(uint32_t seed) {
        SceneRandom r(seed);
        IDirect3DDevice9* d = device_;
        d->SetRenderTarget(0, backBuffer_);
        // The depth buffer is cleared once here and stays bound when the target changes, so draws
        // into either target test against the same depths.
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, r.Next(), r.Range(0, 1), 0);
        d->SetRenderTarget(0, targetSurface_);
        d->Clear(0, nullptr, D3DCLEAR_TARGET, r.Next(), 1.0f, 0);
        EXPECT_EQ(d->BeginScene(), D3D_OK);
        for (int draw = 0; draw < 6; ++draw) {
            // The target is set before the state because SetRenderTarget resets the scissor
            // rectangle to the full surface, which would undo the one RandomState chooses.
            d->SetRenderTarget(0, r.Below(2) ? backBuffer_ : targetSurface_);
            RandomState(r);
            // About one draw in four runs the shaders; the others use the fixed-function stages.
            if (r.Below(4) == 0)
                ProgramDraw(r);
            else
                FixedFunctionDraw(r);
        }
        EXPECT_EQ(d->EndScene(), D3D_OK);
        // Puts back the target and shaders only. The other states stay as the last draw left them,
        // and RandomState sets its whole list again before each draw of the next scene.
        d->SetRenderTarget(0, backBuffer_);
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        std::vector<uint8_t> bytes;
        for (IDirect3DSurface9* s : {backBuffer_, targetSurface_}) {
            D3DSURFACE_DESC desc;
            s->GetDesc(&desc);
            IDirect3DSurface9* copy = nullptr;
            // GetRenderTargetData needs a system-memory surface of the same size and format as its
            // source, hence the values taken from the description.
            EXPECT_EQ(d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                     D3DPOOL_SYSTEMMEM, &copy, nullptr),
                      D3D_OK);
            EXPECT_EQ(d->GetRenderTargetData(s, copy), D3D_OK);
            D3DLOCKED_RECT lr;
            EXPECT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
            for (UINT y = 0; y < desc.Height; ++y) {
                // Rows are copied without the padding that Pitch may include, so only pixels enter
                // the comparison. Four bytes a pixel assumes a 32-bit format for both surfaces;
                // the second one adds 64 * 64 * 4 = 16384 bytes.
                const uint8_t* row = static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch;
                bytes.insert(bytes.end(), row, row + desc.Width * 4);
            }
            copy->UnlockRect();
            copy->Release();
        }
        return bytes;
    }

private:
    // Fills each level with its own noise instead of a reduced copy of the level above, so
    // sampling the wrong level changes the picture. The caller owns the returned reference.
    IDirect3DTexture9* MakeTexture(SceneRandom& r, UINT w, UINT h, UINT levels, D3DFORMAT f) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device_->CreateTexture(w, h, levels, 0, f, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        for (UINT l = 0; l < t->GetLevelCount(); ++l) {
            D3DSURFACE_DESC desc;
            t->GetLevelDesc(l, &desc);
            D3DLOCKED_RECT lr;
            EXPECT_EQ(t->LockRect(l, &lr, nullptr, 0), D3D_OK);
            // Covers just the formats the constructor passes: 2 bytes for A4R4G4B4, 4 for the
            // 8-bit-per-channel ones. A format of another size needs a case here.
            UINT bytes = f == D3DFMT_A4R4G4B4 ? 2 : 4;
            for (UINT y = 0; y < desc.Height; ++y)
                for (UINT x = 0; x < desc.Width * bytes; ++x)
                    static_cast<uint8_t*>(lr.pBits)[y * lr.Pitch + x] =
                        static_cast<uint8_t>(r.Next() >> 5);
            t->UnlockRect(l);
        }
        return t;
    }

    // Builds one vertex program and four pixel programs that all pair with it. Outputs and inputs
    // are linked by semantic, so the pixel programs may declare texture coordinate and colour in
    // another order than the vertex program does.
    void BuildPrograms() {
        using namespace rb::shader;
        Builder vs(ProgramKind::Vertex, 3, 0);
        uint16_t inPos = vs.DeclareInput(Semantic::Position, 0);
        uint16_t inColor = vs.DeclareInput(Semantic::Color, 0);
        uint16_t inTex = vs.DeclareInput(Semantic::TexCoord, 0);
        uint16_t outPos = vs.DeclareOutput(Semantic::Position, 0);
        uint16_t outColor = vs.DeclareOutput(Semantic::Color, 0);
        uint16_t outTex = vs.DeclareOutput(Semantic::TexCoord, 0);
        // One dot product per output component: the mask 1 << i selects x, y, z, then w, and
        // constant i holds that row of the matrix.
        for (uint16_t i = 0; i < 4; ++i)
            vs.Emit(Opcode::Dp4, DstOutput(outPos, static_cast<uint8_t>(1u << i)), SrcInput(inPos),
                    SrcConstF(i));
        vs.Emit(Opcode::Mov, DstOutput(outColor), SrcInput(inColor));
        // Constant 4 scales the texture coordinate and constant 5 offsets it; ProgramDraw uploads
        // both after the matrix rows.
        vs.Emit(Opcode::Mad, DstOutput(outTex), SrcInput(inTex), SrcConstF(4), SrcConstF(5));
        Program vp;
        std::string error;
        EXPECT_TRUE(vs.Finish(&vp, &error)) << error;
        std::vector<uint32_t> tokens = Encode(vp);
        EXPECT_EQ(device_->CreateVertexShader(tokens.data(), &vertexShader_), D3D_OK);

        // 0: constant colour; 1: the texture; 2: sixteen point taps summed;
        // 3: interpolated colour times texture coordinate.
        for (int kind = 0; kind < 4; ++kind) {
            Builder ps(ProgramKind::Pixel, 3, 0);
            // Both inputs and the sampler are declared for all four kinds, though the constant
            // colour reads none of them.
            uint16_t tex = ps.DeclareInput(Semantic::TexCoord, 0);
            uint16_t color = ps.DeclareInput(Semantic::Color, 0);
            uint16_t out = ps.DeclareOutput(Semantic::Color, 0);
            ps.DeclareSampler(0, TextureKind::Tex2D);
            if (kind == 0) {
                ps.Emit(Opcode::Mov, DstOutput(out), SrcConstF(0));
            } else if (kind == 1) {
                ps.EmitTex(Opcode::Tex, DstOutput(out), 0, SrcInput(tex));
            } else if (kind == 2) {
                uint16_t sum = ps.AllocTemp(), coord = ps.AllocTemp(), tap = ps.AllocTemp();
                // The first Mad of the loop reads sum, so it has to be cleared beforehand.
                ps.Emit(Opcode::Mov, DstTemp(sum), ps.Literal(0.0f));
                for (int i = 0; i < 16; ++i) {
                    // The taps form a 4 by 4 grid in steps of 1/64, one texel of a 64-wide texture
                    // and four of the 256-wide one. Tap 6 is offset by (2/64, 1/64).
                    ps.Emit(Opcode::Add, DstTemp(coord), SrcInput(tex),
                            ps.Literal(static_cast<float>(i % 4) / 64.0f,
                                       static_cast<float>(i / 4) / 64.0f, 0, 0));
                    ps.EmitTex(Opcode::Tex, DstTemp(tap), 0, SrcTemp(coord));
                    // Each tap is weighted by 1/16, so the result is the average of the grid and
                    // stays in the range of the texels.
                    ps.Emit(Opcode::Mad, DstTemp(sum), SrcTemp(tap), ps.Literal(1.0f / 16),
                            SrcTemp(sum));
                }
                ps.Emit(Opcode::Mov, DstOutput(out), SrcTemp(sum));
            } else {
                // A two-component texture coordinate arrives as (u, v, 0, 1), so red and green are
                // scaled by u and v, blue becomes 0 and alpha stays that of the vertices.
                ps.Emit(Opcode::Mul, DstOutput(out), SrcInput(color), SrcInput(tex));
            }
            Program pp;
            EXPECT_TRUE(ps.Finish(&pp, &error)) << error;
            tokens = Encode(pp);
            IDirect3DPixelShader9* shader = nullptr;
            EXPECT_EQ(device_->CreatePixelShader(tokens.data(), &shader), D3D_OK);
            pixelShaders_.push_back(shader);
        }
    }

    // Sets the same list of states for each draw, including those a disabled feature ignores, so
    // that nothing carries over from the draw before.
    void RandomState(SceneRandom& r) {
        IDirect3DDevice9* d = device_;
        // One value more than there are textures: with six, a draw of 6 means no texture is bound.
        // Adding a texture therefore alters the existing scenes.
        size_t texture = r.Below(static_cast<uint32_t>(textures_.size()) + 1);
        d->SetTexture(0, texture < textures_.size() ? textures_[texture] : nullptr);
        const DWORD filters[] = {D3DTEXF_POINT, D3DTEXF_LINEAR};
        DWORD mag = r.Pick(filters);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, mag);
        // Two times in three the minifying filter copies the magnifying one; otherwise it is
        // picked afresh and may still match.
        d->SetSamplerState(0, D3DSAMP_MINFILTER, r.Below(3) ? mag : r.Pick(filters));
        const DWORD mips[] = {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR};
        // No mipmapping in about two thirds of the draws: half outright, plus a third of the other
        // half.
        d->SetSamplerState(0, D3DSAMP_MIPFILTER, r.Below(2) ? D3DTEXF_NONE : r.Pick(mips));
        const DWORD modes[] = {D3DTADDRESS_CLAMP,  D3DTADDRESS_CLAMP,  D3DTADDRESS_WRAP,
                               D3DTADDRESS_MIRROR, D3DTADDRESS_BORDER, D3DTADDRESS_MIRRORONCE};
        DWORD mode = r.Pick(modes);
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, mode);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, r.Below(3) ? mode : r.Pick(modes));
        d->SetSamplerState(0, D3DSAMP_BORDERCOLOR, r.Next());

        const DWORD colorOps[] = {D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTOP_MODULATE,
                                  D3DTOP_ADD,        D3DTOP_MODULATE2X, D3DTOP_BLENDTEXTUREALPHA};
        const DWORD args[] = {D3DTA_TEXTURE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR};
        d->SetTextureStageState(0, D3DTSS_COLOROP, r.Pick(colorOps));
        d->SetTextureStageState(0, D3DTSS_COLORARG1, r.Pick(args));
        d->SetTextureStageState(0, D3DTSS_COLORARG2, r.Below(2) ? D3DTA_DIFFUSE : r.Pick(args));
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, r.Pick(colorOps));
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, r.Pick(args));
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, r.Below(2) ? D3DTA_DIFFUSE : r.Pick(args));
        // Stage 1 is on in one draw of five, adding the texture factor to the result of stage 0;
        // otherwise it ends the cascade.
        d->SetTextureStageState(1, D3DTSS_COLOROP,
                                r.Below(5) ? D3DTOP_DISABLE : static_cast<DWORD>(D3DTOP_ADD));
        d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        d->SetRenderState(D3DRS_TEXTUREFACTOR, r.Next());
        d->SetRenderState(D3DRS_SPECULARENABLE, r.Below(8) == 0);

        bool blend = r.Below(3) == 0;
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
        const DWORD factors[] = {D3DBLEND_ONE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
                                 D3DBLEND_DESTCOLOR, D3DBLEND_ZERO};
        d->SetRenderState(D3DRS_SRCBLEND, r.Pick(factors));
        d->SetRenderState(D3DRS_DESTBLEND, r.Pick(factors));
        d->SetRenderState(D3DRS_ALPHATESTENABLE, r.Below(4) == 0);
        d->SetRenderState(D3DRS_ALPHAREF, r.Below(256));
        // Shared by the alpha test and the depth test. NEVER and EQUAL can leave a draw with
        // little or no output, which is a valid scene.
        const DWORD funcs[] = {D3DCMP_LESSEQUAL, D3DCMP_LESSEQUAL,   D3DCMP_LESS,
                               D3DCMP_GREATER,   D3DCMP_ALWAYS,      D3DCMP_EQUAL,
                               D3DCMP_NEVER,     D3DCMP_GREATEREQUAL};
        d->SetRenderState(D3DRS_ALPHAFUNC, r.Pick(funcs));
        d->SetRenderState(D3DRS_ZENABLE, r.Below(3) != 0);
        d->SetRenderState(D3DRS_ZFUNC, r.Pick(funcs));
        d->SetRenderState(D3DRS_ZWRITEENABLE, r.Below(4) != 0);
        // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha: 0x7 keeps the target's alpha,
        // 0x5 writes red and blue, and 0x0 writes no colour while depth may still change.
        const DWORD masks[] = {0xF, 0xF, 0x7, 0x8, 0x5, 0x0};
        d->SetRenderState(D3DRS_COLORWRITEENABLE, r.Pick(masks));
        const DWORD culls[] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
        d->SetRenderState(D3DRS_CULLMODE, r.Pick(culls));
        d->SetRenderState(D3DRS_SHADEMODE, r.Below(6) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
        bool scissor = r.Below(6) == 0;
        d->SetRenderState(D3DRS_SCISSORTESTENABLE, scissor);
        // Left and top lie in 0 to 29, right and bottom in 30 to 69, so the rectangle is never
        // empty and may reach past the 64-pixel target.
        RECT rect = {static_cast<LONG>(r.Below(30)), static_cast<LONG>(r.Below(30)),
                     static_cast<LONG>(30 + r.Below(40)), static_cast<LONG>(30 + r.Below(40))};
        d->SetScissorRect(&rect);
    }

    void FixedFunctionDraw(SceneRandom& r) {
        IDirect3DDevice9* d = device_;
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        d->SetFVF(kScreenFVF);
        std::vector<ScreenVertex> v;
        uint32_t shape = r.Below(3);
        // White two times in three. The quad calls this once for all its corners, the triangles
        // once per vertex.
        auto color = [&] { return r.Below(3) ? 0xFFFFFFFFu : r.Next(); };
        if (shape == 0) {
            // An axis-aligned quad with fractional edges, as the previews.
            float x0 = r.Range(-8, 40), y0 = r.Range(-8, 40);
            // The sides run from about 0.67 to 42.67 pixels; the division by three gives
            // fractional lengths.
            float x1 = x0 + r.Range(1, 64) / 3.0f * 2.0f, y1 = y0 + r.Range(1, 64) / 3.0f * 2.0f;
            // The same pair serves u and v. Half the time each end is exactly 0 or 1, so about a
            // quarter of the quads show the whole texture once; u0 may also exceed u1, which
            // mirrors it.
            float u0 = r.Below(2) ? 0.0f : r.Range(-1, 1), u1 = r.Below(2) ? 1.0f : r.Range(0, 2);
            float z = r.Range(0, 1);
            DWORD c = color();
            // Two triangles sharing the diagonal from (x0, y0) to (x1, y1). Both run clockwise on
            // screen, so culling keeps or drops the quad as a whole.
            ScreenVertex q[6] = {{x0, y0, z, 1, c, u0, u0}, {x1, y0, z, 1, c, u1, u0},
                                 {x1, y1, z, 1, c, u1, u1}, {x0, y0, z, 1, c, u0, u0},
                                 {x1, y1, z, 1, c, u1, u1}, {x0, y1, z, 1, c, u0, u1}};
            v.assign(q, q + 6);
        } else {
            // Random triangles: small ones as a model makes, or large ones
            // reaching past the target, with perspective 1/w.
            uint32_t count = shape == 1 ? 1 + r.Below(40) : 1 + r.Below(4);
            // With 90, corners fall anywhere from -94 to 158 on each axis, well outside the
            // 64-pixel target. Corners are independent, so both windings occur.
            float extent = shape == 1 ? 8.0f : 90.0f;
            for (uint32_t t = 0; t < count; ++t) {
                float cx = r.Range(-4, 68), cy = r.Range(-4, 68);
                for (int k = 0; k < 3; ++k)
                    v.push_back({cx + r.Range(-extent, extent), cy + r.Range(-extent, extent),
                                 r.Range(0, 1), r.Range(0.25f, 2.0f), color(), r.Range(-0.5f, 1.5f),
                                 r.Range(-0.5f, 1.5f)});
            }
        }
        // DrawPrimitiveUP is done with the caller's memory when it returns, so the local vector
        // suffices.
        EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(),
                                     sizeof(ScreenVertex)),
                  D3D_OK);
    }

    // Draws with the vertex program and a random pixel program. The texture, sampler, depth and
    // blend states of RandomState still apply, but the texture stage operations give way to the
    // pixel program.
    void ProgramDraw(SceneRandom& r) {
        IDirect3DDevice9* d = device_;
        d->SetVertexShader(vertexShader_);
        d->SetPixelShader(pixelShaders_[r.Below(static_cast<uint32_t>(pixelShaders_.size()))]);
        d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        // A perspective projection of points in front of the viewer.
        const float matrix[24] = {1.2f, 0.1f, 0, 0, -0.1f, 1.2f, 0, 0, 0, 0, 1.01f, -0.1f,
                                  0,    0,    1, 0, 1,     1,    1, 1, 0, 0, 0,     0};
        d->SetVertexShaderConstantF(0, matrix, 6);
        float constant[4] = {r.Range(0, 1), r.Range(0, 1), r.Range(0, 1), r.Range(0, 1)};
        d->SetPixelShaderConstantF(0, constant, 1);
        // The order and sizes have to match the vertex format set above: position, colour, one
        // pair of texture coordinates, 24 bytes.
        struct Vertex {
            float x, y, z;
            DWORD color;
            float u, v;
        };
        std::vector<Vertex> v;
        uint32_t count = 1 + r.Below(60);
        float extent = r.Below(2) ? 0.1f : 1.5f;
        for (uint32_t t = 0; t < count; ++t) {
            // x and y are multiplied by cz below so that the divide by w cancels it and the spread
            // on screen is alike at all depths: cx = 0.5, cy = 0, cz = 2 gives x = 1, then 1.2 * 1
            // / 2 = 0.6. Corner depths vary by 0.3 and can fall to -0.1, so some triangles cross
            // the near plane and are clipped.
            float cx = r.Range(-1, 1), cy = r.Range(-1, 1), cz = r.Range(0.2f, 3);
            for (int k = 0; k < 3; ++k)
                v.push_back({(cx + r.Range(-extent, extent)) * cz,
                             (cy + r.Range(-extent, extent)) * cz, cz + r.Range(-0.3f, 0.3f),
                             r.Next(), r.Range(-0.2f, 1.2f), r.Range(-0.2f, 1.2f)});
        }
        EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count, v.data(), sizeof(Vertex)), D3D_OK);
    }

    // Borrowed; it has to stay valid for as long as the catalog is used.
    IDirect3DDevice9* device_;
    IDirect3DTexture9* target_ = nullptr;
    IDirect3DSurface9* targetSurface_ = nullptr;
    IDirect3DSurface9* backBuffer_ = nullptr;
    std::vector<IDirect3DTexture9*> textures_;
    IDirect3DVertexShader9* vertexShader_ = nullptr;
    // Indexed by the kind number of BuildPrograms, one reference each.
    std::vector<IDirect3DPixelShader9*> pixelShaders_;
};

} // namespace d3d9_test
