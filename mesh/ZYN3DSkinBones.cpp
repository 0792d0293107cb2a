#include "mesh/ZYN3DSkinBones.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "animation/ZYNSceneLookup.h"
#include "core/ZYNRecordIO.h"
#include "mesh/ZYN3DMesh.h"
#include "mesh/ZYN3DMeshDecl.h"
#include "scene/ZYN3DNode.h"
#include "scene/ZYN3DScene.h"

using namespace zynrec;

static_assert(std::endian::native == std::endian::little, "weights and matrices are read as raw LE floats");

namespace {
bool IsIdentity(const D3DXMATRIX& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m.m[r][c] != (r == c ? 1.0f : 0.0f))
                return false;
    return true;
}

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}
}  // namespace

ZYN3DSkinBones::ZYN3DSkinBones() = default;

ZYN3DSkinBones::~ZYN3DSkinBones()
{
    if (m_mesh)
        m_mesh->DetachSkinBones(this);
    ClearAll();
}

ZYNObjectType ZYN3DSkinBones::GetType() const { return ZYNOBJ_3DSKINBONES; }

void ZYN3DSkinBones::FreeEngines()
{
    if (m_software) {
        if (m_software->bones) {
            for (WORD i = 0; i < m_boneCount; ++i) {
                SoftwareBone& b = m_software->bones[i];
                delete[] b.data;
                delete[] b.scratch;
                delete[] b.partial;
                delete[] b.full;
            }
            delete[] m_software->bones;
        }
        delete m_software;
        m_software = nullptr;
    }
    delete m_blending;
    m_blending = nullptr;
}

void ZYN3DSkinBones::ClearAll()
{
    FreeEngines();
    for (WORD i = 0; i < m_boneCount; ++i) {
        if (m_nodes && m_nodes[i])
            m_nodes[i]->Release();
        if (m_offsets)
            delete m_offsets[i];
        if (m_weights)
            delete[] m_weights[i];
    }
    delete[] m_nodes;
    delete[] m_offsets;
    delete[] m_weights;
    m_nodes = nullptr;
    m_offsets = nullptr;
    m_weights = nullptr;
    m_boneCount = 0;
    m_vertexCount = 0;
}

HRESULT ZYN3DSkinBones::SetSkinningMode(BYTE mode)
{
    if (HasEngine())
        return D3DERR_INVALIDCALL;
    m_mode = mode;
    return S_OK;
}

