// Node record and node context record (slot bindings, key-node block, parent name).
#include <cstring>
#include <unordered_map>
#include <vector>

#include "animation/ZYNSceneLookup.h"
#include "core/ZYNRecordIO.h"
#include "scene/ZYN3DNode.h"

namespace {

constexpr char kNodeTag[] = "ZYN3DNode";

}  // namespace

HRESULT ZYN3DNode::Save(ZYNStream* stream)
{
    using namespace zynrec;
    HRESULT hr;
    if (FAILED(hr = WriteStr(stream, kNodeTag)) || FAILED(hr = ZYNObject::Save(stream)) ||
        FAILED(hr = WriteI32(stream, m_split)) || FAILED(hr = WriteU8(stream, m_relative)) ||
        FAILED(hr = WriteU8(stream, m_visible)) || FAILED(hr = WriteU8(stream, m_quatAuthoritative)) ||
        FAILED(hr = WriteF32s(stream, &m_position.x, 3)) || FAILED(hr = WriteF32s(stream, &m_quaternion.x, 4)) ||
        FAILED(hr = WriteF32s(stream, &m_euler.x, 3)))
        return hr;
    return WriteF32s(stream, &m_scaling.x, 3);
}

HRESULT ZYN3DNode::Load(ZYNStream* stream)
{
    using namespace zynrec;
    if (FAILED(ReadTagChecked(stream, kNodeTag)))
        return E_FAIL;
    HRESULT hr = ZYNObject::Load(stream);
    if (FAILED(hr))
        return hr;
    LONG split = 0;
    if (FAILED(hr = ReadI32(stream, split)))
        return hr;
    if (FAILED(hr = SetSplitTransform(split)))
        return hr;
    BYTE relative, visible, quat;
    float values[13];
    if (FAILED(hr = ReadU8(stream, relative)))
        return hr;
    if (FAILED(hr = ReadU8(stream, visible)))
        return hr;
    if (FAILED(hr = ReadU8(stream, quat)))
        return hr;
    if (FAILED(hr = ReadF32s(stream, values, 13)))
        return hr;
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
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = SaveKeyNodes(stream)))
        return hr;
    return ZYNWriteReference(stream, m_parent);
}

HRESULT ZYN3DNode::LoadWithContext(ZYNStream* stream, void* context)
{
    auto* scene = static_cast<ZYN3DScene*>(context);
    HRESULT hr = LoadBindings(stream, scene);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = LoadKeyNodes(stream, scene)))
        return hr;
    // A link that would close a loop is refused.
    return ZYNReadReference<ZYN3DNode>(stream, scene, kZYNMaskNodes, [&](ZYN3DNode* parent) { SetParent(parent); });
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
            if (!node)
                continue;
            bool seen = false;
            for (auto& e : entries)
                seen = seen || e.first == id;
            if (!seen)
                entries.emplace_back(id, node->GetName());
        }
    }
    if (entries.empty())
        return WriteU32(stream, 0);
    DWORD length = 8;
    for (auto& e : entries)
        length += 8 + static_cast<DWORD>(e.second ? std::strlen(e.second) : 0);
    HRESULT hr;
    if (FAILED(hr = WriteU32(stream, length)) || FAILED(hr = WriteU32(stream, static_cast<DWORD>(entries.size()))))
        return hr;
    for (auto& e : entries)
        if (FAILED(hr = WriteU32(stream, e.first)) || FAILED(hr = WriteStr(stream, e.second)))
            return hr;
    return S_OK;
}

namespace {

// "NodeReferences": the file's identifiers to the nodes their names find now.
using NodeReferences = std::unordered_map<DWORD, ZYN3DNode*>;

// Turns the file's identifiers in channel 0 into live key ids, once per loaded animation: an
// identifier the references do not map, or map to no node, becomes 0 (no node).
void ResolveKeyNodes(ZYNAnimation* a, const NodeReferences& references)
{
    if (a->AreKeyNodesResolved())
        return;
    for (DWORD i = 0; i < a->GetKeyCount(0); ++i) {
        ZYNAnimKey* k = a->GetKey(i, 0);
        if (k->value == 0)
            continue;
        auto it = references.find(k->value);
        k->value = (it != references.end() && it->second) ? it->second->GetKeyId() : 0;
    }
    a->SetKeyNodesResolved(true);
}

}  // namespace

HRESULT ZYN3DNode::LoadKeyNodes(ZYNStream* stream, ZYN3DScene* scene)
{
    using namespace zynrec;
    ZYNAnimation* a = GetAnimation(SLOT_PARENT);
    const bool keyed = a && a->GetChannelCount() > 0;
    NodeReferences references;
    auto read = [&]() -> HRESULT {
        const LONG start = static_cast<LONG>(stream->Tell());
        DWORD length = 0;
        HRESULT hr = ReadU32(stream, length);
        if (FAILED(hr))
            return hr;
        // Empty: the writer found no key that names a node, every key means "no parent".
        if (length == 0)
            return S_FALSE;
        // The length counts its own four bytes and must stay inside the stream.
        if (length < 4 || length - 4 > Remaining(stream))
            return E_FAIL;
        const LONG end = start + static_cast<LONG>(length);
        if (!keyed) {
            if (length == 4)
                return S_FALSE;
            hr = stream->Seek(static_cast<LONG>(length - 4), 1 /* FILE_CURRENT */);
            return FAILED(hr) ? hr : S_FALSE;
        }
        DWORD count = 0;
        if (length < 8)
            return E_FAIL;
        if (FAILED(hr = ReadU32(stream, count)))
            return hr;
        if (count == 0 || count > (length - 8) / 8)
            return E_FAIL;
        for (DWORD i = 0; i < count; ++i) {
            DWORD id = 0;
            const char* name = nullptr;
            if (FAILED(hr = ReadU32(stream, id)) || FAILED(hr = ReadStrView(stream, &name)))
                return hr;
            if (static_cast<LONG>(stream->Tell()) > end)
                return E_FAIL;
            ZYN3DNode* node = ZYNFindNode(scene, name);
            if (node && references.find(id) == references.end())
                node->AdoptKeyId(id);
            references.emplace(id, node);
        }
        if (static_cast<LONG>(stream->Tell()) != end)
            hr = stream->Seek(end, 0 /* FILE_BEGIN */);
        return FAILED(hr) ? hr : S_OK;
    };
    const HRESULT hr = read();
    // Whether the block was whole, empty or broke off, the keys now hold live ids: what it named
    // (before a break) keeps its nodes, so the next save writes them again; the rest name no node.
    if (keyed)
        ResolveKeyNodes(a, references);
    return hr;
}
