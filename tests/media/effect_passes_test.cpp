// media/hlsl.fx on the software device, each pass driven the way the baker
// drives it: the capture lands on texel centres, the gather measures the
// cosine-weighted sky fraction (checked against a quadrature of the
// hemisphere with exact ray tests), uncovered texels come out as (0, 0, 0, 0),
// the copy is texel for texel, and the lit view does not darken chart
// borders.
//
// Sections: the fixture (device, effect, targets, read-back), capture,
// gather, copy, lit view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/d3dx9_effect.h"
#include "tests/scene/test_device.h"

namespace {

// ---------------------------------------------------------------------------
// The fixture
// ---------------------------------------------------------------------------

struct Target {
    // Both pointers start null and hold one reference each once Create has filled them, so a
    // target that a test never uses can still go through Release.
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* surface = nullptr;
    // Drops the surface first, then the texture it belongs to, and nulls both, so a second call
    // does nothing.
    void Release() {
        if (surface != nullptr) {
            surface->Release();
        }
        if (texture != nullptr) {
            texture->Release();
        }
        surface = nullptr;
        texture = nullptr;
    }
};

// Six floats whose meaning comes from the vertex format set before the draw. With XYZRHW and TEX1
// they are x, y, z, rhw, u, v; with XYZ and TEX1 only the first five are read, and f is padding
// that the 24-byte stride steps over.
struct Vertex6 {
    float a, b, c, d, e, f;
};

// The field order has to match D3DFVF_XYZ, D3DFVF_NORMAL and D3DFVF_TEX1: position, normal, then
// one texture coordinate, 32 bytes in all.
struct MeshVertex {
    float x, y, z, nx, ny, nz, u, v;
};

// Callback for D3DXFillTexture that paints a white disc on transparent black. Texture coordinates
// are stretched to -1..1 and compared by squared radius: uv (1.5/64, 0.5) gives x = -0.953 and a
// sum of 0.908, so 1; uv (0.5/64, 0.5) gives 0.969, so 0. Alpha carries the same value as the
// colour.
void WINAPI FillDisc(D3DXVECTOR4* out, const D3DXVECTOR2* uv, const D3DXVECTOR2*, LPVOID) {
    const float x = (uv->x - 0.5f) * 2, y = (uv->y - 0.5f) * 2;
    const float value = x * x + y * y < 0.9384765625f ? 1.0f : 0.0f;
    *out = D3DXVECTOR4(value, value, value, value);
}

// Each test gets its own device, effect and targets. The tests draw between RunPass and
// effect->End(), then fetch the pixels with Read and compare them on the CPU. The targets are
// members so that TearDown releases them even when an assertion leaves the test early.
class EffectPassesTest : public ::testing::Test {
protected:
    // A failed assertion here skips the test body but not TearDown, which is why the pointers
    // start null and are checked there.
    void SetUp() override {
        ASSERT_NE(real.device, nullptr);
        d = real.device;
        LPD3DXBUFFER errors = nullptr;
        const std::string path = std::string(RB_SOURCE_DIR) + "/media/hlsl.fx";
        const HRESULT hr = D3DXCreateEffectFromFileA(d, path.c_str(), nullptr, nullptr,
                                                     D3DXSHADER_DEBUG, nullptr, &effect, &errors);
        std::string messages;
        // The text lives in the buffer object, so it is copied into the string before the buffer
        // is released. It then shows up in the failure message of the next assertion.
        if (errors != nullptr) {
            messages.assign((const char*)errors->GetBufferPointer(), errors->GetBufferSize());
            errors->Release();
        }
        ASSERT_EQ(hr, S_OK) << messages;
        technique = effect->GetTechniqueByName("TShader");
        ASSERT_NE(technique, nullptr);
        // Starting state for the draws: no depth test, because Bind takes the depth surface away,
        // and no culling, because the winding that AddRectangle produces depends on the order of
        // its two side vectors.
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    // Runs before the members are destroyed, so the device held by `real` still exists while these
    // objects are released.
    void TearDown() override {
        for (Target* t : {&position, &normal, &reduction64, &reduction8, &radiance, &mask}) {
            t->Release();
        }
        if (effect != nullptr) {
            effect->Release();
        }
    }

    // Render targets have to live in the default pool. EXPECT is used because ASSERT cannot appear
    // in a function that returns a value; after a failure the caller gets a target with null
    // pointers.
    Target Create(UINT size, D3DFORMAT format) {
        Target t;
        EXPECT_EQ(d->CreateTexture(size, size, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                   &t.texture, nullptr),
                  S_OK);
        if (t.texture != nullptr) {
            // GetSurfaceLevel adds a reference of its own, which Target::Release gives back
            // separately from the texture's.
            t.texture->GetSurfaceLevel(0, &t.surface);
        }
        return t;
    }

    // The order matters: SetRenderTarget resets the viewport to the whole target, so the viewport
    // is set last. The depth surface is removed because Direct3D 9 does not allow one smaller than
    // the colour target. `size` is the side of the square target in texels.
    void Bind(const Target& t, UINT size) {
        d->SetRenderTarget(0, t.surface);
        d->SetDepthStencilSurface(nullptr);
        D3DVIEWPORT9 vp{0, 0, size, size, 0.0f, 1.0f};
        d->SetViewport(&vp);
    }

    // Texel (x, y) of a target as four floats (8-bit channels scaled to 0..1,
    // in the order red, green, blue, alpha).
    std::vector<float> Read(const Target& t, UINT size, D3DFORMAT format) {
        // The fill value -1 lies outside 0..1, so a failed read-back cannot pass for a black or a
        // white texel.
        std::vector<float> out(size * size * 4, -1.0f);
        IDirect3DSurface9* copy = nullptr;
        // Default-pool render targets are not lockable, so the pixels go through a system-memory
        // surface. GetRenderTargetData needs the same size and format on both sides, so `size` and
        // `format` must be those of the target.
        EXPECT_EQ(
            d->CreateOffscreenPlainSurface(size, size, format, D3DPOOL_SYSTEMMEM, &copy, nullptr),
            S_OK);
        if (copy == nullptr) {
            return out;
        }
        D3DLOCKED_RECT locked;
        if (d->GetRenderTargetData(t.surface, copy) == S_OK &&
            copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
            for (UINT y = 0; y < size; ++y) {
                // Rows are addressed by Pitch, in bytes, since a row may be longer than its
                // visible texels.
                const BYTE* row = (const BYTE*)locked.pBits + y * locked.Pitch;
                for (UINT x = 0; x < size; ++x) {
                    float* o = &out[(y * size + x) * 4];
                    if (format == D3DFMT_A32B32G32R32F) {
                        // This format stores red, green, blue and alpha as consecutive floats,
                        // already in the order of the result.
                        std::memcpy(o, row + x * 16, 16);
                    } else {
                        // 32-bit texels hold alpha in the top byte, then red, green and blue:
                        // 0x80FF0000 becomes (1, 0, 0, 128/255). For an X8R8G8B8 surface the top
                        // byte has no defined meaning, so the fourth value must be ignored.
                        const DWORD p = ((const DWORD*)row)[x];
                        o[0] = ((p >> 16) & 0xFF) / 255.0f;
                        o[1] = ((p >> 8) & 0xFF) / 255.0f;
                        o[2] = (p & 0xFF) / 255.0f;
                        o[3] = (p >> 24) / 255.0f;
                    }
                }
            }
            copy->UnlockRect();
        }
        copy->Release();
        return out;
    }

    // Opens the technique and selects one pass, leaving it active. The caller sets parameters,
    // draws, and must then call effect->End() before the next RunPass. Parameters are set after
    // this call, so the tests rely on the effect passing such late values on to the draw.
    void RunPass(UINT pass) {
        effect->SetTechnique(technique);
        effect->Begin(nullptr, 0);
        effect->Pass(pass);
    }

    // The whole gather of one texel as the baker does it: mask, the scene
    // through pass 1 with the camera 0.05 above `p` looking along `n`, the
    // two reductions into texel (0, 0) of the radiance map. Returns the
    // texel's red channel and alpha.
    std::pair<float, float> Gather(const std::vector<D3DXVECTOR3>& triangles, D3DXVECTOR3 p,
                                   D3DXVECTOR3 n, const D3DXMATRIX* forcedView = nullptr) {
        // The four textures are made on the first call and reused by later calls in the same test.
        // A test that creates `radiance` itself and then calls Gather would lose its pointer here.
        if (mask.texture == nullptr) {
            EXPECT_EQ(d->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                       D3DPOOL_DEFAULT, &mask.texture, nullptr),
                      S_OK);
            EXPECT_EQ(D3DXFillTexture(mask.texture, FillDisc, nullptr), S_OK);
            reduction64 = Create(64, D3DFMT_A8R8G8B8);
            reduction8 = Create(8, D3DFMT_A8R8G8B8);
            radiance = Create(256, D3DFMT_A8R8G8B8);
        }
        EXPECT_EQ(d->BeginScene(), S_OK);
        // The mask, through fixed-function stage 0 with linear clamped sampling.
        Bind(reduction64, 64);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        // Colour and alpha both come straight from the texture, and disabling stage 1 ends the
        // cascade, so the target receives the filtered mask unchanged.
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        // With both shaders null the fixed-function pipeline draws, and XYZRHW vertices skip its
        // transform: their positions are already pixels.
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        d->SetTexture(0, mask.texture);
        // Direct3D 9 puts pixel centres at whole coordinates, so without a half-texel shift pixel
        // x samples u = x/64, the border between two texels. The linear filter therefore averages
        // four texels: pixel (1, 32) lies between column 0 (value 0) and column 1 (value 1) and
        // gets about 0.5. This softens the rim of the disc.
        const Vertex6 screen[4] = {
            {0, 0, 0, 1, 0, 0}, {64, 0, 0, 1, 1, 0}, {64, 64, 0, 1, 1, 1}, {0, 64, 0, 1, 0, 1}};
        d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, screen, sizeof(Vertex6));
        d->SetTexture(0, nullptr);

