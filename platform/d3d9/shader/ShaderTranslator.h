// Shader bytecode to GLSL: the contract between the Direct3D 9 device and the shader translator.
//
// The device (platform/d3d9) owns the GL program, the uniforms' storage and the fixed parts of
// the pipeline; this unit owns reading and validating Direct3D 9 shader bytecode and turning it
// into GLSL 4.50 text that plugs into the device's program. Pure functions, no GL calls, usable
// from any thread.
//
// GLSL names shared with the device (the device declares them in the prelude it puts before the
// translated text; the translator only uses them):
//   vertex stage
//     layout(location = R) in vec4 zyn_v<R>;      input register vR (R = 0..15), declared by the
//                                                translator for each register the shader reads;
//                                                the device binds the vertex declaration element
//                                                whose (usage, index) the shader declared for R.
//     uniform vec4  zyn_vc[256];                 float constants c#
//     uniform ivec4 zyn_vi[16];                  integer constants i#
//     uniform bool  zyn_vb[16];                  boolean constants b#
//     out vec4 zyn_oD0, zyn_oD1;                 colour outputs (declared by the device)
//     out vec4 zyn_oT[8];                        texture coordinate outputs (declared by the device)
//     out float zyn_oFog;                        fog output (declared by the device)
//     void zyn_emit_position(vec4 oPos);         device function: applies Direct3D's clip-space
//                                                and pixel-centre conventions, writes gl_Position
//     void zyn_emit_point_size(float s);         device function for oPts
//     The translator emits `void zyn_vs_main()`; the device's main() calls it. Outputs the shader
//     does not write keep the device's defaults (colours 1, texture coordinates 0, fog 1).
//   pixel stage
//     in vec4 zyn_oD0, zyn_oD1; in vec4 zyn_oT[8]; in float zyn_oFog;   (declared by the device)
//     uniform sampler2D zyn_tex0 .. zyn_tex15;    samplers, one per stage (declared by the device)
//     uniform vec4 zyn_pc[32];                    float constants c# (declared by the device)
//     uniform ivec4 zyn_pi[16]; uniform bool zyn_pb[16];
//     uniform mat2 zyn_bumpmat[8]; uniform float zyn_lumscale[8], zyn_lumoffset[8];
//                                                 per-stage bump-environment values (device):
//                                                 zyn_bumpmat[s] = mat2(BUMPENVMAT00, BUMPENVMAT01,
//                                                 BUMPENVMAT10, BUMPENVMAT11) of stage s (column-
//                                                 major), so zyn_bumpmat[s] * vec2(du, dv) is the
//                                                 coordinate offset; LSCALE and LOFFSET likewise.
//     The translator emits `vec4 zyn_ps_main()` returning the colour; the device's main() applies
//     fog and the alpha test to it, as Direct3D does after the pixel shader. Shaders that replace
//     the pixel's depth (ShaderInfo::writesDepth) write gl_FragDepth themselves.
//   Names the translated text defines itself, which the device must leave free: the helpers
//   zyn_inf, zyn_fltmax, zyn_rcp, zyn_rsq, zyn_log, zyn_lit, zyn_expp, zyn_dz, zyn_dw, zyn_crel,
//   and, inside the main functions, r#, v#, t#, a0, oC0 and zyn_-prefixed locals.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/win32/WinTypes.h"

namespace zyn::shader {

// One declared vertex input: register vR carries the element with this usage and usage index
// (values of D3DDECLUSAGE).
struct VertexInput {
    int reg = 0;
    BYTE usage = 0;
    BYTE usageIndex = 0;
};

// ps 1.x registers hold values in [-kPixelShader1xMaxValue, +kPixelShader1xMaxValue]; the caps'
// PixelShader1xMaxValue must report this value.
constexpr float kPixelShader1xMaxValue = 8.0f;

struct ShaderInfo {
    bool isPixelShader = false;
    int major = 0, minor = 0;
    std::vector<VertexInput> inputs;  // vertex shaders
    unsigned samplerMask = 0;         // pixel shaders: bit s set when stage s is sampled
    unsigned texcoordOutMask = 0;     // vertex shaders: bit i when oT<i> is written
    bool writesFog = false;
    bool writesPointSize = false;
    bool writesDepth = false;  // pixel shaders: texdepth, texm3x2depth or oDepth set gl_FragDepth
    int tokenCount = 0;        // DWORDs from the version token to the end token inclusive
};

// Reads and validates bytecode: version token, instruction and parameter tokens, comments, end
// token. `maxTokens` bounds what may be read (callers that do not know pass a large value only
// when the data is trusted). Returns S_OK and fills `info`, or D3DERR_INVALIDCALL for any
// malformed or unsupported shader, with the reason in *error when given (for debug output).
HRESULT ParseShader(const DWORD* tokens, size_t maxTokens, ShaderInfo* info, std::string* error = nullptr);

// GLSL 4.50 text for a shader that ParseShader accepted: declarations it needs plus
// zyn_vs_main() or zyn_ps_main(). Empty on failure, with the reason in *error when given.
std::string TranslateShader(const DWORD* tokens, const ShaderInfo& info, std::string* error = nullptr);

}  // namespace zyn::shader
