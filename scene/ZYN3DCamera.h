// ZYN3DCamera: view from an eye point to an interest point with an up vector (explicit, or
// derived from a roll angle), and a perspective or orthographic projection from a near-plane
// rectangle. Eye and interest may follow nodes.
//
// Owns counted references to its eye and interest nodes and six animation slots. It touches the
// device only to set the view and projection transforms when asked to apply them; cameras are
// never stored in files. Application thread only.
#pragma once

#include "animation/ZYNAnimation.h"
#include "core/ZYNObject.h"
#include "device/ZYN3DDevice.h"
#include "platform/d3dx9/d3dx9math.h"

class ZYN3DNode;
class ZYN3DTrackBall;

class ZYN3DCamera : public ZYNObject, public ZYN3DDeviceResource, public ZYNAnimTarget {
public:
    enum : DWORD { SLOT_UP = 1, SLOT_ROLL = 2, SLOT_FOV = 4, SLOT_ASPECT = 8, SLOT_NEAR = 16, SLOT_FAR = 32 };

    ZYN3DCamera();
    ~ZYN3DCamera() override;

    ZYNObjectType GetType() const override;

    void SetNearFar(float nearDistance, float farDistance);
    // The near-plane height is tan(fov) x near (the whole angle) and the width height x aspect.
    void SetFieldOfView(float fov, float aspect);
    void SetNearPlaneSize(float width, float height);
    void SetOrthographic(bool on) { m_orthographic = on ? 1 : 0; }
    bool IsOrthographic() const { return m_orthographic != 0; }

    void SetEyeNode(ZYN3DNode* node);
    void SetInterestNode(ZYN3DNode* node);
    ZYN3DNode* GetEyeNode() const { return m_eyeNode; }
    ZYN3DNode* GetInterestNode() const { return m_interestNode; }
    void SetEyePosition(const D3DXVECTOR3& v);
    void SetInterestPosition(const D3DXVECTOR3& v);
    const D3DXVECTOR3& GetEyePosition() const { return m_eye; }
    const D3DXVECTOR3& GetInterestPosition() const { return m_interest; }

    void SetExplicitUp(bool on) { m_explicitUp = on ? 1 : 0; }
    bool IsExplicitUp() const { return m_explicitUp != 0; }
    void SetUp(const D3DXVECTOR3& v);
    const D3DXVECTOR3& GetUp();
    void SetRoll(float angle);
    float GetRoll() const { return m_roll; }

    void UpdateView(bool apply);
    void UpdateProjection(bool apply);
    HRESULT FollowNavigator(ZYN3DTrackBall* navigator, bool apply);

    float GetFieldOfView() const { return m_fov; }
    float GetAspect() const { return m_aspect; }
    float GetNearWidth() const { return m_nearWidth; }
    float GetNearHeight() const { return m_nearHeight; }
    float GetNear() const { return m_near; }
    float GetFar() const { return m_far; }
    const D3DXMATRIX& GetViewMatrix() const { return m_view; }
    const D3DXMATRIX& GetProjectionMatrix() const { return m_projection; }

private:
    void RollUp();  // up = (0,1,0) turned about the viewing direction by the roll
    static void ApplyUp(ZYNAnimTarget* t, ZYNAnimation* a, DWORD bit);
    static void ApplyFloat(ZYNAnimTarget* t, ZYNAnimation* a, DWORD bit);

    float m_fov = 1.5707964f;
    float m_aspect = 1.3333334f;
    float m_nearWidth = 400.0f;
    float m_nearHeight = 300.0f;
    float m_near = 0.1f;
    float m_far = 1000000.0f;
    float m_roll = 0.0f;
    D3DXMATRIX m_view;
    D3DXMATRIX m_projection;
    ZYN3DNode* m_eyeNode = nullptr;       // counted
    ZYN3DNode* m_interestNode = nullptr;  // counted
    D3DXVECTOR3 m_eye{0, 0, 0};
    D3DXVECTOR3 m_interest{0, 0, 0};
    D3DXVECTOR3 m_up{0, 1, 0};
    LONG m_explicitUp = 0;
    LONG m_orthographic = 0;
};
