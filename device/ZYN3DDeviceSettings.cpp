// The settings half of ZYN3DDevice: loading Direct3D 9, adapters, mode catalogues and filters,
// and the selected settings that the next ApplySettings uses.
#include <cstdio>
#include <cstring>

#include "core/ZYNGlobals.h"
#include "device/ZYN3DBlitter.h"
#include "device/ZYN3DDeviceInternal.h"
#include "platform/win32/WinMessageBox.h"
#include "platform/win32/WinModule.h"

namespace {

// Loads Direct3D 9, builds one record per adapter and edits the selected settings that
// ApplySettings later turns into active ones. Run finds the library and hands the interface to
// RunWith, which fills the adapter records; Shutdown undoes both, including after a partial start.
// Setters check a choice against the adapter where Direct3D can answer, then store it without
// touching the running device. Getters take a flag that picks the active or the selected copy, and
// the active copy needs a device. Mode lists are filled on first demand, and a filtered list takes
// precedence while it has entries.
constexpr DWORD kSoftwareVP = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
constexpr DWORD kHardwareVP = D3DCREATE_HARDWARE_VERTEXPROCESSING;
constexpr DWORD kMixedVP = D3DCREATE_MIXED_VERTEXPROCESSING;

// Formats whose full-screen modes the catalogue holds, in catalogue order.
const D3DFORMAT kModeFormats[] = {D3DFMT_A2R10G10B10, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8,
                                  D3DFMT_A1R5G5B5,    D3DFMT_X1R5G5B5, D3DFMT_R5G6B5};

// Both ends are included, so lo equal to hi asks for one exact value.
bool InRange(UINT v, UINT lo, UINT hi) { return v >= lo && v <= hi; }

// Compares the refresh rate too, so FilterModes sets it to 0 in its copy before using this to
// merge modes.
bool SameMode(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    return a.Width == b.Width && a.Height == b.Height && a.RefreshRate == b.RefreshRate && a.Format == b.Format;
}

// Tests just the fields whose flag is set, and a mode must pass each of those tests. With kWidth
// and a range of 800 to 1280, a width of 1024 passes and 1600 fails, whatever the height.
bool PassesFilter(const ZYN3DModeFilter& f, const D3DDISPLAYMODE& m)
{
    if ((f.flags & ZYN3DModeFilter::kBitsPerPixel) &&
        !InRange(FormatBitsPerPixel(m.Format), f.minBitsPerPixel, f.maxBitsPerPixel))
        return false;
    if ((f.flags & ZYN3DModeFilter::kFormat) && m.Format != f.format)
        return false;
    if ((f.flags & ZYN3DModeFilter::kWidth) && !InRange(m.Width, f.minWidth, f.maxWidth))
        return false;
    if ((f.flags & ZYN3DModeFilter::kHeight) && !InRange(m.Height, f.minHeight, f.maxHeight))
        return false;
    if ((f.flags & ZYN3DModeFilter::kRefreshRate) && !InRange(m.RefreshRate, f.minRefreshRate, f.maxRefreshRate))
        return false;
    return true;
}

}  // namespace

// ---- object ------------------------------------------------------------------------------------

ZYN3DDevice::ZYN3DDevice() { NameResourceList(); }

ZYN3DDevice::~ZYN3DDevice()
{
    Shutdown();
    // Resources still listed must not call back into a device that is gone.
    for (auto** p = m_resources.First(); p; p = m_resources.Next(p))
        (*p)->m_device = nullptr;
    m_resources.RemoveAll();
}

ZYNObjectType ZYN3DDevice::GetType() const { return ZYNOBJ_3DDEVICE; }

void ZYN3DDevice::SetName(const char* name)
{
    ZYNObject::SetName(name);
    // The blitter and the resource list carry names derived from the device's, so both are renamed
    // with it.
    if (m_blitter)
        m_blitter->SetName(GetName());
    NameResourceList();
}

void ZYN3DDevice::NameResourceList()
{
    char buffer[512];
    // A device named Main gives Main.DeviceResources. A name too long for the buffer is cut, not
    // overrun.
    std::snprintf(buffer, sizeof buffer, "%s.DeviceResources", GetNameOrNull());
    m_resources.SetName(buffer);
}

