// Timeline mapping, key evaluation, channels, preparation, quaternion conversion, slots, and the
// animation record (golden bytes both ways and a corrupt-record table).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "animation/ZYNAnimation.h"
#include "animation/ZYNEuler.h"
#include "platform/d3d9/d3d9types.h"
#include "tests/common/TestBytes.h"

namespace {

// An animation with one channel per list of (time, value) keys.
ZYNAnimation* MakeAnim(std::initializer_list<std::initializer_list<std::pair<float, float>>> channels,
                       const char* name = nullptr)
{
    // The caller owns the returned pointer and must drop its reference with Release(), which the
    // tests do by wrapping it in AnimPtr.
    auto* a = new ZYNAnimation();
    if (name)
        a->SetName(name);
    // One channel per inner list, so the outer list may hold one to four entries; SetChannelCount
    // rejects five and the result is not checked here.
    a->SetChannelCount(static_cast<BYTE>(channels.size()));
    BYTE c = 0;
    for (auto& keys : channels) {
        // The argument order is count first, then channel, while GetKey takes the key index first.
        // An empty inner list gives a channel that exists but has no keys.
        a->SetKeyCount(static_cast<DWORD>(keys.size()), c);
        DWORD i = 0;
        for (auto& [t, v] : keys) {
            // The whole key is zeroed before time and value are set, so tangents and the two spare
            // words have known contents. Tests that compare saved bytes depend on that.
            ZYNAnimKey* k = a->GetKey(i++, c);
            *k = {};
            k->time = t;
            k->SetFloat(v);
        }
        ++c;
    }
    return a;
}

// Deleter for AnimPtr: it gives back one reference instead of deleting, so an animation still held
// by a slot or by a key sharer outlives the pointer that created it.
struct Released {
    void operator()(ZYNObject* o) const { o->Release(); }
};
using AnimPtr = std::unique_ptr<ZYNAnimation, Released>;

}  // namespace

// ---- timeline ------------------------------------------------------------------------------

TEST(ZYNTimeline, LoopModesMapTimesIntoTheRange)
{
    // The last row traces how the clip limits the range: clip start 1 and length 2 give 1 to 3,
    // which replaces 0 to 8. Time 5 is then 4 past the start, an exact multiple of the length 2,
    // so it lands on the end, 3.
    struct Case {
        LONG mode;
        float clipStart, clipLength, rangeStart, rangeEnd, t, expected;
    } cases[] = {
        {ZYNLOOP_CLAMP, 0, 10, 2, 8, 1, 2},
        {ZYNLOOP_CLAMP, 0, 10, 2, 8, 5, 5},
        {ZYNLOOP_CLAMP, 0, 10, 2, 8, 9, 8},
        {ZYNLOOP_CLAMP, 0, 0, 0, 0, 7, 0},  // default clip: everything at 0
        {ZYNLOOP_LOOP, 0, 100, 0, 4, 9, 1},
        {ZYNLOOP_LOOP, 0, 100, 0, 4, 8, 4},  // an exact multiple lands on the end, not on 0
        {ZYNLOOP_LOOP, 0, 100, 0, 4, -1, 3},
        {ZYNLOOP_LOOP, 0, 100, 2, 6, 7, 3},  // range not starting at 0 wraps onto itself
        {ZYNLOOP_LOOP, 0, 100, 2, 6, 10, 6},
        {ZYNLOOP_LOOP, 0, 100, 2, 6, 1, 5},
        {ZYNLOOP_LOOP, 0, 100, 3, 3, 50, 3},  // empty range
        {ZYNLOOP_PINGPONG, 0, 100, 0, 4, 5, 3},
        {ZYNLOOP_PINGPONG, 0, 100, 0, 4, 9, 1},
        {ZYNLOOP_PINGPONG, 0, 100, 0, 4, -1, 1},
        {ZYNLOOP_PINGPONG, 0, 100, 2, 6, 13, 5},  // phase 3 of 8: still going up
        {ZYNLOOP_PINGPONG, 0, 100, 2, 6, 17, 3},  // phase 7: coming back
        {ZYNLOOP_LOOP, 1, 2, 0, 8, 5, 3},         // range beyond the clip: clip bounds win
    };
    for (const Case& c : cases) {
        // A new animation per row, because SetTime reports no change for a repeated requested time
        // and a leftover time from the row before could hide a mapping.
        AnimPtr a(new ZYNAnimation());
        a->SetLoopMode(c.mode);
        a->SetClipStart(c.clipStart, false);
        a->SetClipLength(c.clipLength, false);
        a->SetRange(c.rangeStart, c.rangeEnd);
        // The time is set last, after mode, clip and range, since SetTime does the mapping with
        // the settings in force at that moment.
        a->SetTime(c.t, false);
        EXPECT_FLOAT_EQ(a->GetLocalTime(), c.expected)
            << "mode " << c.mode << " range [" << c.rangeStart << "," << c.rangeEnd << "] t " << c.t;
    }
}

