// dotXSI import: a generated scene of 1000 meshes of 1000 triangles (1 million triangles, UVs,
// classic materials) imported into a scene on the headless device, next to the time the reader
// alone takes to parse the same file. Counter peak_rss_mb: the process's resident high-water
// mark after the run (the file's text, the reader's elements and the engine's meshes together).
// Run with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/ZYNGlobals.h"
#include "device/ZYN3DDevice.h"
#include "dotxsi/ZYN3DXSISupport.h"
#include "mesh/ZYN3DMesh.h"
#include "platform/win32/WinWindowCore.h"
#include "platform/xsi/XSIElements.h"
#include "scene/ZYN3DScene.h"

namespace {

// Builds a dotXSI text once, writes it to a temporary file and times two ways of consuming it:
// CSLScene parsing it, and ImportXSI turning it into meshes in a ZYN3DScene. Both benchmarks get
// the file through File(), which generates it on first use, before the timed loop. Only the import
// needs the device held by Rig, so parsing can still be measured where no device can be created.
constexpr int kMeshes = 1000;
constexpr int kColumns = 500;  // a strip of 2 x 501 positions: 1000 triangles

std::string Generate()
{
    std::string s = "xsi 0300txt 0032\n\nSI_MaterialLibrary Lib {\n4,\n";
    char b[256];
    for (int m = 0; m < 4; ++m) {
        std::snprintf(b, sizeof b, "SI_Material Mat%d { 0.8,0.7,0.6,1, 20, 1,1,1, 0,0,0, 2, 0.2,0.2,0.2, }\n", m);
        s += b;
    }
    s += "}\n";
    for (int m = 0; m < kMeshes; ++m) {
        // Meshes are spread over a grid of 40 columns and each is turned by its own number of
        // degrees: mesh 85 gets rotation 85, x 5 and z 2, since 85 % 40 = 5 and 85 / 40 = 2.
        std::snprintf(b, sizeof b,
                      "SI_Model MDL-M%d {\nSI_Transform SRT-M%d { 1,1,1, 0,%d,0, %d,0,%d, }\nSI_Mesh MSH-M%d {\n"
                      "SI_Shape S%d { 2, \"ORDERED\", %d, \"POSITION\",\n",
                      m, m, m % 360, m % 40, m / 40, m, m, 2 * (kColumns + 1));
        s += b;
        for (int i = 0; i <= kColumns; ++i)
            for (int r = 0; r < 2; ++r) {
                std::snprintf(b, sizeof b, "%d.25,%d.5,0.125,\n", i, r);
                s += b;
            }
        std::snprintf(b, sizeof b, "%d, \"TEX_COORD_UV\",\n", 2 * (kColumns + 1));
        s += b;
        for (int i = 0; i <= kColumns; ++i)
            for (int r = 0; r < 2; ++r) {
                std::snprintf(b, sizeof b, "%g,%d,\n", i / double(kColumns), r);
                s += b;
            }
        std::snprintf(b, sizeof b, "}\nSI_TriangleList T%d { %d, \"TEX_COORD_UV\", \"Mat%d\",\n", m, 2 * kColumns,
                      m % 4);
        s += b;
        std::string idx;
        for (int i = 0; i < kColumns; ++i) {
            // Points alternate between the two rows, so column i starts at point 2i. Column 3
            // gives 6,7,8 and 7,9,8, which keep one winding; the last column, 499, ends at point
            // 1001, the last of the 1002.
            const int a = 2 * i;
            std::snprintf(b, sizeof b, "%d,%d,%d, %d,%d,%d,\n", a, a + 1, a + 2, a + 1, a + 3, a + 2);
            idx += b;
        }
        // The index list goes in twice, first for the positions and then for the UVs; both arrays
        // number their points alike.
        s += idx + idx + "}\n}\n}\n";
    }
    return s;
}

const std::string& File()
{
    static const std::string path = [] {
        const std::string p = "/tmp/bench_xsi_import_" + std::to_string(getpid()) + ".xsi";
        std::ofstream(p, std::ios::binary) << Generate();
        // The handler builds the name again because it is registered before path is fully
        // constructed, so at exit path is destroyed before the handler runs.
        std::atexit([] {
            const std::string again = "/tmp/bench_xsi_import_" + std::to_string(getpid()) + ".xsi";
            std::remove(again.c_str());
        });
        return p;
    }();
    return path;
}

struct Rig {
    ZYN3DDevice device;
    bool ok = false;
    Rig()
    {
        // Each failed step returns with ok still false, and the import benchmark then skips
        // instead of drawing on a half-built device.
        if (FAILED(ZYNEngineInit(false)) || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return;
        SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window || FAILED(device.Run(false, false)))
            return;
        HWND hwnd = WinWrapSDLWindow(window);
        device.SetFullScreen(false);
        device.SetWindowedSize(64, 64);
        ok = SUCCEEDED(device.ApplySettings(hwnd, false, false, false));
    }
};

double PeakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux reports ru_maxrss in KiB. The mark never falls during a process, so the import's
    // figure also covers whatever ran before it.
    return u.ru_maxrss / 1024.0;
}

void XSIParseOnly(benchmark::State& state)
{
    const std::string& f = File();
    for (auto _ : state) {
        CSLScene scene;
        if (scene.Open(f.c_str()) != SI_SUCCESS || scene.Read() != SI_SUCCESS)
            state.SkipWithError("the generated file does not parse");
    }
    state.counters["peak_rss_mb"] = PeakRssMb();
}
// A fixed count of two stops the library from choosing its own number of these long iterations.
BENCHMARK(XSIParseOnly)->Unit(benchmark::kMillisecond)->Iterations(2);

void XSIImportMillionTriangles(benchmark::State& state)
{
    static Rig rig;
    if (!rig.ok) {
        state.SkipWithError("no headless device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    const std::string& f = File();
    DWORD triangles = 0;
    for (auto _ : state) {
        ZYN3DScene scene;
        scene.SetDevice(&rig.device);
        ZYNXSIImportRequest req;
        req.scene = &scene;
        req.file = f.c_str();
        if (FAILED(ImportXSI(req)))
            state.SkipWithError("import failed");
        // Counting and emptying the scene stay out of the import time. A full import counts 1000 x
        // 1000 triangles.
        state.PauseTiming();
        triangles = 0;
        for (DWORD i = 0; i < scene.GetObjectCount(ZYN3DScene::LIST_MESHES); ++i)
            triangles +=
                static_cast<ZYN3DMesh*>(scene.GetObjectAt(ZYN3DScene::LIST_MESHES, i))->GetTotalIndexCount() / 3;
        scene.RemoveAll(ZYN3DScene::kMaskAll);
        state.ResumeTiming();
    }
    state.counters["triangles"] = triangles;
    state.counters["peak_rss_mb"] = PeakRssMb();
}
BENCHMARK(XSIImportMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
