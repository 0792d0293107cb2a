// Camera values, node following, view and projection.
#include "scene/ZYN3DCamera.h"

#include <cmath>

#include "platform/d3d9/d3d9.h"
#include "scene/ZYN3DNode.h"
#include "scene/ZYN3DTrackBall.h"

namespace {

// Takes the new reference before dropping the old one, so passing the node already held cannot
// destroy it in between. Null on either side is allowed; a null node just empties the slot.
void SetCounted(ZYN3DNode*& slot, ZYN3DNode* node)
{
    if (node)
        node->AddRef();
    if (slot)
        slot->Release();
    slot = node;
}

// Roll of an up vector about the viewing axis. Normalised and clamped first: acos of a
// component outside [-1, 1] is NaN, which would poison the view matrix.
float RollFromUp(const D3DXVECTOR3& up)
{
    // With the view along +z this inverts RollUp: up (1, 0, 0) gives acos(0) = pi/2, and since x
    // is positive the result is 3*pi/2, which RollUp turns back into (1, 0, 0). A zero vector
    // counts as no roll.
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, &up);
    if (D3DXVec3LengthSq(&n) == 0.0f)
        return 0.0f;
    const float a = std::acos(std::fmax(-1.0f, std::fmin(1.0f, n.y)));
    return up.x > 0.0f ? 2.0f * D3DX_PI - a : a;
}

}  // namespace

ZYN3DCamera::ZYN3DCamera() : ZYNAnimTarget(6)
{
    RegisterSlot(SLOT_UP, 3, 3, ApplyUp);
    // The loop walks the slots by doubling, so SLOT_ROLL to SLOT_FAR must stay consecutive single
    // bits, all handled by ApplyFloat.
    for (DWORD bit = SLOT_ROLL; bit <= SLOT_FAR; bit <<= 1)
        RegisterSlot(bit, 1, 1, ApplyFloat);
    UpdateView(false);
    UpdateProjection(false);
}

ZYN3DCamera::~ZYN3DCamera()
{
    SetCounted(m_eyeNode, nullptr);
    SetCounted(m_interestNode, nullptr);
    ReleaseBindings();
}

ZYNObjectType ZYN3DCamera::GetType() const { return ZYNOBJ_3DCAMERA; }

void ZYN3DCamera::SetNearFar(float nearDistance, float farDistance)
{
    m_near = nearDistance;
    m_far = farDistance;
}

void ZYN3DCamera::SetFieldOfView(float fov, float aspect)
{
    m_fov = fov;
    m_aspect = aspect;
    // Uses the near distance current at this call, so SetNearFar must come first. Changing it
    // afterwards keeps the plane size and thereby alters the perspective angle.
    m_nearHeight = std::tan(fov) * m_near;
    m_nearWidth = m_nearHeight * aspect;
}

void ZYN3DCamera::SetNearPlaneSize(float width, float height)
{
    m_nearWidth = width;
    m_nearHeight = height;
}

void ZYN3DCamera::SetEyeNode(ZYN3DNode* node)
{
    if (node == m_eyeNode)
        return;
    SetCounted(m_eyeNode, node);
    // Detaching with null keeps the last position read from the old node.
    if (node) {
        node->UpdateWorldMatrix();
        m_eye = node->GetWorldPosition();
    }
}

void ZYN3DCamera::SetInterestNode(ZYN3DNode* node)
{
    if (node == m_interestNode)
        return;
    SetCounted(m_interestNode, node);
    if (node) {
        node->UpdateWorldMatrix();
        m_interest = node->GetWorldPosition();
    }
}

void ZYN3DCamera::SetEyePosition(const D3DXVECTOR3& v)
{
    if (!m_eyeNode) {
        m_eye = v;
        return;
    }
    // An attached node owns the position: UpdateView rereads it, so a value stored only in m_eye
    // would be lost. The node is moved instead and its resulting world position read back.
    m_eyeNode->SetWorldPosition(v);
    m_eyeNode->UpdateWorldMatrix();
    m_eye = m_eyeNode->GetWorldPosition();
}

void ZYN3DCamera::SetInterestPosition(const D3DXVECTOR3& v)
{
    if (!m_interestNode) {
        m_interest = v;
        return;
    }
    m_interestNode->SetWorldPosition(v);
    m_interestNode->UpdateWorldMatrix();
    m_interest = m_interestNode->GetWorldPosition();
}