// SetTime returns true only when it took a new time. A repeated request and a mode it doesn't know
// both return false.
TEST(ZYNTimeline, RelativeTimesAndUnknownModes)
{
    AnimPtr a(new ZYNAnimation());
    a->SetClipLength(100, false);
    a->SetRange(0, 100);
    EXPECT_TRUE(a->SetTime(10, false));
    EXPECT_TRUE(a->SetTime(5, true));
    EXPECT_FLOAT_EQ(a->GetRequestedTime(), 15);
    EXPECT_FALSE(a->SetTime(15, false));  // same requested time
    // With mode 7 there is no mapping to apply, so the local time stays at the 15 reached before
    // and does not move to 40.
    a->SetLoopMode(7);
    EXPECT_FALSE(a->SetTime(40, false));
    EXPECT_FLOAT_EQ(a->GetLocalTime(), 15);

    a->SetClipStart(20, true);  // raises the range start
    EXPECT_FLOAT_EQ(a->GetRangeStart(), 20);
    // The length is absolute even with true as second argument, unlike SetTime: the clip now ends
    // at 20 + 30 = 50, and the range end comes down from 100 to meet it.
    a->SetClipLength(30, true);  // lowers the range end to 50
    EXPECT_FLOAT_EQ(a->GetRangeEnd(), 50);
}

// ---- evaluation ----------------------------------------------------------------------------

TEST(ZYNAnimation, EvaluateFindsIntervalAndFactor)
{
    AnimPtr a(MakeAnim({{{0, 0}, {10, 100}, {20, 300}}}));
    // Clip and range reach far beyond the keys at 0 to 20, so that -50 and 500 arrive at the key
    // search unchanged and test the open ends.
    a->SetClipStart(-100, false);
    a->SetClipLength(1100, false);
    a->SetRange(-100, 1000);
    // Evaluate returns 0 when it worked out new factors and 1 when the time had not changed. Here
    // 5 lies halfway between the keys at 0 and 10: factor 0.5, value 0 + 0.5 * 100 = 50.
    EXPECT_EQ(a->Evaluate(5, false), 0);
    EXPECT_EQ(a->GetPrevKeyIndex(0), 0);
    EXPECT_EQ(a->GetNextKeyIndex(0), 1);
    EXPECT_FLOAT_EQ(a->GetFactor(0), 0.5f);
    EXPECT_FLOAT_EQ(a->GetFloat(0), 50);

    // The same time again: nothing changes, factors untouched.
    EXPECT_EQ(a->Evaluate(5, false), 1);

    // Outside the keys both indices name the same end key, so the value is held there and not
    // extrapolated.
    a->Evaluate(-50, false);  // before the first key
    EXPECT_EQ(a->GetPrevKeyIndex(0), 0);
    EXPECT_EQ(a->GetNextKeyIndex(0), 0);
    EXPECT_FLOAT_EQ(a->GetFactor(0), 0);
    EXPECT_FLOAT_EQ(a->GetFloat(0), 0);

    a->Evaluate(500, false);  // after the last key
    EXPECT_EQ(a->GetPrevKeyIndex(0), 2);
    EXPECT_EQ(a->GetNextKeyIndex(0), 2);
    EXPECT_FLOAT_EQ(a->GetFloat(0), 300);

    // Constant interpolation still finds the interval 10 to 20 for time 15, but forces the factor
    // to 0, which holds the previous key's 100 instead of giving 200.
    a->SetInterpolation(ZYNINTERP_CONSTANT);
    a->Evaluate(15, false);
    EXPECT_FLOAT_EQ(a->GetFactor(0), 0);
    EXPECT_FLOAT_EQ(a->GetFloat(0), 100);
}

// The cached stepping must always agree with a fresh search, whatever order the times come in.
TEST(ZYNAnimation, CachedSteppingMatchesFreshSearch)
{
    std::vector<std::pair<float, float>> keys;
    // Times run 0, 2, ... 12, then 15, 17, ... 23. The wider gap between keys 6 and 7 catches
    // stepping that assumes even spacing.
    for (int i = 0; i < 12; ++i)
        keys.push_back({i * 2.0f + (i > 6 ? 1.0f : 0.0f), float(i)});
    AnimPtr a(new ZYNAnimation());
    a->SetChannelCount(1);
    a->SetKeyCount(12, 0);
    for (int i = 0; i < 12; ++i) {
        *a->GetKey(i, 0) = {};
        a->GetKey(i, 0)->time = keys[i].first;
    }
    a->SetClipStart(-10, false);
    a->SetClipLength(50, false);
    a->SetRange(-10, 40);
    // The fixed seed makes a failure repeatable with the same standard library; the distributions
    // may map the numbers differently in another one.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> jump(-6, 30), step(-2.5f, 2.5f);
    float t = 0;
    for (int n = 0; n < 2000; ++n) {
        // Every fifth time is a jump anywhere around the keys, and the four between are steps of
        // at most 2.5. That exercises both a cached index that is far off and one that is right or
        // nearly right.
        t = (n % 5 == 0) ? jump(rng) : t + step(rng);
        // A round that reports no evaluation leaves the indices of the round before, so there is
        // nothing new to compare.
        if (a->Evaluate(t, false) != 0)
            continue;
        // The expected interval comes from the local time, not from t: four steps down from a jump
        // to -6 can reach -16, below the range start of -10.
        const float L = a->GetLocalTime();
        LONG p = a->GetPrevKeyIndex(0), q = a->GetNextKeyIndex(0);
        LONG ep, eq;
        if (L < keys[0].first) {
            ep = eq = 0;
        } else if (L >= keys[11].first) {
            ep = eq = 11;
        } else {
            ep = 0;
            // Intervals include their first key and exclude the next, so a time exactly on a key
            // belongs to the interval it opens. The two branches above leave L between first and
            // last key, which guarantees that the loop ends.
            while (!(keys[ep].first <= L && L < keys[ep + 1].first))
                ++ep;
            eq = ep + 1;
        }
        ASSERT_EQ(p, ep) << "L " << L;
        ASSERT_EQ(q, eq) << "L " << L;
    }
}

