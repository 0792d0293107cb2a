// Navigator angles and Walk with scripted input, and the navigator record.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "scene/ZYN3DTrackBall.h"
#include "tests/common/TestBytes.h"

namespace {

// Checks a camera navigator from two sides: the vectors it derives from angles, position and
// distance, and the exact bytes it loads and saves. A fake input object stands in for keyboard and
// mouse, so Walk can be driven one step at a time with known keys and motion. The record tests
// compare against byte sequences built by hand, so a change in field order, width or default value
// shows up as a mismatch. Each test builds its own navigators and shares no state with the others.
constexpr float kTwoPi = 2.0f * D3DX_PI;

// Keys held down and mouse motion queued for the next Walk.
class ScriptedInput : public ZYNNavigatorInput {
public:
    void ReadMouse(DWORD maxEvents, LONG* dx, LONG* dy) override
    {
        // Kept so a test can check the event limit that Walk asks for.
        lastMax = maxEvents;
        *dx = mouseX;
        *dy = mouseY;
        // Motion is handed over once, so a second Walk without new values sees no mouse movement.
        mouseX = mouseY = 0;
    }
    // The high bit means "down now", which makes the returned SHORT negative.
    SHORT GetAsyncKeyState(int vk) override { return keys.count(vk) ? static_cast<SHORT>(0x8000) : 0; }
    std::set<int> keys;
    LONG mouseX = 0, mouseY = 0;
    DWORD lastMax = 0;
};

void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z, float eps = 1e-5f)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

}  // namespace

TEST(ZYN3DTrackBall, SetAnglesBuildsDirectionTargetAndUp)
{
    ZYN3DTrackBall nav;
    nav.SetAngles(0, 0);
    ExpectVec(nav.GetDirection(), 0, 0, 1);
    ExpectVec(nav.GetTarget(), 0, 0, 1);
    ExpectVec(nav.GetUp(), 0, 1, 0);

    // Angles wrap by one turn only when they pass a full turn in either direction: 7.0 becomes
    // about 0.717, while exactly 2 pi stays as it is.
    struct Case {
        float in, out;
    } cases[] = {{7.0f, 7.0f - kTwoPi}, {-1.0f, -1.0f}, {kTwoPi, kTwoPi}, {-7.0f, -7.0f + kTwoPi}, {3.0f, 3.0f}};
    for (const Case& c : cases) {
        nav.SetAngles(c.in, c.in);
        EXPECT_FLOAT_EQ(nav.GetYaw(), c.out) << c.in;
        EXPECT_FLOAT_EQ(nav.GetPitch(), c.out) << c.in;
    }

    // Looking over the top keeps the up vector a quarter turn ahead in pitch.
    nav.SetPosition({1, 2, 3}, false);
    nav.SetDistance(10, false);
    // Pitch 2.0 lies beyond a quarter turn (about 1.57), where an up vector fixed at +y would no
    // longer be perpendicular to the view.
    nav.SetAngles(0.5f, 2.0f);
    const D3DXVECTOR3 d = nav.GetDirection(), u = nav.GetUp();
    EXPECT_NEAR(d.x * u.x + d.y * u.y + d.z * u.z, 0, 1e-5);
    ExpectVec(nav.GetTarget(), 1 + 10 * d.x, 2 + 10 * d.y, 3 + 10 * d.z, 1e-4f);

    // From here angles and positions are added to the current ones: yaw 0.5 + 0.25 gives 0.75, and
    // x 1 + 1 gives 2, with the target moving along.
    nav.SetRelativeMode(true);
    nav.SetAngles(0.25f, 0);
    EXPECT_FLOAT_EQ(nav.GetYaw(), 0.75f);
    nav.SetPosition({1, 0, 0}, true);
    ExpectVec(nav.GetPosition(), 2, 2, 3);
    ExpectVec(nav.GetTarget(), 2 + 10 * nav.GetDirection().x, 2 + 10 * nav.GetDirection().y,
              3 + 10 * nav.GetDirection().z, 1e-4f);
}

