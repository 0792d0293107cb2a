// Helpers shared by the fuzz targets: an engine started once per process, a headless Direct3D
// device for the targets whose parsers need one, and Ogg page checksums recomputed so that
// mutated pages reach the decoder instead of being dropped by the page reader.
//
// Owns only the process-wide objects it makes on first use (kept until exit, as a fuzz process
// never ends cleanly). Fuzzer thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ZYN3DDevice;

namespace zynfuzz {

// ZYNEngineInit once.
void StartEngine();
// A 64 x 64 windowed device on the real Direct3D module over a hidden SDL window (offscreen
// video driver); null when no device can be made, which aborts the target.
ZYN3DDevice* Device();
// The sound engine on the silent sink (44100 Hz, 16 bits, stereo), started once.
void StartSilentSound();
// Recomputes the CRC of every whole "OggS" page in place.
void FixOggChecksums(std::vector<uint8_t>& bytes);

}  // namespace zynfuzz
