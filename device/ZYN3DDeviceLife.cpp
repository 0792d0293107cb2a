// The lifecycle half of ZYN3DDevice: create, reset or re-create the device from the selected
// settings, the device-resource protocol, the frame and the render-state cache.
#include <cstring>

#include "device/ZYN3DBlitter.h"
#include "device/ZYN3DDeviceInternal.h"

namespace {
// Brings the Direct3D 9 device in line with the selected settings and keeps the resource list,
// swap chain and cached bindings in step with it. ApplySettings resets the device when adapter,
// acceleration and vertex processing are unchanged; otherwise it releases the device and creates a
// new one. Listed resources are told kLost before a reset, kDestroy before a release and kRestore
// once the device works. The cached setters return S_FALSE without calling the device when the
// value matches, which relies on ZeroCache running whenever the device's bindings are dropped.
enum ResourceSlot { kRestore, kLost, kDestroy };
}

// ---- ZYN3DDeviceResource -----------------------------------------------------------------------

ZYN3DDeviceResource::~ZYN3DDeviceResource() { DetachDevice(); }

// Takes the resource off its old device's list but does not put it on the new one; AddResource
// does that. Attaching again to the same device therefore also unlists it. A null device is
// refused before anything changes.
HRESULT ZYN3DDeviceResource::AttachDevice(ZYN3DDevice* device)
{
    if (!device)
        return E_POINTER;
    if (m_device)
        m_device->RemoveResource(this);
    m_device = device;
    return S_OK;
}

// The result of RemoveResource is ignored, so a resource that was attached but not listed can
// detach too.
void ZYN3DDeviceResource::DetachDevice()
{
    if (m_device)
        m_device->RemoveResource(this);
    m_device = nullptr;
}

// ---- resource list -----------------------------------------------------------------------------

HRESULT ZYN3DDevice::AddResource(ZYN3DDeviceResource* resource)
{
    if (!m_d3d || !m_device)
        return D3DERR_INVALIDCALL;
    if (!resource)
        return E_POINTER;
    // Adding a listed resource again succeeds without a second node, so a walk calls it once and
    // one RemoveResource is enough.
    if (m_resources.Find(resource))
        return S_OK;
    return m_resources.Append(resource) ? S_OK : E_OUTOFMEMORY;
}

HRESULT ZYN3DDevice::RemoveResource(ZYN3DDeviceResource* resource)
{
    if (!resource)
        return E_POINTER;
    // Find yields the address of the stored pointer inside the list, which is the handle Remove
    // expects, not the resource itself.
    ZYN3DDeviceResource** node = m_resources.Find(resource);
    if (!node)
        return D3DERR_NOTFOUND;
    m_resources.Remove(node);
    return S_OK;
}

UINT ZYN3DDevice::GetResourceCount() const { return m_resources.GetCount(); }

// A resource may leave the list from inside its slot (a texture that fails to rebuild releases
// itself), so the next node is read before the call.
void ZYN3DDevice::WalkResources(int slot)
{
    if (!m_d3d || !m_device)
        return;
    for (ZYN3DDeviceResource** p = m_resources.First(); p;) {
        ZYN3DDeviceResource** next = m_resources.Next(p);
        ZYN3DDeviceResource* r = *p;
        switch (slot) {
        case kRestore:
            r->OnRestore();
            break;
        case kLost:
            r->OnLost();
            break;
        default:
            r->OnDestroy();
            break;
        }
        p = next;
    }
}

// Forgets the bindings without releasing them: the cache holds plain pointers for comparison. Null
// and zero match the state of a new or freshly reset device.
void ZYN3DDevice::ZeroCache()
{
    std::memset(m_streams, 0, sizeof m_streams);
    std::memset(m_textures, 0, sizeof m_textures);
    m_indices = nullptr;
    m_vertexShader = nullptr;
    m_declaration = nullptr;
    m_fvf = 0;
}

void ZYN3DDevice::ReleaseSwapChain() { ZYNReleaseAndClear(m_swapChain); }

// ---- create, reset, release --------------------------------------------------------------------

