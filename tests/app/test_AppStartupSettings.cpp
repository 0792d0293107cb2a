// The start-up choice of adapter and mode: against a scripted Direct3D (the first 1024-wide mode,
// refusals, missing caps) and over the real module with virtual displays (only the first adapter
// counts).
#include <gtest/gtest.h>

#include <vector>

#include "app/AppStartupSettings.h"
#include "platform/d3d9/d3d9caps.h"
#include "tests/device/DeviceFixtures.h"

namespace {

// Checks which full-screen mode AppSelectStartupSettings picks and when it answers
// D3DERR_NOTFOUND. The scripted tests fill a FakeDirect3D with modes and caps, hand it to Run,
// make the selection and read the outcome back with GetSettings. The virtual-display tests set up
// the displays, start the device and make the same call. In both cases the adapters must be
// described before the device runs, and the device is shut down before it is started with others.
class StartupOverScriptedDirect3D : public ScriptedDeviceTest {};

TEST_F(StartupOverScriptedDirect3D, TakesTheFirstModeExactly1024Wide)
{
    auto* d3d = new FakeDirect3D();
    // Catalogue order is by format (A8R8G8B8 before X8R8G8B8), so the A8R8G8B8 mode comes first.
    d3d->adapters[0].modes = {Mode(800, 600, 60, D3DFMT_X8R8G8B8), Mode(1024, 768, 60, D3DFMT_X8R8G8B8),
                              Mode(1024, 576, 75, D3DFMT_A8R8G8B8), Mode(1280, 1024, 60, D3DFMT_X8R8G8B8)};
    Run(d3d);
    ASSERT_EQ(AppSelectStartupSettings(&device, 640, 480), S_OK);

    ZYN3DAdapterSettings s;
    ASSERT_TRUE(device.GetSettings(&s, false));
    EXPECT_TRUE(s.fullScreen);
    EXPECT_TRUE(s.hardwareAcceleration);
    EXPECT_EQ(s.displayMode.Width, 1024u);
    // A height of 576 shows that only the width decides: neither 768 lines nor a 4:3 shape is
    // asked for.
    EXPECT_EQ(s.displayMode.Height, 576u);
    EXPECT_EQ(s.displayMode.RefreshRate, 75u);
    EXPECT_EQ(s.backBufferFormat, D3DFMT_A8R8G8B8);
    // The two numbers passed to the selection end up as the windowed size, even though full screen
    // is chosen.
    EXPECT_EQ(s.windowedWidth, 640u);
    EXPECT_EQ(s.windowedHeight, 480u);
    EXPECT_EQ(s.vertexProcessing, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING));
    EXPECT_EQ(s.depthStencilFormat, D3DFMT_D24S8);
}

TEST_F(StartupOverScriptedDirect3D, RefusesUnsuitableAdapters)
{
    // Each row spoils one condition and leaves the others fulfilled. In the first, 1280 does not
    // stand in for 1024; in the last, pixel shaders 2.0 do not make up for missing vertex shaders.
    struct Case {
        const char* what;
        std::vector<D3DDISPLAYMODE> modes;
        DWORD vs, ps;
    } cases[] = {
        {"no 1024-wide mode",
         {Mode(800, 600, 60, D3DFMT_X8R8G8B8), Mode(1280, 1024, 60, D3DFMT_X8R8G8B8)},
         D3DVS_VERSION(1, 1),
         D3DPS_VERSION(1, 1)},
        {"1024 only in a format not catalogued",
         {Mode(1024, 768, 60, D3DFMT_R8G8B8)},
         D3DVS_VERSION(1, 1),
         D3DPS_VERSION(1, 1)},
        {"pixel shaders 1.0", {Mode(1024, 768, 60, D3DFMT_X8R8G8B8)}, D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 0)},
        {"no vertex shaders", {Mode(1024, 768, 60, D3DFMT_X8R8G8B8)}, 0, D3DPS_VERSION(2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row needs its own fake, so the device is shut down first and the test's reference
        // to the previous fake is dropped before the next one is run.
        device.Shutdown();
        if (fake)
            fake->Release();
        auto* d3d = new FakeDirect3D();
        d3d->adapters[0].modes = c.modes;
        d3d->adapters[0].vertexShaderVersion = c.vs;
        d3d->adapters[0].pixelShaderVersion = c.ps;
        Run(d3d);
        EXPECT_EQ(AppSelectStartupSettings(&device, 640, 480), D3DERR_NOTFOUND);
    }
}

TEST_F(StartupOverScriptedDirect3D, FallsBackWhereCapsAreMissing)
{
    auto* d3d = new FakeDirect3D();
    d3d->adapters[0].modes = {Mode(1024, 768, 60, D3DFMT_X8R8G8B8)};
    d3d->adapters[0].devCaps = 0;  // neither hardware rasterisation nor transform and lighting
    Run(d3d);
    ASSERT_EQ(AppSelectStartupSettings(&device, 640, 480), S_OK);
    ZYN3DAdapterSettings s;
    ASSERT_TRUE(device.GetSettings(&s, false));
    // Missing hardware support is no reason to refuse: the selection still succeeds, but with
    // software vertex processing.
    EXPECT_FALSE(s.hardwareAcceleration);
    EXPECT_EQ(s.vertexProcessing, static_cast<DWORD>(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
}

class StartupOverVirtualDisplays : public VirtualDisplayTest {
protected:
    // Asks the first adapter's hardware device, and counts a failed query as no support. The
    // device must be running, because the query goes through its Direct3D object.
    bool HasShaders11()
    {
        D3DCAPS9 caps = {};
        return SUCCEEDED(device.GetDirect3D()->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps)) &&
               caps.VertexShaderVersion >= D3DVS_VERSION(1, 1) && caps.PixelShaderVersion >= D3DPS_VERSION(1, 1);
    }
};

TEST_F(StartupOverVirtualDisplays, NeedsA1024WideModeOnTheFirstAdapter)
{
    // The second display has the wanted mode, but the narrow one comes first, so the selection
    // must fail.
    Displays({kNarrow, kWide});
    ASSERT_EQ(device.Run(false, false), S_OK);
    EXPECT_EQ(AppSelectStartupSettings(&device, 640, 480), D3DERR_NOTFOUND);
    device.Shutdown();

    for (const auto& display : {kWide, kSingle}) {
        Displays({display});
        ASSERT_EQ(device.Run(false, false), S_OK);
        const HRESULT hr = AppSelectStartupSettings(&device, 640, 480);
        // What the machine's real module supports decides the expected result. Without shaders 1.1
        // refusal is correct, and the mode checks below would not apply.
        if (!HasShaders11()) {
            EXPECT_EQ(hr, D3DERR_NOTFOUND);
            return;
        }
        ASSERT_EQ(hr, S_OK);
        D3DDISPLAYMODE mode = {};
        device.GetDisplayMode(&mode, false);
        EXPECT_EQ(mode.Width, 1024u);
        EXPECT_EQ(mode.Height, 768u);
        EXPECT_EQ(mode.RefreshRate, 60u);
        device.Shutdown();
    }
}

}  // namespace
