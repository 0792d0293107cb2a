// Video operations of ZYN3DTexture: a filter graph feeding ZYN3DVideoTextureRenderer, copied
// into one level per application frame. Not available yet: every operation answers E_NOTIMPL.
#include "texture/ZYN3DTexture.h"

HRESULT ZYN3DTexture::OpenVideo(const char* path, bool renderEverything) { return E_NOTIMPL; }

HRESULT ZYN3DTexture::SetVideoLevel(UINT level) { return E_NOTIMPL; }

HRESULT ZYN3DTexture::PlayVideo(bool loop) { return E_NOTIMPL; }

HRESULT ZYN3DTexture::PollVideo() { return E_NOTIMPL; }

// Called by ReleaseAll: ends the graph and frees the renderer.
void ZYN3DTexture::DestroyVideo() { m_video = nullptr; }