// Null until RunWith has built the adapter records, and again after Shutdown. Once CheckReady has
// succeeded the result is not null, because SelectAdapter refuses an index out of range; the
// setters rely on this.
ZYN3DDevice::AdapterData* ZYN3DDevice::Selected() const
{
    return m_adapters && m_selectedAdapter < m_adapterCount ? &m_adapters[m_selectedAdapter] : nullptr;
}

// Also null while there is no device, since active settings describe a device that exists.
ZYN3DDevice::AdapterData* ZYN3DDevice::Active() const
{
    return m_device && m_adapters && m_activeAdapter < m_adapterCount ? &m_adapters[m_activeAdapter] : nullptr;
}

ZYN3DDevice::AdapterData* ZYN3DDevice::Pick(bool active) const { return active ? Active() : Selected(); }

// With no adapter records the answer is the reference device.
D3DDEVTYPE ZYN3DDevice::SelectedDeviceType() const
{
    const AdapterData* a = Selected();
    return a && a->selected.hardwareAcceleration ? D3DDEVTYPE_HAL : D3DDEVTYPE_REF;
}

// The surface format the selected settings present into: the mode's format full-screen, the
// desktop's windowed.
D3DFORMAT ZYN3DDevice::SelectedSurfaceFormat()
{
    const AdapterData* a = Selected();
    if (!a)
        return D3DFMT_UNKNOWN;
    if (a->selected.fullScreen)
        return a->selected.displayMode.Format;
    // A windowed device shares the desktop, so its surface format is read afresh here and follows
    // a change of desktop mode.
    D3DDISPLAYMODE desktop = {};
    if (FAILED(m_d3d->GetAdapterDisplayMode(m_selectedAdapter, &desktop)))
        return D3DFMT_UNKNOWN;
    return desktop.Format;
}

// The common gate for the settings methods. Passing true also demands a device, which makes
// Active() as well as Selected() usable without a null check.
HRESULT ZYN3DDevice::CheckReady(bool active)
{
    if (!m_d3d || !m_adapters)
        return D3DERR_INVALIDCALL;
    if (active && !m_device)
        return D3DERR_INVALIDCALL;
    return S_OK;
}

// ---- Run and Shutdown --------------------------------------------------------------------------

HRESULT ZYN3DDevice::Run(bool multithreaded, bool preserveFPU)
{
    if (!ZYNEngineIsInitialized())
        return E_UNEXPECTED;
    if (m_d3d)
        return E_FAIL;

    // Loaded at run time, so a system without the library gets the message below instead of a
    // program that will not start.
    m_module = LoadLibraryA("d3d9.dll");
    LPDIRECT3DCREATE9 create = nullptr;
    if (m_module)
        create = reinterpret_cast<LPDIRECT3DCREATE9>(GetProcAddress(m_module, "Direct3DCreate9"));
    if (create)
        m_d3d = create(D3D_SDK_VERSION);
    if (!m_d3d) {
        if (m_module)
            FreeLibrary(m_module);
        m_module = nullptr;
        // The quiet setting suppresses just the message box; the failure is still returned.
        if (!ZYNEngineQuietErrors())
            MessageBoxA(nullptr,
                        "Failed to initialize DirectX Graphics..\nMake sure you have DirectX 9.0 or higher "
                        "installed on the system...",
                        "Direct3D Initialization Error...", MB_OK | MB_ICONERROR);
        return E_FAIL;
    }
    // RunWith refuses to start when m_d3d is set, so the pointer is moved out first. The module
    // stays loaded, and Shutdown frees it if RunWith fails.
    IDirect3D9* d3d = m_d3d;
    m_d3d = nullptr;
    return RunWith(d3d, multithreaded, preserveFPU);
}

