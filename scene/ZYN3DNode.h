// ZYN3DNode: one transform of the scene graph (position, rotation, scaling, visibility) with
// lazily rebuilt local and world matrices, a parent link, children, and six animation slots.
//
// Owns its split matrices and children array. Parent and child links are plain pointers (the
// scene's node list owns the nodes); SetParent refuses links that would close a cycle. Nodes
// referenced from animation keys are named by a 32-bit key id, never by a pointer.
// Application thread only.
#pragma once

#include "animation/ZYNAnimation.h"
#include "core/ZYNArray.h"
#include "core/ZYNObject.h"
#include "platform/d3dx9/d3dx9math.h"

class ZYN3DScene;

class ZYN3DNode : public ZYNObject, public ZYNAnimTarget {
public:
    enum : DWORD {
        SLOT_POSITION = 1,
        SLOT_ROTATION = 2,
        SLOT_QUATERNION = 4,
        SLOT_SCALING = 8,
        SLOT_VISIBILITY = 16,
        SLOT_PARENT = 32
    };
    // Indices of the split matrices.
    enum { SPLIT_S, SPLIT_SW, SPLIT_R, SPLIT_T, SPLIT_RT, SPLIT_RTW, SPLIT_COUNT };

    ZYN3DNode();
    ~ZYN3DNode() override;

    HRESULT Save(ZYNStream* stream) override;
    HRESULT Load(ZYNStream* stream) override;
    HRESULT SaveWithContext(ZYNStream* stream, void* context) override;
    HRESULT LoadWithContext(ZYNStream* stream, void* context) override;
    ZYNObjectType GetType() const override;
    void SetName(const char* name) override;
    bool IsPersistent() const override { return true; }

    HRESULT SaveContext(ZYNStream* stream) override;
    HRESULT LoadContext(ZYNStream* stream, ZYN3DScene* scene) override;

    // Setters replace the value, or add to it in relative mode, and invalidate.
    void SetPosition(const D3DXVECTOR3& v);
    void SetRotation(const D3DXVECTOR3& euler);
    void SetScaling(const D3DXVECTOR3& v);
    // Makes q the rotation in force; GetRotation and the relative setters rebuild the Euler
    // angles from it.
    void SetQuaternion(const D3DXQUATERNION& q);
    const D3DXVECTOR3& GetPosition() const { return m_position; }
    const D3DXVECTOR3& GetRotation();
    const D3DXQUATERNION& GetQuaternion() const { return m_quaternion; }
    const D3DXVECTOR3& GetScaling() const { return m_scaling; }
    void SetRelativeMode(bool on) { m_relative = on ? 1 : 0; }
    bool IsRelativeMode() const { return m_relative != 0; }
    void SetVisible(bool on) { m_visible = on ? 1 : 0; }
    bool GetVisible() const { return m_visible != 0; }
    // The stored flag: the quaternion holds the rotation in force. Every matrix update sets it
    // (the quaternion is then rebuilt from current angles), so it alone does not say that the
    // angles are stale.
    bool IsQuaternionAuthoritative() const { return m_quatAuthoritative != 0; }
    // The quaternion came from outside (SetQuaternion, the quaternion slot, a loaded record whose
    // angles do not describe its quaternion): the Euler angles no longer hold the rotation.
    bool AreAnglesStale() const { return m_anglesStale != 0; }

    // The world matrix's fourth row as it stands; call UpdateWorldMatrix first.
    D3DXVECTOR3 GetWorldPosition() const { return {m_world._41, m_world._42, m_world._43}; }
    void SetWorldPosition(const D3DXVECTOR3& p);

    // S_OK when re-parented, S_FALSE when nothing changed, E_INVALIDARG when the new parent is
    // this node or one of its descendants.
    HRESULT SetParent(ZYN3DNode* parent);
    ZYN3DNode* GetParent() const { return m_parent; }
    DWORD GetChildCount() const;
    // Whether node lies in this node's subtree (this node included).
    bool IsAncestorOf(const ZYN3DNode* node) const;
    ZYN3DNode* GetChild(DWORD index) const;

    void UpdateWorldMatrix();
    void Invalidate();
    bool IsVisible() const;
    bool IsLocalValid() const { return m_localValid != 0; }
    bool IsWorldValid() const { return m_worldValid != 0; }
    const D3DXMATRIX& GetLocalMatrix() const { return m_local; }
    const D3DXMATRIX& GetWorldMatrix() const { return m_world; }

    HRESULT SetSplitTransform(LONG value);
    LONG GetSplitTransform() const { return m_split; }
    // A split matrix, or identity when this node keeps none.
    const D3DXMATRIX& GetSplitMatrix(int which) const;

    // Key ids: the 4-byte value a parent-slot key holds in memory to name this node. Once
    // handed out, a node's id never changes while it lives.
    DWORD GetKeyId() const
    {
        m_keyIdHandedOut = true;
        return m_keyId;
    }
    static ZYN3DNode* FromKeyId(DWORD id);

private:
    void ComputeLocal();
    void ComputeWorld();  // parent world already current
    void RebuildEuler();
    // Whether the Euler angles turn as the quaternion does (either sign of the quaternion).
    bool AnglesDescribeQuaternion() const;
    HRESULT SaveKeyNodes(ZYNStream* stream);
    HRESULT LoadKeyNodes(ZYNStream* stream, ZYN3DScene* scene);
    void RenameChildren();
    void AddChild(ZYN3DNode* child);
    void RemoveChild(ZYN3DNode* child);

    static void ApplyPosition(ZYNAnimTarget* t, ZYNAnimation* a, DWORD bit);
    static void ApplyRotation(ZYNAnimTarget* t, ZYNAnimation* a, DWORD bit);
    static void ApplyQuaternion(ZYNAnimTarget* t, ZYNAnimation* a, DWORD bit);
    static void ApplyScaling(ZYNAnimTarget* t, ZYNAnimation* a, DWORD bit);
    static void ApplyVisibility(ZYNAnimTarget* t, ZYNAnimation* a, DWORD bit);
    static void ApplyParent(ZYNAnimTarget* t, ZYNAnimation* a, DWORD bit);

    LONG m_split = 0;
    BYTE m_relative = 0;
    BYTE m_localValid = 1;
    BYTE m_worldValid = 1;
    BYTE m_visible = 1;
    BYTE m_quatAuthoritative = 0;
    BYTE m_anglesStale = 0;
    ZYN3DNode* m_parent = nullptr;
    D3DXVECTOR3 m_position{0, 0, 0};
    D3DXQUATERNION m_quaternion{0, 0, 0, 1};
    D3DXVECTOR3 m_euler{0, 0, 0};
    D3DXVECTOR3 m_scaling{1, 1, 1};
    D3DXMATRIX* m_splitMatrices = nullptr;  // SPLIT_COUNT matrices in split mode
    D3DXMATRIX m_local;
    D3DXMATRIX m_world;
    ZYNArrayOf<ZYN3DNode*> m_children;
    // Takes a file's identifier as this node's key id, so that saving again writes the same
    // bytes; refused once the current id has been handed out or when another node has it.
    bool AdoptKeyId(DWORD id);

    DWORD m_keyId;
    mutable bool m_keyIdHandedOut = false;
};

// Rotation quaternion to Euler angles (X, then Y, then Z), safe at gimbal lock.
D3DXVECTOR3 ZYNQuaternionToEuler(const D3DXQUATERNION& q);
