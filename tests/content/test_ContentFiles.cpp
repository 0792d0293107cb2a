// The generated data set as the program will meet it: the lengths it was compiled with, sounds
// that load static or stream, pictures of the sizes the states draw, menus whose lit twins differ
// only under their buttons, and videos that decode at the video texture's size.
#include <gtest/gtest.h>

#include <stb_image.h>
#include <vorbis/vorbisfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "content/ContentLengths.h"

namespace fs = std::filesystem;

namespace {
// Opens the generated files in the data directory and checks the properties the program depends
// on: lengths, wave headers, loop seams, picture sizes, menu twins and video streams. Raw bytes
// come through Slurp and decoded pixels through Picture, while music and videos go through
// vorbisfile and FFmpeg. The rectangles in kMenus steer the comparison of the menu images. The
// data must have been generated before these tests run.
const std::string kData = ZYN_DATA_DIR;

std::string Path(const std::string& name) { return kData + "/" + name; }

// A file that cannot be opened gives an empty vector, so callers must check the size before they
// index.
std::vector<unsigned char> Slurp(const std::string& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

// The top byte is widened to unsigned before the shift, since a value of 0x80 or more shifted by
// 24 would not fit an int. The bytes 44 AC 00 00 read as 44100.
uint32_t U32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

struct Picture {
    int w = 0, h = 0, comp = 0;
    std::vector<unsigned char> px;  // RGBA
    explicit Picture(const std::string& file)
    {
        // The 4 forces RGBA output, while comp still receives the channel count of the file
        // itself. After a failed load px stays empty.
        unsigned char* d = stbi_load(file.c_str(), &w, &h, &comp, 4);
        if (d)
            px.assign(d, d + size_t(w) * h * 4);
        stbi_image_free(d);
    }
    // Rows are stored one after another, four bytes per pixel. There is no bounds check, so test w
    // and h first.
    const unsigned char* At(int x, int y) const { return &px[(size_t(y) * w + x) * 4]; }
};

struct Rect {
    int l, t, r, b;
};
struct Menu {
    const char* name;
    int offset;
    std::vector<Rect> buttons;
};
// The program's button rectangles, edges included.
const std::vector<Menu> kMenus = {
    {"Main",
     0,
     {{44, 273, 305, 294},
      {47, 325, 305, 353},
      {46, 390, 211, 414},
      {45, 444, 242, 474},
      {46, 513, 144, 536},
      {45, 571, 153, 598}}},
    {"Leave", 0, {{440, 604, 497, 630}, {560, 602, 607, 630}}},
    {"Pavs", 0, {{597, 340, 800, 368}, {598, 382, 804, 411}, {938, 329, 969, 360}}},
    {"PavExit", 9, {{413, 373, 466, 391}, {529, 368, 578, 394}}},
    {"Design", 0, {{800, 643, 851, 660}, {875, 643, 926, 660}, {937, 643, 1002, 660}}},
    {"Options",
     0,
     {{585, 492, 632, 515},
      {647, 492, 718, 515},
      {730, 492, 778, 515},
      {556, 529, 596, 553},
      {617, 529, 688, 553},
      {707, 529, 759, 553},
      {515, 572, 558, 593},
      {570, 572, 613, 593},
      {434, 214, 459, 239}}},
};

// dy moves the rectangle up: PavExit's first button spans rows 373 to 391, and with dy = 9 rows
// 364 to 382.
bool Inside(const Rect& r, int x, int y, int dy) { return x >= r.l && x <= r.r && y >= r.t - dy && y <= r.b - dy; }
}  // namespace

TEST(ContentFiles, CompiledLengthsAreTheFilesLengths)
{
    const struct {
        const char* file;
        unsigned long length;
    } media[] = {{"Resource.002", ZYN_CONTENT_LEN_RESOURCE_002},
                 {"Resource.003", ZYN_CONTENT_LEN_RESOURCE_003},
                 {"Resource.004", ZYN_CONTENT_LEN_RESOURCE_004},
                 {"Resource.006", ZYN_CONTENT_LEN_RESOURCE_006},
                 {"Resource.007", ZYN_CONTENT_LEN_RESOURCE_007}};
    for (const auto& m : media)
        EXPECT_EQ(fs::file_size(Path(m.file)), m.length) << m.file;
}

TEST(ContentFiles, InterfaceSoundsAreSmall16BitWaves)
{
    for (const char* name : {"Resource.000", "Resource.001"}) {
        const auto f = Slurp(Path(name));
        // The header fields below are read at fixed offsets up to byte 43, so a shorter file must
        // stop the test.
        ASSERT_GE(f.size(), 44u) << name;
        EXPECT_EQ(std::memcmp(f.data(), "RIFF", 4), 0) << name;
        // The fixed offsets hold only for a 16-byte format block directly followed by the data
        // chunk; any chunk in between would fail the checks.
        EXPECT_EQ(std::memcmp(f.data() + 8, "WAVEfmt ", 8), 0) << name;
        // The RIFF length leaves out the first 8 bytes, and the data length leaves out the whole
        // 44-byte header.
        EXPECT_EQ(U32(&f[4]), f.size() - 8) << name;
        EXPECT_EQ(U16(&f[20]), 1) << name << ": PCM";
        EXPECT_EQ(U32(&f[24]), 44100u) << name;
        EXPECT_EQ(U16(&f[34]), 16) << name;
        EXPECT_EQ(std::memcmp(f.data() + 36, "data", 4), 0) << name;
        EXPECT_EQ(U32(&f[40]), f.size() - 44) << name;
        EXPECT_LT(U32(&f[40]), 0x100000u) << name << " must load static";
    }
}

// Streamed (more than 1 MiB of PCM) and looping without a step at the seam.
TEST(ContentFiles, MusicAndAmbienceStreamAndLoopSmoothly)
{
    for (const char* name : {"Resource.005", "Resource.011"}) {
        OggVorbis_File vf;
        ASSERT_EQ(ov_fopen(Path(name).c_str(), &vf), 0) << name;
        const vorbis_info* vi = ov_info(&vf, -1);
        EXPECT_EQ(vi->rate, 44100) << name;
        EXPECT_EQ(vi->channels, 2) << name;
        const ogg_int64_t frames = ov_pcm_total(&vf, -1);
        // Two channels of 2 bytes make 4 bytes per frame, so more than 262144 frames are needed,
        // just under 6 seconds at 44100 Hz.
        EXPECT_GT(frames * vi->channels * 2, 0x100000) << name;
        std::vector<int16_t> pcm;
        char buf[8192];
        int section = 0;
        long n;
        // The arguments ask for little-endian, 16-bit, signed samples. The loop ends on 0 at the
        // end of the stream or on a negative error; a decode cut short by an error is caught by
        // the sample count below.
        while ((n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section)) > 0)
            pcm.insert(pcm.end(), reinterpret_cast<int16_t*>(buf), reinterpret_cast<int16_t*>(buf + n));
        ov_clear(&vf);
        ASSERT_EQ(ogg_int64_t(pcm.size()), frames * 2) << name;
        // The step from the last frame to the first is no larger than a normal step inside.
        int maxStep = 0;
        // Samples of the two channels alternate, so the previous sample of the same channel is two
        // places back.
        for (size_t i = 2; i < pcm.size(); ++i)
            maxStep = std::max(maxStep, std::abs(pcm[i] - pcm[i - 2]));
        for (int c = 0; c < 2; ++c)
            EXPECT_LE(std::abs(pcm[c] - pcm[pcm.size() - 2 + c]), maxStep) << name << " channel " << c;
        int peak = 0;
        // The seam check alone would pass on silence, where every step is 0, so a minimum loudness
        // is required as well.
        for (int16_t s : pcm)
            peak = std::max(peak, std::abs(int(s)));
        EXPECT_GT(peak, 3000) << name << " is silent";
    }
}

