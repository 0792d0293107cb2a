// The blitter after device objects and a device re-creation that fail. A program of its own, so
// that no earlier test has made the device's one blitter before this one asks for it.
#include "device/ZYN3DBlitter.h"
#include "tests/device/GfxFixture.h"

namespace {

using BlitterRecovery = GfxTest;

TEST_F(BlitterRecovery, ComesUpAfterTheRestoreThatFollowsAFailure)
{
    // State blocks refused at start-up: no blitter, and asking again before the device has
    // changed makes no new attempt (the application asks every frame while it holds none).
    Dev()->failStateBlocks = true;
    EXPECT_EQ(device->GetBlitter(), nullptr);
    const int attempts = Dev()->beginStateBlockCalls;
    EXPECT_GT(attempts, 0);
    EXPECT_EQ(device->GetBlitter(), nullptr);
    EXPECT_EQ(Dev()->beginStateBlockCalls, attempts);

    // A re-creation that fails leaves no device, hence no blitter.
    ASSERT_EQ(device->SetVertexProcessing(D3DCREATE_HARDWARE_VERTEXPROCESSING), S_OK);
    d3d->createResult = D3DERR_NOTAVAILABLE;
    EXPECT_EQ(device->ApplySettings(hwnd, false, true, false), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device->GetD3DDevice(), nullptr);
    EXPECT_EQ(device->GetBlitter(), nullptr);

    // The re-creation that succeeds brings the blitter up, and it draws.
    d3d->createResult = S_OK;
    ASSERT_EQ(device->ApplySettings(hwnd, false, true, false), S_OK);
    ZYN3DBlitter* b = device->GetBlitter();
    ASSERT_NE(b, nullptr);
    // A red 4 x 4 sprite at the top left over blue.
    auto drawsRedCorner = [&] {
        const float rect[4] = {0, 0, 4, 4};
        const float pos[3] = {0, 0, 0};
        std::vector<DWORD> p = Frame(0x000000FF, [&] {
            ASSERT_EQ(b->Begin(nullptr, false), S_OK);
            b->SetPlacement(0, ZYN3DBlitter::kOriginTopLeft, false);
            ASSERT_EQ(b->AddSprite(nullptr, rect, pos, 0, nullptr, 0xFFFF0000), S_OK);
            ASSERT_EQ(b->End(), S_OK);
        });
        return p.size() == kSize * kSize && p[1 * kSize + 1] == 0x00FF0000u && p[10 * kSize + 10] == 0x000000FFu;
    };
    EXPECT_TRUE(drawsRedCorner());

    // A blitter once made stays across a later failed restore and the one that follows.
    ASSERT_EQ(device->SetVertexProcessing(D3DCREATE_SOFTWARE_VERTEXPROCESSING), S_OK);
    d3d->createResult = D3DERR_NOTAVAILABLE;
    EXPECT_EQ(device->ApplySettings(hwnd, false, true, false), D3DERR_NOTAVAILABLE);
    d3d->createResult = S_OK;
    ASSERT_EQ(device->ApplySettings(hwnd, false, true, false), S_OK);
    EXPECT_EQ(device->GetBlitter(), b);
    EXPECT_TRUE(drawsRedCorner());
}

}  // namespace
