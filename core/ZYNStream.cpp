/*
 * Moves bytes through one of two engines: files use a handle with a single shared buffer, while
 * resources and memory blocks are a pointer moving through a fixed range. The raw transfers branch
 * on the kind, and the primitives, strings and tags are built on top of them, turning a short
 * result into the sticky failure mark. The file engine keeps its logical position apart from the
 * OS file pointer and brings the two together just before a system call. Persist runs an object's
 * load or save against a remembered start position and seeks back there on failure. Open must
 * succeed before data can move, and Close writes out what is still pending.
 */
#include "core/ZYNStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/ZYNObject.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinResource.h"

namespace {

// File streams read ahead and gather writes in one buffer of this size.
constexpr DWORD kFileBufferSize = 64 * 1024;

}  // namespace

// ---- ZYNSource ------------------------------------------------------------------------------

ZYNSource ZYNSource::File(const char* path)
{
    ZYNSource s;
    s.kind = ZYNSOURCE_FILE;
    // Only the pointer is kept, so the path text must stay valid until Open has used it.
    s.first = reinterpret_cast<uintptr_t>(path);
    return s;
}

ZYNSource ZYNSource::Resource(const char* name, const char* type, HMODULE module)
{
    ZYNSource s;
    s.kind = ZYNSOURCE_RESOURCE;
    s.first = reinterpret_cast<uintptr_t>(name);
    s.second = reinterpret_cast<uintptr_t>(module);
    s.third = reinterpret_cast<uintptr_t>(type);
    return s;
}

ZYNSource ZYNSource::Resource(WORD id, WORD type, HMODULE module)
{
    // The id becomes the pointer value itself, so id 145 is stored as 145 and the same fields
    // serve both strings and ids.
    return Resource(MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(type), module);
}

ZYNSource ZYNSource::Resource(WORD id, const char* type, HMODULE module)
{
    return Resource(MAKEINTRESOURCEA(id), type, module);
}

ZYNSource ZYNSource::Memory(const void* start, DWORD size)
{
    ZYNSource s;
    s.kind = ZYNSOURCE_MEMORY;
    s.first = reinterpret_cast<uintptr_t>(start);
    s.second = size;
    return s;
}

// ---- open and close -------------------------------------------------------------------------

ZYNStream::ZYNStream() = default;

ZYNStream::~ZYNStream() { Close(); }

