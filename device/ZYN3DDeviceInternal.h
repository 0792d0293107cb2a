// Private to the device unit: the per-adapter record and the few list operations the device
// needs, kept in one place so the device and blitter sources share them.
#pragma once

#include "core/ZYNList.h"
#include "device/ZYN3DDevice.h"
#include "platform/d3d9/d3d9caps.h"

struct ZYN3DDevice::AdapterData {
    D3DCAPS9 caps = {};
    ZYNListOf<D3DDISPLAYMODE>* modes = nullptr;     // full catalogue, D3DDISPLAYMODE payloads
    ZYNListOf<D3DDISPLAYMODE>* filtered = nullptr;  // filtered catalogue
    ZYN3DAdapterSettings active;
    ZYN3DAdapterSettings selected;
};

namespace zyndevice {

extern const D3DFORMAT kDepthStencilOrder[9];
bool DepthStencilFits(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT renderTarget,
                      D3DFORMAT candidate);

}  // namespace zyndevice
