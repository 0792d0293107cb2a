// soak_device: forced device losses with resets, then device re-creations, with a scene (managed
// and default-pool textures, materials, meshes) and the blitter alive. After every cycle the
// frame must come back pixel for pixel, and at the end the live device objects and the engine's
// tracked allocations must be back at their counts after the first frame. Run by scripts/soak,
// never by ctest.
//   soak_device [LOSSES [RECREATIONS]]     defaults 1000 and 100
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ZYNGlobals.h"
#include "core/ZYNObject.h"
#include "device/ZYN3DBlitter.h"
#include "device/ZYN3DDevice.h"
#include "material/ZYN3DMaterials.h"
#include "mesh/ZYN3DMesh.h"
#include "platform/d3d9/D3D9TestHooks.h"
#include "platform/win32/WinWindowCore.h"
#include "scene/ZYN3DScene.h"
#include "scene/ZYN3DSceneRender.h"
#include "texture/ZYN3DTexture.h"

namespace {

// Renders one small reference frame, then puts the device through many losses and re-creations and
// compares every later frame with that reference. Soak holds the device, the scene and the sprite
// texture, and its Frame both draws and reads back the picture. main builds the scene once and
// never rebuilds it, so whatever reappears after a cycle was restored by the engine. Object and
// allocation counts are taken after the first frame, after the losses and at the end; any
// difference, failed step or changed pixel makes the exit code 1.
constexpr UINT kWidth = 64, kHeight = 48;

// The layout must match the vertex format set in AddQuad: three position floats, then one pair of
// texture coordinates, 20 bytes with no gaps.
struct Vtx {
    float x, y, z, u, v;
};

// Hands ok back so that a test and its message fit in one expression. It does not stop the
// program; the caller decides.
bool Check(bool ok, const char* what)
{
    if (!ok)
        std::fprintf(stderr, "soak_device: %s\n", what);
    return ok;
}

void AddQuad(ZYN3DScene& sc, const char* name, float x0, float x1, float y0, float y1, float z, ZYN3DMaterial* mat)
{
    auto* m = static_cast<ZYN3DMesh*>(sc.CreateObject(name, ZYN3DScene::LIST_MESHES));
    ZYN3DMeshFormat f;
    f.fvf = D3DFVF_XYZ | D3DFVF_TEX1;
    m->SetFormat(f);
    // Clockwise seen from the camera looking along +z.
    const Vtx v[4] = {{x0, y0, z, 0, 1}, {x0, y1, z, 0, 0}, {x1, y1, z, 1, 0}, {x1, y0, z, 1, 1}};
    m->SetVertices(4, 0, v);
    const WORD idx[6] = {0, 1, 2, 0, 2, 3};
    m->SetSubset(0, 6, idx, D3DPT_TRIANGLELIST);
    // Without a material the subset is left as SetSubset made it, which is how the far quad is
    // drawn.
    if (mat)
        m->SetSubsetMaterial(0, mat);
}

// A 4 x 4 texture of four coloured quadrants; dynamic ones live in the default pool and are
// rebuilt from their level copies after every reset.
ZYN3DTexture* AddTexture(ZYN3DScene& sc, const char* name, DWORD a, DWORD b, bool dynamic)
{
    auto* t = static_cast<ZYN3DTexture*>(sc.CreateObject(name, ZYN3DScene::LIST_TEXTURES));
    ZYN3DTextureDesc d;
    d.width = d.height = 4;
    d.mipLevels = 1;
    // The fill below writes whole DWORDs, so the level must keep this 32-bit format; adjustment to
    // the device is turned off for that reason.
    d.format = D3DFMT_A8R8G8B8;
    d.adjustToDevice = 0;
    d.dynamic = dynamic ? 1 : 0;
    if (FAILED(t->Describe(d)))
        return nullptr;
    const ZYN3DTextureLevel* l = t->GetLevel(0);
    // Opposite quadrants share a colour: texels (0,0) and (3,3) get a, (3,0) and (0,3) get b. Rows
    // advance by the pitch in bytes, so the cast to DWORD comes after that step.
    for (DWORD y = 0; y < 4; ++y)
        for (DWORD x = 0; x < 4; ++x)
            reinterpret_cast<DWORD*>(t->GetLevelData(0) + y * l->pitch)[x] = ((x < 2) == (y < 2)) ? a : b;
    return t;  // the device texture comes with PrepareScene
}

// Members are destroyed in reverse order, so the scene goes before the device its objects were
// made on. sprite is a plain pointer to a texture created in the scene.
struct Soak {
    ZYN3DDevice device;
    HWND hwnd = nullptr;
    ZYN3DScene scene;
    ZYN3DTexture* sprite = nullptr;

