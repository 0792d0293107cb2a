// The states' drawing helpers: one blitter batch in either of the program's two placements, and
// one way to load a whole picture into a texture of the 3D device.
//
// Owns nothing beyond the batch it opens. Draws through the shell's Blitter and reads SpriteYScale
// (AppStart.h); touches no other device state. Application thread only.
#pragma once

#include "platform/win32/WinTypes.h"
#include "texture/ZYN3DTexture.h"

class ZYN3DBlitter;

// Where sprite positions are measured from and which point of a sprite they name.
enum class AppPlacement {
    Centred,  // the sprite's centre, in pixels from the viewport centre, y up (pictures, menus)
    TopLeft,  // the sprite's top-left corner, in pixels from the viewport's top-left, y down (digits)
};

// Whether a sprite is stretched vertically by SpriteYScale, as full-screen pictures are so that
// they keep their shape on a wide display, or drawn at its pixel size.
enum class AppStretch { Aspect, None };

// The usual opaque white: the texture's own colours.
constexpr DWORD kAppOpaqueWhite = 0xFFFFFFFFu;

// A blitter batch over the whole viewport that restores the device's states at its end. It opens
// on construction (nothing is drawn when there is no blitter or Begin fails) and ends at End or
// destruction.
class AppSpriteBatch {
public:
    explicit AppSpriteBatch(AppPlacement placement);
    ~AppSpriteBatch();
    AppSpriteBatch(const AppSpriteBatch&) = delete;
    AppSpriteBatch& operator=(const AppSpriteBatch&) = delete;

    bool IsOpen() const { return m_blitter != nullptr; }
    // Begin's failure, or S_OK once open (E_POINTER without a blitter).
    HRESULT BeginResult() const { return m_begin; }
    // The whole texture at the placement's origin, scaled by (scaleX, scaleY x SpriteYScale).
    void AddPicture(ZYN3DTexture* texture, DWORD colour, float scaleX = 1.0f, float scaleY = 1.0f);
    // The source rectangle (left, top, right, bottom in texture pixels) of a texture at (x, y).
    void AddPart(ZYN3DTexture* texture, const float source[4], float x, float y, AppStretch stretch, DWORD colour);
    // Draws what was added; S_OK when the batch never opened.
    HRESULT End();

private:
    ZYN3DBlitter* m_blitter = nullptr;
    HRESULT m_begin = E_POINTER;
};

// A new texture of the 3D device (one reference, the caller's).
ZYN3DTexture* AppNewTexture();
// Loads the whole image of the source into the texture (no rectangles, no colour key) and makes
// its device texture; the first failure is returned.
HRESULT AppLoadTexture(ZYN3DTexture* texture, const ZYN3DTextureDesc& desc, const ZYNSource& source);
// One level of the given format, width and height; D3DFMT_UNKNOWN and kAppSizeOfImage take them
// from the image.
constexpr INT kAppSizeOfImage = -1;
ZYN3DTextureDesc AppOneLevelDesc(DWORD format, INT width = kAppSizeOfImage, INT height = kAppSizeOfImage);
