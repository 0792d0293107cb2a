// PIC decoding: a 104-byte big-endian header, a chain of channel packets, then per scanline the
// packets' data in order. Every read is checked against the end of the buffer, and the size the
// header claims is checked against the least data those packets could hold before allocating.
#include "platform/xsi/PICFileDriver.h"

#include <algorithm>
#include <cstring>

namespace {

// Decodes a PIC image held in memory into a pixmap of four bytes per pixel. LoadFromMemory checks
// the header, collects the packet list and bounds the image size, and only then allocates through
// Reset and fills the rows. One cursor runs from the packet list through the scanlines, so each
// packet must consume exactly its own bytes for the next to line up. Channels that no packet
// writes keep the values Reset gave them.
constexpr uint32_t kMagic = 0x5380F634u;
constexpr size_t kHeaderSize = 104;

struct Packet {
    uint8_t type;
    int channels[4];  // offsets into the r, g, b, a pixel
    int count;
};

uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t BE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

}  // namespace

CSIBCPixel CSIBCPixMap::GetPixel(SI_Int x, SI_Int y) const
{
    CSIBCPixel px;
    // Must precede the clamps: a width of 0 would make the upper bound -1, below the lower one,
    // which std::clamp does not allow. An empty pixmap yields opaque black.
    if (m_width <= 0 || m_height <= 0)
        return px;
    x = std::clamp(x, 0, m_width - 1);
    y = std::clamp(y, 0, m_height - 1);
    const uint8_t* p = m_pixels.data() + (size_t(y) * size_t(m_width) + size_t(x)) * 4;
    px.r = p[0];
    px.g = p[1];
    px.b = p[2];
    px.a = m_type == SI_PIXMAP_RGB ? 255 : p[3];
    return px;
}

void CSIBCPixMap::ConvertToRGB()
{
    if (m_type != SI_PIXMAP_ALPHA)
        return;
    for (size_t i = 0; i + 3 < m_pixels.size(); i += 4) {
        uint8_t a = m_pixels[i + 3];
        m_pixels[i] = m_pixels[i + 1] = m_pixels[i + 2] = a;
        m_pixels[i + 3] = 255;
    }
    // Without the new type a second call would spread the 255 just stored in alpha and turn the
    // picture white.
    m_type = SI_PIXMAP_RGB;
}

void CSIBCPixMap::Reset(SI_Int width, SI_Int height, SI_Int type)
{
    m_width = width;
    m_height = height;
    m_type = type;
    m_pixels.assign(size_t(width) * size_t(height) * 4, 0);
    // Alpha starts opaque, so an image whose packets carry no alpha needs no later pass.
    for (size_t i = 3; i < m_pixels.size(); i += 4)
        m_pixels[i] = 255;
}

