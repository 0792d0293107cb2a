// Base classes for renderer filters: CBaseVideoRenderer owns the filter object, its one input
// pin "In", media-type negotiation and the scheduling of samples against the graph's clock.
//
// A derived renderer supplies CheckMediaType, SetMediaType and DoRenderSample. Negotiation
// (CheckMediaType, SetMediaType) runs on the thread that connects the graph, while it is
// stopped. Samples arrive through IMemInputPin::Receive on the source's streaming thread, wait
// in a short queue and are handed to DoRenderSample on the renderer's own streaming thread when
// the clock reaches their presentation time (at once when the graph has no clock). After the
// last sample of a stream the renderer sends EC_COMPLETE to the graph. Stop and Release may be
// called from the application thread; Stop returns only once DoRenderSample has returned.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/dshow/dshow.h"
#include "platform/win32/WinComObject.h"

class CBaseVideoRenderer : public WinComObject<CBaseVideoRenderer, IBaseFilter> {
public:
    // outer must be null (no aggregation: *hr = CLASS_E_NOAGGREGATION); *hr is S_OK otherwise.
    CBaseVideoRenderer(REFCLSID clsid, const char* name, LPUNKNOWN outer, HRESULT* hr);
    virtual ~CBaseVideoRenderer();
    CBaseVideoRenderer(const CBaseVideoRenderer&) = delete;
    CBaseVideoRenderer& operator=(const CBaseVideoRenderer&) = delete;

    // What a derived renderer provides.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* mt) { return S_OK; }
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    // IPersist
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override;
    // IMediaFilter
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
    // IBaseFilter
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;

    // Samples handed to DoRenderSample since construction (including refused ones).
    LONG SamplesRendered() const;
    const char* GetName() const { return m_name; }

private:
    class InputPin;
    friend class InputPin;
    void ThreadMain();
    void StopThread();
    void DropQueue();  // with m_lock held
    HRESULT ReceiveSample(IMediaSample* sample);
    void EndOfStreamReached();
    void Flush(bool begin);

    CLSID m_clsid;
    char m_name[128] = {};
    WCHAR m_filterName[128] = {};
    IFilterGraph* m_graph = nullptr;  // not counted: the graph owns the filter
    InputPin* m_pin = nullptr;

    mutable std::mutex m_lock;  // guards everything below
    std::condition_variable m_wake;
    FILTER_STATE m_state = State_Stopped;
    IReferenceClock* m_clock = nullptr;  // counted
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_lastEnd = 0;  // end time of the latest sample rendered in this run
    std::deque<IMediaSample*> m_queue;  // counted references
    bool m_flushing = false;
    bool m_endOfStream = false;
    bool m_completeSent = false;
    bool m_quit = false;
    LONG m_rendered = 0;
    std::thread m_thread;
};
