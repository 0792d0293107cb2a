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
#include <deque>
#include <thread>

#include "platform/dshow/DShowSource.h"
#include "platform/win32/WinComObject.h"

namespace zyn::dshow {
namespace {

// Larger frames are refused at connection: a video header is untrusted input.
constexpr int kMaxVideoSide = 8192;
// Guard bytes after each picture: the converter's vector code may store a little past a row.
constexpr size_t kSampleSlack = 64;
// Picture samples kept for reuse: the renderer's queue of two, the one it shows, the one it
// converts and the one being decoded into.
constexpr size_t kPooledSamples = 6;
// Decoded pictures waiting for the converter thread: enough for the decoder to run ahead of one
// slow conversion or delivery, few enough that a seek drops little work.
constexpr size_t kDecodedAhead = 3;

constexpr CLSID CLSID_ZynFileSource = {0x4c7a1d2e, 0x93b1, 0x4f0e, {0x8a, 0x51, 0x2d, 0x6e, 0x0b, 0x77, 0x14, 0xc3}};

// Converts a timestamp in time base `tb` to DirectShow's 100 ns units, rounding to nearest. With a
// 1/90000 base, 3003 ticks become 333667.
REFERENCE_TIME ToRefTime(int64_t ts, AVRational tb)
{
    return av_rescale_q(ts, tb, AVRational{1, static_cast<int>(UNITS)});
}

class Source;

// The one output pin of the filter. It lives inside Source as a member and has no reference count
// of its own: AddRef and Release go to the owner, so holding the pin keeps the whole filter alive.
// Its bodies follow Source because they reach into that class's private fields.
class OutputPin final : public IPin {
public:
    explicit OutputPin(Source* owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override
    {
        return VFW_E_INVALID_DIRECTION;
    }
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
    // End of stream and flushes travel downstream in DirectShow, from an output pin to an input
    // pin, so this pin refuses them as incoming calls.
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

private:
    Source* owner_;
};

// Owns the demuxer, both decoders and the links to the renderers. Stream() runs on one thread,
// reading packets, decoding them and pushing sound itself; decoded pictures go through pending_ to
// a second thread running ConvertLoop(). Connections, decoders and the start position are used by
// those threads without a lock, so they may change only while both threads are stopped.
class Source final : public WinComObject<Source, SourceFilter> {
public:
    ~Source() override
    {
        // The threads must end before anything else goes, since they use the decoders, the
        // converter and the pool. The calls below accept null pointers, so this also cleans up
        // after an Open() that failed half way.
        StopStreaming();
        DisconnectAll();
        for (MemSample* s : pool_)
            s->Release();
        avcodec_free_context(&vdec_);
        avcodec_free_context(&adec_);
        sws_freeContext(sws_);
        swr_free(&swr_);
        avformat_close_input(&fmt_);
    }

