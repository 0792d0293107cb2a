/*
 * Checks growth, removal, search and saved byte layout in the array and list templates, using
 * exact expected numbers rather than just round trips. The two byte helpers run Persist over a
 * memory stream, so a record saved by one container can be compared byte by byte or loaded into
 * another. Tests that watch removals install CountHook and set the shared counter back to zero
 * first. The list tests compare live allocation counts to tell a pooled node from a deleted one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/ZYNArray.h"
#include "core/ZYNList.h"
#include "core/ZYNStream.h"

namespace {

int g_hooked = 0;
void CountHook(void*) { ++g_hooked; }

// The record has to fit in the 4096-byte block. On success the block is cut to the bytes written;
// on failure it comes back empty, and the optional hr tells the reason.
std::vector<BYTE> SaveToBytes(ZYNObject* o, HRESULT* hr = nullptr)
{
    std::vector<BYTE> block(4096, 0xCD);
    ZYNStream s;
    s.Open(ZYNSource::Memory(block.data(), static_cast<DWORD>(block.size())), GENERIC_WRITE);
    HRESULT r = Persist(o, &s);
    if (hr)
        *hr = r;
    block.resize(SUCCEEDED(r) ? s.Tell() : 0);
    return block;
}

// Taking bytes by value gives the stream a private, writable copy that outlives it, since s is
// destroyed before the parameter.
HRESULT LoadFromBytes(ZYNObject* o, std::vector<BYTE> bytes)
{
    ZYNStream s;
    if (FAILED(s.Open(ZYNSource::Memory(bytes.data(), static_cast<DWORD>(bytes.size())), GENERIC_READ)))
        return E_FAIL;
    return Persist(o, &s);
}

}  // namespace

TEST(ZYNArray, GrowthArithmetic)
{
    ZYNArrayOf<DWORD> a;
    DWORD v = 1;
    EXPECT_TRUE(a.Append(v));
    EXPECT_EQ(a.GetCapacity(), 16u);
    for (DWORD i = 1; i < 17; ++i)
        a.Append(i);
    // One append and sixteen more make 17 elements, one past the first capacity of 16, so the
    // array grows by one step to 32.
    EXPECT_EQ(a.GetCapacity(), 32u);

    ZYNArrayOf<DWORD> b;
    std::vector<DWORD> many(40, 7);
    ASSERT_TRUE(b.SetSize(20));
    EXPECT_EQ(b.GetCapacity(), 20u);
    // 20 + 40 = 60 elements are more than one step of 16 could hold (36), so the capacity goes
    // straight to what is needed.
    EXPECT_TRUE(b.InsertAt(5, many.data(), 40));
    EXPECT_EQ(b.GetCapacity(), 60u);
    EXPECT_EQ(b.GetCount(), 60u);

    ZYNArrayOf<DWORD> c;
    EXPECT_TRUE(c.SetSize(5));
    EXPECT_EQ(c.GetCapacity(), 5u);
    EXPECT_FALSE(c.InsertAt(6, v));  // beyond the count
}

TEST(ZYNArray, InsertRemoveFindAndHook)
{
    ZYNArrayOf<DWORD> a;
    for (DWORD i = 0; i < 6; ++i)
        a.Append(i * 10);  // 0 10 20 30 40 50
    a.InsertAt(2, 99u);    // 0 10 99 20 30 40 50
    EXPECT_EQ(a[2], 99u);
    EXPECT_EQ(a[3], 20u);
    a.Append(a[0]);  // a value taken from the array itself while it grows
    EXPECT_EQ(a[7], 0u);

    g_hooked = 0;
    a.ElementHook = CountHook;
    // Starting from 0 10 99 20 30 40 50 0, this takes out 10 and 99. The hook runs once for each
    // element removed, not once for the call.
    a.RemoveAt(1, 2);  // 0 20 30 40 50 0
    EXPECT_EQ(g_hooked, 2);
    EXPECT_EQ(a[1], 20u);
    EXPECT_EQ(a.GetCount(), 6u);

    // A last of -1 searches to the end. The second 0 sits at index 5, so a search from 1 finds it
    // but one that stops at 4 does not. A last of 6 is past the final index and finds nothing,
    // although 20 is at index 1.
    struct FindCase {
        DWORD value, first;
        LONG last, expect;
    };
    const FindCase cases[] = {
        {30, 0, -1, 2}, {0, 1, -1, 5}, {0, 1, 4, -1}, {77, 0, -1, -1}, {20, 6, -1, -1}, {20, 3, 2, -1}, {20, 0, 6, -1},
    };
    for (const FindCase& f : cases)
        EXPECT_EQ(a.Find(f.value, f.first, f.last), f.expect) << f.value << " " << f.first << " " << f.last;

    ZYNArrayOf<DWORD> three;
    three.SetSize(3);
    EXPECT_EQ(three.Find(0u, 3, -1), -1);
    EXPECT_EQ(ZYNArrayOf<DWORD>().Find(0u), -1);

    ZYNArrayOf<DWORD> copy;
    // CopyFrom brings the elements over but leaves the target's own GrowStep alone.
    copy.GrowStep = 3;
    EXPECT_TRUE(copy.CopyFrom(&a));
    EXPECT_EQ(copy.GetCount(), 6u);
    EXPECT_EQ(copy[4], 50u);
    EXPECT_EQ(copy.GrowStep, 3u);
    EXPECT_FALSE(copy.CopyFrom(nullptr));

    g_hooked = 0;
    a.SetCapacity(2);  // shrinking below the count drops (and hooks) the tail
    EXPECT_EQ(g_hooked, 4);
    EXPECT_EQ(a.GetCount(), 2u);
    a.RemoveAll();
    EXPECT_EQ(g_hooked, 6);
    // RemoveAll hooks the two elements left, 4 + 2 = 6, and keeps the storage.
    EXPECT_EQ(a.GetCapacity(), 2u);
    a.ElementHook = nullptr;
}

TEST(ZYNArray, RecordBytesAndRoundTrip)
{
    // The record is a counted tag, a counted name, the element size in two bytes, then GrowStep
    // and the element count in four bytes each. With no elements it ends there, and the 16 is the
    // default GrowStep.
    ZYNArrayOf<uint16_t> empty;
    empty.SetName("N");
    const std::vector<BYTE> expected = {8, 0, 0,   0, 'Z', 'Y', 'N', 'A', 'r', 'r', 'a', 'y', 1, 0,
                                        0, 0, 'N', 2, 0,   16,  0,   0,   0,   0,   0,   0,   0};
    EXPECT_EQ(SaveToBytes(&empty), expected);

    ZYNArrayOf<uint16_t> a;
    a.GrowStep = 5;
    a.Append(0x0102);
    a.Append(0x0304);
    std::vector<BYTE> bytes = SaveToBytes(&a);
    ASSERT_EQ(bytes.size(), 4u + 8 + 4 + 2 + 4 + 4 + 4);
    // Offset 16 skips the tag (4 + 8) and the zero name count (4). The tail is element size 2,
    // GrowStep 5, count 2, then both values low byte first.
    const BYTE tail[] = {2, 0, 5, 0, 0, 0, 2, 0, 0, 0, 0x02, 0x01, 0x04, 0x03};
    EXPECT_EQ(std::memcmp(bytes.data() + 16, tail, sizeof tail), 0);

    ZYNArrayOf<uint16_t> back;
    EXPECT_EQ(LoadFromBytes(&back, bytes), S_OK);
    EXPECT_EQ(back.GetCount(), 2u);
    EXPECT_EQ(back.GetCapacity(), 2u);  // loads size exactly
    EXPECT_EQ(back[1], 0x0304);
    EXPECT_EQ(back.GrowStep, 5u);
    EXPECT_EQ(back.GetName(), nullptr);
}

TEST(ZYNList, PoolArithmetic)
{
    // Taken before the list exists, so the checks below measure only what this test adds.
    const size_t before = ZYNLiveAllocationCount();
    ZYNListOf<DWORD> list;
    std::vector<DWORD*> nodes;
    for (DWORD i = 0; i < 300; ++i)
        nodes.push_back(list.Append(i));
    EXPECT_EQ(ZYNLiveAllocationCount(), before + 300);
    for (DWORD* n : nodes)
        list.Remove(n);
    EXPECT_EQ(list.GetCount(), 0u);
    // Removed nodes go to the pool until it holds 256; the other 300 - 256 = 44 are freed.
    EXPECT_EQ(list.GetPoolCount(), 256u);
    EXPECT_EQ(ZYNLiveAllocationCount(), before + 256);  // 44 deleted
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);

    // Refills come from the pool before anything is allocated.
    for (DWORD i = 0; i < 10; ++i)
        list.Append(i);
    EXPECT_EQ(list.GetPoolCount(), 246u);
    EXPECT_EQ(ZYNLiveAllocationCount(), before + 256);
    g_hooked = 0;
    list.ElementHook = CountHook;
    list.RemoveAll();
    EXPECT_EQ(g_hooked, 10);
    EXPECT_EQ(list.GetPoolCount(), 256u);
    list.ElementHook = nullptr;
}

TEST(ZYNList, RemoveAllPoolsUpToTheLimitAndDeletesTheRest)
{
    ZYNListOf<DWORD> list;
    for (DWORD i = 0; i < 260; ++i)
        list.Append(i);
    // 250 back to the pool (hook counted), 10 stay listed.
    for (int i = 0; i < 250; ++i)
        list.Remove(list.First());
    ASSERT_EQ(list.GetPoolCount(), 250u);
    ASSERT_EQ(list.GetCount(), 10u);
    const size_t live = ZYNLiveAllocationCount();
    list.RemoveAll();
    // Six of the ten listed nodes fill the pool from 250 to 256 and the other four are deleted,
    // hence live - 4.
    EXPECT_EQ(list.GetPoolCount(), 256u);
    EXPECT_EQ(ZYNLiveAllocationCount(), live - 4);
    // Lowering the limit trims the pool at once, without waiting for the next removal.
    list.SetPoolLimit(100);
    EXPECT_EQ(list.GetPoolCount(), 100u);
    list.PurgePool();
    EXPECT_EQ(list.GetPoolCount(), 0u);
}

TEST(ZYNList, OrderFindAndRecord)
{
    // 4 + 4 + 2 x 2 bytes leave no padding, so the payload is the 12 bytes that the record below
    // states.
    struct Key {
        DWORD a;
        float b;
        uint16_t c[2];
    };
    ZYNListOf<Key> list;
    list.SetName("Keys");
    list.Append(Key{1, 0.5f, {2, 3}});
    Key* mid = list.Append(Key{4, 1.0f, {5, 6}});
    list.Append(Key{7, 2.0f, {8, 9}});
    Key probe{4, 1.0f, {5, 6}};
    // The probe is a separate object, so Find has to match by content and return the listed
    // element.
    EXPECT_EQ(list.Find(probe), mid);
    EXPECT_EQ(list.Next(list.First()), mid);
    EXPECT_EQ(list.Prev(list.Last()), mid);

    std::vector<BYTE> bytes = SaveToBytes(&list);
    ASSERT_EQ(bytes.size(), 11u + 8 + 2 + 4 + 4 + 3 * 12);
    // Offset 19 skips the tag (11) and the name (4 + 4). Then come payload size 12, pool limit 256
    // and count 3.
    const BYTE header[] = {12, 0, 0, 1, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data() + 19, header, sizeof header), 0);

    // Loading appends after what the list holds.
    ZYNListOf<Key> back;
    back.Append(Key{});
    back.Append(Key{});
    EXPECT_EQ(LoadFromBytes(&back, bytes), S_OK);
    EXPECT_EQ(back.GetCount(), 5u);
    EXPECT_STREQ(back.GetName(), "Keys");
    EXPECT_EQ(back.Last()->c[1], 9);

    // A different payload size: E_FAIL, nothing appended, only the name taken.
    ZYNListOf<DWORD> other;
    // The name stands before the payload size in the record, so it is already taken when 12 is
    // found not to match 4.
    other.Append(42u);
    EXPECT_EQ(LoadFromBytes(&other, bytes), E_FAIL);
    EXPECT_EQ(other.GetCount(), 1u);
    EXPECT_STREQ(other.GetName(), "Keys");
}

// A saved address would mean nothing in a later run, so containers of pointers refuse both
// directions with E_NOTIMPL.
TEST(Containers, PointerContainersNeverPersist)
{
    ZYNArrayOf<ZYNObject*> objects;
    ZYNListOf<ZYNObject*> list;
    ZYNObject o;
    objects.Append(&o);
    list.Append(&o);
    EXPECT_FALSE(objects.IsPersistent());
    EXPECT_FALSE(list.IsPersistent());
    HRESULT hr = S_OK;
    EXPECT_TRUE(SaveToBytes(&objects, &hr).empty());
    EXPECT_EQ(hr, E_NOTIMPL);
    SaveToBytes(&list, &hr);
    EXPECT_EQ(hr, E_NOTIMPL);
    EXPECT_EQ(LoadFromBytes(&list, std::vector<BYTE>(64, 0)), E_NOTIMPL);
    EXPECT_EQ(objects.GetType(), ZYNOBJ_ARRAY);
    EXPECT_EQ(list.GetType(), ZYNOBJ_LIST);
}
