#include "tests/sound/SoundTestUtil.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include "core/ZYNGlobals.h"
#include "platform/dsound/DSoundTestHooks.h"
#include "tests/common/LittleEndian.h"

namespace soundtest {

const HWND kWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5150));

using testbytes::Put16;
using testbytes::Put32;
using testbytes::PutId;

std::vector<uint8_t> MakeWav(WORD channels, DWORD rate, WORD bits, const std::vector<uint8_t>& data)
{
    const WAVEFORMATEX f = Pcm(channels, rate, bits);
    std::vector<uint8_t> v;
    PutId(v, "RIFF");
    Put32(v, static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size() + (data.size() & 1)));
    PutId(v, "WAVE");
    PutId(v, "fmt ");
    Put32(v, 16);
    Put16(v, f.wFormatTag);
    Put16(v, f.nChannels);
    Put32(v, f.nSamplesPerSec);
    Put32(v, f.nAvgBytesPerSec);
    Put16(v, f.nBlockAlign);
    Put16(v, f.wBitsPerSample);
    PutId(v, "data");
    Put32(v, static_cast<uint32_t>(data.size()));
    v.insert(v.end(), data.begin(), data.end());
    if (data.size() & 1)
        v.push_back(0);
    return v;
}

std::vector<uint8_t> DistinctStereo16(uint32_t frames)
{
    std::vector<uint8_t> v(static_cast<size_t>(frames) * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t h = (i + 1) * 2654435761u;
        v[4 * i + 0] = static_cast<uint8_t>(h >> 8);
        v[4 * i + 1] = static_cast<uint8_t>(h >> 16);
        v[4 * i + 2] = static_cast<uint8_t>(i);
        v[4 * i + 3] = static_cast<uint8_t>(i >> 8);
    }
    return v;
}

// Per process, so that test programs running side by side never share a file.
std::string TempPath(const std::string& name)
{
    return ::testing::TempDir() + "zynsound_" + std::to_string(getpid()) + "_" + name;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> v;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return v;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        v.insert(v.end(), buf, buf + n);
    std::fclose(f);
    return v;
}

void MakeOgg(const std::string& path, int channels, long rate, uint32_t frames)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    ASSERT_EQ(vorbis_encode_init_vbr(&vi, channels, rate, 0.1f), 0);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1234);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    std::vector<uint8_t> out;
    ogg_page og;
    auto emit = [&](ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    while (ogg_stream_flush(&os, &og) != 0)
        emit(og);
    uint32_t done = 0;
    uint32_t noise = 12345;
    bool eos = false;
    while (!eos) {
        const uint32_t chunk = frames - done < 4096 ? frames - done : 4096;
        if (chunk == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(chunk));
            for (uint32_t i = 0; i < chunk; ++i) {
                const double t = static_cast<double>(done + i) / rate;
                for (int c = 0; c < channels; ++c) {
                    noise = noise * 1103515245u + 12345u;
                    buffer[c][i] = static_cast<float>(0.4 * std::sin(2 * M_PI * (220 + 200 * t + 50 * c) * t) +
                                                      0.05 * ((noise >> 16) / 32768.0 - 1.0));
                }
            }
            vorbis_analysis_wrote(&vd, static_cast<int>(chunk));
            done += chunk;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og) != 0) {
                    emit(og);
                    if (ogg_page_eos(&og))
                        eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    WriteFile(path, out);
}

std::vector<uint8_t> DecodeOgg(const std::string& path)
{
    std::vector<uint8_t> pcm;
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0)
        return pcm;
    char buf[8192];
    int bitstream = 0;
    long n;
    while ((n = ov_read(&vf, buf, sizeof(buf), 0, 2, 1, &bitstream)) > 0)
        pcm.insert(pcm.end(), buf, buf + n);
    ov_clear(&vf);
    return pcm;
}

void SoundEngineTest::SetUp()
{
    scoped = new WinScopedMessageBoxBackend(&boxes);
    ASSERT_TRUE(SUCCEEDED(ZYNEngineInit(false)));
    DSoundTest::SetOutput(DSoundTest::Output::Silent);
}

void SoundEngineTest::StartSound(bool stereo, bool is3D, int rate, int bits)
{
    ASSERT_EQ(InitSound(kWindow, stereo, is3D, rate, bits), S_OK);
    DSoundTest::TakeCapture();
}

void SoundEngineTest::TearDown()
{
    ShutdownSound();
    ZYNEngineShutdown();
    DSoundTest::SetOutput(DSoundTest::Output::Device);
    delete scoped;
}

std::vector<uint8_t> PlayFrames(ZYNSound& sound, uint32_t maxFrames, uint32_t step, bool stopWhenIdle)
{
    std::vector<uint8_t> all;
    for (uint32_t done = 0; done < maxFrames; done += step) {
        UpdateSounds();
        EXPECT_TRUE(sound.WaitStreamIdle(10000));
        if (stopWhenIdle) {
            DWORD status = 0;
            if (sound.GetVoice(0) == nullptr || FAILED(sound.GetVoice(0)->GetStatus(&status)) ||
                !(status & DSBSTATUS_PLAYING))
                break;
        }
        DSoundTest::Advance(step);
        std::vector<uint8_t> part = DSoundTest::TakeCapture();
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

}  // namespace soundtest
