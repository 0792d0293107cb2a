// The sound renderer: a streaming DirectSound buffer fed from a queue of decoded PCM, and the
// clock that counts what the device has played.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

#include "platform/dshow/DShowInternal.h"
#include "platform/dsound/dsound.h"
#include "platform/win32/WinWindow.h"

namespace dshow {
namespace {

constexpr DWORD kRingSeconds = 2;
// The feeder looks at the play cursor this often; the ring holds far more than this.
constexpr auto kFeedPeriod = std::chrono::milliseconds(5);

class DSoundRenderer;

class PlayedClock final : public ClockBase {
public:
    explicit PlayedClock(DSoundRenderer* owner) : m_owner(owner) {}
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override;
    void Detach() { m_owner = nullptr; }

private:
    friend class DSoundRenderer;
    std::mutex m_lock;
    DSoundRenderer* m_owner;
    REFERENCE_TIME m_last = 0;  // what an orphaned clock keeps answering
};

class DSoundRenderer final : public SoundRenderer {
public:
    DSoundRenderer(IMediaEventSink* sink) : m_sink(sink), m_clock(new PlayedClock(this)) {}
    ~DSoundRenderer() override
    {
        Stop();
        {
            std::lock_guard<std::mutex> guard(m_clock->m_lock);
            m_clock->m_last = TimeLocked();
            m_clock->Detach();
        }
        m_clock->Release();
        if (m_buffer)
            m_buffer->Release();
        if (m_sound)
            m_sound->Release();
    }

    HRESULT Init(DWORD rate, WORD channels)
    {
        HRESULT hr = DirectSoundCreate8(nullptr, &m_sound, nullptr);
        if (FAILED(hr))
            return hr;
        // The device needs a window to tie its focus to; a graph has none of its own.
        static int ownerless;
        HWND window = GetForegroundWindow();
        if (!window)
            window = GetActiveWindow();
        if (!window)
            window = reinterpret_cast<HWND>(&ownerless);
        hr = m_sound->SetCooperativeLevel(window, DSSCL_PRIORITY);
        if (FAILED(hr))
            return hr;
        m_format = {};
        m_format.wFormatTag = WAVE_FORMAT_PCM;
        m_format.nChannels = channels;
        m_format.nSamplesPerSec = rate;
        m_format.wBitsPerSample = 16;
        m_format.nBlockAlign = static_cast<WORD>(channels * 2);
        m_format.nAvgBytesPerSec = rate * m_format.nBlockAlign;
        m_ringBytes = m_format.nAvgBytesPerSec * kRingSeconds;
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
        desc.dwBufferBytes = m_ringBytes;
        desc.lpwfxFormat = &m_format;
        IDirectSoundBuffer* buffer = nullptr;
        hr = m_sound->CreateSoundBuffer(&desc, &buffer, nullptr);
        if (FAILED(hr))
            return hr;
        m_buffer = buffer;
        return S_OK;
    }

    IReferenceClock* Clock() override { return m_clock; }

    HRESULT Run(REFERENCE_TIME start) override
    {
        Stop();
        {
            std::lock_guard<std::mutex> guard(m_clock->m_lock);
            m_base = start;
            m_played = 0;
            m_lastCursor = 0;
            m_playing = true;
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_written = 0;
            m_silenceDebt = 0;
            m_completeSent = false;
            m_quit = false;
            FillLocked();
        }
        m_buffer->SetCurrentPosition(0);
        HRESULT hr = m_buffer->Play(0, 0, DSBPLAY_LOOPING);
        m_thread = std::thread(&DSoundRenderer::Feed, this);
        return hr;
    }

    void Stop() override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_quit = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        if (m_buffer)
            m_buffer->Stop();
        {
            std::lock_guard<std::mutex> guard(m_clock->m_lock);
            if (m_playing)
                m_base = TimeLocked();  // the clock holds still while stopped
            m_played = 0;
            m_playing = false;
        }
        std::lock_guard<std::mutex> lock(m_lock);
        m_queue.clear();
        m_endOfStream = false;
    }

    void BeginFlush() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_flushing = true;
        m_queue.clear();
        m_endOfStream = false;
        m_wake.notify_all();
    }
    void EndFlush() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_flushing = false;
    }

    bool Push(const BYTE* data, size_t bytes) override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // Sound that arrives after the device played silence in its place is late: drop as much.
        const size_t late = std::min<size_t>(bytes, m_silenceDebt);
        m_silenceDebt -= late;
        data += late;
        bytes -= late;
        while (bytes > 0) {
            m_wake.wait(lock, [&] { return m_flushing || m_queue.size() < m_format.nAvgBytesPerSec; });
            if (m_flushing)
                return false;
            const size_t room = m_format.nAvgBytesPerSec - m_queue.size();
            const size_t n = std::min(room, bytes);
            m_queue.insert(m_queue.end(), data, data + n);
            data += n;
            bytes -= n;
        }
        return true;
    }

    void EndOfStream() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_flushing)
            m_endOfStream = true;
        m_dataEnd = m_written + m_queue.size();
    }

    // Clock time with m_clock->m_lock held.
    REFERENCE_TIME TimeLocked()
    {
        if (!m_playing)
            return m_base;
        DWORD play = 0, write = 0;
        if (m_buffer && SUCCEEDED(m_buffer->GetCurrentPosition(&play, &write))) {
            const DWORD step = (play + m_ringBytes - m_lastCursor) % m_ringBytes;
            m_played += step;
            m_lastCursor = play;
        }
        const REFERENCE_TIME t = m_base + static_cast<REFERENCE_TIME>(m_played) * UNITS / m_format.nAvgBytesPerSec;
        m_clock->m_last = t;
        return t;
    }

