// Field-by-field record helpers over ZYNStream for the animation and scene-graph records.
//
// Owns nothing. Writers go through the stream primitives; readers check that every field is
// really there, so a truncated record fails instead of leaving stale values behind. Counted
// strings read here are bounded by the bytes the stream still holds. Application thread only.
#pragma once

#include <cstring>

#include "core/ZYNStream.h"
#include "platform/win32/WinTypes.h"

namespace zynio {

inline void PutByte(ZYNStream* s, BYTE v) { s->WriteByte(&v); }
inline void PutBool(ZYNStream* s, bool v) { PutByte(s, v ? 1 : 0); }
inline void PutWord(ZYNStream* s, WORD v)
{
    BYTE b[2] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)};
    s->Write(b, 2, nullptr);
}
inline void PutDword(ZYNStream* s, DWORD v)
{
    BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                 static_cast<BYTE>(v >> 24)};
    s->Write(b, 4, nullptr);
}
inline void PutLong(ZYNStream* s, LONG v) { PutDword(s, static_cast<DWORD>(v)); }
inline void PutFloat(ZYNStream* s, float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    PutDword(s, d);
}
inline void PutFloats(ZYNStream* s, const float* f, int n)
{
    for (int i = 0; i < n; ++i) PutFloat(s, f[i]);
}
inline void PutString(ZYNStream* s, const char* text) { s->WriteString(text); }

// Bytes left between the position and the end of the stream (0 when unknown).
inline DWORD Remaining(ZYNStream* s) { return s->BytesLeft(); }

// Exact read: E_FAIL when fewer than n bytes remain.
inline HRESULT GetBytes(ZYNStream* s, void* dst, DWORD n)
{
    if (n == 0) return S_OK;
    if (Remaining(s) < n) return E_FAIL;
    DWORD got = 0;
    HRESULT hr = s->Read(dst, n, &got);
    if (FAILED(hr)) return hr;
    return got == n ? S_OK : E_FAIL;
}
inline HRESULT GetByte(ZYNStream* s, BYTE* v) { return GetBytes(s, v, 1); }
inline HRESULT GetBool(ZYNStream* s, BYTE* v) { return GetBytes(s, v, 1); }
inline HRESULT GetWord(ZYNStream* s, WORD* v)
{
    BYTE b[2];
    HRESULT hr = GetBytes(s, b, 2);
    if (SUCCEEDED(hr)) *v = static_cast<WORD>(b[0] | (b[1] << 8));
    return hr;
}
inline HRESULT GetDword(ZYNStream* s, DWORD* v)
{
    BYTE b[4];
    HRESULT hr = GetBytes(s, b, 4);
    if (SUCCEEDED(hr))
        *v = static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8) | (static_cast<DWORD>(b[2]) << 16) |
             (static_cast<DWORD>(b[3]) << 24);
    return hr;
}
inline HRESULT GetLong(ZYNStream* s, LONG* v)
{
    DWORD d = 0;
    HRESULT hr = GetDword(s, &d);
    if (SUCCEEDED(hr)) *v = static_cast<LONG>(d);
    return hr;
}
inline HRESULT GetFloat(ZYNStream* s, float* f)
{
    DWORD d = 0;
    HRESULT hr = GetDword(s, &d);
    if (SUCCEEDED(hr)) std::memcpy(f, &d, 4);
    return hr;
}
inline HRESULT GetFloats(ZYNStream* s, float* f, int n)
{
    for (int i = 0; i < n; ++i) {
        HRESULT hr = GetFloat(s, &f[i]);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Counted string whose count must fit in the stream; *text is null for an empty string and
// otherwise stays valid until the stream's next ReadString.
inline HRESULT GetString(ZYNStream* s, const char** text)
{
    *text = nullptr;
    DWORD n = 0;
    HRESULT hr = GetDword(s, &n);
    if (FAILED(hr)) return hr;
    if (n == 0) return S_OK;
    if (n > Remaining(s)) return E_FAIL;
    hr = s->Seek(-4, 1 /* FILE_CURRENT */);
    if (FAILED(hr)) return hr;
    const char* t = s->ReadString();
    if (!t) return E_OUTOFMEMORY;
    *text = t;
    return S_OK;
}

// Type tag check; E_FAIL for another tag or a count beyond the stream.
inline HRESULT CheckTag(ZYNStream* s, const char* expected)
{
    DWORD n = 0;
    HRESULT hr = GetDword(s, &n);
    if (FAILED(hr)) return hr;
    const DWORD want = static_cast<DWORD>(std::strlen(expected));
    if (n != want) return E_FAIL;
    char buf[64];
    if (n > sizeof(buf)) return E_FAIL;
    hr = GetBytes(s, buf, n);
    if (FAILED(hr)) return hr;
    return std::memcmp(buf, expected, n) == 0 ? S_OK : E_FAIL;
}

}  // namespace zynio
