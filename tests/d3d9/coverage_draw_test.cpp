// Draws of one packed colour (a pixel program that reads no input, no
// blending, depth or stencil) mark their triangles' pixels in a coverage
// mask and merge each covered pixel once; per-vertex clip codes decide most
// triangles before the clipper. These tests hold the pieces to the general
// code: the mask's runs to the spans put in, the row-wise coverage to the
// quad walk, the clip codes to the clipper, and whole draws with the fast
// paths on to the same draws with them off.

#include "device_fixture.h"
#include "platform/d3d9/soft/cover_draw.h"
#include "platform/d3d9/soft/coverage_mask.h"
#include "platform/d3d9/soft/fast_paths.h"
#include "platform/d3d9/soft/stages.h"
#include "platform/shader/builder.h"
#include "platform/shader/encoding.h"
#include "scene_catalog.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace d3d9_test {
namespace {

namespace soft = rb::d3d9::soft;
using Pixel = std::pair<int64_t, int64_t>; // x, y

// --- the mask -------------------------------------------------------------

// Spans put into the mask come out as the maximal runs of their union, row
// by row, whatever the clip rectangle's offset and width (runs that cross
// or end on 64-pixel words included), and the mask is empty afterwards.
TEST(CoverageMask, DrainGivesTheUnionOfTheSpansAsMaximalRuns) {
    const RECT clips[] = {{0, 0, 64, 64},   {0, 0, 1, 1},     {5, 3, 69, 20},    {0, 0, 128, 4},
                          {17, 9, 217, 40}, {-3, -2, 61, 10}, {100, 50, 163, 52}};
    SceneRandom r(3);
    soft::CoverageMask mask;
    for (const RECT& clip : clips) {
        const int64_t width = clip.right - clip.left, height = clip.bottom - clip.top;
        for (int round = 0; round < 6; ++round) {
            mask.Reset(clip);
            std::vector<std::vector<bool>> want(height, std::vector<bool>(width, false));
            const uint32_t spans = r.Below(40);
            for (uint32_t s = 0; s < spans; ++s) {
                int64_t y = r.Below(static_cast<uint32_t>(height));
                int64_t a = r.Below(static_cast<uint32_t>(width));
                int64_t b = r.Below(4) == 0 ? width - 1 : r.Below(static_cast<uint32_t>(width));
                if (a > b)
                    std::swap(a, b);
                const int64_t qx = a & ~int64_t{1}, qy = y & ~int64_t{1};
                if (r.Below(3) == 0 && qx + 1 < width && qy + 1 < height) {
                    const uint32_t lanes = r.Below(16);
                    mask.SetQuad(clip.left + qx, clip.top + qy, static_cast<uint8_t>(lanes));
                    for (int i = 0; i < 4; ++i)
                        if (lanes & (1u << i))
                            want[qy + (i >> 1)][qx + (i & 1)] = true;
                    continue;
                }
                mask.SetSpan(clip.top + y, clip.left + a, clip.left + b);
                for (int64_t x = a; x <= b; ++x)
                    want[y][x] = true;
            }
            std::vector<std::vector<bool>> got(height, std::vector<bool>(width, false));
            int64_t lastY = std::numeric_limits<int64_t>::min(), lastEnd = 0;
            mask.Drain([&](int64_t y, int64_t x0, int64_t x1) {
                ASSERT_GE(y, clip.top);
                ASSERT_LT(y, clip.bottom);
                ASSERT_GE(x0, clip.left);
                ASSERT_LE(x0, x1);
                ASSERT_LT(x1, clip.right);
                // Top row first, left to right, never two runs that touch.
                ASSERT_GE(y, lastY);
                if (y == lastY) {
                    ASSERT_GT(x0, lastEnd + 1) << "runs " << lastEnd << " and " << x0;
                }
                lastY = y;
                lastEnd = x1;
                for (int64_t x = x0; x <= x1; ++x)
                    got[y - clip.top][x - clip.left] = true;
            });
            for (int64_t y = 0; y < height; ++y)
                for (int64_t x = 0; x < width; ++x)
                    ASSERT_EQ(got[y][x], want[y][x]) << "pixel " << x << ", " << y;
            int calls = 0;
            mask.Drain([&](int64_t, int64_t, int64_t) { ++calls; });
            EXPECT_EQ(calls, 0) << "the mask is empty after a drain";
        }
    }
}

// Quads mark exactly their lanes' pixels, blocks of four columns and up to
// eight rows their bits' pixels, and spans exactly their pixels.
TEST(CoverageMask, MarksExactlyTheSpansQuadLanesAndBlocks) {
    const RECT clip = {10, 20, 140, 30};
    soft::CoverageMask mask;
    enum Kind { Span, Quad, Block };
    struct Mark {
        Kind kind;
        int64_t y, x0, x1; // a quad or block: its top-left pixel in x0, y; its bits in x1
    };
    const std::vector<std::vector<Mark>> cases = {
        {{Span, 20, 10, 10}},
        {{Span, 29, 139, 139}},
        {{Span, 21, 10, 139}},
        {{Span, 22, 73, 74}}, // across the first word's end
        {{Span, 23, 74, 137}, {Span, 23, 10, 73}},
        {{Quad, 24, 12, 0x9}, {Quad, 26, 138, 0x6}},
        {{Quad, 28, 20, 0xF}, {Span, 28, 22, 30}},
        {{Block, 20, 10, 0x1}, {Block, 26, 136, 0x8421}},
        {{Block, 21, 72, 0xFFFF}, {Block, 25, 60, 0x0F0}}, // across a word's end; a middle row
        {{Block, 22, 30, 0x1001}, {Span, 23, 31, 33}, {Block, 27, 137, 0x777}},
        {{Block, 20, 50, 0xF0000001}, {Block, 21, 100, 0x84218421}}, // eight rows
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        mask.Reset(clip);
        std::set<Pixel> want;
        for (const Mark& m : cases[c]) {
            if (m.kind == Quad) {
                mask.SetQuad(m.x0, m.y, static_cast<uint8_t>(m.x1));
                for (int i = 0; i < 4; ++i)
                    if (m.x1 & (1 << i))
                        want.insert({m.x0 + (i & 1), m.y + (i >> 1)});
            } else if (m.kind == Block) {
                mask.SetColumns4(m.y, m.x0, static_cast<uint32_t>(m.x1));
                for (int i = 0; i < 32; ++i)
                    if (m.x1 >> i & 1)
                        want.insert({m.x0 + (i & 3), m.y + (i >> 2)});
            } else {
                mask.SetSpan(m.y, m.x0, m.x1);
                for (int64_t x = m.x0; x <= m.x1; ++x)
                    want.insert({x, m.y});
            }
        }
        std::set<Pixel> got;
        mask.Drain([&](int64_t y, int64_t x0, int64_t x1) {
            for (int64_t x = x0; x <= x1; ++x)
                got.insert({x, y});
        });
        EXPECT_EQ(got, want) << "case " << c;
    }
}

// Holds is true exactly for the boxes whose every pixel is marked, for
// boxes within one word, across words and over many, on masks marked in
// wide runs with a few holes.
TEST(CoverageMask, HoldsExactlyTheBoxesMarkedWhole) {
    const RECT clips[] = {{0, 0, 64, 64}, {5, 3, 200, 20}};
    SceneRandom r(31);
    soft::CoverageMask mask;
    int held = 0, notHeld = 0;
    for (const RECT& clip : clips) {
        const int64_t width = clip.right - clip.left, height = clip.bottom - clip.top;
        for (int round = 0; round < 40; ++round) {
            mask.Reset(clip);
            std::vector<std::vector<bool>> marked(height, std::vector<bool>(width, false));
            for (int64_t y = 0; y < height; ++y) {
                if (r.Below(4) == 0)
                    continue; // an empty row
                const int64_t a = r.Below(3) == 0 ? r.Below(static_cast<uint32_t>(width)) : 0;
                mask.SetSpan(clip.top + y, clip.left + a, clip.right - 1);
                for (int64_t x = a; x < width; ++x)
                    marked[y][x] = true;
                if (r.Below(3) == 0) { // a hole: marked around it only
                    const int64_t hole = r.Below(static_cast<uint32_t>(width));
                    mask.Drain([](int64_t, int64_t, int64_t) {});
                    marked[y][hole] = false;
                    mask.Reset(clip);
                    for (int64_t yy = 0; yy < height; ++yy)
                        for (int64_t x = 0; x < width; ++x)
                            if (marked[yy][x])
                                mask.SetSpan(clip.top + yy, clip.left + x, clip.left + x);
                }
            }
            for (int box = 0; box < 50; ++box) {
                int64_t x0 = r.Below(static_cast<uint32_t>(width)),
                        x1 = r.Below(static_cast<uint32_t>(width));
                int64_t y0 = r.Below(static_cast<uint32_t>(height)), y1 = y0 + r.Below(4);
                if (x0 > x1)
                    std::swap(x0, x1);
                y1 = std::min(y1, height - 1);
                bool want = true;
                for (int64_t y = y0; y <= y1; ++y)
                    for (int64_t x = x0; x <= x1; ++x)
                        want = want && marked[y][x];
                ASSERT_EQ(mask.Holds(clip.top + y0, clip.top + y1, clip.left + x0, clip.left + x1),
                          want)
                    << "rows " << y0 << ".." << y1 << ", columns " << x0 << ".." << x1;
                (want ? held : notHeld)++;
            }
            mask.Drain([](int64_t, int64_t, int64_t) {});
        }
    }
    EXPECT_GT(held, 300);
    EXPECT_GT(notHeld, 300);
}

// --- row-wise coverage against the quad walk ------------------------------

// Collects the pixels the quad rasteriser hands on as covered.
class CoverageSink final : public soft::QuadSink {
public:
    void Shade(soft::QuadBatch& batch) override {
        for (uint32_t q = 0; q < batch.quadCount; ++q)
            for (int i = 0; i < 4; ++i)
                if (batch.coverage[q] & (1 << i))
                    pixels.insert({batch.x[q] + (i & 1), batch.y[q] + (i >> 1)});
    }
    std::set<Pixel> pixels;
};

soft::ScreenVertex At(float x, float y) {
    soft::ScreenVertex v{};
    v.x = x;
    v.y = y;
    v.z = 0.5f;
    v.invW = 1.0f;
    return v;
}

std::set<Pixel> QuadWalkCoverage(const soft::ScreenVertex (&t)[3], const soft::RasterSetup& setup) {
    CoverageSink sink;
    soft::QuadBatch batch;
    soft::RasterizeTriangle(t[0], t[1], t[2], setup, batch, sink);
    if (batch.quadCount)
        sink.Shade(batch);
    return sink.pixels;
}

std::set<Pixel> MaskCoverage(const soft::ScreenVertex (&t)[3], const soft::RasterSetup& setup) {
    soft::CoverageMask mask;
    mask.Reset(setup.clip);
    soft::SnappedVertex s[3];
    for (int i = 0; i < 3; ++i)
        s[i] = soft::SnapVertex(t[i], setup.clip);
    soft::CoverTriangle(s[0], s[1], s[2], setup, mask);
    std::set<Pixel> pixels;
    mask.Drain([&](int64_t y, int64_t x0, int64_t x1) {
        for (int64_t x = x0; x <= x1; ++x)
            pixels.insert({x, y});
    });
    return pixels;
}

// Random triangles of every kind the gather draw meets: specks, slivers,
// triangles much larger than the clip rectangle (some past the range the
// row walk takes, which falls back to the quad walk), vertices on pixel
// centres and on the sub-pixel grid (the fill rule decides), horizontal and
// vertical edges, repeated and collinear vertices, and positions that are
// not finite; against clip rectangles with and without an offset, in every
// cull mode.
TEST(RowCoverage, MatchesTheQuadWalkPixelForPixel) {
    const RECT clips[] = {{0, 0, 64, 64}, {3, 5, 40, 29}, {0, 0, 150, 70}, {60, 1, 61, 90}};
    const DWORD culls[] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
    const float inf = std::numeric_limits<float>::infinity();
    SceneRandom r(17);
    uint64_t covered = 0, fallbacks = 0;
    for (const RECT& clip : clips)
        for (DWORD cull : culls)
            for (int n = 0; n < 1500; ++n) {
                soft::RasterSetup setup;
                setup.clip = clip;
                setup.cullMode = cull;
                setup.depth = false;
                setup.endRowsEarly = r.Below(2) == 0;
                const float w = static_cast<float>(clip.right), h = static_cast<float>(clip.bottom);
                const uint32_t kind = r.Below(10);
                float cx = r.Range(-0.3f * w, 1.3f * w), cy = r.Range(-0.3f * h, 1.3f * h);
                float extent = kind < 4   ? r.Range(0.2f, 4.0f)
                               : kind < 6 ? r.Range(4.0f, 80.0f)
                               : kind < 7 ? r.Range(1000.0f, 3.0e5f) // past the row walk's range
                               : r.Below(2) == 0 ? r.Range(0.5f, 12.0f)
                                                 : r.Range(12.0f, 90.0f);
                soft::ScreenVertex t[3];
                for (auto& v : t)
                    v = At(cx + r.Range(-extent, extent), cy + r.Range(-extent, extent));
                if (kind == 7) // on pixel centres and half-pixels: edges through centres
                    for (auto& v : t) {
                        v.x = std::round(v.x * 2.0f) / 2.0f;
                        v.y = std::round(v.y * 2.0f) / 2.0f;
                    }
                if (kind == 8) { // a horizontal or vertical edge, or a repeated vertex
                    uint32_t pick = r.Below(3);
                    if (pick == 0) // sometimes through a row of pixel centres
                        t[1].y = t[0].y = r.Below(2) ? std::round(t[0].y) : t[0].y;
                    else if (pick == 1)
                        t[2].x = t[1].x;
                    else
                        t[2] = t[0];
                }
                if (kind == 9) { // collinear, or a position that is not finite
                    uint32_t pick = r.Below(4);
                    if (pick == 0) {
                        t[2].x = 2 * t[1].x - t[0].x;
                        t[2].y = 2 * t[1].y - t[0].y;
                    } else if (pick == 1) {
                        t[r.Below(3)].x = std::nanf("");
                    } else if (pick == 2) {
                        t[r.Below(3)].y = -inf;
                    } else {
                        t[r.Below(3)].invW = inf;
                    }
                }
                std::set<Pixel> want = QuadWalkCoverage(t, setup);
                std::set<Pixel> got = MaskCoverage(t, setup);
                covered += want.size();
                fallbacks += kind == 6 && !want.empty();
                ASSERT_EQ(got, want) << "triangle " << n << " (" << t[0].x << ", " << t[0].y
                                     << ") (" << t[1].x << ", " << t[1].y << ") (" << t[2].x << ", "
                                     << t[2].y << "), cull " << cull << ", clip " << clip.left
                                     << "," << clip.top << "-" << clip.right << "," << clip.bottom;
            }
    // The triangles reach the rectangles: a comparison of empty sets proves nothing.
    EXPECT_GT(covered, 100000u);
    EXPECT_GT(fallbacks, 50u);
}

// Long slivers from a vertex in or near the clip rectangle to two vertices
// far out in almost the same direction, as clipping at the horizon leaves
// them: most rows of their bounding boxes pass beside the clip rectangle,
// and the row walk leaves those out from the edges alone. Some edges are
// vertical or horizontal, some far vertices lie on pixel centres.
TEST(RowCoverage, LongSliversBesideTheClipRectangle) {
    const RECT clips[] = {{0, 0, 64, 64}, {5, 7, 45, 30}};
    const DWORD culls[] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
    SceneRandom r(23);
    uint64_t covered = 0, sliversCovering = 0;
    for (const RECT& clip : clips)
        for (DWORD cull : culls)
            for (int n = 0; n < 3000; ++n) {
                soft::RasterSetup setup;
                setup.clip = clip;
                setup.cullMode = cull;
                setup.depth = false;
                setup.endRowsEarly = true;
                const float w = static_cast<float>(clip.right), h = static_cast<float>(clip.bottom);
                const float angle = r.Range(0.0f, 6.2831853f);
                const float length = r.Range(100.0f, 5000.0f);
                const float spread =
                    r.Below(3) == 0 ? r.Range(0.001f, 0.02f) : r.Range(0.02f, 0.3f);
                soft::ScreenVertex t[3] = {
                    At(r.Range(-0.2f * w, 1.2f * w), r.Range(-0.2f * h, 1.2f * h)), At(0, 0),
                    At(0, 0)};
                for (int k = 1; k < 3; ++k) {
                    const float a = angle + (k == 1 ? -spread : spread) * r.Range(0.2f, 1.0f);
                    t[k].x = t[0].x + length * std::cos(a);
                    t[k].y = t[0].y + length * std::sin(a);
                }
                switch (r.Below(6)) {
                case 0:
                    t[2].x = t[1].x; // a vertical edge
                    break;
                case 1:
                    t[2].y = t[0].y; // a horizontal edge
                    break;
                case 2:
                    for (auto& v : t) { // on pixel centres
                        v.x = std::round(v.x);
                        v.y = std::round(v.y);
                    }
                    break;
                default:
                    break;
                }
                std::set<Pixel> want = QuadWalkCoverage(t, setup);
                std::set<Pixel> got = MaskCoverage(t, setup);
                covered += want.size();
                sliversCovering += !want.empty();
                ASSERT_EQ(got, want)
                    << "triangle " << n << " (" << t[0].x << ", " << t[0].y << ") (" << t[1].x
                    << ", " << t[1].y << ") (" << t[2].x << ", " << t[2].y << "), cull " << cull;
            }
    EXPECT_GT(sliversCovering, 2000u);
    EXPECT_GT(covered, 50000u);
}

// Pixel centres on the edges shared by the triangles of a fan: every pixel
// of the fan's hull is covered once by the quad walk; the mask gives the
// same union.
TEST(RowCoverage, SharedEdgesOfAFanThroughPixelCentres) {
    soft::RasterSetup setup;
    setup.clip = {0, 0, 32, 32};
    setup.cullMode = D3DCULL_NONE;
    setup.depth = false;
    const float cx = 16.0f, cy = 16.0f;
    for (int spokes : {3, 4, 8, 12}) {
        std::set<Pixel> walk, mask;
        for (int i = 0; i < spokes; ++i) {
            float a0 = 6.2831853f * static_cast<float>(i) / static_cast<float>(spokes);
            float a1 = 6.2831853f * static_cast<float>(i + 1) / static_cast<float>(spokes);
            // Rim vertices rounded to whole pixels: edges pass through centres.
            soft::ScreenVertex t[3] = {
                At(cx, cy),
                At(std::round(cx + 12.0f * std::cos(a0)), std::round(cy + 12.0f * std::sin(a0))),
                At(std::round(cx + 12.0f * std::cos(a1)), std::round(cy + 12.0f * std::sin(a1)))};
            std::set<Pixel> w = QuadWalkCoverage(t, setup), m = MaskCoverage(t, setup);
            EXPECT_EQ(m, w) << spokes << " spokes, triangle " << i;
            walk.insert(w.begin(), w.end());
            mask.insert(m.begin(), m.end());
        }
        EXPECT_EQ(mask, walk);
        EXPECT_GT(walk.size(), 150u);
    }
}

// --- clip codes against the clipper ---------------------------------------

// A decision from the three vertices' codes: 0 exactly when the clipper
// would not be asked (NeedsClipping is false), 1 only when it leaves
// nothing. Coordinates on the planes, past them, at the guard band, with w
// negative, zero, tiny, infinite and not a number.
TEST(ClipCodes, DecideAsTheClipperWould) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    const float special[] = {0.0f,  -0.0f, 1.0f,   -1.0f, 16.0f, -16.0f,
                             1e-7f, 1e30f, -1e30f, inf,   -inf,  nan};
    SceneRandom r(5);
    int decisions[3] = {0, 0, 0};
    for (int n = 0; n < 60000; ++n) {
        soft::ClipVertex v[3] = {};
        const float w0 = r.Below(8) == 0 ? special[r.Below(12)] : r.Range(-0.5f, 3.0f);
        for (auto& c : v) {
            float w = r.Below(3) == 0
                          ? w0
                          : (r.Below(10) == 0 ? special[r.Below(12)] : r.Range(-0.5f, 3.0f));
            // Mostly inside the view volume, so that many triangles need no clipping.
            const bool inside = r.Below(5) != 0;
            if (inside)
                w = r.Range(0.1f, 3.0f);
            c.pos[3] = w;
            for (int k = 0; k < 3; ++k) {
                const uint32_t pick = inside ? 0 : r.Below(12);
                float f = pick < 7    ? r.Range(-1.2f, 1.2f) * w
                          : pick < 9  ? r.Range(-80.0f, 80.0f) * w
                          : pick < 10 ? (r.Below(2) ? 16.0f : -16.0f) * w // on the guard band
                          : pick < 11 ? (k == 2 ? (r.Below(2) ? w : 0.0f) : r.Range(-1, 1))
                                      : special[r.Below(12)];
                c.pos[k] = f;
            }
        }
        const int decision =
            soft::ClipDecision(soft::ClipCodes(v[0]), soft::ClipCodes(v[1]), soft::ClipCodes(v[2]));
        ++decisions[decision];
        ASSERT_EQ(decision == 0, !soft::NeedsClipping(v[0], v[1], v[2])) << "triangle " << n;
        if (decision == 1) {
            soft::ClipVertex out[soft::kMaxClippedVertices];
            ASSERT_EQ(soft::ClipTriangle(v[0], v[1], v[2], 0, out), 0u) << "triangle " << n;
        }
    }
    for (int d = 0; d < 3; ++d)
        EXPECT_GT(decisions[d], 3000) << "decision " << d;
}

