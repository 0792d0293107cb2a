// Adapters from SDL displays (or virtual ones), the GL probe, and honest caps.
#include "platform/d3d9/D3D9Adapter.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/D3D9Config.h"
#include "platform/d3d9/D3D9Formats.h"
#include "platform/d3d9/D3D9TestHooks.h"
#include "platform/d3d9/GLApi.h"
#include "platform/d3d9/d3d9caps.h"

namespace zyn::d3d9 {

namespace {

struct VirtualDisplay {
    std::string name;
    std::vector<D3DDISPLAYMODE> modes;
    UINT current = 0;
};

bool g_virtualSet = false;
std::vector<VirtualDisplay> g_virtual;

D3DFORMAT fromSDL(Uint32 f)
{
    switch (f) {
    case SDL_PIXELFORMAT_RGB888:
    case SDL_PIXELFORMAT_ARGB8888:
    case SDL_PIXELFORMAT_BGR888:
    case SDL_PIXELFORMAT_RGBX8888:
    case SDL_PIXELFORMAT_BGRX8888:
    case SDL_PIXELFORMAT_ABGR8888:
    case SDL_PIXELFORMAT_BGRA8888:
    case SDL_PIXELFORMAT_RGBA8888:
        return D3DFMT_X8R8G8B8;
    case SDL_PIXELFORMAT_RGB565:
    case SDL_PIXELFORMAT_BGR565:
        return D3DFMT_R5G6B5;
    case SDL_PIXELFORMAT_ARGB2101010:
        return D3DFMT_A2R10G10B10;
    default:
        return D3DFMT_UNKNOWN;
    }
}

bool modeLess(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    if (a.Format != b.Format)
        return a.Format < b.Format;
    if (a.Width != b.Width)
        return a.Width < b.Width;
    if (a.Height != b.Height)
        return a.Height < b.Height;
    return a.RefreshRate < b.RefreshRate;
}

bool modeEqual(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    return a.Format == b.Format && a.Width == b.Width && a.Height == b.Height && a.RefreshRate == b.RefreshRate;
}

void sortModes(std::vector<D3DDISPLAYMODE>& modes)
{
    std::sort(modes.begin(), modes.end(), modeLess);
    modes.erase(std::unique(modes.begin(), modes.end(), modeEqual), modes.end());
}

// "1024x768@60,800x600@60:565;640x480" -> displays.
std::vector<VirtualDisplay> parseEnv(const char* text)
{
    std::vector<VirtualDisplay> out;
    std::string s(text);
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t end = s.find(';', pos);
        if (end == std::string::npos)
            end = s.size();
        std::string disp = s.substr(pos, end - pos);
        VirtualDisplay d;
        d.name = "Virtual display " + std::to_string(out.size() + 1);
        size_t mp = 0;
        while (mp < disp.size()) {
            size_t me = disp.find(',', mp);
            if (me == std::string::npos)
                me = disp.size();
            std::string m = disp.substr(mp, me - mp);
            unsigned w = 0, h = 0, r = 60;
            char fmt[8] = {0};
            int n = std::sscanf(m.c_str(), "%ux%u@%u:%7s", &w, &h, &r, fmt);
            if (n >= 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384) {
                D3DDISPLAYMODE mode{w, h, n >= 3 ? r : 60,
                                    std::strcmp(fmt, "565") == 0 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8};
                d.modes.push_back(mode);
            }
            mp = me + 1;
        }
        if (!d.modes.empty())
            out.push_back(std::move(d));
        pos = end + 1;
    }
    return out;
}

// Adds the scaled modes the display lacks, in the desktop's format and refresh rate.
void addScaledModes(Adapter& a)
{
    const D3DFORMAT f = IsDisplayFormat(a.desktop.Format) ? a.desktop.Format : D3DFMT_X8R8G8B8;
    for (const ModeSize& size : kScaledModeSizes) {
        if (size.width > a.desktop.Width || size.height > a.desktop.Height)
            continue;
        bool native = false;
        for (const D3DDISPLAYMODE& m : a.modes)
            native = native || (m.Format == f && m.Width == size.width && m.Height == size.height);
        if (!native)
            a.scaled.push_back({size.width, size.height, a.desktop.RefreshRate, f});
    }
    a.modes.insert(a.modes.end(), a.scaled.begin(), a.scaled.end());
    sortModes(a.modes);
}

bool ensureVideo()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "d3d9: the video system could not start: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

}  // namespace

