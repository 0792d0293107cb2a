// Matrix, vector and quaternion functions of the D3DX math library.
//
// Each function follows the published formula for the row-vector, left-handed conventions.
// Results are computed into locals first so that outputs may alias inputs.
#include "platform/d3dx9/d3dx9math.h"

#include <cstring>

namespace {

// Entry (i, j) is row i of a times column j of b. With row vectors v * (a * b) equals (v * a) * b,
// so a is the transform applied first. The result is returned by value, which is what lets callers
// store it over either operand.
D3DXMATRIX Mul(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

void SetIdentity(D3DXMATRIX& m)
{
    std::memset(&m, 0, sizeof(m));
    m._11 = m._22 = m._33 = m._44 = 1.0f;
}

// Cofactor expansion in double: small integer matrices that are singular give exactly 0, so
// the singular test below does not depend on float rounding.
double Determinant(const D3DXMATRIX& a, double cof[16])
{
    double m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = (&a._11)[i];
    const double* s = m;
    double inv[16];
    inv[0] = s[5] * s[10] * s[15] - s[5] * s[11] * s[14] - s[9] * s[6] * s[15] + s[9] * s[7] * s[14] +
             s[13] * s[6] * s[11] - s[13] * s[7] * s[10];
    inv[4] = -s[4] * s[10] * s[15] + s[4] * s[11] * s[14] + s[8] * s[6] * s[15] - s[8] * s[7] * s[14] -
             s[12] * s[6] * s[11] + s[12] * s[7] * s[10];
    inv[8] = s[4] * s[9] * s[15] - s[4] * s[11] * s[13] - s[8] * s[5] * s[15] + s[8] * s[7] * s[13] +
             s[12] * s[5] * s[11] - s[12] * s[7] * s[9];
    inv[12] = -s[4] * s[9] * s[14] + s[4] * s[10] * s[13] + s[8] * s[5] * s[14] - s[8] * s[6] * s[13] -
              s[12] * s[5] * s[10] + s[12] * s[6] * s[9];
    inv[1] = -s[1] * s[10] * s[15] + s[1] * s[11] * s[14] + s[9] * s[2] * s[15] - s[9] * s[3] * s[14] -
             s[13] * s[2] * s[11] + s[13] * s[3] * s[10];
    inv[5] = s[0] * s[10] * s[15] - s[0] * s[11] * s[14] - s[8] * s[2] * s[15] + s[8] * s[3] * s[14] +
             s[12] * s[2] * s[11] - s[12] * s[3] * s[10];
    inv[9] = -s[0] * s[9] * s[15] + s[0] * s[11] * s[13] + s[8] * s[1] * s[15] - s[8] * s[3] * s[13] -
             s[12] * s[1] * s[11] + s[12] * s[3] * s[9];
    inv[13] = s[0] * s[9] * s[14] - s[0] * s[10] * s[13] - s[8] * s[1] * s[14] + s[8] * s[2] * s[13] +
              s[12] * s[1] * s[10] - s[12] * s[2] * s[9];
    inv[2] = s[1] * s[6] * s[15] - s[1] * s[7] * s[14] - s[5] * s[2] * s[15] + s[5] * s[3] * s[14] +
             s[13] * s[2] * s[7] - s[13] * s[3] * s[6];
    inv[6] = -s[0] * s[6] * s[15] + s[0] * s[7] * s[14] + s[4] * s[2] * s[15] - s[4] * s[3] * s[14] -
             s[12] * s[2] * s[7] + s[12] * s[3] * s[6];
    inv[10] = s[0] * s[5] * s[15] - s[0] * s[7] * s[13] - s[4] * s[1] * s[15] + s[4] * s[3] * s[13] +
              s[12] * s[1] * s[7] - s[12] * s[3] * s[5];
    inv[14] = -s[0] * s[5] * s[14] + s[0] * s[6] * s[13] + s[4] * s[1] * s[14] - s[4] * s[2] * s[13] -
              s[12] * s[1] * s[6] + s[12] * s[2] * s[5];
    inv[3] = -s[1] * s[6] * s[11] + s[1] * s[7] * s[10] + s[5] * s[2] * s[11] - s[5] * s[3] * s[10] -
             s[9] * s[2] * s[7] + s[9] * s[3] * s[6];
    inv[7] = s[0] * s[6] * s[11] - s[0] * s[7] * s[10] - s[4] * s[2] * s[11] + s[4] * s[3] * s[10] +
             s[8] * s[2] * s[7] - s[8] * s[3] * s[6];
    inv[11] = -s[0] * s[5] * s[11] + s[0] * s[7] * s[9] + s[4] * s[1] * s[11] - s[4] * s[3] * s[9] -
              s[8] * s[1] * s[7] + s[8] * s[3] * s[5];
    inv[15] = s[0] * s[5] * s[10] - s[0] * s[6] * s[9] - s[4] * s[1] * s[10] + s[4] * s[2] * s[9] + s[8] * s[1] * s[6] -
              s[8] * s[2] * s[5];
    if (cof)
        std::memcpy(cof, inv, sizeof(inv));
    // Row 0 of the matrix times column 0 of the adjugate, hence the indices 0, 4, 8 and 12. For a
    // diagonal matrix 2, 3, 4, 1, inv[0] is 3 * 4 * 1 = 12, the other three terms vanish and the
    // result is 2 * 12 = 24.
    return s[0] * inv[0] + s[1] * inv[4] + s[2] * inv[8] + s[3] * inv[12];
}

// Shared loop of the array transforms. Strides count bytes, not elements, so positions or normals
// can be read from and written into interleaved vertices while the other fields stay untouched.
// Zero elements leave the output alone.
template <typename In, typename Out, typename F>
Out* TransformArray(Out* pOut, UINT outStride, const In* pV, UINT vStride, UINT n, F f)
{
    auto* o = reinterpret_cast<BYTE*>(pOut);
    auto* v = reinterpret_cast<const BYTE*>(pV);
    // Elements are handled in ascending order, one read and then one write. Working in place is
    // fine when both strides are equal and hold a whole output element; otherwise a write can land
    // on an input not read yet. The index is widened before multiplying so that, with a 64-bit
    // size_t, the offset does not wrap at 32 bits.
    for (UINT i = 0; i < n; ++i)
        f(reinterpret_cast<Out*>(o + static_cast<size_t>(i) * outStride),
          reinterpret_cast<const In*>(v + static_cast<size_t>(i) * vStride));
    return pOut;
}

}  // namespace

// ---- operators -------------------------------------------------------------------------------
D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& o) { return *this = Mul(*this, o); }
D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& o)
{
    for (int i = 0; i < 16; ++i)
        (&_11)[i] += (&o._11)[i];
    return *this;
}
D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& o)
{
    for (int i = 0; i < 16; ++i)
        (&_11)[i] -= (&o._11)[i];
    return *this;
}
D3DXMATRIX& D3DXMATRIX::operator*=(FLOAT f)
{
    for (int i = 0; i < 16; ++i)
        (&_11)[i] *= f;
    return *this;
}
// Multiplies by the reciprocal, so f must not be zero, and a result can differ in the last bit
// from dividing each entry.
D3DXMATRIX& D3DXMATRIX::operator/=(FLOAT f) { return *this *= 1.0f / f; }
D3DXMATRIX D3DXMATRIX::operator-() const { return *this * -1.0f; }
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& o) const { return Mul(*this, o); }
D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& o) const
{
    D3DXMATRIX r = *this;
    return r += o;
}
D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& o) const
{
    D3DXMATRIX r = *this;
    return r -= o;
}
D3DXMATRIX D3DXMATRIX::operator*(FLOAT f) const
{
    D3DXMATRIX r = *this;
    return r *= f;
}
D3DXMATRIX D3DXMATRIX::operator/(FLOAT f) const
{
    D3DXMATRIX r = *this;
    return r /= f;
}

