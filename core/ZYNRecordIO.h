// The one vocabulary for the records of every persistent class (containers, animations, scene
// nodes, lights, track balls, meshes, skin bones, materials, textures, the scene container) and
// for the zyn-dump checker: checked little-endian fields, counted strings, tags and the "ZYNList"
// record's head, each returning an HRESULT that the record passes up unchanged.
//
// Owns nothing: thin inline helpers over ZYNStream::Read/Write. Readers check that every field
// is really there before reading it, so a truncated record fails (E_FAIL) instead of leaving
// stale values behind, and every count read from a file is bounded by the bytes the stream
// still holds. Writers report short transfers, so a Save that checks each result reports a
// full disk. The stream's own chained primitives (ZYNStream::WriteU32 and the like, with their
// sticky failure mark) are for callers outside the records; no record uses them. Used by the
// application thread only.
#pragma once

#include <cstring>
#include <new>

#include "core/ZYNStream.h"
#include "platform/win32/WinTypes.h"

namespace zynrec {

// ---- byte-buffer codecs (for the field helpers below) --------------------------------------------

inline void StoreU16(BYTE* p, WORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
inline void StoreU32(BYTE* p, DWORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}
inline WORD LoadU16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
inline DWORD LoadU32(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// ---- raw transfers -----------------------------------------------------------------------------

// Bytes left between the current position and the end of the stream (0 when unknown).
inline DWORD Remaining(ZYNStream* s) { return s->BytesLeft(); }

// Reads exactly n bytes; E_FAIL, with nothing consumed, when fewer than n remain, and E_FAIL for
// any other short read.
inline HRESULT ReadBytes(ZYNStream* s, void* dst, DWORD n)
{
    if (n == 0)
        return S_OK;
    if (Remaining(s) < n)
        return E_FAIL;
    DWORD got = 0;
    HRESULT hr = s->Read(dst, n, &got);
    if (FAILED(hr))
        return hr;
    return got == n ? S_OK : E_FAIL;
}

inline HRESULT WriteBytes(ZYNStream* s, const void* src, DWORD n)
{
    if (n == 0)
        return S_OK;
    DWORD put = 0;
    HRESULT hr = s->Write(src, n, &put);
    if (FAILED(hr))
        return hr;
    return put == n ? S_OK : E_FAIL;
}

// ---- fixed-size fields -------------------------------------------------------------------------

inline HRESULT ReadU8(ZYNStream* s, BYTE& v) { return ReadBytes(s, &v, 1); }
inline HRESULT ReadU16(ZYNStream* s, WORD& v)
{
    BYTE b[2];
    HRESULT hr = ReadBytes(s, b, 2);
    if (SUCCEEDED(hr))
        v = LoadU16(b);
    return hr;
}
inline HRESULT ReadU32(ZYNStream* s, DWORD& v)
{
    BYTE b[4];
    HRESULT hr = ReadBytes(s, b, 4);
    if (SUCCEEDED(hr))
        v = LoadU32(b);
    return hr;
}
inline HRESULT ReadI32(ZYNStream* s, LONG& v)
{
    DWORD u = 0;
    HRESULT hr = ReadU32(s, u);
    if (SUCCEEDED(hr))
        v = static_cast<LONG>(u);
    return hr;
}
inline HRESULT ReadF32(ZYNStream* s, float& v)
{
    DWORD u = 0;
    HRESULT hr = ReadU32(s, u);
    if (SUCCEEDED(hr))
        std::memcpy(&v, &u, 4);
    return hr;
}
inline HRESULT ReadF32s(ZYNStream* s, float* v, int n)
{
    for (int i = 0; i < n; ++i) {
        HRESULT hr = ReadF32(s, v[i]);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

inline HRESULT WriteU8(ZYNStream* s, BYTE v) { return WriteBytes(s, &v, 1); }
inline HRESULT WriteU16(ZYNStream* s, WORD v)
{
    BYTE b[2];
    StoreU16(b, v);
    return WriteBytes(s, b, 2);
}
inline HRESULT WriteU32(ZYNStream* s, DWORD v)
{
    BYTE b[4];
    StoreU32(b, v);
    return WriteBytes(s, b, 4);
}
inline HRESULT WriteI32(ZYNStream* s, LONG v) { return WriteU32(s, static_cast<DWORD>(v)); }
inline HRESULT WriteF32(ZYNStream* s, float v)
{
    DWORD u;
    std::memcpy(&u, &v, 4);
    return WriteU32(s, u);
}
inline HRESULT WriteF32s(ZYNStream* s, const float* v, int n)
{
    for (int i = 0; i < n; ++i) {
        HRESULT hr = WriteF32(s, v[i]);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// ---- counted strings ---------------------------------------------------------------------------

// u32 length, then the bytes. Null and "" both write the count 0.
inline HRESULT WriteStr(ZYNStream* s, const char* text)
{
    const DWORD n = text ? static_cast<DWORD>(std::strlen(text)) : 0;
    HRESULT hr = WriteU32(s, n);
    if (FAILED(hr))
        return hr;
    return WriteBytes(s, text, n);
}

// Reads a counted string into a heap buffer the caller frees with delete[]; *out is null for the
// count 0. The count must fit the remaining bytes, so a damaged length cannot allocate gigabytes.
inline HRESULT ReadStr(ZYNStream* s, char** out)
{
    *out = nullptr;
    DWORD n = 0;
    HRESULT hr = ReadU32(s, n);
    if (FAILED(hr))
        return hr;
    if (n == 0)
        return S_OK;
    if (n > Remaining(s))
        return E_FAIL;
    char* buf = new (std::nothrow) char[n + 1];
    if (!buf)
        return E_OUTOFMEMORY;
    hr = ReadBytes(s, buf, n);
    if (FAILED(hr)) {
        delete[] buf;
        return hr;
    }
    buf[n] = 0;
    *out = buf;
    return S_OK;
}

// Reads a counted string into the stream's scratch text: *text is null for the count 0 and
// otherwise stays valid until the stream's next ReadString. The count must fit the stream.
inline HRESULT ReadStrView(ZYNStream* s, const char** text)
{
    *text = nullptr;
    DWORD n = 0;
    HRESULT hr = ReadU32(s, n);
    if (FAILED(hr))
        return hr;
    if (n == 0)
        return S_OK;
    if (n > Remaining(s))
        return E_FAIL;
    hr = s->Seek(-4, 1 /* FILE_CURRENT */);
    if (FAILED(hr))
        return hr;
    const char* t = s->ReadString();
    if (!t)
        return E_OUTOFMEMORY;
    *text = t;
    return S_OK;
}

// Type tag check: the count must be the expected tag's length and the bytes must be the tag's;
// E_FAIL otherwise (another tag, a count beyond the stream, a short read).
inline HRESULT ReadTagChecked(ZYNStream* s, const char* expected)
{
    DWORD n = 0;
    HRESULT hr = ReadU32(s, n);
    if (FAILED(hr))
        return hr;
    if (n != static_cast<DWORD>(std::strlen(expected)))
        return E_FAIL;
    char buf[64];
    if (n > sizeof(buf))
        return E_FAIL;
    hr = ReadBytes(s, buf, n);
    if (FAILED(hr))
        return hr;
    return std::memcmp(buf, expected, n) == 0 ? S_OK : E_FAIL;
}

// ---- the "ZYNList" record head -----------------------------------------------------------------

constexpr char kListTag[] = "ZYNList";

// The fields after a list's name: payload size (16-bit), pool limit, count. The payloads follow,
// written by the caller field by field.
inline HRESULT WriteListFields(ZYNStream* s, WORD payloadSize, DWORD poolLimit, DWORD count)
{
    HRESULT hr;
    if (FAILED(hr = WriteU16(s, payloadSize)) || FAILED(hr = WriteU32(s, poolLimit)))
        return hr;
    return WriteU32(s, count);
}

// Reads the fields after a list's name. A payload size other than the expected one is E_FAIL,
// and so is a count whose payloads the stream cannot hold.
inline HRESULT ReadListFields(ZYNStream* s, WORD payloadSize, DWORD& poolLimit, DWORD& count)
{
    WORD stored = 0;
    HRESULT hr = ReadU16(s, stored);
    if (FAILED(hr))
        return hr;
    if (stored != payloadSize)
        return E_FAIL;
    if (FAILED(hr = ReadU32(s, poolLimit)) || FAILED(hr = ReadU32(s, count)))
        return hr;
    return static_cast<unsigned long long>(count) * payloadSize > Remaining(s) ? E_FAIL : S_OK;
}

// The whole head of a list record written by an owner rather than by a ZYNList: tag, name, fields.
inline HRESULT WriteListHead(ZYNStream* s, const char* name, WORD payloadSize, DWORD poolLimit, DWORD count)
{
    HRESULT hr;
    if (FAILED(hr = WriteStr(s, kListTag)) || FAILED(hr = WriteStr(s, name)))
        return hr;
    return WriteListFields(s, payloadSize, poolLimit, count);
}

// Reads such a head; the stored name is skipped (owners name their lists themselves).
inline HRESULT ReadListHead(ZYNStream* s, WORD payloadSize, DWORD& poolLimit, DWORD& count)
{
    if (FAILED(ReadTagChecked(s, kListTag)))
        return E_FAIL;
    const char* name = nullptr;
    HRESULT hr = ReadStrView(s, &name);
    if (FAILED(hr))
        return hr;
    return ReadListFields(s, payloadSize, poolLimit, count);
}

}  // namespace zynrec
