// Matrix, vector and colour functions against hand-computed values.
#include "platform/d3dx9/d3dx9_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Walks the elements with zero-based (row, column) indices and adds one to each in the failure
// text, so a mismatch at (3, 1) reads "element _42", the name of the matching member. EXPECT_NEAR
// does not stop the loop, so one call reports each wrong element.
void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tol = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual(r, c), expected(r, c), tol) << "element _" << r + 1 << c + 1;
}

// The tolerance is absolute, not relative, so it suits the small values used here and would be too
// strict for large coordinates.
void ExpectVectorNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tol = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

TEST(D3dxMath, MatrixSharesTheRuntimeLayout) {
    // Sixteen floats of 4 bytes make 64. The pointer cast further down reads the matrix as a plain
    // float array, which holds only while the type adds no data or virtual functions to them.
    static_assert(sizeof(D3DXMATRIX) == 64);
    D3DXMATRIX m;
    // Vectors are rows multiplied from the left, so a translation sits in the fourth row: _41,
    // _42, _43.
    D3DXMatrixTranslation(&m, 1, 2, 3);
    const D3DMATRIX& base = m;
    EXPECT_EQ(base._41, 1.0f);
    EXPECT_EQ(base.m[3][2], 3.0f);
    EXPECT_EQ(m(3, 1), 2.0f);
    // Flat index 13 is 3 * 4 + 1, the same element as m(3, 1).
    EXPECT_EQ(((const float*)m)[13], 2.0f);
}

TEST(D3dxMath, LookAtFromTheBakerDefaults) {
    // Eye (0, 0, -5) looking at the origin with y up: axes unchanged, the
    // world moved 5 units forward.
    D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
    D3DXMATRIX view;
    // The call hands back its output pointer, which lets a result be used inside a larger
    // expression, as later tests do.
    EXPECT_EQ(D3DXMatrixLookAtLH(&view, &eye, &at, &up), &view);
    // The 5 in the last row is minus the dot product of forward and eye: -(1 * -5).
    ExpectMatrixNear(view, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1));
}

TEST(D3dxMath, LookAtAlongX) {
    // Looking from (2, 0, 0) towards the origin: forward is -x, right is
    // up x forward = (0,1,0) x (-1,0,0) = (0, 0, 1).
    D3DXVECTOR3 eye(2, 0, 0), at(0, 0, 0), up(0, 1, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // The axes are the columns: right (0, 0, 1) is the first, forward (-1, 0, 0) the third. The
    // last row ends in -(forward . eye) = -(-1 * 2) = 2.
    ExpectMatrixNear(view, D3DXMATRIX(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 2, 1));
    // The eye maps to the origin, the target in front of it.
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &eye, &view);
    ExpectVectorNear(p, D3DXVECTOR3(0, 0, 0));
    // The target is the origin, so only the translation row contributes and z comes out as its
    // distance from the eye.
    D3DXVec3TransformCoord(&p, &at, &view);
    ExpectVectorNear(p, D3DXVECTOR3(0, 0, 2));
}

TEST(D3dxMath, PerspectiveFov) {
    // fov pi/2: cot(pi/4) = 1; aspect 2 halves x; near 1, far 101.
    D3DXMATRIX proj;
    D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 2, 2.0f, 1.0f, 101.0f);
    // The depth scale is far / (far - near) = 101 / 100 = 1.01, and the offset is -near times
    // that. The 1 in the fourth column copies view depth into w for the later division.
    ExpectMatrixNear(proj, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0));
    // Points on the near and far planes land at depth 0 and 1.
    D3DXVECTOR3 nearPt(0, 0, 1), farPt(0, 0, 101), out;
    // Near: z = 1 * 1.01 - 1.01 = 0. Far: z = 101 * 1.01 - 1.01 = 101 with w = 101, which divides
    // to 1.
    D3DXVec3TransformCoord(&out, &nearPt, &proj);
    EXPECT_NEAR(out.z, 0.0f, 1e-6f);
    D3DXVec3TransformCoord(&out, &farPt, &proj);
    EXPECT_NEAR(out.z, 1.0f, 1e-6f);
}

