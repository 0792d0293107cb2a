// Texture creation: image information, the size/level/format negotiation with the device,
// D3DXCreateTexture* from files and memory (with file mip levels, filtering and colour key),
// and loading a surface from an image file.
#include "platform/d3dx9/D3DXInternal.h"

#include <algorithm>

using namespace zyn::d3dx;

namespace {

// Turns image data from a file or from memory into a Direct3D 9 texture or surface, after fitting
// the requested size, mip count and format to what the device accepts. The path-based loaders read
// the whole file and pass its bytes to the in-memory ones, which decode them into an Image. For
// textures, CreateFromImage fills open parameters from that image, lets
// D3DXCheckTextureRequirements adjust them, creates the texture and has FillFromImage write its
// levels. The format is settled by walking the list from Candidates until DeviceFormatCheck
// accepts an entry.
bool IsDefault(UINT v) { return v == 0 || v == D3DX_DEFAULT; }

// Doubles p until it reaches v, so 300 gives 512, 256 stays 256 and 0 gives 1.
UINT NextPow2(UINT v)
{
    UINT p = 1;
    // The second condition stops p at the top bit. Without it, a v above 0x80000000 would shift p
    // to 0 and the loop would not end.
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

// Counts the levels down to 1 x 1 by halving the longer side: 512 x 256 takes nine halvings, so it
// has 10 levels. The shorter side does not matter because it stays at 1 once it gets there.
UINT FullChain(UINT w, UINT h)
{
    UINT levels = 1;
    for (UINT m = std::max(w, h); m > 1; m >>= 1)
        ++levels;
    return levels;
}

// Formats to try, nearest first, when the device refuses the one asked for.
std::vector<D3DFORMAT> Candidates(D3DFORMAT f)
{
    // The requested format goes in first, so it wins whenever the device takes it, and the list is
    // not empty even for a format without a case below.
    std::vector<D3DFORMAT> c{f};
    // Appends without looking for duplicates. A format may appear twice, which changes nothing
    // because the caller stops at the first supported entry.
    auto add = [&](std::initializer_list<D3DFORMAT> l) { c.insert(c.end(), l.begin(), l.end()); };
    switch (f) {
    case D3DFMT_R8G8B8:
    case D3DFMT_X8B8G8R8:
        add({D3DFMT_X8R8G8B8});
        break;
    case D3DFMT_A8B8G8R8:
        add({D3DFMT_A8R8G8B8});
        break;
    case D3DFMT_R5G6B5:
        add({D3DFMT_X1R5G5B5, D3DFMT_X8R8G8B8});
        break;
    case D3DFMT_X1R5G5B5:
        add({D3DFMT_R5G6B5, D3DFMT_X8R8G8B8});
        break;
    // The 16-bit format with alpha comes before the 32-bit one, so memory use stays the same if
    // the device has it.
    case D3DFMT_A1R5G5B5:
        add({D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8});
        break;
    // Here the 32-bit format goes first, because A1R5G5B5 would cut four bits of alpha down to
    // one.
    case D3DFMT_A4R4G4B4:
        add({D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5});
        break;
    case D3DFMT_X4R4G4B4:
    case D3DFMT_R3G3B2:
        add({D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_X8R8G8B8});
        break;
    case D3DFMT_A8R3G3B2:
        add({D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8});
        break;
    case D3DFMT_A8:
        add({D3DFMT_A8L8, D3DFMT_A8R8G8B8});
        break;
    case D3DFMT_L8:
        add({D3DFMT_X8R8G8B8});
        break;
    case D3DFMT_A4L4:
        add({D3DFMT_A8L8, D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8});
        break;
    // Formats with 16 bits per channel come first; X8R8G8B8 drops to 8 bits and is therefore last.
    case D3DFMT_L16:
        add({D3DFMT_A16B16G16R16, D3DFMT_G16R16, D3DFMT_X8R8G8B8});
        break;
    case D3DFMT_A2R10G10B10:
        add({D3DFMT_A2B10G10R10, D3DFMT_A16B16G16R16});
        break;
    case D3DFMT_A2B10G10R10:
        add({D3DFMT_A2R10G10B10, D3DFMT_A16B16G16R16});
        break;
    case D3DFMT_G16R16:
        add({D3DFMT_G16R16F, D3DFMT_A16B16G16R16});
        break;
    case D3DFMT_A16B16G16R16:
        add({D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F});
        break;
    case D3DFMT_R16F:
        add({D3DFMT_R32F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F});
        break;
    // A narrower single-channel float is tried before the formats with more channels, trading
    // precision for size.
    case D3DFMT_R32F:
        add({D3DFMT_R16F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F});
        break;
    case D3DFMT_G16R16F:
        add({D3DFMT_G32R32F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F});
        break;
    case D3DFMT_G32R32F:
        add({D3DFMT_G16R16F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F});
        break;
    case D3DFMT_A16B16G16R16F:
        add({D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16});
        break;
    case D3DFMT_A32B32G32R32F:
        add({D3DFMT_A16B16G16R16F, D3DFMT_A16B16G16R16});
        break;
    // The signed formats fall back to other formats with signed channels before the plain colour
    // formats at the end of the list.
    case D3DFMT_V8U8:
        add({D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16});
        break;
    case D3DFMT_V16U16:
        add({D3DFMT_Q16W16V16U16});
        break;
    case D3DFMT_X8L8V8U8:
        add({D3DFMT_Q8W8V8U8});
        break;
    // DXT1 texels can be fully transparent, so the uncompressed substitute has an alpha channel.
    case D3DFMT_DXT1:
        add({D3DFMT_A8R8G8B8});
        break;
    // DXT2 and DXT3 share a block layout and differ in whether colour is premultiplied by alpha,
    // so each can stand in for the other before compression is given up. DXT4 and DXT5 are paired
    // below for the same reason.
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
        add({D3DFMT_DXT3, D3DFMT_DXT2, D3DFMT_A8R8G8B8});
        break;
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        add({D3DFMT_DXT5, D3DFMT_DXT4, D3DFMT_A8R8G8B8});
        break;
    default:
        break;
    }
    // A format the table does not know yields null and takes the branch without alpha.
    const FormatDesc* d = FindFormat(f);
    // Last resorts: 32-bit colour, with alpha first when the source has it.
    if (d && d->alpha)
        add({D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8});
    else
        add({D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8});
    return c;
}

// Maps a format without alpha to a close relative that has it. Anything not listed comes back
// unchanged, whether it already has alpha or simply has no counterpart here.
D3DFORMAT WithAlpha(D3DFORMAT f)
{
    switch (f) {
    case D3DFMT_R8G8B8:
    case D3DFMT_X8R8G8B8:
        return D3DFMT_A8R8G8B8;
    case D3DFMT_X8B8G8R8:
        return D3DFMT_A8B8G8R8;
    // One alpha bit is enough for a colour key, where a texel is either kept or transparent.
    // R5G6B5 gives up one green bit for it and the texel stays at 16 bits.
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
        return D3DFMT_A1R5G5B5;
    case D3DFMT_X4R4G4B4:
        return D3DFMT_A4R4G4B4;
    case D3DFMT_R3G3B2:
        return D3DFMT_A8R3G3B2;
    case D3DFMT_L8:
        return D3DFMT_A8L8;
    default:
        return f;
    }
}

// Gathers what CheckDeviceFormat needs once, so that a list of formats can be tested cheaply. It
// holds the reference taken by GetDirect3D until destruction. Check hr before calling Supports,
// which uses d3d without a test.
struct DeviceFormatCheck {
    IDirect3D9* d3d = nullptr;
    D3DDEVICE_CREATION_PARAMETERS cp{};
    D3DDISPLAYMODE mode{};
    // Result of the first constructor step that failed, or success; the steps after a failure are
    // skipped.
    HRESULT hr = S_OK;

    explicit DeviceFormatCheck(IDirect3DDevice9* device)
    {
        hr = device->GetDirect3D(&d3d);
        if (SUCCEEDED(hr))
            hr = device->GetCreationParameters(&cp);
        if (SUCCEEDED(hr))
            hr = device->GetDisplayMode(0, &mode);
    }
    ~DeviceFormatCheck() { SafeRelease(d3d); }
    bool Supports(D3DFORMAT f, DWORD usage) const
    {
        // Formats that are missing from the table or not marked writable are refused without
        // asking the device, even if the hardware could sample them.
        const FormatDesc* d = FindFormat(f);
        if (!d || !d->writable)
            return false;
        // Asks about 2D textures under the current display mode. SUCCEEDED also accepts
        // D3DOK_NOAUTOGEN, so a format passes even when the device cannot generate its mip levels
        // automatically.
        return SUCCEEDED(
            d3d->CheckDeviceFormat(cp.AdapterOrdinal, cp.DeviceType, mode.Format, usage, D3DRTYPE_TEXTURE, f));
    }
};

// Puts image level `level` (or a resampled level 0) into every level of the texture.
HRESULT FillFromImage(IDirect3DTexture9* texture, Image& image, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey)
{
    const DWORD levels = texture->GetLevelCount();
    D3DSURFACE_DESC top{};
    HRESULT hr = texture->GetLevelDesc(0, &top);
    if (FAILED(hr))
        return hr;
    // The file's own levels are used as they stand when their sizes match the texture's.
    const bool sameSize = top.Width == image.levels[0].width && top.Height == image.levels[0].height;
    // Number of levels filled so far. Level 0 is always attempted, so after the loop it is at
    // least 1 and loaded - 1 below cannot wrap around.
    DWORD loaded = 0;
    for (DWORD level = 0; level < levels; ++level) {
        // Past level 0 the file's levels serve only if the top sizes match; otherwise they would
        // be resampled one by one instead of being derived from the new level 0.
        const bool fromFile = level == 0 || (sameSize && level < image.levels.size());
        if (!fromFile)
            break;
        IDirect3DSurface9* surface = nullptr;
        hr = texture->GetSurfaceLevel(level, &surface);
        if (FAILED(hr))
            return hr;
        const size_t src = sameSize ? level : 0;
        const SurfaceView view = image.View(src);
        // The load call takes no separate width or height, so this rectangle is what tells it the
        // size of the source. If the surface differs in size, the filter does the scaling.
        const RECT rect{0, 0, static_cast<LONG>(view.width), static_cast<LONG>(view.height)};
        hr = D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, view.bits, view.format, view.pitch, view.palette,
                                       &rect, filter, colorKey);
        // Released before the result is tested, so a failed load does not leak the surface.
        surface->Release();
        if (FAILED(hr))
            return hr;
        loaded = level + 1;
    }
    // Builds the remaining levels from the last one filled. With 9 texture levels and a matching
    // file that has 3, loaded is 3, level 2 is the source and levels 3 to 8 are generated.
    if (loaded < levels)
        hr = D3DXFilterTexture(texture, nullptr, loaded - 1, mipFilter);
    return hr;
}

// Resolves the caller's defaults against the decoded image, creates the texture and fills it. The
// output pointers are written only at the end, so a failure leaves both untouched.
HRESULT CreateFromImage(IDirect3DDevice9* device, Image& image, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                        D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                        D3DXIMAGE_INFO* pSrcInfo, IDirect3DTexture9** ppTexture)
{
    UINT w = Width, h = Height, levels = MipLevels;
    // Open sizes must be replaced here, because D3DXCheckTextureRequirements knows nothing of the
    // image and would turn a default into 256.
    if (IsDefault(w) || w == D3DX_DEFAULT_NONPOW2 || w == D3DX_FROM_FILE)
        w = image.info.Width;
    if (IsDefault(h) || h == D3DX_DEFAULT_NONPOW2 || h == D3DX_FROM_FILE)
        h = image.info.Height;
    // Also has to happen before the check, which would read this marker as a very large count and
    // clamp it to the full chain. D3DX_DEFAULT is left alone, since the full chain is what it asks
    // for.
    if (levels == D3DX_FROM_FILE)
        levels = image.info.MipLevels;
    D3DFORMAT fmt = Format;
    if (fmt == D3DFMT_UNKNOWN || fmt == D3DFMT_FROM_FILE || fmt == static_cast<D3DFORMAT>(D3DX_DEFAULT)) {
        fmt = image.info.Format;
        // Keyed texels become transparent, which needs an alpha channel the file may lack.
        if (ColorKey != 0)
            fmt = WithAlpha(fmt);
    }
    // May change size, level count and format; everything below must use these values and not the
    // original parameters.
    HRESULT hr = D3DXCheckTextureRequirements(device, &w, &h, &levels, Usage, &fmt, Pool);
    if (FAILED(hr))
        return hr;
    IDirect3DTexture9* texture = nullptr;
    hr = device->CreateTexture(w, h, levels, Usage, fmt, Pool, &texture, nullptr);
    if (FAILED(hr))
        return hr;
    // Default-pool textures cannot be locked: fill a system-memory twin and upload it.
    IDirect3DTexture9* target = texture;
    IDirect3DTexture9* staging = nullptr;
    // Dynamic textures can be locked even in the default pool, so they are filled directly, as are
    // those in other pools.
    if (Pool == D3DPOOL_DEFAULT && !(Usage & D3DUSAGE_DYNAMIC)) {
        // Same size, levels and format as the real texture, because UpdateTexture needs the two to
        // match. If this fails, target is null, and the test of hr below keeps it from being used.
        hr = device->CreateTexture(w, h, levels, 0, fmt, D3DPOOL_SYSTEMMEM, &staging, nullptr);
        target = staging;
    }
    if (SUCCEEDED(hr))
        hr = FillFromImage(target, image, Filter, MipFilter, ColorKey);
    if (SUCCEEDED(hr) && staging)
        hr = device->UpdateTexture(staging, texture);
    // The twin is finished with on success and on failure alike, so it is released before the
    // result is examined.
    SafeRelease(staging);
    if (FAILED(hr)) {
        texture->Release();
        return hr;
    }
    if (pSrcInfo)
        *pSrcInfo = image.info;
    *ppTexture = texture;
    return S_OK;
}

// A file handed on to an in-memory loader, whose size is 32 bits: an empty file or one of 4 GiB
// and more is not image data.
HRESULT ReadFileForLoader(LPCSTR path, std::vector<BYTE>& bytes)
{
    HRESULT hr = ReadWholeFile(path, bytes);
    if (FAILED(hr))
        return hr;
    // The callers cast the size to UINT. A file of exactly 4 GiB would become 0 and a larger one
    // would be cut short, so both are refused first.
    if (bytes.empty() || bytes.size() > 0xFFFFFFFFu)
        return D3DXERR_INVALIDDATA;
    return S_OK;
}

}  // namespace

