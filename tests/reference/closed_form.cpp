// Closed-form sky visibility (see closed_form.h).
#include "tests/reference/closed_form.h"

#include <cmath>

namespace closed_form {

double CornerRectangle(double a, double b) {
    const double ra = std::sqrt(1.0 + a * a), rb = std::sqrt(1.0 + b * b);
    return (a / ra * std::atan(b / ra) + b / rb * std::atan(a / rb)) / (2.0 * M_PI);
}

double ParallelRectangle(double x, double z, double x0, double x1, double z0, double z1,
                         double height) {
    // The corner rectangle from the foot (x, z) to the corner (cx, cz),
    // signed by the quadrant it lies in.
    auto corner = [&](double cx, double cz) {
        const double dx = cx - x, dz = cz - z;
        const double sign = (dx < 0.0 ? -1.0 : 1.0) * (dz < 0.0 ? -1.0 : 1.0);
        return sign * CornerRectangle(std::fabs(dx) / height, std::fabs(dz) / height);
    };
    return corner(x1, z1) - corner(x0, z1) - corner(x1, z0) + corner(x0, z0);
}

} // namespace closed_form