// Takes over the caller's reference, on failure as well: the early refusal releases it and later
// failures go through Shutdown. The caller must not release the interface after passing it in.
HRESULT ZYN3DDevice::RunWith(IDirect3D9* direct3D, bool multithreaded, bool preserveFPU)
{
    if (!direct3D)
        return E_POINTER;
    if (!ZYNEngineIsInitialized() || m_d3d) {
        direct3D->Release();
        return ZYNEngineIsInitialized() ? E_FAIL : E_UNEXPECTED;
    }
    // Stored before the remaining steps so that Shutdown can clean up from any failure below.
    m_d3d = direct3D;
    m_adapterCount = m_d3d->GetAdapterCount();
    if (m_adapterCount == 0) {
        Shutdown();
        return E_FAIL;
    }
    m_adapters = new (std::nothrow) AdapterData[m_adapterCount];
    if (!m_adapters) {
        Shutdown();
        return E_OUTOFMEMORY;
    }
    for (UINT i = 0; i < m_adapterCount; ++i) {
        AdapterData& a = m_adapters[i];
        a.modes = ZYN_NEW ZYNListOf<D3DDISPLAYMODE>();
        a.filtered = ZYN_NEW ZYNListOf<D3DDISPLAYMODE>();
        // Shutdown copes with records not filled yet, because both list pointers start as null and
        // deleting null does nothing.
        if (!a.modes || !a.filtered) {
            Shutdown();
            return E_OUTOFMEMORY;
        }
        // Adapters from 10 on take the characters after '9' (':' for 10), as they always have.
        char name[] = "Adapter0_Modes";
        // Index 7 is the digit in the template, so adapter 2 becomes Adapter2_Modes. Both lists
        // get the same name.
        name[7] = static_cast<char>('0' + i);
        a.modes->SetName(name);
        a.filtered->SetName(name);

        // Zeroed first because the call's result is not checked: on failure the format stays 0,
        // which is D3DFMT_UNKNOWN.
        D3DDISPLAYMODE desktop = {};
        m_d3d->GetAdapterDisplayMode(i, &desktop);
        a.active = ZYN3DAdapterSettings{};
        a.selected = ZYN3DAdapterSettings{};
        a.active.backBufferFormat = desktop.Format;
    }
    // Kept for the life of the interface, since ApplySettings needs these flags each time it
    // creates a device.
    m_extraFlags = (multithreaded ? D3DCREATE_MULTITHREADED : 0) | (preserveFPU ? D3DCREATE_FPU_PRESERVE : 0);
    m_vertexProcessing = kSoftwareVP;
    m_activeAdapter = m_selectedAdapter = 0;
    return S_OK;
}

// Tears down in reverse order of dependence: device, blitter, adapter records, interface, library.
// Steps with nothing to release are passed over, so it may be called twice or after a failed
// start.
HRESULT ZYN3DDevice::Shutdown()
{
    if (m_d3d)
        ReleaseDevice(true);
    if (m_blitter) {
        // The member is cleared before Release, so code reached from the blitter's cleanup no
        // longer finds it in the device.
        ZYN3DBlitter* blitter = m_blitter;
        m_blitter = nullptr;
        blitter->Release();
    }
    // The list's spare nodes too: the device is often a static that outlives the engine, and
    // nodes left to its destructor would read as leaks at engine shutdown.
    m_resources.PurgePool();
    if (m_adapters) {
        for (UINT i = 0; i < m_adapterCount; ++i) {
            delete m_adapters[i].modes;
            delete m_adapters[i].filtered;
        }
        delete[] m_adapters;
        m_adapters = nullptr;
    }
    m_adapterCount = m_activeAdapter = m_selectedAdapter = 0;
    ZYNReleaseAndClear(m_d3d);
    // Must follow the release of the interface, whose code lives in this library. After a direct
    // RunWith there is no module to free.
    if (m_module) {
        FreeLibrary(m_module);
        m_module = nullptr;
    }
    return S_OK;
}

// ---- adapters and simple settings --------------------------------------------------------------

HRESULT ZYN3DDevice::SelectAdapter(UINT index)
{
    // Changes the selection alone; a running device stays on its adapter until ApplySettings,
    // which then has to create a new device.
    if (FAILED(CheckReady(false)) || index >= m_adapterCount)
        return D3DERR_INVALIDCALL;
    m_selectedAdapter = index;
    return S_OK;
}

UINT ZYN3DDevice::GetAdapter(bool active) const
{
    // 0 is also a valid adapter index, so the result does not tell whether Direct3D or a device is
    // present.
    if (!m_d3d)
        return 0;
    if (active)
        return m_device ? m_activeAdapter : 0;
    return m_selectedAdapter;
}

