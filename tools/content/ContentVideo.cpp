// The three videos: the opening clip and the two menu films, 720x504 (the size of the video
// texture), 25 frames per second, MPEG-4 part 2 with 16-bit PCM stereo sound in AVI, written
// through libavformat and libavcodec. Bit-exact flags keep library versions and timestamps out of
// the files, so every run writes the same bytes.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdio>
#include <functional>

#include "tools/content/ContentCommon.h"

namespace content {
namespace {

constexpr int kW = 720, kH = 504, kFps = 25, kRate = 44100, kSamplesPerFrame = kRate / kFps;
constexpr double kPi = 3.14159265358979323846;

std::string AvError(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

struct Clip {
    const char* file;
    int frames;
    std::function<void(Image&, int)> picture;             // frame index -> picture
    std::function<void(double, double&, double&)> sound;  // seconds -> left, right
};

class Writer {
public:
    ~Writer()
    {
        avcodec_free_context(&m_video);
        avcodec_free_context(&m_audio);
        av_frame_free(&m_vframe);
        av_frame_free(&m_aframe);
        av_packet_free(&m_packet);
        if (m_oc) {
            if (m_opened)
                avio_closep(&m_oc->pb);
            avformat_free_context(m_oc);
        }
    }

    bool Open(const std::string& path)
    {
        int err = avformat_alloc_output_context2(&m_oc, nullptr, "avi", path.c_str());
        if (err < 0 || !m_oc)
            return Fail("the AVI muxer", err);
        m_oc->flags |= AVFMT_FLAG_BITEXACT;
        const AVCodec* vc = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        if (!vc || !ac)
            return Fail("the MPEG-4 and PCM encoders", AVERROR_ENCODER_NOT_FOUND);

        m_vs = avformat_new_stream(m_oc, nullptr);
        m_as = avformat_new_stream(m_oc, nullptr);
        m_video = avcodec_alloc_context3(vc);
        m_audio = avcodec_alloc_context3(ac);
        if (!m_vs || !m_as || !m_video || !m_audio)
            return Fail("allocating the encoders", AVERROR(ENOMEM));

        m_video->width = kW;
        m_video->height = kH;
        m_video->time_base = {1, kFps};
        m_video->framerate = {kFps, 1};
        m_video->pix_fmt = AV_PIX_FMT_YUV420P;
        m_video->bit_rate = 3000000;
        m_video->gop_size = kFps;
        m_video->max_b_frames = 0;
        m_video->thread_count = 1;
        m_video->flags |= AV_CODEC_FLAG_BITEXACT;
        if (m_oc->oformat->flags & AVFMT_GLOBALHEADER)
            m_video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((err = avcodec_open2(m_video, vc, nullptr)) < 0)
            return Fail("opening the MPEG-4 encoder", err);
        avcodec_parameters_from_context(m_vs->codecpar, m_video);
        m_vs->time_base = m_video->time_base;

        m_audio->sample_fmt = AV_SAMPLE_FMT_S16;
        m_audio->sample_rate = kRate;
        av_channel_layout_default(&m_audio->ch_layout, 2);
        m_audio->time_base = {1, kRate};
        m_audio->flags |= AV_CODEC_FLAG_BITEXACT;
        if ((err = avcodec_open2(m_audio, ac, nullptr)) < 0)
            return Fail("opening the PCM encoder", err);
        avcodec_parameters_from_context(m_as->codecpar, m_audio);
        m_as->time_base = m_audio->time_base;

        if ((err = avio_open(&m_oc->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
            return Fail(("opening " + path).c_str(), err);
        m_opened = true;
        AVDictionary* opts = nullptr;
        err = avformat_write_header(m_oc, &opts);
        av_dict_free(&opts);
        if (err < 0)
            return Fail("writing the AVI header", err);

        m_vframe = av_frame_alloc();
        m_aframe = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_vframe || !m_aframe || !m_packet)
            return Fail("allocating frames", AVERROR(ENOMEM));
        m_vframe->format = AV_PIX_FMT_YUV420P;
        m_vframe->width = kW;
        m_vframe->height = kH;
        m_aframe->format = AV_SAMPLE_FMT_S16;
        m_aframe->sample_rate = kRate;
        m_aframe->nb_samples = kSamplesPerFrame;
        av_channel_layout_default(&m_aframe->ch_layout, 2);
        if (av_frame_get_buffer(m_vframe, 0) < 0 || av_frame_get_buffer(m_aframe, 0) < 0)
            return Fail("allocating frame buffers", AVERROR(ENOMEM));
        return true;
    }

    // BT.601 studio range, chroma averaged over 2x2 blocks.
    bool Picture(const Image& img, int index)
    {
        if (av_frame_make_writable(m_vframe) < 0)
            return Fail("a video frame", AVERROR(ENOMEM));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const Rgba& p = img.At(x, y);
                m_vframe->data[0][y * m_vframe->linesize[0] + x] =
                    ClampByte(16 + (65.738 * p.r + 129.057 * p.g + 25.064 * p.b) / 256);
            }
        for (int y = 0; y < kH / 2; ++y)
            for (int x = 0; x < kW / 2; ++x) {
                double r = 0, g = 0, b = 0;
                for (int k = 0; k < 4; ++k) {
                    const Rgba& p = img.At(2 * x + (k & 1), 2 * y + (k >> 1));
                    r += p.r / 4.0, g += p.g / 4.0, b += p.b / 4.0;
                }
                m_vframe->data[1][y * m_vframe->linesize[1] + x] =
                    ClampByte(128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256);
                m_vframe->data[2][y * m_vframe->linesize[2] + x] =
                    ClampByte(128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256);
            }
        m_vframe->pts = index;
        return Send(m_video, m_vframe, m_vs);
    }

    bool Sound(const std::function<void(double, double&, double&)>& sound, int index)
    {
        if (av_frame_make_writable(m_aframe) < 0)
            return Fail("an audio frame", AVERROR(ENOMEM));
        auto* s = reinterpret_cast<int16_t*>(m_aframe->data[0]);
        for (int i = 0; i < kSamplesPerFrame; ++i) {
            double l = 0, r = 0;
            sound(double(index * kSamplesPerFrame + i) / kRate, l, r);
            s[2 * i] = static_cast<int16_t>(std::lrint(std::fmax(-1, std::fmin(1, l)) * 30000));
            s[2 * i + 1] = static_cast<int16_t>(std::lrint(std::fmax(-1, std::fmin(1, r)) * 30000));
        }
        m_aframe->pts = int64_t(index) * kSamplesPerFrame;
        return Send(m_audio, m_aframe, m_as);
    }

    bool Finish()
    {
        if (!Send(m_video, nullptr, m_vs) || !Send(m_audio, nullptr, m_as))
            return false;
        const int err = av_write_trailer(m_oc);
        return err < 0 ? Fail("closing the AVI file", err) : true;
    }

private:
    bool Send(AVCodecContext* ctx, AVFrame* frame, AVStream* st)
    {
        int err = avcodec_send_frame(ctx, frame);
        if (err < 0)
            return Fail("encoding", err);
        while ((err = avcodec_receive_packet(ctx, m_packet)) >= 0) {
            av_packet_rescale_ts(m_packet, ctx->time_base, st->time_base);
            m_packet->stream_index = st->index;
            err = av_interleaved_write_frame(m_oc, m_packet);
            if (err < 0)
                return Fail("writing a packet", err);
        }
        return err == AVERROR(EAGAIN) || err == AVERROR_EOF ? true : Fail("encoding", err);
    }

    bool Fail(const char* what, int err)
    {
        std::fprintf(stderr, "zyn-content: video: %s failed: %s\n", what, AvError(err).c_str());
        return false;
    }

    AVFormatContext* m_oc = nullptr;
    AVStream* m_vs = nullptr;
    AVStream* m_as = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    AVFrame* m_vframe = nullptr;
    AVFrame* m_aframe = nullptr;
    AVPacket* m_packet = nullptr;
    bool m_opened = false;
};

bool WriteClip(const std::string& outDir, const Clip& clip)
{
    Writer w;
    if (!w.Open(outDir + "/" + clip.file))
        return false;
    Image img(kW, kH);
    for (int i = 0; i < clip.frames; ++i) {
        clip.picture(img, i);
        if (!w.Picture(img, i) || !w.Sound(clip.sound, i))
            return false;
    }
    return w.Finish();
}

// Evening sky with a horizon at a fraction of the height.
Image Sky(Rgba top, Rgba horizon, Rgba ground, double h)
{
    Image img(kW, kH);
    for (int y = 0; y < kH; ++y) {
        const double v = double(y) / kH;
        const Rgba c = v < h ? Mix(top, horizon, std::pow(v / h, 1.5))
                             : Mix(horizon, ground, std::min(1.0, (v - h) / (1 - h) * 2));
        for (int x = 0; x < kW; ++x)
            img.At(x, y) = c;
    }
    return img;
}

double Envelope(double t, double length, double fade)
{
    return std::fmin(1.0, std::fmin(t / fade, (length - t) / fade));
}

double Chord(double t, const double* hz, int n)
{
    double s = 0;
    for (int i = 0; i < n; ++i)
        s += std::sin(2 * kPi * hz[i] * t) + 0.3 * std::sin(4 * kPi * hz[i] * t);
    return s / n;
}

}  // namespace

bool MakeVideos(const Context& ctx)
{
    Font title(FontPath("DejaVuSerif-Bold.ttf"));
    Font font(FontPath("DejaVuSans.ttf"));
    if (!title.Ok() || !font.Ok())
        return false;

    // Opening: the sun rises behind a pavilion and the title fades in.
    const Image sky1 = Sky(Rgba{20, 16, 34, 255}, Rgba{210, 130, 60, 255}, Rgba{40, 32, 22, 255}, 0.68);
    const double len1 = 6.0;
    Clip opening{
        "Resource.002", int(len1 * kFps),
        [&](Image& img, int i) {
            const double t = double(i) / kFps;
            img = sky1;
            const int sunY = int(kH * 0.68 - 160 * (t / len1)), sunX = kW / 2 + 120;
            for (int y = sunY - 60; y < sunY + 60; ++y)
                for (int x = sunX - 60; x < sunX + 60; ++x) {
                    const double d = std::hypot(x - sunX, y - sunY);
                    if (y < kH * 0.68)
                        img.Blend(x, y, Rgba{255, 236, 180, 255}, float(std::fmax(0, 1 - d / 50)));
                }
            const int base = int(kH * 0.68), cx = kW / 2;
            img.FillRect(cx - 200, base - 14, cx + 200, base, Rgba{18, 14, 12, 255});
            img.FillRect(cx - 230, base - 130, cx + 230, base - 112, Rgba{18, 14, 12, 255});
            for (int c = 0; c < 9; ++c)
                img.FillRect(cx - 190 + c * 45, base - 112, cx - 180 + c * 45, base - 14, Rgba{18, 14, 12, 255});
            const double a = std::fmin(1.0, std::fmax(0.0, (t - 1.5) / 1.5));
            if (a > 0) {
                const int w = title.Measure("PELIX", 96);
                title.Draw(img, "PELIX", (kW - w) / 2, 150, 96, Rgba{255, 246, 230, ClampByte(a * 255)});
            }
        },
        [&](double t, double& l, double& r) {
            static const double hz[] = {110.0, 164.81, 220.0, 277.18};
            const double s = Chord(t, hz, 4) * 0.5 * Envelope(t, len1, 1.5) * std::fmin(1.0, t / 3);
            l = s * (0.6 + 0.4 * std::sin(t)), r = s * (0.6 - 0.4 * std::sin(t));
        }};

    // "The idea": the camera glides along a colonnade.
    const Image sky2 = Sky(Rgba{30, 40, 60, 255}, Rgba{200, 170, 130, 255}, Rgba{90, 76, 56, 255}, 0.6);
    const double len2 = 5.0;
    Clip idea{
        "Resource.006", int(len2 * kFps),
        [&](Image& img, int i) {
            const double t = double(i) / kFps;
            img = sky2;
            for (int layer = 0; layer < 2; ++layer) {
                const int spacing = layer ? 180 : 110, width = layer ? 44 : 22;
                const int top = layer ? 40 : 150, bottom = layer ? kH - 40 : int(kH * 0.6) + 10;
                const double speed = layer ? 140 : 60;
                const Rgba c = layer ? Rgba{70, 54, 40, 255} : Rgba{130, 110, 86, 255};
                const int shift = int(t * speed) % spacing;
                for (int x = -spacing - shift; x < kW + spacing; x += spacing)
                    img.FillRect(x, top, x + width, bottom, c);
            }
            const double a = Envelope(t, len2, 1.0);
            const int w = font.Measure("from plan to place", 40);
            font.Draw(img, "from plan to place", (kW - w) / 2, kH - 70, 40, Rgba{255, 250, 240, ClampByte(a * 255)});
        },
        [&](double t, double& l, double& r) {
            static const double hz[] = {146.83, 220.0, 293.66};
            const double step = std::sin(2 * kPi * 2 * t) > 0.95 ? 0.2 : 0;
            const double s = (Chord(t, hz, 3) * 0.45 + step * std::sin(2 * kPi * 880 * t)) * Envelope(t, len2, 0.8);
            l = s, r = s * 0.8;
        }};

    // "Film": a plan drawing is built up line by line.
    const double len3 = 5.0;
    Clip film{"Resource.007", int(len3 * kFps),
              [&](Image& img, int i) {
                  const double t = double(i) / kFps;
                  img = Image(kW, kH, Rgba{250, 244, 232, 255});
                  const Rgba ink = {58, 44, 32, 255};
                  const int lines = int(t / len3 * 24);
                  for (int k = 0; k < lines && k < 24; ++k) {
                      if (k < 4) {
                          const int x0 = 160, y0 = 110, x1 = 560, y1 = 400;
                          if (k == 0)
                              img.FillRect(x0, y0, x1, y0 + 4, ink);
                          if (k == 1)
                              img.FillRect(x1 - 4, y0, x1, y1, ink);
                          if (k == 2)
                              img.FillRect(x0, y1 - 4, x1, y1, ink);
                          if (k == 3)
                              img.FillRect(x0, y0, x0 + 4, y1, ink);
                      } else {
                          const int c = k - 4, cx = 200 + (c % 10) * 36, cy = c < 10 ? 160 : 350;
                          for (int y = -8; y <= 8; ++y)
                              for (int x = -8; x <= 8; ++x)
                                  img.Blend(cx + x, cy + y, ink, float(8.5 - std::hypot(x, y)));
                      }
                  }
                  const int w = title.Measure("VezeRedu", 36);
                  title.Draw(img, "VezeRedu", (kW - w) / 2, 470, 36, ink);
              },
              [&](double t, double& l, double& r) {
                  const double beat = std::fmod(t, 0.2083);
                  const double tick = std::sin(2 * kPi * 1200 * beat) * std::exp(-beat * 60) * 0.4;
                  static const double hz[] = {196.0, 246.94, 293.66};
                  const double s = (Chord(t, hz, 3) * 0.35 + tick) * Envelope(t, len3, 0.6);
                  l = s * 0.9, r = s;
              }};

    av_log_set_level(AV_LOG_ERROR);
    return WriteClip(ctx.outDir, opening) && WriteClip(ctx.outDir, idea) && WriteClip(ctx.outDir, film);
}

}  // namespace content
