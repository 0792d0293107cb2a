// Adapters over virtual displays: mode lists, format checks and honest caps.
#include "tests/platform/d3d9/D3D9TestFixture.h"

#include "platform/d3d9/D3D9Config.h"

namespace {

// Gives the Direct3D 9 layer invented displays and checks what the resulting IDirect3D9 object
// says about them: adapters, modes, formats, capabilities and which devices it will create. A test
// describes its displays through Create, or through an environment variable, and then queries d3d.
// The displays have to be in place before Direct3DCreate9 runs. The display list lives outside the
// fixture, so TearDown empties it after each test and releases whatever object d3d holds.
class Adapter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
        // The function-local static makes the load run once per process, however many tests use
        // the fixture. A failed load is not an error here.
        static const bool glLoaded = SDL_GL_LoadLibrary(nullptr) == 0;  // see D3D9TestFixture.h
        (void)glLoaded;
    }
    // Runs after a failed ASSERT too, so d3d may still be null. Clearing the list keeps one test's
    // displays from reaching the next.
    void TearDown() override
    {
        ZynD3D9SetVirtualDisplays(nullptr, 0);
        if (d3d)
            d3d->Release();
    }
    // Takes one inner vector per display. The result also goes into d3d, which holds a single
    // reference, so call this once per test.
    IDirect3D9* Create(const std::vector<std::vector<D3DDISPLAYMODE>>& displays)
    {
        // Each entry borrows the mode array of its inner vector. The caller's vectors must
        // therefore live until both calls below are done, which a braced argument does.
        std::vector<ZynD3D9VirtualDisplay> v;
        for (const auto& m : displays)
            v.push_back({"test display", m.data(), static_cast<UINT>(m.size()), 0});
        ZynD3D9SetVirtualDisplays(v.data(), static_cast<UINT>(v.size()));
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        return d3d;
    }
    // Owned reference, null until Create or the test itself assigns it; TearDown releases it.
    IDirect3D9* d3d = nullptr;
};

TEST_F(Adapter, ModesAreSortedPerFormat)
{
    // Display 0 has five X8R8G8B8 entries, one of them a repeat of 1024x768 at 60, so four
    // distinct modes. 800x600 exists only in 16 bits and 1280x720 not at all; both are added at
    // the desktop's 75 Hz, which gives the six expected below.
    Create({{{1280, 1024, 75, D3DFMT_X8R8G8B8},
             {1024, 768, 85, D3DFMT_X8R8G8B8},
             {800, 600, 60, D3DFMT_R5G6B5},
             {1024, 768, 60, D3DFMT_X8R8G8B8},
             {640, 480, 60, D3DFMT_X8R8G8B8},
             {1024, 768, 60, D3DFMT_X8R8G8B8}},
            {{800, 600, 60, D3DFMT_X8R8G8B8}}});
    ASSERT_TRUE(d3d);
    ASSERT_EQ(d3d->GetAdapterCount(), 2u);
    // Duplicates merged; beside the display's own, the usual smaller sizes it lacks (scaled, at the
    // desktop's rate).
    ASSERT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 6u);
    // The order is width, then height, then refresh rate: 1024x768 at 60 precedes 85, and 1280x720
    // precedes 1280x1024.
    const UINT expect[6][3] = {{640, 480, 60},  {800, 600, 75},  {1024, 768, 60},
                               {1024, 768, 85}, {1280, 720, 75}, {1280, 1024, 75}};
    for (UINT i = 0; i < 6; ++i) {
        D3DDISPLAYMODE m;
        ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &m), D3D_OK);
        EXPECT_EQ(m.Width, expect[i][0]);
        EXPECT_EQ(m.Height, expect[i][1]);
        EXPECT_EQ(m.RefreshRate, expect[i][2]);
    }
    D3DDISPLAYMODE m;
    // Valid indices run from 0 to 5, so 6 is the first one past the end.
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 6, &m), D3DERR_INVALIDCALL);
    // Only the display's own 16-bit mode counts. Scaled sizes are added in the desktop's format,
    // here X8R8G8B8.
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 1u);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_A2R10G10B10), 0u) << "not a display format here";
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_A8R8G8B8), 0u) << "back-buffer format only";
    EXPECT_EQ(d3d->GetAdapterModeCount(1, D3DFMT_X8R8G8B8), 2u) << "800x600 and 640x480; nothing larger";
    // An adapter index past the last gives a count of zero, as this call has no error code to
    // return; GetAdapterIdentifier below fails instead.
    EXPECT_EQ(d3d->GetAdapterModeCount(2, D3DFMT_X8R8G8B8), 0u);
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &m), D3D_OK);
    EXPECT_EQ(m.Width, 1280u) << "the first mode given is the desktop mode";

    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3D_OK);
    EXPECT_NE(std::string(id.Description).find("test display"), std::string::npos);
    EXPECT_EQ(d3d->GetAdapterIdentifier(2, 0, &id), D3DERR_INVALIDCALL);
}

