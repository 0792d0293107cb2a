#include "app/AppSound.h"

#include "sound/ZYNSound.h"

namespace {
// The interface sounds, music and videos mix into one stereo 44.1 kHz 16-bit stream; nothing is
// placed in 3D.
constexpr bool kStereo = true;
constexpr bool kNo3D = false;
constexpr int kSamplesPerSec = 44100;
constexpr int kBitsPerSample = 16;
// The interface sounds restart at once on every click, so they are never streamed.
constexpr bool kForceStatic = true;
}  // namespace

HRESULT AppInitSound(HWND window) { return InitSound(window, kStereo, kNo3D, kSamplesPerSec, kBitsPerSample); }

void AppShutdownSound() { ShutdownSound(); }

void AppUpdateSounds() { UpdateSounds(); }

HRESULT AppLoadWavFile(ZYNSound** out, const char* name, const char* file)
{
    if (!(*out = ZYN_NEW ZYNSound()))
        return E_OUTOFMEMORY;
    (*out)->SetName(name);
    return LoadWav(*out, ZYNSoundParams{}, ZYNSource::File(file), kForceStatic);
}

HRESULT AppLoadOggFile(ZYNSound** out, const char* name, const char* file)
{
    if (!(*out = ZYN_NEW ZYNSound()))
        return E_OUTOFMEMORY;
    (*out)->SetName(name);
    return LoadOgg(*out, ZYNSoundParams{}, ZYNSource::File(file));
}

HRESULT AppPlaySound(ZYNSound* sound, bool loop) { return sound ? sound->Play(loop, 0) : E_POINTER; }

HRESULT AppStopSound(ZYNSound* sound) { return sound ? sound->Stop(0) : E_POINTER; }

void AppReleaseSound(ZYNSound** sound)
{
    if (*sound) {
        (*sound)->Release();
        *sound = nullptr;
    }
}
