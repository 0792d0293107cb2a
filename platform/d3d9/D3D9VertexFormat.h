// Vertex formats: the byte size of each declaration type and the declaration an FVF code
// stands for. One copy shared by the Direct3D module (SetFVF, vertex buffer strides), the D3DX
// look-alike (D3DXDeclaratorFromFVF, vertex sizes) and the engine's declaration helpers.
//
// Header only and pure: no device, no GL, any thread. Callers add their own stricter checks.
#pragma once

#include "platform/d3d9/d3d9types.h"

namespace zyn::d3d9 {

// Bytes of one element of the given D3DDECLTYPE; 0 for D3DDECLTYPE_UNUSED and unknown values.
constexpr UINT DeclTypeSize(DWORD type)
{
    constexpr UINT kSizes[] = {
        4, 8, 12, 16,  // FLOAT1..FLOAT4
        4, 4, 4,  8,   // D3DCOLOR, UBYTE4, SHORT2, SHORT4
        4, 4, 8,       // UBYTE4N, SHORT2N, SHORT4N
        4, 8,          // USHORT2N, USHORT4N
        4, 4,          // UDEC3, DEC3N
        4, 8,          // FLOAT16_2, FLOAT16_4
    };
    static_assert(sizeof(kSizes) / sizeof(kSizes[0]) == D3DDECLTYPE_UNUSED);
    return type < D3DDECLTYPE_UNUSED ? kSizes[type] : 0;
}

// Most elements an FVF code can describe: position, weights, indices, normal, point size, two
// colours and eight texture coordinate sets.
constexpr UINT kMaxFVFElements = 15;

// The declaration of an FVF code, in the FVF's own order (position, blend weights, blend indices,
// normal, point size, diffuse, specular, texture coordinates), all in stream 0 with packed
// offsets; no end element. *count gets the number written. False for an unknown position type,
// more than four blend weights or more than eight texture sets; other bits are the caller's to
// refuse (the device and D3DX refuse different ones). With both last-beta flags, UBYTE4 indices
// win.
inline bool DeclarationFromFVF(DWORD fvf, D3DVERTEXELEMENT9 (&out)[kMaxFVFElements], UINT* count)
{
    UINT n = 0;
    WORD offset = 0;
    auto add = [&](BYTE type, BYTE usage, BYTE index) {
        out[n++] = D3DVERTEXELEMENT9{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
        offset = static_cast<WORD>(offset + DeclTypeSize(type));
    };
    *count = 0;
    int weights = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case 0:
        break;
    case D3DFVF_XYZ:
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        break;
    case D3DFVF_XYZRHW:
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
        break;
    case D3DFVF_XYZW:
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0);
        break;
    case D3DFVF_XYZB1:
        weights = 1;
        break;
    case D3DFVF_XYZB2:
        weights = 2;
        break;
    case D3DFVF_XYZB3:
        weights = 3;
        break;
    case D3DFVF_XYZB4:
        weights = 4;
        break;
    case D3DFVF_XYZB5:
        weights = 5;
        break;
    default:
        return false;
    }
    if (weights) {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        const bool lastUbyte = (fvf & D3DFVF_LASTBETA_UBYTE4) != 0;
        const bool lastColor = (fvf & D3DFVF_LASTBETA_D3DCOLOR) != 0;
        // The last beta, when flagged, holds the blend indices instead of a weight.
        const int floats = (lastUbyte || lastColor) ? weights - 1 : weights;
        if (floats > 4)
            return false;
        if (floats > 0)
            add(static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + floats - 1), D3DDECLUSAGE_BLENDWEIGHT, 0);
        if (lastUbyte)
            add(D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, 0);
        else if (lastColor)
            add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0);
    }
    if (fvf & D3DFVF_NORMAL)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (fvf & D3DFVF_PSIZE)
        add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (fvf & D3DFVF_DIFFUSE)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (fvf & D3DFVF_SPECULAR)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    const DWORD texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (texCount > 8)
        return false;
    for (DWORD i = 0; i < texCount; ++i) {
        // The two size bits of each set: D3DFVF_TEXTUREFORMAT2 (0), 3 (1), 4 (2), 1 (3).
        constexpr BYTE kTexTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
        add(kTexTypes[(fvf >> (16 + 2 * i)) & 3], D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i));
    }
    *count = n;
    return true;
}

}  // namespace zyn::d3d9