HRESULT ZYN3DDevice::ApplySettings(HWND window, bool pureDevice, bool lockableBackBuffer, bool waitForRetrace)
{
    if (FAILED(CheckReady(false)))
        return D3DERR_INVALIDCALL;
    // GetSwapChain gave out a reference, and Direct3D 9 refuses a Reset while such references are
    // held.
    ReleaseSwapChain();
    ZeroCache();

    AdapterData& sel = m_adapters[m_selectedAdapter];
    const ZYN3DAdapterSettings& s = sel.selected;
    D3DPRESENT_PARAMETERS pp = {};
    // Full-screen sizes must come from a display mode; windowed sizes are free, and 0 lets
    // Direct3D use the window's client area.
    pp.BackBufferWidth = s.fullScreen ? s.displayMode.Width : s.windowedWidth;
    pp.BackBufferHeight = s.fullScreen ? s.displayMode.Height : s.windowedHeight;
    pp.BackBufferFormat = s.backBufferFormat;
    pp.BackBufferCount = 1;
    pp.MultiSampleType = s.multiSampleType;
    pp.MultiSampleQuality = s.multiSampleQuality;
    // Discard is the one swap effect Direct3D 9 accepts together with multisampling, so it suits
    // whatever SetMultiSample chose.
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = s.fullScreen ? FALSE : TRUE;
    pp.EnableAutoDepthStencil = s.depthStencilFormat != D3DFMT_UNKNOWN ? TRUE : FALSE;
    pp.AutoDepthStencilFormat = s.depthStencilFormat;
    // The discard flag is left out for the two lockable depth formats, because Direct3D does not
    // allow it with them. A D24S8 buffer, for example, gets the flag unless a lockable back buffer
    // was asked for.
    if (lockableBackBuffer)
        pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    else if (s.depthStencilFormat != D3DFMT_UNKNOWN && s.depthStencilFormat != D3DFMT_D16_LOCKABLE &&
             s.depthStencilFormat != D3DFMT_D32F_LOCKABLE)
        pp.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    // Direct3D requires a refresh rate of 0 for a windowed device.
    pp.FullScreen_RefreshRateInHz = s.fullScreen ? s.displayMode.RefreshRate : 0;
    pp.PresentationInterval = waitForRetrace ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;

    if (m_device) {
        // A lost device can be neither reset nor usefully replaced yet, so the caller has to try
        // again later.
        if (m_device->TestCooperativeLevel() == D3DERR_DEVICELOST)
            return D3DERR_DEVICELOST;
        const ZYN3DAdapterSettings& act = m_adapters[m_activeAdapter].active;
        // Reset cannot change the adapter, the device type or the behaviour flags. A difference in
        // one of these needs a new device; a new size, format or sample type does not.
        if (m_selectedAdapter == m_activeAdapter && s.hardwareAcceleration == act.hardwareAcceleration &&
            s.vertexProcessing == act.vertexProcessing) {
            // Resources in the default pool must be gone before Reset or it fails. If Reset still
            // fails, they stay in the lost state until a later ApplySettings reaches the kRestore
            // walk.
            WalkResources(kLost);
            HRESULT hr = m_device->Reset(&pp);
            if (FAILED(hr))
                return hr;
        } else {
            // Keeps the resource list, so the same objects are restored on the new device below.
            ReleaseDevice(false);
        }
    }
    if (!m_device) {
        // These flags count only at creation; on the reset path pureDevice has no effect.
        const DWORD behaviour = s.vertexProcessing | (pureDevice ? D3DCREATE_PUREDEVICE : 0) | m_extraFlags;
        IDirect3DDevice9* device = nullptr;
        HRESULT hr = m_d3d->CreateDevice(m_selectedAdapter, s.hardwareAcceleration ? D3DDEVTYPE_HAL : D3DDEVTYPE_REF,
                                         window, behaviour, &pp, &device);
        if (FAILED(hr))
            return hr;
        m_device = device;
    }

    // Recorded after the device call has succeeded, so a failed attempt does not overwrite the
    // active settings with ones that were not applied.
    m_activeAdapter = m_selectedAdapter;
    sel.active = sel.selected;
    m_window = window;
    if (FAILED(m_device->GetDeviceCaps(&sel.caps)))
        std::memset(&sel.caps, 0, sizeof sel.caps);
    // On a mixed device the last SwitchVertexProcessing choice is kept across a reset. After
    // ReleaseDevice that choice is back to software.
    if (sel.active.vertexProcessing != D3DCREATE_MIXED_VERTEXPROCESSING)
        m_vertexProcessing = sel.active.vertexProcessing;
    m_device->SetSoftwareVertexProcessing(m_vertexProcessing == D3DCREATE_SOFTWARE_VERTEXPROCESSING ? TRUE : FALSE);
    WalkResources(kRestore);
    // GetBlitter compares this count with the one at its last failure to decide whether to try
    // again.
    ++m_restores;
    return S_OK;
}

