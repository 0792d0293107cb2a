// ZYN3DBlitter: 2D overlays drawn over the scene. Queues textured quads between Begin and End in
// viewport-sized orthographic space and draws each run of sprites sharing a texture (up to 32)
// with one indexed draw, from a dynamic vertex buffer with two ring copies.
//
// Owns its two vertex stacks, its two state blocks and a counted reference to the pending
// texture. Changes device state only between Begin and End (restoring it at End when asked).
// Application thread only; the device owns the one instance (ZYN3DDevice::GetBlitter).
#pragma once

#include "core/ZYNObject.h"
#include "device/ZYN3DDevice.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9math.h"

class ZYN3DTexture;
class ZYN3DBlitterStack;

// Vertex layouts of the two batches.
struct ZYNSpriteVertex {
    float x, y, z;
    D3DCOLOR color;
    float u, v;
};
struct ZYNLineVertex {
    float x, y, z;
    D3DCOLOR color;
};
constexpr DWORD kZYNSpriteFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr DWORD kZYNLineFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;

class ZYN3DBlitter : public ZYNObject, public ZYN3DDeviceResource {
public:
    // Anchor: the point of the quad the position names. 0 top left, 1 middle left, 2 bottom left,
    // 3 top centre, 4 centre, 5 bottom centre, 6 top right, 7 middle right, 8 bottom right.
    static constexpr DWORD kMaxAnchor = 8;
    // Origin mode 1: screen pixels from the top left, y down. 0: viewport centre, y up.
    static constexpr DWORD kOriginCentre = 0;
    static constexpr DWORD kOriginTopLeft = 1;

    ZYN3DBlitter();
    ~ZYN3DBlitter() override;

    // ZYNObject: not persistent; SetName also names the two stacks.
    ZYNObjectType GetType() const override;
    void SetName(const char* name) override;

    // ZYN3DDeviceResource
    HRESULT OnRestore() override;
    HRESULT OnLost() override;
    HRESULT OnDestroy() override;

    // Anchors above 8 and origin modes above 1 are refused (D3DERR_INVALIDCALL), keeping the
    // former placement.
    HRESULT SetPlacement(DWORD anchor, DWORD originMode, bool normalizedUnits);
    HRESULT Begin(const D3DVIEWPORT9* viewport, bool restoreState);
    // sourceRect: left, top, right, bottom (or null); position: x, y, z; scale: x, y (or null).
    HRESULT AddSprite(ZYN3DTexture* texture, const float* sourceRect, const float* position, float rotation,
                      const float* scale, D3DCOLOR color);
    // One line from a to b (x, y, z each), placed like a sprite position.
    HRESULT AddLine(const float* a, const float* b, D3DCOLOR color);
    HRESULT End();
    HRESULT CreateDeviceObjects();
    HRESULT ReleaseAll();

    const D3DXMATRIX& GetProjection() const { return m_projection; }
    bool IsInsideBegin() const { return m_inBegin; }
    DWORD GetAnchor() const { return m_anchor; }

private:
    HRESULT CreateStateBlocks();
    HRESULT FlushSprites();
    HRESULT FlushLines();
    void PlacePoint(float& x, float& y) const;
    void ReleaseStateBlocks();
    void SetPendingTexture(ZYN3DTexture* texture);

    ZYN3DTexture* m_texture = nullptr;  // counted
    ZYN3DBlitterStack* m_sprites = nullptr;
    ZYN3DBlitterStack* m_lines = nullptr;
    WORD m_lineCapacity = 128;
    WORD m_lineCount = 0;
    WORD m_spriteCapacity = 32;
    WORD m_spriteCount = 0;
    D3DXMATRIX m_projection;
    IDirect3DStateBlock9* m_savedState = nullptr;
    IDirect3DStateBlock9* m_ownState = nullptr;
    // The cache's vertex shader at a restoring Begin, set back through the cache at End.
    IDirect3DVertexShader9* m_savedVertexShader = nullptr;
    DWORD m_anchor = 4;
    DWORD m_originMode = kOriginCentre;
    bool m_normalized = false;
    bool m_inBegin = false;
    bool m_restoreState = false;
    BYTE m_boundKind = 0;  // 0 none, 1 sprites, 2 lines
    float m_viewportWidth = 0.0f;
    float m_viewportHeight = 0.0f;
    ZYNSpriteVertex* m_spriteVertices = nullptr;  // staging, capacity * 4
    ZYNLineVertex* m_lineVertices = nullptr;      // staging, capacity * 2
};
