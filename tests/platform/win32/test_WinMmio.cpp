// RIFF navigation over memory and files, and chunk sizes checked against the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/win32/WinMmio.h"
#include "tests/common/TestBytes.h"

namespace {

using testbytes::Put32;
using testbytes::PutId;

// RIFF WAVE with a "LIST" chunk of odd size (padded), "fmt " and "data".
std::vector<uint8_t> SampleRiff(uint32_t dataSizeField = 6)
{
    // The body is built first because the RIFF size field needs its length: 4 for the form type,
    // 14 for LIST with its pad, 24 for "fmt " and 14 for "data" make 56, and the file has 64
    // bytes.
    std::vector<uint8_t> body;
    PutId(body, "WAVE");
    PutId(body, "LIST");
    // The size counts "INFO" and the one letter but not the pad byte, so a reader must round 5 up
    // to 6 to reach the next chunk.
    Put32(body, 5);
    PutId(body, "INFO");
    body.push_back('x');
    body.push_back(0);  // pad byte
    PutId(body, "fmt ");
    Put32(body, 16);
    for (int i = 0; i < 16; ++i)
        body.push_back(static_cast<uint8_t>(i));
    PutId(body, "data");
    // The announced size can differ from the six bytes that follow, which is how the tests build a
    // chunk that runs past the end.
    Put32(body, dataSizeField);
    for (int i = 0; i < 6; ++i)
        body.push_back(static_cast<uint8_t>(0xA0 + i));
    std::vector<uint8_t> file;
    PutId(file, "RIFF");
    Put32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The vector is passed by reference and stays the caller's; each caller keeps it alive until the
// handle is closed.
HMMIO OpenMemory(std::vector<uint8_t>& bytes)
{
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<HPSTR>(bytes.data());
    info.cchBuffer = static_cast<LONG>(bytes.size());
    return mmioOpenA(nullptr, &info, MMIO_READ | MMIO_ALLOCBUF);
}

// Runs the same steps on any handle, so memory and disk must agree. A failed ASSERT leaves only
// this helper, not the test that called it.
void WalkWave(HMMIO h)
{
    MMCKINFO riff{};
    ASSERT_EQ(mmioDescend(h, &riff, nullptr, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(riff.ckid, FOURCC_RIFF);
    EXPECT_EQ(riff.fccType, mmioFOURCC('W', 'A', 'V', 'E'));
    // Data begins after the id and size, at the form type, so the first child chunk is at 12.
    EXPECT_EQ(riff.dwDataOffset, 8u);
    MMCKINFO fmt{};
    fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
    ASSERT_EQ(mmioDescend(h, &fmt, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);  // skips the padded LIST
    EXPECT_EQ(fmt.cksize, 16u);
    char buf[16];
    ASSERT_EQ(mmioRead(h, buf, 16), 16);
    EXPECT_EQ(buf[15], 15);
    // Ascending moves to the end of the chunk, 34 + 16 = 50, where the "data" header starts.
    ASSERT_EQ(mmioAscend(h, &fmt, 0), MMSYSERR_NOERROR);
    MMCKINFO data{};
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    ASSERT_EQ(mmioDescend(h, &data, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    EXPECT_EQ(data.cksize, 6u);
    // A descend stops at the first payload byte, here 58.
    EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), static_cast<LONG>(data.dwDataOffset));
    // Skipping two of the six bytes leaves four, the first being 0xA2.
    EXPECT_EQ(mmioSeek(h, data.dwDataOffset + 2, SEEK_SET), static_cast<LONG>(data.dwDataOffset + 2));
    uint8_t rest[10];
    EXPECT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(rest), 10), 4);  // short read at the end
    EXPECT_EQ(rest[0], 0xA2);
    EXPECT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(rest), 10), 0);
    MMCKINFO missing{};
    missing.ckid = mmioFOURCC('c', 'u', 'e', ' ');
    // The search runs forward from the current position, so it is moved back to the first child
    // chunk; otherwise it would only prove that nothing follows the end.
    mmioSeek(h, 12, SEEK_SET);
    EXPECT_EQ(mmioDescend(h, &missing, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    EXPECT_EQ(mmioSeek(h, -1, SEEK_SET), -1);
}

}  // namespace

TEST(WinMmio, WalksRiffInMemoryAndOnDisk)
{
    std::vector<uint8_t> bytes = SampleRiff();
    HMMIO mem = OpenMemory(bytes);
    ASSERT_NE(mem, nullptr);
    WalkWave(mem);
    EXPECT_EQ(mmioClose(mem, 0), MMSYSERR_NOERROR);

    // The process id keeps test runs that share the temporary directory from using the same file.
    const std::string path = ::testing::TempDir() + "mmio_walk_" + std::to_string(getpid()) + ".wav";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    HMMIO disk = mmioOpenA(const_cast<LPSTR>(path.c_str()), nullptr, MMIO_READ | MMIO_ALLOCBUF);
    ASSERT_NE(disk, nullptr);
    WalkWave(disk);
    mmioClose(disk, 0);
    std::remove(path.c_str());

    MMIOINFO info{};
    EXPECT_EQ(mmioOpenA(const_cast<LPSTR>("/nonexistent/x.wav"), &info, MMIO_READ), nullptr);
    EXPECT_EQ(info.wErrorRet, MMIOERR_FILENOTFOUND);
    EXPECT_EQ(mmioOpenA(const_cast<LPSTR>(path.c_str()), nullptr, MMIO_WRITE), nullptr);
}

TEST(WinMmio, ChunkSizesBeyondTheFileFailTheDescend)
{
    // A data chunk announcing more bytes than the file holds.
    std::vector<uint8_t> bytes = SampleRiff(0x7FFFFFF0u);
    HMMIO h = OpenMemory(bytes);
    MMCKINFO riff{};
    // The RIFF size itself is consistent; its child is not.
    ASSERT_EQ(mmioDescend(h, &riff, nullptr, 0), MMSYSERR_NOERROR);
    MMCKINFO data{};
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    // The search passes LIST and "fmt " normally and fails at "data", whose payload starts at 58
    // and would run far beyond the 64 bytes.
    EXPECT_EQ(mmioDescend(h, &data, &riff, MMIO_FINDCHUNK), MMIOERR_INVALIDFILE);
    mmioClose(h, 0);

    // A RIFF size beyond the file, and a file shorter than one header.
    std::vector<uint8_t> big = SampleRiff();
    // The size is little-endian at offset 4, so setting its two low bytes turns 56 into 65535.
    big[4] = 0xFF;
    big[5] = 0xFF;
    h = OpenMemory(big);
    EXPECT_EQ(mmioDescend(h, &riff, nullptr, 0), MMIOERR_INVALIDFILE);
    mmioClose(h, 0);
    // Five bytes cannot hold the 8-byte header, so the result is that no chunk was found, not that
    // a chunk is invalid.
    std::vector<uint8_t> tiny = {'R', 'I', 'F', 'F', 4};
    h = OpenMemory(tiny);
    EXPECT_EQ(mmioDescend(h, &riff, nullptr, 0), MMIOERR_CHUNKNOTFOUND);
    mmioClose(h, 0);
}
