// Small image files built byte by byte for the D3DX image tests: BMPs and bitmap-resource DIBs
// of every bit depth, and DDS files with DXT blocks whose decoded colours are known.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/common/TestBytes.h"

namespace fixtures {

using testbytes::Put16;
using testbytes::Put32;

struct Dib {
    int32_t width = 0, height = 0;  // negative height: top-down rows
    uint16_t bpp = 0;
    uint32_t compression = 0;                // BI_RGB 0, BI_BITFIELDS 3
    std::vector<uint32_t> masks;             // written after the 40-byte header for BI_BITFIELDS
    std::vector<uint32_t> palette;           // 0x00RRGGBB
    std::vector<std::vector<uint8_t>> rows;  // file order, unpadded
};

// The DIB as a bitmap resource holds it: info header, masks, palette, padded rows.
inline std::vector<uint8_t> PackedDib(const Dib& d)
{
    std::vector<uint8_t> b;
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(d.width));
    Put32(b, static_cast<uint32_t>(d.height));
    Put16(b, 1);
    Put16(b, d.bpp);
    Put32(b, d.compression);
    Put32(b, 0);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, static_cast<uint32_t>(d.palette.size()));
    Put32(b, 0);
    for (uint32_t m : d.masks)
        Put32(b, m);
    for (uint32_t c : d.palette)
        Put32(b, c);
    for (const auto& row : d.rows) {
        std::vector<uint8_t> r = row;
        while (r.size() % 4)
            r.push_back(0);
        b.insert(b.end(), r.begin(), r.end());
    }
    return b;
}

inline std::vector<uint8_t> BmpFile(const Dib& d)
{
    const std::vector<uint8_t> dib = PackedDib(d);
    const uint32_t pixelsAt = 14 + 40 + static_cast<uint32_t>(4 * (d.masks.size() + d.palette.size()));
    std::vector<uint8_t> b{'B', 'M'};
    Put32(b, static_cast<uint32_t>(14 + dib.size()));
    Put32(b, 0);
    Put32(b, pixelsAt);
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
}

// DDS header for a FourCC or an RGB layout; levels > 1 sets the mip count.
inline std::vector<uint8_t> DdsHeader(uint32_t width, uint32_t height, uint32_t levels, uint32_t fourcc,
                                      uint32_t rgbBits = 0, uint32_t r = 0, uint32_t g = 0, uint32_t bl = 0,
                                      uint32_t a = 0)
{
    std::vector<uint8_t> b{'D', 'D', 'S', ' '};
    Put32(b, 124);
    Put32(b, 0x1 | 0x2 | 0x4 | 0x1000 | (levels > 1 ? 0x20000 : 0));
    Put32(b, height);
    Put32(b, width);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, levels);
    for (int i = 0; i < 11; ++i)
        Put32(b, 0);
    Put32(b, 32);
    Put32(b, fourcc ? 0x4 : (0x40 | (a ? 0x1 : 0)));
    Put32(b, fourcc);
    Put32(b, rgbBits);
    Put32(b, r);
    Put32(b, g);
    Put32(b, bl);
    Put32(b, a);
    Put32(b, 0x1000 | (levels > 1 ? 0x400008 : 0));
    for (int i = 0; i < 4; ++i)
        Put32(b, 0);
    return b;
}

// A DXT1 block of one 565 colour (c0 > c1 keeps the four-colour mode).
inline void Dxt1Solid(std::vector<uint8_t>& b, uint16_t c0, uint16_t c1, uint32_t indices)
{
    Put16(b, c0);
    Put16(b, c1);
    Put32(b, indices);
}

}  // namespace fixtures