void ZYN3DCamera::SetUp(const D3DXVECTOR3& v)
{
    m_up = v;
    // Without an explicit up only the roll survives, because GetUp rebuilds m_up from it.
    if (!m_explicitUp)
        m_roll = RollFromUp(v);
}

void ZYN3DCamera::RollUp()
{
    // Turns the world y axis about the viewing direction by m_roll, so the result depends on the
    // current eye and interest.
    D3DXVECTOR3 dir = m_interest - m_eye;
    D3DXVec3Normalize(&dir, &dir);
    const D3DXVECTOR3 yAxis(0, 1, 0);
    if (D3DXVec3LengthSq(&dir) == 0.0f) {  // no viewing direction to turn about
        m_up = yAxis;
        return;
    }
    D3DXMATRIX r;
    D3DXMatrixRotationAxis(&r, &dir, m_roll);
    D3DXVECTOR3 up;
    D3DXVec3TransformNormal(&up, &yAxis, &r);
    D3DXVec3Normalize(&m_up, &up);
}

const D3DXVECTOR3& ZYN3DCamera::GetUp()
{
    if (!m_explicitUp)
        RollUp();
    return m_up;
}

void ZYN3DCamera::SetRoll(float angle)
{
    m_roll = angle;
    // In explicit mode GetUp returns m_up untouched, so the new roll has to be worked in here;
    // otherwise GetUp does it on demand.
    if (m_explicitUp)
        RollUp();
}

void ZYN3DCamera::UpdateView(bool apply)
{
    if (m_eyeNode) {
        m_eyeNode->UpdateWorldMatrix();
        m_eye = m_eyeNode->GetWorldPosition();
    }
    if (m_interestNode) {
        m_interestNode->UpdateWorldMatrix();
        m_interest = m_interestNode->GetWorldPosition();
    }
    // Must follow the node refresh above, since GetUp may derive the up vector from both
    // positions.
    const D3DXVECTOR3 up = GetUp();
    D3DXMatrixLookAtLH(&m_view, &m_eye, &m_interest, &up);
    if (apply && m_device)
        m_device->SetTransform(D3DTS_VIEW, &m_view);
}

void ZYN3DCamera::UpdateProjection(bool apply)
{
    // The same near plane size serves as the whole view volume's width and height in the
    // orthographic case.
    if (m_orthographic)
        D3DXMatrixOrthoLH(&m_projection, m_nearWidth, m_nearHeight, m_near, m_far);
    else
        D3DXMatrixPerspectiveLH(&m_projection, m_nearWidth, m_nearHeight, m_near, m_far);
    if (apply && m_device)
        m_device->SetTransform(D3DTS_PROJECTION, &m_projection);
}

HRESULT ZYN3DCamera::FollowNavigator(ZYN3DTrackBall* navigator, bool apply)
{
    if (!navigator)
        return E_POINTER;
    // With nodes attached, these setters move the nodes themselves, not just the camera.
    SetEyePosition(navigator->GetPosition());
    SetInterestPosition(navigator->GetTarget());
    SetUp(navigator->GetUp());
    UpdateView(apply);
    UpdateProjection(apply);
    return S_OK;
}

void ZYN3DCamera::ApplyUp(ZYNAnimTarget* t, ZYNAnimation* a, DWORD)
{
    auto* c = static_cast<ZYN3DCamera*>(t);
    a->ApplyVector(&c->m_up.x, 3);
}

// Only stores the value; new near and far distances reach the matrix at the next UpdateProjection.
void ZYN3DCamera::ApplyFloat(ZYNAnimTarget* t, ZYNAnimation* a, DWORD bit)
{
    auto* c = static_cast<ZYN3DCamera*>(t);
    const float v = a->GetFloat(0);
    switch (bit) {
    case SLOT_ROLL:
        c->m_roll = v;
        break;
    case SLOT_FOV:
        c->m_fov = v;
        break;
    case SLOT_ASPECT:
        c->m_aspect = v;
        break;
    case SLOT_NEAR:
        c->m_near = v;
        break;
    case SLOT_FAR:
        c->m_far = v;
        break;
    default:
        break;
    }
}
