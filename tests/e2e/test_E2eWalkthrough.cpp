// The pavilions of the whole program: loading behind the fading picture, walking and turning (the
// view moves the expected way), R, "PavExit", the frame rate, wireframe, F5, window and full screen,
// and the device dialog.
#include <cstdio>

#include "tests/e2e/E2eScreens.h"

namespace {
// Views are compared as 8 x 8 block averages, which hide the per-frame noise overlay.
constexpr int kBlock = 8;

class E2eWalkthrough : public E2eScreenTest {
protected:
    void SetUp() override
    {
        Start(true);
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(WaitFor("Main_off.mnu").Valid()) << h.ProgramLog();
    }

    E2eImage View() { return E2eDownsample(h.Screenshot(), kBlock); }

    double Change(const E2eImage& a, const E2eImage& b) { return E2eMeanDifference(a, b); }
};

TEST_F(E2eWalkthrough, VezeReduMovesTurnsAndResets)
{
    E2eImage first = OpenPavilion(kPavsVezeRedu);
    ASSERT_TRUE(first.Valid()) << h.ProgramLog();
    // The loading picture covers the first frames and is gone after two seconds.
    const E2eImage& picture = Image("Resource.009");
    EXPECT_GT(E2eAgreement(first, picture, 48), 0.3);
    E2eHarness::Sleep(2.5);
    E2eImage settled = h.Screenshot();
    EXPECT_LT(E2eAgreement(settled, picture, 24), 0.3);

    E2eImage start = View();
    EXPECT_LT(Change(start, View()), 3.0) << "the view moves by itself";

    // Forward and back along the viewing direction; Shift goes farther in the same time.
    h.HoldKey("w", 0.5);
    E2eImage forward = View();
    EXPECT_GT(Change(start, forward), 3.0) << "W did not move the visitor";
    h.HoldKey("r", 0.1);
    EXPECT_LT(Change(start, View()), 3.0) << "R did not reset the view";
    h.Xdo("keydown shift");
    h.HoldKey("w", 0.5);
    h.Xdo("keyup shift");
    E2eImage faster = View();
    EXPECT_GT(Change(start, faster), Change(start, forward)) << "Shift did not move farther";
    h.HoldKey("r", 0.1);
    h.HoldKey("s", 0.5);
    EXPECT_GT(Change(start, View()), 3.0) << "S did not move the visitor";
    h.HoldKey("r", 0.1);

    // Sideways and up and down: the scene moves against the visitor.
    struct Move {
        const char* key;
        int axis;
        int sign;  // expected sign of the content's shift
    } moves[] = {{"d", 0, -1}, {"a", 0, +1}, {"space", 1, +1}, {"ctrl", 1, -1}};
    for (const Move& m : moves) {
        SCOPED_TRACE(m.key);
        E2eImage before = View();
        h.HoldKey(m.key, 0.4);
        E2eImage after = View();
        int shift = E2eBestShift(before, after, m.axis, 12);
        EXPECT_EQ(shift > 0 ? 1 : shift < 0 ? -1 : 0, m.sign) << "shift " << shift;
        h.HoldKey("r", 0.1);
    }

    // Turning right with the mouse moves the scene to the left; R brings the view back.
    E2eImage before = View();
    h.Xdo("mousemove_relative -- 120 0");
    E2eHarness::Sleep(0.4);
    E2eImage turned = View();
    EXPECT_LT(E2eBestShift(before, turned, 0, 12), 0);
    h.HoldKey("r", 0.1);
    EXPECT_LT(Change(before, View()), 3.0);

    EXPECT_TRUE(h.Running()) << h.ProgramLog();
}

TEST_F(E2eWalkthrough, OverlaysWireframeAndPavExit)
{
    ASSERT_TRUE(OpenPavilion(kPavsVezeRedu).Valid()) << h.ProgramLog();
    E2eHarness::Sleep(2.5);
    E2eImage plain = h.Screenshot();

    // F7 draws the frame rate along the top edge while it is held.
    h.Xdo("keydown F7");
    E2eHarness::Sleep(1.5);
    E2eImage fps = h.Screenshot();
    h.Xdo("keyup F7");
    EXPECT_GT(E2eRegionDifference(plain, fps, 10, 0, 38, 32), 10.0) << "no digits drawn";
    EXPECT_LT(E2eRegionDifference(plain, fps, 300, 300, 700, 500), 6.0);

    // F3 toggles wireframe and back.
    h.Key("F3");
    E2eHarness::Sleep(0.3);
    E2eImage wire = h.Screenshot();
    h.Key("F3");
    E2eHarness::Sleep(0.3);
    E2eImage solid = h.Screenshot();
    EXPECT_GT(E2eMeanDifference(E2eDownsample(plain, kBlock), E2eDownsample(wire, kBlock)), 10.0);
    EXPECT_LT(E2eMeanDifference(E2eDownsample(plain, kBlock), E2eDownsample(solid, kBlock)), 3.0);

    // F5 on a 4:3 desktop keeps the sprite scale at 1: nothing changes.
    h.Key("F5");
    E2eHarness::Sleep(0.3);
    EXPECT_LT(E2eMeanDifference(E2eDownsample(plain, kBlock), View()), 3.0);

    // Escape opens "PavExit" over the paused view; "No" resumes where it was.
    Escape();
    h.MoveMouse(10, 10);
    // The menu image is clear but for its panel: look at the panel's buttons.
    E2eImage menu;
    for (int i = 0;
         i < 30 && !(menu.Valid() && Unlit(menu, "PavExit", kPavExitNo) && Unlit(menu, "PavExit", kPavExitYes)); ++i)
        menu = h.Screenshot();
    ASSERT_TRUE(Unlit(menu, "PavExit", kPavExitNo)) << "no \"PavExit\" menu";
    EXPECT_LT(E2eRegionDifference(plain, menu, 0, 0, 300, 200), 6.0) << "the walkthrough is not drawn beneath";
    h.MoveMouse(kPavExitNo.X(), kPavExitNo.Y());
    E2eHarness::Sleep(0.3);
    EXPECT_TRUE(WaitLit("PavExit", kPavExitNo)) << "the hit area is not 9 pixels higher";
    Click(kPavExitNo);
    h.MoveMouse(512, 384);
    EXPECT_LT(E2eMeanDifference(E2eDownsample(plain, kBlock), View()), 3.0) << "resumed elsewhere";

    // "Yes" goes back to "Main", whose music starts again.
    Escape();
    E2eHarness::Sleep(0.5);
    Click(kPavExitYes);
    WaitFor("Main_off.mnu");
    EXPECT_TRUE(h.Running()) << h.ProgramLog();
}

TEST_F(E2eWalkthrough, WindowFullScreenAndDeviceDialog)
{
    ASSERT_TRUE(OpenPavilion(kPavsZoziroz).Valid()) << h.ProgramLog();
    E2eHarness::Sleep(2.5);
    E2eImage full = View();

    // Alt+Enter resets the device into a window and back; the view survives both.
    h.Key("alt+Return");
    E2eHarness::Sleep(1.5);
    E2eImage windowed = View();
    EXPECT_TRUE(windowed.Valid());
    EXPECT_LT(Change(full, windowed), 6.0);
    h.Key("alt+Return");
    E2eHarness::Sleep(1.5);
    EXPECT_LT(Change(full, View()), 6.0);

    // F2 shows the device dialog over a window; Escape cancels it and nothing changes.
    h.Key("F2");
    // Without a window manager the dialog gets the keyboard only when given it.
    bool shown = false;
    for (int i = 0; i < 40 && !shown; ++i) {
        shown = h.Xdo("search --name Select.3D.Device");
        if (!shown)
            E2eHarness::Sleep(0.25);
    }
    ASSERT_TRUE(shown) << "F2 showed no dialog";
    h.Xdo("search --onlyvisible --name Select.3D.Device windowfocus");
    E2eHarness::Sleep(0.3);
    h.Key("Escape");
    E2eHarness::Sleep(1.0);
    EXPECT_FALSE(h.Xdo("search --name Select.3D.Device")) << "the dialog is still open";
    h.Xdo("search --onlyvisible --name PELIX windowfocus");
    E2eHarness::Sleep(0.5);
    EXPECT_TRUE(h.Running()) << h.ProgramLog();
    E2eImage after = View();
    EXPECT_LT(Change(full, after), 6.0);

    // Leaving the pavilion and opening the other one creates the mouse device anew.
    Escape();
    E2eHarness::Sleep(0.5);
    Click(kPavExitYes);
    WaitFor("Main_off.mnu");
    ASSERT_TRUE(OpenPavilion(kPavsVezeRedu).Valid());
    E2eHarness::Sleep(2.5);
    E2eImage before = View();
    h.Xdo("mousemove_relative -- 120 0");
    E2eHarness::Sleep(0.4);
    EXPECT_GT(Change(before, View()), 3.0) << "the mouse does not turn the second walkthrough";

    // Alt+F4 runs the whole shutdown: exit code 0 and, in a sanitizer build, nothing left behind.
    h.Key("alt+F4");
    EXPECT_EQ(h.WaitExit(30), 0) << h.ProgramLog();
    EXPECT_TRUE(h.MessageBoxes().empty());
}
}  // namespace
