// TGA, GIF (first frame) and HDR through stb_image, compiled here with only those three readers
// and kept private to this file: stb_image's JPEG and PNM readers overrun on hostile files, and
// its "any format" entry points would otherwise reach them (a JPEG after padding bytes, say).
// PNG and JPEG go to libpng and libjpeg-turbo, PNM, BMP and DDS to our own readers.
#include "platform/d3dx9/D3DXInternal.h"

#include <climits>
#include <cstring>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_ONLY_GIF
#define STBI_ONLY_HDR
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace zyn::d3dx {

namespace {

D3DXIMAGE_FILEFORMAT FileFormat(const BYTE* data, size_t size)
{
    auto starts = [&](const char* s) {
        const size_t n = std::strlen(s);
        return size >= n && std::memcmp(data, s, n) == 0;
    };
    if (starts("GIF8"))
        return D3DXIFF_GIF;
    if (starts("#?RADIANCE") || starts("#?RGBE"))
        return D3DXIFF_HDR;
    return D3DXIFF_TGA;
}

}  // namespace

HRESULT DecodeStb(const BYTE* data, size_t size, D3DXIMAGE_INFO* info, Image* image)
{
    if (size > static_cast<size_t>(INT_MAX))
        return D3DXERR_INVALIDDATA;
    const int len = static_cast<int>(size);
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, len, &w, &h, &comp) || w <= 0 || h <= 0)
        return D3DXERR_INVALIDDATA;
    const D3DXIMAGE_FILEFORMAT ff = FileFormat(data, size);
    const bool hdr = ff == D3DXIFF_HDR;
    const bool alpha = comp == 2 || comp == 4;
    const D3DFORMAT reported = hdr ? D3DFMT_A32B32G32R32F : alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (info)
        InitImageInfo(*info, static_cast<UINT>(w), static_cast<UINT>(h), 1, reported, ff);
    if (!image)
        return S_OK;
    // Decoding allocates the whole image up front, so a header may not promise more pixels than
    // its compressed data can hold.
    if (!PlausiblePixelCount(static_cast<uint64_t>(w), static_cast<uint64_t>(h), size))
        return D3DXERR_INVALIDDATA;
    int dw = 0, dh = 0, dc = 0;
    if (hdr) {
        float* px = stbi_loadf_from_memory(data, len, &dw, &dh, &dc, 4);
        if (!px || dw != w || dh != h) {
            stbi_image_free(px);
            return D3DXERR_INVALIDDATA;
        }
        ImageLevel& l = PrepareSingleLevel(*image, static_cast<UINT>(w), static_cast<UINT>(h), reported, ff);
        std::memcpy(l.bytes.data(), px, l.bytes.size());
        stbi_image_free(px);
        return S_OK;
    }
    stbi_uc* px = stbi_load_from_memory(data, len, &dw, &dh, &dc, 4);
    if (!px || dw != w || dh != h) {
        stbi_image_free(px);
        return D3DXERR_INVALIDDATA;
    }
    ImageLevel& l = PrepareSingleLevel(*image, static_cast<UINT>(w), static_cast<UINT>(h), reported, ff);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        l.bytes[4 * i + 0] = px[4 * i + 2];
        l.bytes[4 * i + 1] = px[4 * i + 1];
        l.bytes[4 * i + 2] = px[4 * i + 0];
        l.bytes[4 * i + 3] = alpha ? px[4 * i + 3] : 0xFF;
    }
    stbi_image_free(px);
    return S_OK;
}

}  // namespace zyn::d3dx
