// Internal interfaces of the D3DX look-alike shared between its source files and its tests:
// pixel-format codecs, the surface copy and resampling core, image decoding and BMP writing.
//
// Not part of the public D3DX surface; engine code must not include it. Pure functions on
// caller-owned memory, safe from any thread.
#pragma once

#include "platform/d3dx9/d3dx9tex.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zyn::d3dx {

// A text buffer (for error messages); does nothing when ppBuffer is null.
HRESULT MakeTextBuffer(const char* text, LPD3DXBUFFER* ppBuffer);

// Source files of shaders and effects: the whole file ('\\' read as '/'), false when it cannot
// be read; and the folder part of a path with its separator ("" for a bare name).
bool ReadTextFile(const std::string& path, std::string* text);
std::string DirectoryOf(const std::string& path);

// ---- pixel formats ------------------------------------------------------------------------------
struct Color {
    float r, g, b, a;
};

struct FormatDesc {
    D3DFORMAT format;
    UINT bytesPerPixel;  // 0 for block formats
    UINT blockBytes;     // bytes per 4x4 block, 0 for the others
    bool alpha;          // carries an alpha channel
    bool readable;       // ReadPixels knows it
    bool writable;       // WritePixels knows it
};

// Null for a format the converter does not know.
const FormatDesc* FindFormat(D3DFORMAT format);
bool IsBlockFormat(D3DFORMAT format);
// Bytes of one row (of blocks for DXT) and the number of rows (block rows) of a w x h image.
UINT RowPitch(D3DFORMAT format, UINT width);
UINT RowCount(D3DFORMAT format, UINT height);

// A w x h image of `format` at `bits`, rows `pitch` bytes apart. Palette: 256 entries for P8
// and A8P8 (peFlags is alpha), else unused.
struct SurfaceView {
    BYTE* bits = nullptr;
    UINT pitch = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT width = 0, height = 0;
    const PALETTEENTRY* palette = nullptr;
};

// Reads the rectangle into out (row-major, rect width x height). For block formats the
// rectangle may cut blocks. Fails with D3DERR_INVALIDCALL for a format it cannot read.
HRESULT ReadPixels(const SurfaceView& src, const RECT& rect, std::vector<Color>& out);
// Writes in (rect width x height) into the rectangle. Block formats re-encode every block the
// rectangle touches, keeping the texels outside it.
HRESULT WritePixels(const SurfaceView& dst, const RECT& rect, const std::vector<Color>& in);

// Colour to packed A8R8G8B8, each channel rounded to 8 bits.
D3DCOLOR PackArgb(const Color& c);
Color UnpackArgb(D3DCOLOR argb);

// ---- resampling and the surface copy --------------------------------------------------------------
// Resizes a sw x sh image to dw x dh with the filter's method (low byte of the D3DX filter
// value, D3DX_DEFAULT meaning TRIANGLE) and its mirror flags.
void Resample(const std::vector<Color>& src, UINT sw, UINT sh, std::vector<Color>& dst, UINT dw, UINT dh, DWORD filter);

// The common core of D3DXLoadSurfaceFrom*: null rectangles are whole images; a non-zero colour
// key turns matching source texels into transparent black before filtering. Bad rectangles,
// unknown formats and unknown filter methods fail with D3DERR_INVALIDCALL.
HRESULT LoadView(const SurfaceView& dst, const RECT* dstRect, const SurfaceView& src, const RECT* srcRect, DWORD filter,
                 D3DCOLOR colorKey);
// Its two halves, for copies where both sides cannot be locked at once.
HRESULT ReadRegion(const SurfaceView& src, const RECT* srcRect, D3DCOLOR colorKey, std::vector<Color>& out, UINT& width,
                   UINT& height);
HRESULT StoreRegion(const SurfaceView& dst, const RECT* dstRect, const std::vector<Color>& in, UINT width, UINT height,
                    DWORD filter);

