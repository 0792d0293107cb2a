// The menus of the whole program, driven as a person would: hover, click, Escape, and the program's
// screenshots compared with the menu images it was given.
#include "tests/e2e/E2eScreens.h"

namespace {

class E2eMenus : public E2eScreenTest {
protected:
    void SetUp() override
    {
        Start(true);
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(WaitFor("Main_off.mnu").Valid()) << h.ProgramLog();
    }
};

TEST_F(E2eMenus, HoveredButtonIsLit)
{
    h.MoveMouse(kMainPavs.X(), kMainPavs.Y());
    E2eHarness::Sleep(0.3);
    E2eImage shot = h.Screenshot();
    EXPECT_TRUE(Lit(shot, "Main", kMainPavs));
    EXPECT_TRUE(Unlit(shot, "Main", kMainOptions));
    // The edge of the rectangle still counts; one pixel outside does not.
    h.MoveMouse(kMainPavs.right + 1, kMainPavs.bottom);
    E2eHarness::Sleep(0.3);
    shot = h.Screenshot();
    EXPECT_TRUE(Unlit(shot, "Main", kMainPavs));
}

// A quick tap: press and release reach the program back to back, inside one frame, and the menu
// that polls the button once a frame still chooses.
TEST_F(E2eMenus, AClickShorterThanAFrameChooses)
{
    h.MoveMouse(kMainOptions.X(), kMainOptions.Y());
    ASSERT_TRUE(WaitLit("Main", kMainOptions));
    ASSERT_TRUE(h.Xdo("mousedown 1 mouseup 1"));
    WaitFor("Options_off.mnu");
}

TEST_F(E2eMenus, EscapeOpensLeaveAndReturns)
{
    Escape();
    WaitFor("Leave_off.mnu");
    Escape();
    WaitFor("Main_off.mnu");
    h.Key("alt+F4");
    EXPECT_EQ(h.WaitExit(20), 0) << h.ProgramLog();
    EXPECT_TRUE(h.MessageBoxes().empty());
}

TEST_F(E2eMenus, EachMenuReachedAndLeftWithMouseAndEscape)
{
    // "Design" shows its first page through the menu's clear parts.
    struct Case {
        E2eButton open;
        const char* screen;
        E2eButton back;
    } cases[] = {{kMainPavs, "Pavs_off.mnu", kPavsBack},
                 {kMainDesign, "DesPage0.mnu", kDesignBack},
                 {kMainOptions, "Options_off.mnu", kOptions[8]},
                 {kMainLeave, "Leave_off.mnu", kLeaveNo}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        Click(c.open);
        WaitFor(c.screen, 15, 0.75);
        Click(c.back);
        WaitFor("Main_off.mnu");
        Click(c.open);
        WaitFor(c.screen, 15, 0.75);
        Escape();
        WaitFor("Main_off.mnu");
    }
}

TEST_F(E2eMenus, LeaveEndsTheProgramWithZero)
{
    Click(kMainLeave);
    WaitFor("Leave_off.mnu");
    Click(kLeaveYes);
    EXPECT_EQ(h.WaitExit(20), 0) << h.ProgramLog();
    EXPECT_TRUE(h.MessageBoxes().empty());
}

TEST_F(E2eMenus, DesignPagesStopAtBothEnds)
{
    Click(kMainDesign);
    E2eImage first = WaitFor("DesPage0.mnu", 15, 0.75);
    // Move away so no lit button spoils the comparisons.
    auto shotAfter = [&](const E2eButton& b, int clicks) {
        for (int i = 0; i < clicks; ++i)
            Click(b);
        h.MoveMouse(10, 10);
        E2eHarness::Sleep(0.3);
        return h.Screenshot();
    };
    E2eImage page6 = shotAfter(kDesignNext, 6);
    E2eImage page7 = shotAfter(kDesignNext, 1);
    E2eImage beyond = shotAfter(kDesignNext, 2);
    EXPECT_GT(E2eMeanDifference(page6, page7), 1.0) << "page 7 looks like page 6";
    EXPECT_LT(E2eMeanDifference(page7, beyond), 0.5) << "turned past page 7";
    E2eImage back0 = shotAfter(kDesignPrevious, 9);
    h.MoveMouse(10, 10);
    EXPECT_LT(E2eMeanDifference(back0, first), 0.5) << "page 0 differs from the first page";
}

TEST_F(E2eMenus, OptionsLightTheCurrentSettings)
{
    Click(kMainOptions);
    WaitFor("Options_off.mnu");
    h.MoveMouse(10, 10);
    E2eHarness::Sleep(0.3);
    E2eImage shot = h.Screenshot();
    // Defaults: speed 1, no antialiasing, sound on.
    EXPECT_TRUE(Lit(shot, "Options", kOptions[1]));
    EXPECT_TRUE(Lit(shot, "Options", kOptions[3]));
    EXPECT_TRUE(Lit(shot, "Options", kOptions[6]));
    EXPECT_TRUE(Unlit(shot, "Options", kOptions[0]));

    Click(kOptions[0]);
    Click(kOptions[7]);
    Click(kOptions[5]);
    h.MoveMouse(10, 10);
    E2eHarness::Sleep(0.5);
    shot = h.Screenshot();
    EXPECT_TRUE(Lit(shot, "Options", kOptions[0]));
    EXPECT_TRUE(Unlit(shot, "Options", kOptions[1]));
    EXPECT_TRUE(Lit(shot, "Options", kOptions[7]));
    EXPECT_TRUE(Unlit(shot, "Options", kOptions[6]));
    // Exactly one antialias button: the one the device really gives.
    int lit = 0;
    for (int b = 3; b <= 5; ++b)
        lit += Lit(shot, "Options", kOptions[b]) ? 1 : 0;
    EXPECT_EQ(lit, 1);
    EXPECT_TRUE(h.Running()) << h.ProgramLog();
}

// A virtual X server at its default 1280 x 1024 lists no 1024-wide mode: the program runs in a
// scaled 1024 x 768, shown on the whole screen with black bars above and below, and the pointer
// still meets the buttons where the screen shows them.
class E2eScaledMode : public E2eScreenTest {
protected:
    static constexpr int kScreenW = 1280, kScreenH = 1024;
    static constexpr int kTop = (kScreenH - 768 * kScreenW / 1024) / 2;  // 32: the bar's height

