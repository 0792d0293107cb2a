// ZYN3DTrackBall: the walkthrough's navigator (eye position, yaw and pitch, a target at a distance
// along the viewing direction, and an up vector) and its per-frame Walk from mouse and keys.
//
// Owns its values and five animation slots. Input comes through ZYNNavigatorInput, which the
// application implements over the DirectInput mouse and GetAsyncKeyState and tests implement
// with scripted values; the navigator never owns or creates the input. Application thread only.
#pragma once

#include "animation/ZYNAnimation.h"
#include "core/ZYNObject.h"
#include "platform/d3dx9/d3dx9math.h"

class ZYN3DScene;

// What Walk reads each frame.
class ZYNNavigatorInput {
public:
    virtual ~ZYNNavigatorInput() = default;
    // Reads at most maxEvents buffered mouse records (IDirectInputDevice8::GetDeviceData) and
    // returns the summed DIMOFS_X and DIMOFS_Y movements; the rest of the buffer stays unread.
    virtual void ReadMouse(DWORD maxEvents, LONG* dx, LONG* dy) = 0;
    // GetAsyncKeyState semantics: the high bit set while the virtual key is down.
    virtual SHORT GetAsyncKeyState(int virtualKey) = 0;
};

class ZYN3DTrackBall : public ZYNObject, public ZYNAnimTarget {
public:
    enum : DWORD { SLOT_YAW = 1, SLOT_PITCH = 2, SLOT_POSITION = 4, SLOT_DISTANCE = 8, SLOT_SPARE = 16 };
    static constexpr DWORD kMouseEventsPerWalk = 16;

    ZYN3DTrackBall();
    ~ZYN3DTrackBall() override;

    HRESULT Save(ZYNStream* stream) override;
    HRESULT Load(ZYNStream* stream) override;
    HRESULT SaveWithContext(ZYNStream* stream, void* context) override;
    HRESULT LoadWithContext(ZYNStream* stream, void* context) override;
    ZYNObjectType GetType() const override;
    bool IsPersistent() const override { return true; }

    void SetAngles(float yaw, float pitch);
    void SetPosition(const D3DXVECTOR3& v, bool update);
    void SetDistance(float d, bool update);
    void SetViewSize(LONG width, LONG height);
    void SetRelativeMode(bool on) { m_relative = on ? 1 : 0; }
    bool IsRelativeMode() const { return m_relative != 0; }
    void SetSpare(float v) { m_spare = v; }

    // One frame of movement and turning from the input (none set: no movement, no turn).
    void Walk(float speed, float sensitivity);
    void SetInput(ZYNNavigatorInput* input) { m_input = input; }
    ZYNNavigatorInput* GetInput() const { return m_input; }

    float GetDistance() const { return m_distance; }
    float GetYaw() const { return m_yaw; }
    float GetPitch() const { return m_pitch; }
    float GetSpare() const { return m_spare; }
    LONG GetViewWidth() const { return m_viewWidth; }
    LONG GetViewHeight() const { return m_viewHeight; }
    const D3DXVECTOR3& GetDirection() const { return m_direction; }
    const D3DXVECTOR3& GetTarget() const { return m_target; }
    const D3DXVECTOR3& GetPosition() const { return m_position; }
    const D3DXVECTOR3& GetUp() const { return m_up; }

private:
    static void ApplyFloat(ZYNAnimTarget* t, ZYNAnimation* a, DWORD bit);
    static void ApplyPosition(ZYNAnimTarget* t, ZYNAnimation* a, DWORD bit);
    // Recomputes the view from the angles it has: no further turn in relative mode.
    void ReapplyAngles();

    BYTE m_relative = 0;
    LONG m_viewWidth = 400;
    LONG m_viewHeight = 300;
    float m_distance = 1.0f;
    float m_yaw = 0.0f;
    float m_pitch = 0.0f;
    float m_spare = 0.0f;
    D3DXVECTOR3 m_direction{0, 0, 0};
    D3DXVECTOR3 m_target{0, 0, -1};
    D3DXVECTOR3 m_position{0, 0, 0};
    D3DXVECTOR3 m_up{0, 1, 0};
    ZYNNavigatorInput* m_input = nullptr;  // not owned
};
