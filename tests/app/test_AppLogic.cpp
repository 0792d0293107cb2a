// The application's pure rules: fades, menu coordinates and hits, the frame-rate digits, the noise
// generator, the sprite aspect, the antialias pick and the menu graph.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/AppLogic.h"
#include "core/ZYNColour.h"

// Feeds fixed inputs to the application's pure functions and compares the results with values
// worked out by hand, so no window, device or data file is involved. Most tests walk a table of
// cases and stream the input into the failure message, which tells the failing row. The menu tests
// chain the functions as a click would: a definition supplies the rectangles, the cursor is mapped
// to image coordinates, the hit test yields a button index and the index yields an action. The
// tests share no state and can run in any order.
TEST(AppOpacity, AlphaByteRounding)
{
    // The byte is opacity x 255 + 0.5 with the fraction dropped: 0.5 gives 128.0, 0.001 gives
    // 0.755 and so 0, 0.002 gives 1.01 and so 1. The rows with -0.5 and 3.0 pin the clamping at
    // both ends.
    struct Case {
        float opacity;
        int alpha;
    } cases[] = {{-0.5f, 0}, {0.0f, 0}, {0.5f, 128}, {0.001f, 0}, {0.002f, 1}, {0.999f, 255}, {1.0f, 255}, {3.0f, 255}};
    for (const Case& c : cases)
        EXPECT_EQ(ZYNColourByte(c.opacity), c.alpha) << c.opacity;
    // Alpha sits in the top byte and the three colour bytes stay at FF: 0.5 becomes 128, which is
    // 0x80.
    EXPECT_EQ(AppWhiteWithOpacity(0.5f), 0x80FFFFFFu);
    EXPECT_EQ(AppWhiteWithOpacity(1.0f), 0xFFFFFFFFu);
    // 0.7 x 255 + 0.5 is just below 179 exactly; float arithmetic would give 179 (0xB3).
    EXPECT_EQ(AppWhiteWithOpacity(0.7f), 0xB2FFFFFFu);
}