// What a read hands to a write: converted colours, or the source's own bytes when the copy
// needs no conversion (same format, same size, no colour key), so that compressed and
// high-precision texels pass through unchanged.
struct Texels {
    std::vector<Color> colors;
    std::vector<BYTE> raw;                 // rows packed, RowPitch(rawFormat, width) bytes each
    D3DFORMAT rawFormat = D3DFMT_UNKNOWN;  // D3DFMT_UNKNOWN: colors holds the texels
    UINT width = 0, height = 0;
};

// Reads a rectangle for a destination of dstFormat whose rectangle is dstWidth x dstHeight.
HRESULT ReadTexels(const SurfaceView& src, const RECT* srcRect, D3DCOLOR colorKey, D3DFORMAT dstFormat, UINT dstWidth,
                   UINT dstHeight, Texels& out);
// Writes them, scaling with the filter when the sizes differ.
HRESULT StoreTexels(const SurfaceView& dst, const RECT* dstRect, Texels& in, DWORD filter);

// ---- image files -------------------------------------------------------------------------------------
struct ImageLevel {
    UINT width = 0, height = 0, pitch = 0;
    std::vector<BYTE> bytes;
};

struct Image {
    D3DXIMAGE_INFO info{};
    D3DFORMAT format = D3DFMT_UNKNOWN;  // format of the stored levels (may differ from info.Format)
    std::vector<ImageLevel> levels;
    PALETTEENTRY palette[256]{};
    SurfaceView View(size_t level);
};

// How many pixels a compressed image (PNG, JPEG, GIF, TGA, HDR) may decode to per byte of file.
// Deflate expands at most about 1032:1 and the others less per pixel, so real files stay well
// inside; a header that claims more is lying and would only make the decoder allocate.
constexpr uint64_t kMaxPixelsPerByte = 2048;
constexpr uint64_t kMinPixelAllowance = 1u << 16;
// RLE8/RLE4 bitmaps: a two-byte run paints at most 255 pixels.
constexpr uint64_t kMaxRlePixelsPerByte = 128;

inline bool PlausiblePixelCount(uint64_t width, uint64_t height, size_t fileBytes)
{
    return width * height <= kMaxPixelsPerByte * fileBytes + kMinPixelAllowance;
}

// The description of a one-volume 2D image file, and an image of one zeroed level in `format`.
void InitImageInfo(D3DXIMAGE_INFO& info, UINT width, UINT height, UINT levels, D3DFORMAT format,
                   D3DXIMAGE_FILEFORMAT fileFormat);
ImageLevel& PrepareSingleLevel(Image& image, UINT width, UINT height, D3DFORMAT format,
                               D3DXIMAGE_FILEFORMAT fileFormat);

// The decoders DecodeImage chooses from by the file's first bytes: PNG through libpng, JPEG
// through libjpeg-turbo, TGA, GIF and HDR through stb_image (compiled with only those readers).
HRESULT DecodePng(const BYTE* data, size_t size, D3DXIMAGE_INFO* info, Image* image);
HRESULT DecodeJpeg(const BYTE* data, size_t size, D3DXIMAGE_INFO* info, Image* image);
HRESULT DecodeStb(const BYTE* data, size_t size, D3DXIMAGE_INFO* info, Image* image);

// Reads the file's description only (image null) or decodes every level it holds.
// Unrecognised or damaged data: D3DXERR_INVALIDDATA.
HRESULT DecodeImage(const void* data, size_t size, D3DXIMAGE_INFO* info, Image* image);

// A 24-bit bottom-up BMP of the colours (alpha dropped): file header, info header, rows.
std::vector<BYTE> EncodeBmp24(const std::vector<Color>& pixels, UINT width, UINT height);

// Reads a whole file given by a Windows-style path (backslashes are separators).
HRESULT ReadWholeFile(LPCSTR path, std::vector<BYTE>& out);
HRESULT WriteWholeFile(LPCSTR path, const void* data, size_t size);

// Releases the interface a pointer holds, if any, and sets the pointer to null.
template <typename T>
void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Gives the caller a reference of its own to object: D3DERR_INVALIDCALL for a null out.
template <typename T>
HRESULT HandOutReference(T* object, T** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    object->AddRef();
    *out = object;
    return S_OK;
}

}  // namespace zyn::d3dx
