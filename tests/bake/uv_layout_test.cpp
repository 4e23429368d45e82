// The texture layout's check: texels claimed once, twice, not at all, and
// triangles that leave the unit square.
#include "app/bake/uv_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

constexpr int kSize = 16;

// A quad of two triangles over texels [c0, c1) x [r0, r1), on texel edges.
void AddQuad(std::vector<UvPoint>* uvs, std::vector<uint32_t>* indices, float c0, float r0,
             float c1, float r1) {
    const uint32_t base = (uint32_t)uvs->size();
    uvs->push_back({c0 / kSize, r0 / kSize});
    uvs->push_back({c1 / kSize, r0 / kSize});
    uvs->push_back({c1 / kSize, r1 / kSize});
    uvs->push_back({c0 / kSize, r1 / kSize});
    indices->insert(indices->end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

TEST(UvLayout, CountsTexelsClaimedOnceAndTwice) {
    struct Case {
        const char* what;
        std::vector<std::array<float, 4>> quads;
        int claimed;
        int twice;
    };
    const Case cases[] = {
        {"one chart", {{0, 0, 4, 4}}, 16, 0},
        {"two charts side by side", {{0, 0, 4, 4}, {4, 0, 8, 4}}, 32, 0},
        {"two charts overlapping by a column", {{0, 0, 4, 4}, {3, 0, 7, 4}}, 28, 4},
        {"the same chart twice (mirrored layout)", {{2, 2, 6, 6}, {2, 2, 6, 6}}, 16, 16},
        {"a chart thinner than a texel between centres", {{1.6f, 0, 1.9f, 4}}, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<UvPoint> uvs;
        std::vector<uint32_t> indices;
        for (const auto& q : c.quads) {
            AddQuad(&uvs, &indices, q[0], q[1], q[2], q[3]);
        }
        const UvLayout layout = AnalyseUvLayout(uvs, indices, kSize);
        EXPECT_EQ(layout.claimedTexels, c.claimed) << c.what;
        EXPECT_EQ(layout.claimedTwice, c.twice) << c.what;
        EXPECT_EQ(layout.trianglesOutside, 0u) << c.what;
    }
}

// Edges through texel centres: the diagonal of every quad here runs through
// centres, and each of those is claimed by one of its two triangles only.
TEST(UvLayout, ACentreOnASharedEdgeIsClaimedOnce) {
    std::vector<UvPoint> uvs;
    std::vector<uint32_t> indices;
    AddQuad(&uvs, &indices, 0.5f, 0.5f, 8.5f, 8.5f);
    const UvLayout layout = AnalyseUvLayout(uvs, indices, kSize);
    EXPECT_EQ(layout.claimedTwice, 0);
    // Centres (c + 0.5) for c = 0..7 lie inside or on the quad's top and
    // left edges, which belong to it; its bottom and right ones do not.
    EXPECT_EQ(layout.claimedTexels, 64);
    EXPECT_EQ(layout.claims[0], 1);
    EXPECT_EQ(layout.claims[8], 0);
    EXPECT_EQ(layout.claims[8 * kSize], 0);
}

TEST(UvLayout, TrianglesOutsideTheSquareAreCountedAndClipped) {
    std::vector<UvPoint> uvs;
    std::vector<uint32_t> indices;
    AddQuad(&uvs, &indices, -2, -2, 2, 2);   // half of it outside
    AddQuad(&uvs, &indices, 20, 20, 30, 30); // all of it outside
    AddQuad(&uvs, &indices, 4, 4, 6, 6);     // inside
    uvs.push_back({NAN, 0.0f});              // not a number
    uvs.push_back({1e30f, 0.0f});            // far out
    uvs.push_back({0.0f, -1e30f});
    // One with a corner not a number, a huge one lying above the map, and
    // one with an index past the end.
    indices.insert(indices.end(), {12, 13, 14, 13, 14, 0, 0, 1, 99});
    const UvLayout layout = AnalyseUvLayout(uvs, indices, kSize);
    EXPECT_EQ(layout.trianglesOutside, 7u);
    // The clipped quad's four texels inside and the inner quad's four.
    EXPECT_EQ(layout.claims[0], 1);
    EXPECT_EQ(layout.claims[1 * kSize + 1], 1);
    EXPECT_EQ(layout.claims[2 * kSize + 2], 0);
    EXPECT_EQ(layout.claims[4 * kSize + 5], 1);
    EXPECT_EQ(layout.claimedTexels, 8);
    EXPECT_EQ(layout.claimedTwice, 0);
}

TEST(UvLayout, ALayoutWithoutAreaClaimsNothing) {
    const std::vector<UvPoint> uvs = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.1f, 0.1f}};
    const UvLayout layout = AnalyseUvLayout(uvs, {0, 1, 2, 0, 3, 0}, kSize);
    EXPECT_EQ(layout.claimedTexels, 0);
    EXPECT_EQ(layout.trianglesOutside, 0u);
}

// Many triangles over the whole square: a claim count per texel that does
// not wrap, and the work done per row, not per texel.
TEST(UvLayout, ManyFullSquareTrianglesSaturate) {
    std::vector<UvPoint> uvs = {{0, 0}, {1, 0}, {0, 1}};
    std::vector<uint32_t> indices;
    for (int i = 0; i < 70000; i++) {
        indices.insert(indices.end(), {0, 1, 2});
    }
    const UvLayout layout = AnalyseUvLayout(uvs, indices, 256);
    EXPECT_EQ(layout.claims[0], 65535);
    EXPECT_EQ(layout.claimedTwice, layout.claimedTexels);
    // Centres strictly below the diagonal: the diagonal is a right edge.
    EXPECT_EQ(layout.claimedTexels, 255 * 256 / 2);
}

} // namespace