HRESULT ZYN3DSkinBones::AllocateBones(WORD boneCount, DWORD vertexCount)
{
    if (m_boneCount)
        return D3DERR_INVALIDCALL;
    if (!boneCount || !vertexCount)
        return E_INVALIDARG;
    m_nodes = new (std::nothrow) ZYN3DNode*[boneCount]();
    m_offsets = new (std::nothrow) D3DXMATRIX*[boneCount]();
    m_weights = new (std::nothrow) float*[boneCount]();
    bool ok = m_nodes && m_offsets && m_weights;
    for (WORD i = 0; ok && i < boneCount; ++i) {
        m_weights[i] = new (std::nothrow) float[vertexCount]();
        ok = m_weights[i] != nullptr;
    }
    m_boneCount = boneCount;
    m_vertexCount = vertexCount;
    if (!ok) {
        ClearAll();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT ZYN3DSkinBones::SetBone(ZYN3DNode* node, const D3DXMATRIX* offset, WORD index)
{
    if (index >= m_boneCount)
        return E_INVALIDARG;
    if (node)
        node->AddRef();
    if (m_nodes[index])
        m_nodes[index]->Release();
    m_nodes[index] = node;
    if (!offset || IsIdentity(*offset)) {
        delete m_offsets[index];
        m_offsets[index] = nullptr;
    } else if (offset != m_offsets[index]) {
        if (!m_offsets[index]) {
            m_offsets[index] = new (std::nothrow) D3DXMATRIX;
            if (!m_offsets[index])
                return E_OUTOFMEMORY;
        }
        *m_offsets[index] = *offset;
    }
    return S_OK;
}

D3DXMATRIX ZYN3DSkinBones::GetBoneMatrix(WORD index) const
{
    if (m_updating || index >= m_boneCount)
        return Identity();
    const D3DXMATRIX* off = m_offsets[index];
    ZYN3DNode* node = m_nodes[index];
    if (node) {
        D3DXMATRIX world = node->GetWorldMatrix();
        if (!off)
            return world;
        D3DXMATRIX r;
        D3DXMatrixMultiply(&r, off, &world);
        return r;
    }
    return off ? *off : Identity();
}

HRESULT ZYN3DSkinBones::CompleteWeights(WORD index)
{
    if (index >= m_boneCount || !m_mesh)
        return D3DERR_INVALIDCALL;
    for (DWORD v = 0; v < m_vertexCount; ++v) {
        float sum = 0.0f;
        for (WORD b = 0; b < m_boneCount; ++b)
            if (b != index)
                sum += m_weights[b][v];
        m_weights[index][v] = 1.0f - sum;
    }
    return S_OK;
}

DWORD ZYN3DSkinBones::GetBlendValue() const { return m_blending ? m_blending->blendValue : 0; }

// ---- preparation ----------------------------------------------------------------------------

HRESULT ZYN3DSkinBones::PrepareSkinning()
{
    if (!m_mesh || HasEngine())
        return D3DERR_INVALIDCALL;
    HRESULT hr;
    // The weights index the mesh's vertices and the engine keeps 16-bit vertex lists.
    if (m_boneCount == 0 || m_vertexCount != m_mesh->GetVertexCount() || m_vertexCount > 0x10000u)
        hr = E_FAIL;
    else if (m_mode == 0)
        hr = PrepareSoftware();
    else if (m_mode == 1)
        hr = PrepareBlending();
    else
        hr = E_FAIL;
    if (FAILED(hr))
        ClearAll();
    return hr;
}

HRESULT ZYN3DSkinBones::PrepareSoftware()
{
    const D3DVERTEXELEMENT9* decl = m_mesh->GetDeclaration();
    const LONG posOff = ZYNDeclElementOffset(decl, D3DDECLUSAGE_POSITION, -1, -1);
    if (posOff < 0)
        return D3DERR_INVALIDCALL;
    LONG nrmOff = ZYNDeclElementOffset(decl, D3DDECLUSAGE_NORMAL, -1, -1);
    const DWORD stride = m_mesh->GetStride();
    if (static_cast<DWORD>(posOff) + 12 > stride)
        return D3DERR_INVALIDCALL;
    if (nrmOff >= 0 && static_cast<DWORD>(nrmOff) + 12 > stride)
        nrmOff = -1;

    HRESULT hr = m_mesh->MakeVertexBufferDynamic();
    if (FAILED(hr))
        return hr;

    m_software = new (std::nothrow) SoftwareEngine;
    if (!m_software)
        return E_OUTOFMEMORY;
    m_software->positionOffset = posOff;
    m_software->normalOffset = nrmOff;
    m_software->bones = new (std::nothrow) SoftwareBone[m_boneCount];
    if (!m_software->bones)
        return E_OUTOFMEMORY;
    const DWORD per = nrmOff >= 0 ? 6 : 3;
    const BYTE* verts = m_mesh->GetVertices();
    for (WORD b = 0; b < m_boneCount; ++b) {
        SoftwareBone& sb = m_software->bones[b];
        const float* w = m_weights[b];
        for (DWORD v = 0; v < m_vertexCount; ++v) {
            if (w[v] == 1.0f)
                ++sb.fullCount;
            else if (w[v] != 0.0f)
                ++sb.partialCount;
        }
        const DWORD affected = sb.partialCount + sb.fullCount;
        if (!affected)
            continue;
        sb.data = new (std::nothrow) float[affected * per];
        sb.scratch = new (std::nothrow) float[affected * per];
        sb.partial = new (std::nothrow) WORD[sb.partialCount ? sb.partialCount : 1];
        sb.full = new (std::nothrow) WORD[sb.fullCount ? sb.fullCount : 1];
        if (!sb.data || !sb.scratch || !sb.partial || !sb.full)
            return E_OUTOFMEMORY;
        DWORD pi = 0, fi = 0;
        for (DWORD v = 0; v < m_vertexCount; ++v) {
            if (w[v] == 1.0f)
                sb.full[fi++] = static_cast<WORD>(v);
            else if (w[v] != 0.0f)
                sb.partial[pi++] = static_cast<WORD>(v);
        }
        DWORD k = 0;
        auto copyVertex = [&](WORD v) {
            const BYTE* at = verts + static_cast<size_t>(v) * stride;
            std::memcpy(sb.data + k * per, at + posOff, 12);
            if (nrmOff >= 0)
                std::memcpy(sb.data + k * per + 3, at + nrmOff, 12);
            ++k;
        };
        for (DWORD i = 0; i < sb.partialCount; ++i)
            copyVertex(sb.partial[i]);
        for (DWORD i = 0; i < sb.fullCount; ++i)
            copyVertex(sb.full[i]);
    }
    return S_OK;
}

HRESULT ZYN3DSkinBones::PrepareBlending()
{
    // Fixed-function blending carries 1 to 3 explicit weights, so 2 to 4 bones.
    DWORD posBits, blend;
    switch (m_boneCount) {
    case 2:
        posBits = D3DFVF_XYZB1;
        blend = 1;
        break;
    case 3:
        posBits = D3DFVF_XYZB2;
        blend = 2;
        break;
    case 4:
        posBits = D3DFVF_XYZB3;
        blend = 3;
        break;
    default:
        return E_FAIL;
    }
    const DWORD meshFvf = m_mesh->GetFVF();
    if (!meshFvf || m_mesh->GetStream() != 0)
        return D3DERR_INVALIDCALL;
    const bool hadBuffers = m_mesh->GetVertexBuffer() != nullptr;
    ZYN3DMeshFormat f = m_mesh->GetFormat();
    f.declaration = nullptr;
    f.fvf = (meshFvf & ~static_cast<DWORD>(D3DFVF_XYZ)) | posBits;
    HRESULT hr = m_mesh->SetFormat(f);
    if (FAILED(hr))
        return hr;
    const LONG wOff = ZYNDeclElementOffset(m_mesh->GetDeclaration(), D3DDECLUSAGE_BLENDWEIGHT, -1, -1);
    const DWORD stride = m_mesh->GetStride();
    if (wOff < 0 || static_cast<DWORD>(wOff) + 4u * (m_boneCount - 1) > stride)
        return D3DERR_INVALIDCALL;
    BYTE* verts = m_mesh->GetVertices();
    for (DWORD v = 0; v < m_vertexCount; ++v)
        for (WORD b = 0; b + 1 < m_boneCount; ++b)
            std::memcpy(verts + static_cast<size_t>(v) * stride + wOff + 4 * b, &m_weights[b][v], 4);
    if (hadBuffers && FAILED(hr = m_mesh->CreateDeviceBuffers()))
        return hr;
    m_blending = new (std::nothrow) BlendingEngine;
    if (!m_blending)
        return E_OUTOFMEMORY;
    m_blending->blendValue = blend;
    return S_OK;
}

// ---- application ----------------------------------------------------------------------------

HRESULT ZYN3DSkinBones::UpdateSkin()
{
    if (!HasEngine() || !m_mesh)
        return D3DERR_INVALIDCALL;
    m_updating = 1;
    HRESULT hr = m_software ? ApplySoftware() : ApplyBlending();
    m_updating = 0;
    return hr;
}

HRESULT ZYN3DSkinBones::ApplySoftware()
{
    const LONG posOff = m_software->positionOffset, nrmOff = m_software->normalOffset;
    const DWORD per = nrmOff >= 0 ? 6 : 3;
    const DWORD stride = m_mesh->GetStride();
    BYTE* verts = m_mesh->GetVertices();
    if (!verts || m_mesh->GetVertexCount() != m_vertexCount)
        return D3DERR_INVALIDCALL;

    for (WORD b = 0; b < m_boneCount; ++b) {
        SoftwareBone& sb = m_software->bones[b];
        const DWORD affected = sb.partialCount + sb.fullCount;
        if (!affected)
            continue;
        const D3DXMATRIX m = GetBoneMatrix(b);
        const UINT bytes = per * 4;
        D3DXVec3TransformCoordArray(reinterpret_cast<D3DXVECTOR3*>(sb.scratch), bytes,
                                    reinterpret_cast<const D3DXVECTOR3*>(sb.data), bytes, &m, affected);
        if (nrmOff >= 0)
            D3DXVec3TransformNormalArray(reinterpret_cast<D3DXVECTOR3*>(sb.scratch + 3), bytes,
                                         reinterpret_cast<const D3DXVECTOR3*>(sb.data + 3), bytes, &m, affected);
        for (DWORD i = 0; i < sb.partialCount; ++i) {
            const float w = m_weights[b][sb.partial[i]];
            for (DWORD c = 0; c < per; ++c)
                sb.scratch[i * per + c] *= w;
        }
    }
    for (DWORD v = 0; v < m_vertexCount; ++v) {
        BYTE* at = verts + static_cast<size_t>(v) * stride;
        if (nrmOff == posOff + 12) {
            std::memset(at + posOff, 0, 24);
        } else {
            std::memset(at + posOff, 0, 12);
            if (nrmOff >= 0)
                std::memset(at + nrmOff, 0, 12);
        }
    }
    for (WORD b = 0; b < m_boneCount; ++b) {
        SoftwareBone& sb = m_software->bones[b];
        auto add = [&](WORD v, const float* src) {
            float* p = reinterpret_cast<float*>(verts + static_cast<size_t>(v) * stride + posOff);
            float acc[3];
            std::memcpy(acc, p, 12);
            for (int c = 0; c < 3; ++c)
                acc[c] += src[c];
            std::memcpy(p, acc, 12);
            if (nrmOff >= 0) {
                float* n = reinterpret_cast<float*>(verts + static_cast<size_t>(v) * stride + nrmOff);
                std::memcpy(acc, n, 12);
                for (int c = 0; c < 3; ++c)
                    acc[c] += src[3 + c];
                std::memcpy(n, acc, 12);
            }
        };
        DWORD k = 0;
        for (DWORD i = 0; i < sb.partialCount; ++i, ++k)
            add(sb.partial[i], sb.scratch + k * per);
        for (DWORD i = 0; i < sb.fullCount; ++i, ++k)
            add(sb.full[i], sb.scratch + k * per);
    }
    if (!m_mesh->GetVertexBuffer())
        return S_OK;  // no device copy yet: the system-memory copy is what counts
    void* p = nullptr;
    HRESULT hr = m_mesh->LockVertices(0, ZYN3DMesh::kAll, &p);
    if (FAILED(hr))
        return hr;
    std::memcpy(p, verts, static_cast<size_t>(m_vertexCount) * stride);
    return m_mesh->UnlockVertices();
}

HRESULT ZYN3DSkinBones::ApplyBlending()
{
    ZYN3DDevice* dev = m_mesh->GetDevice();
    IDirect3DDevice9* d3d = dev ? dev->GetD3DDevice() : nullptr;
    if (!d3d)
        return D3DERR_INVALIDCALL;
    for (WORD b = 0; b < m_boneCount; ++b) {
        const D3DXMATRIX m = GetBoneMatrix(b);
        d3d->SetTransform(D3DTS_WORLDMATRIX(b), &m);
    }
    return d3d->SetRenderState(D3DRS_VERTEXBLEND, m_blending->blendValue);
}

// ---- record ---------------------------------------------------------------------------------

HRESULT ZYN3DSkinBones::Save(ZYNStream* s)
{
    HRESULT hr = WriteStr(s, "ZYN3DSkinBones");
    if (FAILED(hr) || FAILED(hr = ZYNObject::Save(s)))
        return hr;
    if (FAILED(hr = WriteU8(s, m_mode)) || FAILED(hr = WriteU32(s, m_vertexCount)) ||
        FAILED(hr = WriteU16(s, m_boneCount)))
        return hr;
    const D3DXMATRIX id = Identity();
    for (WORD b = 0; b < m_boneCount; ++b) {
        const D3DXMATRIX& m = m_offsets[b] ? *m_offsets[b] : id;
        if (FAILED(hr = WriteF32s(s, &m.m[0][0], 16)))
            return hr;
    }
    for (WORD b = 0; b < m_boneCount; ++b)
        if (FAILED(hr = WriteBytes(s, m_weights[b], m_vertexCount * 4)))
            return hr;
    return S_OK;
}

HRESULT ZYN3DSkinBones::Load(ZYNStream* s)
{
    if (FAILED(ReadTagChecked(s, "ZYN3DSkinBones")))
        return E_FAIL;
    HRESULT hr = ZYNObject::Load(s);
    if (FAILED(hr))
        return hr;
    BYTE mode = 0;
    DWORD vcount = 0;
    WORD bcount = 0;
    if (FAILED(hr = ReadU8(s, mode)) || FAILED(hr = ReadU32(s, vcount)) || FAILED(hr = ReadU16(s, bcount)))
        return hr;
    if (HasEngine())
        return D3DERR_INVALIDCALL;
    const unsigned long long need =
        static_cast<unsigned long long>(bcount) * 64 + static_cast<unsigned long long>(bcount) * vcount * 4;
    if (need > Remaining(s))
        return E_FAIL;
    m_mode = mode;
    // An object saved before any bones were allocated stores zero counts; it loads empty.
    if (bcount == 0 || vcount == 0) {
        if (bcount && FAILED(hr = s->Seek(static_cast<LONG>(bcount) * 64, 1)))
            return hr;
        return S_OK;
    }
    if (FAILED(hr = AllocateBones(bcount, vcount)))
        return hr;
    for (WORD b = 0; b < bcount; ++b) {
        D3DXMATRIX m;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (FAILED(hr = ReadF32(s, m.m[r][c])))
                    return hr;
        if (FAILED(hr = SetBone(nullptr, &m, b)))
            return hr;
    }
    for (WORD b = 0; b < bcount; ++b)
        if (FAILED(hr = ReadBytes(s, m_weights[b], vcount * 4)))
            return hr;
    return S_OK;
}

HRESULT ZYN3DSkinBones::SaveWithContext(ZYNStream* s, void*)
{
    for (WORD b = 0; b < m_boneCount; ++b) {
        HRESULT hr = ZYNWriteReference(s, m_nodes[b]);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT ZYN3DSkinBones::LoadWithContext(ZYNStream* s, void* context)
{
    auto* scene = static_cast<ZYN3DScene*>(context);
    if (!scene)
        return E_POINTER;
    for (WORD b = 0; b < m_boneCount; ++b) {
        HRESULT hr = ZYNReadReference<ZYN3DNode>(s, scene, ZYN3DScene::kMaskNodes,
                                                 [&](ZYN3DNode* node) { SetBone(node, m_offsets[b], b); });
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
