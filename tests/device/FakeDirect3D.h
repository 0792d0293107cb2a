// A scriptable IDirect3D9 and IDirect3DDevice9 for the device's settings and protocol tests:
// adapters with chosen modes, caps, depth formats and multisample support, and a device whose
// loss and reset can be driven. Everything else answers D3DERR_INVALIDCALL.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/device/D3D9Forwarders.h"

struct FakeAdapter {
    D3DDISPLAYMODE desktop = {1280, 1024, 60, D3DFMT_X8R8G8B8};
    std::vector<D3DDISPLAYMODE> modes;  // any formats; listed per format in this order
    DWORD devCaps = D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    DWORD vertexShaderVersion = D3DVS_VERSION(1, 1);
    DWORD pixelShaderVersion = D3DPS_VERSION(1, 4);
    std::set<DWORD> depthFormats = {D3DFMT_D24S8, D3DFMT_D16};
    DWORD multiSampleMask = 0x1FFFF;  // bit t: type t supported
    DWORD qualityLevels = 2;
};

class FakeSwapChain : public IDirect3DSwapChain9 {
public:
    HRESULT result = S_OK;
    HWND lastOverride = nullptr;
    int presents = 0;
    ULONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // owned by its device
    HRESULT STDMETHODCALLTYPE Present(const RECT*, const RECT*, HWND window, const RGNDATA*, DWORD) override
    {
        ++presents;
        lastOverride = window;
        return result;
    }
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(IDirect3DSurface9*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9**) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetRasterStatus(D3DRASTER_STATUS*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9**) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetPresentParameters(D3DPRESENT_PARAMETERS*) override { return D3DERR_INVALIDCALL; }
};

class FakeDevice : public ForwardingDevice9 {
public:
    FakeSwapChain swapChain;
    HRESULT cooperative = S_OK;  // what TestCooperativeLevel answers
    HRESULT resetResult = S_OK;
    int resets = 0;
    int setTextureCalls = 0;
    int setStreamCalls = 0;
    int setRenderStateCalls = 0;
    BOOL software = FALSE;
    D3DPRESENT_PARAMETERS lastParams = {};
    DWORD behaviour = 0;
    DWORD clearFlags = 0;
    bool released = false;

    // Kept alive after the last Release so tests can still read it; the fake Direct3D frees it.
    ULONG STDMETHODCALLTYPE Release() override
    {
        if (--refs == 0)
            released = true;
        return refs;
    }
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override { return cooperative; }
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT i, IDirect3DSwapChain9** out) override
    {
        if (i != 0)
            return D3DERR_INVALIDCALL;
        swapChain.AddRef();
        *out = &swapChain;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pp) override
    {
        ++resets;
        lastParams = *pp;
        return resetResult;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override
    {
        *caps = D3DCAPS9{};
        caps->MaxStreams = 16;
        caps->MaxTextureBlendStages = 8;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL b) override
    {
        software = b;
        return S_OK;
    }
    BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override { return software; }
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD, IDirect3DBaseTexture9*) override
    {
        ++setTextureCalls;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT, IDirect3DVertexBuffer9*, UINT, UINT) override
    {
        ++setStreamCalls;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE, DWORD) override
    {
        ++setRenderStateCalls;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Clear(DWORD, const D3DRECT*, DWORD flags, D3DCOLOR, float, DWORD) override
    {
        clearFlags = flags;
        return S_OK;
    }
};

class FakeDirect3D : public ForwardingDirect3D9 {
public:
    std::vector<FakeAdapter> adapters;
    std::vector<std::string> calls;    // "format:<n>" / "match:<n>" of depth-stencil checks
    std::vector<FakeDevice*> created;  // every device made, alive or not (not owned)
    int createCalls = 0;
    HRESULT createResult = S_OK;
    D3DDEVTYPE lastType = D3DDEVTYPE_HAL;

    explicit FakeDirect3D(size_t adapterCount = 1) : adapters(adapterCount) {}
    ~FakeDirect3D() override
    {
        for (FakeDevice* d : created)
            delete d;
    }
    FakeDevice* Live() const { return created.empty() || created.back()->released ? nullptr : created.back(); }

    FakeAdapter* At(UINT a) { return a < adapters.size() ? &adapters[a] : nullptr; }

    UINT STDMETHODCALLTYPE GetAdapterCount() override { return static_cast<UINT>(adapters.size()); }
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT a, D3DFORMAT f) override
    {
        if (!At(a))
            return 0;
        return static_cast<UINT>(std::count_if(adapters[a].modes.begin(), adapters[a].modes.end(),
                                               [f](const D3DDISPLAYMODE& m) { return m.Format == f; }));
    }
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT a, D3DFORMAT f, UINT i, D3DDISPLAYMODE* out) override
    {
        if (!At(a))
            return D3DERR_INVALIDCALL;
        for (const D3DDISPLAYMODE& m : adapters[a].modes)
            if (m.Format == f && i-- == 0) {
                *out = m;
                return S_OK;
            }
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* out) override
    {
        if (!At(a))
            return D3DERR_INVALIDCALL;
        *out = adapters[a].desktop;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT a, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) override
    {
        return At(a) ? S_OK : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT a, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE,
                                                D3DFORMAT f) override
    {
        if (!At(a))
            return D3DERR_INVALIDCALL;
        if (usage & D3DUSAGE_DEPTHSTENCIL) {
            calls.push_back("format:" + std::to_string(f));
            return adapters[a].depthFormats.count(f) ? S_OK : D3DERR_NOTAVAILABLE;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT a, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT f) override
    {
        if (!At(a))
            return D3DERR_INVALIDCALL;
        calls.push_back("match:" + std::to_string(f));
        return adapters[a].depthFormats.count(f) ? S_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT a, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE t,
                                                         DWORD* levels) override
    {
        if (!At(a) || t > 16)
            return D3DERR_INVALIDCALL;
        if (!(adapters[a].multiSampleMask & (1u << t)))
            return D3DERR_NOTAVAILABLE;
        if (levels)
            *levels = adapters[a].qualityLevels;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT a, D3DDEVTYPE, D3DCAPS9* caps) override
    {
        if (!At(a))
            return D3DERR_INVALIDCALL;
        *caps = D3DCAPS9{};
        caps->DevCaps = adapters[a].devCaps;
        caps->VertexShaderVersion = adapters[a].vertexShaderVersion;
        caps->PixelShaderVersion = adapters[a].pixelShaderVersion;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT a, D3DDEVTYPE type, HWND, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                                           IDirect3DDevice9** out) override
    {
        ++createCalls;
        lastType = type;
        if (FAILED(createResult) || !At(a))
            return FAILED(createResult) ? createResult : D3DERR_INVALIDCALL;
        FakeDevice* d = new FakeDevice();
        d->lastParams = *pp;
        d->behaviour = flags;
        created.push_back(d);
        *out = d;
        return S_OK;
    }
};
