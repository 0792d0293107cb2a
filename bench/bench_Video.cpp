// A video texture's decode and upload against FFmpeg decoding the same file alone, and against
// a plain FFmpeg pipeline that also converts every picture to the renderer's RGB24 on a second
// thread (the least any player needs to put these pictures in a texture). All three run in each
// iteration, in an order that rotates so that the machine's slow and fast phases fall on each
// path alike; the ratios are medians of the iterations' own ratios. The file is the opening's
// kind: 720 x 504 MPEG-4 at 25 frames a second, 8 seconds, played into a 720 x 504 level the way
// the program does it (R8G8B8 asked for, adjusted to the device), with the test clock run far
// ahead so that pictures come as fast as they are decoded. The application thread copies each
// waiting frame into the level and uploads it (PreLoad, as a draw would), and sleeps briefly
// when none waits. Run with SDL_VIDEODRIVER=offscreen.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchCpuTime.h"
#include "bench/BenchDevice.h"
#include "core/ZYNGlobals.h"
#include "device/ZYN3DDevice.h"
#include "platform/dshow/DShowTestHooks.h"
#include "platform/dshow/dshow.h"
#include "platform/win32/WinWindowCore.h"
#include "texture/ZYN3DTexture.h"
#include "texture/ZYN3DVideoTextureRenderer.h"

namespace {

constexpr int kWidth = 720, kHeight = 504, kFrames = 200;
constexpr HRESULT kVideoEnded = static_cast<HRESULT>(0x00040003);

const std::string& VideoFile()
{
    static const std::string path = [] {
        const std::string p = "/tmp/zyn_bench_video_" + std::to_string(getpid()) + ".avi";
        const std::string cmd =
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=" + std::to_string(kWidth) + "x" +
            std::to_string(kHeight) + ":r=25:d=" + std::to_string(kFrames / 25) + " -c:v mpeg4 -q:v 3 " + p;
        return std::system(cmd.c_str()) == 0 ? p : std::string();
    }();
    static const int removeAtExit = std::atexit([] {
        if (!VideoFile().empty())
            std::remove(VideoFile().c_str());
    });
    (void)removeAtExit;
    return path;
}

// Converts decoded pictures to bottom-up BGR24 on its own thread, as the video source does; the
// decoding thread hands each picture over through a queue of three.
class ConvertThread {
public:
    ConvertThread() : thread_([this] { Run(); }) {}
    ~ConvertThread()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
        sws_freeContext(sws_);
    }
    void Hand(const AVFrame* frame)
    {
        AVFrame* held = av_frame_clone(frame);
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [&] { return queue_.size() < 3; });
        queue_.push_back(held);
        hold.unlock();
        wake_.notify_all();
    }

private:
    void Run()
    {
        for (;;) {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [&] { return done_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            AVFrame* f = queue_.front();
            queue_.pop_front();
            hold.unlock();
            wake_.notify_all();
            sws_ = sws_getCachedContext(sws_, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                        f->height, AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr);
            const int pitch = (f->width * 3 + 3) & ~3;
            rgb_.resize(static_cast<size_t>(pitch) * f->height + 64);
            uint8_t* dst[4] = {rgb_.data() + static_cast<size_t>(pitch) * (f->height - 1), nullptr, nullptr, nullptr};
            int dstStride[4] = {-pitch, 0, 0, 0};
            if (sws_)
                sws_scale(sws_, f->data, f->linesize, 0, f->height, dst, dstStride);
            av_frame_free(&f);
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<AVFrame*> queue_;
    bool done_ = false;
    SwsContext* sws_ = nullptr;
    std::vector<uint8_t> rgb_;
    std::thread thread_;  // last: starts once the rest is built
};

// Baselines: demux and decode every picture, and with `convert` also turn each into RGB24 on a
// second thread. Returns the frames decoded.
int DecodeAlone(const std::string& path, bool convert = false)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return 0;
    int frames = 0;
    const int stream = avformat_find_stream_info(fmt, nullptr) >= 0
                           ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                           : -1;
    const AVCodec* codec = stream >= 0 ? avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id) : nullptr;
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (ctx && avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(ctx, codec, nullptr) >= 0) {
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        std::unique_ptr<ConvertThread> converter(convert ? new ConvertThread() : nullptr);
        auto drain = [&] {
            while (avcodec_receive_frame(ctx, frame) == 0) {
                ++frames;
                if (converter)
                    converter->Hand(frame);
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == stream) {
                avcodec_send_packet(ctx, pkt);
                drain();
            }
            av_packet_unref(pkt);
        }
        avcodec_send_packet(ctx, nullptr);
        drain();
        converter.reset();  // the last picture converted
        av_frame_free(&frame);
        av_packet_free(&pkt);
    }
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return frames;
}

struct Rig {
    ZYN3DDevice device;
    bool ok = false;

