// Menus: the shared menu mechanics (images, hit test, highlight, click, choice delay), the graph of
// what each button does, and the "Options", "Design" and "PavExit" menus.
#include <cstdio>
#include <new>

#include "app/AppSound.h"
#include "app/AppStart.h"
#include "app/Statez.h"
#include "platform/win32/WinCursor.h"
#include "platform/win32/WinKeys.h"
#include "platform/win32/WinWindow.h"

namespace {
// The menu image description: the file's size, one level, with alpha.
ZYN3DTextureDesc MenuImageDesc(DWORD format)
{
    ZYN3DTextureDesc desc;
    desc.width = -1;
    desc.height = -1;
    desc.mipLevels = 1;
    desc.format = format;
    return desc;
}

HRESULT LoadMenuImage(ZYN3DTexture** out, const char* file)
{
    if (!(*out = ZYN_NEW ZYN3DTexture()))
        return E_OUTOFMEMORY;
    (*out)->AttachDevice(&g_Device);
    HRESULT hr = (*out)->LoadImage(MenuImageDesc(D3DFMT_A8R8G8B8), ZYNSource::File(file), nullptr, nullptr, false, 0);
    if (FAILED(hr))
        return hr;
    return (*out)->CreateDeviceTexture();
}

// Hands over from a menu and deletes it, also when the next state fails to enter: the loop ends
// then, and a menu left behind would never be freed.
HRESULT ReplaceMenu(MenuState* menu, AppState* next)
{
    HRESULT hr = AppHandOver(next);
    delete menu;
    return hr;
}
} // namespace

MenuState* AppNewMenu(AppMenuId id)
{
    switch (id) {
    case AppMenuId::Options:
        return new OptionsMenuState();
    case AppMenuId::Design:
        return new DesignMenuState();
    case AppMenuId::PavExit:
        return nullptr;  // needs the walkthrough it holds
    default:
        return new MenuState(id);
    }
}

// ---- MenuState -------------------------------------------------------------------------------

MenuState::MenuState(AppMenuId id) : m_id(id)
{
    const AppMenuDef& def = AppMenuDefinition(id);
    std::snprintf(m_name, sizeof m_name, "%s", def.name);
    m_buttonCount = def.buttonCount;
    m_escapeButton = def.escapeButton;
    m_verticalOffset = def.verticalOffset;
    for (int i = 0; i < def.buttonCount && i < kMaxMenuButtons; ++i)
        m_rects[i] = def.rects[i];
}

MenuState::~MenuState()
{
    if (m_off)
        m_off->Release();
    if (m_on)
        m_on->Release();
}

HRESULT MenuState::Enter()
{
    if (m_buttonCount <= 0)
        return E_INVALIDARG;
    // A walkthrough opens "PavExit" the frame Escape goes down; without this the same press would
    // choose the menu's Escape button a frame later and close it again.
    m_escapeArmed = !AppKeyDown(VK_ESCAPE);
    char file[64];
    std::snprintf(file, sizeof file, "%s_off.mnu", m_name);
    HRESULT hr = LoadMenuImage(&m_off, file);
    if (FAILED(hr))
        return hr;
    AppUpdateSounds();
    std::snprintf(file, sizeof file, "%s_on.mnu", m_name);
    if (FAILED(hr = LoadMenuImage(&m_on, file)))
        return hr;
    if (!MusicSound) {
        if (FAILED(hr = AppLoadOggFile(&MusicSound, "Music", "Resource.005")))
            return hr;
        if (SoundOn && FAILED(hr = AppPlaySound(MusicSound, true)))
            return hr;
    }
    return S_OK;
}

HRESULT MenuState::Update()
{
    bool escape = AppKeyDown(VK_ESCAPE);
    if (!escape)
        m_escapeArmed = true;
    if (m_escapeButton != -1 && escape && m_escapeArmed) {
        Choose(m_escapeButton);
        return S_OK;
    }
    POINT p = {};
    GetCursorPos(&p);
    ScreenToClient(g_Window, &p);
    RECT client = {};
    GetClientRect(g_Window, &client);
    LONG x = 0, y = 0;
    AppMenuCursorToImage(p.x, p.y, client.right - client.left, client.bottom - client.top, SpriteYScale,
                         m_verticalOffset, &x, &y);
    m_hovered = AppMenuHitTest(m_rects, m_buttonCount, x, y);
    if (m_hovered != -1 && AppKeyDown(VK_LBUTTON))
        Choose(m_hovered);
    return S_OK;
}

