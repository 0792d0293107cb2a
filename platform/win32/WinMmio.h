// Multimedia file I/O (mmio) for RIFF files on disk or in memory, and the wave format records.
//
// Owns HMMIO handles: buffered readers over a file opened by name or over a caller's memory block
// (FOURCC_MEM; the block is only read, never freed). Chunk navigation checks every chunk size
// against its parent and the end of the file, so a damaged file fails a descend instead of
// steering reads outside it. Read-only: writing and custom I/O procedures are not offered.
// A handle is used by one thread at a time.
#pragma once

#include "platform/win32/WinTypes.h"

using FOURCC = DWORD;
using MMRESULT = UINT;
using HPSTR = char*;

#define mmioFOURCC(a, b, c, d) MAKEFOURCC(a, b, c, d)
constexpr FOURCC FOURCC_RIFF = MAKEFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = MAKEFOURCC('L', 'I', 'S', 'T');
constexpr FOURCC FOURCC_DOS = MAKEFOURCC('D', 'O', 'S', ' ');
constexpr FOURCC FOURCC_MEM = MAKEFOURCC('M', 'E', 'M', ' ');

// Open flags.
constexpr DWORD MMIO_READ = 0x00000000u;
constexpr DWORD MMIO_WRITE = 0x00000001u;
constexpr DWORD MMIO_READWRITE = 0x00000002u;
constexpr DWORD MMIO_CREATE = 0x00001000u;
constexpr DWORD MMIO_ALLOCBUF = 0x00010000u;
constexpr DWORD MMIO_DENYWRITE = 0x00000020u;
// Descend flags.
constexpr UINT MMIO_FINDCHUNK = 0x0010u;
constexpr UINT MMIO_FINDRIFF = 0x0020u;
constexpr UINT MMIO_FINDLIST = 0x0040u;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MMIOERR_BASE = 256;
constexpr MMRESULT MMIOERR_FILENOTFOUND = MMIOERR_BASE + 1;
constexpr MMRESULT MMIOERR_OUTOFMEMORY = MMIOERR_BASE + 2;
constexpr MMRESULT MMIOERR_CANNOTOPEN = MMIOERR_BASE + 3;
constexpr MMRESULT MMIOERR_CANNOTCLOSE = MMIOERR_BASE + 4;
constexpr MMRESULT MMIOERR_CANNOTREAD = MMIOERR_BASE + 5;
constexpr MMRESULT MMIOERR_CANNOTWRITE = MMIOERR_BASE + 6;
constexpr MMRESULT MMIOERR_CANNOTSEEK = MMIOERR_BASE + 7;
constexpr MMRESULT MMIOERR_CANNOTEXPAND = MMIOERR_BASE + 8;
constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = MMIOERR_BASE + 9;
constexpr MMRESULT MMIOERR_INVALIDFILE = MMIOERR_BASE + 16;

#ifndef SEEK_SET
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif

using LPMMIOPROC = LRESULT(CALLBACK*)(LPSTR info, UINT message, LPARAM p1, LPARAM p2);

struct MMIOINFO {
    DWORD dwFlags;
    FOURCC fccIOProc;    // FOURCC_MEM: read pchBuffer[0, cchBuffer) as the file
    LPMMIOPROC pIOProc;  // not supported; must be null
    UINT wErrorRet;      // why mmioOpenA failed
    void* htask;
    LONG cchBuffer;
    HPSTR pchBuffer;
    HPSTR pchNext;
    HPSTR pchEndRead;
    HPSTR pchEndWrite;
    LONG lBufOffset;
    LONG lDiskOffset;
    DWORD adwInfo[3];
    DWORD dwReserved1;
    DWORD dwReserved2;
    HMMIO hmmio;
};
using LPMMIOINFO = MMIOINFO*;

struct MMCKINFO {
    FOURCC ckid;
    DWORD cksize;        // bytes of data, without the 8-byte header and the pad byte
    FOURCC fccType;      // form or list type of RIFF and LIST chunks
    DWORD dwDataOffset;  // file offset of the data (RIFF/LIST: of the form type)
    DWORD dwFlags;
};
using LPMMCKINFO = MMCKINFO*;

// Opens a file by name (read only) or, with info->fccIOProc == FOURCC_MEM, a memory block. Null
// on failure; info->wErrorRet then says why (MMIOERR_FILENOTFOUND, MMIOERR_CANNOTOPEN,
// MMSYSERR_INVALPARAM for writing or a custom I/O procedure).
HMMIO WINAPI mmioOpenA(LPSTR fileName, LPMMIOINFO info, DWORD openFlags);
#define mmioOpen mmioOpenA
MMRESULT WINAPI mmioClose(HMMIO mmio, UINT flags);
// Bytes read (0 at the end of the file), or -1 on error.
LONG WINAPI mmioRead(HMMIO mmio, HPSTR buffer, LONG bytes);
// The new position, or -1 for a position before the start or a bad origin. Seeking past the end
// is allowed; reads there return 0.
LONG WINAPI mmioSeek(HMMIO mmio, LONG offset, int origin);
// Reads the chunk header at the current position (with a parent: at most up to the parent's end).
// MMIO_FINDCHUNK / MMIO_FINDRIFF / MMIO_FINDLIST skip chunks until one matches ckid (and
// fccType). On success the position is at the chunk's data (after the form type of RIFF and
// LIST). MMIOERR_CHUNKNOTFOUND when none matches; MMIOERR_INVALIDFILE when a chunk's size runs
// beyond its parent or the end of the file.
MMRESULT WINAPI mmioDescend(HMMIO mmio, LPMMCKINFO ck, const MMCKINFO* parent, UINT flags);
// Moves to the end of the chunk (padded to an even offset).
MMRESULT WINAPI mmioAscend(HMMIO mmio, LPMMCKINFO ck, UINT flags);

// ---- wave formats (byte-exact, as stored in "fmt " chunks) ------------------------------------
constexpr WORD WAVE_FORMAT_PCM = 1;

#pragma pack(push, 1)
struct WAVEFORMAT {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
};
struct PCMWAVEFORMAT {
    WAVEFORMAT wf;
    WORD wBitsPerSample;
};
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMAT) == 14 && sizeof(PCMWAVEFORMAT) == 16 && sizeof(WAVEFORMATEX) == 18);
using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;
