// Rules of the courtyard's texture layout and tessellation that the baker
// depends on: charts on texel boundaries with gutters, each texel covered by
// one face, unit normals out of the solids, clockwise fronts, no T-junctions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tools/scene_builder.h"

using namespace scene_gen;

namespace {

class CourtyardTest : public ::testing::Test {
protected:
    // The scene is built once for the whole suite and shared through the static pointer, so the
    // tests must only read it.
    static void SetUpTestSuite() { scene = new Scene(BuildCourtyard()); }
    static void TearDownTestSuite() { delete scene; }
    static Scene* scene;
};
Scene* CourtyardTest::scene = nullptr;

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Strict comparisons: a point on the surface of a box does not count as inside.
bool Inside(const Box& b, const Vec3& p) {
    return p.x > b.lo.x && p.x < b.hi.x && p.y > b.lo.y && p.y < b.hi.y && p.z > b.lo.z &&
           p.z < b.hi.z;
}

// Signed area test of texel centre (px, py) against a triangle in texel
// units: +1 strictly inside, 0 on an edge, -1 outside.
int Classify(const double (&t)[3][2], double px, double py) {
    // Takes the sign of a cross product for each edge. Mixed signs mean outside; three equal signs
    // mean inside, whichever way the triangle turns. For (0,0), (4,0), (0,4) the point (1,1) gives
    // 4, 8, 4 and returns 1, while (2,2) gives 0 on the slanted edge and returns 0.
    int pos = 0, neg = 0;
    for (int i = 0; i < 3; ++i) {
        const double* a = t[i];
        const double* b = t[(i + 1) % 3];
        const double e = (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
        pos += e > 1e-9;
        neg += e < -1e-9;
    }
    if (pos > 0 && neg > 0) {
        return -1;
    }
    return pos == 3 || neg == 3 ? 1 : 0;
}

} // namespace

TEST_F(CourtyardTest, ChartsLieInsideTheMapWithGuttersBetweenThem) {
    // Charts and faces are matched by index, so the tests below depend on equal counts.
    ASSERT_EQ(scene->charts.size(), scene->faces.size());
    const auto& c = scene->charts;
    for (size_t i = 0; i < c.size(); ++i) {
        // Keeps one free texel along each side of the map. x0 + width is the first column after
        // the chart.
        EXPECT_GE(c[i].x0, 1);
        EXPECT_GE(c[i].y0, 1);
        EXPECT_LE(c[i].x0 + c[i].width, kMapSize - 1);
        EXPECT_LE(c[i].y0 + c[i].height, kMapSize - 1);
        for (size_t j = i + 1; j < c.size(); ++j) {
            // Grown by one texel on each side, two charts stay apart.
            const bool apartX =
                c[i].x0 + c[i].width + 1 <= c[j].x0 - 1 || c[j].x0 + c[j].width + 1 <= c[i].x0 - 1;
            // Being apart along one axis is enough. The gap must be at least two texels: a chart
            // ending at column 15 allows the next to start at 17, since 15 + 1 <= 17 - 1.
            const bool apartY = c[i].y0 + c[i].height + 1 <= c[j].y0 - 1 ||
                                c[j].y0 + c[j].height + 1 <= c[i].y0 - 1;
            EXPECT_TRUE(apartX || apartY) << "charts " << i << " and " << j;
        }
    }
}

TEST_F(CourtyardTest, EveryChartTexelIsCoveredByItsOwnFaceOnly) {
    // owner[texel]: face whose triangles contain the texel centre strictly,
    // or -2 when two different faces do.
    std::vector<int> strict(kMapSize * kMapSize, -1);
    // Also set when a centre lies exactly on an edge, such as the diagonal between two triangles
    // of one face, where the strict map stays empty.
    std::vector<bool> touched(kMapSize * kMapSize, false);
    for (size_t t = 0; t < scene->triangles.size(); ++t) {
        double uv[3][2];
        for (int k = 0; k < 3; ++k) {
            const Vertex& v = scene->vertices[scene->triangles[t][k]];
            uv[k][0] = v.u * kMapSize;
            uv[k][1] = v.v * kMapSize;
        }
        const int face = (int)scene->triangleFace[t];
        // Only texels around the triangle are tested. The box is one texel larger than needed
        // against rounding, and the loops clip it to the map.
        const int x0 = (int)std::floor(std::min({uv[0][0], uv[1][0], uv[2][0]})) - 1;
        const int x1 = (int)std::ceil(std::max({uv[0][0], uv[1][0], uv[2][0]})) + 1;
        const int y0 = (int)std::floor(std::min({uv[0][1], uv[1][1], uv[2][1]})) - 1;
        const int y1 = (int)std::ceil(std::max({uv[0][1], uv[1][1], uv[2][1]})) + 1;
        for (int y = std::max(y0, 0); y < std::min(y1, kMapSize); ++y) {
            for (int x = std::max(x0, 0); x < std::min(x1, kMapSize); ++x) {
                const int where = Classify(uv, x + 0.5, y + 0.5);
                if (where < 0) {
                    continue;
                }
                touched[y * kMapSize + x] = true;
                int& o = strict[y * kMapSize + x];
                if (where > 0) {
                    // The first face claims the texel and further triangles of the same face keep
                    // it. Once it is -2 neither condition holds again, so the mark stays.
                    o = (o == -1 || o == face) ? face : -2;
                }
            }
        }
    }
    // The expected owner of each texel, filled from the chart rectangles alone, to compare with
    // what the triangles cover.
    std::vector<int> chartOf(kMapSize * kMapSize, -1);
    for (size_t f = 0; f < scene->charts.size(); ++f) {
        const Chart& c = scene->charts[f];
        for (int y = c.y0; y < c.y0 + c.height; ++y) {
            for (int x = c.x0; x < c.x0 + c.width; ++x) {
                chartOf[y * kMapSize + x] = (int)f;
            }
        }
    }
    int misplaced = 0, uncovered = 0, shared = 0;
    for (int i = 0; i < kMapSize * kMapSize; ++i) {
        shared += strict[i] == -2;
        // In the gutters even a touched centre is an error. Inside a chart a touched centre is
        // enough to count as covered, but a strict owner must be the chart's own face.
        if (chartOf[i] < 0) {
            misplaced += touched[i];
        } else {
            uncovered += !touched[i];
            misplaced += strict[i] >= 0 && strict[i] != chartOf[i];
        }
    }
    EXPECT_EQ(misplaced, 0);
    EXPECT_EQ(uncovered, 0);
    EXPECT_EQ(shared, 0);
}

TEST_F(CourtyardTest, FaceBordersMapToTexelBoundariesExactlyInSinglePrecision) {
    for (size_t i = 0; i < scene->vertices.size(); ++i) {
        const Vertex& v = scene->vertices[i];
        // Find the face of the vertex through any triangle that uses it.
        for (size_t t = 0; t < scene->triangles.size(); ++t) {
            const auto& tri = scene->triangles[t];
            if (tri[0] != i && tri[1] != i && tri[2] != i) {
                continue;
            }
            const Face& f = scene->faces[scene->triangleFace[t]];
            const Chart& c = scene->charts[scene->triangleFace[t]];
            // The coordinates are narrowed to float before scaling, so that an error lost in
            // double precision but visible in single precision shows up.
            const float u = (float)v.u * kMapSize, w = (float)v.v * kMapSize;
            EXPECT_GE(u, c.x0);
            EXPECT_LE(u, c.x0 + c.width);
            EXPECT_GE(w, c.y0);
            EXPECT_LE(w, c.y0 + c.height);
            const double pu = v.position[c.uAxis], pv = v.position[c.vAxis];
            // Exact comparison picks the vertices on the face's border. Only those must land on
            // whole texels; inner ones just have to stay within the chart.
            if (pu == f.lo[c.uAxis] || pu == f.hi[c.uAxis]) {
                EXPECT_EQ(u, std::round(u)) << "vertex " << i;
            }
            if (pv == f.lo[c.vAxis] || pv == f.hi[c.vAxis]) {
                EXPECT_EQ(w, std::round(w)) << "vertex " << i;
            }
            // The first triangle that uses the vertex decides its face, so the remaining ones are
            // not searched.
            break;
        }
    }
}

TEST_F(CourtyardTest, NormalsAreUnitAxesPointingOutOfTheSolids) {
    for (size_t f = 0; f < scene->faces.size(); ++f) {
        const Face& face = scene->faces[f];
        Vec3 centre, n;
        // The two axes that span the face: for axis 1 they are 2 and 0.
        const int a = (face.axis + 1) % 3, b = (face.axis + 2) % 3;
        centre[face.axis] = face.plane;
        centre[a] = (face.lo[a] + face.hi[a]) / 2;
        centre[b] = (face.lo[b] + face.hi[b]) / 2;
        n[face.axis] = face.sign;
        // Two probes, 0.01 in front of the face's centre and 0.01 behind it, tell the open side
        // from the solid one.
        const Vec3 out{centre.x + 0.01 * n.x, centre.y + 0.01 * n.y, centre.z + 0.01 * n.z};
        const Vec3 in{centre.x - 0.01 * n.x, centre.y - 0.01 * n.y, centre.z - 0.01 * n.z};
        // Everything below y = 0 counts as solid ground, though no box describes it. A ground face
        // pointing up has its probes at y = 0.01 and y = -0.01 and passes both checks unless a box
        // covers the upper one.
        bool outFree = out.y > 0, inSolid = in.y < 0;
        for (const Box& box : scene->solids) {
            outFree = outFree && !Inside(box, out);
            inSolid = inSolid || Inside(box, in);
        }
        EXPECT_TRUE(outFree) << "face " << f << " faces into a solid";
        EXPECT_TRUE(inSolid) << "face " << f << " has open space behind it";
    }
    for (const Vertex& v : scene->vertices) {
        EXPECT_DOUBLE_EQ(Dot(v.normal, v.normal), 1.0);
    }
}

TEST_F(CourtyardTest, TrianglesAreClockwiseFromTheirFrontAndShort) {
    // The longest edge allowed is the diagonal of a square cell of the largest size, plus a little
    // room for rounding.
    const double longest = kMaxCellSize * std::sqrt(2.0) + 1e-9;
    for (const auto& t : scene->triangles) {
        const Vertex& a = scene->vertices[t[0]];
        const Vec3 e1 = Sub(scene->vertices[t[1]].position, a.position);
        const Vec3 e2 = Sub(scene->vertices[t[2]].position, a.position);
        // cross(b - a, c - a) towards the viewer is clockwise on screen in a
        // left-handed view, which counter-clockwise culling keeps.
        EXPECT_GT(Dot(Cross(e1, e2), a.normal), 1e-6);
        for (int k = 0; k < 3; ++k) {
            const Vec3 e =
                Sub(scene->vertices[t[(k + 1) % 3]].position, scene->vertices[t[k]].position);
            EXPECT_LE(std::sqrt(Dot(e, e)), longest);
        }
    }
}

TEST_F(CourtyardTest, NoVertexLiesInsideAnotherTrianglesEdge) {
    // A vertex in the middle of another triangle's edge (a T-junction) can
    // open one-pixel cracks between faces in the lit view.
    int junctions = 0;
    for (const auto& t : scene->triangles) {
        for (int k = 0; k < 3; ++k) {
            const Vec3& p = scene->vertices[t[k]].position;
            const Vec3& q = scene->vertices[t[(k + 1) % 3]].position;
            const Vec3 e = Sub(q, p);
            const double len2 = Dot(e, e);
            for (const Vertex& v : scene->vertices) {
                const Vec3 d = Sub(v.position, p);
                const double s = Dot(d, e) / len2;
                // s is the position along the edge, 0 at p and 1 at q. The limits leave out the
                // edge's own ends and other vertices placed at the same points.
                if (s <= 1e-6 || s >= 1 - 1e-6) {
                    continue;
                }
                const Vec3 off = Cross(d, e);
                // The squared length of the cross product is the squared distance from the edge's
                // line times len2, so this counts vertices less than 1e-6 from the line, whatever
                // the edge's length.
                junctions += Dot(off, off) < 1e-12 * len2;
            }
        }
    }
    EXPECT_EQ(junctions, 0);
}
