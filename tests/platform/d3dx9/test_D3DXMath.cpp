// D3DX math against values worked out by hand from the published formulas (literals below),
// plus the degenerate cases: singular inverse, zero vectors, slerp of near and opposite quaternions.
#include "platform/d3dx9/d3dx9math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kEps = 1e-5f;

void ExpectMatrix(const D3DXMATRIX& m, std::initializer_list<float> expected, float eps = kEps)
{
    ASSERT_EQ(expected.size(), 16u);
    int i = 0;
    for (float e : expected) {
        EXPECT_NEAR((&m._11)[i], e, eps) << "element " << (i / 4 + 1) << (i % 4 + 1);
        ++i;
    }
}

constexpr float c30 = 0.8660254f;  // cos 30 degrees
constexpr float s30 = 0.5f;

TEST(D3DXMath, ConstructionMatrices)
{
    D3DXMATRIX m;
    ExpectMatrix(*D3DXMatrixIdentity(&m), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    ExpectMatrix(*D3DXMatrixScaling(&m, 2, 3, 4), {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1});
    ExpectMatrix(*D3DXMatrixTranslation(&m, 5, 6, 7), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
    const float a = D3DX_PI / 6;
    ExpectMatrix(*D3DXMatrixRotationX(&m, a), {1, 0, 0, 0, 0, c30, s30, 0, 0, -s30, c30, 0, 0, 0, 0, 1});
    ExpectMatrix(*D3DXMatrixRotationY(&m, a), {c30, 0, -s30, 0, 0, 1, 0, 0, s30, 0, c30, 0, 0, 0, 0, 1});
    ExpectMatrix(*D3DXMatrixRotationZ(&m, a), {c30, s30, 0, 0, -s30, c30, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // Axis (1,1,0)/sqrt2, 90 degrees: t = 1, c = 0, s = 1, x = y = 1/sqrt2.
    const D3DXVECTOR3 axis(2, 2, 0);  // normalised inside
    ExpectMatrix(*D3DXMatrixRotationAxis(&m, &axis, D3DX_PI / 2),
                 {0.5f, 0.5f, -0.7071068f, 0, 0.5f, 0.5f, 0.7071068f, 0, 0.7071068f, -0.7071068f, 0, 0, 0, 0, 0, 1});
    // Quaternion of 90 degrees about Z: (0, 0, sin45, cos45) -> the Z rotation matrix.
    const D3DXQUATERNION q(0, 0, 0.7071068f, 0.7071068f);
    ExpectMatrix(*D3DXMatrixRotationQuaternion(&m, &q), {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

TEST(D3DXMath, ProjectionsAndViewAreLeftHanded)
{
    D3DXMATRIX m;
    // w=4, h=2, zn=1, zf=11: 2zn/w = .5, 2zn/h = 1, zf/(zf-zn) = 1.1, zn zf/(zn-zf) = -1.1
    ExpectMatrix(*D3DXMatrixPerspectiveLH(&m, 4, 2, 1, 11), {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0});
    // fovy 90 degrees, aspect 2: yScale 1, xScale .5
    ExpectMatrix(*D3DXMatrixPerspectiveFovLH(&m, D3DX_PI / 2, 2, 1, 11),
                 {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0});
    // 2/w, 2/h, 1/(zf-zn), zn/(zn-zf)
    ExpectMatrix(*D3DXMatrixOrthoLH(&m, 800, 600, 0, 1000000),
                 {0.0025f, 0, 0, 0, 0, 1.0f / 300, 0, 0, 0, 0, 1e-6f, 0, 0, 0, 0, 1}, 1e-7f);
    ExpectMatrix(*D3DXMatrixOrthoOffCenterLH(&m, 0, 800, 600, 0, 0, 1),
                 {0.0025f, 0, 0, 0, 0, -1.0f / 300, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1}, 1e-6f);
    // Eye (0,0,-5) looking at the origin, up Y: axes are the identity, translation (0,0,5).
    const D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
    ExpectMatrix(*D3DXMatrixLookAtLH(&m, &eye, &at, &up), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1});
    // Eye (3,0,0) looking at the origin: z axis (-1,0,0), x axis up x z = (0,0,1), y axis (0,1,0).
    const D3DXVECTOR3 eye2(3, 0, 0);
    ExpectMatrix(*D3DXMatrixLookAtLH(&m, &eye2, &at, &up), {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 3, 1});
}

TEST(D3DXMath, MultiplyIsRowVectorOrder)
{
    // local = scaling x rotation x translation: the point is scaled first, moved last.
    D3DXMATRIX s, r, t, m;
    D3DXMatrixScaling(&s, 2, 2, 2);
    D3DXMatrixRotationZ(&r, D3DX_PI / 2);
    D3DXMatrixTranslation(&t, 10, 0, 0);
    D3DXMatrixMultiply(&m, &s, &r);
    D3DXMatrixMultiply(&m, &m, &t);  // output aliases an input
    const D3DXVECTOR3 p(1, 0, 0);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &p, &m);
    // (1,0,0) -> (2,0,0) -> rotated 90 about Z -> (0,2,0) -> (10,2,0)
    EXPECT_NEAR(out.x, 10, kEps);
    EXPECT_NEAR(out.y, 2, kEps);
    EXPECT_NEAR(out.z, 0, kEps);
    D3DXVec3TransformNormal(&out, &p, &m);  // no translation for directions
    EXPECT_NEAR(out.x, 0, kEps);
    EXPECT_NEAR(out.y, 2, kEps);
}

TEST(D3DXMath, InverseAndDeterminant)
{
    // M = scale(2,4,8) then translate(1,2,3); its inverse is translate(-1,-2,-3) then scale(1/2,1/4,1/8),
    // i.e. diagonal (.5,.25,.125) with fourth row (-.5,-.5,-.375). det = 64.
    const D3DXMATRIX m(2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1);
    D3DXMATRIX inv;
    FLOAT det = 0;
    ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
    EXPECT_NEAR(det, 64, kEps);
    ExpectMatrix(inv, {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -0.5f, -0.5f, -0.375f, 1});
    EXPECT_NEAR(D3DXMatrixDeterminant(&m), 64, kEps);

    // A general matrix: rows (1,2,0,0),(3,4,0,0),(0,0,1,0),(0,0,0,2): det = (4-6)*2 = -4,
    // inverse of the 2x2 block is (-2,1;1.5,-.5).
    const D3DXMATRIX g(1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2);
    ASSERT_NE(D3DXMatrixInverse(&inv, &det, &g), nullptr);
    EXPECT_NEAR(det, -4, kEps);
    ExpectMatrix(inv, {-2, 1, 0, 0, 1.5f, -0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f});
}

TEST(D3DXMath, SingularInverseReturnsNullAndLeavesOutputAlone)
{
    const D3DXMATRIX singular[] = {
        D3DXMATRIX(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1),  // dependent rows
        D3DXMATRIX(0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),  // zero scale on x
    };
    for (const D3DXMATRIX& m : singular) {
        D3DXMATRIX out(7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7);
        const D3DXMATRIX before = out;
        FLOAT det = 123;
        EXPECT_EQ(D3DXMatrixInverse(&out, &det, &m), nullptr);
        EXPECT_TRUE(out == before);
        EXPECT_EQ(det, 0.0f);
    }
}

TEST(D3DXMath, NormaliseZeroGivesZero)
{
    D3DXVECTOR3 v(0, 0, 0), out(5, 5, 5);
    D3DXVec3Normalize(&out, &v);
    EXPECT_EQ(out, D3DXVECTOR3(0, 0, 0));
    const D3DXVECTOR3 w(3, 0, 4);
    D3DXVec3Normalize(&out, &w);
    EXPECT_NEAR(out.x, 0.6f, kEps);
    EXPECT_NEAR(out.z, 0.8f, kEps);
    const D3DXVECTOR3 a(1, 2, 3), b(4, 5, 6);
    D3DXVec3Cross(&out, &a, &b);
    EXPECT_EQ(out, D3DXVECTOR3(-3, 6, -3));
    EXPECT_EQ(D3DXVec3Dot(&a, &b), 32.0f);
    EXPECT_NEAR(D3DXVec3Length(&w), 5.0f, kEps);
}

TEST(D3DXMath, Slerp)
{
    const D3DXQUATERNION id(0, 0, 0, 1);
    const D3DXQUATERNION z90(0, 0, 0.7071068f, 0.7071068f);
    D3DXQUATERNION q;
    struct Case {
        float t;
        D3DXQUATERNION expected;  // rotation of 90 t degrees about Z: (0, 0, sin(45t), cos(45t))
    };
    const Case cases[] = {
        {0.0f, {0, 0, 0, 1}},
        {1.0f, {0, 0, 0.7071068f, 0.7071068f}},
        {0.5f, {0, 0, 0.3826834f, 0.9238795f}},
        {0.25f, {0, 0, 0.1950903f, 0.9807853f}},
    };
    for (const Case& c : cases) {
        D3DXQuaternionSlerp(&q, &id, &z90, c.t);
        EXPECT_NEAR(q.z, c.expected.z, kEps) << c.t;
        EXPECT_NEAR(q.w, c.expected.w, kEps) << c.t;
    }
    // Nearly equal: no division by a vanishing sine, the result stays between the two.
    const D3DXQUATERNION near(0, 0, 1e-4f, 1.0f);
    D3DXQuaternionSlerp(&q, &id, &near, 0.5f);
    EXPECT_TRUE(std::isfinite(q.w) && std::isfinite(q.z));
    EXPECT_NEAR(q.z, 0.5e-4f, 1e-6f);
    EXPECT_NEAR(q.w, 1.0f, 1e-6f);
    // Opposite quaternions are the same rotation: the short way is no motion at all.
    const D3DXQUATERNION negId(0, 0, 0, -1);
    D3DXQuaternionSlerp(&q, &id, &negId, 0.5f);
    EXPECT_NEAR(std::fabs(q.w), 1.0f, kEps);
    EXPECT_NEAR(q.z, 0.0f, kEps);
    // The other hemisphere: slerp towards -z90 equals slerp towards z90.
    const D3DXQUATERNION negZ90 = -z90;
    D3DXQuaternionSlerp(&q, &id, &negZ90, 0.5f);
    EXPECT_NEAR(q.z, 0.3826834f, kEps);
    EXPECT_NEAR(q.w, 0.9238795f, kEps);
}

TEST(D3DXMath, ArrayTransformsHonourStrides)
{
    // Positions inside 20-byte vertices, written into 16-byte slots.
    struct Vertex {
        D3DXVECTOR3 p;
        float pad[2];
    };
    struct Slot {
        D3DXVECTOR3 p;
        float marker;
    };
    Vertex in[3] = {{{1, 0, 0}, {9, 9}}, {{0, 1, 0}, {9, 9}}, {{0, 0, 1}, {9, 9}}};
    Slot out[3] = {{{0, 0, 0}, -1}, {{0, 0, 0}, -1}, {{0, 0, 0}, -1}};
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 1, 2, 3);
    D3DXVec3TransformCoordArray(&out[0].p, sizeof(Slot), &in[0].p, sizeof(Vertex), &m, 3);
    EXPECT_EQ(out[0].p, D3DXVECTOR3(2, 2, 3));
    EXPECT_EQ(out[1].p, D3DXVECTOR3(1, 3, 3));
    EXPECT_EQ(out[2].p, D3DXVECTOR3(1, 2, 4));
    for (const Slot& s : out)
        EXPECT_EQ(s.marker, -1.0f);
    D3DXVec3TransformNormalArray(&out[0].p, sizeof(Slot), &in[0].p, sizeof(Vertex), &m, 3);
    EXPECT_EQ(out[2].p, D3DXVECTOR3(0, 0, 1));
    // A projective matrix divides by w.
    D3DXMATRIX proj;
    D3DXMatrixPerspectiveLH(&proj, 2, 2, 1, 100);
    const D3DXVECTOR3 p(1, 1, 2);
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &p, &proj);
    EXPECT_NEAR(r.x, 0.5f, kEps);  // x' = x * 2zn/w = 1, w = z = 2
    EXPECT_NEAR(r.y, 0.5f, kEps);
    // A point that projects to w = 0 (on the eye plane) stays finite instead of becoming inf/NaN,
    // in the single and the array form alike.
    const D3DXVECTOR3 onEyePlane(1, 2, 0);
    D3DXVec3TransformCoord(&r, &onEyePlane, &proj);
    EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z));
    EXPECT_NEAR(r.x, 1.0f, kEps);
    D3DXVec3TransformCoordArray(&r, sizeof(r), &onEyePlane, sizeof(onEyePlane), &proj, 1);
    EXPECT_NEAR(r.y, 2.0f, kEps);
}

TEST(D3DXMath, QuaternionHelpersAgreeWithMatrices)
{
    const D3DXVECTOR3 axis(0, 1, 0);
    D3DXQUATERNION q, back;
    D3DXQuaternionRotationAxis(&q, &axis, D3DX_PI / 3);
    EXPECT_NEAR(q.y, 0.5f, kEps);  // sin 30
    EXPECT_NEAR(q.w, c30, kEps);
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    D3DXQuaternionRotationMatrix(&back, &m);
    EXPECT_NEAR(back.y, q.y, kEps);
    EXPECT_NEAR(back.w, q.w, kEps);
    // Multiply applies the first rotation first: 90 about Z then 90 about X takes X to Z.
    D3DXQUATERNION qz, qx, both;
    const D3DXVECTOR3 zAxis(0, 0, 1), xAxis(1, 0, 0);
    D3DXQuaternionRotationAxis(&qz, &zAxis, D3DX_PI / 2);
    D3DXQuaternionRotationAxis(&qx, &xAxis, D3DX_PI / 2);
    D3DXQuaternionMultiply(&both, &qz, &qx);
    D3DXMatrixRotationQuaternion(&m, &both);
    D3DXVECTOR3 v;
    D3DXVec3TransformNormal(&v, &xAxis, &m);
    EXPECT_NEAR(v.x, 0, kEps);
    EXPECT_NEAR(v.y, 0, kEps);
    EXPECT_NEAR(v.z, 1, kEps);
}

}  // namespace