// Tells the resources first, while the device still exists, then unbinds and releases it. With no
// device it still empties the list if asked, but returns D3DERR_INVALIDCALL.
HRESULT ZYN3DDevice::ReleaseDevice(bool emptyResourceList)
{
    if (!m_d3d)
        return D3DERR_INVALIDCALL;
    if (m_device)
        WalkResources(kDestroy);
    if (emptyResourceList)
        m_resources.RemoveAll();
    if (!m_device)
        return D3DERR_INVALIDCALL;

    // The device holds references to what is bound to it, so bindings are cleared up to the limits
    // it reports. If the caps cannot be read, this step is skipped.
    D3DCAPS9 caps = {};
    if (SUCCEEDED(m_device->GetDeviceCaps(&caps))) {
        for (DWORD i = 0; i < caps.MaxStreams; ++i)
            m_device->SetStreamSource(i, nullptr, 0, 0);
        for (DWORD i = 0; i < caps.MaxTextureBlendStages; ++i)
            m_device->SetTexture(i, nullptr);
        m_device->SetIndices(nullptr);
        m_device->SetVertexShader(nullptr);
        m_device->SetPixelShader(nullptr);
        m_device->SetVertexDeclaration(nullptr);
    }
    ReleaseSwapChain();
    ZYNReleaseAndClear(m_device);
    m_vertexProcessing = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    ZeroCache();
    return S_OK;
}

HRESULT ZYN3DDevice::TestCooperativeLevel()
{
    // With no device the answer is the same as for a lost one, so callers need a single check.
    if (!m_device)
        return D3DERR_DEVICELOST;
    return m_device->TestCooperativeLevel();
}

// ---- frame -------------------------------------------------------------------------------------

HRESULT ZYN3DDevice::BeginFrame() { return m_device ? m_device->BeginScene() : D3DERR_INVALIDCALL; }

HRESULT ZYN3DDevice::EndFrame() { return m_device ? m_device->EndScene() : D3DERR_INVALIDCALL; }

// Answers for the active settings, not the selected ones, and needs a live device. hasStencil may
// be null and is left untouched when the result is false, so callers should initialise it.
bool ZYN3DDevice::HasDepthBuffer(bool* hasStencil)
{
    const AdapterData* a = Active();
    if (!a || a->active.depthStencilFormat == D3DFMT_UNKNOWN)
        return false;
    if (hasStencil)
        *hasStencil = FormatHasStencil(a->active.depthStencilFormat);
    return true;
}

HRESULT ZYN3DDevice::Clear()
{
    if (!m_device)
        return D3DERR_INVALIDCALL;
    DWORD flags = D3DCLEAR_TARGET;
    bool stencil = false;
    // Direct3D fails the whole Clear if asked for a depth or stencil buffer that is not there, so
    // the flags follow the active format.
    if (HasDepthBuffer(&stencil)) {
        flags |= D3DCLEAR_ZBUFFER;
        if (stencil)
            flags |= D3DCLEAR_STENCIL;
    }
    return m_device->Clear(0, nullptr, flags, m_clearColor, m_clearDepth, m_clearStencil);
}

void ZYN3DDevice::Present(HWND windowOverride)
{
    if (!m_device)
        return;
    // The swap chain is fetched on first use and kept until ApplySettings or ReleaseDevice lets it
    // go.
    if (!m_swapChain && FAILED(m_device->GetSwapChain(0, &m_swapChain))) {
        m_swapChain = nullptr;
        return;
    }
    // While the device cannot be reset yet, ApplySettings stops at its cooperative-level test, so
    // later presents try again. Other failures are not reported.
    if (m_swapChain->Present(nullptr, nullptr, windowOverride, nullptr, 0) == D3DERR_DEVICELOST)
        ApplySettings(m_window, false, false, false);
}

