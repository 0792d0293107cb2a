/*
 * Produces WAV and Ogg test data and runs the sound engine on a silent output, so that tests can
 * compare mixed bytes with known samples. The fixture starts the engine globals and selects that
 * output; a test then calls StartSound before it plays anything. PlayFrames alternates engine
 * updates with mixing and collects the captured bytes. For Ogg, MakeOgg writes the file and
 * DecodeOgg supplies the reference, because lossy coding does not give back the generated samples.
 */
#include "tests/sound/SoundTestUtil.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include "core/ZYNGlobals.h"
#include "platform/dsound/DSoundTestHooks.h"
#include "tests/common/TestBytes.h"
#include "tools/VorbisEncode.h"

namespace soundtest {

// Merely a non-null handle value; InitSound refuses a null window.
const HWND kWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5150));

using testbytes::Put16;
using testbytes::Put32;
using testbytes::PutId;

std::vector<uint8_t> MakeWav(WORD channels, DWORD rate, WORD bits, const std::vector<uint8_t>& data)
{
    const WAVEFORMATEX f = Pcm(channels, rate, bits);
    std::vector<uint8_t> v;
    PutId(v, "RIFF");
    // Counts everything after this field, including the pad byte: 5 data bytes give 36 + 5 + 1 =
    // 42 in a 50-byte file.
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
    // The pad byte is left out of this size although the RIFF size includes it.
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
        // The left sample takes bits 8 to 23 of a multiplicative hash, the right one the low 16
        // bits of the index. Frame 0 hashes to 0x9E3779B1 and gives the bytes 79 37 00 00.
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

// A file that cannot be opened gives an empty vector, just as an empty file does.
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
    // The fixed seed makes the noise the same on each run; one generator serves all channels, so
    // their noise differs.
    uint32_t noise = 12345;
    const std::vector<uint8_t> out =
        zynvorbis::EncodeVorbis(vi, 1234, nullptr, frames, [&](float** buffer, size_t done, size_t chunk) {
            for (size_t i = 0; i < chunk; ++i) {
                // Counting from done keeps the sweep continuous across chunks.
                const double t = static_cast<double>(done + i) / rate;
                for (int c = 0; c < channels; ++c) {
                    noise = noise * 1103515245u + 12345u;
                    buffer[c][i] = static_cast<float>(0.4 * std::sin(2 * M_PI * (220 + 200 * t + 50 * c) * t) +
                                                      0.05 * ((noise >> 16) / 32768.0 - 1.0));
                }
            }
        });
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
    // Ends at 0 for end of file and also at a negative error code, which leaves a shorter result.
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
    // Drops what was captured so far, so a test's first capture starts with its own sound.
    DSoundTest::TakeCapture();
}

void SoundEngineTest::TearDown()
{
    // Sound goes before the globals it depends on, and the box recorder goes last so that it
    // covers the shutdown too. A test may already have called ShutdownSound itself.
    ShutdownSound();
    ZYNEngineShutdown();
    DSoundTest::SetOutput(DSoundTest::Output::Device);
    delete scoped;
}

std::vector<uint8_t> PlayFrames(ZYNSound& sound, uint32_t maxFrames, uint32_t step, bool stopWhenIdle)
{
    std::vector<uint8_t> all;
    // Whole steps are mixed, so 1000 frames at step 882 yield 1764.
    for (uint32_t done = 0; done < maxFrames; done += step) {
        UpdateSounds();
        // Without this wait the captured bytes would depend on the stream thread's timing.
        EXPECT_TRUE(sound.WaitStreamIdle(10000));
        if (stopWhenIdle) {
            DWORD status = 0;
            // A missing voice or a failed status query counts as stopped.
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
