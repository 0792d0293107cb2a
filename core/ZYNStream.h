// ZYNStream: the engine's byte stream over a file, a program resource or a caller's memory
// block, with the fixed-size primitives, counted strings, the type-tag check, and the Persist
// dispatchers through which objects are saved and loaded.
//
// Owns the open file handle (file kind), a read/write buffer for files, and the scratch text of
// the last ReadString. It never owns the memory block or the resource data it reads. A stream
// is used by one thread at a time. Positions and sizes are 32-bit; every multi-byte value in a
// file is little-endian.
//
// Reading past the end is never silent for the primitives: unread bytes of the target become 0
// and the stream remembers that it ran short (HasFailed), so loaders can fail with E_FAIL.
#pragma once

#include <bit>

#include "platform/win32/WinFile.h"
#include "platform/win32/WinTypes.h"

static_assert(std::endian::native == std::endian::little, "stream primitives copy native bytes");

class ZYNObject;

enum ZYNSourceKind : int32_t {
    ZYNSOURCE_FILE = 0,
    ZYNSOURCE_RESOURCE = 1,
    ZYNSOURCE_MEMORY = 2,
};

// What a stream is opened on; filled by the caller and never owned by the stream.
//   file:     first = path (const char*)
//   resource: first = name (string or integer id <= 0xFFFF), second = module handle (null: the
//             program), third = type (string or integer id, RT_BITMAP = 2)
//   memory:   first = start of the block, second = size in bytes (32-bit)
struct ZYNSource {
    int32_t kind = ZYNSOURCE_FILE;
    uintptr_t first = 0;
    uintptr_t second = 0;
    uintptr_t third = 0;

    static ZYNSource File(const char* path);
    // name and type: MAKEINTRESOURCEA(id) / RT_* or a string.
    static ZYNSource Resource(const char* name, const char* type, HMODULE module = nullptr);
    static ZYNSource Resource(WORD id, WORD type, HMODULE module = nullptr);
    static ZYNSource Resource(WORD id, const char* type, HMODULE module = nullptr);  // (145, RT_BITMAP)
    static ZYNSource Memory(const void* start, DWORD size);

    // An integer resource id travels as a pointer-sized value up to 0xFFFF.
    static bool IsIntegerResource(uintptr_t value) { return (value >> 16) == 0; }

    const char* Path() const { return reinterpret_cast<const char*>(first); }
    const void* Block() const { return reinterpret_cast<const void*>(first); }
    DWORD BlockSize() const { return static_cast<DWORD>(second); }
};

// Tell's answer when a memory or resource stream has no position (closed).
constexpr DWORD ZYN_NO_POSITION = 0xFFFFFFFFu;
// The access a closed stream reports, and the Persist mode "use the stream's own access".
constexpr DWORD ZYN_ACCESS_NONE = 0xC0000000u;

class ZYNStream {
public:
    ZYNStream();
    virtual ~ZYNStream();
    ZYNStream(const ZYNStream&) = delete;
    ZYNStream& operator=(const ZYNStream&) = delete;

    // access: GENERIC_READ, GENERIC_WRITE or both. flags: extra CreateFileA flags (file kind).
    // E_FAIL already open / resource missing or empty; E_POINTER memory start null;
    // E_INVALIDARG memory size 0, path null or unknown kind; converted Win32 errors for files
    // (a missing file opened for reading gives 0x80070002).
    HRESULT Open(const ZYNSource& source, DWORD access, DWORD flags = 0);
    // Writes out buffered file data, closes the file, frees the scratch text. Safe when closed.
    void Close();
    bool IsOpen() const { return m_open; }
    int32_t GetKind() const { return m_kind; }
    DWORD GetAccess() const { return m_access; }

    // Raw transfers. Memory and resource streams shorten a request to the bytes left and return
    // S_FALSE when nothing is left; files return S_OK with a short count at the end. Writes to a
    // resource stream (read-only program data) and to a memory stream opened without
    // GENERIC_WRITE return E_ACCESSDENIED; a file opened without the access fails as the system
    // says (E_ACCESSDENIED). E_FAIL when closed.
    HRESULT Read(void* destination, DWORD count, DWORD* transferred = nullptr);
    HRESULT Write(const void* source, DWORD count, DWORD* transferred = nullptr);
    // origin FILE_BEGIN, FILE_CURRENT, FILE_END. Memory and resource streams accept targets in
    // [0, size) and FILE_END with offset 0 (the end itself); others give E_INVALIDARG.
    HRESULT Seek(LONG offset, DWORD origin);
    // Current position; ZYN_NO_POSITION when closed (memory and resource kinds).
    DWORD Tell();
    // File: the file's size including buffered writes. Memory and resource: the block size.
    DWORD GetSize();
    // GetSize() - Tell(), 0 when the position is at or past the end or the stream is closed.
    DWORD BytesLeft();
    // Writes buffered file data out now (Close and Persist do so too). S_OK for other kinds.
    HRESULT Flush();

    // Primitives: 1, 2, 4 and 8 bytes from or into the given address, little-endian. Results are
    // not returned (the stream is, for chaining); a read that cannot fill its target zeroes the
    // rest of it and marks the stream as failed, and so does a write that cannot be completed.
    // On a closed stream they do nothing.
    ZYNStream& WriteByte(const void* value);
    ZYNStream& WriteWord(const void* value);
    ZYNStream& WriteDword(const void* value);
    ZYNStream& WriteQword(const void* value);
    ZYNStream& ReadByte(void* value);
    ZYNStream& ReadWord(void* value);
    ZYNStream& ReadDword(void* value);
    ZYNStream& ReadQword(void* value);