    Rig()
    {
        if (FAILED(ZYNEngineInit(true)) || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return;
        SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 256, 256, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ok = BenchApplyWindowed(device, window, 256, 256);
    }
};

// Application-thread time a frame: the copy into the level and the upload.
struct FrameCosts {
    double copy = 0, upload = 0;
};

// Plays the file once through a video texture; returns the frames uploaded, or -1.
int PlayThroughTexture(ZYN3DDevice& device, const std::string& path, FrameCosts& costs)
{
    using Clock = std::chrono::steady_clock;
    auto* texture = new ZYN3DTexture();
    texture->AttachDevice(&device);
    ZYN3DTextureDesc d;
    d.width = kWidth;
    d.height = kHeight;
    d.mipLevels = 1;
    d.format = D3DFMT_R8G8B8;
    int uploads = -1;
    if (SUCCEEDED(texture->Describe(d)) && SUCCEEDED(texture->CreateDeviceTexture()) &&
        SUCCEEDED(texture->OpenVideo(path.c_str(), false)) && SUCCEEDED(texture->SetVideoLevel(0)) &&
        SUCCEEDED(texture->PlayVideo(false))) {
        DShowTest::AdvanceClock(3600 * UNITS);  // every picture is due at once
        uploads = 0;
        ZYN3DVideoTextureRenderer* renderer = texture->GetVideoRenderer();
        IDirect3DTexture9* level = texture->GetD3DTexture();
        for (;;) {
            const auto t0 = Clock::now();
            if (renderer->CopyWaitingFrame() == S_OK) {
                const auto t1 = Clock::now();
                level->PreLoad();
                costs.copy += std::chrono::duration<double>(t1 - t0).count();
                costs.upload += std::chrono::duration<double>(Clock::now() - t1).count();
                ++uploads;
                continue;
            }
            if (texture->PollVideo() == kVideoEnded)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    texture->Release();
    return uploads;
}

void BM_VideoTextureVsDecode(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    static Rig rig;
    const std::string& path = VideoFile();
    if (!rig.ok || path.empty()) {
        state.SkipWithError(path.empty() ? "the ffmpeg command could not make the video"
                                         : "no headless device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    DShowTest::UseTestClock(true);
    double aloneCpu = 0, textureCpu = 0;
    std::vector<double> alone, pipeline, texture;
    long decoded = 0, uploaded = 0;
    FrameCosts costs;
    bool failed = false;
    for (auto _ : state) {
        const size_t turn = texture.size();
        for (size_t k = 0; k < 3; ++k) {
            const size_t path_ = (turn + k) % 3;
            const double cpu0 = ProcessCpuSeconds();
            const auto t0 = Clock::now();
            if (path_ == 0) {
                decoded += DecodeAlone(path);
                aloneCpu += ProcessCpuSeconds() - cpu0;
                alone.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            } else if (path_ == 1) {
                DecodeAlone(path, true);
                pipeline.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            } else {
                const int up = PlayThroughTexture(rig.device, path, costs);
                texture.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
                textureCpu += ProcessCpuSeconds() - cpu0;
                failed = failed || up < 0;
                uploaded += std::max(up, 0);
            }
        }
        if (failed) {
            state.SkipWithError("the video texture did not play");
            return;
        }
    }
    auto medianRatio = [&](const std::vector<double>& over) {
        std::vector<double> r;
        for (size_t i = 0; i < texture.size(); ++i)
            r.push_back(texture[i] / over[i]);
        std::sort(r.begin(), r.end());
        return r.empty() ? 0.0 : r[r.size() / 2];
    };
    auto sum = [](const std::vector<double>& v) {
        double t = 0;
        for (double x : v)
            t += x;
        return t;
    };
    const double n = static_cast<double>(state.iterations());
    state.counters["texture_vs_decode"] = medianRatio(alone);
    state.counters["texture_vs_ffmpeg_pipeline"] = medianRatio(pipeline);
    state.counters["pipeline_vs_decode"] = [&] {
        std::vector<double> r;
        for (size_t i = 0; i < pipeline.size(); ++i)
            r.push_back(pipeline[i] / alone[i]);
        std::sort(r.begin(), r.end());
        return r.empty() ? 0.0 : r[r.size() / 2];
    }();
    state.counters["cpu_texture_vs_decode"] = aloneCpu > 0 ? textureCpu / aloneCpu : 0;
    state.counters["decode_ms"] = 1000 * sum(alone) / n;
    state.counters["texture_ms"] = 1000 * sum(texture) / n;
    state.counters["decode_ms_a_frame"] = decoded > 0 ? 1000 * sum(alone) / static_cast<double>(decoded) : 0;
    state.counters["copy_ms_a_frame"] = uploaded > 0 ? 1000 * costs.copy / static_cast<double>(uploaded) : 0;
    state.counters["upload_ms_a_frame"] = uploaded > 0 ? 1000 * costs.upload / static_cast<double>(uploaded) : 0;
    // Pictures that reached the level, of those decoded: below 1, the copy fell behind.
    state.counters["uploaded_share"] = decoded > 0 ? static_cast<double>(uploaded) / static_cast<double>(decoded) : 0;
}
BENCHMARK(BM_VideoTextureVsDecode)->Unit(benchmark::kMillisecond)->MinTime(8.0);

}  // namespace

BENCHMARK_MAIN();
