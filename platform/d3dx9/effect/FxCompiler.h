// FX text to an effect model: parameters with their types, semantics, annotations and initial
// values (sampler_state blocks included), techniques with passes and their state assignments,
// and the shaders the passes name, assembled (asm { }) or compiled from the file's HLSL
// (compile <profile> f(args)).
//
// Owns the FX syntax; HLSL itself goes to the HLSL compiler, which sees the file with the FX-only
// parts blanked out (line numbers kept). Any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/d3dx9/effect/FxModel.h"
#include "platform/d3dx9/hlsl/HlslCompiler.h"

namespace zyn::fx {

struct CompileRequest {
    std::string source;
    std::string fileName = "memory";
    std::vector<std::pair<std::string, std::string>> defines;
    hlsl::IncludeOpener include;
    bool rowMajor = false;  // D3DXSHADER_PACKMATRIX_ROWMAJOR
};

// False with located messages on any error; never throws for bad text.
bool CompileFx(const CompileRequest& request, Effect* out, std::vector<hlsl::Message>* messages);

// Compiles one function of the file's HLSL for a profile (ID3DXEffectCompiler::CompileShader).
bool CompileFxFunction(const CompileRequest& request, const std::string& function, const std::string& profile,
                       hlsl::Program* out, std::vector<hlsl::Message>* messages);

}  // namespace zyn::fx
