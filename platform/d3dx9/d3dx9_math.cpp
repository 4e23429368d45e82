// Vector, matrix, quaternion and colour functions (left-handed, row vectors).
//
// Sections: vectors, matrix operators, matrix functions, builders,
// quaternions, colours.
#include "platform/d3dx9/d3dx9_math.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// Vectors
// ---------------------------------------------------------------------------

FLOAT D3DXVec2Length(const D3DXVECTOR2* pV) {
    return std::sqrt(pV->x * pV->x + pV->y * pV->y);
}

// A zero vector gives a zero vector instead of a division by zero; a NaN length also fails the >
// test and gives zero.
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV) {
    FLOAT len = D3DXVec2Length(pV);
    *pOut = len > 0.0f ? D3DXVECTOR2(pV->x / len, pV->y / len) : D3DXVECTOR2(0.0f, 0.0f);
    return pOut;
}

// Skips the square root, which is enough for comparing distances.
FLOAT D3DXVec3LengthSq(const D3DXVECTOR3* pV) {
    return D3DXVec3Dot(pV, pV);
}
FLOAT D3DXVec3Length(const D3DXVECTOR3* pV) {
    return std::sqrt(D3DXVec3LengthSq(pV));
}

FLOAT D3DXVec3Dot(const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2) {
    return pV1->x * pV2->x + pV1->y * pV2->y + pV1->z * pV2->z;
}

// Built in a local so that pOut may be one of the inputs. The order of operands sets the sign:
// (1,0,0) x (0,1,0) is (0,0,1), and swapping them negates it.
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2) {
    D3DXVECTOR3 r(pV1->y * pV2->z - pV1->z * pV2->y, pV1->z * pV2->x - pV1->x * pV2->z,
                  pV1->x * pV2->y - pV1->y * pV2->x);
    *pOut = r;
    return pOut;
}

D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2) {
    *pOut = *pV1 + *pV2;
    return pOut;
}

D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2) {
    *pOut = *pV1 - *pV2;
    return pOut;
}

D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, FLOAT s) {
    *pOut = *pV * s;
    return pOut;
}

// s is not clamped: 0 gives pV1, 1 gives pV2, and values outside that range extrapolate along the
// line. From 0 to 8 with s = 0.25 a component becomes 2.
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2,
                          FLOAT s) {
    *pOut = *pV1 + (*pV2 - *pV1) * s;
    return pOut;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV) {
    FLOAT len = D3DXVec3Length(pV);
    *pOut = len > 0.0f ? *pV / len : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    return pOut;
}

// Takes the vector as a point: w = 1 lets the matrix's fourth row, the translation, take part. The
// result keeps its w undivided.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM) {
    D3DXVECTOR4 v(*pV, 1.0f);
    return D3DXVec4Transform(pOut, &v, pM);
}

// Transforms a point and projects it back to w = 1, as a perspective matrix needs: a transformed
// (2, 4, 6, 2) comes out as (1, 2, 3).
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV,
                                    const D3DXMATRIX* pM) {
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, pV, pM);
    // A point mapped to w = 0 has no finite image; keep the undivided value.
    FLOAT inv = r.w != 0.0f ? 1.0f / r.w : 1.0f;
    *pOut = D3DXVECTOR3(r.x * inv, r.y * inv, r.z * inv);
    return pOut;
}

// Uses only the upper 3x3 part, so translation does not move a direction. The result is not
// renormalised, and under non-uniform scaling surface normals stay perpendicular only if the
// caller passes the inverse transpose.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV,
                                     const D3DXMATRIX* pM) {
    D3DXVECTOR3 r(pV->x * pM->_11 + pV->y * pM->_21 + pV->z * pM->_31,
                  pV->x * pM->_12 + pV->y * pM->_22 + pV->z * pM->_32,
                  pV->x * pM->_13 + pV->y * pM->_23 + pV->z * pM->_33);
    *pOut = r;
    return pOut;
}

FLOAT D3DXVec4Dot(const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2) {
    return pV1->x * pV2->x + pV1->y * pV2->y + pV1->z * pV2->z + pV1->w * pV2->w;
}

