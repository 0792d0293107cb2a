// Node transforms: setters, the hierarchy, lazy local and world matrices (simple and split),
// visibility and the animation slots.
#include "scene/ZYN3DNode.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <unordered_map>
#include <vector>

#include "animation/ZYNEuler.h"

namespace {

// Live nodes by key id. Ids are never reused while their node lives, and 0 names no node.
std::unordered_map<DWORD, ZYN3DNode*>& KeyIds()
{
    // Never destroyed, so nodes that outlive static destruction can still unregister.
    static auto* ids = new std::unordered_map<DWORD, ZYN3DNode*>();
    return *ids;
}

DWORD NextKeyId()
{
    static DWORD next = 0;
    auto& ids = KeyIds();
    do {
        ++next;
    } while (next == 0 || ids.count(next));
    return next;
}

const D3DXMATRIX& Identity()
{
    static const D3DXMATRIX id(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return id;
}

}  // namespace

D3DXVECTOR3 ZYNQuaternionToEuler(const D3DXQUATERNION& q)
{
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    // Rounding can push the sine a hair past 1; at +-1 the X and Z rotations share one axis, so
    // the whole turn is given to X.
    const float m13 = std::fmax(-1.0f, std::fmin(1.0f, m._13));
    const float s = std::asin(m13);
    D3DXVECTOR3 e;
    e.y = -s;
    if (std::cos(s) < 2e-3f) {
        e.x = std::atan2(-m._32, m._22);
        e.z = 0.0f;
    } else {
        e.x = std::atan2(m._23, m._33);
        e.z = std::atan2(m._12, m._11);
    }
    return e;
}

ZYN3DNode::ZYN3DNode() : ZYNAnimTarget(6), m_local(Identity()), m_world(Identity())
{
    RegisterSlot(SLOT_POSITION, 1, 3, ApplyPosition);
    RegisterSlot(SLOT_ROTATION, 1, 3, ApplyRotation);
    RegisterSlot(SLOT_QUATERNION, 4, 4, ApplyQuaternion);
    RegisterSlot(SLOT_SCALING, 1, 3, ApplyScaling);
    RegisterSlot(SLOT_VISIBILITY, 1, 1, ApplyVisibility);
    RegisterSlot(SLOT_PARENT, 1, 1, ApplyParent);
    m_keyId = NextKeyId();
    KeyIds()[m_keyId] = this;
    RenameChildren();
}

ZYN3DNode::~ZYN3DNode()
{
    for (DWORD i = 0; i < m_children.GetCount(); ++i) {
        ZYN3DNode* child = m_children[i];
        child->m_parent = nullptr;
        child->Invalidate();
    }
    m_children.RemoveAll();
    SetParent(nullptr);
    delete[] m_splitMatrices;
    m_splitMatrices = nullptr;
    ReleaseBindings();
    KeyIds().erase(m_keyId);
}

ZYNObjectType ZYN3DNode::GetType() const { return ZYNOBJ_3DNODE; }

bool ZYN3DNode::AdoptKeyId(DWORD id)
{
    if (id == m_keyId)
        return true;
    auto& ids = KeyIds();
    if (id == 0 || m_keyIdHandedOut || ids.count(id))
        return false;
    ids.erase(m_keyId);
    m_keyId = id;
    ids[id] = this;
    return true;
}

ZYN3DNode* ZYN3DNode::FromKeyId(DWORD id)
{
    if (id == 0)
        return nullptr;
    auto& ids = KeyIds();
    auto it = ids.find(id);
    return it == ids.end() ? nullptr : it->second;
}

void ZYN3DNode::RenameChildren()
{
    const char* own = GetName();
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s.Children", own ? own : "(null)");
    m_children.SetName(buf);
}

void ZYN3DNode::SetName(const char* name)
{
    ZYNObject::SetName(name);
    RenameChildren();
}

// ---- values ----------------------------------------------------------------------------------

void ZYN3DNode::SetPosition(const D3DXVECTOR3& v)
{
    m_position = m_relative ? m_position + v : v;
    Invalidate();
}

void ZYN3DNode::SetRotation(const D3DXVECTOR3& euler)
{
    if (m_relative) {
        GetRotation();  // add to the angles in force, not to stale ones
        m_euler = m_euler + euler;
    } else {
        m_euler = euler;
    }
    m_quatAuthoritative = 0;
    m_anglesStale = 0;
    Invalidate();
}

void ZYN3DNode::SetScaling(const D3DXVECTOR3& v)
{
    m_scaling = m_relative ? m_scaling + v : v;
    Invalidate();
}

void ZYN3DNode::SetQuaternion(const D3DXQUATERNION& q)
{
    m_quaternion = q;
    m_quatAuthoritative = 1;
    m_anglesStale = 1;
    Invalidate();
}

void ZYN3DNode::RebuildEuler() { m_euler = ZYNQuaternionToEuler(m_quaternion); }

bool ZYN3DNode::AnglesDescribeQuaternion() const
{
    // A record's flag is also set by every matrix update, so a file says its quaternion came
    // from outside only when the stored angles turn differently.
    float q[4];
    ZYNEulerToQuaternion(&m_euler.x, q);
    const D3DXQUATERNION& p = m_quaternion;
    const float dot = q[0] * p.x + q[1] * p.y + q[2] * p.z + q[3] * p.w;
    const float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z + p.w * p.w);
    return len > 0 && std::fabs(dot) >= len * (1.0f - 1e-5f);
}

