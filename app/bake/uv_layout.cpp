// How a model's texture layout lands on the map (see uv_layout.h).
#include "app/bake/uv_layout.h"

#include <algorithm>
#include <cmath>

namespace {

struct Point {
    double x, y;
};

// Twice the signed area of (a, b, p); positive when p lies on the inner side
// of the edge a -> b of a triangle whose corners run with positive area.
double Edge(Point a, Point b, Point p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// Top-left fill rule, rows growing downwards: with the corners in positive
// order a top edge runs along +x at constant y, a left edge runs upwards.
bool TopLeft(Point a, Point b) {
    return (a.y == b.y && b.x > a.x) || b.y < a.y;
}

struct Triangle {
    Point p[3];

    bool Covers(Point q) const {
        for (int i = 0; i < 3; i++) {
            const Point a = p[i];
            const Point b = p[(i + 1) % 3];
            const double e = Edge(a, b, q);
            if (e < 0.0 || (e == 0.0 && !TopLeft(a, b))) {
                return false;
            }
        }
        return true;
    }

    // The first and last column whose centre in row `row` the triangle
    // covers; false when it covers none. The span is found from the edges'
    // crossings and then settled with the exact test, so rounding in the
    // division never moves a centre in or out.
    bool Span(int row, int size, int* first, int* last) const {
        const double y = row + 0.5;
        double lo = 0.0, hi = size;
        for (int i = 0; i < 3; i++) {
            const Point a = p[i];
            const Point b = p[(i + 1) % 3];
            // Edge(a, b, (x, y)) = slope * x + offset, growing inwards.
            const double slope = -(b.y - a.y);
            const double offset = (b.x - a.x) * (y - a.y) + (b.y - a.y) * a.x;
            if (slope == 0.0) {
                if (offset < 0.0 || (offset == 0.0 && !TopLeft(a, b))) {
                    return false;
                }
            } else if (slope > 0.0) {
                lo = std::max(lo, -offset / slope);
            } else {
                hi = std::min(hi, -offset / slope);
            }
        }
        if (!(lo <= hi + 2.0)) {
            return false;
        }
        int c0 = std::max(0, (int)std::floor(lo - 0.5) - 1);
        int c1 = std::min(size - 1, (int)std::ceil(hi - 0.5) + 1);
        while (c0 <= c1 && !Covers({c0 + 0.5, y})) {
            c0++;
        }
        while (c1 >= c0 && !Covers({c1 + 0.5, y})) {
            c1--;
        }
        *first = c0;
        *last = c1;
        return c0 <= c1;
    }
};

bool InsideUnitSquare(UvPoint uv) {
    return uv.u >= 0.0f && uv.u <= 1.0f && uv.v >= 0.0f && uv.v <= 1.0f;
}

bool Finite(UvPoint uv) {
    return std::isfinite(uv.u) && std::isfinite(uv.v);
}

} // namespace

UvLayout AnalyseUvLayout(const std::vector<UvPoint>& uvs, const std::vector<uint32_t>& indices,
                         int size) {
    UvLayout layout;
    layout.size = size;
    // Per row, +1 where a triangle's span starts and -1 after it ends.
    std::vector<int32_t> starts((size_t)size * (size + 1), 0);
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        UvPoint corner[3];
        bool valid = true, inside = true;
        for (int k = 0; k < 3; k++) {
            valid = valid && indices[t + k] < uvs.size();
            if (valid) {
                corner[k] = uvs[indices[t + k]];
                valid = Finite(corner[k]);
                inside = inside && InsideUnitSquare(corner[k]);
            }
        }
        if (!valid || !inside) {
            layout.trianglesOutside++;
        }
        if (!valid) {
            continue;
        }
        Triangle tri;
        for (int k = 0; k < 3; k++) {
            tri.p[k] = {(double)corner[k].u * size, (double)corner[k].v * size};
        }
        const double area = Edge(tri.p[0], tri.p[1], tri.p[2]);
        if (area == 0.0) {
            continue;
        }
        if (area < 0.0) {
            std::swap(tri.p[1], tri.p[2]);
        }
        // The rows whose centres the triangle may reach, kept on the map.
        const double limit = size + 1.0;
        const double top = std::clamp(std::min({tri.p[0].y, tri.p[1].y, tri.p[2].y}), -1.0, limit);
        const double bottom =
            std::clamp(std::max({tri.p[0].y, tri.p[1].y, tri.p[2].y}), -1.0, limit);
        const int r0 = std::max(0, (int)std::floor(top - 0.5));
        const int r1 = std::min(size - 1, (int)std::ceil(bottom - 0.5));
        for (int r = r0; r <= r1; r++) {
            int c0 = 0, c1 = 0;
            if (tri.Span(r, size, &c0, &c1)) {
                starts[(size_t)r * (size + 1) + c0]++;
                starts[(size_t)r * (size + 1) + c1 + 1]--;
            }
        }
    }

    layout.claims.assign((size_t)size * size, 0);
    for (int r = 0; r < size; r++) {
        int32_t running = 0;
        for (int c = 0; c < size; c++) {
            running += starts[(size_t)r * (size + 1) + c];
            const uint16_t claims = (uint16_t)std::min<int32_t>(running, UINT16_MAX);
            layout.claims[(size_t)r * size + c] = claims;
            layout.claimedTexels += claims >= 1;
            layout.claimedTwice += claims >= 2;
        }
    }
    return layout;
}