FLOAT D3DXVec4Length(const D3DXVECTOR4* pV) {
    return std::sqrt(D3DXVec4Dot(pV, pV));
}

// The length includes w, so this is not the projection divide by w.
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV) {
    FLOAT len = D3DXVec4Length(pV);
    *pOut = len > 0.0f ? *pV / len : D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
    return pOut;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, const D3DXMATRIX* pM) {
    D3DXVECTOR4 r;
    // Views the four components as an array so that the loop can index them; component c is the
    // row vector times column c of the matrix.
    FLOAT* o = r;
    for (int c = 0; c < 4; ++c)
        o[c] =
            pV->x * pM->m[0][c] + pV->y * pM->m[1][c] + pV->z * pM->m[2][c] + pV->w * pM->m[3][c];
    *pOut = r;
    return pOut;
}

// ---------------------------------------------------------------------------
// Matrix operators
// ---------------------------------------------------------------------------

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& mat) {
    // Works in place because D3DXMatrixMultiply finishes its product in a local before writing the
    // output; mat may even be this same matrix.
    D3DXMatrixMultiply(this, this, &mat);
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& mat) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] += mat.m[i][j];
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& mat) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] -= mat.m[i][j];
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator*=(FLOAT f) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] *= f;
    return *this;
}

// Multiplies by the reciprocal, so results can differ in the last bit from dividing each element,
// and f = 0 yields infinities or NaNs.
D3DXMATRIX& D3DXMATRIX::operator/=(FLOAT f) {
    return *this *= 1.0f / f;
}

D3DXMATRIX D3DXMATRIX::operator-() const {
    return *this * -1.0f;
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& mat) const {
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, this, &mat);
    return r;
}

D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& mat) const {
    D3DXMATRIX r = *this;
    return r += mat;
}

D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& mat) const {
    D3DXMATRIX r = *this;
    return r -= mat;
}

D3DXMATRIX D3DXMATRIX::operator*(FLOAT f) const {
    D3DXMATRIX r = *this;
    return r *= f;
}

D3DXMATRIX D3DXMATRIX::operator/(FLOAT f) const {
    D3DXMATRIX r = *this;
    return r /= f;
}

// Exact comparison without a tolerance: matrices that differ only by rounding are unequal, and one
// holding a NaN is not even equal to itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& mat) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != mat.m[i][j])
                return false;
    return true;
}

// ---------------------------------------------------------------------------
// Matrix functions
// ---------------------------------------------------------------------------

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* pOut) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            pOut->m[i][j] = i == j ? 1.0f : 0.0f;
    return pOut;
}

// Also exact, so a product that is the identity except for rounding error gives FALSE.
BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* pM) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (pM->m[i][j] != (i == j ? 1.0f : 0.0f))
                return FALSE;
    return TRUE;
}

// With row vectors the product applies pM1 first and pM2 second. The local r lets pOut be either
// input, which operator*= and D3DXMatrixRotationYawPitchRoll rely on.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = pM1->m[i][0] * pM2->m[0][j] + pM1->m[i][1] * pM2->m[1][j] +
                        pM1->m[i][2] * pM2->m[2][j] + pM1->m[i][3] * pM2->m[3][j];
    *pOut = r;
    return pOut;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM) {
    // Transposing directly into pOut would, when it is also the input, overwrite elements that are
    // still to be read.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = pM->m[j][i];
    *pOut = r;
    return pOut;
}

