// The program's start-up policy for the 3D device: which adapter, mode and options it asks for
// right after Run, before the device exists.
//
// Owns nothing; changes only the device's selected settings, never a live device. Shared by the
// shell and zyn-render. Application thread only.
#pragma once

#include "device/ZYN3DDevice.h"

// Adapter 0, hardware when it rasterises, vs/ps 1.1 required, full screen in the first mode exactly
// 1024 pixels wide, the given windowed size, hardware vertex processing when offered, automatic
// depth-stencil. D3DERR_NOTFOUND when the adapter lacks the shaders or such a mode.
HRESULT AppSelectStartupSettings(ZYN3DDevice* device, UINT clientWidth, UINT clientHeight);