TEST(ZYN3DTrackBall, WalkMovesAndTurnsFromInput)
{
    // Declared before the navigator so that it is destroyed after it, since the navigator keeps
    // using this pointer in Walk.
    ScriptedInput in;
    ZYN3DTrackBall nav;
    nav.SetInput(&in);
    nav.SetDistance(700, false);
    nav.SetAngles(0, 0.5f);  // looking along +z, tilted up

    // Nothing pressed: no movement, angles recomputed.
    nav.Walk(2, 1);
    ExpectVec(nav.GetPosition(), 0, 0, 0);
    EXPECT_EQ(in.lastMax, 16u);

    struct Case {
        std::set<int> keys;
        float x, y, z;
    } cases[] = {
        {{'W'}, 0, 0, 2},  // along the horizontal viewing direction, whatever the pitch
        {{'S'}, 0, 0, -2},
        {{'D'}, 2, 0, 0},
        {{'A'}, -2, 0, 0},
        {{'A', 'D'}, 0, 0, 0},                                            // cancel
        {{0x10}, 0, 0, 0},                                                // SHIFT alone moves nothing
        {{0x20}, 0, 2, 0},                                                // SPACE: straight up by speed
        {{0x11}, 0, -2, 0},                                               // CONTROL: down
        {{'W', 0x10}, 0, 0, 3},                                           // SHIFT: 1.5 x speed
        {{'W', 'D', 0x20}, 2 / std::sqrt(2.0f), 2, 2 / std::sqrt(2.0f)},  // diagonal normalised, vertical not
    };
    for (const Case& c : cases) {
        // Relative mode is off, so this replaces the position; otherwise each case would start
        // where the last one ended.
        nav.SetPosition({0, 0, 0}, true);
        in.keys = c.keys;
        nav.Walk(2, 1);
        ExpectVec(nav.GetPosition(), c.x, c.y, c.z, 1e-4f);
        EXPECT_FLOAT_EQ(nav.GetYaw(), 0);
    }
    EXPECT_FALSE(nav.IsRelativeMode());

    // Mouse: x turns yaw, y (inverted) turns pitch, scaled by sensitivity x 0.01.
    in.keys.clear();
    in.mouseX = 50;
    in.mouseY = 100;
    // Yaw gains 50 x 2 x 0.01 = 1.0 and pitch loses 100 x 2 x 0.01 = 2.0.
    nav.Walk(0, 2);
    EXPECT_FLOAT_EQ(nav.GetYaw(), 1.0f);
    EXPECT_FLOAT_EQ(nav.GetPitch(), 0.5f - 2.0f);

    // No input at all: Walk still recomputes the view.
    ZYN3DTrackBall alone;
    alone.Walk(5, 5);
    ExpectVec(alone.GetDirection(), 0, 0, 1);
}

namespace {

Bytes NavigatorRecord()
{
    Bytes b;
    b.str("ZYN3DTrackBall").str("Scene.Navigator").u8(1).i32(1024).i32(768);
    b.f32s({700, 0.5f, -0.25f, 3});
    b.f32s({0.1f, 0.2f, 0.3f}).f32s({4, 5, 6}).f32s({7, 8, 9}).f32s({0, 1, 0});
    return b;
}

}  // namespace

TEST(ZYN3DTrackBallRecord, GoldenBytesBothWays)
{
    ZYN3DTrackBall nav;
    ASSERT_EQ(LoadBytes(&nav, NavigatorRecord().b), S_OK);
    EXPECT_STREQ(nav.GetName(), "Scene.Navigator");
    EXPECT_TRUE(nav.IsRelativeMode());
    EXPECT_EQ(nav.GetViewWidth(), 1024);
    EXPECT_FLOAT_EQ(nav.GetDistance(), 700);
    EXPECT_FLOAT_EQ(nav.GetPitch(), -0.25f);
    EXPECT_FLOAT_EQ(nav.GetSpare(), 3);
    // This target is nowhere near 700 units from the position, so it survives only if loading
    // keeps the stored vectors instead of deriving them again.
    ExpectVec(nav.GetTarget(), 4, 5, 6);
    ExpectVec(nav.GetPosition(), 7, 8, 9);
    EXPECT_EQ(SaveBytes(&nav), NavigatorRecord().b);

    ZYN3DTrackBall fresh;
    Bytes defaults;
    defaults.str("ZYN3DTrackBall").u32(0).u8(0).i32(400).i32(300).f32s({1, 0, 0, 0});
    defaults.f32s({0, 0, 0}).f32s({0, 0, -1}).f32s({0, 0, 0}).f32s({0, 1, 0});
    EXPECT_EQ(SaveBytes(&fresh), defaults.b);

    const auto good = NavigatorRecord().b;
    // Every proper prefix, the empty one included, must fail to load; a new navigator each time
    // keeps one attempt from affecting the next.
    for (size_t n = 0; n < good.size(); ++n) {
        ZYN3DTrackBall t;
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        EXPECT_TRUE(FAILED(LoadBytes(&t, cut))) << "cut at " << n;
    }
    auto wrong = good;
    // Index 4 falls inside the leading class string, so the record no longer names this class.
    wrong[4] = 'X';
    ZYN3DTrackBall t;
    EXPECT_EQ(LoadBytes(&t, wrong), E_FAIL);
}

TEST(ZYN3DTrackBallRecord, ContextIsFiveBindings)
{
    ZYN3DTrackBall nav;
    auto* yaw = new ZYNAnimation();
    yaw->SetName("Spin");
    yaw->SetChannelCount(1);
    ASSERT_EQ(nav.BindAnimation(yaw, ZYN3DTrackBall::SLOT_YAW), S_OK);
    // Drops the test's own reference; the binding has to keep the animation alive, because its
    // name is written below.
    yaw->Release();
    Bytes expected;
    // The yaw slot comes first, and unbound slots still write an empty string, so the count stays
    // at five.
    expected.str("Spin").str("").str("").str("").str("");
    EXPECT_EQ(Written([&](ZYNStream* s) { PersistWithContext(&nav, s, nullptr, GENERIC_WRITE); }), expected.b);
}
