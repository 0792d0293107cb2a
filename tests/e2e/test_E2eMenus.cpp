// The menus of the whole program, driven as a person would: hover, click, Escape, and the program's
// screenshots compared with the menu images it was given.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "tests/e2e/E2eHarness.h"

namespace {
struct Button {
    int left, top, right, bottom;
    int offset = 0;  // "PavExit" buttons lie 9 pixels higher
    int X() const { return (left + right) / 2; }
    int Y() const { return (top + bottom) / 2 - offset; }
};

// Menu-image rectangles (the screen is 1024 x 768, so they are screen pixels too).
const Button kMainPavs{44, 273, 305, 294}, kMainDesign{46, 390, 211, 414}, kMainOptions{45, 444, 242, 474},
    kMainLeave{45, 571, 153, 598};
const Button kLeaveYes{440, 604, 497, 630}, kLeaveNo{560, 602, 607, 630};
const Button kPavsBack{938, 329, 969, 360};
const Button kDesignNext{800, 643, 851, 660}, kDesignPrevious{875, 643, 926, 660}, kDesignBack{937, 643, 1002, 660};
const Button kOptions[9] = {{585, 492, 632, 515}, {647, 492, 718, 515}, {730, 492, 778, 515},
                            {556, 529, 596, 553}, {617, 529, 688, 553}, {707, 529, 759, 553},
                            {515, 572, 558, 593}, {570, 572, 613, 593}, {434, 214, 459, 239}};

constexpr int kTolerance = 24;

class E2eMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dataDir = E2eHarness::DemoDataDir();
        if (m_dataDir.empty())
            GTEST_SKIP() << "the demo data is not generated (build the content target)";
        ASSERT_TRUE(h.StartX());
        ASSERT_TRUE(h.PrepareData(m_dataDir));
        ASSERT_TRUE(h.Launch(true));
        ASSERT_TRUE(WaitFor("Main_off.mnu").Valid()) << h.ProgramLog();
    }

    const E2eImage& Image(const std::string& file)
    {
        auto it = m_images.find(file);
        if (it == m_images.end())
            it = m_images.emplace(file, E2eReadImage(m_dataDir + "/" + file)).first;
        return it->second;
    }

    // Screenshots until one agrees with the image at most sample points.
    E2eImage WaitFor(const std::string& file, double seconds = 15.0, double agreement = 0.85)
    {
        const E2eImage& expected = Image(file);
        for (double waited = 0; waited < seconds; waited += 0.3) {
            E2eImage shot = h.Screenshot();
            if (E2eAgreement(shot, expected, kTolerance) >= agreement)
                return shot;
            if (!h.Running())
                break;
            E2eHarness::Sleep(0.3);
        }
        ADD_FAILURE() << "the screen never showed " << file;
        return {};
    }

    void Click(const Button& b)
    {
        h.MoveMouse(b.X(), b.Y());
        E2eHarness::Sleep(0.15);
        // Held for a few frames: the button is polled once a frame, and a release within the
        // 300 ms delay keeps the menu from choosing again.
        h.Xdo("mousedown 1");
        E2eHarness::Sleep(0.1);
        h.Xdo("mouseup 1");
        // The choice waits 300 ms before the menu acts.
        E2eHarness::Sleep(0.6);
    }

    // Escape is polled once a frame: hold it for a few frames, shorter than the 300 ms delay.
    void Escape() { h.HoldKey("Escape", 0.12); }

    bool Lit(const E2eImage& shot, const std::string& menu, const Button& b)
    {
        return E2eNear(shot, b.X(), b.Y(), Image(menu + "_on.mnu"), b.X(), b.Y() + b.offset, kTolerance);
    }
    bool Unlit(const E2eImage& shot, const std::string& menu, const Button& b)
    {
        return E2eNear(shot, b.X(), b.Y(), Image(menu + "_off.mnu"), b.X(), b.Y() + b.offset, kTolerance);
    }

    E2eHarness h;
    std::string m_dataDir;
    std::map<std::string, E2eImage> m_images;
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
        Button open;
        const char* screen;
        Button back;
    } cases[] = {{kMainPavs, "Pavs_off.mnu", kPavsBack}, {kMainDesign, "DesPage0.mnu", kDesignBack},
                 {kMainOptions, "Options_off.mnu", kOptions[8]}, {kMainLeave, "Leave_off.mnu", kLeaveNo}};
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
    auto shotAfter = [&](const Button& b, int clicks) {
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
} // namespace