TEST(D3dxMath, RotationsTurnAxesLeftHanded) {
    const float quarter = D3DX_PI / 2;
    struct Case {
        const char* name;
        // The three builders share one signature, so a function pointer lets the same loop check
        // them all.
        D3DXMATRIX* (*build)(D3DXMATRIX*, FLOAT);
        D3DXVECTOR3 in, out;
    } cases[] = {
        {"X turns y to z", D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
        {"X turns z to -y", D3DXMatrixRotationX, {0, 0, 1}, {0, -1, 0}},
        {"Y turns z to x", D3DXMatrixRotationY, {0, 0, 1}, {1, 0, 0}},
        {"Y turns x to -z", D3DXMatrixRotationY, {1, 0, 0}, {0, 0, -1}},
        {"Z turns x to y", D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}},
        {"Z turns y to -x", D3DXMatrixRotationZ, {0, 1, 0}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXMATRIX m;
        c.build(&m, quarter);
        D3DXVECTOR3 r;
        // Two axes per rotation pin the sign of both sine terms; one axis alone would miss an
        // error in the other row.
        D3DXVec3TransformNormal(&r, &c.in, &m);
        ExpectVectorNear(r, c.out);
    }
    D3DXMATRIX rx;
    // At a quarter turn the cosine is almost zero, so a smaller angle is needed to check where the
    // cosines and sines sit.
    D3DXMatrixRotationX(&rx, 0.3f);
    float c = std::cos(0.3f), s = std::sin(0.3f);
    ExpectMatrixNear(rx, D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1));
}

TEST(D3dxMath, AxisRotationAndQuaternionAgreeWithTheFixedAxes) {
    D3DXVECTOR3 yAxis(0, 2, 0); // not unit: the axis is normalised
    D3DXMATRIX byAxis, byY, byQuat;
    D3DXMatrixRotationAxis(&byAxis, &yAxis, 0.7f);
    D3DXMatrixRotationY(&byY, 0.7f);
    ExpectMatrixNear(byAxis, byY);
    D3DXQUATERNION q;
    // The same axis of length 2 goes in here, so the quaternion must also come out unit length or
    // its matrix would differ from the plain Y rotation.
    D3DXQuaternionRotationAxis(&q, &yAxis, 0.7f);
    D3DXMatrixRotationQuaternion(&byQuat, &q);
    ExpectMatrixNear(byQuat, byY);
}

TEST(D3dxMath, MultiplyAppliesTheLeftMatrixFirst) {
    D3DXMATRIX t, s, ts;
    D3DXMatrixTranslation(&t, 1, 2, 3);
    D3DXMatrixScaling(&s, 2, 3, 4);
    // In the opposite order the translation would stay (1, 2, 3), because scaling would then
    // happen before the move.
    D3DXMatrixMultiply(&ts, &t, &s);
    // (0,0,0) translated to (1,2,3), then scaled to (2,6,12).
    ExpectMatrixNear(ts, D3DXMATRIX(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 2, 6, 12, 1));
    // Output may alias an input.
    D3DXMatrixMultiply(&t, &t, &s);
    // ts was computed without aliasing and serves as the reference. A product that stored elements
    // while still reading t would differ from it.
    ExpectMatrixNear(t, ts);
    ExpectMatrixNear(D3DXMATRIX(t) * s, ts * s);
}

