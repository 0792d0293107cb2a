// Light values, node links, slots and the light records.
#include "scene/ZYN3DLight.h"

#include "animation/ZYNSceneLookup.h"
#include "core/ZYNRecordIO.h"
#include "scene/ZYN3DNode.h"

namespace {

constexpr char kLightTag[] = "ZYN3DLight";

// Takes the new reference before dropping the old one, so a Release that destroys the old node
// cannot take the new node with it when the old one held its last reference. Passing null just
// clears the slot, which is how the destructor gives both links back.
void SetCounted(ZYN3DNode*& slot, ZYN3DNode* node)
{
    if (slot == node)
        return;
    if (node)
        node->AddRef();
    if (slot)
        slot->Release();
    slot = node;
}

}  // namespace

ZYN3DLight::ZYN3DLight() : ZYNAnimTarget(9)
{
    m_light = {};
    // Direct3D ignores position, range, attenuation and cone angles for a directional light, so
    // those defaults matter only once SetType picks a point or spot light.
    m_light.Type = D3DLIGHT_DIRECTIONAL;
    m_light.Diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    m_light.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
    m_light.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    m_light.Position = {0.0f, 0.0f, 0.0f};
    m_light.Direction = {0.0f, -1.0f, 0.0f};
    m_light.Range = 0.0f;
    m_light.Falloff = 1.0f;
    m_light.Attenuation0 = 1.0f;
    m_light.Attenuation1 = 0.0f;
    m_light.Attenuation2 = 0.0f;
    m_light.Theta = 1.3f;
    m_light.Phi = 1.5f;
    RegisterSlot(SLOT_DIFFUSE, 1, 4, ApplyDiffuse);
    // Walks the single-bit slots from 2 to 128 by doubling, seven in all. With diffuse and enabled
    // that fills the nine slots given to the base, so a new float slot needs a bit inside this
    // run, a case in ApplyFloat and a larger count.
    for (DWORD bit = SLOT_RANGE; bit <= SLOT_PHI; bit <<= 1)
        RegisterSlot(bit, 1, 1, ApplyFloat);
    RegisterSlot(SLOT_ENABLED, 1, 1, ApplyEnabled);
}

ZYN3DLight::~ZYN3DLight()
{
    SetCounted(m_positionNode, nullptr);
    SetCounted(m_targetNode, nullptr);
    ReleaseBindings();
}

ZYNObjectType ZYN3DLight::GetType() const { return ZYNOBJ_3DLIGHT; }

// Only the link changes here; m_light.Position keeps its old value until SetLightPosition next
// runs.
void ZYN3DLight::SetPositionNode(ZYN3DNode* node) { SetCounted(m_positionNode, node); }

void ZYN3DLight::SetTargetNode(ZYN3DNode* node) { SetCounted(m_targetNode, node); }

void ZYN3DLight::SetLightPosition(const D3DXVECTOR3& v)
{
    if (!m_positionNode) {
        m_light.Position = v;
        return;
    }
    m_positionNode->SetPosition(v);  // adds in the node's relative mode, and invalidates
    // The world matrix has to be rebuilt before it is read, because GetWorldPosition returns the
    // stored row as it stands. With a parent that only translates by (10,0,0) and a non-relative
    // node, v = (1,0,0) gives a light position of (11,0,0).
    m_positionNode->UpdateWorldMatrix();
    m_light.Position = m_positionNode->GetWorldPosition();
}

// Works like SetLightPosition but stores the result in m_target; m_light.Direction is not
// recalculated here.
void ZYN3DLight::SetLightTarget(const D3DXVECTOR3& v)
{
    if (!m_targetNode) {
        m_target = v;
        return;
    }
    m_targetNode->SetPosition(v);
    m_targetNode->UpdateWorldMatrix();
    m_target = m_targetNode->GetWorldPosition();
}

// ---- animation slots -------------------------------------------------------------------------

void ZYN3DLight::ApplyDiffuse(ZYNAnimTarget* t, ZYNAnimation* a, DWORD)
{
    auto* l = static_cast<ZYN3DLight*>(t);
    // Passes the address of r and treats r, g, b and a as four consecutive floats.
    a->ApplyVector(&l->m_light.Diffuse.r, 4);
}

void ZYN3DLight::ApplyFloat(ZYNAnimTarget* t, ZYNAnimation* a, DWORD bit)
{
    D3DLIGHT9& light = static_cast<ZYN3DLight*>(t)->m_light;
    const float v = a->GetFloat(0);
    switch (bit) {
    case SLOT_RANGE:
        light.Range = v;
        break;
    case SLOT_FALLOFF:
        light.Falloff = v;
        break;
    case SLOT_ATTENUATION0:
        light.Attenuation0 = v;
        break;
    case SLOT_ATTENUATION1:
        light.Attenuation1 = v;
        break;
    case SLOT_ATTENUATION2:
        light.Attenuation2 = v;
        break;
    case SLOT_THETA:
        light.Theta = v;
        break;
    case SLOT_PHI:
        light.Phi = v;
        break;
    default:
        break;
    }
}

void ZYN3DLight::ApplyEnabled(ZYNAnimTarget* t, ZYNAnimation* a, DWORD)
{
    static_cast<ZYN3DLight*>(t)->m_enabled = a->GetBool(0) ? 1 : 0;
}

