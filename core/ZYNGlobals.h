// Engine globals: the one process-wide object that exists from ZYNEngineInit to
// ZYNEngineShutdown, holding the COM initialisation, two trace buffers and two switches.
//
// Owns the COM guard of the thread that initialised the engine. Engine services test
// ZYNEngineIsInitialized (or ZYNEngineCheck) before they start. Initialise and shutdown run on
// the application thread; the queries may be read from any thread while the engine lives.
#pragma once

#include "core/ZYNArray.h"

// Holds one CoInitializeEx(null, COINIT_MULTITHREADED) of the constructing thread; the
// destructor undoes it.
class ZYNComGuard {
public:
    ZYNComGuard();
    ~ZYNComGuard();
    ZYNComGuard(const ZYNComGuard&) = delete;
    ZYNComGuard& operator=(const ZYNComGuard&) = delete;
    HRESULT InitResult() const { return m_result; }

private:
    HRESULT m_result;
};

struct ZYNGlobals {
    ZYNGlobals();
    ~ZYNGlobals();

    // Reserved for trace text; nothing writes to them. Named "TraceANSIBuffer" and
    // "TraceUNICODEBuffer", GrowStep 256.
    ZYNArray TraceANSIBuffer{1};
    ZYNArray TraceUNICODEBuffer{2};
    // Engine services fail without showing their own message boxes.
    bool QuietErrors = false;
    ZYNComGuard* ComGuard = nullptr;
    // Vector-array transforms hand whole arrays to the D3DX array functions.
    bool ArrayMath = true;
};

// The globals, null while the engine is not initialised.
extern ZYNGlobals* g_ZYNGlobals;

// 0x800704DF (HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED)) when already initialised, nothing
// changed; E_OUTOFMEMORY. initCom: hold a multithreaded COM initialisation until shutdown.
HRESULT ZYNEngineInit(bool initCom);
// Clears the pointer first, then undoes COM (when held) and frees the globals. Safe to repeat.
// In builds with the leak report (ZYNEngineReportsLeaks) it then lists on stderr the engine
// allocations still alive (ZYNReportLeaks, core/ZYNObject.h).
void ZYNEngineShutdown();
bool ZYNEngineReportsLeaks();
bool ZYNEngineIsInitialized();
// S_OK when initialised, else E_UNEXPECTED: the first line of every engine service's start.
HRESULT ZYNEngineCheck();
// The quiet-errors flag; true while the engine is not initialised.
bool ZYNEngineQuietErrors();
// The array-math flag; true while the engine is not initialised (the default).
bool ZYNEngineArrayMath();

// Shows an engine error box (MB_OK | MB_ICONERROR) unless errors are quiet. Returns the answer,
// or 0 when suppressed.
int ZYNEngineErrorBox(const char* text, const char* caption);
