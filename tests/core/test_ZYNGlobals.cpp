#include <gtest/gtest.h>

#include <string>

#include "core/ZYNGlobals.h"
#include "platform/win32/WinCom.h"
#include "platform/win32/WinMessageBox.h"

TEST(ZYNGlobals, LifecycleAndQueries)
{
    EXPECT_FALSE(ZYNEngineIsInitialized());
    EXPECT_EQ(ZYNEngineCheck(), E_UNEXPECTED);
    EXPECT_TRUE(ZYNEngineQuietErrors());

    ASSERT_EQ(ZYNEngineInit(false), S_OK);
    ZYNGlobals* first = g_ZYNGlobals;
    EXPECT_EQ(ZYNEngineInit(true), static_cast<HRESULT>(0x800704DF));
    EXPECT_EQ(g_ZYNGlobals, first);
    EXPECT_EQ(WinComApartmentCount(), 0u);  // neither call took COM
    EXPECT_EQ(ZYNEngineCheck(), S_OK);
    EXPECT_FALSE(ZYNEngineQuietErrors());
    EXPECT_TRUE(ZYNEngineArrayMath());
    EXPECT_STREQ(first->TraceANSIBuffer.GetName(), "TraceANSIBuffer");
    EXPECT_STREQ(first->TraceUNICODEBuffer.GetName(), "TraceUNICODEBuffer");
    EXPECT_EQ(first->TraceANSIBuffer.GrowStep, 256u);
    EXPECT_EQ(first->TraceUNICODEBuffer.GetElementSize(), 2u);

    // Shutdown without a COM guard leaves another owner's initialisation alone.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ZYNEngineShutdown();
    EXPECT_EQ(WinComApartmentCount(), 1u);
    CoUninitialize();
    EXPECT_TRUE(ZYNEngineQuietErrors());
    EXPECT_EQ(g_ZYNGlobals, nullptr);
    ZYNEngineShutdown();  // harmless when already down
}

TEST(ZYNGlobals, ComGuardHoldsOneInitialisation)
{
    ASSERT_EQ(ZYNEngineInit(true), S_OK);
    EXPECT_EQ(WinComApartmentCount(), 1u);
    EXPECT_TRUE(WinComIsUsable());
    ZYNEngineShutdown();
    EXPECT_EQ(WinComApartmentCount(), 0u);

    // A thread already in the other apartment model: the guard's call is refused and must not
    // undo the thread's own initialisation at shutdown.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(ZYNEngineInit(true), S_OK);
    EXPECT_EQ(g_ZYNGlobals->ComGuard->InitResult(), RPC_E_CHANGED_MODE);
    ZYNEngineShutdown();
    EXPECT_EQ(WinComApartmentCount(), 1u);
    CoUninitialize();
}

TEST(ZYNGlobals, ErrorBoxesRespectQuietErrors)
{
    WinRecordingMessageBox boxes;
    WinScopedMessageBoxBackend scope(&boxes);
    EXPECT_EQ(ZYNEngineErrorBox("Not initialised...", "ZYN|3D Error..."), 0);
    ASSERT_EQ(ZYNEngineInit(false), S_OK);
    EXPECT_EQ(ZYNEngineErrorBox("Device lost...", "ZYN|3D Error..."), IDOK);
    g_ZYNGlobals->QuietErrors = true;
    EXPECT_EQ(ZYNEngineErrorBox("Quiet...", "ZYN|3D Error..."), 0);
    ZYNEngineShutdown();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Device lost...");
    EXPECT_EQ(boxes.boxes[0].type, MB_OK | MB_ICONERROR);
}

// Shutdown lists what the engine still holds, each allocation with its file and line, on stderr
// (where the whole-program tests read it); nothing at all when everything was freed.
TEST(ZYNGlobals, ShutdownReportsEngineAllocationsLeft)
{
    if (!ZYNEngineReportsLeaks())
        GTEST_SKIP() << "built without ZYN_LEAK_REPORT";
    ASSERT_EQ(ZYNLiveAllocationCount(), 0u);

    ASSERT_EQ(ZYNEngineInit(false), S_OK);
    testing::internal::CaptureStderr();
    ZYNEngineShutdown();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    ASSERT_EQ(ZYNEngineInit(false), S_OK);
    ZYNArray* lost = ZYN_NEW ZYNArray(4);
    const int line = __LINE__ - 1;
    void* block = ZYN_ALLOC(10);
    testing::internal::CaptureStderr();
    ZYNEngineShutdown();
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.find("ZYN leak report: 2 engine allocations not freed\n"), 0u) << report;
    EXPECT_NE(report.find("tests/core/test_ZYNGlobals.cpp(" + std::to_string(line) + "): "), std::string::npos)
        << report;
    EXPECT_NE(report.find("tests/core/test_ZYNGlobals.cpp(" + std::to_string(line + 2) + "): 10 bytes not freed"),
              std::string::npos)
        << report;
    ZYN_FREE(block);
    lost->Release();
}
