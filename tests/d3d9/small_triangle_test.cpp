// Draws of many small triangles through a pixel program, as a model seen
// from close by makes them: the fast paths (a program that reads no input
// run once per draw, its colour stored without the per-pixel merger, draws
// kept on one thread) give the same bytes as the general code, for every
// write mask, alpha test, blend, depth and target format they may meet.

#include "device_fixture.h"
#include "platform/d3d9/soft/fast_paths.h"
#include "platform/shader/builder.h"
#include "platform/shader/encoding.h"
#include "scene_catalog.h"

#include <string>
#include <vector>

namespace d3d9_test {
namespace {

using namespace rb::shader;

// The pixel programs the draws run.
enum class Pixels {
    Constant,         // a constant colour, no input declared
    ConstantDeclared, // a constant colour; inputs declared but never read
    SampledConstant,  // a texture sample at a literal coordinate, halved, plus a constant
    DiscardAll,       // a constant colour, every pixel discarded
    Interpolated,     // the interpolated vertex colour (the general path)
};

struct Case {
    const char* name;
    Pixels pixels;
    DWORD writeMask;
    bool alphaTest;
    DWORD alphaFunc;
    bool blend;
    bool depth;
    D3DFORMAT target;
    bool samplesTarget = false; // the texture sampled is the target drawn into
};

const Case kCases[] = {
    {"gather", Pixels::Constant, 0x7, false, D3DCMP_ALWAYS, false, false, D3DFMT_A8R8G8B8},
    {"all channels", Pixels::Constant, 0xF, false, D3DCMP_ALWAYS, false, false, D3DFMT_A8R8G8B8},
    {"alpha only", Pixels::Constant, 0x8, false, D3DCMP_ALWAYS, false, false, D3DFMT_A8R8G8B8},
    {"red and blue", Pixels::Constant, 0x5, false, D3DCMP_ALWAYS, false, false, D3DFMT_A8R8G8B8},
    {"no channel", Pixels::Constant, 0x0, false, D3DCMP_ALWAYS, false, false, D3DFMT_A8R8G8B8},
    {"x8 target", Pixels::Constant, 0x7, false, D3DCMP_ALWAYS, false, false, D3DFMT_X8R8G8B8},
    {"x8 alpha mask", Pixels::Constant, 0x8, false, D3DCMP_ALWAYS, false, false, D3DFMT_X8R8G8B8},
    {"alpha test passes", Pixels::Constant, 0x7, true, D3DCMP_GREATEREQUAL, false, false,
     D3DFMT_A8R8G8B8},
    {"alpha test fails", Pixels::Constant, 0xF, true, D3DCMP_LESS, false, false, D3DFMT_A8R8G8B8},
    {"blended", Pixels::Constant, 0xF, false, D3DCMP_ALWAYS, true, false, D3DFMT_A8R8G8B8},
    {"depth tested", Pixels::Constant, 0x7, false, D3DCMP_ALWAYS, false, true, D3DFMT_A8R8G8B8},
    {"declared inputs", Pixels::ConstantDeclared, 0x7, false, D3DCMP_ALWAYS, false, false,
     D3DFMT_A8R8G8B8},
    {"sampled", Pixels::SampledConstant, 0xF, false, D3DCMP_ALWAYS, false, false, D3DFMT_A8R8G8B8},
    // Later batches sample what earlier ones wrote.
    {"sampling its target", Pixels::SampledConstant, 0xF, false, D3DCMP_ALWAYS, false, false,
     D3DFMT_A8R8G8B8, true},
    {"discarded", Pixels::DiscardAll, 0xF, false, D3DCMP_ALWAYS, false, false, D3DFMT_A8R8G8B8},
    {"interpolated", Pixels::Interpolated, 0x7, false, D3DCMP_ALWAYS, false, false,
     D3DFMT_A8R8G8B8},
    {"interpolated depth", Pixels::Interpolated, 0xF, false, D3DCMP_ALWAYS, true, true,
     D3DFMT_X8R8G8B8},
};

struct Vertex {
    float x, y, z;
    DWORD color;
};

class SmallTriangles : public DeviceTest {
protected:
    static constexpr UINT kSize = 64;