namespace {

// Cofactor expansion of the 4x4 inverse: the adjugate built from the 2x2
// minors of the top and bottom row pairs.
struct Adjugate {
    // The inverse before its division by det, already transposed, so element [i][j] belongs at
    // [i][j] of the inverse.
    float adj[4][4];
    float det;
};

// s0 to s5 are the minors of rows 0 and 1, c0 to c5 those of rows 2 and 3, both over the column
// pairs 01, 02, 03, 12, 13, 23. For a diagonal of 2, 3, 4, 1, s0 is 6 and c5 is 4, so det is 24;
// adj[0][0] is 3 * 4 = 12, and 12 / 24 gives the expected 0.5.
Adjugate ComputeAdjugate(const D3DXMATRIX& a) {
    const float(*m)[4] = a.m;
    float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    float s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    float s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    float s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
    float c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    float c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    float c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
    Adjugate r;
    // Each top minor is multiplied by the bottom minor of the two remaining columns, hence s0 with
    // c5 and s1 with c4; the signs follow from the column order.
    r.det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // The first two columns of the adjugate use the bottom minors c, the last two the top minors
    // s.
    r.adj[0][0] = m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3;
    r.adj[0][1] = -m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3;
    r.adj[0][2] = m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3;
    r.adj[0][3] = -m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3;
    r.adj[1][0] = -m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1;
    r.adj[1][1] = m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1;
    r.adj[1][2] = -m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1;
    r.adj[1][3] = m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1;
    r.adj[2][0] = m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0;
    r.adj[2][1] = -m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0;
    r.adj[2][2] = m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0;
    r.adj[2][3] = -m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0;
    r.adj[3][0] = -m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0;
    r.adj[3][1] = m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0;
    r.adj[3][2] = -m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0;
    r.adj[3][3] = m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0;
    return r;
}

} // namespace

FLOAT D3DXMatrixDeterminant(const D3DXMATRIX* pM) {
    return ComputeAdjugate(*pM).det;
}

// The adjugate is complete before pOut is written, so pOut may be pM. On failure the result is
// null and pOut stays untouched, but the determinant has been reported already.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* pOut, FLOAT* pDeterminant, const D3DXMATRIX* pM) {
    Adjugate a = ComputeAdjugate(*pM);
    if (pDeterminant)
        *pDeterminant = a.det;
    // Only an exact zero or a non-finite determinant fails; a nearly singular matrix is still
    // inverted, with large elements.
    if (a.det == 0.0f || !std::isfinite(a.det))
        return nullptr;
    float inv = 1.0f / a.det;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            pOut->m[i][j] = a.adj[i][j] * inv;
    return pOut;
}

// ---------------------------------------------------------------------------
// Builders
// ---------------------------------------------------------------------------

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* pOut, FLOAT x, FLOAT y, FLOAT z) {
    // Has to come before the element writes, since it overwrites all sixteen. The offset goes in
    // the fourth row because vectors are rows.
    D3DXMatrixIdentity(pOut);
    pOut->_41 = x;
    pOut->_42 = y;
    pOut->_43 = z;
    return pOut;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* pOut, FLOAT sx, FLOAT sy, FLOAT sz) {
    D3DXMatrixIdentity(pOut);
    pOut->_11 = sx;
    pOut->_22 = sy;
    pOut->_33 = sz;
    return pOut;
}

// The angle is in radians; a positive one turns +y towards +z, so at a quarter turn the second row
// becomes (0, 0, 1, 0).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* pOut, FLOAT angle) {
    FLOAT c = std::cos(angle), s = std::sin(angle);
    D3DXMatrixIdentity(pOut);
    pOut->_22 = c;
    pOut->_23 = s;
    pOut->_32 = -s;
    pOut->_33 = c;
    return pOut;
}

// The signs are mirrored against the X and Z builders because a positive angle turns +z towards
// +x.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* pOut, FLOAT angle) {
    FLOAT c = std::cos(angle), s = std::sin(angle);
    D3DXMatrixIdentity(pOut);
    pOut->_11 = c;
    pOut->_13 = -s;
    pOut->_31 = s;
    pOut->_33 = c;
    return pOut;
}

// A positive angle turns +x towards +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* pOut, FLOAT angle) {
    FLOAT c = std::cos(angle), s = std::sin(angle);
    D3DXMatrixIdentity(pOut);
    pOut->_11 = c;
    pOut->_12 = s;
    pOut->_21 = -s;
    pOut->_22 = c;
    return pOut;
}

