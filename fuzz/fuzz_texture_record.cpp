// "ZYN3DTexture" records through ZYN3DTexture::Load on a headless device.
#include <cstdint>
#include <vector>

#include "core/ZYNStream.h"
#include "fuzz/FuzzCommon.h"
#include "texture/ZYN3DTexture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 0xFFFFFFFFu)
        return 0;
    ZYN3DDevice* device = zynfuzz::Device();
    std::vector<uint8_t> copy(data, data + size);
    ZYNStream s;
    if (FAILED(s.Open(ZYNSource::Memory(copy.data(), static_cast<DWORD>(copy.size())), GENERIC_READ)))
        return 0;
    auto* t = new ZYN3DTexture();
    t->AttachDevice(device);
    t->Load(&s);
    t->Release();
    return 0;
}