    HRESULT Open(LPCWSTR path)
    {
        const std::string file = ToUtf8(path);
        struct stat st {};
        // FFmpeg accepts protocol URLs as well as paths. This check limits the name to an existing
        // regular file, so directories, devices and URLs are turned away before the demuxer sees
        // them.
        if (file.empty() || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return VFW_E_FILE_NOT_FOUND_WIN32;
        if (avformat_open_input(&fmt_, file.c_str(), nullptr, nullptr) < 0)
            return VFW_E_UNKNOWN_FILE_TYPE;
        // Probes packets to fill in parameters that the container header may leave out, such as
        // the picture size and frame rate that OpenVideoDecoder() reads later.
        if (avformat_find_stream_info(fmt_, nullptr) < 0 || fmt_->nb_streams == 0)
            return VFW_E_INVALID_FILE_FORMAT;
        video_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        audio_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        // A negative index means that there is no usable stream of that kind. One of the two is
        // enough, so sound-only and picture-only files open.
        if (video_ < 0 && audio_ < 0)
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
        // The state follows the streaming thread. A thread that has reached the end of the file is
        // still joinable, so this reports running until StopStreaming() joins it.
        if (!state)
            return E_POINTER;
        *state = thread_.joinable() ? State_Running : State_Stopped;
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
        *pin = &pin_;
        // The pin shares the filter's count, so this is the reference that the caller gives back
        // through the pin's Release().
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override
    {
        if (!info)
            return E_POINTER;
        CopyName(info->achName, name_);
        info->pGraph = graph_;
        // COM hands out interface pointers counted, so the caller of QueryFilterInfo must release
        // pGraph.
        if (graph_)
            graph_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override
    {
        // Stored without AddRef, as a filter does by DirectShow convention: the graph holds
        // references to its filters, and a counted pointer back would keep both alive for ever.
        graph_ = graph;
        CopyName(name_, graph ? name : nullptr);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

    // SourceFilter
    HRESULT ConnectVideo(IPin* in) override
    {
        if (!in)
            return E_POINTER;
        if (in_)
            return VFW_E_ALREADY_CONNECTED;
        if (video_ < 0)
            return VFW_E_CANNOT_CONNECT;
        // The decoder comes first because it fills vinfo_, which the media type below describes.
        // If a later step fails the decoder stays open, and another attempt reuses it.
        HRESULT hr = OpenVideoDecoder();
        if (FAILED(hr))
            return hr;
        // Fetched before the connection is offered, so an input without a sample transport is
        // turned down with nothing to undo on its side. The reference obtained here ends up in
        // mem_, or is released if the offer is refused.
        IMemInputPin* mem = nullptr;
        if (FAILED(in->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&mem))))
            return VFW_E_CANNOT_CONNECT;
        AM_MEDIA_TYPE mt{};
        mt.majortype = MEDIATYPE_Video;
        mt.subtype = MEDIASUBTYPE_RGB24;
        mt.bFixedSizeSamples = TRUE;
        mt.lSampleSize = vinfo_.bmiHeader.biSizeImage;
        mt.formattype = FORMAT_VideoInfo;
        mt.cbFormat = sizeof(VIDEOINFOHEADER);
        // The format block is not allocated: it points at the member vinfo_. The copy kept in
        // vtype_ points there too, so it must not be passed to a function that frees the format
        // block.
        mt.pbFormat = reinterpret_cast<BYTE*>(&vinfo_);
        hr = in->ReceiveConnection(&pin_, &mt);
        if (FAILED(hr)) {
            mem->Release();
            return hr;
        }
        in_ = in;
        in_->AddRef();
        mem_ = mem;
        vtype_ = mt;
        return S_OK;
    }
    bool HasVideo() const override { return video_ >= 0; }
    bool VideoConnected() const override { return in_ != nullptr; }
    bool HasAudio() const override { return audio_ >= 0; }
    HRESULT RenderAudio(IMediaEventSink* sink) override
    {
        if (sound_)
            return VFW_E_ALREADY_CONNECTED;
        if (audio_ < 0)
            return VFW_E_CANNOT_RENDER;
        // Sets outRate_ and outChannels_, which the renderer is created with, so it must run
        // first. If creating the renderer fails, the open decoder is kept for the next attempt.
        HRESULT hr = OpenAudioDecoder();
        if (FAILED(hr))
            return hr;
        SoundRenderer* sound = nullptr;
        hr = SoundRenderer::Create(static_cast<DWORD>(outRate_), static_cast<WORD>(outChannels_), sink, &sound);
        if (FAILED(hr))
            return hr;
        sound_.reset(sound);
        return S_OK;
    }
    SoundRenderer* Sound() const override { return sound_.get(); }
    void DisconnectAll() override
    {
        // The converter thread calls through in_ and mem_ and the streaming thread through sound_,
        // so both must have ended before these are released.
        StopStreaming();
        if (in_) {
            in_->Disconnect();
            in_->Release();
            in_ = nullptr;
        }
        if (mem_) {
            mem_->Release();
            mem_ = nullptr;
        }
        sound_.reset();
    }
    IPin* ConnectedInput() const { return in_; }
    const AM_MEDIA_TYPE& VideoType() const { return vtype_; }

    HRESULT StartStreaming(REFERENCE_TIME from) override
    {
        // Seeking and flushing below touch the demuxer and decoders that a running stream would be
        // using, so a restart ends the old threads first.
        StopStreaming();
        const int64_t base = fmt_->start_time != AV_NOPTS_VALUE ? fmt_->start_time : 0;
        // The demuxer seeks in microseconds on the file's own time line, which need not begin at
        // zero. For `from` = 50000000 (5 s) and a start time of 1400000, the target is 1400000 +
        // 5000000 = 6400000.
        const int64_t target = base + av_rescale_q(from, AVRational{1, static_cast<int>(UNITS)}, AV_TIME_BASE_Q);
        // Not every demuxer seeks; a fresh file is at its start anyway.
        if (started_ || from > 0)
            av_seek_frame(fmt_, -1, target, AVSEEK_FLAG_BACKWARD);
        started_ = true;
        // Decoders keep reference pictures and buffered output from the old position, which must
        // not mix with packets from the new one. The seek goes backward to a point at or before
        // the target; the Deliver methods then drop what comes too early.
        if (vdec_)
            avcodec_flush_buffers(vdec_);
        if (adec_)
            avcodec_flush_buffers(adec_);
        // The state below is reset before the threads are created, so they start with these
        // values. A stop_ or decodeDone_ left set by the previous run would make them finish at
        // once.
        from_ = from;
        lastVideo_ = -1;
        stop_ = false;
        decodeDone_ = false;
        // The same condition as `video` in Stream(): pictures are queued only when this thread
        // exists to take them out.
        if (vdec_ && mem_)
            convertThread_ = std::thread(&Source::ConvertLoop, this);
        thread_ = std::thread(&Source::Stream, this);
        return S_OK;
    }
    void StopStreaming() override
    {
        // The converter thread is only ever started together with this one, so testing thread_
        // covers both. It also makes repeated calls harmless, as when the destructor calls this
        // and then DisconnectAll().
        if (!thread_.joinable())
            return;
        {
            std::lock_guard<std::mutex> hold(pendingLock_);
            stop_ = true;
        }
        roomWake_.notify_all();
        workWake_.notify_all();
        // Flushing starts before the joins because a worker may be inside a call to a renderer,
        // where it cannot see stop_. By DirectShow's rules a flushing input lets go of a blocked
        // Receive. EndFlush waits until both threads are gone, so no old sample can arrive after
        // the flush.
        if (in_)
            in_->BeginFlush();
        if (sound_)
            sound_->BeginFlush();
        thread_.join();
        if (convertThread_.joinable())
            convertThread_.join();
        // Pictures still queued were never taken by the converter and belong to this class. Both
        // threads have ended, so no lock is needed here.
        for (Decoded& d : pending_)
            av_frame_free(&d.frame);
        pending_.clear();
        if (in_)
            in_->EndFlush();
        if (sound_)
            sound_->EndFlush();
    }
    REFERENCE_TIME Duration() const override
    {
        // Zero stands for an unknown length. Otherwise microseconds become 100 ns units, so
        // 2000000 gives 20000000.
        if (fmt_->duration == AV_NOPTS_VALUE || fmt_->duration < 0)
            return 0;
        return av_rescale_q(fmt_->duration, AV_TIME_BASE_Q, AVRational{1, static_cast<int>(UNITS)});
    }

private:
    HRESULT OpenVideoDecoder()
    {
        if (vdec_)
            return S_OK;
        AVStream* st = fmt_->streams[video_];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec)
            return VFW_E_CANNOT_CONNECT;
        const int w = st->codecpar->width, h = st->codecpar->height;
        // The limit also keeps the size arithmetic within 32 bits: 8192 x 8192 needs 24576 bytes a
        // row and 201326592 bytes in all.
        if (w <= 0 || h <= 0 || w > kMaxVideoSide || h > kMaxVideoSide)
            return VFW_E_CANNOT_CONNECT;
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        if (!ctx)
            return E_OUTOFMEMORY;
        if (avcodec_parameters_to_context(ctx, st->codecpar) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
            avcodec_free_context(&ctx);
            return VFW_E_CANNOT_CONNECT;
        }
        vdec_ = ctx;
        width_ = w;
        height_ = h;
        // Rows of a Windows bitmap are padded to a multiple of four bytes. A width of 10 needs 30
        // bytes, and (30 + 3) & ~3 gives 32; a width of 640 gives 1920 with no padding.
        pitch_ = (w * 3 + 3) & ~3;
        std::memset(&vinfo_, 0, sizeof(vinfo_));
        vinfo_.rcSource = {0, 0, w, h};
        vinfo_.rcTarget = vinfo_.rcSource;
        AVRational rate = av_guess_frame_rate(fmt_, st, nullptr);
        // The length of one picture in 100 ns units: 30000/1001 frames a second gives 333667.
        // Without a usable rate, 25 a second is assumed, which is 400000.
        frameTime_ = rate.num > 0 && rate.den > 0 ? av_rescale(UNITS, rate.den, rate.num) : UNITS / 25;
        vinfo_.AvgTimePerFrame = frameTime_;
        BITMAPINFOHEADER& bi = vinfo_.bmiHeader;
        bi.biSize = sizeof(BITMAPINFOHEADER);
        bi.biWidth = w;
        bi.biHeight = h;  // positive: bottom-up
        bi.biPlanes = 1;
        bi.biBitCount = 24;
        bi.biCompression = BI_RGB;
        bi.biSizeImage = static_cast<DWORD>(pitch_) * static_cast<DWORD>(h);
        return S_OK;
    }

    HRESULT OpenAudioDecoder()
    {
        if (adec_)
            return S_OK;
        AVStream* st = fmt_->streams[audio_];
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
        outRate_ = ctx->sample_rate;
        // The resampler keeps the sample rate and changes only format and channels: mono stays
        // mono, and anything wider, such as 5.1, is mixed down to stereo.
        outChannels_ = ctx->ch_layout.nb_channels >= 2 ? 2 : 1;
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, outChannels_);
        if (swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, outRate_, &ctx->ch_layout, ctx->sample_fmt,
                                ctx->sample_rate, 0, nullptr) < 0 ||
            swr_init(swr_) < 0) {
            av_channel_layout_uninit(&outLayout);
            swr_free(&swr_);
            avcodec_free_context(&ctx);
            return VFW_E_CANNOT_RENDER;
        }
        av_channel_layout_uninit(&outLayout);
        // Set only once the resampler is ready too, so a non-null adec_ means that swr_ and the
        // output format are valid.
        adec_ = ctx;
        return S_OK;
    }