D3DXQUATERNION& D3DXQUATERNION::operator*=(const D3DXQUATERNION& q)
{
    // Passing this as both output and first factor works because D3DXQuaternionMultiply copies its
    // inputs before it writes. The rotation already held is applied first, then q.
    D3DXQuaternionMultiply(this, this, &q);
    return *this;
}
D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const
{
    D3DXQUATERNION r;
    D3DXQuaternionMultiply(&r, this, &q);
    return r;
}

// ---- vectors ---------------------------------------------------------------------------------
D3DXVECTOR2* WINAPI D3DXVec2Normalize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV)
{
    // Only a length of exactly zero is special: it yields the zero vector instead of a division by
    // zero. Otherwise (3, 4) has length 5 and becomes (0.6, 0.8).
    const FLOAT len = D3DXVec2Length(pV);
    if (len == 0.0f)
        *pOut = D3DXVECTOR2(0.0f, 0.0f);
    else
        *pOut = *pV / len;
    return pOut;
}

// Treats the input as the point (x, y, 0, 1): row 3 of the matrix drops out and row 4, the
// translation, is added in full. No division by w takes place here.
D3DXVECTOR4* WINAPI D3DXVec2Transform(D3DXVECTOR4* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM)
{
    const D3DXVECTOR4 r(pV->x * pM->_11 + pV->y * pM->_21 + pM->_41, pV->x * pM->_12 + pV->y * pM->_22 + pM->_42,
                        pV->x * pM->_13 + pV->y * pM->_23 + pM->_43, pV->x * pM->_14 + pV->y * pM->_24 + pM->_44);
    *pOut = r;
    return pOut;
}