// The axis need not be unit length, as it is normalised first. For the axis (0, 0, 1) the terms
// reduce to D3DXMatrixRotationZ: _12 is s and _33 is t + c = 1. A zero axis leaves only c on the
// 3x3 diagonal.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* pOut, const D3DXVECTOR3* pV, FLOAT angle) {
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, pV);
    FLOAT c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    D3DXMatrixIdentity(pOut);
    pOut->_11 = t * v.x * v.x + c;
    pOut->_12 = t * v.x * v.y + s * v.z;
    pOut->_13 = t * v.x * v.z - s * v.y;
    pOut->_21 = t * v.x * v.y - s * v.z;
    pOut->_22 = t * v.y * v.y + c;
    pOut->_23 = t * v.y * v.z + s * v.x;
    pOut->_31 = t * v.x * v.z + s * v.y;
    pOut->_32 = t * v.y * v.z - s * v.x;
    pOut->_33 = t * v.z * v.z + c;
    return pOut;
}

// Roll about z first, then pitch about x, then yaw about y.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, FLOAT yaw, FLOAT pitch, FLOAT roll) {
    D3DXMATRIX mz, mx, my;
    D3DXMatrixRotationZ(&mz, roll);
    D3DXMatrixRotationX(&mx, pitch);
    D3DXMatrixRotationY(&my, yaw);
    D3DXMatrixMultiply(pOut, &mz, &mx);
    // Reads and writes pOut in the same call, which works because the product is built in a local.
    return D3DXMatrixMultiply(pOut, pOut, &my);
}

// Expects a unit quaternion and does not normalise it. A quarter turn about z has z * z = z * w =
// 0.5, so _11 is 0 and _12 is 1, as in D3DXMatrixRotationZ.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* pOut, const D3DXQUATERNION* pQ) {
    FLOAT x = pQ->x, y = pQ->y, z = pQ->z, w = pQ->w;
    D3DXMatrixIdentity(pOut);
    pOut->_11 = 1.0f - 2.0f * (y * y + z * z);
    pOut->_12 = 2.0f * (x * y + z * w);
    pOut->_13 = 2.0f * (x * z - y * w);
    pOut->_21 = 2.0f * (x * y - z * w);
    pOut->_22 = 1.0f - 2.0f * (x * x + z * z);
    pOut->_23 = 2.0f * (y * z + x * w);
    pOut->_31 = 2.0f * (x * z + y * w);
    pOut->_32 = 2.0f * (y * z - x * w);
    pOut->_33 = 1.0f - 2.0f * (x * x + y * y);
    return pOut;
}

// Rows: the camera's right, up and forward axes as columns, then the eye
// moved to the origin.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp) {
    D3DXVECTOR3 zaxis, xaxis, yaxis;
    D3DXVECTOR3 dir = *pAt - *pEye;
    D3DXVec3Normalize(&zaxis, &dir);
    // The order up x forward gives the right axis in a left-handed system. An up vector parallel
    // to the view direction gives a zero axis here, and the matrix then becomes singular.
    D3DXVec3Cross(&xaxis, pUp, &zaxis);
    D3DXVec3Normalize(&xaxis, &xaxis);
    // Needs no normalising, being the product of two perpendicular unit vectors. With the eye at
    // (0, 0, -5) looking at the origin along +z, the axes are x, y and z, and the origin lands at
    // depth 5.
    D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
    *pOut = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0.0f, xaxis.y, yaxis.y, zaxis.y, 0.0f, xaxis.z,
                       yaxis.z, zaxis.z, 0.0f, -D3DXVec3Dot(&xaxis, pEye),
                       -D3DXVec3Dot(&yaxis, pEye), -D3DXVec3Dot(&zaxis, pEye), 1.0f);
    return pOut;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, FLOAT fovy, FLOAT aspect, FLOAT zn,
                                       FLOAT zf) {
    // fovy is the full vertical angle in radians; 90 degrees gives a yScale of 1.
    FLOAT yScale = 1.0f / std::tan(fovy / 2.0f);
    FLOAT xScale = yScale / aspect;
    // Maps depth zn to 0 and zf to 1 after the divide by w, which is the view-space z. With zn = 1
    // and zf = 2, q is 2: z = 1 gives (2 - 2) / 1 = 0 and z = 2 gives (4 - 2) / 2 = 1. The planes
    // must differ.
    FLOAT q = zf / (zf - zn);
    *pOut = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, q, 1.0f, 0, 0, -zn * q, 0);
    return pOut;
}

