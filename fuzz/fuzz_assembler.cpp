// Shader assembly text through the assembler (with an include handler that serves one small
// file), and what it produces through the bytecode reader, which must accept it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/d3d9/shader/ShaderAssembler.h"
#include "platform/d3d9/shader/ShaderBytecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<zyn::shader::AsmMacro> defines = {{"TINT", "c2"}, {"ONE", "1"}};
    int depth = 0;
    auto include = [&depth](const std::string& name, bool, std::string* text) {
        if (++depth > 16)
            return false;
        *text = name == "self.inc" ? "#include \"self.inc\"\n" : "mov r0, c0\n";
        return true;
    };
    std::vector<DWORD> tokens;
    std::string messages;
    if (zyn::shader::AssembleShaderText(reinterpret_cast<const char*>(data), size, defines, &tokens, &messages, "fuzz",
                                        include)) {
        if (FAILED(zyn::shader::DecodeShader(tokens.data(), tokens.size(), nullptr)))
            std::abort();  // the assembler wrote bytecode its own reader refuses
    }
    return 0;
}
