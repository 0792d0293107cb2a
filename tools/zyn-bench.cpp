// zyn-bench FILE.zyn [--path FILE] [--frames N] [--size WxH] [--warmup N]
// Draws a scene along a camera path the way the walkthrough draws it (ZynHeadlessScene) and
// prints what a frame costs: wall time (median and range), CPU time of the process and of the
// drawing thread, and the GL calls the Direct3D module makes. Content authors use it to see what
// their scene costs; the figures of the performance work come from it.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mesh/ZYN3DMesh.h"
#include "platform/d3d9/D3D9TestHooks.h"
#include "platform/win32/WinModule.h"
#include "scene/ZYN3DNode.h"
#include "scene/ZYN3DSceneRender.h"
#include "tools/ToolUsage.h"
#include "tools/ZynHeadlessScene.h"

namespace {
const char kUsage[] =
    "usage: zyn-bench FILE.zyn [--path FILE] [--frames N] [--size WxH] [--warmup N]\n"
    "Draws a scene file along a camera path as the walkthrough does and prints what a frame costs:\n"
    "frames, ms a frame (median, range, and the run's time over its frames), CPU ms a frame\n"
    "(process and drawing thread), meshes and GL calls a frame.\n"
    "  --path FILE    camera positions, one \"x y z yaw pitch\" a line (radians), '#' comments;\n"
    "                 one line a frame, repeated when there are more frames than lines\n"
    "                 (default: a quarter turn over the frames from the start view: the\n"
    "                 walkthrough's start for VezeRedu.zyn and Zoziroz.zyn, else 0,20,0)\n"
    "  --frames N     frames measured, 1 to 1000000 (default 300, or the path's lines)\n"
    "  --warmup N     frames drawn first and not measured, 0 to 1000000 (default 10)\n"
    "  --size WxH     the picture's size, 1 to 8192 each (default 1024x768)\n"
    "Needs a video driver; SDL_VIDEODRIVER=offscreen draws without a display.\n"
    "Exit status: 0 when every frame was drawn, 1 when a step fails, 2 for a wrong command line.\n";

int Usage(const char* fault = nullptr, const char* argument = nullptr)
{
    return ZynToolUsageError("zyn-bench", kUsage, fault, argument);
}

struct View {
    float x, y, z, yaw, pitch;
};

// The walkthrough's start views of the generated pavilions (its own table keeps the exact float
// images; these decimals round to within a ten-millionth of a radian) and their fog colours.
struct StartView {
    const char* fileName;
    View view;
    D3DCOLOR fog;
};
const StartView kStartViews[] = {
    {"VezeRedu.zyn", {55.0f, 20.0f, -240.0f, -0.52305f, 0.1721f}, 0xFFB28C46u},
    {"Zoziroz.zyn", {-104.75f, 22.5f, 34.75f, -3.66543f, 0.17444f}, 0xFFFFCC8Cu},
};

bool ParseCount(const char* text, long lowest, long* out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < lowest || v > 1000000)
        return false;
    *out = v;
    return true;
}

// Reads the path file; false after telling why.
bool ReadPath(const char* file, std::vector<View>* views)
{
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "zyn-bench: cannot open the path %s\n", file);
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        View v;
        char rest = 0;
        if (std::sscanf(line.c_str(), "%f %f %f %f %f %c", &v.x, &v.y, &v.z, &v.yaw, &v.pitch, &rest) != 5 ||
            !std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || !std::isfinite(v.yaw) ||
            !std::isfinite(v.pitch)) {
            std::fprintf(stderr, "zyn-bench: %s:%d: not \"x y z yaw pitch\": %s\n", file, number, line.c_str());
            return false;
        }
        views->push_back(v);
    }
    if (views->empty()) {
        std::fprintf(stderr, "zyn-bench: no camera positions in %s\n", file);
        return false;
    }
    return true;
}

double Seconds(clockid_t clock)
{
    timespec t = {};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Meshes the walkthrough's frame draws: the visible ones, one subset each (a material with more
// passes draws more than once, which this does not see).
int VisibleMeshes(ZYN3DScene& scene)
{
    int count = 0;
    ZYN3DScene::ObjectList* meshes = scene.GetList(ZYN3DScene::LIST_MESHES);
    for (ZYNObject** n = meshes->First(); n; n = meshes->Next(n)) {
        ZYN3DNode* node = static_cast<ZYN3DMesh*>(*n)->GetNode();
        if (!node || node->IsVisible())
            ++count;
    }
    return count;
}
}  // namespace

