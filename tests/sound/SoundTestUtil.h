// Test helpers for the sound engine: WAV and Ogg files made in memory, a reference decode, the
// engine on the silent sink, and playing a sound frame by frame as the program's loop would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/WinMessageBox.h"
#include "sound/ZYNSound.h"
#include "tests/common/PcmFormat.h"

namespace soundtest {

extern const HWND kWindow;

// A RIFF WAVE file: "fmt " (16 bytes) then "data" holding `data`.
std::vector<uint8_t> MakeWav(WORD channels, DWORD rate, WORD bits, const std::vector<uint8_t>& data);
using testaudio::Pcm;
// 16-bit stereo frames whose values do not repeat within millions of frames.
std::vector<uint8_t> DistinctStereo16(uint32_t frames);
std::string TempPath(const std::string& name);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);
// An Ogg Vorbis file of `frames` frames of a tone sweep with noise.
void MakeOgg(const std::string& path, int channels, long rate, uint32_t frames);
// The whole file decoded with ov_read: 16-bit little-endian interleaved bytes.
std::vector<uint8_t> DecodeOgg(const std::string& path);

// The engine on the silent sink: InitSound(kWindow, stereo, 3D, rate, bits) with boxes recorded.
class SoundEngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void StartSound(bool stereo = true, bool is3D = false, int rate = 44100, int bits = 16);

    WinRecordingMessageBox boxes;
    WinScopedMessageBoxBackend* scoped = nullptr;
};

// Plays the program's loop: UpdateSounds, let the stream thread finish, mix `step` frames.
// Stops after `maxFrames` frames or, with stopWhenIdle, once voice 0 of `sound` stopped.
// Returns the captured bytes.
std::vector<uint8_t> PlayFrames(ZYNSound& sound, uint32_t maxFrames, uint32_t step = 882, bool stopWhenIdle = false);

}  // namespace soundtest