// The clip codes of many vertices at once are each vertex's ClipCodes, for
// runs of every length up to a few groups (so that every tail is taken)
// over coordinates inside, on and outside every plane, and special values.
TEST(ClipCodes, OfManyVerticesAreEachVertexsCodes) {
    const float inf = std::numeric_limits<float>::infinity();
    const float special[] = {0.0f,  -0.0f,  1e-6f, 1e-7f, 16.0f, -16.0f,       1.0f,
                             1e30f, -1e30f, 3e38f, inf,   -inf,  std::nanf("")};
    SceneRandom r(9);
    for (int round = 0; round < 400; ++round) {
        const uint32_t count = r.Below(41);
        std::vector<soft::ClipVertex> v(count);
        for (soft::ClipVertex& c : v) {
            const float w =
                r.Below(6) == 0 ? special[r.Below(std::size(special))] : r.Range(-0.5f, 3.0f);
            c.pos[3] = w;
            for (int k = 0; k < 3; ++k) {
                const uint32_t pick = r.Below(10);
                c.pos[k] = pick < 5   ? r.Range(-1.2f, 1.2f) * w
                           : pick < 7 ? r.Range(-40.0f, 40.0f) * w
                           : pick < 8 ? (k == 2 ? w : 16.0f * w) // on the far plane or guard band
                                      : special[r.Below(std::size(special))];
            }
        }
        std::vector<uint32_t> codes(count + 1, 0xDEADBEEFu);
        soft::ClipCodesOf(v.data(), count, codes.data());
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(codes[i], soft::ClipCodes(v[i])) << "round " << round << ", vertex " << i;
        EXPECT_EQ(codes[count], 0xDEADBEEFu) << "written past the end, round " << round;
    }
}

