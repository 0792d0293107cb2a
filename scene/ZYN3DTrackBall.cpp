// Navigator angles, movement, Walk and the navigator record.
#include "scene/ZYN3DTrackBall.h"

#include <cmath>

#include "core/ZYNRecordIO.h"

namespace {

constexpr char kTrackBallTag[] = "ZYN3DTrackBall";
constexpr float kTwoPi = 2.0f * D3DX_PI;
constexpr float kHalfPi = 0.5f * D3DX_PI;

// Virtual-key codes Walk polls.
constexpr int kKeyShift = 0x10;
constexpr int kKeyControl = 0x11;
constexpr int kKeySpace = 0x20;

float ReduceAngle(float a)
{
    if (a > kTwoPi || a < 0.0f)
        a = a - std::trunc(a / kTwoPi) * kTwoPi;
    return a;
}

D3DXVECTOR3 NormalisedOrZero(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

}  // namespace

ZYN3DTrackBall::ZYN3DTrackBall() : ZYNAnimTarget(5)
{
    RegisterSlot(SLOT_YAW, 1, 1, ApplyFloat);
    RegisterSlot(SLOT_PITCH, 1, 1, ApplyFloat);
    RegisterSlot(SLOT_POSITION, 1, 3, ApplyPosition);
    RegisterSlot(SLOT_DISTANCE, 1, 1, ApplyFloat);
    RegisterSlot(SLOT_SPARE, 1, 1, ApplyFloat);
}

ZYN3DTrackBall::~ZYN3DTrackBall() { ReleaseBindings(); }

ZYNObjectType ZYN3DTrackBall::GetType() const { return ZYNOBJ_3DTRACKBALL; }

void ZYN3DTrackBall::SetAngles(float yaw, float pitch)
{
    if (m_relative) {
        yaw += m_yaw;
        pitch += m_pitch;
    }
    m_yaw = ReduceAngle(yaw);
    m_pitch = ReduceAngle(pitch);
    const float sy = std::sin(m_yaw), cy = std::cos(m_yaw);
    m_direction = D3DXVECTOR3(sy * std::cos(m_pitch), std::sin(m_pitch), cy * std::cos(m_pitch));
    const float upPitch = m_pitch + kHalfPi;
    m_up = D3DXVECTOR3(sy * std::cos(upPitch), std::sin(upPitch), cy * std::cos(upPitch));
    m_target = m_position + m_direction * m_distance;
}

void ZYN3DTrackBall::ReapplyAngles()
{
    if (m_relative)
        SetAngles(0.0f, 0.0f);
    else
        SetAngles(m_yaw, m_pitch);
}

void ZYN3DTrackBall::SetPosition(const D3DXVECTOR3& v, bool update)
{
    m_position = m_relative ? m_position + v : v;
    if (update)
        ReapplyAngles();
}

void ZYN3DTrackBall::SetDistance(float d, bool update)
{
    m_distance = m_relative ? m_distance + d : d;
    if (update)
        ReapplyAngles();
}

void ZYN3DTrackBall::SetViewSize(LONG width, LONG height)
{
    m_viewWidth = width;
    m_viewHeight = height;
}

void ZYN3DTrackBall::Walk(float speed, float sensitivity)
{
    LONG sumX = 0, sumY = 0;
    if (m_input)
        m_input->ReadMouse(kMouseEventsPerWalk, &sumX, &sumY);
    const float mx = static_cast<float>(sumX);
    const float my = -static_cast<float>(sumY);
    const float k = sensitivity * 0.01f;
    const float yawDelta = k * mx;
    const float pitchDelta = k * my;

    auto down = [&](int vk) { return m_input && (m_input->GetAsyncKeyState(vk) & 0x8000) != 0; };
    const float strafe = (down('D') ? 1.0f : 0.0f) - (down('A') ? 1.0f : 0.0f);
    const float forward = (down('S') ? 1.0f : 0.0f) - (down('W') ? 1.0f : 0.0f);
    const float vertical = (down(kKeySpace) ? 1.0f : 0.0f) - (down(kKeyControl) ? 1.0f : 0.0f);
    if (down(kKeyShift))
        speed *= 1.5f;

    D3DXVECTOR3 back = m_position - m_target;
    back.y = 0.0f;
    const D3DXVECTOR3 v = NormalisedOrZero(back);
    const D3DXVECTOR3 right(-v.z, 0.0f, v.x);
    const D3DXVECTOR3 m = NormalisedOrZero(right * strafe + v * forward);

    const BYTE saved = m_relative;
    m_relative = 1;
    m_position = m_position + D3DXVECTOR3(m.x * speed, vertical * speed, m.z * speed);
    SetAngles(yawDelta, pitchDelta);
    m_relative = saved;
}

// ---- animation slots -------------------------------------------------------------------------

void ZYN3DTrackBall::ApplyFloat(ZYNAnimTarget* t, ZYNAnimation* a, DWORD bit)
{
    auto* n = static_cast<ZYN3DTrackBall*>(t);
    const float v = a->GetFloat(0);
    switch (bit) {
    case SLOT_YAW:
        n->m_yaw = v;
        break;
    case SLOT_PITCH:
        n->m_pitch = v;
        break;
    case SLOT_DISTANCE:
        n->m_distance = v;
        break;
    case SLOT_SPARE:
        n->m_spare = v;
        break;
    default:
        break;
    }
}

void ZYN3DTrackBall::ApplyPosition(ZYNAnimTarget* t, ZYNAnimation* a, DWORD)
{
    auto* n = static_cast<ZYN3DTrackBall*>(t);
    a->ApplyVector(&n->m_position.x, 3);
}

// ---- records ---------------------------------------------------------------------------------

HRESULT ZYN3DTrackBall::Save(ZYNStream* stream)
{
    using namespace zynrec;
    const float f[4] = {m_distance, m_yaw, m_pitch, m_spare};
    HRESULT hr;
    if (FAILED(hr = WriteStr(stream, kTrackBallTag)) || FAILED(hr = ZYNObject::Save(stream)) ||
        FAILED(hr = WriteU8(stream, m_relative)) || FAILED(hr = WriteI32(stream, m_viewWidth)) ||
        FAILED(hr = WriteI32(stream, m_viewHeight)) || FAILED(hr = WriteF32s(stream, f, 4)) ||
        FAILED(hr = WriteF32s(stream, &m_direction.x, 3)) || FAILED(hr = WriteF32s(stream, &m_target.x, 3)) ||
        FAILED(hr = WriteF32s(stream, &m_position.x, 3)))
        return hr;
    return WriteF32s(stream, &m_up.x, 3);
}

HRESULT ZYN3DTrackBall::Load(ZYNStream* stream)
{
    using namespace zynrec;
    if (FAILED(ReadTagChecked(stream, kTrackBallTag)))
        return E_FAIL;
    HRESULT hr = ZYNObject::Load(stream);
    if (FAILED(hr))
        return hr;
    BYTE relative;
    LONG w, h;
    float f[16];
    if (FAILED(hr = ReadU8(stream, relative)))
        return hr;
    if (FAILED(hr = ReadI32(stream, w)))
        return hr;
    if (FAILED(hr = ReadI32(stream, h)))
        return hr;
    if (FAILED(hr = ReadF32s(stream, f, 16)))
        return hr;
    m_relative = relative;
    m_viewWidth = w;
    m_viewHeight = h;
    m_distance = f[0];
    m_yaw = f[1];
    m_pitch = f[2];
    m_spare = f[3];
    m_direction = D3DXVECTOR3(f + 4);
    m_target = D3DXVECTOR3(f + 7);
    m_position = D3DXVECTOR3(f + 10);
    m_up = D3DXVECTOR3(f + 13);
    return S_OK;
}

HRESULT ZYN3DTrackBall::SaveWithContext(ZYNStream* stream, void*) { return SaveBindings(stream); }

HRESULT ZYN3DTrackBall::LoadWithContext(ZYNStream* stream, void* context)
{
    return LoadBindings(stream, static_cast<ZYN3DScene*>(context));
}
