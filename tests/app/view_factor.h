// Closed-form view factors for checking baked sky visibility.
//
// The view factor from a differential surface element to a planar polygon is
// the contour-integral form of Lambert's result (see H. C. Hottel and
// A. F. Sarofim, "Radiative Transfer", McGraw-Hill 1967, chapter 2, and J. R.
// Howell, "A Catalog of Radiation Heat Transfer Configuration Factors",
// factor B-2 and its polygon generalisation):
//
//     F = 1 / (2 pi) * sum over edges (v_i, v_i+1) of
//             angle(v_i, v_i+1) * dot(n, normalize(v_i x v_i+1))
//
// with v_i the polygon's corners relative to the element and n its unit
// normal. The sum is exact for any planar polygon wholly in front of the
// element. The cosine-weighted fraction of the sky that the element sees is
// then 1 minus the factors of the (non-overlapping) occluders.
#pragma once

#include <array>
#include <cmath>
#include <vector>

namespace viewfactor {

using Vec3 = std::array<double, 3>;

inline Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline double Dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double Length(const Vec3& a) {
    return std::sqrt(Dot(a, a));
}

// View factor from the element at `point` with unit normal `normal` to the
// polygon `corners` (in order around its boundary, either winding).
inline double PointToPolygon(const Vec3& point, const Vec3& normal,
                             const std::vector<Vec3>& corners) {
    double sum = 0.0;
    for (size_t i = 0; i < corners.size(); i++) {
        const Vec3 a = Sub(corners[i], point);
        const Vec3 b = Sub(corners[(i + 1) % corners.size()], point);
        const Vec3 c = Cross(a, b);
        const double len = Length(c);
        if (len == 0.0) {
            continue;
        }
        const double angle = std::atan2(len, Dot(a, b));
        sum += angle * Dot(normal, c) / len;
    }
    return std::fabs(sum) / (2.0 * M_PI);
}

} // namespace viewfactor