    // Menu-image pixels to screen pixels.
    static int ScreenX(int x) { return x * kScreenW / 1024; }
    static int ScreenY(int y) { return kTop + y * kScreenW / 1024; }

    // The screen agrees with the menu image scaled into the letterbox, and the bars are black.
    bool ScreenShows(const E2eImage& screen, const std::string& file)
    {
        const E2eImage& expected = Image(file);
        if (!screen.Valid() || screen.width != kScreenW || screen.height != kScreenH || !expected.Valid())
            return false;
        int agree = 0, total = 0, dark = 0, bar = 0;
        for (int y = 8; y < 768; y += 16)
            for (int x = 8; x < 1024; x += 16) {
                ++total;
                agree += E2eNear(screen, ScreenX(x), ScreenY(y), expected, x, y, kE2eTolerance) ? 1 : 0;
            }
        for (int x = 0; x < kScreenW; x += 8)
            for (int y : {0, kTop - 1, kScreenH - kTop, kScreenH - 1}) {
                int p[3];
                screen.At(x, y, p);
                ++bar;
                dark += p[0] + p[1] + p[2] < 16 ? 1 : 0;
            }
        return agree >= total * 8 / 10 && dark == bar;
    }

    bool WaitScreen(const std::string& file, double seconds = 15.0)
    {
        for (double waited = 0; waited < seconds && h.Running(); waited += 0.2) {
            if (ScreenShows(h.ScreenCapture(), file))
                return true;
            E2eHarness::Sleep(0.2);
        }
        return false;
    }
};

TEST_F(E2eScaledMode, RunsLetterboxedAndTheMenuAnswersThePointer)
{
    Start(true, {}, kScreenW, kScreenH);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(WaitFor("Main_off.mnu").Valid()) << h.ProgramLog();
    EXPECT_TRUE(WaitScreen("Main_off.mnu")) << "not shown scaled and letterboxed";
    h.MoveMouse(ScreenX(kMainOptions.X()), ScreenY(kMainOptions.Y()));
    ASSERT_TRUE(WaitLit("Main", kMainOptions));
    h.Xdo("mousedown 1 mouseup 1");
    WaitFor("Options_off.mnu");
    EXPECT_TRUE(WaitScreen("Options_off.mnu"));
    h.Key("alt+F4");
    EXPECT_EQ(h.WaitExit(20), 0) << h.ProgramLog();
    EXPECT_TRUE(h.MessageBoxes().empty());
}
}  // namespace