TEST_F(Adapter, EnvironmentDescribesDisplays)
{
    // A semicolon separates displays, a comma separates modes, and ":565" selects R5G6B5. "junk"
    // adds neither a mode nor a display: the second display counts 1024x768 plus the scaled
    // 800x600 and 640x480, three in all.
    setenv("ZYN_D3D9_DISPLAYS", "800x600@60,640x480@60;1024x768@60:565,junk", 1);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    // Unset before the first assertion, since a failing ASSERT leaves the test at once and would
    // pass the variable on to later tests.
    unsetenv("ZYN_D3D9_DISPLAYS");
    ASSERT_TRUE(d3d);
    ASSERT_EQ(d3d->GetAdapterCount(), 2u);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 2u);
    EXPECT_EQ(d3d->GetAdapterModeCount(1, D3DFMT_R5G6B5), 3u) << "scaled modes take the desktop's format";
    EXPECT_EQ(d3d->GetAdapterModeCount(1, D3DFMT_X8R8G8B8), 0u) << "no 1024-wide X8R8G8B8 mode";
}

// d3d is not assigned here, so TearDown finds nothing to release.
TEST_F(Adapter, WrongSdkVersionGivesNull) { EXPECT_EQ(Direct3DCreate9(32), nullptr); }

TEST_F(Adapter, FormatChecksMatchWhatTheLayerDoes)
{
    Create({{{1024, 768, 60, D3DFMT_X8R8G8B8}}});
    ASSERT_TRUE(d3d);
    // Each row is one question to CheckDeviceFormat. Usage changes the answer: L8 can be sampled
    // but not rendered to. So does the resource type: A8R8G8B8 is fine as a plain texture and
    // refused as a cube or volume.
    struct Case {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT expect;
    } cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R8G8B8, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_P8, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_L8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8L8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_L8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D15S1, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_VOLUMETEXTURE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format), c.expect)
            << c.format;
    // A full-screen back buffer may add alpha to the display format, but A8R8G8B8 as the display
    // format itself is refused further down, even for a window.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, FALSE), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3DERR_NOTAVAILABLE)
        << "the display has no 16-bit modes";
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, TRUE), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16), D3D_OK);
    // The formats are acceptable here; the device type is what fails, hence INVALIDCALL and not
    // NOTAVAILABLE.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_SW, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3DERR_INVALIDCALL);
    DWORD q = 0;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE, &q),
              D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_3_SAMPLES, &q),
              D3DERR_NOTAVAILABLE);
}

TEST_F(Adapter, CapsTellTheTruth)
{
    Create({{{1024, 768, 60, D3DFMT_X8R8G8B8}}});
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    // Matrices and streams are checked as lower bounds, so the layer may offer more; the two
    // texture-stage counts must match exactly.
    EXPECT_GE(caps.MaxVertexBlendMatrices, 4u);
    EXPECT_GE(caps.MaxStreams, 2u);
    EXPECT_EQ(caps.MaxTextureBlendStages, 8u);
    EXPECT_EQ(caps.MaxSimultaneousTextures, 8u);
    EXPECT_EQ(caps.VertexShaderVersion, zyn::d3d9::kVertexShaderVersion);
    EXPECT_EQ(caps.PixelShaderVersion, zyn::d3d9::kPixelShaderVersion);
    EXPECT_FALSE(caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) << "cube maps are refused";
    EXPECT_FALSE(caps.ShadeCaps & 0x80) << "no Phong claim";
    // Tests run on a software rasterizer: no hardware-rasterization claim.
    D3DADAPTER_IDENTIFIER9 id;
    d3d->GetAdapterIdentifier(0, 0, &id);
    // The rasterization check depends on the renderer's name in the description; with another
    // renderer this test says nothing about that bit.
    if (std::string(id.Description).find("llvmpipe") != std::string::npos) {
        EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION);
    }
}

}  // namespace

namespace {

TEST_F(Adapter, FullScreenDevicesNeedAModeOfTheDisplay)
{
    Create({{{1024, 768, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_X8R8G8B8}}});
    ASSERT_TRUE(d3d);
    SDL_Window* w = SDL_CreateWindow("fs", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_TRUE(w);
    HWND hwnd = WinWrapSDLWindow(w);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 1280;  // larger than the desktop: not even scaled
    pp.BackBufferHeight = 1024;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = hwnd;
    pp.Windowed = FALSE;
    IDirect3DDevice9* dev = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev, nullptr);
    // 640x480 is a listed mode, so from here on the size is valid and the next refusal can only
    // come from the missing flag.
    pp.BackBufferWidth = 640;
    pp.BackBufferHeight = 480;
    // Without a vertex-processing flag the call is malformed.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, 0, &pp, &dev), D3DERR_INVALIDCALL);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    EXPECT_TRUE(dev->GetSoftwareVertexProcessing());
    EXPECT_EQ(dev->SetSoftwareVertexProcessing(FALSE), D3DERR_INVALIDCALL) << "only mixed devices switch";
    D3DDISPLAYMODE m;
    ASSERT_EQ(dev->GetDisplayMode(0, &m), D3D_OK);
    // A full-screen device reports its own mode, 640 wide, and not the 1024-wide desktop mode.
    EXPECT_EQ(m.Width, 640u);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK) << "a window not shown yet is no loss";
    // The device goes first because it presents to this window; then the handle is unwrapped and
    // the SDL window destroyed.
    dev->Release();
    WinUnwrapWindow(hwnd);
    SDL_DestroyWindow(w);
}

}  // namespace
