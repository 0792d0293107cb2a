// The application states: the opening video and splash states, the menus with the 300 ms choice
// delay, and the pavilion walkthrough, over the base and hand-over of AppState.h.
//
// Each state owns the one state it holds; CurrentState (AppStart) owns the current one, and only
// AppHandOver moves either. States reach the shell only through the globals of AppStart.h.
// Application thread only.
#pragma once

#include "app/AppLogic.h"
#include "app/AppState.h"
#include "app/Input.h"
#include "core/ZYNTimer.h"
#include "platform/d3dx9/d3dx9math.h"
#include "scene/ZYN3DScene.h"
#include "texture/ZYN3DTexture.h"

class AppSpriteBatch;

// Whether a key or mouse button is down now (the high bit of GetAsyncKeyState): what every state
// polls once a frame.
bool AppKeyDown(int vk);

// The expected byte length of a media file supplied with the program (0 for unknown names).
DWORD AppExpectedMediaLength(const char* file);
// S_OK when the file opens and holds exactly expected bytes; E_FAIL on another size.
HRESULT AppCheckMediaFile(const char* file, DWORD expected);

// Whether Escape skips a media state: the opening's are watched to the end, the menus' videos
// can be left.
constexpr bool kAppSkippable = true;
constexpr bool kAppNotSkippable = false;

// What the video and splash states share: a media file of a known length shown in one texture,
// no cursor, and a next state to hand over to.
class AppMediaState : public AppState {
public:
    AppMediaState(const char* file, bool skippable, DWORD expectedLength, AppState* next);
    ~AppMediaState() override;
    int OnSetCursor() override;

protected:
    // The file must have its supplied length before the texture is made.
    HRESULT CheckFileAndMakeTexture();
    // Escape skips a skippable state.
    bool SkipRequested() const;
    HRESULT HandOverToNext() { return AppHandOver(this, Held(), AppHandOverKind::Replace); }

    char m_file[64] = {};
    DWORD m_expectedLength;
    ZYN3DTexture* m_texture = nullptr;
    bool m_skippable;
};

class VideoState : public AppMediaState {
public:
    using AppMediaState::AppMediaState;
    HRESULT Enter() override;
    HRESULT Update() override;
    HRESULT Draw() override;

private:
    float m_scaleX = 1.0f, m_scaleY = 1.0f;
};

class SplashImageState : public AppMediaState {
public:
    SplashImageState(const char* file, bool skippable, DWORD expectedLength, AppState* next);
    HRESULT Enter() override;
    HRESULT Update() override;
    HRESULT Draw() override;

private:
    ZYNTimer m_stopwatch;
};

class MenuState : public AppState {
public:
    explicit MenuState(AppMenuId id);
    ~MenuState() override;
    HRESULT Enter() override;
    HRESULT Update() override;
    HRESULT Draw() override;
    int OnSetCursor() override;
    HRESULT OnChoice(int button) override;

    AppMenuId GetId() const { return m_id; }
    int GetHovered() const { return m_hovered; }
    void SetHighlightOpacity(float opacity) { m_highlightOpacity = opacity; }

protected:
    HRESULT Choose(int button);
    // The on-image part of a button at its place on screen.
    void AddButtonSprite(AppSpriteBatch& batch, int button, DWORD colour);

    AppMenuId m_id;
    char m_name[32] = {};
    ZYN3DTexture* m_off = nullptr;
    ZYN3DTexture* m_on = nullptr;
    int m_buttonCount;
    int m_hovered = -1;
    int m_escapeButton;
    float m_highlightOpacity = 1.0f;
    // An Escape still held from the screen before does not choose: it must be released first.
    bool m_escapeArmed = true;
    int m_verticalOffset;
    AppRect m_rects[kMaxMenuButtons] = {};
};

class OptionsMenuState : public MenuState {
public:
    OptionsMenuState() : MenuState(AppMenuId::Options) {}
    HRESULT Enter() override;
    HRESULT Draw() override;
    HRESULT OnChoice(int button) override;

private:
    HRESULT ApplyOptions();
    void RefreshHighlights();
    // The lit option buttons: the choices last shown (the defaults until Enter).
    int m_speedButton = kOptionsFirstSpeedButton + 1;
    int m_antialiasButton = kOptionsFirstAntialiasButton;
    int m_soundButton = kOptionsSoundOnButton;
};

class DesignMenuState : public MenuState {
public:
    DesignMenuState() : MenuState(AppMenuId::Design) {}
    ~DesignMenuState() override;
    HRESULT Enter() override;
    HRESULT Draw() override;
    HRESULT OnChoice(int button) override;
    HRESULT ShowPage(int page);
    int GetPage() const { return m_page; }

private:
    int m_page = 0;
    ZYN3DTexture m_pageTexture;
};

class WalkthroughState;

// Shown over the paused walkthrough, which it holds (handed over with Suspend).
class PavExitMenuState : public MenuState {
public:
    PavExitMenuState() : MenuState(AppMenuId::PavExit) {}
    HRESULT Draw() override;
    HRESULT OnChoice(int button) override;
};

// Keeps the chosen menu on screen for 300 ms while its lit button fades, then gives it back. It
// holds the menu (handed over with Suspend).
class ChoiceDelayState : public AppState {
public:
    HRESULT Enter() override;
    HRESULT Update() override;
    HRESULT Draw() override;

private:
    MenuState* Menu() const { return static_cast<MenuState*>(Held()); }
    ZYNTimer m_stopwatch;
};

// A new menu state of the given id (the right subclass).
MenuState* AppNewMenu(AppMenuId id);

struct AppPavilion {
    const char* name;
    int pictureNumber;
    D3DXVECTOR3 start;
    float yaw, pitch;
    float fog[4];
    float noiseTint[4];
};
// 0 "VezeRedu", 1 "Zoziroz".
const AppPavilion& AppPavilionDefinition(int index);

class WalkthroughState : public AppState {
public:
    explicit WalkthroughState(int pavilion);
    ~WalkthroughState() override;
    HRESULT Enter() override;
    HRESULT Update() override;
    HRESULT Draw() override;
    int OnSetCursor() override;
    void ResetView();

    ZYN3DScene* GetScene() { return &m_scene; }

private:
    HRESULT LoadSceneFile();
    HRESULT LoadSceneTexture(const char* objectName, const char* file, ZYN3DTexture** out);
    void DrawOverlays(bool sceneReady);

    int m_pictureNumber;
    char m_name[32] = {};
    ZYNTimer m_fade;
    ZYNTimer m_frameTimer;
    ZYN3DScene m_scene;
    ZYN3DTexture* m_picture = nullptr;  // held by the scene's list
    ZYN3DTexture* m_noise = nullptr;
    ZYN3DTexture* m_logo = nullptr;
    D3DXVECTOR3 m_start;
    float m_yaw, m_pitch;
    float m_fog[4];
    float m_noiseTint[4];
    AppNavigatorInput m_input;
};
