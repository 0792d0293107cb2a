// Node record and node context record (slot bindings, key-node block, parent name).
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/ZYNRecordIO.h"
#include "animation/ZYNSceneLookup.h"
#include "scene/ZYN3DNode.h"

namespace {

constexpr char kNodeTag[] = "ZYN3DNode";

}  // namespace

HRESULT ZYN3DNode::Save(ZYNStream* stream)
{
    using namespace zynrec;
    stream->WriteString(kNodeTag);
    HRESULT hr = ZYNObject::Save(stream);
    if (FAILED(hr)) return hr;
    WriteI32(stream, m_split);
    stream->WriteU8(m_relative);
    stream->WriteU8(m_visible);
    stream->WriteU8(m_quatAuthoritative);
    WriteF32s(stream, &m_position.x, 3);
    WriteF32s(stream, &m_quaternion.x, 4);
    WriteF32s(stream, &m_euler.x, 3);
    WriteF32s(stream, &m_scaling.x, 3);
    return S_OK;
}

HRESULT ZYN3DNode::Load(ZYNStream* stream)
{
    using namespace zynrec;
    if (FAILED(ReadTagChecked(stream, kNodeTag))) return E_FAIL;
    HRESULT hr = ZYNObject::Load(stream);
    if (FAILED(hr)) return hr;
    LONG split = 0;
    if (FAILED(hr = ReadI32(stream, split))) return hr;
    if (FAILED(hr = SetSplitTransform(split))) return hr;
    BYTE relative, visible, quat;
    float values[13];
    if (FAILED(hr = ReadU8(stream, relative))) return hr;
    if (FAILED(hr = ReadU8(stream, visible))) return hr;
    if (FAILED(hr = ReadU8(stream, quat))) return hr;
    if (FAILED(hr = ReadF32s(stream, values, 13))) return hr;
    m_relative = relative;
    m_visible = visible;
    m_quatAuthoritative = quat;
    m_position = D3DXVECTOR3(values);
    m_quaternion = D3DXQUATERNION(values + 3);
    m_euler = D3DXVECTOR3(values + 7);
    m_scaling = D3DXVECTOR3(values + 10);
    m_anglesStale = quat && !AnglesDescribeQuaternion() ? 1 : 0;
    // Stale on purpose, so the loaded values take effect at the next update.
    Invalidate();
    m_localValid = 0;
    m_worldValid = 0;
    return S_OK;
}

HRESULT ZYN3DNode::SaveContext(ZYNStream* stream) { return SaveWithContext(stream, nullptr); }

HRESULT ZYN3DNode::LoadContext(ZYNStream* stream, ZYN3DScene* scene) { return LoadWithContext(stream, scene); }

HRESULT ZYN3DNode::SaveWithContext(ZYNStream* stream, void*)
{
    HRESULT hr = SaveBindings(stream);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = SaveKeyNodes(stream))) return hr;
    stream->WriteString(m_parent ? m_parent->GetName() : nullptr);
    return S_OK;
}

HRESULT ZYN3DNode::LoadWithContext(ZYNStream* stream, void* context)
{
    auto* scene = static_cast<ZYN3DScene*>(context);
    HRESULT hr = LoadBindings(stream, scene);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = LoadKeyNodes(stream, scene))) return hr;
    const char* parentName = nullptr;
    if (FAILED(hr = zynrec::ReadStrView(stream, &parentName))) return hr;
    SetParent(ZYNFindNode(scene, parentName));  // a link that would close a loop is refused
    return S_OK;
}

// The block lists each distinct node named by channel 0 of the parent-slot animation, in order of
// first appearance, under the key id the keys hold. Ids whose node no longer exists are left out
// (they load as null references); a block without entries is written as the empty block.
HRESULT ZYN3DNode::SaveKeyNodes(ZYNStream* stream)
{
    using namespace zynrec;
    ZYNAnimation* a = GetAnimation(SLOT_PARENT);
    std::vector<std::pair<DWORD, const char*>> entries;
    if (a && a->GetChannelCount() > 0 && a->AreKeyNodesResolved()) {
        for (DWORD i = 0; i < a->GetKeyCount(0); ++i) {
            const DWORD id = a->GetKey(i, 0)->value;
            ZYN3DNode* node = FromKeyId(id);
            if (!node) continue;
            bool seen = false;
            for (auto& e : entries) seen = seen || e.first == id;
            if (!seen) entries.emplace_back(id, node->GetName());
        }
    }
    if (entries.empty()) {
        WriteU32(stream, 0);
        return S_OK;
    }
    DWORD length = 8;
    for (auto& e : entries) length += 8 + static_cast<DWORD>(e.second ? std::strlen(e.second) : 0);
    WriteU32(stream, length);
    WriteU32(stream, static_cast<DWORD>(entries.size()));
    for (auto& e : entries) {
        WriteU32(stream, e.first);
        stream->WriteString(e.second);
    }
    return S_OK;
}

HRESULT ZYN3DNode::LoadKeyNodes(ZYNStream* stream, ZYN3DScene* scene)
{
    using namespace zynrec;
    const LONG start = static_cast<LONG>(stream->Tell());
    DWORD length = 0;
    HRESULT hr = ReadU32(stream, length);
    if (FAILED(hr)) return hr;
    if (length == 0) return S_FALSE;
    // The length counts its own four bytes and must stay inside the stream.
    if (length < 4 || length - 4 > Remaining(stream)) return E_FAIL;
    const LONG end = start + static_cast<LONG>(length);

    ZYNAnimation* a = GetAnimation(SLOT_PARENT);
    if (!a || a->GetChannelCount() == 0) {
        if (length == 4) return S_FALSE;
        hr = stream->Seek(static_cast<LONG>(length - 4), 1 /* FILE_CURRENT */);
        return FAILED(hr) ? hr : S_FALSE;
    }
    DWORD count = 0;
    if (length < 8) return E_FAIL;
    if (FAILED(hr = ReadU32(stream, count))) return hr;
    if (count == 0 || count > (length - 8) / 8) return E_FAIL;

    // "NodeReferences": the file's identifiers to the nodes their names find now.
    std::unordered_map<DWORD, ZYN3DNode*> references;
    for (DWORD i = 0; i < count; ++i) {
        DWORD id = 0;
        const char* name = nullptr;
        if (FAILED(hr = ReadU32(stream, id))) return hr;
        if (FAILED(hr = ReadStrView(stream, &name))) return hr;
        if (static_cast<LONG>(stream->Tell()) > end) return E_FAIL;
        ZYN3DNode* node = ZYNFindNode(scene, name);
        if (node && references.find(id) == references.end()) node->AdoptKeyId(id);
        references.emplace(id, node);
    }
    if (!a->AreKeyNodesResolved()) {
        for (DWORD i = 0; i < a->GetKeyCount(0); ++i) {
            ZYNAnimKey* k = a->GetKey(i, 0);
            if (k->value == 0) continue;
            auto it = references.find(k->value);
            k->value = (it != references.end() && it->second) ? it->second->GetKeyId() : 0;
        }
        a->SetKeyNodesResolved(true);
    }
    if (static_cast<LONG>(stream->Tell()) != end) {
        hr = stream->Seek(end, 0 /* FILE_BEGIN */);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
