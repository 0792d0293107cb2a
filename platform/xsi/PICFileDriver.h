// Softimage PIC images: the pixmap an importer reads texels from and the driver that decodes a
// PIC file held in memory (uncompressed, pure RLE and mixed RLE channel packets). Opens no files
// and knows nothing of dotXSI scenes.
#pragma once

#include "platform/xsi/XSIBase.h"

#include <cstddef>
#include <vector>

// Pixel types of a pixmap.
enum : SI_Int {
    SI_PIXMAP_RGB = 0,    // red, green, blue (alpha reads as 255)
    SI_PIXMAP_RGBA = 1,   // red, green, blue, alpha
    SI_PIXMAP_ALPHA = 2,  // alpha (matte) only: ConvertToRGB turns it into grey RGB
};

// Results of CSIILPICFileDriver::LoadFromMemory.
enum : SI_Error {
    SI_PIC_SUCCESS = 0,
    SI_PIC_NOT_PIC = 1,         // no PIC header: the data is some other format
    SI_PIC_DECODE_ERROR = 148,  // a PIC header, but the pixels cannot be decoded
};

struct CSIBCPixel {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Top row first; always stored as 4 bytes per pixel (r, g, b, a).
class CSIBCPixMap {
public:
    SI_Int GetWidth() const { return m_width; }
    SI_Int GetHeight() const { return m_height; }
    SI_Int GetType() const { return m_type; }
    // Out-of-range coordinates are clamped to the edge.
    CSIBCPixel GetPixel(SI_Int x, SI_Int y) const;
    // Alpha-only pixmaps become grey RGB (the matte value in every channel); others are left.
    void ConvertToRGB();
    const uint8_t* GetMap() const { return m_pixels.data(); }

    void Reset(SI_Int width, SI_Int height, SI_Int type);
    uint8_t* Row(SI_Int y) { return m_pixels.data() + size_t(y) * size_t(m_width) * 4; }

private:
    SI_Int m_width = 0, m_height = 0, m_type = SI_PIXMAP_RGB;
    std::vector<uint8_t> m_pixels;
};

class CSIILPICFileDriver {
public:
    // Decodes size bytes into pixmap. 0 decoded, SI_PIC_DECODE_ERROR (148) for a damaged or
    // too-large image, SI_PIC_NOT_PIC for data without the PIC header. The pixmap is emptied on failure.
    static SI_Error LoadFromMemory(const void* data, size_t size, CSIBCPixMap& pixmap);
    // The largest image decoded, in pixels (64 Mi pixels: 256 MB of RGBA).
    static constexpr uint64_t kMaxPixels = 64ull << 20;
};
