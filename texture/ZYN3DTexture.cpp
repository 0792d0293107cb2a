// ZYN3DTexture: level copies, decoding, filling, the device texture and the resource slots.
#include "texture/ZYN3DTexture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/d3dx9/d3dx9tex.h"

namespace {

// Keeps every mip level of a texture as a plain memory copy and builds the device texture from
// those copies, so it can be rebuilt after a device reset. Describe settles size, format and usage
// and allocates zeroed copies; LoadImage calls it itself, while Fill and CreateDeviceTexture need
// it done before. LoadImage and Fill work in temporary Direct3D textures and bring the result back
// with CopyLevelOut. CreateDeviceTexture then sends the copies to the device with UploadLevel.
// ReleaseAll returns the object to the empty state that Describe demands.
bool IsDXT(DWORD format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

// A float rectangle as the integer RECT of a surface of w x h.
RECT ToRect(const float* r, bool relative, UINT w, UINT h)
{
    if (!r)
        return RECT{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    // Relative values are fractions of the surface, so one rectangle fits every mip level. The
    // casts cut off the remainder: 0.5 of a width of 5 becomes 2.
    if (relative)
        return RECT{static_cast<LONG>(r[0] * w), static_cast<LONG>(r[1] * h), static_cast<LONG>(r[2] * w),
                    static_cast<LONG>(r[3] * h)};
    return RECT{static_cast<LONG>(r[0]), static_cast<LONG>(r[1]), static_cast<LONG>(r[2]), static_cast<LONG>(r[3])};
}

struct KeyColour {
    float r, g, b, a;
};

// Has the signature D3DXFillTexture calls for each texel. Position and texel size are ignored, so
// all texels get the one colour behind data, which must be a KeyColour.
void WINAPI FillWithKey(D3DXVECTOR4* out, const D3DXVECTOR2*, const D3DXVECTOR2*, void* data)
{
    const KeyColour* k = static_cast<const KeyColour*>(data);
    out->x = k->r;
    out->y = k->g;
    out->z = k->b;
    out->w = k->a;
}

}  // namespace

DWORD ZYNTextureLevelSize(DWORD format, DWORD pitch, DWORD height)
{
    if (IsDXT(format)) {
        // In the block formats the pitch spans one row of 4x4 blocks, so the height counts in
        // blocks, rounded up: height 6 gives (6 + 3) / 4 = 2 rows, and with a pitch of 16 the
        // level takes 32 bytes.
        const DWORD rows = std::max<DWORD>(1, (height + 3) / 4);
        return pitch * rows;
    }
    return pitch * height;
}

ZYN3DTexture::ZYN3DTexture() = default;

ZYN3DTexture::~ZYN3DTexture() { ReleaseAll(); }

ZYNObjectType ZYN3DTexture::GetType() const { return ZYNOBJ_3DTEXTURE; }

// Direct3D 9 does not allow dynamic or render target textures in the managed pool. The answer
// follows m_usage, so it is meaningful only after Describe has set that.
D3DPOOL ZYN3DTexture::DevicePool() const
{
    return (m_usage & (D3DUSAGE_DYNAMIC | D3DUSAGE_RENDERTARGET)) ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
}

void ZYN3DTexture::FreeLevels()
{
    // Entries that were never allocated are null from calloc, so this also clears up a half-built
    // table. The count must stay valid until the loop is done; a second call finds nothing to
    // free.
    if (m_copies) {
        for (UINT i = 0; i < m_levelCount; ++i)
            std::free(m_copies[i]);
        std::free(m_copies);
    }
    std::free(m_levels);
    m_copies = nullptr;
    m_levels = nullptr;
    m_levelCount = 0;
}

void ZYN3DTexture::ReleaseDeviceObjects(bool defaultPoolOnly)
{
    // The depth-stencil surface goes in both cases, because Direct3D creates it in the default
    // pool. The texture stays only when the caller asks for default pool objects and it is
    // managed.
    ZYNReleaseAndClear(m_depthStencil);
    if (!defaultPoolOnly || DevicePool() == D3DPOOL_DEFAULT)
        ZYNReleaseAndClear(m_texture);
}

void ZYN3DTexture::ReleaseAll()
{
    DestroyVideo();
    ReleaseDeviceObjects(false);
    FreeLevels();
    // With no usage and no copies left, OnRestore refuses until the texture is described again.
    m_usage = 0;
    m_desc = ZYN3DTextureDesc{0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// ---- Describe ----------------------------------------------------------------------------------

HRESULT ZYN3DTexture::Describe(const ZYN3DTextureDesc& desc)
{
    IDirect3DDevice9* dev = m_device ? m_device->GetD3DDevice() : nullptr;
    // An object that already holds copies or a device texture is not overwritten; ReleaseAll has
    // to come first.
    if (!dev || m_copies || m_texture)
        return D3DERR_INVALIDCALL;

    DWORD usage = desc.renderTargetLevel != kZYNNotRenderTarget ? D3DUSAGE_RENDERTARGET : 0;
    if (desc.dynamic)
        usage |= D3DUSAGE_DYNAMIC;
    // The same rule as DevicePool, worked out from the local usage because m_usage is set only
    // once everything has succeeded.
    const D3DPOOL pool = (usage & (D3DUSAGE_DYNAMIC | D3DUSAGE_RENDERTARGET)) ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;

    UINT width = static_cast<UINT>(desc.width);
    UINT height = static_cast<UINT>(desc.height);
    UINT levels = static_cast<UINT>(desc.mipLevels);
    D3DFORMAT format = static_cast<D3DFORMAT>(desc.format);
    if (desc.adjustToDevice) {
        // Changes size, level count and format in place to what the device can take; a width of
        // 100 may become 128 where powers of two are required. The values after this call are the
        // ones that count.
        HRESULT hr = D3DXCheckTextureRequirements(dev, &width, &height, &levels, usage, &format, pool);
        if (FAILED(hr))
            return hr;
    }
    // Without adjustment the description must be explicit; -1 or 0 would describe no level.
    if (static_cast<INT>(width) < 1 || static_cast<INT>(height) < 1 || static_cast<INT>(levels) < 1)
        return D3DERR_INVALIDCALL;

    DWORD depthStencil = desc.depthStencilFormat;
    if (usage & D3DUSAGE_RENDERTARGET) {
        D3DDISPLAYMODE mode = {};
        m_device->GetDisplayMode(&mode, true);
        // A device that never had a full-screen mode chosen presents in the desktop's format.
        if (mode.Format == D3DFMT_UNKNOWN)
            m_device->GetDesktopMode(&mode, true);
        IDirect3D9* d3d = m_device->GetDirect3D();
        const UINT adapter = m_device->GetAdapter(true);
        // Only S_OK selects the hardware device; any other result, success codes included, selects
        // the reference device.
        const D3DDEVTYPE type = m_device->IsHardwareAccelerated(true) == S_OK ? D3DDEVTYPE_HAL : D3DDEVTYPE_REF;
        if (depthStencil != kZYNNoDepthStencil) {
            // Zero together with adjustToDevice asks for a format to be chosen here. Any other
            // value, and zero without adjustment, is checked as given against the colour format.
            if (depthStencil == 0 && desc.adjustToDevice) {
                depthStencil = FindDepthStencilFormat(d3d, mode.Format, format, false, false, adapter);
                if (depthStencil == 0)
                    return D3DERR_NOTAVAILABLE;
            } else {
                HRESULT hr = d3d->CheckDepthStencilMatch(adapter, type, mode.Format, format,
                                                         static_cast<D3DFORMAT>(depthStencil));
                if (FAILED(hr))
                    return hr;
            }
        }
        HRESULT hr = d3d->CheckDeviceFormat(adapter, type, mode.Format, usage, D3DRTYPE_TEXTURE, format);
        if (FAILED(hr))
            return hr;
    }

    IDirect3DTexture9* temp = nullptr;
    // This texture exists only to learn each level's size and pitch. The render target flag is
    // taken off because render targets cannot live in system memory.
    HRESULT hr = dev->CreateTexture(width, height, levels, usage & ~D3DUSAGE_RENDERTARGET, format, D3DPOOL_SYSTEMMEM,
                                    &temp, nullptr);
    if (FAILED(hr))
        return hr;
    m_levels = static_cast<ZYN3DTextureLevel*>(std::calloc(levels, sizeof(ZYN3DTextureLevel)));
    m_copies = static_cast<BYTE**>(std::calloc(levels, sizeof(BYTE*)));
    if (!m_levels || !m_copies) {
        temp->Release();
        std::free(m_levels);
        std::free(m_copies);
        m_levels = nullptr;
        m_copies = nullptr;
        return E_OUTOFMEMORY;
    }
    // Set before the loop so that FreeLevels reaches the copies already made when a later level
    // fails.
    m_levelCount = levels;
    for (UINT i = 0; i < levels && SUCCEEDED(hr); ++i) {
        D3DSURFACE_DESC sd = {};
        hr = temp->GetLevelDesc(i, &sd);
        if (FAILED(hr))
            break;
        D3DLOCKED_RECT locked = {};
        // The lock is taken just for the pitch, so it is released at once without reading any
        // texels.
        hr = temp->LockRect(i, &locked, nullptr, D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK);
        if (FAILED(hr))
            break;
        temp->UnlockRect(i);
        ZYN3DTextureLevel& info = m_levels[i];
        info.width = sd.Width;
        info.height = sd.Height;
        info.pitch = static_cast<DWORD>(locked.Pitch);
        info.size = ZYNTextureLevelSize(format, info.pitch, info.height);
        // The level starts zeroed. At least one byte is requested, since calloc may return null
        // for a size of 0 and that would pass for lack of memory.
        m_copies[i] = static_cast<BYTE*>(std::calloc(1, std::max<DWORD>(info.size, 1)));
        if (!m_copies[i])
            hr = E_OUTOFMEMORY;
    }
    temp->Release();
    if (FAILED(hr)) {
        FreeLevels();
        return hr;
    }
    // The members change only now, and they take the settled values instead of the requested ones:
    // LoadImage, Fill and CreateDeviceTexture create their textures from m_desc.
    m_usage = usage;
    m_desc.width = static_cast<INT>(width);
    m_desc.height = static_cast<INT>(height);
    m_desc.mipLevels = static_cast<INT>(levels);
    m_desc.format = format;
    m_desc.adjustToDevice = desc.adjustToDevice;
    m_desc.reserved = desc.reserved;
    m_desc.dynamic = desc.dynamic;
    m_desc.renderTargetLevel = desc.renderTargetLevel;
    m_desc.depthStencilFormat = depthStencil;
    return S_OK;
}

// Copies one level of a lockable texture of the described size into its level copy.
HRESULT ZYN3DTexture::CopyLevelOut(IDirect3DTexture9* texture, UINT level)
{
    D3DLOCKED_RECT locked = {};
    HRESULT hr = texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK);
    if (FAILED(hr))
        return hr;
    const ZYN3DTextureLevel& info = m_levels[level];
    // Dividing the size by the pitch yields block rows for the DXT formats and texel rows for the
    // others, so one loop serves both.
    const DWORD rows = info.pitch ? info.size / info.pitch : 0;
    // The two textures may pad their rows differently, so each side advances by its own pitch and
    // only the part both have is copied.
    const DWORD rowBytes = std::min<DWORD>(info.pitch, static_cast<DWORD>(std::max(locked.Pitch, 0)));
    for (DWORD r = 0; r < rows; ++r)
        std::memcpy(m_copies[level] + r * info.pitch, static_cast<const BYTE*>(locked.pBits) + r * locked.Pitch,
                    rowBytes);
    texture->UnlockRect(level);
    return S_OK;
}

// ---- LoadImage ---------------------------------------------------------------------------------

HRESULT ZYN3DTexture::LoadImage(const ZYN3DTextureDesc& desc, const ZYNSource& source, const float* sourceRect,
                                const float* destRect, bool relative, D3DCOLOR colorKey)
{
    IDirect3DDevice9* dev = m_device ? m_device->GetD3DDevice() : nullptr;
    if (!dev)
        return D3DERR_INVALIDCALL;

    D3DXIMAGE_INFO info = {};
    const void* block = nullptr;
    DWORD blockSize = 0;
    HRESULT hr;
    if (source.kind == ZYNSOURCE_FILE) {
        if (!source.Path())
            return E_POINTER;
        hr = D3DXGetImageInfoFromFileA(source.Path(), &info);
    } else {
        // A non-null block also tells the decoding step below to read from memory instead of the
        // path.
        block = MapSource(source, &blockSize);
        if (!block || blockSize == 0)
            return E_FAIL;
        hr = D3DXGetImageInfoFromFileInMemory(block, blockSize, &info);
    }
    if (FAILED(hr))
        return hr;

    // Zero takes the file's own level count. A count of -1 becomes the largest UINT, which is
    // D3DX_DEFAULT and asks for a full mip chain.
    const UINT levels = desc.mipLevels == 0 ? info.MipLevels : static_cast<UINT>(desc.mipLevels);
    // The image is decoded at its own size into the scratch pool, which is not bound by the
    // device's format limits. Scaling to the described size comes later, level by level.
    IDirect3DTexture9* decoded = nullptr;
    if (block)
        hr = D3DXCreateTextureFromFileInMemoryEx(dev, block, blockSize, info.Width, info.Height, levels, 0,
                                                 static_cast<D3DFORMAT>(desc.format), D3DPOOL_SCRATCH, D3DX_DEFAULT,
                                                 D3DX_DEFAULT, colorKey, nullptr, nullptr, &decoded);
    else
        hr = D3DXCreateTextureFromFileExA(dev, source.Path(), info.Width, info.Height, levels, 0,
                                          static_cast<D3DFORMAT>(desc.format), D3DPOOL_SCRATCH, D3DX_DEFAULT,
                                          D3DX_DEFAULT, colorKey, nullptr, nullptr, &decoded);
    if (FAILED(hr))
        return hr;

    D3DSURFACE_DESC top = {};
    decoded->GetLevelDesc(0, &top);
    const UINT decodedLevels = decoded->GetLevelCount();
    ZYN3DTextureDesc completed = desc;
    // Describe needs a concrete format, so an open one takes the format the decoder picked; a
    // width or height of -1 likewise takes the image's own.
    if (completed.format == 0)
        completed.format = top.Format;
    // 0 asked for the file's own count, which the decoded texture now holds.
    if (completed.mipLevels <= 0)
        completed.mipLevels = static_cast<INT>(decodedLevels);
    if (completed.width == -1)
        completed.width = static_cast<INT>(top.Width);
    if (completed.height == -1)
        completed.height = static_cast<INT>(top.Height);

    // Fails if this object already holds a texture. In that case its old contents stay as they
    // were and only the decoded image is released.
    hr = Describe(completed);
    if (FAILED(hr)) {
        decoded->Release();
        return hr;
    }

    // Each level is put together in this texture at its final size and then copied out. From here
    // on Describe has succeeded, so a failure must undo it with ReleaseAll.
    IDirect3DTexture9* system = nullptr;
    hr = dev->CreateTexture(m_desc.width, m_desc.height, m_desc.mipLevels, 0, static_cast<D3DFORMAT>(m_desc.format),
                            D3DPOOL_SYSTEMMEM, &system, nullptr);
    if (FAILED(hr)) {
        decoded->Release();
        ReleaseAll();
        return hr;
    }

    for (UINT i = 0; i < m_levelCount && SUCCEEDED(hr); ++i) {
        IDirect3DSurface9* dst = nullptr;
        IDirect3DSurface9* src = nullptr;
        hr = system->GetSurfaceLevel(i, &dst);
        // The description may have more levels than the decoded image; the last decoded one then
        // serves for the rest. With 3 decoded levels, level 4 reads from level 2.
        if (SUCCEEDED(hr))
            hr = decoded->GetSurfaceLevel(std::min(i, decodedLevels - 1), &src);
        if (SUCCEEDED(hr)) {
            D3DSURFACE_DESC sd = {}, dd = {};
            src->GetDesc(&sd);
            dst->GetDesc(&dd);
            RECT srcR = ToRect(sourceRect, relative, sd.Width, sd.Height);
            RECT dstR = ToRect(destRect, relative, dd.Width, dd.Height);
            // Small levels can round a rectangle down to nothing: 0.25 to 0.5 of a width of 1
            // gives 0 to 0. It is widened to one texel so that the copy below has an area to work
            // on.
            for (RECT* r : {&srcR, &dstR}) {
                if (r->right == r->left)
                    ++r->right;
                if (r->bottom == r->top)
                    ++r->bottom;
            }
            // When the image does not cover all of the top level, the area around it gets the key
            // colour. D3DXFillTexture writes every level, so one call in the first round is
            // enough, and it must come before the image is placed.
            if (i == 0 && destRect &&
                (static_cast<UINT>(dstR.right - dstR.left) != dd.Width ||
                 static_cast<UINT>(dstR.bottom - dstR.top) != dd.Height)) {
                // D3DCOLOR holds alpha in the top byte, then red, green and blue: 0xFF00FF00
                // becomes r 0, g 1, b 0, a 1.
                KeyColour key = {((colorKey >> 16) & 0xFF) / 255.0f, ((colorKey >> 8) & 0xFF) / 255.0f,
                                 (colorKey & 0xFF) / 255.0f, ((colorKey >> 24) & 0xFF) / 255.0f};
                hr = D3DXFillTexture(system, FillWithKey, &key);
            }
            if (SUCCEEDED(hr))
                hr = D3DXLoadSurfaceFromSurface(dst, nullptr, &dstR, src, nullptr, &srcR, D3DX_DEFAULT, colorKey);
            if (SUCCEEDED(hr))
                hr = CopyLevelOut(system, i);
        }
        if (src)
            src->Release();
        if (dst)
            dst->Release();
    }
    system->Release();
    decoded->Release();
    // Some levels may already be copied when another fails, so the whole texture is emptied
    // instead of being left half loaded.
    if (FAILED(hr))
        ReleaseAll();
    return hr;
}

// ---- Fill --------------------------------------------------------------------------------------

HRESULT ZYN3DTexture::Fill(ZYNFillCallback callback, void* data)
{
    IDirect3DDevice9* dev = m_device ? m_device->GetD3DDevice() : nullptr;
    if (!m_copies || !dev)
        return D3DERR_INVALIDCALL;
    if (!callback)
        return E_POINTER;
    IDirect3DTexture9* scratch = nullptr;
    HRESULT hr = dev->CreateTexture(m_desc.width, m_desc.height, m_levelCount, 0, static_cast<D3DFORMAT>(m_desc.format),
                                    D3DPOOL_SCRATCH, &scratch, nullptr);
    if (FAILED(hr))
        return hr;
    const D3DFORMAT format = static_cast<D3DFORMAT>(m_desc.format);
    // The present copies are loaded into the scratch texture unfiltered. The copies themselves are
    // written only after the callback has run through, so a failure up to there leaves them
    // unchanged.
    for (UINT i = 0; i < m_levelCount && SUCCEEDED(hr); ++i) {
        IDirect3DSurface9* surface = nullptr;
        hr = scratch->GetSurfaceLevel(i, &surface);
        if (FAILED(hr))
            break;
        const RECT whole = {0, 0, static_cast<LONG>(m_levels[i].width), static_cast<LONG>(m_levels[i].height)};
        hr = D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, m_copies[i], format, m_levels[i].pitch, nullptr,
                                       &whole, D3DX_FILTER_NONE, 0);
        surface->Release();
    }
    if (SUCCEEDED(hr))
        hr = D3DXFillTexture(scratch, reinterpret_cast<LPD3DXFILL2D>(callback), data);
    // Only the memory copies change here; an existing device texture shows the new content after
    // UploadLevel or CreateDeviceTexture.
    for (UINT i = 0; i < m_levelCount && SUCCEEDED(hr); ++i)
        hr = CopyLevelOut(scratch, i);
    scratch->Release();
    return hr;
}

// ---- device texture ----------------------------------------------------------------------------

HRESULT ZYN3DTexture::CreateDeviceTexture()
{
    IDirect3DDevice9* dev = m_device ? m_device->GetD3DDevice() : nullptr;
    if (!dev || !m_copies)
        return D3DERR_INVALIDCALL;
    // A second call replaces the earlier device objects, and m_texture must not be overwritten
    // while it still holds a reference.
    ReleaseDeviceObjects(false);
    HRESULT hr = dev->CreateTexture(m_desc.width, m_desc.height, m_levelCount, m_usage,
                                    static_cast<D3DFORMAT>(m_desc.format), DevicePool(), &m_texture, nullptr);
    if (FAILED(hr)) {
        m_texture = nullptr;
        return hr;
    }
    for (UINT i = 0; i < m_levelCount && SUCCEEDED(hr); ++i)
        hr = UploadLevel(nullptr, i);
    if (SUCCEEDED(hr) && (m_usage & D3DUSAGE_RENDERTARGET) && m_desc.depthStencilFormat != kZYNNoDepthStencil) {
        D3DSURFACE_DESC sd = {};
        // The depth-stencil surface matches the level that is drawn to, not the top one: level 1
        // of a 256x256 texture needs 128x128.
        hr = m_texture->GetLevelDesc(m_desc.renderTargetLevel, &sd);
        if (SUCCEEDED(hr)) {
            const D3DFORMAT ds = static_cast<D3DFORMAT>(m_desc.depthStencilFormat);
            // Direct3D does not accept discard for the lockable depth formats, so it is switched
            // off for those two.
            const BOOL discard = (ds != D3DFMT_D16_LOCKABLE && ds != D3DFMT_D32F_LOCKABLE) ? TRUE : FALSE;
            hr = dev->CreateDepthStencilSurface(sd.Width, sd.Height, ds, D3DMULTISAMPLE_NONE, 0, discard,
                                                &m_depthStencil, nullptr);
            if (FAILED(hr))
                m_depthStencil = nullptr;
        }
    }
    if (FAILED(hr)) {
        ReleaseDeviceObjects(false);
        return hr;
    }
    // Comes last, so a texture whose creation failed is not registered.
    return m_device->AddResource(this);
}

HRESULT ZYN3DTexture::UploadLevel(const RECT* rect, UINT level)
{
    if (!m_texture || !m_copies || level >= m_levelCount)
        return D3DERR_INVALIDCALL;
    const ZYN3DTextureLevel& info = m_levels[level];
    // The rectangle must be non-empty and inside the level; right and bottom are exclusive, so 64
    // is allowed at a width of 64 and 65 is not. Since left is at least 0 and less than right, the
    // casts to DWORD never see a negative value.
    if (rect && (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
                 static_cast<DWORD>(rect->right) > info.width || static_cast<DWORD>(rect->bottom) > info.height))
        return D3DERR_INVALIDCALL;
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = m_texture->GetSurfaceLevel(level, &surface);
    if (FAILED(hr))
        return hr;
    const RECT whole = {0, 0, static_cast<LONG>(info.width), static_cast<LONG>(info.height)};
    // Source and destination use the same rectangle, so texels keep their place and nothing is
    // scaled or filtered.
    hr = D3DXLoadSurfaceFromMemory(surface, nullptr, rect ? rect : &whole, m_copies[level],
                                   static_cast<D3DFORMAT>(m_desc.format), info.pitch, nullptr, rect ? rect : &whole,
                                   D3DX_FILTER_NONE, 0);
    surface->Release();
    return hr;
}

// ---- device-resource slots ---------------------------------------------------------------------

HRESULT ZYN3DTexture::OnRestore()
{
    if (!m_copies && !(m_usage & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    // A managed texture has no depth-stencil surface to rebuild, because one is created only for
    // render targets, and those are in the default pool.
    if (m_texture)
        return S_OK;  // managed: survived the reset
    // The content comes from the memory copies, so anything drawn into a render target since the
    // last upload is gone.
    return CreateDeviceTexture();
}

HRESULT ZYN3DTexture::OnLost()
{
    // A Direct3D 9 device cannot be reset while default pool objects exist. Managed textures stay,
    // and the copies stay in either case for OnRestore.
    ReleaseDeviceObjects(true);
    return S_OK;
}

HRESULT ZYN3DTexture::OnDestroy()
{
    // Managed textures go as well here, but the description and the copies remain, so
    // CreateDeviceTexture can build the texture again.
    ReleaseDeviceObjects(false);
    return S_OK;
}
