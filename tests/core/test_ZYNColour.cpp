// The colour rule: the byte of c is the integer part of c x 255 + 0.5 in exact arithmetic. The
// cases that matter are the floats whose product lies just below a half, where float arithmetic
// rounds up to the half and gives one more (0.7f: 178 exactly, 179 in float).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "core/ZYNColour.h"

namespace {
// The rule in integers: c = m x 2^-k exactly, so the byte is (255 m + 2^(k-1)) >> k.
int ExactByte(float c)
{
    if (c >= 1.0f)
        return 255;
    if (c <= 0.0f)
        return 0;
    int e = 0;
    const double f = std::frexp(static_cast<double>(c), &e);  // c = f x 2^e, f in [0.5, 1)
    const uint64_t m = static_cast<uint64_t>(std::ldexp(f, 24));
    const int k = 24 - e;
    if (k > 40)
        return 0;  // c x 255 is far below a half
    return static_cast<int>((255u * m + (uint64_t{1} << (k - 1))) >> k);
}

int FloatByte(float c) { return c >= 1.0f ? 255 : c <= 0.0f ? 0 : static_cast<int>(c * 255.0f + 0.5f); }
}  // namespace

TEST(ZYNColour, BytesWhereFloatArithmeticIsOneTooHigh)
{
    struct Case {
        float c;
        int byte;
    } cases[] = {
        {0.7f, 178},                   // 0.699999988 x 255 = 178.499997: float rounds the product to 178.5
        {0.9f, 229},                   // 0.899999976 x 255 = 229.499994
        {1.0f - 10.0f / 300.0f, 246},  // the choice delay's highlight 10 ms in
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZYNColourByte(c.c), c.byte) << c.c;
        EXPECT_EQ(ExactByte(c.c), c.byte) << c.c;
        EXPECT_EQ(FloatByte(c.c), c.byte + 1) << c.c << " no longer shows the float fault";
    }
}

TEST(ZYNColour, BytesAtTheEdgesAndHalves)
{
    struct Case {
        float c;
        int byte;
    } cases[] = {{-0.5f, 0},  {0.0f, 0},     {1e-30f, 0}, {0.001f, 0}, {0.002f, 1},
                 {0.5f, 128}, {0.999f, 255}, {1.0f, 255}, {3.0f, 255}};
    for (const Case& c : cases)
        EXPECT_EQ(ZYNColourByte(c.c), c.byte) << c.c;
}

// Every float within 64 steps of each boundary (n - 0.5) / 255, where a rounding fault would
// show, against the rule in integers.
TEST(ZYNColour, MatchesTheExactRuleAroundEveryBoundary)
{
    int floatDisagrees = 0;
    for (int n = 1; n <= 255; ++n) {
        float c = static_cast<float>((n - 0.5) / 255.0);
        for (int i = 0; i < 64; ++i)
            c = std::nextafter(c, 0.0f);
        for (int i = 0; i < 129; ++i, c = std::nextafter(c, 2.0f)) {
            ASSERT_EQ(ZYNColourByte(c), ExactByte(c)) << c;
            floatDisagrees += FloatByte(c) != ExactByte(c);
        }
    }
    // The sweep does reach the floats where the float product rounds up.
    EXPECT_GT(floatDisagrees, 0);
}

TEST(ZYNColour, PacksAlphaRedGreenBlueFromTheHighByte)
{
    EXPECT_EQ(ZYNPackColour(0.7f, 0.55f, 0.275f, 1.0f), 0xFFB28C46u);  // VezeRedu's fog
    EXPECT_EQ(ZYNPackColour(1.0f, 0.8f, 0.55f, 1.0f), 0xFFFFCC8Cu);    // Zoziroz's fog
    EXPECT_EQ(ZYNPackColour(1.0f, 0.5f, 0.0f, 0.075f), 0x13FF8000u);   // a noise tint
}