bool ZYN3DDevice::GetSettings(ZYN3DAdapterSettings* out, bool active) const
{
    // Pick returns null when the wanted copy does not exist, so asking for active settings without
    // a device gives false and leaves the output alone.
    const AdapterData* a = Pick(active);
    if (!a || !out || !m_d3d)
        return false;
    *out = active ? a->active : a->selected;
    return true;
}

HRESULT ZYN3DDevice::SetFullScreen(bool fullScreen)
{
    if (FAILED(CheckReady(false)))
        return D3DERR_INVALIDCALL;
    // Takes effect at the next ApplySettings. Display mode and sample type are not checked again
    // here, though their own setters tested them against the earlier value.
    Selected()->selected.fullScreen = fullScreen;
    return S_OK;
}

HRESULT ZYN3DDevice::IsFullScreen(bool active)
{
    if (FAILED(CheckReady(active)))
        return D3DERR_INVALIDCALL;
    const AdapterData* a = Pick(active);
    // The answer is an HRESULT, so test it with SUCCEEDED: S_OK is 0 and would read as false in a
    // plain condition.
    return (active ? a->active : a->selected).fullScreen ? S_OK : E_FAIL;
}

HRESULT ZYN3DDevice::SetHardwareAcceleration(bool hardware)
{
    if (FAILED(CheckReady(false)))
        return D3DERR_INVALIDCALL;
    AdapterData* a = Selected();
    if (a->selected.hardwareAcceleration != hardware) {
        a->selected.hardwareAcceleration = hardware;
        // The filtered list is dropped with the old device type, so GetModes returns the full
        // catalogue until FilterModes runs again. Setting the same value keeps the list.
        a->filtered->RemoveAll();
    }
    return S_OK;
}

HRESULT ZYN3DDevice::IsHardwareAccelerated(bool active)
{
    if (FAILED(CheckReady(active)))
        return D3DERR_INVALIDCALL;
    const AdapterData* a = Pick(active);
    return (active ? a->active : a->selected).hardwareAcceleration ? S_OK : D3DERR_NOTAVAILABLE;
}

HRESULT ZYN3DDevice::CheckHardwareRasterization(bool active)
{
    if (FAILED(CheckReady(active)))
        return D3DERR_INVALIDCALL;
    D3DCAPS9 caps = {};
    // Asks about the hardware device even when the reference device is selected, so the answer
    // describes the adapter and not the settings.
    HRESULT hr = m_d3d->GetDeviceCaps(GetAdapter(active), D3DDEVTYPE_HAL, &caps);
    if (FAILED(hr))
        return hr;
    return (caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION) ? S_OK : D3DERR_NOTAVAILABLE;
}

HRESULT ZYN3DDevice::GetCaps(D3DCAPS9* caps, bool active)
{
    if (FAILED(CheckReady(active)) || !caps)
        return D3DERR_INVALIDCALL;
    // For the selection, the hardware caps are read from the adapter, and no device is needed. The
    // output is zeroed on failure, so old contents are not mistaken for caps.
    if (!active) {
        HRESULT hr = m_d3d->GetDeviceCaps(m_selectedAdapter, D3DDEVTYPE_HAL, caps);
        if (FAILED(hr))
            std::memset(caps, 0, sizeof *caps);
        return hr;
    }
    AdapterData* a = Active();
    // Reads the device again and refreshes the copy that ApplySettings stored. On failure that
    // copy is zeroed and the caller's structure is left as it was.
    HRESULT hr = m_device->GetDeviceCaps(&a->caps);
    if (FAILED(hr)) {
        std::memset(&a->caps, 0, sizeof a->caps);
        return hr;
    }
    *caps = a->caps;
    return hr;
}

HRESULT ZYN3DDevice::GetDesktopMode(D3DDISPLAYMODE* mode, bool active)
{
    if (!m_d3d || !m_adapters || !mode)
        return D3DERR_INVALIDCALL;
    // Needs no device even for the active adapter, whose index is 0 until ApplySettings sets it.
    return m_d3d->GetAdapterDisplayMode(active ? m_activeAdapter : m_selectedAdapter, mode);
}