std::vector<Adapter> EnumerateAdapters()
{
    std::vector<Adapter> out;
    std::vector<VirtualDisplay> virt;
    if (g_virtualSet) {
        virt = g_virtual;
    } else if (const char* env = std::getenv("ZYN_D3D9_DISPLAYS"); env && *env) {
        virt = parseEnv(env);
    }
    if (!virt.empty()) {
        for (const VirtualDisplay& v : virt) {
            Adapter a;
            a.name = v.name.empty() ? "Virtual display" : v.name;
            a.desktop = v.modes[std::min<size_t>(v.current, v.modes.size() - 1)];
            a.modes = v.modes;
            for (auto& m : a.modes)
                if (!IsDisplayFormat(m.Format))
                    m.Format = D3DFMT_X8R8G8B8;
            sortModes(a.modes);
            addScaledModes(a);
            out.push_back(std::move(a));
        }
        return out;
    }
    if (!ensureVideo())
        return out;
    int displays = SDL_GetNumVideoDisplays();
    for (int d = 0; d < displays; ++d) {
        Adapter a;
        a.sdlDisplay = d;
        const char* n = SDL_GetDisplayName(d);
        a.name = n ? n : "Display";
        SDL_DisplayMode dm;
        if (SDL_GetDesktopDisplayMode(d, &dm) == 0) {
            D3DFORMAT f = fromSDL(dm.format);
            a.desktop = {static_cast<UINT>(dm.w), static_cast<UINT>(dm.h), static_cast<UINT>(dm.refresh_rate),
                         f == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : f};
        }
        int count = SDL_GetNumDisplayModes(d);
        for (int i = 0; i < count; ++i) {
            if (SDL_GetDisplayMode(d, i, &dm) != 0)
                continue;
            D3DFORMAT f = fromSDL(dm.format);
            if (f == D3DFMT_UNKNOWN || !IsDisplayFormat(f))
                continue;
            a.modes.push_back(
                {static_cast<UINT>(dm.w), static_cast<UINT>(dm.h), static_cast<UINT>(dm.refresh_rate), f});
        }
        if (a.modes.empty() && a.desktop.Width != 0)
            a.modes.push_back(a.desktop);
        sortModes(a.modes);
        addScaledModes(a);
        out.push_back(std::move(a));
    }
    return out;
}

bool IsScaledMode(const Adapter& a, UINT width, UINT height, D3DFORMAT format)
{
    if (format == D3DFMT_A8R8G8B8)
        format = D3DFMT_X8R8G8B8;
    for (const D3DDISPLAYMODE& m : a.scaled)
        if (m.Width == width && m.Height == height && m.Format == format)
            return true;
    return false;
}

bool IsDisplayFormat(D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5; }

bool BackBufferMatches(D3DFORMAT display, D3DFORMAT bb)
{
    if (display == D3DFMT_X8R8G8B8)
        return bb == D3DFMT_X8R8G8B8 || bb == D3DFMT_A8R8G8B8;
    if (display == D3DFMT_R5G6B5)
        return bb == D3DFMT_R5G6B5;
    return false;
}

int SamplesFor(D3DMULTISAMPLE_TYPE type, DWORD quality)
{
    const GLProbe& gl = ProbeGL();
    if (type == D3DMULTISAMPLE_NONE)
        return 0;
    if (type == D3DMULTISAMPLE_NONMASKABLE) {
        // Quality levels of the non-maskable type are 2, 4, 8... samples.
        int s = 2 << quality;
        return s <= gl.maxSamples ? s : -1;
    }
    if (quality != 0)
        return -1;
    int n = static_cast<int>(type);
    if (n < 2 || n > 16 || (n & (n - 1)) != 0 || n > gl.maxSamples)
        return -1;
    return n;
}

