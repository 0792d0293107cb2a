// IDirect3D9: adapters, modes, format checks, caps and device creation; the module's export.
#include <cstdio>
#include <cstring>

#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Formats.h"

namespace zyn::d3d9 {

Direct3D9::Direct3D9() : adapters_(EnumerateAdapters()) {}

HRESULT Direct3D9::QueryInterface(REFIID riid, void** ppv)
{
    return QueryFor(static_cast<IDirect3D9*>(this), riid, ppv, {&IID_IUnknown, &IID_IDirect3D9});
}

UINT Direct3D9::GetAdapterCount() { return static_cast<UINT>(adapters_.size()); }

HRESULT Direct3D9::GetAdapterIdentifier(UINT a, DWORD, D3DADAPTER_IDENTIFIER9* id)
{
    if (a >= adapters_.size() || !id)
        return D3DERR_INVALIDCALL;
    std::memset(id, 0, sizeof(*id));
    const GLProbe& gl = ProbeGL();
    std::snprintf(id->Driver, sizeof(id->Driver), "zyn_d3d9 (OpenGL %s)", gl.ok ? gl.version.c_str() : "unavailable");
    std::snprintf(id->Description, sizeof(id->Description), "%s on %s",
                  gl.ok ? gl.renderer.c_str() : "No OpenGL 4.5 renderer", adapters_[a].name.c_str());
    std::snprintf(id->DeviceName, sizeof(id->DeviceName), "\\\\.\\DISPLAY%u", a + 1);
    id->DriverVersion.QuadPart = (9ll << 48) | 1;
    id->DeviceIdentifier = {0x5a594e00u + a, 0xd3d9, 0x0009, {'Z', 'Y', 'N', 'G', 'L', '4', '5', 0}};
    return D3D_OK;
}

UINT Direct3D9::GetAdapterModeCount(UINT a, D3DFORMAT f)
{
    if (a >= adapters_.size())
        return 0;
    UINT n = 0;
    for (const auto& m : adapters_[a].modes)
        n += m.Format == f;
    return n;
}

HRESULT Direct3D9::EnumAdapterModes(UINT a, D3DFORMAT f, UINT mode, D3DDISPLAYMODE* out)
{
    if (a >= adapters_.size() || !out)
        return D3DERR_INVALIDCALL;
    UINT n = 0;
    for (const auto& m : adapters_[a].modes) {
        if (m.Format != f)
            continue;
        if (n++ == mode) {
            *out = m;
            return D3D_OK;
        }
    }
    return n == 0 ? D3DERR_NOTAVAILABLE : D3DERR_INVALIDCALL;
}

HRESULT Direct3D9::GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* out)
{
    if (a >= adapters_.size() || !out)
        return D3DERR_INVALIDCALL;
    *out = adapters_[a].desktop;
    return D3D_OK;
}

static bool validDevType(D3DDEVTYPE t) { return t == D3DDEVTYPE_HAL || t == D3DDEVTYPE_REF; }

HRESULT Direct3D9::CheckDeviceType(UINT a, D3DDEVTYPE t, D3DFORMAT display, D3DFORMAT bb, BOOL windowed)
{
    if (a >= adapters_.size() || !validDevType(t))
        return D3DERR_INVALIDCALL;
    if (!ProbeGL().ok)
        return D3DERR_NOTAVAILABLE;
    if (!IsDisplayFormat(display))
        return D3DERR_NOTAVAILABLE;
    if (!windowed && GetAdapterModeCount(a, display) == 0)
        return D3DERR_NOTAVAILABLE;
    if (bb == D3DFMT_UNKNOWN)
        return windowed ? D3D_OK : D3DERR_INVALIDCALL;
    return BackBufferMatches(display, bb) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D9::CheckDeviceFormat(UINT a, D3DDEVTYPE t, D3DFORMAT display, DWORD usage, D3DRESOURCETYPE rtype,
                                     D3DFORMAT f)
{
    if (a >= adapters_.size() || !validDevType(t))
        return D3DERR_INVALIDCALL;
    if (!ProbeGL().ok || !IsDisplayFormat(display))
        return D3DERR_NOTAVAILABLE;
    if (rtype == D3DRTYPE_VERTEXBUFFER)
        return f == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (rtype == D3DRTYPE_INDEXBUFFER)
        return f == D3DFMT_INDEX16 || f == D3DFMT_INDEX32 ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (rtype != D3DRTYPE_TEXTURE && rtype != D3DRTYPE_SURFACE)
        return D3DERR_NOTAVAILABLE;
    const FormatInfo* fi = FindFormat(f);
    if (!fi)
        return D3DERR_NOTAVAILABLE;
    const DWORD known = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP |
                        D3DUSAGE_QUERY_FILTER | D3DUSAGE_QUERY_WRAPANDMIP | D3DUSAGE_WRITEONLY;
    if (usage & ~known)
        return D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return fi->depth ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (fi->depth)
        return rtype == D3DRTYPE_SURFACE && !(usage & ~D3DUSAGE_DEPTHSTENCIL) ? D3D_OK : D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_RENDERTARGET) && !fi->renderTarget)
        return D3DERR_NOTAVAILABLE;
    if (rtype == D3DRTYPE_TEXTURE && !fi->texture)
        return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && IsCompressed(*fi))
        return D3DOK_NOAUTOGEN;
    return D3D_OK;
}

