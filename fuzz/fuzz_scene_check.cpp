// Scene files through the zyn-dump checker, which walks the layout itself before loading.
#include <cstdint>
#include <vector>

#include "fuzz/FuzzCommon.h"
#include "tools/ZynSceneCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zynfuzz::StartEngine();
    ZynCheckSceneFile(std::vector<uint8_t>(data, data + size));
    return 0;
}
