// The "ZYN3DTexture" record of scene files: tag, name, the 24-byte description, then per level
// its 16-byte info and its pixels. Everything read is checked against the format and against
// the bytes the stream still holds before anything is allocated or converted.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/ZYNRecordIO.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "texture/ZYN3DTexture.h"

using namespace zynrec;

namespace {

constexpr INT kMaxDimension = 16384;
constexpr DWORD kMaxPitch = 1u << 26;

bool IsDXT(DWORD format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

// Bytes one row (one row of 4x4 blocks for DXT) needs at least.
uint64_t MinRowBytes(DWORD format, DWORD width)
{
    if (IsDXT(format))
        return uint64_t((width + 3) / 4) * (format == D3DFMT_DXT1 ? 8 : 16);
    return (uint64_t(width) * FormatBitsPerPixel(static_cast<D3DFORMAT>(format)) + 7) / 8;
}

// The 24-byte description: width, height, levels, format, four flag bytes, depth format.
HRESULT WriteDesc(ZYNStream* s, const ZYN3DTextureDesc& d)
{
    HRESULT hr;
    if (FAILED(hr = WriteI32(s, d.width)) || FAILED(hr = WriteI32(s, d.height)) ||
        FAILED(hr = WriteI32(s, d.mipLevels)) || FAILED(hr = WriteU32(s, d.format)) ||
        FAILED(hr = WriteU8(s, d.adjustToDevice)) || FAILED(hr = WriteU8(s, d.reserved)) ||
        FAILED(hr = WriteU8(s, d.dynamic)) || FAILED(hr = WriteU8(s, d.renderTargetLevel)))
        return hr;
    return WriteU32(s, d.depthStencilFormat);
}

HRESULT ReadDesc(ZYNStream* s, ZYN3DTextureDesc& d)
{
    if (Remaining(s) < kZYNTextureDescBytes)
        return E_FAIL;
    LONG width = 0, height = 0, levels = 0;
    HRESULT hr;
    if (FAILED(hr = ReadI32(s, width)) || FAILED(hr = ReadI32(s, height)) || FAILED(hr = ReadI32(s, levels)) ||
        FAILED(hr = ReadU32(s, d.format)) || FAILED(hr = ReadU8(s, d.adjustToDevice)) ||
        FAILED(hr = ReadU8(s, d.reserved)) || FAILED(hr = ReadU8(s, d.dynamic)) ||
        FAILED(hr = ReadU8(s, d.renderTargetLevel)) || FAILED(hr = ReadU32(s, d.depthStencilFormat)))
        return hr;
    d.width = width;
    d.height = height;
    d.mipLevels = levels;
    return S_OK;
}

// The 16-byte level info: size, width, height, pitch.
HRESULT WriteLevelInfo(ZYNStream* s, const ZYN3DTextureLevel& l)
{
    HRESULT hr;
    if (FAILED(hr = WriteU32(s, l.size)) || FAILED(hr = WriteU32(s, l.width)) || FAILED(hr = WriteU32(s, l.height)))
        return hr;
    return WriteU32(s, l.pitch);
}

HRESULT ReadLevelInfo(ZYNStream* s, ZYN3DTextureLevel& l)
{
    if (Remaining(s) < kZYNTextureLevelBytes)
        return E_FAIL;
    HRESULT hr;
    if (FAILED(hr = ReadU32(s, l.size)) || FAILED(hr = ReadU32(s, l.width)) || FAILED(hr = ReadU32(s, l.height)))
        return hr;
    return ReadU32(s, l.pitch);
}

UINT FullChainLength(INT w, INT h)
{
    UINT n = 1;
    for (INT m = std::max(w, h); m > 1; m >>= 1)
        ++n;
    return n;
}

// A stored level is usable when its size matches its pitch and height: the present rule, or
// the older one (pitch * height / 4) that files written before the block-row fix carry.
bool LevelInfoValid(const ZYN3DTextureLevel& l, DWORD format)
{
    if (l.width < 1 || l.height < 1 || l.width > DWORD(kMaxDimension) || l.height > DWORD(kMaxDimension))
        return false;
    if (l.pitch < MinRowBytes(format, l.width) || l.pitch > kMaxPitch)
        return false;
    const uint64_t rows = IsDXT(format) ? std::max<uint64_t>(1, (l.height + 3) / 4) : l.height;
    if (l.size == uint64_t(l.pitch) * rows)
        return true;
    if (IsDXT(format)) {
        const uint64_t legacy = std::max<uint64_t>(l.pitch, uint64_t(l.pitch) * l.height / 4);
        return l.size == legacy;
    }
    return false;
}

// The size of level `level` in the chain of the description.
DWORD ChainSize(INT size, UINT level) { return std::max<DWORD>(1, DWORD(size) >> level); }

// The fewest bytes the description's level records can take: infos and pixels at the
// narrowest pitch (the older, shorter DXT sizes included).
uint64_t StoredChainBytes(const ZYN3DTextureDesc& d)
{
    uint64_t total = 0;
    for (UINT i = 0; i < UINT(d.mipLevels); ++i) {
        const DWORD w = ChainSize(d.width, i), h = ChainSize(d.height, i);
        const uint64_t rows = IsDXT(d.format) ? std::max<uint64_t>(1, h / 4) : h;
        total += kZYNTextureLevelBytes + MinRowBytes(d.format, w) * rows;
    }
    return total;
}

}  // namespace

HRESULT ZYN3DTexture::Save(ZYNStream* stream)
{
    if (!stream)
        return E_POINTER;
    // A texture without pixels (its image failed to load) is stored in the empty form Load takes
    // back, whatever its description still says.
    ZYN3DTextureDesc desc = m_desc;
    if (m_levelCount == 0)
        desc.width = desc.height = desc.mipLevels = 0;
    HRESULT hr;
    if (FAILED(hr = WriteStr(stream, "ZYN3DTexture")) || FAILED(hr = ZYNObject::Save(stream)) ||
        FAILED(hr = WriteDesc(stream, desc)))
        return hr;
    for (UINT i = 0; i < m_levelCount && SUCCEEDED(hr); ++i) {
        hr = WriteLevelInfo(stream, m_levels[i]);
        if (SUCCEEDED(hr))
            hr = WriteBytes(stream, m_copies[i], m_levels[i].size);
    }
    return hr;
}

HRESULT ZYN3DTexture::Load(ZYNStream* stream)
{
    if (!stream)
        return E_POINTER;
    if (FAILED(ReadTagChecked(stream, "ZYN3DTexture")))
        return E_FAIL;
    HRESULT hr = ZYNObject::Load(stream);
    if (FAILED(hr))
        return hr;

    ZYN3DTextureDesc stored;
    if (FAILED(ReadDesc(stream, stored)))
        return E_FAIL;

    // A texture saved while empty (its image failed to load) comes back empty.
    if (stored.width == 0 && stored.height == 0 && stored.mipLevels == 0)
        return S_OK;
    if (stored.width < 1 || stored.height < 1 || stored.width > kMaxDimension || stored.height > kMaxDimension ||
        stored.mipLevels < 1 || static_cast<UINT>(stored.mipLevels) > FullChainLength(stored.width, stored.height) ||
        FormatBitsPerPixel(static_cast<D3DFORMAT>(stored.format)) == 0)
        return E_FAIL;
    // The levels the description promises must be paid for by the record's bytes before any
    // texture of that size is made: a tiny record may not describe a huge texture.
    if (StoredChainBytes(stored) > stream->BytesLeft())
        return E_FAIL;

    hr = Describe(stored);
    if (FAILED(hr))
        return hr;
    hr = LoadLevels(stream, stored);
    if (FAILED(hr))
        ReleaseAll();
    return hr;
}

HRESULT ZYN3DTexture::LoadLevels(ZYNStream* stream, const ZYN3DTextureDesc& stored)
{
    IDirect3DDevice9* dev = m_device->GetD3DDevice();
    IDirect3DTexture9* scratch = nullptr;
    HRESULT hr = dev->CreateTexture(m_desc.width, m_desc.height, m_levelCount, 0, static_cast<D3DFORMAT>(m_desc.format),
                                    D3DPOOL_SCRATCH, &scratch, nullptr);
    if (FAILED(hr))
        return hr;

    BYTE* buffer = nullptr;
    const UINT storedLevels = static_cast<UINT>(stored.mipLevels);
    for (UINT i = 0; i < storedLevels && SUCCEEDED(hr); ++i) {
        ZYN3DTextureLevel l;
        if (FAILED(ReadLevelInfo(stream, l))) {
            hr = E_FAIL;
            break;
        }
        // Each level is the one the description's chain names, so the record's bytes paid for it.
        if (!LevelInfoValid(l, stored.format) || l.width != ChainSize(stored.width, i) ||
            l.height != ChainSize(stored.height, i) || l.size > stream->BytesLeft()) {
            hr = E_FAIL;
            break;
        }
        if (i >= m_levelCount) {
            // The present device keeps fewer levels: step over the rest so the next object loads.
            hr = stream->Seek(static_cast<LONG>(l.size), FILE_CURRENT);
            continue;
        }
        // Older DXT records end a partial block row early; the converter reads whole rows.
        const uint64_t rows = IsDXT(stored.format) ? std::max<uint64_t>(1, (l.height + 3) / 4) : l.height;
        const size_t need = static_cast<size_t>(uint64_t(l.pitch) * rows);
        std::free(buffer);
        buffer = static_cast<BYTE*>(std::calloc(1, std::max<size_t>(need, l.size)));
        if (!buffer) {
            hr = E_OUTOFMEMORY;
            break;
        }
        hr = ReadBytes(stream, buffer, l.size);
        if (FAILED(hr)) {
            hr = E_FAIL;
            break;
        }
        IDirect3DSurface9* surface = nullptr;
        hr = scratch->GetSurfaceLevel(i, &surface);
        if (FAILED(hr))
            break;
        const RECT src = {0, 0, static_cast<LONG>(l.width), static_cast<LONG>(l.height)};
        hr = D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, buffer, static_cast<D3DFORMAT>(stored.format),
                                       l.pitch, nullptr, &src, D3DX_FILTER_NONE, 0);
        surface->Release();
        if (SUCCEEDED(hr))
            hr = CopyLevelOut(scratch, i);
    }
    std::free(buffer);
    scratch->Release();
    return hr;
}
