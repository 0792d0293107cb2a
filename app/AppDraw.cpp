/*
 * Draws sprites through one blitter batch and loads pictures into device textures. The batch keeps
 * its own blitter pointer only after Begin has succeeded, so that pointer doubles as the open flag
 * which adding and ending both test. Textures go in two steps: one is created and attached to the
 * device, then filled from a source.
 */
#include "app/AppDraw.h"

#include "app/AppStart.h"
#include "device/ZYN3DBlitter.h"

namespace {
// The blitter's anchor numbers (ZYN3DBlitter::SetPlacement): 0 names the top-left corner, 4 the
// centre.
constexpr DWORD kAnchorTopLeft = 0;
constexpr DWORD kAnchorCentre = 4;
// Begin's arguments: no viewport of our own (the device's), and states restored at End.
constexpr const D3DVIEWPORT9* kDeviceViewport = nullptr;
constexpr bool kRestoreStates = true;
// Positions are pixels, not fractions of the viewport.
constexpr bool kPixelUnits = false;
// LoadImage: the whole image into the whole texture, nothing keyed out.
constexpr const float* kWholeRect = nullptr;
constexpr bool kAbsoluteRects = false;
constexpr D3DCOLOR kNoColourKey = 0;
}  // namespace

AppSpriteBatch::AppSpriteBatch(AppPlacement placement)
{
    if (!Blitter)
        return;
    m_begin = Blitter->Begin(kDeviceViewport, kRestoreStates);
    if (FAILED(m_begin))
        return;
    m_blitter = Blitter;
    if (placement == AppPlacement::Centred)
        m_blitter->SetPlacement(kAnchorCentre, ZYN3DBlitter::kOriginCentre, kPixelUnits);
    else
        m_blitter->SetPlacement(kAnchorTopLeft, ZYN3DBlitter::kOriginTopLeft, kPixelUnits);
}

AppSpriteBatch::~AppSpriteBatch() { End(); }

void AppSpriteBatch::AddPicture(ZYN3DTexture* texture, DWORD colour, float scaleX, float scaleY)
{
    if (!m_blitter)
        return;
    const float position[3] = {0, 0, 0};
    // Only the height takes SpriteYScale: with scaleY 1 and SpriteYScale 1.2 the scale is (1, 1.2)
    // and the width is untouched.
    const float scale[2] = {scaleX, scaleY * SpriteYScale};
    m_blitter->AddSprite(texture, nullptr, position, 0.0f, scale, colour);
}

void AppSpriteBatch::AddPart(ZYN3DTexture* texture, const float source[4], float x, float y, AppStretch stretch,
                             DWORD colour)
{
    if (!m_blitter)
        return;
    const float position[3] = {x, y, 0};
    const float scale[2] = {1.0f, SpriteYScale};
    // AppStretch::None passes no scale array, so SpriteYScale does not reach the sprite.
    m_blitter->AddSprite(texture, source, position, 0.0f, stretch == AppStretch::Aspect ? scale : nullptr, colour);
}

HRESULT AppSpriteBatch::End()
{
    if (!m_blitter)
        return S_OK;
    // The member is cleared before the blitter's End, so the destructor running after an explicit
    // End returns at the check above and the batch is not ended twice.
    ZYN3DBlitter* blitter = m_blitter;
    m_blitter = nullptr;
    return blitter->End();
}

ZYN3DTexture* AppNewTexture()
{
    auto* texture = ZYN_NEW ZYN3DTexture();
    if (texture)
        texture->AttachDevice(&g_Device);
    return texture;
}

HRESULT AppLoadTexture(ZYN3DTexture* texture, const ZYN3DTextureDesc& desc, const ZYNSource& source)
{
    // A null texture counts as a failed allocation, so the result of AppNewTexture can be passed
    // straight in and one HRESULT checked.
    if (!texture)
        return E_OUTOFMEMORY;
    HRESULT hr = texture->LoadImage(desc, source, kWholeRect, kWholeRect, kAbsoluteRects, kNoColourKey);
    if (FAILED(hr))
        return hr;
    return texture->CreateDeviceTexture();
}

ZYN3DTextureDesc AppOneLevelDesc(DWORD format, INT width, INT height)
{
    ZYN3DTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.mipLevels = 1;
    desc.format = format;
    return desc;
}