D3DXVECTOR2* WINAPI D3DXVec2TransformCoord(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM)
{
    D3DXVECTOR4 r;
    D3DXVec2Transform(&r, pV, pM);
    // Projects back to w = 1. When w is exactly 0 the undivided x and y are kept, the same rule as
    // in the 3D version.
    if (r.w != 0.0f)
        *pOut = D3DXVECTOR2(r.x / r.w, r.y / r.w);
    else
        *pOut = D3DXVECTOR2(r.x, r.y);
    return pOut;
}

// Treats the input as a direction, with w = 0, so the translation row has no effect. The result is
// not renormalised, and any scale in the matrix changes its length.
D3DXVECTOR2* WINAPI D3DXVec2TransformNormal(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM)
{
    const D3DXVECTOR2 r(pV->x * pM->_11 + pV->y * pM->_21, pV->x * pM->_12 + pV->y * pM->_22);
    *pOut = r;
    return pOut;
}

D3DXVECTOR3* WINAPI D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV)
{
    const FLOAT len = D3DXVec3Length(pV);
    if (len == 0.0f)
        *pOut = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    else
        *pOut = D3DXVECTOR3(pV->x / len, pV->y / len, pV->z / len);
    return pOut;
}

D3DXVECTOR4* WINAPI D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    const D3DXVECTOR4 r(pV->x * pM->_11 + pV->y * pM->_21 + pV->z * pM->_31 + pM->_41,
                        pV->x * pM->_12 + pV->y * pM->_22 + pV->z * pM->_32 + pM->_42,
                        pV->x * pM->_13 + pV->y * pM->_23 + pV->z * pM->_33 + pM->_43,
                        pV->x * pM->_14 + pV->y * pM->_24 + pV->z * pM->_34 + pM->_44);
    *pOut = r;
    return pOut;
}

D3DXVECTOR3* WINAPI D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, pV, pM);
    // A point mapped to w = 0 lies at infinity; keeping the undivided values avoids inf/NaN.
    if (r.w != 0.0f)
        *pOut = D3DXVECTOR3(r.x / r.w, r.y / r.w, r.z / r.w);
    else
        *pOut = D3DXVECTOR3(r.x, r.y, r.z);
    return pOut;
}

// Uses the upper 3x3 part only, so translation is ignored and the length follows the matrix's
// scale. To keep surface normals perpendicular under non-uniform scaling, the caller has to pass
// the inverse transpose of the matrix.
D3DXVECTOR3* WINAPI D3DXVec3TransformNormal(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    const D3DXVECTOR3 r(pV->x * pM->_11 + pV->y * pM->_21 + pV->z * pM->_31,
                        pV->x * pM->_12 + pV->y * pM->_22 + pV->z * pM->_32,
                        pV->x * pM->_13 + pV->y * pM->_23 + pV->z * pM->_33);
    *pOut = r;
    return pOut;
}

D3DXVECTOR4* WINAPI D3DXVec3TransformArray(D3DXVECTOR4* pOut, UINT OutStride, const D3DXVECTOR3* pV, UINT VStride,
                                           const D3DXMATRIX* pM, UINT n)
{
    return TransformArray(pOut, OutStride, pV, VStride, n,
                          [pM](D3DXVECTOR4* o, const D3DXVECTOR3* v) { D3DXVec3Transform(o, v, pM); });
}

// The array forms run per frame over skinned meshes, so the per-element math is written out
// here (same formulas as the single forms) for the compiler to keep in registers.
D3DXVECTOR3* WINAPI D3DXVec3TransformCoordArray(D3DXVECTOR3* pOut, UINT OutStride, const D3DXVECTOR3* pV, UINT VStride,
                                                const D3DXMATRIX* pM, UINT n)
{
    // The local copy cannot overlap the output floats, so the compiler need not reload the matrix
    // after each store. It also keeps the transform constant if the output range happens to cover
    // *pM.
    const D3DXMATRIX m = *pM;
    return TransformArray(pOut, OutStride, pV, VStride, n, [&m](D3DXVECTOR3* o, const D3DXVECTOR3* v) {
        // All three inputs are loaded before the first store, because o and v may be the same
        // element.
        const FLOAT x = v->x, y = v->y, z = v->z;
        const FLOAT w = x * m._14 + y * m._24 + z * m._34 + m._44;
        // One reciprocal replaces three divisions, and k = 1 keeps the undivided values for w = 0
        // just as the single form does. Multiplying by 1 / w can round differently from dividing,
        // so the last bit may not match D3DXVec3TransformCoord.
        const FLOAT k = w != 0.0f ? 1.0f / w : 1.0f;
        o->x = (x * m._11 + y * m._21 + z * m._31 + m._41) * k;
        o->y = (x * m._12 + y * m._22 + z * m._32 + m._42) * k;
        o->z = (x * m._13 + y * m._23 + z * m._33 + m._43) * k;
    });
}

