// Start-up failures of the whole program: each shows its one message box and ends with -1 after
// an orderly shutdown (a sanitizer build would report anything left behind as a failure).
#include <gtest/gtest.h>

#include "tests/e2e/E2eHarness.h"

namespace {
struct StartupCase {
    const char* what;
    int screenWidth, screenHeight;
    bool clickSound, hoverSound;
    long openingVideoBytes;  // -1: no file
    const char* box;
};

class E2eStartup : public ::testing::TestWithParam<StartupCase> {};

TEST_P(E2eStartup, ShowsItsMessageAndExitsWithMinusOne)
{
    const StartupCase& c = GetParam();
    E2eHarness h;
    ASSERT_TRUE(h.StartX(c.screenWidth, c.screenHeight));
    ASSERT_TRUE(h.PrepareData(""));
    if (c.clickSound) {
        ASSERT_TRUE(E2eWriteWav(h.DataDir() + "/Resource.000"));
    }
    if (c.hoverSound) {
        ASSERT_TRUE(E2eWriteWav(h.DataDir() + "/Resource.001"));
    }
    if (c.openingVideoBytes >= 0) {
        ASSERT_TRUE(E2eWriteBytes(h.DataDir() + "/Resource.002", static_cast<size_t>(c.openingVideoBytes)));
    }
    ASSERT_TRUE(h.Launch(false));
    int code = h.WaitExit(60);
    EXPECT_EQ(code, 255) << h.ProgramLog();
    std::vector<std::string> boxes = h.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << h.ProgramLog();
    EXPECT_EQ(boxes[0], c.box);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, E2eStartup,
    ::testing::Values(StartupCase{"MissingClickSound", 1024, 768, false, true, -1,
                                  "ZYN|Sound Error...\tFailed to load click sound. Exiting..."},
                      StartupCase{"MissingHoverSound", 1024, 768, true, false, -1,
                                  "ZYN|Sound Error...\tFailed to load hover sound. Exiting..."},
                      // The X server offers its screen size only, too small for a 1024-wide mode even scaled.
                      StartupCase{"NoWideMode", 800, 600, true, true, -1,
                                  "ZYN|3D Error...\tFailed to find a suitable 3D adapter. Exiting..."},
                      // One byte is never the supplied video's length.
                      StartupCase{"WrongLengthVideo", 1024, 768, true, true, 1,
                                  "PELIX Error...\tFailed to enter application state. Exiting..."},
                      StartupCase{"MissingVideo", 1024, 768, true, true, -1,
                                  "PELIX Error...\tFailed to enter application state. Exiting..."}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.what); });
}  // namespace
