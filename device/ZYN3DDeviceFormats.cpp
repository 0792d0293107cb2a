// Format helpers and the depth-stencil search shared by the device, its dialog and textures.
#include "device/ZYN3DDevice.h"

// Answers questions about Direct3D formats from fixed tables and searches for a depth-stencil
// format the hardware accepts. The bit counts, alpha and stencil tests and alpha conversions are
// pure switches or comparisons with no shared state, and a format they do not list gives 0, false
// or D3DFMT_UNKNOWN. FindDepthStencilFormat fills in missing formats, picks a candidate list and
// passes each entry to DepthStencilFits until one succeeds.
UINT FormatBitsPerPixel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A32B32G32R32F:
        return 128;
    case D3DFMT_A16B16G16R16:
    case D3DFMT_Q16W16V16U16:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F:
        return 64;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_G16R16:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_X8L8V8U8:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_V16U16:
    case D3DFMT_A2W10V10U10:
    case D3DFMT_D32:
    // Depth formats count their whole storage, stencil and unused bits included: D24X8 is 32, not
    // 24.
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D32F_LOCKABLE:
    case D3DFMT_D24FS8:
    case D3DFMT_D32_LOCKABLE:
    case D3DFMT_INDEX32:
    case D3DFMT_G16R16F:
    case D3DFMT_R32F:
    case D3DFMT_MULTI2_ARGB8:
    case D3DFMT_A2B10G10R10_XR_BIAS:
        return 32;
    case D3DFMT_R8G8B8:
        return 24;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8P8:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_D16:
    case D3DFMT_L16:
    case D3DFMT_INDEX16:
    case D3DFMT_R16F:
    case D3DFMT_CxV8U8:
    // Packed video and shared-channel formats store two pixels in 32 bits, hence 16 each.
    case D3DFMT_UYVY:
    case D3DFMT_YUY2:
    case D3DFMT_R8G8_B8G8:
    case D3DFMT_G8R8_G8B8:
        return 16;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_P8:
    case D3DFMT_L8:
    case D3DFMT_A4L4:
    case D3DFMT_S8_LOCKABLE:
    // Block-compressed formats give an average: 16 bytes per block of 4 x 4 texels is 128 / 16 = 8
    // bits, and the 8-byte blocks of DXT1 give 4.
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return 8;
    case D3DFMT_DXT1:
        return 4;
    case D3DFMT_A1:
        return 1;
    default:
        return 0;
    }
}

// Padding bits do not count: A8R8G8B8 is true and X8R8G8B8 false, though both take 32 bits.
bool FormatHasAlpha(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A16B16G16R16:
    case D3DFMT_A8P8:
    case D3DFMT_A8L8:
    case D3DFMT_A4L4:
    case D3DFMT_A2W10V10U10:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_A32B32G32R32F:
    case D3DFMT_MULTI2_ARGB8:
        return true;
    default:
        return false;
    }
}

bool FormatHasStencil(D3DFORMAT format)
{
    return format == D3DFMT_D15S1 || format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 || format == D3DFMT_D24FS8;
}

// A format that already has alpha also gives D3DFMT_UNKNOWN, so callers test FormatHasAlpha first
// if they want to keep it.
D3DFORMAT FormatAddAlpha(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_X8R8G8B8:
        return D3DFMT_A8R8G8B8;
    case D3DFMT_X1R5G5B5:
        return D3DFMT_A1R5G5B5;
    case D3DFMT_X4R4G4B4:
        return D3DFMT_A4R4G4B4;
    default:
        return D3DFMT_UNKNOWN;
    }
}

// Reverses the three pairs of FormatAddAlpha. Anything else gives D3DFMT_UNKNOWN, even
// A2R10G10B10, which does have alpha.
D3DFORMAT FormatRemoveAlpha(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
        return D3DFMT_X8R8G8B8;
    case D3DFMT_A1R5G5B5:
        return D3DFMT_X1R5G5B5;
    case D3DFMT_A4R4G4B4:
        return D3DFMT_X4R4G4B4;
    default:
        return D3DFMT_UNKNOWN;
    }
}

namespace zyndevice {
// The automatic depth-stencil order: stencil formats first, then depth only, then lockable.
extern const D3DFORMAT kDepthStencilOrder[9];
// The extern declaration above gives the table external linkage, which a const object at namespace
// scope lacks by default. Its length is repeated as the count in FindDepthStencilFormat.
const D3DFORMAT kDepthStencilOrder[9] = {D3DFMT_D24S8,        D3DFMT_D24X4S4,       D3DFMT_D15S1,
                                         D3DFMT_D32,          D3DFMT_D24X8,         D3DFMT_D16,
                                         D3DFMT_D16_LOCKABLE, D3DFMT_D32F_LOCKABLE, D3DFMT_D24FS8};

// Both checks are needed: the first asks whether the adapter supports the format as a
// depth-stencil surface at all, the second whether it works together with this render target.
// `d3d` must not be null.
bool DepthStencilFits(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT renderTarget,
                      D3DFORMAT candidate)
{
    return SUCCEEDED(d3d->CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                            candidate)) &&
           SUCCEEDED(d3d->CheckDepthStencilMatch(adapter, type, adapterFormat, renderTarget, candidate));
}
}  // namespace zyndevice

D3DFORMAT FindDepthStencilFormat(IDirect3D9* direct3D, D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat,
                                 bool needStencil, bool needLockable, UINT adapter)
{
    // No format in the lockable list below has stencil bits, so asking for both cannot be met.
    if (direct3D == nullptr || (needStencil && needLockable))
        return D3DFMT_UNKNOWN;
    // An unknown adapter format stands for the current display mode of the adapter. It is resolved
    // before the render target, which falls back to it in turn.
    if (adapterFormat == D3DFMT_UNKNOWN) {
        D3DDISPLAYMODE desktop = {};
        if (FAILED(direct3D->GetAdapterDisplayMode(adapter, &desktop)))
            return D3DFMT_UNKNOWN;
        adapterFormat = desktop.Format;
    }
    if (renderTargetFormat == D3DFMT_UNKNOWN)
        renderTargetFormat = adapterFormat;

    static const D3DFORMAT stencil[] = {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D15S1};
    static const D3DFORMAT lockable[] = {D3DFMT_D16_LOCKABLE, D3DFMT_D32F_LOCKABLE};
    const D3DFORMAT* candidates = zyndevice::kDepthStencilOrder;
    UINT count = 9;
    if (needStencil) {
        candidates = stencil;
        count = 3;
    } else if (needLockable) {
        candidates = lockable;
        count = 2;
    }
    // The first fit wins, so the order of the list is the preference. With needStencil, if D24S8
    // and D24X4S4 are refused, D15S1 is tried last. Only the HAL device type is asked.
    for (UINT i = 0; i < count; ++i) {
        if (zyndevice::DepthStencilFits(direct3D, adapter, D3DDEVTYPE_HAL, adapterFormat, renderTargetFormat,
                                        candidates[i]))
            return candidates[i];
    }
    return D3DFMT_UNKNOWN;
}
