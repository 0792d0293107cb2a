#include "app/AppSound.h"

#include "sound/ZYNSound.h"

HRESULT AppInitSound(HWND window)
{
    return InitSound(window, true, false, 44100, 16);
}

void AppShutdownSound()
{
    ShutdownSound();
}

void AppUpdateSounds()
{
    UpdateSounds();
}

HRESULT AppLoadWavFile(ZYNSound** out, const char* name, const char* file)
{
    if (!(*out = ZYN_NEW ZYNSound()))
        return E_OUTOFMEMORY;
    (*out)->SetName(name);
    // Forced static: the interface sounds restart at once on every click.
    return LoadWav(*out, ZYNSoundParams{}, ZYNSource::File(file), true);
}

HRESULT AppLoadOggFile(ZYNSound** out, const char* name, const char* file)
{
    if (!(*out = ZYN_NEW ZYNSound()))
        return E_OUTOFMEMORY;
    (*out)->SetName(name);
    return LoadOgg(*out, ZYNSoundParams{}, ZYNSource::File(file));
}

HRESULT AppPlaySound(ZYNSound* sound, bool loop)
{
    return sound ? sound->Play(loop, 0) : E_POINTER;
}

HRESULT AppStopSound(ZYNSound* sound)
{
    return sound ? sound->Stop(0) : E_POINTER;
}

void AppReleaseSound(ZYNSound** sound)
{
    if (*sound) {
        (*sound)->Release();
        *sound = nullptr;
    }
}
