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
    explicit SinglePinEnum(IPin* pin, ULONG at = 0) : m_pin(pin), m_at(at) { m_pin->AddRef(); }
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
        if (count > 0 && m_at == 0) {
            pins[0] = m_pin;
            m_pin->AddRef();
            got = 1;
            m_at = 1;
        }
        if (fetched)
            *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override
    {
        m_at += count;
        return m_at <= 1 ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        m_at = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** clone) override
    {
        if (!clone)
            return E_POINTER;
        *clone = new SinglePinEnum(m_pin, m_at);
        return S_OK;
    }

private:
    friend class WinComObject<SinglePinEnum, IEnumPins>;
    ~SinglePinEnum() { m_pin->Release(); }

    IPin* m_pin;
    ULONG m_at;
};

}  // namespace

// The input pin lives inside the filter and shares its reference count.
class CBaseVideoRenderer::InputPin final : public IPin, public IMemInputPin {
public:
    explicit InputPin(CBaseVideoRenderer* filter) : m_filter(filter) {}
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
        m_filter->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_filter->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_filter->Release(); }

    // IPin
    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return VFW_E_INVALID_DIRECTION; }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override
    {
        if (!connector || !mt)
            return E_POINTER;
        if (m_connected)
            return VFW_E_ALREADY_CONNECTED;
        {
            std::lock_guard<std::mutex> lock(m_filter->m_lock);
            if (m_filter->m_state != State_Stopped)
                return VFW_E_NOT_STOPPED;
        }
        if (FAILED(m_filter->CheckMediaType(mt)))
            return VFW_E_TYPE_NOT_ACCEPTED;
        AM_MEDIA_TYPE copy{};
        HRESULT hr = CopyMediaType(&copy, mt);
        if (FAILED(hr))
            return hr;
        hr = m_filter->SetMediaType(mt);
        if (FAILED(hr)) {
            FreeMediaType(copy);
            return hr;
        }
        m_type = copy;
        m_connected = connector;
        m_connected->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Disconnect() override
    {
        if (!m_connected)
            return S_FALSE;
        m_connected->Release();
        m_connected = nullptr;
        FreeMediaType(m_type);
        m_type = {};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override
    {
        if (!pin)
            return E_POINTER;
        *pin = m_connected;
        if (!m_connected)
            return VFW_E_NOT_CONNECTED;
        m_connected->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* mt) override
    {
        if (!mt)
            return E_POINTER;
        if (!m_connected) {
            *mt = {};
            return VFW_E_NOT_CONNECTED;
        }
        return CopyMediaType(mt, &m_type);
    }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override
    {
        if (!info)
            return E_POINTER;
        info->pFilter = m_filter;
        m_filter->AddRef();
        info->dir = PINDIR_INPUT;
        dshow::CopyName(info->achName, u"In");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* dir) override
    {
        if (!dir)
            return E_POINTER;
        *dir = PINDIR_INPUT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override { return dshow::HandOutPinId(id, u"In"); }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* mt) override
    {
        if (!mt)
            return E_POINTER;
        return SUCCEEDED(m_filter->CheckMediaType(mt)) ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override
    {
        m_filter->EndOfStreamReached();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BeginFlush() override
    {
        m_filter->Flush(true);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EndFlush() override
    {
        m_filter->Flush(false);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    // IMemInputPin
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override { return m_filter->ReceiveSample(sample); }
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
    CBaseVideoRenderer* m_filter;
    IPin* m_connected = nullptr;
    AM_MEDIA_TYPE m_type{};
};

CBaseVideoRenderer::CBaseVideoRenderer(REFCLSID clsid, const char* name, LPUNKNOWN outer, HRESULT* hr)
    : m_clsid(clsid)
{
    if (name)
        std::strncpy(m_name, name, sizeof(m_name) - 1);
    m_pin = new InputPin(this);
    if (hr)
        *hr = outer ? CLASS_E_NOAGGREGATION : S_OK;
}

CBaseVideoRenderer::~CBaseVideoRenderer()
{
    StopThread();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        DropQueue();
        if (m_clock)
            m_clock->Release();
        m_clock = nullptr;
    }
    delete m_pin;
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
    *classId = m_clsid;
    return S_OK;
}

void CBaseVideoRenderer::DropQueue()
{
    for (IMediaSample* s : m_queue)
        s->Release();
    m_queue.clear();
}

void CBaseVideoRenderer::StopThread()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_lock);
    m_quit = false;
}

HRESULT CBaseVideoRenderer::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_state = State_Stopped;
        DropQueue();
        m_endOfStream = false;
        m_completeSent = false;
        m_lastEnd = 0;
    }
    m_wake.notify_all();
    StopThread();  // DoRenderSample has returned once this does
    return S_OK;
}

HRESULT CBaseVideoRenderer::Pause()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_state == State_Stopped) {
        m_endOfStream = false;
        m_completeSent = false;
        m_lastEnd = 0;
    }
    m_state = State_Paused;
    if (!m_thread.joinable())
        m_thread = std::thread(&CBaseVideoRenderer::ThreadMain, this);
    m_wake.notify_all();
    return S_OK;
}

