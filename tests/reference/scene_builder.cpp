// Generated test scenes (see scene_builder.h).
#include "tests/reference/scene_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace scenes {

double Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The vector must not have zero length; that would give NaN components.
Vec3 Normalize(Vec3 a) {
    return (1.0 / std::sqrt(Dot(a, a))) * a;
}

namespace {

double Length(Vec3 a) {
    return std::sqrt(Dot(a, a));
}

struct Vertex {
    Vec3 position, normal;
    double u, v;
};

// Vertices and triangles as they go into the file.
struct MeshText {
    std::vector<Vertex> vertices;
    // Three indices into `vertices` per triangle, so the size stays a multiple of 3.
    std::vector<int> triangles;

    // Turns the triangle so that its front, clockwise in the file's
    // left-handed frame, faces `front`.
    void Triangle(int a, int b, int c, Vec3 front) {
        const Vec3 pa = vertices[a].position;
        const Vec3 winding = Cross(vertices[b].position - pa, vertices[c].position - pa);
        // On a sphere's pole row all vertices share one point, so two corners of such a triangle
        // coincide and the cross product is 0. The capture in Build skips the same triangles, and
        // the two must stay in step.
        if (Length(winding) == 0.0) {
            return; // a sliver at a sphere's pole
        }
        // Swapping two corners reverses the winding and leaves the covered area alone, so callers
        // may pass the corners in either order.
        if (Dot(winding, front) > 0.0) {
            std::swap(b, c);
        }
        triangles.insert(triangles.end(), {a, b, c});
    }
};

// Writes the count, then the items with a comma between them and a semicolon after the last: two
// items "0" give "2;", "0,", "0;" on three lines. Items that end in their own semicolon therefore
// close the list with two.
void AppendList(std::string* out, size_t count, const std::function<std::string(size_t)>& item) {
    *out += std::to_string(count) + ";\n";
    for (size_t i = 0; i < count; i++) {
        *out += item(i) + (i + 1 < count ? ",\n" : ";\n");
    }
}

// Formats with two conversions leave `c` unused, which printf allows. Each conversion must take a
// double, and text beyond 95 characters is cut off.
std::string Format(const char* format, double a, double b, double c = 0.0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

std::string WriteXText(const MeshText& mesh) {
    const auto& v = mesh.vertices;
    const auto& t = mesh.triangles;
    const size_t faces = t.size() / 3;
    auto face = [&](size_t i) {
        return "3;" + std::to_string(t[i * 3]) + "," + std::to_string(t[i * 3 + 1]) + "," +
               std::to_string(t[i * 3 + 2]) + ";";
    };
    std::string out = "xof 0303txt 0032\nMesh Scene {\n";
    AppendList(&out, v.size(), [&](size_t i) {
        return Format("%.7f;%.7f;%.7f;", v[i].position.x, v[i].position.y, v[i].position.z);
    });
    AppendList(&out, faces, face);
    out += "MeshNormals {\n";
    AppendList(&out, v.size(), [&](size_t i) {
        return Format("%.7f;%.7f;%.7f;", v[i].normal.x, v[i].normal.y, v[i].normal.z);
    });
    // Each vertex has its own normal at the same index, so the normals reuse the face list of the
    // positions.
    AppendList(&out, faces, face);
    out += "}\nMeshTextureCoords {\n";
    AppendList(&out, v.size(), [&](size_t i) { return Format("%.9f;%.9f;", v[i].u, v[i].v); });
    out += "}\nMeshMaterialList {\n1;\n";
    // The one material has index 0, and the list needs an entry for each face.
    AppendList(&out, faces, [](size_t) { return std::string("0"); });
    // The three closing braces end the material, the material list and the mesh opened at the top.
    out += "Material {\n0.8;0.8;0.8;1.0;;\n0.0;\n0.0;0.0;0.0;;\n0.0;0.0;0.0;;\n}\n}\n}\n";
    return out;
}

// Whether the point (a, b) of a polygon's plane frame lies inside it.
bool InsideConvex(const std::vector<double>& a, const std::vector<double>& b, double pa,
                  double pb) {
    int sign = 0;
    for (size_t i = 0; i < a.size(); i++) {
        const size_t j = (i + 1) % a.size();
        // The sign tells on which side of edge i the point lies. Inside a convex polygon it is the
        // same for all edges, whichever way the corners run. In the unit square, (0.5, 0.5) gives
        // 0.5 four times, while (2, 0.5) gives 0.5 and then -1 and is rejected.
        const double side = (a[j] - a[i]) * (pb - b[i]) - (b[j] - b[i]) * (pa - a[i]);
        // A point on an edge's line counts for neither side, so the boundary belongs to the
        // polygon.
        const int s = side > 0.0 ? 1 : side < 0.0 ? -1 : 0;
        if (s != 0 && sign != 0 && s != sign) {
            return false;
        }
        sign = s != 0 ? s : sign;
    }
    return true;
}

} // namespace

int SceneBuilder::AddPolygon(const std::vector<Vec3>& corners, Vec3 normal, int cells1,
                             int cells2) {
    Surface s;
    // The corners must be three or four, in order around a flat convex outline, and the first
    // three must not lie on one line, or the normal is undefined.
    s.corners = corners;
    // The plane's own normal, turned to the side `normal` names.
    s.normal = Normalize(Cross(corners[1] - corners[0], corners[2] - corners[0]));
    if (Dot(s.normal, normal) < 0.0) {
        s.normal = -1.0 * s.normal;
    }
    // Build divides quads into cells but writes a triangle whole, so its counts are forced to 1.
    s.cells1 = corners.size() == 4 ? std::max(1, cells1) : 1;
    s.cells2 = corners.size() == 4 ? std::max(1, cells2) : 1;
    // The plane frame: axis1 runs along the first edge and axis2 at right angles to it. Both have
    // unit length, so coordinates in it are true distances.
    s.axis1 = Normalize(corners[1] - corners[0]);
    s.axis2 = Cross(s.normal, s.axis1);
    // The bounding rectangle in that frame becomes the chart. Corners at 0, 2 and -1 along axis1
    // give lo1 = -1 and extent1 = 3.
    double lo1 = 1e300, hi1 = -1e300, lo2 = 1e300, hi2 = -1e300;
    for (Vec3 c : corners) {
        lo1 = std::min(lo1, Dot(c - corners[0], s.axis1));
        hi1 = std::max(hi1, Dot(c - corners[0], s.axis1));
        lo2 = std::min(lo2, Dot(c - corners[0], s.axis2));
        hi2 = std::max(hi2, Dot(c - corners[0], s.axis2));
    }
    // The rectangle's low corner, which need not be a corner of the polygon. Measured from here,
    // plane coordinates run from 0 to the extents.
    s.origin = corners[0] + lo1 * s.axis1 + lo2 * s.axis2;
    s.extent1 = hi1 - lo1;
    s.extent2 = hi2 - lo2;
    surfaces.push_back(s);
    // The index also finds this surface's chart and face, and is the value stored in `owner`, so
    // surfaces must not be reordered or removed.
    return (int)surfaces.size() - 1;
}

int SceneBuilder::AddQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 normal, double cellSize) {
    // The longer of two opposite edges sets the count, so cells stay within cellSize on both. An
    // edge of 2.5 with cells of 1 gives 3 cells.
    const double edge1 = std::max(Length(b - a), Length(c - d));
    const double edge2 = std::max(Length(d - a), Length(c - b));
    // The small tolerance absorbs rounding in the division: a quotient of 3.0000000000000004 gives
    // 3 cells, not 4. cellSize must be above 0.
    return AddPolygon({a, b, c, d}, normal, (int)std::ceil(edge1 / cellSize - 1e-9),
                      (int)std::ceil(edge2 / cellSize - 1e-9));
}

