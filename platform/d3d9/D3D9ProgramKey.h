// Which GL program a draw needs: the fixed-function key of the recorded state, and the cache id
// of a program built from shader bytecode.
//
// Reads a StateSet and the shaders' bytecode; writes nothing. No GL calls. Application thread
// (the state belongs to the device).
#pragma once

#include <string>

#include "platform/d3d9/D3D9FixedFunction.h"
#include "platform/d3d9/D3D9Objects.h"
#include "platform/d3d9/D3D9State.h"

namespace zyn::d3d9 {

// The fixed-function key of a state: the inputs its declaration supplies and every state that
// shapes the generated code.
FFKey MakeFFKey(const StateSet& s);

// The program cache id of a shader pair (either may be null) with the key of the same state.
std::string ShaderProgramId(const VertexShader* vs, const PixelShader* ps, const FFKey& key);

}  // namespace zyn::d3d9
