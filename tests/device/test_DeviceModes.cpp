// The device over the real Direct3D 9 module, loaded by name, with virtual displays: catalogues,
// filters and the multisampling survey.
#include <gtest/gtest.h>

#include <vector>

#include "tests/device/DeviceFixtures.h"

namespace {

class DeviceModes : public VirtualDisplayTest {};

TEST_F(DeviceModes, CataloguesAndFiltersOnVirtualDisplays)
{
    // The first display has modes in two formats, including 1024-wide ones; the second has no mode
    // of that width, which the last filter depends on.
    Displays({kWide, kNarrow});
    ASSERT_EQ(device.Run(false, false), S_OK);
    ASSERT_EQ(device.GetAdapterCount(), 2u);
    ASSERT_EQ(Modes().size(), 5u);                    // and the scaled 640 x 480
    EXPECT_EQ(Modes().back().Format, D3DFMT_R5G6B5);  // format order: X8R8G8B8 before R5G6B5

    ZYN3DModeFilter f;
    f.flags = ZYN3DModeFilter::kIgnoreRefreshRate | ZYN3DModeFilter::kWidth;
    f.minWidth = f.maxWidth = 1024;
    ASSERT_EQ(device.FilterModes(&f, false), S_OK);
    std::vector<D3DDISPLAYMODE> got = Modes();
    ASSERT_EQ(got.size(), 2u);
    // Modes that differ in refresh rate alone are merged, and the merged entry carries rate 0.
    EXPECT_EQ(got[0].RefreshRate, 0u);
    EXPECT_EQ(got[0].Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(got[1].Format, D3DFMT_R5G6B5);

    // Filtering by refresh rate contradicts ignoring it, so the filter is refused and the full
    // catalogue of five shows again.
    f.flags |= ZYN3DModeFilter::kRefreshRate;
    EXPECT_EQ(device.FilterModes(&f, false), E_INVALIDARG);
    EXPECT_EQ(Modes().size(), 5u);

    ASSERT_EQ(device.SelectAdapter(1), S_OK);
    f.flags = ZYN3DModeFilter::kWidth;
    EXPECT_EQ(device.FilterModes(&f, false), D3DERR_NOTFOUND);
    EXPECT_EQ(Modes().size(), 2u);
}

TEST_F(DeviceModes, MultiSampleSurveyStartsWithNone)
{
    Displays({kWide});
    ASSERT_EQ(device.Run(false, false), S_OK);
    device.SetFullScreen(false);
    UINT count = 0;
    // Null arrays are refused, but count is still filled in, so this first call serves to size the
    // vectors.
    EXPECT_EQ(device.GetMultiSampleTypes(nullptr, nullptr, &count, false), D3DERR_INVALIDCALL);
    ASSERT_GE(count, 1u);
    // The enumeration runs from 0 (none) to 16 samples, which makes 17 values.
    ASSERT_LE(count, 17u);
    std::vector<D3DMULTISAMPLE_TYPE> types(count);
    std::vector<DWORD> levels(count);
    ASSERT_EQ(device.GetMultiSampleTypes(types.data(), levels.data(), &count, false), S_OK);
    EXPECT_EQ(types[0], D3DMULTISAMPLE_NONE);
    for (UINT i = 1; i < count; ++i)
        EXPECT_GT(types[i], types[i - 1]);
    // Qualities run from 0 to levels - 1, so the level count itself is the first value out of
    // range.
    EXPECT_EQ(device.SetMultiSample(types[0], levels[0]), D3DERR_INVALIDCALL);
}

}  // namespace