HRESULT WINAPI D3DXGetImageInfoFromFileInMemory(LPCVOID pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo)
{
    if (!pSrcData || SrcDataSize == 0 || !pSrcInfo)
        return D3DERR_INVALIDCALL;
    // Passes an info pointer and no Image, the reverse of the loaders below, which want the
    // pixels.
    return DecodeImage(pSrcData, SrcDataSize, pSrcInfo, nullptr);
}

HRESULT WINAPI D3DXGetImageInfoFromFileA(LPCSTR pSrcFile, D3DXIMAGE_INFO* pSrcInfo)
{
    if (!pSrcFile || !pSrcInfo)
        return D3DERR_INVALIDCALL;
    std::vector<BYTE> bytes;
    HRESULT hr = ReadWholeFile(pSrcFile, bytes);
    if (FAILED(hr))
        return hr;
    return DecodeImage(bytes.data(), bytes.size(), pSrcInfo, nullptr);
}

// Adjusts the requested values in place. Any of the four pointers may be null: the value is then
// assumed and not reported back. Every failure returns before the first write, so the caller's
// values stay as they were.
HRESULT WINAPI D3DXCheckTextureRequirements(LPDIRECT3DDEVICE9 pDevice, UINT* pWidth, UINT* pHeight, UINT* pNumMipLevels,
                                            DWORD Usage, D3DFORMAT* pFormat, D3DPOOL Pool)
{
    if (!pDevice)
        return D3DERR_INVALIDCALL;
    D3DCAPS9 caps{};
    HRESULT hr = pDevice->GetDeviceCaps(&caps);
    if (FAILED(hr))
        return hr;
    UINT w = pWidth ? *pWidth : D3DX_DEFAULT;
    UINT h = pHeight ? *pHeight : D3DX_DEFAULT;
    if (IsDefault(w) || w == D3DX_DEFAULT_NONPOW2)
        w = 256;
    if (IsDefault(h) || h == D3DX_DEFAULT_NONPOW2)
        h = 256;
    UINT levels = pNumMipLevels ? *pNumMipLevels : 1;

    D3DFORMAT fmt = pFormat ? *pFormat : D3DFMT_UNKNOWN;
    if (fmt == D3DFMT_UNKNOWN || fmt == static_cast<D3DFORMAT>(D3DX_DEFAULT) || fmt == D3DFMT_FROM_FILE)
        fmt = D3DFMT_A8R8G8B8;
    // Without a format pointer nothing is negotiated, and the A8R8G8B8 assumed above stands.
    if (pFormat) {
        DeviceFormatCheck check(pDevice);
        if (FAILED(check.hr))
            return check.hr;
        D3DFORMAT chosen = D3DFMT_UNKNOWN;
        for (D3DFORMAT c : Candidates(fmt))
            if (check.Supports(c, Usage)) {
                chosen = c;
                break;
            }
        if (chosen == D3DFMT_UNKNOWN)
            return D3DERR_NOTAVAILABLE;
        fmt = chosen;
    }

    // Scratch textures are not bound by the device's size limits, so they skip this block.
    if (Pool != D3DPOOL_SCRATCH) {
        const bool mipmaps = (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) != 0;
        // 0 and D3DX_DEFAULT both ask for a full chain, so they count as wanting mip levels. On a
        // device without mipmaps the count is forced to 1 further down, and the wish then does not
        // rule out the conditional form.
        const bool wantsMips = IsDefault(levels) || levels > 1;
        if (caps.TextureCaps & D3DPTEXTURECAPS_POW2) {
            // The conditional form allows other sizes only for textures without mip levels.
            const bool conditionalOk =
                (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) && !(wantsMips && mipmaps);
            if (!conditionalOk) {
                // Rounds up, so no detail is lost: 300 x 200 becomes 512 x 256.
                w = NextPow2(w);
                h = NextPow2(h);
            }
        }
        if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY)
            w = h = std::max(w, h);
        // A limit reported as 0 is taken as no limit. Clamping follows the rounding above, which
        // may have pushed a side past the limit.
        if (caps.MaxTextureWidth && w > caps.MaxTextureWidth)
            w = caps.MaxTextureWidth;
        if (caps.MaxTextureHeight && h > caps.MaxTextureHeight)
            h = caps.MaxTextureHeight;
        // Grows the short side and leaves the long one alone, rounding the division up. With a
        // ratio of 8, 2048 x 64 becomes 2048 x 256.
        if (caps.MaxTextureAspectRatio) {
            if (w > h * caps.MaxTextureAspectRatio)
                h = (w + caps.MaxTextureAspectRatio - 1) / caps.MaxTextureAspectRatio;
            if (h > w * caps.MaxTextureAspectRatio)
                w = (h + caps.MaxTextureAspectRatio - 1) / caps.MaxTextureAspectRatio;
        }
        if (!mipmaps)
            levels = 1;
    }
    if (IsBlockFormat(fmt) && Pool != D3DPOOL_SCRATCH) {
        // Device textures in compressed formats are made of whole 4 x 4 blocks at the top level;
        // scratch copies keep a file's own small sizes so its blocks load unchanged.
        w = (w + 3) & ~3u;
        h = (h + 3) & ~3u;
    }
    // Counted last, since the steps above can lengthen the chain: 30 x 17 in a block format
    // becomes 32 x 20, which has 6 levels where 30 x 17 has 5.
    const UINT full = FullChain(w, h);
    if (IsDefault(levels) || levels > full)
        levels = full;

    if (pWidth)
        *pWidth = w;
    if (pHeight)
        *pHeight = h;
    if (pNumMipLevels)
        *pNumMipLevels = levels;
    if (pFormat)
        *pFormat = fmt;
    return S_OK;
}

