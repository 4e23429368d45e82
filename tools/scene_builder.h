// The courtyard scene that the generator writes to media/map.x: its solids,
// its visible faces, their texture layout and their tessellation.
//
// Layout rules (what the baker relies on):
// - Every visible face is an axis-aligned rectangle and gets one rectangular
//   chart of its own; a face's position is an affine function of its texture
//   coordinates, so every texel of a chart holds a point of that one face.
// - Chart borders lie on texel boundaries of the 256 by 256 map (multiples of
//   1/256), so a texel is either wholly inside one chart or wholly outside
//   every chart; nothing straddles a border.
// - Between two charts there are at least two texels that no chart covers
//   (one texel between a chart and the map's edge). A 2 by 2 bilinear
//   footprint that touches a chart's texels therefore never touches another
//   chart's texels, which lets the display passes restrict filtering to one
//   chart.
// - Charts never overlap; all charts share one texel density (texels per
//   unit length, rounded to whole texels per chart side).
// - Faces are cut along global grid lines: every coordinate at which a face
//   starts or ends, refined so that no cell is longer than `kMaxCellSize`.
//   Faces that meet along an edge therefore have the same vertices along it
//   (no T-junctions), and edges stay short against the distances at which
//   nearby texels see them.
// - Triangles are wound clockwise as seen from the side their normal points
//   to (the front side under counter-clockwise culling), and every normal is
//   an axis direction pointing out of the solid into the open courtyard.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace scene_gen {

constexpr int kMapSize = 256;        // texels along each side of the baked map
constexpr int kChartGutter = 2;      // free texels between two charts
constexpr double kMaxCellSize = 0.3; // longest grid cell edge, scene units

struct Vec3 {
    double x = 0, y = 0, z = 0;
    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
};

// An axis-aligned box [lo, hi] of solid material standing in the scene.
struct Box {
    Vec3 lo, hi;
};

// What a face looks like; selects the material and the texture pattern.
enum class Surface { Floor, Brick, Coping, Stone };

// An axis-aligned rectangle facing along +/- `axis`: it lies in the plane
// coordinate[axis] == `plane` and spans [lo, hi] on the two other axes
// (lo[axis] and hi[axis] are ignored).
struct Face {
    int axis = 1; // 0 = x, 1 = y, 2 = z
    int sign = 1; // normal = sign * unit vector of `axis`
    double plane = 0;
    Vec3 lo, hi;
    Surface surface = Surface::Floor;
};

// The chart of one face: texel rectangle [x0, x0 + width) by [y0, y0 + height)
// of the map. `uAxis` is the scene axis that runs along the chart's columns;
// the other in-plane axis runs along its rows.
struct Chart {
    int x0 = 0, y0 = 0, width = 0, height = 0;
    int uAxis = 0, vAxis = 2;
};

struct Vertex {
    Vec3 position;
    Vec3 normal;
    double u = 0, v = 0;
};

struct Scene {
    std::vector<Box> solids;
    std::vector<Face> faces;
    std::vector<Chart> charts; // one per face
    double density = 0;        // texels per scene unit
    std::vector<Vertex> vertices;
    std::vector<std::array<uint32_t, 3>> triangles;
    std::vector<uint32_t> triangleFace; // face index of each triangle
};

// Material index of a surface kind: 0 = floor texture, 1 = wall texture.
int MaterialOf(Surface surface);
const char* TextureFileOf(int material);
constexpr int kMaterialCount = 2;

// Builds the whole courtyard: solids, faces, layout and tessellation.
Scene BuildCourtyard();

// The scene position that texture coordinates (u, v) of face `f` map to.
Vec3 PositionAt(const Scene& scene, size_t f, double u, double v);

} // namespace scene_gen
