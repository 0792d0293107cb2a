// The opening of the whole program: the video, both splash images fading in and out, then "Main"
// with its lit button under the mouse. Escape does not skip any of it.
#include "tests/e2e/E2eScreens.h"

namespace {
class E2eOpening : public E2eScreenTest {
protected:
    // Screenshots until one shows the image fully; every shot on the way is kept.
    std::vector<E2eImage> ShotsUntil(const std::string& file, double seconds)
    {
        std::vector<E2eImage> shots;
        const E2eImage& expected = Image(file);
        for (double waited = 0; waited < seconds && h.Running(); waited += 0.25) {
            shots.push_back(h.Screenshot());
            if (E2eAgreement(shots.back(), expected, kE2eTolerance) >= 0.8)
                return shots;
        }
        ADD_FAILURE() << "the screen never showed " << file;
        return shots;
    }

    // Whether a shot shows the image partly faded: the picture times an opacity well between 0 and 1.
    bool FadeSeen(const std::vector<E2eImage>& shots, const std::string& file)
    {
        const E2eImage& picture = Image(file);
        for (const E2eImage& shot : shots)
            for (double opacity = 0.2; opacity <= 0.8; opacity += 0.05) {
                E2eImage faded = picture;
                for (uint8_t& c : faded.rgb)
                    c = static_cast<uint8_t>(c * opacity + 0.5);
                if (E2eAgreement(shot, faded, 10) >= 0.8)
                    return true;
            }
        return false;
    }
};

TEST_F(E2eOpening, VideoThenBothSplashesThenMain)
{
    Start(false);
    if (IsSkipped() || HasFatalFailure())
        return;
    // The video plays first: frames that are not black, changing as it runs.
    E2eImage a = h.Screenshot(30);
    ASSERT_TRUE(a.Valid()) << h.ProgramLog();
    Escape();  // not skippable
    E2eHarness::Sleep(0.5);
    E2eImage b = h.Screenshot();
    EXPECT_GT(E2eMeanDifference(E2eDownsample(a, 8), E2eDownsample(b, 8)), 0.5) << "the video does not move";
    E2eImage black;
    black.width = a.width;
    black.height = a.height;
    black.rgb.assign(a.rgb.size(), 0);
    EXPECT_GT(E2eMeanDifference(b, black), 5.0) << "the video shows nothing";

    // Each splash fades in over 2 s, holds, and fades out over 2 s before the next one.
    std::vector<E2eImage> toFirst = ShotsUntil("Resource.003", 60);
    EXPECT_TRUE(FadeSeen(toFirst, "Resource.003")) << "the first splash did not fade in";
    Escape();  // not skippable either
    std::vector<E2eImage> toSecond = ShotsUntil("Resource.004", 20);
    EXPECT_TRUE(FadeSeen(toSecond, "Resource.003")) << "the first splash did not fade out";
    EXPECT_TRUE(FadeSeen(toSecond, "Resource.004")) << "the second splash did not fade in";
    h.MoveMouse(kMainPavs.X(), kMainPavs.Y());
    WaitFor("Main_off.mnu", 20, 0.8);
    EXPECT_TRUE(WaitLit("Main", kMainPavs));
    h.Key("alt+F4");
    EXPECT_EQ(h.WaitExit(20), 0) << h.ProgramLog();
}
}  // namespace
