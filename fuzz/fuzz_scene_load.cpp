// Scene files through ZYN3DScene's Load (every list but the textures, which fuzz_texture_record
// covers with a device).
#include <cstdint>
#include <vector>

#include "core/ZYNStream.h"
#include "fuzz/FuzzCommon.h"
#include "scene/ZYN3DScene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 0xFFFFFFFFu)
        return 0;
    zynfuzz::StartEngine();
    std::vector<uint8_t> copy(data, data + size);
    ZYNStream s;
    if (FAILED(s.Open(ZYNSource::Memory(copy.data(), static_cast<DWORD>(copy.size())), GENERIC_READ)))
        return 0;
    ZYN3DScene scene;
    scene.SetListMask(ZYN3DScene::kMaskAll & ~ZYN3DScene::kMaskTextures);
    Persist(&scene, &s, GENERIC_READ);
    return 0;
}