// The clipper that measures each vertex once (and its form for positions
// alone) against the one that measures at every plane: the same vertex
// count and the same bits in every written position and varying, over
// triangles as the gather makes them (corners in front within the disc,
// behind it far out past the guard band), triangles near the view
// volume's other planes, with w small, negative or not finite, and every
// set of varyings.
TEST(ClipTriangle, GivesThePlaneByPlaneClippersPolygon) {
    const float inf = std::numeric_limits<float>::infinity();
    const float special[] = {0.0f,  -0.0f,  1e-7f, -1e-7f, 16.0f,        -16.0f,
                             1e30f, -1e30f, inf,   -inf,   std::nanf("")};
    struct Kind {
        const char* name;
        float behind;    // chance in 8 that a corner lies behind (z < 0)
        float farOut;    // how far out a corner behind lies, in w
        bool nearPlanes; // corners on and about the far, w and guard planes
        bool specials;   // now and then a special value for a coordinate
    };
    const Kind kinds[] = {
        {"gather horizon", 3, 62.0f, false, false},
        {"behind within the guard band", 3, 8.0f, false, false},
        {"about every plane", 2, 20.0f, true, false},
        {"special values", 2, 62.0f, true, true},
    };
    SceneRandom r(17);
    for (const Kind& kind : kinds) {
        int clipped = 0, empty = 0;
        for (int n = 0; n < 20000; ++n) {
            soft::ClipVertex v[3];
            for (auto& c : v) {
                const bool behind = r.Below(8) < kind.behind;
                float w = r.Below(6) == 0 ? r.Range(0.3f, 3.0f) : 1.0f;
                float x = r.Range(-1.0f, 1.0f), y = r.Range(-1.0f, 1.0f);
                float z = behind ? r.Range(-1.0f, 0.0f) : r.Range(0.0f, 1.0f);
                if (behind) {
                    x *= kind.farOut;
                    y *= kind.farOut;
                }
                if (kind.nearPlanes) {
                    switch (r.Below(6)) {
                    case 0:
                        z = r.Range(0.9f, 1.1f);
                        break; // far plane
                    case 1:
                        w = r.Range(-1e-5f, 1e-5f);
                        break; // w > 0
                    case 2:
                        x = r.Below(2) ? 16.0f : r.Range(15.0f, 17.0f);
                        break;
                    case 3:
                        y = r.Below(2) ? -16.0f : r.Range(-17.0f, -15.0f);
                        break;
                    default:
                        break;
                    }
                }
                c.pos[0] = x * w;
                c.pos[1] = y * w;
                c.pos[2] = z * w;
                c.pos[3] = w;
                if (kind.specials && r.Below(12) == 0)
                    c.pos[r.Below(4)] = special[r.Below(std::size(special))];
                for (auto& varying : c.v)
                    for (float& f : varying)
                        f = r.Range(-4.0f, 4.0f);
            }
            const soft::VaryingMask varyings = r.Below(1u << rb::d3d9::kVaryingCount);
            // Both outputs start as the same garbage: what neither writes stays so.
            soft::ClipVertex fast[soft::kMaxClippedVertices], plain[soft::kMaxClippedVertices];
            std::memset(fast, 0x5A, sizeof(fast));
            std::memset(plain, 0x5A, sizeof(plain));
            const uint32_t got = soft::ClipTriangle(v[0], v[1], v[2], varyings, fast);
            const uint32_t want = soft::ClipTrianglePlaneByPlane(v[0], v[1], v[2], varyings, plain);
            ASSERT_EQ(got, want) << kind.name << ", triangle " << n;
            ASSERT_EQ(std::memcmp(fast, plain, sizeof(fast)), 0) << kind.name << ", triangle " << n;
            // Positions alone, as coverage draws clip them: the same positions.
            float positions[soft::kMaxClippedVertices][4];
            ASSERT_EQ(soft::ClipTrianglePositions(v[0].pos, v[1].pos, v[2].pos, positions), want)
                << kind.name << ", triangle " << n;
            for (uint32_t i = 0; i < want; ++i)
                ASSERT_EQ(std::memcmp(positions[i], plain[i].pos, sizeof(positions[i])), 0)
                    << kind.name << ", triangle " << n << ", vertex " << i;
            clipped += want > 3 || (want == 3 && soft::NeedsClipping(v[0], v[1], v[2]));
            empty += want == 0;
        }
        // Each kind clips many triangles and leaves many others.
        EXPECT_GT(clipped, 2000) << kind.name;
        EXPECT_GT(empty, 200) << kind.name;
    }
}