        RunPass(1);
        // 7 is red, green and blue, so the scene draw keeps the alpha that the mask left. It is
        // set after RunPass so that the pass's own states cannot replace it.
        d->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
        D3DXMATRIX view;
        // The eye is lifted off the surface along the normal: p = (1, 0.4, 0.5) with n = (-1, 0,
        // 0) gives the eye (0.95, 0.4, 0.5) looking at (-0.05, 0.4, 0.5).
        const D3DXVECTOR3 from(p.x + 0.05f * n.x, p.y + 0.05f * n.y, p.z + 0.05f * n.z);
        const D3DXVECTOR3 at(from.x + n.x, from.y + n.y, from.z + n.z);
        // The up vector must not be parallel to the view direction, or the cross product inside
        // the look-at is zero. Normals close to the y axis therefore use z as up.
        const D3DXVECTOR3 up = std::fabs(n.y) > 0.99f ? D3DXVECTOR3(0, 0, 1) : D3DXVECTOR3(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &from, &at, &up);
        // Only a view matrix goes in, without a projection, so mapping the hemisphere onto the
        // target is left to the pass. `forcedView` replaces the computed matrix and makes `p` and
        // `n` irrelevant.
        effect->SetMatrix(effect->GetParameterByName(nullptr, "mWVP"),
                          forcedView != nullptr ? forcedView : &view);
        d->SetFVF(D3DFVF_XYZ);
        // The list holds three positions per triangle. An empty scene skips the draw and leaves
        // the mask as it is.
        if (!triangles.empty()) {
            d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)triangles.size() / 3, triangles.data(),
                               sizeof(D3DXVECTOR3));
        }
        // Alpha writes come back before the reductions, which have to write the alpha that Gather
        // returns.
        d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        effect->End();

        // Both steps shrink by eight. The first quad, side 2 in clip units, fills the whole 8 by 8
        // target, so each pixel stands for 8 by 8 texels of the 64 map. The second has side 2/256,
        // one pixel of the 256 map, and gathers the whole 8 by 8 map into it.
        Reduce(reduction64, reduction8, 8, 64.0f, -1, 1, 2);
        Reduce(reduction8, radiance, 256, 8.0f, -1, 1, 2.0f / 256);
        EXPECT_EQ(d->EndScene(), S_OK);
        // Element 0 is the red and element 3 the alpha of texel (0, 0), the only texel the last
        // reduction draws.
        const std::vector<float> texel = Read(radiance, 256, D3DFMT_A8R8G8B8);
        return {texel[0], texel[3]};
    }

    // Pass 2 from `source` (`sourceSize` texels) into the square of side
    // `side` (clip units) at (x, y) of `target`.
    void Reduce(const Target& source, const Target& target, UINT targetSize, float sourceSize,
                float x, float y, float side) {
        Bind(target, targetSize);
        RunPass(2);
        // D3DX accepts a parameter's name where it expects a handle. The size must describe the
        // source map, not the target being drawn.
        effect->SetFloat("MAP_WIDTH", sourceSize);
        effect->SetFloat("MAP_HEIGHT", sourceSize);
        d->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        effect->SetTexture("ReductionMap", source.texture);
        // Clip-space y points up while v points down, so the top edge y carries v = 0 and y - side
        // carries v = 1. The last number of each row is the unused sixth float.
        const Vertex6 quad[4] = {{x, y, 0.1f, 0, 0, 0},
                                 {x + side, y, 0.1f, 1, 0, 0},
                                 {x + side, y - side, 0.1f, 1, 1, 0},
                                 {x, y - side, 0.1f, 0, 1, 0}};
        d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex6));
        effect->End();
    }

    // Owns the device; `d` is only a shorter way to reach it.
    TestDevice real;
    IDirect3DDevice9* d = nullptr;
    LPD3DXEFFECT effect = nullptr;
    D3DXHANDLE technique = nullptr;
    Target position, normal, reduction64, reduction8, radiance, mask;
};

