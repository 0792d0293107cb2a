// ZYNTimer: the engine's millisecond timer in delta, periodic or stopwatch mode, with pause,
// reading the performance counter or the multimedia timer.
//
// Owns its start, period and pause values and one share of the process-wide multimedia period
// (raised by the first multimedia-source timer, lowered when the last one goes). Every clock
// read goes through a ZYNTimerClock, the system's by default; tests install a ZYNDrivenClock.
// Application thread only; the process-wide values are not guarded.
#pragma once

#include "core/ZYNObject.h"
#include "platform/win32/WinTime.h"

// The clock functions a timer reads.
class ZYNTimerClock {
public:
    virtual ~ZYNTimerClock() = default;
    virtual BOOL QueryFrequency(LARGE_INTEGER* frequency) = 0;
    virtual BOOL QueryCounter(LARGE_INTEGER* count) = 0;
    virtual DWORD TimeGetTime() = 0;
    virtual MMRESULT TimeGetDevCaps(TIMECAPS* caps, UINT size) = 0;
    virtual MMRESULT TimeBeginPeriod(UINT period) = 0;
    virtual MMRESULT TimeEndPeriod(UINT period) = 0;
};

// A clock that moves only when told, and counts the period calls.
class ZYNDrivenClock : public ZYNTimerClock {
public:
    bool hasCounter = true;
    LONGLONG frequency = 10'000'000;  // counts per second
    LONGLONG counter = 0;
    DWORD milliseconds = 0;
    UINT periodMin = 1;
    int beginPeriodCalls = 0;
    int endPeriodCalls = 0;
    UINT lastPeriod = 0;

    // Moves both clocks by ms milliseconds.
    void Advance(DWORD ms)
    {
        counter += static_cast<LONGLONG>(ms) * frequency / 1000;
        milliseconds += ms;
    }

    BOOL QueryFrequency(LARGE_INTEGER* f) override;
    BOOL QueryCounter(LARGE_INTEGER* c) override;
    DWORD TimeGetTime() override { return milliseconds; }
    MMRESULT TimeGetDevCaps(TIMECAPS* caps, UINT size) override;
    MMRESULT TimeBeginPeriod(UINT period) override;
    MMRESULT TimeEndPeriod(UINT period) override;
};

// Installs a clock (not owned; null restores the system clock) and forgets the process-wide
// counter test, so that the next timer constructed tests the new clock. Only while no timer
// exists.
void ZYNTimerSetClock(ZYNTimerClock* clock);
// The delta of the last delta-mode Elapsed of any timer.
DWORD ZYNTimerLastDelta();

enum ZYNTimerSource : int32_t {
    ZYNTIMER_COUNTER = 0,
    ZYNTIMER_MULTIMEDIA = 1,
    ZYNTIMER_AUTO = 2,
};

enum ZYNTimerMode : int32_t {
    ZYNTIMER_DELTA = 0,
    ZYNTIMER_PERIODIC = 1,
    ZYNTIMER_STOPWATCH = 2,
};

class ZYNTimer : public ZYNObject {
public:
    // Delta mode, running, on the automatic source (the counter when the machine has one).
    ZYNTimer();
    ~ZYNTimer() override;

    // 0 counter, 1 multimedia, 2 automatic. E_FAIL for the counter when there is none (the
    // timer keeps its source).
    HRESULT SetSource(int32_t source);
    // Stopwatch from now.
    void Start();
    // Periodic: the period of milliseconds runs from now.
    void StartPeriod(DWORD milliseconds);
    // Delta mode only: the next Elapsed counts from now.
    void Mark();
    // Periodic mode only: whether the period has run out.
    bool IsPeriodElapsed();
    // Pausing freezes the timer; resuming skips the paused interval.
    void Pause(bool on);
    // Paused: 0. Delta: ms since the last reading (and the reference moves to now). Periodic:
    // the overrun of the period, 0 before it ends. Stopwatch: ms since Start.
    DWORD Elapsed();

    bool IsPaused() const { return m_paused; }
    int32_t GetMode() const { return m_mode; }
    int32_t GetSource() const { return m_source; }

    ZYNObjectType GetType() const override { return ZYNOBJ_TIMER; }
    bool IsPersistent() const override { return false; }

private:
    ULONGLONG NowCounts();
    DWORD NowMs();
    DWORD CountsToMs(ULONGLONG counts) const;
    ULONGLONG MsToCounts(DWORD ms) const;
    void ReleaseMultimedia();

    int32_t m_source = ZYNTIMER_AUTO;
    UINT m_mmPeriod = 0;
    LONGLONG m_frequency = 0;
    bool m_usesCounter = false;
    bool m_paused = false;
    DWORD m_pausedMs = 0;
    DWORD m_startMs = 0;
    DWORD m_periodMs = 0;
    ULONGLONG m_pausedCounts = 0;
    ULONGLONG m_startCounts = 0;
    ULONGLONG m_periodCounts = 0;
    int32_t m_mode = ZYNTIMER_DELTA;
};
