// Device test fixtures shared by the device and start-up tests: a device run over a scripted
// Direct3D (FakeDirect3D), and one over the real module with virtual displays (link zyn_d3d9).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/ZYNGlobals.h"
#include "device/ZYN3DDevice.h"
#include "platform/d3d9/D3D9TestHooks.h"
#include "tests/device/FakeDirect3D.h"

inline D3DDISPLAYMODE Mode(UINT w, UINT h, UINT hz, D3DFORMAT f) { return D3DDISPLAYMODE{w, h, hz, f}; }

// The device's mode catalogue as a vector (selected settings unless active).
inline std::vector<D3DDISPLAYMODE> DeviceModeList(ZYN3DDevice& device, bool active = false)
{
    std::vector<D3DDISPLAYMODE> out;
    ZYNListOf<D3DDISPLAYMODE>* list = device.GetModes(active);
    for (D3DDISPLAYMODE* m = list ? list->First() : nullptr; m; m = list->Next(m))
        out.push_back(*m);
    return out;
}

class ScriptedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ZYNEngineInit(false), S_OK); }
    void TearDown() override
    {
        device.Shutdown();
        if (fake)
            fake->Release();
        ZYNEngineShutdown();
    }
    // Runs the device over a fake that the test keeps a reference to.
    void Run(FakeDirect3D* d3d)
    {
        fake = d3d;
        fake->AddRef();
        ASSERT_EQ(device.RunWith(fake, false, false), S_OK);
    }
    std::vector<D3DDISPLAYMODE> Modes(bool active = false) { return DeviceModeList(device, active); }

    ZYN3DDevice device;
    FakeDirect3D* fake = nullptr;
};

class VirtualDisplayTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ZYNEngineInit(false), S_OK); }
    void TearDown() override
    {
        device.Shutdown();
        ZynD3D9SetVirtualDisplays(nullptr, 0);
        ZYNEngineShutdown();
    }
    void Displays(const std::vector<std::vector<D3DDISPLAYMODE>>& displays)
    {
        views.clear();
        for (const auto& modes : displays)
            views.push_back({"virtual", modes.data(), static_cast<UINT>(modes.size()), 0});
        ZynD3D9SetVirtualDisplays(views.data(), static_cast<UINT>(views.size()));
    }
    std::vector<D3DDISPLAYMODE> Modes() { return DeviceModeList(device); }

    ZYN3DDevice device;
    std::vector<ZynD3D9VirtualDisplay> views;
};

// A display with 1024-wide modes (two refresh rates, two formats) and one without.
inline const std::vector<D3DDISPLAYMODE> kWide = {{1024, 768, 60, D3DFMT_X8R8G8B8},
                                                  {1024, 768, 85, D3DFMT_X8R8G8B8},
                                                  {800, 600, 60, D3DFMT_X8R8G8B8},
                                                  {1024, 768, 60, D3DFMT_R5G6B5}};
// Too small for a 1024-wide mode even scaled.
inline const std::vector<D3DDISPLAYMODE> kNarrow = {{800, 600, 75, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_X8R8G8B8}};
// A virtual X server's one mode: 1024 x 768 only as a scaled mode.
inline const std::vector<D3DDISPLAYMODE> kSingle = {{1280, 1024, 60, D3DFMT_X8R8G8B8}};
