// mmio over stdio files and memory blocks. Positions are 32-bit, as in the RIFF format.
#include "platform/win32/WinMmio.h"

#include <cstdio>
#include <new>

namespace {

// Exactly one of file and memory is set once open succeeds. position is the only read cursor for
// both kinds and may lie beyond size after a seek.
struct MmioFile {
    FILE* file = nullptr;          // file sources
    const BYTE* memory = nullptr;  // memory sources
    uint64_t size = 0;             // bytes in the file or block
    uint64_t position = 0;
};

MmioFile* FromHandle(HMMIO h) { return reinterpret_cast<MmioFile*>(h); }

// All or nothing: position advances only when every byte was delivered, so a failed read leaves it
// where it was.
bool ReadExact(MmioFile* f, void* dst, uint32_t bytes)
{
    if (f->position + bytes > f->size)
        return false;
    if (f->memory != nullptr) {
        std::memcpy(dst, f->memory + f->position, bytes);
    } else {
        // mmioSeek, mmioDescend and mmioAscend change only position, so the stdio stream has to be
        // moved to it before each read.
        if (std::fseek(f->file, static_cast<long>(f->position), SEEK_SET) != 0)
            return false;
        if (std::fread(dst, 1, bytes, f->file) != bytes)
            return false;
    }
    f->position += bytes;
    return true;
}

// Builds the value byte by byte, independent of host byte order and alignment: 24 00 00 00 (hex)
// gives 36.
uint32_t Le32(const BYTE* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

HMMIO WINAPI mmioOpenA(LPSTR fileName, LPMMIOINFO info, DWORD openFlags)
{
    auto fail = [info](UINT why) -> HMMIO {
        if (info != nullptr)
            info->wErrorRet = why;
        return nullptr;
    };
    if ((openFlags & (MMIO_WRITE | MMIO_READWRITE | MMIO_CREATE)) != 0)
        return fail(MMSYSERR_INVALPARAM);
    if (info != nullptr && info->pIOProc != nullptr)
        return fail(MMSYSERR_INVALPARAM);
    auto* f = new (std::nothrow) MmioFile;
    if (f == nullptr)
        return fail(MMIOERR_OUTOFMEMORY);
    if (info != nullptr && info->fccIOProc == FOURCC_MEM) {
        if (info->pchBuffer == nullptr || info->cchBuffer < 0) {
            delete f;
            return fail(MMSYSERR_INVALPARAM);
        }
        // The block is not copied, so the caller must keep it alive and unchanged until mmioClose.
        // A length of 0 is accepted and reads as an empty file.
        f->memory = reinterpret_cast<const BYTE*>(info->pchBuffer);
        f->size = static_cast<uint64_t>(info->cchBuffer);
    } else {
        if (fileName == nullptr) {
            delete f;
            return fail(MMIOERR_FILENOTFOUND);
        }
        f->file = std::fopen(fileName, "rb");
        if (f->file == nullptr) {
            delete f;
            return fail(MMIOERR_FILENOTFOUND);
        }
        // Starting at -1 lets a failed seek and a failed ftell take the same error path.
        long end = -1;
        if (std::fseek(f->file, 0, SEEK_END) == 0)
            end = std::ftell(f->file);
        if (end < 0) {
            std::fclose(f->file);
            delete f;
            return fail(MMIOERR_CANNOTOPEN);
        }
        f->size = static_cast<uint64_t>(end);
    }
    if (info != nullptr) {
        info->wErrorRet = MMSYSERR_NOERROR;
        info->hmmio = reinterpret_cast<HMMIO>(f);
    }
    return reinterpret_cast<HMMIO>(f);
}

MMRESULT WINAPI mmioClose(HMMIO mmio, UINT)
{
    MmioFile* f = FromHandle(mmio);
    if (f == nullptr)
        return MMSYSERR_INVALHANDLE;
    MMRESULT result = MMSYSERR_NOERROR;
    if (f->file != nullptr && std::fclose(f->file) != 0)
        result = MMIOERR_CANNOTCLOSE;
    // The handle is this object's address, so it is dead after this call even when fclose reported
    // an error.
    delete f;
    return result;
}

LONG WINAPI mmioRead(HMMIO mmio, HPSTR buffer, LONG bytes)
{
    MmioFile* f = FromHandle(mmio);
    if (f == nullptr || bytes < 0 || (buffer == nullptr && bytes > 0))
        return -1;
    // Without the comparison, a position past the end would wrap the unsigned subtraction to a
    // huge count. With size 100 and position 90, a request for 20 bytes is cut to 10.
    uint64_t available = f->position < f->size ? f->size - f->position : 0;
    uint32_t n = static_cast<uint32_t>(static_cast<uint64_t>(bytes) < available ? bytes : available);
    if (n == 0)
        return 0;
    if (!ReadExact(f, buffer, n))
        return -1;
    return static_cast<LONG>(n);
}

LONG WINAPI mmioSeek(HMMIO mmio, LONG offset, int origin)
{
    MmioFile* f = FromHandle(mmio);
    if (f == nullptr)
        return -1;
    int64_t base;
    switch (origin) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = static_cast<int64_t>(f->position);
        break;
    case SEEK_END:
        base = static_cast<int64_t>(f->size);
        break;
    default:
        return -1;
    }
    // Summed in 64 bits so that it cannot overflow before the range check. A rejected target
    // leaves the position unchanged, and the upper bound keeps the result within LONG.
    const int64_t target = base + offset;
    if (target < 0 || target > 0x7FFFFFFF)
        return -1;
    f->position = static_cast<uint64_t>(target);
    return static_cast<LONG>(target);
}

// Walks sibling chunks from the current position, header by header. ck is both input (the wanted
// ids) and output, and is written only on success. A failed call does not restore the position, so
// seek before searching again.
MMRESULT WINAPI mmioDescend(HMMIO mmio, LPMMCKINFO ck, const MMCKINFO* parent, UINT flags)
{
    MmioFile* f = FromHandle(mmio);
    if (f == nullptr)
        return MMSYSERR_INVALHANDLE;
    if (ck == nullptr)
        return MMSYSERR_INVALPARAM;
    uint64_t limit = f->size;
    if (parent != nullptr) {
        // A RIFF parent with data offset 8 and size 36 ends at 44; a parent claiming more than the
        // file holds is cut to the file size.
        const uint64_t parentEnd = static_cast<uint64_t>(parent->dwDataOffset) + parent->cksize;
        if (parentEnd < limit)
            limit = parentEnd;
    }
    // MMIO_FINDRIFF takes precedence over MMIO_FINDLIST, and both override ck->ckid. With no find
    // flag the next chunk is accepted whatever its id.
    const FOURCC wantId = (flags & MMIO_FINDRIFF) ? FOURCC_RIFF : (flags & MMIO_FINDLIST) ? FOURCC_LIST : ck->ckid;
    const bool search = (flags & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST)) != 0;
    const bool wantType = (flags & (MMIO_FINDRIFF | MMIO_FINDLIST)) != 0;
    const FOURCC wantFormType = ck->fccType;