TEST(AppOpacity, SplashFadesInHoldsAndFadesOut)
{
    // The rows describe a rise over the first 2000 ms, a hold until 8000 ms and a fall that ends
    // at 10000 ms. At 1000 ms the opacity is 0.5, hence 128, and 9000 ms mirrors it. The 12000 row
    // makes sure that the byte stays 0 after the end.
    struct Case {
        DWORD ms;
        int alpha;
    } cases[] = {{0, 0},      {1000, 128}, {1999, 255}, {2000, 255}, {5000, 255},
                 {8000, 255}, {9000, 128}, {10000, 0},  {12000, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ZYNColourByte(AppSplashOpacity(c.ms)), c.alpha) << c.ms;
}

TEST(AppOpacity, LoadingPictureFadesOverTwoSeconds)
{
    // The opacity is 1 - ms / 2000, so 1000 ms gives 0.5 and the byte 128.
    EXPECT_EQ(ZYNColourByte(AppLoadingOpacity(0)), 255);
    EXPECT_EQ(ZYNColourByte(AppLoadingOpacity(1000)), 128);
    EXPECT_EQ(ZYNColourByte(AppLoadingOpacity(2000)), 0);
    // Opacities 0.9 and 0.7, where the byte computed in float would be one higher.
    EXPECT_EQ(ZYNColourByte(AppLoadingOpacity(200)), 229);
    EXPECT_EQ(ZYNColourByte(AppLoadingOpacity(600)), 178);
}

TEST(AppMenuCoordinates, CursorMappingWithVerticalScale)
{
    // Fields are the cursor (cx, cy), the client size (cw, ch), the vertical scale and button
    // offset, then the expected image point. The cursor is taken relative to the client centre, y
    // is divided by the scale, the image centre (512, 384) is added and the offset goes onto y.
    // For 128, 128 on 1280 x 1024 this is 128 - 640 + 512 = 0 and 128 - 512 + 384 = 0.
    struct Case {
        LONG cx, cy, cw, ch;
        float scale;
        int offset;
        LONG x, y;
    } cases[] = {
        {500, 100, 1024, 768, 1.2f, 0, 500, 147},  // (100 - 384) / 1.2 + 384 = 147.33
        {500, 384, 1024, 768, 1.2f, 0, 500, 384},
        {500, 700, 1024, 768, 1.0f, 0, 500, 700},
        {500, 100, 1024, 768, 1.0f, 9, 500, 109},  // "PavExit": buttons 9 pixels higher
        // A bigger back buffer keeps the image centred: the client centre is the image centre.
        {640, 512, 1280, 1024, 1.0f, 0, 512, 384},
        {128, 128, 1280, 1024, 1.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // No row expects -1, so an output that was left unwritten shows up as a mismatch.
        LONG x = -1, y = -1;
        AppMenuCursorToImage(c.cx, c.cy, c.cw, c.ch, c.scale, c.offset, &x, &y);
        EXPECT_EQ(x, c.x) << c.cx << "," << c.cy;
        EXPECT_EQ(y, c.y) << c.cx << "," << c.cy;
    }
}

TEST(AppMenuCoordinates, HitsIncludeEdgesAndLowerIndexWins)
{
    const AppMenuDef& main = AppMenuDefinition(AppMenuId::Main);  // button 0: 44, 273, 305, 294
    EXPECT_EQ(AppMenuHitTest(main.rects, main.buttonCount, 44, 273), 0);
    EXPECT_EQ(AppMenuHitTest(main.rects, main.buttonCount, 305, 294), 0);
    // One pixel beyond the right edge, then one beyond the bottom edge, must miss, while the
    // corner itself hits.
    EXPECT_EQ(AppMenuHitTest(main.rects, main.buttonCount, 306, 294), -1);
    EXPECT_EQ(AppMenuHitTest(main.rects, main.buttonCount, 305, 295), -1);
    EXPECT_EQ(AppMenuHitTest(main.rects, main.buttonCount, 153, 598), 5);

    // Point 25, 25 lies in all three rectangles and must give the first; 5, 5 lies only in the
    // second.
    const AppRect overlapping[] = {{10, 10, 50, 50}, {0, 0, 100, 100}, {20, 20, 30, 30}};
    EXPECT_EQ(AppMenuHitTest(overlapping, 3, 25, 25), 0);
    EXPECT_EQ(AppMenuHitTest(overlapping, 3, 5, 5), 1);
    EXPECT_EQ(AppMenuHitTest(overlapping, 3, 101, 5), -1);
    // The count bounds the search, so a count of 0 misses although the array holds matching
    // rectangles.
    EXPECT_EQ(AppMenuHitTest(overlapping, 0, 25, 25), -1);
}

// The lit button is drawn where its hit area is, for every button of every menu, whatever the
// back-buffer size and vertical scale.
TEST(AppMenuCoordinates, DrawnButtonsAndHitAreasCoincide)
{
    struct Screen {
        LONG w, h;
        float scale;
    } screens[] = {{1024, 768, 1.0f}, {1024, 768, 1.2f}, {1280, 1024, 1.0f}, {800, 600, 1.0f}, {1680, 1050, 1.2f}};
    // The casts rely on the menu ids running without gaps from 0 to PavExit. A menu numbered after
    // PavExit would escape this check until the bound is moved.
    for (int id = 0; id <= static_cast<int>(AppMenuId::PavExit); ++id) {
        const AppMenuDef& def = AppMenuDefinition(static_cast<AppMenuId>(id));
        for (const Screen& s : screens) {
            for (int b = 0; b < def.buttonCount; ++b) {
                float sx, sy;
                AppMenuRectToSprite(def.rects[b], s.scale, def.verticalOffset, &sx, &sy);
                // Sprite positions are from the viewport centre, y up.
                LONG cx = static_cast<LONG>(s.w / 2 + sx), cy = static_cast<LONG>(s.h / 2 - sy);
                LONG x, y;
                // The drawn position goes back through the cursor mapping, so a change to the
                // scale or offset handling in only one of the two functions breaks the round trip.
                // Expecting exactly b also shows that no button with a lower index covers the
                // point.
                AppMenuCursorToImage(cx, cy, s.w, s.h, s.scale, def.verticalOffset, &x, &y);
                EXPECT_EQ(AppMenuHitTest(def.rects, def.buttonCount, x, y), b)
                    << def.name << " button " << b << " on " << s.w << "x" << s.h << " scale " << s.scale;
            }
        }
    }
}

TEST(AppFps, DigitLayout)
{
    // Ten entries are just enough, because the largest 32-bit value, 4294967295, has ten digits.
    AppFpsDigit d[10];
    // An assertion rather than an expectation, since the loop below reads four entries that a
    // shorter layout would not have filled.
    ASSERT_EQ(AppFpsLayout(1234, d), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d[i].digit, i + 1);
        EXPECT_FLOAT_EQ(d[i].x, 10.0f + 14.0f * i);
    }
    // Zero still produces one digit instead of an empty layout.
    ASSERT_EQ(AppFpsLayout(0, d), 1);
    EXPECT_EQ(d[0].digit, 0);
    ASSERT_EQ(AppFpsLayout(4294967295u, d), 10);
    EXPECT_EQ(d[0].digit, 4);
    EXPECT_EQ(d[9].digit, 5);
    // The tenth digit stands at 10 + 14 x 9 = 136.
    EXPECT_FLOAT_EQ(d[9].x, 136.0f);
}

TEST(AppNoise, RuntimeGeneratorFromSeedOne)
{
    // A default-constructed generator starts at seed 1, and the five values are those of the
    // Microsoft C runtime's rand for that seed.
    AppRuntimeRand rand;
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int v : expected)
        EXPECT_EQ(rand.Next(), v);

    // A fresh generator is needed because the first one has already advanced by five numbers.
    AppRuntimeRand noise;
    float rect[4];
    // The order of the two draws matters: the first number becomes the vertical offset and the
    // second the horizontal one.
    AppNextNoiseRect(noise, rect);  // b = 41, a = 18467 % 1024 = 35
    EXPECT_FLOAT_EQ(rect[0], 35.0f);
    EXPECT_FLOAT_EQ(rect[1], 41.0f);
    // Right and bottom are the offsets plus a full 1024 x 768 picture, so the size of the
    // rectangle does not depend on the noise.
    EXPECT_FLOAT_EQ(rect[2], 35.0f + 1024.0f);
    EXPECT_FLOAT_EQ(rect[3], 41.0f + 768.0f);
}