    // Draws the scene and the blitter's sprites, presents, and reads the back buffer.
    bool Frame(std::vector<DWORD>& pixels)
    {
        device.SetClearColor(0xFF0000FF);
        if (FAILED(device.BeginFrame()))
            return false;
        device.Clear();
        if (FAILED(ZYNDrawWalkthroughScene(&scene, 0xFF0000FF, 44.7945f, float(kWidth) / kHeight)))
            return false;
        // Asked for again in each frame, not kept, because the device may have been re-created
        // since the last one.
        ZYN3DBlitter* b = device.GetBlitter();
        if (!b || FAILED(b->Begin(nullptr, true)) || FAILED(b->SetPlacement(0, 1, false)))
            return false;
        const float at[3] = {2, 2, 0}, scale[2] = {3, 3}, from[3] = {40, 30, 0}, to[3] = {60, 44, 0};
        if (FAILED(b->AddSprite(sprite, nullptr, at, 0, scale, 0xFFFFFFFF)) ||
            FAILED(b->AddLine(from, to, 0xFFFFFF00)) || FAILED(b->End()))
            return false;
        if (FAILED(device.EndFrame()))
            return false;
        // The picture is read before Present, since a back buffer's contents need not survive
        // presentation. GetRenderTargetData copies only into a system-memory surface, hence the
        // extra copy.
        IDirect3DDevice9* d3d = device.GetD3DDevice();
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* copy = nullptr;
        D3DLOCKED_RECT lr{};
        // The chain stops at the first failure. Surfaces not reached stay null, and the releases
        // below skip them.
        bool ok = SUCCEEDED(d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
                  SUCCEEDED(d3d->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                             nullptr)) &&
                  SUCCEEDED(d3d->GetRenderTargetData(back, copy)) &&
                  SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY));
        if (ok) {
            // Rows are found through Pitch, which may exceed 64 x 4 bytes. The mask drops the
            // unused top byte of X8R8G8B8, whose value is not defined and could make equal
            // pictures differ.
            pixels.resize(kWidth * kHeight);
            for (UINT y = 0; y < kHeight; ++y)
                for (UINT x = 0; x < kWidth; ++x)
                    pixels[y * kWidth + x] =
                        reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch)[x] & 0xFFFFFF;
            copy->UnlockRect();
        }
        // Both surfaces must go in every frame: they would raise the live object count, and
        // Direct3D 9 refuses a reset while a reference to the back buffer is held.
        if (copy)
            copy->Release();
        if (back)
            back->Release();
        device.Present(nullptr);
        return ok;
    }

    // Takes the current device each time, so the count remains meaningful after a re-creation.
    UINT LiveDeviceObjects() { return ZynD3D9LiveObjectCount(device.GetD3DDevice()); }
};

}  // namespace

