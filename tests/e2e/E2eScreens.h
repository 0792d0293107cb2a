// Shared pieces of the screen-driven whole-program tests: menu buttons in screen pixels and a
// fixture that starts the program on the demo data and waits for screens.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/e2e/E2eHarness.h"

struct E2eButton {
    int left, top, right, bottom;
    int offset = 0;  // "PavExit" buttons lie 9 pixels higher
    int X() const { return (left + right) / 2; }
    int Y() const { return (top + bottom) / 2 - offset; }
};

// Menu-image rectangles (the screen is 1024 x 768, so they are screen pixels too).
inline const E2eButton kMainPavs{44, 273, 305, 294}, kMainDesign{46, 390, 211, 414}, kMainOptions{45, 444, 242, 474},
    kMainLeave{45, 571, 153, 598};
inline const E2eButton kLeaveYes{440, 604, 497, 630}, kLeaveNo{560, 602, 607, 630};
inline const E2eButton kPavsVezeRedu{597, 340, 800, 368}, kPavsZoziroz{598, 382, 804, 411},
    kPavsBack{938, 329, 969, 360};
inline const E2eButton kDesignNext{800, 643, 851, 660}, kDesignPrevious{875, 643, 926, 660},
    kDesignBack{937, 643, 1002, 660};
inline const E2eButton kOptions[9] = {{585, 492, 632, 515}, {647, 492, 718, 515}, {730, 492, 778, 515},
                                      {556, 529, 596, 553}, {617, 529, 688, 553}, {707, 529, 759, 553},
                                      {515, 572, 558, 593}, {570, 572, 613, 593}, {434, 214, 459, 239}};
inline const E2eButton kPavExitYes{413, 373, 466, 391, 9}, kPavExitNo{529, 368, 578, 394, 9};

constexpr int kE2eTolerance = 24;

class E2eScreenTest : public ::testing::Test {
protected:
    // Starts the program at "Main" (skipOpening) or at the start of its opening; env as Launch;
    // on an X screen of width x height.
    void Start(bool skipOpening, const std::vector<std::string>& env = {}, int width = 1024, int height = 768)
    {
        m_dataDir = E2eHarness::DemoDataDir();
        if (m_dataDir.empty())
            GTEST_SKIP() << "the demo data is not generated (build the content target)";
        ASSERT_TRUE(h.StartX(width, height));
        ASSERT_TRUE(h.PrepareData(m_dataDir));
        ASSERT_TRUE(h.Launch(skipOpening, env));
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
            if (E2eAgreement(shot, expected, kE2eTolerance) >= agreement)
                return shot;
            if (!h.Running())
                break;
            E2eHarness::Sleep(0.3);
        }
        ADD_FAILURE() << "the screen never showed " << file;
        return {};
    }

    void Click(const E2eButton& b)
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

    // Opens a pavilion from "Main" and returns the first screenshot that no longer shows "Pavs"
    // (the choice waits 300 ms before the pavilion's Enter loads the scene inside one frame).
    E2eImage OpenPavilion(const E2eButton& pavilion)
    {
        Click(kMainPavs);
        WaitFor("Pavs_off.mnu");
        h.MoveMouse(pavilion.X(), pavilion.Y());
        E2eHarness::Sleep(0.15);
        h.Xdo("mousedown 1");
        E2eHarness::Sleep(0.1);
        h.Xdo("mouseup 1");
        h.MoveMouse(512, 384);
        for (int i = 0; i < 20 && h.Running(); ++i) {
            E2eImage shot = h.Screenshot(60);
            if (E2eAgreement(shot, Image("Pavs_off.mnu"), kE2eTolerance) < 0.5)
                return shot;
        }
        return {};
    }

    // Escape is polled once a frame: hold it for several frames, slow ones included. A longer hold
    // is harmless because a screen entered while Escape is down ignores it until it is released.
    void Escape(double seconds = 0.35) { h.HoldKey("Escape", seconds); }

    bool Lit(const E2eImage& shot, const std::string& menu, const E2eButton& b)
    {
        return E2eNearBlended(shot, b.X(), b.Y(), Image(menu + "_on.mnu"), b.X(), b.Y() + b.offset, kE2eTolerance);
    }
    // Screenshots until the button shows lit: the pointer is read once a frame.
    bool WaitLit(const std::string& menu, const E2eButton& b, double seconds = 5.0)
    {
        for (double waited = 0; waited < seconds && h.Running(); waited += 0.25) {
            if (Lit(h.Screenshot(), menu, b))
                return true;
            E2eHarness::Sleep(0.25);
        }
        return false;
    }
    // The off image is drawn where it is; only the lit parts (from the on image's rectangles) sit
    // higher by the menu's offset.
    bool Unlit(const E2eImage& shot, const std::string& menu, const E2eButton& b)
    {
        return E2eNearBlended(shot, b.X(), b.Y(), Image(menu + "_off.mnu"), b.X(), b.Y(), kE2eTolerance);
    }

    E2eHarness h;
    std::string m_dataDir;
    std::map<std::string, E2eImage> m_images;
};
