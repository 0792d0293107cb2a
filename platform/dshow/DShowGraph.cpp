// The filter graph: filter list, connection (intelligent connect through the source's decoders),
// control, seeking and the event queue; registered as CLSID_FilterGraph.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dshow/DShowSource.h"
#include "platform/win32/WinComObject.h"
#include "platform/win32/WinThread.h"

namespace zyn::dshow {
namespace {

// One queued notification, held by value from Notify until GetEvent takes it out.
struct Event {
    LONG code;
    LONG_PTR param1, param2;
};

// Null for filters that are not a SourceFilter. The graph uses this test throughout to tell its
// own sources from filters supplied by the program.
SourceFilter* AsSource(IBaseFilter* filter) { return dynamic_cast<SourceFilter*>(filter); }

// The source filter that owns output pin `out`, or null for any other pin. Not AddRef'ed.
SourceFilter* SourceOfPin(IPin* out)
{
    if (!out)
        return nullptr;
    PIN_INFO info{};
    if (FAILED(out->QueryPinInfo(&info)) || !info.pFilter)
        return nullptr;
    SourceFilter* source = AsSource(info.pFilter);
    // QueryPinInfo hands out a counted filter pointer. It is given back at once, so the result is
    // only good while something else, normally the graph's list, keeps the filter alive.
    info.pFilter->Release();
    return info.dir == PINDIR_OUTPUT ? source : nullptr;
}

// The filter that input pin `pin` belongs to, not AddRef'ed.
IBaseFilter* FilterOfPin(IPin* pin)
{
    PIN_INFO info{};
    if (!pin || FAILED(pin->QueryPinInfo(&info)) || !info.pFilter)
        return nullptr;
    IBaseFilter* f = info.pFilter;
    f->Release();
    return f;
}

// Holds the filters and drives them through Run, Stop and seeking. Two locks split the work: lock_
// guards the filter list, state and positions, while eventLock_ guards the event queue and the
// completion counters that renderer threads touch. Where both are needed, lock_ is taken first.
class FilterGraph final
    : public WinComObject<FilterGraph, IGraphBuilder, IMediaControl, IMediaSeeking, IMediaEvent, IMediaEventSink> {
public:
    // A manual-reset event: it stays signalled while events are queued, and GetEvent resets it
    // when it removes the last one.
    FilterGraph() { eventHandle_ = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
    ~FilterGraph()
    {
        // Order matters: streaming stops first, then every source disconnects while all filters
        // still exist, and only then are the references dropped. The event handle is closed last
        // because Notify uses it and may be called while streaming winds down.
        StopLocked();
        for (auto& f : filters_)
            if (SourceFilter* s = AsSource(f.filter))
                s->DisconnectAll();
        for (auto& f : filters_) {
            f.filter->JoinFilterGraph(nullptr, nullptr);
            f.filter->Release();
        }
        filters_.clear();
        if (clock_)
            clock_->Release();
        if (eventHandle_)
            CloseHandle(eventHandle_);
    }

    // ---- IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // IUnknown is reachable through several bases, so it goes through IGraphBuilder each time;
        // COM requires one object to answer with the same IUnknown pointer.
        if (riid == IID_IUnknown || riid == IID_IFilterGraph || riid == IID_IGraphBuilder)
            *ppv = static_cast<IGraphBuilder*>(this);
        else if (riid == IID_IMediaControl)
            *ppv = static_cast<IMediaControl*>(this);
        else if (riid == IID_IMediaSeeking)
            *ppv = static_cast<IMediaSeeking*>(this);
        else if (riid == IID_IMediaEvent)
            *ppv = static_cast<IMediaEvent*>(this);
        else if (riid == IID_IMediaEventSink)
            *ppv = static_cast<IMediaEventSink*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    // ---- IFilterGraph
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR name) override
    {
        if (!filter)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(lock_);
        // Adding a filter twice is harmless: it answers S_FALSE and takes no second reference.
        // This is tested before the state, so it holds while running too.
        if (Find(filter) != filters_.end())
            return S_FALSE;
        if (state_ != State_Stopped)
            return VFW_E_NOT_STOPPED;
        filter->AddRef();
        filters_.push_back({filter, name ? std::u16string(name) : std::u16string()});
        filter->JoinFilterGraph(this, name);
        return S_OK;
    }
    // Only works while stopped. The filter is disconnected first, then told it has left the graph,
    // and the graph's reference goes last, since that may destroy it.
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* filter) override
    {
        if (!filter)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(lock_);
        auto it = Find(filter);
        if (it == filters_.end())
            return VFW_E_NOT_FOUND;
        if (state_ != State_Stopped)
            return VFW_E_NOT_STOPPED;
        if (SourceFilter* s = AsSource(filter)) {
            s->DisconnectAll();
        } else {
            // A filter that is not a source cannot be asked for its peers here, so each source's
            // output pin is followed to the filter at its other end. A match makes that source
            // disconnect.
            for (auto& f : filters_) {
                SourceFilter* s2 = AsSource(f.filter);
                IPin* out = nullptr;
                if (!s2 || FAILED(s2->FindPin(u"Output", &out)))
                    continue;
                IPin* in = nullptr;
                if (SUCCEEDED(out->ConnectedTo(&in))) {
                    if (FilterOfPin(in) == filter)
                        s2->DisconnectAll();
                    in->Release();
                }
                out->Release();
            }
        }
        filter->JoinFilterGraph(nullptr, nullptr);
        filters_.erase(it);
        // Last use of the filter: without a reference held by the caller it may be gone after
        // this.
        filter->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR name, IBaseFilter** filter) override
    {
        if (!name || !filter)
            return E_POINTER;
        // The name must match exactly; if several filters share one, the first added is returned,
        // with a reference for the caller.
        std::lock_guard<std::recursive_mutex> lock(lock_);
        for (auto& f : filters_)
            if (f.name == name) {
                *filter = f.filter;
                f.filter->AddRef();
                return S_OK;
            }
        *filter = nullptr;
        return VFW_E_NOT_FOUND;
    }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE*) override
    {
        return Connect(out, in);
    }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(IPin* pin) override
    {
        if (!pin)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (state_ != State_Stopped)
            return VFW_E_NOT_STOPPED;
        return pin->Disconnect();
    }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return S_OK; }

    // ---- IGraphBuilder
    HRESULT STDMETHODCALLTYPE Connect(IPin* out, IPin* in) override
    {
        if (!out || !in)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (state_ != State_Stopped)
            return VFW_E_NOT_STOPPED;
        SourceFilter* source = SourceOfPin(out);
        if (!source)
            return VFW_E_CANNOT_CONNECT;
        PIN_DIRECTION dir = PINDIR_OUTPUT;
        if (FAILED(in->QueryDirection(&dir)) || dir != PINDIR_INPUT)
            return VFW_E_INVALID_DIRECTION;
        return source->ConnectVideo(in);
    }
    // Renders everything the source behind this pin has, sound included, not just the stream of
    // the pin. Streams found and streams rendered are counted apart: with video and sound present
    // but no input taking the video, 1 of 2 is VFW_S_PARTIAL_RENDER, and 0 is VFW_E_CANNOT_RENDER.
    HRESULT STDMETHODCALLTYPE Render(IPin* out) override
    {
        if (!out)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (state_ != State_Stopped)
            return VFW_E_NOT_STOPPED;
        SourceFilter* source = SourceOfPin(out);
        if (!source)
            return VFW_E_CANNOT_RENDER;
        int streams = 0, rendered = 0;
        // The video goes to the first unconnected input in the graph that takes it.
        for (auto& f : filters_) {
            if (!source->HasVideo())
                break;
            // Sources are passed over as video targets. Once the video is connected the remaining
            // filters are skipped, which also covers a connection made before Render was called.
            if (source->VideoConnected() || AsSource(f.filter))
                continue;
            IEnumPins* pins = nullptr;
            if (FAILED(f.filter->EnumPins(&pins)))
                continue;
            IPin* pin = nullptr;
            while (!source->VideoConnected() && pins->Next(1, &pin, nullptr) == S_OK) {
                PIN_DIRECTION dir = PINDIR_OUTPUT;
                IPin* peer = nullptr;
                // The result of ConnectVideo is not looked at: a refusal leaves VideoConnected
                // false, and the loop goes on to the next pin or filter.
                if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_INPUT &&
                    pin->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED)
                    source->ConnectVideo(pin);
                // ConnectedTo gives a counted peer when the pin is already in use; that reference
                // must go back even though the pin is skipped.
                if (peer)
                    peer->Release();
                pin->Release();
            }
            pins->Release();
        }
        if (source->HasVideo())
            ++streams;
        if (source->VideoConnected())
            ++rendered;
        if (source->HasAudio()) {
            ++streams;
            // The graph passes itself as the event sink, so the end of the sound reaches Notify.
            if (SUCCEEDED(source->RenderAudio(static_cast<IMediaEventSink*>(this))))
                ++rendered;
        }
        if (rendered == 0)
            return VFW_E_CANNOT_RENDER;
        return rendered == streams ? S_OK : VFW_S_PARTIAL_RENDER;
    }
    HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR file, LPCWSTR) override
    {
        IBaseFilter* source = nullptr;
        HRESULT hr = AddSourceFilter(file, u"SOURCE", &source);
        if (FAILED(hr))
            return hr;
        IPin* out = nullptr;
        hr = source->FindPin(u"Output", &out);
        if (SUCCEEDED(hr)) {
            hr = Render(out);
            out->Release();
        }
        // Drops only the reference AddSourceFilter gave to this call; the graph's list holds its
        // own.
        source->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) override
    {
        if (!file || !filter)
            return E_POINTER;
        *filter = nullptr;
        SourceFilter* source = nullptr;
        HRESULT hr = SourceFilter::Create(file, &source);
        if (FAILED(hr))
            return hr;
        // AddFilter takes the graph's reference; the one from Create passes to the caller. If
        // adding fails, that one is released here and the source goes away. Without a name the
        // file path serves as the filter's name.
        hr = AddFilter(source, name ? name : file);
        if (FAILED(hr)) {
            source->Release();
            return hr;
        }
        *filter = source;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Abort() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ShouldOperationContinue() override { return S_OK; }

    // ---- IMediaControl
    HRESULT STDMETHODCALLTYPE Run() override
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (state_ == State_Running)
            return S_OK;
        return RunLocked();
    }
    // Pausing is not offered: nothing here shows a still picture.
    HRESULT STDMETHODCALLTYPE Pause() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop() override
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        StopLocked();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetState(LONG, OAFilterState* state) override
    {
        if (!state)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(lock_);
        *state = state_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE StopWhenReady() override { return Stop(); }

    // ---- IMediaSeeking
    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* caps) override
    {
        if (!caps)
            return E_POINTER;
        *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetDuration;
        return S_OK;
    }
    // Narrows the request to what is supported. S_OK means all of it was, S_FALSE only part and
    // E_FAIL none; asking for nothing also gives S_OK.
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* caps) override
    {
        if (!caps)
            return E_POINTER;
        DWORD have = 0;
        GetCapabilities(&have);
        const DWORD asked = *caps;
        *caps &= have;
        return *caps == asked ? S_OK : (*caps ? S_FALSE : E_FAIL);
    }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* format) override
    {
        if (!format)
            return E_POINTER;
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* format) override { return GetTimeFormat(format); }
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* format) override
    {
        if (!format)
            return E_POINTER;
        *format = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* format) override { return IsFormatSupported(format); }
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* format) override
    {
        if (!format)
            return E_POINTER;
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
    }
    // The longest source decides; a graph without sources reports 0. GetStopPosition gives the
    // same value because playback runs to the end.
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* duration) override
    {
        if (!duration)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(lock_);
        *duration = 0;
        for (auto& f : filters_)
            if (SourceFilter* s = AsSource(f.filter))
                *duration = std::max(*duration, s->Duration());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* stop) override { return GetDuration(stop); }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* current) override
    {
        if (!current)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(lock_);
        *current = PositionLocked();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                                const GUID* sourceFormat) override
    {
        if (!target)
            return E_POINTER;
        if ((targetFormat && *targetFormat != TIME_FORMAT_MEDIA_TIME) ||
            (sourceFormat && *sourceFormat != TIME_FORMAT_MEDIA_TIME))
            return E_INVALIDARG;
        *target = source;
        return S_OK;
    }
    // Moves the playback position. While stopped it only records where the next Run starts; while
    // running it stops and restarts the graph there. Negative targets become 0, so a relative step
    // of -50 from position 20 lands on 0.
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                           DWORD stopFlags) override
    {
        const DWORD how = currentFlags & AM_SEEKING_PositioningBitsMask;
        if (how == AM_SEEKING_NoPositioning)
            return S_OK;  // stop positions are not offered: playback always runs to the end
        if (!current)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(lock_);
        REFERENCE_TIME target = *current;
        // Read before stopping, from the running clock, so the step counts from what is playing
        // now.
        if (how == AM_SEEKING_RelativePositioning)
            target += PositionLocked();
        else if (how != AM_SEEKING_AbsolutePositioning)
            return E_INVALIDARG;
        target = std::max<REFERENCE_TIME>(target, 0);
        const bool running = state_ == State_Running;
        if (running)
            StopLocked();
        // Must follow StopLocked, which stores the old playback position in the same field.
        position_ = target;
        return running ? RunLocked() : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* current, LONGLONG* stop) override
    {
        if (current)
            GetCurrentPosition(current);
        if (stop)
            GetDuration(stop);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* earliest, LONGLONG* latest) override
    {
        if (earliest)
            *earliest = 0;
        if (latest)
            GetDuration(latest);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRate(double rate) override { return rate == 1.0 ? S_OK : E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRate(double* rate) override
    {
        if (!rate)
            return E_POINTER;
        *rate = 1.0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* preroll) override
    {
        if (!preroll)
            return E_POINTER;
        *preroll = 0;
        return S_OK;
    }

    // ---- IMediaEvent
    HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* event) override
    {
        if (!event)
            return E_POINTER;
        *event = reinterpret_cast<OAEVENT>(eventHandle_);
        return S_OK;
    }
    // Takes the oldest event off the queue. A negative timeout waits without limit, 0 only polls
    // and a positive one waits that many milliseconds; when nothing came, the outputs are zeroed
    // and the result is E_ABORT.
    HRESULT STDMETHODCALLTYPE GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) override
    {
        if (!code || !param1 || !param2)
            return E_POINTER;
        std::unique_lock<std::mutex> lock(eventLock_);
        // Passed to the waits as their condition, so a spurious wake-up, or another reader taking
        // the event first, sends the caller back to waiting.
        auto ready = [&] { return !events_.empty(); };
        if (msTimeout < 0)
            eventWake_.wait(lock, ready);
        else if (msTimeout > 0)
            eventWake_.wait_for(lock, std::chrono::milliseconds(msTimeout), ready);
        if (events_.empty()) {
            *code = 0;
            *param1 = *param2 = 0;
            return E_ABORT;
        }
        const Event e = events_.front();
        events_.pop_front();
        // Done under eventLock_, as is the SetEvent in Notify, so a new event cannot slip in
        // between the emptiness test and the reset and leave the handle unsignalled.
        if (events_.empty() && eventHandle_)
            ResetEvent(eventHandle_);
        *code = e.code;
        *param1 = e.param1;
        *param2 = e.param2;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG msTimeout, LONG* code) override
    {
        if (!code)
            return E_POINTER;
        LONG_PTR p1 = 0, p2 = 0;
        HRESULT hr = GetEvent(code, &p1, &p2, msTimeout);
        return hr == E_ABORT ? E_ABORT : hr;
    }
    HRESULT STDMETHODCALLTYPE CancelDefaultHandling(LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(LONG) override { return S_OK; }
    // Event parameters here are plain values: nothing to free.
    HRESULT STDMETHODCALLTYPE FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

    // ---- IMediaEventSink: each renderer's EC_COMPLETE; the graph's own once all have sent it.
    HRESULT STDMETHODCALLTYPE Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override
    {
        // Takes eventLock_ only. Renderer threads call this, possibly while Stop holds lock_ and
        // waits for them, so taking lock_ here could deadlock.
        std::lock_guard<std::mutex> lock(eventLock_);
        if (code == EC_COMPLETE) {
            // With video and sound, renderers_ is 2: the first EC_COMPLETE is only counted, the
            // second queues a single one for the program. Other codes are queued as they come.
            if (++completes_ != renderers_)
                return S_OK;
            param1 = S_OK;
            param2 = 0;
        }
        events_.push_back({code, param1, param2});
        if (eventHandle_)
            SetEvent(eventHandle_);
        eventWake_.notify_all();
        return S_OK;
    }

private:
    struct Entry {
        IBaseFilter* filter;
        std::u16string name;
    };
    std::vector<Entry>::iterator Find(IBaseFilter* filter)
    {
        return std::find_if(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.filter == filter; });
    }

    // Call with lock_ held. While stopped it is the stored position; while running it is the clock
    // time since start_, kept between 0 and the longest duration. With start_ 3,000,000 and the
    // clock at 6,000,000 it gives 3,000,000, or 0.3 s. A duration of 0 means no upper limit.
    REFERENCE_TIME PositionLocked()
    {
        if (state_ != State_Running || !clock_)
            return position_;
        REFERENCE_TIME now = 0;
        clock_->GetTime(&now);
        LONGLONG duration = 0;
        for (auto& f : filters_)
            if (SourceFilter* s = AsSource(f.filter))
                duration = std::max(duration, s->Duration());
        REFERENCE_TIME at = std::max<REFERENCE_TIME>(now - start_, 0);
        return duration > 0 ? std::min(at, duration) : at;
    }

    // Call with lock_ held and the graph stopped. The order is: choose the clock, reset the
    // completion count, pause the filters, start the sources at position_, start the sound, then
    // fix start_ and run the filters against it.
    HRESULT RunLocked()
    {
        // A graph with a sound track runs on the sound device's clock.
        SoundRenderer* sound = nullptr;
        // Counts one renderer for each connected video and each sound track. This has to equal the
        // number of EC_COMPLETE notifications to come, or Notify would never reach its total.
        int renderers = 0;
        for (auto& f : filters_)
            if (SourceFilter* s = AsSource(f.filter)) {
                if (s->VideoConnected())
                    ++renderers;
                if (s->Sound()) {
                    ++renderers;
                    if (!sound)
                        sound = s->Sound();
                }
            }
        // The clock is chosen anew on each run, since sound may have been added or removed since
        // the last one. Both branches leave clock_ with a reference the graph owns: the sound's
        // clock is AddRef'ed, a new one comes with its own.
        if (clock_)
            clock_->Release();
        if (sound) {
            clock_ = sound->Clock();
            clock_->AddRef();
        } else {
            clock_ = CreateGraphClock();
        }
        {
            std::lock_guard<std::mutex> lock(eventLock_);
            // Set before any sample flows, because a very short stream could complete while the
            // rest of this method is still running.
            renderers_ = renderers;
            completes_ = 0;
        }
        // Renderers take samples once paused, so nothing the source sends before Run is lost.
        for (auto& f : filters_) {
            f.filter->SetSyncSource(clock_);
            f.filter->Pause();
        }
        for (auto& f : filters_)
            if (SourceFilter* s = AsSource(f.filter))
                s->StartStreaming(position_);
        REFERENCE_TIME now = 0;
        clock_->GetTime(&now);
        for (auto& f : filters_)
            if (SourceFilter* s = AsSource(f.filter))
                if (s->Sound())
                    s->Sound()->Run(now);
        // Read again because starting the sound may have taken time. The later value makes
        // position_ due right now: clock 5,000,000 and position 2,000,000 give start_ 3,000,000.
        clock_->GetTime(&now);
        start_ = now - position_;
        for (auto& f : filters_)
            f.filter->Run(start_);
        state_ = State_Running;
        return S_OK;
    }

    // Call with lock_ held; does nothing when already stopped. The position is kept, so the next
    // Run resumes where this one ended.
    void StopLocked()
    {
        if (state_ == State_Stopped)
            return;
        // Must come before the state changes and the sound stops: PositionLocked reads the clock
        // only in the running state, and that clock may be the sound device's.
        position_ = PositionLocked();
        // Sources stop first, so that no more samples are sent to filters that are about to stop.
        for (auto& f : filters_)
            if (SourceFilter* s = AsSource(f.filter))
                s->StopStreaming();
        for (auto& f : filters_)
            f.filter->Stop();
        for (auto& f : filters_)
            if (SourceFilter* s = AsSource(f.filter))
                if (s->Sound())
                    s->Sound()->Stop();
        state_ = State_Stopped;
        {
            std::lock_guard<std::mutex> lock(eventLock_);
            // Drops a partial count, so that one renderer finishing before the stop is not added
            // to the next run.
            completes_ = 0;
        }
    }

    std::recursive_mutex lock_;   // filter list, state, clock, positions
    std::vector<Entry> filters_;  // counted references
    FILTER_STATE state_ = State_Stopped;
    IReferenceClock* clock_ = nullptr;  // counted
    REFERENCE_TIME start_ = 0;          // clock time at which stream time 0 is due
    REFERENCE_TIME position_ = 0;       // where the next Run starts

    // Never held while stopping: renderer threads notify under it.
    std::mutex eventLock_;
    std::condition_variable eventWake_;
    std::deque<Event> events_;
    int renderers_ = 0;
    int completes_ = 0;
    HANDLE eventHandle_ = nullptr;
};

// Class factory function for CLSID_FilterGraph. QueryInterface takes the caller's reference and
// Release drops the one from creation, so an unsupported riid destroys the new graph and leaves
// *ppv null.
HRESULT CreateFilterGraph(IUnknown* outer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* graph = new FilterGraph();
    HRESULT hr = graph->QueryInterface(riid, ppv);
    graph->Release();
    return hr;
}

}  // namespace
}  // namespace zyn::dshow

// Safe to call repeatedly and from several threads: a function-local static is initialised exactly
// once, so the class is registered on the first call and later calls just return true.
bool DShowRegisterClasses()
{
    static const bool done = [] {
        WinComRegisterClass(CLSID_FilterGraph, &zyn::dshow::CreateFilterGraph);
        return true;
    }();
    return done;
}