int main(int argc, char** argv)
{
    // A first argument starting with a dash prints the usage, which also catches a negative count.
    // Only --help counts as success; others return 2.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || argv[1][0] == '-')) {
        std::printf("usage: soak_device [LOSSES [RECREATIONS]]   (defaults 1000 and 100)\n");
        return std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    // atoi gives 0 for text that is no number, and a count of 0 skips that phase.
    const int losses = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int recreations = argc > 2 ? std::atoi(argv[2]) : 100;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "soak_device: no video driver: %s (try SDL_VIDEODRIVER=offscreen)\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("soak", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    // The comma expression prints the message and then returns 1; the later set-up failures use
    // the same form.
    if (!window || FAILED(ZYNEngineInit(false)))
        return Check(false, "no window or engine"), 1;
    int rc = 0;
    {
        // The inner block ends the lives of the scene and the device before ZYNEngineShutdown is
        // called.
        Soak s;
        s.hwnd = WinWrapSDLWindow(window);
        ZYN3DDevice& device = s.device;
        if (FAILED(device.Run(false, false)))
            return Check(false, "Direct3D start"), 1;
        device.SetFullScreen(false);
        device.SetWindowedSize(kWidth, kHeight);
        D3DDISPLAYMODE desktop = {};
        // Starts from the desktop mode to keep its format and replaces only the size.
        device.GetDesktopMode(&desktop, false);
        desktop.Width = kWidth;
        desktop.Height = kHeight;
        device.SetDisplayMode(desktop, desktop.Format);
        device.SetDepthStencil(true, D3DFMT_UNKNOWN);
        if (FAILED(device.ApplySettings(s.hwnd, false, true, false)))
            return Check(false, "device creation"), 1;

        // The scene: a managed and a default-pool texture on two materials, a far quad without
        // material, and the blitter's sprite texture.
        s.scene.SetDevice(&device);
        ZYN3DTexture* wood = AddTexture(s.scene, "Wood", 0xFFC08040, 0xFF402010, false);
        ZYN3DTexture* glass = AddTexture(s.scene, "Glass", 0xFF40C0C0, 0xFF104040, true);
        s.sprite = AddTexture(s.scene, "Sprite", 0xFFFF0000, 0xFF00FF00, true);
        if (!wood || !glass || !s.sprite)
            return Check(false, "textures"), 1;
        auto* m1 = static_cast<ZYN3DMaterial*>(s.scene.CreateObject("WoodMat", ZYN3DScene::LIST_MATERIALS));
        auto* m2 = static_cast<ZYN3DMaterial*>(s.scene.CreateObject("GlassMat", ZYN3DScene::LIST_MATERIALS));
        m1->SetStageTexture(wood, 0);
        m2->SetStageTexture(glass, 0);
        AddQuad(s.scene, "Left", -400, 0, -300, 300, 100, m1);
        AddQuad(s.scene, "Right", 0, 400, -300, 300, 200, m2);
        AddQuad(s.scene, "Far", -9000, 9000, -9000, -500, 900, nullptr);
        // Must come after the textures, materials and quads have been added, and before the first
        // frame, because the device textures are created here.
        s.scene.PrepareScene();
        if (FAILED(ZYNSetVisitorCamera(&s.scene, D3DXVECTOR3(0, 0, 0), 0, 0)))
            return Check(false, "camera"), 1;

        std::vector<DWORD> first, now;
        if (!Check(s.Frame(first), "first frame"))
            return 1;
        // Counted only after a full frame, so that anything created on first use belongs to the
        // baseline and is not taken for a leak.
        const size_t allocations = ZYNLiveAllocationCount();
        const UINT objects = s.LiveDeviceObjects();
        const auto start = std::chrono::steady_clock::now();

        int lossFailures = 0, recreateFailures = 0, pixelFailures = 0;
        for (int i = 0; i < losses; ++i) {
            IDirect3DDevice9* d3d = device.GetD3DDevice();
            // Walks the states a real loss goes through: lost, then ready for reset, then working.
            // Each state is checked before the next step, and once one check fails the remaining
            // steps of this cycle are skipped.
            bool ok = SUCCEEDED(ZynD3D9ForceDeviceLoss(d3d)) && device.TestCooperativeLevel() == D3DERR_DEVICELOST;
            // The lost device refuses to present; the program's loop then waits and resets.
            device.Present(nullptr);
            ok = ok && SUCCEEDED(ZynD3D9EndDeviceLoss(d3d)) && device.TestCooperativeLevel() == D3DERR_DEVICENOTRESET &&
                 SUCCEEDED(device.ApplySettings(s.hwnd, false, true, false)) && device.TestCooperativeLevel() == S_OK;
            lossFailures += ok ? 0 : 1;
            // The frame is drawn even when the cycle failed, so one bad cycle can count both as a
            // loss failure and as a pixel failure. A frame that cannot be drawn counts as not
            // identical.
            if (!s.Frame(now) || now != first)
                ++pixelFailures;
        }
        const auto afterLosses = std::chrono::steady_clock::now();
        // A separate reading here shows which phase a leak belongs to, the losses or the
        // re-creations.
        const UINT objectsAfterLosses = s.LiveDeviceObjects();
        const size_t allocationsAfterLosses = ZYNLiveAllocationCount();
        for (int i = 0; i < recreations; ++i) {
            // The device pointer has to be null in between, which proves that ApplySettings builds
            // a new device and does not merely reset the old one.
            const bool ok = SUCCEEDED(device.ReleaseDevice(false)) && device.GetD3DDevice() == nullptr &&
                            SUCCEEDED(device.ApplySettings(s.hwnd, false, true, false));
            recreateFailures += ok ? 0 : 1;
            if (!s.Frame(now) || now != first)
                ++pixelFailures;
        }
        const auto end = std::chrono::steady_clock::now();
        const UINT objectsAtEnd = s.LiveDeviceObjects();
        const size_t allocationsAtEnd = ZYNLiveAllocationCount();
        const double lossMs = std::chrono::duration<double, std::milli>(afterLosses - start).count();
        const double recreateMs = std::chrono::duration<double, std::milli>(end - afterLosses).count();

        std::printf("losses and resets    %d (failed %d), %.2f ms a cycle with its frame\n", losses, lossFailures,
                    losses ? lossMs / losses : 0.0);
        std::printf("re-creations         %d (failed %d), %.2f ms a cycle with its frame\n", recreations,
                    recreateFailures, recreations ? recreateMs / recreations : 0.0);
        std::printf("frames not identical %d of %d (%u x %u, scene, 3 textures, 2 materials, blitter)\n", pixelFailures,
                    losses + recreations, kWidth, kHeight);
        // A blank picture would also match itself in every cycle, so the number of distinct
        // colours shows that something was drawn. It is printed only and does not affect the
        // result.
        std::vector<DWORD> colours(first);
        std::sort(colours.begin(), colours.end());
        colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
        std::printf("the frame            %zu distinct colours (fog, two textured quads, sprite, line)\n",
                    colours.size());
        std::printf("live device objects  %u at start, %u after the losses, %u at the end\n", objects,
                    objectsAfterLosses, objectsAtEnd);
        std::printf("engine allocations   %zu at start, %zu after the losses, %zu at the end\n", allocations,
                    allocationsAfterLosses, allocationsAtEnd);
        // The counts must be equal, so a drop fails as well as a rise.
        if (lossFailures || recreateFailures || pixelFailures || objectsAfterLosses != objects ||
            objectsAtEnd != objects || allocationsAfterLosses != allocations || allocationsAtEnd != allocations)
            rc = 1;
        // Torn down from the top: scene objects first, then the device they use, then the window
        // handle the device was created on.
        s.scene.RemoveAll(ZYN3DScene::kMaskAll);
        device.ReleaseDevice(true);
        WinUnwrapWindow(s.hwnd);
    }
    ZYNEngineShutdown();
    std::printf("%s\n", rc ? "soak_device: FAILED" : "soak_device: passed");
    return rc;
}
