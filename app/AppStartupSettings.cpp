#include "app/AppStartupSettings.h"

#include "platform/d3d9/d3d9caps.h"

namespace {
// The menus and pictures are drawn for a screen this wide.
constexpr UINT kStartupModeWidth = 1024;
// Everything here reads and writes the selected settings: there is no live device yet.
constexpr bool kSelected = false;
// Every device has a depth-stencil buffer, its format found by the device.
constexpr bool kDepthStencil = true;
constexpr D3DFORMAT kFindDepthFormat = D3DFMT_UNKNOWN;
}  // namespace

HRESULT AppSelectStartupSettings(ZYN3DDevice* device, UINT clientWidth, UINT clientHeight)
{
    if (!device)
        return E_POINTER;
    HRESULT hr = device->SelectAdapter(0);
    if (FAILED(hr))
        return hr;
    if (SUCCEEDED(device->CheckHardwareRasterization(kSelected)))
        device->SetHardwareAcceleration(true);
    D3DCAPS9 caps = {};
    hr = device->GetCaps(&caps, kSelected);
    if (FAILED(hr))
        return hr;
    if (caps.PixelShaderVersion < D3DPS_VERSION(1, 1) || caps.VertexShaderVersion < D3DVS_VERSION(1, 1))
        return D3DERR_NOTFOUND;
    device->SetFullScreen(true);

    ZYN3DModeFilter filter;
    filter.flags = ZYN3DModeFilter::kWidth;
    filter.minWidth = filter.maxWidth = kStartupModeWidth;
    device->FilterModes(&filter, kSelected);
    // Without a 1024-wide mode the full catalogue comes back; it must not be taken for one.
    ZYNListOf<D3DDISPLAYMODE>* modes = device->GetModes(kSelected);
    const D3DDISPLAYMODE* first = modes ? modes->First() : nullptr;
    if (!first || first->Width != kStartupModeWidth)
        return D3DERR_NOTFOUND;
    const D3DDISPLAYMODE mode = *first;
    device->SetDisplayMode(mode, mode.Format);
    device->SetWindowedSize(clientWidth, clientHeight);
    device->SetVertexProcessing(D3DCREATE_HARDWARE_VERTEXPROCESSING);
    return device->SetDepthStencil(kDepthStencil, kFindDepthFormat);
}
