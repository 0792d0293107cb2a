#include "platform/win32/WinTime.h"

#include <time.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1000000;

ULONGLONG MonotonicNs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000000000ull + static_cast<ULONGLONG>(ts.tv_nsec);
}

// The counter's zero: the first clock use of the process.
ULONGLONG ProcessBaseNs()
{
    static const ULONGLONG base = MonotonicNs();
    return base;
}

std::mutex g_periodLock;
UINT g_periodCounts[64];  // periods 1..63 counted exactly; longer ones share the last slot
UINT g_periodDepth = 0;

UINT PeriodSlot(UINT period) { return period < 63 ? period : 63; }

}  // namespace

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (count == nullptr)
        return FALSE;
    ULONGLONG base = ProcessBaseNs();
    count->QuadPart = static_cast<LONGLONG>(MonotonicNs() - base);
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (frequency == nullptr)
        return FALSE;
    frequency->QuadPart = 1000000000;
    return TRUE;
}

DWORD WINAPI timeGetTime() { return static_cast<DWORD>(MonotonicNs() / 1000000ull); }

MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS caps, UINT size)
{
    if (caps == nullptr || size < sizeof(TIMECAPS))
        return TIMERR_NOCANDO;
    caps->wPeriodMin = kPeriodMin;
    caps->wPeriodMax = kPeriodMax;
    return TIMERR_NOERROR;
}

MMRESULT WINAPI timeBeginPeriod(UINT period)
{
    if (period < kPeriodMin || period > kPeriodMax)
        return TIMERR_NOCANDO;
    std::lock_guard<std::mutex> lock(g_periodLock);
    ++g_periodCounts[PeriodSlot(period)];
    ++g_periodDepth;
    return TIMERR_NOERROR;
}

MMRESULT WINAPI timeEndPeriod(UINT period)
{
    if (period < kPeriodMin || period > kPeriodMax)
        return TIMERR_NOCANDO;
    std::lock_guard<std::mutex> lock(g_periodLock);
    UINT& slot = g_periodCounts[PeriodSlot(period)];
    if (slot == 0)
        return TIMERR_NOCANDO;
    --slot;
    --g_periodDepth;
    return TIMERR_NOERROR;
}

UINT WinTimePeriodDepth()
{
    std::lock_guard<std::mutex> lock(g_periodLock);
    return g_periodDepth;
}

DWORD WINAPI GetTickCount() { return static_cast<DWORD>(MonotonicNs() / 1000000ull); }

ULONGLONG WINAPI GetTickCount64() { return MonotonicNs() / 1000000ull; }

void WINAPI Sleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    struct timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0) {
    }
}
