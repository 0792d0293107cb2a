// zyn-import [options] OUT.zyn FILE.xsi|FOLDER...
// Imports dotXSI files into one scene headless (a hidden window and the offscreen device) with
// the walkthrough's request values, bakes each mesh into its node's world space and saves the
// scene file as the walkthrough's import path does. One line per file; exit 0, 1 (a file or the
// save failed) or 2 (usage).
#include <SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/AppStartupSettings.h"
#include "core/ZYNGlobals.h"
#include "core/ZYNStream.h"
#include "device/ZYN3DDevice.h"
#include "dotxsi/ZYN3DXSISupport.h"
#include "platform/win32/WinWindowCore.h"
#include "scene/ZYN3DScene.h"
#include "tools/ToolUsage.h"

namespace {

// Settles the whole command line, folders included, before SDL or the engine starts, so a wrong
// call costs no window or device. Control then goes file by file through one shared scene: each
// import gets a copy of the common options, and object counts taken before and after it give the
// line printed. The first failed import ends the loop and skips baking and saving, so the output
// is not opened. A full run takes things down in order: scene contents, device, engine, window,
// SDL.
const char kUsage[] =
    "usage: zyn-import [options] OUT.zyn FILE.xsi|FOLDER...\n"
    "Imports dotXSI files (a folder: its *.xsi files in sorted name order) into one scene and\n"
    "saves it. Image files are looked up in each file's own folder.\n"
    "  --weld T        weld tolerance for normals, colours and UVs (default 0)\n"
    "  --loop N        loop mode of every animation: 1 clamp, 2 loop, 3 ping-pong (default 2)\n"
    "  --quaternion    rotation curves become quaternion animations\n"
    "  --optimise      optimise each mesh after import (default: not, as the walkthrough)\n"
    "  --keep-nodes    save meshes with their nodes instead of baked into world space\n"
    "  --help          this text\n"
    "Exit status: 0 all imported and saved, 1 a file failed (file:line:column: why), 2 usage.\n";

int Usage(const char* fault = nullptr, const char* argument = nullptr)
{
    return ZynToolUsageError("zyn-import", kUsage, fault, argument);
}

// Follows symbolic links, so a link to a folder counts as a folder. A path that stat cannot reach
// gives false and goes on to ImportXSI as a file name.
bool IsDir(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "models/a.xsi" gives "models" and "a.xsi" gives ".". For "/a.xsi" the cut is 0, and keeping one
// character gives "/" instead of an empty string.
std::string FolderOf(const std::string& file)
{
    const size_t cut = file.find_last_of('/');
    return cut == std::string::npos ? "." : file.substr(0, cut ? cut : 1);
}

// Indexed by the same number as GetObjectCount, so the order must match the scene's lists. A list
// added without a name here would leave a null pointer, which must not be appended to the summary
// string.
const char* const kKinds[ZYN3DScene::LIST_COUNT] = {"nodes",   "meshes",    "animations", "cameras",   "lights",
                                                    "shaders", "materials", "textures",   "skin bones"};

}  // namespace

int main(int argc, char** argv)
{
    ZYNXSIImportRequest base;
    bool keepNodes = false;
    std::vector<std::string> inputs;
    const char* out = nullptr;
    if (ZynToolWantsHelp(argc, argv))
        return ZynToolHelp(kUsage);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A look ahead at the next word, null at the last one; an option that uses it steps i past
        // it.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        // Tested before the branches for --weld and --loop, which read v without checking it.
        if ((a == "--weld" || a == "--loop") && !v) {
            return Usage("no value for", argv[i]);
        } else if (a == "--weld") {
            char* end = nullptr;
            base.weldTolerance = std::strtof(v, &end);
            // *end catches trailing text such as "0.1x". The negated comparison also turns down
            // NaN, for which >= is false.
            if (!end || *end || !(base.weldTolerance >= 0.0f))
                return Usage("not a tolerance of 0 or more:", v);
            ++i;
        } else if (a == "--loop") {
            base.loopMode = std::atoi(v);
            // atoi gives 0 for text without a leading number, so the range test rejects words as
            // well.
            if (base.loopMode < 1 || base.loopMode > 3)
                return Usage("not a loop mode 1, 2 or 3:", v);
            ++i;
        } else if (a == "--quaternion") {
            base.quaternionRotations = 1;
        } else if (a == "--optimise" || a == "--optimize") {
            base.noOptimisation = 0;
        } else if (a == "--keep-nodes") {
            keepNodes = true;
        } else if (a.rfind("--", 0) == 0) {
            return Usage("unknown option", argv[i]);
        } else if (!out) {
            // The first plain word is the output and later ones are inputs, so options may stand
            // anywhere among them.
            out = argv[i];
        } else {
            inputs.push_back(a);
        }
    }
    if (!out)
        return Usage("no output scene file given");
    if (inputs.empty())
        return Usage("no dotXSI file or folder given");
    // Expands folders in place, keeping the command line's order, which is also the order of
    // import.
    std::vector<std::string> files;
    for (const std::string& in : inputs) {
        if (IsDir(in)) {
            std::vector<std::string> f = ZYNXSIFolderFiles(in.c_str());
            if (f.empty()) {
                std::fprintf(stderr, "zyn-import: %s holds no .xsi file\n", in.c_str());
                return 1;
            }
            files.insert(files.end(), f.begin(), f.end());
        } else {
            files.push_back(in);
        }
    }

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "zyn-import: no video driver: %s (try SDL_VIDEODRIVER=offscreen)\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("zyn-import", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) {
        std::fprintf(stderr, "zyn-import: cannot create a window: %s\n", SDL_GetError());
        return 1;
    }
    HWND hwnd = WinWrapSDLWindow(window);
    int rc = 0;
    HRESULT hr = ZYNEngineInit(false);
    if (FAILED(hr)) {
        std::fprintf(stderr, "zyn-import: engine start failed: 0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    {
        // On the full path this block closes before ZYNEngineShutdown, so the destructors run
        // while the engine is still up: the scene's first, as it is declared after the device.
        ZYN3DDevice device;
        device.SetName("Primary");
        // ApplySettings runs only if Run succeeded; either failure stays in hr for the one test
        // below.
        if (SUCCEEDED(hr = device.Run(false, false))) {
            AppSelectStartupSettings(&device, 64, 64);
            device.SetFullScreen(false);
            device.SetWindowedSize(64, 64);
            hr = device.ApplySettings(hwnd, false, false, false);
        }
        if (FAILED(hr)) {
            std::fprintf(stderr, "zyn-import: no Direct3D device: 0x%08X\n", static_cast<unsigned>(hr));
            ZYNEngineShutdown();
            return 1;
        }
        ZYN3DScene scene;
        scene.SetDevice(&device);
        for (size_t f = 0; f < files.size(); ++f) {
            const std::string& file = files[f];
            struct stat st;
            // 8 << 20 is 8388608 bytes. Larger files are announced before the import, on stderr,
            // so stdout carries just the results.
            if (stat(file.c_str(), &st) == 0 && st.st_size > (8 << 20))
                std::fprintf(stderr, "zyn-import: [%zu/%zu] reading %s (%lld MB)...\n", f + 1, files.size(),
                             file.c_str(), static_cast<long long>(st.st_size >> 20));
            // The scene keeps growing from file to file, so its counts are noted here to tell this
            // file's objects from earlier ones.
            DWORD before[ZYN3DScene::LIST_COUNT];
            for (DWORD l = 0; l < ZYN3DScene::LIST_COUNT; ++l)
                before[l] = scene.GetObjectCount(l);
            ZYNXSIImportReport report;
            ZYNXSIImportRequest req = base;
            const std::string folder = FolderOf(file);
            // The import enters the folder; the file is then named from there.
            char* absolute = realpath(file.c_str(), nullptr);
            // A relative "models/a.xsi" would no longer resolve once the working folder is
            // "models", hence the absolute path. If realpath fails, the name is used as given.
            const std::string path = absolute ? absolute : file;
            std::free(absolute);
            req.scene = &scene;
            // The request holds bare pointers into path, folder and report, which must therefore
            // outlive the ImportXSI call.
            req.file = path.c_str();
            req.folder = folder.c_str();
            req.report = &report;
            hr = ImportXSI(req);
            if (FAILED(hr)) {
                if (!report.error.empty())
                    std::printf("%s: failed: %s\n", file.c_str(), report.error.c_str());
                else
                    std::printf("%s: failed: 0x%08X\n", file.c_str(), static_cast<unsigned>(hr));
                rc = 1;
                // Later files are not tried, and rc keeps the partly filled scene from being
                // saved.
                break;
            }
            std::string line;
            for (DWORD l = 0; l < ZYN3DScene::LIST_COUNT; ++l) {
                // With 12 meshes before and 15 now, the line reads "3 meshes"; kinds that gained
                // nothing are left out.
                const DWORD n = scene.GetObjectCount(l) - before[l];
                if (n)
                    line += (line.empty() ? "" : ", ") + std::to_string(n) + " " + kKinds[l];
            }
            std::printf("%s: %s; %zu skipped\n", file.c_str(), line.empty() ? "nothing created" : line.c_str(),
                        report.skipped.size());
            for (const std::string& s : report.skipped)
                std::printf("  skipped: %s\n", s.c_str());
            for (const std::string& s : report.notes)
                std::printf("  note: %s\n", s.c_str());
            if (report.splitMeshes)
                std::printf("  note: %u meshes over 65536 vertices split into parts (<name>.part2, ...)\n",
                            static_cast<unsigned>(report.splitMeshes));
        }
        if (rc == 0) {
            // Runs once, after the last import, over the meshes of every file together.
            if (!keepNodes)
                ZYNXSIBakeMeshesToWorld(&scene);
            ZYNStream s;
            // Open, Persist and Flush each run only if the step before succeeded, so hr keeps the
            // first failure. Flush comes before Close so that its result still counts towards the
            // exit status.
            if (SUCCEEDED(hr = s.Open(ZYNSource::File(out), GENERIC_WRITE)))
                hr = Persist(&scene, &s);
            if (SUCCEEDED(hr))
                hr = s.Flush();
            s.Close();
            if (FAILED(hr)) {
                std::fprintf(stderr, "zyn-import: saving %s failed: 0x%08X\n", out, static_cast<unsigned>(hr));
                rc = 1;
            }
        }
        // Empties the scene while the device still exists, and only then releases the device.
        scene.RemoveAll(ZYN3DScene::kMaskAll);
        device.ReleaseDevice(true);
    }
    ZYNEngineShutdown();
    // The wrapper goes before the SDL window it was made from.
    WinUnwrapWindow(hwnd);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return rc;
}