const D3DXVECTOR3& ZYN3DNode::GetRotation()
{
    // Only a quaternion from outside replaces the angles: one rebuilt from them by a matrix
    // update says the same rotation, and reading it back would trade (0, 3, 0) for
    // (pi, pi - 3, pi), which a relative turn or a one-angle animation then adds to.
    if (m_anglesStale) {
        RebuildEuler();
        m_anglesStale = 0;
        m_quatAuthoritative = 0;
    }
    return m_euler;
}

void ZYN3DNode::SetWorldPosition(const D3DXVECTOR3& p)
{
    if (!m_parent) {
        SetPosition(p);
        return;
    }
    const D3DXVECTOR3 target = m_relative ? GetWorldPosition() + p : p;
    m_parent->UpdateWorldMatrix();
    // The full world-to-parent mapping, so that rotating and scaling parents place the node at
    // the requested world point too; for a parent that only translates it is the same as
    // subtracting the parent's position.
    D3DXMATRIX inverse;
    D3DXVECTOR3 local;
    if (D3DXMatrixInverse(&inverse, nullptr, &m_parent->m_world))
        D3DXVec3TransformCoord(&local, &target, &inverse);
    else
        local = target - m_parent->GetWorldPosition();
    // target already includes the current world position in relative mode, so the mapped point
    // replaces the position rather than being added to it.
    m_position = local;
    Invalidate();
}

// ---- hierarchy -------------------------------------------------------------------------------

DWORD ZYN3DNode::GetChildCount() const { return m_children.GetCount(); }

ZYN3DNode* ZYN3DNode::GetChild(DWORD index) const
{
    return index < m_children.GetCount() ? m_children[index] : nullptr;
}

void ZYN3DNode::AddChild(ZYN3DNode* child) { m_children.Append(child); }

void ZYN3DNode::RemoveChild(ZYN3DNode* child)
{
    for (DWORD i = 0; i < m_children.GetCount(); ++i) {
        if (m_children[i] == child) {
            m_children.RemoveAt(i, 1);
            return;
        }
    }
}

bool ZYN3DNode::IsAncestorOf(const ZYN3DNode* node) const
{
    // Walks up from node and down through this node's subtree in turns, so the answer costs the
    // shorter of the two walks: loading a long chain of nodes stays linear.
    thread_local std::vector<const ZYN3DNode*> below;
    below.clear();
    below.push_back(this);
    const ZYN3DNode* up = node;
    for (;;) {
        if (!up)
            return false;
        if (up == this)
            return true;
        up = up->m_parent;
        if (below.empty())
            return false;
        const ZYN3DNode* n = below.back();
        below.pop_back();
        if (n == node)
            return true;
        for (DWORD i = 0; i < n->m_children.GetCount(); ++i)
            below.push_back(n->m_children[i]);
    }
}

