// Points and lines: the pixels each covers (a point its one pixel or, with a size, its
// square; a line those whose diamond it leaves), point sprites' texture coordinates,
// point sizes from the render state, the vertex element and the caps, line strips
// drawing their inner ends once, the last pixel, clipping, attributes along a line, and
// the draw calls that take them.
#include "tests/d3d9/device_fixture.h"

#include <algorithm>
#include <set>

namespace {

using d3d9_test::DeviceTest;
using d3d9_test::kScreenFVF;
using d3d9_test::ScreenVertex;

using Pixel = std::pair<int, int>; // x, y

std::set<Pixel> Row(int y, int x0, int x1) {
    std::set<Pixel> s;
    for (int x = x0; x <= x1; x++)
        s.insert({x, y});
    return s;
}
std::set<Pixel> Column(int x, int y0, int y1) {
    std::set<Pixel> s;
    for (int y = y0; y <= y1; y++)
        s.insert({x, y});
    return s;
}
std::set<Pixel> Square(int x0, int y0, int size) {
    std::set<Pixel> s;
    for (int y = y0; y < y0 + size; y++)
        for (int x = x0; x < x0 + size; x++)
            s.insert({x, y});
    return s;
}

class PointLine : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        UseVertexColor();
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
    }

    void Draw(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(type, count, vertices, stride), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    // The pixels that are not black, and their colours.
    std::set<Pixel> Lit(std::vector<DWORD>* colors = nullptr) {
        std::vector<DWORD> px = ReadBackBuffer();
        std::set<Pixel> lit;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                if (px[y * 64 + x] & 0xFFFFFF) {
                    lit.insert({x, y});
                    if (colors)
                        colors->push_back(px[y * 64 + x] & 0xFFFFFF);
                }
        return lit;
    }

    void SetFloat(D3DRENDERSTATETYPE state, float value) {
        DWORD bits;
        std::memcpy(&bits, &value, 4);
        device->SetRenderState(state, bits);
    }
};

ScreenVertex At(float x, float y, DWORD color = 0xFFFFFFFF) {
    return {x, y, 0.5f, 1, color, 0, 0};
}

// ---------------------------------------------------------------------------
// Points
// ---------------------------------------------------------------------------

struct PointCase {
    float x, y;
    int px, py; // the pixel covered; px < 0: none
};

const PointCase kPointCases[] = {
    {10, 10, 10, 10},     {10.4f, 10.6f, 10, 11}, {10.5f, 10.5f, 10, 10},   {9.5f, 9.49f, 9, 9},
    {0.2f, 63.7f, -1, 0}, {-0.5f, 0, -1, 0},      {63.49f, 0, 63, 0},       {63.5f, 0, 63, 0},
    {64.5f, 0, -1, 0},    {-0.49f, 0, 0, 0},      {32.75f, 20.25f, 33, 20},
};

TEST_F(PointLine, APointOfSizeOneCoversThePixelOfItsSquare) {
    for (const PointCase& c : kPointCases) {
        ScreenVertex v = At(c.x, c.y);
        Draw(D3DPT_POINTLIST, 1, &v, sizeof(v));
        std::set<Pixel> want;
        if (c.px >= 0)
            want.insert({c.px, c.py});
        EXPECT_EQ(Lit(), want) << c.x << ", " << c.y;
    }
}

TEST_F(PointLine, PointSizesComeFromTheStateTheVertexAndTheCaps) {
    D3DCAPS9 caps;
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_GE(caps.MaxPointSize, 64.0f);
    EXPECT_TRUE(caps.FVFCaps & D3DFVFCAPS_PSIZE);
    // The render state: a square of 4 by 4 around (20, 20).
    SetFloat(D3DRS_POINTSIZE, 4);
    ScreenVertex v = At(20, 20);
    Draw(D3DPT_POINTLIST, 1, &v, sizeof(v));
    EXPECT_EQ(Lit(), Square(18, 18, 4));
    // POINTSIZE_MIN and _MAX bound it.
    SetFloat(D3DRS_POINTSIZE_MAX, 2);
    Draw(D3DPT_POINTLIST, 1, &v, sizeof(v));
    EXPECT_EQ(Lit(), Square(19, 19, 2));
    SetFloat(D3DRS_POINTSIZE_MAX, 64);
    SetFloat(D3DRS_POINTSIZE, 0.25f);
    SetFloat(D3DRS_POINTSIZE_MIN, 3);
    Draw(D3DPT_POINTLIST, 1, &v, sizeof(v));
    EXPECT_EQ(Lit(), Square(19, 19, 3)); // [18.5, 21.5): pixels 19..21
    SetFloat(D3DRS_POINTSIZE_MIN, 1);
    // The point-size element of each vertex wins over the state.
    struct SizedVertex {
        float x, y, z, rhw, size;
        DWORD color;
    } sized[2] = {{10, 10, 0.5f, 1, 2, 0xFFFFFFFF}, {40, 40, 0.5f, 1, 6, 0xFFFFFFFF}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE);
    Draw(D3DPT_POINTLIST, 2, sized, sizeof(SizedVertex));
    std::set<Pixel> want = Square(9, 9, 2);
    for (const Pixel& p : Square(37, 37, 6))
        want.insert(p);
    EXPECT_EQ(Lit(), want);
}