TEST(ContentFiles, PicturesHaveTheSizesTheStatesDraw)
{
    for (const char* name :
         {"Resource.003", "Resource.004", "Resource.009", "Resource.010", "DesPage0.mnu", "DesPage1.mnu",
          "DesPage2.mnu", "DesPage3.mnu", "DesPage4.mnu", "DesPage5.mnu", "DesPage6.mnu", "DesPage7.mnu"}) {
        Picture p(Path(name));
        EXPECT_EQ(p.w, 1024) << name;
        EXPECT_EQ(p.h, 768) << name;
    }
    // The noise is sampled 1024 x 768 at offsets up to 1023 in each direction.
    Picture noise(Path("Resource.008"));
    // The last column read is at 1023 + 1023, which needs a width of 2047; likewise 1023 + 768 =
    // 1791 rows.
    EXPECT_GE(noise.w, 2047);
    EXPECT_GE(noise.h, 1791);
    // The logo is drawn centred over the whole screen: clear but for its mark.
    Picture logo(Path("Resource.012"));
    ASSERT_EQ(logo.w, 1024);
    ASSERT_EQ(logo.h, 768);
    // The decoded pixels have an alpha byte in any case, so only the file's own channel count
    // shows that transparency is really stored.
    EXPECT_EQ(logo.comp, 4);
    EXPECT_EQ(logo.At(512, 384)[3], 0);
    size_t marked = 0;
    // Starts at the first alpha byte and steps one pixel at a time.
    for (size_t i = 3; i < logo.px.size(); i += 4)
        marked += logo.px[i] > 0;
    EXPECT_GT(marked, 1000u);
    // Fewer than a tenth of the 786432 pixels may be marked.
    EXPECT_LT(marked, logo.px.size() / 4 / 10);
}

