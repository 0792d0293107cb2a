// Image-file decoding: our own BMP/DIB, DDS and PNM readers; PNG and JPEG through libpng and
// libjpeg-turbo (D3DXImageCodecs.cpp); TGA, GIF and HDR through stb_image (D3DXImageStb.cpp).
//
// Every header field that sizes something is checked against the bytes that follow before any
// allocation or copy; a mismatch is D3DXERR_INVALIDDATA. Decoded levels are stored top-down in
// the reported format, except that images with unusual bit fields or palettes of BMPs are
// expanded (to A8R8G8B8 or P8 with a palette) so that the converter can read them.
#include "platform/d3dx9/D3DXInternal.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace zyn::d3dx {

// Turns image bytes held in memory into an Image of one or more levels, or only describes them
// when the caller passes no Image. DecodeImage picks a decoder from the leading bytes. The BMP,
// DDS and PNM decoders here work in the same order: validate the header, fill the optional info,
// return if no pixels are wanted, then allocate and copy. InitImageInfo gives them a common
// description, and Image::View later exposes a finished level as a surface. ReadWholeFile and
// WriteWholeFile stand apart from decoding and move whole files between disk and memory.
void InitImageInfo(D3DXIMAGE_INFO& info, UINT w, UINT h, UINT levels, D3DFORMAT f, D3DXIMAGE_FILEFORMAT ff)
{
    info.Width = w;
    info.Height = h;
    info.Depth = 1;
    info.MipLevels = levels;
    info.Format = f;
    // A plain texture is the default; DecodeDds overwrites this with the cube type, so it must do
    // so after calling InitImageInfo.
    info.ResourceType = D3DRTYPE_TEXTURE;
    info.ImageFileFormat = ff;
}

// Discards whatever levels the image had and leaves one zero-filled level for the caller to paint.
// The allocation is pitch times height, so callers check the dimensions against the file size
// first. The returned reference points into image.levels and dies when that vector is resized or
// cleared. The palette is not touched.
ImageLevel& PrepareSingleLevel(Image& image, UINT w, UINT h, D3DFORMAT format, D3DXIMAGE_FILEFORMAT ff)
{
    InitImageInfo(image.info, w, h, 1, format, ff);
    image.format = format;
    image.levels.assign(1, ImageLevel{});
    ImageLevel& l = image.levels[0];
    l.width = w;
    l.height = h;
    l.pitch = RowPitch(format, w);
    l.bytes.assign(static_cast<size_t>(l.pitch) * h, 0);
    return l;
}

// The view borrows the level's storage: bits dangles once the level's bytes are reallocated or the
// image is destroyed. The index is not checked, so it must be below levels.size().
SurfaceView Image::View(size_t level)
{
    SurfaceView v;
    ImageLevel& l = levels[level];
    v.bits = l.bytes.data();
    v.pitch = l.pitch;
    v.format = format;
    v.width = l.width;
    v.height = l.height;
    v.palette = palette;
    return v;
}

