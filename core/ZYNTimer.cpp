/*
 * Measures milliseconds with either the performance counter or the multimedia clock, both reached
 * through a replaceable clock object. A constructor tests the counter if no result is known, and
 * timers share that result until the clock is replaced. Start and StartPeriod set a start mark and
 * a mode, and Elapsed reads the mark as a step since the last call, an overrun past the period or
 * a running total.
 */
#include "core/ZYNTimer.h"

namespace {

class SystemClock : public ZYNTimerClock {
public:
    BOOL QueryFrequency(LARGE_INTEGER* f) override { return QueryPerformanceFrequency(f); }
    BOOL QueryCounter(LARGE_INTEGER* c) override { return QueryPerformanceCounter(c); }
    DWORD TimeGetTime() override { return timeGetTime(); }
    MMRESULT TimeGetDevCaps(TIMECAPS* caps, UINT size) override { return timeGetDevCaps(caps, size); }
    MMRESULT TimeBeginPeriod(UINT period) override { return timeBeginPeriod(period); }
    MMRESULT TimeEndPeriod(UINT period) override { return timeEndPeriod(period); }
};

SystemClock g_systemClock;
ZYNTimerClock* g_clock = &g_systemClock;

// Process-wide timer state (application thread only).
int g_counterAvailability = 2;  // 2 untested, 0 available, 1 not available
LONGLONG g_frequency = 0;
// Counts the timers on the multimedia clock. The period begun for the first is kept in g_mmPeriod,
// because timeEndPeriod must be given the same value.
DWORD g_mmUsers = 0;
UINT g_mmPeriod = 0;
DWORD g_lastDelta = 0;

}  // namespace

BOOL ZYNDrivenClock::QueryFrequency(LARGE_INTEGER* f)
{
    f->QuadPart = hasCounter ? frequency : 0;
    return hasCounter ? TRUE : FALSE;
}

BOOL ZYNDrivenClock::QueryCounter(LARGE_INTEGER* c)
{
    c->QuadPart = hasCounter ? counter : 0;
    return hasCounter ? TRUE : FALSE;
}

MMRESULT ZYNDrivenClock::TimeGetDevCaps(TIMECAPS* caps, UINT size)
{
    if (caps == nullptr || size < sizeof(TIMECAPS))
        return TIMERR_NOCANDO;
    caps->wPeriodMin = periodMin;
    caps->wPeriodMax = 1000000;
    return TIMERR_NOERROR;
}

// Changes no system timer; it only records the call and its period.
MMRESULT ZYNDrivenClock::TimeBeginPeriod(UINT period)
{
    ++beginPeriodCalls;
    lastPeriod = period;
    return TIMERR_NOERROR;
}

MMRESULT ZYNDrivenClock::TimeEndPeriod(UINT period)
{
    ++endPeriodCalls;
    lastPeriod = period;
    return TIMERR_NOERROR;
}

// Null brings back the system clock. The counter is tested again when the next timer is
// constructed; existing timers keep their own frequency.
void ZYNTimerSetClock(ZYNTimerClock* clock)
{
    g_clock = clock ? clock : &g_systemClock;
    g_counterAvailability = 2;
    g_frequency = 0;
}

DWORD ZYNTimerLastDelta() { return g_lastDelta; }

ZYNTimer::ZYNTimer()
{
    if (g_counterAvailability == 2) {
        LARGE_INTEGER f;
        f.QuadPart = 0;
        BOOL ok = g_clock->QueryFrequency(&f);
        g_counterAvailability = (ok && f.QuadPart > 0) ? 0 : 1;
        g_frequency = f.QuadPart;
    }
    // Must follow the test above, which decides what ZYNTIMER_AUTO resolves to.
    SetSource(ZYNTIMER_AUTO);
}

ZYNTimer::~ZYNTimer()
{
    if (m_source == ZYNTIMER_MULTIMEDIA)
        ReleaseMultimedia();
}

void ZYNTimer::ReleaseMultimedia()
{
    if (g_mmUsers > 0 && --g_mmUsers == 0)
        g_clock->TimeEndPeriod(g_mmPeriod);
}

HRESULT ZYNTimer::SetSource(int32_t source)
{
    if (source == ZYNTIMER_AUTO)
        source = g_counterAvailability == 1 ? ZYNTIMER_MULTIMEDIA : ZYNTIMER_COUNTER;
    if (source != ZYNTIMER_COUNTER && source != ZYNTIMER_MULTIMEDIA)
        return E_INVALIDARG;
    // This early return also keeps one timer from being counted twice in g_mmUsers.
    if (source == m_source)
        return S_OK;
    if (source == ZYNTIMER_MULTIMEDIA) {
        m_usesCounter = false;
        if (g_mmUsers == 0) {
            // The preset values remain if the query fails, giving a period of 1 ms.
            TIMECAPS caps{1, 1000000};
            g_clock->TimeGetDevCaps(&caps, sizeof caps);
            g_mmPeriod = caps.wPeriodMin;
            g_clock->TimeBeginPeriod(g_mmPeriod);
        }
        m_mmPeriod = g_mmPeriod;
        ++g_mmUsers;
        m_source = ZYNTIMER_MULTIMEDIA;
        return S_OK;
    }
    // A refused switch leaves the timer on its present source.
    if (g_counterAvailability != 0)
        return E_FAIL;
    m_usesCounter = true;
    m_frequency = g_frequency;
    if (m_source == ZYNTIMER_MULTIMEDIA)
        ReleaseMultimedia();
    m_source = ZYNTIMER_COUNTER;
    return S_OK;
}

