// The application's sound calls, kept in their own unit: the sound and texture headers of the
// engine both declare a ZYNFillCallback of different shapes, so no file may include both.
//
// Owns nothing; the sounds are the shell's globals. Application thread only.
#pragma once

#include "platform/win32/WinTypes.h"

class ZYNSound;

// 44100 Hz, 16 bits, stereo, no 3D.
HRESULT AppInitSound(HWND window);
void AppShutdownSound();
void AppUpdateSounds();
// *out becomes a new named sound (also on failure, so shutdown releases it).
HRESULT AppLoadWavFile(ZYNSound** out, const char* name, const char* file);
HRESULT AppLoadOggFile(ZYNSound** out, const char* name, const char* file);
HRESULT AppPlaySound(ZYNSound* sound, bool loop);
HRESULT AppStopSound(ZYNSound* sound);
// Releases *sound and sets it to null; safe when null.
void AppReleaseSound(ZYNSound** sound);
