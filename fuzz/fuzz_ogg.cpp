// Ogg Vorbis files through the engine's Ogg source. Every page's checksum is recomputed first,
// so that mutated headers and packets reach libvorbis instead of being dropped as damaged pages.
// The source reads files only, so each input goes through a file in /dev/shm.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/FuzzCommon.h"
#include "platform/dsound/DSoundTestHooks.h"
#include "sound/ZYNSound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/dev/shm/zyn-fuzz-ogg-" + std::to_string(getpid()) + ".ogg";
    zynfuzz::StartSilentSound();
    std::vector<uint8_t> bytes(data, data + size);
    zynfuzz::FixOggChecksums(bytes);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ZYNSound sound;
    if (SUCCEEDED(LoadOgg(&sound, ZYNSoundParams{}, ZYNSource::File(path.c_str())))) {
        // A streamed sound decodes as it plays: a few mixes pull packets through the source.
        if (sound.IsStreaming() && SUCCEEDED(sound.Play(false, 0))) {
            for (int i = 0; i < 8; ++i) {
                UpdateSounds();
                sound.WaitStreamIdle(1000);
                DSoundTest::Advance(22050);
            }
            DSoundTest::TakeCapture();
        }
        sound.Unload();
    }
    std::remove(path.c_str());
    return 0;
}
