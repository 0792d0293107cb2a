// The application's pure rules: opacity, menu coordinates and hit tests, the FPS
// digit layout, the runtime's noise generator, the sprite aspect, the antialias quality pick and
// the menus with their buttons and the graph of what each button does.
//
// Owns nothing but the noise generator's state. Touches no device, window or sound; the states in
// Statez apply these answers. Application thread only.
#pragma once

#include <cstdint>

#include "platform/win32/WinTypes.h"

// ---- opacity ---------------------------------------------------------------------------------
// White with the opacity's alpha byte (ZYNColourByte, core/ZYNColour.h): alpha << 24 | 0xFFFFFF.
DWORD AppWhiteWithOpacity(float opacity);
// The splash fade: in over 2 s, held until 8 s, out over the next 2 s.
float AppSplashOpacity(DWORD elapsedMs);
// The loading picture of a walkthrough fades out over 2 s.
float AppLoadingOpacity(DWORD elapsedMs);

// ---- menu coordinates ------------------------------------------------------------------------
// Menu images are authored for 1024 x 768 and drawn centred on the viewport.
constexpr float kMenuImageWidth = 1024.0f;
constexpr float kMenuImageHeight = 768.0f;
constexpr int kMaxMenuButtons = 10;

struct AppRect {
    float left, top, right, bottom;
};

// Sprite position (pixels from the viewport centre, y up) of a rectangle of the menu image.
// verticalOffset lifts the button on screen (the "PavExit" buttons lie 9 pixels higher).
void AppMenuRectToSprite(const AppRect& rect, float spriteYScale, int verticalOffset, float* x, float* y);
// A cursor in client pixels to menu-image pixels, through the client centre, so that hit areas and
// drawn buttons coincide for any back-buffer size. The vertical offset is added to y.
void AppMenuCursorToImage(LONG clientX, LONG clientY, LONG clientWidth, LONG clientHeight, float spriteYScale,
                          int verticalOffset, LONG* x, LONG* y);
// The first button in index order whose rectangle holds the point, edges included; -1 for none.
int AppMenuHitTest(const AppRect* rects, int count, LONG x, LONG y);

// ---- frame-rate overlay ----------------------------------------------------------------------
struct AppFpsDigit {
    int digit;  // 0..9: source columns 14 * digit .. 14 * digit + 14 of the digits bitmap
    float x;    // top-left corner, pixels from the viewport's left edge (y is 0)
};
// The decimal digits of value from the left (at most 10); returns how many were written.
int AppFpsLayout(DWORD value, AppFpsDigit out[10]);

// ---- noise offsets -----------------------------------------------------------------------------
// The C runtime generator the original program drew its noise offsets from (never seeded, so the
// sequence starts from seed 1): x = x * 214013 + 2531011, value (x >> 16) & 0x7FFF.
class AppRuntimeRand {
public:
    explicit AppRuntimeRand(uint32_t seed = 1) : m_state(seed) {}
    int Next()
    {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFFu);
    }

private:
    uint32_t m_state;
};
// The process-wide generator (one sequence for the whole run, as the runtime's rand was).
AppRuntimeRand& AppNoiseRand();
// Source rectangle of the noise overlay: b then a drawn from the generator, each modulo 1024;
// left a, top b, 1024 by 768.
void AppNextNoiseRect(AppRuntimeRand& rand, float rect[4]);

// ---- display aspect ----------------------------------------------------------------------------
// width / height; below 1.5 it counts as 4:3.
float AppDisplayAspect(UINT width, UINT height);
// F5 and start-up: full screen with the scale near 1 toggles to aspect * 0.75; otherwise 1.
float AppNextSpriteYScale(bool fullScreen, float current, float displayAspect);

// ---- antialiasing ------------------------------------------------------------------------------
// What the Options choice asks of the device. Choice 0 is no multisampling; 1 and 2 are two
// increasing qualities of the non-maskable type from its own level count. A choice the adapter
// cannot give falls back to the nearest lower one, and effectiveChoice says which it is.
struct AppMultiSamplePick {
    int effectiveChoice;
    DWORD type;  // D3DMULTISAMPLE_TYPE
    DWORD quality;
};
// nonMaskableLevels: the quality-level count of D3DMULTISAMPLE_NONMASKABLE, 0 when unsupported.
AppMultiSamplePick AppPickMultiSample(int choice, DWORD nonMaskableLevels);

// ---- menus and their graph ---------------------------------------------------------------------
enum class AppMenuId { Main, Leave, Pavs, Design, Options, PavExit };

struct AppMenuDef {
    const char* name;
    int buttonCount;
    int escapeButton;  // -1: none
    int verticalOffset;
    AppRect rects[kMaxMenuButtons];
};
const AppMenuDef& AppMenuDefinition(AppMenuId id);

// What a button does.
enum class AppActionKind {
    OpenMenu,       // a new menu (menu)
    PlayVideo,      // release the music; a skippable video (file) leading to a new "Main"
    Walkthrough,    // a new walkthrough of a pavilion (pavilion: 0 "VezeRedu", 1 "Zoziroz")
    Quit,           // E_FAIL: the main loop ends
    NextPage,       // "Design": stay, show the next page
    PreviousPage,   // "Design": stay, show the previous page
    TurnSpeed,      // "Options": stay, TurnSpeedChoice = value, then apply
    Antialias,      // "Options": stay, AntialiasChoice = value, then apply
    Sound,          // "Options": stay, SoundOn = value, then apply
    LeavePavilion,  // "PavExit": release the ambient sound, a new "Main", the walkthrough goes too
    Resume,         // "PavExit": the paused walkthrough becomes current again
    None,           // not a button of the menu
};
struct AppAction {
    AppActionKind kind;
    AppMenuId menu = AppMenuId::Main;
    const char* file = nullptr;
    int value = 0;
};
AppAction AppMenuAction(AppMenuId id, int button);

// "Options" buttons: three turning speeds, three antialias qualities, sound on and off, back.
constexpr int kOptionsFirstSpeedButton = 0;      // 0..2: TurnSpeedChoice 0..2
constexpr int kOptionsFirstAntialiasButton = 3;  // 3..5: AntialiasChoice 0..2
constexpr int kOptionsSoundOnButton = 6;
constexpr int kOptionsSoundOffButton = 7;

// Design pages 0..7; a turn outside them keeps the page.
constexpr int kDesignPages = 8;
bool AppDesignPageValid(int page);
