// PIC images: every packet encoding and channel combination decodes to the pixels written, and
// damaged data (truncation anywhere, runs past the row, absurd sizes) is refused with 148.
#include "PICTestUtil.h"
#include "platform/xsi/PICFileDriver.h"

#include <gtest/gtest.h>

namespace {

// Fills w*h RGBA pixels, top row first, the layout PICEncode takes. The channels change at
// different rates, so the way packets group them decides which run forms occur.
std::vector<uint8_t> Pattern(unsigned w, unsigned h)
{
    std::vector<uint8_t> p(size_t(w) * h * 4);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            uint8_t* q = &p[(size_t(y) * w + x) * 4];
            // Runs of equal pixels and single ones, so every run form occurs.
            q[0] = uint8_t(x < w / 2 ? 200 : x * 7);
            q[1] = uint8_t(y * 30);
            // Blue steps every 3 pixels, which holds runs in an RGB packet to 3 at most. In the
            // right half red changes at each pixel, so those become literals: at width 300, 150
            // pixels split into 128 and 22.
            q[2] = uint8_t((x / 3) * 40);
            // Alpha is 0 for two pixels and then constant along the row. At width 300 that leaves
            // a run of 298: mixed RLE needs its 16-bit repeat for it, and pure RLE splits it into
            // 255 and 43.
            q[3] = uint8_t(x < 2 ? 0 : 128 + y);
        }
    return p;
}

TEST(PICFileDriver, EveryEncodingDecodesToThePixelsWritten)
{
    struct Case {
        const char* what;
        std::vector<PICPacketSpec> packets;
        SI_Int type;
    };
    const Case cases[] = {
        {"uncompressed RGB", {{0, 0xE0}}, SI_PIXMAP_RGB},
        {"pure RLE RGB", {{1, 0xE0}}, SI_PIXMAP_RGB},
        {"mixed RLE RGB", {{2, 0xE0}}, SI_PIXMAP_RGB},
        {"mixed RLE RGB and mixed RLE alpha", {{2, 0xE0}, {2, 0x10}}, SI_PIXMAP_RGBA},
        {"uncompressed RGBA in one packet", {{0, 0xF0}}, SI_PIXMAP_RGBA},
        {"pure RLE red, green, blue, alpha apart", {{1, 0x80}, {1, 0x40}, {1, 0x20}, {1, 0x10}}, SI_PIXMAP_RGBA},
    };
    // 300 wide: mixed RLE needs its long (16-bit) repeat for the left half's run of 150.
    const unsigned w = 300, h = 3;
    std::vector<uint8_t> px = Pattern(w, h);
    for (const auto& c : cases) {
        std::string file = PICEncode(w, h, px, c.packets);
        CSIBCPixMap map;
        ASSERT_EQ(CSIILPICFileDriver::LoadFromMemory(file.data(), file.size(), map), SI_PIC_SUCCESS) << c.what;
        EXPECT_EQ(map.GetWidth(), int(w)) << c.what;
        EXPECT_EQ(map.GetHeight(), int(h)) << c.what;
        EXPECT_EQ(map.GetType(), c.type) << c.what;
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                CSIBCPixel p = map.GetPixel(x, y);
                const uint8_t* q = &px[(size_t(y) * w + x) * 4];
                ASSERT_EQ(p.r, q[0]) << c.what << " at " << x << "," << y;
                ASSERT_EQ(p.g, q[1]) << c.what;
                ASSERT_EQ(p.b, q[2]) << c.what;
                // Without an alpha channel in the file a pixel reads as 255, even at x 0 and 1
                // where the pattern holds 0.
                ASSERT_EQ(p.a, c.type == SI_PIXMAP_RGB ? 255 : q[3]) << c.what << " at " << x << "," << y;
            }
    }
}

TEST(PICFileDriver, AlphaOnlyImageConvertsToGrey)
{
    std::vector<uint8_t> px = Pattern(4, 2);
    std::string file = PICEncode(4, 2, px, {{2, 0x10}});
    CSIBCPixMap map;
    ASSERT_EQ(CSIILPICFileDriver::LoadFromMemory(file.data(), file.size(), map), SI_PIC_SUCCESS);
    EXPECT_EQ(map.GetType(), SI_PIXMAP_ALPHA);
    map.ConvertToRGB();
    EXPECT_EQ(map.GetType(), SI_PIXMAP_RGB);
    CSIBCPixel p = map.GetPixel(3, 1);
    // Index 31 is the alpha of pixel (3, 1), which Pattern sets to 128 + 1 = 129.
    EXPECT_EQ(p.r, px[(1 * 4 + 3) * 4 + 3]);
    EXPECT_EQ(p.g, p.r);
    EXPECT_EQ(p.a, 255);
}