const GLProbe& ProbeGL()
{
    static GLProbe probe;
    static bool done = false;
    if (done)
        return probe;
    done = true;
    if (!ensureVideo()) {
        probe.error = SDL_GetError();
        return probe;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* w = SDL_CreateWindow("d3d9 probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) {
        probe.error = std::string("no OpenGL window: ") + SDL_GetError();
        return probe;
    }
    SDL_GLContext ctx = SDL_GL_CreateContext(w);
    if (!ctx) {
        probe.error = std::string("OpenGL 4.5 core is not available: ") + SDL_GetError();
        SDL_DestroyWindow(w);
        return probe;
    }
    const char* missing = nullptr;
    if (!gl::Load(&missing)) {
        probe.error = std::string("the OpenGL driver lacks ") + (missing ? missing : "an entry point");
    } else {
        auto str = [](GLenum e) {
            const GLubyte* s = gl::glGetString(e);
            return std::string(s ? reinterpret_cast<const char*>(s) : "");
        };
        probe.renderer = str(GL_RENDERER);
        probe.vendor = str(GL_VENDOR);
        probe.version = str(GL_VERSION);
        for (const char* sw : {"llvmpipe", "softpipe", "Software", "software", "SWR", "lavapipe"})
            if (probe.renderer.find(sw) != std::string::npos)
                probe.software = true;
        gl::glGetIntegerv(GL_MAX_TEXTURE_SIZE, &probe.maxTextureSize);
        gl::glGetIntegerv(GL_MAX_SAMPLES, &probe.maxSamples);
        GLint n = 0;
        gl::glGetIntegerv(GL_NUM_EXTENSIONS, &n);
        bool aniso = false;
        for (GLint i = 0; i < n; ++i) {
            const char* e = reinterpret_cast<const char*>(gl::glGetStringi(GL_EXTENSIONS, i));
            if (!e)
                continue;
            if (std::strcmp(e, "GL_EXT_texture_compression_s3tc") == 0)
                probe.s3tc = true;
            if (std::strcmp(e, "GL_EXT_texture_filter_anisotropic") == 0 ||
                std::strcmp(e, "GL_ARB_texture_filter_anisotropic") == 0)
                aniso = true;
        }
        if (aniso)
            gl::glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &probe.maxAnisotropy);
        float range[2] = {1, 1};
        gl::glGetFloatv(GL_POINT_SIZE_RANGE, range);
        probe.maxPointSize = range[1];
        while (gl::glGetError() != GL_NO_ERROR) {
        }
        probe.ok = true;
    }
    SetCompressedTexturesAvailable(probe.s3tc);
    SDL_GL_MakeCurrent(w, nullptr);
    SDL_GL_DeleteContext(ctx);
    SDL_DestroyWindow(w);
    if (!probe.ok)
        std::fprintf(stderr, "d3d9: %s\n", probe.error.c_str());
    return probe;
}

