// The engine's one colour rule: a float component c becomes the byte 255 when c >= 1, 0 when
// c <= 0, else the integer part of c x 255 + 0.5; four such bytes pack as alpha, red, green, blue
// from the high byte down. Fog colours, sprite tints and the application's fades all use it.
//
// Owns nothing; pure functions, any thread.
#pragma once

#include "platform/win32/WinTypes.h"

// Computed in double, where it is exact: c has 24 significant bits and 255 eight, so c x 255 is
// exact in double's 53, and adding 0.5 cannot round across an integer (a product just below
// n - 0.5 lies at least 2^-32 below it, far above double's resolution there). In float the
// product rounds: 0.7f x 255 = 178.499997 becomes 178.5, so 0.7f would give 179 instead of 178.
inline BYTE ZYNColourByte(float c)
{
    if (c >= 1.0f)
        return 255;
    if (c <= 0.0f)
        return 0;
    return static_cast<BYTE>(static_cast<double>(c) * 255.0 + 0.5);
}

// Four components packed as A, R, G, B bytes (a D3DCOLOR).
inline DWORD ZYNPackColour(float r, float g, float b, float a)
{
    return (static_cast<DWORD>(ZYNColourByte(a)) << 24) | (static_cast<DWORD>(ZYNColourByte(r)) << 16) |
           (static_cast<DWORD>(ZYNColourByte(g)) << 8) | static_cast<DWORD>(ZYNColourByte(b));
}
