// zyn-render on a purpose-built scene: a near quad with its material's red texture, a far quad
// without material (the scene's first texture, green), fog colour in the background; the
// picture must show each where expected with the linear fog of 0..1000 applied.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <SDL2/SDL.h>
#include <stb_image.h>

#include "core/ZYNGlobals.h"
#include "device/ZYN3DDevice.h"
#include "material/ZYN3DMaterials.h"
#include "mesh/ZYN3DMesh.h"
#include "platform/win32/WinWindowCore.h"
#include "scene/ZYN3DScene.h"
#include "texture/ZYN3DTexture.h"

namespace {
struct Vtx {
    float x, y, z, u, v;
};

void AddQuad(ZYN3DScene& sc, const char* name, float x0, float x1, float y0, float y1, float z, ZYN3DMaterial* mat)
{
    auto* m = static_cast<ZYN3DMesh*>(sc.CreateObject(name, ZYN3DScene::LIST_MESHES));
    ZYN3DMeshFormat f;
    f.fvf = D3DFVF_XYZ | D3DFVF_TEX1;
    ASSERT_EQ(m->SetFormat(f), S_OK);
    // Clockwise as seen from the camera looking along +z: front faces under D3DCULL_CCW.
    const Vtx v[4] = {{x0, y0, z, 0, 1}, {x0, y1, z, 0, 0}, {x1, y1, z, 1, 0}, {x1, y0, z, 1, 1}};
    ASSERT_EQ(m->SetVertices(4, 0, v), S_OK);
    const WORD idx[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(m->SetSubset(0, 6, idx, D3DPT_TRIANGLELIST), S_OK);
    if (mat)
        m->SetSubsetMaterial(0, mat);
}

ZYN3DTexture* AddTexture(ZYN3DScene& sc, const char* name, DWORD argb)
{
    auto* t = static_cast<ZYN3DTexture*>(sc.CreateObject(name, ZYN3DScene::LIST_TEXTURES));
    ZYN3DTextureDesc d;
    d.width = d.height = 2;
    d.mipLevels = 1;
    d.format = D3DFMT_A8R8G8B8;
    d.adjustToDevice = 0;
    EXPECT_EQ(t->Describe(d), S_OK);
    const ZYN3DTextureLevel* l = t->GetLevel(0);
    for (DWORD y = 0; y < 2; ++y)
        for (DWORD x = 0; x < 2; ++x)
            reinterpret_cast<DWORD*>(t->GetLevelData(0) + y * l->pitch)[x] = argb;
    return t;
}

void ExpectNear(const unsigned char* px, int r, int g, int b, const char* what)
{
    EXPECT_NEAR(px[0], r, 30) << what;
    EXPECT_NEAR(px[1], g, 30) << what;
    EXPECT_NEAR(px[2], b, 30) << what;
}
}  // namespace

// The textures are described on a device of our own, made the way the program makes it.
class ZynRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZYNEngineInit(false), S_OK);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("zyn-render test", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        hwnd = WinWrapSDLWindow(window);
        ASSERT_EQ(device.Run(false, false), S_OK);
        device.SetFullScreen(false);
        ASSERT_EQ(device.SetWindowedSize(64, 48), S_OK);
        D3DDISPLAYMODE desktop = {};
        device.GetDesktopMode(&desktop, false);
        desktop.Width = 64;
        desktop.Height = 48;
        device.SetDisplayMode(desktop, desktop.Format);
        ASSERT_EQ(device.ApplySettings(hwnd, false, false, false), S_OK);
    }
    void TearDown() override
    {
        device.Shutdown();
        if (hwnd)
            WinUnwrapWindow(hwnd);
        ZYNEngineShutdown();  // the window stays, as the GL driver's allocations outlive it
    }
    ZYN3DDevice device;
    SDL_Window* window = nullptr;
    HWND hwnd = nullptr;
};

TEST_F(ZynRender, DrawsGeometryTexturesAndFog)
{
    const std::string scenePath = "zyn_render_test.zyn", png = "zyn_render_test.png";
    {
        ZYN3DScene sc;
        ASSERT_EQ(sc.SetDevice(&device), S_OK);
        AddTexture(sc, "Green", 0xFF00FF00);
        ZYN3DTexture* red = AddTexture(sc, "Red", 0xFFFF0000);
        auto* mat = static_cast<ZYN3DMaterial*>(sc.CreateObject("RedMat", ZYN3DScene::LIST_MATERIALS));
        mat->SetStageTexture(red, 0);
        AddQuad(sc, "Near", 2, 400, -400, 10, 100, mat);
        AddQuad(sc, "Far", -9000, -20, -9000, 90, 900, nullptr);
        ZYNStream s;
        ASSERT_EQ(s.Open(ZYNSource::File(scenePath.c_str()), GENERIC_WRITE), S_OK);
        ASSERT_EQ(Persist(&sc, &s), S_OK);
    }
    // The checker reads texture records by their layout, without a device.
    const std::string dump = std::string(ZYN_BIN_DIR) + "/zyn-dump " + scenePath + " > /dev/null";
    EXPECT_EQ(std::system(dump.c_str()), 0) << dump;
    const std::string cmd = std::string(ZYN_BIN_DIR) + "/zyn-render " + scenePath +
                            " --pos 0,0,0 --angles 0,0 --size 64x48 --fog 0000FF --out " + png;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    int w = 0, h = 0, n = 0;
    unsigned char* img = stbi_load(png.c_str(), &w, &h, &n, 3);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    auto at = [&](int x, int y) { return img + (y * w + x) * 3; };
    ExpectNear(at(32, 1), 0, 0, 255, "background is the fog colour");
    ExpectNear(at(48, 30), 230, 0, 25, "near quad: red texture, a tenth fogged");
    ExpectNear(at(12, 30), 0, 25, 230, "far quad: the scene's first texture, nine tenths fogged");
    stbi_image_free(img);
}
