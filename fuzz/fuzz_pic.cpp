// libFuzzer target: any bytes through the PIC reader; every decoded pixel is read back.
#include "platform/xsi/PICFileDriver.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSIBCPixMap map;
    SI_Error r = CSIILPICFileDriver::LoadFromMemory(data, size, map);
    if (r != SI_PIC_SUCCESS) {
        if (map.GetWidth() != 0)
            std::abort();  // a failed load leaves no pixels behind
        return 0;
    }
    map.ConvertToRGB();
    volatile unsigned sink = 0;
    for (SI_Int y = 0; y < map.GetHeight(); ++y)
        for (SI_Int x = 0; x < map.GetWidth(); ++x)
            sink = sink + map.GetPixel(x, y).a;
    return 0;
}
