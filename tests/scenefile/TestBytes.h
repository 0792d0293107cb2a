// Byte builders and memory-stream helpers shared by the record tests of meshes, materials and
// the scene file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/ZYNObject.h"
#include "core/ZYNStream.h"

// Builds a little-endian byte image field by field, the way the tables describe a record.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v) { b.push_back(v); return *this; }
    Bytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& f32(float f) { uint32_t u; std::memcpy(&u, &f, 4); return u32(u); }
    Bytes& str(const std::string& s)
    {
        u32(static_cast<uint32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& raw(const void* p, size_t n)
    {
        auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
        return *this;
    }
    Bytes& append(const Bytes& o) { b.insert(b.end(), o.b.begin(), o.b.end()); return *this; }
    size_t size() const { return b.size(); }
};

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