HRESULT ZYNStream::Open(const ZYNSource& source, DWORD access, DWORD flags)
{
    // A second Open is refused, because overwriting m_file and m_buf would leak the handle and
    // buffer in use.
    if (m_open)
        return E_FAIL;
    switch (source.kind) {
    case ZYNSOURCE_MEMORY: {
        if (source.first == 0)
            return E_POINTER;
        if (source.BlockSize() == 0)
            return E_INVALIDARG;
        // The integer round trip drops the const that Memory accepted. The access check in
        // MemoryTransfer is what keeps a block opened for reading from being written.
        m_base = m_pos = reinterpret_cast<BYTE*>(source.first);
        m_size = source.BlockSize();
        break;
    }
    case ZYNSOURCE_RESOURCE: {
        HMODULE module = reinterpret_cast<HMODULE>(source.second);
        LPCSTR name = reinterpret_cast<LPCSTR>(source.first);
        LPCSTR type = reinterpret_cast<LPCSTR>(source.third);
        HRSRC found = FindResourceA(module, name, type);
        if (found == nullptr)
            return E_FAIL;
        DWORD size = SizeofResource(module, found);
        if (size == 0)
            return E_FAIL;
        HGLOBAL loaded = LoadResource(module, found);
        // Locked resource data is part of the loaded module and needs no release, but the module
        // must stay loaded while the stream uses it.
        void* data = loaded ? LockResource(loaded) : nullptr;
        if (data == nullptr)
            return E_FAIL;
        m_base = m_pos = static_cast<BYTE*>(data);
        m_size = size;
        break;
    }
    case ZYNSOURCE_FILE: {
        const char* path = source.Path();
        if (path == nullptr)
            return E_INVALIDARG;
        // The access is compared as a whole: GENERIC_WRITE alone empties an existing file, while
        // read and write together fall to OPEN_ALWAYS and keep its contents.
        DWORD disposition = access == GENERIC_READ    ? OPEN_EXISTING
                            : access == GENERIC_WRITE ? CREATE_ALWAYS
                                                      : OPEN_ALWAYS;
        // Readers admit other readers; a stream that can write holds the file exclusively.
        DWORD share = access == GENERIC_READ ? FILE_SHARE_READ : 0;
        HANDLE h = CreateFileA(path, access, share, nullptr, disposition, flags | FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return WinHResultFromLastError();
        // m_file is set only once the buffer exists, so the failure path has just the local handle
        // to close.
        m_buf = static_cast<BYTE*>(std::malloc(kFileBufferSize));
        if (m_buf == nullptr) {
            CloseHandle(h);
            return E_OUTOFMEMORY;
        }
        m_file = h;
        m_osPos = 0;
        m_filePos = 0;
        m_bufStart = 0;
        m_bufFill = 0;
        m_dirty = false;
        // A stream that cannot write cannot change the size, so it is read once.
        m_cachedSize = ZYN_NO_POSITION;
        // A failed query returns 0xFFFFFFFF, the same value as ZYN_NO_POSITION, so GetSize then
        // asks the system again.
        if (!(access & GENERIC_WRITE))
            m_cachedSize = GetFileSize(h, nullptr);
        break;
    }
    default:
        return E_INVALIDARG;
    }
    // The open state is committed last, so each early return above leaves the stream closed and
    // ready for another Open.
    m_kind = source.kind;
    m_access = access;
    m_open = true;
    m_failed = false;
    return S_OK;
}

// The flush has to come before CloseHandle. Its result is not returned; a failure shows only in
// HasFailed, which Close leaves set. On a closed stream the frees get null and do nothing.
void ZYNStream::Close()
{
    if (m_open && m_kind == ZYNSOURCE_FILE) {
        FlushWrites();
        CloseHandle(m_file);
    }
    std::free(m_buf);
    std::free(m_scratch);
    m_buf = nullptr;
    m_scratch = nullptr;
    m_file = nullptr;
    m_base = m_pos = nullptr;
    m_size = 0;
    m_bufFill = 0;
    m_dirty = false;
    m_open = false;
    m_access = ZYN_ACCESS_NONE;
}

// ---- raw transfers --------------------------------------------------------------------------

HRESULT ZYNStream::Read(void* destination, DWORD count, DWORD* transferred)
{
    // Cleared before any check, because the helpers leave the count alone on their early returns
    // and callers such as ReadPrimitive depend on it.
    if (transferred)
        *transferred = 0;
    if (!m_open)
        return E_FAIL;
    if (m_kind == ZYNSOURCE_FILE)
        return FileRead(destination, count, transferred);
    return MemoryTransfer(destination, nullptr, count, transferred);
}

HRESULT ZYNStream::Write(const void* source, DWORD count, DWORD* transferred)
{
    if (transferred)
        *transferred = 0;
    if (!m_open)
        return E_FAIL;
    if (m_kind == ZYNSOURCE_FILE)
        return FileWrite(source, count, transferred);
    return MemoryTransfer(nullptr, source, count, transferred);
}

HRESULT ZYNStream::Seek(LONG offset, DWORD origin)
{
    if (!m_open)
        return E_FAIL;
    if (m_kind == ZYNSOURCE_FILE)
        return FileSeek(offset, origin);
    return MemorySeek(offset, origin);
}

DWORD ZYNStream::Tell()
{
    if (!m_open)
        return ZYN_NO_POSITION;
    if (m_kind == ZYNSOURCE_FILE)
        return m_filePos;
    return static_cast<DWORD>(m_pos - m_base);
}

DWORD ZYNStream::GetSize()
{
    if (!m_open)
        return 0;
    if (m_kind != ZYNSOURCE_FILE)
        return m_size;
    if (m_cachedSize != ZYN_NO_POSITION)
        return m_cachedSize;
    DWORD size = GetFileSize(m_file, nullptr);
    if (size == INVALID_FILE_SIZE)
        size = 0;
    // Pending writes may reach past the size the system knows. With 100 bytes on disk and 20
    // pending at 100 the answer is 120; with 20 pending at 10 it stays 100.
    if (m_dirty)
        size = std::max(size, m_bufStart + m_bufFill);
    return size;
}

DWORD ZYNStream::BytesLeft()
{
    if (!m_open)
        return 0;
    DWORD size = GetSize();
    DWORD pos = Tell();
    // FileSeek can place the position beyond the end, where the plain unsigned difference would
    // wrap to a huge count.
    return pos < size ? size - pos : 0;
}

HRESULT ZYNStream::Flush()
{
    if (!m_open || m_kind != ZYNSOURCE_FILE)
        return S_OK;
    return FlushWrites();
}

// ---- memory and resource kinds --------------------------------------------------------------

HRESULT ZYNStream::MemoryTransfer(void* destination, const void* source, DWORD count, DWORD* transferred)
{
    // A null destination selects writing. A Read given null also lands here, but its source is
    // null too, so it ends in E_POINTER or, for a zero count, S_OK.
    const bool writing = destination == nullptr;
    const void* buffer = writing ? source : destination;
    if (buffer == nullptr && count == 0)
        return S_OK;
    if (buffer == nullptr)
        return E_POINTER;
    if (m_pos == nullptr)
        return E_FAIL;
    // Resource data is read-only program memory; memory blocks are written only when asked for.
    if (writing && (m_kind == ZYNSOURCE_RESOURCE || !(m_access & GENERIC_WRITE)))
        return E_ACCESSDENIED;
    // With a size of 10 and the position at 7, a request for 5 moves 3 and returns S_OK; the next
    // one returns S_FALSE. Both are success codes, so callers must look at the transferred count.
    DWORD available = m_size - static_cast<DWORD>(m_pos - m_base);
    DWORD n = std::min(count, available);
    if (n == 0)
        return S_FALSE;
    // The caller's buffer may lie inside the same block, and memmove allows that overlap.
    if (writing)
        std::memmove(m_pos, source, n);
    else
        std::memmove(destination, m_pos, n);
    m_pos += n;
    if (transferred)
        *transferred = n;
    return S_OK;
}

HRESULT ZYNStream::MemorySeek(LONG offset, DWORD origin)
{
    // 64-bit arithmetic keeps position plus offset from wrapping before the range check.
    LONGLONG target;
    switch (origin) {
    case FILE_BEGIN:
        target = offset;
        break;
    case FILE_CURRENT:
        target = static_cast<LONGLONG>(offset) + (m_pos ? (m_pos - m_base) : -1);
        break;
    case FILE_END:
        // For a size of 10, offset 0 lands on the end itself and -3 on position 7; a positive
        // offset is refused.
        if (offset > 0 || -static_cast<LONGLONG>(offset) >= static_cast<LONGLONG>(m_size))
            return E_INVALIDARG;
        m_pos = m_base + (static_cast<LONGLONG>(m_size) + offset);
        return S_OK;
    default:
        return E_INVALIDARG;
    }
    // FILE_BEGIN and FILE_CURRENT never reach the end itself.
    if (target < 0 || target >= static_cast<LONGLONG>(m_size))
        return E_INVALIDARG;
    m_pos = m_base + target;
    return S_OK;
}

// ---- file kind ------------------------------------------------------------------------------

HRESULT ZYNStream::SyncFilePointer()
{
    // Sequential transfers keep both positions equal, so they cost no seek call. This works only
    // while m_osPos follows each ReadFile and WriteFile by the bytes really moved.
    if (m_osPos == m_filePos)
        return S_OK;
    // INVALID_SET_FILE_POINTER can also be a valid low word, so GetLastError decides whether the
    // call failed.
    if (SetFilePointer(m_file, static_cast<LONG>(m_filePos), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != ERROR_SUCCESS) {
        // Positions of 2 GiB and more do not fit the signed distance: go there in two steps.
        LONG high = 0;
        // With a high word supplied the low word counts as unsigned: 0x80000000 is negative to the
        // call above but means 2 GiB here.
        if (SetFilePointer(m_file, static_cast<LONG>(m_filePos), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
            GetLastError() != ERROR_SUCCESS)
            return WinHResultFromLastError();
    }
    m_osPos = m_filePos;
    return S_OK;
}

// Writes the pending range at m_bufStart and leaves the buffer empty. The pending state is cleared
// before the write, so a failure is reported once, by the result and m_failed, and the bytes are
// not tried again.
HRESULT ZYNStream::FlushWrites()
{
    if (!m_dirty)
        return S_OK;
    m_dirty = false;
    DWORD fill = m_bufFill;
    m_bufFill = 0;
    // SyncFilePointer goes to m_filePos, so the start of the range is lent to it and the logical
    // position put back afterwards. With bytes 100 to 119 pending and the position at 120, the OS
    // pointer moves to 100 and the write brings it back to 120.
    DWORD end = m_filePos;
    m_filePos = m_bufStart;
    HRESULT hr = SyncFilePointer();
    m_filePos = end;
    if (FAILED(hr)) {
        m_failed = true;
        return hr;
    }
    DWORD written = 0;
    BOOL ok = WriteFile(m_file, m_buf, fill, &written, nullptr);
    m_osPos = m_bufStart + written;
    if (!ok || written != fill) {
        m_failed = true;
        // A short write that reports success has no error code of its own, so disk full is
        // returned for it.
        return ok ? HRESULT_FROM_WIN32(ERROR_DISK_FULL) : WinHResultFromLastError();
    }
    return S_OK;
}

// Read-ahead can be fetched from the file again, so it may be thrown away to make room for writes.
// Pending writes exist only in the buffer and are kept.
void ZYNStream::DropReadAhead()
{
    if (!m_dirty)
        m_bufFill = 0;
}

HRESULT ZYNStream::FileRead(void* destination, DWORD count, DWORD* transferred)
{
    if (destination == nullptr && count == 0)
        return S_OK;
    if (destination == nullptr)
        return E_POINTER;
    if (!(m_access & GENERIC_READ))
        return E_ACCESSDENIED;
    // Reading reuses the same buffer and may want the bytes just written, so pending writes go out
    // first.
    HRESULT hr = FlushWrites();
    if (FAILED(hr))
        return hr;
    BYTE* out = static_cast<BYTE*>(destination);
    DWORD done = 0;
    while (done < count) {
        const DWORD want = count - done;
        // A seek leaves read-ahead in place, so a position inside the half-open range is served
        // from memory. With bytes 0 to 65535 buffered, a read of 10 at 65530 copies 6, refills at
        // 65536 and copies the other 4.
        if (m_bufFill > 0 && m_filePos >= m_bufStart && m_filePos < m_bufStart + m_bufFill) {
            DWORD offset = m_filePos - m_bufStart;
            DWORD n = std::min(want, m_bufFill - offset);
            std::memcpy(out + done, m_buf + offset, n);
            done += n;
            m_filePos += n;
            continue;
        }
        hr = SyncFilePointer();
        if (FAILED(hr))
            break;
        DWORD got = 0;
        // want is what remains after buffered bytes were used, so one large request may be served
        // partly from the buffer and partly by this direct read.
        if (want >= kFileBufferSize) {
            // Large blocks go straight to the caller.
            m_bufFill = 0;
            BOOL ok = ReadFile(m_file, out + done, want, &got, nullptr);
            m_osPos += got;
            m_filePos += got;
            done += got;
            if (!ok)
                hr = WinHResultFromLastError();
            break;
        }
        BOOL ok = ReadFile(m_file, m_buf, kFileBufferSize, &got, nullptr);
        // The range is set to what arrived even when the read failed, so the buffer never claims
        // bytes it does not hold.
        m_bufStart = m_filePos;
        m_bufFill = got;
        m_osPos += got;
        if (!ok) {
            hr = WinHResultFromLastError();
            break;
        }
        if (got == 0)
            break;  // end of file: a short read, which is a success
    }
    if (transferred)
        *transferred = done;
    return FAILED(hr) ? hr : S_OK;
}

HRESULT ZYNStream::FileWrite(const void* source, DWORD count, DWORD* transferred)
{
    if (source == nullptr && count == 0)
        return S_OK;
    if (source == nullptr)
        return E_POINTER;
    if (!(m_access & GENERIC_WRITE))
        return E_ACCESSDENIED;
    // The 64-bit sum protects the 32-bit additions below. While writes are pending the position is
    // at least m_bufFill, so m_bufFill + count cannot wrap either.
    if (static_cast<ULONGLONG>(m_filePos) + count > 0xFFFFFFFFull)
        return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);  // positions are 32-bit
    DropReadAhead();
    // With 60000 bytes pending, 5536 more fill the buffer exactly and are gathered; 10000 more
    // would not fit, so the pending bytes go out first.
    if (m_dirty && m_bufFill + count > kFileBufferSize) {
        HRESULT hr = FlushWrites();
        if (FAILED(hr))
            return hr;
    }
    if (count >= kFileBufferSize) {
        HRESULT hr = SyncFilePointer();
        if (FAILED(hr))
            return hr;
        DWORD written = 0;
        BOOL ok = WriteFile(m_file, source, count, &written, nullptr);
        // Advancing by written instead of count keeps both positions true to the file after a
        // partial write.
        m_osPos += written;
        m_filePos += written;
        if (transferred)
            *transferred = written;
        if (!ok)
            return WinHResultFromLastError();
        return S_OK;
    }
    // The first small write fixes where the run starts, and later ones append without comparing
    // positions. That relies on FileSeek and FileRead flushing before the position leaves the end
    // of the run.
    if (!m_dirty) {
        m_dirty = true;
        m_bufStart = m_filePos;
        m_bufFill = 0;
    }
    std::memcpy(m_buf + m_bufFill, source, count);
    m_bufFill += count;
    m_filePos += count;
    if (transferred)
        *transferred = count;
    return S_OK;
}

HRESULT ZYNStream::FileSeek(LONG offset, DWORD origin)
{
    LONGLONG base;
    switch (origin) {
    case FILE_BEGIN:
        base = 0;
        break;
    case FILE_CURRENT:
        base = m_filePos;
        break;
    case FILE_END:
        // GetSize counts pending writes, so the end includes bytes not yet in the file.
        base = GetSize();
        break;
    default:
        return E_INVALIDARG;
    }
    LONGLONG target = base + offset;
    if (target < 0)
        return HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK);
    if (target > 0xFFFFFFFFll)
        return E_INVALIDARG;
    // Pending bytes must end at m_filePos, so they are flushed before it moves. A seek to the
    // current position leaves them gathering.
    if (m_dirty && static_cast<DWORD>(target) != m_filePos) {
        HRESULT hr = FlushWrites();
        if (FAILED(hr))
            return hr;
    }
    // No system call is made here; SyncFilePointer moves the OS pointer when a transfer needs it.
    m_filePos = static_cast<DWORD>(target);
    return S_OK;
}

// ---- primitives -----------------------------------------------------------------------------

HRESULT ZYNStream::ReadPrimitive(void* value, DWORD size)
{
    // A closed stream leaves the target untouched and sets no failure mark, unlike a short read.
    if (!m_open)
        return E_FAIL;
    DWORD got = 0;
    HRESULT hr = Read(value, size, &got);
    // The count decides, since S_FALSE and a short file read both pass as success. A 4-byte read
    // with 3 bytes left stores those 3, zeroes the fourth, sets the mark and returns E_FAIL.
    if (got < size) {
        std::memset(static_cast<BYTE*>(value) + got, 0, size - got);
        m_failed = true;
        if (SUCCEEDED(hr))
            hr = E_FAIL;
    }
    return hr;
}

// For a small file write, success means only that the bytes are buffered; a disk error appears at
// a later flush, which sets the mark itself. A memory block that is too short keeps the bytes that
// fitted.
HRESULT ZYNStream::WritePrimitive(const void* value, DWORD size)
{
    if (!m_open)
        return E_FAIL;
    DWORD put = 0;
    HRESULT hr = Write(value, size, &put);
    if (put < size) {
        m_failed = true;
        if (SUCCEEDED(hr))
            hr = E_FAIL;
    }
    return hr;
}

// The result is dropped in these wrappers; m_failed carries it, so a whole chain of calls can be
// checked once at the end.
ZYNStream& ZYNStream::WriteByte(const void* value)
{
    WritePrimitive(value, 1);
    return *this;
}
ZYNStream& ZYNStream::WriteWord(const void* value)
{
    WritePrimitive(value, 2);
    return *this;
}
ZYNStream& ZYNStream::WriteDword(const void* value)
{
    WritePrimitive(value, 4);
    return *this;
}
ZYNStream& ZYNStream::WriteQword(const void* value)
{
    WritePrimitive(value, 8);
    return *this;
}
ZYNStream& ZYNStream::ReadByte(void* value)
{
    ReadPrimitive(value, 1);
    return *this;
}
ZYNStream& ZYNStream::ReadWord(void* value)
{
    ReadPrimitive(value, 2);
    return *this;
}
ZYNStream& ZYNStream::ReadDword(void* value)
{
    ReadPrimitive(value, 4);
    return *this;
}
ZYNStream& ZYNStream::ReadQword(void* value)
{
    ReadPrimitive(value, 8);
    return *this;
}

// ---- counted strings ------------------------------------------------------------------------

ZYNStream& ZYNStream::WriteString(const char* text)
{
    if (!m_open)
        return *this;
    size_t len = text ? std::strlen(text) : 0;
    if (len > 0xFFFFFFFFu) {
        m_failed = true;
        return *this;
    }
    DWORD count = static_cast<DWORD>(len);
    // "Hi" becomes the six bytes 02 00 00 00 48 69.
    WriteDword(&count);
    if (count > 0)
        WritePrimitive(text, count);
    return *this;
}

// On success count never exceeds the bytes left, which bounds the allocation in ReadString and the
// loops of the other readers. When the count is too large, the position stays just behind its four
// bytes.
bool ZYNStream::ReadCount(DWORD& count)
{
    count = 0;
    if (!m_open)
        return true;  // a closed stream yields the count 0
    if (FAILED(ReadPrimitive(&count, 4)))
        return false;
    if (count > BytesLeft()) {
        // A count beyond the data can only be corrupt: fail without allocating or reading on.
        m_failed = true;
        count = 0;
        return false;
    }
    return true;
}

// Reads the bytes instead of seeking over them, because MemorySeek refuses a FILE_BEGIN or
// FILE_CURRENT target at the very end, where a last string would finish. 600 bytes go as 256, 256
// and 88.
bool ZYNStream::SkipBytes(DWORD count)
{
    BYTE sink[256];
    while (count > 0) {
        DWORD n = std::min<DWORD>(count, sizeof sink);
        if (FAILED(ReadPrimitive(sink, n)))
            return false;
        count -= n;
    }
    return true;
}

bool ZYNStream::ReadStringInto(char* buffer, DWORD capacity)
{
    if (buffer && capacity > 0)
        buffer[0] = '\0';
    DWORD count;
    if (!ReadCount(count))
        return false;
    // With capacity 8 and a count of 10, 7 bytes are kept, the terminator goes to index 7, 3 bytes
    // are skipped and the result is false.
    DWORD keep = (buffer && capacity > 0) ? std::min(count, capacity - 1) : 0;
    if (keep > 0 && FAILED(ReadPrimitive(buffer, keep))) {
        buffer[0] = '\0';
        return false;
    }
    if (buffer && capacity > 0)
        buffer[keep] = '\0';
    if (!SkipBytes(count - keep))
        return false;
    // A null buffer means skip the string, which succeeds; a buffer of capacity 0 succeeds only
    // for an empty string.
    return buffer ? keep == count : true;
}

// The earlier text is freed first, so a pointer from the previous call is invalid even when this
// call returns null.
const char* ZYNStream::ReadString()
{
    std::free(m_scratch);
    m_scratch = nullptr;
    DWORD count;
    if (!ReadCount(count) || count == 0)
        return nullptr;
    m_scratch = static_cast<char*>(std::malloc(static_cast<size_t>(count) + 1));
    if (m_scratch == nullptr) {
        m_failed = true;
        return nullptr;
    }
    DWORD got = 0;
    Read(m_scratch, count, &got);
    m_scratch[got] = '\0';
    // A text that ran short is discarded, not returned cut.
    if (got < count) {
        m_failed = true;
        std::free(m_scratch);
        m_scratch = nullptr;
    }
    return m_scratch;
}

bool ZYNStream::ReadTag(const char* expected)
{
    if (expected == nullptr)
        expected = "";
    DWORD count;
    if (!ReadCount(count))
        return false;
    const size_t expectedLen = std::strlen(expected);
    bool equal = count == expectedLen;
    // Compare in chunks: the whole record is consumed whatever it holds, without an allocation.
    BYTE chunk[256];
    DWORD done = 0;
    while (done < count) {
        DWORD n = std::min<DWORD>(count - done, sizeof chunk);
        if (FAILED(ReadPrimitive(chunk, n)))
            return false;
        // The lengths were compared first, so memcmp runs only when expected holds count bytes. A
        // 300-byte record against a 5-byte tag is consumed without touching expected.
        if (equal && std::memcmp(chunk, expected + done, n) != 0)
            equal = false;
        done += n;
    }
    return equal;
}

// ---- dispatchers ----------------------------------------------------------------------------

namespace {

template <class Call>
HRESULT Dispatch(ZYNObject* object, ZYNStream* stream, DWORD mode, Call call)
{
    if (stream == nullptr || !stream->IsOpen())
        return E_FAIL;
    if (object == nullptr)
        return E_POINTER;
    if (mode == ZYN_ACCESS_NONE) {
        mode = stream->GetAccess();
        // GENERIC_READ and GENERIC_WRITE together equal ZYN_ACCESS_NONE, so a stream opened for
        // both cannot tell the direction and the caller must pass a mode.
        if (mode == ZYN_ACCESS_NONE)
            return E_INVALIDARG;
    }
    const DWORD start = stream->Tell();
    // A mark set before this call is neither held against the object nor cleared afterwards.
    const bool wasFailed = stream->HasFailed();
    const bool load = mode == GENERIC_READ;
    HRESULT hr = call(load);
    // A primitive that ran short or could not write marks the stream; an object that did not
    // look has not really been read or written.
    if (SUCCEEDED(hr) && !wasFailed && stream->HasFailed())
        hr = E_FAIL;
    if (SUCCEEDED(hr) && !load) {
        // Buffered file data must reach the file before the save counts as done.
        HRESULT flushed = stream->Flush();
        if (FAILED(flushed))
            hr = flushed;
    }
    if (FAILED(hr)) {
        // The seek comes before the mark is cleared because it may flush pending writes and set
        // the mark again. Only the position is moved; bytes already written stay.
        stream->Seek(static_cast<LONG>(start), FILE_BEGIN);
        // The bytes after the start are unread again, and so is the trouble they caused.
        if (!wasFailed)
            stream->ClearFailure();
    }
    return hr;
}

}  // namespace

HRESULT Persist(ZYNObject* object, ZYNStream* stream, DWORD mode)
{
    // The lambda touches object only when Dispatch runs it, which is after the null check there.
    return Dispatch(object, stream, mode,
                    [&](bool load) { return load ? object->Load(stream) : object->Save(stream); });
}

HRESULT PersistWithContext(ZYNObject* object, ZYNStream* stream, void* context, DWORD mode)
{
    return Dispatch(object, stream, mode, [&](bool load) {
        return load ? object->LoadWithContext(stream, context) : object->SaveWithContext(stream, context);
    });
}

const void* MapSource(const ZYNSource& source, DWORD* size)
{
    if (size)
        *size = 0;
    ZYNStream stream;
    if (FAILED(stream.Open(source, GENERIC_READ)))
        return nullptr;
    if (size)
        *size = stream.GetSize();
    if (source.kind == ZYNSOURCE_FILE)
        return nullptr;
    // The local stream closes on return, but Close only forgets the address. The data lives as
    // long as the caller's block or the loaded module.
    return stream.m_base;
}
