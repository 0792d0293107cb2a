#include "device/ZYN3DBlitterStack.h"

#include <cstdlib>
#include <cstring>

ZYN3DBlitterStack::~ZYN3DBlitterStack()
{
    Clear();
    std::free(m_name);
}

void ZYN3DBlitterStack::SetName(const char* name)
{
    std::free(m_name);
    m_name = name ? strdup(name) : nullptr;
}

void ZYN3DBlitterStack::ReleaseBuffers(bool indicesToo)
{
    ZYNReleaseAndClear(m_vb);
    if (indicesToo)
        ZYNReleaseAndClear(m_ib);
}

void ZYN3DBlitterStack::Clear()
{
    ReleaseBuffers(true);
    if (m_device)
        m_device->RemoveResource(this);
    std::free(m_indices);
    m_indices = nullptr;
    m_indexCount = 0;
    m_vertexCount = m_stride = 0;
    m_fvf = 0;
    m_ringCopies = 1;
    m_ringPosition = 0;
    m_described = false;
}

HRESULT ZYN3DBlitterStack::Setup(UINT vertexCount, UINT stride, DWORD fvf, UINT ringCopies, const WORD* indices,
                                 UINT indexCount)
{
    Clear();
    if (vertexCount == 0 || stride == 0 || ringCopies == 0)
        return E_INVALIDARG;
    if (indices && indexCount) {
        m_indices = static_cast<WORD*>(std::malloc(indexCount * sizeof(WORD)));
        if (!m_indices)
            return E_OUTOFMEMORY;
        std::memcpy(m_indices, indices, indexCount * sizeof(WORD));
        m_indexCount = indexCount;
    }
    m_vertexCount = vertexCount;
    m_stride = stride;
    m_fvf = fvf;
    m_ringCopies = ringCopies;
    m_described = true;
    return S_OK;
}

HRESULT ZYN3DBlitterStack::CreateDeviceBuffers()
{
    if (!m_described || !m_device || !m_device->GetD3DDevice())
        return D3DERR_INVALIDCALL;
    IDirect3DDevice9* dev = m_device->GetD3DDevice();
    if (!m_vb) {
        HRESULT hr =
            dev->CreateVertexBuffer(m_vertexCount * m_stride * m_ringCopies, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                    m_fvf, D3DPOOL_DEFAULT, &m_vb, nullptr);
        if (FAILED(hr)) {
            m_vb = nullptr;
            return hr;
        }
        m_ringPosition = 0;
    }
    if (m_indexCount && !m_ib) {
        const UINT bytes = m_indexCount * sizeof(WORD);
        HRESULT hr = dev->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &m_ib, nullptr);
        if (FAILED(hr)) {
            m_ib = nullptr;
            return hr;
        }
        void* data = nullptr;
        hr = m_ib->Lock(0, bytes, &data, 0);
        if (FAILED(hr)) {
            ZYNReleaseAndClear(m_ib);
            return hr;
        }
        std::memcpy(data, m_indices, bytes);
        m_ib->Unlock();
    }
    return m_device->AddResource(this);
}

HRESULT ZYN3DBlitterStack::LockVertices(UINT count, void** data, UINT* baseVertex)
{
    if (!m_vb || !data || count > m_vertexCount)
        return D3DERR_INVALIDCALL;
    m_ringPosition = (m_ringPosition + 1) % m_ringCopies;
    // Wrapping to the first copy discards the buffer; the other copies are not in use yet.
    const DWORD flags = m_ringPosition == 0 ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE;
    const UINT first = m_ringPosition * m_vertexCount;
    HRESULT hr = m_vb->Lock(first * m_stride, count * m_stride, data, flags);
    if (FAILED(hr))
        return hr;
    if (baseVertex)
        *baseVertex = first;
    return S_OK;
}

HRESULT ZYN3DBlitterStack::UnlockVertices() { return m_vb ? m_vb->Unlock() : D3DERR_INVALIDCALL; }

HRESULT ZYN3DBlitterStack::Bind()
{
    if (!m_device || !m_vb)
        return D3DERR_INVALIDCALL;
    HRESULT hr = m_device->SetStreamSource(m_vb, m_stride, 0, 0);
    if (FAILED(hr))
        return hr;
    if (m_ib) {
        hr = m_device->SetIndices(m_ib);
        if (FAILED(hr))
            return hr;
    }
    hr = m_device->SetFVF(m_fvf);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT ZYN3DBlitterStack::OnRestore() { return m_described ? CreateDeviceBuffers() : S_OK; }

HRESULT ZYN3DBlitterStack::OnLost()
{
    ReleaseBuffers(false);
    return S_OK;
}

HRESULT ZYN3DBlitterStack::OnDestroy()
{
    ReleaseBuffers(true);
    return S_OK;
}
