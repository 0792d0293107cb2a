// Shader bytecode through the reader and validator, the translator's parse and, for what it
// accepts, the GLSL translation.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/shader/ShaderBytecode.h"
#include "platform/d3d9/shader/ShaderTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<DWORD> tokens(size / 4);
    if (!tokens.empty())
        std::memcpy(tokens.data(), data, tokens.size() * 4);
    std::string error;
    zyn::shader::Program program;
    zyn::shader::DecodeShader(tokens.data(), tokens.size(), &program, &error);
    zyn::shader::ShaderInfo info;
    if (SUCCEEDED(zyn::shader::ParseShader(tokens.data(), tokens.size(), &info, &error)))
        zyn::shader::TranslateShader(tokens.data(), info, &error);
    return 0;
}