// --- whole draws: fast paths on and off -----------------------------------

enum class Topology { List, IndexedList, Strip, Fan };

struct DrawCase {
    const char* name;
    UINT width, height;
    D3DFORMAT format;
    DWORD writeMask;
    DWORD cull;
    Topology topology;
    bool viewportOffset; // a viewport inside the target, not at its corner
    bool scissor;
};

const DrawCase kDrawCases[] = {
    {"gather", 64, 64, D3DFMT_A8R8G8B8, 0x7, D3DCULL_NONE, Topology::IndexedList, false, false},
    {"all channels", 64, 64, D3DFMT_A8R8G8B8, 0xF, D3DCULL_NONE, Topology::List, false, false},
    {"alpha only, culled", 64, 64, D3DFMT_A8R8G8B8, 0x8, D3DCULL_CCW, Topology::IndexedList, false,
     false},
    {"green, strip", 64, 64, D3DFMT_A8R8G8B8, 0x2, D3DCULL_CW, Topology::Strip, false, false},
    {"fan", 64, 64, D3DFMT_X8R8G8B8, 0x7, D3DCULL_NONE, Topology::Fan, false, false},
    {"wide target", 150, 40, D3DFMT_A8R8G8B8, 0x5, D3DCULL_NONE, Topology::IndexedList, false,
     false},
    {"odd size, viewport inside", 97, 37, D3DFMT_X8R8G8B8, 0xF, D3DCULL_NONE, Topology::List, true,
     false},
    {"scissored strip", 128, 64, D3DFMT_A8R8G8B8, 0x7, D3DCULL_NONE, Topology::Strip, true, true},
};

