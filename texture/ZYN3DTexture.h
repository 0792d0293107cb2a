// ZYN3DTexture: the engine's 2D texture. Owns a system-memory copy of every mip level, the
// Direct3D texture built from it whenever a device exists, a render target's depth-stencil
// surface and (for video textures) the video renderer; persisted as the "ZYN3DTexture" record.
//
// The level copies are the truth: device loss, re-creation and adapter changes rebuild from them.
// Never changes device state beyond creating its own objects. Application thread only; a video
// renderer's thread writes only into the renderer's own buffer.
#pragma once

#include "core/ZYNObject.h"
#include "core/ZYNStream.h"
#include "device/ZYN3DDevice.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9math.h"

class ZYN3DVideoTextureRenderer;

// "YUCK": no depth-stencil surface for a render target.
constexpr DWORD kZYNNoDepthStencil = 0x4B435559u;
constexpr BYTE kZYNNotRenderTarget = 255;

// 24 bytes in files, little-endian, in this order.
struct ZYN3DTextureDesc {
    INT width = -1;      // -1: the image's
    INT height = -1;     // -1: the image's
    INT mipLevels = -1;  // -1: whole chain; 0: the file's count (LoadImage) or whole chain
    DWORD format = 0;    // D3DFORMAT; 0: the image's
    BYTE adjustToDevice = 1;
    BYTE reserved = 0;
    BYTE dynamic = 0;
    BYTE renderTargetLevel = kZYNNotRenderTarget;
    DWORD depthStencilFormat = kZYNNoDepthStencil;  // 0: automatic
};
constexpr DWORD kZYNTextureDescBytes = 24;
static_assert(sizeof(ZYN3DTextureDesc) == kZYNTextureDescBytes,
              "no padding; the record is still written field by field");

// 16 bytes in files.
struct ZYN3DTextureLevel {
    DWORD size = 0;  // pitch * height; DXT: pitch * ceil(height / 4)
    DWORD width = 0;
    DWORD height = 0;
    DWORD pitch = 0;
};
constexpr DWORD kZYNTextureLevelBytes = 16;
static_assert(sizeof(ZYN3DTextureLevel) == kZYNTextureLevelBytes);

// The D3DXFillTexture callback form.
using ZYNFillCallback = void (*)(D3DXVECTOR4* out, const D3DXVECTOR2* texCoord, const D3DXVECTOR2* texelSize,
                                 void* data);

// Bytes of one level: pitch * rows, where DXT formats count rows of 4-pixel blocks (at least one).
DWORD ZYNTextureLevelSize(DWORD format, DWORD pitch, DWORD height);

class ZYN3DTexture : public ZYNObject, public ZYN3DDeviceResource {
public:
    ZYN3DTexture();
    ~ZYN3DTexture() override;

    // ZYNObject
    HRESULT Save(ZYNStream* stream) override;
    HRESULT Load(ZYNStream* stream) override;
    ZYNObjectType GetType() const override;
    bool IsPersistent() const override { return true; }

    // ZYN3DDeviceResource
    HRESULT OnRestore() override;
    HRESULT OnLost() override;
    HRESULT OnDestroy() override;

    HRESULT Describe(const ZYN3DTextureDesc& desc);
    // Rectangles are (left, top, right, bottom), in pixels or, with relative, fractions.
    HRESULT LoadImage(const ZYN3DTextureDesc& desc, const ZYNSource& source, const float* sourceRect,
                      const float* destRect, bool relative, D3DCOLOR colorKey);
    HRESULT Fill(ZYNFillCallback callback, void* data);
    HRESULT CreateDeviceTexture();
    HRESULT UploadLevel(const RECT* rect, UINT level);
    void ReleaseAll();

    // Video (the video renderer's unit implements these).
    HRESULT OpenVideo(const char* path, bool renderEverything);
    HRESULT SetVideoLevel(UINT level);
    HRESULT PlayVideo(bool loop);
    HRESULT PollVideo();

    const ZYN3DTextureDesc& GetDesc() const { return m_desc; }
    DWORD GetUsage() const { return m_usage; }
    UINT GetLevelCount() const { return m_levelCount; }
    const ZYN3DTextureLevel* GetLevel(UINT level) const { return level < m_levelCount ? &m_levels[level] : nullptr; }
    BYTE* GetLevelData(UINT level) const { return level < m_levelCount ? m_copies[level] : nullptr; }
    // Level 0's size, 0 while empty.
    UINT GetWidth() const { return m_levelCount ? m_levels[0].width : 0; }
    UINT GetHeight() const { return m_levelCount ? m_levels[0].height : 0; }
    bool IsRenderTarget() const { return m_desc.renderTargetLevel != kZYNNotRenderTarget && m_levelCount != 0; }
    IDirect3DTexture9* GetD3DTexture() const { return m_texture; }
    IDirect3DSurface9* GetDepthStencil() const { return m_depthStencil; }
    ZYN3DVideoTextureRenderer* GetVideoRenderer() const { return m_video; }

private:
    D3DPOOL DevicePool() const;
    void DestroyVideo();  // with the video operations
    void FreeLevels();
    void ReleaseDeviceObjects(bool defaultPoolOnly);
    HRESULT CopyLevelOut(IDirect3DTexture9* texture, UINT level);
    HRESULT LoadLevels(ZYNStream* stream, const ZYN3DTextureDesc& stored);

    BYTE** m_copies = nullptr;              // m_levelCount owned buffers
    ZYN3DTextureLevel* m_levels = nullptr;  // m_levelCount entries
    UINT m_levelCount = 0;
    DWORD m_usage = 0;
    ZYN3DTextureDesc m_desc;
    IDirect3DTexture9* m_texture = nullptr;
    IDirect3DSurface9* m_depthStencil = nullptr;

    // Video fields: the renderer (owned, null unless the texture shows a video) and the looping
    // flag PlayVideo stores for PollVideo.
    ZYN3DVideoTextureRenderer* m_video = nullptr;
    bool m_videoLoop = false;
    friend class ZYN3DVideoTextureRenderer;
};
