// The tests' one byte helper: build expected file and record bytes field by field (little-endian,
// the way the layouts are described), and run Save/Load through memory streams. Test code only;
// it must not grow checks of its own.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/ZYNObject.h"
#include "core/ZYNStream.h"

// ---- bytes appended to a plain vector ----------------------------------------------------------

namespace testbytes {

inline void Put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, v);
    Put16(b, v >> 16);
}
// The first four characters of id (a chunk id or a four-character code).
inline void PutId(std::vector<uint8_t>& b, const char* id)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(id[i]));
}

}  // namespace testbytes

// ---- a record built field by field -------------------------------------------------------------

struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Bytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Bytes& f32(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u32(u);
    }
    Bytes& f32s(std::initializer_list<float> fs)
    {
        for (float f : fs)
            f32(f);
        return *this;
    }
    // Counted string: u32 length, then the bytes.
    Bytes& str(const std::string& s)
    {
        u32(static_cast<uint32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    Bytes& raw(const void* p, size_t n)
    {
        auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
        return *this;
    }
    Bytes& append(const Bytes& o) { return raw(o.b); }
    size_t size() const { return b.size(); }
};

// ---- Save and Load through memory streams ------------------------------------------------------

// Runs save(stream) on a memory stream and returns exactly the bytes written.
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

// Saves an object through Persist and returns exactly the bytes written; *result gets Persist's.
inline std::vector<uint8_t> SaveBytes(ZYNObject* obj, HRESULT* result = nullptr, size_t capacity = 1 << 20)
{
    return Written(
        [&](ZYNStream* s) {
            const HRESULT hr = Persist(obj, s, GENERIC_WRITE);
            if (result)
                *result = hr;
        },
        capacity);
}

// Loads an object from bytes through Persist; *consumed gets the stream position afterwards.
inline HRESULT LoadBytes(ZYNObject* obj, const std::vector<uint8_t>& bytes, DWORD* consumed = nullptr)
{
    ZYNStream s;
    uint8_t lone = 0;
    HRESULT hr;
    if (bytes.empty()) {
        // Memory streams refuse an empty block: one byte, with the stream already past it.
        hr = s.Open(ZYNSource::Memory(&lone, 1), GENERIC_READ);
        if (SUCCEEDED(hr))
            s.Seek(0, FILE_END);
    } else {
        hr = s.Open(ZYNSource::Memory(bytes.data(), static_cast<DWORD>(bytes.size())), GENERIC_READ);
    }
    if (FAILED(hr))
        return hr;
    hr = Persist(obj, &s, GENERIC_READ);
    if (consumed)
        *consumed = s.Tell();
    return hr;
}
