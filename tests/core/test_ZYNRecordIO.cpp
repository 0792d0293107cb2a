// The shared record field helpers: little-endian layout, exact reads that consume nothing when
// the field is not all there, counts bounded by the stream, and exact type tags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ZYNList.h"
#include "core/ZYNRecordIO.h"
#include "tests/common/TestBytes.h"

namespace {

using Block = std::vector<BYTE>;

// Builds a string field as the records hold it: a four-byte count, then the characters without a
// terminator. The count comes from size(), so a string with a zero byte inside keeps its full
// length.
Block Str(const std::string& s)
{
    Block b;
    testbytes::Put32(b, static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

struct Reader {
    // The stream is opened over the member, not the parameter, which is empty after the move.
    // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
    explicit Reader(Block b) : data(std::move(b))
    {
        EXPECT_EQ(stream.Open(ZYNSource::Memory(data.data(), static_cast<DWORD>(data.size())), GENERIC_READ), S_OK);
    }
    // Declared before stream so that it is built first and destroyed last; the stream reads
    // straight from these bytes.
    Block data;
    ZYNStream stream;
};

TEST(ZYNRecordIO, BufferCodecsAreLittleEndian)
{
    BYTE b[4];
    zynrec::StoreU32(b, 0x11223344u);
    EXPECT_EQ(b[0], 0x44);
    EXPECT_EQ(b[3], 0x11);
    EXPECT_EQ(zynrec::LoadU32(b), 0x11223344u);
    zynrec::StoreU16(b, 0xA1B2);
    EXPECT_EQ(b[0], 0xB2);
    EXPECT_EQ(b[1], 0xA1);
    EXPECT_EQ(zynrec::LoadU16(b), 0xA1B2);
}

TEST(ZYNRecordIO, FieldsRoundTripWithFixedLayout)
{
    Block block(64, 0xEE);
    ZYNStream w;
    ASSERT_EQ(w.Open(ZYNSource::Memory(block.data(), static_cast<DWORD>(block.size())), GENERIC_READ | GENERIC_WRITE),
              S_OK);
    const float fs[2] = {1.5f, -2.0f};
    EXPECT_EQ(zynrec::WriteU8(&w, 0x7F), S_OK);
    EXPECT_EQ(zynrec::WriteU16(&w, 0x0102), S_OK);
    EXPECT_EQ(zynrec::WriteU32(&w, 0x03040506u), S_OK);
    EXPECT_EQ(zynrec::WriteI32(&w, -2), S_OK);
    EXPECT_EQ(zynrec::WriteF32s(&w, fs, 2), S_OK);
    EXPECT_EQ(zynrec::WriteStr(&w, "ab"), S_OK);
    EXPECT_EQ(zynrec::WriteStr(&w, nullptr), S_OK);
    // The fields lie back to back with no alignment: the u16 starts at offset 1, the u32 at 3 and
    // the i32 at 7. The null string still takes 4 bytes for its zero count, which makes 29 in all.
    EXPECT_EQ(w.Tell(), 1u + 2 + 4 + 4 + 8 + 6 + 4);
    EXPECT_EQ(block[0], 0x7F);
    EXPECT_EQ(block[1], 0x02);
    EXPECT_EQ(block[2], 0x01);
    EXPECT_EQ(block[3], 0x06);
    EXPECT_EQ(block[6], 0x03);
    // -2 is stored as FE FF FF FF in offsets 7 to 10.
    EXPECT_EQ(block[7], 0xFE);
    EXPECT_EQ(block[10], 0xFF);

    // The reader gets just the 29 bytes written, so the final check for nothing remaining shows
    // that each read took the same size as its write.
    Reader r(Block(block.begin(), block.begin() + w.Tell()));
    BYTE u8 = 0;
    WORD u16 = 0;
    DWORD u32 = 0;
    LONG i32 = 0;
    float f[2] = {};
    char* text = nullptr;
    // Starts as a non-null junk pointer, so the null seen later must have been stored by ReadStr
    // for the zero count.
    char* empty = reinterpret_cast<char*>(1);
    EXPECT_EQ(zynrec::ReadU8(&r.stream, u8), S_OK);
    EXPECT_EQ(zynrec::ReadU16(&r.stream, u16), S_OK);
    EXPECT_EQ(zynrec::ReadU32(&r.stream, u32), S_OK);
    EXPECT_EQ(zynrec::ReadI32(&r.stream, i32), S_OK);
    EXPECT_EQ(zynrec::ReadF32s(&r.stream, f, 2), S_OK);
    EXPECT_EQ(zynrec::ReadStr(&r.stream, &text), S_OK);
    EXPECT_EQ(zynrec::ReadStr(&r.stream, &empty), S_OK);
    EXPECT_EQ(u8, 0x7F);
    EXPECT_EQ(u16, 0x0102);
    EXPECT_EQ(u32, 0x03040506u);
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(f[0], 1.5f);
    EXPECT_EQ(f[1], -2.0f);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(empty, nullptr);
    // ReadStr hands over an array that the caller must free with delete[].
    delete[] text;
    EXPECT_EQ(zynrec::Remaining(&r.stream), 0u);
}

TEST(ZYNRecordIO, ShortFieldFailsAndConsumesNothing)
{
    Reader r({1, 2, 3});
    DWORD v = 0xCAFEu;
    // Three bytes cannot fill a u32. The value and the position both stay as they were, so the u16
    // read that follows still starts at the first byte and gives 0x0201.
    EXPECT_EQ(zynrec::ReadU32(&r.stream, v), E_FAIL);
    EXPECT_EQ(v, 0xCAFEu);
    EXPECT_EQ(r.stream.Tell(), 0u);
    WORD w = 0;
    EXPECT_EQ(zynrec::ReadU16(&r.stream, w), S_OK);
    EXPECT_EQ(w, 0x0201);
}

TEST(ZYNRecordIO, StringCountsAreBoundedByTheStream)
{
    Block b;
    // The count claims 1000 characters while one byte follows. The read has to fail on the count
    // and must not run past the end.
    testbytes::Put32(b, 1000);
    b.push_back('x');
    {
        Reader r(b);
        char* text = nullptr;
        EXPECT_EQ(zynrec::ReadStr(&r.stream, &text), E_FAIL);
        EXPECT_EQ(text, nullptr);
    }
    {
        Reader r(b);
        const char* view = "stale";
        // A failed view read must overwrite the old pointer with null, so a caller cannot go on
        // using it.
        EXPECT_EQ(zynrec::ReadStrView(&r.stream, &view), E_FAIL);
        EXPECT_EQ(view, nullptr);
    }
    {
        Reader r(Str("name"));
        const char* view = nullptr;
        EXPECT_EQ(zynrec::ReadStrView(&r.stream, &view), S_OK);
        ASSERT_NE(view, nullptr);
        // The record has no terminator and ends with the name, yet the view must read as a C
        // string.
        EXPECT_STREQ(view, "name");
        EXPECT_EQ(zynrec::Remaining(&r.stream), 0u);
    }
}

HRESULT CheckTag(const Block& b, const char* expected)
{
    Reader r(b);
    return zynrec::ReadTagChecked(&r.stream, expected);
}

TEST(ZYNRecordIO, TagsMustMatchExactly)
{
    EXPECT_EQ(CheckTag(Str("ZYN3DMesh"), "ZYN3DMesh"), S_OK);
    EXPECT_EQ(CheckTag(Str("ZYN3DMesx"), "ZYN3DMesh"), E_FAIL);
    EXPECT_EQ(CheckTag(Str("ZYN3DMeshes"), "ZYN3DMesh"), E_FAIL);
    EXPECT_EQ(CheckTag(Str("ZYN3D"), "ZYN3DMesh"), E_FAIL);
    // The count here is 11, with a zero byte after the ninth character. A comparison that stopped
    // at the zero would accept it, so the length has to be compared too.
    EXPECT_EQ(CheckTag(Str(std::string("ZYN3DMesh\0x", 11)), "ZYN3DMesh"), E_FAIL);
    // The count still says 9 but only 8 characters are left.
    Block cut = Str("ZYN3DMesh");
    cut.pop_back();
    EXPECT_EQ(CheckTag(cut, "ZYN3DMesh"), E_FAIL);
}

}  // namespace

// The head that owners write for their own lists (the ListsTOC, a material's states) is the
// head a ZYNList writes itself, and reading it refuses another payload size and a count whose
// payloads the stream cannot hold.
TEST(ZYNRecordIO, ListHeadIsTheListRecordsHead)
{
    ZYNListOf<DWORD> list;
    list.SetName("States");
    // A limit of 9 differs from the default of 256, so the match below shows that the list's own
    // limit is saved.
    list.SetPoolLimit(9);
    const DWORD v[2] = {5, 6};
    list.Append(v[0]);
    list.Append(v[1]);
    Block own(64), helper(64);
    ZYNStream a, b;
    ASSERT_EQ(a.Open(ZYNSource::Memory(own.data(), static_cast<DWORD>(own.size())), GENERIC_WRITE), S_OK);
    ASSERT_EQ(b.Open(ZYNSource::Memory(helper.data(), static_cast<DWORD>(helper.size())), GENERIC_WRITE), S_OK);
    ASSERT_EQ(Persist(&list, &a, GENERIC_WRITE), S_OK);
    // The arguments after the name are payload size, pool limit and count. The payloads are not
    // part of the head, so the two values are written separately.
    ASSERT_EQ(zynrec::WriteListHead(&b, "States", 4, 9, 2), S_OK);
    ASSERT_EQ(zynrec::WriteU32(&b, 5), S_OK);
    ASSERT_EQ(zynrec::WriteU32(&b, 6), S_OK);
    ASSERT_EQ(a.Tell(), b.Tell());
    own.resize(a.Tell());
    helper.resize(b.Tell());
    EXPECT_EQ(own, helper);

    struct Case {
        const char* what;
        WORD payload;
        size_t cut;  // bytes taken off the end
        HRESULT want;
    } cases[] = {
        {"whole", 4, 0, S_OK},
        {"other payload size", 8, 0, E_FAIL},
        {"payloads cut short", 4, 1, E_FAIL},
    };
    for (const Case& c : cases) {
        Reader r(Block(own.begin(), own.end() - c.cut));
        DWORD pool = 0, count = 0;
        EXPECT_EQ(zynrec::ReadListHead(&r.stream, c.payload, pool, count), c.want) << c.what;
        if (c.want == S_OK) {
            EXPECT_EQ(pool, 9u);
            EXPECT_EQ(count, 2u);
            // The head read stops right before the payloads, 2 x 4 = 8 bytes, which the owner then
            // reads itself.
            EXPECT_EQ(r.stream.BytesLeft(), 8u);
        }
    }
}
