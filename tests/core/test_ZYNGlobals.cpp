#include <gtest/gtest.h>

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