HRESULT WINAPI D3DXCreateTexture(LPDIRECT3DDEVICE9 pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                                 D3DFORMAT Format, D3DPOOL Pool, LPDIRECT3DTEXTURE9* ppTexture)
{
    if (!pDevice || !ppTexture)
        return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    // Width, Height, MipLevels and Format are this function's own copies, so they can be adjusted
    // in place and passed on.
    HRESULT hr = D3DXCheckTextureRequirements(pDevice, &Width, &Height, &MipLevels, Usage, &Format, Pool);
    if (FAILED(hr))
        return hr;
    return pDevice->CreateTexture(Width, Height, MipLevels, Usage, Format, Pool, ppTexture, nullptr);
}

HRESULT WINAPI D3DXCreateTextureFromFileInMemoryEx(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                   UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                                                   D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                                   D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                                   LPDIRECT3DTEXTURE9* ppTexture)
{
    // Cleared before the arguments are checked, so the caller finds null after any failure.
    if (ppTexture)
        *ppTexture = nullptr;
    if (!pDevice || !pSrcData || SrcDataSize == 0 || !ppTexture)
        return D3DERR_INVALIDCALL;
    Image image;
    HRESULT hr = DecodeImage(pSrcData, SrcDataSize, nullptr, &image);
    if (FAILED(hr))
        return hr;
    return CreateFromImage(pDevice, image, Width, Height, MipLevels, Usage, Format, Pool, Filter, MipFilter, ColorKey,
                           pSrcInfo, ppTexture);
}