// A rectangle from `origin` along `a` and `b`, cut into cells of about
// `cell` units, appended as triangles.
void AddRectangle(std::vector<D3DXVECTOR3>& out, D3DXVECTOR3 origin, D3DXVECTOR3 a, D3DXVECTOR3 b,
                  float cell) {
    // Rounding up keeps the cells no longer than `cell`, and the minimum of 1 still gives two
    // triangles for a short side. The 8 by 8 floor with cell 0.5 becomes 16 by 16 cells, 512
    // triangles. `cell` must be greater than zero.
    const int na = std::max(1, (int)std::ceil(D3DXVec3Length(&a) / cell));
    const int nb = std::max(1, (int)std::ceil(D3DXVec3Length(&b) / cell));
    // Neighbouring cells compute a shared corner from the same i and j, so the positions are
    // bit-identical and no gap opens between them.
    auto at = [&](int i, int j) {
        const float s = (float)i / na, t = (float)j / nb;
        return D3DXVECTOR3(origin.x + a.x * s + b.x * t, origin.y + a.y * s + b.y * t,
                           origin.z + a.z * s + b.z * t);
    };
    for (int j = 0; j < nb; ++j) {
        for (int i = 0; i < na; ++i) {
            // Both triangles share the diagonal from (i, j) to (i + 1, j + 1) and turn the same
            // way.
            out.insert(out.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            out.insert(out.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
}

// ---------------------------------------------------------------------------
// Reference: the cosine-weighted fraction of directions from `eye` around
// `n` that miss every rectangle (origin, a, b), by a quadrature over the
// unit disc (equal disc areas are equal cosine-weighted solid angles).
// ---------------------------------------------------------------------------

struct Rect {
    // `a` and `b` must be perpendicular, since SkyFraction finds the position within the rectangle
    // by projecting onto each side separately.
    D3DXVECTOR3 origin, a, b;
};

// Samples the midpoints of a 300 by 300 grid over the square around the disc, drops those outside
// the disc and counts the rays that hit nothing. `n` must have unit length.
double SkyFraction(D3DXVECTOR3 eye, D3DXVECTOR3 n, const std::vector<Rect>& rects) {
    // An orthonormal frame (t1, t2, n).
    D3DXVECTOR3 helper = std::fabs(n.y) > 0.9f ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 1, 0);
    D3DXVECTOR3 t1, t2;
    // The helper is never close to parallel to n, so this cross product is not zero, but it can be
    // shorter than 1 and needs normalizing. t2 is the product of two perpendicular unit vectors
    // and needs none.
    D3DXVec3Cross(&t1, &helper, &n);
    D3DXVec3Normalize(&t1, &t1);
    D3DXVec3Cross(&t2, &n, &t1);
    const int steps = 300;
    long open = 0, total = 0;
    for (int i = 0; i < steps; ++i) {
        for (int j = 0; j < steps; ++j) {
            const double x = (i + 0.5) / steps * 2 - 1, y = (j + 0.5) / steps * 2 - 1;
            if (x * x + y * y >= 1) {
                continue;
            }
            // Lifts the disc point onto the unit hemisphere. z is above zero here, so no ray
            // points below the horizon of `n`.
            const double z = std::sqrt(1 - x * x - y * y);
            const double dir[3] = {x * t1.x + y * t2.x + z * n.x, x * t1.y + y * t2.y + z * n.y,
                                   x * t1.z + y * t2.z + z * n.z};
            bool hit = false;
            for (const Rect& r : rects) {
                // Solve eye + s * dir = origin + u * a + v * b.
                D3DXVECTOR3 normal;
                D3DXVec3Cross(&normal, &r.a, &r.b);
                const double denom = normal.x * dir[0] + normal.y * dir[1] + normal.z * dir[2];
                // A ray parallel to the plane never meets it, and dividing by this value would
                // fail.
                if (std::fabs(denom) < 1e-12) {
                    continue;
                }
                const double s =
                    (normal.x * (r.origin.x - eye.x) + normal.y * (r.origin.y - eye.y) +
                     normal.z * (r.origin.z - eye.z)) /
                    denom;
                // The plane lies behind the eye. This also drops the floor for the floor points:
                // their eye is above it and the rays go up, so s is negative.
                if (s <= 0) {
                    continue;
                }
                const double q[3] = {eye.x + s * dir[0] - r.origin.x,
                                     eye.y + s * dir[1] - r.origin.y,
                                     eye.z + s * dir[2] - r.origin.z};
                // The hit point relative to the origin, as a fraction of each side. For the wall
                // {1, 0, -4} and a ray along +x from (0, 0.05, 0.3), s is 1 and q is (0, 0.05,
                // 4.3), giving u = 4.3 * 8 / 64 = 0.54 and v = 0.05 * 1.5 / 2.25 = 0.03: a hit.
                const double u =
                    (q[0] * r.a.x + q[1] * r.a.y + q[2] * r.a.z) / D3DXVec3LengthSq(&r.a);
                const double v =
                    (q[0] * r.b.x + q[1] * r.b.y + q[2] * r.b.z) / D3DXVec3LengthSq(&r.b);
                hit = hit || (u >= 0 && u <= 1 && v >= 0 && v <= 1);
            }
            ++total;
            open += !hit;
        }
    }
    return (double)open / total;
}

} // namespace

// The other tests ignore the results of the parameter setters, so a renamed parameter would show
// there only as wrong pixels. Here it fails with its name.
TEST_F(EffectPassesTest, TechniqueAndParametersMatchWhatTheProgramLooksUp) {
    D3DXTECHNIQUE_DESC desc;
    ASSERT_EQ(effect->GetTechniqueDesc(technique, &desc), S_OK);
    EXPECT_GE(desc.Passes, 7u);
    for (const char* name :
         {"mWVP", "SrcTex", "ReductionMap", "MAP_WIDTH", "MAP_HEIGHT", "RadianceTex"}) {
        EXPECT_NE(effect->GetParameterByName(nullptr, name), nullptr) << name;
    }
}

// ---------------------------------------------------------------------------
// Capture
// ---------------------------------------------------------------------------

TEST_F(EffectPassesTest, CaptureWritesPositionAndNormalAtTexelCentres) {
    // Float targets keep positions beyond 0..1 unclamped, and both are the same size because the
    // pass writes them in one draw.
    position = Create(256, D3DFMT_A32B32G32R32F);
    normal = Create(256, D3DFMT_A32B32G32R32F);
    ASSERT_EQ(d->BeginScene(), S_OK);
    d->SetRenderTarget(0, position.surface);
    d->SetRenderTarget(1, normal.surface);
    d->SetDepthStencilSurface(nullptr);
    D3DVIEWPORT9 vp{0, 0, 256, 256, 0.0f, 1.0f};
    d->SetViewport(&vp);
    // Clears both bound targets to zero, the value expected around the chart below.
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    RunPass(0);
    // Texels [8, 24) by [40, 48); the surface point is (10u, 3, 10v).
    const float u0 = 8 / 256.0f, u1 = 24 / 256.0f, v0 = 40 / 256.0f, v1 = 48 / 256.0f;
    const MeshVertex quad[4] = {{10 * u0, 3, 10 * v0, 0, 1, 0, u0, v0},
                                {10 * u1, 3, 10 * v0, 0, 1, 0, u1, v0},
                                {10 * u1, 3, 10 * v1, 0, 1, 0, u1, v1},
                                {10 * u0, 3, 10 * v1, 0, 1, 0, u0, v1}};
    d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(MeshVertex));
    effect->End();
    // The second target is unbound so that later draws write only one. Slot 0 may not be null in
    // Direct3D 9, so the back buffer takes it, and the reference from GetBackBuffer is then given
    // back.
    d->SetRenderTarget(1, nullptr);
    IDirect3DSurface9* back = nullptr;
    d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    d->SetRenderTarget(0, back);
    back->Release();
    d->EndScene();

    const std::vector<float> p = Read(position, 256, D3DFMT_A32B32G32R32F);
    const std::vector<float> n = Read(normal, 256, D3DFMT_A32B32G32R32F);
    int wrong = 0;
    // The window reaches four texels past the chart on each side, so a shift by one texel is
    // caught twice: as a filled texel outside and an empty one inside.
    for (int y = 36; y < 52; ++y) {
        for (int x = 4; x < 28; ++x) {
            const float* pp = &p[(y * 256 + x) * 4];
            const float* nn = &n[(y * 256 + x) * 4];
            if (x >= 8 && x < 24 && y >= 40 && y < 48) {
                // Texel 8 must hold x = 10 * 8.5 / 256 = 0.332. Sampling at the texel's corner
                // instead would be off by 0.0195, far more than the tolerance.
                wrong += std::fabs(pp[0] - 10 * (x + 0.5f) / 256) > 1e-4f || pp[1] != 3.0f ||
                         std::fabs(pp[2] - 10 * (y + 0.5f) / 256) > 1e-4f;
                wrong += std::fabs(nn[0]) > 1e-6f || std::fabs(nn[1] - 1) > 1e-6f ||
                         std::fabs(nn[2]) > 1e-6f;
            } else {
                wrong += pp[0] != 0 || pp[1] != 0 || pp[2] != 0 || nn[1] != 0;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// ---------------------------------------------------------------------------
// Gather
// ---------------------------------------------------------------------------

// A floor point next to a wall (and one on the wall above the floor): the
// baked value against the reference, near the wall too, where a triangle
// crossing the horizon must not leave open sky.
TEST_F(EffectPassesTest, GatherMeasuresTheCosineWeightedSkyFraction) {
    // The floor lies at y = 0 and the wall stands on it at x = 1, 1.5 high. The gather gets them
    // cut into small triangles, the reference as whole rectangles.
    const Rect floorRect{{-4, 0, -4}, {8, 0, 0}, {0, 0, 8}};
    const Rect wallRect{{1, 0, -4}, {0, 0, 8}, {0, 1.5f, 0}};
    std::vector<D3DXVECTOR3> scene;
    AddRectangle(scene, floorRect.origin, floorRect.a, floorRect.b, 0.5f);
    AddRectangle(scene, wallRect.origin, wallRect.a, wallRect.b, 0.3f);
    const struct {
        D3DXVECTOR3 p, n;
    } cases[] = {
        {{-3.0f, 0, 0.3f}, {0, 1, 0}},    {{0.0f, 0, 0.3f}, {0, 1, 0}},
        {{0.8f, 0, -1.0f}, {0, 1, 0}},    {{0.98f, 0, 0.2f}, {0, 1, 0}},
        {{1.0f, 0.4f, 0.5f}, {-1, 0, 0}}, {{1.0f, 0.02f, -2.0f}, {-1, 0, 0}},
    };
    for (const auto& c : cases) {
        // The same lift of 0.05 as in Gather. Close to the wall the answer depends strongly on the
        // eye point, so both sides must use the same one.
        const D3DXVECTOR3 eye(c.p.x + 0.05f * c.n.x, c.p.y + 0.05f * c.n.y, c.p.z + 0.05f * c.n.z);
        const double want = SkyFraction(eye, c.n, {floorRect, wallRect});
        const auto [got, alpha] = Gather(scene, c.p, c.n);
        // Two 8-bit steps plus one percent of the value: for 0.5 the allowed error is about 0.013.
        EXPECT_NEAR(got, want, 2.0 / 255 + 0.01 * want)
            << "at (" << c.p.x << ", " << c.p.y << ", " << c.p.z << ")";
        EXPECT_EQ(alpha, 1.0f);
    }
}

// The floor is below the horizon, so nothing may be hidden and the match is exact. The disc fills
// only about 0.74 of the mask's square, so a plain mean would give about 0.74; 1.0 means the
// passes make up for the empty corners.
TEST_F(EffectPassesTest, GatherSeesOpenSkyAboveItsOwnSurface) {
    std::vector<D3DXVECTOR3> floor;
    AddRectangle(floor, {-2, 0, -2}, {4, 0, 0}, {0, 0, 4}, 0.4f);
    const auto [got, alpha] = Gather(floor, {0.1f, 0, 0.2f}, {0, 1, 0});
    EXPECT_EQ(got, 1.0f);
    EXPECT_EQ(alpha, 1.0f);
}

TEST_F(EffectPassesTest, UncoveredTexelsComeOutTransparentBlack) {
    std::vector<D3DXVECTOR3> floor;
    AddRectangle(floor, {-2, 0, -2}, {4, 0, 0}, {0, 0, 4}, 1.0f);
    // What the look-at of a zero position and normal gives: a zero matrix,
    // or one of not-a-number values.
    D3DXMATRIX zero;
    std::memset(&zero, 0, sizeof zero);
    zero._44 = 1;
    D3DXMATRIX nan;
    const float q = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 16; ++i) {
        nan.m[i / 4][i % 4] = q;
    }
    for (const D3DXMATRIX* view : {&zero, &nan}) {
        // The mask is still drawn first and puts an opaque disc into the target, so the zeros
        // expected here depend on how the passes treat these matrices.
        const auto [got, alpha] = Gather(floor, {0, 0, 0}, {0, 1, 0}, view);
        EXPECT_EQ(got, 0.0f);
        EXPECT_EQ(alpha, 0.0f);
    }
}

// ---------------------------------------------------------------------------
// Copy and lit view
// ---------------------------------------------------------------------------

// A 256 by 256 map, one covered chart [64, 96) by [100, 120) of grey 128 in
// opaque texels, the rest (0, 0, 0, 0) as the gather leaves uncovered
// texels; texel values of the chart vary so that the copy is checked texel
// by texel.
IDirect3DTexture9* MakeRadianceMap(IDirect3DDevice9* d, bool varying) {
    // The caller owns the returned texture. It is null if creation failed, and unfilled if the
    // lock failed.
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(d->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              S_OK);
    D3DLOCKED_RECT locked;
    if (t == nullptr || t->LockRect(0, &locked, nullptr, 0) != S_OK) {
        return t;
    }
    for (int y = 0; y < 256; ++y) {
        DWORD* row = (DWORD*)((BYTE*)locked.pBits + y * locked.Pitch);
        for (int x = 0; x < 256; ++x) {
            const bool inside = x >= 64 && x < 96 && y >= 100 && y < 120;
            // Neighbouring values differ by 7 across and 3 down, modulo 256, so a copy shifted by
            // one texel does not match. Texel (64, 100) gets 748 & 0xFF = 236.
            const DWORD grey = varying ? (DWORD)((x * 7 + y * 3) & 0xFF) : 128;
            row[x] = inside ? 0xFF000000 | grey << 16 | grey << 8 | grey : 0;
        }
    }
    t->UnlockRect(0);
    return t;
}

TEST_F(EffectPassesTest, FinalCopyIsTexelForTexel) {
    IDirect3DTexture9* source = MakeRadianceMap(d, true);
    radiance = Create(256, D3DFMT_A8R8G8B8);
    ASSERT_EQ(d->BeginScene(), S_OK);
    Bind(radiance, 256);
    RunPass(3);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    effect->SetTexture(effect->GetParameterByName(nullptr, "SrcTex"), source);
    // Half a texel is added to each coordinate because pixel centres are whole numbers: pixel 64
    // samples 64/256 + 1/512 = 64.5/256, the centre of texel 64. Without it each sample would fall
    // on a border between texels.
    const float h = 1.0f / 512, e = 1.0f + 1.0f / 512;
    const Vertex6 quad[4] = {
        {0, 0, 0, 1, h, h}, {256, 0, 0, 1, e, h}, {256, 256, 0, 1, e, e}, {0, 256, 0, 1, h, e}};
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex6));
    effect->End();
    d->EndScene();
    const std::vector<float> out = Read(radiance, 256, D3DFMT_A8R8G8B8);
    int wrong = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const bool inside = x >= 64 && x < 96 && y >= 100 && y < 120;
            const float grey = inside ? ((x * 7 + y * 3) & 0xFF) / 255.0f : 0.0f;
            // Exact float comparison works because both sides divide the same byte by 255.0f.
            // Alpha is checked as well, so uncovered texels have to stay transparent.
            wrong +=
                out[(y * 256 + x) * 4] != grey || out[(y * 256 + x) * 4 + 3] != (inside ? 1 : 0);
        }
    }
    EXPECT_EQ(wrong, 0);
    source->Release();
}

