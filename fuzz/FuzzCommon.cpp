// Process-wide fixtures of the fuzz targets (see FuzzCommon.h).
#include "fuzz/FuzzCommon.h"

#include <SDL2/SDL.h>
#include <ogg/ogg.h>

#include <cstdio>
#include <cstdlib>

#include "core/ZYNGlobals.h"
#include "device/ZYN3DDevice.h"
#include "platform/d3d9/d3d9.h"
#include "platform/dsound/DSoundTestHooks.h"
#include "platform/win32/WinWindowCore.h"
#include "sound/ZYNSound.h"

namespace zynfuzz {

void StartEngine()
{
    // The initialiser of the static runs on the first call only, so a target can call this for
    // each input at the cost of one test.
    static bool started = SUCCEEDED(ZYNEngineInit(false));
    if (!started)
        std::abort();
}

ZYN3DDevice* Device()
{
    static ZYN3DDevice* device = [] {
        StartEngine();
        // Both variables have to be in place before the video subsystem starts; the last argument
        // 0 leaves a value already in the environment alone, so a run can choose another driver.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "fuzz: no video: %s\n", SDL_GetError());
            std::abort();
        }
        SDL_Window* window = SDL_CreateWindow("fuzz", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        IDirect3D9* d3d = window ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
        auto* dev = new ZYN3DDevice();
        if (!d3d || FAILED(dev->RunWith(d3d, false, false))) {
            std::fprintf(stderr, "fuzz: no Direct3D device\n");
            std::abort();
        }
        dev->SetFullScreen(false);
        dev->SetWindowedSize(64, 64);
        D3DDISPLAYMODE desktop = {};
        dev->GetDesktopMode(&desktop, false);
        // The desktop mode supplies the pixel format; its size gives way to that of the window.
        desktop.Width = desktop.Height = 64;
        dev->SetDisplayMode(desktop, desktop.Format);
        dev->SetDepthStencil(false, D3DFMT_UNKNOWN);
        if (FAILED(dev->ApplySettings(WinWrapSDLWindow(window), false, true, false))) {
            std::fprintf(stderr, "fuzz: device settings refused\n");
            std::abort();
        }
        return dev;
    }();
    return device;
}

void StartSilentSound()
{
    static bool started = [] {
        StartEngine();
        DSoundTest::SetOutput(DSoundTest::Output::Silent);
        return SUCCEEDED(InitSound(reinterpret_cast<HWND>(uintptr_t(0x5150)), true, false, 44100, 16));
    }();
    if (!started)
        std::abort();
}

void FixOggChecksums(std::vector<uint8_t>& b)
{
    size_t at = 0;
    // The fixed part of a page header is 27 bytes, and its last byte, at 26, counts the segments;
    // the test keeps that byte readable.
    while (at + 27 <= b.size()) {
        if (b[at] != 'O' || b[at + 1] != 'g' || b[at + 2] != 'g' || b[at + 3] != 'S') {
            ++at;
            continue;
        }
        const size_t segments = b[at + 26];
        if (at + 27 + segments > b.size())
            return;
        // The body length is the sum of the segment table: segments of 255 and 10 give 265 bytes,
        // so that page ends 27 + 2 + 265 = 294 bytes after its start.
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += b[at + 27 + i];
        const size_t end = at + 27 + segments + body;
        // A page cut off by the end of the buffer keeps its old checksum and ends the scan.
        if (end > b.size())
            return;
        ogg_page page;
        page.header = b.data() + at;
        page.header_len = static_cast<long>(27 + segments);
        page.body = b.data() + at + 27 + segments;
        page.body_len = static_cast<long>(body);
        ogg_page_checksum_set(&page);
        // Continuing behind the page keeps an "OggS" inside its body from being taken for another
        // page.
        at = end;
    }
}

}  // namespace zynfuzz