HRESULT MenuState::Choose(int button)
{
    m_hovered = button;
    if (SoundOn && ClickSound)
        AppPlaySound(ClickSound, false);
    auto* delay = new ChoiceDelayState(this);
    CurrentState = delay;
    return delay->Enter();
}

void MenuState::AddButtonSprite(int button, DWORD colour)
{
    const AppRect& r = m_rects[button];
    const float source[4] = {r.left, r.top, r.right, r.bottom};
    float position[3] = {0, 0, 0};
    AppMenuRectToSprite(r, SpriteYScale, m_verticalOffset, &position[0], &position[1]);
    const float scale[2] = {1.0f, SpriteYScale};
    Blitter->AddSprite(m_on, source, position, 0.0f, scale, colour);
}

HRESULT MenuState::Draw()
{
    if (!Blitter || FAILED(Blitter->Begin(nullptr, true)))
        return S_OK;
    Blitter->SetPlacement(4, ZYN3DBlitter::kOriginCentre, false);
    const float position[3] = {0, 0, 0};
    const float scale[2] = {1.0f, SpriteYScale};
    Blitter->AddSprite(m_off, nullptr, position, 0.0f, scale, 0xFFFFFFFFu);
    if (m_hovered >= 0 && m_hovered < m_buttonCount)
        AddButtonSprite(m_hovered, AppWhiteWithOpacity(m_highlightOpacity));
    Blitter->End();
    return S_OK;
}

int MenuState::OnSetCursor()
{
    SetCursor(LoadCursorA(nullptr, m_hovered != -1 ? IDC_HAND : IDC_ARROW));
    return 1;
}

HRESULT MenuState::OnChoice(int button)
{
    AppAction action = AppMenuAction(m_id, button);
    switch (action.kind) {
    case AppActionKind::OpenMenu:
        return ReplaceMenu(this, AppNewMenu(action.menu));
    case AppActionKind::PlayVideo:
        AppReleaseMusic();
        return ReplaceMenu(this, new VideoState(action.file, true, AppExpectedMediaLength(action.file),
                                                AppNewMenu(AppMenuId::Main)));
    case AppActionKind::Walkthrough:
        return ReplaceMenu(this, new WalkthroughState(action.value));
    case AppActionKind::Quit:
        AppNoteLeave();
        return E_FAIL;
    default:
        return S_OK;
    }
}

// ---- Options -----------------------------------------------------------------------------------

void OptionsMenuState::RefreshHighlights()
{
    m_speedButton = TurnSpeedChoice;
    m_antialiasButton = AntialiasChoice + 3;
    m_soundButton = SoundOn ? 6 : 7;
}

HRESULT OptionsMenuState::Enter()
{
    HRESULT hr = MenuState::Enter();
    if (FAILED(hr))
        return hr;
    RefreshHighlights();
    return S_OK;
}

HRESULT OptionsMenuState::Draw()
{
    MenuState::Draw();
    if (!Blitter || FAILED(Blitter->Begin(nullptr, true)))
        return S_OK;
    Blitter->SetPlacement(4, ZYN3DBlitter::kOriginCentre, false);
    for (int button : {m_speedButton, m_antialiasButton, m_soundButton})
        if (button >= 0 && button < m_buttonCount)
            AddButtonSprite(button, 0xFFFFFFFFu);
    Blitter->End();
    return S_OK;
}

HRESULT OptionsMenuState::OnChoice(int button)
{
    AppAction action = AppMenuAction(m_id, button);
    switch (action.kind) {
    case AppActionKind::TurnSpeed:
        TurnSpeedChoice = action.value;
        break;
    case AppActionKind::Antialias:
        AntialiasChoice = action.value;
        break;
    case AppActionKind::Sound:
        SoundOn = static_cast<BYTE>(action.value);
        break;
    default:
        return MenuState::OnChoice(button);
    }
    HRESULT hr = ApplyOptions();
    if (SUCCEEDED(hr))
        RefreshHighlights();
    return hr;
}

