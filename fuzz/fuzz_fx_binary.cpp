// libFuzzer target: compiled-effect bytes. Whatever the bytes, reading them is bounded and
// clean; what is read writes back to exactly the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3dx9/effect/FxModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Most inputs would stop at the magic; start every input as one of ours.
    std::vector<uint8_t> bytes(size + 12);
    std::memcpy(bytes.data(), "ZYNFX\0\0\0\x01\0\0\0", 12);
    if (size)
        std::memcpy(bytes.data() + 12, data, size);
    zyn::fx::Effect e;
    std::string why;
    if (zyn::fx::ReadEffect(bytes.data(), bytes.size(), &e, &why)) {
        if (zyn::fx::WriteEffect(e) != bytes)
            __builtin_trap();
    } else if (why.empty()) {
        __builtin_trap();
    }
    return 0;
}