    void DeliverVideo(AVFrame* frame)
    {
        AVStream* st = fmt_->streams[video_];
        const int64_t startPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        REFERENCE_TIME t = frame->best_effort_timestamp != AV_NOPTS_VALUE
                               ? ToRefTime(frame->best_effort_timestamp - startPts, st->time_base)
                               : (lastVideo_ < 0 ? 0 : lastVideo_ + frameTime_);
        if (t < lastVideo_)
            t = lastVideo_;  // keep delivery order and time order the same
        lastVideo_ = t;
        // Drops a picture only if it would be over by the seek target, so the one on screen at
        // that moment is kept. With a frame time of 400000 and a target of 1000000, the picture at
        // 400000 ends at 800000 and is dropped; the one at 800000 ends at 1200000 and is
        // delivered.
        if (t + frameTime_ <= from_)
            return;  // before the seek target
        if (frame->width <= 0 || frame->height <= 0)
            return;
        // The converter thread takes it from here, so the next picture decodes meanwhile.
        AVFrame* held = av_frame_clone(frame);
        // The clone refers to the same picture buffers instead of copying pixels, and holds its
        // own references, so Drain() can unref the original on return.
        if (!held)
            return;
        std::unique_lock<std::mutex> hold(pendingLock_);
        // With three pictures waiting, the decoder sleeps here until the converter takes one. This
        // bounds memory, and as the same thread reads the file, it holds back demuxing and sound
        // as well.
        roomWake_.wait(hold, [&] { return stop_ || pending_.size() < kDecodedAhead; });
        if (stop_) {
            av_frame_free(&held);
            return;
        }
        pending_.push_back({held, t});
        hold.unlock();
        workWake_.notify_one();
    }