TEST(AppAspect, DesktopAspectAndSpriteScale)
{
    // 1280 / 1024 is 1.25, yet 4:3 is expected, so the result is not the plain quotient. A size of
    // 0 x 0 also yields 4:3.
    EXPECT_FLOAT_EQ(AppDisplayAspect(1280, 1024), 1.3333334f);
    EXPECT_FLOAT_EQ(AppDisplayAspect(1024, 768), 1.3333334f);
    EXPECT_FLOAT_EQ(AppDisplayAspect(1680, 1050), 1.6f);
    EXPECT_FLOAT_EQ(AppDisplayAspect(0, 0), 1.3333334f);

    // In full screen the scale switches between 1 and the aspect divided by 4:3, here 1.6 / 1.3333
    // = 1.2. On a 4:3 display that quotient is 1, so switching changes nothing.
    EXPECT_FLOAT_EQ(AppNextSpriteYScale(true, 1.0f, 1.6f), 1.2f);
    EXPECT_FLOAT_EQ(AppNextSpriteYScale(true, 1.2f, 1.6f), 1.0f);   // F5 toggles back
    EXPECT_FLOAT_EQ(AppNextSpriteYScale(false, 1.0f, 1.6f), 1.0f);  // windowed: always 1
    EXPECT_FLOAT_EQ(AppNextSpriteYScale(true, 1.0f, 1.3333334f), 1.0f);
}

