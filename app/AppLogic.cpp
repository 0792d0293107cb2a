/*
 * Computes the answers the states act on, from fades and menu coordinates to the multisample pick
 * and the action behind a button. Apart from the shared noise generator, results depend only on
 * arguments and constant tables. For menus the steps chain: a cursor is converted to image pixels,
 * hit-tested against a menu's rectangles, and the index found selects the action, so button order
 * in the rectangles and in the actions must agree.
 */
#include "app/AppLogic.h"

#include <cstdio>

#include "core/ZYNColour.h"

DWORD AppWhiteWithOpacity(float opacity) { return (static_cast<DWORD>(ZYNColourByte(opacity)) << 24) | 0x00FFFFFFu; }

float AppSplashOpacity(DWORD t)
{
    // 0.0005 per millisecond makes a full fade last 2000 ms: t = 500 gives 0.25.
    if (t < 2000)
        return static_cast<float>(t) * 0.0005f;
    if (t <= 8000)
        return 1.0f;
    // Reaches 0 at t = 10000 and goes negative after that; t = 9000 gives 0.5.
    return 1.0f - static_cast<float>(t - 8000) * 0.0005f;
}

float AppLoadingOpacity(DWORD t) { return 1.0f - static_cast<float>(t) * 0.0005f; }

// Takes the rectangle's centre relative to the image centre and flips y to point up. The first
// "Main" button, 44..305 by 273..294, gives (-337.5, 100.5) at scale 1 and offset 0.
void AppMenuRectToSprite(const AppRect& r, float spriteYScale, int verticalOffset, float* x, float* y)
{
    *x = (r.left + r.right) * 0.5f - kMenuImageWidth * 0.5f;
    *y = (kMenuImageHeight * 0.5f - (r.top + r.bottom) * 0.5f) * spriteYScale + static_cast<float>(verticalOffset);
}

void AppMenuCursorToImage(LONG cx, LONG cy, LONG cw, LONG ch, float spriteYScale, int verticalOffset, LONG* x, LONG* y)
{
    // The offset is in screen pixels on both sides (see AppMenuRectToSprite), so the lit image and
    // its hit area stay together whatever the vertical scale.
    float halfW = static_cast<float>(cw) * 0.5f;
    float halfH = static_cast<float>(ch) * 0.5f;
    *x = static_cast<LONG>(static_cast<float>(cx) - halfW + kMenuImageWidth * 0.5f);
    // Inverts the sprite formula, so the scale must not be zero. With scale 1, offset 9 and a
    // client height of 768, a button centred at image y 382 is drawn at client y 373, and 373 + 9
    // leads back to 382.
    float fy = (static_cast<float>(cy + verticalOffset) - halfH) / spriteYScale + kMenuImageHeight * 0.5f;
    *y = static_cast<LONG>(fy);
}

int AppMenuHitTest(const AppRect* rects, int count, LONG x, LONG y)
{
    float fx = static_cast<float>(x), fy = static_cast<float>(y);
    for (int i = 0; i < count; ++i) {
        const AppRect& r = rects[i];
        if (r.left <= fx && fx <= r.right && r.top <= fy && fy <= r.bottom)
            return i;
    }
    return -1;
}

int AppFpsLayout(DWORD value, AppFpsDigit out[10])
{
    char text[16];
    int n = std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
    if (n < 0)
        return 0;
    // The largest 32-bit value, 4294967295, has exactly ten digits; the cap keeps the loop inside
    // out.
    if (n > 10)
        n = 10;
    for (int i = 0; i < n; ++i) {
        out[i].digit = text[i] - '0';
        // A value of 60 puts the 6 at x = 10 and the 0 at x = 24.
        out[i].x = 10.0f + 14.0f * static_cast<float>(i);
    }
    return n;
}

AppRuntimeRand& AppNoiseRand()
{
    static AppRuntimeRand rand;
    return rand;
}

void AppNextNoiseRect(AppRuntimeRand& rand, float rect[4])
{
    // Separate statements fix the order of the two draws. From seed 1 they yield 41 and 18467, so
    // b = 41, a = 35 and the rectangle is 35, 41, 1059, 809.
    int b = rand.Next() % 1024;
    int a = rand.Next() % 1024;
    rect[0] = static_cast<float>(a);
    rect[1] = static_cast<float>(b);
    rect[2] = static_cast<float>(a + 1024);
    rect[3] = static_cast<float>(b + 768);
}

float AppDisplayAspect(UINT width, UINT height)
{
    // A zero height gives 0, which the next line turns into 4:3 like any other narrow ratio.
    float aspect = height ? static_cast<float>(width) / static_cast<float>(height) : 0.0f;
    return aspect < 1.5f ? 1.3333334f : aspect;
}