    for (;;) {
        if (f->position + 8 > limit)
            return search ? MMIOERR_CHUNKNOTFOUND : MMIOERR_CHUNKNOTFOUND;
        BYTE header[8];
        const uint64_t start = f->position;
        if (!ReadExact(f, header, 8))
            return MMIOERR_CANNOTREAD;
        MMCKINFO found{};
        found.ckid = Le32(header);
        found.cksize = Le32(header + 4);
        found.dwDataOffset = static_cast<DWORD>(start + 8);
        // Kept in 64 bits, since a 32-bit sum could wrap for a huge cksize and slip past the limit
        // checks.
        const uint64_t dataEnd = start + 8 + found.cksize;
        const bool isContainer = found.ckid == FOURCC_RIFF || found.ckid == FOURCC_LIST;
        bool match = !search || found.ckid == wantId;
        if (match && isContainer) {
            BYTE type[4];
            // The form type is the first 4 bytes of the data and is counted in cksize, so a
            // smaller container is malformed.
            if (found.cksize < 4 || dataEnd > limit || !ReadExact(f, type, 4))
                return MMIOERR_INVALIDFILE;
            found.fccType = Le32(type);
            if (wantType && found.fccType != wantFormType)
                match = false;
        }
        if (match) {
            if (dataEnd > limit)
                return MMIOERR_INVALIDFILE;
            *ck = found;
            return MMSYSERR_NOERROR;
        }
        // Computed from the chunk's start, so a form type already read does not matter. A 5-byte
        // chunk at 36 has its data at 44 and ends at 49; the pad byte puts the next header at 50.
        const uint64_t next = dataEnd + (found.cksize & 1u);
        if (next > limit)
            return MMIOERR_CHUNKNOTFOUND;
        f->position = next;
    }
}

MMRESULT WINAPI mmioAscend(HMMIO mmio, LPMMCKINFO ck, UINT)
{
    MmioFile* f = FromHandle(mmio);
    if (f == nullptr)
        return MMSYSERR_INVALHANDLE;
    if (ck == nullptr)
        return MMSYSERR_INVALPARAM;
    // Uses only the offsets stored by mmioDescend, so it works however much of the chunk was read.
    // For RIFF and LIST, dwDataOffset points at the form type, which cksize includes, so the same
    // sum holds.
    uint64_t end = static_cast<uint64_t>(ck->dwDataOffset) + ck->cksize;
    if (end & 1u)
        end += 1;
    if (end > 0x7FFFFFFF)
        return MMIOERR_CANNOTSEEK;
    f->position = end;
    return MMSYSERR_NOERROR;
}