TEST(AppAntialias, ChoicesMapToDistinctDeviceSettings)
{
    // Choice 1 takes quality 0 and choice 2 the highest quality, levels - 1: with 4 levels that is
    // 3. With one level both would be quality 0, so the effective choice drops to 1; with none it
    // drops to 0.
    struct Case {
        int choice;
        DWORD levels;
        AppMultiSamplePick pick;
    } cases[] = {
        {0, 4, {0, 0, 0}},  // 0 is really off
        {1, 4, {1, 1, 0}}, {2, 4, {2, 1, 3}},
        {2, 1, {1, 1, 0}},                     // one quality only: the second button falls back to the first
        {1, 0, {0, 0, 0}}, {2, 0, {0, 0, 0}},  // no non-maskable type
    };
    for (const Case& c : cases) {
        AppMultiSamplePick p = AppPickMultiSample(c.choice, c.levels);
        EXPECT_EQ(p.effectiveChoice, c.pick.effectiveChoice) << c.choice << "/" << c.levels;
        EXPECT_EQ(p.type, c.pick.type) << c.choice << "/" << c.levels;
        EXPECT_EQ(p.quality, c.pick.quality) << c.choice << "/" << c.levels;
    }
}

TEST(AppMenuGraph, ButtonsAndActions)
{
    using K = AppActionKind;
    // The target, file and value columns count only for the kinds that use them; elsewhere Main,
    // nullptr and 0 merely fill the row.
    struct Case {
        AppMenuId menu;
        int button;
        K kind;
        AppMenuId target;
        const char* file;
        int value;
    } cases[] = {
        {AppMenuId::Main, 0, K::OpenMenu, AppMenuId::Pavs, nullptr, 0},
        {AppMenuId::Main, 1, K::PlayVideo, AppMenuId::Main, "Resource.006", 0},
        {AppMenuId::Main, 2, K::OpenMenu, AppMenuId::Design, nullptr, 0},
        {AppMenuId::Main, 3, K::OpenMenu, AppMenuId::Options, nullptr, 0},
        {AppMenuId::Main, 4, K::PlayVideo, AppMenuId::Main, "Resource.007", 0},
        {AppMenuId::Main, 5, K::OpenMenu, AppMenuId::Leave, nullptr, 0},
        {AppMenuId::Leave, 0, K::Quit, AppMenuId::Main, nullptr, 0},
        {AppMenuId::Leave, 1, K::OpenMenu, AppMenuId::Main, nullptr, 0},
        {AppMenuId::Pavs, 0, K::Walkthrough, AppMenuId::Main, nullptr, 0},
        {AppMenuId::Pavs, 1, K::Walkthrough, AppMenuId::Main, nullptr, 1},
        {AppMenuId::Pavs, 2, K::OpenMenu, AppMenuId::Main, nullptr, 0},
        {AppMenuId::Design, 0, K::NextPage, AppMenuId::Main, nullptr, 0},
        {AppMenuId::Design, 1, K::PreviousPage, AppMenuId::Main, nullptr, 0},
        {AppMenuId::Design, 2, K::OpenMenu, AppMenuId::Main, nullptr, 0},
        {AppMenuId::Options, 0, K::TurnSpeed, AppMenuId::Main, nullptr, 0},
        {AppMenuId::Options, 2, K::TurnSpeed, AppMenuId::Main, nullptr, 2},
        {AppMenuId::Options, 3, K::Antialias, AppMenuId::Main, nullptr, 0},
        {AppMenuId::Options, 5, K::Antialias, AppMenuId::Main, nullptr, 2},
        {AppMenuId::Options, 6, K::Sound, AppMenuId::Main, nullptr, 1},
        {AppMenuId::Options, 7, K::Sound, AppMenuId::Main, nullptr, 0},
        {AppMenuId::Options, 8, K::OpenMenu, AppMenuId::Main, nullptr, 0},
        {AppMenuId::PavExit, 0, K::LeavePavilion, AppMenuId::Main, nullptr, 0},
        {AppMenuId::PavExit, 1, K::Resume, AppMenuId::Main, nullptr, 0},
        {AppMenuId::Main, 6, K::None, AppMenuId::Main, nullptr, 0},
        {AppMenuId::Leave, -1, K::None, AppMenuId::Main, nullptr, 0},
    };
    for (const Case& c : cases) {
        // An index of -1, which the hit test returns for a miss, and an index one past the last
        // button both expect None, so a hit-test result can be passed on as it is.
        AppAction a = AppMenuAction(c.menu, c.button);
        std::string where = std::string(AppMenuDefinition(c.menu).name) + " " + std::to_string(c.button);
        EXPECT_EQ(a.kind, c.kind) << where;
        if (c.kind == K::OpenMenu) {
            EXPECT_EQ(a.menu, c.target) << where;
        }
        // A row without a file name makes no statement about the action's file.
        if (c.file) {
            EXPECT_STREQ(a.file, c.file) << where;
        }
        if (c.kind == K::Walkthrough || c.kind == K::TurnSpeed || c.kind == K::Antialias || c.kind == K::Sound) {
            EXPECT_EQ(a.value, c.value) << where;
        }
    }
}

