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

namespace zyn::dshow {
namespace {

constexpr DWORD kRingSeconds = 2;
// The feeder looks at the play cursor this often; the ring holds far more than this.
constexpr auto kFeedPeriod = std::chrono::milliseconds(5);

class DSoundRenderer;

class PlayedClock final : public ClockBase {
public:
    explicit PlayedClock(DSoundRenderer* owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override;
    void Detach() { owner_ = nullptr; }

private:
    friend class DSoundRenderer;
    std::mutex lock_;
    DSoundRenderer* owner_;
    REFERENCE_TIME last_ = 0;  // what an orphaned clock keeps answering
};

class DSoundRenderer final : public SoundRenderer {
public:
    DSoundRenderer(IMediaEventSink* sink) : sink_(sink), clock_(new PlayedClock(this)) {}
    ~DSoundRenderer() override
    {
        Stop();
        {
            std::lock_guard<std::mutex> guard(clock_->lock_);
            clock_->last_ = TimeLocked();
            clock_->Detach();
        }
        clock_->Release();
        if (buffer_)
            buffer_->Release();
        if (sound_)
            sound_->Release();
    }

    HRESULT Init(DWORD rate, WORD channels)
    {
        HRESULT hr = DirectSoundCreate8(nullptr, &sound_, nullptr);
        if (FAILED(hr))
            return hr;
        // The device needs a window to tie its focus to; a graph has none of its own.
        static int ownerless;
        HWND window = GetForegroundWindow();
        if (!window)
            window = GetActiveWindow();
        if (!window)
            window = reinterpret_cast<HWND>(&ownerless);
        hr = sound_->SetCooperativeLevel(window, DSSCL_PRIORITY);
        if (FAILED(hr))
            return hr;
        format_ = {};
        format_.wFormatTag = WAVE_FORMAT_PCM;
        format_.nChannels = channels;
        format_.nSamplesPerSec = rate;
        format_.wBitsPerSample = 16;
        format_.nBlockAlign = static_cast<WORD>(channels * 2);
        format_.nAvgBytesPerSec = rate * format_.nBlockAlign;
        ringBytes_ = format_.nAvgBytesPerSec * kRingSeconds;
        SetPrimaryFormat();
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
        desc.dwBufferBytes = ringBytes_;
        desc.lpwfxFormat = &format_;
        IDirectSoundBuffer* buffer = nullptr;
        hr = sound_->CreateSoundBuffer(&desc, &buffer, nullptr);
        if (FAILED(hr))
            return hr;
        buffer_ = buffer;
        return S_OK;
    }

    IReferenceClock* Clock() override { return clock_; }

    // The primary buffer starts at 22050 Hz 8-bit: without this the stream would reach the
    // speakers at that quality. This device is the graph's own, so the format the program's
    // sound engine gave its device stays as it is. A refusal leaves the mixer converting.
    void SetPrimaryFormat()
    {
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
        IDirectSoundBuffer* primary = nullptr;
        if (FAILED(sound_->CreateSoundBuffer(&desc, &primary, nullptr)))
            return;
        primary->SetFormat(&format_);
        primary->Release();
    }

    HRESULT Run(REFERENCE_TIME start) override
    {
        Stop();
        {
            std::lock_guard<std::mutex> guard(clock_->lock_);
            base_ = start;
            played_ = 0;
            lastCursor_ = 0;
            playing_ = true;
        }
        {
            std::lock_guard<std::mutex> lock(lock_);
            written_ = 0;
            silenceDebt_ = 0;
            completeSent_ = false;
            quit_ = false;
            FillLocked();
        }
        buffer_->SetCurrentPosition(0);
        HRESULT hr = buffer_->Play(0, 0, DSBPLAY_LOOPING);
        thread_ = std::thread(&DSoundRenderer::Feed, this);
        return hr;
    }

    void Stop() override
    {
        {
            std::lock_guard<std::mutex> lock(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
        if (buffer_)
            buffer_->Stop();
        {
            std::lock_guard<std::mutex> guard(clock_->lock_);
            if (playing_)
                base_ = TimeLocked();  // the clock holds still while stopped
            played_ = 0;
            playing_ = false;
        }
        std::lock_guard<std::mutex> lock(lock_);
        queue_.clear();
        endOfStream_ = false;
    }

    void BeginFlush() override
    {
        std::lock_guard<std::mutex> lock(lock_);
        flushing_ = true;
        queue_.clear();
        endOfStream_ = false;
        wake_.notify_all();
    }
    void EndFlush() override
    {
        std::lock_guard<std::mutex> lock(lock_);
        flushing_ = false;
    }

    bool Push(const BYTE* data, size_t bytes) override
    {
        std::unique_lock<std::mutex> lock(lock_);
        // Sound that arrives after the device played silence in its place is late: drop as much.
        const size_t late = std::min<size_t>(bytes, silenceDebt_);
        silenceDebt_ -= late;
        data += late;
        bytes -= late;
        while (bytes > 0) {
            wake_.wait(lock, [&] { return flushing_ || queue_.size() < format_.nAvgBytesPerSec; });
            if (flushing_)
                return false;
            const size_t room = format_.nAvgBytesPerSec - queue_.size();
            const size_t n = std::min(room, bytes);
            queue_.insert(queue_.end(), data, data + n);
            data += n;
            bytes -= n;
        }
        return true;
    }

    void EndOfStream() override
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!flushing_)
            endOfStream_ = true;
        dataEnd_ = written_ + queue_.size();
    }

