// Test hooks of the DirectSound look-alike: choose where DirectSoundCreate8 sends its audio, and
// drive the silent sink's virtual clock.
//
// The silent sink mixes exactly as a real device would, but only when a test advances its clock,
// and it appends every mixed frame (in the primary buffer's format) to a capture that the test
// reads: the bytes a listener would have heard, deterministically. The choice applies to device
// objects created after it; the clock and capture belong to the newest silent device still
// alive. Call from the test's main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/WinMmio.h"

namespace DSoundTest {

enum class Output {
    Device,  // SDL2 audio on the default output device (the program's choice)
    Silent,  // the silent sink: virtual clock, output captured in memory
    None,    // no audio device at all: DirectSoundCreate8 fails with DSERR_NODRIVER
};

void SetOutput(Output output);
Output GetOutput();

// Mixes `frames` frames on the newest silent device and appends them to its capture. False when
// no silent device exists. The mixer runs on the calling thread.
bool Advance(uint32_t frames);
// Advance by whole milliseconds of the primary format's rate (rounded down to frames).
bool AdvanceMilliseconds(uint32_t milliseconds);
// Everything captured since the last call, and empties the capture.
std::vector<uint8_t> TakeCapture();
// The primary format the capture is in (the format at the time of the last Advance).
WAVEFORMATEX CaptureFormat();

}  // namespace DSoundTest