TEST(ZYNAnimation, HermiteFactors)
{
    struct Case {
        float outTangent, inTangent, s, expected;
    } cases[] = {
        {1, 1, 0.25f, 0.25f},                                              // unit tangents: linear
        {1, 1, 0.7f, 0.7f},   {0, 0, 0.25f, 3 * 0.0625f - 2 * 0.015625f},  // zero tangents: smoothstep
        {0, 0, 0.5f, 0.5f},   {2, 0, 0.5f, 0.75f},                         // (s^3 - 2s^2 + s) * 2 + (-2s^3 + 3s^2)
    };
    // For tangents 2 and 0 at s = 0.5 the first term is (0.125 - 0.5 + 0.5) * 2 = 0.25 and the
    // second -0.25 + 0.75 = 0.5, so the factor is 0.75 and the value 10 + 10 * 0.75 = 17.5.
    for (const Case& c : cases) {
        AnimPtr a(MakeAnim({{{0, 10}, {4, 20}}}));
        a->SetInterpolation(ZYNINTERP_HERMITE);
        a->SetClipLength(10, false);
        a->SetRange(0, 10);
        // An interval uses the out tangent of its first key and the in tangent of its second; the
        // other two tangents stay 0 and play no part.
        a->GetKey(0, 0)->outTangent = c.outTangent;
        a->GetKey(1, 0)->inTangent = c.inTangent;
        // The keys are 4 apart, so time s * 4 puts the linear position at exactly s.
        a->Evaluate(c.s * 4, false);
        EXPECT_NEAR(a->GetFactor(0), c.expected, 1e-6) << c.outTangent << "," << c.inTangent << " s " << c.s;
        EXPECT_NEAR(a->GetFloat(0), 10 + 10 * c.expected, 1e-5);
    }
}

TEST(ZYNAnimation, BoolAndIntValues)
{
    AnimPtr a(MakeAnim({{{0, 0}, {10, 0}}}));
    a->SetClipLength(10, false);
    a->SetRange(0, 10);
    // Raw bits are written over the floats that MakeAnim stored, because GetBool looks at the
    // value's bytes and not at a number.
    a->GetKey(0, 0)->value = 0;
    a->GetKey(1, 0)->value = 0xFFFFFF01;  // only the first byte counts
    // A bool can't be blended, so the factor picks a key: 0.49 still reads the previous one, and
    // 0.5 already reads the next.
    a->Evaluate(4.9f, false);
    EXPECT_FALSE(a->GetBool(0));
    a->Evaluate(5.0f, false);
    EXPECT_TRUE(a->GetBool(0));
    // With constant interpolation the factor is 0 all through the interval, so even 9.0 reads the
    // previous key.
    a->SetInterpolation(ZYNINTERP_CONSTANT);
    a->Evaluate(9.0f, false);
    EXPECT_FALSE(a->GetBool(0));

    a->SetInterpolation(ZYNINTERP_LINEAR);
    a->GetKey(0, 0)->SetInt(-3);
    a->GetKey(1, 0)->SetInt(7);
    a->Evaluate(2.0f, false);  // -3 + 10 * 0.2 = -1
    EXPECT_EQ(a->GetInt(0), -1);
    a->Evaluate(2.5f, false);  // -0.5 truncates toward zero
    EXPECT_EQ(a->GetInt(0), 0);
}

