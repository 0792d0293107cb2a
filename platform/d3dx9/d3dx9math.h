// D3DX math: vectors, matrices, quaternions, planes and colours with the documented formulas.
//
// Conventions are those of Direct3D 9: row vectors (a point is transformed as v x M), the
// translation in the fourth row, left-handed projections unless the name says RH, quaternions
// stored x, y, z, w. Every function returns its output pointer so calls can be nested; outputs
// may alias inputs. D3DXMatrixInverse of a singular matrix returns null and leaves the output
// untouched; normalising a zero vector or quaternion gives zero.
//
// Pure computation with no state: safe from any thread. Knows nothing about devices.
#pragma once

#include "platform/d3d9/d3d9types.h"

#include <cmath>

// The f suffix rounds the constant to single precision, about 3.1415927, and keeps expressions
// that use it in float.
#define D3DX_PI (3.14159265358979323846f)
#define D3DX_1BYPI (1.0f / D3DX_PI)
// The argument is parenthesised, so D3DXToRadian(a + b) converts the sum. 180 gives D3DX_PI and 90
// gives about 1.5708.
#define D3DXToRadian(degree) ((degree) * (D3DX_PI / 180.0f))
#define D3DXToDegree(radian) ((radian) * (180.0f / D3DX_PI))

struct D3DXVECTOR2;
struct D3DXVECTOR3;
struct D3DXVECTOR4;
struct D3DXMATRIX;
struct D3DXQUATERNION;
struct D3DXPLANE;
struct D3DXCOLOR;

// ---- types ---------------------------------------------------------------------------------
struct D3DXVECTOR2 {
    // Order and adjacency matter: the pointer conversions below hand out the address of x and
    // callers index y from it.
    FLOAT x, y;

    // Defaulted, so a plain local variable starts with indeterminate components, while D3DXVECTOR2
    // v{} gives zeros. This keeps large arrays cheap to create.
    D3DXVECTOR2() = default;
    constexpr D3DXVECTOR2(FLOAT fx, FLOAT fy) : x(fx), y(fy) {}
    // Reads two floats from f, which must not be null. Being explicit, it stops a float pointer
    // from turning into a vector unnoticed.
    explicit D3DXVECTOR2(const FLOAT* f) : x(f[0]), y(f[1]) {}

    // Allows v[0] and v[1] and passing the vector where a float array is expected; the index is
    // not checked.
    operator FLOAT*() { return &x; }
    operator const FLOAT*() const { return &x; }

    D3DXVECTOR2& operator+=(const D3DXVECTOR2& v)
    {
        x += v.x;
        y += v.y;
        return *this;
    }
    D3DXVECTOR2& operator-=(const D3DXVECTOR2& v)
    {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    // f is a copy, so v *= v.x scales y by the old x even though x has already changed.
    D3DXVECTOR2& operator*=(FLOAT f)
    {
        x *= f;
        y *= f;
        return *this;
    }
    // Divides component by component without a zero test: f = 0 yields infinities, or NaN for a
    // zero component.
    D3DXVECTOR2& operator/=(FLOAT f)
    {
        x /= f;
        y /= f;
        return *this;
    }
    D3DXVECTOR2 operator+() const { return *this; }
    D3DXVECTOR2 operator-() const { return {-x, -y}; }
    D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return {x + v.x, y + v.y}; }
    D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return {x - v.x, y - v.y}; }
    D3DXVECTOR2 operator*(FLOAT f) const { return {x * f, y * f}; }
    D3DXVECTOR2 operator/(FLOAT f) const { return {x / f, y / f}; }
    friend D3DXVECTOR2 operator*(FLOAT f, const D3DXVECTOR2& v) { return {f * v.x, f * v.y}; }
    // Exact comparison with no tolerance: 0.0 equals -0.0, and a vector holding a NaN is unequal
    // even to itself. Results of different calculations should be compared by distance instead.
    bool operator==(const D3DXVECTOR2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const D3DXVECTOR2& v) const { return !(*this == v); }
};

