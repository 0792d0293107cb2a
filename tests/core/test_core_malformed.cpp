// Damaged and hostile records for the stream readers and the containers: every case must end in
// a clean failure, without reading outside the data or allocating what the data cannot hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ZYNArray.h"
#include "core/ZYNList.h"
#include "core/ZYNStream.h"

namespace {

using Bytes = std::vector<BYTE>;

// Numbers are laid out low byte first, by shifts, so the records do not depend on the byte order
// of the machine.
Bytes U32(DWORD v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }
Bytes U16(WORD v) { return {BYTE(v), BYTE(v >> 8)}; }
// The stream's counted string: a 4-byte length and the text without a terminator.
Bytes Str(const std::string& s)
{
    Bytes b = U32(static_cast<DWORD>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Drops bytes from the end; dropping more than there are leaves an empty record instead of
// wrapping the size.
Bytes Cut(Bytes b, size_t drop)
{
    b.resize(b.size() > drop ? b.size() - drop : 0);
    return b;
}

// A valid array of two 4-byte elements and a valid list of two 4-byte payloads.
const Bytes kArray = Cat({Str("ZYNArray"), Str("a"), U16(4), U32(16), U32(2), U32(7), U32(8)});
// Like the array record, this is tag, name, 2-byte element size, a 4-byte number, element count
// and elements. The last 8 bytes are the elements and the 4 before them the count, which is what
// the Cut amounts below rely on.
const Bytes kList = Cat({Str("ZYNList"), Str("l"), U16(4), U32(256), U32(2), U32(7), U32(8)});

// One record with the container to load it into and the result Persist must give.
struct Case {
    const char* what;
    bool list;
    Bytes bytes;
    HRESULT expected;
};

// The data lies in its own heap block of exactly its size, so AddressSanitizer sees any read
// past it.
HRESULT LoadFrom(ZYNObject* o, const Bytes& bytes, DWORD* position)
{
    // Keeps at least one byte so that an empty record still has an address to pass.
    std::unique_ptr<BYTE[]> block(new BYTE[bytes.empty() ? 1 : bytes.size()]);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    ZYNStream s;
    HRESULT hr = s.Open(ZYNSource::Memory(block.get(), static_cast<DWORD>(bytes.size())), GENERIC_READ);
    if (FAILED(hr))
        return hr;
    // No mode is given, so the read-only access selects Load.
    hr = Persist(o, &s);
    *position = s.Tell();
    return hr;
}

}  // namespace

TEST(Malformed, ContainerRecords)
{
    // Cutting 10 bytes from the array removes both elements and half of the count; keeping 6
    // leaves the tag's length and two of its letters. In the wrapping case 0x40000001 x 4 is
    // 0x100000004, which is 4 in 32 bits and would match the single element present, so the count
    // has to be checked without that overflow. The last record is a single byte, too short even
    // for a length.
    const Case cases[] = {
        {"valid array", false, kArray, S_OK},
        {"valid list", true, kList, S_OK},
        {"array cut in the elements", false, Cut(kArray, 2), E_FAIL},
        {"array cut in the count", false, Cut(kArray, 10), E_FAIL},
        {"array cut in the tag", false, Cut(kArray, kArray.size() - 6), E_FAIL},
        {"list cut in a payload", true, Cut(kList, 1), E_FAIL},
        {"list cut before the count", true, Cut(kList, 9), E_FAIL},
        {"array with the list tag", false, kList, E_FAIL},
        {"list with the array tag", true, kArray, E_FAIL},
        {"tag in another case", false, Cat({Str("zynarray"), Str("a"), U16(4), U32(16), U32(0)}), E_FAIL},
        {"array of 2-byte elements", false, Cat({Str("ZYNArray"), Str("a"), U16(2), U32(16), U32(1), U16(1)}), E_FAIL},
        {"list of 8-byte payloads", true, Cat({Str("ZYNList"), Str("l"), U16(8), U32(256), U32(1), U32(1), U32(2)}),
         E_FAIL},
        {"element count beyond the data", false, Cat({Str("ZYNArray"), Str("a"), U16(4), U32(16), U32(3), U32(1)}),
         E_FAIL},
        {"element count x size wraps 32 bits", false,
         Cat({Str("ZYNArray"), Str("a"), U16(4), U32(16), U32(0x40000001), U32(1)}), E_FAIL},
        {"payload count of 2^32 - 1", true, Cat({Str("ZYNList"), Str("l"), U16(4), U32(256), U32(0xFFFFFFFF), U32(1)}),
         E_FAIL},
        {"tag count beyond the data", false, Cat({U32(0x7FFFFFFF), Bytes{'Z', 'Y', 'N'}}), E_FAIL},
        {"tag count of 2^32 - 1", true, Cat({U32(0xFFFFFFFF), Bytes{'Z', 'Y', 'N'}}), E_FAIL},
        {"name count beyond the data", false, Cat({Str("ZYNArray"), U32(1000), Bytes{'a', 'b'}}), E_FAIL},
        {"name count of 2^32 - 1", true, Cat({Str("ZYNList"), U32(0xFFFFFFFF), U16(4)}), E_FAIL},
        {"empty record", false, Bytes{0}, E_FAIL},
    };
    for (const Case& c : cases) {
        // Stays 0 if the open fails, since LoadFrom then returns before setting it.
        DWORD position = 0;
        HRESULT hr;
        if (c.list) {
            // A new container for each case, so nothing is left over from the one before.
            ZYNListOf<DWORD> list;
            hr = LoadFrom(&list, c.bytes, &position);
            if (SUCCEEDED(hr)) {
                EXPECT_EQ(list.GetCount(), 2u) << c.what;
            } else {
                // A failed load leaves the list empty, including when a payload was read before
                // the data ran out.
                EXPECT_EQ(list.GetCount(), 0u) << c.what;
            }
        } else {
            ZYNArrayOf<DWORD> array;
            hr = LoadFrom(&array, c.bytes, &position);
            if (SUCCEEDED(hr)) {
                // Looked at after a success only, when the second element is known to exist.
                EXPECT_EQ(array[1], 8u) << c.what;
            }
        }
        EXPECT_EQ(hr, c.expected) << c.what;
        if (FAILED(hr)) {
            EXPECT_EQ(position, 0u) << c.what << ": a failed record rewinds";
        }
    }
}

// Runs each damaged string through the three readers, each on its own stream, because a failure
// would otherwise carry over to the next reader.
TEST(Malformed, StringReaders)
{
    struct StringCase {
        const char* what;
        Bytes bytes;
        bool ok;           // ReadString gives text (or null for count 0) without failing
        const char* text;  // expected text when ok
    };
    const StringCase cases[] = {
        {"count 0", U32(0), true, nullptr},
        {"exact", Str("abc"), true, "abc"},
        {"count cut", Bytes{3, 0}, false, nullptr},
        {"text cut", Cut(Str("abcdef"), 2), false, nullptr},
        {"count of 2^32 - 1", Cat({U32(0xFFFFFFFF), Bytes{'a'}}), false, nullptr},
        {"count one past the data", Cat({U32(4), Bytes{'a', 'b', 'c'}}), false, nullptr},
    };
    for (const StringCase& c : cases) {
        // Exactly the size of the data, so that AddressSanitizer catches a read one byte past it.
        std::unique_ptr<BYTE[]> block(new BYTE[c.bytes.size()]);
        std::memcpy(block.get(), c.bytes.data(), c.bytes.size());
        const ZYNSource src = ZYNSource::Memory(block.get(), static_cast<DWORD>(c.bytes.size()));

        ZYNStream s;
        ASSERT_EQ(s.Open(src, GENERIC_READ), S_OK);
        const char* text = s.ReadString();
        // Null text comes from a count of 0 as well as from damage, so the mark is checked apart
        // from the text.
        EXPECT_EQ(!s.HasFailed(), c.ok) << c.what;
        if (c.text) {
            EXPECT_STREQ(text, c.text) << c.what;
        } else {
            EXPECT_EQ(text, nullptr) << c.what;
        }

        ZYNStream t;
        ASSERT_EQ(t.Open(src, GENERIC_READ), S_OK);
        // Filled without a terminator, so the length check below holds only if the reader wrote
        // one. "abc" and its terminator fill the four bytes exactly.
        char buffer[4] = {'x', 'x', 'x', 'x'};
        bool fit = t.ReadStringInto(buffer, sizeof buffer);
        EXPECT_EQ(t.HasFailed(), !c.ok) << c.what;
        EXPECT_LT(std::strlen(buffer), sizeof buffer) << c.what;  // always terminated
        if (!c.ok) {
            EXPECT_FALSE(fit) << c.what;
        }

        ZYNStream u;
        ASSERT_EQ(u.Open(src, GENERIC_READ), S_OK);
        // A damaged length or text must not pass as a match, whatever tag is asked for.
        EXPECT_EQ(u.ReadTag(c.text ? c.text : ""), c.ok) << c.what;
    }
}