HRESULT WINAPI D3DXCreateTextureFromFileExA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, UINT Width, UINT Height,
                                            UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, DWORD Filter,
                                            DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                            PALETTEENTRY* pPalette, LPDIRECT3DTEXTURE9* ppTexture)
{
    if (ppTexture)
        *ppTexture = nullptr;
    if (!pDevice || !pSrcFile || !ppTexture)
        return D3DERR_INVALIDCALL;
    std::vector<BYTE> bytes;
    HRESULT hr = ReadFileForLoader(pSrcFile, bytes);
    if (FAILED(hr))
        return hr;
    // The buffer lives until this call returns, and ReadFileForLoader has made sure that its size
    // fits in a UINT.
    return D3DXCreateTextureFromFileInMemoryEx(pDevice, bytes.data(), static_cast<UINT>(bytes.size()), Width, Height,
                                               MipLevels, Usage, Format, Pool, Filter, MipFilter, ColorKey, pSrcInfo,
                                               pPalette, ppTexture);
}

// Takes size and format from the file, builds a full mip chain and applies no colour key. The
// managed pool means that no staging texture is needed.
HRESULT WINAPI D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, LPDIRECT3DTEXTURE9* ppTexture)
{
    return D3DXCreateTextureFromFileExA(pDevice, pSrcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, ppTexture);
}

