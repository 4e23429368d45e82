// Closed-form sky visibility for the two scenes that have one.
//
// The view factor from a differential area to a parallel rectangle of sides
// a and b at distance c, one corner of it straight above the area, is
//
//     F(A, B) = 1 / (2 pi) * [ A / sqrt(1 + A^2) * atan(B / sqrt(1 + A^2))
//                            + B / sqrt(1 + B^2) * atan(A / sqrt(1 + B^2)) ]
//
// with A = a / c and B = b / c. Any parallel rectangle follows by adding and
// subtracting the four corner rectangles spanned by the foot of the normal.
#pragma once

namespace closed_form {

double CornerRectangle(double a, double b);

// View factor from a point of the plane y = 0 (normal +y) at (x, z) to the
// rectangle [x0, x1] x [z0, z1] at height `height` above it.
double ParallelRectangle(double x, double z, double x0, double x1, double z0, double z1,
                         double height);

} // namespace closed_form