// Adds constructors and operators to D3DVECTOR but no data, so it can be passed wherever Direct3D
// takes a D3DVECTOR and can sit inside vertex structures.
struct D3DXVECTOR3 : public D3DVECTOR {
    D3DXVECTOR3() = default;
    constexpr D3DXVECTOR3(FLOAT fx, FLOAT fy, FLOAT fz) : D3DVECTOR{fx, fy, fz} {}
    // Left implicit so that D3DVECTOR members of Direct3D structures can be used directly with the
    // operators and functions here.
    D3DXVECTOR3(const D3DVECTOR& v) : D3DVECTOR(v) {}
    explicit D3DXVECTOR3(const FLOAT* f) : D3DVECTOR{f[0], f[1], f[2]} {}

    operator FLOAT*() { return &x; }
    operator const FLOAT*() const { return &x; }

    D3DXVECTOR3& operator+=(const D3DXVECTOR3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    D3DXVECTOR3& operator-=(const D3DXVECTOR3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    D3DXVECTOR3& operator*=(FLOAT f)
    {
        x *= f;
        y *= f;
        z *= f;
        return *this;
    }
    // As with the 2D form, dividing by zero is not caught; D3DXVec3Normalize is the call that
    // handles zero length.
    D3DXVECTOR3& operator/=(FLOAT f)
    {
        x /= f;
        y /= f;
        z /= f;
        return *this;
    }
    D3DXVECTOR3 operator+() const { return *this; }
    D3DXVECTOR3 operator-() const { return {-x, -y, -z}; }
    D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    D3DXVECTOR3 operator*(FLOAT f) const { return {x * f, y * f, z * f}; }
    D3DXVECTOR3 operator/(FLOAT f) const { return {x / f, y / f, z / f}; }
    friend D3DXVECTOR3 operator*(FLOAT f, const D3DXVECTOR3& v) { return {f * v.x, f * v.y, f * v.z}; }
    bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
};
// Vertex layouts and float pointers rely on three packed floats; a virtual function or an extra
// member would break this.
static_assert(sizeof(D3DXVECTOR3) == 12);

struct D3DXVECTOR4 {
    FLOAT x, y, z, w;

    D3DXVECTOR4() = default;
    constexpr D3DXVECTOR4(FLOAT fx, FLOAT fy, FLOAT fz, FLOAT fw) : x(fx), y(fy), z(fz), w(fw) {}
    // Extends a 3D value by a chosen w: 1 for a point, which a matrix translates, and 0 for a
    // direction, which it does not.
    D3DXVECTOR4(const D3DVECTOR& v, FLOAT fw) : x(v.x), y(v.y), z(v.z), w(fw) {}
    explicit D3DXVECTOR4(const FLOAT* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}

    operator FLOAT*() { return &x; }
    operator const FLOAT*() const { return &x; }

    D3DXVECTOR4& operator+=(const D3DXVECTOR4& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        w += v.w;
        return *this;
    }
    D3DXVECTOR4& operator-=(const D3DXVECTOR4& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        w -= v.w;
        return *this;
    }
    // Scales w along with the rest, so a homogeneous point (1, 2, 3, 1) times 2 becomes (2, 4, 6,
    // 2), which is still the same point after division by w.
    D3DXVECTOR4& operator*=(FLOAT f)
    {
        x *= f;
        y *= f;
        z *= f;
        w *= f;
        return *this;
    }
    D3DXVECTOR4& operator/=(FLOAT f)
    {
        x /= f;
        y /= f;
        z /= f;
        w /= f;
        return *this;
    }
    D3DXVECTOR4 operator+() const { return *this; }
    D3DXVECTOR4 operator-() const { return {-x, -y, -z, -w}; }
    D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
    D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
    D3DXVECTOR4 operator*(FLOAT f) const { return {x * f, y * f, z * f, w * f}; }
    D3DXVECTOR4 operator/(FLOAT f) const { return {x / f, y / f, z / f, w / f}; }
    friend D3DXVECTOR4 operator*(FLOAT f, const D3DXVECTOR4& v) { return v * f; }
    bool operator==(const D3DXVECTOR4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const D3DXVECTOR4& v) const { return !(*this == v); }
};

// Layers operators on D3DMATRIX without adding data. Elements are stored row by row, the first
// digit of a name being the row, so the translation sits in _41, _42 and _43.
struct D3DXMATRIX : public D3DMATRIX {
    D3DXMATRIX() = default;
    D3DXMATRIX(const D3DMATRIX& m) : D3DMATRIX(m) {}
    // Copies 64 bytes, so f must point to sixteen floats in row order; a column-ordered source has
    // to be transposed afterwards.
    explicit D3DXMATRIX(const FLOAT* f) { std::memcpy(&_11, f, sizeof(D3DMATRIX)); }
    // Arguments read as the matrix is written on paper, one row of four after another; a
    // translation goes into the 13th to 15th.
    D3DXMATRIX(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22, FLOAT f23, FLOAT f24, FLOAT f31,
               FLOAT f32, FLOAT f33, FLOAT f34, FLOAT f41, FLOAT f42, FLOAT f43, FLOAT f44)
    {
        _11 = f11;
        _12 = f12;
        _13 = f13;
        _14 = f14;
        _21 = f21;
        _22 = f22;
        _23 = f23;
        _24 = f24;
        _31 = f31;
        _32 = f32;
        _33 = f33;
        _34 = f34;
        _41 = f41;
        _42 = f42;
        _43 = f43;
        _44 = f44;
    }

    // Indices start at 0 while the element names start at 1: (3, 0) is _41. Neither index is
    // checked.
    FLOAT& operator()(UINT row, UINT col) { return m[row][col]; }
    FLOAT operator()(UINT row, UINT col) const { return m[row][col]; }
    operator FLOAT*() { return &_11; }
    operator const FLOAT*() const { return &_11; }

    // Order matters with row vectors: after world *= o, the effect of o comes after the transform
    // that world held before.
    D3DXMATRIX& operator*=(const D3DXMATRIX& o);
    D3DXMATRIX& operator+=(const D3DXMATRIX& o);
    D3DXMATRIX& operator-=(const D3DXMATRIX& o);
    D3DXMATRIX& operator*=(FLOAT f);
    D3DXMATRIX& operator/=(FLOAT f);
    D3DXMATRIX operator+() const { return *this; }
    D3DXMATRIX operator-() const;
    D3DXMATRIX operator*(const D3DXMATRIX& o) const;
    D3DXMATRIX operator+(const D3DXMATRIX& o) const;
    D3DXMATRIX operator-(const D3DXMATRIX& o) const;
    D3DXMATRIX operator*(FLOAT f) const;
    D3DXMATRIX operator/(FLOAT f) const;
    friend D3DXMATRIX operator*(FLOAT f, const D3DXMATRIX& m) { return m * f; }
    // Compares bits, unlike the vector types: 0.0 and -0.0 count as different, and a NaN equals
    // another with the same bits. Two matrices that transform alike can therefore be unequal.
    bool operator==(const D3DXMATRIX& o) const { return std::memcmp(&_11, &o._11, sizeof(D3DMATRIX)) == 0; }
    bool operator!=(const D3DXMATRIX& o) const { return !(*this == o); }
};
// Guards the 64-byte copies and comparisons above and arrays of matrices handed over as plain
// floats.
static_assert(sizeof(D3DXMATRIX) == 64);
using LPD3DXMATRIX = D3DXMATRIX*;

// x, y and z form the vector part and w the scalar part. Only unit quaternions stand for pure
// rotations, and sums or scalings below do not restore unit length, so normalise after them.
struct D3DXQUATERNION {
    FLOAT x, y, z, w;

    D3DXQUATERNION() = default;
    constexpr D3DXQUATERNION(FLOAT fx, FLOAT fy, FLOAT fz, FLOAT fw) : x(fx), y(fy), z(fz), w(fw) {}
    explicit D3DXQUATERNION(const FLOAT* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}

    operator FLOAT*() { return &x; }
    operator const FLOAT*() const { return &x; }

    D3DXQUATERNION& operator+=(const D3DXQUATERNION& q)
    {
        x += q.x;
        y += q.y;
        z += q.z;
        w += q.w;
        return *this;
    }
    D3DXQUATERNION& operator-=(const D3DXQUATERNION& q)
    {
        x -= q.x;
        y -= q.y;
        z -= q.z;
        w -= q.w;
        return *this;
    }
    // The product of two quaternions combines rotations and depends on the order of its operands;
    // the float overload below merely scales the four components.
    D3DXQUATERNION& operator*=(const D3DXQUATERNION& q);
    D3DXQUATERNION& operator*=(FLOAT f)
    {
        x *= f;
        y *= f;
        z *= f;
        w *= f;
        return *this;
    }
    D3DXQUATERNION& operator/=(FLOAT f)
    {
        x /= f;
        y /= f;
        z /= f;
        w /= f;
        return *this;
    }
    D3DXQUATERNION operator+() const { return *this; }
    // Negating all four components leaves the rotation unchanged, since q and -q describe the same
    // one.
    D3DXQUATERNION operator-() const { return {-x, -y, -z, -w}; }
    D3DXQUATERNION operator+(const D3DXQUATERNION& q) const { return {x + q.x, y + q.y, z + q.z, w + q.w}; }
    D3DXQUATERNION operator-(const D3DXQUATERNION& q) const { return {x - q.x, y - q.y, z - q.z, w - q.w}; }
    D3DXQUATERNION operator*(const D3DXQUATERNION& q) const;
    D3DXQUATERNION operator*(FLOAT f) const { return {x * f, y * f, z * f, w * f}; }
    D3DXQUATERNION operator/(FLOAT f) const { return {x / f, y / f, z / f, w / f}; }
    friend D3DXQUATERNION operator*(FLOAT f, const D3DXQUATERNION& q) { return q * f; }
    // Compares components, not rotations, so q and -q come out unequal.
    bool operator==(const D3DXQUATERNION& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const D3DXQUATERNION& q) const { return !(*this == q); }
};

// Holds the plane ax + by + cz + d = 0 with (a, b, c) as its normal. (0, 1, 0, -5) is the
// horizontal plane y = 5.
struct D3DXPLANE {
    FLOAT a, b, c, d;

    D3DXPLANE() = default;
    constexpr D3DXPLANE(FLOAT fa, FLOAT fb, FLOAT fc, FLOAT fd) : a(fa), b(fb), c(fc), d(fd) {}
    operator FLOAT*() { return &a; }
    operator const FLOAT*() const { return &a; }
    // Compares coefficients: (0, 1, 0, -5) and (0, 2, 0, -10) describe the same plane but are
    // unequal until both are normalised.
    bool operator==(const D3DXPLANE& p) const { return a == p.a && b == p.b && c == p.c && d == p.d; }
    bool operator!=(const D3DXPLANE& p) const { return !(*this == p); }
};

// A colour of four floats, red first; converts to and from a packed A8R8G8B8 D3DCOLOR.
struct D3DXCOLOR {
    // Red comes first in memory, as a shader constant expects, while the packed form keeps alpha
    // in its top byte.
    FLOAT r, g, b, a;

    D3DXCOLOR() = default;
    constexpr D3DXCOLOR(FLOAT fr, FLOAT fg, FLOAT fb, FLOAT fa) : r(fr), g(fg), b(fb), a(fa) {}
    // Splits the word into bytes and scales 0..255 to 0..1: 0x80FF0000 gives r = 1, g = b = 0 and
    // a = 128/255, about 0.502.
    D3DXCOLOR(DWORD argb)
        : r(((argb >> 16) & 0xFF) * (1.0f / 255.0f)),
          g(((argb >> 8) & 0xFF) * (1.0f / 255.0f)),
          b((argb & 0xFF) * (1.0f / 255.0f)),
          a(((argb >> 24) & 0xFF) * (1.0f / 255.0f))
    {
    }
    operator DWORD() const
    {
        // Clamps to 0..1 first, so an out-of-range channel cannot spill into its neighbour when
        // shifted, then rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128, or 0x80.
        auto c = [](FLOAT f) -> DWORD {
            return f >= 1.0f ? 0xFFu : f <= 0.0f ? 0u : static_cast<DWORD>(f * 255.0f + 0.5f);
        };
        // Reverses the DWORD constructor; the rounding brings a byte such as 128 back unchanged
        // after its trip through float.
        return (c(a) << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
    }
    operator FLOAT*() { return &r; }
    operator const FLOAT*() const { return &r; }
    // Sums, differences and products are not clamped, so intermediate values may leave 0..1; the
    // limit is applied when packing to a DWORD.
    D3DXCOLOR operator+(const D3DXCOLOR& o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    D3DXCOLOR operator-(const D3DXCOLOR& o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
    D3DXCOLOR operator*(FLOAT f) const { return {r * f, g * f, b * f, a * f}; }
    bool operator==(const D3DXCOLOR& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const D3DXCOLOR& o) const { return !(*this == o); }
};

// ---- 2D vectors ------------------------------------------------------------------------------
inline FLOAT D3DXVec2Length(const D3DXVECTOR2* v) { return std::sqrt(v->x * v->x + v->y * v->y); }
// Saves the square root where lengths are just compared: (3, 4) gives 25, to be tested against a
// squared radius.
inline FLOAT D3DXVec2LengthSq(const D3DXVECTOR2* v) { return v->x * v->x + v->y * v->y; }
inline FLOAT D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a->x * b->x + a->y * b->y; }
// Each output component depends on the same component of the inputs alone, so o may be a or b
// without a temporary.
inline D3DXVECTOR2* D3DXVec2Add(D3DXVECTOR2* o, const D3DXVECTOR2* a, const D3DXVECTOR2* b)
{
    o->x = a->x + b->x;
    o->y = a->y + b->y;
    return o;
}
inline D3DXVECTOR2* D3DXVec2Subtract(D3DXVECTOR2* o, const D3DXVECTOR2* a, const D3DXVECTOR2* b)
{
    o->x = a->x - b->x;
    o->y = a->y - b->y;
    return o;
}
inline D3DXVECTOR2* D3DXVec2Scale(D3DXVECTOR2* o, const D3DXVECTOR2* v, FLOAT s)
{
    o->x = v->x * s;
    o->y = v->y * s;
    return o;
}
D3DXVECTOR2* WINAPI D3DXVec2Normalize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV);
// Treats the input as (x, y, 0, 1), so the translation applies and w is returned undivided.
D3DXVECTOR4* WINAPI D3DXVec2Transform(D3DXVECTOR4* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM);
// As D3DXVec2Transform, but projected back to two components through division by w.
D3DXVECTOR2* WINAPI D3DXVec2TransformCoord(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM);
// Treats the input as (x, y, 0, 0): rotation and scale apply, the translation does not.
D3DXVECTOR2* WINAPI D3DXVec2TransformNormal(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM);

// ---- 3D vectors ------------------------------------------------------------------------------
inline FLOAT D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }
inline FLOAT D3DXVec3LengthSq(const D3DXVECTOR3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }
// Equals the product of both lengths and the cosine of the angle between them: zero for
// perpendicular vectors, negative when they point apart by more than 90 degrees.
inline FLOAT D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }
inline D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* o, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    // Built in a temporary because each component needs the other two of both inputs; writing o->x
    // straight away would spoil the rest when o is a or b. (1, 0, 0) with (0, 1, 0) gives (0, 0,
    // 1), and swapping the inputs flips the sign.
    const D3DXVECTOR3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
    *o = r;
    return o;
}
inline D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* o, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    o->x = a->x + b->x;
    o->y = a->y + b->y;
    o->z = a->z + b->z;
    return o;
}
inline D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* o, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    o->x = a->x - b->x;
    o->y = a->y - b->y;
    o->z = a->z - b->z;
    return o;
}
inline D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* o, const D3DXVECTOR3* v, FLOAT s)
{
    o->x = v->x * s;
    o->y = v->y * s;
    o->z = v->z * s;
    return o;
}
// s is not clamped: 0 gives a, 0.25 between 0 and 8 gives 2, and 1.5 runs past b. At s = 1 the
// result can differ from b by rounding.
inline D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* o, const D3DXVECTOR3* a, const D3DXVECTOR3* b, FLOAT s)
{
    o->x = a->x + s * (b->x - a->x);
    o->y = a->y + s * (b->y - a->y);
    o->z = a->z + s * (b->z - a->z);
    return o;
}
// Works per component, so the result may be neither input: (1, 5, 2) and (3, 4, 0) give (1, 4, 0).
// Folding points through this and D3DXVec3Maximize yields a bounding box.
inline D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* o, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    o->x = a->x < b->x ? a->x : b->x;
    o->y = a->y < b->y ? a->y : b->y;
    o->z = a->z < b->z ? a->z : b->z;
    return o;
}
// Ties and comparisons with a NaN take the value from b, as in D3DXVec3Minimize.
inline D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* o, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    o->x = a->x > b->x ? a->x : b->x;
    o->y = a->y > b->y ? a->y : b->y;
    o->z = a->z > b->z ? a->z : b->z;
    return o;
}
D3DXVECTOR3* WINAPI D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV);
// (x, y, z, 1) x M, as a four-component result.
D3DXVECTOR4* WINAPI D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM);
// (x, y, z, 1) x M, divided by the resulting w (left undivided when w is 0).
D3DXVECTOR3* WINAPI D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM);
// (x, y, z, 0) x M: directions ignore the translation.
D3DXVECTOR3* WINAPI D3DXVec3TransformNormal(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM);
// Array forms: n elements, each stride bytes after the previous one on its side.
D3DXVECTOR4* WINAPI D3DXVec3TransformArray(D3DXVECTOR4* pOut, UINT OutStride, const D3DXVECTOR3* pV, UINT VStride,
                                           const D3DXMATRIX* pM, UINT n);
