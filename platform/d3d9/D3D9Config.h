// Build-time switches of the Direct3D 9 module that other units flip as their parts land.
//
// The shader versions the caps report are exactly what the device executes: raise them when the
// shader translator runs those models end to end (D3DVS_VERSION / D3DPS_VERSION values, 0 for
// none). Pure constants; any thread.
#pragma once

#include "platform/d3d9/d3d9types.h"

namespace zyn::d3d9 {

inline constexpr DWORD kVertexShaderVersion = D3DVS_VERSION(2, 0);
inline constexpr DWORD kPixelShaderVersion = D3DPS_VERSION(1, 4);

}  // namespace zyn::d3d9