struct Vertex {
    float x, y, z;
    float w, unused;
};

class CoverageDraws : public DeviceTest {
protected:
    void SetUp() override {
        CreateDevice(64, 64, D3DFMT_X8R8G8B8, false);
        BuildPrograms();
    }
    void TearDown() override {
        soft::SetFastPathsEnabled(true);
        soft::SetCoverLanesEnabled(true);
        if (vertexShader_)
            vertexShader_->Release();
        if (pixelShader_)
            pixelShader_->Release();
        DeviceTest::TearDown();
    }

    // Position (x, y, z) and w from the texture coordinate; a constant
    // colour that reads no input.
    void BuildPrograms() {
        using namespace rb::shader;
        Builder vs(ProgramKind::Vertex, 1, 1);
        uint16_t pos = vs.DeclareInput(Semantic::Position, 0);
        uint16_t tex = vs.DeclareInput(Semantic::TexCoord, 0);
        uint16_t outPos = vs.DeclareOutput(Semantic::Position, 0);
        vs.Emit(Opcode::Mov, DstOutput(outPos, 0x7), SrcInput(pos));
        Source w = SrcInput(tex);
        w.swizzle = MakeSwizzle(0, 0, 0, 0);
        vs.Emit(Opcode::Mov, DstOutput(outPos, 0x8), w);
        Program program;
        std::string error;
        ASSERT_TRUE(vs.Finish(&program, &error)) << error;
        std::vector<uint32_t> tokens = Encode(program);
        ASSERT_EQ(device->CreateVertexShader(tokens.data(), &vertexShader_), D3D_OK);

        Builder ps(ProgramKind::Pixel, 2, 0);
        uint16_t out = ps.DeclareOutput(Semantic::Color, 0);
        ps.Emit(Opcode::Mov, DstOutput(out), SrcConstF(0));
        ASSERT_TRUE(ps.Finish(&program, &error)) << error;
        tokens = Encode(program);
        ASSERT_EQ(device->CreatePixelShader(tokens.data(), &pixelShader_), D3D_OK);
    }

    // A model seen as the gather sees it: vertices within the disc in front
    // (z >= 0) and far out behind (x and y times 64, beyond the guard band),
    // so that triangles crossing z = 0 are clipped; a few with w varying,
    // negative or tiny, some repeated or collinear, a few not finite.
    static std::vector<Vertex> Vertices(uint32_t seed, uint32_t count) {
        SceneRandom r(seed);
        std::vector<Vertex> v;
        float cx = 0, cy = 0, cz = 0.5f;
        for (uint32_t i = 0; i < count; ++i) {
            if (r.Below(16) == 0) { // a new cluster: neighbouring vertices make small triangles
                cx = r.Range(-1.0f, 1.0f);
                cy = r.Range(-1.0f, 1.0f);
                cz = r.Below(12) == 0 ? r.Range(-0.3f, 0.02f) : r.Range(0.05f, 1.0f);
            }
            float s = r.Below(8) == 0 ? 0.3f : 0.05f;
            Vertex p{cx + r.Range(-s, s), cy + r.Range(-s, s), cz + r.Range(-0.05f, 0.05f), 1.0f,
                     0};
            if (p.z < 0) { // behind: far out, as the gather's vertex program puts it
                p.x *= 64.0f;
                p.y *= 64.0f;
            }
            const uint32_t odd = r.Below(40);
            if (odd == 0)
                p.w = r.Range(0.2f, 3.0f);
            else if (odd == 1)
                p.w = r.Range(-1.0f, 0.0f);
            else if (odd == 2)
                p.w = 1e-7f;
            else if (odd == 3 && !v.empty())
                p = v[r.Below(static_cast<uint32_t>(v.size()))];
            else if (odd == 4)
                p.x = std::nanf("");
            else if (odd == 5)
                p.y = std::numeric_limits<float>::infinity();
            if (odd == 0 || odd == 1) {
                p.x *= p.w;
                p.y *= p.w;
                p.z *= p.w;
            }
            v.push_back(p);
        }
        return v;
    }

    std::vector<DWORD> Render(const DrawCase& c, uint32_t seed) {
        return Render(c, Vertices(seed, 900), seed);
    }
    // The draw of `v` (at least 900 vertices for an indexed list), over a
    // background that depends on the seed.
    std::vector<DWORD> Render(const DrawCase& c, std::vector<Vertex> v, uint32_t seed) {
        IDirect3DTexture9* target = nullptr;
        EXPECT_EQ(device->CreateTexture(c.width, c.height, 1, D3DUSAGE_RENDERTARGET, c.format,
                                        D3DPOOL_DEFAULT, &target, nullptr),
                  D3D_OK);
        IDirect3DSurface9* surface = nullptr;
        target->GetSurfaceLevel(0, &surface);
        IDirect3DSurface9* backBuffer = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
        device->SetRenderTarget(0, surface);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80405060 + seed, 1.0f, 0);
        if (c.viewportOffset) {
            D3DVIEWPORT9 vp = {7, 3, c.width - 12, c.height - 5, 0.0f, 1.0f};
            device->SetViewport(&vp);
        }
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, c.scissor);
        RECT scissor = {20, 9, static_cast<LONG>(c.width) - 30, static_cast<LONG>(c.height) - 4};
        device->SetScissorRect(&scissor);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, c.writeMask);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, c.cull);
        device->SetVertexShader(vertexShader_);
        device->SetPixelShader(pixelShader_);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        const float color[4] = {0.2f, 0.9f, 0.4f, 0.7f};
        device->SetPixelShaderConstantF(0, color, 1);

        EXPECT_EQ(device->BeginScene(), D3D_OK);
        switch (c.topology) {
        case Topology::List:
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3),
                                              v.data(), sizeof(Vertex)),
                      D3D_OK);
            break;
        case Topology::IndexedList: {
            // Neighbouring vertices, shared between triangles as a mesh shares them.
            SceneRandom r(seed + 100);
            std::vector<uint16_t> indices;
            for (int t = 0; t < 1200; ++t) {
                uint16_t base = static_cast<uint16_t>(r.Below(894));
                for (int k = 0; k < 3; ++k)
                    indices.push_back(static_cast<uint16_t>(base + r.Below(6)));
            }
            EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 900, 1200,
                                                     indices.data(), D3DFMT_INDEX16, v.data(),
                                                     sizeof(Vertex)),
                      D3D_OK);
            break;
        }
        case Topology::Strip:
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, static_cast<UINT>(v.size() - 2),
                                              v.data(), sizeof(Vertex)),
                      D3D_OK);
            break;
        case Topology::Fan:
            // Fans of 10 vertices around vertices in front.
            for (size_t first = 0; first + 10 <= v.size(); first += 10) {
                v[first].z = 0.5f;
                v[first].w = 1.0f;
                EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 8, &v[first], sizeof(Vertex)),
                          D3D_OK);
            }
            break;
        }
        EXPECT_EQ(device->EndScene(), D3D_OK);

        std::vector<DWORD> pixels = ReadTarget(surface);
        device->SetRenderTarget(0, backBuffer); // resets the viewport to the back buffer
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        backBuffer->Release();
        surface->Release();
        target->Release();
        return pixels;
    }

    IDirect3DVertexShader9* vertexShader_ = nullptr;
    IDirect3DPixelShader9* pixelShader_ = nullptr;
};

