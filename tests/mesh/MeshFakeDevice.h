// A scripted device for mesh and material tests: buffers that record their locks, declarations
// and state blocks that record what was set while they were being recorded, and a device that
// records draws, render states and materials. Built on the device tests' fake Direct3D.
#pragma once

#include <string>
#include <vector>

#include "core/ZYNGlobals.h"
#include "device/ZYN3DDevice.h"
#include "tests/device/FakeDirect3D.h"

struct LockRecord {
    UINT offset, size;
    DWORD flags;
};

template <class Iface>
class Counted : public Iface {
public:
    virtual ~Counted() = default;
    ULONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG n = --refs;
        if (!n)
            delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9**) override { return D3DERR_INVALIDCALL; }
};

template <class Iface, D3DRESOURCETYPE Type>
class FakeBuffer : public Counted<Iface> {
public:
    explicit FakeBuffer(UINT length) : bytes(length ? length : 1) {}
    std::vector<BYTE> bytes;
    std::vector<LockRecord> locks;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, const void*, DWORD, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, void*, DWORD*) override { return D3DERR_NOTFOUND; }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID) override { return S_OK; }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD) override { return 0; }
    DWORD STDMETHODCALLTYPE GetPriority() override { return 0; }
    void STDMETHODCALLTYPE PreLoad() override {}
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return Type; }
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** out, DWORD flags) override
    {
        if (size == 0)
            size = static_cast<UINT>(bytes.size()) - offset;
        if (offset + size > bytes.size())
            return D3DERR_INVALIDCALL;  // the caller asked for bytes outside the buffer
        locks.push_back({offset, size, flags});
        *out = bytes.data() + offset;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unlock() override { return S_OK; }
};

class FakeVB : public FakeBuffer<IDirect3DVertexBuffer9, D3DRTYPE_VERTEXBUFFER> {
public:
    using FakeBuffer::FakeBuffer;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* d) override
    {
        *d = {};
        d->Size = static_cast<UINT>(bytes.size());
        return S_OK;
    }
};

class FakeIB : public FakeBuffer<IDirect3DIndexBuffer9, D3DRTYPE_INDEXBUFFER> {
public:
    using FakeBuffer::FakeBuffer;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DINDEXBUFFER_DESC* d) override
    {
        *d = {};
        d->Format = D3DFMT_INDEX16;
        d->Size = static_cast<UINT>(bytes.size());
        return S_OK;
    }
};

class FakeDecl : public Counted<IDirect3DVertexDeclaration9> {
public:
    HRESULT STDMETHODCALLTYPE GetDeclaration(D3DVERTEXELEMENT9*, UINT*) override { return D3DERR_INVALIDCALL; }
};

// A state block keeps the calls recorded between BeginStateBlock and EndStateBlock.
class FakeBlock : public Counted<IDirect3DStateBlock9> {
public:
    std::vector<std::string> states;
    std::vector<std::string>* log = nullptr;
    HRESULT STDMETHODCALLTYPE Capture() override
    {
        log->push_back("capture");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Apply() override
    {
        log->push_back("apply");
        return S_OK;
    }
};

class MeshDevice : public FakeDevice {
public:
    std::vector<FakeVB*> vbs;  // not owned: the mesh holds them
    std::vector<FakeIB*> ibs;
    std::vector<std::string> log;
    FakeBlock* recording = nullptr;
    HRESULT materialResult = S_OK;

    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9** out,
                                                 HANDLE*) override
    {
        vbs.push_back(new FakeVB(length));
        *out = vbs.back();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9** out,
                                                HANDLE*) override
    {
        ibs.push_back(new FakeIB(length));
        *out = ibs.back();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9*,
                                                      IDirect3DVertexDeclaration9** out) override
    {
        *out = new FakeDecl;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE t, INT base, UINT minIndex, UINT vertices,
                                                   UINT start, UINT count) override
    {
        log.push_back("dip " + std::to_string(t) + " " + std::to_string(base) + " " + std::to_string(minIndex) + " " +
                      std::to_string(vertices) + " " + std::to_string(start) + " " + std::to_string(count));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE t, UINT start, UINT count) override
    {
        log.push_back("dp " + std::to_string(t) + " " + std::to_string(start) + " " + std::to_string(count));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override
    {
        Note("rs " + std::to_string(s) + "=" + std::to_string(v));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD stage, D3DSAMPLERSTATETYPE s, DWORD v) override
    {
        Note("ss " + std::to_string(stage) + " " + std::to_string(s) + "=" + std::to_string(v));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE s, DWORD v) override
    {
        Note("ts " + std::to_string(stage) + " " + std::to_string(s) + "=" + std::to_string(v));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9*) override
    {
        log.push_back("material");
        return materialResult;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override
    {
        FakeDevice::GetDeviceCaps(caps);
        caps->MaxVertexBlendMatrices = 4;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) override
    {
        log.push_back("transform " + std::to_string(t) + " " + std::to_string(m->_41));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override
    {
        recording = new FakeBlock;
        recording->log = &log;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** out) override
    {
        *out = recording;
        recording = nullptr;
        return S_OK;
    }

private:
    void Note(const std::string& s)
    {
        if (recording)
            recording->states.push_back(s);
        else
            log.push_back(s);
    }
};

class MeshDirect3D : public FakeDirect3D {
public:
    MeshDevice* device = nullptr;
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                                           IDirect3DDevice9** out) override
    {
        device = new MeshDevice;
        device->lastParams = *pp;
        device->behaviour = flags;
        created.push_back(device);
        *out = device;
        return S_OK;
    }
};

// A ZYN3DDevice over the scripted Direct3D, windowed 640 x 480.
class MeshDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZYNEngineInit(false), S_OK);
        fake = new MeshDirect3D;
        fake->AddRef();
        ASSERT_EQ(device.RunWith(fake, false, false), S_OK);
        device.SetFullScreen(false);
        device.SetWindowedSize(640, 480);
        ASSERT_EQ(device.ApplySettings(nullptr, false, false, true), S_OK);
        ASSERT_NE(fake->device, nullptr);
    }
    void TearDown() override
    {
        device.Shutdown();
        fake->Release();
        ZYNEngineShutdown();
    }
    MeshDevice* Dev() const { return fake->device; }

    ZYN3DDevice device;
    MeshDirect3D* fake = nullptr;
};