// ---- records ---------------------------------------------------------------------------------

HRESULT ZYNWriteLight9(ZYNStream* s, const D3DLIGHT9& l)
{
    using namespace zynrec;
    // These seven floats follow the 18 of the colours and vectors. With the 4-byte type that makes
    // 4 + 25 x 4 = 104 bytes, and the order must match the indices in ZYNReadLight9.
    const float tail[7] = {l.Range, l.Falloff, l.Attenuation0, l.Attenuation1, l.Attenuation2, l.Theta, l.Phi};
    HRESULT hr;
    if (FAILED(hr = WriteU32(s, static_cast<DWORD>(l.Type))) || FAILED(hr = WriteF32s(s, &l.Diffuse.r, 4)) ||
        FAILED(hr = WriteF32s(s, &l.Specular.r, 4)) || FAILED(hr = WriteF32s(s, &l.Ambient.r, 4)) ||
        FAILED(hr = WriteF32s(s, &l.Position.x, 3)) || FAILED(hr = WriteF32s(s, &l.Direction.x, 3)))
        return hr;
    return WriteF32s(s, tail, 7);
}

HRESULT ZYNReadLight9(ZYNStream* s, D3DLIGHT9* l)
{
    using namespace zynrec;
    DWORD type = 0;
    float f[25];
    HRESULT hr = ReadU32(s, type);
    if (FAILED(hr))
        return hr;
    // All 25 floats arrive before the first assignment, so a short read leaves the caller's light
    // untouched.
    if (FAILED(hr = ReadF32s(s, f, 25)))
        return hr;
    l->Type = static_cast<D3DLIGHTTYPE>(type);
    l->Diffuse = {f[0], f[1], f[2], f[3]};
    l->Specular = {f[4], f[5], f[6], f[7]};
    l->Ambient = {f[8], f[9], f[10], f[11]};
    l->Position = {f[12], f[13], f[14]};
    l->Direction = {f[15], f[16], f[17]};
    l->Range = f[18];
    l->Falloff = f[19];
    l->Attenuation0 = f[20];
    l->Attenuation1 = f[21];
    l->Attenuation2 = f[22];
    l->Theta = f[23];
    l->Phi = f[24];
    return S_OK;
}

HRESULT ZYN3DLight::Save(ZYNStream* stream)
{
    using namespace zynrec;
    HRESULT hr;
    // The light index is not written, and the node links go into the separate context record.
    if (FAILED(hr = WriteStr(stream, kLightTag)) || FAILED(hr = ZYNObject::Save(stream)) ||
        FAILED(hr = WriteF32s(stream, &m_target.x, 3)) || FAILED(hr = ZYNWriteLight9(stream, m_light)))
        return hr;
    return WriteU8(stream, m_enabled);
}

HRESULT ZYN3DLight::Load(ZYNStream* stream)
{
    using namespace zynrec;
    if (FAILED(ReadTagChecked(stream, kLightTag)))
        return E_FAIL;
    HRESULT hr = ZYNObject::Load(stream);
    if (FAILED(hr))
        return hr;
    // Reads into locals and commits at the end, so a failure leaves the target, light and enabled
    // flag as they were, although the base part has already been loaded.
    float target[3];
    D3DLIGHT9 light;
    BYTE enabled;
    if (FAILED(hr = ReadF32s(stream, target, 3)))
        return hr;
    if (FAILED(hr = ZYNReadLight9(stream, &light)))
        return hr;
    if (FAILED(hr = ReadU8(stream, enabled)))
        return hr;
    m_target = D3DXVECTOR3(target);
    m_light = light;
    m_enabled = enabled;
    return S_OK;
}

HRESULT ZYN3DLight::SaveContext(ZYNStream* stream) { return SaveWithContext(stream, nullptr); }

HRESULT ZYN3DLight::LoadContext(ZYNStream* stream, ZYN3DScene* scene) { return LoadWithContext(stream, scene); }

// Writes bindings, position node, then target node; LoadWithContext must read them in that order.
// The context is unused, which is why SaveContext can pass null.
HRESULT ZYN3DLight::SaveWithContext(ZYNStream* stream, void*)
{
    HRESULT hr;
    if (FAILED(hr = SaveBindings(stream)) || FAILED(hr = ZYNWriteReference(stream, m_positionNode)))
        return hr;
    return ZYNWriteReference(stream, m_targetNode);
}

HRESULT ZYN3DLight::LoadWithContext(ZYNStream* stream, void* context)
{
    // The context must be a ZYN3DScene pointer, since the cast from void* cannot check it.
    auto* scene = static_cast<ZYN3DScene*>(context);
    HRESULT hr = LoadBindings(stream, scene);
    if (FAILED(hr))
        return hr;
    // Going through the setter takes the counted reference. If the target read then fails, the new
    // position link stays in place.
    if (FAILED(
            hr = ZYNReadReference<ZYN3DNode>(stream, scene, kZYNMaskNodes, [&](ZYN3DNode* n) { SetPositionNode(n); })))
        return hr;
    return ZYNReadReference<ZYN3DNode>(stream, scene, kZYNMaskNodes, [&](ZYN3DNode* n) { SetTargetNode(n); });
}
