// Generated test scenes: planar faces, boxes and spheres laid out over one
// texture map and written as a text X file, in the manner of the analytic
// floor-and-wall scene of the baker's tests.
//
// Every surface gets its own chart: a planar face the rectangle around it in
// its plane (its UVs are that plane's coordinates, so a chart's texel centres
// map affinely to the face), a sphere its longitude-latitude rectangle.
// Charts lie on texel boundaries with gutters of 2 texels (chart_packing.h).
// Faces carry flat normals (separate vertices per face), spheres smooth ones.
// Triangles are written with the front face clockwise, as the format wants.
//
// Besides the file, Build() works out the capture the baker would make of
// it: the surface point and normal at every texel centre inside a chart.
#pragma once

#include "app/bake/map_images.h"
#include "tests/reference/chart_packing.h"

#include <string>
#include <vector>

namespace scenes {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(double s, Vec3 a) {
    return {s * a.x, s * a.y, s * a.z};
}
double Dot(Vec3 a, Vec3 b);
Vec3 Cross(Vec3 a, Vec3 b);
Vec3 Normalize(Vec3 a);

constexpr int kMapSize = 256;
constexpr int kGutter = 2;

// A planar surface as added: its corners in order and its front normal.
struct Face {
    std::vector<Vec3> corners;
    Vec3 normal;
};

struct BuiltScene {
    std::string xText;
    std::vector<Chart> charts; // one per surface, in the order they were added
    RgbImageF position;        // the capture: surface points at texel centres,
    RgbImageF normal;          // unit normals there, (0, 0, 0) outside the charts
    std::vector<int> owner;    // per texel the surface captured there, or -1
    // Every surface's face, by surface index; a sphere's has no corners.
    std::vector<Face> faces;
};

class SceneBuilder {
public:
    // A planar convex polygon of 3 or 4 corners, in order around its boundary,
    // whose front is on the side `normal` points to (its normal is the
    // plane's). A quad is split into a grid of `cells1` x
    // `cells2` cells (along its first and its second edge); a triangle is
    // written whole. Returns the surface's index.
    int AddPolygon(const std::vector<Vec3>& corners, Vec3 normal, int cells1 = 1, int cells2 = 1);
    // A quad split into cells no longer than `cellSize` along either edge.
    int AddQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 normal, double cellSize);
    // The same polygon with its front on both sides (two faces back to back).
    void AddTwoSided(const std::vector<Vec3>& corners, Vec3 normal);
    // An axis-aligned box with outward faces; without its bottom face when
    // it stands on something.
    void AddBox(Vec3 lo, Vec3 hi, bool bottom, double cellSize);
    int AddSphere(Vec3 centre, double radius, int slices, int stacks);

    // Lays out the charts and writes the file. False with a message when the
    // charts do not fit on the map.
    bool Build(BuiltScene* out, std::string* error) const;

private:
    struct Surface {
        bool sphere = false;
        std::vector<Vec3> corners; // a polygon's
        Vec3 normal;
        int cells1 = 1, cells2 = 1;
        Vec3 origin, axis1, axis2; // the plane's frame: corner of the chart's rectangle
        double extent1 = 0, extent2 = 0;
        Vec3 centre; // a sphere's
        double radius = 0;
        int slices = 0, stacks = 0;
    };
    std::vector<Surface> surfaces;
};

} // namespace scenes
