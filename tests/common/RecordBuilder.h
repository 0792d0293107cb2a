// Expected record bytes built field by field, little-endian, the way the record layouts are
// described.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// Builds an expected record as a byte vector by chaining calls, each of which appends one field
// and returns the object. The wider integers are split into low and high halves down to single
// bytes, so the order is little-endian on any host: u16 of 0x1234 appends 34 12.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v) { b.push_back(v); return *this; }
    Bytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Bytes& f32(float f)
    {
        // Copies the bit pattern instead of converting the value: 1.0f is 0x3F800000 and appends
        // 00 00 80 3F.
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u32(u);
    }
    Bytes& f32s(std::initializer_list<float> fs)
    {
        for (float f : fs) f32(f);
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