private:
    uint64_t PlayedBytes()
    {
        std::lock_guard<std::mutex> guard(m_clock->m_lock);
        TimeLocked();
        return m_played;
    }

    // Writes queued sound (or silence, when there is none) up to a ring ahead of the cursor.
    void FillLocked()
    {
        uint64_t played = 0;
        {
            std::lock_guard<std::mutex> guard(m_clock->m_lock);
            if (m_playing)
                TimeLocked();
            played = m_played;
        }
        if (m_written < played) {
            // The device overtook the writer: it played stale ring contents; count them as silence.
            m_silenceDebt += played - m_written;
            m_written = played;
        }
        const uint64_t ahead = m_written - played;
        const uint64_t block = m_format.nBlockAlign;
        uint64_t room = m_ringBytes - block - ahead;
        room -= room % block;
        if (room == 0)
            return;
        const uint64_t data = std::min<uint64_t>(room, m_queue.size() - m_queue.size() % block);
        // Keep a tenth of a second of silence ahead when starving so stale data is never replayed.
        const uint64_t minAhead = m_format.nAvgBytesPerSec / 10;
        uint64_t silence = 0;
        if (data == 0 && ahead < minAhead)
            silence = std::min<uint64_t>(room, minAhead - ahead + block - (minAhead - ahead) % block);
        const uint64_t total = data + silence;
        if (total == 0)
            return;
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        if (FAILED(m_buffer->Lock(static_cast<DWORD>(m_written % m_ringBytes), static_cast<DWORD>(total), &p1, &n1,
                                  &p2, &n2, 0)))
            return;
        auto put = [&](BYTE* dst, DWORD n, uint64_t& fromQueue) {
            const DWORD take = static_cast<DWORD>(std::min<uint64_t>(n, fromQueue));
            std::copy(m_queue.begin(), m_queue.begin() + take, dst);
            m_queue.erase(m_queue.begin(), m_queue.begin() + take);
            fromQueue -= take;
            std::memset(dst + take, 0, n - take);
        };
        uint64_t fromQueue = data;
        put(static_cast<BYTE*>(p1), n1, fromQueue);
        if (p2)
            put(static_cast<BYTE*>(p2), n2, fromQueue);
        m_buffer->Unlock(p1, n1, p2, n2);
        m_written += total;
        if (!m_endOfStream)
            m_silenceDebt += silence;  // the sound due there comes late: keep in step by dropping it
        m_wake.notify_all();
    }

    void Feed()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_quit) {
            FillLocked();
            if (m_endOfStream && !m_completeSent && m_queue.empty()) {
                lock.unlock();
                const uint64_t played = PlayedBytes();
                lock.lock();
                if (played >= m_dataEnd && m_endOfStream && !m_completeSent) {
                    m_completeSent = true;
                    IMediaEventSink* sink = m_sink;
                    lock.unlock();
                    sink->Notify(EC_COMPLETE, S_OK, 0);
                    lock.lock();
                }
            }
            m_wake.wait_for(lock, kFeedPeriod);
        }
    }

    IMediaEventSink* m_sink;  // not counted: the graph owns this renderer
    IDirectSound8* m_sound = nullptr;
    IDirectSoundBuffer* m_buffer = nullptr;
    WAVEFORMATEX m_format{};
    DWORD m_ringBytes = 0;
    PlayedClock* m_clock;

    // Guarded by m_clock->m_lock: the play position.
    REFERENCE_TIME m_base = 0;
    uint64_t m_played = 0;
    DWORD m_lastCursor = 0;
    bool m_playing = false;

    // Guarded by m_lock: the queue and the writer.
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<BYTE> m_queue;
    uint64_t m_written = 0;      // bytes written into the ring since Run
    uint64_t m_silenceDebt = 0;  // sound bytes to drop because silence played in their place
    uint64_t m_dataEnd = 0;
    bool m_flushing = false;
    bool m_endOfStream = false;
    bool m_completeSent = false;
    bool m_quit = false;
    std::thread m_thread;
};

HRESULT PlayedClock::GetTime(REFERENCE_TIME* time)
{
    if (!time)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    *time = m_owner ? m_owner->TimeLocked() : m_last;
    return S_OK;
}

}  // namespace

HRESULT SoundRenderer::Create(DWORD sampleRate, WORD channels, IMediaEventSink* sink, SoundRenderer** out)
{
    if (!out || !sink)
        return E_POINTER;
    *out = nullptr;
    auto* r = new DSoundRenderer(sink);
    HRESULT hr = r->Init(sampleRate, channels);
    if (FAILED(hr)) {
        delete r;
        return hr;
    }
    *out = r;
    return S_OK;
}

}  // namespace dshow
