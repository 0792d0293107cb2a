// Test helpers: build expected record bytes field by field, and run Save/Load through memory
// streams.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/ZYNObject.h"
#include "core/ZYNStream.h"
#include "platform/win32/WinFile.h"
#include "tests/common/RecordBuilder.h"

// Runs save(stream) on a memory stream and returns the bytes written.
template <class F>
std::vector<uint8_t> Written(F&& save, size_t capacity = 1 << 16)
{
    std::vector<uint8_t> buf(capacity);
    ZYNStream s;
    s.Open(ZYNSource::Memory(buf.data(), static_cast<DWORD>(buf.size())), GENERIC_WRITE);
    save(&s);
    buf.resize(s.Tell());
    return buf;
}

inline std::vector<uint8_t> SaveBytes(ZYNObject* o)
{
    return Written([&](ZYNStream* s) { Persist(o, s, GENERIC_WRITE); });
}

// Loads o from bytes through Persist; *consumed gets the stream position afterwards.
inline HRESULT LoadBytes(ZYNObject* o, const std::vector<uint8_t>& bytes, DWORD* consumed = nullptr)
{
    ZYNStream s;
    if (bytes.empty()) {
        uint8_t dummy = 0;  // a memory stream needs a block; an empty one is a one-byte read past
        s.Open(ZYNSource::Memory(&dummy, 1), GENERIC_READ);
        s.Seek(0, FILE_END);
        return Persist(o, &s, GENERIC_READ);
    }
    s.Open(ZYNSource::Memory(bytes.data(), static_cast<DWORD>(bytes.size())), GENERIC_READ);
    HRESULT hr = Persist(o, &s, GENERIC_READ);
    if (consumed) *consumed = s.Tell();
    return hr;
}
