// FVF codes and vertex declarations: conversion both ways and vertex sizes.
//
// The element order is the FVF's own (position, blend weights, blend indices, normal, point
// size, diffuse, specular, texture coordinates), all in stream 0 with offsets packed in that
// order, which is what makes the conversion reversible.
#include "platform/d3dx9/d3dx9mesh.h"

#include <algorithm>

#include "platform/d3d9/D3D9VertexFormat.h"

namespace {

using zyn::d3d9::DeclTypeSize;

// Bits D3DX knows; anything else in an FVF code is refused before conversion.
constexpr DWORD kKnownBits = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                             D3DFVF_TEXCOUNT_MASK | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR | 0xFFFF0000u;

}  // namespace

// Converts into a local array and copies at the end, so pDeclarator is untouched when the code is
// refused. On success it receives n elements plus the end marker.
HRESULT WINAPI D3DXDeclaratorFromFVF(DWORD FVF, D3DVERTEXELEMENT9 pDeclarator[MAX_FVF_DECL_SIZE])
{
    if (!pDeclarator)
        return D3DERR_INVALIDCALL;
    // Stricter than the device's SetFVF: unknown bits and both last-beta flags are refused.
    if (FVF & ~kKnownBits)
        return D3DERR_INVALIDCALL;
    if ((FVF & D3DFVF_LASTBETA_UBYTE4) && (FVF & D3DFVF_LASTBETA_D3DCOLOR))
        return D3DERR_INVALIDCALL;
    D3DVERTEXELEMENT9 elements[zyn::d3d9::kMaxFVFElements];
    UINT n = 0;
    if (!zyn::d3d9::DeclarationFromFVF(FVF, elements, &n))
        return D3DERR_INVALIDCALL;
    std::copy(elements, elements + n, pDeclarator);
    pDeclarator[n] = D3DDECL_END();
    return S_OK;
}