HRESULT WINAPI D3DXCreateTextureFromFileInMemory(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                 LPDIRECT3DTEXTURE9* ppTexture)
{
    return D3DXCreateTextureFromFileInMemoryEx(pDevice, pSrcData, SrcDataSize, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                               0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               nullptr, nullptr, ppTexture);
}

HRESULT WINAPI D3DXLoadSurfaceFromFileInMemory(LPDIRECT3DSURFACE9 pDestSurface, const PALETTEENTRY* pDestPalette,
                                               const RECT* pDestRect, LPCVOID pSrcData, UINT SrcDataSize,
                                               const RECT* pSrcRect, DWORD Filter, D3DCOLOR ColorKey,
                                               D3DXIMAGE_INFO* pSrcInfo)
{
    if (!pDestSurface || !pSrcData || SrcDataSize == 0)
        return D3DERR_INVALIDCALL;
    Image image;
    HRESULT hr = DecodeImage(pSrcData, SrcDataSize, nullptr, &image);
    if (FAILED(hr))
        return hr;
    // Only the top level is used; further mip levels in the file are ignored.
    const SurfaceView view = image.View(0);
    const RECT whole{0, 0, static_cast<LONG>(view.width), static_cast<LONG>(view.height)};
    hr = D3DXLoadSurfaceFromMemory(pDestSurface, pDestPalette, pDestRect, view.bits, view.format, view.pitch,
                                   view.palette, pSrcRect ? pSrcRect : &whole, Filter, ColorKey);
    // Filled in after the pixels have been loaded, so a successful decode followed by a failed
    // load leaves it untouched.
    if (SUCCEEDED(hr) && pSrcInfo)
        *pSrcInfo = image.info;
    return hr;
}

HRESULT WINAPI D3DXLoadSurfaceFromFileA(LPDIRECT3DSURFACE9 pDestSurface, const PALETTEENTRY* pDestPalette,
                                        const RECT* pDestRect, LPCSTR pSrcFile, const RECT* pSrcRect, DWORD Filter,
                                        D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo)
{
    if (!pSrcFile)
        return D3DERR_INVALIDCALL;
    std::vector<BYTE> bytes;
    HRESULT hr = ReadFileForLoader(pSrcFile, bytes);
    if (FAILED(hr))
        return hr;
    // A null pDestSurface is caught by this call and not above, so the file has been read by then.
    return D3DXLoadSurfaceFromFileInMemory(pDestSurface, pDestPalette, pDestRect, bytes.data(),
                                           static_cast<UINT>(bytes.size()), pSrcRect, Filter, ColorKey, pSrcInfo);
}
