// Shaders whose program travels as GLSL inside their bytecode: the "carried GLSL" comment block.
//
// D3DXCompileShader turns HLSL into GLSL written against the device's shader contract (see
// ShaderTranslator.h) and stores it, with what the device must know to bind it, in comment
// tokens of an otherwise instruction-free token stream: version token, comments, end token.
// ParseShader and TranslateShader recognise such a stream and hand its GLSL over unchanged, so the
// device treats it like any translated shader. Layout: docs/platform/shaders.md. Pure functions,
// any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/d3d9/shader/ShaderTranslator.h"

namespace zyn::shader {

// The four bytes 'Z' 'G' 'L' 'S' as a little-endian DWORD: the first token of each carried block.
constexpr DWORD kCarriedGlslTag = 0x534C475Au;
constexpr DWORD kCarriedGlslVersion = 1;

struct CarriedGlsl {
    ShaderInfo info;   // isPixelShader, major, minor, inputs, masks, writes* (tokenCount unused)
    std::string glsl;  // zyn_vs_main() or zyn_ps_main() and what it needs
};

// The comment tokens (each a D3DSIO_COMMENT token followed by its payload) that carry `program`;
// the caller puts them after the version token, beside any other comments, before the end token.
std::vector<DWORD> PackCarriedGlsl(const CarriedGlsl& program);

// Looks for carried blocks in a token stream of at most maxTokens DWORDs. Returns S_FALSE when
// the stream carries none (ordinary bytecode), S_OK with *out filled when it does, and
// D3DERR_INVALIDCALL when the blocks are damaged or disagree with the version token.
HRESULT FindCarriedGlsl(const DWORD* tokens, size_t maxTokens, CarriedGlsl* out, std::string* error = nullptr);

}  // namespace zyn::shader