// w and h are the size of the view volume at the near plane, so a point at x = w / 2, z = zn lands
// on x = 1 after the divide.
D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
    FLOAT q = zf / (zf - zn);
    *pOut = D3DXMATRIX(2 * zn / w, 0, 0, 0, 0, 2 * zn / h, 0, 0, 0, 0, q, 1.0f, 0, 0, -zn * q, 0);
    return pOut;
}

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
    // Depth is linear here because w stays 1: with zn = 1 and zf = 5, q is 0.25 and z = 3 gives
    // 0.75 - 0.25 = 0.5.
    FLOAT q = 1.0f / (zf - zn);
    *pOut = D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, q, 0, 0, 0, -zn * q, 1.0f);
    return pOut;
}

// ---------------------------------------------------------------------------
// Quaternions
// ---------------------------------------------------------------------------

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* pOut) {
    *pOut = D3DXQUATERNION(0, 0, 0, 1);
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* pOut, const D3DXVECTOR3* pV,
                                           FLOAT angle) {
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, pV);
    // Quaternions hold half the angle: a half turn about y becomes (0, 1, 0, 0).
    FLOAT s = std::sin(angle / 2.0f);
    *pOut = D3DXQUATERNION(v.x * s, v.y * s, v.z * s, std::cos(angle / 2.0f));
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ) {
    FLOAT len = std::sqrt(pQ->x * pQ->x + pQ->y * pQ->y + pQ->z * pQ->z + pQ->w * pQ->w);
    // A zero quaternion stays zero; it does not become the identity.
    FLOAT inv = len > 0.0f ? 1.0f / len : 0.0f;
    *pOut = D3DXQUATERNION(pQ->x * inv, pQ->y * inv, pQ->z * inv, pQ->w * inv);
    return pOut;
}

// The Hamilton product pQ2 * pQ1: rotating by the result is rotating by pQ1
// and then by pQ2.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1,
                                       const D3DXQUATERNION* pQ2) {
    // Copies, so pOut may be either input. Two quarter turns about z, each about (0, 0, 0.707,
    // 0.707), multiply to (0, 0, 1, 0), a half turn.
    const D3DXQUATERNION a = *pQ2, b = *pQ1;
    *pOut = D3DXQUATERNION(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                           a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                           a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                           a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
    return pOut;
}

// ---------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------

D3DXCOLOR::operator DWORD() const {
    auto channel = [](FLOAT f) -> DWORD {
        // Written as a negated test so that NaN also gives 0 rather than reaching the integer
        // cast, where its result would be undefined.
        if (!(f > 0.0f))
            return 0;
        if (f >= 1.0f)
            return 255;
        // Adding 0.5 rounds to nearest: 0.5 becomes 128. The clamps above keep the value within 8
        // bits, so channels cannot spill into each other below.
        return (DWORD)(f * 255.0f + 0.5f);
    };
    // Alpha goes in the top byte, then red, green and blue: opaque (1, 0.5, 0) packs to
    // 0xFFFF8000.
    return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

// Alpha is multiplied as well, and nothing is clamped; values above 1 survive until the conversion
// to DWORD.
D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* pOut, const D3DXCOLOR* pC1, const D3DXCOLOR* pC2) {
    *pOut = D3DXCOLOR(pC1->r * pC2->r, pC1->g * pC2->g, pC1->b * pC2->b, pC1->a * pC2->a);
    return pOut;
}

// Blends alpha along with the colours and, like D3DXVec3Lerp, does not clamp s.
D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* pOut, const D3DXCOLOR* pC1, const D3DXCOLOR* pC2, FLOAT s) {
    *pOut = *pC1 + (*pC2 - *pC1) * s;
    return pOut;
}
