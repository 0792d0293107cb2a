// soak_music: an hour of streamed, looping music in virtual time through the silent sink, once
// from an Ogg Vorbis file and once from a WAV block, compared sample by sample with the decoded
// source repeated lap after lap: no gap, no repeat, no sample changed. The mixing steps vary
// (5 to 50 ms) as frame times do. Run by scripts/soak, never by ctest.
//   soak_music [MINUTES]     default 60 each
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ZYNGlobals.h"
#include "platform/dsound/DSoundTestHooks.h"
#include "sound/ZYNSound.h"
#include "tools/VorbisEncode.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrames = 37 * kRate + 1234;  // 37 s, beyond the static limit: streamed
const HWND kWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5150));

// 16-bit stereo whose frames do not repeat within a lap.
std::vector<uint8_t> MusicPcm()
{
    std::vector<uint8_t> pcm(size_t(kFrames) * 4);
    for (uint32_t i = 0; i < kFrames; ++i) {
        const int16_t l = static_cast<int16_t>(i * 7 + (i >> 9)), r = static_cast<int16_t>(~(i * 13) ^ (i >> 7));
        std::memcpy(&pcm[4 * size_t(i)], &l, 2);
        std::memcpy(&pcm[4 * size_t(i) + 2], &r, 2);
    }
    return pcm;
}

std::vector<uint8_t> Wav(const std::vector<uint8_t>& pcm)
{
    std::vector<uint8_t> b;
    auto text = [&](const char* s) { b.insert(b.end(), s, s + 4); };
    auto u32 = [&](uint32_t v) {
        b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    };
    auto u16 = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    text("RIFF");
    u32(uint32_t(36 + pcm.size()));
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    text("data");
    u32(uint32_t(pcm.size()));
    b.insert(b.end(), pcm.begin(), pcm.end());
    return b;
}

bool WriteOgg(const std::string& path)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 2, kRate, 0.3f) != 0)
        return false;
    const std::vector<uint8_t> ogg =
        zynvorbis::EncodeVorbis(vi, 4242, "soak", kFrames, [](float** p, size_t first, size_t n) {
            for (size_t i = 0; i < n; ++i) {
                const double t = double(first + i) / kRate;
                p[0][i] = float(0.4 * std::sin(2 * M_PI * (220 + 30 * t) * t));
                p[1][i] = float(0.4 * std::sin(2 * M_PI * (330 + 20 * t) * t));
            }
        });
    vorbis_info_clear(&vi);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(ogg.data(), 1, ogg.size(), f) == ogg.size();
    return std::fclose(f) == 0 && ok;
}

// The file decoded by libvorbisfile itself: the reference the stream must reproduce.
std::vector<uint8_t> DecodeOgg(const std::string& path)
{
    std::vector<uint8_t> out;
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0)
        return out;
    char buffer[8192];
    int section = 0;
    long n;
    while ((n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    ov_clear(&vf);
    return out;
}

struct Result {
    uint64_t frames = 0;
    uint64_t mismatches = 0;
    uint64_t firstMismatch = UINT64_MAX;
    double seconds = 0;
};

// Plays `sound` looping for `frames` frames and compares every captured frame with ref at the
// same position of its lap.
Result Play(ZYNSound& sound, const std::vector<uint8_t>& ref, uint64_t frames)
{
    Result r;
    const auto start = std::chrono::steady_clock::now();
    if (FAILED(sound.Play(true, 0)))
        return r;
    uint32_t seed = 99;
    uint64_t at = 0;  // byte position in the endless repetition of ref
    while (r.frames < frames) {
        UpdateSounds();
        if (!sound.WaitStreamIdle(10000)) {
            std::fprintf(stderr, "soak_music: the stream thread did not answer\n");
            break;
        }
        seed = seed * 1664525u + 1013904223u;
        const uint32_t step = 220 + (seed >> 8) % 2000;  // 5 to 50 ms
        DSoundTest::Advance(step);
        const std::vector<uint8_t> out = DSoundTest::TakeCapture();
        for (size_t i = 0; i < out.size(); i += 4) {
            if (std::memcmp(&out[i], &ref[at % ref.size()], 4) != 0) {
                if (r.firstMismatch == UINT64_MAX)
                    r.firstMismatch = r.frames + i / 4;
                ++r.mismatches;
            }
            at += 4;
        }
        r.frames += out.size() / 4;
    }
    sound.Stop(0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

void Report(const char* what, const Result& r, size_t refBytes)
{
    std::printf("%-4s %llu frames (%.1f min at 44100 Hz, %.1f laps of %.1f s) in %.1f s: %llu frames differ", what,
                static_cast<unsigned long long>(r.frames), r.frames / 44100.0 / 60.0, r.frames / (refBytes / 4.0),
                refBytes / 4.0 / kRate, r.seconds, static_cast<unsigned long long>(r.mismatches));
    if (r.mismatches)
        std::printf(", the first at frame %llu", static_cast<unsigned long long>(r.firstMismatch));
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || argv[1][0] == '-')) {
        std::printf("usage: soak_music [MINUTES]   (default 60 of each source)\n");
        return std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const uint64_t frames = static_cast<uint64_t>(minutes * 60.0 * kRate);
    if (FAILED(ZYNEngineInit(false)))
        return 1;
    DSoundTest::SetOutput(DSoundTest::Output::Silent);
    if (FAILED(InitSound(kWindow, true, false, kRate, 16))) {
        std::fprintf(stderr, "soak_music: the sound engine did not start\n");
        return 1;
    }
    DSoundTest::TakeCapture();
    int rc = 0;

    const std::string path = "/tmp/soak_music_" + std::to_string(getpid()) + ".ogg";
    if (!WriteOgg(path)) {
        std::fprintf(stderr, "soak_music: cannot write %s\n", path.c_str());
        return 1;
    }
    // Each source plays its hour; false when it did not load as a stream or was not heard whole.
    auto soak = [&](const char* what, HRESULT loaded, ZYNSound& sound, const std::vector<uint8_t>& ref) {
        if (FAILED(loaded) || !sound.IsStreaming() || ref.empty()) {
            std::fprintf(stderr, "soak_music: the %s source did not load as a stream\n", what);
            return false;
        }
        const Result r = Play(sound, ref, frames);
        Report(what, r, ref.size());
        return r.mismatches == 0 && r.frames >= frames;
    };
    {
        const std::vector<uint8_t> ref = DecodeOgg(path);
        ZYNSound ogg;
        const HRESULT hr =
            ref.size() == size_t(kFrames) * 4 ? LoadOgg(&ogg, ZYNSoundParams{}, ZYNSource::File(path.c_str())) : E_FAIL;
        rc |= soak("Ogg", hr, ogg, ref) ? 0 : 1;
    }
    std::remove(path.c_str());
    {
        const std::vector<uint8_t> pcm = MusicPcm();
        const std::vector<uint8_t> wav = Wav(pcm);
        ZYNSound w;
        rc |= soak("WAV", LoadWav(&w, ZYNSoundParams{}, ZYNSource::Memory(wav.data(), static_cast<DWORD>(wav.size()))),
                   w, pcm)
                  ? 0
                  : 1;
    }
    ShutdownSound();
    ZYNEngineShutdown();
    std::printf("%s\n", rc ? "soak_music: FAILED" : "soak_music: passed");
    return rc;
}
