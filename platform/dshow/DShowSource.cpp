// The FFmpeg source filter: demuxer, video decoder with the RGB24 converter, sound decoder with
// the 16-bit resampler, and the streaming thread that feeds the renderers.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <cstring>
#include <thread>

#include "platform/dshow/DShowSource.h"
#include "platform/win32/WinComObject.h"

namespace dshow {
namespace {

// Larger frames are refused at connection: a video header is untrusted input.
constexpr int kMaxVideoSide = 8192;
// Guard bytes after each picture: the converter's vector code may store a little past a row.
constexpr size_t kSampleSlack = 64;

constexpr CLSID CLSID_ZynFileSource = {0x4c7a1d2e, 0x93b1, 0x4f0e, {0x8a, 0x51, 0x2d, 0x6e, 0x0b, 0x77, 0x14, 0xc3}};

REFERENCE_TIME ToRefTime(int64_t ts, AVRational tb)
{
    return av_rescale_q(ts, tb, AVRational{1, static_cast<int>(UNITS)});
}

class Source;

class OutputPin final : public IPin {
public:
    explicit OutputPin(Source* owner) : m_owner(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return VFW_E_INVALID_DIRECTION; }
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* dir) override
    {
        if (!dir)
            return E_POINTER;
        *dir = PINDIR_OUTPUT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override { return HandOutPinId(id, u"Output"); }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

private:
    Source* m_owner;
};

class Source final : public WinComObject<Source, SourceFilter> {
public:
    ~Source() override
    {
        StopStreaming();
        DisconnectAll();
        avcodec_free_context(&m_vdec);
        avcodec_free_context(&m_adec);
        sws_freeContext(m_sws);
        swr_free(&m_swr);
        avformat_close_input(&m_fmt);
    }