HRESULT ZYN3DNode::SetParent(ZYN3DNode* parent)
{
    if (parent == m_parent || parent == this)
        return S_FALSE;
    if (parent && IsAncestorOf(parent))
        return E_INVALIDARG;  // a loop would hang every walk up the tree
    if (parent)
        parent->AddChild(this);
    if (m_parent)
        m_parent->RemoveChild(this);
    m_parent = parent;
    Invalidate();
    return S_OK;
}

void ZYN3DNode::Invalidate()
{
    if (!m_localValid)
        return;
    // Iterative, so that deep hierarchies from files cannot exhaust the stack.
    thread_local std::vector<ZYN3DNode*> pending;
    pending.clear();
    pending.push_back(this);
    while (!pending.empty()) {
        ZYN3DNode* n = pending.back();
        pending.pop_back();
        if (!n->m_localValid)
            continue;
        n->m_localValid = 0;
        n->m_worldValid = 0;
        for (DWORD i = n->m_children.GetCount(); i-- > 0;)
            pending.push_back(n->m_children[i]);
    }
}

bool ZYN3DNode::IsVisible() const
{
    for (const ZYN3DNode* n = this; n; n = n->m_parent)
        if (!n->m_visible)
            return false;
    return true;
}

HRESULT ZYN3DNode::SetSplitTransform(LONG value)
{
    if (value == m_split)
        return S_OK;
    if (value == 0) {
        delete[] m_splitMatrices;
        m_splitMatrices = nullptr;
        m_split = 0;
        Invalidate();
        return S_OK;
    }
    if (!m_splitMatrices) {
        m_splitMatrices = new (std::nothrow) D3DXMATRIX[SPLIT_COUNT];
        if (!m_splitMatrices)
            return E_OUTOFMEMORY;
        for (int i = 0; i < SPLIT_COUNT; ++i)
            m_splitMatrices[i] = Identity();
    }
    m_split = value;
    Invalidate();
    return S_OK;
}

const D3DXMATRIX& ZYN3DNode::GetSplitMatrix(int which) const
{
    if (!m_split || !m_splitMatrices || which < 0 || which >= SPLIT_COUNT)
        return Identity();
    return m_splitMatrices[which];
}

// ---- matrices --------------------------------------------------------------------------------

void ZYN3DNode::ComputeLocal()
{
    if (m_localValid)
        return;
    if (!m_quatAuthoritative) {
        float q[4];
        ZYNEulerToQuaternion(&m_euler.x, q);
        m_quaternion = D3DXQUATERNION(q);
        m_quatAuthoritative = 1;
    }
    D3DXMATRIX S, R, T;
    D3DXMatrixScaling(&S, m_scaling.x, m_scaling.y, m_scaling.z);
    D3DXMatrixRotationQuaternion(&R, &m_quaternion);
    D3DXMatrixTranslation(&T, m_position.x, m_position.y, m_position.z);
    D3DXMATRIX SR;
    D3DXMatrixMultiply(&SR, &S, &R);
    D3DXMatrixMultiply(&m_local, &SR, &T);
    if (m_split && m_splitMatrices) {
        m_splitMatrices[SPLIT_S] = S;
        m_splitMatrices[SPLIT_R] = R;
        m_splitMatrices[SPLIT_T] = T;
    }
    m_localValid = 1;
    m_worldValid = 0;
}