TEST(ZYNAnimation, DegenerateChannelsAndStaleIndices)
{
    // One key: p = q = 0 at any time.
    AnimPtr one(MakeAnim({{{3, 42}}}));
    // The time 8 lies past the only key at 3, and there is no second key to form an interval with.
    one->SetClipLength(10, false);
    one->SetRange(0, 10);
    one->Evaluate(8, false);
    EXPECT_EQ(one->GetPrevKeyIndex(0), 0);
    EXPECT_EQ(one->GetNextKeyIndex(0), 0);
    EXPECT_FLOAT_EQ(one->GetFloat(0), 42);

    // A channel without keys is never evaluated and reads as nothing.
    AnimPtr empty(MakeAnim({{}, {{0, 1}, {10, 2}}}));
    empty->SetClipLength(10, false);
    empty->SetRange(0, 10);
    empty->Evaluate(5, false);
    // The index -1 means that no key was ever found for this channel; GetFloat then returns 0
    // instead of reading the empty array.
    EXPECT_EQ(empty->GetPrevKeyIndex(0), -1);
    EXPECT_FLOAT_EQ(empty->GetFloat(0), 0);
    // Filled with 9 so that a component left alone can be told from one written as 0. The keyless
    // channel leaves v[0], while the second channel writes 1 + 0.5 * 1 = 1.5.
    float v[4] = {9, 9, 9, 9};
    empty->ApplyVector(v);
    EXPECT_FLOAT_EQ(v[0], 9);
    EXPECT_FLOAT_EQ(v[1], 1.5f);

    // Cached indices past the keys (as a file may hold them) count as unknown.
    AnimPtr stale(MakeAnim({{{0, 0}, {10, 10}}}));
    stale->SetClipLength(10, false);
    stale->SetRange(0, 10);
    auto bytes = SaveBytes(stale.get());
    // This offset holds only for an unnamed animation, whose name is a bare four-byte count of 0.
    // A name would push the index back by its length.
    const size_t prevAt = 4 + 12 + 4 + 24 + 12 + 3 + 4;  // tag, name, times, ints, bytes, factor
    bytes[prevAt] = 0x40;                                // previous key 64
    bytes[prevAt + 1] = bytes[prevAt + 2] = bytes[prevAt + 3] = 0;
    AnimPtr loaded(new ZYNAnimation());
    ASSERT_EQ(LoadBytes(loaded.get(), bytes), S_OK);
    // Loading keeps the bad index as it stands. It is Evaluate that notices 64 is beyond the two
    // keys and searches again.
    ASSERT_EQ(loaded->GetPrevKeyIndex(0), 64);
    loaded->Evaluate(2.5f, false);
    EXPECT_EQ(loaded->GetPrevKeyIndex(0), 0);
    EXPECT_FLOAT_EQ(loaded->GetFloat(0), 2.5f);
}

// ---- channels ------------------------------------------------------------------------------

TEST(ZYNAnimation, ChannelLettersNamesAndComponents)
{
    AnimPtr a(new ZYNAnimation());
    a->SetName("Door");
    ASSERT_EQ(a->SetChannelCount(3), S_OK);
    EXPECT_STREQ(a->GetChannel(0)->GetName(), "0.Door.Channel");
    EXPECT_STREQ(a->GetChannel(1)->GetName(), "1.Door.Channel");
    EXPECT_STREQ(a->GetChannel(2)->GetName(), "2.Door.Channel");
    EXPECT_TRUE(a->IsCanonicalOrder());
    // Renaming the animation also renames its existing channels, with their letters kept.
    a->SetName("Gate");
    EXPECT_STREQ(a->GetChannel(2)->GetName(), "2.Gate.Channel");

    // The first argument is the component and the second the channel index. Letters are unique
    // within an animation, so a taken one is refused.
    EXPECT_EQ(a->SetChannelComponent(1, 0), E_INVALIDARG);  // letter 1 is taken
    EXPECT_EQ(a->SetChannelComponent(3, 0), S_OK);          // channel 0 takes w and sorts last
    // Channels are kept sorted by letter: 0, 1, 2 becomes 1, 2, 3, so the moved channel is now at
    // index 2. Indices held from before the call may mean another channel.
    EXPECT_EQ(a->GetChannelLetter(2), '3');
    EXPECT_FALSE(a->IsCanonicalOrder());
    EXPECT_EQ(a->FindChannel(3), 2);
    // Component 0 has lost its channel, and an index no longer equals its letter, so lookups by
    // component must go through FindChannel.
    EXPECT_EQ(a->FindChannel(0), ZYNAnimation::kNoChannel);

    EXPECT_EQ(a->SetChannelCount(0), E_INVALIDARG);
    EXPECT_EQ(a->SetChannelCount(5), E_INVALIDARG);
    // Growing past the letter '3' takes the free letters.
    ASSERT_EQ(a->SetChannelCount(4), S_OK);
    // With 1, 2 and 3 in use the new channel gets 0, and sorting puts it in front.
    EXPECT_TRUE(a->IsCanonicalOrder());
    // Shrinking keeps the channels at the front of the sorted order, here the one with letter 0.
    ASSERT_EQ(a->SetChannelCount(1), S_OK);
    EXPECT_EQ(a->GetChannelLetter(0), '0');

    AnimPtr unnamed(new ZYNAnimation());
    unnamed->SetChannelCount(1);
    // Without a name the literal text "(null)" takes its place in the channel name.
    EXPECT_STREQ(unnamed->GetChannel(0)->GetName(), "0.(null).Channel");
}

TEST(ZYNAnimation, SingleChannelDrivesTheComponentOfItsLetter)
{
    AnimPtr a(MakeAnim({{{0, 5}}}));
    // The letter, not the channel index, chooses the target: channel 0 now writes v[2] and leaves
    // the other components at 1.
    a->SetChannelComponent(2, 0);
    a->Evaluate(1, false);
    float v[3] = {1, 1, 1};
    a->ApplyVector(v, 3);
    EXPECT_FLOAT_EQ(v[0], 1);
    EXPECT_FLOAT_EQ(v[1], 1);
    EXPECT_FLOAT_EQ(v[2], 5);
    // A letter beyond the target's components is ignored.
    a->SetChannelComponent(3, 0);
    float w[3] = {1, 1, 1};
    a->ApplyVector(w, 3);
    EXPECT_FLOAT_EQ(w[2], 1);
}