HRESULT Direct3D9::CheckDeviceMultiSampleType(UINT a, D3DDEVTYPE t, D3DFORMAT f, BOOL, D3DMULTISAMPLE_TYPE ms,
                                              DWORD* quality)
{
    if (a >= adapters_.size() || !validDevType(t))
        return D3DERR_INVALIDCALL;
    if (quality)
        *quality = 0;
    const FormatInfo* fi = FindFormat(f);
    if (!ProbeGL().ok || !fi || !(fi->renderTarget || fi->depth))
        return D3DERR_NOTAVAILABLE;
    if (ms > D3DMULTISAMPLE_16_SAMPLES)
        return D3DERR_INVALIDCALL;
    if (ms == D3DMULTISAMPLE_NONMASKABLE) {
        DWORD levels = 0;
        while (SamplesFor(ms, levels) > 0)
            ++levels;
        if (levels == 0)
            return D3DERR_NOTAVAILABLE;
        if (quality)
            *quality = levels;
        return D3D_OK;
    }
    if (SamplesFor(ms, 0) < 0)
        return D3DERR_NOTAVAILABLE;
    if (quality)
        *quality = 1;
    return D3D_OK;
}

HRESULT Direct3D9::CheckDepthStencilMatch(UINT a, D3DDEVTYPE t, D3DFORMAT display, D3DFORMAT rt, D3DFORMAT ds)
{
    if (a >= adapters_.size() || !validDevType(t))
        return D3DERR_INVALIDCALL;
    const FormatInfo* r = FindFormat(rt);
    const FormatInfo* d = FindFormat(ds);
    if (!ProbeGL().ok || !IsDisplayFormat(display) || !r || !r->renderTarget || !d || !d->depth)
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Direct3D9::CheckDeviceFormatConversion(UINT a, D3DDEVTYPE t, D3DFORMAT src, D3DFORMAT dst)
{
    if (a >= adapters_.size() || !validDevType(t))
        return D3DERR_INVALIDCALL;
    const FormatInfo* s = FindFormat(src);
    const FormatInfo* d = FindFormat(dst);
    return s && d && s->renderTarget && d->renderTarget ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D9::GetDeviceCaps(UINT a, D3DDEVTYPE t, D3DCAPS9* caps)
{
    if (a >= adapters_.size() || !validDevType(t) || !caps)
        return D3DERR_INVALIDCALL;
    const GLProbe& gl = ProbeGL();
    if (!gl.ok)
        return D3DERR_NOTAVAILABLE;
    FillCaps(gl, a, t, caps);
    return D3D_OK;
}

HMONITOR Direct3D9::GetAdapterMonitor(UINT a)
{
    if (a >= adapters_.size())
        return nullptr;
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(a + 1));
}

HRESULT Direct3D9::CreateDevice(UINT a, D3DDEVTYPE t, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                                IDirect3DDevice9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (a >= adapters_.size() || !validDevType(t) || !pp)
        return D3DERR_INVALIDCALL;
    const DWORD vp = flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                              D3DCREATE_MIXED_VERTEXPROCESSING);
    if (vp == 0 || (vp & (vp - 1)) != 0)
        return D3DERR_INVALIDCALL;
    if (!ProbeGL().ok)
        return D3DERR_NOTAVAILABLE;
    auto* dev = new Device(this, a, t, focus, flags);
    HRESULT hr = dev->init(pp);
    if (FAILED(hr)) {
        dev->Release();
        return hr;
    }
    *out = dev;
    return D3D_OK;
}

}  // namespace zyn::d3d9

extern "C" __attribute__((visibility("default"))) IDirect3D9* WINAPI Direct3DCreate9(UINT sdk)
{
    if (sdk != D3D_SDK_VERSION) {
        std::fprintf(stderr, "d3d9: Direct3DCreate9 called with SDK version %u, this module is version %d\n", sdk,
                     D3D_SDK_VERSION);
        return nullptr;
    }
    return new zyn::d3d9::Direct3D9();
}
