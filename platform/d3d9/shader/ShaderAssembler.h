// Shader assembly text to Direct3D 9 bytecode: the core of D3DXAssembleShader.
//
// Owns the assembly syntax (version line, dcl_*, def/defi/defb, instructions with their result
// and source modifiers, co-issue, comments) and a small preprocessor (#define without parameters,
// #undef, #ifdef, #ifndef, #if/#elif with integer expressions, #else, #endif, #error, #pragma,
// #include through a callback). Produces bytecode that DecodeShader accepts, or messages naming
// line and column. Knows nothing about ID3DXBuffer; pure functions, any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/WinTypes.h"

namespace zyn::shader {

struct AsmMacro {
    std::string name;
    std::string definition;
};

// Supplies the text of an #include: `system` is true for <name>, false for "name". Returns false
// when the file cannot be had.
using AsmInclude = std::function<bool(const std::string& name, bool system, std::string* text)>;

// Assembles `length` bytes of `text`. On success fills *tokens (version token to end token) and
// returns true. On failure returns false with one line per error in *messages, each of the form
// "<source>(line,column): error: <what>", where <source> is sourceName or the included file.
// Without an include handler, #include is an error.
bool AssembleShaderText(const char* text, size_t length, const std::vector<AsmMacro>& defines,
                        std::vector<DWORD>* tokens, std::string* messages, const char* sourceName = "memory",
                        const AsmInclude& include = {});

}  // namespace zyn::shader