// Escape leads from every menu back towards "Main" ("Main" itself asks to leave), and every menu
// is reachable from "Main".
TEST(AppMenuGraph, EscapeAndReachability)
{
    struct Escape {
        AppMenuId menu;
        int buttons, escape;
    } escapes[] = {{AppMenuId::Main, 6, 5},   {AppMenuId::Leave, 2, 1},   {AppMenuId::Pavs, 3, 2},
                   {AppMenuId::Design, 3, 2}, {AppMenuId::Options, 9, 8}, {AppMenuId::PavExit, 2, 1}};
    for (const Escape& e : escapes) {
        const AppMenuDef& def = AppMenuDefinition(e.menu);
        EXPECT_EQ(def.buttonCount, e.buttons) << def.name;
        EXPECT_EQ(def.escapeButton, e.escape) << def.name;
        EXPECT_EQ(def.verticalOffset, e.menu == AppMenuId::PavExit ? 9 : 0) << def.name;
        // The action is looked up through the definition's own escape button, so the definition
        // and the action table are checked together.
        AppAction a = AppMenuAction(e.menu, def.escapeButton);
        if (e.menu == AppMenuId::Main) {
            EXPECT_EQ(a.menu, AppMenuId::Leave);
        } else if (e.menu == AppMenuId::PavExit) {
            EXPECT_EQ(a.kind, AppActionKind::Resume);
        } else {
            EXPECT_TRUE(a.kind == AppActionKind::OpenMenu && a.menu == AppMenuId::Main) << def.name;
        }
    }
    // One pass over Main's buttons is enough: four of them open Pavs, Design, Options and Leave,
    // which with Main itself makes five.
    std::set<int> reached = {static_cast<int>(AppMenuId::Main)};
    for (int b = 0; b < AppMenuDefinition(AppMenuId::Main).buttonCount; ++b) {
        AppAction a = AppMenuAction(AppMenuId::Main, b);
        if (a.kind == AppActionKind::OpenMenu)
            reached.insert(static_cast<int>(a.menu));
    }
    EXPECT_EQ(reached.size(), 5u);  // all but "PavExit", which only a walkthrough opens
}

TEST(AppDesign, PagesStopAtTheEnds)
{
    // There are eight pages, 0 to 7; the first index beyond either end must be refused.
    EXPECT_TRUE(AppDesignPageValid(0));
    EXPECT_TRUE(AppDesignPageValid(7));
    EXPECT_FALSE(AppDesignPageValid(8));
    EXPECT_FALSE(AppDesignPageValid(-1));
}
