// The GLSL around translated shader bytecode: the preludes that declare what the translator's
// code uses (constants, inputs, outputs, zyn_emit_position) and the main() functions that call
// it and add what the fixed pipeline still does after a pixel shader (fog, alpha test).
//
// Shared by the back end's shader programs and the translator's GL tests, so both run the same
// code. Pure string building: no GL calls, no device state; any thread.
#pragma once

#include <string>

#include "platform/d3d9/D3D9FixedFunction.h"

namespace zyn::d3d9 {

// The vertex program for translated vertex shader code (`glsl` defines zyn_vs_main). Reads
// key.fogEnable and key.fogTableMode; `writesFog` says whether the shader writes oFog.
std::string ShaderVertexSource(const std::string& glsl, bool writesFog, const FFKey& key);
// The fragment program for translated pixel shader code (`glsl` defines zyn_ps_main). Reads the
// fog and alpha-test fields of the key.
std::string ShaderPixelSource(const std::string& glsl, const FFKey& key);

}  // namespace zyn::d3d9
