// Byte builders and memory-stream helpers shared by the record tests of meshes, materials and
// the scene file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/ZYNObject.h"
#include "core/ZYNStream.h"
#include "tests/common/RecordBuilder.h"

// Saves an object through Persist into a memory block and returns exactly the bytes written.
inline std::vector<uint8_t> SaveToBytes(ZYNObject* obj, HRESULT* result = nullptr, size_t capacity = 1 << 20)
{
    std::vector<uint8_t> block(capacity);
    ZYNStream s;
    s.Open(ZYNSource::Memory(block.data(), static_cast<DWORD>(block.size())), GENERIC_WRITE);
    HRESULT hr = Persist(obj, &s, GENERIC_WRITE);
    if (result)
        *result = hr;
    block.resize(s.Tell());
    return block;
}

// Loads an object from bytes; *consumed receives the stream position afterwards.
inline HRESULT LoadFromBytes(ZYNObject* obj, const std::vector<uint8_t>& bytes, DWORD* consumed = nullptr)
{
    std::vector<uint8_t> copy = bytes;
    if (copy.empty())
        copy.push_back(0);  // memory streams refuse an empty block; a lone byte is no record
    ZYNStream s;
    HRESULT hr = s.Open(ZYNSource::Memory(copy.data(), static_cast<DWORD>(bytes.empty() ? 1 : bytes.size())),
                        GENERIC_READ);
    if (FAILED(hr))
        return hr;
    hr = Persist(obj, &s, GENERIC_READ);
    if (consumed)
        *consumed = s.Tell();
    return hr;
}
