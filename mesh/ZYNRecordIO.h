// Checked little-endian field I/O for the scene-file records of meshes, skin bones, materials
// and the scene container.
//
// Owns nothing: thin inline helpers over ZYNStream::Read/Write that report short transfers, so
// loaders can tell a truncated file from a good one, and that bound every count read from a
// file by the bytes the stream still holds. Used by the application thread only.
#pragma once

#include <cstring>

#include "core/ZYNStream.h"
#include "platform/win32/WinTypes.h"

namespace zynrec {

// Bytes left between the current position and the end of the stream (0 when unknown).
inline DWORD Remaining(ZYNStream* s)
{
    const DWORD size = s->GetSize();
    const DWORD pos = s->Tell();
    if (pos == 0xFFFFFFFFu || pos > size)
        return 0;
    return size - pos;
}

// Reads exactly n bytes; a short read is E_FAIL (the memory stream's S_FALSE at the end too).
inline HRESULT ReadBytes(ZYNStream* s, void* dst, DWORD n)
{
    if (n == 0)
        return S_OK;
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

inline HRESULT ReadU8(ZYNStream* s, BYTE& v) { return ReadBytes(s, &v, 1); }
inline HRESULT ReadU16(ZYNStream* s, WORD& v)
{
    BYTE b[2];
    HRESULT hr = ReadBytes(s, b, 2);
    if (SUCCEEDED(hr))
        v = static_cast<WORD>(b[0] | (b[1] << 8));
    return hr;
}
inline HRESULT ReadU32(ZYNStream* s, DWORD& v)
{
    BYTE b[4];
    HRESULT hr = ReadBytes(s, b, 4);
    if (SUCCEEDED(hr))
        v = static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8) | (static_cast<DWORD>(b[2]) << 16) |
            (static_cast<DWORD>(b[3]) << 24);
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

inline HRESULT WriteU8(ZYNStream* s, BYTE v) { return WriteBytes(s, &v, 1); }
inline HRESULT WriteU16(ZYNStream* s, WORD v)
{
    const BYTE b[2] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)};
    return WriteBytes(s, b, 2);
}
inline HRESULT WriteU32(ZYNStream* s, DWORD v)
{
    const BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                       static_cast<BYTE>(v >> 24)};
    return WriteBytes(s, b, 4);
}
inline HRESULT WriteF32(ZYNStream* s, float v)
{
    DWORD u;
    std::memcpy(&u, &v, 4);
    return WriteU32(s, u);
}

// Counted string: u32 length, then the bytes. Null and "" both write the count 0.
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

// Reads a counted string and compares it with the expected tag exactly; mismatch is E_FAIL.
inline HRESULT ReadTagChecked(ZYNStream* s, const char* expected)
{
    char* t = nullptr;
    HRESULT hr = ReadStr(s, &t);
    if (FAILED(hr))
        return hr;
    const bool ok = t ? std::strcmp(t, expected) == 0 : expected[0] == 0;
    delete[] t;
    return ok ? S_OK : E_FAIL;
}

// Skips a counted string, bounded by the remaining bytes.
inline HRESULT SkipStr(ZYNStream* s)
{
    DWORD n = 0;
    HRESULT hr = ReadU32(s, n);
    if (FAILED(hr))
        return hr;
    if (n > Remaining(s))
        return E_FAIL;
    return n ? s->Seek(static_cast<LONG>(n), 1 /*FILE_CURRENT*/) : S_OK;
}

} // namespace zynrec