SI_Error CSIILPICFileDriver::LoadFromMemory(const void* data, size_t size, CSIBCPixMap& pixmap)
{
    // Emptied up front, so the early error returns below leave no previous picture behind.
    pixmap.Reset(0, 0, SI_PIXMAP_RGB);
    const uint8_t* b = static_cast<const uint8_t*>(data);
    if (!b || size < 4 || BE32(b) != kMagic)
        return SI_PIC_NOT_PIC;
    // Data that has the magic but is cut short counts as damaged, not as another format.
    if (size < kHeaderSize || std::memcmp(b + 88, "PICT", 4) != 0)
        return SI_PIC_DECODE_ERROR;
    const SI_Int width = BE16(b + 92), height = BE16(b + 94);
    if (width == 0 || height == 0)
        return SI_PIC_DECODE_ERROR;

    const uint8_t* p = b + kHeaderSize;
    const uint8_t* e = b + size;
    std::vector<Packet> packets;
    bool rgb = false, alpha = false;
    for (bool more = true; more;) {
        // A chain that still announces more after 8 packets is refused.
        if (e - p < 4 || packets.size() >= 8)
            return SI_PIC_DECODE_ERROR;
        more = p[0] != 0;
        uint8_t bits = p[1], type = p[2], mask = p[3];
        p += 4;
        if (bits != 8 || type > 2 || (mask & 0xF0) == 0 || (mask & 0x0F))
            return SI_PIC_DECODE_ERROR;
        Packet pk{type, {0, 0, 0, 0}, 0};
        // Walks the high nibble from its top bit: mask 0xE0 gives offsets 0, 1, 2 and a count of
        // 3, while 0x10 gives offset 3 alone.
        for (int bit = 0; bit < 4; ++bit)
            if (mask & (0x80 >> bit))
                pk.channels[pk.count++] = bit;
        rgb = rgb || (mask & 0xE0);
        alpha = alpha || (mask & 0x10);
        packets.push_back(pk);
    }

    // The least bytes each row can take: refuses sizes the data cannot hold before allocating.
    uint64_t minRow = 0;
    // A type 1 run covers at most 255 pixels and costs a count byte plus one value per channel, so
    // a 640-wide RGB row takes at least 3 runs of 4 bytes, 12 in all.
    for (const auto& pk : packets) {
        uint64_t w = uint64_t(width);
        if (pk.type == 0)
            minRow += w * pk.count;
        else if (pk.type == 1)
            minRow += (w + 254) / 255 * (1 + pk.count);
        else
            minRow += (w + 65534) / 65535 * (3 + pk.count);
    }
    if (minRow * uint64_t(height) > uint64_t(e - p))
        return SI_PIC_DECODE_ERROR;
    if (uint64_t(width) * uint64_t(height) > kMaxPixels)
        return SI_PIC_DECODE_ERROR;

    SI_Int type = alpha ? (rgb ? SI_PIXMAP_RGBA : SI_PIXMAP_ALPHA) : SI_PIXMAP_RGB;
    pixmap.Reset(width, height, type);
    // From here on rows may be partly written, so failures empty the pixmap again.
    auto fail = [&]() {
        pixmap.Reset(0, 0, SI_PIXMAP_RGB);
        return SI_PIC_DECODE_ERROR;
    };
    for (SI_Int y = 0; y < height; ++y) {
        uint8_t* row = pixmap.Row(y);
        for (const auto& pk : packets) {
            const int nch = pk.count;
            // Advances the shared p without a check, so every use first compares e - p with the
            // bytes it will take.
            auto readPixel = [&](uint8_t* dst) {
                for (int k = 0; k < nch; ++k)
                    dst[pk.channels[k]] = *p++;
            };
            SI_Int x = 0;
            if (pk.type == 0) {
                if (e - p < ptrdiff_t(width) * nch)
                    return fail();
                for (; x < width; ++x)
                    readPixel(row + size_t(x) * 4);
                continue;
            }
            while (x < width) {
                if (e - p < 1)
                    return fail();
                uint32_t c = *p++;
                uint32_t run;
                bool literal = false;
                if (pk.type == 1) {
                    run = c;
                } else if (c < 128) {
                    // 0 to 127 announce 1 to 128 pixels stored one by one.
                    run = c + 1;
                    literal = true;
                } else if (c == 128) {
                    if (e - p < 2)
                        return fail();
                    run = BE16(p);
                    p += 2;
                } else {
                    // 129 to 255 repeat one pixel 2 to 128 times: 130 gives 3.
                    run = c - 127;
                }
                // The loop condition keeps width - x positive, so the unsigned cast loses nothing.
                // A run of 0 would leave x where it is.
                if (run == 0 || run > uint32_t(width - x))
                    return fail();  // a run past the row's end
                if (literal) {
                    if (e - p < ptrdiff_t(run) * nch)
                        return fail();
                    for (uint32_t k = 0; k < run; ++k, ++x)
                        readPixel(row + size_t(x) * 4);
                } else {
                    if (e - p < nch)
                        return fail();
                    uint8_t px[4];
                    std::memcpy(px, row + size_t(x) * 4, 4);
                    readPixel(px);
                    // Copies only this packet's channels, so colours from an earlier packet
                    // survive a later alpha run.
                    for (uint32_t k = 0; k < run; ++k, ++x)
                        for (int ch = 0; ch < nch; ++ch)
                            row[size_t(x) * 4 + pk.channels[ch]] = px[pk.channels[ch]];
                }
            }
        }
    }
    return SI_PIC_SUCCESS;
}
