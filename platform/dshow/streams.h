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
    const char* GetName() const { return name_; }

private:
    class InputPin;
    friend class InputPin;
    void ThreadMain();
    void StopThread();
    void DropQueue();  // with lock_ held
    HRESULT ReceiveSample(IMediaSample* sample);
    void EndOfStreamReached();
    void Flush(bool begin);

    CLSID clsid_;
    char name_[128] = {};
    WCHAR filterName_[128] = {};
    IFilterGraph* graph_ = nullptr;  // not counted: the graph owns the filter
    InputPin* pin_ = nullptr;

    mutable std::mutex lock_;  // guards everything below
    std::condition_variable wake_;
    FILTER_STATE state_ = State_Stopped;
    IReferenceClock* clock_ = nullptr;  // counted
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME lastEnd_ = 0;       // end time of the latest sample rendered in this run
    std::deque<IMediaSample*> queue_;  // counted references
    bool flushing_ = false;
    bool endOfStream_ = false;
    bool completeSent_ = false;
    bool quit_ = false;
    LONG rendered_ = 0;
    std::thread thread_;
};