namespace {

// ---- little-endian reads from an untrusted block ----------------------------------------------------
struct Reader {
    const BYTE* data;
    size_t size;
    // Compares n with the space left instead of adding it to offset, because the sum could wrap.
    // With size 10, offset 8 and n 4 the test is 4 <= 2, which fails. An n of zero is accepted at
    // offset == size, which DecodeBmp uses to test a bare position.
    bool Has(size_t offset, size_t n) const { return offset <= size && n <= size - offset; }
    // The U16, U32 and I32 reads do no bounds check of their own; a Has call covering the bytes
    // must come first. Bytes 34 12 read as 0x1234.
    uint16_t U16(size_t o) const { return static_cast<uint16_t>(data[o] | (data[o + 1] << 8)); }
    uint32_t U32(size_t o) const
    {
        // The top byte is widened to unsigned before its shift, since shifting a value of 0x80 or
        // more by 24 as an int would run into the sign bit.
        return static_cast<uint32_t>(data[o]) | (data[o + 1] << 8) | (data[o + 2] << 16) |
               (static_cast<uint32_t>(data[o + 3]) << 24);
    }
    int32_t I32(size_t o) const { return static_cast<int32_t>(U32(o)); }
};

// Windows structures with their on-disk widths; fields are read one by one, the layouts only
// document the offsets.
#pragma pack(push, 2)
struct BitmapFileHeader {  // BITMAPFILEHEADER
    uint16_t bfType;
    uint32_t bfSize;
    uint16_t bfReserved1, bfReserved2;
    uint32_t bfOffBits;
};
#pragma pack(pop)
// The two-byte packing is what makes this hold: with natural alignment, padding before bfSize
// would make the structure 16 bytes and put the DIB header at the wrong offset.
static_assert(sizeof(BitmapFileHeader) == 14);
constexpr size_t kBitmapFileHeaderSize = sizeof(BitmapFileHeader);
struct BitmapInfoHeader {  // BITMAPINFOHEADER, 40 bytes
    uint32_t biSize;
    int32_t biWidth, biHeight;
    uint16_t biPlanes, biBitCount;
    uint32_t biCompression, biSizeImage;
    int32_t biXPelsPerMeter, biYPelsPerMeter;
    uint32_t biClrUsed, biClrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;

// Serves twice: DecodeBmp uses it to validate the header, and DecodeImage uses it to recognise a
// DIB that has no file header. Adding a size here therefore also widens what is detected as a DIB.
bool IsDibHeaderSize(uint32_t s) { return s == 12 || s == 40 || s == 52 || s == 56 || s == 108 || s == 124; }

// Each pass clears the lowest set bit, so the loop runs once per set bit: 0x7E0 takes six passes
// and gives 6.
unsigned CountBits(uint32_t m)
{
    unsigned n = 0;
    for (; m; m &= m - 1)
        ++n;
    return n;
}
// Position of the lowest set bit, 5 for 0x7E0. The test of m in the loop makes a zero mask return
// 0 instead of looping forever.
unsigned LowBit(uint32_t m)
{
    unsigned n = 0;
    while (m && !(m & 1u)) {
        m >>= 1;
        ++n;
    }
    return n;
}
// Scales one channel to 0..1 for a mask whose bits are contiguous. With mask 0x7E0 and v 0x400,
// the field is 0x400 >> 5 = 32 and the maximum is 63, giving about 0.51. An absent channel yields
// 0, so the caller supplies opaque alpha itself.
float MaskValue(uint32_t v, uint32_t mask)
{
    if (!mask)
        return 0.0f;
    const unsigned bits = CountBits(mask);
    // The shift is done in 64 bits because a mask with all 32 bits set would otherwise shift by
    // the full width of the type.
    const uint64_t maxv = (1ull << bits) - 1;
    return static_cast<float>(((v & mask) >> LowBit(mask))) / static_cast<float>(maxv);
}

// Expands RLE8/RLE4 data into one index per pixel, bottom-up rows. Runs past a row or the
// image are clipped; a missing end marker is tolerated.
bool DecodeRle(const Reader& r, size_t at, size_t end, bool rle4, UINT w, UINT h, std::vector<BYTE>& out)
{
    // Index 0 is the background: pixels that the stream skips or never reaches keep it.
    out.assign(static_cast<size_t>(w) * h, 0);
    UINT x = 0, y = 0;
    size_t p = at;
    // x advances even when the pixel is clipped, so the excess of a long run is dropped at the
    // right edge and does not wrap into the next row.
    auto put = [&](BYTE v) {
        if (x < w && y < h)
            out[static_cast<size_t>(y) * w + x] = v;
        ++x;
    };
    while (p + 2 <= end) {
        const BYTE n = r.data[p], v = r.data[p + 1];
        p += 2;
        if (n) {
            // In RLE4 the value byte holds two indices that alternate, high nibble first: count 5
            // with value 0x12 paints 1, 2, 1, 2, 1. In RLE8 the same index is repeated.
            for (UINT i = 0; i < n; ++i)
                put(rle4 ? static_cast<BYTE>((i & 1) ? (v & 15) : (v >> 4)) : v);
        } else if (v == 0) {
            x = 0;
            ++y;
        } else if (v == 1) {
            return true;
        } else if (v == 2) {
            if (p + 2 > end)
                return false;
            // A delta moves the position right and up by two unsigned bytes without painting.
            // Landing outside the image is handled by the clipping in put and by the row test at
            // the end of the loop.
            x += r.data[p];
            y += r.data[p + 1];
            p += 2;
        } else {
            // Literal run of v pixels, stored packed and padded to an even byte count. For RLE4
            // with v = 5 the indices take 3 bytes and the stream advances by 4.
            const size_t bytes = rle4 ? (v + 1u) / 2u : v;
            const size_t padded = (bytes + 1) & ~static_cast<size_t>(1);
            if (p + bytes > end)
                return false;
            for (UINT i = 0; i < v; ++i)
                put(rle4 ? static_cast<BYTE>((i & 1) ? (r.data[p + i / 2] & 15) : (r.data[p + i / 2] >> 4))
                         : r.data[p + i]);
            // The indices themselves must be present, but the pad byte may be missing at the very
            // end of the data, so the advance is limited to what is left.
            p += std::min(padded, end - p);
        }
        // Rows only move upwards, so once past the last row nothing further could be visible and
        // the rest of the stream is ignored.
        if (y >= h)
            return true;
    }
    return true;
}

// A BMP file (withFileHeader) or a packed DIB as stored in a bitmap resource.
HRESULT DecodeBmp(const Reader& r, bool withFileHeader, D3DXIMAGE_INFO* info, Image* image)
{
    size_t at = 0;
    BitmapFileHeader fh{};
    if (withFileHeader) {
        if (!r.Has(0, kBitmapFileHeaderSize))
            return D3DXERR_INVALIDDATA;
        fh.bfType = r.U16(0);
        fh.bfSize = r.U32(2);
        fh.bfOffBits = r.U32(10);
        at = kBitmapFileHeaderSize;
    }
    // The header announces its own length, so its first four bytes are checked alone before that
    // length can be used to check the rest.
    if (!r.Has(at, 4))
        return D3DXERR_INVALIDDATA;
    BitmapInfoHeader bi{};
    bi.biSize = r.U32(at);
    if (!IsDibHeaderSize(bi.biSize) || !r.Has(at, bi.biSize))
        return D3DXERR_INVALIDDATA;
    bool core = bi.biSize == 12;
    // The 12-byte header has 16-bit dimensions and no compression or palette count. Those fields
    // stay zero from the initialiser, which below means uncompressed with a full palette.
    if (core) {
        bi.biWidth = r.U16(at + 4);
        bi.biHeight = static_cast<int16_t>(r.U16(at + 6));
        bi.biPlanes = r.U16(at + 8);
        bi.biBitCount = r.U16(at + 10);
    } else {
        bi.biWidth = r.I32(at + 4);
        bi.biHeight = r.I32(at + 8);
        bi.biPlanes = r.U16(at + 12);
        bi.biBitCount = r.U16(at + 14);
        bi.biCompression = r.U32(at + 16);
        bi.biSizeImage = r.U32(at + 20);
        bi.biClrUsed = r.U32(at + 32);
    }
    const uint32_t bpp = bi.biBitCount;
    if (bi.biWidth <= 0 || bi.biHeight == 0 || bi.biHeight == INT32_MIN ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
        return D3DXERR_INVALIDDATA;
    // A negative height marks rows stored from the top; the sign is removed here and only topDown
    // remembers it. The negation is done in 64 bits.
    const bool topDown = bi.biHeight < 0;
    const UINT w = static_cast<UINT>(bi.biWidth);
    const UINT h = static_cast<UINT>(topDown ? -static_cast<int64_t>(bi.biHeight) : bi.biHeight);
    const uint32_t comp = bi.biCompression;
    const bool rle = comp == kBiRle8 || comp == kBiRle4;
    if (!(comp == kBiRgb || (comp == kBiRle8 && bpp == 8) || (comp == kBiRle4 && bpp == 4) ||
          ((comp == kBiBitfields || comp == kBiAlphaBitfields) && (bpp == 16 || bpp == 32))))
        return D3DXERR_INVALIDDATA;
    if (rle && topDown)
        return D3DXERR_INVALIDDATA;

    // Colour masks: inside the larger headers, or three (four) DWORDs after a 40-byte one.
    size_t afterHeader = at + bi.biSize;
    uint32_t rm = 0, gm = 0, bm = 0, am = 0;
    bool haveMasks = false;
    if (comp == kBiBitfields || comp == kBiAlphaBitfields) {
        // The same offset serves both layouts: larger headers hold the masks at byte 40, and after
        // a 40-byte header they begin at that very byte.
        size_t maskAt = at + 40;
        // Masks the header has no room for follow it: all of them after a 40-byte header, the
        // alpha mask of BI_ALPHABITFIELDS after a 52-byte one.
        const size_t inHeader = bi.biSize >= 56 ? 16 : bi.biSize == 52 ? 12 : 0;
        const size_t needed = comp == kBiAlphaBitfields ? 16 : 12;
        // Moves the palette and pixel start past the masks lying outside the header. A 40-byte
        // header with kBiBitfields adds 12 bytes, a 52-byte one with kBiAlphaBitfields adds 16 -
        // 12 = 4, and a header of 56 bytes or more adds none.
        if (needed > inHeader) {
            const size_t n = needed - inHeader;
            if (!r.Has(afterHeader, n))
                return D3DXERR_INVALIDDATA;
            afterHeader += n;
        }
        rm = r.U32(maskAt);
        gm = r.U32(maskAt + 4);
        bm = r.U32(maskAt + 8);
        if (comp == kBiAlphaBitfields || bi.biSize >= 56)
            am = r.U32(maskAt + 12);
        haveMasks = true;
    } else if (bpp == 16) {
        rm = 0x7C00;
        gm = 0x03E0;
        bm = 0x001F;
    } else if (bpp == 32) {
        rm = 0xFF0000;
        gm = 0xFF00;
        bm = 0xFF;
        if (bi.biSize >= 56)
            am = r.U32(at + 52);  // V3+ headers carry an alpha mask even for BI_RGB
    }

    // Palette.
    uint32_t colors = 0;
    if (bpp <= 8) {
        // A count of zero stands for the full table, such as 16 entries at 4 bits per pixel. A
        // larger count than the depth can index is refused, which also bounds the writes to
        // image->palette.
        colors = bi.biClrUsed ? bi.biClrUsed : (1u << bpp);
        if (colors > (1u << bpp))
            return D3DXERR_INVALIDDATA;
    }
    // The 12-byte header is followed by three-byte palette entries; the other headers use four
    // bytes, the last of which is not read.
    const size_t entry = core ? 3 : 4;
    if (!r.Has(afterHeader, colors * entry))
        return D3DXERR_INVALIDDATA;
    const size_t paletteAt = afterHeader;

    size_t pixelsAt = afterHeader + colors * entry;
    if (withFileHeader) {
        // A non-zero offset may leave a gap after the palette but may not point back into the
        // headers or palette. Zero means the pixels follow the palette directly.
        if (fh.bfOffBits < pixelsAt && fh.bfOffBits != 0)
            return D3DXERR_INVALIDDATA;
        if (fh.bfOffBits)
            pixelsAt = fh.bfOffBits;
    }
    // File rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes of which 15 are used.
    const uint64_t stride = ((static_cast<uint64_t>(w) * bpp + 31) / 32) * 4;
    // The position is tested first because r.size - pixelsAt would wrap if pixelsAt lay beyond the
    // end. With width and height limited to 31 bits, stride * h still fits in 64 bits.
    if (!rle && (!r.Has(pixelsAt, 0) || stride * h > r.size - pixelsAt))
        return D3DXERR_INVALIDDATA;
    if (rle && !r.Has(pixelsAt, 2))
        return D3DXERR_INVALIDDATA;
    // Two bytes of RLE data paint at most 255 pixels, and skips are rare in real files: a
    // header promising more than that is lying and would only make the level buffer, the
    // decoder and the conversion spend memory and time on nothing.
    if (rle && static_cast<uint64_t>(w) * h > kMaxRlePixelsPerByte * (r.size - pixelsAt) + kMinPixelAllowance)
        return D3DXERR_INVALIDDATA;

    D3DFORMAT stored;
    D3DFORMAT reported;
    // Set when the file's pixel layout already equals the stored format, so rows can be copied
    // whole. Left false for unusual masks, whose pixels are converted one at a time to four bytes.
    // Paletted images do not consult it.
    bool standard = false;
    if (bpp <= 8) {
        stored = reported = D3DFMT_P8;
    } else if (bpp == 16) {
        if (rm == 0x7C00 && gm == 0x03E0 && bm == 0x1F && (am == 0 || am == 0x8000)) {
            stored = reported = am ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
            standard = true;
        } else if (rm == 0xF800 && gm == 0x07E0 && bm == 0x1F && am == 0) {
            stored = reported = D3DFMT_R5G6B5;
            standard = true;
        } else if (rm == 0xF00 && gm == 0xF0 && bm == 0xF && (am == 0xF000 || am == 0)) {
            stored = reported = am ? D3DFMT_A4R4G4B4 : D3DFMT_X4R4G4B4;
            standard = true;
        } else {
            stored = reported = D3DFMT_A8R8G8B8;
        }
    } else if (bpp == 24) {
        stored = reported = D3DFMT_R8G8B8;
        standard = true;
    } else {
        if (rm == 0xFF0000 && gm == 0xFF00 && bm == 0xFF && (am == 0 || am == 0xFF000000u)) {
            stored = reported = am ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
            standard = true;
        } else {
            stored = reported = (am || !haveMasks) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        }
    }
    if (info)
        InitImageInfo(*info, w, h, 1, reported, withFileHeader ? D3DXIFF_BMP : D3DXIFF_DIB);
    if (!image)
        return S_OK;

    image->format = stored;
    InitImageInfo(image->info, w, h, 1, reported, withFileHeader ? D3DXIFF_BMP : D3DXIFF_DIB);
    // Entries lie in the file as blue, green, red, hence the reversed reads. The fourth component
    // is always 0xFF, whatever the file holds there.
    for (uint32_t i = 0; i < colors; ++i) {
        const size_t p = paletteAt + i * entry;
        image->palette[i] = {r.data[p + 2], r.data[p + 1], r.data[p], 0xFF};
    }
    image->levels.resize(1);
    ImageLevel& lvl = image->levels[0];
    lvl.width = w;
    lvl.height = h;
    lvl.pitch = RowPitch(stored, w);
    lvl.bytes.assign(static_cast<size_t>(lvl.pitch) * h, 0);

    if (rle) {
        std::vector<BYTE> idx;
        if (!DecodeRle(r, pixelsAt, r.size, comp == kBiRle4, w, h, idx))
            return D3DXERR_INVALIDDATA;
        // DecodeRle delivers tightly packed rows from the bottom up, so they are flipped while
        // being spread to the level's pitch: with h = 3, decoded row 0 goes to level row 2.
        for (UINT y = 0; y < h; ++y)
            std::memcpy(lvl.bytes.data() + static_cast<size_t>(h - 1 - y) * lvl.pitch,
                        idx.data() + static_cast<size_t>(y) * w, w);
        return S_OK;
    }
    for (UINT y = 0; y < h; ++y) {
        // Picks the file row that belongs at level row y, counting from the end for the usual
        // bottom-up order. The step is the file's stride, while dst steps by the level's own
        // pitch.
        const BYTE* src = r.data + pixelsAt + static_cast<size_t>(topDown ? y : h - 1 - y) * stride;
        BYTE* dst = lvl.bytes.data() + static_cast<size_t>(y) * lvl.pitch;
        if (bpp < 8) {
            const UINT per = 8 / bpp;
            const BYTE mask = static_cast<BYTE>((1u << bpp) - 1);
            for (UINT x = 0; x < w; ++x) {
                // The leftmost pixel sits in the highest bits. At 4 bits per pixel, x = 0 shifts
                // by 4 and x = 1 by 0; at 1 bit, x = 0 shifts by 7.
                const UINT shift = (per - 1 - x % per) * bpp;
                BYTE v = static_cast<BYTE>((src[x / per] >> shift) & mask);
                // An index beyond the palette the file supplied becomes 0, so it cannot select an
                // entry that was not loaded from this file.
                dst[x] = v < colors ? v : 0;
            }
        } else if (bpp == 8) {
            for (UINT x = 0; x < w; ++x)
                dst[x] = src[x] < colors ? src[x] : 0;
        } else if (standard) {
            // The count is the level's pitch, not the file's stride. This relies on RowPitch
            // giving no more than stride for these formats; a larger pitch would read beyond the
            // source row.
            std::memcpy(dst, src, lvl.pitch);
        } else {
            for (UINT x = 0; x < w; ++x) {
                const uint32_t v = bpp == 16
                                       ? static_cast<uint32_t>(src[2 * x] | (src[2 * x + 1] << 8))
                                       : static_cast<uint32_t>(src[4 * x]) | (src[4 * x + 1] << 8) |
                                             (src[4 * x + 2] << 16) | (static_cast<uint32_t>(src[4 * x + 3]) << 24);
                // Without an alpha mask the pixel is made opaque here, since MaskValue would
                // return 0 and turn it transparent.
                const Color c{MaskValue(v, rm), MaskValue(v, gm), MaskValue(v, bm), am ? MaskValue(v, am) : 1.0f};
                const D3DCOLOR argb = PackArgb(c);
                std::memcpy(dst + 4 * x, &argb, 4);
            }
        }
    }
    return S_OK;
}

// ---- DDS ---------------------------------------------------------------------------------------
constexpr uint32_t kDdsMagic = 0x20534444;  // "DDS "
constexpr uint32_t kDdsHeaderSize = 124;
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40,
                   DDPF_LUMINANCE = 0x20000, DDPF_BUMPDUDV = 0x80000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_VOLUME = 0x200000;

// Flags are tried in a fixed order: FourCC, RGB, luminance, alpha only, then bump. A FourCC or RGB
// match failure ends the search without trying the later groups. D3DFMT_UNKNOWN makes DecodeDds
// refuse the file.
D3DFORMAT DdsFormat(uint32_t flags, uint32_t fourcc, uint32_t bits, uint32_t rm, uint32_t gm, uint32_t bm, uint32_t am)
{
    if (flags & DDPF_FOURCC) {
        switch (fourcc) {
        case MAKEFOURCC('D', 'X', 'T', '1'):
            return D3DFMT_DXT1;
        case MAKEFOURCC('D', 'X', 'T', '2'):
            return D3DFMT_DXT2;
        case MAKEFOURCC('D', 'X', 'T', '3'):
            return D3DFMT_DXT3;
        case MAKEFOURCC('D', 'X', 'T', '4'):
            return D3DFMT_DXT4;
        case MAKEFOURCC('D', 'X', 'T', '5'):
            return D3DFMT_DXT5;
        default: {
            // Numeric D3DFORMAT values stand in the FourCC field for float and 16-bit formats.
            const FormatDesc* d = FindFormat(static_cast<D3DFORMAT>(fourcc));
            return d ? d->format : D3DFMT_UNKNOWN;
        }
        }
    }
    // The alpha mask counts only when its flag is set. A 32-bit file with mask 0xFF000000 but no
    // flag thus matches X8R8G8B8, not A8R8G8B8.
    if (!(flags & DDPF_ALPHAPIXELS))
        am = 0;
    if (flags & DDPF_RGB) {
        struct M {
            uint32_t bits, r, g, b, a;
            D3DFORMAT f;
        };
        static constexpr M kMasks[] = {
            {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, D3DFMT_A8R8G8B8},
            {32, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_X8R8G8B8},
            {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, D3DFMT_A8B8G8R8},
            {32, 0xFF, 0xFF00, 0xFF0000, 0, D3DFMT_X8B8G8R8},
            {32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u, D3DFMT_A2B10G10R10},
            {32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u, D3DFMT_A2R10G10B10},
            {32, 0xFFFF, 0xFFFF0000u, 0, 0, D3DFMT_G16R16},
            {24, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_R8G8B8},
            {16, 0xF800, 0x7E0, 0x1F, 0, D3DFMT_R5G6B5},
            {16, 0x7C00, 0x3E0, 0x1F, 0x8000, D3DFMT_A1R5G5B5},
            {16, 0x7C00, 0x3E0, 0x1F, 0, D3DFMT_X1R5G5B5},
            {16, 0xF00, 0xF0, 0xF, 0xF000, D3DFMT_A4R4G4B4},
            {16, 0xF00, 0xF0, 0xF, 0, D3DFMT_X4R4G4B4},
            {16, 0xE0, 0x1C, 0x3, 0xFF00, D3DFMT_A8R3G3B2},
            {8, 0xE0, 0x1C, 0x3, 0, D3DFMT_R3G3B2},
        };
        // All five values must match exactly; there is no conversion from nearby layouts as there
        // is for BMP. A new row is therefore only right if the file bytes can be copied unchanged
        // into that format.
        for (const M& m : kMasks)
            if (m.bits == bits && m.r == rm && m.g == gm && m.b == bm && m.a == am)
                return m.f;
        return D3DFMT_UNKNOWN;
    }
    if (flags & DDPF_LUMINANCE) {
        if (bits == 8 && rm == 0xFF && !am)
            return D3DFMT_L8;
        if (bits == 16 && rm == 0xFFFF && !am)
            return D3DFMT_L16;
        if (bits == 16 && rm == 0xFF && am == 0xFF00)
            return D3DFMT_A8L8;
        if (bits == 8 && rm == 0xF && am == 0xF0)
            return D3DFMT_A4L4;
        return D3DFMT_UNKNOWN;
    }
    if ((flags & DDPF_ALPHA) && bits == 8)
        return D3DFMT_A8;
    if (flags & DDPF_BUMPDUDV) {
        if (bits == 16 && rm == 0xFF && gm == 0xFF00)
            return D3DFMT_V8U8;
        if (bits == 32 && rm == 0xFFFF && gm == 0xFFFF0000u)
            return D3DFMT_V16U16;
        if (bits == 32 && rm == 0xFF && gm == 0xFF00 && bm == 0xFF0000)
            return D3DFMT_Q8W8V8U8;
    }
    return D3DFMT_UNKNOWN;
}

// Bytes of one w x h level in 64 bits: whole 4x4 blocks for the block formats.
uint64_t LevelBytes64(D3DFORMAT format, uint32_t w, uint32_t h)
{
    const FormatDesc* d = FindFormat(format);
    if (!d)
        return 0;
    // Sizes are rounded up to whole blocks: a 5 x 5 DXT1 level is 2 blocks wide and 2 high, at 8
    // bytes each, so 32 bytes.
    if (d->blockBytes)
        return ((uint64_t(w) + 3) / 4) * d->blockBytes * ((uint64_t(h) + 3) / 4);
    return uint64_t(w) * d->bytesPerPixel * h;
}

// Copies the mip chain as stored, without converting pixels. Field offsets are counted from h0,
// just after the four-byte magic, and the pixel format block begins 72 bytes further on.
HRESULT DecodeDds(const Reader& r, D3DXIMAGE_INFO* info, Image* image)
{
    if (!r.Has(0, 4 + kDdsHeaderSize) || r.U32(4) != kDdsHeaderSize)
        return D3DXERR_INVALIDDATA;
    const size_t h0 = 4;
    const uint32_t flags = r.U32(h0 + 4);
    const uint32_t height = r.U32(h0 + 8), width = r.U32(h0 + 12);
    uint32_t mips = (flags & DDSD_MIPMAPCOUNT) ? r.U32(h0 + 24) : 1;
    const size_t pf = h0 + 72;
    const D3DFORMAT fmt = DdsFormat(r.U32(pf + 4), r.U32(pf + 8), r.U32(pf + 12), r.U32(pf + 16), r.U32(pf + 20),
                                    r.U32(pf + 24), r.U32(pf + 28));
    const uint32_t caps2 = r.U32(h0 + 108);
    if (width == 0 || height == 0 || fmt == D3DFMT_UNKNOWN || (caps2 & DDSCAPS2_VOLUME))
        return D3DXERR_INVALIDDATA;
    // Up to 32 levels for a 32-bit size; shifting a 32-bit value by 32 is undefined.
    const uint32_t full = static_cast<uint32_t>(std::bit_width(std::max(width, height)));
    if (mips == 0)
        mips = 1;
    // Limits the chain to what the size allows: 256 x 64 has bit width 9, for levels from 256 x 64
    // down to 1 x 1, so a header claiming 12 gets 9. The limit also keeps the shifts by i below
    // 32.
    mips = std::min(mips, full);

    // Every level must be present. Pitches and sizes are computed in 64 bits (a 32-bit pitch of
    // a 2^30-wide level wraps to a few bytes) and each is bounded by the bytes of the file.
    const size_t dataAt = 4 + kDdsHeaderSize;
    const uint64_t avail = r.size - dataAt;
    uint64_t total = 0;
    for (uint32_t i = 0; i < mips; ++i) {
        const uint64_t level = LevelBytes64(fmt, std::max(1u, width >> i), std::max(1u, height >> i));
        // Testing the level alone first keeps the sum from wrapping, because total and level are
        // then both at most avail. For a cube map only the first face's chain is counted.
        if (level > avail || total + level > avail)
            return D3DXERR_INVALIDDATA;
        total += level;
    }
    // Filled only after the size check, so a query without an image also fails for a file whose
    // levels are cut short.
    if (info) {
        InitImageInfo(*info, width, height, mips, fmt, D3DXIFF_DDS);
        if (caps2 & DDSCAPS2_CUBEMAP)
            info->ResourceType = D3DRTYPE_CUBETEXTURE;
    }
    if (!image)
        return S_OK;
    InitImageInfo(image->info, width, height, mips, fmt, D3DXIFF_DDS);
    if (caps2 & DDSCAPS2_CUBEMAP)
        image->info.ResourceType = D3DRTYPE_CUBETEXTURE;  // the first face is what a 2D texture gets
    image->format = fmt;
    image->levels.resize(mips);
    size_t at = dataAt;
    for (uint32_t i = 0; i < mips; ++i) {
        ImageLevel& l = image->levels[i];
        l.width = std::max(1u, width >> i);
        l.height = std::max(1u, height >> i);
        l.pitch = RowPitch(fmt, l.width);
        // The copy trusts that RowPitch times RowCount equals what LevelBytes64 counted for the
        // same level. If the two ever differed, the offsets would drift or pass the end of the
        // data.
        const size_t n = static_cast<size_t>(l.pitch) * RowCount(fmt, l.height);
        l.bytes.assign(r.data + at, r.data + at + n);
        at += n;
    }
    return S_OK;
}

// ---- PNM (P5 grey, P6 colour) ---------------------------------------------------------------------
// Ours rather than stb_image's, which reads past the end of a short 16-bit file.
HRESULT DecodePnm(const Reader& r, D3DXIMAGE_INFO* info, Image* image)
{
    // Reads the second byte without a check: the caller must already have matched P5 or P6, as
    // DecodeImage does.
    const bool colour = r.data[1] == '6';
    size_t p = 2;
    // Width, height and maximum value: decimal numbers between whitespace and '#' comments.
    auto number = [&](uint64_t& out) {
        for (;;) {
            while (p < r.size && std::isspace(r.data[p]))
                ++p;
            if (p < r.size && r.data[p] == '#') {
                while (p < r.size && r.data[p] != '\n' && r.data[p] != '\r')
                    ++p;
                continue;
            }
            break;
        }
        if (p >= r.size || !std::isdigit(r.data[p]))
            return false;
        out = 0;
        while (p < r.size && std::isdigit(r.data[p])) {
            out = out * 10 + (r.data[p++] - '0');
            // Checked after every digit, so a long digit string is refused before the 64-bit
            // accumulator can wrap.
            if (out > 0xFFFFFFFFu)
                return false;
        }
        return true;
    };
    uint64_t w = 0, h = 0, maxValue = 0;
    if (!number(w) || !number(h) || !number(maxValue) || w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX ||
        maxValue == 0 || maxValue > 65535 || p >= r.size || !std::isspace(r.data[p]))
        return D3DXERR_INVALIDDATA;
    ++p;  // the one whitespace byte before the samples
    const uint64_t sampleBytes = maxValue > 255 ? 2 : 1;
    const uint64_t channels = colour ? 3 : 1;
    // Divides the remaining bytes instead of multiplying the pixel count further. A 10 x 10 colour
    // image with one-byte samples needs 300 / 3 = 100 pixels' worth. Surplus bytes after the
    // samples are allowed.
    if (w * h > (r.size - p) / (sampleBytes * channels))
        return D3DXERR_INVALIDDATA;
    if (info)
        InitImageInfo(*info, UINT(w), UINT(h), 1, D3DFMT_X8R8G8B8, D3DXIFF_PPM);
    if (!image)
        return S_OK;
    ImageLevel& l = PrepareSingleLevel(*image, UINT(w), UINT(h), D3DFMT_X8R8G8B8, D3DXIFF_PPM);
    // Two-byte samples are big-endian. The value is capped at maxValue so the result cannot exceed
    // 255, then scaled with rounding: 512 of 1023 gives (130560 + 511) / 1023 = 128.
    auto sample = [&](size_t at) {
        const uint32_t v = sampleBytes == 2 ? (uint32_t(r.data[at]) << 8) | r.data[at + 1] : r.data[at];
        return static_cast<BYTE>((std::min<uint32_t>(v, uint32_t(maxValue)) * 255 + maxValue / 2) / maxValue);
    };
    const size_t step = static_cast<size_t>(sampleBytes * channels);
    // Runs over the pixels as one sequence with no row offset, which is right only while the
    // X8R8G8B8 pitch is exactly four bytes per pixel.
    for (size_t i = 0; i < static_cast<size_t>(w * h); ++i) {
        const size_t at = p + i * step;
        const BYTE red = sample(at);
        const BYTE green = colour ? sample(at + sampleBytes) : red, blue = colour ? sample(at + 2 * sampleBytes) : red;
        l.bytes[4 * i + 0] = blue;
        l.bytes[4 * i + 1] = green;
        l.bytes[4 * i + 2] = red;
        l.bytes[4 * i + 3] = 0xFF;
    }
    return S_OK;
}

}  // namespace

// Both info and image may be null; a null image asks for the description only. The signature tests
// run in order and the first match decides, so a failure in the chosen decoder is returned and no
// other decoder is tried.
HRESULT DecodeImage(const void* data, size_t size, D3DXIMAGE_INFO* info, Image* image)
{
    if (!data || size == 0)
        return D3DXERR_INVALIDDATA;
    const Reader r{static_cast<const BYTE*>(data), size};
    if (r.Has(0, 4) && r.U32(0) == kDdsMagic)
        return DecodeDds(r, info, image);
    if (r.Has(0, 2) && r.data[0] == 'B' && r.data[1] == 'M')
        return DecodeBmp(r, true, info, image);
    // A packed DIB (bitmap resource) starts with its header size; no other format we read does.
    if (r.Has(0, 16) && IsDibHeaderSize(r.U32(0)))
        return DecodeBmp(r, false, info, image);
    if (r.size >= 8 && std::memcmp(r.data, "\x89PNG\r\n\x1a\n", 8) == 0)
        return DecodePng(r.data, r.size, info, image);
    if (r.size >= 2 && r.data[0] == 0xFF && r.data[1] == 0xD8)
        return DecodeJpeg(r.data, r.size, info, image);
    // No TGA starts so (its second byte is a colour-map type, 0 or 1), and stb's PNM reader must
    // never see these.
    if (r.size >= 2 && r.data[0] == 'P' && (r.data[1] == '5' || r.data[1] == '6'))
        return DecodePnm(r, info, image);
    // Everything without a signature tested above ends up here, so this decoder also has the final
    // say on data that is no image at all.
    return DecodeStb(r.data, r.size, info, image);
}

namespace {

// Lets paths written with backslashes open on hosts that separate directories with a slash. A null
// path must be turned away by the caller, as std::string cannot be built from one.
std::string HostPath(LPCSTR path)
{
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

}  // namespace

// Leaves out untouched if the file cannot be opened, but after a short read out has the full size
// with incomplete contents, so the result must be checked before using it. An empty file succeeds
// and gives an empty vector.
HRESULT ReadWholeFile(LPCSTR path, std::vector<BYTE>& out)
{
    if (!path)
        return D3DERR_INVALIDCALL;
    FILE* f = std::fopen(HostPath(path).c_str(), "rb");
    if (!f)
        return D3DERR_INVALIDCALL;
    HRESULT hr = S_OK;
    if (std::fseek(f, 0, SEEK_END) != 0) {
        hr = D3DERR_INVALIDCALL;
    } else {
        const long size = std::ftell(f);
        // ftell reports failure as -1, which would become an enormous size in the resize below.
        // The second seek returns to the start, without which the read would begin at the end.
        if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
            hr = D3DERR_INVALIDCALL;
        } else {
            out.resize(static_cast<size_t>(size));
            if (size > 0 && std::fread(out.data(), 1, out.size(), f) != out.size())
                hr = D3DERR_INVALIDCALL;
        }
    }
    std::fclose(f);
    return hr;
}

// Opening for writing truncates an existing file at once, so a failed write leaves a partial file,
// not the old contents. A size of zero creates an empty file and succeeds.
HRESULT WriteWholeFile(LPCSTR path, const void* data, size_t size)
{
    if (!path)
        return D3DERR_INVALIDCALL;
    FILE* f = std::fopen(HostPath(path).c_str(), "wb");
    if (!f)
        return D3DERR_INVALIDCALL;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // Buffered data may only reach the disk on closing, so a full disk can show up here first. The
    // close is a separate statement so that it also runs after a short write.
    const bool closed = std::fclose(f) == 0;
    return ok && closed ? S_OK : D3DERR_INVALIDCALL;
}

}  // namespace zyn::d3dx