D3DXVECTOR3* WINAPI D3DXVec3TransformNormalArray(D3DXVECTOR3* pOut, UINT OutStride, const D3DXVECTOR3* pV, UINT VStride,
                                                 const D3DXMATRIX* pM, UINT n)
{
    const D3DXMATRIX m = *pM;
    return TransformArray(pOut, OutStride, pV, VStride, n, [&m](D3DXVECTOR3* o, const D3DXVECTOR3* v) {
        const FLOAT x = v->x, y = v->y, z = v->z;
        o->x = x * m._11 + y * m._21 + z * m._31;
        o->y = x * m._12 + y * m._22 + z * m._32;
        o->z = x * m._13 + y * m._23 + z * m._33;
    });
}

D3DXVECTOR4* WINAPI D3DXVec4Normalize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV)
{
    const FLOAT len = D3DXVec4Length(pV);
    if (len == 0.0f)
        *pOut = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
    else
        *pOut = *pV / len;
    return pOut;
}

D3DXVECTOR4* WINAPI D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, const D3DXMATRIX* pM)
{
    const D3DXVECTOR4 r(pV->x * pM->_11 + pV->y * pM->_21 + pV->z * pM->_31 + pV->w * pM->_41,
                        pV->x * pM->_12 + pV->y * pM->_22 + pV->z * pM->_32 + pV->w * pM->_42,
                        pV->x * pM->_13 + pV->y * pM->_23 + pV->z * pM->_33 + pV->w * pM->_43,
                        pV->x * pM->_14 + pV->y * pM->_24 + pV->z * pM->_34 + pV->w * pM->_44);
    *pOut = r;
    return pOut;
}

D3DXVECTOR4* WINAPI D3DXVec4TransformArray(D3DXVECTOR4* pOut, UINT OutStride, const D3DXVECTOR4* pV, UINT VStride,
                                           const D3DXMATRIX* pM, UINT n)
{
    return TransformArray(pOut, OutStride, pV, VStride, n,
                          [pM](D3DXVECTOR4* o, const D3DXVECTOR4* v) { D3DXVec4Transform(o, v, pM); });
}

// ---- matrices --------------------------------------------------------------------------------
D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* pOut)
{
    SetIdentity(*pOut);
    return pOut;
}

BOOL WINAPI D3DXMatrixIsIdentity(const D3DXMATRIX* pM)
{
    D3DXMATRIX id;
    SetIdentity(id);
    // No tolerance is applied here; equality is whatever the matrix operator== decides, so a
    // product that is the identity only up to rounding should not be expected to pass.
    return *pM == id ? TRUE : FALSE;
}

FLOAT WINAPI D3DXMatrixDeterminant(const D3DXMATRIX* pM) { return static_cast<FLOAT>(Determinant(*pM, nullptr)); }

D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2)
{
    *pOut = Mul(*pM1, *pM2);
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixMultiplyTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2)
{
    const D3DXMATRIX r = Mul(*pM1, *pM2);
    // The product sits in a local, so pOut may be either factor. The result is the transpose of M1
    // * M2, not the product of the two transposes in that order.
    return D3DXMatrixTranspose(pOut, &r);
}

D3DXMATRIX* WINAPI D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM)
{
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = pM->m[j][i];
    *pOut = r;
    return pOut;
}