TEST(D3dxMath, InverseAndTranspose) {
    // Lower triangular, so the determinant is the product of the diagonal: 2 * 3 * 5 * 1 = 30.
    D3DXMATRIX a(2, 0, 0, 0, 1, 3, 0, 0, 0, 4, 5, 0, 6, 7, 8, 1), inv, prod, id;
    FLOAT det = 0;
    ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &a), &inv);
    EXPECT_NEAR(det, 30.0f, 1e-4f);
    D3DXMatrixMultiply(&prod, &a, &inv);
    // This call also fills id, which the checks below reuse, so it has to come first.
    ExpectMatrixNear(prod, *D3DXMatrixIdentity(&id));
    D3DXMatrixMultiply(&prod, &inv, &a);
    ExpectMatrixNear(prod, id);

    // The second row is twice the first, so the determinant is exactly zero. The output starts as
    // the identity to show that a failed inverse leaves it unwritten, while det is still set.
    D3DXMATRIX singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1), untouched = id;
    EXPECT_EQ(D3DXMatrixInverse(&untouched, &det, &singular), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_TRUE(D3DXMatrixIsIdentity(&untouched));

    D3DXMATRIX tr;
    D3DXMatrixTranspose(&tr, &a);
    EXPECT_EQ(tr._14, 6.0f);
    EXPECT_EQ(tr._41, 0.0f);
    EXPECT_EQ(tr._23, 4.0f);
}

TEST(D3dxMath, VectorFunctions) {
    D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), r;
    ExpectVectorNear(*D3DXVec3Cross(&r, &x, &y), D3DXVECTOR3(0, 0, 1));
    D3DXVECTOR3 v(3, 4, 12);
    // 9 + 16 + 144 = 169, the square of 13, so length and dot product have exact answers.
    EXPECT_FLOAT_EQ(D3DXVec3Length(&v), 13.0f);
    EXPECT_FLOAT_EQ(D3DXVec3Dot(&v, &v), 169.0f);
    ExpectVectorNear(*D3DXVec3Normalize(&r, &v), D3DXVECTOR3(3 / 13.f, 4 / 13.f, 12 / 13.f));
    D3DXVECTOR3 zero(0, 0, 0);
    // A zero vector has no direction; the result must be zero, not the NaN that dividing by its
    // length would give.
    EXPECT_EQ(*D3DXVec3Normalize(&r, &zero), zero);

    // Coordinates divide by w; normals ignore the translation row.
    D3DXMATRIX m(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 1, 5, 5, 5, 1);
    D3DXVECTOR3 p(1, 1, 1);
    // Each coordinate is 1 * 2 + 5 = 7 and w is 1 + 1 = 2, giving 3.5. The normal skips both the
    // added 5 and the division, giving 2.
    ExpectVectorNear(*D3DXVec3TransformCoord(&r, &p, &m), D3DXVECTOR3(3.5f, 3.5f, 3.5f));
    ExpectVectorNear(*D3DXVec3TransformNormal(&r, &p, &m), D3DXVECTOR3(2, 2, 2));
}

TEST(D3dxMath, ColourConversionRoundsAndClamps) {
    // Bytes run alpha, red, green, blue from the top. Half intensity is 127.5, which rounds up to
    // 128, or 0x80.
    EXPECT_EQ((DWORD)D3DXCOLOR(1.0f, 0.5f, 0.0f, 1.0f), 0xFFFF8000u);
    // 2.0 clamps to 255 and -1.0 to 0 before packing, so neither spills into a neighbouring byte;
    // 0.25 gives 63.75, which rounds to 64, or 0x40.
    EXPECT_EQ((DWORD)D3DXCOLOR(2.0f, -1.0f, 0.25f, 0.0f), 0x00FF0040u);
    D3DXCOLOR c(0x80FF4000u);
    EXPECT_FLOAT_EQ(c.a, 128 / 255.0f);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 64 / 255.0f);
    // Unpacking divides by 255 and packing multiplies back with rounding, so a packed colour
    // survives the round trip unchanged.
    EXPECT_EQ((DWORD)c, 0x80FF4000u);
}

TEST(D3dxMath, DegreeConversion) {
    EXPECT_FLOAT_EQ(D3DXToRadian(180.0f), D3DX_PI);
    EXPECT_FLOAT_EQ(D3DXToDegree(D3DX_PI / 2), 90.0f);
}

} // namespace
