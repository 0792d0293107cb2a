// Pixel-format codecs: every colour, luminance, alpha, bump, float and DXT format the surface
// functions convert between, read into and written from four floats per texel.
//
// Channels missing from a format read as the Direct3D samplers see them: colour 1 for formats
// with no blue or green (G16R16), alpha 1 for formats without alpha, colour 0 for A8. Writes
// round to the nearest step after clamping to the channel's range.
#include "platform/d3dx9/D3DXInternal.h"

#include <stb_dxt.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zyn::d3dx {

namespace {

// One row per supported format, found by FindFormat. The first number is the bytes per texel and
// the second the bytes per 4x4 block. Exactly one of them is nonzero in each row, and that choice
// sends ReadPixels and WritePixels down the texel path or the block path. The last flag is false
// just for the palette formats A8P8 and P8, which have no case in WriteTexel. A new format needs a
// row here as well as its cases in ReadTexel and WriteTexel, or in the block codecs.
constexpr FormatDesc kFormats[] = {
    {D3DFMT_R8G8B8, 3, 0, false, true, true},
    {D3DFMT_A8R8G8B8, 4, 0, true, true, true},
    {D3DFMT_X8R8G8B8, 4, 0, false, true, true},
    {D3DFMT_R5G6B5, 2, 0, false, true, true},
    {D3DFMT_X1R5G5B5, 2, 0, false, true, true},
    {D3DFMT_A1R5G5B5, 2, 0, true, true, true},
    {D3DFMT_A4R4G4B4, 2, 0, true, true, true},
    {D3DFMT_R3G3B2, 1, 0, false, true, true},
    {D3DFMT_A8, 1, 0, true, true, true},
    {D3DFMT_A8R3G3B2, 2, 0, true, true, true},
    {D3DFMT_X4R4G4B4, 2, 0, false, true, true},
    {D3DFMT_A2B10G10R10, 4, 0, true, true, true},
    {D3DFMT_A8B8G8R8, 4, 0, true, true, true},
    {D3DFMT_X8B8G8R8, 4, 0, false, true, true},
    {D3DFMT_G16R16, 4, 0, false, true, true},
    {D3DFMT_A2R10G10B10, 4, 0, true, true, true},
    {D3DFMT_A16B16G16R16, 8, 0, true, true, true},
    {D3DFMT_A8P8, 2, 0, true, true, false},
    {D3DFMT_P8, 1, 0, true, true, false},
    {D3DFMT_L8, 1, 0, false, true, true},
    {D3DFMT_A8L8, 2, 0, true, true, true},
    {D3DFMT_A4L4, 1, 0, true, true, true},
    {D3DFMT_V8U8, 2, 0, false, true, true},
    {D3DFMT_Q8W8V8U8, 4, 0, true, true, true},
    {D3DFMT_V16U16, 4, 0, false, true, true},
    {D3DFMT_X8L8V8U8, 4, 0, false, true, true},
    {D3DFMT_L16, 2, 0, false, true, true},
    {D3DFMT_Q16W16V16U16, 8, 0, true, true, true},
    {D3DFMT_R16F, 2, 0, false, true, true},
    {D3DFMT_G16R16F, 4, 0, false, true, true},
    {D3DFMT_A16B16G16R16F, 8, 0, true, true, true},
    {D3DFMT_R32F, 4, 0, false, true, true},
    {D3DFMT_G32R32F, 8, 0, false, true, true},
    {D3DFMT_A32B32G32R32F, 16, 0, true, true, true},
    {D3DFMT_DXT1, 0, 8, true, true, true},
    {D3DFMT_DXT2, 0, 16, true, true, true},
    {D3DFMT_DXT3, 0, 16, true, true, true},
    {D3DFMT_DXT4, 0, 16, true, true, true},
    {D3DFMT_DXT5, 0, 16, true, true, true},
};

// The self-comparison is true just for NaN, which becomes 0. Without it NaN would fail both range
// tests and reach the integer conversion in ToUnorm, which is undefined for NaN.
float Clamp01(float v) { return v != v ? 0.0f : v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
float ClampSigned(float v) { return v != v ? 0.0f : v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v; }

// Unsigned normalised field of `bits` bits.
uint32_t ToUnorm(float v, uint32_t bits)
{
    // Scales by the largest field value and adds one half before truncating. With 5 bits the
    // maximum is 31, so 0.5 gives 15.5 + 0.5 = 16. The result fits in the field, so callers can
    // shift and OR it without masking. The shift that builds the maximum needs bits below 32.
    const float maxv = static_cast<float>((1u << bits) - 1u);
    return static_cast<uint32_t>(Clamp01(v) * maxv + 0.5f);
}
// The caller must mask v down to its field first; stray high bits would give a value above 1.
float FromUnorm(uint32_t v, uint32_t bits) { return static_cast<float>(v) / static_cast<float>((1u << bits) - 1u); }

// Signed normalised field (two's complement), range -1..1.
uint32_t ToSnorm(float v, uint32_t bits)
{
    // The scale is symmetric: with 8 bits it is 127, so -1 becomes -127 (0x81) and the code 0x80
    // is never produced.
    const float maxv = static_cast<float>((1u << (bits - 1)) - 1u);
    // lround rounds halves away from zero on both sides. Adding 0.5 and truncating, as ToUnorm
    // does, would round negative values wrongly. Here -0.5 * 127 = -63.5 becomes -64.
    const int32_t i = static_cast<int32_t>(std::lround(ClampSigned(v) * maxv));
    // The mask drops the sign-extension bits above the field, so -64 in 8 bits is returned as 0xC0
    // and not 0xFFFFFFC0.
    return static_cast<uint32_t>(i) & ((1u << bits) - 1u);
}
float FromSnorm(uint32_t v, uint32_t bits)
{
    // Moves the field's sign bit to bit 31, then shifts back arithmetically to extend the sign.
    // For 8 bits, 0xC0 becomes -64.
    int32_t i = static_cast<int32_t>(v << (32 - bits)) >> (32 - bits);
    const float maxv = static_cast<float>((1u << (bits - 1)) - 1u);
    // Two's complement has one more negative code than positive ones: -128 / 127 falls just below
    // -1 and is clamped, so 0x80 and 0x81 both read as -1.
    return std::max(-1.0f, static_cast<float>(i) / maxv);
}

// The weights add up to 1, so grey keeps its value and white stays 1. Pure green gives 0.7154,
// stored in L8 as 182. A luminance texel reads back with r = g = b, so writing it again gives the
// same luminance apart from float rounding.
float Luminance(const Color& c) { return 0.2125f * c.r + 0.7154f * c.g + 0.0721f * c.b; }

// Works on the bit pattern of the float: sign, exponent and mantissa are split, rebiased and put
// together again. Values are not clamped to 0..1 as in the integer formats; those too large for a
// half become infinity.
uint16_t FloatToHalf(float f)
{
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000u;
    // Changes the exponent bias from 127 to 15. 1.0f has exponent field 127, so exp is 15 and the
    // result is 0x3C00.
    const int32_t exp = static_cast<int32_t>((x >> 23) & 0xFF) - 127 + 15;
    uint32_t mant = x & 0x7FFFFFu;
    // Infinity keeps a zero mantissa. Any NaN gets mantissa bit 0x200, because shifting its
    // payload down could leave zero and turn it into infinity.
    if (((x >> 23) & 0xFF) == 0xFF)
        return static_cast<uint16_t>(sign | 0x7C00u | (mant ? 0x200u : 0u));
    if (exp >= 31)
        return static_cast<uint16_t>(sign | 0x7C00u);
    // Too small for a normal half, so the result is a subnormal, or a signed zero when exp is
    // below -10. At exp = -10 the value is at least 2^-25, half of the smallest subnormal, and
    // rounds up to 1.
    if (exp <= 0) {
        if (exp < -10)
            return static_cast<uint16_t>(sign);
        // Restores the implicit leading one, since a subnormal half has to store it explicitly.
        mant |= 0x800000u;
        // At exp = 0 the shift is 14, which leaves 10 bits of the 24-bit mantissa; each lower
        // exponent drops one more. The last bit shifted out decides the rounding. A carry from
        // 0x3FF to 0x400 gives the smallest normal half, which is the correct neighbour.
        const uint32_t shift = static_cast<uint32_t>(14 - exp);
        uint32_t h = mant >> shift;
        if ((mant >> (shift - 1)) & 1u)
            ++h;
        return static_cast<uint16_t>(sign | h);
    }
    uint32_t h = sign | (static_cast<uint32_t>(exp) << 10) | (mant >> 13);
    // Bit 12 is the highest bit dropped by the shift of 13. For 65520 the mantissa is 0x3FF with
    // this bit set, so the carry runs through to 0x7C00, infinity.
    if (mant & 0x1000u)
        ++h;  // round half up; a carry into the exponent is still the right value
    return static_cast<uint16_t>(h);
}

// Each half has an exact float value, so nothing is rounded here. The work lies in the subnormals,
// which become normal floats.
float HalfToFloat(uint16_t h)
{
    const uint32_t sign = (h & 0x8000u) << 16;
    uint32_t exp = (h >> 10) & 0x1F;
    uint32_t mant = h & 0x3FFu;
    uint32_t x;
    if (exp == 0) {
        if (mant == 0) {
            x = sign;
        } else {
            // Starts from the exponent of the smallest normal half and shifts the mantissa up
            // until its leading one reaches bit 10, lowering the exponent at each step. For mant =
            // 1 that takes ten shifts, 113 to 103, which is 2^-24. The mantissa must be nonzero or
            // the loop would not end, hence the zero test before it.
            exp = 127 - 15 + 1;
            while (!(mant & 0x400u)) {
                mant <<= 1;
                --exp;
            }
            mant &= 0x3FFu;
            x = sign | (exp << 23) | (mant << 13);
        }
    } else if (exp == 31) {
        // Maps the top half exponent to the top float exponent: a zero mantissa stays infinity,
        // any other stays NaN.
        x = sign | 0x7F800000u | (mant << 13);
    } else {
        x = sign | ((exp - 15 + 127) << 23) | (mant << 13);
    }
    float f;
    std::memcpy(&f, &x, 4);
    return f;
}

// Builds the value byte by byte, low byte first, so p needs no alignment and the result does not
// depend on the host's byte order.
uint16_t Ld16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Ld32(const BYTE* p)
{
    // The top byte is cast before its shift, because p[3] would otherwise be promoted to int and a
    // value of 0x80 or more would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// The copy allows an unaligned p. Unlike Ld16 and Ld32 it takes the bytes in the host's order.
float LdF(const BYTE* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
// Stores the low 16 bits and drops the rest. St32 relies on this when it passes its full value for
// the low half.
void St16(BYTE* p, uint32_t v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
void St32(BYTE* p, uint32_t v)
{
    St16(p, v);
    St16(p + 2, v >> 16);
}
void StF(BYTE* p, float f) { std::memcpy(p, &f, 4); }

// Decodes one texel at p, which must have as many readable bytes as the format's row in kFormats
// states. Packed formats are loaded as one little-endian word and split by shifts, so the channel
// named last in the format sits in the lowest bits or the first byte: R8G8B8 has blue at p[0]. DXT
// formats fall to the default and give all zeros; they go through DecodeBlock instead.
Color ReadTexel(D3DFORMAT f, const BYTE* p, const PALETTEENTRY* pal)
{
    switch (f) {
    case D3DFMT_R8G8B8:
        return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, 1.0f};
    case D3DFMT_A8R8G8B8:
        return UnpackArgb(Ld32(p));
    case D3DFMT_X8R8G8B8: {
        Color c = UnpackArgb(Ld32(p));
        c.a = 1.0f;
        return c;
    }
    case D3DFMT_R5G6B5: {
        const uint32_t v = Ld16(p);
        return {FromUnorm(v >> 11, 5), FromUnorm((v >> 5) & 63, 6), FromUnorm(v & 31, 5), 1.0f};
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        const uint32_t v = Ld16(p);
        // The single alpha bit is already 0 or 1 and needs no scaling. For X1R5G5B5 the top bit is
        // ignored.
        return {FromUnorm((v >> 10) & 31, 5), FromUnorm((v >> 5) & 31, 5), FromUnorm(v & 31, 5),
                f == D3DFMT_A1R5G5B5 ? static_cast<float>(v >> 15) : 1.0f};
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
        const uint32_t v = Ld16(p);
        return {FromUnorm((v >> 8) & 15, 4), FromUnorm((v >> 4) & 15, 4), FromUnorm(v & 15, 4),
                f == D3DFMT_A4R4G4B4 ? FromUnorm(v >> 12, 4) : 1.0f};
    }
    case D3DFMT_R3G3B2:
        return {FromUnorm(p[0] >> 5, 3), FromUnorm((p[0] >> 2) & 7, 3), FromUnorm(p[0] & 3, 2), 1.0f};
    case D3DFMT_A8R3G3B2:
        return {FromUnorm(p[0] >> 5, 3), FromUnorm((p[0] >> 2) & 7, 3), FromUnorm(p[0] & 3, 2), p[1] / 255.0f};
    case D3DFMT_A8:
        return {0.0f, 0.0f, 0.0f, p[0] / 255.0f};
    case D3DFMT_A2B10G10R10: {
        const uint32_t v = Ld32(p);
        return {FromUnorm(v & 1023, 10), FromUnorm((v >> 10) & 1023, 10), FromUnorm((v >> 20) & 1023, 10),
                FromUnorm(v >> 30, 2)};
    }
    case D3DFMT_A2R10G10B10: {
        const uint32_t v = Ld32(p);
        return {FromUnorm((v >> 20) & 1023, 10), FromUnorm((v >> 10) & 1023, 10), FromUnorm(v & 1023, 10),
                FromUnorm(v >> 30, 2)};
    }
    case D3DFMT_A8B8G8R8:
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    case D3DFMT_X8B8G8R8:
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1.0f};
    case D3DFMT_G16R16:
        return {Ld16(p) / 65535.0f, Ld16(p + 2) / 65535.0f, 1.0f, 1.0f};
    case D3DFMT_A16B16G16R16:
        return {Ld16(p) / 65535.0f, Ld16(p + 2) / 65535.0f, Ld16(p + 4) / 65535.0f, Ld16(p + 6) / 65535.0f};
    case D3DFMT_P8:
    case D3DFMT_A8P8: {
        // Without a palette each index reads as opaque black. With one, the entry's peFlags byte
        // serves as alpha, and A8P8 then replaces that with its own second byte.
        Color c{0.0f, 0.0f, 0.0f, 1.0f};
        if (pal) {
            const PALETTEENTRY& e = pal[p[0]];
            c = {e.peRed / 255.0f, e.peGreen / 255.0f, e.peBlue / 255.0f, e.peFlags / 255.0f};
        }
        if (f == D3DFMT_A8P8)
            c.a = p[1] / 255.0f;
        return c;
    }
    case D3DFMT_L8: {
        // Luminance is copied to all three colour channels, so a later write to an RGB format
        // yields grey.
        const float l = p[0] / 255.0f;
        return {l, l, l, 1.0f};
    }
    case D3DFMT_A8L8: {
        const float l = p[0] / 255.0f;
        return {l, l, l, p[1] / 255.0f};
    }
    case D3DFMT_A4L4: {
        const float l = FromUnorm(p[0] & 15, 4);
        return {l, l, l, FromUnorm(p[0] >> 4, 4)};
    }
    case D3DFMT_L16: {
        const float l = Ld16(p) / 65535.0f;
        return {l, l, l, 1.0f};
    }
    case D3DFMT_V8U8:
        return {FromSnorm(p[0], 8), FromSnorm(p[1], 8), 1.0f, 1.0f};
    case D3DFMT_Q8W8V8U8:
        return {FromSnorm(p[0], 8), FromSnorm(p[1], 8), FromSnorm(p[2], 8), FromSnorm(p[3], 8)};
    case D3DFMT_X8L8V8U8:
        return {FromSnorm(p[0], 8), FromSnorm(p[1], 8), p[2] / 255.0f, 1.0f};
    case D3DFMT_V16U16:
        return {FromSnorm(Ld16(p), 16), FromSnorm(Ld16(p + 2), 16), 1.0f, 1.0f};
    case D3DFMT_Q16W16V16U16:
        return {FromSnorm(Ld16(p), 16), FromSnorm(Ld16(p + 2), 16), FromSnorm(Ld16(p + 4), 16),
                FromSnorm(Ld16(p + 6), 16)};
    case D3DFMT_R16F:
        return {HalfToFloat(Ld16(p)), 1.0f, 1.0f, 1.0f};
    case D3DFMT_G16R16F:
        return {HalfToFloat(Ld16(p)), HalfToFloat(Ld16(p + 2)), 1.0f, 1.0f};
    case D3DFMT_A16B16G16R16F:
        return {HalfToFloat(Ld16(p)), HalfToFloat(Ld16(p + 2)), HalfToFloat(Ld16(p + 4)), HalfToFloat(Ld16(p + 6))};
    case D3DFMT_R32F:
        return {LdF(p), 1.0f, 1.0f, 1.0f};
    case D3DFMT_G32R32F:
        return {LdF(p), LdF(p + 4), 1.0f, 1.0f};
    case D3DFMT_A32B32G32R32F:
        return {LdF(p), LdF(p + 4), LdF(p + 8), LdF(p + 12)};
    default:
        return {0.0f, 0.0f, 0.0f, 0.0f};
    }
}

// The inverse of ReadTexel, with the same bit positions; change both together. Channels the format
// does not hold are dropped, and unused X bits are written as ones, so such a texel is opaque if
// its bytes are reread as the matching alpha format. Formats without a case leave p untouched.
void WriteTexel(D3DFORMAT f, BYTE* p, const Color& c)
{
    switch (f) {
    case D3DFMT_R8G8B8:
        p[0] = static_cast<BYTE>(ToUnorm(c.b, 8));
        p[1] = static_cast<BYTE>(ToUnorm(c.g, 8));
        p[2] = static_cast<BYTE>(ToUnorm(c.r, 8));
        break;
    case D3DFMT_A8R8G8B8:
        St32(p, PackArgb(c));
        break;
    case D3DFMT_X8R8G8B8:
        St32(p, PackArgb(c) | 0xFF000000u);
        break;
    case D3DFMT_R5G6B5:
        St16(p, (ToUnorm(c.r, 5) << 11) | (ToUnorm(c.g, 6) << 5) | ToUnorm(c.b, 5));
        break;
    case D3DFMT_X1R5G5B5:
        St16(p, 0x8000u | (ToUnorm(c.r, 5) << 10) | (ToUnorm(c.g, 5) << 5) | ToUnorm(c.b, 5));
        break;
    case D3DFMT_A1R5G5B5:
        // With one bit the rounding in ToUnorm turns alpha into a threshold: 0.5 and above store
        // 1, anything lower stores 0. The DXT1 encoder uses the same limit.
        St16(p, (ToUnorm(c.a, 1) << 15) | (ToUnorm(c.r, 5) << 10) | (ToUnorm(c.g, 5) << 5) | ToUnorm(c.b, 5));
        break;
    case D3DFMT_A4R4G4B4:
        St16(p, (ToUnorm(c.a, 4) << 12) | (ToUnorm(c.r, 4) << 8) | (ToUnorm(c.g, 4) << 4) | ToUnorm(c.b, 4));
        break;
    case D3DFMT_X4R4G4B4:
        St16(p, 0xF000u | (ToUnorm(c.r, 4) << 8) | (ToUnorm(c.g, 4) << 4) | ToUnorm(c.b, 4));
        break;
    case D3DFMT_R3G3B2:
        p[0] = static_cast<BYTE>((ToUnorm(c.r, 3) << 5) | (ToUnorm(c.g, 3) << 2) | ToUnorm(c.b, 2));
        break;
    case D3DFMT_A8R3G3B2:
        p[0] = static_cast<BYTE>((ToUnorm(c.r, 3) << 5) | (ToUnorm(c.g, 3) << 2) | ToUnorm(c.b, 2));
        p[1] = static_cast<BYTE>(ToUnorm(c.a, 8));
        break;
    case D3DFMT_A8:
        p[0] = static_cast<BYTE>(ToUnorm(c.a, 8));
        break;
    case D3DFMT_A2B10G10R10:
        St32(p, (ToUnorm(c.a, 2) << 30) | (ToUnorm(c.b, 10) << 20) | (ToUnorm(c.g, 10) << 10) | ToUnorm(c.r, 10));
        break;
    case D3DFMT_A2R10G10B10:
        St32(p, (ToUnorm(c.a, 2) << 30) | (ToUnorm(c.r, 10) << 20) | (ToUnorm(c.g, 10) << 10) | ToUnorm(c.b, 10));
        break;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
        p[0] = static_cast<BYTE>(ToUnorm(c.r, 8));
        p[1] = static_cast<BYTE>(ToUnorm(c.g, 8));
        p[2] = static_cast<BYTE>(ToUnorm(c.b, 8));
        p[3] = f == D3DFMT_A8B8G8R8 ? static_cast<BYTE>(ToUnorm(c.a, 8)) : 0xFF;
        break;
    case D3DFMT_G16R16:
        St16(p, ToUnorm(c.r, 16));
        St16(p + 2, ToUnorm(c.g, 16));
        break;
    case D3DFMT_A16B16G16R16:
        St16(p, ToUnorm(c.r, 16));
        St16(p + 2, ToUnorm(c.g, 16));
        St16(p + 4, ToUnorm(c.b, 16));
        St16(p + 6, ToUnorm(c.a, 16));
        break;
    case D3DFMT_L8:
        // The luminance formats take a weighted sum of all three colours, not just red, and
        // ToUnorm clamps the sum.
        p[0] = static_cast<BYTE>(ToUnorm(Luminance(c), 8));
        break;
    case D3DFMT_A8L8:
        p[0] = static_cast<BYTE>(ToUnorm(Luminance(c), 8));
        p[1] = static_cast<BYTE>(ToUnorm(c.a, 8));
        break;
    case D3DFMT_A4L4:
        p[0] = static_cast<BYTE>((ToUnorm(c.a, 4) << 4) | ToUnorm(Luminance(c), 4));
        break;
    case D3DFMT_L16:
        St16(p, ToUnorm(Luminance(c), 16));
        break;
    case D3DFMT_V8U8:
        p[0] = static_cast<BYTE>(ToSnorm(c.r, 8));
        p[1] = static_cast<BYTE>(ToSnorm(c.g, 8));
        break;
    case D3DFMT_Q8W8V8U8:
        p[0] = static_cast<BYTE>(ToSnorm(c.r, 8));
        p[1] = static_cast<BYTE>(ToSnorm(c.g, 8));
        p[2] = static_cast<BYTE>(ToSnorm(c.b, 8));
        p[3] = static_cast<BYTE>(ToSnorm(c.a, 8));
        break;
    case D3DFMT_X8L8V8U8:
        p[0] = static_cast<BYTE>(ToSnorm(c.r, 8));
        p[1] = static_cast<BYTE>(ToSnorm(c.g, 8));
        p[2] = static_cast<BYTE>(ToUnorm(c.b, 8));
        p[3] = 0xFF;
        break;
    case D3DFMT_V16U16:
        St16(p, ToSnorm(c.r, 16));
        St16(p + 2, ToSnorm(c.g, 16));
        break;
    case D3DFMT_Q16W16V16U16:
        St16(p, ToSnorm(c.r, 16));
        St16(p + 2, ToSnorm(c.g, 16));
        St16(p + 4, ToSnorm(c.b, 16));
        St16(p + 6, ToSnorm(c.a, 16));
        break;
    case D3DFMT_R16F:
        // The half and float formats take the value without clamping, so negative numbers and
        // numbers above 1 survive.
        St16(p, FloatToHalf(c.r));
        break;
    case D3DFMT_G16R16F:
        St16(p, FloatToHalf(c.r));
        St16(p + 2, FloatToHalf(c.g));
        break;
    case D3DFMT_A16B16G16R16F:
        St16(p, FloatToHalf(c.r));
        St16(p + 2, FloatToHalf(c.g));
        St16(p + 4, FloatToHalf(c.b));
        St16(p + 6, FloatToHalf(c.a));
        break;
    case D3DFMT_R32F:
        StF(p, c.r);
        break;
    case D3DFMT_G32R32F:
        StF(p, c.r);
        StF(p + 4, c.g);
        break;
    case D3DFMT_A32B32G32R32F:
        StF(p, c.r);
        StF(p + 4, c.g);
        StF(p + 8, c.b);
        StF(p + 12, c.a);
        break;
    default:
        break;
    }
}

// ---- DXT blocks --------------------------------------------------------------------------------
Color From565(uint32_t v) { return {FromUnorm(v >> 11, 5), FromUnorm((v >> 5) & 63, 6), FromUnorm(v & 31, 5), 1.0f}; }

// 16 texels of one block, row-major.
void DecodeColorBlock(const BYTE* b, Color out[16], bool dxt1)
{
    // A colour block is two 565 endpoints followed by sixteen 2-bit palette indices. The order of
    // the endpoints, compared as raw integers, selects the mode for DXT1.
    const uint32_t c0 = Ld16(b), c1 = Ld16(b + 2);
    Color pal[4];
    pal[0] = From565(c0);
    pal[1] = From565(c1);
    auto mix = [](const Color& x, const Color& y, float wx, float wy, float d) {
        return Color{(x.r * wx + y.r * wy) / d, (x.g * wx + y.g * wy) / d, (x.b * wx + y.b * wy) / d, 1.0f};
    };
    // Four-colour mode: entries 2 and 3 lie one third and two thirds of the way from c0 to c1.
    // DXT2 to DXT5 use it whatever the endpoint order, which is why the caller passes dxt1 = false
    // for them.
    if (!dxt1 || c0 > c1) {
        pal[2] = mix(pal[0], pal[1], 2, 1, 3);
        pal[3] = mix(pal[0], pal[1], 1, 2, 3);
    } else {
        // Three-colour mode, also taken when the endpoints are equal: entry 2 is the midpoint and
        // entry 3 is transparent black, the one way a DXT1 texel gets alpha 0.
        pal[2] = mix(pal[0], pal[1], 1, 1, 2);
        pal[3] = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    const uint32_t idx = Ld32(b + 4);
    for (int i = 0; i < 16; ++i)
        out[i] = pal[(idx >> (2 * i)) & 3];
}

// Sets just the alpha of each texel, so it has to run after DecodeColorBlock, which overwrites
// whole colours with alpha 1.
void DecodeAlphaDxt5(const BYTE* b, Color out[16])
{
    const float a0 = b[0] / 255.0f, a1 = b[1] / 255.0f;
    float pal[8] = {a0, a1};
    // Eight-value mode: six steps between the endpoints. With a0 = 255 and a1 = 0, entry 2 is 6/7
    // and entry 7 is 1/7. Otherwise there are four steps, and entries 6 and 7 are fixed at 0 and
    // 1.
    if (b[0] > b[1]) {
        for (int i = 1; i < 7; ++i)
            pal[i + 1] = ((7 - i) * a0 + i * a1) / 7.0f;
    } else {
        for (int i = 1; i < 5; ++i)
            pal[i + 1] = ((5 - i) * a0 + i * a1) / 5.0f;
        pal[6] = 0.0f;
        pal[7] = 1.0f;
    }
    // Gathers the six index bytes into one 48-bit number, low byte first, because 3-bit indices
    // cross byte borders: texel 2 uses bits 6 to 8.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= static_cast<uint64_t>(b[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        out[i].a = pal[(bits >> (3 * i)) & 7];
}

void DecodeBlock(D3DFORMAT f, const BYTE* b, Color out[16])
{
    if (f == D3DFMT_DXT1) {
        DecodeColorBlock(b, out, true);
        return;
    }
    // The alpha half comes first in the 16 bytes and the colour half second. Colour is decoded
    // first since it also writes alpha, which the steps below then replace.
    DecodeColorBlock(b + 8, out, false);
    if (f == D3DFMT_DXT2 || f == D3DFMT_DXT3) {
        for (int i = 0; i < 16; ++i)
            out[i].a = FromUnorm((b[i / 2] >> (4 * (i & 1))) & 15, 4);
    } else {
        DecodeAlphaDxt5(b, out);
    }
}

// DXT1 with transparent texels: the three-colour mode, endpoints from the opaque texels.
void EncodeDxt1Punch(BYTE* dst, const Color in[16], const BYTE rgba[64])
{
    // Works on a copy, as the caller's rgba must keep its transparent texels unchanged.
    BYTE tmp[64];
    std::memcpy(tmp, rgba, 64);
    // Fill transparent texels with an opaque neighbour so they do not pull the endpoints.
    int firstOpaque = -1;
    for (int i = 0; i < 16; ++i)
        if (in[i].a >= 0.5f) {
            firstOpaque = i;
            break;
        }
    // No opaque texel means no colours to fit. Equal endpoints select three-colour mode, and all
    // index bits set give entry 3, transparent, for all 16 texels.
    if (firstOpaque < 0) {
        St16(dst, 0);
        St16(dst + 2, 0);
        St32(dst + 4, 0xFFFFFFFFu);
        return;
    }
    for (int i = 0; i < 16; ++i)
        if (in[i].a < 0.5f)
            std::memcpy(tmp + 4 * i, rgba + 4 * firstOpaque, 4);
    BYTE block[8];
    // Just the two endpoints of this result are used. Its indices assume the four-colour palette
    // and are worked out again below.
    stb_compress_dxt_block(block, tmp, 0, STB_DXT_HIGHQUAL);
    uint32_t c0 = Ld16(block), c1 = Ld16(block + 2);
    // Three-colour mode needs c0 <= c1, so the endpoints are put in that order before the palette
    // is built. Swapping them later would make the indices wrong.
    if (c0 > c1)
        std::swap(c0, c1);
    Color pal[3] = {From565(c0), From565(c1), {}};
    pal[2] = {(pal[0].r + pal[1].r) / 2, (pal[0].g + pal[1].g) / 2, (pal[0].b + pal[1].b) / 2, 1.0f};
    uint32_t idx = 0;
    for (int i = 0; i < 16; ++i) {
        // Index 3 is the transparent entry and stays for texels with alpha below 0.5. Opaque
        // texels take the nearest of the other three by squared RGB distance, and the first one
        // wins a tie.
        uint32_t best = 3;
        if (in[i].a >= 0.5f) {
            float bestD = 1e30f;
            for (uint32_t k = 0; k < 3; ++k) {
                const float dr = pal[k].r - in[i].r, dg = pal[k].g - in[i].g, db = pal[k].b - in[i].b;
                const float d = dr * dr + dg * dg + db * db;
                if (d < bestD) {
                    bestD = d;
                    best = k;
                }
            }
        }
        idx |= best << (2 * i);
    }
    St16(dst, c0);
    St16(dst + 2, c1);
    St32(dst + 4, idx);
}

// Compresses 16 row-major texels into one block, 8 bytes for DXT1 and 16 for the others. Colours
// are first reduced to 8 bits per channel for stb, so values outside 0..1 are clamped. One texel
// with alpha below 0.5 is enough to put a whole DXT1 block into three-colour mode.
void EncodeBlock(D3DFORMAT f, BYTE* dst, const Color in[16])
{
    BYTE rgba[64];
    bool transparent = false;
    for (int i = 0; i < 16; ++i) {
        rgba[4 * i + 0] = static_cast<BYTE>(ToUnorm(in[i].r, 8));
        rgba[4 * i + 1] = static_cast<BYTE>(ToUnorm(in[i].g, 8));
        rgba[4 * i + 2] = static_cast<BYTE>(ToUnorm(in[i].b, 8));
        rgba[4 * i + 3] = static_cast<BYTE>(ToUnorm(in[i].a, 8));
        transparent |= in[i].a < 0.5f;
    }
    if (f == D3DFMT_DXT1) {
        if (transparent) {
            EncodeDxt1Punch(dst, in, rgba);
        } else {
            stb_compress_dxt_block(dst, rgba, 0, STB_DXT_HIGHQUAL);
            // stb may pick equal endpoints, which a decoder reads as the three-colour mode.
            uint32_t c0 = Ld16(dst), c1 = Ld16(dst + 2);
            // An opaque block needs c0 > c1, or index 3 would decode as transparent. Swapping the
            // endpoints mirrors the palette, so index 0 trades with 1 and 2 with 3, and each texel
            // keeps its colour.
            if (c0 < c1) {
                St16(dst, c1);
                St16(dst + 2, c0);
                uint32_t idx = Ld32(dst + 4), out = 0;
                static constexpr uint32_t kSwap[4] = {1, 0, 3, 2};
                for (int i = 0; i < 16; ++i)
                    out |= kSwap[(idx >> (2 * i)) & 3] << (2 * i);
                St32(dst + 4, out);
            } else if (c0 == c1) {
                St32(dst + 4, 0);  // every texel takes colour 0
            }
        }
        return;
    }
    // With the alpha argument set, stb writes all 16 bytes, the alpha block followed by the colour
    // block, in the layout DecodeBlock reads.
    if (f == D3DFMT_DXT4 || f == D3DFMT_DXT5) {
        stb_compress_dxt_block(dst, rgba, 1, STB_DXT_HIGHQUAL);
        return;
    }
    // DXT2/DXT3: explicit 4-bit alpha, then a colour block.
    for (int i = 0; i < 8; ++i)
        dst[i] = static_cast<BYTE>(ToUnorm(in[2 * i].a, 4) | (ToUnorm(in[2 * i + 1].a, 4) << 4));
    // Colour blocks of DXT2..5 always use four colours, so stb's endpoint order is fine.
    stb_compress_dxt_block(dst + 8, rgba, 0, STB_DXT_HIGHQUAL);
}

// Rejects empty and inverted rectangles as well as those reaching outside the surface. The signed
// tests come first: once left >= 0 and left < right hold, right is positive and its cast to UINT
// cannot wrap. The callers rely on this when they compute right - 1 and bottom - 1.
bool ValidRect(const SurfaceView& v, const RECT& r)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && static_cast<UINT>(r.right) <= v.width &&
           static_cast<UINT>(r.bottom) <= v.height;
}

}  // namespace

// Returns a pointer into the static table, so it stays valid and must not be freed. An unknown
// format gives nullptr, which each caller here tests.
const FormatDesc* FindFormat(D3DFORMAT format)
{
    for (const FormatDesc& d : kFormats)
        if (d.format == format)
            return &d;
    return nullptr;
}

bool IsBlockFormat(D3DFORMAT format)
{
    const FormatDesc* d = FindFormat(format);
    return d && d->blockBytes != 0;
}

// Tightly packed bytes per row, without alignment padding; for block formats a row is a row of
// blocks. A DXT1 width of 5 needs (5 + 3) / 4 = 2 blocks, 16 bytes. An unknown format gives 0.
UINT RowPitch(D3DFORMAT format, UINT width)
{
    const FormatDesc* d = FindFormat(format);
    if (!d)
        return 0;
    if (d->blockBytes)
        return ((width + 3) / 4) * d->blockBytes;
    return width * d->bytesPerPixel;
}

// Counts the rows that RowPitch measures, so the product of the two is the size of a packed image.
// A DXT height of 1 still takes one full row of blocks. For an unknown format it returns the
// height unchanged.
UINT RowCount(D3DFORMAT format, UINT height) { return IsBlockFormat(format) ? (height + 3) / 4 : height; }

D3DCOLOR PackArgb(const Color& c)
{
    // Alpha goes in the top byte and blue in the lowest, so St32 lays the bytes out as B, G, R, A,
    // the order A8R8G8B8 expects.
    return (ToUnorm(c.a, 8) << 24) | (ToUnorm(c.r, 8) << 16) | (ToUnorm(c.g, 8) << 8) | ToUnorm(c.b, 8);
}

Color UnpackArgb(D3DCOLOR v)
{
    return {((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f, (v & 0xFF) / 255.0f, (v >> 24) / 255.0f};
}

// Fills out with the rectangle's texels in row-major order, starting at its top left corner. All
// checks precede the resize, so a failed call leaves out as it was.
HRESULT ReadPixels(const SurfaceView& src, const RECT& rect, std::vector<Color>& out)
{
    const FormatDesc* d = FindFormat(src.format);
    if (!d || !d->readable || !src.bits || !ValidRect(src, rect))
        return D3DERR_INVALIDCALL;
    const UINT w = static_cast<UINT>(rect.right - rect.left), h = static_cast<UINT>(rect.bottom - rect.top);
    out.resize(static_cast<size_t>(w) * h);
    if (d->blockBytes) {
        Color block[16];
        // Visits each block the rectangle touches; the bounds are inclusive, hence the -1. For
        // left = 3 and right = 5, bx runs from 0 to 1.
        for (UINT by = static_cast<UINT>(rect.top) / 4; by <= static_cast<UINT>(rect.bottom - 1) / 4; ++by) {
            for (UINT bx = static_cast<UINT>(rect.left) / 4; bx <= static_cast<UINT>(rect.right - 1) / 4; ++bx) {
                DecodeBlock(src.format,
                            src.bits + static_cast<size_t>(by) * src.pitch + static_cast<size_t>(bx) * d->blockBytes,
                            block);
                for (UINT i = 0; i < 16; ++i) {
                    const LONG x = static_cast<LONG>(bx * 4 + i % 4), y = static_cast<LONG>(by * 4 + i / 4);
                    // Blocks are decoded whole, so texels outside the rectangle are dropped here.
                    // Without this test the index into out would be wrong or out of range.
                    if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom)
                        out[static_cast<size_t>(y - rect.top) * w + static_cast<size_t>(x - rect.left)] = block[i];
                }
            }
        }
        return S_OK;
    }
    for (UINT y = 0; y < h; ++y) {
        // The pitch steps over surface rows in bytes and may be larger than the texels need, so
        // rows cannot be treated as contiguous.
        const BYTE* row = src.bits + static_cast<size_t>(rect.top + y) * src.pitch +
                          static_cast<size_t>(rect.left) * d->bytesPerPixel;
        for (UINT x = 0; x < w; ++x)
            out[static_cast<size_t>(y) * w + x] =
                ReadTexel(src.format, row + static_cast<size_t>(x) * d->bytesPerPixel, src.palette);
    }
    return S_OK;
}

// Takes texels in the layout ReadPixels produces. The input may hold more than the rectangle needs
// but not fewer, and the checks run before the first byte is written.
HRESULT WritePixels(const SurfaceView& dst, const RECT& rect, const std::vector<Color>& in)
{
    const FormatDesc* d = FindFormat(dst.format);
    if (!d || !d->writable || !dst.bits || !ValidRect(dst, rect))
        return D3DERR_INVALIDCALL;
    const UINT w = static_cast<UINT>(rect.right - rect.left), h = static_cast<UINT>(rect.bottom - rect.top);
    if (in.size() < static_cast<size_t>(w) * h)
        return D3DERR_INVALIDCALL;
    if (d->blockBytes) {
        Color block[16];
        for (UINT by = static_cast<UINT>(rect.top) / 4; by <= static_cast<UINT>(rect.bottom - 1) / 4; ++by) {
            for (UINT bx = static_cast<UINT>(rect.left) / 4; bx <= static_cast<UINT>(rect.right - 1) / 4; ++bx) {
                BYTE* b = dst.bits + static_cast<size_t>(by) * dst.pitch + static_cast<size_t>(bx) * d->blockBytes;
                // True when the rectangle covers all 16 texels, so the old block contents do not
                // matter and decoding can be skipped.
                const bool whole = static_cast<LONG>(bx * 4) >= rect.left && static_cast<LONG>(by * 4) >= rect.top &&
                                   static_cast<LONG>(bx * 4 + 4) <= rect.right &&
                                   static_cast<LONG>(by * 4 + 4) <= rect.bottom;
                // A partly covered block can only be replaced as a unit, so its old texels are
                // decoded first, and those outside the rectangle but inside the surface go back
                // in. They are compressed again along with the new ones, so their values may shift
                // slightly.
                if (!whole)
                    DecodeBlock(dst.format, b, block);
                for (UINT i = 0; i < 16; ++i) {
                    LONG x = static_cast<LONG>(bx * 4 + i % 4), y = static_cast<LONG>(by * 4 + i / 4);
                    if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom) {
                        block[i] = in[static_cast<size_t>(y - rect.top) * w + static_cast<size_t>(x - rect.left)];
                    } else if (whole) {
                        block[i] = {0, 0, 0, 0};
                    } else if (static_cast<UINT>(x) >= dst.width || static_cast<UINT>(y) >= dst.height) {
                        // Texels past the surface edge repeat the nearest inside one so they do not skew the block.
                        x = std::min<LONG>(std::max<LONG>(x, rect.left), rect.right - 1);
                        // Clamping both coordinates to the rectangle keeps the index into the
                        // input valid. On a surface 6 wide written in full, the second block
                        // covers x = 4 to 7, and columns 6 and 7 take their colours from column 5.
                        y = std::min<LONG>(std::max<LONG>(y, rect.top), rect.bottom - 1);
                        block[i] = in[static_cast<size_t>(y - rect.top) * w + static_cast<size_t>(x - rect.left)];
                    }
                }
                EncodeBlock(dst.format, b, block);
            }
        }
        return S_OK;
    }
    // Plain formats need no merging: each texel has its own bytes, so nothing outside the
    // rectangle is touched.
    for (UINT y = 0; y < h; ++y) {
        BYTE* row = dst.bits + static_cast<size_t>(rect.top + y) * dst.pitch +
                    static_cast<size_t>(rect.left) * d->bytesPerPixel;
        for (UINT x = 0; x < w; ++x)
            WriteTexel(dst.format, row + static_cast<size_t>(x) * d->bytesPerPixel, in[static_cast<size_t>(y) * w + x]);
    }
    return S_OK;
}

}  // namespace zyn::d3dx