// Strides are in bytes, so positions inside larger vertices can be transformed: with a VStride of
// 32, element 3 is read 96 bytes after pV.
D3DXVECTOR3* WINAPI D3DXVec3TransformCoordArray(D3DXVECTOR3* pOut, UINT OutStride, const D3DXVECTOR3* pV, UINT VStride,
                                                const D3DXMATRIX* pM, UINT n);
// With non-uniform scale in pM, surface normals stay perpendicular only if the inverse transpose
// is passed instead; the results may also need normalising again.
D3DXVECTOR3* WINAPI D3DXVec3TransformNormalArray(D3DXVECTOR3* pOut, UINT OutStride, const D3DXVECTOR3* pV, UINT VStride,
                                                 const D3DXMATRIX* pM, UINT n);

// ---- 4D vectors ------------------------------------------------------------------------------
inline FLOAT D3DXVec4Length(const D3DXVECTOR4* v)
{
    // w counts as well: (3, 4, 0, 1) has length sqrt(26), not 5. Use the 3D form for the length of
    // a position.
    return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z + v->w * v->w);
}
inline FLOAT D3DXVec4LengthSq(const D3DXVECTOR4* v) { return v->x * v->x + v->y * v->y + v->z * v->z + v->w * v->w; }
inline FLOAT D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
// The operator builds its result as a separate value before the assignment, so o may be one of the
// inputs; the three functions below work the same way.
inline D3DXVECTOR4* D3DXVec4Add(D3DXVECTOR4* o, const D3DXVECTOR4* a, const D3DXVECTOR4* b)
{
    *o = *a + *b;
    return o;
}
inline D3DXVECTOR4* D3DXVec4Subtract(D3DXVECTOR4* o, const D3DXVECTOR4* a, const D3DXVECTOR4* b)
{
    *o = *a - *b;
    return o;
}
inline D3DXVECTOR4* D3DXVec4Scale(D3DXVECTOR4* o, const D3DXVECTOR4* v, FLOAT s)
{
    *o = *v * s;
    return o;
}
// Interpolates w too and does not clamp s, so values outside 0..1 extrapolate.
inline D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* o, const D3DXVECTOR4* a, const D3DXVECTOR4* b, FLOAT s)
{
    *o = *a + (*b - *a) * s;
    return o;
}
D3DXVECTOR4* WINAPI D3DXVec4Normalize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV);
// Uses the w stored in the vector, whereas D3DXVec3Transform supplies 1; the result is not divided
// by its w.
D3DXVECTOR4* WINAPI D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, const D3DXMATRIX* pM);
D3DXVECTOR4* WINAPI D3DXVec4TransformArray(D3DXVECTOR4* pOut, UINT OutStride, const D3DXVECTOR4* pV, UINT VStride,
                                           const D3DXMATRIX* pM, UINT n);

