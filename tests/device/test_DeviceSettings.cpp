// Adapter settings and mode catalogues, against a scripted Direct3D.
#include <gtest/gtest.h>

#include "tests/device/DeviceFixtures.h"

namespace {

class DeviceSettings : public ScriptedDeviceTest {};

TEST_F(DeviceSettings, FilterMergesRefreshRatesAndRefusesBadFilters)
{
    // The device takes over the fake's only reference, so the test does not release it and may use
    // the pointer only while the device is running.
    auto* d3d = new FakeDirect3D();
    d3d->adapters[0].modes = {Mode(1024, 768, 60, D3DFMT_X8R8G8B8), Mode(1024, 768, 85, D3DFMT_X8R8G8B8),
                              Mode(1024, 768, 60, D3DFMT_A8R8G8B8), Mode(800, 600, 60, D3DFMT_R5G6B5)};
    Run(d3d);

    ZYN3DModeFilter merge;
    merge.flags = ZYN3DModeFilter::kIgnoreRefreshRate;
    ASSERT_EQ(device.FilterModes(&merge, false), S_OK);
    std::vector<D3DDISPLAYMODE> got = Modes();
    // The 60 and 85 Hz entries of 1024 x 768 X8R8G8B8 become one, so four modes give three.
    ASSERT_EQ(got.size(), 3u);
    // Entries are ordered by the format's numeric value: A8R8G8B8 is 21, X8R8G8B8 is 22 and R5G6B5
    // is 23.
    EXPECT_EQ(got[0].Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(got[1].Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(got[1].Width, 1024u);
    EXPECT_EQ(got[2].Format, D3DFMT_R5G6B5);
    for (const D3DDISPLAYMODE& m : got)
        EXPECT_EQ(m.RefreshRate, 0u);

    ZYN3DModeFilter bpp;
    bpp.flags = ZYN3DModeFilter::kBitsPerPixel;
    // An equal minimum and maximum asks for one exact value; R5G6B5 is the one 16-bit format in
    // the catalogue.
    bpp.minBitsPerPixel = bpp.maxBitsPerPixel = 16;
    ASSERT_EQ(device.FilterModes(&bpp, false), S_OK);
    ASSERT_EQ(Modes().size(), 1u);
    EXPECT_EQ(Modes()[0].Width, 800u);

    // Refused or empty filters leave the filtered catalogue empty: the full one comes back.
    ZYN3DModeFilter both;
    both.flags = ZYN3DModeFilter::kRefreshRate | ZYN3DModeFilter::kIgnoreRefreshRate;
    // Gives the refresh range a usable upper end, so the refusal comes from combining the two
    // flags and not from the range.
    both.maxRefreshRate = 100;
    EXPECT_EQ(device.FilterModes(&both, false), E_INVALIDARG);
    EXPECT_EQ(Modes().size(), 4u);

    ZYN3DModeFilter inverted;
    inverted.flags = ZYN3DModeFilter::kHeight;
    // The minimum lies above the maximum. That makes the filter itself invalid, unlike the 1600
    // filter below, which is well formed and simply matches nothing.
    inverted.minHeight = 700;
    inverted.maxHeight = 600;
    EXPECT_EQ(device.FilterModes(&inverted, false), E_INVALIDARG);
    EXPECT_EQ(Modes().size(), 4u);

    ZYN3DModeFilter none;
    none.flags = ZYN3DModeFilter::kWidth;
    none.minWidth = none.maxWidth = 1600;
    // The return code tells the two failures apart: D3DERR_NOTFOUND for no match, E_INVALIDARG for
    // a bad filter. In both cases Modes() falls back to the four unfiltered entries.
    EXPECT_EQ(device.FilterModes(&none, false), D3DERR_NOTFOUND);
    EXPECT_EQ(Modes().size(), 4u);
}

TEST_F(DeviceSettings, HardwareAccelerationChangeEmptiesTheFilteredCatalogue)
{
    auto* d3d = new FakeDirect3D();
    d3d->adapters[0].modes = {Mode(1024, 768, 60, D3DFMT_X8R8G8B8), Mode(800, 600, 60, D3DFMT_X8R8G8B8)};
    Run(d3d);
    ZYN3DModeFilter f;
    f.flags = ZYN3DModeFilter::kWidth;
    f.minWidth = f.maxWidth = 800;
    ASSERT_EQ(device.FilterModes(&f, false), S_OK);
    device.SetHardwareAcceleration(false);  // unchanged: kept
    // Setting the value it already has keeps the filter's single result. The change to true below
    // drops it, so a caller has to filter again after switching the device type.
    EXPECT_EQ(Modes().size(), 1u);
    device.SetHardwareAcceleration(true);
    EXPECT_EQ(Modes().size(), 2u);
}

TEST_F(DeviceSettings, AutomaticDepthStencilSearchOrder)
{
    // The rows pin down the priority: formats with stencil come before those without, and the
    // lockable and floating-point ones come last. With D16 and D15S1 supported, the 15-bit format
    // wins because it has stencil.
    struct Case {
        std::set<DWORD> supported;
        D3DFORMAT expected;
    } cases[] = {
        {{D3DFMT_D16, D3DFMT_D24X4S4}, D3DFMT_D24X4S4},
        {{D3DFMT_D16, D3DFMT_D15S1}, D3DFMT_D15S1},
        {{D3DFMT_D24X8, D3DFMT_D32}, D3DFMT_D32},
        {{D3DFMT_D16, D3DFMT_D24X8}, D3DFMT_D24X8},
        {{D3DFMT_D16_LOCKABLE, D3DFMT_D16}, D3DFMT_D16},
        {{D3DFMT_D24FS8, D3DFMT_D32F_LOCKABLE}, D3DFMT_D32F_LOCKABLE},
        {{D3DFMT_D24FS8}, D3DFMT_D24FS8},
    };
    auto* d3d = new FakeDirect3D();
    Run(d3d);
    for (const Case& c : cases) {
        // The fake's support changes while the device is running, so the search has to ask
        // Direct3D again on each call.
        d3d->adapters[0].depthFormats = c.supported;
        EXPECT_EQ(device.SetDepthStencil(true, D3DFMT_UNKNOWN), S_OK);
        D3DFORMAT got = D3DFMT_UNKNOWN;
        device.GetDepthStencilFormat(&got, false);
        EXPECT_EQ(got, c.expected);
    }

    // Nothing fits: refused, the former choice stays, and all nine were asked in order.
    d3d->adapters[0].depthFormats = {};
    // Drops the queries of the cases above, so the list compared below holds those of the failing
    // search alone.
    d3d->calls.clear();
    EXPECT_EQ(device.SetDepthStencil(true, D3DFMT_UNKNOWN), D3DERR_NOTAVAILABLE);
    D3DFORMAT got = D3DFMT_UNKNOWN;
    device.GetDepthStencilFormat(&got, false);
    // The result of the last table row, which the refused call did not overwrite.
    EXPECT_EQ(got, D3DFMT_D24FS8);
    // The numbers are D3DFORMAT values, in the same priority as the table above.
    const std::vector<std::string> order = {"format:75", "format:79", "format:73", "format:71", "format:77",
                                            "format:80", "format:70", "format:82", "format:83"};
    EXPECT_EQ(d3d->calls, order);

    EXPECT_EQ(device.SetDepthStencil(true, D3DFMT_D16), D3DERR_NOTAVAILABLE);
    // With the depth buffer switched off the format argument is not checked, and D3DFMT_UNKNOWN is
    // stored in its place.
    EXPECT_EQ(device.SetDepthStencil(false, D3DFMT_D16), S_OK);
    device.GetDepthStencilFormat(&got, false);
    EXPECT_EQ(got, D3DFMT_UNKNOWN);
}

TEST_F(DeviceSettings, FindDepthStencilFormatCandidates)
{
    auto* d3d = new FakeDirect3D();
    Run(d3d);
    d3d->adapters[0].depthFormats = {D3DFMT_D16, D3DFMT_D16_LOCKABLE, D3DFMT_D15S1};
    // The first flag asks for stencil and the second for a lockable format. With neither set,
    // D15S1 is found before D16 and its lockable form.
    EXPECT_EQ(FindDepthStencilFormat(d3d, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, false, false, 0), D3DFMT_D15S1);
    EXPECT_EQ(FindDepthStencilFormat(d3d, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, true, false, 0), D3DFMT_D15S1);
    EXPECT_EQ(FindDepthStencilFormat(d3d, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, false, true, 0), D3DFMT_D16_LOCKABLE);
    // None of the three supported formats is both lockable and equipped with stencil, so the
    // search reports D3DFMT_UNKNOWN.
    EXPECT_EQ(FindDepthStencilFormat(d3d, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, true, true, 0), D3DFMT_UNKNOWN);
    EXPECT_EQ(FindDepthStencilFormat(nullptr, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false, false, 0), D3DFMT_UNKNOWN);
    d3d->adapters[0].depthFormats = {D3DFMT_D16};
    // D16 is supported but has no stencil bits, so it does not satisfy the request.
    EXPECT_EQ(FindDepthStencilFormat(d3d, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true, false, 0), D3DFMT_UNKNOWN);
}

TEST_F(DeviceSettings, MultiSampleSurveyAndQuality)
{
    auto* d3d = new FakeDirect3D();
    Run(d3d);
    UINT count = 0;
    EXPECT_EQ(device.GetMultiSampleTypes(nullptr, nullptr, &count, false), D3DERR_INVALIDCALL);
    EXPECT_EQ(count, 17u);
    D3DMULTISAMPLE_TYPE types[17];
    DWORD levels[17];
    ASSERT_EQ(device.GetMultiSampleTypes(types, levels, &count, false), S_OK);
    EXPECT_EQ(types[0], D3DMULTISAMPLE_NONE);
    EXPECT_EQ(types[16], D3DMULTISAMPLE_16_SAMPLES);

    // Bits 0, 2 and 4 allow none, 2 and 4 samples: three types.
    d3d->adapters[0].multiSampleMask = (1u << 0) | (1u << 2) | (1u << 4);
    // Room for two is too little for three. The call is refused and count is raised to the number
    // needed, so the same variable can be passed again.
    count = 2;
    EXPECT_EQ(device.GetMultiSampleTypes(types, levels, &count, false), D3DERR_INVALIDCALL);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(device.GetMultiSampleTypes(types, levels, &count, false), S_OK);
    EXPECT_EQ(types[1], D3DMULTISAMPLE_2_SAMPLES);
    EXPECT_EQ(levels[1], 2u);

    EXPECT_EQ(device.SetMultiSample(D3DMULTISAMPLE_2_SAMPLES, 2), D3DERR_INVALIDCALL);  // quality == levels
    // A type the adapter lacks gives D3DERR_NOTAVAILABLE, while a bad quality for a supported type
    // gives D3DERR_INVALIDCALL.
    EXPECT_EQ(device.SetMultiSample(D3DMULTISAMPLE_3_SAMPLES, 0), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device.SetMultiSample(D3DMULTISAMPLE_4_SAMPLES, 1), S_OK);
    D3DMULTISAMPLE_TYPE type = D3DMULTISAMPLE_NONE;
    DWORD quality = 0;
    device.GetMultiSampleType(&type, false);
    device.GetMultiSampleQuality(&quality, false);
    EXPECT_EQ(type, D3DMULTISAMPLE_4_SAMPLES);
    EXPECT_EQ(quality, 1u);
}

TEST_F(DeviceSettings, SettersRefuseAndKeepTheStoredValue)
{
    // Eleven adapters make ordinal 10 the last valid one, the first ordinal with two digits.
    auto* d3d = new FakeDirect3D(11);
    Run(d3d);
    EXPECT_EQ(device.SetWindowedSize(1280, 1024), S_OK);
    // 1280 x 1024 is accepted, and one more pixel in either direction is not. A refused call
    // changes neither value, even when the other one would fit.
    EXPECT_EQ(device.SetWindowedSize(1281, 600), D3DERR_INVALIDCALL);
    EXPECT_EQ(device.SetWindowedSize(600, 1025), D3DERR_INVALIDCALL);
    UINT w = 0, h = 0;
    ASSERT_EQ(device.GetWindowedSize(&w, &h, false), S_OK);
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 1024u);
    EXPECT_EQ(device.GetWindowedSize(nullptr, nullptr, false), E_POINTER);

    EXPECT_EQ(device.SetVertexProcessing(0x10), D3DERR_INVALIDCALL);
    // Mixed processing needs hardware transform and lighting, which this adapter no longer
    // reports; the software default therefore stays.
    d3d->adapters[0].devCaps = 0;
    EXPECT_EQ(device.SetVertexProcessing(D3DCREATE_MIXED_VERTEXPROCESSING), D3DERR_NOTAVAILABLE);
    DWORD vp = 0;
    device.GetVertexProcessing(&vp, false);
    EXPECT_EQ(vp, static_cast<DWORD>(D3DCREATE_SOFTWARE_VERTEXPROCESSING));

    EXPECT_EQ(device.SelectAdapter(11), D3DERR_INVALIDCALL);
    EXPECT_EQ(device.SelectAdapter(10), S_OK);
    // In ASCII ':' follows '9' and equals '0' + 10, so ordinal 10 still takes up one character in
    // the name.
    EXPECT_STREQ(device.GetModes(false)->GetName(), "Adapter:_Modes");
    // Active settings need a device.
    EXPECT_EQ(device.IsFullScreen(true), D3DERR_INVALIDCALL);
    EXPECT_EQ(device.IsFullScreen(false), S_OK);
    // Here D3DERR_NOTAVAILABLE is the answer "no": the selected type is the reference device.
    EXPECT_EQ(device.IsHardwareAccelerated(false), D3DERR_NOTAVAILABLE);
}

// Uses no fixture because the engine's start and end are part of what is tested.
TEST(DeviceRun, NeedsTheEngineAndRunsOnce)
{
    ZYN3DDevice device;
    EXPECT_EQ(device.SetFullScreen(true), D3DERR_INVALIDCALL);  // before Run
    EXPECT_EQ(device.GetAdapterCount(), 0u);
    EXPECT_EQ(device.Run(false, false), E_UNEXPECTED);
    auto* d3d = new FakeDirect3D();
    EXPECT_EQ(device.RunWith(d3d, false, false), E_UNEXPECTED);  // the device released it

    ASSERT_EQ(ZYNEngineInit(false), S_OK);
    // A Direct3D without adapters is refused, but the device object is not used up: the next
    // RunWith succeeds.
    auto* empty = new FakeDirect3D(0);
    EXPECT_EQ(device.RunWith(empty, false, false), E_FAIL);  // no adapter
    auto* one = new FakeDirect3D();
    ASSERT_EQ(device.RunWith(one, true, true), S_OK);
    // The two true arguments become the multithreading and FPU-preserve creation flags.
    EXPECT_EQ(device.GetCreationFlags(), static_cast<DWORD>(D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE));
    EXPECT_EQ(device.RunWith(new FakeDirect3D(), false, false), E_FAIL);  // already run
    // Ends the run, after which the adapter count is back to 0, as before the first one.
    EXPECT_EQ(device.Shutdown(), S_OK);
    EXPECT_EQ(device.GetAdapterCount(), 0u);
    ZYNEngineShutdown();
}

}  // namespace
