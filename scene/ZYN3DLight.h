// ZYN3DLight: a Direct3D 9 light description with a target point, an enabled flag and the device
// light index the scene assigned, whose position and target may follow nodes.
//
// Owns counted references to its position and target nodes and nine animation slots. It never
// calls the device itself; the scene switches a removed light off. Application thread only.
#pragma once

#include "animation/ZYNAnimation.h"
#include "core/ZYNObject.h"
#include "platform/d3d9/d3d9types.h"
#include "platform/d3dx9/d3dx9math.h"

class ZYN3DNode;
class ZYN3DScene;

class ZYN3DLight : public ZYNObject, public ZYNAnimTarget {
public:
    enum : DWORD {
        SLOT_DIFFUSE = 1,
        SLOT_RANGE = 2,
        SLOT_FALLOFF = 4,
        SLOT_ATTENUATION0 = 8,
        SLOT_ATTENUATION1 = 16,
        SLOT_ATTENUATION2 = 32,
        SLOT_THETA = 64,
        SLOT_PHI = 128,
        SLOT_ENABLED = 256
    };

    ZYN3DLight();
    ~ZYN3DLight() override;

    HRESULT Save(ZYNStream* stream) override;
    HRESULT Load(ZYNStream* stream) override;
    HRESULT SaveWithContext(ZYNStream* stream, void* context) override;
    HRESULT LoadWithContext(ZYNStream* stream, void* context) override;
    ZYNObjectType GetType() const override;
    bool IsPersistent() const override { return true; }

    HRESULT SaveContext(ZYNStream* stream) override;
    HRESULT LoadContext(ZYNStream* stream, ZYN3DScene* scene) override;

    void SetType(D3DLIGHTTYPE type) { m_light.Type = type; }
    void SetLightIndex(LONG index) { m_lightIndex = index; }
    LONG GetLightIndex() const { return m_lightIndex; }
    void SetEnabled(bool on) { m_enabled = on ? 1 : 0; }
    bool IsEnabled() const { return m_enabled != 0; }
    void SetPositionNode(ZYN3DNode* node);
    void SetTargetNode(ZYN3DNode* node);
    ZYN3DNode* GetPositionNode() const { return m_positionNode; }
    ZYN3DNode* GetTargetNode() const { return m_targetNode; }
    // Through the node when there is one (its local position, then its world position here).
    void SetLightPosition(const D3DXVECTOR3& v);
    void SetLightTarget(const D3DXVECTOR3& v);
    const D3DXVECTOR3& GetTarget() const { return m_target; }
    D3DLIGHT9& GetLight() { return m_light; }
    const D3DLIGHT9& GetLight() const { return m_light; }

private:
    static void ApplyDiffuse(ZYNAnimTarget* t, ZYNAnimation* a, DWORD bit);
    static void ApplyFloat(ZYNAnimTarget* t, ZYNAnimation* a, DWORD bit);
    static void ApplyEnabled(ZYNAnimTarget* t, ZYNAnimation* a, DWORD bit);

    ZYN3DNode* m_positionNode = nullptr;  // counted
    ZYN3DNode* m_targetNode = nullptr;    // counted
    D3DXVECTOR3 m_target{0, -1, 0};
    D3DLIGHT9 m_light;
    LONG m_lightIndex = 0;
    BYTE m_enabled = 1;
};

// The D3DLIGHT9 image of a record: 104 bytes, little-endian, field by field.
HRESULT ZYNWriteLight9(ZYNStream* stream, const D3DLIGHT9& light);
HRESULT ZYNReadLight9(ZYNStream* stream, D3DLIGHT9* light);
