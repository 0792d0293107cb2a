// HLSL of shader models 1 to 3 to GLSL for the Direct3D 9 device, through glslang's HLSL front end
// (DX9-compatible mode) to SPIR-V and SPIRV-Cross back to GLSL.
//
// Owns the pass from HLSL text to a CarriedGlsl program (platform/d3d9/shader/ShaderCarried.h)
// and its constant table: uniforms are placed on Direct3D constant registers (register(cN) and
// register(sN) honoured, the others allocated in declaration order, each top-level constant
// starting on a register of its own), and the generated GLSL reads them from the device's
// constant arrays, so SetVertexShaderConstantF and a constant table agree. Knows nothing of the
// bytecode container (D3DXCompileShader wraps it) nor of GL. Any thread; compiles are serialised.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/d3d9/shader/ShaderCarried.h"
#include "platform/d3dx9/d3dx9shader.h"

namespace zyn::hlsl {

// One located compile message; file is the name the text was given or an included file's name.
struct Message {
    std::string file;
    int line = 0;
    int column = 0;
    std::string text;
};

// One constant of the table, in the shape of D3DXCONSTANT_DESC (members for structs).
struct Constant {
    std::string name;
    D3DXREGISTER_SET registerSet = D3DXRS_FLOAT4;
    unsigned registerIndex = 0;
    unsigned registerCount = 0;
    D3DXPARAMETER_CLASS cls = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
    unsigned rows = 1, columns = 1, elements = 1;
    unsigned bytes = 0;             // size of the value as the constant table's Set* take it
    std::vector<Constant> members;  // D3DXPC_STRUCT
};

struct Program {
    zyn::shader::CarriedGlsl carried;
    std::vector<Constant> constants;
};

// Opens `name` included from `parent` (empty for the top file); false when it cannot.
using IncludeOpener = std::function<bool(const std::string& name, bool system, const std::string& parent,
                                         std::string* text, std::string* resolvedName)>;

struct Request {
    std::string source;
    std::string fileName = "memory";
    std::string entry = "main";
    std::string profile;  // vs_1_1 .. vs_3_0, ps_1_1 .. ps_3_0
    std::vector<std::pair<std::string, std::string>> defines;
    IncludeOpener include;  // may be empty: #include then fails with a message
};

// False with at least one message on failure (bad profile, syntax, type errors, unsupported
// constructs such as cube or volume samplers and several colour outputs).
bool CompileHlsl(const Request& request, Program* out, std::vector<Message>* messages);

// True for the profiles CompileHlsl takes, so callers can report a bad one where it is written.
bool IsKnownProfile(const std::string& profile);

// The bytecode container of a compiled program: version token, the 'CTAB' constant table
// comment, the carried-GLSL comments, the end token.
std::vector<DWORD> ShaderBytecode(const Program& program);

// Runs only the preprocessor (macros, #if, #include, #line): the text with "#line N "file""
// lines where the source changes file or jumps. False with messages on failure.
bool PreprocessHlsl(const Request& request, std::string* out, std::vector<Message>* messages);

// "file(line,column): error: text" lines, as D3DX error buffers hold them.
std::string FormatMessages(const std::vector<Message>& messages);

}  // namespace zyn::hlsl
