// zyn-render FILE --pos x,y,z --angles yaw,pitch --out PNG [--size WxH] [--fog RRGGBB]
// Loads a scene headless, prepares it as the walkthrough does, places the "Visitor" camera and
// draws one frame with the walkthrough's fixed set-up, then writes the picture as PNG.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "device/ZYN3DDevice.h"
#include "platform/d3dx9/dxerr9.h"
#include "scene/ZYN3DSceneRender.h"
#include "tools/ToolUsage.h"
#include "tools/ZynHeadlessScene.h"

namespace {
// Turns the command line into a camera, a size and a colour, then has a ZynHeadlessScene load the
// file and supply the device and scene. The camera must be set before the frame is drawn, and the
// frame drawn before the back buffer is read. The pixels then pass from a system-memory surface
// into a packed RGB array and on to the PNG writer. A failed step after loading goes through
// headless.Fail, whose result becomes the exit status, except for the PNG write, which reports for
// itself.
const char kUsage[] =
    "usage: zyn-render FILE --pos x,y,z --angles yaw,pitch --out PNG [--size WxH] [--fog RRGGBB]\n"
    "Draws one frame of a scene file as the walkthrough does and writes it as a PNG picture.\n"
    "  --pos x,y,z          the visitor's position\n"
    "  --angles yaw,pitch   the visitor's viewing angles, radians\n"
    "  --out PNG            the picture to write\n"
    "  --size WxH           the picture's size, 1 to 8192 each (default 1024x768)\n"
    "  --fog RRGGBB         fog and background colour, six hex digits (default B28C46)\n"
    "Needs a video driver; SDL_VIDEODRIVER=offscreen draws without a display.\n"
    "Exit status: 0 when the picture is written, 1 when a step fails, 2 for a wrong command line.\n";

int Usage(const char* fault = nullptr, const char* argument = nullptr)
{
    return ZynToolUsageError("zyn-render", kUsage, fault, argument);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* file = nullptr;
    const char* out = nullptr;
    // These zeros are never drawn with, since a run without both --pos and --angles ends in a
    // usage error.
    float pos[3] = {0, 0, 0}, angles[2] = {0, 0};
    int width = 1024, height = 768;
    unsigned fogRGB = 0xB28C46;  // the first pavilion's fog
    bool havePos = false, haveAngles = false;
    if (ZynToolWantsHelp(argc, argv))
        return ZynToolHelp(kUsage);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Null at the last word. Each option below also tests v, so one without its value falls
        // through to the branch for words starting with '-'.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--pos" && v) {
            // All three numbers must be read: "1,2" yields 2 and is refused. A value such as
            // "-3,1.5,0" is not mistaken for an option, because i steps past it.
            havePos = std::sscanf(v, "%f,%f,%f", &pos[0], &pos[1], &pos[2]) == 3;
            if (!havePos)
                return Usage("not a position x,y,z:", v);
            ++i;
        } else if (a == "--angles" && v) {
            haveAngles = std::sscanf(v, "%f,%f", &angles[0], &angles[1]) == 2;
            if (!haveAngles)
                return Usage("not angles yaw,pitch:", v);
            ++i;
        } else if (a == "--out" && v) {
            out = v;
            ++i;
        } else if (a == "--size" && v) {
            if (std::sscanf(v, "%dx%d", &width, &height) != 2 || width < 1 || height < 1 || width > 8192 ||
                height > 8192)
                return Usage("not a size:", v);
            ++i;
        } else if (a == "--fog" && v) {
            char* end = nullptr;
            fogRGB = static_cast<unsigned>(std::strtoul(v, &end, 16));
            // The length test refuses short forms such as "FFF", and *end refuses anything after
            // the digits.
            if (!end || *end || std::strlen(v) != 6)
                return Usage("not a colour:", v);
            ++i;
        } else if (a.size() > 1 && a[0] == '-') {
            // Only a known option without its value gets here.
            const bool known = a == "--pos" || a == "--angles" || a == "--out" || a == "--size" || a == "--fog";
            return Usage(known ? "no value for" : "unknown option", argv[i]);
        } else if (!file) {
            file = argv[i];
        } else {
            return Usage("more than one scene file given:", argv[i]);
        }
    }
    // Names the first thing missing, in the order scene file, --out, then camera values.
    if (!file || !out || !havePos || !haveAngles)
        return Usage(!file ? "no scene file given" : !out ? "no --out given" : "--pos and --angles are needed");

    ZynHeadlessScene headless("zyn-render");
    // Any non-zero result from Open ends the run with exit status 1.
    if (headless.Open(file, width, height))
        return 1;
    ZYN3DDevice& device = headless.Device();
    HRESULT hr = ZYNSetVisitorCamera(&headless.Scene(), D3DXVECTOR3(pos[0], pos[1], pos[2]), angles[0], angles[1]);
    if (FAILED(hr))
        return headless.Fail("camera", hr);
    // Sets the top byte, alpha, to opaque: the default B28C46 becomes 0xFFB28C46.
    if (FAILED(hr = headless.DrawFrame(0xFF000000u | fogRGB)))
        return headless.Fail("drawing", hr);

    // Read the frame back through a system-memory copy of the back buffer.
    int rc = 0;
    IDirect3DDevice9* d3d = device.GetD3DDevice();
    // Both start as null so that the releases at the end can tell which surfaces were obtained.
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT lr;
    // The chain stops at the first failure with its code in hr. The copy takes its size and format
    // from the back buffer's description because GetRenderTargetData needs both to match. LockRect
    // comes last, so a failed chain has nothing to unlock.
    if (FAILED(hr = d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || FAILED(hr = back->GetDesc(&desc)) ||
        FAILED(hr = d3d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                     nullptr)) ||
        FAILED(hr = d3d->GetRenderTargetData(back, copy)) ||
        FAILED(hr = copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        rc = headless.Fail("reading the frame back", hr);
    } else {
        // Three bytes a pixel with no padding between rows: 1024x768 takes 2359296 bytes.
        std::vector<unsigned char> rgb(static_cast<size_t>(desc.Width) * desc.Height * 3);
        for (UINT y = 0; y < desc.Height; ++y) {
            // Pitch is the row length in bytes and can be more than Width * 4, so rows are found
            // by it and not by the width.
            const BYTE* row = static_cast<const BYTE*>(lr.pBits) + static_cast<size_t>(y) * lr.Pitch;
            for (UINT x = 0; x < desc.Width; ++x) {
                // X8R8G8B8 / A8R8G8B8: bytes B, G, R, A in memory.
                unsigned char* px = &rgb[(static_cast<size_t>(y) * desc.Width + x) * 3];
                // Reverses the colour order and drops the fourth byte: 46 8C B2 FF in memory
                // becomes B2 8C 46.
                px[0] = row[x * 4 + 2];
                px[1] = row[x * 4 + 1];
                px[2] = row[x * 4 + 0];
            }
        }
        copy->UnlockRect();
        // The last argument is the row stride and must agree with the packing of rgb. The writer
        // returns 0 on failure.
        if (!stbi_write_png(out, static_cast<int>(desc.Width), static_cast<int>(desc.Height), 3, rgb.data(),
                            static_cast<int>(desc.Width) * 3)) {
            std::fprintf(stderr, "zyn-render: cannot write %s\n", out);
            rc = 1;
        }
    }
    // Reached after success and failure alike, and before headless goes out of scope.
    if (copy)
        copy->Release();
    if (back)
        back->Release();
    return rc;
}