HRESULT ZYN3DDevice::SetDisplayMode(const D3DDISPLAYMODE& mode, D3DFORMAT backBufferFormat)
{
    if (FAILED(CheckReady(false)))
        return D3DERR_INVALIDCALL;
    AdapterData* a = Selected();
    // The test uses the selected device type and the windowed or full-screen choice as they are
    // now, so set those two before the mode. A refused pair leaves the earlier mode and format in
    // place.
    HRESULT hr = m_d3d->CheckDeviceType(m_selectedAdapter, SelectedDeviceType(), mode.Format, backBufferFormat,
                                        a->selected.fullScreen ? FALSE : TRUE);
    if (FAILED(hr))
        return hr;
    a->selected.displayMode = mode;
    a->selected.backBufferFormat = backBufferFormat;
    return S_OK;
}

HRESULT ZYN3DDevice::GetDisplayMode(D3DDISPLAYMODE* mode, bool active)
{
    if (FAILED(CheckReady(active)) || !mode)
        return D3DERR_INVALIDCALL;
    const AdapterData* a = Pick(active);
    *mode = (active ? a->active : a->selected).displayMode;
    return S_OK;
}

HRESULT ZYN3DDevice::GetBackBufferFormat(D3DFORMAT* format, bool active)
{
    if (FAILED(CheckReady(active)) || !format)
        return D3DERR_INVALIDCALL;
    const AdapterData* a = Pick(active);
    *format = (active ? a->active : a->selected).backBufferFormat;
    return S_OK;
}

HRESULT ZYN3DDevice::SetWindowedSize(UINT width, UINT height)
{
    if (FAILED(CheckReady(false)))
        return D3DERR_INVALIDCALL;
    D3DDISPLAYMODE desktop = {};
    HRESULT hr = m_d3d->GetAdapterDisplayMode(m_selectedAdapter, &desktop);
    if (FAILED(hr))
        return hr;
    // The limit is the current desktop size: on a 1920 by 1080 desktop exactly that size is
    // accepted and a width of 1921 is refused. Zero passes as well, and Direct3D then takes the
    // window's size.
    if (width > desktop.Width || height > desktop.Height)
        return D3DERR_INVALIDCALL;
    AdapterData* a = Selected();
    a->selected.windowedWidth = width;
    a->selected.windowedHeight = height;
    return S_OK;
}

HRESULT ZYN3DDevice::GetWindowedSize(UINT* width, UINT* height, bool active)
{
    if (FAILED(CheckReady(active)))
        return D3DERR_INVALIDCALL;
    // Either pointer may be null if just one dimension is wanted, but not both.
    if (!width && !height)
        return E_POINTER;
    const AdapterData* a = Pick(active);
    const ZYN3DAdapterSettings& s = active ? a->active : a->selected;
    if (width)
        *width = s.windowedWidth;
    if (height)
        *height = s.windowedHeight;
    return S_OK;
}

// ---- depth-stencil and multisampling ----------------------------------------------------------

HRESULT ZYN3DDevice::SetDepthStencil(bool enable, D3DFORMAT format)
{
    if (FAILED(CheckReady(false)))
        return D3DERR_INVALIDCALL;
    AdapterData* a = Selected();
    if (!enable) {
        // D3DFMT_UNKNOWN stands for no depth buffer; ApplySettings and HasDepthBuffer both test
        // for it.
        a->selected.depthStencilFormat = D3DFMT_UNKNOWN;
        return S_OK;
    }
    const D3DFORMAT adapterFormat = SelectedSurfaceFormat();
    // A named format is accepted or refused as it stands, with no search for a substitute.
    // D3DFMT_UNKNOWN together with enable asks for the automatic choice below.
    if (format != D3DFMT_UNKNOWN) {
        if (!zyndevice::DepthStencilFits(m_d3d, m_selectedAdapter, SelectedDeviceType(), adapterFormat,
                                         a->selected.backBufferFormat, format))
            return D3DERR_NOTAVAILABLE;
        a->selected.depthStencilFormat = format;
        return S_OK;
    }
    // With no back buffer format selected, the render target is taken to have the surface format.
    const D3DFORMAT target =
        a->selected.backBufferFormat != D3DFMT_UNKNOWN ? a->selected.backBufferFormat : adapterFormat;
    // The first candidate that fits wins, so the order of the table is the order of preference. If
    // none fits, the earlier selection stays.
    for (D3DFORMAT candidate : zyndevice::kDepthStencilOrder) {
        if (zyndevice::DepthStencilFits(m_d3d, m_selectedAdapter, D3DDEVTYPE_HAL, adapterFormat, target, candidate)) {
            a->selected.depthStencilFormat = candidate;
            return S_OK;
        }
    }
    return D3DERR_NOTAVAILABLE;
}