    // The converter thread: decoded pictures into RGB24 samples for the renderer, in decode
    // order; the end of stream follows the last of them.
    void ConvertLoop()
    {
        for (;;) {
            std::unique_lock<std::mutex> hold(pendingLock_);
            workWake_.wait(hold, [&] { return stop_ || decodeDone_ || !pending_.empty(); });
            // Tested before the queue, so a stop abandons the waiting pictures for StopStreaming()
            // to free. Past this point an empty queue can only mean that decodeDone_ is set.
            if (stop_)
                return;
            if (pending_.empty()) {
                hold.unlock();
                in_->EndOfStream();  // decodeDone_: every picture went out
                return;
            }
            // Once popped, the picture belongs to this thread, which frees it below. The lock is
            // dropped before the slow conversion so that the decoder can refill the slot
            // meanwhile.
            Decoded d = pending_.front();
            pending_.pop_front();
            hold.unlock();
            roomWake_.notify_one();
            ConvertAndDeliver(d.frame, d.time);
            av_frame_free(&d.frame);
        }
    }

    void ConvertAndDeliver(AVFrame* frame, REFERENCE_TIME t)
    {
        // A stream that changes size mid-way is scaled to the connected size.
        sws_ = sws_getCachedContext(sws_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                    width_, height_, AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr);
        // The cached context is reused while size and pixel format stay the same, and replaced
        // when they change. BGR24 is the byte order in which a Windows RGB24 bitmap stores its
        // pixels. If no context can be made, the picture is skipped.
        if (!sws_)
            return;
        const size_t image = static_cast<size_t>(pitch_) * height_;
        MemSample* sample = TakeSample(image + kSampleSlack);
        BYTE* bits = sample->Data();
        // Only the padding at the end of each row is not converted into; the pixels are.
        const size_t rowBytes = static_cast<size_t>(width_) * 3;
        // For a width of 10, the two bytes after the 30 pixel bytes of each row are cleared.
        if (rowBytes < static_cast<size_t>(pitch_))
            for (int row = 0; row < height_; ++row)
                std::memset(bits + static_cast<size_t>(row) * pitch_ + rowBytes, 0, pitch_ - rowBytes);
        // Bottom-up: start at the last row and step backwards.
        uint8_t* dst[4] = {bits + static_cast<size_t>(pitch_) * (height_ - 1), nullptr, nullptr, nullptr};
        int dstStride[4] = {-pitch_, 0, 0, 0};
        // With a negative stride the first source row lands on the last row in memory: for 480
        // rows of 1920 bytes, writing starts at offset 919680 and ends with the row at 0.
        sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        // The valid length leaves out the slack bytes, so it equals the lSampleSize announced at
        // connection.
        sample->SetActualDataLength(static_cast<LONG>(image));
        REFERENCE_TIME end = t + frameTime_;
        sample->SetTime(&t, &end);
        mem_->Receive(sample);
        // Gives up only this method's reference. A renderer that wants the picture for longer
        // holds its own, and until that is gone TakeSample() passes the sample over.
        sample->Release();
    }

