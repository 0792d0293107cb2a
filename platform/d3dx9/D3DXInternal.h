// Internal interfaces of the D3DX look-alike shared between its source files and its tests:
// pixel-format codecs, the surface copy and resampling core, image decoding and BMP writing.
//
// Not part of the public D3DX surface; engine code must not include it. Pure functions on
// caller-owned memory, safe from any thread.
#pragma once

#include "platform/d3dx9/d3dx9tex.h"

#include <cstddef>
#include <vector>

namespace zyn::d3dx {

// A text buffer (for error messages); does nothing when ppBuffer is null.
HRESULT MakeTextBuffer(const char* text, LPD3DXBUFFER* ppBuffer);

} // namespace zyn::d3dx