TEST_F(CoverageDraws, FastPathsGiveTheGeneralPathsBytes) {
    for (const DrawCase& c : kDrawCases) {
        // Over the case's scenes: some pixels drawn, some of the background
        // left. Both paths agreeing on blank or flooded targets proves little.
        size_t drawn = 0, untouched = 0;
        for (uint32_t seed = 0; seed < 4; ++seed) {
            soft::SetFastPathsEnabled(false);
            std::vector<DWORD> general = Render(c, seed);
            soft::SetFastPathsEnabled(true);
            const PathsTaken taken;
            std::vector<DWORD> fast = Render(c, seed);
            // Straight from the vertices, or (a draw of a few triangles, whose
            // bounds the device asks for) from the screen triangles.
            EXPECT_GT(taken(soft::DrawPath::Coverage) + taken(soft::DrawPath::InvariantCoverage),
                      0u)
                << c.name << ", scene " << seed;
            EXPECT_EQ(taken.QuadRasteriser(), 0u) << c.name << ", scene " << seed;
            // The coverage draw's triangles one by one, as without AVX2.
            soft::SetCoverLanesEnabled(false);
            std::vector<DWORD> single = Render(c, seed);
            soft::SetCoverLanesEnabled(true);
            ASSERT_EQ(general.size(), fast.size());
            ASSERT_EQ(general.size(), single.size());
            const DWORD background =
                (0x80405060 + seed) | (c.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u);
            size_t changed = 0;
            for (size_t i = 0; i < fast.size(); ++i) {
                ASSERT_EQ(fast[i], general[i]) << c.name << ", scene " << seed << ": pixel "
                                               << i % c.width << ", " << i / c.width;
                ASSERT_EQ(single[i], general[i])
                    << c.name << ", scene " << seed << ", one by one: pixel " << i % c.width << ", "
                    << i / c.width;
                changed += general[i] != background;
            }
            drawn += changed;
            untouched += fast.size() - changed;
        }
        EXPECT_GT(drawn, 4u * c.width * c.height / 10) << c.name;
        EXPECT_GT(untouched, 100u) << c.name;
    }
}

// Triangle lists of one kind each, in every cull mode: the coverage draw
// with its eight lanes and one by one gives the general path's bytes. The
// target is 64x64: clip x = px / 32 - 1 and y = 1 - py / 32 put a vertex at
// pixel position (px, py).
struct TriangleKind {
    const char* name;
    float extentLo, extentHi; // of the triangles, in pixels
    enum Shape { Scattered, Sliver, OnCentres, HalfSubPixels, Grid, Behind, NotFinite } shape;
};
const TriangleKind kTriangleKinds[] = {
    {"specks", 0.05f, 1.5f, TriangleKind::Scattered},
    {"a few pixels", 1.5f, 4.5f, TriangleKind::Scattered},
    {"up to 16 pixels", 4.0f, 17.0f, TriangleKind::Scattered},
    {"larger", 17.0f, 70.0f, TriangleKind::Scattered},
    {"past the guard band", 600.0f, 3000.0f, TriangleKind::Scattered},
    {"slivers", 2.0f, 60.0f, TriangleKind::Sliver},
    {"on pixel centres", 0.5f, 5.0f, TriangleKind::OnCentres},
    // Halfway between two sub-pixel positions: snapping rounds away from 0.
    {"on half sub-pixels", 0.2f, 3.0f, TriangleKind::HalfSubPixels},
    {"a grid sharing edges", 1.0f, 3.0f, TriangleKind::Grid},
    {"crossing z = 0", 0.5f, 6.0f, TriangleKind::Behind},
    {"not finite corners", 0.5f, 6.0f, TriangleKind::NotFinite},
};

std::vector<Vertex> TrianglesOfKind(const TriangleKind& kind, uint32_t seed) {
    SceneRandom r(seed);
    const float inf = std::numeric_limits<float>::infinity();
    auto at = [](float px, float py, float z) { return Vertex{px / 32 - 1, 1 - py / 32, z, 1, 0}; };
    std::vector<Vertex> v;
    if (kind.shape == TriangleKind::Grid) {
        // Quads of whole pixels split along alternating diagonals.
        const float step = std::round(r.Range(kind.extentLo, kind.extentHi));
        for (float y = -2; y < 66; y += step)
            for (float x = -2; x < 66; x += step) {
                const Vertex a = at(x, y, 0.5f), b = at(x + step, y, 0.5f),
                             c = at(x, y + step, 0.5f), d = at(x + step, y + step, 0.5f);
                const Vertex split[2][6] = {{a, b, d, a, d, c}, {a, b, c, b, d, c}};
                const Vertex(&corners)[6] = split[r.Below(2)];
                v.insert(v.end(), std::begin(corners), std::end(corners));
            }
        return v;
    }
    for (int t = 0; t < 600; ++t) {
        const float cx = r.Range(-6.0f, 70.0f), cy = r.Range(-6.0f, 70.0f);
        const float extent = r.Range(kind.extentLo, kind.extentHi);
        float px[3], py[3];
        for (int k = 0; k < 3; ++k) {
            px[k] = cx + r.Range(-extent, extent);
            py[k] = cy + r.Range(-extent, extent);
        }
        if (kind.shape == TriangleKind::Sliver) { // a third corner near the first edge
            const float f = r.Range(0.0f, 1.0f), off = r.Range(-0.3f, 0.3f);
            px[2] = px[0] + f * (px[1] - px[0]) + off;
            py[2] = py[0] + f * (py[1] - py[0]) - off;
        }
        if (kind.shape == TriangleKind::OnCentres)
            for (int k = 0; k < 3; ++k) {
                px[k] = std::round(px[k] * 2) / 2;
                py[k] = std::round(py[k] * 2) / 2;
            }
        if (kind.shape ==
            TriangleKind::HalfSubPixels) // odd multiples of 1/512: exact in clip space
            for (int k = 0; k < 3; ++k) {
                px[k] = (std::floor(px[k] * 256) + 0.5f) / 256;
                py[k] = (std::floor(py[k] * 256) + 0.5f) / 256;
            }
        for (int k = 0; k < 3; ++k)
            v.push_back(at(px[k], py[k], r.Range(0.05f, 1.0f)));
        Vertex* tri = &v[v.size() - 3];
        if (kind.shape == TriangleKind::Behind) {
            // One or two corners behind and far out, as the gather puts them.
            for (int k = 0, behind = 1 + static_cast<int>(r.Below(2)); k < behind; ++k) {
                Vertex& c = tri[r.Below(3)];
                c.z = r.Range(-0.5f, -0.001f);
                c.x *= 64;
                c.y *= 64;
            }
        }
        if (kind.shape == TriangleKind::NotFinite && r.Below(2) == 0) {
            const float bad[] = {std::nanf(""), inf, -inf};
            float& f = r.Below(2) ? tri[r.Below(3)].x : tri[r.Below(3)].w;
            f = bad[r.Below(3)];
        }
    }
    return v;
}

