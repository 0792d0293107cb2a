#include "mesh/ZYN3DMeshDecl.h"

#include <cstring>

#include "core/ZYNRecordIO.h"
#include "platform/d3d9/D3D9VertexFormat.h"

bool ZYNIsEndElement(const D3DVERTEXELEMENT9& e) { return e.Stream == 0xFF && e.Type == D3DDECLTYPE_UNUSED; }

D3DVERTEXELEMENT9 ZYNDeclEnd()
{
    D3DVERTEXELEMENT9 e;
    std::memset(&e, 0, sizeof e);
    e.Stream = 0xFF;
    e.Type = D3DDECLTYPE_UNUSED;
    return e;
}

DWORD ZYNDeclLength(const D3DVERTEXELEMENT9* decl)
{
    if (!decl)
        return 1;
    DWORD n = 0;
    while (!ZYNIsEndElement(decl[n]))
        ++n;
    return n + 1;
}

DWORD ZYNDeclTypeSize(DWORD type) { return zyn::d3d9::DeclTypeSize(type); }

DWORD ZYNDeclVertexSize(const D3DVERTEXELEMENT9* decl, LONG stream)
{
    if (!decl)
        return 0;
    DWORD size = 0;
    for (const D3DVERTEXELEMENT9* e = decl; !ZYNIsEndElement(*e); ++e)
        if (stream == -1 || e->Stream == static_cast<WORD>(stream))
            size += ZYNDeclTypeSize(e->Type);
    return size;
}

LONG ZYNDeclElementOffset(const D3DVERTEXELEMENT9* decl, BYTE usage, LONG usageIndex, LONG stream)
{
    if (!decl)
        return -1;
    for (const D3DVERTEXELEMENT9* e = decl; !ZYNIsEndElement(*e); ++e)
        if (e->Usage == usage && (usageIndex == -1 || e->UsageIndex == usageIndex) &&
            (stream == -1 || e->Stream == stream))
            return e->Offset;
    return -1;
}

int ZYNDeclCompare(const D3DVERTEXELEMENT9* a, const D3DVERTEXELEMENT9* b)
{
    const DWORD la = ZYNDeclLength(a), lb = ZYNDeclLength(b);
    if (la != lb)
        return la < lb ? -1 : 1;
    if (!a || !b)
        return (a == b) ? 0 : (a ? 1 : -1);
    return std::memcmp(a, b, la * sizeof(D3DVERTEXELEMENT9));
}

DWORD ZYNPrimitiveCount(DWORD type, DWORD n)
{
    switch (type) {
    case D3DPT_POINTLIST:
        return n;
    case D3DPT_LINELIST:
        return n / 2;
    case D3DPT_LINESTRIP:
        return n ? n - 1 : 0;
    case D3DPT_TRIANGLELIST:
        return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return n >= 2 ? n - 2 : 0;
    default:
        return 0;
    }
}

DWORD ZYNIndexCount(DWORD type, DWORD p)
{
    switch (type) {
    case D3DPT_POINTLIST:
        return p;
    case D3DPT_LINELIST:
        return 2 * p;
    case D3DPT_LINESTRIP:
        return p + 1;
    case D3DPT_TRIANGLELIST:
        return 3 * p;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return p + 2;
    default:
        return 0;
    }
}

HRESULT ZYNWriteElement(ZYNStream* s, const D3DVERTEXELEMENT9& e)
{
    using namespace zynrec;
    HRESULT hr;
    if (FAILED(hr = WriteU16(s, e.Stream)) || FAILED(hr = WriteU16(s, e.Offset)) || FAILED(hr = WriteU8(s, e.Type)) ||
        FAILED(hr = WriteU8(s, e.Method)) || FAILED(hr = WriteU8(s, e.Usage)))
        return hr;
    return WriteU8(s, e.UsageIndex);
}

HRESULT ZYNReadElement(ZYNStream* s, D3DVERTEXELEMENT9& e)
{
    using namespace zynrec;
    if (Remaining(s) < 8)
        return E_FAIL;  // nothing of a cut element is taken
    HRESULT hr;
    if (FAILED(hr = ReadU16(s, e.Stream)) || FAILED(hr = ReadU16(s, e.Offset)) || FAILED(hr = ReadU8(s, e.Type)) ||
        FAILED(hr = ReadU8(s, e.Method)) || FAILED(hr = ReadU8(s, e.Usage)))
        return hr;
    return ReadU8(s, e.UsageIndex);
}

HRESULT ZYNDeclValidate(const D3DVERTEXELEMENT9* decl, DWORD length)
{
    if (!decl || length < 2 || !ZYNIsEndElement(decl[length - 1]))
        return E_FAIL;
    for (DWORD i = 0; i + 1 < length; ++i) {
        const D3DVERTEXELEMENT9& e = decl[i];
        if (ZYNIsEndElement(e) || e.Type >= D3DDECLTYPE_UNUSED || e.Stream == 0xFF)
            return E_FAIL;
    }
    // The vertex size needs the terminated array, which we now know it is.
    for (DWORD i = 0; i + 1 < length; ++i) {
        const D3DVERTEXELEMENT9& e = decl[i];
        if (static_cast<DWORD>(e.Offset) + ZYNDeclTypeSize(e.Type) > ZYNDeclVertexSize(decl, e.Stream))
            return E_FAIL;
    }
    return S_OK;
}