    // Clock time with clock_->lock_ held.
    REFERENCE_TIME TimeLocked()
    {
        if (!playing_)
            return base_;
        DWORD play = 0, write = 0;
        if (buffer_ && SUCCEEDED(buffer_->GetCurrentPosition(&play, &write))) {
            const DWORD step = (play + ringBytes_ - lastCursor_) % ringBytes_;
            played_ += step;
            lastCursor_ = play;
        }
        const REFERENCE_TIME t = base_ + static_cast<REFERENCE_TIME>(played_) * UNITS / format_.nAvgBytesPerSec;
        clock_->last_ = t;
        return t;
    }

private:
    uint64_t PlayedBytes()
    {
        std::lock_guard<std::mutex> guard(clock_->lock_);
        TimeLocked();
        return played_;
    }

    // Writes queued sound (or silence, when there is none) up to a ring ahead of the cursor.
    void FillLocked()
    {
        uint64_t played = 0;
        {
            std::lock_guard<std::mutex> guard(clock_->lock_);
            if (playing_)
                TimeLocked();
            played = played_;
        }
        if (written_ < played) {
            // The device overtook the writer: it played stale ring contents; count them as silence.
            silenceDebt_ += played - written_;
            written_ = played;
        }
        const uint64_t ahead = written_ - played;
        const uint64_t block = format_.nBlockAlign;
        uint64_t room = ringBytes_ - block - ahead;
        room -= room % block;
        if (room == 0)
            return;
        const uint64_t data = std::min<uint64_t>(room, queue_.size() - queue_.size() % block);
        // Keep a tenth of a second of silence ahead when starving so stale data is never replayed.
        const uint64_t minAhead = format_.nAvgBytesPerSec / 10;
        uint64_t silence = 0;
        if (data == 0 && ahead < minAhead)
            silence = std::min<uint64_t>(room, minAhead - ahead + block - (minAhead - ahead) % block);
        const uint64_t total = data + silence;
        if (total == 0)
            return;
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        if (FAILED(buffer_->Lock(static_cast<DWORD>(written_ % ringBytes_), static_cast<DWORD>(total), &p1, &n1, &p2,
                                 &n2, 0)))
            return;
        auto put = [&](BYTE* dst, DWORD n, uint64_t& fromQueue) {
            const DWORD take = static_cast<DWORD>(std::min<uint64_t>(n, fromQueue));
            std::copy(queue_.begin(), queue_.begin() + take, dst);
            queue_.erase(queue_.begin(), queue_.begin() + take);
            fromQueue -= take;
            std::memset(dst + take, 0, n - take);
        };
        uint64_t fromQueue = data;
        put(static_cast<BYTE*>(p1), n1, fromQueue);
        if (p2)
            put(static_cast<BYTE*>(p2), n2, fromQueue);
        buffer_->Unlock(p1, n1, p2, n2);
        written_ += total;
        if (!endOfStream_)
            silenceDebt_ += silence;  // the sound due there comes late: keep in step by dropping it
        wake_.notify_all();
    }

    void Feed()
    {
        std::unique_lock<std::mutex> lock(lock_);
        while (!quit_) {
            FillLocked();
            if (endOfStream_ && !completeSent_ && queue_.empty()) {
                lock.unlock();
                const uint64_t played = PlayedBytes();
                lock.lock();
                if (played >= dataEnd_ && endOfStream_ && !completeSent_) {
                    completeSent_ = true;
                    IMediaEventSink* sink = sink_;
                    lock.unlock();
                    sink->Notify(EC_COMPLETE, S_OK, 0);
                    lock.lock();
                }
            }
            wake_.wait_for(lock, kFeedPeriod);
        }
    }

    IMediaEventSink* sink_;  // not counted: the graph owns this renderer
    IDirectSound8* sound_ = nullptr;
    IDirectSoundBuffer* buffer_ = nullptr;
    WAVEFORMATEX format_{};
    DWORD ringBytes_ = 0;
    PlayedClock* clock_;

    // Guarded by clock_->lock_: the play position.
    REFERENCE_TIME base_ = 0;
    uint64_t played_ = 0;
    DWORD lastCursor_ = 0;
    bool playing_ = false;

    // Guarded by lock_: the queue and the writer.
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<BYTE> queue_;
    uint64_t written_ = 0;      // bytes written into the ring since Run
    uint64_t silenceDebt_ = 0;  // sound bytes to drop because silence played in their place
    uint64_t dataEnd_ = 0;
    bool flushing_ = false;
    bool endOfStream_ = false;
    bool completeSent_ = false;
    bool quit_ = false;
    std::thread thread_;
};

HRESULT PlayedClock::GetTime(REFERENCE_TIME* time)
{
    if (!time)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    *time = owner_ ? owner_->TimeLocked() : last_;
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

}  // namespace zyn::dshow