// Walks the declaration once in FVF order, with a cursor i and the byte offset expected next. Each
// step takes the element at the cursor or leaves it for a later step; one that no step takes fails
// the final check. *pFVF is written only on success, and an empty declaration gives 0.
HRESULT WINAPI D3DXFVFFromDeclarator(const D3DVERTEXELEMENT9* pDeclarator, DWORD* pFVF)
{
    if (!pDeclarator || !pFVF)
        return D3DERR_INVALIDCALL;
    const UINT len = D3DXGetDeclLength(pDeclarator);
    // D3DXGetDeclLength stops at this limit, so reaching it means that no end marker was found.
    if (len >= MAX_FVF_DECL_SIZE)
        return D3DERR_INVALIDCALL;
    UINT i = 0;
    WORD offset = 0;
    // The next element, if it has this usage and index and sits where the FVF would put it.
    auto next = [&](BYTE usage, BYTE index) -> const D3DVERTEXELEMENT9* {
        if (i >= len)
            return nullptr;
        // The offset is compared separately, by at, so that a misplaced element is refused and not
        // passed over as absent.
        const D3DVERTEXELEMENT9& e = pDeclarator[i];
        if (e.Usage != usage || e.UsageIndex != index)
            return nullptr;
        return &e;
    };
    auto take = [&](const D3DVERTEXELEMENT9* e) {
        // After a FLOAT3 position at 0 the next element must start at 12, and after a FLOAT3
        // normal there, at 24.
        offset = static_cast<WORD>(offset + DeclTypeSize(e->Type));
        ++i;
    };
    for (UINT k = 0; k < len; ++k) {
        const D3DVERTEXELEMENT9& e = pDeclarator[k];
        if (e.Stream != 0 || e.Method != D3DDECLMETHOD_DEFAULT)
            return D3DERR_INVALIDCALL;
    }
    auto at = [&](const D3DVERTEXELEMENT9* e) { return e->Offset == offset; };

    DWORD fvf = 0;
    if (const auto* e = next(D3DDECLUSAGE_POSITIONT, 0)) {
        if (e->Type != D3DDECLTYPE_FLOAT4 || !at(e))
            return D3DERR_INVALIDCALL;
        fvf |= D3DFVF_XYZRHW;
        take(e);
    } else if (const auto* p = next(D3DDECLUSAGE_POSITION, 0)) {
        if (!at(p))
            return D3DERR_INVALIDCALL;
        if (p->Type == D3DDECLTYPE_FLOAT4) {
            fvf |= D3DFVF_XYZW;
            take(p);
        } else if (p->Type == D3DDECLTYPE_FLOAT3) {
            take(p);
            UINT betas = 0;
            if (const auto* w = next(D3DDECLUSAGE_BLENDWEIGHT, 0)) {
                if (w->Type > D3DDECLTYPE_FLOAT4 || !at(w))
                    return D3DERR_INVALIDCALL;
                // FLOAT1 to FLOAT4 are consecutive values, so the type gives the number of
                // weights: FLOAT3 gives 3.
                betas = static_cast<UINT>(w->Type - D3DDECLTYPE_FLOAT1) + 1;
                take(w);
            }
            if (const auto* b = next(D3DDECLUSAGE_BLENDINDICES, 0)) {
                if (!at(b))
                    return D3DERR_INVALIDCALL;
                if (b->Type == D3DDECLTYPE_UBYTE4)
                    fvf |= D3DFVF_LASTBETA_UBYTE4;
                else if (b->Type == D3DDECLTYPE_D3DCOLOR)
                    fvf |= D3DFVF_LASTBETA_D3DCOLOR;
                else
                    return D3DERR_INVALIDCALL;
                ++betas;
                take(b);
            }
            // XYZB1 to XYZB5 follow XYZRHW (4) in steps of 2, with blend indices counted as the
            // last beta. FLOAT3 weights plus indices make 4 betas: 4 + 2 * 4 = 12, which is
            // D3DFVF_XYZB4.
            fvf |= betas ? D3DFVF_XYZRHW + 2 * betas : D3DFVF_XYZ;
        } else {
            return D3DERR_INVALIDCALL;
        }
    }
    // An absent element is fine and returns true; false means that it is there with the wrong type
    // or offset.
    auto simple = [&](BYTE usage, BYTE index, BYTE type, DWORD bit) -> bool {
        if (const auto* e = next(usage, index)) {
            if (e->Type != type || !at(e))
                return false;
            fvf |= bit;
            take(e);
        }
        return true;
    };
    // These calls must stay in FVF order. A normal placed behind a diffuse colour is not at the
    // cursor when asked for, stays untaken and fails the final check.
    if (!simple(D3DDECLUSAGE_NORMAL, 0, D3DDECLTYPE_FLOAT3, D3DFVF_NORMAL) ||
        !simple(D3DDECLUSAGE_PSIZE, 0, D3DDECLTYPE_FLOAT1, D3DFVF_PSIZE) ||
        !simple(D3DDECLUSAGE_COLOR, 0, D3DDECLTYPE_D3DCOLOR, D3DFVF_DIFFUSE) ||
        !simple(D3DDECLUSAGE_COLOR, 1, D3DDECLTYPE_D3DCOLOR, D3DFVF_SPECULAR))
        return D3DERR_INVALIDCALL;
    UINT tex = 0;
    // Indices must run from 0 without gaps, because the FVF stores just a count. FLOAT2 followed
    // by FLOAT3 gives count 2 (0x200) plus the size bits of set 1 (0x40000); the FLOAT2 size adds
    // no bits.
    while (tex < 8) {
        const auto* e = next(D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(tex));
        if (!e)
            break;
        if (!at(e))
            return D3DERR_INVALIDCALL;
        switch (e->Type) {
        case D3DDECLTYPE_FLOAT1:
            fvf |= D3DFVF_TEXCOORDSIZE1(tex);
            break;
        case D3DDECLTYPE_FLOAT2:
            fvf |= D3DFVF_TEXCOORDSIZE2(tex);
            break;
        case D3DDECLTYPE_FLOAT3:
            fvf |= D3DFVF_TEXCOORDSIZE3(tex);
            break;
        case D3DDECLTYPE_FLOAT4:
            fvf |= D3DFVF_TEXCOORDSIZE4(tex);
            break;
        default:
            return D3DERR_INVALIDCALL;
        }
        take(e);
        ++tex;
    }
    fvf |= tex << D3DFVF_TEXCOUNT_SHIFT;
    if (i != len)
        return D3DERR_INVALIDCALL;  // an element no FVF can express, or one out of FVF order
    *pFVF = fvf;
    return S_OK;
}

UINT WINAPI D3DXGetFVFVertexSize(DWORD FVF)
{
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    // A refused FVF has size 0. XYZ with a normal and one FLOAT2 texture coordinate gives 12 + 12
    // + 8 = 32.
    if (FAILED(D3DXDeclaratorFromFVF(FVF, decl)))
        return 0;
    return D3DXGetDeclVertexSize(decl, 0);
}

UINT WINAPI D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* pDecl, DWORD Stream)
{
    if (!pDecl)
        return 0;
    UINT size = 0;
    const UINT len = D3DXGetDeclLength(pDecl);
    // The size is the furthest end of an element, not a sum, so gaps count and order does not
    // matter: FLOAT3 at 0 and D3DCOLOR at 20 give 24.
    for (UINT i = 0; i < len; ++i)
        if (pDecl[i].Stream == Stream)
            size = std::max<UINT>(size, pDecl[i].Offset + DeclTypeSize(pDecl[i].Type));
    return size;
}

UINT WINAPI D3DXGetDeclLength(const D3DVERTEXELEMENT9* pDecl)
{
    if (!pDecl)
        return 0;
    UINT n = 0;
    // The end marker has stream 0xFF and is not counted. The limit is tested first, so no element
    // past it is read.
    while (n < MAX_FVF_DECL_SIZE && pDecl[n].Stream != 0xFF)
        ++n;
    return n;
}