TEST_F(CoverageDraws, TrianglesOfEveryKindGiveTheGeneralPathsBytes) {
    const DWORD culls[] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
    for (const TriangleKind& kind : kTriangleKinds) {
        size_t drawn = 0;
        for (DWORD cull : culls)
            for (uint32_t seed = 1; seed <= 2; ++seed) {
                const DrawCase c = {kind.name,      64,    64,   D3DFMT_A8R8G8B8, 0x7, cull,
                                    Topology::List, false, false};
                const std::vector<Vertex> v = TrianglesOfKind(kind, seed);
                soft::SetFastPathsEnabled(false);
                const std::vector<DWORD> general = Render(c, v, seed);
                soft::SetFastPathsEnabled(true);
                const PathsTaken taken;
                const std::vector<DWORD> lanes = Render(c, v, seed);
                EXPECT_GT(taken(soft::DrawPath::Coverage), 0u) << kind.name;
                EXPECT_EQ(taken.QuadRasteriser(), 0u) << kind.name;
                soft::SetCoverLanesEnabled(false);
                const std::vector<DWORD> single = Render(c, v, seed);
                soft::SetCoverLanesEnabled(true);
                ASSERT_EQ(lanes.size(), general.size());
                ASSERT_EQ(single.size(), general.size());
                for (size_t i = 0; i < general.size(); ++i) {
                    ASSERT_EQ(lanes[i], general[i])
                        << kind.name << ", cull " << cull << ", seed " << seed << ": pixel "
                        << i % 64 << ", " << i / 64;
                    ASSERT_EQ(single[i], general[i])
                        << kind.name << ", cull " << cull << ", seed " << seed
                        << ", one by one: pixel " << i % 64 << ", " << i / 64;
                    drawn += general[i] != 0x80405060u + seed;
                }
            }
        EXPECT_GT(drawn, 300u) << kind.name;
    }
}

// Large indexed draws reuse the vertex dedupe of an earlier draw with the
// same index bytes. A run of draws from vertex and index buffers, each step
// changing one thing the dedupe depends on or not (the index data in
// place, the base vertex, the first index, the index size, the count, the
// vertex data, more index sets than are kept), gives the general path's
// bytes at every step.
struct DedupeStep {
    const char* name;
    uint32_t set;      // index set drawn (at first index set * kSetIndices)
    UINT primitives;   // of the set's triangles, the first this many
    INT baseVertex;    // added to every index
    uint32_t vertices; // vertex buffer 0 or 1 (other positions)
    bool wide;         // from the 32-bit copy of the index data
    int editIndex;     // >= 0: that index of the set is changed first
};
constexpr uint32_t kSets = 6, kSetTriangles = 400, kSetIndices = 3 * kSetTriangles;
const DedupeStep kDedupeSteps[] = {
    {"first draw", 0, kSetTriangles, 0, 0, false, -1},
    {"the same again", 0, kSetTriangles, 0, 0, false, -1},
    {"base vertex moved", 0, kSetTriangles, 3, 0, false, -1},
    {"back to base 0", 0, kSetTriangles, 0, 0, false, -1},
    {"other vertex data", 0, kSetTriangles, 0, 1, false, -1},
    {"set 1", 1, kSetTriangles, 0, 0, false, -1},
    {"set 2", 2, kSetTriangles, 0, 0, false, -1},
    {"set 3", 3, kSetTriangles, 0, 0, false, -1},
    {"set 4, set 0 the oldest", 4, kSetTriangles, 0, 0, false, -1},
    {"set 0 after four others", 0, kSetTriangles, 0, 0, false, -1},
    {"set 1 with an index changed", 1, kSetTriangles, 0, 0, false, 7},
    {"set 1 with a late index changed", 1, kSetTriangles, 0, 0, false, 3 * 350 + 2},
    {"fewer triangles of set 1", 1, 300, 0, 0, false, -1},
    {"set 2, 32-bit indices", 2, kSetTriangles, 0, 0, true, -1},
    {"set 2, 16-bit again", 2, kSetTriangles, 0, 1, false, -1},
    {"set 5, base vertex moved", 5, kSetTriangles, 5, 1, false, -1},
    {"a small draw of set 5", 5, 60, 0, 1, false, -1},
};