HRESULT OptionsMenuState::ApplyOptions()
{
    if (MusicSound) {
        if (SoundOn)
            AppPlaySound(MusicSound, true);
        else
            AppStopSound(MusicSound);
    }
    if (AntialiasChoice == m_antialiasButton - 3)
        return S_OK;

    UINT count = 0;
    g_Device.GetMultiSampleTypes(nullptr, nullptr, &count, true);
    if (count == 0) {
        AntialiasChoice = 0;
        return S_FALSE;
    }
    auto* types = new (std::nothrow) D3DMULTISAMPLE_TYPE[count];
    auto* levels = new (std::nothrow) DWORD[count];
    if (!types || !levels) {
        delete[] types;
        delete[] levels;
        return E_OUTOFMEMORY;
    }
    DWORD nonMaskableLevels = 0;
    UINT got = count;
    if (SUCCEEDED(g_Device.GetMultiSampleTypes(types, levels, &got, true)))
        for (UINT i = 0; i < got && i < count; ++i)
            if (types[i] == D3DMULTISAMPLE_NONMASKABLE)
                nonMaskableLevels = levels[i];
    delete[] types;
    delete[] levels;

    // Choice 0 really turns multisampling off, and a choice the adapter cannot give shows as the
    // one it falls back to.
    AppMultiSamplePick pick = AppPickMultiSample(AntialiasChoice, nonMaskableLevels);
    AntialiasChoice = pick.effectiveChoice;
    if (AntialiasChoice == m_antialiasButton - 3)
        return S_FALSE;
    HRESULT hr = g_Device.SetMultiSample(static_cast<D3DMULTISAMPLE_TYPE>(pick.type), pick.quality);
    if (FAILED(hr)) {
        AntialiasChoice = m_antialiasButton - 3;
        return S_FALSE;
    }
    return g_Device.ApplySettings(g_Window, false, false, true);
}

// ---- Design ------------------------------------------------------------------------------------

DesignMenuState::~DesignMenuState()
{
    m_pageTexture.ReleaseAll();
}

HRESULT DesignMenuState::Enter()
{
    HRESULT hr = MenuState::Enter();
    if (FAILED(hr))
        return hr;
    return ShowPage(0);
}

HRESULT DesignMenuState::ShowPage(int page)
{
    if (!AppDesignPageValid(page))
        return S_OK;
    m_pageTexture.ReleaseAll();
    m_pageTexture.AttachDevice(&g_Device);
    char file[32];
    std::snprintf(file, sizeof file, "DesPage%d.mnu", page);
    HRESULT hr = m_pageTexture.LoadImage(MenuImageDesc(D3DFMT_X8R8G8B8), ZYNSource::File(file), nullptr, nullptr,
                                         false, 0);
    if (FAILED(hr) || FAILED(hr = m_pageTexture.CreateDeviceTexture()))
        return hr;
    m_page = page;
    return S_OK;
}

HRESULT DesignMenuState::Draw()
{
    if (Blitter && SUCCEEDED(Blitter->Begin(nullptr, true))) {
        Blitter->SetPlacement(4, ZYN3DBlitter::kOriginCentre, false);
        const float position[3] = {0, 0, 0};
        const float scale[2] = {1.0f, SpriteYScale};
        Blitter->AddSprite(&m_pageTexture, nullptr, position, 0.0f, scale, 0xFFFFFFFFu);
        Blitter->End();
    }
    return MenuState::Draw();
}

HRESULT DesignMenuState::OnChoice(int button)
{
    AppAction action = AppMenuAction(m_id, button);
    if (action.kind == AppActionKind::NextPage)
        return ShowPage(m_page + 1);
    if (action.kind == AppActionKind::PreviousPage)
        return ShowPage(m_page - 1);
    return MenuState::OnChoice(button);
}

// ---- PavExit -----------------------------------------------------------------------------------

PavExitMenuState::~PavExitMenuState()
{
    delete m_walkthrough;
}

HRESULT PavExitMenuState::Draw()
{
    if (m_walkthrough)
        m_walkthrough->Draw();
    return MenuState::Draw();
}

HRESULT PavExitMenuState::OnChoice(int button)
{
    AppAction action = AppMenuAction(m_id, button);
    if (action.kind == AppActionKind::LeavePavilion) {
        AppReleaseMusic();
        return ReplaceMenu(this, AppNewMenu(AppMenuId::Main));
    }
    if (action.kind == AppActionKind::Resume) {
        CurrentState = m_walkthrough;
        m_walkthrough = nullptr;
        delete this;
        return S_OK;
    }
    return S_OK;
}
