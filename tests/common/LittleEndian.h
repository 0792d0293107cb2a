// Test files built byte by byte: little-endian fields and four-character chunk ids appended to a
// byte vector.
#pragma once

#include <cstdint>
#include <vector>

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
// The first four characters of id.
inline void PutId(std::vector<uint8_t>& b, const char* id)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(id[i]));
}

}  // namespace testbytes