void SceneBuilder::AddTwoSided(const std::vector<Vec3>& corners, Vec3 normal) {
    // The two sides lie in the same place but are separate surfaces, each with its own chart, and
    // take two indices.
    AddPolygon(corners, normal);
    AddPolygon(corners, -1.0 * normal);
}

void SceneBuilder::AddBox(Vec3 lo, Vec3 hi, bool bottom, double cellSize) {
    // Picks a corner by 0 for lo and 1 for hi on each axis: p(1, 0, 1) is (hi.x, lo.y, hi.z).
    auto p = [&](int x, int y, int z) {
        return Vec3{x ? hi.x : lo.x, y ? hi.y : lo.y, z ? hi.z : lo.z};
    };
    AddQuad(p(0, 1, 0), p(1, 1, 0), p(1, 1, 1), p(0, 1, 1), {0, 1, 0}, cellSize);
    AddQuad(p(0, 0, 0), p(1, 0, 0), p(1, 1, 0), p(0, 1, 0), {0, 0, -1}, cellSize);
    AddQuad(p(0, 0, 1), p(1, 0, 1), p(1, 1, 1), p(0, 1, 1), {0, 0, 1}, cellSize);
    AddQuad(p(0, 0, 0), p(0, 0, 1), p(0, 1, 1), p(0, 1, 0), {-1, 0, 0}, cellSize);
    AddQuad(p(1, 0, 0), p(1, 0, 1), p(1, 1, 1), p(1, 1, 0), {1, 0, 0}, cellSize);
    // A box takes five surface indices without its bottom and six with it, which shifts those of
    // surfaces added later.
    if (bottom) {
        AddQuad(p(0, 0, 0), p(1, 0, 0), p(1, 0, 1), p(0, 0, 1), {0, -1, 0}, cellSize);
    }
}