// The chart drawn over the whole back buffer: the baked light is the same
// up to the chart's edges (plain bilinear filtering would fall towards the
// uncovered texels and draw a dark seam).
TEST_F(EffectPassesTest, LitViewKeepsChartBordersFreeOfSeams) {
    IDirect3DTexture9* map = MakeRadianceMap(d, false);
    // One white texel as the surface texture, so that it adds no variation of its own to the
    // picture.
    IDirect3DTexture9* white = nullptr;
    ASSERT_EQ(d->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &white, nullptr),
              S_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(white->LockRect(0, &locked, nullptr, 0), S_OK);
    *(DWORD*)locked.pBits = 0xFFFFFFFF;
    white->UnlockRect(0);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    Target screen;
    // Wraps the back buffer so that Bind and Read accept it. The texture stays null, and the
    // reference is released through `back`, not through Target::Release. The back buffer must be
    // 256 by 256 for both helpers.
    screen.surface = back;
    for (UINT pass : {4u, 5u}) {
        ASSERT_EQ(d->BeginScene(), S_OK);
        Bind(screen, 256);
        // Black makes any pixel the quad fails to cover count as an error below.
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        RunPass(pass);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        effect->SetMatrix(effect->GetParameterByName(nullptr, "mWVP"), &identity);
        effect->SetTexture("RadianceTex", map);
        effect->SetTexture(effect->GetParameterByName(nullptr, "SrcTex"), white);
        // The chart's 32 by 20 texels are stretched over 256 by 256 pixels, so many pixels sample
        // within half a texel of its border. Right on the border, plain bilinear filtering would
        // mix 128 with 0 and give 64.
        const float u0 = 64 / 256.0f, u1 = 96 / 256.0f, v0 = 100 / 256.0f, v1 = 120 / 256.0f;
        const MeshVertex quad[4] = {{-1, 1, 0.5f, 0, 0, -1, u0, v0},
                                    {1, 1, 0.5f, 0, 0, -1, u1, v0},
                                    {1, -1, 0.5f, 0, 0, -1, u1, v1},
                                    {-1, -1, 0.5f, 0, 0, -1, u0, v1}};
        d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(MeshVertex));
        effect->End();
        d->EndScene();
        const std::vector<float> out = Read(screen, 256, D3DFMT_X8R8G8B8);
        int off = 0;
        for (size_t i = 0; i < out.size(); i += 4) {
            // Allows one 8-bit step of rounding: 127 and 129 pass, 126 and 130 do not. Only red is
            // compared.
            off += std::fabs(out[i] - 128 / 255.0f) > 1.5f / 255;
        }
        EXPECT_EQ(off, 0) << "pass " << pass;
    }
    back->Release();
    white->Release();
    map->Release();
}