TEST(ZYNAnimation, PrepareKeysSortsAndDetectsSharedTimes)
{
    AnimPtr a(MakeAnim({{{5, 1}, {0, 0}, {2, 9}}, {{2, 7}, {5, 3}, {0, 4}}}));
    // PrepareKeys sorts each channel by time and returns 0 if the channels agree in times and
    // tangents, otherwise 1. Here both end up with times 0, 2 and 5.
    EXPECT_EQ(a->PrepareKeys(), 0);
    EXPECT_TRUE(a->HasSharedKeyTimes());
    EXPECT_FLOAT_EQ(a->GetKey(0, 1)->time, 0);
    // Values travel with their keys: the 4 was listed last in channel 1 and is now first.
    EXPECT_FLOAT_EQ(a->GetKey(0, 1)->GetFloat(), 4);
    EXPECT_FLOAT_EQ(a->GetKey(2, 0)->GetFloat(), 1);

    // Shared evaluation gives every channel its own value over the same interval.
    a->SetClipLength(10, false);
    a->SetRange(0, 10);
    // Time 1 is halfway between the keys at 0 and 2, so channel 0 gives (0 + 9) / 2 = 4.5 and
    // channel 1 gives (4 + 7) / 2 = 5.5.
    a->Evaluate(1, false);
    EXPECT_FLOAT_EQ(a->GetFloat(0), 4.5f);
    EXPECT_FLOAT_EQ(a->GetFloat(1), 5.5f);

    // Equal times are not enough to share a factor, since Hermite factors also depend on the
    // tangents. The flag is only brought up to date by calling PrepareKeys again.
    a->GetKey(1, 1)->outTangent = 0.5f;  // tangents differ now
    EXPECT_EQ(a->PrepareKeys(), 1);
    EXPECT_FALSE(a->HasSharedKeyTimes());
    // A single channel has nothing to share with, so it counts as not shared.
    AnimPtr single(MakeAnim({{{0, 0}}}));
    EXPECT_EQ(single->PrepareKeys(), 1);
}

TEST(ZYNAnimation, CopyAnimationSharesOrCopiesKeys)
{
    AnimPtr src(MakeAnim({{{0, 1}, {4, 2}}, {{0, 3}}}, "Src"));
    src->SetLoopMode(ZYNLOOP_PINGPONG);
    src->SetRange(0, 4);
    src->SetClipLength(9, false);
    AnimPtr copy(new ZYNAnimation());
    // Copying an animation onto itself is refused.
    EXPECT_EQ(copy->CopyAnimation(copy.get(), false), E_INVALIDARG);
    ASSERT_EQ(copy->CopyAnimation(src.get(), false), S_OK);
    EXPECT_EQ(copy->GetLoopMode(), ZYNLOOP_PINGPONG);
    EXPECT_EQ(copy->GetChannelCount(), 2);
    // Without sharing, the copy gets key arrays of its own and records no key source.
    EXPECT_NE(copy->GetChannel(0), src->GetChannel(0));
    EXPECT_FLOAT_EQ(copy->GetKey(1, 0)->GetFloat(), 2);
    EXPECT_EQ(copy->GetKeySource(), nullptr);

    AnimPtr shared(new ZYNAnimation());
    ASSERT_EQ(shared->CopyAnimation(src.get(), true), S_OK);
    EXPECT_EQ(shared->GetChannel(1), src->GetChannel(1));
    EXPECT_EQ(shared->GetKeySource(), src.get());
    // release() gives up the AnimPtr without touching the reference count, so the next line drops
    // the test's own reference. From there on the source lives only through the sharer.
    ZYNAnimation* raw = src.release();
    raw->Release();  // the sharer keeps the arrays (and the source) alive
    EXPECT_FLOAT_EQ(shared->GetKey(0, 1)->GetFloat(), 3);
}

TEST(ZYNAnimation, QuaternionAnimationFromEuler)
{
    // x keys at 0 and 10, z keys at 5 and 10: four keys, time 10 appears twice.
    AnimPtr euler(MakeAnim({{{0, 0.0f}, {10, 1.0f}}, {{5, 0.5f}, {10, -0.5f}}}));
    // MakeAnim gave the second channel the letter 1; this turns it into z and leaves y without a
    // channel.
    euler->SetChannelComponent(2, 1);
    euler->SetClipLength(10, false);
    euler->SetRange(0, 10);
    AnimPtr quat(new ZYNAnimation());
    // The base supplies the components that have no channel, here y = 0.3. Its x and z are not
    // used, as both have channels.
    const float base[3] = {0, 0.3f, 0};
    ASSERT_EQ(BuildQuaternionAnimation(euler.get(), quat.get(), base), S_OK);
    ASSERT_EQ(quat->GetChannelCount(), 4);
    EXPECT_TRUE(quat->IsCanonicalOrder());
    const float times[] = {0, 5, 10};
    for (BYTE c = 0; c < 4; ++c) {
        // The result has one key per distinct time in the source channels: 0, 5 and 10, with the
        // doubled 10 merged. All four components get the same times.
        ASSERT_EQ(quat->GetKeyCount(c), 3u);
        for (DWORD j = 0; j < 3; ++j)
            EXPECT_FLOAT_EQ(quat->GetKey(j, c)->time, times[j]);
    }
    // At time 5: x = 0.5 (interpolated), y from the base, z = 0.5 (its first key).
    const float e[3] = {0.5f, 0.3f, 0.5f};
    float q[4];
    ZYNEulerToQuaternion(e, q);
    for (BYTE c = 0; c < 4; ++c)
        EXPECT_NEAR(quat->GetKey(1, c)->GetFloat(), q[c], 1e-6);

    AnimPtr none(new ZYNAnimation());
    // A null source gives E_POINTER, while a source without channels or without keys gives
    // D3DERR_INVALIDCALL.
    EXPECT_EQ(BuildQuaternionAnimation(nullptr, quat.get(), nullptr), E_POINTER);
    EXPECT_EQ(BuildQuaternionAnimation(none.get(), quat.get(), nullptr), D3DERR_INVALIDCALL);
    AnimPtr keyless(MakeAnim({{}}));
    EXPECT_EQ(BuildQuaternionAnimation(keyless.get(), quat.get(), nullptr), D3DERR_INVALIDCALL);
}

