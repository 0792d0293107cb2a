/*
 * Drives the stream through its three kinds of source: a memory block, an embedded resource and a
 * file. The memory tests pin exact bytes, positions and result codes, and the file tests run in a
 * fresh directory and end by comparing what is on disk. Persist is tested last, with small objects
 * whose Load or Save succeeds, fails or ignores trouble. Errors come back in two ways: Read,
 * Write, Seek and Open return a code, while the chained primitives leave a mark that HasFailed
 * reports.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/ZYNObject.h"
#include "core/ZYNStream.h"
#include "platform/win32/WinResource.h"

namespace {

// Gives each test its own directory, since googletest builds a new fixture object for each TEST_F.
// The file helpers use stdio rather than the stream, so they check its results independently.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char templ[] = "/tmp/zyn_stream_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
    }
    // The path reaches the shell unquoted, which works as long as the template above has no spaces
    // or shell characters.
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
    std::string Path(const char* name) const { return dir + "/" + name; }
    // Binary mode keeps the bytes as given, and "wb" empties an existing file, so a test can call
    // this again to replace the content.
    static void WriteBytes(const std::string& path, const std::string& bytes)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // A file that cannot be opened gives an empty string, the same as an empty file.
    static std::string ReadBytes(const std::string& path)
    {
        std::string out;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buf[4096];
            size_t n;
            // Appends the count fread reports, not the buffer size: 5000 bytes arrive as 4096 and
            // then 904.
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                out.append(buf, n);
            std::fclose(f);
        }
        return out;
    }
    std::string dir;
};

// Reads whatever Load is told to and then fails, or succeeds.
class Consumer : public ZYNObject {
public:
    // Bytes Load takes from the stream before it returns; 0 leaves the stream position alone.
    DWORD consume = 0;
    // Returned by both Load and Save whatever happened to the stream, so a test picks the outcome
    // freely.
    HRESULT result = S_OK;
    int loads = 0, saves = 0;
    bool IsPersistent() const override { return true; }
    HRESULT Load(ZYNStream* s) override
    {
        ++loads;
        std::vector<BYTE> sink(consume);
        // An empty vector may have a null data pointer, so a zero count skips the read.
        if (consume)
            s->Read(sink.data(), consume);
        return result;
    }
    // Writes nothing, so it can succeed even on a stream that refuses writes.
    HRESULT Save(ZYNStream*) override
    {
        ++saves;
        return result;
    }
};

}  // namespace

// A string is stored as a 4-byte little-endian count and then its characters, with no terminator.
// Null and "" both become a bare count of 0.
TEST(ZYNStream, CountedStringBytesAndReads)
{
    BYTE block[16] = {};
    ZYNStream s;
    ASSERT_EQ(s.Open(ZYNSource::Memory(block, sizeof block), GENERIC_READ | GENERIC_WRITE), S_OK);
    s.WriteString("ab").WriteString(nullptr).WriteString("");
    const BYTE expected[] = {2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(block, expected, sizeof expected), 0);
    // The block started as zeros, so the comparison alone would not show that the two empty
    // strings were written. The position does: 4 + 2, then 4 and 4, makes 14.
    EXPECT_EQ(s.Tell(), 14u);

    ASSERT_EQ(s.Seek(0, FILE_BEGIN), S_OK);
    EXPECT_STREQ(s.ReadString(), "ab");
    EXPECT_EQ(s.Tell(), 6u);
    // A count of 0 reads back as null, not as "". Null is also what a failed read gives, so
    // HasFailed is what tells the two apart.
    EXPECT_EQ(s.ReadString(), nullptr);
    EXPECT_EQ(s.Tell(), 10u);
    EXPECT_FALSE(s.HasFailed());

    ASSERT_EQ(s.Seek(0, FILE_BEGIN), S_OK);
    // Room for one character and the terminator.
    char small[2];
    EXPECT_FALSE(s.ReadStringInto(small, sizeof small));  // cut to fit, whole string consumed
    EXPECT_STREQ(small, "a");
    EXPECT_EQ(s.Tell(), 6u);
    char big[8];
    // Here a count of 0 is a success that leaves an empty string, where ReadString gives null.
    EXPECT_TRUE(s.ReadStringInto(big, sizeof big));
    EXPECT_STREQ(big, "");
}

// The position after each ReadTag shows what was consumed: 4 + 8 bytes for "ZYNArray" gives 12,
// and 4 + 7 more for "ZYNList" gives 23. The second call can match only because the first one
// moved past its record.
TEST(ZYNStream, ReadTagConsumesTheRecordWhetherOrNotItMatches)
{
    BYTE block[32] = {};
    ZYNStream s;
    ASSERT_EQ(s.Open(ZYNSource::Memory(block, sizeof block), GENERIC_READ | GENERIC_WRITE), S_OK);
    s.WriteString("ZYNArray").WriteString("ZYNList");
    ASSERT_EQ(s.Seek(0, FILE_BEGIN), S_OK);
    EXPECT_FALSE(s.ReadTag("ZYNList"));
    EXPECT_EQ(s.Tell(), 12u);
    EXPECT_FALSE(s.HasFailed());  // a mismatch is not a damaged stream
    EXPECT_TRUE(s.ReadTag("ZYNList"));
    EXPECT_EQ(s.Tell(), 23u);
}

TEST(ZYNStream, MemoryTransfersAndSeeks)
{
    // Each byte holds its own offset, so a value read back tells where it came from.
    BYTE block[10];
    for (int i = 0; i < 10; ++i)
        block[i] = static_cast<BYTE>(i);
    ZYNStream s;
    ASSERT_EQ(s.Open(ZYNSource::Memory(block, sizeof block), GENERIC_READ), S_OK);
    ASSERT_EQ(s.Seek(4, FILE_BEGIN), S_OK);
    BYTE out[16] = {};
    // 99 is more than the read could deliver, so a count left unwritten would show.
    DWORD got = 99;
    // A partial read is still S_OK: from position 4 of 10 there are 6 bytes for a request of 16.
    // Only the next read, which gets nothing, answers S_FALSE.
    EXPECT_EQ(s.Read(out, 16, &got), S_OK);
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[5], 9);
    EXPECT_EQ(s.Read(out, 1, &got), S_FALSE);
    EXPECT_EQ(got, 0u);

    struct SeekCase {
        LONG offset;
        DWORD origin;
        HRESULT hr;
        DWORD position;  // after the call (unchanged on failure)
    };
    // The rows run in order on one stream, each starting where the previous one left it; the first
    // starts at 10, after the reads above. From the beginning or the current position the target
    // must lie in 0 to 9, so 10 is refused. From the end, 0 is accepted and gives 10, while -10 is
    // refused although it would land on 0. Origin 3 is none of the three known ones.
    const SeekCase cases[] = {
        {10, FILE_BEGIN, E_INVALIDARG, 10},
        {0, FILE_END, S_OK, 10},
        {-3, FILE_END, S_OK, 7},
        {-10, FILE_END, E_INVALIDARG, 7},
        {1, FILE_END, E_INVALIDARG, 7},
        {2, FILE_CURRENT, S_OK, 9},
        {1, FILE_CURRENT, E_INVALIDARG, 9},
        {-9, FILE_CURRENT, S_OK, 0},
        {-1, FILE_BEGIN, E_INVALIDARG, 0},
        {0, 3, E_INVALIDARG, 0},
        {9, FILE_BEGIN, S_OK, 9},
    };
    for (const SeekCase& c : cases) {
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.hr) << c.offset << "/" << c.origin;
        EXPECT_EQ(s.Tell(), c.position) << c.offset << "/" << c.origin;
    }
    EXPECT_EQ(s.GetSize(), 10u);
    EXPECT_EQ(s.Write(out, 1), E_ACCESSDENIED);  // opened for reading only
}

TEST(ZYNStream, ShortPrimitiveReadsZeroTheRestAndStick)
{
    const BYTE block[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    ZYNStream s;
    ASSERT_EQ(s.Open(ZYNSource::Memory(block, sizeof block), GENERIC_READ), S_OK);
    // Preset to all ones so that zeroed bytes are visible.
    DWORD a = 0xFFFFFFFF, b = 0xFFFFFFFF, c = 0xFFFFFFFF;
    s.ReadDword(&a).ReadDword(&b);
    // The bytes 11 22 33 44 read as a little-endian number.
    EXPECT_EQ(a, 0x44332211u);
    EXPECT_EQ(b, 0x6655u);  // two bytes read, two zeroed
    EXPECT_TRUE(s.HasFailed());
    // With no bytes left the target becomes 0, and the mark from the earlier short read is still
    // set; it stays until ClearFailure.
    s.ReadDword(&c);
    EXPECT_EQ(c, 0u);
    EXPECT_TRUE(s.HasFailed());
    s.ClearFailure();
    EXPECT_FALSE(s.HasFailed());

    ZYNStream closed;
    DWORD keep = 7;
    closed.ReadDword(&keep);
    EXPECT_EQ(keep, 7u);  // a closed stream leaves the target alone
    EXPECT_EQ(closed.ReadString(), nullptr);
    EXPECT_EQ(closed.Tell(), ZYN_NO_POSITION);
}

// A refused Open leaves the stream closed and ready for another try, which is why one object can
// run through all the bad sources first.
TEST(ZYNStream, OpenArgumentsAndStates)
{
    BYTE block[4] = {};
    ZYNStream s;
    EXPECT_EQ(s.Open(ZYNSource::Memory(nullptr, 4), GENERIC_READ), E_POINTER);
    EXPECT_EQ(s.Open(ZYNSource::Memory(block, 0), GENERIC_READ), E_INVALIDARG);
    EXPECT_EQ(s.Open(ZYNSource::File(nullptr), GENERIC_READ), E_INVALIDARG);
    ZYNSource odd;
    odd.kind = 7;
    EXPECT_EQ(s.Open(odd, GENERIC_READ), E_INVALIDARG);
    EXPECT_EQ(s.GetAccess(), ZYN_ACCESS_NONE);
    // The Win32 error wrapped as an HRESULT: 3 is path not found, for the missing directory, and 2
    // in the next check is file not found.
    EXPECT_EQ(s.Open(ZYNSource::File("/nonexistent/dir/file.zyn"), GENERIC_READ), static_cast<HRESULT>(0x80070003));
    EXPECT_EQ(s.Open(ZYNSource::File("/tmp/zyn-surely-missing.zyn"), GENERIC_READ), static_cast<HRESULT>(0x80070002));
    ASSERT_EQ(s.Open(ZYNSource::Memory(block, 4), GENERIC_READ), S_OK);
    // An open stream must be closed before it is opened again, even on the same source.
    EXPECT_EQ(s.Open(ZYNSource::Memory(block, 4), GENERIC_READ), E_FAIL);
    s.Close();
    EXPECT_EQ(s.GetAccess(), ZYN_ACCESS_NONE);
    EXPECT_EQ(s.Read(block, 1), E_FAIL);
    EXPECT_EQ(s.Seek(0, FILE_BEGIN), E_FAIL);
    EXPECT_EQ(s.Open(ZYNSource::Memory(block, 4), GENERIC_READ), S_OK);  // reopening after Close
}

TEST(ZYNStream, ResourceStreamsAreReadOnly)
{
    struct Case {
        ZYNSource source;
        DWORD size;
    };
    // The first three rows reach one bitmap through integer and pointer forms of its id and type;
    // 2 is the value of RT_BITMAP. The last two reach one raw-data entry: names ignore case, and
    // "#10" is the text form of type 10, RT_RCDATA.
    const Case cases[] = {
        {ZYNSource::Resource(900, 2), 56},  // the probe bitmap, stored without its file header
        {ZYNSource::Resource(MAKEINTRESOURCEA(900), RT_BITMAP), 56},
        {ZYNSource::Resource(900, RT_BITMAP), 56},
        {ZYNSource::Resource("zynprobe", RT_RCDATA), 19},
        {ZYNSource::Resource("ZYNPROBE", "#10"), 19},
    };
    for (const Case& c : cases) {
        ZYNStream s;
        // Asking for write access does not make Open fail on a resource; the refusal comes with
        // each write.
        ASSERT_EQ(s.Open(c.source, GENERIC_READ | GENERIC_WRITE), S_OK);
        EXPECT_EQ(s.GetSize(), c.size);
        BYTE first[4] = {};
        EXPECT_EQ(s.Read(first, 4), S_OK);
        EXPECT_EQ(s.Write(first, 4), E_ACCESSDENIED);
        // WriteDword returns the stream for chaining, so its refusal shows in the failure mark.
        // Neither refused write moves the position from the 4 bytes read.
        DWORD v = 0;
        s.WriteDword(&v);
        EXPECT_TRUE(s.HasFailed());
        EXPECT_EQ(s.Tell(), 4u);
    }
    ZYNStream bitmap;
    ASSERT_EQ(bitmap.Open(ZYNSource::Resource(900, 2), GENERIC_READ), S_OK);
    DWORD headerSize = 0;
    bitmap.ReadDword(&headerSize);
    EXPECT_EQ(headerSize, 40u);  // BITMAPINFOHEADER first, as Windows stores bitmaps

    // A resource that is not found gives plain E_FAIL, where a file gives the Win32 code.
    ZYNStream missing;
    EXPECT_EQ(missing.Open(ZYNSource::Resource(145, 9), GENERIC_READ), E_FAIL);
    EXPECT_EQ(missing.Open(ZYNSource::Resource(901, 2), GENERIC_READ), E_FAIL);
}

// For memory the result is the caller's own address, so nothing is copied and the block must
// outlive the use of the pointer.
TEST(ZYNStream, MapSourceGivesDataInPlace)
{
    BYTE block[5] = {1, 2, 3, 4, 5};
    DWORD size = 0;
    EXPECT_EQ(MapSource(ZYNSource::Memory(block, 5), &size), block);
    EXPECT_EQ(size, 5u);
    const void* bitmap = MapSource(ZYNSource::Resource(900, 2), &size);
    EXPECT_NE(bitmap, nullptr);
    EXPECT_EQ(size, 56u);
    // size still holds 56 from the call before, so the 0 shows that a failure writes it too.
    EXPECT_EQ(MapSource(ZYNSource::Resource(901, 2), &size), nullptr);
    EXPECT_EQ(size, 0u);
}

// The access asked for decides what happens to the file: reading needs it to exist, reading with
// writing creates it or keeps its content, and writing alone empties it.
TEST_F(TempDir, FileOpenDispositions)
{
    const std::string p = Path("f.bin");
    // Reading a missing file fails; read-write creates it.
    ZYNStream s;
    EXPECT_EQ(s.Open(ZYNSource::File(p.c_str()), GENERIC_READ), static_cast<HRESULT>(0x80070002));
    ASSERT_EQ(s.Open(ZYNSource::File(p.c_str()), GENERIC_READ | GENERIC_WRITE), S_OK);
    s.Close();
    EXPECT_EQ(ReadBytes(p), "");

    WriteBytes(p, "hello");
    ASSERT_EQ(s.Open(ZYNSource::File(p.c_str()), GENERIC_READ | GENERIC_WRITE), S_OK);
    EXPECT_EQ(s.GetSize(), 5u);  // both accesses keep the content
    s.Close();
    EXPECT_EQ(ReadBytes(p), "hello");

    ASSERT_EQ(s.Open(ZYNSource::File(p.c_str()), GENERIC_WRITE), S_OK);
    EXPECT_EQ(s.GetSize(), 0u);  // writing alone truncates
    // Nothing else may open a file that is being written.
    ZYNStream other;
    // Win32 error 32, a sharing violation, wrapped as an HRESULT.
    EXPECT_EQ(other.Open(ZYNSource::File(p.c_str()), GENERIC_READ), static_cast<HRESULT>(0x80070020));
    // The readers below could not open the file while this writer still held it.
    s.Close();

    // Readers share with readers.
    WriteBytes(p, "abc");
    ZYNStream r1, r2;
    ASSERT_EQ(r1.Open(ZYNSource::File(p.c_str()), GENERIC_READ), S_OK);
    EXPECT_EQ(r2.Open(ZYNSource::File(p.c_str()), GENERIC_READ), S_OK);
    EXPECT_EQ(r1.Write("x", 1), E_ACCESSDENIED);
}

TEST_F(TempDir, FileStreamMatchesAModelUnderMixedOperations)
{
    // Random reads, writes and seeks against a byte-vector model: the buffered stream must
    // give the same bytes, positions and sizes at every step, and the same file at the end.
    const std::string p = Path("model.bin");
    std::string initial(100000, '\0');
    // The fixed seed makes the sequence repeat on each run, so a step number in a failure message
    // names the same operation again.
    std::mt19937 rng(1234);
    for (char& c : initial)
        c = static_cast<char>(rng());
    WriteBytes(p, initial);
    std::vector<BYTE> model(initial.begin(), initial.end());
    DWORD pos = 0;

    ZYNStream s;
    ASSERT_EQ(s.Open(ZYNSource::File(p.c_str()), GENERIC_READ | GENERIC_WRITE), S_OK);
    for (int step = 0; step < 3000; ++step) {
        // 0 to 3 reads, 4 to 6 writes and 7 to 9 seeks.
        const int op = static_cast<int>(rng() % 10);
        // Small transfers mostly (the buffer's case), large ones sometimes (the direct path).
        const DWORD n = (rng() % 8 == 0) ? 70000 + rng() % 5000 : rng() % 300;
        if (op < 4) {
            std::vector<BYTE> got(n, 0xEE);
            DWORD count = 0;
            // A file read gives S_OK even when it delivers nothing at the end, where a memory
            // stream gives S_FALSE.
            ASSERT_EQ(s.Read(got.data(), n, &count), S_OK);
            // pos may lie past the end after a seek; testing it first keeps the unsigned
            // subtraction from wrapping.
            DWORD expect = pos < model.size() ? std::min<DWORD>(n, static_cast<DWORD>(model.size()) - pos) : 0;
            ASSERT_EQ(count, expect) << "step " << step;
            if (count > 0) {
                ASSERT_EQ(std::memcmp(got.data(), model.data() + pos, count), 0) << "step " << step;
            }
            pos += count;
        } else if (op < 7) {
            std::vector<BYTE> data(n);
            for (BYTE& b : data)
                b = static_cast<BYTE>(rng());
            ASSERT_EQ(s.Write(data.data(), n), S_OK);
            // Writing past the end fills the gap with zeros: 50 bytes at 101000 in a file of
            // 100000 make it 101050 long, with 1000 zeros between.
            if (pos + n > model.size())
                model.resize(pos + n, 0);
            if (n > 0)
                std::memcpy(model.data() + pos, data.data(), n);
            pos += n;
        } else {
            // Anywhere in the file or a little past its end, from each origin.
            const DWORD origin = rng() % 3;
            const LONGLONG target = rng() % (model.size() + 2000);
            // The offset passed to Seek is the target less this base, in signed 64 bits because it
            // may be negative: target 99000 from the end of 100000 is -1000.
            const LONGLONG base = origin == FILE_BEGIN ? 0 : origin == FILE_CURRENT ? pos : model.size();
            ASSERT_EQ(s.Seek(static_cast<LONG>(target - base), origin), S_OK);
            pos = static_cast<DWORD>(target);
        }
        ASSERT_EQ(s.Tell(), pos) << "step " << step;
        // Seeking past the end and not writing leaves the size alone.
        ASSERT_EQ(s.GetSize(), model.size()) << "step " << step;
    }
    // Closed before the file is read back, so that buffered writes have reached it.
    s.Close();
    const std::string final = ReadBytes(p);
    ASSERT_EQ(final.size(), model.size());
    EXPECT_EQ(std::memcmp(final.data(), model.data(), model.size()), 0);
}

TEST(ZYNStream, PersistDispatchesByModeAndRewindsOnFailure)
{
    BYTE block[64] = {};
    ZYNStream r;
    ASSERT_EQ(r.Open(ZYNSource::Memory(block, sizeof block), GENERIC_READ), S_OK);
    Consumer c;
    EXPECT_EQ(Persist(&c, &r), S_OK);  // the stream's own access: Load
    EXPECT_EQ(c.loads, 1);
    // An explicit mode overrides the stream's access: Save runs on a read-only stream, and
    // succeeds because this one writes nothing.
    EXPECT_EQ(Persist(&c, &r, GENERIC_WRITE), S_OK);
    EXPECT_EQ(c.saves, 1);

    ZYNStream both;
    ASSERT_EQ(both.Open(ZYNSource::Memory(block, sizeof block), GENERIC_READ | GENERIC_WRITE), S_OK);
    // With both accesses and no mode there is no telling Load from Save, so neither is called.
    EXPECT_EQ(Persist(&c, &both), E_INVALIDARG);
    EXPECT_EQ(c.loads + c.saves, 2);  // untouched
    ZYNStream closed;
    EXPECT_EQ(Persist(&c, &closed, GENERIC_READ), E_FAIL);

    // Starting at 8 shows that the rewind goes to where the record began, not to 0. Load moves on
    // to 28 before it fails.
    ASSERT_EQ(r.Seek(8, FILE_BEGIN), S_OK);
    c.consume = 20;
    c.result = E_FAIL;
    EXPECT_EQ(Persist(&c, &r, GENERIC_READ), E_FAIL);
    EXPECT_EQ(r.Tell(), 8u);

    // A load that ran past the end is rewound, and so is the short-read mark it left.
    ASSERT_EQ(r.Seek(60, FILE_BEGIN), S_OK);
    // The overrides are private here, but a virtual call through ZYNObject still reaches them.
    class Short : public ZYNObject {
        HRESULT Load(ZYNStream* s) override
        {
            DWORD v[2];
            // Four bytes remain from 60 to 64, so the first read fits and the second sets the
            // mark.
            s->ReadDword(&v[0]).ReadDword(&v[1]);
            return s->HasFailed() ? E_FAIL : S_OK;
        }
    } shortObject;
    EXPECT_EQ(Persist(&shortObject, &r, GENERIC_READ), E_FAIL);
    EXPECT_EQ(r.Tell(), 60u);
    EXPECT_FALSE(r.HasFailed());

    // An object that does not look at its primitives' failures is not taken at its word.
    class Careless : public ZYNObject {
        HRESULT Load(ZYNStream* s) override
        {
            DWORD v[2];
            s->ReadDword(&v[0]).ReadDword(&v[1]);
            return S_OK;
        }
        HRESULT Save(ZYNStream* s) override
        {
            const DWORD v = 7;
            s->WriteDword(&v).WriteDword(&v);
            return S_OK;
        }
    } careless;
    EXPECT_EQ(Persist(&careless, &r, GENERIC_READ), E_FAIL);
    EXPECT_EQ(r.Tell(), 60u);
    // Six bytes hold the first DWORD but not the second. Save still reports S_OK, so the failure
    // has to come from the stream's mark.
    BYTE small[6] = {};
    ZYNStream w;
    ASSERT_EQ(w.Open(ZYNSource::Memory(small, sizeof small), GENERIC_WRITE), S_OK);
    EXPECT_EQ(Persist(&careless, &w, GENERIC_WRITE), E_FAIL);
    EXPECT_EQ(w.Tell(), 0u);
    EXPECT_FALSE(w.HasFailed());
}