// Creates the blitter on first use and keeps it; the device owns it, and Shutdown releases it.
ZYN3DBlitter* ZYN3DDevice::GetBlitter()
{
    if (!m_device)
        return nullptr;
    if (m_blitter)
        return m_blitter;
    // If an attempt fails while m_restores is 3, calls return null until a successful
    // ApplySettings makes it 4.
    if (m_blitterFailedAt == m_restores)
        return nullptr;  // nothing has changed since the last attempt
    ZYN3DBlitter* blitter = ZYN_NEW ZYN3DBlitter();
    if (!blitter)
        return nullptr;
    blitter->SetName(GetName());
    blitter->AttachDevice(this);
    if (FAILED(blitter->CreateDeviceObjects())) {
        // Tried again after the next restore rather than handing out a blitter that cannot
        // draw; a device that failed once would most likely fail again before that.
        blitter->Release();
        m_blitterFailedAt = m_restores;
        return nullptr;
    }
    m_blitter = blitter;
    return m_blitter;
}

// ---- render-state cache ------------------------------------------------------------------------

HRESULT ZYN3DDevice::SetStreamSource(IDirect3DVertexBuffer9* buffer, UINT stride, UINT offset, UINT stream)
{
    if (!m_device || stream >= kStreams)
        return D3DERR_INVALIDCALL;
    StreamSlot& slot = m_streams[stream];
    // Offset and stride count as well: the same buffer with stride 32 instead of 24 still goes to
    // the device.
    if (slot.buffer == buffer && slot.offset == offset && slot.stride == stride)
        return S_FALSE;
    slot = {buffer, offset, stride};
    return m_device->SetStreamSource(stream, buffer, offset, stride);
}

HRESULT ZYN3DDevice::SetIndices(IDirect3DIndexBuffer9* indices)
{
    if (!m_device)
        return D3DERR_INVALIDCALL;
    if (m_indices == indices)
        return S_FALSE;
    m_indices = indices;
    return m_device->SetIndices(indices);
}

HRESULT ZYN3DDevice::SetTexture(IDirect3DBaseTexture9* texture, DWORD stage)
{
    if (!m_device || stage >= kStages)
        return D3DERR_INVALIDCALL;
    if (m_textures[stage] == texture)
        return S_FALSE;
    m_textures[stage] = texture;
    return m_device->SetTexture(stage, texture);
}

HRESULT ZYN3DDevice::SetVertexShader(IDirect3DVertexShader9* shader)
{
    if (!m_device)
        return D3DERR_INVALIDCALL;
    if (m_vertexShader == shader)
        return S_FALSE;
    m_vertexShader = shader;
    return m_device->SetVertexShader(shader);
}

HRESULT ZYN3DDevice::SetFVF(DWORD fvf)
{
    if (!m_device)
        return D3DERR_INVALIDCALL;
    if (m_fvf == fvf)
        return S_FALSE;
    m_fvf = fvf;
    // Without this, setting the earlier declaration again would match the cache and be skipped,
    // though the FVF had replaced it.
    if (fvf != 0)
        m_declaration = nullptr;  // the device forgets its declaration
    return m_device->SetFVF(fvf);
}

HRESULT ZYN3DDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    if (!m_device)
        return D3DERR_INVALIDCALL;
    if (m_declaration == declaration)
        return S_FALSE;
    // The mirror of SetFVF: the cached FVF is cleared so that asking for the same FVF later
    // reaches the device again.
    if (declaration) {
        m_device->SetFVF(0);
        m_fvf = 0;
    }
    m_declaration = declaration;
    return m_device->SetVertexDeclaration(declaration);
}

// ---- states outside the cache ------------------------------------------------------------------

HRESULT ZYN3DDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // Nothing is cached from here on, so repeated values reach the device too.
    return m_device ? m_device->SetRenderState(state, value) : D3DERR_INVALIDCALL;
}

HRESULT ZYN3DDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    return m_device ? m_device->SetTextureStageState(stage, type, value) : D3DERR_INVALIDCALL;
}

HRESULT ZYN3DDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    return m_device ? m_device->SetSamplerState(sampler, type, value) : D3DERR_INVALIDCALL;
}

HRESULT ZYN3DDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    return m_device ? m_device->SetTransform(state, matrix) : D3DERR_INVALIDCALL;
}