// ---- matrices --------------------------------------------------------------------------------
D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* pOut);
BOOL WINAPI D3DXMatrixIsIdentity(const D3DXMATRIX* pM);
// Zero means the matrix is singular, the case in which D3DXMatrixInverse returns null.
FLOAT WINAPI D3DXMatrixDeterminant(const D3DXMATRIX* pM);
// pM1 x pM2: the transform of pM1 followed by that of pM2.
D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2);
// The transpose of pM1 x pM2 in one call, the arrangement shader constants need when the shader
// takes a dot product with one register per output component.
D3DXMATRIX* WINAPI D3DXMatrixMultiplyTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2);
D3DXMATRIX* WINAPI D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM);
// Writes the determinant when pDeterminant is given. A singular matrix returns null and leaves pOut alone.
D3DXMATRIX* WINAPI D3DXMatrixInverse(D3DXMATRIX* pOut, FLOAT* pDeterminant, const D3DXMATRIX* pM);
D3DXMATRIX* WINAPI D3DXMatrixScaling(D3DXMATRIX* pOut, FLOAT sx, FLOAT sy, FLOAT sz);
// Puts x, y and z into the fourth row, where the row-vector convention looks for them.
D3DXMATRIX* WINAPI D3DXMatrixTranslation(D3DXMATRIX* pOut, FLOAT x, FLOAT y, FLOAT z);
// Angles are in radians for all rotation functions. A quarter turn about X takes +Y to +Z, about Y
// it takes +Z to +X, and about Z it takes +X to +Y.
D3DXMATRIX* WINAPI D3DXMatrixRotationX(D3DXMATRIX* pOut, FLOAT Angle);
D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* pOut, FLOAT Angle);
D3DXMATRIX* WINAPI D3DXMatrixRotationZ(D3DXMATRIX* pOut, FLOAT Angle);
// Rotation about an axis through the origin; the axis is normalised first.
D3DXMATRIX* WINAPI D3DXMatrixRotationAxis(D3DXMATRIX* pOut, const D3DXVECTOR3* pV, FLOAT Angle);
// Expects a unit quaternion; another length would bring distortion into the matrix, so normalise
// after accumulating products.
D3DXMATRIX* WINAPI D3DXMatrixRotationQuaternion(D3DXMATRIX* pOut, const D3DXQUATERNION* pQ);
// Roll about Z, then pitch about X, then yaw about Y.
D3DXMATRIX* WINAPI D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, FLOAT Yaw, FLOAT Pitch, FLOAT Roll);
// Builds a view matrix that moves pEye to the origin and turns the direction to pAt onto +Z. pEye
// and pAt must differ and pUp must not be parallel to the view direction, or no set of axes can be
// derived.
D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                                      const D3DXVECTOR3* pUp);
// The right-handed twin looks down -Z, so it belongs with an RH projection; mixing the two puts
// the scene behind the viewer.
D3DXMATRIX* WINAPI D3DXMatrixLookAtRH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                                      const D3DXVECTOR3* pUp);
// w and h are the size of the view volume at the near plane, not in pixels. zn must be above 0 and
// differ from zf, as depth is mapped to 0..1 through a division.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveLH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf);
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveRH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf);
// fovy is the full vertical angle in radians and Aspect is width over height. With 90 degrees and
// an aspect of 2 the y scale is cot(45 degrees) = 1 and the x scale 0.5.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, FLOAT fovy, FLOAT Aspect, FLOAT zn, FLOAT zf);
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovRH(D3DXMATRIX* pOut, FLOAT fovy, FLOAT Aspect, FLOAT zn, FLOAT zf);
// Takes the edges of the volume at the near plane; with l = -r and b = -t it matches
// D3DXMatrixPerspectiveLH for the width r - l and height t - b.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveOffCenterLH(D3DXMATRIX* pOut, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn,
                                                    FLOAT zf);
