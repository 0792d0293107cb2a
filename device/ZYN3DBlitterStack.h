// ZYN3DBlitterStack: the blitter's vertex stack: a dynamic default-pool vertex buffer holding
// ring copies of a fixed number of vertices, plus an optional fixed 16-bit index pattern.
//
// Owns its two buffers and nothing else; a device resource of its own (the vertex buffer goes
// at OnLost and comes back at OnRestore, the managed index buffer survives resets). Used only by
// ZYN3DBlitter, on the application thread.
#pragma once

#include "device/ZYN3DDevice.h"

class ZYN3DBlitterStack : public ZYN3DDeviceResource {
public:
    ZYN3DBlitterStack() = default;
    ~ZYN3DBlitterStack() override;

    void SetName(const char* name);
    const char* GetName() const { return m_name; }

    // Describes the stack (drops any buffers): vertices per copy, their stride and FVF, ring
    // copies, and an optional index pattern (copied).
    HRESULT Setup(UINT vertexCount, UINT stride, DWORD fvf, UINT ringCopies, const WORD* indices, UINT indexCount);
    void Clear();
    HRESULT CreateDeviceBuffers();

    // Locks count vertices in the next ring copy; *baseVertex receives that copy's first vertex.
    HRESULT LockVertices(UINT count, void** data, UINT* baseVertex);
    HRESULT UnlockVertices();
    // Streams, indices and FVF through the device's state cache.
    HRESULT Bind();

    HRESULT OnRestore() override;
    HRESULT OnLost() override;
    HRESULT OnDestroy() override;

    IDirect3DVertexBuffer9* GetVertexBuffer() const { return m_vb; }
    IDirect3DIndexBuffer9* GetIndexBuffer() const { return m_ib; }

private:
    void ReleaseBuffers(bool indicesToo);

    char* m_name = nullptr;
    UINT m_vertexCount = 0;
    UINT m_stride = 0;
    DWORD m_fvf = 0;
    UINT m_ringCopies = 1;
    UINT m_ringPosition = 0;
    WORD* m_indices = nullptr;
    UINT m_indexCount = 0;
    bool m_described = false;
    IDirect3DVertexBuffer9* m_vb = nullptr;
    IDirect3DIndexBuffer9* m_ib = nullptr;
};
