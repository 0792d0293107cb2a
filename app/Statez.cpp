// The state base, the media states of the opening chain and the menu videos, and the media-file
// length check.
#include "app/Statez.h"

#include <cstdio>
#include <cstring>

#include "app/AppMediaLengths.h"
#include "app/AppStart.h"
#include "core/ZYNStream.h"
#include "platform/win32/WinCursor.h"
#include "platform/win32/WinKeys.h"

namespace {
void CopyName(char* out, size_t size, const char* in)
{
    std::snprintf(out, size, "%s", in ? in : "");
}

// Video textures report the end of the clip with this success code.
constexpr HRESULT kVideoEnded = 0x00040003;

// The opening's media states: the file must have its supplied length before a texture is made.
HRESULT NewMediaTexture(const char* file, DWORD expectedLength, ZYN3DTexture** out)
{
    HRESULT hr = AppCheckMediaFile(file, expectedLength);
    if (FAILED(hr))
        return hr;
    if (!(*out = ZYN_NEW ZYN3DTexture()))
        return E_OUTOFMEMORY;
    (*out)->AttachDevice(&g_Device);
    return S_OK;
}

// One sprite of the whole texture centred on the screen, stretched by the sprite aspect.
void DrawCentred(ZYN3DTexture* texture, float scaleX, float scaleY, DWORD colour)
{
    if (!Blitter || FAILED(Blitter->Begin(nullptr, true)))
        return;
    Blitter->SetPlacement(4, ZYN3DBlitter::kOriginCentre, false);
    const float position[3] = {0, 0, 0};
    const float scale[2] = {scaleX, scaleY * SpriteYScale};
    Blitter->AddSprite(texture, nullptr, position, 0.0f, scale, colour);
    Blitter->End();
}
} // namespace

int AppState::OnSetCursor()
{
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    return 1;
}

DWORD AppExpectedMediaLength(const char* file)
{
    if (!file)
        return 0;
    for (const AppMediaLength& m : kAppMediaLengths)
        if (std::strcmp(m.file, file) == 0)
            return m.bytes;
    return 0;
}

bool AppKeyDown(int vk)
{
    return (GetAsyncKeyState(vk) & 0x8000) != 0;
}

HRESULT AppCheckMediaFile(const char* file, DWORD expected)
{
    ZYNStream stream;
    HRESULT hr = stream.Open(ZYNSource::File(file), GENERIC_READ);
    if (FAILED(hr))
        return hr;
    DWORD size = stream.GetSize();
    stream.Close();
    return size == expected ? S_OK : E_FAIL;
}

// ---- VideoState ----------------------------------------------------------------------------

VideoState::VideoState(const char* file, bool skippable, DWORD expectedLength, AppState* next)
    : m_expectedLength(expectedLength), m_skippable(skippable), m_next(next)
{
    CopyName(m_file, sizeof m_file, file);
}

VideoState::~VideoState()
{
    if (m_texture)
        m_texture->Release();
    delete m_next;
}

HRESULT VideoState::Enter()
{
    HRESULT hr = NewMediaTexture(m_file, m_expectedLength, &m_texture);
    if (FAILED(hr))
        return hr;
    ZYN3DTextureDesc desc;
    desc.width = 720;
    desc.height = 504;
    desc.mipLevels = 1;
    desc.format = D3DFMT_R8G8B8;
    if (FAILED(hr = m_texture->Describe(desc)) || FAILED(hr = m_texture->CreateDeviceTexture()) ||
        FAILED(hr = m_texture->OpenVideo(m_file, SoundOn != 0)) || FAILED(hr = m_texture->SetVideoLevel(0)))
        return hr;
    UINT width = m_texture->GetWidth();
    m_scaleX = m_scaleY = width ? 1024.0f / static_cast<float>(width) : 1.0f;
    return m_texture->PlayVideo(false);
}

HRESULT VideoState::HandOver()
{
    AppState* next = m_next;
    m_next = nullptr;
    HRESULT hr = AppHandOver(next);
    delete this;
    return hr;
}

HRESULT VideoState::Update()
{
    if (m_skippable && AppKeyDown(VK_ESCAPE))
        return HandOver();
    return S_OK;
}

HRESULT VideoState::Draw()
{
    g_Device.Clear();
    HRESULT poll = m_texture ? m_texture->PollVideo() : E_FAIL;
    if (FAILED(poll))
        return poll;
    DrawCentred(m_texture, m_scaleX, m_scaleY, 0xFFFFFFFFu);
    if (poll == kVideoEnded)
        return HandOver();
    return S_OK;
}

int VideoState::OnSetCursor()
{
    SetCursor(nullptr);
    return 1;
}

// ---- SplashImageState --------------------------------------------------------------------------

SplashImageState::SplashImageState(const char* file, bool skippable, DWORD expectedLength, AppState* next)
    : m_expectedLength(expectedLength), m_skippable(skippable), m_next(next)
{
    CopyName(m_file, sizeof m_file, file);
    m_stopwatch.SetName("SplashStopwatch");
}

SplashImageState::~SplashImageState()
{
    if (m_texture)
        m_texture->Release();
    delete m_next;
}

HRESULT SplashImageState::Enter()
{
    HRESULT hr = NewMediaTexture(m_file, m_expectedLength, &m_texture);
    if (FAILED(hr))
        return hr;
    ZYN3DTextureDesc desc;
    desc.width = 1024;
    desc.height = 768;
    desc.mipLevels = 1;
    desc.format = D3DFMT_UNKNOWN;
    if (FAILED(hr = m_texture->LoadImage(desc, ZYNSource::File(m_file), nullptr, nullptr, false, 0)) ||
        FAILED(hr = m_texture->CreateDeviceTexture()))
        return hr;
    m_stopwatch.Start();
    return S_OK;
}

HRESULT SplashImageState::Update()
{
    DWORD t = m_stopwatch.Elapsed();
    if (t > 10000 || (m_skippable && AppKeyDown(VK_ESCAPE))) {
        AppState* next = m_next;
        m_next = nullptr;
        HRESULT hr = AppHandOver(next);
        delete this;
        return hr;
    }
    return S_OK;
}

HRESULT SplashImageState::Draw()
{
    g_Device.Clear();
    DWORD colour = AppWhiteWithOpacity(AppSplashOpacity(m_stopwatch.Elapsed()));
    DrawCentred(m_texture, 1.0f, 1.0f, colour);
    return S_OK;
}

int SplashImageState::OnSetCursor()
{
    SetCursor(nullptr);
    return 1;
}

// ---- ChoiceDelayState ----------------------------------------------------------------------------

ChoiceDelayState::~ChoiceDelayState()
{
    delete m_menu;
}

HRESULT ChoiceDelayState::Enter()
{
    m_stopwatch.Start();
    return S_OK;
}

HRESULT ChoiceDelayState::Update()
{
    DWORD t = m_stopwatch.Elapsed();
    if (t < 300)
        return S_OK;
    MenuState* menu = m_menu;
    m_menu = nullptr;
    CurrentState = menu;
    menu->SetHighlightOpacity(1.0f);
    // The menu may delete itself in OnChoice; this state is gone before that matters.
    delete this;
    return menu->OnChoice(menu->GetHovered());
}

HRESULT ChoiceDelayState::Draw()
{
    if (!m_menu)
        return S_OK;
    m_menu->SetHighlightOpacity(1.0f - static_cast<float>(m_stopwatch.Elapsed()) / 300.0f);
    return m_menu->Draw();
}