// Parallel projection: size does not change with distance, and depth runs linearly from 0 at zn to
// 1 at zf.
D3DXMATRIX* WINAPI D3DXMatrixOrthoLH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf);
D3DXMATRIX* WINAPI D3DXMatrixOrthoRH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf);
// Swapping b and t turns the y axis over: l = 0, r = 640, b = 480, t = 0 maps pixel-style
// coordinates so that (0, 0) lands at the top left, (-1, 1) in clip space.
D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* pOut, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn, FLOAT zf);
D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* pOut, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn, FLOAT zf);

// ---- quaternions -----------------------------------------------------------------------------
inline FLOAT D3DXQuaternionLength(const D3DXQUATERNION* q)
{
    return std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
}
inline FLOAT D3DXQuaternionLengthSq(const D3DXQUATERNION* q)
{
    return q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w;
}
inline FLOAT D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b)
{
    // For unit quaternions a negative value means that the two lie on opposite sides, and negating
    // one of them gives the shorter arc between the rotations.
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
inline D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* o)
{
    o->x = o->y = o->z = 0.0f;
    o->w = 1.0f;
    return o;
}
inline BOOL D3DXQuaternionIsIdentity(const D3DXQUATERNION* q)
{
    // An exact test: (0, 0, 0, -1) is also no rotation but returns FALSE, as does a result that is
    // off by rounding.
    return q->x == 0.0f && q->y == 0.0f && q->z == 0.0f && q->w == 1.0f;
}
// Reverses the rotation of a unit quaternion. For other lengths use D3DXQuaternionInverse, which
// also divides by the squared length.
inline D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* o, const D3DXQUATERNION* q)
{
    o->x = -q->x;
    o->y = -q->y;
    o->z = -q->z;
    o->w = q->w;
    return o;
}
D3DXQUATERNION* WINAPI D3DXQuaternionNormalize(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ);
D3DXQUATERNION* WINAPI D3DXQuaternionInverse(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ);
// The rotation of pQ1 followed by that of pQ2 (the product pQ2 pQ1).
D3DXQUATERNION* WINAPI D3DXQuaternionMultiply(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1,
                                              const D3DXQUATERNION* pQ2);
