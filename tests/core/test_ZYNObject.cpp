/*
 * Pins down what the base object gives its subclasses: a name, a persistent record, a reference
 * count, a type name and tracked allocation. Small local subclasses switch persistence on, count
 * virtual calls or report their own destruction, because the base alone shows none of this from
 * outside. The record tests write to a memory block and compare raw bytes, so a change in the
 * saved layout fails here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/ZYNObject.h"
#include "core/ZYNStream.h"
#include "core/ZYNTimer.h"

namespace {

// A persistent object with only the base record (its name).
class Named : public ZYNObject {
public:
    // The base class refuses Persist with E_NOTIMPL, so a type has to opt in through this
    // override.
    bool IsPersistent() const override { return true; }
};

// Counts SetName calls, to show that Load goes through the virtual slot.
class Renaming : public Named {
public:
    int renames = 0;
    void SetName(const char* name) override
    {
        ++renames;
        ZYNObject::SetName(name);
    }
};

// The destructor writes through flag, so the bool must outlive the object.
struct Destroyed : ZYNObject {
    bool* flag;
    explicit Destroyed(bool* f) : flag(f) {}
    ~Destroyed() override { *flag = true; }
};

}  // namespace

TEST(ZYNObject, SetNameKeepsOnEmptyClearsOnNullCopiesOtherwise)
{
    Named o;
    char text[] = "Door";
    o.SetName(text);
    text[0] = 'X';  // the object holds its own copy
    EXPECT_STREQ(o.GetName(), "Door");
    // An empty string is no request to clear: the old name stays. Only null removes it.
    o.SetName("");
    EXPECT_STREQ(o.GetName(), "Door");
    o.SetName(nullptr);
    EXPECT_EQ(o.GetName(), nullptr);
    EXPECT_STREQ(o.GetNameOrNull(), "(null)");
}

TEST(ZYNObject, SetNameAfterJoinsOwnerAndSuffixThroughTheVirtualSlot)
{
    Renaming o;
    o.SetNameAfter("Hall", ".Subsets");
    EXPECT_STREQ(o.GetName(), "Hall.Subsets");
    // A missing owner name is written as the text "(null)", so the joined name still shows its
    // suffix.
    o.SetNameAfter(nullptr, ".Lists");
    EXPECT_STREQ(o.GetName(), "(null).Lists");
    EXPECT_EQ(o.renames, 2);
}

TEST(ZYNObject, NameRecordBytesAndRoundTrip)
{
    BYTE block[32] = {};
    ZYNStream s;
    ASSERT_EQ(s.Open(ZYNSource::Memory(block, sizeof block), GENERIC_READ | GENERIC_WRITE), S_OK);
    Named unnamed, named;
    named.SetName("ab");
    EXPECT_EQ(Persist(&unnamed, &s, GENERIC_WRITE), S_OK);
    EXPECT_EQ(Persist(&named, &s, GENERIC_WRITE), S_OK);
    // A name record is a four-byte count and the characters with no terminator. The unnamed object
    // takes 4 bytes and "ab" takes 4 + 2, which gives the position of 10 checked at the end.
    const BYTE expected[] = {0, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'};
    EXPECT_EQ(std::memcmp(block, expected, sizeof expected), 0);

    ASSERT_EQ(s.Seek(0, FILE_BEGIN), S_OK);
    Renaming a, b;
    a.SetName("old");
    // Cleared after the set-up call, so that only the call made by loading is counted.
    a.renames = 0;
    EXPECT_EQ(Persist(&a, &s, GENERIC_READ), S_OK);
    EXPECT_EQ(a.GetName(), nullptr);  // count 0: SetName(null) through the virtual slot
    EXPECT_EQ(a.renames, 1);
    EXPECT_EQ(Persist(&b, &s, GENERIC_READ), S_OK);
    EXPECT_STREQ(b.GetName(), "ab");
    EXPECT_EQ(s.Tell(), 10u);
}

TEST(ZYNObject, NonPersistentObjectsRefuseAndWriteNothing)
{
    BYTE block[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    ZYNStream s;
    ASSERT_EQ(s.Open(ZYNSource::Memory(block, sizeof block), GENERIC_WRITE), S_OK);
    ZYNDrivenClock clock;
    // The driven clock must be in place before the timer is built. The inner block destroys the
    // timer before the clock is taken away again.
    ZYNTimerSetClock(&clock);
    {
        ZYNTimer timer;
        timer.SetName("t");
        ZYNObject base;
        EXPECT_EQ(Persist(&timer, &s), E_NOTIMPL);
        EXPECT_EQ(Persist(&base, &s), E_NOTIMPL);
        EXPECT_EQ(base.SaveWithContext(&s, nullptr), E_NOTIMPL);
        EXPECT_EQ(base.LoadWithContext(&s, nullptr), E_NOTIMPL);
    }
    ZYNTimerSetClock(nullptr);
    // An unmoved position and the untouched 0xAA fill together show that the refusal comes before
    // any byte is written.
    EXPECT_EQ(s.Tell(), 0u);
    EXPECT_EQ(block[0], 0xAA);
}

TEST(ZYNObject, ReferenceCounting)
{
    bool gone = false;
    // A new object starts with one reference, owned by its creator, so AddRef gives 2 and the
    // second Release destroys it.
    auto* o = ZYN_NEW Destroyed(&gone);
    EXPECT_EQ(o->AddRef(), 2);
    EXPECT_EQ(o->Release(), 1);
    EXPECT_FALSE(gone);
    EXPECT_EQ(o->Release(), 0);
    EXPECT_TRUE(gone);

    gone = false;
    ZYNObject* p = ZYN_NEW Destroyed(&gone);
    ZYNReleaseAndClear(p);
    EXPECT_TRUE(gone);
    EXPECT_EQ(p, nullptr);
    ZYNReleaseAndClear(p);  // null stays null, nothing released
}

TEST(ZYNObject, CopyInterfaceHelper)
{
    Named o;
    Named* out = nullptr;
    EXPECT_EQ(ZYNCopyInterface<Named>(nullptr, &out), E_INVALIDARG);
    EXPECT_EQ(ZYNCopyInterface<Named>(&o, nullptr), E_POINTER);
    // Success hands out the same object with a reference added, so the count goes from 1 to 2 and
    // the receiver owns one of them.
    EXPECT_EQ(ZYNCopyInterface<Named>(&o, &out), S_OK);
    EXPECT_EQ(out, &o);
    EXPECT_EQ(o.GetRefCount(), 2);
}

TEST(ZYNObject, TypeNames)
{
    // The last two ids have no name of their own and fall back to "Unknown".
    const std::vector<std::pair<int32_t, const char*>> cases = {
        {ZYNOBJ_UNKNOWN, "Unknown"},
        {ZYNOBJ_ARRAY, "Array"},
        {ZYNOBJ_LIST, "List"},
        {ZYNOBJ_TIMER, "Timer"},
        {ZYNOBJ_SOUND, "Sound"},
        {ZYNOBJ_3DNODE, "3DNode"},
        {ZYNOBJ_3DTRACKBALL, "3DTrackball"},
        {ZYNOBJ_3DSHADERCONSTANT, "3DShaderConstant"},
        {ZYNOBJ_3DMESH, "3DMesh"},
        {ZYNOBJ_3DBLITTER, "3DBlitter"},
        {ZYNOBJ_3DSCENE, "3DScene"},
        {23, "Unknown"},
        {-1, "Unknown"},
    };
    for (const auto& [id, name] : cases)
        EXPECT_STREQ(ZYNObjectTypeName(id), name) << id;
    EXPECT_EQ(ZYNObject().GetType(), ZYNOBJ_UNKNOWN);
}

TEST(ZYNObject, EngineAllocationsAreTrackedUntilFreed)
{
    const size_t before = ZYNLiveAllocationCount();
    auto* o = ZYN_NEW Named;
    void* block = ZYN_ALLOC(100);
    EXPECT_EQ(ZYNLiveAllocationCount(), before + 2);
    // Reallocating replaces the tracked entry even if the block moves, so the count stays at two
    // more than before.
    block = ZYN_REALLOC(block, 200);
    EXPECT_EQ(ZYNLiveAllocationCount(), before + 2);
    ZYN_FREE(block);
    o->Release();
    EXPECT_EQ(ZYNLiveAllocationCount(), before);
    int* plain = ZYN_NEW int(7);  // non-object types are ordinary allocations
    EXPECT_EQ(ZYNLiveAllocationCount(), before);
    delete plain;
}