// Lit and unlit images agree outside the buttons; each button lights up, and carries a label in
// both (more than one shade of ink within its rectangle). PavExit's unlit buttons sit 9 pixels
// higher, where the program shows its lit rectangles.
TEST(ContentFiles, MenuTwinsDifferOnlyUnderTheirButtons)
{
    for (const Menu& m : kMenus) {
        Picture off(Path(std::string(m.name) + "_off.mnu")), on(Path(std::string(m.name) + "_on.mnu"));
        ASSERT_EQ(off.w, 1024) << m.name;
        ASSERT_EQ(off.h, 768) << m.name;
        ASSERT_EQ(on.w, 1024) << m.name;
        ASSERT_EQ(on.h, 768) << m.name;
        size_t stray = 0;
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 1024; ++x) {
                bool button = false;
                // A pixel belongs to a button if it lies in the lit rectangle or in the unlit one
                // shifted up by the offset; for an offset of 0 the two are the same.
                for (const Rect& r : m.buttons)
                    button = button || Inside(r, x, y, 0) || Inside(r, x, y, m.offset);
                if (!button && std::memcmp(off.At(x, y), on.At(x, y), 4) != 0)
                    ++stray;
            }
        EXPECT_EQ(stray, 0u) << m.name << ": pixels differ outside the buttons";
        for (size_t i = 0; i < m.buttons.size(); ++i) {
            const Rect& r = m.buttons[i];
            size_t lit = 0;
            int offMin = 255, offMax = 0, onMin = 255, onMax = 0;
            for (int y = r.t; y <= r.b; ++y)
                for (int x = r.l; x <= r.r; ++x) {
                    // The label is looked for where each image has its button: shifted up in the
                    // unlit picture, unshifted in the lit one.
                    const unsigned char* a = off.At(x, y - m.offset);
                    const unsigned char* b = on.At(x, y);
                    // Lighting up is judged at the same screen position in both images, so this
                    // comparison does not use the shifted pixel.
                    lit += std::memcmp(off.At(x, y), b, 4) != 0;
                    // The green channel serves as the measure of brightness.
                    offMin = std::min<int>(offMin, a[1]), offMax = std::max<int>(offMax, a[1]);
                    onMin = std::min<int>(onMin, b[1]), onMax = std::max<int>(onMax, b[1]);
                }
            // Both edges belong to the button, hence the + 1: Main's first button is 262 x 22 =
            // 5764 pixels, and more than 2882 of them must change.
            const size_t area = size_t(r.r - r.l + 1) * (r.b - r.t + 1);
            EXPECT_GT(lit, area / 2) << m.name << " button " << i << " does not light up";
            EXPECT_GT(offMax - offMin, 100) << m.name << " button " << i << ": no label when unlit";
            EXPECT_GT(onMax - onMin, 100) << m.name << " button " << i << ": no label when lit";
        }
    }
}

TEST(ContentFiles, VideosDecodeAtTheVideoTextureSizeWithSound)
{
    av_log_set_level(AV_LOG_ERROR);
    for (const char* name : {"Resource.002", "Resource.006", "Resource.007"}) {
        AVFormatContext* fc = nullptr;
        ASSERT_EQ(avformat_open_input(&fc, Path(name).c_str(), nullptr, nullptr), 0) << name;
        ASSERT_GE(avformat_find_stream_info(fc, nullptr), 0) << name;
        const int v = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const int a = av_find_best_stream(fc, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        ASSERT_GE(v, 0) << name;
        EXPECT_GE(a, 0) << name << " has no sound track";
        const AVCodecParameters* par = fc->streams[v]->codecpar;
        EXPECT_LE(par->width, 720) << name;
        EXPECT_LE(par->height, 504) << name;
        // The container's duration is counted in units of 1 / AV_TIME_BASE seconds.
        const double seconds = fc->duration / double(AV_TIME_BASE);
        EXPECT_GT(seconds, 2.0) << name;
        EXPECT_LT(seconds, 15.0) << name;

        // The first picture decodes and is not black.
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        ASSERT_NE(codec, nullptr) << name;
        AVCodecContext* dc = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dc, par);
        ASSERT_EQ(avcodec_open2(dc, codec, nullptr), 0) << name;
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        bool got = false;
        // A decoder may take several packets before it delivers a picture, so the loop goes on
        // until one arrives or the file ends.
        while (!got && av_read_frame(fc, pkt) >= 0) {
            if (pkt->stream_index == v && avcodec_send_packet(dc, pkt) >= 0)
                got = avcodec_receive_frame(dc, frame) == 0;
            // Each packet is released, including those of the sound track that are never sent to
            // the decoder.
            av_packet_unref(pkt);
        }
        ASSERT_TRUE(got) << name;
        EXPECT_EQ(frame->width, par->width);
        long sum = 0;
        // Rows are linesize bytes apart, which can be more than the width because of padding.
        for (int x = 0; x < frame->width; ++x)
            sum += frame->data[0][(frame->height / 2) * frame->linesize[0] + x];
        EXPECT_GT(sum / frame->width, 24) << name << ": the middle row is black";
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dc);
        // Closed last, because the codec parameters used above belong to this context.
        avformat_close_input(&fc);
    }
}