TEST_F(CoverageDraws, RepeatedIndexDataGivesTheGeneralPathsBytes) {
    const uint32_t kVertices = 1000;
    std::vector<Vertex> vertexData[2] = {Vertices(11, kVertices), Vertices(12, kVertices)};
    // Each set: triangles of neighbouring vertices below 900, so that a
    // base vertex of up to 5 stays within the buffer.
    SceneRandom r(21);
    std::vector<uint16_t> indices;
    for (uint32_t i = 0; i < kSets * kSetTriangles; ++i) {
        uint16_t base = static_cast<uint16_t>(r.Below(894));
        for (int k = 0; k < 3; ++k)
            indices.push_back(static_cast<uint16_t>(base + r.Below(6)));
    }
    IDirect3DVertexBuffer9* vb[2] = {};
    for (int b = 0; b < 2; ++b) {
        ASSERT_EQ(device->CreateVertexBuffer(kVertices * sizeof(Vertex), 0, 0, D3DPOOL_MANAGED,
                                             &vb[b], nullptr),
                  D3D_OK);
        void* data = nullptr;
        ASSERT_EQ(vb[b]->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, vertexData[b].data(), kVertices * sizeof(Vertex));
        vb[b]->Unlock();
    }
    IDirect3DIndexBuffer9 *narrow = nullptr, *wide = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(static_cast<UINT>(indices.size() * 2), 0, D3DFMT_INDEX16,
                                        D3DPOOL_MANAGED, &narrow, nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(static_cast<UINT>(indices.size() * 4), 0, D3DFMT_INDEX32,
                                        D3DPOOL_MANAGED, &wide, nullptr),
              D3D_OK);
    auto upload = [&](const std::vector<uint16_t>& from) {
        void* data = nullptr;
        ASSERT_EQ(narrow->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, from.data(), from.size() * 2);
        narrow->Unlock();
        ASSERT_EQ(wide->Lock(0, 0, &data, 0), D3D_OK);
        for (size_t i = 0; i < from.size(); ++i) {
            const uint32_t v = from[i];
            std::memcpy(static_cast<uint8_t*>(data) + 4 * i, &v, 4);
        }
        wide->Unlock();
    };

    const DrawCase& gather = kDrawCases[0];
    const float color[4] = {0.2f, 0.9f, 0.4f, 0.7f};
    auto runSteps = [&](bool fast) {
        soft::SetFastPathsEnabled(fast);
        std::vector<uint16_t> current = indices;
        upload(current);
        std::vector<std::vector<DWORD>> images;
        device->SetRenderState(D3DRS_COLORWRITEENABLE, gather.writeMask);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_CULLMODE, gather.cull);
        device->SetVertexShader(vertexShader_);
        device->SetPixelShader(pixelShader_);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        device->SetPixelShaderConstantF(0, color, 1);
        for (const DedupeStep& step : kDedupeSteps) {
            if (step.editIndex >= 0) {
                uint16_t& v = current[step.set * kSetIndices + step.editIndex];
                v = static_cast<uint16_t>((v + 37) % 900);
                upload(current);
            }
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80405060, 1.0f, 0);
            EXPECT_EQ(device->BeginScene(), D3D_OK);
            device->SetStreamSource(0, vb[step.vertices], 0, sizeof(Vertex));
            device->SetIndices(step.wide ? wide : narrow);
            EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, step.baseVertex, 0,
                                                   kVertices, step.set * kSetIndices,
                                                   step.primitives),
                      D3D_OK)
                << step.name;
            EXPECT_EQ(device->EndScene(), D3D_OK);
            images.push_back(ReadBackBuffer());
        }
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        return images;
    };
    const PathsTaken takenGeneral;
    const std::vector<std::vector<DWORD>> general = runSteps(false);
    EXPECT_EQ(takenGeneral(soft::DrawPath::ReusedDedupe), 0u);
    const PathsTaken takenFast;
    const std::vector<std::vector<DWORD>> fast = runSteps(true);
    // "the same again", "back to base 0" and "other vertex data" reuse what
    // an earlier step found; every later step's index set was dropped from
    // the four kept, or never kept, by then.
    EXPECT_EQ(takenFast(soft::DrawPath::ReusedDedupe), 3u);
    for (IDirect3DVertexBuffer9* b : vb)
        b->Release();
    narrow->Release();
    wide->Release();
    ASSERT_EQ(general.size(), std::size(kDedupeSteps));
    ASSERT_EQ(fast.size(), general.size());
    for (size_t s = 0; s < general.size(); ++s) {
        const char* name = kDedupeSteps[s].name;
        size_t drawn = 0;
        for (size_t i = 0; i < general[s].size(); ++i) {
            ASSERT_EQ(fast[s][i], general[s][i]) << name << ": pixel " << i % 64 << ", " << i / 64;
            drawn += general[s][i] != 0xFF405060u;
        }
        EXPECT_GT(drawn, 200u) << name;
        EXPECT_GT(general[s].size() - drawn, 20u) << name;
    }
}

// A model of 50,000 triangles (150,000 positions, 32-bit indices) drawn
// again and again, as the gather draws a large model from every texel,
// keeps its dedupe from the first draw; the same index buffer with one late
// index changed does not. Every draw gives the general path's bytes.
TEST_F(CoverageDraws, ALargeModelDrawnAgainGivesTheGeneralPathsBytes) {
    // The model in the target's left half; the last three vertices make a
    // triangle in the right half, which the changed indices point to.
    const uint32_t kVertices = 60000, kTriangles = 50000, kModel = kVertices - 3;
    SceneRandom r(32);
    std::vector<Vertex> vertices;
    for (uint32_t i = 0; i < kModel; ++i) {
        // Clusters of 16 neighbouring vertices: tiny triangles.
        if (i % 16 == 0) {
            vertices.push_back({r.Range(-0.95f, -0.1f), r.Range(-0.95f, 0.95f), 0.5f, 1.0f, 0});
        } else {
            const Vertex& c = vertices[i - i % 16];
            vertices.push_back(
                {c.x + r.Range(-0.02f, 0.02f), c.y + r.Range(-0.02f, 0.02f), 0.5f, 1.0f, 0});
        }
    }
    vertices.push_back({0.3f, 0.2f, 0.5f, 1.0f, 0});
    vertices.push_back({0.9f, 0.2f, 0.5f, 1.0f, 0});
    vertices.push_back({0.3f, 0.8f, 0.5f, 1.0f, 0});
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < kTriangles; ++i) {
        const uint32_t base = r.Below(kModel / 16) * 16;
        for (int k = 0; k < 3; ++k)
            indices.push_back(base + r.Below(16));
    }
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(
        device->CreateVertexBuffer(kVertices * sizeof(Vertex), 0, 0, D3DPOOL_MANAGED, &vb, nullptr),
        D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(static_cast<UINT>(indices.size() * 4), 0, D3DFMT_INDEX32,
                                        D3DPOOL_MANAGED, &ib, nullptr),
              D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, vertices.data(), kVertices * sizeof(Vertex));
    vb->Unlock();

    const float color[4] = {0.9f, 0.1f, 0.3f, 1.0f};
    auto draws = [&](bool fast) {
        soft::SetFastPathsEnabled(fast);
        std::vector<uint32_t> current = indices;
        std::vector<std::vector<DWORD>> images;
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetVertexShader(vertexShader_);
        device->SetPixelShader(pixelShader_);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        device->SetPixelShaderConstantF(0, color, 1);
        device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        device->SetIndices(ib);
        for (int step = 0; step < 4; ++step) {
            if (step == 0 || step == 2) {
                if (step == 2) { // late indices of the same buffer
                    for (uint32_t k = 0; k < 3; ++k)
                        current[3 * (kTriangles - 10) + k] = kModel + k;
                }
                void* bytes = nullptr;
                EXPECT_EQ(ib->Lock(0, 0, &bytes, 0), D3D_OK);
                std::memcpy(bytes, current.data(), current.size() * 4);
                ib->Unlock();
            }
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80405060, 1.0f, 0);
            EXPECT_EQ(device->BeginScene(), D3D_OK);
            EXPECT_EQ(
                device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kVertices, 0, kTriangles),
                D3D_OK);
            EXPECT_EQ(device->EndScene(), D3D_OK);
            images.push_back(ReadBackBuffer());
        }
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        return images;
    };
    const std::vector<std::vector<DWORD>> general = draws(false);
    const std::vector<std::vector<DWORD>> fast = draws(true);
    vb->Release();
    ib->Release();
    ASSERT_EQ(fast.size(), general.size());
    for (size_t s = 0; s < general.size(); ++s) {
        size_t drawn = 0;
        for (size_t i = 0; i < general[s].size(); ++i) {
            ASSERT_EQ(fast[s][i], general[s][i]) << "draw " << s << ", pixel " << i;
            drawn += general[s][i] != 0x80405060u;
        }
        EXPECT_GT(drawn, 1000u) << "draw " << s;
    }
    // The changed index moved a triangle.
    EXPECT_NE(general[2], general[1]);
}

} // namespace
} // namespace d3d9_test