    // A picture sample of `bytes`: one from the pool that nobody else holds any more, else a new
    // one (pooled while the pool has room). Reuse spares a fresh, zero-filled megabyte a frame.
    MemSample* TakeSample(size_t bytes)
    {
        // Only the converter thread takes samples from the pool, so one that just the pool refers
        // to cannot be claimed by another taker between the test and the AddRef.
        for (MemSample* s : pool_)
            if (s->GetSize() == static_cast<LONG>(bytes) && s->OnlyReference()) {
                s->AddRef();
                return s;
            }
        auto* fresh = new MemSample(bytes);
        if (pool_.size() < kPooledSamples) {
            fresh->AddRef();
            pool_.push_back(fresh);
        } else {
            // Full of samples of another size or still held: replace one of another size.
            for (MemSample*& s : pool_)
                if (s->GetSize() != static_cast<LONG>(bytes)) {
                    // Ends only the pool's claim; a renderer still holding the old sample keeps it
                    // alive. If all pooled samples have the right size and are in use, the new one
                    // stays out of the pool and goes with its last Release.
                    s->Release();
                    s = fresh;
                    fresh->AddRef();
                    break;
                }
        }
        return fresh;
    }

    void DeliverAudio(AVFrame* frame)
    {
        if (!sound_ || !swr_)
            return;
        AVStream* st = fmt_->streams[audio_];
        // Sound is judged by where a frame starts, not where it ends: with a target of 10000000, a
        // frame starting at 9900000 is dropped whole even if it runs past the target. Frames
        // without a timestamp are played.
        if (from_ > 0 && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
            const int64_t startPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
            if (ToRefTime(frame->best_effort_timestamp - startPts, st->time_base) < from_)
                return;
        }
        // An upper bound that counts samples still buffered in the resampler, so the buffer is
        // sized by it and only the `got` samples actually written are pushed. 1024 stereo samples
        // take 1024 x 2 x 2 = 4096 bytes.
        const int outMax = swr_get_out_samples(swr_, frame->nb_samples);
        if (outMax <= 0)
            return;
        pcm_.resize(static_cast<size_t>(outMax) * outChannels_ * 2);
        uint8_t* out[1] = {pcm_.data()};
        const int got =
            swr_convert(swr_, out, outMax, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        if (got > 0)
            sound_->Push(pcm_.data(), static_cast<size_t>(got) * outChannels_ * 2);
    }

    void Drain(AVCodecContext* ctx, AVFrame* frame, bool video)
    {
        // One packet can yield no frame or several, so this reads until the decoder wants more
        // input or has ended. Checking stop_ each time lets a stop take effect between frames.
        while (!stop_ && avcodec_receive_frame(ctx, frame) == 0) {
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
        const bool video = vdec_ && mem_;
        const bool audio = adec_ && sound_;
        while (pkt && frame && !stop_) {
            // End of file and a read error are treated alike: both leave the loop and go on to
            // drain the decoders.
            if (av_read_frame(fmt_, pkt) < 0)
                break;
            if (video && pkt->stream_index == video_) {
                avcodec_send_packet(vdec_, pkt);  // a damaged packet is skipped
                Drain(vdec_, frame, true);
            } else if (audio && pkt->stream_index == audio_) {
                avcodec_send_packet(adec_, pkt);
                Drain(adec_, frame, false);
            }
            av_packet_unref(pkt);
        }
        if (!stop_ && frame) {
            if (video) {
                // A null packet makes the decoder give out the pictures it was holding back for
                // reordering. After that it accepts no more packets until it is flushed, hence the
                // flush that follows.
                avcodec_send_packet(vdec_, nullptr);
                Drain(vdec_, frame, true);
                avcodec_flush_buffers(vdec_);
            }
            if (audio) {
                avcodec_send_packet(adec_, nullptr);
                Drain(adec_, frame, false);
                avcodec_flush_buffers(adec_);
            }
        }
        if (video) {
            {
                std::lock_guard<std::mutex> hold(pendingLock_);
                decodeDone_ = true;  // the converter thread ends the stream once it has caught up
            }
            workWake_.notify_one();
        }
        // Sound is pushed from this thread, so its end can be announced directly. The end of the
        // video has to wait behind the queued pictures and is left to ConvertLoop().
        if (!stop_ && audio)
            sound_->EndOfStream();
        av_frame_free(&frame);
        av_packet_free(&pkt);
    }

    friend class OutputPin;
    OutputPin pin_{this};
    IFilterGraph* graph_ = nullptr;  // not counted
    WCHAR name_[128] = {};

    AVFormatContext* fmt_ = nullptr;
    int video_ = -1, audio_ = -1;
    AVCodecContext* vdec_ = nullptr;
    AVCodecContext* adec_ = nullptr;
    SwsContext* sws_ = nullptr;
    SwrContext* swr_ = nullptr;
    int width_ = 0, height_ = 0, pitch_ = 0;
    REFERENCE_TIME frameTime_ = UNITS / 25;
    VIDEOINFOHEADER vinfo_{};
    AM_MEDIA_TYPE vtype_{};
    int outRate_ = 0, outChannels_ = 0;
    // Scratch buffer for resampled sound, kept between frames so that its storage is reused.
    std::vector<BYTE> pcm_;
    std::vector<MemSample*> pool_;  // picture samples, one reference each held here

    IPin* in_ = nullptr;           // counted
    IMemInputPin* mem_ = nullptr;  // counted
    std::unique_ptr<SoundRenderer> sound_;

    std::thread thread_;
    std::atomic<bool> stop_{false};  // set under pendingLock_ so that its waiters wake

    // Decoded pictures on their way from the streaming thread to the converter thread.
    struct Decoded {
        AVFrame* frame;  // owned
        REFERENCE_TIME time;
    };
    std::thread convertThread_;
    std::mutex pendingLock_;
    // Each side waits on its own, so a hand-over wakes only the thread it concerns.
    std::condition_variable roomWake_;  // the streaming thread, for room in pending_
    std::condition_variable workWake_;  // the converter thread, for a picture or the end
    std::deque<Decoded> pending_;
    bool decodeDone_ = false;
    bool started_ = false;
    // The requested start, in 100 ns units from the beginning of the stream.
    REFERENCE_TIME from_ = 0;
    // The time of the latest picture in this run, or -1 before the first. A picture without a
    // timestamp is placed one frame time after it, or at 0 if it is the first.
    REFERENCE_TIME lastVideo_ = -1;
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
ULONG OutputPin::AddRef() { return owner_->AddRef(); }
ULONG OutputPin::Release() { return owner_->Release(); }
// The suggested media type is ignored: ConnectVideo() offers the one RGB24 format derived from the
// file.
HRESULT OutputPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE*) { return owner_->ConnectVideo(receivePin); }
HRESULT OutputPin::Disconnect()
{
    if (!owner_->in_)
        return S_FALSE;
    // The converter thread uses in_ and mem_ without a lock, so it must have ended before they are
    // cleared.
    owner_->StopStreaming();
    owner_->in_->Release();
    owner_->in_ = nullptr;
    if (owner_->mem_)
        owner_->mem_->Release();
    owner_->mem_ = nullptr;
    return S_OK;
}
HRESULT OutputPin::ConnectedTo(IPin** pin)
{
    if (!pin)
        return E_POINTER;
    *pin = owner_->in_;
    if (!*pin)
        return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}
HRESULT OutputPin::ConnectionMediaType(AM_MEDIA_TYPE* mt)
{
    if (!mt)
        return E_POINTER;
    if (!owner_->in_) {
        *mt = {};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(mt, &owner_->vtype_);
}
HRESULT OutputPin::QueryPinInfo(PIN_INFO* info)
{
    if (!info)
        return E_POINTER;
    info->pFilter = owner_;
    // The caller of QueryPinInfo owns the reference in pFilter and must release it.
    owner_->AddRef();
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
    // A static initialiser runs once, at the first Create(), even if several threads arrive
    // together. The FFmpeg log level applies to the whole process.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_FATAL);  // malformed files are reported through results
        return true;
    }();
    (void)quiet;
    auto* source = new Source();
    HRESULT hr = source->Open(path);
    if (FAILED(hr)) {
        // Drops the only reference, so the destructor closes whatever Open() had managed to open.
        // The caller's pointer stays null.
        source->Release();
        return hr;
    }
    *out = source;
    return S_OK;
}

}  // namespace zyn::dshow