float AppNextSpriteYScale(bool fullScreen, float current, float displayAspect)
{
    // The band around 1 tells the unstretched state from the stretched one: at 16:9 a scale of 1
    // becomes about 1.33, and the next call returns it to 1. At 4:3 both states are 1.
    if (fullScreen && current >= 0.95f && current <= 1.05f)
        return displayAspect * 0.75f;
    return 1.0f;
}

AppMultiSamplePick AppPickMultiSample(int choice, DWORD levels)
{
    constexpr DWORD kNone = 0, kNonMaskable = 1;
    if (choice <= 0 || levels == 0)
        return {0, kNone, 0};
    // The second quality needs at least two levels; with one, choice 2 drops to choice 1.
    if (choice == 1 || levels < 2)
        return {1, kNonMaskable, 0};
    // Quality counts from zero, so four levels give quality 3.
    return {2, kNonMaskable, levels - 1};
}

namespace {
// Rectangles in menu-image pixels: left, top, right, bottom.
const AppMenuDef kMenus[] = {
    {"Main",
     6,
     5,
     0,
     {{44, 273, 305, 294},
      {47, 325, 305, 353},
      {46, 390, 211, 414},
      {45, 444, 242, 474},
      {46, 513, 144, 536},
      {45, 571, 153, 598}}},
    {"Leave", 2, 1, 0, {{440, 604, 497, 630}, {560, 602, 607, 630}}},
    {"Pavs", 3, 2, 0, {{597, 340, 800, 368}, {598, 382, 804, 411}, {938, 329, 969, 360}}},
    {"Design", 3, 2, 0, {{800, 643, 851, 660}, {875, 643, 926, 660}, {937, 643, 1002, 660}}},
    {"Options",
     9,
     8,
     0,
     {{585, 492, 632, 515},
      {647, 492, 718, 515},
      {730, 492, 778, 515},
      {556, 529, 596, 553},
      {617, 529, 688, 553},
      {707, 529, 759, 553},
      {515, 572, 558, 593},
      {570, 572, 613, 593},
      {434, 214, 459, 239}}},
    {"PavExit", 2, 1, 9, {{413, 373, 466, 391}, {529, 368, 578, 394}}},
};
}  // namespace

// The id is the array index, so kMenus must keep the order of AppMenuId.
const AppMenuDef& AppMenuDefinition(AppMenuId id) { return kMenus[static_cast<int>(id)]; }

AppAction AppMenuAction(AppMenuId id, int button)
{
    using K = AppActionKind;
    // Catches the -1 of a missed hit test and keeps the index into the main table in range.
    if (button < 0 || button >= AppMenuDefinition(id).buttonCount)
        return {K::None};
    switch (id) {
    case AppMenuId::Main: {
        static const AppAction main[] = {
            {K::OpenMenu, AppMenuId::Pavs},
            {K::PlayVideo, AppMenuId::Main, "Resource.006"},
            {K::OpenMenu, AppMenuId::Design},
            {K::OpenMenu, AppMenuId::Options},
            {K::PlayVideo, AppMenuId::Main, "Resource.007"},
            {K::OpenMenu, AppMenuId::Leave},
        };
        return main[button];
    }
    case AppMenuId::Leave:
        return button == 0 ? AppAction{K::Quit} : AppAction{K::OpenMenu, AppMenuId::Main};
    case AppMenuId::Pavs:
        if (button == 2)
            return {K::OpenMenu, AppMenuId::Main};
        // Buttons 0 and 1 pass through as the pavilion number; the menu argument only fills the
        // place before it.
        return {K::Walkthrough, AppMenuId::Main, nullptr, button};
    case AppMenuId::Design:
        if (button == 0)
            return {K::NextPage};
        if (button == 1)
            return {K::PreviousPage};
        return {K::OpenMenu, AppMenuId::Main};
    case AppMenuId::Options:
        // The tests run in ascending button order, each relying on the ones before: button 4 fails
        // this one, passes the next and gives antialias choice 1, while 8 falls through to the
        // return to "Main".
        if (button < kOptionsFirstAntialiasButton)
            return {K::TurnSpeed, AppMenuId::Main, nullptr, button - kOptionsFirstSpeedButton};
        if (button < kOptionsSoundOnButton)
            return {K::Antialias, AppMenuId::Main, nullptr, button - kOptionsFirstAntialiasButton};
        if (button <= kOptionsSoundOffButton)
            return {K::Sound, AppMenuId::Main, nullptr, button == kOptionsSoundOnButton ? 1 : 0};
        return {K::OpenMenu, AppMenuId::Main};
    case AppMenuId::PavExit:
        return button == 0 ? AppAction{K::LeavePavilion} : AppAction{K::Resume};
    }
    return {K::None};
}

bool AppDesignPageValid(int page) { return page >= 0 && page < kDesignPages; }
