// Direct3D 9 values and their OpenGL counterparts: comparison, blend, stencil and address modes,
// primitive types, colours, and the fixed-function attribute locations of declaration usages.
//
// Only values: no GL calls and no state, so the mappings can be read and tested on their own.
// Any thread.
#pragma once

#include <cstdint>

#include "platform/d3d9/GLApi.h"
#include "platform/d3d9/d3d9types.h"

namespace zyn::d3d9 {

GLenum GLCompareFunc(DWORD f);
GLenum GLBlendFactor(DWORD b);
// Source and destination factors, with the BOTH*SRCALPHA forms that set both.
void GLBlendPair(DWORD src, DWORD dst, GLenum* s, GLenum* d);
GLenum GLBlendOp(DWORD o);
GLenum GLStencilOp(DWORD o);
GLenum GLAddressMode(DWORD a);
// A D3DCOLOR (A8R8G8B8) as RGBA floats.
void ColorToFloats(D3DCOLOR c, float out[4]);
// The GL mode and vertex or index count of `primCount` primitives; false for an unknown type.
bool GLPrimitive(D3DPRIMITIVETYPE type, UINT primCount, GLenum* mode, uint64_t* count);
// Attribute location of a declaration element in the fixed-function programs, or -1.
int FFLocationOf(BYTE usage, BYTE index);

}  // namespace zyn::d3d9
