// CBaseVideoRenderer: the filter, its input pin "In", and the scheduling thread.
#include <chrono>
#include <cstring>

#include "platform/dshow/DShowInternal.h"
#include "platform/dshow/streams.h"
#include "platform/win32/WinThread.h"

namespace {

// Enough to keep the decoder a frame or two ahead without holding much memory.
constexpr size_t kQueuedSamples = 2;
// The longest the scheduler sleeps before it looks at the clock again: clocks here are polled.
constexpr REFERENCE_TIME kPollSlice = 5 * MILLISECONDS;

class SinglePinEnum final : public WinComObject<SinglePinEnum, IEnumPins> {
public:
    explicit SinglePinEnum(IPin* pin, ULONG at = 0) : pin_(pin), at_(at) { pin_->AddRef(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IEnumPins) {
            *ppv = static_cast<IEnumPins*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override
    {
        if (!pins || (count > 1 && !fetched))
            return E_POINTER;
        ULONG got = 0;
        if (count > 0 && at_ == 0) {
            pins[0] = pin_;
            pin_->AddRef();
            got = 1;
            at_ = 1;
        }
        if (fetched)
            *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override
    {
        at_ += count;
        return at_ <= 1 ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        at_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** clone) override
    {
        if (!clone)
            return E_POINTER;
        *clone = new SinglePinEnum(pin_, at_);
        return S_OK;
    }

private:
    friend class WinComObject<SinglePinEnum, IEnumPins>;
    ~SinglePinEnum() { pin_->Release(); }

    IPin* pin_;
    ULONG at_;
};

}  // namespace

// The input pin lives inside the filter and shares its reference count.
class CBaseVideoRenderer::InputPin final : public IPin, public IMemInputPin {
public:
    explicit InputPin(CBaseVideoRenderer* filter) : filter_(filter) {}
    ~InputPin() { Disconnect(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPin)
            *ppv = static_cast<IPin*>(this);
        else if (riid == IID_IMemInputPin)
            *ppv = static_cast<IMemInputPin*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        filter_->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return filter_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return filter_->Release(); }

    // IPin
    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return VFW_E_INVALID_DIRECTION; }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override
    {
        if (!connector || !mt)
            return E_POINTER;
        if (connected_)
            return VFW_E_ALREADY_CONNECTED;
        {
            std::lock_guard<std::mutex> lock(filter_->lock_);
            if (filter_->state_ != State_Stopped)
                return VFW_E_NOT_STOPPED;
        }
        if (FAILED(filter_->CheckMediaType(mt)))
            return VFW_E_TYPE_NOT_ACCEPTED;
        AM_MEDIA_TYPE copy{};
        HRESULT hr = CopyMediaType(&copy, mt);
        if (FAILED(hr))
            return hr;
        hr = filter_->SetMediaType(mt);
        if (FAILED(hr)) {
            FreeMediaType(copy);
            return hr;
        }
        type_ = copy;
        connected_ = connector;
        connected_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Disconnect() override
    {
        if (!connected_)
            return S_FALSE;
        connected_->Release();
        connected_ = nullptr;
        FreeMediaType(type_);
        type_ = {};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override
    {
        if (!pin)
            return E_POINTER;
        *pin = connected_;
        if (!connected_)
            return VFW_E_NOT_CONNECTED;
        connected_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* mt) override
    {
        if (!mt)
            return E_POINTER;
        if (!connected_) {
            *mt = {};
            return VFW_E_NOT_CONNECTED;
        }
        return CopyMediaType(mt, &type_);
    }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override
    {
        if (!info)
            return E_POINTER;
        info->pFilter = filter_;
        filter_->AddRef();
        info->dir = PINDIR_INPUT;
        zyn::dshow::CopyName(info->achName, u"In");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* dir) override
    {
        if (!dir)
            return E_POINTER;
        *dir = PINDIR_INPUT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override { return zyn::dshow::HandOutPinId(id, u"In"); }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* mt) override
    {
        if (!mt)
            return E_POINTER;
        return SUCCEEDED(filter_->CheckMediaType(mt)) ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override
    {
        filter_->EndOfStreamReached();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BeginFlush() override
    {
        filter_->Flush(true);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EndFlush() override
    {
        filter_->Flush(false);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    // IMemInputPin
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override { return filter_->ReceiveSample(sample); }
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override
    {
        if (!samples || !processed)
            return E_POINTER;
        *processed = 0;
        for (LONG i = 0; i < count; ++i) {
            HRESULT hr = Receive(samples[i]);
            if (hr != S_OK)
                return hr;
            ++*processed;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_OK; }

private:
    CBaseVideoRenderer* filter_;
    IPin* connected_ = nullptr;
    AM_MEDIA_TYPE type_{};
};

CBaseVideoRenderer::CBaseVideoRenderer(REFCLSID clsid, const char* name, LPUNKNOWN outer, HRESULT* hr) : clsid_(clsid)
{
    if (name)
        std::strncpy(name_, name, sizeof(name_) - 1);
    pin_ = new InputPin(this);
    if (hr)
        *hr = outer ? CLASS_E_NOAGGREGATION : S_OK;
}

CBaseVideoRenderer::~CBaseVideoRenderer()
{
    StopThread();
    {
        std::lock_guard<std::mutex> lock(lock_);
        DropQueue();
        if (clock_)
            clock_->Release();
        clock_ = nullptr;
    }
    delete pin_;
}

HRESULT CBaseVideoRenderer::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter) {
        *ppv = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT CBaseVideoRenderer::GetClassID(CLSID* classId)
{
    if (!classId)
        return E_POINTER;
    *classId = clsid_;
    return S_OK;
}

void CBaseVideoRenderer::DropQueue()
{
    for (IMediaSample* s : queue_)
        s->Release();
    queue_.clear();
}

void CBaseVideoRenderer::StopThread()
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    std::lock_guard<std::mutex> lock(lock_);
    quit_ = false;
}

HRESULT CBaseVideoRenderer::Stop()
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        state_ = State_Stopped;
        DropQueue();
        endOfStream_ = false;
        completeSent_ = false;
        lastEnd_ = 0;
    }
    wake_.notify_all();
    StopThread();  // DoRenderSample has returned once this does
    return S_OK;
}

HRESULT CBaseVideoRenderer::Pause()
{
    std::lock_guard<std::mutex> lock(lock_);
    if (state_ == State_Stopped) {
        endOfStream_ = false;
        completeSent_ = false;
        lastEnd_ = 0;
    }
    state_ = State_Paused;
    if (!thread_.joinable())
        thread_ = std::thread(&CBaseVideoRenderer::ThreadMain, this);
    wake_.notify_all();
    return S_OK;
}

HRESULT CBaseVideoRenderer::Run(REFERENCE_TIME start)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (state_ == State_Stopped) {
        endOfStream_ = false;
        completeSent_ = false;
        lastEnd_ = 0;
    }
    state_ = State_Running;
    start_ = start;
    if (!thread_.joinable())
        thread_ = std::thread(&CBaseVideoRenderer::ThreadMain, this);
    wake_.notify_all();
    return S_OK;
}

HRESULT CBaseVideoRenderer::GetState(DWORD, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(lock_);
    *state = state_;
    return S_OK;
}

HRESULT CBaseVideoRenderer::SetSyncSource(IReferenceClock* clock)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (clock)
        clock->AddRef();
    if (clock_)
        clock_->Release();
    clock_ = clock;
    return S_OK;
}

HRESULT CBaseVideoRenderer::GetSyncSource(IReferenceClock** clock)
{
    if (!clock)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(lock_);
    *clock = clock_;
    if (clock_)
        clock_->AddRef();
    return S_OK;
}

HRESULT CBaseVideoRenderer::EnumPins(IEnumPins** pins)
{
    if (!pins)
        return E_POINTER;
    *pins = new SinglePinEnum(pin_);
    return S_OK;
}

HRESULT CBaseVideoRenderer::FindPin(LPCWSTR id, IPin** pin)
{
    if (!id || !pin)
        return E_POINTER;
    if (!zyn::dshow::SameText(id, u"In")) {
        *pin = nullptr;
        return VFW_E_NOT_FOUND;
    }
    *pin = pin_;
    AddRef();
    return S_OK;
}

HRESULT CBaseVideoRenderer::QueryFilterInfo(FILTER_INFO* info)
{
    if (!info)
        return E_POINTER;
    zyn::dshow::CopyName(info->achName, filterName_);
    info->pGraph = graph_;
    if (graph_)
        graph_->AddRef();
    return S_OK;
}

HRESULT CBaseVideoRenderer::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    graph_ = graph;
    zyn::dshow::CopyName(filterName_, graph ? name : nullptr);
    return S_OK;
}

HRESULT CBaseVideoRenderer::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

LONG CBaseVideoRenderer::SamplesRendered() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return rendered_;
}

HRESULT CBaseVideoRenderer::ReceiveSample(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    std::unique_lock<std::mutex> lock(lock_);
    wake_.wait(lock, [&] { return flushing_ || state_ == State_Stopped || queue_.size() < kQueuedSamples; });
    if (flushing_ || state_ == State_Stopped)
        return VFW_E_WRONG_STATE;
    sample->AddRef();
    queue_.push_back(sample);
    wake_.notify_all();
    return S_OK;
}

void CBaseVideoRenderer::EndOfStreamReached()
{
    std::lock_guard<std::mutex> lock(lock_);
    if (flushing_ || state_ == State_Stopped)
        return;
    endOfStream_ = true;
    wake_.notify_all();
}

void CBaseVideoRenderer::Flush(bool begin)
{
    std::lock_guard<std::mutex> lock(lock_);
    flushing_ = begin;
    if (begin) {
        DropQueue();
        endOfStream_ = false;
        completeSent_ = false;
        lastEnd_ = 0;
    }
    wake_.notify_all();
}

void CBaseVideoRenderer::ThreadMain()
{
    std::unique_lock<std::mutex> lock(lock_);
    while (!quit_) {
        if (state_ != State_Running) {
            wake_.wait(lock);
            continue;
        }
        if (queue_.empty()) {
            if (endOfStream_ && !completeSent_) {
                // The stream ends when its last picture has had its time on screen.
                if (clock_ && lastEnd_ > 0) {
                    REFERENCE_TIME now = 0;
                    clock_->GetTime(&now);
                    if (now < start_ + lastEnd_) {
                        const REFERENCE_TIME wait = std::min(start_ + lastEnd_ - now, kPollSlice);
                        wake_.wait_for(lock, std::chrono::microseconds(wait / 10));
                        continue;
                    }
                }
                completeSent_ = true;
                IFilterGraph* graph = graph_;
                IMediaEventSink* sink = nullptr;
                if (graph && SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
                    lock.unlock();
                    sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
                    sink->Release();
                    lock.lock();
                }
                continue;
            }
            wake_.wait(lock);
            continue;
        }
        IMediaSample* sample = queue_.front();
        REFERENCE_TIME start = 0, end = 0;
        if (clock_ && SUCCEEDED(sample->GetTime(&start, &end))) {
            REFERENCE_TIME now = 0;
            clock_->GetTime(&now);
            const REFERENCE_TIME due = start_ + start;
            if (now < due) {
                const REFERENCE_TIME wait = std::min(due - now, kPollSlice);
                wake_.wait_for(lock, std::chrono::microseconds(wait / 10));
                continue;
            }
        }
        queue_.pop_front();
        if (SUCCEEDED(sample->GetTime(&start, &end)))
            lastEnd_ = std::max(lastEnd_, end);
        wake_.notify_all();  // room for the next Receive
        lock.unlock();
        DoRenderSample(sample);
        sample->Release();
        lock.lock();
        ++rendered_;
    }
}