// Inverts by dividing the adjugate by the determinant. For a singular matrix it returns null and
// leaves *pOut as it was, while *pDeterminant, if asked for, is still written. Callers have to
// check the return value before using the output.
D3DXMATRIX* WINAPI D3DXMatrixInverse(D3DXMATRIX* pOut, FLOAT* pDeterminant, const D3DXMATRIX* pM)
{
    double cof[16];
    const double det = Determinant(*pM, cof);
    if (pDeterminant)
        *pDeterminant = static_cast<FLOAT>(det);
    // The test is against exact zero and has no tolerance, so a nearly singular matrix is still
    // inverted, with large entries. The finite check turns away input whose determinant is
    // infinite or NaN.
    if (det == 0.0 || !std::isfinite(det))
        return nullptr;
    const double k = 1.0 / det;
    D3DXMATRIX r;
    for (int i = 0; i < 16; ++i)
        (&r._11)[i] = static_cast<FLOAT>(cof[i] * k);
    *pOut = r;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixScaling(D3DXMATRIX* pOut, FLOAT sx, FLOAT sy, FLOAT sz)
{
    SetIdentity(*pOut);
    pOut->_11 = sx;
    pOut->_22 = sy;
    pOut->_33 = sz;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixTranslation(D3DXMATRIX* pOut, FLOAT x, FLOAT y, FLOAT z)
{
    SetIdentity(*pOut);
    // Translation goes into row 4 because vectors are rows multiplied from the left; the implied w
    // = 1 of a point picks that row up, and directions skip it.
    pOut->_41 = x;
    pOut->_42 = y;
    pOut->_43 = z;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationX(D3DXMATRIX* pOut, FLOAT a)
{
    // The angle is in radians. Row 2 becomes (0, c, s), so a quarter turn takes +Y to +Z.
    const FLOAT c = std::cos(a), s = std::sin(a);
    SetIdentity(*pOut);
    pOut->_22 = c;
    pOut->_23 = s;
    pOut->_32 = -s;
    pOut->_33 = c;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* pOut, FLOAT a)
{
    const FLOAT c = std::cos(a), s = std::sin(a);
    SetIdentity(*pOut);
    pOut->_11 = c;
    // The signs are the reverse of the X and Z versions because the cyclic order is Z to X: a
    // quarter turn takes +Z to +X and +X to -Z.
    pOut->_13 = -s;
    pOut->_31 = s;
    pOut->_33 = c;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationZ(D3DXMATRIX* pOut, FLOAT a)
{
    const FLOAT c = std::cos(a), s = std::sin(a);
    SetIdentity(*pOut);
    pOut->_11 = c;
    pOut->_12 = s;
    pOut->_21 = -s;
    pOut->_22 = c;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationAxis(D3DXMATRIX* pOut, const D3DXVECTOR3* pV, FLOAT a)
{
    D3DXVECTOR3 v;
    // The formula needs a unit axis, so any non-zero length is accepted and normalised here. A
    // zero axis stays zero and leaves just the cosine on the first three diagonal entries, which
    // is not a rotation. For the axis (0, 0, 1) the terms reduce to D3DXMatrixRotationZ.
    D3DXVec3Normalize(&v, pV);
    const FLOAT c = std::cos(a), s = std::sin(a), t = 1.0f - c;
    SetIdentity(*pOut);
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

// Expects a unit quaternion, since nothing is normalised here. For a quarter turn about Z, z and w
// are both about 0.7071, giving _11 = 1 - 2 * 0.5 = 0 and _12 = 2 * 0.5 = 1, the same as
// D3DXMatrixRotationZ.
D3DXMATRIX* WINAPI D3DXMatrixRotationQuaternion(D3DXMATRIX* pOut, const D3DXQUATERNION* pQ)
{
    const FLOAT x = pQ->x, y = pQ->y, z = pQ->z, w = pQ->w;
    SetIdentity(*pOut);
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

D3DXMATRIX* WINAPI D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, FLOAT Yaw, FLOAT Pitch, FLOAT Roll)
{
    // Composes roll about Z, then pitch about X, then yaw about Y.
    // D3DXQuaternionRotationYawPitchRoll uses the same order, so the two must change together.
    D3DXMATRIX z, x, y;
    D3DXMatrixRotationZ(&z, Roll);
    D3DXMatrixRotationX(&x, Pitch);
    D3DXMatrixRotationY(&y, Yaw);
    *pOut = Mul(Mul(z, x), y);
    return pOut;
}

namespace {

// Builds the view matrix from a viewing direction of any length. The eye and up references are
// read while or before *pOut is filled, and eye is still needed after the first stores, so they
// must not point into the output; both callers pass local copies.
D3DXMATRIX* LookAt(D3DXMATRIX* pOut, const D3DXVECTOR3& eye, const D3DXVECTOR3& zdir, const D3DXVECTOR3& up)
{
    D3DXVECTOR3 zaxis, xaxis, yaxis, tmp;
    D3DXVec3Normalize(&zaxis, &zdir);
    // The cross product is normalised because up need be neither unit length nor perpendicular to
    // the view direction. If up is parallel to it, the product is zero, and the x and y axes both
    // come out as zero vectors.
    D3DXVec3Normalize(&xaxis, D3DXVec3Cross(&tmp, &up, &zaxis));
    // Needs no normalising: the cross product of two perpendicular unit vectors already has length
    // 1.
    D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
    SetIdentity(*pOut);
    // The axes fill the columns, which is the inverse of the camera's rotation, and row 4 moves
    // the eye to the origin. With the eye at (0, 0, -5) looking at the origin and up +Y, _43 is 5,
    // so the origin lands at depth 5.
    pOut->_11 = xaxis.x;
    pOut->_12 = yaxis.x;
    pOut->_13 = zaxis.x;
    pOut->_21 = xaxis.y;
    pOut->_22 = yaxis.y;
    pOut->_23 = zaxis.y;
    pOut->_31 = xaxis.z;
    pOut->_32 = yaxis.z;
    pOut->_33 = zaxis.z;
    pOut->_41 = -D3DXVec3Dot(&xaxis, &eye);
    pOut->_42 = -D3DXVec3Dot(&yaxis, &eye);
    pOut->_43 = -D3DXVec3Dot(&zaxis, &eye);
    return pOut;
}

D3DXMATRIX* Zero(D3DXMATRIX* pOut)
{
    std::memset(pOut, 0, sizeof(*pOut));
    return pOut;
}

}  // namespace

D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                                      const D3DXVECTOR3* pUp)
{
    const D3DXVECTOR3 eye = *pEye, up = *pUp;
    return LookAt(pOut, eye, *pAt - eye, up);
}

D3DXMATRIX* WINAPI D3DXMatrixLookAtRH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                                      const D3DXVECTOR3* pUp)
{
    const D3DXVECTOR3 eye = *pEye, up = *pUp;
    // The direction is reversed compared with the left-handed version, so what the camera looks at
    // has negative view-space z. This pairs with the right-handed projections, whose _34 is -1 or
    // whose _33 is negated.
    return LookAt(pOut, eye, eye - *pAt, up);
}

D3DXMATRIX* WINAPI D3DXMatrixPerspectiveLH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf)
{
    // Starts from zero instead of identity because _44 has to be 0: the output w must be the view
    // depth alone, supplied by _34.
    Zero(pOut);
    pOut->_11 = 2.0f * zn / w;
    pOut->_22 = 2.0f * zn / h;
    // Depth maps zn to 0 and zf to 1 after the divide by w, so the two must differ. With zn = 1
    // and zf = 101, _33 is 1.01 and _43 is -1.01: z = 1 gives 0, and z = 101 gives 101 / 101 = 1.
    pOut->_33 = zf / (zf - zn);
    pOut->_34 = 1.0f;
    pOut->_43 = zn * zf / (zn - zf);
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixPerspectiveRH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf)
{
    Zero(pOut);
    pOut->_11 = 2.0f * zn / w;
    pOut->_22 = 2.0f * zn / h;
    pOut->_33 = zf / (zn - zf);
    // Visible points have negative z here, so w = -z stays positive; z = -zn still maps to depth 0
    // and z = -zf to 1.
    pOut->_34 = -1.0f;
    pOut->_43 = zn * zf / (zn - zf);
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, FLOAT fovy, FLOAT Aspect, FLOAT zn, FLOAT zf)
{
    // fovy is the full vertical angle in radians, and Aspect is width over height. A quarter turn
    // gives yScale = 1 / tan(45 degrees) = 1, and an Aspect of 2 then halves the x scale to 0.5.
    const FLOAT yScale = 1.0f / std::tan(fovy / 2.0f);
    Zero(pOut);
    pOut->_11 = yScale / Aspect;
    pOut->_22 = yScale;
    pOut->_33 = zf / (zf - zn);
    pOut->_34 = 1.0f;
    pOut->_43 = -zn * zf / (zf - zn);
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovRH(D3DXMATRIX* pOut, FLOAT fovy, FLOAT Aspect, FLOAT zn, FLOAT zf)
{
    const FLOAT yScale = 1.0f / std::tan(fovy / 2.0f);
    Zero(pOut);
    pOut->_11 = yScale / Aspect;
    pOut->_22 = yScale;
    pOut->_33 = zf / (zn - zf);
    pOut->_34 = -1.0f;
    pOut->_43 = zn * zf / (zn - zf);
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixPerspectiveOffCenterLH(D3DXMATRIX* pOut, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn,
                                                    FLOAT zf)
{
    Zero(pOut);
    pOut->_11 = 2.0f * zn / (r - l);
    pOut->_22 = 2.0f * zn / (t - b);
    // The shift for an asymmetric window sits in row 3, so it is multiplied by z and survives the
    // divide by w. With l = -1, r = 3 and zn = 1, _11 is 0.5 and _31 is -0.5: on the near plane x
    // = -1 maps to -1 and x = 3 to 1. A symmetric window makes both shifts zero.
    pOut->_31 = (l + r) / (l - r);
    pOut->_32 = (t + b) / (b - t);
    pOut->_33 = zf / (zf - zn);
    pOut->_34 = 1.0f;
    pOut->_43 = zn * zf / (zn - zf);
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixOrthoLH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf)
{
    // Identity is the right start here because w has to stay 1, so nothing shrinks with distance.
    // Depth is linear, (z - zn) / (zf - zn), and zn = 0 is allowed, unlike in a perspective
    // projection.
    SetIdentity(*pOut);
    pOut->_11 = 2.0f / w;
    pOut->_22 = 2.0f / h;
    pOut->_33 = 1.0f / (zf - zn);
    pOut->_43 = zn / (zn - zf);
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixOrthoRH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf)
{
    SetIdentity(*pOut);
    pOut->_11 = 2.0f / w;
    pOut->_22 = 2.0f / h;
    pOut->_33 = 1.0f / (zn - zf);
    pOut->_43 = zn / (zn - zf);
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* pOut, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn, FLOAT zf)
{
    SetIdentity(*pOut);
    pOut->_11 = 2.0f / (r - l);
    pOut->_22 = 2.0f / (t - b);
    pOut->_33 = 1.0f / (zf - zn);
    // The shift sits in row 4 because there is no divide by z. With l = 0 and r = 800, _11 is
    // 0.0025 and _41 is -1, so x = 0 maps to -1 and x = 800 to 1. Passing t = 0 and b = 600 flips
    // y, putting y = 0 at the top.
    pOut->_41 = (l + r) / (l - r);
    pOut->_42 = (t + b) / (b - t);
    pOut->_43 = zn / (zn - zf);
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* pOut, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn, FLOAT zf)
{
    SetIdentity(*pOut);
    pOut->_11 = 2.0f / (r - l);
    pOut->_22 = 2.0f / (t - b);
    pOut->_33 = 1.0f / (zn - zf);
    pOut->_41 = (l + r) / (l - r);
    pOut->_42 = (t + b) / (b - t);
    pOut->_43 = zn / (zn - zf);
    return pOut;
}

// ---- quaternions -----------------------------------------------------------------------------
D3DXQUATERNION* WINAPI D3DXQuaternionNormalize(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ)
{
    const FLOAT len = D3DXQuaternionLength(pQ);
    if (len == 0.0f)
        *pOut = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 0.0f);
    else
        *pOut = *pQ / len;
    return pOut;
}

D3DXQUATERNION* WINAPI D3DXQuaternionInverse(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ)
{
    // The conjugate divided by the squared length is the inverse for any non-zero quaternion, not
    // just unit ones: (0, 0, 0, 2) has n = 4 and gives w = 0.5. A zero quaternion has no inverse
    // and returns zero.
    const FLOAT n = D3DXQuaternionLengthSq(pQ);
    if (n == 0.0f) {
        *pOut = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 0.0f);
        return pOut;
    }
    const D3DXQUATERNION r(-pQ->x / n, -pQ->y / n, -pQ->z / n, pQ->w / n);
    *pOut = r;
    return pOut;
}

D3DXQUATERNION* WINAPI D3DXQuaternionMultiply(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1,
                                              const D3DXQUATERNION* pQ2)
{
    // Hamilton product q2 * q1, so that the rotation of q1 is applied first.
    const D3DXQUATERNION a = *pQ2, b = *pQ1;
    const D3DXQUATERNION r(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                           a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                           a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
    *pOut = r;
    return pOut;
}

D3DXQUATERNION* WINAPI D3DXQuaternionRotationAxis(D3DXQUATERNION* pOut, const D3DXVECTOR3* pV, FLOAT Angle)
{
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, pV);
    // The half angle is used because a quaternion acts twice on a vector. The result has unit
    // length for any non-zero axis; a zero axis leaves only w.
    const FLOAT s = std::sin(Angle / 2.0f);
    *pOut = D3DXQUATERNION(v.x * s, v.y * s, v.z * s, std::cos(Angle / 2.0f));
    return pOut;
}

// Expects a pure rotation, without scale or mirroring. The four branches each take the root of a
// component known to be large and derive the other three by dividing by s, which is four times
// that component.
D3DXQUATERNION* WINAPI D3DXQuaternionRotationMatrix(D3DXQUATERNION* pOut, const D3DXMATRIX* pM)
{
    const D3DXMATRIX& m = *pM;
    const FLOAT trace = m._11 + m._22 + m._33;
    D3DXQUATERNION q;
    // For a rotation the trace is 4 * w * w - 1, so a positive trace means |w| is above 0.5 and s
    // is above 2, a good divisor.
    if (trace > 0.0f) {
        const FLOAT s = std::sqrt(trace + 1.0f) * 2.0f;
        q.w = 0.25f * s;
        q.x = (m._23 - m._32) / s;
        q.y = (m._31 - m._13) / s;
        q.z = (m._12 - m._21) / s;
    } else if (m._11 > m._22 && m._11 > m._33) {
        // With w small, the largest diagonal entry marks the largest of x, y and z, which keeps s
        // well away from zero. A half turn about X has the diagonal 1, -1, -1: the trace is -1, s
        // = sqrt(4) * 2 = 4, x = 1 and w = 0.
        const FLOAT s = std::sqrt(1.0f + m._11 - m._22 - m._33) * 2.0f;
        q.w = (m._23 - m._32) / s;
        q.x = 0.25f * s;
        q.y = (m._12 + m._21) / s;
        q.z = (m._31 + m._13) / s;
    } else if (m._22 > m._33) {
        const FLOAT s = std::sqrt(1.0f + m._22 - m._11 - m._33) * 2.0f;
        q.w = (m._31 - m._13) / s;
        q.x = (m._12 + m._21) / s;
        q.y = 0.25f * s;
        q.z = (m._23 + m._32) / s;
    } else {
        const FLOAT s = std::sqrt(1.0f + m._33 - m._11 - m._22) * 2.0f;
        q.w = (m._12 - m._21) / s;
        q.x = (m._31 + m._13) / s;
        q.y = (m._23 + m._32) / s;
        q.z = 0.25f * s;
    }
    *pOut = q;
    return pOut;
}

D3DXQUATERNION* WINAPI D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* pOut, FLOAT Yaw, FLOAT Pitch, FLOAT Roll)
{
    const FLOAT sy = std::sin(Yaw / 2.0f), cy = std::cos(Yaw / 2.0f);
    const FLOAT sp = std::sin(Pitch / 2.0f), cp = std::cos(Pitch / 2.0f);
    const FLOAT sr = std::sin(Roll / 2.0f), cr = std::cos(Roll / 2.0f);
    *pOut = D3DXQUATERNION(cy * sp * cr + sy * cp * sr, sy * cp * cr - cy * sp * sr, cy * cp * sr - sy * sp * cr,
                           cy * cp * cr + sy * sp * sr);
    return pOut;
}

void WINAPI D3DXQuaternionToAxisAngle(const D3DXQUATERNION* pQ, D3DXVECTOR3* pAxis, FLOAT* pAngle)
{
    // The axis is the raw vector part, with length sin(angle / 2) for a unit quaternion, so
    // callers needing a unit axis must normalise it. Either output may be null.
    if (pAxis)
        *pAxis = D3DXVECTOR3(pQ->x, pQ->y, pQ->z);
    // Rounding can push w slightly past 1, where acos returns NaN, hence the clamp. The angle lies
    // between 0 and two pi.
    if (pAngle)
        *pAngle = 2.0f * std::acos(pQ->w < -1.0f ? -1.0f : pQ->w > 1.0f ? 1.0f : pQ->w);
}

// Interpolates at constant angular speed between two unit quaternions; neither input is normalised
// here. At t = 0 the result is q1, and at t = 1 it is q2 or its negative, which is the same
// rotation.
D3DXQUATERNION* WINAPI D3DXQuaternionSlerp(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pQ2,
                                           FLOAT t)
{
    const D3DXQUATERNION a = *pQ1, b = *pQ2;
    FLOAT cosTheta = D3DXQuaternionDot(&a, &b);
    FLOAT sign = 1.0f;
    // q and -q are the same rotation: go the short way round.
    if (cosTheta < 0.0f) {
        cosTheta = -cosTheta;
        sign = -1.0f;
    }
    FLOAT k0, k1;
    // The limit corresponds to roughly 2.6 degrees between the quaternions. Below it the weights
    // are linear and the result is not renormalised, the loss of length being tiny at such angles.
    if (1.0f - cosTheta > 0.001f) {
        const FLOAT theta = std::acos(cosTheta);
        const FLOAT sinTheta = std::sin(theta);
        k0 = std::sin((1.0f - t) * theta) / sinTheta;
        k1 = std::sin(t * theta) / sinTheta;
    } else {
        // Nearly parallel: sin(theta) is too small to divide by.
        k0 = 1.0f - t;
        k1 = t;
    }
    // Applied after both branches, so the short way round holds for the linear weights too.
    k1 *= sign;
    *pOut = D3DXQUATERNION(k0 * a.x + k1 * b.x, k0 * a.y + k1 * b.y, k0 * a.z + k1 * b.z, k0 * a.w + k1 * b.w);
    return pOut;
}

// ---- planes ----------------------------------------------------------------------------------
D3DXPLANE* WINAPI D3DXPlaneNormalize(D3DXPLANE* pOut, const D3DXPLANE* pP)
{
    // Only the normal's length counts, but d is divided by it as well so the plane stays where it
    // is: (0, 2, 0, -6) becomes (0, 1, 0, -3), still y = 3. A zero normal gives an all-zero plane.
    const FLOAT len = std::sqrt(pP->a * pP->a + pP->b * pP->b + pP->c * pP->c);
    if (len == 0.0f)
        *pOut = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
    else
        *pOut = D3DXPLANE(pP->a / len, pP->b / len, pP->c / len, pP->d / len);
    return pOut;
}

D3DXPLANE* WINAPI D3DXPlaneFromPointNormal(D3DXPLANE* pOut, const D3DXVECTOR3* pPoint, const D3DXVECTOR3* pNormal)
{
    *pOut = D3DXPLANE(pNormal->x, pNormal->y, pNormal->z, -D3DXVec3Dot(pPoint, pNormal));
    // Points on the plane satisfy a*x + b*y + c*z + d = 0, so point (0, 3, 0) with normal (0, 1,
    // 0) gives d = -3. The normal is stored at its given length; d is a true distance only if that
    // length is 1.
    return pOut;
}
