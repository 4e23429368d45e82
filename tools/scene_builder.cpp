// The courtyard: solids, visible faces, chart layout and tessellation.
//
// Sections:
//   1. The solids and the floor
//   2. Visible faces (box faces minus the parts other boxes touch)
//   3. Chart layout (shelf packing at the largest density that fits)
//   4. Tessellation along global grid lines
#include "tools/scene_builder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace scene_gen {
namespace {

// ---------------------------------------------------------------------------
// 1. The solids and the floor
// ---------------------------------------------------------------------------
//
// A 6 by 6.3 floor at y = 0, walls 0.3 thick and 1.6 high on the left, the
// right and the back, a doorway 1.2 wide in the back wall, the front open;
// two pillars and two blocks of different heights stand on the floor. The
// scene is centred on the origin so that the lit view's camera sees it whole.

constexpr double kInner = 3.0;    // half width of the courtyard
constexpr double kWall = 0.3;     // wall thickness
constexpr double kHeight = 1.6;   // wall height
constexpr double kDoorHalf = 0.6; // half width of the doorway
constexpr double kFront = -3.3;   // the open front edge of the floor

struct Solid {
    Box box;
    Surface sides, top;
};

std::vector<Solid> Solids() {
    const double outer = kInner + kWall;
    std::vector<Solid> s;
    // Side walls run the whole depth, corners included.
    s.push_back(
        {{{-outer, 0, kFront}, {-kInner, kHeight, outer}}, Surface::Brick, Surface::Coping});
    s.push_back({{{kInner, 0, kFront}, {outer, kHeight, outer}}, Surface::Brick, Surface::Coping});
    // The back wall in two parts between the side walls, the doorway between.
    s.push_back(
        {{{-kInner, 0, kInner}, {-kDoorHalf, kHeight, outer}}, Surface::Brick, Surface::Coping});
    s.push_back(
        {{{kDoorHalf, 0, kInner}, {kInner, kHeight, outer}}, Surface::Brick, Surface::Coping});
    // Two pillars near the back, two blocks near the front.
    s.push_back({{{-1.7, 0, 1.1}, {-1.3, 1.3, 1.5}}, Surface::Stone, Surface::Stone});
    s.push_back({{{1.3, 0, 1.1}, {1.7, 1.3, 1.5}}, Surface::Stone, Surface::Stone});
    s.push_back({{{0.6, 0, -1.6}, {1.8, 0.6, -0.8}}, Surface::Stone, Surface::Stone});
    s.push_back({{{-1.4, 0, -2.2}, {-0.6, 0.9, -1.4}}, Surface::Stone, Surface::Stone});
    return s;
}

// The floor: the courtyard between the walls up to the open front, and the
// strip of floor in the doorway. The floor under the pillars and blocks is
// kept (one chart for the whole courtyard); it is hidden but harmless.
std::vector<Face> FloorFaces() {
    Face court;
    court.axis = 1;
    court.sign = 1;
    court.plane = 0;
    court.lo = {-kInner, 0, kFront};
    court.hi = {kInner, 0, kInner};
    court.surface = Surface::Floor;
    Face door = court;
    door.lo = {-kDoorHalf, 0, kInner};
    door.hi = {kDoorHalf, 0, kInner + kWall};
    return {court, door};
}

// ---------------------------------------------------------------------------
// 2. Visible faces
// ---------------------------------------------------------------------------

// The two in-plane axes of a face, in cyclic order after its normal axis, so
// that e[a] x e[b] = e[axis].
int AxisA(int axis) {
    return (axis + 1) % 3;
}
int AxisB(int axis) {
    return (axis + 2) % 3;
}

bool Empty(const Face& f) {
    return f.hi[AxisA(f.axis)] <= f.lo[AxisA(f.axis)] || f.hi[AxisB(f.axis)] <= f.lo[AxisB(f.axis)];
}

// Removes from each face in `faces` the rectangle [cutLo, cutHi] (in-plane
// coordinates), splitting the remainder into up to four rectangles.
std::vector<Face> Subtract(const std::vector<Face>& faces, const Vec3& cutLo, const Vec3& cutHi) {
    std::vector<Face> out;
    for (const Face& f : faces) {
        const int a = AxisA(f.axis), b = AxisB(f.axis);
        const double ca0 = std::max(f.lo[a], cutLo[a]), ca1 = std::min(f.hi[a], cutHi[a]);
        const double cb0 = std::max(f.lo[b], cutLo[b]), cb1 = std::min(f.hi[b], cutHi[b]);
        if (ca1 <= ca0 || cb1 <= cb0) {
            out.push_back(f);
            continue;
        }
        Face pieces[4] = {f, f, f, f};
        pieces[0].hi[a] = ca0; // left of the cut, full height
        pieces[1].lo[a] = ca1; // right of the cut, full height
        pieces[2].lo[a] = ca0; // below the cut
        pieces[2].hi[a] = ca1;
        pieces[2].hi[b] = cb0;
        pieces[3].lo[a] = ca0; // above the cut
        pieces[3].hi[a] = ca1;
        pieces[3].lo[b] = cb1;
        for (const Face& p : pieces) {
            if (!Empty(p)) {
                out.push_back(p);
            }
        }
    }
    return out;
}

// The faces of one box that are not covered by a touching box. Bottoms are
// left out: every solid stands at y = 0, on the floor or over the void.
std::vector<Face> VisibleFaces(const std::vector<Solid>& solids, size_t index) {
    const Box& box = solids[index].box;
    std::vector<Face> result;
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign = -1; sign <= 1; sign += 2) {
            if (axis == 1 && sign < 0) {
                continue;
            }
            Face f;
            f.axis = axis;
            f.sign = sign;
            f.plane = sign > 0 ? box.hi[axis] : box.lo[axis];
            f.lo = box.lo;
            f.hi = box.hi;
            f.surface = axis == 1 ? solids[index].top : solids[index].sides;
            std::vector<Face> parts{f};
            for (size_t j = 0; j < solids.size(); ++j) {
                const Box& other = solids[j].box;
                const double touching = sign > 0 ? other.lo[axis] : other.hi[axis];
                if (j != index && touching == f.plane) {
                    parts = Subtract(parts, other.lo, other.hi);
                }
            }
            result.insert(result.end(), parts.begin(), parts.end());
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// 3. Chart layout
// ---------------------------------------------------------------------------

struct Size2 {
    int width, height;
};

// Chart size of face `f` at `density`: its longer side along the columns.
Chart ChartShape(const Face& f, double density) {
    const int a = AxisA(f.axis), b = AxisB(f.axis);
    const double la = f.hi[a] - f.lo[a], lb = f.hi[b] - f.lo[b];
    Chart c;
    const bool aLonger = la >= lb;
    c.uAxis = aLonger ? a : b;
    c.vAxis = aLonger ? b : a;
    c.width = std::max(1, (int)std::lround(std::max(la, lb) * density));
    c.height = std::max(1, (int)std::lround(std::min(la, lb) * density));
    return c;
}

// Skyline packing: each chart takes a cell of its size plus one texel on
// every side, so neighbouring charts keep `kChartGutter` free texels between
// them and one texel from the map's edges. Charts go in by height (then
// width, then index), each at the lowest place the skyline offers (leftmost
// on ties), turned a quarter when that places it lower. Returns false when
// they do not fit.
bool Pack(std::vector<Chart>& charts) {
    static_assert(kChartGutter == 2, "cells add half the gutter on each side");
    std::vector<size_t> order(charts.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t p, size_t q) {
        if (charts[p].height != charts[q].height) {
            return charts[p].height > charts[q].height;
        }
        return charts[p].width > charts[q].width;
    });
    std::array<int, kMapSize> sky{};
    // Lowest cell top for a cell `w` wide: {x, y}, or y = kMapSize + 1 if none.
    auto lowest = [&](int w) {
        std::pair<int, int> best{0, kMapSize + 1};
        for (int x = 0; x + w <= kMapSize; ++x) {
            const int y = *std::max_element(sky.begin() + x, sky.begin() + x + w);
            if (y < best.second) {
                best = {x, y};
            }
        }
        return best;
    };
    for (size_t i : order) {
        Chart& c = charts[i];
        const auto flat = lowest(c.width + 2), turned = lowest(c.height + 2);
        if (turned.second + c.width < flat.second + c.height) {
            std::swap(c.width, c.height);
            std::swap(c.uAxis, c.vAxis);
        }
        const auto at = lowest(c.width + 2);
        if (at.second + c.height + 2 > kMapSize) {
            return false;
        }
        c.x0 = at.first + 1;
        c.y0 = at.second + 1;
        std::fill(sky.begin() + at.first, sky.begin() + at.first + c.width + 2,
                  at.second + c.height + 2);
    }
    return true;
}

// The largest density (in steps of 1/20 texel per unit) at which every chart
// fits into the map.
void Layout(Scene& scene) {
    for (int step = 60 * 20; step > 0; --step) {
        const double density = step / 20.0;
        std::vector<Chart> charts;
        for (const Face& f : scene.faces) {
            charts.push_back(ChartShape(f, density));
        }
        if (Pack(charts)) {
            scene.charts = charts;
            scene.density = density;
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// 4. Tessellation
// ---------------------------------------------------------------------------

// Grid lines along each axis: every face boundary, refined so that no cell
// is longer than kMaxCellSize.
std::array<std::vector<double>, 3> GridLines(const std::vector<Face>& faces) {
    std::array<std::set<double>, 3> marks;
    for (const Face& f : faces) {
        marks[f.axis].insert(f.plane);
        for (int a : {AxisA(f.axis), AxisB(f.axis)}) {
            marks[a].insert(f.lo[a]);
            marks[a].insert(f.hi[a]);
        }
    }
    std::array<std::vector<double>, 3> lines;
    for (int axis = 0; axis < 3; ++axis) {
        const std::vector<double> m(marks[axis].begin(), marks[axis].end());
        for (size_t i = 0; i + 1 < m.size(); ++i) {
            const int cells = std::max(1, (int)std::ceil((m[i + 1] - m[i]) / kMaxCellSize - 1e-9));
            for (int k = 0; k < cells; ++k) {
                lines[axis].push_back(m[i] + (m[i + 1] - m[i]) * k / cells);
            }
        }
        lines[axis].push_back(m.back());
    }
    return lines;
}

std::vector<double> LinesWithin(const std::vector<double>& lines, double lo, double hi) {
    std::vector<double> out;
    for (double l : lines) {
        if (l >= lo && l <= hi) {
            out.push_back(l);
        }
    }
    out.front() = lo; // exact ends, whatever rounding the refinement did
    out.back() = hi;
    return out;
}

// Texture coordinate of in-plane coordinate `p` of a face spanning [lo, hi]
// whose chart starts at texel `start` and is `size` texels long.
double TexCoord(double p, double lo, double hi, int start, int size) {
    const double t = p == lo ? 0.0 : (p == hi ? 1.0 : (p - lo) / (hi - lo));
    return (start + t * size) / kMapSize;
}

void Tessellate(Scene& scene) {
    const auto lines = GridLines(scene.faces);
    for (size_t fi = 0; fi < scene.faces.size(); ++fi) {
        const Face& f = scene.faces[fi];
        const Chart& c = scene.charts[fi];
        const int a = AxisA(f.axis), b = AxisB(f.axis);
        const auto la = LinesWithin(lines[a], f.lo[a], f.hi[a]);
        const auto lb = LinesWithin(lines[b], f.lo[b], f.hi[b]);
        const uint32_t base = (uint32_t)scene.vertices.size();
        for (double pb : lb) {
            for (double pa : la) {
                Vertex v;
                v.position[f.axis] = f.plane;
                v.position[a] = pa;
                v.position[b] = pb;
                v.normal[f.axis] = f.sign;
                const double pu = c.uAxis == a ? pa : pb, pv = c.uAxis == a ? pb : pa;
                v.u = TexCoord(pu, f.lo[c.uAxis], f.hi[c.uAxis], c.x0, c.width);
                v.v = TexCoord(pv, f.lo[c.vAxis], f.hi[c.vAxis], c.y0, c.height);
                scene.vertices.push_back(v);
            }
        }
        const uint32_t row = (uint32_t)la.size();
        for (uint32_t j = 0; j + 1 < lb.size(); ++j) {
            for (uint32_t i = 0; i + 1 < row; ++i) {
                const uint32_t p00 = base + j * row + i, p10 = p00 + 1;
                const uint32_t p01 = p00 + row, p11 = p01 + 1;
                // (p00, p10, p11) turns from e[a] to e[b], i.e. about
                // +e[axis]: clockwise seen from the +axis side.
                if (f.sign > 0) {
                    scene.triangles.push_back({p00, p10, p11});
                    scene.triangles.push_back({p00, p11, p01});
                } else {
                    scene.triangles.push_back({p00, p11, p10});
                    scene.triangles.push_back({p00, p01, p11});
                }
                scene.triangleFace.push_back((uint32_t)fi);
                scene.triangleFace.push_back((uint32_t)fi);
            }
        }
    }
}

} // namespace

int MaterialOf(Surface surface) {
    return surface == Surface::Floor ? 0 : 1;
}

const char* TextureFileOf(int material) {
    return material == 0 ? "floor.png" : "wall.png";
}

Scene BuildCourtyard() {
    Scene scene;
    const std::vector<Solid> solids = Solids();
    for (const Solid& s : solids) {
        scene.solids.push_back(s.box);
    }
    scene.faces = FloorFaces();
    for (size_t i = 0; i < solids.size(); ++i) {
        const auto faces = VisibleFaces(solids, i);
        scene.faces.insert(scene.faces.end(), faces.begin(), faces.end());
    }
    Layout(scene);
    Tessellate(scene);
    return scene;
}

Vec3 PositionAt(const Scene& scene, size_t f, double u, double v) {
    const Face& face = scene.faces[f];
    const Chart& c = scene.charts[f];
    const double tu = (u * kMapSize - c.x0) / c.width, tv = (v * kMapSize - c.y0) / c.height;
    Vec3 p;
    p[face.axis] = face.plane;
    p[c.uAxis] = face.lo[c.uAxis] + tu * (face.hi[c.uAxis] - face.lo[c.uAxis]);
    p[c.vAxis] = face.lo[c.vAxis] + tv * (face.hi[c.vAxis] - face.lo[c.vAxis]);
    return p;
}

} // namespace scene_gen