TEST_F(PointLine, PointSpritesRunTheirTextureCoordinatesOverTheSquare) {
    // A 4 by 4 texture of distinct texels, sampled by points: each pixel of a sprite of
    // 4 by 4 pixels shows one texel, in order.
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] =
                0xFF000000u | DWORD(0x10 + 0x10 * x) << 16 | DWORD(0x10 + 0x10 * y) << 8;
    tex->UnlockRect(0);
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    SetFloat(D3DRS_POINTSIZE, 4);
    ScreenVertex v = At(30, 30);
    Draw(D3DPT_POINTLIST, 1, &v, sizeof(v));
    std::vector<DWORD> px = ReadBackBuffer();
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(px[(28 + y) * 64 + 28 + x] & 0xFFFFFF,
                      DWORD(0x10 + 0x10 * x) << 16 | DWORD(0x10 + 0x10 * y) << 8)
                << x << ", " << y;
    // Without sprites, the square takes the vertex's own coordinates (0, 0): one texel.
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
    Draw(D3DPT_POINTLIST, 1, &v, sizeof(v));
    px = ReadBackBuffer();
    EXPECT_EQ(px[28 * 64 + 28] & 0xFFFFFF, 0x101000u);
    EXPECT_EQ(px[31 * 64 + 31] & 0xFFFFFF, 0x101000u);
    device->SetTexture(0, nullptr);
    tex->Release();
}

TEST_F(PointLine, PointsOutsideTheViewVolumeAreDroppedWhateverTheirSize) {
    // Clip-space points through the fixed-function transform (identity matrices).
    struct V {
        float x, y, z;
        DWORD color;
    } points[3] = {{0, 0, 0.5f, 0xFFFFFFFF},      // the centre of the target
                   {1.01f, 0, 0.5f, 0xFFFFFFFF},  // just right of the view volume
                   {0, 0.5f, -0.1f, 0xFFFFFFFF}}; // in front of the near plane
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    SetFloat(D3DRS_POINTSIZE, 8);
    Draw(D3DPT_POINTLIST, 3, points, sizeof(V));
    EXPECT_EQ(Lit(), Square(28, 28, 8));
}

TEST_F(PointLine, IndexedAndBufferedPointsDrawTheVerticesTheyName) {
    ScreenVertex v[3] = {At(5, 5), At(6, 50), At(50, 6)};
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(v), 0, kScreenFVF, D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, v, sizeof(v));
    vb->Unlock();
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(4, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
              D3D_OK);
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    const WORD indices[2] = {2, 0};
    std::memcpy(data, indices, sizeof(indices));
    ib->Unlock();
    device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    device->SetIndices(ib);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_POINTLIST, 0, 0, 3, 0, 2), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(Lit(), (std::set<Pixel>{{50, 6}, {5, 5}}));
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 1, 2), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(Lit(), (std::set<Pixel>{{6, 50}, {50, 6}}));
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    ib->Release();
    vb->Release();
}

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

struct LineCase {
    const char* name;
    float x0, y0, x1, y1;
    bool lastPixel;
    std::set<Pixel> pixels;
};

std::set<Pixel> Pixels(std::initializer_list<Pixel> list) {
    return std::set<Pixel>(list);
}