TEST(PICFileDriver, OtherDataIsNotAPicture)
{
    const std::string bmp = "BM\x36\x00\x00\x00 not a picture";
    CSIBCPixMap map;
    EXPECT_EQ(CSIILPICFileDriver::LoadFromMemory(bmp.data(), bmp.size(), map), SI_PIC_NOT_PIC);
    EXPECT_EQ(CSIILPICFileDriver::LoadFromMemory("", 0, map), SI_PIC_NOT_PIC);
    EXPECT_EQ(CSIILPICFileDriver::LoadFromMemory(nullptr, 10, map), SI_PIC_NOT_PIC);
}

TEST(PICFileDriver, DamagedPicturesFailWith148)
{
    std::vector<uint8_t> px = Pattern(40, 4);
    const std::string good = PICEncode(40, 4, px, {{2, 0xE0}, {1, 0x10}});
    CSIBCPixMap map;
    // Cut anywhere after the magic number: never read past the end, always 148.
    for (size_t n = 4; n < good.size(); ++n)
        ASSERT_EQ(CSIILPICFileDriver::LoadFromMemory(good.data(), n, map), SI_PIC_DECODE_ERROR) << "cut at " << n;
    // The same map went through all the failed loads, and none may leave a partly decoded picture
    // in it.
    EXPECT_EQ(map.GetWidth(), 0);

    struct Case {
        const char* what;
        std::string data;
    };
    std::string header = PICHeader(8, 1, {{2, 0xE0}});
    // 0x88 is 136, and 136 - 127 gives the repeat of 9.
    std::string pastRow = header + std::string("\x88\x01\x02\x03", 4);  // a repeat of 9 in a row of 8
    std::string longPastRow = header + std::string("\x80\x00\x09\x01\x02\x03", 6);
    std::string zeroRun = PICHeader(8, 1, {{1, 0xE0}}) + std::string("\x00\x01\x02\x03", 4);
    // 0x08 announces 9 literal pixels and all 27 bytes for them are present, so it is the row
    // width that is exceeded, not the data.
    std::string literalPastRow = header + std::string("\x08", 1) + std::string(27, 'x');
    // As RGBA this size would take about 17 GB, so the header alone must not decide the
    // allocation.
    std::string absurd = PICHeader(65535, 65535, {{2, 0xF0}}) + std::string(64, '\x80');
    std::string badType = PICHeader(2, 2, {{3, 0xE0}}) + std::string(12, '\0');
    std::string badBits = PICHeader(2, 2, {{0, 0xE0}});
    // Packet entries start at offset 104 and take 4 bytes: chain flag, bits per channel, type,
    // mask. Offset 105 is therefore the first packet's bit count.
    badBits[105] = 16;
    badBits += std::string(24, '\0');
    std::string noChannels = PICHeader(2, 2, {{0, 0x00}}) + std::string(12, '\0');
    std::string endlessChain = PICHeader(2, 2, std::vector<PICPacketSpec>(9, {0, 0x80}));
    // PICHeader clears the chain flag of the last packet. Setting the ninth one's flag, at offset
    // 136, makes the chain run on into the zero bytes.
    endlessChain[104 + 8 * 4] = 1;
    endlessChain += std::string(64, '\0');
    std::string zeroSize = PICHeader(0, 4, {{0, 0xE0}});
    std::string noPict = good;
    // Offset 88 follows 4 magic, 4 version and 80 comment bytes. The magic number is intact, so
    // the result is a decode error and not SI_PIC_NOT_PIC.
    noPict[88] = 'X';
    const Case cases[] = {
        {"repeat past the row", pastRow},
        {"long repeat past the row", longPastRow},
        {"zero run", zeroRun},
        {"literal past the row", literalPastRow},
        {"65535 x 65535 from 64 bytes", absurd},
        {"packet type 3", badType},
        {"16-bit channels", badBits},
        {"packet without channels", noChannels},
        {"more than 8 packets", endlessChain},
        {"zero width", zeroSize},
        {"no PICT id", noPict},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSIILPICFileDriver::LoadFromMemory(c.data.data(), c.data.size(), map), SI_PIC_DECODE_ERROR) << c.what;
}

}  // namespace