HRESULT CBaseVideoRenderer::Run(REFERENCE_TIME start)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_state == State_Stopped) {
        m_endOfStream = false;
        m_completeSent = false;
        m_lastEnd = 0;
    }
    m_state = State_Running;
    m_start = start;
    if (!m_thread.joinable())
        m_thread = std::thread(&CBaseVideoRenderer::ThreadMain, this);
    m_wake.notify_all();
    return S_OK;
}

HRESULT CBaseVideoRenderer::GetState(DWORD, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    *state = m_state;
    return S_OK;
}

HRESULT CBaseVideoRenderer::SetSyncSource(IReferenceClock* clock)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (clock)
        clock->AddRef();
    if (m_clock)
        m_clock->Release();
    m_clock = clock;
    return S_OK;
}

HRESULT CBaseVideoRenderer::GetSyncSource(IReferenceClock** clock)
{
    if (!clock)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    *clock = m_clock;
    if (m_clock)
        m_clock->AddRef();
    return S_OK;
}

HRESULT CBaseVideoRenderer::EnumPins(IEnumPins** pins)
{
    if (!pins)
        return E_POINTER;
    *pins = new SinglePinEnum(m_pin);
    return S_OK;
}

HRESULT CBaseVideoRenderer::FindPin(LPCWSTR id, IPin** pin)
{
    if (!id || !pin)
        return E_POINTER;
    if (!dshow::SameText(id, u"In")) {
        *pin = nullptr;
        return VFW_E_NOT_FOUND;
    }
    *pin = m_pin;
    AddRef();
    return S_OK;
}

HRESULT CBaseVideoRenderer::QueryFilterInfo(FILTER_INFO* info)
{
    if (!info)
        return E_POINTER;
    dshow::CopyName(info->achName, m_filterName);
    info->pGraph = m_graph;
    if (m_graph)
        m_graph->AddRef();
    return S_OK;
}

HRESULT CBaseVideoRenderer::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    m_graph = graph;
    dshow::CopyName(m_filterName, graph ? name : nullptr);
    return S_OK;
}

HRESULT CBaseVideoRenderer::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

LONG CBaseVideoRenderer::SamplesRendered() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_rendered;
}

HRESULT CBaseVideoRenderer::ReceiveSample(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    std::unique_lock<std::mutex> lock(m_lock);
    m_wake.wait(lock, [&] {
        return m_flushing || m_state == State_Stopped || m_queue.size() < kQueuedSamples;
    });
    if (m_flushing || m_state == State_Stopped)
        return VFW_E_WRONG_STATE;
    sample->AddRef();
    m_queue.push_back(sample);
    m_wake.notify_all();
    return S_OK;
}

void CBaseVideoRenderer::EndOfStreamReached()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_flushing || m_state == State_Stopped)
        return;
    m_endOfStream = true;
    m_wake.notify_all();
}

void CBaseVideoRenderer::Flush(bool begin)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_flushing = begin;
    if (begin) {
        DropQueue();
        m_endOfStream = false;
        m_completeSent = false;
        m_lastEnd = 0;
    }
    m_wake.notify_all();
}

void CBaseVideoRenderer::ThreadMain()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_quit) {
        if (m_state != State_Running) {
            m_wake.wait(lock);
            continue;
        }
        if (m_queue.empty()) {
            if (m_endOfStream && !m_completeSent) {
                // The stream ends when its last picture has had its time on screen.
                if (m_clock && m_lastEnd > 0) {
                    REFERENCE_TIME now = 0;
                    m_clock->GetTime(&now);
                    if (now < m_start + m_lastEnd) {
                        const REFERENCE_TIME wait = std::min(m_start + m_lastEnd - now, kPollSlice);
                        m_wake.wait_for(lock, std::chrono::microseconds(wait / 10));
                        continue;
                    }
                }
                m_completeSent = true;
                IFilterGraph* graph = m_graph;
                IMediaEventSink* sink = nullptr;
                if (graph && SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
                    lock.unlock();
                    sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
                    sink->Release();
                    lock.lock();
                }
                continue;
            }
            m_wake.wait(lock);
            continue;
        }
        IMediaSample* sample = m_queue.front();
        REFERENCE_TIME start = 0, end = 0;
        if (m_clock && SUCCEEDED(sample->GetTime(&start, &end))) {
            REFERENCE_TIME now = 0;
            m_clock->GetTime(&now);
            const REFERENCE_TIME due = m_start + start;
            if (now < due) {
                const REFERENCE_TIME wait = std::min(due - now, kPollSlice);
                m_wake.wait_for(lock, std::chrono::microseconds(wait / 10));
                continue;
            }
        }
        m_queue.pop_front();
        if (SUCCEEDED(sample->GetTime(&start, &end)))
            m_lastEnd = std::max(m_lastEnd, end);
        m_wake.notify_all();  // room for the next Receive
        lock.unlock();
        DoRenderSample(sample);
        sample->Release();
        lock.lock();
        ++m_rendered;
    }
}