    // Typed conveniences over the primitives (same failure rules).
    ZYNStream& WriteU8(uint8_t v) { return WriteByte(&v); }
    ZYNStream& WriteU16(uint16_t v) { return WriteWord(&v); }
    ZYNStream& WriteU32(uint32_t v) { return WriteDword(&v); }
    ZYNStream& WriteI32(int32_t v) { return WriteDword(&v); }
    ZYNStream& WriteF32(float v) { return WriteDword(&v); }
    ZYNStream& WriteU64(uint64_t v) { return WriteQword(&v); }
    ZYNStream& ReadU8(uint8_t& v) { return ReadByte(&v); }
    ZYNStream& ReadU16(uint16_t& v) { return ReadWord(&v); }
    ZYNStream& ReadU32(uint32_t& v) { return ReadDword(&v); }
    ZYNStream& ReadI32(int32_t& v) { return ReadDword(&v); }
    ZYNStream& ReadF32(float& v) { return ReadDword(&v); }
    ZYNStream& ReadU64(uint64_t& v) { return ReadQword(&v); }

    // Sticky: set by a primitive, string or tag read that ran short or met a count larger than
    // the bytes left, and by a primitive write that failed. Cleared by ClearFailure and Open.
    bool HasFailed() const { return m_failed; }
    void ClearFailure() { m_failed = false; }

    // Counted string: 32-bit count, then the bytes, no terminator. null or "" writes the count 0.
    ZYNStream& WriteString(const char* text);
    // Reads a counted string into buffer (capacity bytes, terminator included). The whole string
    // is consumed; a longer text is cut to capacity - 1 bytes. Returns false (buffer "" when
    // capacity allows, stream failed) for a count beyond the bytes left or a short read; also
    // false, with the cut text stored, when the text did not fit.
    bool ReadStringInto(char* buffer, DWORD capacity);
    // Reads a counted string into the stream's scratch buffer and returns it; valid until the
    // next ReadString or Close. null for the count 0, and null with the stream failed when the
    // count exceeds the bytes left (nothing more is consumed then) or the bytes run short.
    const char* ReadString();
    // Reads a counted string and compares it byte-wise with expected (null means ""). The count
    // and bytes are consumed whether or not they match. false for a mismatch and for a count
    // beyond the bytes left (stream failed).
    bool ReadTag(const char* expected);

private:
    HRESULT FileRead(void* destination, DWORD count, DWORD* transferred);
    HRESULT FileWrite(const void* source, DWORD count, DWORD* transferred);
    HRESULT FileSeek(LONG offset, DWORD origin);
    HRESULT MemoryTransfer(void* destination, const void* source, DWORD count, DWORD* transferred);
    HRESULT MemorySeek(LONG offset, DWORD origin);
    HRESULT FlushWrites();
    HRESULT SyncFilePointer();
    void DropReadAhead();
    bool ReadCount(DWORD& count);
    bool SkipBytes(DWORD count);
    HRESULT ReadPrimitive(void* value, DWORD size);
    HRESULT WritePrimitive(const void* value, DWORD size);

    bool m_open = false;
    bool m_failed = false;
    int32_t m_kind = ZYNSOURCE_FILE;
    DWORD m_access = ZYN_ACCESS_NONE;
    char* m_scratch = nullptr;

    // File kind: the handle, the stream's position, the OS file pointer, and one buffer that
    // holds either read-ahead bytes of [m_bufStart, m_bufStart + m_bufFill) or, when m_dirty,
    // pending writes for that range (the position is then its end).
    HANDLE m_file = nullptr;
    DWORD m_filePos = 0;
    DWORD m_osPos = 0;
    DWORD m_cachedSize = ZYN_NO_POSITION;
    BYTE* m_buf = nullptr;
    DWORD m_bufStart = 0;
    DWORD m_bufFill = 0;
    bool m_dirty = false;

    // Memory and resource kinds.
    BYTE* m_base = nullptr;
    BYTE* m_pos = nullptr;
    DWORD m_size = 0;

    friend const void* MapSource(const ZYNSource& source, DWORD* size);
};

// Loads the object when mode is GENERIC_READ and saves it otherwise; mode ZYN_ACCESS_NONE takes
// the stream's own access (E_INVALIDARG for a stream opened for both). E_FAIL when the stream
// is not open. An object that answers success while the stream's failure mark was set during
// its call fails with E_FAIL, and so does a save whose buffered bytes cannot be written out. A
// failing object rewinds the stream to where the object began; the object is left as the
// failure found it.
HRESULT Persist(ZYNObject* object, ZYNStream* stream, DWORD mode = ZYN_ACCESS_NONE);
HRESULT PersistWithContext(ZYNObject* object, ZYNStream* stream, void* context, DWORD mode = ZYN_ACCESS_NONE);

// Where the data of a resource or memory source lies, without copying: the start and *size.
// A file source gives null and its file size (callers then use the path); a source that cannot
// be opened gives null and size 0.
const void* MapSource(const ZYNSource& source, DWORD* size);