void FillCaps(const GLProbe& gl, UINT adapter, D3DDEVTYPE type, D3DCAPS9* c)
{
    std::memset(c, 0, sizeof(*c));
    c->DeviceType = type;
    c->AdapterOrdinal = adapter;
    c->Caps2 = D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_CANAUTOGENMIPMAP;
    c->Caps3 = D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM;
    c->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    c->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                 D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
                 D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 |
                 D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
    if (!gl.software)
        c->DevCaps |= D3DDEVCAPS_HWRASTERIZATION;
    c->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                           D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_TSSARGTEMP |
                           D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_PERSTAGECONSTANT | D3DPMISCCAPS_SEPARATEALPHABLEND;
    c->RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                    D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ZFOG | D3DPRASTERCAPS_WFOG |
                    D3DPRASTERCAPS_COLORPERSPECTIVE | D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_DEPTHBIAS |
                    D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS;
    if (gl.maxSamples >= 2)
        c->RasterCaps |= D3DPRASTERCAPS_MULTISAMPLE_TOGGLE;
    if (gl.maxAnisotropy > 1.f)
        c->RasterCaps |= D3DPRASTERCAPS_ANISOTROPY;
    c->ZCmpCaps = c->AlphaCmpCaps = 0xFF;
    c->SrcBlendCaps = 0x3FFF;
    c->DestBlendCaps = 0x3FFF & ~(D3DPBLENDCAPS_BOTHSRCALPHA | D3DPBLENDCAPS_BOTHINVSRCALPHA);
    c->ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND |
                   D3DPSHADECAPS_FOGGOURAUD;
    c->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP |
                     D3DPTEXTURECAPS_PROJECTED | D3DPTEXTURECAPS_TEXREPEATNOTSCALEDBYSIZE;
    c->TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                           D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    if (gl.maxAnisotropy > 1.f)
        c->TextureFilterCaps |= D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    c->TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                            D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    c->LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
    c->MaxTextureWidth = c->MaxTextureHeight = static_cast<DWORD>(gl.maxTextureSize);
    c->MaxTextureRepeat = 8192;
    c->MaxTextureAspectRatio = static_cast<DWORD>(gl.maxTextureSize);
    c->MaxAnisotropy = static_cast<DWORD>(gl.maxAnisotropy);
    c->MaxVertexW = 1e10f;
    c->GuardBandLeft = c->GuardBandTop = -16384.f;
    c->GuardBandRight = c->GuardBandBottom = 16384.f;
    c->StencilCaps = 0x1FF;
    c->FVFCaps = 8 | D3DFVFCAPS_PSIZE;
    c->TextureOpCaps = 0x03FFFFFF;
    c->MaxTextureBlendStages = 8;
    c->MaxSimultaneousTextures = 8;
    c->VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                              D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER | D3DVTXPCAPS_TEXGEN_SPHEREMAP;
    c->MaxActiveLights = 8;
    c->MaxUserClipPlanes = 0;
    c->MaxVertexBlendMatrices = 4;
    c->MaxVertexBlendMatrixIndex = 0;
    c->MaxPointSize = gl.maxPointSize;
    c->MaxPrimitiveCount = 0x00FFFFFF;
    c->MaxVertexIndex = 0x00FFFFFF;
    c->MaxStreams = 16;
    c->MaxStreamStride = 2048;
    c->VertexShaderVersion = kVertexShaderVersion;
    c->MaxVertexShaderConst = kVertexShaderVersion ? 256 : 0;
    c->PixelShaderVersion = kPixelShaderVersion;
    c->PixelShader1xMaxValue = kPixelShaderVersion ? 8.f : 0.f;
    c->DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
    c->MasterAdapterOrdinal = adapter;
    c->AdapterOrdinalInGroup = 0;
    c->NumberOfAdaptersInGroup = 1;
    c->DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N | D3DDTCAPS_USHORT2N |
                   D3DDTCAPS_USHORT4N | D3DDTCAPS_FLOAT16_2 | D3DDTCAPS_FLOAT16_4;
    c->NumSimultaneousRTs = 1;
    c->StretchRectFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR;
    if (D3DSHADER_VERSION_MAJOR(kVertexShaderVersion) >= 2) {
        c->VS20Caps.NumTemps = 12;
        c->VS20Caps.StaticFlowControlDepth = 1;
    }
    if (D3DSHADER_VERSION_MAJOR(kPixelShaderVersion) >= 2) {
        c->PS20Caps.NumTemps = 12;
        c->PS20Caps.NumInstructionSlots = 96;
    }
}

}  // namespace zyn::d3d9

extern "C" void ZynD3D9SetVirtualDisplays(const ZynD3D9VirtualDisplay* displays, UINT count)
{
    using namespace zyn::d3d9;
    g_virtual.clear();
    g_virtualSet = displays != nullptr && count > 0;
    for (UINT i = 0; g_virtualSet && i < count; ++i) {
        VirtualDisplay v;
        v.name = displays[i].name ? displays[i].name : "";
        if (displays[i].modes)
            v.modes.assign(displays[i].modes, displays[i].modes + displays[i].modeCount);
        v.current = displays[i].currentMode;
        if (!v.modes.empty())
            g_virtual.push_back(std::move(v));
    }
    g_virtualSet = !g_virtual.empty();
}
