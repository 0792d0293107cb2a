// Menus: the shared menu mechanics (images, hit test, highlight, click, choice delay), the graph of
// what each button does, and the "Options", "Design" and "PavExit" menus.
#include <cstdio>
#include <new>

#include "app/AppDraw.h"
#include "app/AppSound.h"
#include "app/AppStart.h"
#include "app/Statez.h"
#include "platform/win32/WinCursor.h"
#include "platform/win32/WinKeys.h"
#include "platform/win32/WinWindow.h"

namespace {
// Menu images and pages: the file's size, one level; menus keep their alpha, pages need none.
HRESULT LoadMenuImage(ZYN3DTexture** out, const char* file)
{
    *out = AppNewTexture();
    return AppLoadTexture(*out, AppOneLevelDesc(D3DFMT_A8R8G8B8), ZYNSource::File(file));
}

// Music keeps playing from menu to menu: it loops until a video or a walkthrough releases it.
constexpr bool kLoop = true;
constexpr bool kOnce = false;
// Multisampling is asked of the adapter and mode of the live device.
constexpr bool kActiveDevice = true;
}  // namespace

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
        if (SoundOn && FAILED(hr = AppPlaySound(MusicSound, kLoop)))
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
        AppPlaySound(ClickSound, kOnce);
    return AppHandOver(this, new ChoiceDelayState(), AppHandOverKind::Suspend);
}

void MenuState::AddButtonSprite(AppSpriteBatch& batch, int button, DWORD colour)
{
    const AppRect& r = m_rects[button];
    const float source[4] = {r.left, r.top, r.right, r.bottom};
    float x = 0, y = 0;
    AppMenuRectToSprite(r, SpriteYScale, m_verticalOffset, &x, &y);
    batch.AddPart(m_on, source, x, y, AppStretch::Aspect, colour);
}

HRESULT MenuState::Draw()
{
    AppSpriteBatch batch(AppPlacement::Centred);
    batch.AddPicture(m_off, kAppOpaqueWhite);
    if (m_hovered >= 0 && m_hovered < m_buttonCount)
        AddButtonSprite(batch, m_hovered, AppWhiteWithOpacity(m_highlightOpacity));
    batch.End();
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
        return AppHandOver(this, AppNewMenu(action.menu), AppHandOverKind::Replace);
    case AppActionKind::PlayVideo: {
        AppReleaseMusic();
        AppState* video = new VideoState(action.file, kAppSkippable, AppExpectedMediaLength(action.file),
                                         AppNewMenu(AppMenuId::Main));
        return AppHandOver(this, video, AppHandOverKind::Replace);
    }
    case AppActionKind::Walkthrough:
        return AppHandOver(this, new WalkthroughState(action.value), AppHandOverKind::Replace);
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
    m_speedButton = kOptionsFirstSpeedButton + TurnSpeedChoice;
    m_antialiasButton = kOptionsFirstAntialiasButton + AntialiasChoice;
    m_soundButton = SoundOn ? kOptionsSoundOnButton : kOptionsSoundOffButton;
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
    AppSpriteBatch batch(AppPlacement::Centred);
    if (!batch.IsOpen())
        return S_OK;
    for (int button : {m_speedButton, m_antialiasButton, m_soundButton})
        if (button >= 0 && button < m_buttonCount)
            AddButtonSprite(batch, button, kAppOpaqueWhite);
    batch.End();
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
            AppPlaySound(MusicSound, kLoop);
        else
            AppStopSound(MusicSound);
    }
    if (AntialiasChoice == m_antialiasButton - kOptionsFirstAntialiasButton)
        return S_OK;

    UINT count = 0;
    g_Device.GetMultiSampleTypes(nullptr, nullptr, &count, kActiveDevice);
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
    if (SUCCEEDED(g_Device.GetMultiSampleTypes(types, levels, &got, kActiveDevice)))
        for (UINT i = 0; i < got && i < count; ++i)
            if (types[i] == D3DMULTISAMPLE_NONMASKABLE)
                nonMaskableLevels = levels[i];
    delete[] types;
    delete[] levels;

    // Choice 0 really turns multisampling off, and a choice the adapter cannot give shows as the
    // one it falls back to.
    AppMultiSamplePick pick = AppPickMultiSample(AntialiasChoice, nonMaskableLevels);
    AntialiasChoice = pick.effectiveChoice;
    if (AntialiasChoice == m_antialiasButton - kOptionsFirstAntialiasButton)
        return S_FALSE;
    HRESULT hr = g_Device.SetMultiSample(static_cast<D3DMULTISAMPLE_TYPE>(pick.type), pick.quality);
    if (FAILED(hr)) {
        AntialiasChoice = m_antialiasButton - kOptionsFirstAntialiasButton;
        return S_FALSE;
    }
    return AppApplySettings(AppRetrace::Wait);
}

// ---- Design ------------------------------------------------------------------------------------

DesignMenuState::~DesignMenuState() { m_pageTexture.ReleaseAll(); }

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
    HRESULT hr = AppLoadTexture(&m_pageTexture, AppOneLevelDesc(D3DFMT_X8R8G8B8), ZYNSource::File(file));
    if (FAILED(hr))
        return hr;
    m_page = page;
    return S_OK;
}

HRESULT DesignMenuState::Draw()
{
    AppSpriteBatch(AppPlacement::Centred).AddPicture(&m_pageTexture, kAppOpaqueWhite);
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

HRESULT PavExitMenuState::Draw()
{
    if (AppState* walkthrough = Held())
        walkthrough->Draw();
    return MenuState::Draw();
}

HRESULT PavExitMenuState::OnChoice(int button)
{
    AppAction action = AppMenuAction(m_id, button);
    if (action.kind == AppActionKind::LeavePavilion) {
        AppReleaseMusic();
        return AppHandOver(this, AppNewMenu(AppMenuId::Main), AppHandOverKind::Replace);
    }
    if (action.kind == AppActionKind::Resume)
        return AppHandOver(this, Held(), AppHandOverKind::Resume);
    return S_OK;
}
