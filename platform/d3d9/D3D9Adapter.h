// Adapters of the Direct3D 9 module: displays, their modes and what the GL driver can do.
//
// Owns the list of adapters (SDL displays or the test hook's virtual displays) and the one-time
// probe of the OpenGL implementation (renderer name, limits, extensions) that the caps and
// format checks answer from. Application thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace zyn::d3d9 {

struct Adapter {
    std::string name;
    int sdlDisplay = -1;                 // -1 for a virtual display
    std::vector<D3DDISPLAYMODE> modes;   // sorted: format, then width, height, refresh
    std::vector<D3DDISPLAYMODE> scaled;  // those of modes the display lacks: shown scaled
    D3DDISPLAYMODE desktop{};
};

// The usual smaller modes, listed beside the display's own where they fit on the desktop and the
// display has no mode of that size. A full-screen device in one of them leaves the display in its
// desktop mode and shows its frames scaled to it, letterboxed.
struct ModeSize {
    UINT width, height;
};
inline constexpr ModeSize kScaledModeSizes[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}};
// Whether a full-screen mode of this size and format is one of the adapter's scaled modes.
bool IsScaledMode(const Adapter& a, UINT width, UINT height, D3DFORMAT format);

struct GLProbe {
    bool ok = false;
    std::string error;  // why GL 4.5 is not available
    std::string renderer, vendor, version;
    bool software = false;  // llvmpipe, softpipe and the like
    int maxTextureSize = 2048;
    int maxSamples = 0;
    float maxAnisotropy = 1.f;
    float maxPointSize = 1.f;
    bool s3tc = false;
};

// Adapters as they are now (re-read on every call to keep hot-plugging and test hooks honest).
std::vector<Adapter> EnumerateAdapters();
// Probes GL once (a hidden window and context); the result is cached for the process.
const GLProbe& ProbeGL();
// Fills caps honestly for this layer.
void FillCaps(const GLProbe& gl, UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);
// Whether the display format is one a display mode can have here.
bool IsDisplayFormat(D3DFORMAT f);
// Whether a back buffer of `bb` works on a display of `display`.
bool BackBufferMatches(D3DFORMAT display, D3DFORMAT bb);
// GL samples for a multisample type, 0 for none; -1 when not available.
int SamplesFor(D3DMULTISAMPLE_TYPE type, DWORD quality);

}  // namespace zyn::d3d9