int main(int argc, char** argv)
{
    const char* file = nullptr;
    const char* pathFile = nullptr;
    long frames = -1, warmup = 10;
    int width = 1024, height = 768;
    if (ZynToolWantsHelp(argc, argv))
        return ZynToolHelp(kUsage);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--path" && v) {
            pathFile = v;
            ++i;
        } else if (a == "--frames" && v) {
            if (!ParseCount(v, 1, &frames))
                return Usage("not a frame count 1 to 1000000:", v);
            ++i;
        } else if (a == "--warmup" && v) {
            if (!ParseCount(v, 0, &warmup))
                return Usage("not a warm-up count 0 to 1000000:", v);
            ++i;
        } else if (a == "--size" && v) {
            char rest = 0;
            if (std::sscanf(v, "%dx%d%c", &width, &height, &rest) != 2 || width < 1 || height < 1 || width > 8192 ||
                height > 8192)
                return Usage("not a size:", v);
            ++i;
        } else if (a.size() > 1 && a[0] == '-') {
            // Only a known option without its value gets here.
            const bool known = a == "--path" || a == "--frames" || a == "--warmup" || a == "--size";
            return Usage(known ? "no value for" : "unknown option", argv[i]);
        } else if (!file) {
            file = argv[i];
        } else {
            return Usage("more than one scene file given:", argv[i]);
        }
    }
    if (!file)
        return Usage("no scene file given");

    // The start view and fog by the file's name; any other scene starts at the origin, eye high.
    const char* slash = std::strrchr(file, '/');
    const char* baseName = slash ? slash + 1 : file;
    View start = {0.0f, 20.0f, 0.0f, 0.0f, 0.0f};
    D3DCOLOR fog = 0xFFB28C46u;
    for (const StartView& s : kStartViews)
        if (std::strcmp(baseName, s.fileName) == 0) {
            start = s.view;
            fog = s.fog;
        }

    std::vector<View> path;
    if (pathFile && !ReadPath(pathFile, &path))
        return 1;
    if (frames < 0)
        frames = pathFile ? static_cast<long>(path.size()) : 300;
    if (!pathFile) {
        // A quarter turn to the left over the measured frames: slow enough for the scene to
        // change a little each frame, as walking does.
        constexpr float kQuarterTurn = 1.5707964f;
        for (long f = 0; f < frames; ++f) {
            View v = start;
            v.yaw += kQuarterTurn * static_cast<float>(f) / static_cast<float>(frames);
            path.push_back(v);
        }
    }

    ZynHeadlessScene headless("zyn-bench");
    if (headless.Open(file, width, height))
        return 1;
    ZYN3DScene& scene = headless.Scene();

    // The counting hook lives in the Direct3D module the device loaded; the handle is counted,
    // so this load finds the same module.
    HMODULE module = LoadLibraryA("d3d9.dll");
    auto setCounting =
        module ? reinterpret_cast<void (*)(BOOL)>(GetProcAddress(module, "ZynD3D9SetGLCallCounting")) : nullptr;
    auto glCallCount =
        module ? reinterpret_cast<unsigned long long (*)()>(GetProcAddress(module, "ZynD3D9GLCallCount")) : nullptr;
    const bool countGL = setCounting && glCallCount;
    auto drawCallCount =
        module ? reinterpret_cast<unsigned long long (*)()>(GetProcAddress(module, "ZynD3D9DrawCallCount")) : nullptr;

    auto drawAt = [&](const View& v) -> HRESULT {
        const HRESULT hr = ZYNSetVisitorCamera(&scene, D3DXVECTOR3(v.x, v.y, v.z), v.yaw, v.pitch);
        return FAILED(hr) ? hr : headless.DrawFrame(fog);
    };
    int rc = 0;
    for (long f = 0; f < warmup && rc == 0; ++f) {
        const HRESULT hr = drawAt(path[static_cast<size_t>(f) % path.size()]);
        if (FAILED(hr))
            rc = headless.Fail("drawing a warm-up frame", hr);
    }

    std::vector<double> wallMs;
    wallMs.reserve(static_cast<size_t>(frames));
    double processSeconds = 0, threadSeconds = 0;
    unsigned long long glCalls = 0, drawCalls = 0;
    if (countGL)
        setCounting(TRUE);
    const double runStart = Seconds(CLOCK_MONOTONIC);
    for (long f = 0; f < frames && rc == 0; ++f) {
        const View& v = path[static_cast<size_t>(f) % path.size()];
        const unsigned long long gl0 = countGL ? glCallCount() : 0;
        const unsigned long long draws0 = drawCallCount ? drawCallCount() : 0;
        const double wall0 = Seconds(CLOCK_MONOTONIC);
        const double process0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double thread0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
        const HRESULT hr = drawAt(v);
        const double thread1 = Seconds(CLOCK_THREAD_CPUTIME_ID);
        const double process1 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double wall1 = Seconds(CLOCK_MONOTONIC);
        if (FAILED(hr)) {
            rc = headless.Fail("drawing a frame", hr);
            break;
        }
        if (countGL)
            glCalls += glCallCount() - gl0;
        if (drawCallCount)
            drawCalls += drawCallCount() - draws0;
        wallMs.push_back((wall1 - wall0) * 1000.0);
        processSeconds += process1 - process0;
        threadSeconds += thread1 - thread0;
    }
    const double runSeconds = Seconds(CLOCK_MONOTONIC) - runStart;
    if (countGL)
        setCounting(FALSE);
    if (module)
        FreeLibrary(module);
    if (rc != 0)
        return rc;

    const double n = static_cast<double>(wallMs.size());
    std::vector<double> sorted = wallMs;
    std::sort(sorted.begin(), sorted.end());
    const size_t mid = sorted.size() / 2;
    const double median = sorted.size() % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2.0;
    std::printf("scene: %s, %dx%d, %s\n", file, width, height, pathFile ? pathFile : "a quarter turn");
    std::printf("frames: %zu (after %ld warm-up)\n", wallMs.size(), warmup);
    // The rasteriser may work behind the drawing thread, so one frame's wall time is mostly what
    // it takes to hand the frame over; the run's time over its frames is the rate the scene runs at.
    std::printf("ms a frame: median %.3f, range %.3f - %.3f, run %.3f\n", median, sorted.front(), sorted.back(),
                runSeconds * 1000.0 / n);
    std::printf("CPU ms a frame: process %.3f, drawing thread %.3f\n", processSeconds * 1000.0 / n,
                threadSeconds * 1000.0 / n);
    if (drawCallCount)
        std::printf("draw calls a frame: %.1f (meshes drawn: %d)\n", static_cast<double>(drawCalls) / n,
                    VisibleMeshes(scene));
    else
        std::printf("draw calls a frame: n/a (meshes drawn: %d)\n", VisibleMeshes(scene));
    if (countGL)
        std::printf("GL calls a frame: %.1f\n", static_cast<double>(glCalls) / n);
    else
        std::printf("GL calls a frame: n/a\n");
    return 0;
}
