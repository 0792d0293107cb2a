// Camera projection sizes, roll and up vectors, node following and the navigator link.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/ZYN3DCamera.h"
#include "scene/ZYN3DNode.h"
#include "scene/ZYN3DTrackBall.h"

namespace {

void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], eps) << "row " << r << " col " << c;
}

}  // namespace

TEST(ZYN3DCamera, ProjectionFromNearPlane)
{
    auto* cam = new ZYN3DCamera();
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveLH(&expected, 400, 300, 0.1f, 1000000.0f);
    ExpectMatrixNear(cam->GetProjectionMatrix(), expected);

    cam->SetNearFar(1, 1000);
    cam->SetFieldOfView(D3DX_PI / 4, 4.0f / 3.0f);
    EXPECT_NEAR(cam->GetNearHeight(), 1, 1e-6);
    EXPECT_NEAR(cam->GetNearWidth(), 4.0f / 3.0f, 1e-6);
    cam->SetOrthographic(true);
    cam->UpdateProjection(false);
    D3DXMatrixOrthoLH(&expected, cam->GetNearWidth(), 1, 1, 1000);
    ExpectMatrixNear(cam->GetProjectionMatrix(), expected);
    cam->Release();
}

TEST(ZYN3DCamera, RollAndUpVectors)
{
    auto* cam = new ZYN3DCamera();
    cam->SetInterestPosition({0, 0, 10});
    struct Case {
        D3DXVECTOR3 up;
        float roll;
    } cases[] = {
        {{0, 1, 0}, 0},
        {{0, 2, 0}, 0},               // not unit: normalised before acos
        {{3, 0, 0}, 1.5f * D3DX_PI},  // x > 0: the turn the other way round
        {{-1, 0, 0}, 0.5f * D3DX_PI},
        {{0, -5, 0}, D3DX_PI},
        {{0, 0, 0}, 0},  // no direction at all
    };
    for (const Case& c : cases) {
        cam->SetUp(c.up);
        EXPECT_FALSE(std::isnan(cam->GetRoll()));
        EXPECT_NEAR(cam->GetRoll(), c.roll, 1e-5) << c.up.x << "," << c.up.y;
    }
    // Derived up: (0,1,0) turned about the viewing direction by the roll, unit length.
    cam->SetRoll(0.5f * D3DX_PI);
    const D3DXVECTOR3 up = cam->GetUp();
    EXPECT_NEAR(D3DXVec3Length(&up), 1, 1e-5);
    EXPECT_NEAR(up.z, 0, 1e-5);
    EXPECT_NEAR(std::fabs(up.x), 1, 1e-5);
    cam->SetRoll(0);
    EXPECT_NEAR(cam->GetUp().y, 1, 1e-6);

    // Explicit up is used as given, and SetUp does not touch the roll then.
    cam->SetExplicitUp(true);
    cam->SetRoll(1.0f);
    cam->SetUp({0, 1, 0});
    EXPECT_FLOAT_EQ(cam->GetRoll(), 1.0f);
    EXPECT_EQ(cam->GetUp(), D3DXVECTOR3(0, 1, 0));
    cam->Release();
}

TEST(ZYN3DCamera, FollowsNodesAndTheNavigator)
{
    auto* cam = new ZYN3DCamera();
    EXPECT_EQ(cam->FollowNavigator(nullptr, false), E_POINTER);

    ZYN3DTrackBall nav;
    nav.SetDistance(700, false);
    nav.SetPosition({1, 2, 3}, true);
    nav.SetAngles(0.3f, 0.1f);
    cam->SetExplicitUp(true);
    ASSERT_EQ(cam->FollowNavigator(&nav, true), S_OK);  // no device: nothing is applied
    D3DXMATRIX view;
    const D3DXVECTOR3 eye = nav.GetPosition(), at = nav.GetTarget(), up = nav.GetUp();
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    ExpectMatrixNear(cam->GetViewMatrix(), view, 1e-4f);

    auto* parent = new ZYN3DNode();
    auto* eyeNode = new ZYN3DNode();
    parent->SetPosition({100, 0, 0});
    eyeNode->SetParent(parent);
    cam->SetEyeNode(eyeNode);
    EXPECT_EQ(eyeNode->GetRefCount(), 2);
    EXPECT_FLOAT_EQ(cam->GetEyePosition().x, 100);
    cam->SetEyePosition({5, 6, 7});  // a world position, placed through the node
    EXPECT_FLOAT_EQ(eyeNode->GetPosition().x, -95);
    EXPECT_FLOAT_EQ(cam->GetEyePosition().x, 5);
    parent->SetPosition({0, 0, 0});
    cam->UpdateView(false);
    EXPECT_FLOAT_EQ(cam->GetEyePosition().x, -95);
    cam->Release();
    EXPECT_EQ(eyeNode->GetRefCount(), 1);
    eyeNode->Release();
    parent->Release();
}