// Stores half the angle: the axis times sin(Angle / 2) and w = cos(Angle / 2). Half a turn about Z
// gives (0, 0, 1, 0).
D3DXQUATERNION* WINAPI D3DXQuaternionRotationAxis(D3DXQUATERNION* pOut, const D3DXVECTOR3* pV, FLOAT Angle);
// pM should hold a pure rotation; scale has to be removed first, because the conversion reads the
// elements as sines and cosines.
D3DXQUATERNION* WINAPI D3DXQuaternionRotationMatrix(D3DXQUATERNION* pOut, const D3DXMATRIX* pM);
// Same order as D3DXMatrixRotationYawPitchRoll: roll, then pitch, then yaw.
D3DXQUATERNION* WINAPI D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* pOut, FLOAT Yaw, FLOAT Pitch, FLOAT Roll);
// The angle comes back in radians and is meaningful for unit quaternions.
void WINAPI D3DXQuaternionToAxisAngle(const D3DXQUATERNION* pQ, D3DXVECTOR3* pAxis, FLOAT* pAngle);
// Spherical interpolation along the shorter arc; nearly equal inputs fall back to linear weights.
D3DXQUATERNION* WINAPI D3DXQuaternionSlerp(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pQ2,
                                           FLOAT t);

// ---- planes and colours ----------------------------------------------------------------------
inline FLOAT D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v)
{
    // The sign tells the side of the plane, positive being where the normal points. With a unit
    // normal it is the distance: plane (0, 1, 0, -5) and a point at y = 7 give 2.
    return p->a * v->x + p->b * v->y + p->c * v->z + p->d;
}
inline FLOAT D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v)
{
    // Leaves d out because a direction has no position; zero means that v runs parallel to the
    // plane.
    return p->a * v->x + p->b * v->y + p->c * v->z;
}
// Scales d together with the normal so that the plane stays where it is: (0, 2, 0, -10) becomes
// (0, 1, 0, -5).
D3DXPLANE* WINAPI D3DXPlaneNormalize(D3DXPLANE* pOut, const D3DXPLANE* pP);
// d is the negated dot product of point and normal: (0, 5, 0) with normal (0, 1, 0) gives (0, 1,
// 0, -5).
D3DXPLANE* WINAPI D3DXPlaneFromPointNormal(D3DXPLANE* pOut, const D3DXVECTOR3* pPoint, const D3DXVECTOR3* pNormal);
inline D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* o, const D3DXCOLOR* a, const D3DXCOLOR* b, FLOAT s)
{
    o->r = a->r + s * (b->r - a->r);
    o->g = a->g + s * (b->g - a->g);
    o->b = a->b + s * (b->b - a->b);
    o->a = a->a + s * (b->a - a->a);
    return o;
}