void ZYN3DNode::ComputeWorld()
{
    ComputeLocal();
    if (!m_split || !m_splitMatrices) {
        if (m_parent)
            D3DXMatrixMultiply(&m_world, &m_local, &m_parent->m_world);
        else
            m_world = m_local;
        return;
    }
    // Scaling accumulates down the tree unrotated; positions are scaled by the ancestors'
    // accumulated scaling. A parent without split matrices contributes identity.
    D3DXMATRIX* M = m_splitMatrices;
    if (m_parent)
        D3DXMatrixMultiply(&M[SPLIT_SW], &M[SPLIT_S], &m_parent->GetSplitMatrix(SPLIT_SW));
    else
        M[SPLIT_SW] = M[SPLIT_S];
    const D3DXMATRIX& scaleBy = m_parent ? m_parent->GetSplitMatrix(SPLIT_SW) : M[SPLIT_SW];
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &m_position, &scaleBy);
    D3DXMatrixTranslation(&M[SPLIT_T], p.x, p.y, p.z);
    D3DXMatrixMultiply(&M[SPLIT_RT], &M[SPLIT_R], &M[SPLIT_T]);
    if (m_parent)
        D3DXMatrixMultiply(&M[SPLIT_RTW], &M[SPLIT_RT], &m_parent->GetSplitMatrix(SPLIT_RTW));
    else
        M[SPLIT_RTW] = M[SPLIT_RT];
    D3DXMatrixMultiply(&m_world, &M[SPLIT_SW], &M[SPLIT_RTW]);
}

void ZYN3DNode::UpdateWorldMatrix()
{
    if (m_worldValid)
        return;
    // Stale ancestors first, top down; iterative for the same reason as Invalidate.
    thread_local std::vector<ZYN3DNode*> chain;
    chain.clear();
    for (ZYN3DNode* n = this; n && !n->m_worldValid; n = n->m_parent)
        chain.push_back(n);
    for (size_t i = chain.size(); i-- > 0;) {
        chain[i]->ComputeWorld();
        chain[i]->m_worldValid = 1;
    }
}

// ---- animation slots -------------------------------------------------------------------------

void ZYN3DNode::ApplyPosition(ZYNAnimTarget* t, ZYNAnimation* a, DWORD)
{
    auto* n = static_cast<ZYN3DNode*>(t);
    a->ApplyVector(&n->m_position.x, 3);
    n->Invalidate();
}

void ZYN3DNode::ApplyRotation(ZYNAnimTarget* t, ZYNAnimation* a, DWORD)
{
    auto* n = static_cast<ZYN3DNode*>(t);
    n->GetRotation();  // channels that do not animate an angle keep its current value
    a->ApplyVector(&n->m_euler.x, 3);
    n->m_quatAuthoritative = 0;
    n->m_anglesStale = 0;
    n->Invalidate();
}

void ZYN3DNode::ApplyQuaternion(ZYNAnimTarget* t, ZYNAnimation* a, DWORD)
{
    auto* n = static_cast<ZYN3DNode*>(t);
    D3DXQUATERNION from, to;
    for (BYTE c = 0; c < 4; ++c) {
        const ZYNAnimKey* p = a->GetPrevKey(c);
        const ZYNAnimKey* q = a->GetNextKey(c);
        if (!p || !q)
            return;  // a channel without keys has nothing to give
        (&from.x)[c] = p->GetFloat();
        (&to.x)[c] = q->GetFloat();
    }
    n->m_quatAuthoritative = 1;
    n->m_anglesStale = 1;
    if (a->GetInterpolation() == ZYNINTERP_CONSTANT)
        n->m_quaternion = from;
    else
        D3DXQuaternionSlerp(&n->m_quaternion, &from, &to, a->GetFactor(0));
    n->Invalidate();
}

void ZYN3DNode::ApplyScaling(ZYNAnimTarget* t, ZYNAnimation* a, DWORD)
{
    auto* n = static_cast<ZYN3DNode*>(t);
    a->ApplyVector(&n->m_scaling.x, 3);
    n->Invalidate();
}

void ZYN3DNode::ApplyVisibility(ZYNAnimTarget* t, ZYNAnimation* a, DWORD)
{
    static_cast<ZYN3DNode*>(t)->m_visible = a->GetBool(0) ? 1 : 0;
}

void ZYN3DNode::ApplyParent(ZYNAnimTarget* t, ZYNAnimation* a, DWORD)
{
    auto* n = static_cast<ZYN3DNode*>(t);
    if (!a->AreKeyNodesResolved())
        return;  // values are still a file's identifiers
    const ZYNAnimKey* k = a->GetFactor(0) < 0.5f ? a->GetPrevKey(0) : a->GetNextKey(0);
    if (!k)
        return;
    n->SetParent(FromKeyId(k->value));
}