    void SetUp() override {
        CreateDevice(kSize, kSize, D3DFMT_X8R8G8B8, true);
        BuildVertexProgram();
        SceneRandom r(11);
        ASSERT_EQ(
            device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture_, nullptr),
            D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(texture_->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x] = r.Next();
        texture_->UnlockRect(0);
    }
    void TearDown() override {
        rb::d3d9::soft::SetFastPathsEnabled(true);
        if (texture_)
            texture_->Release();
        if (vertexShader_)
            vertexShader_->Release();
        DeviceTest::TearDown();
    }

    void BuildVertexProgram() {
        Builder vs(ProgramKind::Vertex, 1, 1);
        uint16_t pos = vs.DeclareInput(Semantic::Position, 0);
        uint16_t color = vs.DeclareInput(Semantic::Color, 0);
        uint16_t outPos = vs.DeclareOutput(Semantic::Position, 0);
        uint16_t outColor = vs.DeclareOutput(Semantic::Color, 0);
        vs.Emit(Opcode::Mov, DstOutput(outPos, 0x7), SrcInput(pos));
        vs.Emit(Opcode::Mov, DstOutput(outPos, 0x8), vs.Literal(1.0f));
        vs.Emit(Opcode::Mov, DstOutput(outColor), SrcInput(color));
        Program program;
        std::string error;
        ASSERT_TRUE(vs.Finish(&program, &error)) << error;
        std::vector<uint32_t> tokens = Encode(program);
        ASSERT_EQ(device->CreateVertexShader(tokens.data(), &vertexShader_), D3D_OK);
    }

    IDirect3DPixelShader9* BuildPixelProgram(Pixels kind) {
        Builder ps(ProgramKind::Pixel, 2, 0);
        if (kind == Pixels::ConstantDeclared || kind == Pixels::Interpolated)
            ps.DeclareInput(Semantic::Color, 0);
        uint16_t out = ps.DeclareOutput(Semantic::Color, 0);
        switch (kind) {
        case Pixels::Constant:
        case Pixels::ConstantDeclared:
            ps.Emit(Opcode::Mov, DstOutput(out), SrcConstF(0));
            break;
        case Pixels::SampledConstant: {
            ps.DeclareSampler(0, TextureKind::Tex2D);
            uint16_t sample = ps.AllocTemp();
            ps.EmitTex(Opcode::Tex, DstTemp(sample), 0, ps.Literal(0.3f, 0.6f, 0.0f, 0.0f));
            ps.Emit(Opcode::Mad, DstOutput(out), SrcTemp(sample), ps.Literal(0.5f), SrcConstF(0));
            break;
        }
        case Pixels::DiscardAll:
            ps.EmitDiscard(ps.Literal(-1.0f), CondTest::Negative);
            ps.Emit(Opcode::Mov, DstOutput(out), SrcConstF(0));
            break;
        case Pixels::Interpolated:
            ps.Emit(Opcode::Mul, DstOutput(out), SrcInput(0), SrcConstF(0));
            break;
        }
        Program program;
        std::string error;
        EXPECT_TRUE(ps.Finish(&program, &error)) << error;
        std::vector<uint32_t> tokens = Encode(program);
        IDirect3DPixelShader9* shader = nullptr;
        EXPECT_EQ(device->CreatePixelShader(tokens.data(), &shader), D3D_OK);
        return shader;
    }

    // Triangles of a pixel or two up to a few quads, scattered over and past
    // the target, some behind the viewer (clipped at z = 0), in both windings.
    static std::vector<Vertex> Scene(uint32_t seed, uint32_t count) {
        SceneRandom r(seed);
        std::vector<Vertex> v;
        for (uint32_t t = 0; t < count; ++t) {
            float cx = r.Range(-1.2f, 1.2f), cy = r.Range(-1.2f, 1.2f), cz = r.Range(-0.2f, 1.0f);
            // Mostly small; some across much of the target; a few far past
            // it (clipped to the guard band, edge values beyond 32 bits).
            uint32_t size = r.Below(16);
            float extent = size < 13   ? r.Range(0.01f, 0.12f)
                           : size < 15 ? r.Range(0.1f, 0.8f)
                                       : r.Range(2.0f, 20.0f);
            DWORD color = r.Next();
            for (int k = 0; k < 3; ++k)
                v.push_back({cx + r.Range(-extent, extent), cy + r.Range(-extent, extent),
                             cz + r.Range(-0.05f, 0.05f), color});
        }
        return v;
    }

