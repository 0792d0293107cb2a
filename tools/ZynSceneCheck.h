// Structural checker and outline printer for scene files, shared by zyn-dump and its tests.
//
// Owns nothing beyond the call; reads a whole file image and never trusts a count or position in
// it. Builds objects of the engine's own classes to check each record, so a file that passes
// here is one the engine loads. Application thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZynCheckResult {
    bool ok = false;
    uint32_t offset = 0;  // where the broken rule was found
    std::string rule;     // which rule
    std::string outline;  // readable outline (also when the check fails, up to the failure)
};

ZynCheckResult ZynCheckSceneFile(const std::vector<uint8_t>& bytes);