std::vector<LineCase> LineCases() {
    std::set<Pixel> diagonal =
        Pixels({{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 4}, {8, 4}});
    std::set<Pixel> diagonalLast = diagonal;
    diagonalLast.insert({9, 5});
    std::set<Pixel> steep =
        Pixels({{1, 1}, {2, 2}, {2, 3}, {3, 4}, {3, 5}, {4, 6}, {4, 7}, {5, 8}});
    return {
        // between pixel edges: each pixel whose diamond the line crosses
        {"horizontal between edges", 2.5f, 5, 6.5f, 5, false, Row(5, 3, 6)},
        // from centre to centre: the first pixel, not the last (it ends in its diamond)
        {"horizontal between centres", 2, 5, 6, 5, false, Row(5, 2, 5)},
        {"horizontal with the last pixel", 2, 5, 6, 5, true, Row(5, 2, 6)},
        {"right to left", 6, 5, 2, 5, false, Row(5, 3, 6)},
        {"vertical between centres", 10, 2, 10, 6, false, Column(10, 2, 5)},
        // on the boundary between two columns or rows: the column to the right, the row above
        // (whose diamonds' corners it passes from their centre's column or row on)
        {"vertical on a column boundary", 10.5f, 2, 10.5f, 6, false, Column(11, 2, 5)},
        {"horizontal on a row boundary", 2, 5.5f, 6, 5.5f, false, Row(5, 3, 6)},
        // one pixel per column (row); where the line crosses between two rows, the row
        // above, between two columns, the column to the right
        {"a gentle slope", 1, 1, 9, 5, false, diagonal},
        {"a gentle slope with the last pixel", 1, 1, 9, 5, true, diagonalLast},
        {"a steep slope", 1, 1, 5, 9, false, steep},
        // a line inside one diamond leaves none: nothing without the last pixel
        {"within one diamond", 20.1f, 20.1f, 20.2f, 19.9f, false, {}},
        {"within one diamond, last pixel", 20.1f, 20.1f, 20.2f, 19.9f, true, Pixels({{20, 20}})},
        // past the target's edges: only the pixels inside it
        {"across the whole target", -20, 30, 80, 30, false, Row(30, 0, 63)},
    };
}

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class LineRule : public PointLine, public testing::WithParamInterface<LineCase> {};

TEST_P(LineRule, CoversThePixelsWhoseDiamondItLeaves) {
    const LineCase& c = GetParam();
    device->SetRenderState(D3DRS_LASTPIXEL, c.lastPixel);
    ScreenVertex v[2] = {At(c.x0, c.y0), At(c.x1, c.y1)};
    Draw(D3DPT_LINELIST, 1, v, sizeof(ScreenVertex));
    EXPECT_EQ(Lit(), c.pixels);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineRule, testing::ValuesIn(LineCases()),
                         [](const testing::TestParamInfo<LineCase>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; p++)
                                 n += std::isalnum((unsigned char)*p) ? *p : '_';
                             return n;
                         });

TEST_F(PointLine, AStripDrawsItsInnerEndsOnceAndItsLastPixel) {
    // Added together, a pixel drawn twice would show twice the colour.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    ScreenVertex v[3] = {At(2, 10, 0xFF404040), At(6, 10, 0xFF404040), At(6, 14, 0xFF404040)};
    Draw(D3DPT_LINESTRIP, 2, v, sizeof(ScreenVertex));
    std::vector<DWORD> colors;
    std::set<Pixel> want = Row(10, 2, 5);
    for (const Pixel& p : Column(6, 10, 14))
        want.insert(p);
    EXPECT_EQ(Lit(&colors), want);
    for (DWORD c : colors)
        EXPECT_EQ(c, 0x404040u);
    // A list draws each line's last pixel: the shared end twice.
    ScreenVertex list[4] = {v[0], v[1], v[1], v[2]};
    Draw(D3DPT_LINELIST, 2, list, sizeof(ScreenVertex));
    EXPECT_EQ(ReadBackBuffer()[10 * 64 + 6] & 0xFFFFFF, 0x808080u);
}

TEST_F(PointLine, LinesAreClippedAtTheNearPlaneAndCarryTheirAttributes) {
    // Through the fixed-function transform (identity matrices): clip space is the
    // vertices' own. The line runs from z = -1 to z = 1 across the middle row; the half in
    // front of the near plane goes.
    struct V {
        float x, y, z;
        DWORD color;
    } line[2] = {{-1, 0, -1, 0xFF000000}, {1, 0, 1, 0xFFFF0000}};
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    Draw(D3DPT_LINELIST, 1, line, sizeof(V));
    EXPECT_EQ(Lit(), Row(32, 32, 63));
    std::vector<DWORD> px = ReadBackBuffer();
    // Red grows along the line: 0.5 at its clipped start (x 32), 0.75 at x 48.
    EXPECT_NEAR(int(px[32 * 64 + 32] >> 16 & 0xFF), 128, 1);
    EXPECT_NEAR(int(px[32 * 64 + 48] >> 16 & 0xFF), 191, 1);
    EXPECT_NEAR(int(px[32 * 64 + 63] >> 16 & 0xFF), 251, 1);
}

} // namespace
