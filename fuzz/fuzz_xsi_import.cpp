// dotXSI files through the whole import (ImportXSI: models, meshes, images, materials, curves
// and the realtime descriptions with their parameter bindings) into a scene on a headless
// device, then two walkthrough frames at different scene times so that texture stages and the
// bindings' update routines run on what was imported. ImportXSI reads a file, so each input is
// written to one file in a private folder, which is also the folder images are looked up in.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "device/ZYN3DDevice.h"
#include "dotxsi/ZYN3DXSISupport.h"
#include "fuzz/FuzzCommon.h"
#include "scene/ZYN3DScene.h"
#include "scene/ZYN3DSceneRender.h"

namespace {

const std::string& Folder()
{
    static const std::string folder = [] {
        char tmpl[] = "/tmp/zyn-fuzz-xsi-XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        return std::string(tmpl);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZYN3DDevice* device = zynfuzz::Device();
    const std::string file = Folder() + "/scene.xsi";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f)
        std::abort();
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written)
        std::abort();

    ZYN3DScene scene;
    if (FAILED(scene.SetDevice(device)))
        std::abort();
    ZYNXSIImportRequest request;
    request.scene = &scene;
    request.file = file.c_str();
    request.folder = Folder().c_str();
    ZYNXSIImportReport report;
    request.report = &report;
    if (ImportXSI(request) == E_FAIL && report.error.empty())
        std::abort();  // a failed read must say where
    scene.PrepareScene();
    if (SUCCEEDED(ZYNSetVisitorCamera(&scene, D3DXVECTOR3(0, 2, -10), 0.0f, 0.0f)))
        for (float t : {0.0f, 1.5f}) {
            scene.SetSceneTime(t);
            if (SUCCEEDED(device->BeginFrame())) {
                device->Clear();
                ZYNDrawWalkthroughScene(&scene, 0xFF808080u, 45.0f, 1.0f);
                device->EndFrame();
            }
        }
    scene.RemoveAll(ZYN3DScene::kMaskAll);
    return 0;
}
