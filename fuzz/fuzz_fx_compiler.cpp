// libFuzzer target: FX text. Any text compiles or fails with located messages; what compiles
// writes compiled bytes that read back and write again unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx9/effect/FxCompiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;  // long inputs only slow the search down
    zyn::fx::CompileRequest req;
    req.source.assign(reinterpret_cast<const char*>(data), size);
    req.fileName = "fuzz.fx";
    // Includes resolve to nothing, so the input alone decides what is compiled.
    req.include = [](const std::string&, bool, const std::string&, std::string*, std::string*) { return false; };
    zyn::fx::Effect e;
    std::vector<zyn::hlsl::Message> msgs;
    if (!zyn::fx::CompileFx(req, &e, &msgs)) {
        if (msgs.empty())
            __builtin_trap();
        for (const auto& m : msgs)
            if (m.line < 1 || m.column < 1 || m.text.empty())
                __builtin_trap();
        return 0;
    }
    const std::vector<uint8_t> bytes = zyn::fx::WriteEffect(e);
    zyn::fx::Effect back;
    std::string why;
    if (!zyn::fx::ReadEffect(bytes.data(), bytes.size(), &back, &why) || zyn::fx::WriteEffect(back) != bytes)
        __builtin_trap();
    return 0;
}
