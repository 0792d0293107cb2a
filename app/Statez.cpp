// The state base, the media states of the opening chain and the menu videos, and the media-file
// length check.
#include "app/Statez.h"

#include <cstdio>
#include <cstring>

#include "app/AppDraw.h"
#include "app/AppMediaLengths.h"
#include "app/AppStart.h"
#include "core/ZYNStream.h"
#include "platform/win32/WinCursor.h"
#include "platform/win32/WinKeys.h"

namespace {
void CopyName(char* out, size_t size, const char* in) { std::snprintf(out, size, "%s", in ? in : ""); }

// Video textures report the end of the clip with this success code.
constexpr HRESULT kVideoEnded = 0x00040003;

// Pictures and videos are made for the 1024 x 768 screen the program starts on; splash pictures
// are that size (their format comes from the file).
constexpr INT kScreenWidth = 1024;
constexpr INT kScreenHeight = 768;
// The video frames are 720 x 504 RGB, drawn stretched to the screen's width.
constexpr INT kVideoWidth = 720;
constexpr INT kVideoHeight = 504;
// A splash fades in over 2 s, holds, fades out and hands over after 10 s.
constexpr DWORD kSplashMs = 10000;
// Videos play once; a looping one would never hand over.
constexpr bool kPlayOnce = false;
// How long a chosen menu stays on screen while its lit button fades.
constexpr DWORD kChoiceDelayMs = 300;
}  // namespace

DWORD AppExpectedMediaLength(const char* file)
{
    if (!file)
        return 0;
    for (const AppMediaLength& m : kAppMediaLengths)
        if (std::strcmp(m.file, file) == 0)
            return m.bytes;
    return 0;
}

bool AppKeyDown(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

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

// ---- AppMediaState ------------------------------------------------------------------------

AppMediaState::AppMediaState(const char* file, bool skippable, DWORD expectedLength, AppState* next)
    : AppState(next), m_expectedLength(expectedLength), m_skippable(skippable)
{
    CopyName(m_file, sizeof m_file, file);
}

AppMediaState::~AppMediaState()
{
    if (m_texture)
        m_texture->Release();
}

int AppMediaState::OnSetCursor()
{
    SetCursor(nullptr);
    return 1;
}

HRESULT AppMediaState::CheckFileAndMakeTexture()
{
    HRESULT hr = AppCheckMediaFile(m_file, m_expectedLength);
    if (FAILED(hr))
        return hr;
    m_texture = AppNewTexture();
    return m_texture ? S_OK : E_OUTOFMEMORY;
}

bool AppMediaState::SkipRequested() const { return m_skippable && AppKeyDown(VK_ESCAPE); }

// ---- VideoState ----------------------------------------------------------------------------

HRESULT VideoState::Enter()
{
    HRESULT hr = CheckFileAndMakeTexture();
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = m_texture->Describe(AppOneLevelDesc(D3DFMT_R8G8B8, kVideoWidth, kVideoHeight))) ||
        FAILED(hr = m_texture->CreateDeviceTexture()) || FAILED(hr = m_texture->OpenVideo(m_file, SoundOn != 0)) ||
        FAILED(hr = m_texture->SetVideoLevel(0)))
        return hr;
    UINT width = m_texture->GetWidth();
    m_scaleX = m_scaleY = width ? static_cast<float>(kScreenWidth) / static_cast<float>(width) : 1.0f;
    return m_texture->PlayVideo(kPlayOnce);
}

HRESULT VideoState::Update()
{
    if (SkipRequested())
        return HandOverToNext();
    return S_OK;
}

HRESULT VideoState::Draw()
{
    g_Device.Clear();
    HRESULT poll = m_texture ? m_texture->PollVideo() : E_FAIL;
    if (FAILED(poll))
        return poll;
    AppSpriteBatch(AppPlacement::Centred).AddPicture(m_texture, kAppOpaqueWhite, m_scaleX, m_scaleY);
    if (poll == kVideoEnded)
        return HandOverToNext();
    return S_OK;
}

// ---- SplashImageState --------------------------------------------------------------------------

SplashImageState::SplashImageState(const char* file, bool skippable, DWORD expectedLength, AppState* next)
    : AppMediaState(file, skippable, expectedLength, next)
{
    m_stopwatch.SetName("SplashStopwatch");
}

HRESULT SplashImageState::Enter()
{
    HRESULT hr = CheckFileAndMakeTexture();
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = AppLoadTexture(m_texture, AppOneLevelDesc(D3DFMT_UNKNOWN, kScreenWidth, kScreenHeight),
                                   ZYNSource::File(m_file))))
        return hr;
    m_stopwatch.Start();
    return S_OK;
}

HRESULT SplashImageState::Update()
{
    DWORD t = m_stopwatch.Elapsed();
    if (t > kSplashMs || SkipRequested())
        return HandOverToNext();
    return S_OK;
}

HRESULT SplashImageState::Draw()
{
    g_Device.Clear();
    DWORD colour = AppWhiteWithOpacity(AppSplashOpacity(m_stopwatch.Elapsed()));
    AppSpriteBatch(AppPlacement::Centred).AddPicture(m_texture, colour);
    return S_OK;
}

// ---- ChoiceDelayState ----------------------------------------------------------------------------

HRESULT ChoiceDelayState::Enter()
{
    m_stopwatch.Start();
    return S_OK;
}

HRESULT ChoiceDelayState::Update()
{
    DWORD t = m_stopwatch.Elapsed();
    if (t < kChoiceDelayMs)
        return S_OK;
    MenuState* menu = Menu();
    menu->SetHighlightOpacity(1.0f);
    // This state is gone before the choice runs, which may in turn replace the menu.
    AppHandOver(this, menu, AppHandOverKind::Resume);
    return menu->OnChoice(menu->GetHovered());
}

HRESULT ChoiceDelayState::Draw()
{
    MenuState* menu = Menu();
    if (!menu)
        return S_OK;
    const float t = static_cast<float>(m_stopwatch.Elapsed());
    menu->SetHighlightOpacity(1.0f - t / static_cast<float>(kChoiceDelayMs));
    return menu->Draw();
}