int SceneBuilder::AddSphere(Vec3 centre, double radius, int slices, int stacks) {
    Surface s;
    // A sphere leaves corners, axes and extents unset. Code that walks the surfaces has to test
    // this flag before using them.
    s.sphere = true;
    s.centre = centre;
    s.radius = radius;
    s.slices = slices;
    s.stacks = stacks;
    surfaces.push_back(s);
    return (int)surfaces.size() - 1;
}

bool SceneBuilder::Build(BuiltScene* out, std::string* error) const {
    std::vector<ChartSize> sizes;
    for (const Surface& s : surfaces) {
        // Sizes are in scene units, so charts share a scale. A sphere is unrolled to its
        // circumference by half of that: radius 1 gives about 6.28 by 3.14.
        sizes.push_back(s.sphere ? ChartSize{2.0 * M_PI * s.radius, M_PI * s.radius}
                                 : ChartSize{s.extent1, s.extent2});
    }
    // Charts are looked up by surface index below. On failure the maps, owners, faces and text in
    // `out` are left as they were.
    if (!PackCharts(sizes, kMapSize, kGutter, &out->charts)) {
        *error = "the charts do not fit on the map";
        return false;
    }
    const size_t texels = (size_t)kMapSize * kMapSize * 3;
    // Texels that no surface covers keep a zero position and normal and the owner -1.
    out->position = RgbImageF{kMapSize, kMapSize, std::vector<float>(texels, 0.0f)};
    out->normal = RgbImageF{kMapSize, kMapSize, std::vector<float>(texels, 0.0f)};
    out->owner.assign((size_t)kMapSize * kMapSize, -1);
    out->faces.clear();
    for (const Surface& s : surfaces) {
        // Spheres get an entry with no corners, so that faces keep the surface indices.
        out->faces.push_back(Face{s.sphere ? std::vector<Vec3>{} : s.corners, s.normal});
    }
    // Declared outside the loop because `capture` reads it by reference to record the owner of a
    // texel.
    size_t index = 0;
    auto capture = [&](int column, int row, Vec3 p, Vec3 n) {
        out->owner[(size_t)row * kMapSize + column] = (int)index;
        const size_t at = ((size_t)row * kMapSize + column) * 3;
        out->position.rgb[at] = (float)p.x;
        out->position.rgb[at + 1] = (float)p.y;
        out->position.rgb[at + 2] = (float)p.z;
        out->normal.rgb[at] = (float)n.x;
        out->normal.rgb[at + 1] = (float)n.y;
        out->normal.rgb[at + 2] = (float)n.z;
    };

    MeshText mesh;
    for (; index < surfaces.size(); index++) {
        const Surface& s = surfaces[index];
        const Chart& chart = out->charts[index];
        // Chart coordinates (0..1 across the chart) -> map UV.
        auto uv = [&](double a, double b, Vertex* v) {
            // 0 and 1 fall on the chart's outer borders, not on texel centres. With column 10 and
            // width 20, a = 0.5 gives 20 / kMapSize.
            v->u = (chart.column + a * chart.width) / kMapSize;
            v->v = (chart.row + b * chart.height) / kMapSize;
        };
        const int base = (int)mesh.vertices.size();
        if (s.sphere) {
            auto at = [&](double a, double b, Vec3* n) {
                // b runs from the pole at +y (0) to the one at -y (1), and a runs once around the
                // y axis.
                const double phi = 2.0 * M_PI * a, theta = M_PI * b;
                // The poles exactly, so that their slivers come out empty.
                const double sine = b == 0.0 || b == 1.0 ? 0.0 : std::sin(theta);
                const double cosine = b == 0.0 ? 1.0 : b == 1.0 ? -1.0 : std::cos(theta);
                *n = {sine * std::cos(phi), cosine, sine * std::sin(phi)};
                return s.centre + s.radius * *n;
            };
            for (int j = 0; j <= s.stacks; j++) {
                // The last column repeats the place of the first with the UV of the chart's right
                // border. Sharing vertices there would stretch the last cells back across the
                // chart.
                for (int i = 0; i <= s.slices; i++) {
                    Vertex v;
                    v.position = at((double)i / s.slices, (double)j / s.stacks, &v.normal);
                    uv((double)i / s.slices, (double)j / s.stacks, &v);
                    mesh.vertices.push_back(v);
                }
            }
            for (int j = 0; j < s.stacks; j++) {
                for (int i = 0; i < s.slices; i++) {
                    // Rows hold slices + 1 vertices. With 8 slices the first cell has a = 0, b =
                    // 1, c = 10 and d = 9 from base, and its diagonal runs from a to c.
                    const int a = base + j * (s.slices + 1) + i;
                    const int b = a + 1, c = a + s.slices + 2, d = a + s.slices + 1;
                    Vec3 n;
                    // The point is not used here; the call is for the outward direction at the
                    // cell's middle, which tells Triangle the front.
                    at((i + 0.5) / s.slices, (j + 0.5) / s.stacks, &n);
                    mesh.Triangle(a, b, c, n);
                    mesh.Triangle(a, c, d, n);
                }
            }
            // The capture interpolates over the triangles of a cell: (a, b, c)
            // below its diagonal, (a, c, d) above it.
            for (int row = chart.row; row < chart.row + chart.height; row++) {
                for (int column = chart.column; column < chart.column + chart.width; column++) {
                    // The texel centre in units of cells: offset 7 in a chart 40 wide with 8
                    // slices gives 7.5 / 40 * 8 = 1.5, halfway across cell 1.
                    const double gi = (column + 0.5 - chart.column) / chart.width * s.slices;
                    const double gj = (row + 0.5 - chart.row) / chart.height * s.stacks;
                    const int i = std::min((int)gi, s.slices - 1);
                    const int j = std::min((int)gj, s.stacks - 1);
                    const double fs = gi - i, ft = gj - j;
                    // Next to a pole only one triangle of the cell is there.
                    if ((j == 0 && fs > ft) || (j == s.stacks - 1 && ft > fs)) {
                        continue;
                    }
                    const Vertex& a = mesh.vertices[base + j * (s.slices + 1) + i];
                    const Vertex& b = mesh.vertices[base + j * (s.slices + 1) + i + 1];
                    const Vertex& c = mesh.vertices[base + (j + 1) * (s.slices + 1) + i + 1];
                    const Vertex& d = mesh.vertices[base + (j + 1) * (s.slices + 1) + i];
                    Vec3 p, n;
                    if (fs >= ft) {
                        // The weights add up to 1: fs = 0.75 and ft = 0.25 give 0.25 a + 0.5 b +
                        // 0.25 c. The point lies on the flat triangle of the mesh, not on the true
                        // sphere.
                        p = (1 - fs) * a.position + (fs - ft) * b.position + ft * c.position;
                        n = (1 - fs) * a.normal + (fs - ft) * b.normal + ft * c.normal;
                    } else {
                        p = (1 - ft) * a.position + fs * c.position + (ft - fs) * d.position;
                        n = (1 - ft) * a.normal + fs * c.normal + (ft - fs) * d.normal;
                    }
                    // A blend of unit normals is shorter than 1, so it is brought back to unit
                    // length.
                    capture(column, row, p, Normalize(n));
                }
            }
            continue;
        }

        // A planar face: its UVs are its plane coordinates over the chart.
        auto planar = [&](Vec3 p) {
            Vertex v;
            v.position = p;
            v.normal = s.normal;
            // The UV comes from the point's place in the plane and not from its grid step, so it
            // stays undistorted on quads whose opposite edges differ in length.
            uv(Dot(p - s.origin, s.axis1) / s.extent1, Dot(p - s.origin, s.axis2) / s.extent2, &v);
            return v;
        };
        if (s.corners.size() == 3) {
            for (Vec3 c : s.corners) {
                mesh.vertices.push_back(planar(c));
            }
            mesh.Triangle(base, base + 1, base + 2, s.normal);
        } else {
            const Vec3 *a = &s.corners[0], *b = &s.corners[1], *c = &s.corners[2],
                       *d = &s.corners[3];
            for (int j = 0; j <= s.cells2; j++) {
                for (int i = 0; i <= s.cells1; i++) {
                    const double f = (double)i / s.cells1, g = (double)j / s.cells2;
                    // Blends the four corners: f runs from a to b and from d to c, g from a to d
                    // and from b to c.
                    mesh.vertices.push_back(planar((1 - f) * (1 - g) * *a + f * (1 - g) * *b +
                                                   f * g * *c + (1 - f) * g * *d));
                }
            }
            for (int j = 0; j < s.cells2; j++) {
                for (int i = 0; i < s.cells1; i++) {
                    // The same row layout as on the sphere, with cells1 + 1 vertices to a row.
                    const int q = base + j * (s.cells1 + 1) + i;
                    mesh.Triangle(q, q + 1, q + s.cells1 + 2, s.normal);
                    mesh.Triangle(q, q + s.cells1 + 2, q + s.cells1 + 1, s.normal);
                }
            }
        }
        std::vector<double> ca, cb;
        for (Vec3 c : s.corners) {
            ca.push_back(Dot(c - s.origin, s.axis1));
            cb.push_back(Dot(c - s.origin, s.axis2));
        }
        for (int row = chart.row; row < chart.row + chart.height; row++) {
            for (int column = chart.column; column < chart.column + chart.width; column++) {
                // The texel centre in scene units from the origin: the first column of a chart 8
                // wide with extent 2 lies at 0.5 / 8 * 2 = 0.125.
                const double a = (column + 0.5 - chart.column) / chart.width * s.extent1;
                const double b = (row + 0.5 - chart.row) / chart.height * s.extent2;
                // A triangle, or a quad that is no rectangle, does not fill its chart. Texels
                // beyond its edges stay uncovered.
                if (InsideConvex(ca, cb, a, b)) {
                    capture(column, row, s.origin + a * s.axis1 + b * s.axis2, s.normal);
                }
            }
        }
    }
    // Written last, since the list counts at the head of the text need the vertices and triangles
    // of all surfaces.
    out->xText = WriteXText(mesh);
    return true;
}

} // namespace scenes