TEST(ZYNEuler, QuaternionMatchesRotationOrder)
{
    // q = qZ * qY * qX: compare against the composition of single-axis quaternions.
    const float e[3] = {0.3f, -1.1f, 2.0f};
    float q[4];
    ZYNEulerToQuaternion(e, q);
    // Builds the quaternion of a turn by a about one axis, stored x, y, z, w, with half the angle
    // in sine and cosine.
    auto axis = [](int i, float a, float* out) {
        out[0] = out[1] = out[2] = 0;
        out[i] = std::sin(a / 2);
        out[3] = std::cos(a / 2);
    };
    auto mul = [](const float* a, const float* b, float* o) {  // Hamilton product a * b
        o[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
        o[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
        o[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
        o[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    };
    float qx[4], qy[4], qz[4], zy[4], zyx[4];
    axis(0, e[0], qx);
    axis(1, e[1], qy);
    axis(2, e[2], qz);
    // The product is not commutative. Multiplying z by y and then by x turns about x first, and
    // three different angles make a wrong order show up.
    mul(qz, qy, zy);
    mul(zy, qx, zyx);
    // The sign must match too: q and -q are the same rotation, but this comparison accepts only
    // the one.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(q[i], zyx[i], 1e-6);
}

// ---- slots ---------------------------------------------------------------------------------

namespace {
// A target that records which slots were applied and with what value. Slots are addressed by bit:
// 1 takes animations of one to three channels, 2 exactly four, and 4 exists but has no apply
// function.
struct Probe : ZYNAnimTarget {
    Probe() : ZYNAnimTarget(3)
    {
        RegisterSlot(1, 1, 3, Apply);
        RegisterSlot(2, 4, 4, Apply);
    }
    static void Apply(ZYNAnimTarget* t, ZYNAnimation* a, DWORD bit)
    {
        // The cast holds because Apply is registered only by Probe's own constructor.
        auto* p = static_cast<Probe*>(t);
        p->calls.push_back(bit);
        p->last = a->GetFloat(0);
    }
    std::vector<DWORD> calls;
    float last = 0;
};
}  // namespace

TEST(ZYNAnimTarget, BindingLimitsAndUpdates)
{
    // Declared first and so destroyed last: the AnimPtrs give up their references while slots of p
    // are still bound, which relies on a binding holding its own reference.
    Probe p;
    AnimPtr three(MakeAnim({{{0, 1}, {10, 11}}, {{0, 0}}, {{0, 0}}}));
    AnimPtr four(MakeAnim({{{0, 0}}, {{0, 0}}, {{0, 0}}, {{0, 0}}}));
    AnimPtr none(new ZYNAnimation());
    three->SetClipLength(10, false);
    three->SetRange(0, 10);

    EXPECT_EQ(p.BindAnimation(three.get(), 8), E_INVALIDARG);  // slot 3 of 3
    ASSERT_EQ(p.BindAnimation(four.get(), 2), S_OK);
    // Slot 2 wants four channels. A refused binding must leave the slot as it was, which the next
    // line checks.
    EXPECT_EQ(p.BindAnimation(three.get(), 2), E_FAIL);  // keeps the former binding
    EXPECT_EQ(p.GetAnimation(2), four.get());
    // No channels at all is below the slot's minimum of one.
    EXPECT_EQ(p.BindAnimation(none.get(), 1), E_FAIL);
    EXPECT_EQ(p.BindAnimation(three.get(), 4), E_FAIL);  // slot without apply function
    ASSERT_EQ(p.BindAnimation(three.get(), 1), S_OK);
    // One reference belongs to the test's AnimPtr and one to the slot.
    EXPECT_EQ(three->GetRefCount(), 2);
    // The mask 3 holds bits 1 and 2, and bit 2 decides.
    EXPECT_EQ(p.GetAnimation(3), four.get());  // highest bit addresses the slot
    EXPECT_EQ(p.GetAnimation(64), nullptr);

    // Halfway between the keys, channel 0 gives 1 + 0.5 * 10 = 6, which Apply stores in last.
    p.UpdateTargets(5, false, 1, true);
    ASSERT_EQ(p.calls.size(), 1u);
    EXPECT_FLOAT_EQ(p.last, 6);
    p.UpdateTargets(5, false, 1, true);  // nothing changed: not applied again
    EXPECT_EQ(p.calls.size(), 1u);
    // The time is new, but with false as last argument the apply function is not called.
    p.UpdateTargets(7, false, 1, false);
    EXPECT_EQ(p.calls.size(), 1u);

    // Binding null empties the slot and drops its reference.
    EXPECT_EQ(p.BindAnimation(nullptr, 1), S_OK);
    EXPECT_EQ(three->GetRefCount(), 1);

    // A channel without keys: evaluated safely, never applied.
    AnimPtr keyless(MakeAnim({{{0, 1}}, {}}));
    // Two channels fit the slot's limits, so binding succeeds although one of them has no keys;
    // the check comes later, at apply time.
    ASSERT_EQ(p.BindAnimation(keyless.get(), 1), S_OK);
    p.UpdateTargets(3, false, 1, true);
    EXPECT_EQ(p.calls.size(), 1u);
}

// ---- record --------------------------------------------------------------------------------

namespace {

// One key as stored: six fields of four bytes, 24 in all, which is the element size that
// DoorRecord writes ahead of the keys.
Bytes KeyBytes(float t, float in, float out, uint32_t unused, uint32_t value, uint32_t high)
{
    Bytes k;
    k.f32(t).f32(in).f32(out).u32(unused).u32(value).u32(high);
    return k;
}

// "Door": two channels ('0' with two keys, '2' with one), clamp, linear, float values.
Bytes DoorRecord()
{
    Bytes b;
    b.str("ZYNAnimation").str("Door");
    // The requested and local times are 1, the clip length is 10 and the range runs from 0 to 8.
    b.f32s({1, 1, 10, 0, 0, 8});
    b.i32(2).i32(1).i32(3);
    b.u8(2).u8(0).u8(0);
    // The cached state of channel 0 at time 1 between keys at 0 and 4: factor 1 / 4, previous key
    // 0, next key 1. It has to agree with the times above, or the evaluated animation in the
    // golden test would write other bytes.
    b.f32(0.25f).i32(0).i32(1);
    b.str("ZYNArray").str("0.Door.Channel").u16(24).u32(16).u32(2);
    // The values are the bits of 1.0f and 2.0f. The odd patterns in the spare words are there to
    // show that load and save carry them through untouched.
    b.raw(KeyBytes(0, 0, 0, 0xAABBCCDD, 0x3F800000, 0).b).raw(KeyBytes(4, 1, 2, 0, 0x40000000, 0x12345678).b);
    // The second channel's only key is at 3, after time 1, so its factor is 0 and both indices are
    // 0.
    b.f32(0).i32(0).i32(0);
    b.str("ZYNArray").str("2.Door.Channel").u16(24).u32(16).u32(1);
    b.raw(KeyBytes(3, 0, 0, 0, 0x40400000, 0).b);
    return b;
}

}  // namespace

TEST(ZYNAnimationRecord, GoldenBytesBothWays)
{
    AnimPtr a(new ZYNAnimation());
    ASSERT_EQ(LoadBytes(a.get(), DoorRecord().b), S_OK);
    EXPECT_STREQ(a->GetName(), "Door");
    EXPECT_FLOAT_EQ(a->GetRequestedTime(), 1);
    EXPECT_FLOAT_EQ(a->GetLocalTime(), 1);
    EXPECT_FLOAT_EQ(a->GetRangeEnd(), 8);
    ASSERT_EQ(a->GetChannelCount(), 2);
    EXPECT_EQ(a->GetChannelLetter(1), '2');
    EXPECT_EQ(a->GetKeyCount(0), 2u);
    EXPECT_FLOAT_EQ(a->GetKey(1, 0)->GetFloat(), 2.0f);
    EXPECT_EQ(a->GetKey(0, 0)->unused, 0xAABBCCDDu);
    EXPECT_EQ(a->GetKey(1, 0)->valueHigh, 0x12345678u);
    EXPECT_FLOAT_EQ(a->GetFactor(0), 0.25f);
    EXPECT_EQ(a->GetNextKeyIndex(0), 1);
    EXPECT_EQ(SaveBytes(a.get()), DoorRecord().b);

    // Built in memory and evaluated at 1, the same animation writes the same bytes.
    AnimPtr b(MakeAnim({{{0, 1}, {4, 2}}, {{3, 3}}}, "Door"));
    // Changes the second channel's letter from 1 to 2, which also yields the array name
    // "2.Door.Channel" in the record.
    ASSERT_EQ(b->SetChannelComponent(2, 1), S_OK);
    b->GetKey(0, 0)->unused = 0xAABBCCDD;
    b->GetKey(1, 0)->inTangent = 1;
    b->GetKey(1, 0)->outTangent = 2;
    b->GetKey(1, 0)->valueHigh = 0x12345678;
    b->SetClipLength(10, false);
    b->SetRange(0, 8);
    // This must come before saving: it sets the times, factors and key indices, all of which are
    // part of the record.
    ASSERT_EQ(b->Evaluate(1, false), 0);
    EXPECT_EQ(SaveBytes(b.get()), DoorRecord().b);
}

TEST(ZYNAnimationRecord, EmptyAnimationRoundTrips)
{
    AnimPtr a(new ZYNAnimation());
    Bytes expected;
    // A missing name is written as a count of 0 with no characters, and with no channels the
    // record ends after the three bytes.
    expected.str("ZYNAnimation").u32(0).f32s({0, 0, 0, 0, 0, 0}).i32(2).i32(1).i32(3).u8(0).u8(0).u8(0);
    EXPECT_EQ(SaveBytes(a.get()), expected.b);
    AnimPtr b(new ZYNAnimation());
    EXPECT_EQ(LoadBytes(b.get(), expected.b), S_OK);  // what can be saved must load
    EXPECT_EQ(b->GetChannelCount(), 0);
}

TEST(ZYNAnimationRecord, CorruptRecordsFailCleanly)
{
    const std::vector<uint8_t> good = DoorRecord().b;
    // Tag count, tag, name count, "Door", six floats and three ints: 60 bytes. Any change to
    // DoorRecord's layout has to be followed in these offsets.
    const size_t channelCountAt = 4 + 12 + 4 + 4 + 24 + 12;
    // Skips the three bytes, then channel 0's factor and two indices, giving 75.
    const size_t firstArrayAt = channelCountAt + 3 + 12;
    const size_t nameAt = firstArrayAt + 12;  // "0.Door.Channel" count
    const size_t sizeAt = nameAt + 4 + 14;    // element size
    const size_t countAt = sizeAt + 2 + 4;    // key count
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
        HRESULT expected;
    } cases[] = {
        {"wrong tag", 4, {'X'}, E_FAIL},
        {"tag count huge", 0, {0xFF, 0xFF, 0xFF, 0x7F}, E_FAIL},
        {"channel count 5", channelCountAt, {5}, E_INVALIDARG},
        {"array tag", firstArrayAt + 4, {'Q'}, E_FAIL},
        {"channel letter", nameAt + 4, {'7'}, E_FAIL},
        {"element size", sizeAt, {20, 0}, E_FAIL},
        {"key count beyond the file", countAt, {0xFF, 0xFF, 0xFF, 0x0F}, E_FAIL},
        {"name count beyond the file", 16, {0xF0, 0xFF, 0xFF, 0xFF}, E_FAIL},
    };
    for (const Case& c : cases) {
        auto bytes = good;
        // The patch overwrites bytes in place, so the record keeps its length and the other
        // offsets stay valid.
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + c.at);
        AnimPtr a(new ZYNAnimation());
        // Starts at 99 so that a position that was never written can't pass for a rewind to 0.
        DWORD pos = 99;
        const HRESULT hr = LoadBytes(a.get(), bytes, &pos);
        // E_FAIL in the table stands for any failure code; other codes must match exactly.
        if (c.expected == E_FAIL)
            EXPECT_TRUE(FAILED(hr)) << c.what;
        else
            EXPECT_EQ(hr, c.expected) << c.what;
        EXPECT_EQ(pos, 0u) << c.what << ": Persist rewinds";
    }
    // Every truncation fails.
    for (size_t n = 0; n < good.size(); ++n) {
        // A cut at 0 takes LoadBytes through its separate branch for empty input.
        AnimPtr a(new ZYNAnimation());
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        EXPECT_TRUE(FAILED(LoadBytes(a.get(), cut))) << "cut at " << n;
    }
    // Random damage: whatever loads must evaluate and read back without touching foreign memory.
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        auto bytes = good;
        for (int k = 0; k < 3; ++k)
            bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        AnimPtr a(new ZYNAnimation());
        // A rejected record is a fine outcome here; the rest of the loop concerns damage that
        // still loads.
        if (FAILED(LoadBytes(a.get(), bytes)))
            continue;
        // Times from -5 to 14 fall before, between and after the keys of the undamaged record.
        a->Evaluate(static_cast<float>(rng() % 20) - 5, false);
        float v[4] = {};
        a->ApplyVector(v);
        for (BYTE c = 0; c < a->GetChannelCount(); ++c)
            (void)(a->GetFloat(c) + a->GetInt(c) + a->GetBool(c));
        // Sorting may reorder damaged keys under indices cached by the first evaluation, so the
        // second one has to cope with that as well.
        a->PrepareKeys();
        a->Evaluate(3, false);
    }
    // A file that claims shared key times for channels of different lengths evaluates safely.
    auto shared = good;
    // The third of the three bytes is the shared-times flag, but the channels have two keys and
    // one.
    shared[channelCountAt + 2] = 1;
    AnimPtr a(new ZYNAnimation());
    ASSERT_EQ(LoadBytes(a.get(), shared), S_OK);
    // At 3.5 channel 0 uses keys 0 and 1. Taking that interval over for channel 1 would read past
    // its single key, so it must give that key's 3.0.
    a->Evaluate(3.5f, false);
    EXPECT_FLOAT_EQ(a->GetFloat(1), 3.0f);
}
