// Clocks: the performance counter, the multimedia timer and its period, tick count and Sleep.
//
// Owns the process's time base. The performance counter counts nanoseconds since the first
// clock use of the process (frequency 1 000 000 000), so that counts x 1000 stays far from 64-bit
// overflow for centuries of uptime. timeGetTime and GetTickCount are milliseconds of the
// monotonic system clock, 32-bit and wrapping as on Windows. timeBeginPeriod/timeEndPeriod keep
// the documented pairing rules; Linux timers need no raised resolution, so they change nothing
// else. Safe from any thread.
#pragma once

#include "platform/win32/WinTypes.h"

using MMRESULT = UINT;

struct TIMECAPS {
    UINT wPeriodMin;
    UINT wPeriodMax;
};
using LPTIMECAPS = TIMECAPS*;

constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);

DWORD WINAPI timeGetTime();
// Reports wPeriodMin 1 and wPeriodMax 1000000. TIMERR_NOCANDO for a null pointer or a size
// smaller than TIMECAPS.
MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS caps, UINT size);
// TIMERR_NOCANDO for a period outside [wPeriodMin, wPeriodMax]; timeEndPeriod also for a period
// that has no matching timeBeginPeriod.
MMRESULT WINAPI timeBeginPeriod(UINT period);
MMRESULT WINAPI timeEndPeriod(UINT period);
// Number of timeBeginPeriod calls not yet matched by timeEndPeriod, over all periods.
UINT WinTimePeriodDepth();

DWORD WINAPI GetTickCount();
ULONGLONG WINAPI GetTickCount64();
// Sleep(0) yields the rest of the time slice.
void WINAPI Sleep(DWORD milliseconds);
