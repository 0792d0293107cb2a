// WAV files through the mmio chunk walk a RIFF reader does, and through the engine's WAV source
// on the silent sink (static sounds are decoded whole while loading).
#include <cstdint>
#include <vector>

#include "fuzz/FuzzCommon.h"
#include "platform/win32/WinMmio.h"
#include "sound/ZYNSound.h"

namespace {

void WalkWithMmio(std::vector<uint8_t>& bytes)
{
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.cchBuffer = static_cast<LONG>(bytes.size());
    info.pchBuffer = reinterpret_cast<HPSTR>(bytes.data());
    HMMIO m = mmioOpenA(nullptr, &info, MMIO_READ);
    if (!m)
        return;
    MMCKINFO riff{};
    riff.fccType = MAKEFOURCC('W', 'A', 'V', 'E');
    if (mmioDescend(m, &riff, nullptr, MMIO_FINDRIFF) == MMSYSERR_NOERROR) {
        MMCKINFO ck{};
        while (mmioDescend(m, &ck, &riff, 0) == MMSYSERR_NOERROR) {
            char buffer[4096];
            LONG left = static_cast<LONG>(ck.cksize);
            while (left > 0) {
                const LONG n = mmioRead(m, buffer, left < LONG(sizeof buffer) ? left : LONG(sizeof buffer));
                if (n <= 0)
                    break;
                left -= n;
            }
            if (mmioAscend(m, &ck, 0) != MMSYSERR_NOERROR)
                break;
        }
    }
    mmioClose(m, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 0x7FFFFFFFu)
        return 0;
    zynfuzz::StartSilentSound();
    std::vector<uint8_t> copy(data, data + size);
    WalkWithMmio(copy);
    ZYNSound sound;
    // Forced static: the whole data is read and converted while loading.
    if (SUCCEEDED(
            LoadWav(&sound, ZYNSoundParams{}, ZYNSource::Memory(copy.data(), static_cast<DWORD>(copy.size())), true)))
        sound.Unload();
    return 0;
}
