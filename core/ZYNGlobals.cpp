/*
 * Creates and destroys the single globals object and answers queries about it through one pointer,
 * which is null outside the engine's lifetime. The queries have fallback answers for that state,
 * so they can be called before start and after shutdown. COM is held through a guard object whose
 * lifetime pairs initialisation with its release.
 */
#include "core/ZYNGlobals.h"

#include <new>

#ifndef ZYN_LEAK_REPORT
#define ZYN_LEAK_REPORT 0
#endif

#include "platform/win32/WinCom.h"
#include "platform/win32/WinMessageBox.h"

ZYNGlobals* g_ZYNGlobals = nullptr;

// S_FALSE, returned when the thread already has COM in this mode, is a success and must be
// balanced too; a thread in another mode yields a failure, which must not be.
ZYNComGuard::ZYNComGuard() : m_result(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}

ZYNComGuard::~ZYNComGuard()
{
    // Only an initialisation that counted may be undone; otherwise another owner's would be.
    if (SUCCEEDED(m_result))
        CoUninitialize();
}

ZYNGlobals::ZYNGlobals()
{
    // The step counts elements, so it means 256 bytes here and 512 in the two-byte buffer below.
    TraceANSIBuffer.GrowStep = 256;
    TraceANSIBuffer.SetName("TraceANSIBuffer");
    TraceUNICODEBuffer.GrowStep = 256;
    TraceUNICODEBuffer.SetName("TraceUNICODEBuffer");
}

ZYNGlobals::~ZYNGlobals() { delete ComGuard; }

HRESULT ZYNEngineInit(bool initCom)
{
    if (g_ZYNGlobals != nullptr)
        return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    ZYNGlobals* globals = new (std::nothrow) ZYNGlobals;
    if (globals == nullptr)
        return E_OUTOFMEMORY;
    g_ZYNGlobals = globals;
    if (initCom) {
        globals->ComGuard = new (std::nothrow) ZYNComGuard;
        if (globals->ComGuard == nullptr)
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

void ZYNEngineShutdown()
{
    ZYNGlobals* globals = g_ZYNGlobals;
    g_ZYNGlobals = nullptr;
    if (globals == nullptr)
        return;
    delete globals->ComGuard;
    // The destructor of the globals deletes this pointer as well; null makes that second delete
    // harmless.
    globals->ComGuard = nullptr;
    delete globals;
#if ZYN_LEAK_REPORT
    // The program shuts the engine down after every other service, so whatever engine
    // allocation is still alive here was lost.
    ZYNReportLeaks();
#endif
}

bool ZYNEngineReportsLeaks() { return ZYN_LEAK_REPORT != 0; }

bool ZYNEngineIsInitialized() { return g_ZYNGlobals != nullptr; }

HRESULT ZYNEngineCheck() { return g_ZYNGlobals ? S_OK : E_UNEXPECTED; }

bool ZYNEngineQuietErrors() { return g_ZYNGlobals ? g_ZYNGlobals->QuietErrors : true; }

bool ZYNEngineArrayMath() { return g_ZYNGlobals ? g_ZYNGlobals->ArrayMath : true; }

int ZYNEngineErrorBox(const char* text, const char* caption)
{
    // A 0 cannot be confused with a dismissed box, which returns IDOK (1).
    if (ZYNEngineQuietErrors())
        return 0;
    return MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONERROR);
}