    HRESULT Open(LPCWSTR path)
    {
        const std::string file = ToUtf8(path);
        struct stat st {};
        if (file.empty() || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return VFW_E_FILE_NOT_FOUND_WIN32;
        if (avformat_open_input(&m_fmt, file.c_str(), nullptr, nullptr) < 0)
            return VFW_E_UNKNOWN_FILE_TYPE;
        if (avformat_find_stream_info(m_fmt, nullptr) < 0 || m_fmt->nb_streams == 0)
            return VFW_E_INVALID_FILE_FORMAT;
        m_video = av_find_best_stream(m_fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        m_audio = av_find_best_stream(m_fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (m_video < 0 && m_audio < 0)
            return VFW_E_INVALID_FILE_FORMAT;
        return S_OK;
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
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
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override
    {
        if (!id)
            return E_POINTER;
        *id = CLSID_ZynFileSource;
        return S_OK;
    }
    // The graph drives streaming through StartStreaming and StopStreaming.
    HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Pause() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE* state) override
    {
        if (!state)
            return E_POINTER;
        *state = m_thread.joinable() ? State_Running : State_Stopped;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override
    {
        if (!clock)
            return E_POINTER;
        *clock = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override
    {
        if (!id || !pin)
            return E_POINTER;
        if (!SameText(id, u"Output")) {
            *pin = nullptr;
            return VFW_E_NOT_FOUND;
        }
        *pin = &m_pin;
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override
    {
        if (!info)
            return E_POINTER;
        CopyName(info->achName, m_name);
        info->pGraph = m_graph;
        if (m_graph)
            m_graph->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override
    {
        m_graph = graph;
        CopyName(m_name, graph ? name : nullptr);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

    // SourceFilter
    HRESULT ConnectVideo(IPin* in) override
    {
        if (!in)
            return E_POINTER;
        if (m_in)
            return VFW_E_ALREADY_CONNECTED;
        if (m_video < 0)
            return VFW_E_CANNOT_CONNECT;
        HRESULT hr = OpenVideoDecoder();
        if (FAILED(hr))
            return hr;
        IMemInputPin* mem = nullptr;
        if (FAILED(in->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&mem))))
            return VFW_E_CANNOT_CONNECT;
        AM_MEDIA_TYPE mt{};
        mt.majortype = MEDIATYPE_Video;
        mt.subtype = MEDIASUBTYPE_RGB24;
        mt.bFixedSizeSamples = TRUE;
        mt.lSampleSize = m_vinfo.bmiHeader.biSizeImage;
        mt.formattype = FORMAT_VideoInfo;
        mt.cbFormat = sizeof(VIDEOINFOHEADER);
        mt.pbFormat = reinterpret_cast<BYTE*>(&m_vinfo);
        hr = in->ReceiveConnection(&m_pin, &mt);
        if (FAILED(hr)) {
            mem->Release();
            return hr;
        }
        m_in = in;
        m_in->AddRef();
        m_mem = mem;
        m_vtype = mt;
        return S_OK;
    }
    bool HasVideo() const override { return m_video >= 0; }
    bool VideoConnected() const override { return m_in != nullptr; }
    bool HasAudio() const override { return m_audio >= 0; }
    HRESULT RenderAudio(IMediaEventSink* sink) override
    {
        if (m_sound)
            return VFW_E_ALREADY_CONNECTED;
        if (m_audio < 0)
            return VFW_E_CANNOT_RENDER;
        HRESULT hr = OpenAudioDecoder();
        if (FAILED(hr))
            return hr;
        SoundRenderer* sound = nullptr;
        hr = SoundRenderer::Create(static_cast<DWORD>(m_outRate), static_cast<WORD>(m_outChannels), sink, &sound);
        if (FAILED(hr))
            return hr;
        m_sound.reset(sound);
        return S_OK;
    }
    SoundRenderer* Sound() const override { return m_sound.get(); }
    void DisconnectAll() override
    {
        StopStreaming();
        if (m_in) {
            m_in->Disconnect();
            m_in->Release();
            m_in = nullptr;
        }
        if (m_mem) {
            m_mem->Release();
            m_mem = nullptr;
        }
        m_sound.reset();
    }
    IPin* ConnectedInput() const { return m_in; }
    const AM_MEDIA_TYPE& VideoType() const { return m_vtype; }

    HRESULT StartStreaming(REFERENCE_TIME from) override
    {
        StopStreaming();
        const int64_t base = m_fmt->start_time != AV_NOPTS_VALUE ? m_fmt->start_time : 0;
        const int64_t target = base + av_rescale_q(from, AVRational{1, static_cast<int>(UNITS)}, AV_TIME_BASE_Q);
        // Not every demuxer seeks; a fresh file is at its start anyway.
        if (m_started || from > 0)
            av_seek_frame(m_fmt, -1, target, AVSEEK_FLAG_BACKWARD);
        m_started = true;
        if (m_vdec)
            avcodec_flush_buffers(m_vdec);
        if (m_adec)
            avcodec_flush_buffers(m_adec);
        m_from = from;
        m_lastVideo = -1;
        m_stop = false;
        m_thread = std::thread(&Source::Stream, this);
        return S_OK;
    }
    void StopStreaming() override
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        if (m_in)
            m_in->BeginFlush();
        if (m_sound)
            m_sound->BeginFlush();
        m_thread.join();
        if (m_in)
            m_in->EndFlush();
        if (m_sound)
            m_sound->EndFlush();
    }
    REFERENCE_TIME Duration() const override
    {
        if (m_fmt->duration == AV_NOPTS_VALUE || m_fmt->duration < 0)
            return 0;
        return av_rescale_q(m_fmt->duration, AV_TIME_BASE_Q, AVRational{1, static_cast<int>(UNITS)});
    }

private:
    HRESULT OpenVideoDecoder()
    {
        if (m_vdec)
            return S_OK;
        AVStream* st = m_fmt->streams[m_video];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec)
            return VFW_E_CANNOT_CONNECT;
        const int w = st->codecpar->width, h = st->codecpar->height;
        if (w <= 0 || h <= 0 || w > kMaxVideoSide || h > kMaxVideoSide)
            return VFW_E_CANNOT_CONNECT;
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        if (!ctx)
            return E_OUTOFMEMORY;
        if (avcodec_parameters_to_context(ctx, st->codecpar) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
            avcodec_free_context(&ctx);
            return VFW_E_CANNOT_CONNECT;
        }
        m_vdec = ctx;
        m_width = w;
        m_height = h;
        m_pitch = (w * 3 + 3) & ~3;
        std::memset(&m_vinfo, 0, sizeof(m_vinfo));
        m_vinfo.rcSource = {0, 0, w, h};
        m_vinfo.rcTarget = m_vinfo.rcSource;
        AVRational rate = av_guess_frame_rate(m_fmt, st, nullptr);
        m_frameTime = rate.num > 0 && rate.den > 0 ? av_rescale(UNITS, rate.den, rate.num) : UNITS / 25;
        m_vinfo.AvgTimePerFrame = m_frameTime;
        BITMAPINFOHEADER& bi = m_vinfo.bmiHeader;
        bi.biSize = sizeof(BITMAPINFOHEADER);
        bi.biWidth = w;
        bi.biHeight = h;  // positive: bottom-up
        bi.biPlanes = 1;
        bi.biBitCount = 24;
        bi.biCompression = BI_RGB;
        bi.biSizeImage = static_cast<DWORD>(m_pitch) * static_cast<DWORD>(h);
        return S_OK;
    }

    HRESULT OpenAudioDecoder()
    {
        if (m_adec)
            return S_OK;
        AVStream* st = m_fmt->streams[m_audio];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec)
            return VFW_E_CANNOT_RENDER;
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        if (!ctx)
            return E_OUTOFMEMORY;
        if (avcodec_parameters_to_context(ctx, st->codecpar) < 0 || avcodec_open2(ctx, codec, nullptr) < 0 ||
            ctx->sample_rate < 8000 || ctx->sample_rate > 192000 || ctx->ch_layout.nb_channels <= 0) {
            avcodec_free_context(&ctx);
            return VFW_E_CANNOT_RENDER;
        }
        m_outRate = ctx->sample_rate;
        m_outChannels = ctx->ch_layout.nb_channels >= 2 ? 2 : 1;
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, m_outChannels);
        if (swr_alloc_set_opts2(&m_swr, &outLayout, AV_SAMPLE_FMT_S16, m_outRate, &ctx->ch_layout, ctx->sample_fmt,
                                ctx->sample_rate, 0, nullptr) < 0 ||
            swr_init(m_swr) < 0) {
            av_channel_layout_uninit(&outLayout);
            swr_free(&m_swr);
            avcodec_free_context(&ctx);
            return VFW_E_CANNOT_RENDER;
        }
        av_channel_layout_uninit(&outLayout);
        m_adec = ctx;
        return S_OK;
    }

    void DeliverVideo(AVFrame* frame)
    {
        AVStream* st = m_fmt->streams[m_video];
        const int64_t startPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        REFERENCE_TIME t = frame->best_effort_timestamp != AV_NOPTS_VALUE
                               ? ToRefTime(frame->best_effort_timestamp - startPts, st->time_base)
                               : (m_lastVideo < 0 ? 0 : m_lastVideo + m_frameTime);
        if (t < m_lastVideo)
            t = m_lastVideo;  // keep delivery order and time order the same
        m_lastVideo = t;
        if (t + m_frameTime <= m_from)
            return;  // before the seek target
        if (frame->width <= 0 || frame->height <= 0)
            return;
        // A stream that changes size mid-way is scaled to the connected size.
        m_sws = sws_getCachedContext(m_sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                     m_width, m_height, AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr);
        if (!m_sws)
            return;
        const size_t image = static_cast<size_t>(m_pitch) * m_height;
        auto* sample = new MemSample(image + kSampleSlack);
        BYTE* bits = sample->Data();
        std::memset(bits, 0, image);
        // Bottom-up: start at the last row and step backwards.
        uint8_t* dst[4] = {bits + static_cast<size_t>(m_pitch) * (m_height - 1), nullptr, nullptr, nullptr};
        int dstStride[4] = {-m_pitch, 0, 0, 0};
        sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        sample->SetActualDataLength(static_cast<LONG>(image));
        REFERENCE_TIME end = t + m_frameTime;
        sample->SetTime(&t, &end);
        m_mem->Receive(sample);
        sample->Release();
    }

    void DeliverAudio(AVFrame* frame)
    {
        if (!m_sound || !m_swr)
            return;
        AVStream* st = m_fmt->streams[m_audio];
        if (m_from > 0 && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
            const int64_t startPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
            if (ToRefTime(frame->best_effort_timestamp - startPts, st->time_base) < m_from)
                return;
        }
        const int outMax = swr_get_out_samples(m_swr, frame->nb_samples);
        if (outMax <= 0)
            return;
        m_pcm.resize(static_cast<size_t>(outMax) * m_outChannels * 2);
        uint8_t* out[1] = {m_pcm.data()};
        const int got = swr_convert(m_swr, out, outMax, const_cast<const uint8_t**>(frame->extended_data),
                                    frame->nb_samples);
        if (got > 0)
            m_sound->Push(m_pcm.data(), static_cast<size_t>(got) * m_outChannels * 2);
    }

    void Drain(AVCodecContext* ctx, AVFrame* frame, bool video)
    {
        while (!m_stop && avcodec_receive_frame(ctx, frame) == 0) {
            if (video)
                DeliverVideo(frame);
            else
                DeliverAudio(frame);
            av_frame_unref(frame);
        }
    }

    void Stream()
    {
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        const bool video = m_vdec && m_mem;
        const bool audio = m_adec && m_sound;
        while (pkt && frame && !m_stop) {
            if (av_read_frame(m_fmt, pkt) < 0)
                break;
            if (video && pkt->stream_index == m_video) {
                avcodec_send_packet(m_vdec, pkt);  // a damaged packet is skipped
                Drain(m_vdec, frame, true);
            } else if (audio && pkt->stream_index == m_audio) {
                avcodec_send_packet(m_adec, pkt);
                Drain(m_adec, frame, false);
            }
            av_packet_unref(pkt);
        }
        if (!m_stop && frame) {
            if (video) {
                avcodec_send_packet(m_vdec, nullptr);
                Drain(m_vdec, frame, true);
                avcodec_flush_buffers(m_vdec);
            }
            if (audio) {
                avcodec_send_packet(m_adec, nullptr);
                Drain(m_adec, frame, false);
                avcodec_flush_buffers(m_adec);
            }
        }
        if (!m_stop) {
            if (video)
                m_in->EndOfStream();
            if (audio)
                m_sound->EndOfStream();
        }
        av_frame_free(&frame);
        av_packet_free(&pkt);
    }

    friend class OutputPin;
    OutputPin m_pin{this};
    IFilterGraph* m_graph = nullptr;  // not counted
    WCHAR m_name[128] = {};

    AVFormatContext* m_fmt = nullptr;
    int m_video = -1, m_audio = -1;
    AVCodecContext* m_vdec = nullptr;
    AVCodecContext* m_adec = nullptr;
    SwsContext* m_sws = nullptr;
    SwrContext* m_swr = nullptr;
    int m_width = 0, m_height = 0, m_pitch = 0;
    REFERENCE_TIME m_frameTime = UNITS / 25;
    VIDEOINFOHEADER m_vinfo{};
    AM_MEDIA_TYPE m_vtype{};
    int m_outRate = 0, m_outChannels = 0;
    std::vector<BYTE> m_pcm;

    IPin* m_in = nullptr;            // counted
    IMemInputPin* m_mem = nullptr;  // counted
    std::unique_ptr<SoundRenderer> m_sound;

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    bool m_started = false;
    REFERENCE_TIME m_from = 0;
    REFERENCE_TIME m_lastVideo = -1;
};

HRESULT OutputPin::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPin) {
        *ppv = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}
ULONG OutputPin::AddRef() { return m_owner->AddRef(); }
ULONG OutputPin::Release() { return m_owner->Release(); }
HRESULT OutputPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE*) { return m_owner->ConnectVideo(receivePin); }
HRESULT OutputPin::Disconnect()
{
    if (!m_owner->m_in)
        return S_FALSE;
    m_owner->StopStreaming();
    m_owner->m_in->Release();
    m_owner->m_in = nullptr;
    if (m_owner->m_mem)
        m_owner->m_mem->Release();
    m_owner->m_mem = nullptr;
    return S_OK;
}
HRESULT OutputPin::ConnectedTo(IPin** pin)
{
    if (!pin)
        return E_POINTER;
    *pin = m_owner->m_in;
    if (!*pin)
        return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}
HRESULT OutputPin::ConnectionMediaType(AM_MEDIA_TYPE* mt)
{
    if (!mt)
        return E_POINTER;
    if (!m_owner->m_in) {
        *mt = {};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(mt, &m_owner->m_vtype);
}
HRESULT OutputPin::QueryPinInfo(PIN_INFO* info)
{
    if (!info)
        return E_POINTER;
    info->pFilter = m_owner;
    m_owner->AddRef();
    info->dir = PINDIR_OUTPUT;
    CopyName(info->achName, u"Output");
    return S_OK;
}

}  // namespace

HRESULT SourceFilter::Create(LPCWSTR path, SourceFilter** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_FATAL);  // malformed files are reported through results
        return true;
    }();
    (void)quiet;
    auto* source = new Source();
    HRESULT hr = source->Open(path);
    if (FAILED(hr)) {
        source->Release();
        return hr;
    }
    *out = source;
    return S_OK;
}

}  // namespace dshow
