// The effect objects: ID3DXEffect over an effect model and a device (parameter values, the
// current technique, Begin/BeginPass/CommitChanges/EndPass/End with saved and restored states),
// and ID3DXEffectCompiler over a model and its source (CompileEffect, CompileShader).
//
// Owns the device shaders it creates, the constant tables of compiled HLSL and a reference to
// every texture set on a parameter. Application thread only, like the device.
#pragma once

#include "platform/d3dx9/effect/FxCompiler.h"
#include "platform/d3dx9/effect/FxModel.h"

namespace zyn::fx {

// *out holds one reference; the effect holds one on the device.
HRESULT CreateEffectObject(IDirect3DDevice9* device, Effect model, ID3DXEffect** out);
HRESULT CreateCompilerObject(Effect model, CompileRequest source, ID3DXEffectCompiler** out);

}  // namespace zyn::fx