    // The target's bytes after a background and the scene drawn into it.
    std::vector<DWORD> Render(const Case& c, IDirect3DPixelShader9* shader, uint32_t seed) {
        IDirect3DTexture9* target = nullptr;
        EXPECT_EQ(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, c.target,
                                        D3DPOOL_DEFAULT, &target, nullptr),
                  D3D_OK);
        IDirect3DSurface9* surface = nullptr;
        target->GetSurfaceLevel(0, &surface);
        IDirect3DSurface9* backBuffer = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
        device->SetRenderTarget(0, surface);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80405060 + seed, 0.6f, 0);

        device->SetRenderState(D3DRS_COLORWRITEENABLE, c.writeMask);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
        device->SetRenderState(D3DRS_ALPHAFUNC, c.alphaFunc);
        device->SetRenderState(D3DRS_ALPHAREF, 0x40);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetRenderState(D3DRS_ZENABLE, c.depth);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetTexture(0, c.samplesTarget ? target : texture_);
        device->SetVertexShader(vertexShader_);
        device->SetPixelShader(shader);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        const float color[4] = {0.25f + 0.01f * static_cast<float>(seed), 0.5f, 0.75f, 0.5f};
        device->SetPixelShaderConstantF(0, color, 1);

        std::vector<Vertex> v = Scene(seed, 300 + 400 * seed);
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3),
                                          v.data(), sizeof(Vertex)),
                  D3D_OK);
        EXPECT_EQ(device->EndScene(), D3D_OK);

        std::vector<DWORD> pixels = ReadTarget(surface);
        device->SetRenderTarget(0, backBuffer);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->SetTexture(0, nullptr);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        backBuffer->Release();
        surface->Release();
        target->Release();
        return pixels;
    }

    IDirect3DVertexShader9* vertexShader_ = nullptr;
    IDirect3DTexture9* texture_ = nullptr;
};

TEST_F(SmallTriangles, FastPathsGiveTheGeneralPathsBytes) {
    for (const Case& c : kCases) {
        IDirect3DPixelShader9* shader = BuildPixelProgram(c.pixels);
        ASSERT_NE(shader, nullptr) << c.name;
        for (uint32_t seed = 0; seed < 3; ++seed) {
            rb::d3d9::soft::SetFastPathsEnabled(false);
            std::vector<DWORD> general = Render(c, shader, seed);
            rb::d3d9::soft::SetFastPathsEnabled(true);
            const PathsTaken taken;
            std::vector<DWORD> fast = Render(c, shader, seed);
            // A program that reads no input runs once per draw, unless the
            // draw samples its own target; every other runs per batch.
            using Path = PathsTaken::Path;
            const uint64_t once = taken(Path::Coverage) + taken(Path::InvariantCoverage) +
                                  taken(Path::InvariantShading);
            if (c.pixels == Pixels::Interpolated || c.samplesTarget) {
                EXPECT_EQ(once, 0u) << c.name;
                EXPECT_GT(taken.QuadRasteriser(), 0u) << c.name;
            } else {
                EXPECT_GT(once, 0u) << c.name;
                EXPECT_EQ(taken.QuadRasteriser(), taken(Path::InvariantShading)) << c.name;
            }
            ASSERT_EQ(general.size(), fast.size());
            for (size_t i = 0; i < fast.size(); ++i)
                ASSERT_EQ(fast[i], general[i])
                    << c.name << ", scene " << seed << ": pixel " << i % kSize << ", " << i / kSize;
        }
        shader->Release();
    }
}

// The scenes draw something, and each case's state changes what: a
// comparison of two blank targets would prove nothing.
TEST_F(SmallTriangles, ScenesChangeTheTarget) {
    IDirect3DPixelShader9* shader = BuildPixelProgram(Pixels::Constant);
    ASSERT_NE(shader, nullptr);
    const Case& gather = kCases[0];
    const Case& untouched = kCases[4]; // no channel written
    std::vector<DWORD> drawn = Render(gather, shader, 1);
    std::vector<DWORD> blank = Render(untouched, shader, 1);
    size_t changed = 0;
    for (size_t i = 0; i < drawn.size(); ++i)
        changed += drawn[i] != blank[i];
    EXPECT_GT(changed, drawn.size() / 4);
    for (size_t i = 0; i < drawn.size(); ++i)
        ASSERT_EQ(drawn[i] >> 24, blank[i] >> 24) << "the mask keeps alpha, pixel " << i;
    shader->Release();
}

} // namespace
} // namespace d3d9_test