HRESULT ZYN3DDevice::GetDepthStencilFormat(D3DFORMAT* format, bool active)
{
    if (FAILED(CheckReady(active)) || !format)
        return D3DERR_INVALIDCALL;
    const AdapterData* a = Pick(active);
    *format = (active ? a->active : a->selected).depthStencilFormat;
    return S_OK;
}

// Can be called twice: first with null arrays to learn the size, then with arrays that large. The
// first call returns D3DERR_INVALIDCALL although it sets count, and so does one with arrays that
// are too small.
HRESULT ZYN3DDevice::GetMultiSampleTypes(D3DMULTISAMPLE_TYPE* types, DWORD* qualityLevels, UINT* count, bool active)
{
    if (!count || FAILED(CheckReady(active)))
        return D3DERR_INVALIDCALL;
    const AdapterData* a = Selected();
    const D3DFORMAT format = SelectedSurfaceFormat();
    const BOOL windowed = a->selected.fullScreen ? FALSE : TRUE;
    const D3DDEVTYPE type = SelectedDeviceType();

    // Room for the types 0 to 16, the whole range the loop tries, so found cannot run past the
    // end.
    D3DMULTISAMPLE_TYPE foundTypes[17];
    DWORD foundLevels[17];
    UINT found = 0;
    for (DWORD t = 0; t <= 16; ++t) {
        DWORD levels = 0;
        HRESULT hr = m_d3d->CheckDeviceMultiSampleType(m_selectedAdapter, type, format, windowed,
                                                       static_cast<D3DMULTISAMPLE_TYPE>(t), &levels);
        // An unsupported type is merely left out; another failure ends the search and leaves count
        // unchanged.
        if (hr == D3DERR_NOTAVAILABLE)
            continue;
        if (hr != S_OK)
            return hr;
        foundTypes[found] = static_cast<D3DMULTISAMPLE_TYPE>(t);
        foundLevels[found] = levels;
        ++found;
    }
    // With 3 types found and room for 2, nothing is copied and count becomes 3, so the caller can
    // enlarge its arrays and call again.
    if (types && qualityLevels && *count >= found) {
        std::memcpy(types, foundTypes, found * sizeof foundTypes[0]);
        std::memcpy(qualityLevels, foundLevels, found * sizeof foundLevels[0]);
        *count = found;
        return S_OK;
    }
    *count = found;
    return D3DERR_INVALIDCALL;
}

HRESULT ZYN3DDevice::SetMultiSample(D3DMULTISAMPLE_TYPE type, DWORD quality)
{
    if (FAILED(CheckReady(false)))
        return D3DERR_INVALIDCALL;
    AdapterData* a = Selected();
    DWORD levels = 0;
    // Support depends on device type, surface format and windowed state, so the result holds for
    // the selection at this moment. Choose those first.
    HRESULT hr = m_d3d->CheckDeviceMultiSampleType(m_selectedAdapter, SelectedDeviceType(), SelectedSurfaceFormat(),
                                                   a->selected.fullScreen ? FALSE : TRUE, type, &levels);
    if (FAILED(hr))
        return hr;
    // levels is a count, so the valid qualities run from 0 to levels - 1; with 1 level just
    // quality 0 is accepted.
    if (quality >= levels)
        return D3DERR_INVALIDCALL;
    a->selected.multiSampleType = type;
    a->selected.multiSampleQuality = quality;
    return S_OK;
}

HRESULT ZYN3DDevice::GetMultiSampleType(D3DMULTISAMPLE_TYPE* type, bool active)
{
    if (FAILED(CheckReady(active)) || !type)
        return D3DERR_INVALIDCALL;
    const AdapterData* a = Pick(active);
    *type = (active ? a->active : a->selected).multiSampleType;
    return S_OK;
}