ULONGLONG ZYNTimer::NowCounts()
{
    LARGE_INTEGER c;
    c.QuadPart = 0;
    g_clock->QueryCounter(&c);
    return static_cast<ULONGLONG>(c.QuadPart);
}

DWORD ZYNTimer::NowMs() { return g_clock->TimeGetTime(); }

// Split so that neither product can overflow, whatever the counter's value and frequency.
DWORD ZYNTimer::CountsToMs(ULONGLONG counts) const
{
    if (m_frequency <= 0)
        return 0;
    const ULONGLONG f = static_cast<ULONGLONG>(m_frequency);
    // At 3000000 counts a second, 7500000 counts give 2 * 1000 + 1500000 * 1000 / 3000000 = 2500
    // ms; MsToCounts makes the same split in reverse.
    return static_cast<DWORD>((counts / f) * 1000 + (counts % f) * 1000 / f);
}

ULONGLONG ZYNTimer::MsToCounts(DWORD ms) const
{
    const ULONGLONG f = static_cast<ULONGLONG>(m_frequency);
    return (ms / 1000) * f + (ms % 1000) * f / 1000;
}

void ZYNTimer::Start()
{
    if (m_usesCounter)
        m_startCounts = NowCounts();
    else
        m_startMs = NowMs();
    m_mode = ZYNTIMER_STOPWATCH;
}

void ZYNTimer::StartPeriod(DWORD milliseconds)
{
    if (m_usesCounter) {
        m_startCounts = NowCounts();
        m_periodCounts = MsToCounts(milliseconds);
    } else {
        m_startMs = NowMs();
        m_periodMs = milliseconds;
    }
    m_mode = ZYNTIMER_PERIODIC;
}

// Moves the start without reporting a step, so the time up to now is left out of the next Elapsed
// and g_lastDelta stays as it was.
void ZYNTimer::Mark()
{
    if (m_mode != ZYNTIMER_DELTA)
        return;
    if (m_usesCounter)
        m_startCounts = NowCounts();
    else
        m_startMs = NowMs();
}

// Only tests: the start is not moved, so a repeating period needs another StartPeriod.
bool ZYNTimer::IsPeriodElapsed()
{
    if (m_mode != ZYNTIMER_PERIODIC)
        return false;
    // Differences, not sums: start + period may wrap (the millisecond clock wraps every 49.7 days).
    if (m_usesCounter)
        return NowCounts() - m_startCounts >= m_periodCounts;
    return static_cast<DWORD>(NowMs() - m_startMs) >= m_periodMs;
}

// Pausing stores the time run so far, and resuming shifts the start so that the pause drops out.
// Start 1000, paused at 1300, resumed at 5000: the start becomes 4700 and 300 ms still count.
// Repeating the same call changes nothing.
void ZYNTimer::Pause(bool on)
{
    if (on && !m_paused) {
        m_paused = true;
        if (m_usesCounter)
            m_pausedCounts = NowCounts() - m_startCounts;
        else
            m_pausedMs = NowMs() - m_startMs;
    } else if (!on && m_paused) {
        m_paused = false;
        if (m_usesCounter)
            m_startCounts = NowCounts() - m_pausedCounts;
        else
            m_startMs = NowMs() - m_pausedMs;
    }
}

DWORD ZYNTimer::Elapsed()
{
    if (m_paused)
        return 0;
    switch (m_mode) {
    case ZYNTIMER_DELTA: {
        DWORD ms;
        if (m_usesCounter) {
            ULONGLONG now = NowCounts();
            ms = CountsToMs(now - m_startCounts);
            // The sample just measured becomes the new start, so no time is lost between two clock
            // readings.
            m_startCounts = now;
        } else {
            DWORD now = NowMs();
            ms = now - m_startMs;
            m_startMs = now;
        }
        g_lastDelta = ms;
        return ms;
    }
    case ZYNTIMER_PERIODIC:
        if (m_usesCounter) {
            ULONGLONG run = NowCounts() - m_startCounts;
            // Reports how far the period was overrun: 130 ms into a 100 ms period gives 30. The
            // comparison comes first because the unsigned difference would wrap before the period
            // ends.
            return run < m_periodCounts ? 0 : CountsToMs(run - m_periodCounts);
        } else {
            DWORD run = NowMs() - m_startMs;
            return run < m_periodMs ? 0 : run - m_periodMs;
        }
    case ZYNTIMER_STOPWATCH:
        return m_usesCounter ? CountsToMs(NowCounts() - m_startCounts) : NowMs() - m_startMs;
    default:
        return g_lastDelta;
    }
}