HRESULT ZYN3DDevice::GetMultiSampleQuality(DWORD* quality, bool active)
{
    if (FAILED(CheckReady(active)) || !quality)
        return D3DERR_INVALIDCALL;
    const AdapterData* a = Pick(active);
    *quality = (active ? a->active : a->selected).multiSampleQuality;
    return S_OK;
}

// ---- vertex processing -------------------------------------------------------------------------

HRESULT ZYN3DDevice::SetVertexProcessing(DWORD behaviour)
{
    if (FAILED(CheckReady(false)))
        return D3DERR_INVALIDCALL;
    AdapterData* a = Selected();
    // Software processing needs no support from the adapter, so it is accepted without a query.
    if (behaviour == kSoftwareVP) {
        a->selected.vertexProcessing = behaviour;
        return S_OK;
    }
    if (behaviour != kHardwareVP && behaviour != kMixedVP)
        return D3DERR_INVALIDCALL;
    D3DCAPS9 caps = {};
    HRESULT hr = m_d3d->GetDeviceCaps(m_selectedAdapter, D3DDEVTYPE_HAL, &caps);
    if (FAILED(hr))
        return hr;
    // Mixed mode needs hardware transform and lighting too, because it can switch to hardware at
    // run time.
    if (!(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
        return D3DERR_NOTAVAILABLE;
    a->selected.vertexProcessing = behaviour;
    return S_OK;
}

HRESULT ZYN3DDevice::GetVertexProcessing(DWORD* behaviour, bool active)
{
    if (FAILED(CheckReady(active)) || !behaviour)
        return D3DERR_INVALIDCALL;
    const AdapterData* a = Pick(active);
    *behaviour = (active ? a->active : a->selected).vertexProcessing;
    return S_OK;
}

// Resolves mixed mode to what the device is doing now, so the result is software or hardware.
// GetVertexProcessing would report mixed instead.
HRESULT ZYN3DDevice::GetEffectiveVertexProcessing(DWORD* behaviour)
{
    if (FAILED(CheckReady(true)) || !behaviour)
        return D3DERR_INVALIDCALL;
    const DWORD vp = Active()->active.vertexProcessing;
    if (vp == kMixedVP)
        *behaviour = m_device->GetSoftwareVertexProcessing() ? kSoftwareVP : kHardwareVP;
    else
        *behaviour = vp;
    return S_OK;
}

HRESULT ZYN3DDevice::SwitchVertexProcessing(DWORD behaviour)
{
    if (FAILED(CheckReady(false)))
        return D3DERR_INVALIDCALL;
    if (behaviour != kSoftwareVP && behaviour != kHardwareVP)
        return D3DERR_INVALIDCALL;
    // Only a device created as mixed can switch while running. The active setting is tested, so
    // selecting mixed is not enough until ApplySettings has run.
    if (m_adapters[m_activeAdapter].active.vertexProcessing != kMixedVP)
        return D3DERR_NOTAVAILABLE;
    // Without a device the choice is just remembered, and ApplySettings uses it if the new device
    // is mixed as well.
    if (m_device) {
        HRESULT hr = m_device->SetSoftwareVertexProcessing(behaviour == kSoftwareVP ? TRUE : FALSE);
        if (FAILED(hr))
            return hr;
    }
    m_vertexProcessing = behaviour;
    return S_OK;
}

// ---- mode catalogues ---------------------------------------------------------------------------

HRESULT ZYN3DDevice::EnumerateModes(UINT adapter)
{
    if (FAILED(CheckReady(false)) || adapter >= m_adapterCount)
        return D3DERR_INVALIDCALL;
    AdapterData& a = m_adapters[adapter];
    // A filled catalogue is kept until Shutdown, so the adapter is not asked again. One that came
    // out empty is tried again at the next call.
    if (a.modes->GetCount() != 0)
        return S_OK;
    for (D3DFORMAT format : kModeFormats) {
        const UINT n = m_d3d->GetAdapterModeCount(adapter, format);
        for (UINT i = 0; i < n; ++i) {
            D3DDISPLAYMODE mode = {};
            // A mode that cannot be read is skipped and the rest are still collected.
            if (FAILED(m_d3d->EnumAdapterModes(adapter, format, i, &mode)))
                continue;
            if (!a.modes->Append(mode))
                return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

HRESULT ZYN3DDevice::FilterModes(const ZYN3DModeFilter* filter, bool active)
{
    if (FAILED(CheckReady(active)))
        return D3DERR_INVALIDCALL;
    const UINT adapter = active ? m_activeAdapter : m_selectedAdapter;
    AdapterData& a = m_adapters[adapter];
    // Cleared before the filter is looked at, so a null filter simply removes the old one, and a
    // rejected filter leaves none in force.
    a.filtered->RemoveAll();
    if (!filter)
        return S_OK;

    const ZYN3DModeFilter& f = *filter;
    // A range of rates makes no sense once rates are ignored: the copies below carry rate 0.
    if ((f.flags & ZYN3DModeFilter::kRefreshRate) && (f.flags & ZYN3DModeFilter::kIgnoreRefreshRate))
        return E_INVALIDARG;
    if (((f.flags & ZYN3DModeFilter::kBitsPerPixel) && f.maxBitsPerPixel < f.minBitsPerPixel) ||
        ((f.flags & ZYN3DModeFilter::kWidth) && f.maxWidth < f.minWidth) ||
        ((f.flags & ZYN3DModeFilter::kHeight) && f.maxHeight < f.minHeight) ||
        ((f.flags & ZYN3DModeFilter::kRefreshRate) && f.maxRefreshRate < f.minRefreshRate))
        return E_INVALIDARG;

    if (a.modes->GetCount() == 0) {
        HRESULT hr = EnumerateModes(adapter);
        if (FAILED(hr))
            return hr;
    }
    // No flags means no restriction. The filtered list stays empty, and GetModes then returns the
    // full catalogue filled above.
    if (f.flags == 0)
        return S_OK;

    for (const D3DDISPLAYMODE* m = a.modes->First(); m; m = a.modes->Next(m)) {
        D3DDISPLAYMODE copy = *m;
        if (f.flags & ZYN3DModeFilter::kIgnoreRefreshRate) {
            // Modes that differ just in rate collapse into one: 1024 by 768 at 60 and at 75 Hz in
            // the same format become a single entry with rate 0. The change is made to a copy, so
            // the catalogue keeps the real rates. Used full-screen, a rate of 0 leaves the choice
            // to Direct3D.
            copy.RefreshRate = 0;
            bool taken = false;
            for (const D3DDISPLAYMODE* t = a.filtered->First(); t && !taken; t = a.filtered->Next(t))
                taken = SameMode(*t, copy);
            if (taken)
                continue;
        }
        if (!PassesFilter(f, copy))
            continue;
        if (!a.filtered->Append(copy))
            return E_OUTOFMEMORY;
    }
    // When nothing matches, the filtered list is empty and GetModes falls back to the full
    // catalogue, so callers must look at this result to notice.
    return a.filtered->GetCount() ? S_OK : D3DERR_NOTFOUND;
}

// The list returned belongs to the device: callers must not delete it, and Shutdown does.
// FilterModes and SetHardwareAcceleration can empty the filtered list, so pointers to its entries
// should not be kept across them.
ZYNListOf<D3DDISPLAYMODE>* ZYN3DDevice::GetModes(bool active)
{
    if (FAILED(CheckReady(active)))
        return nullptr;
    const UINT adapter = active ? m_activeAdapter : m_selectedAdapter;
    AdapterData& a = m_adapters[adapter];
    if (a.filtered->GetCount())
        return a.filtered;
    // The result is not passed on, so a failed enumeration shows up as a short or empty list
    // instead of null.
    if (a.modes->GetCount() == 0)
        EnumerateModes(adapter);
    return a.modes;
}

HRESULT ZYN3DDevice::RevertSettings()
{
    if (FAILED(CheckReady(true)))
        return D3DERR_INVALIDCALL;
    // Drops pending choices for the whole set of adapters, not just the current one. An adapter
    // that has not been applied returns to the values RunWith gave its active copy.
    m_selectedAdapter = m_activeAdapter;
    for (UINT i = 0; i < m_adapterCount; ++i)
        m_adapters[i].selected = m_adapters[i].active;
    return S_OK;
}
