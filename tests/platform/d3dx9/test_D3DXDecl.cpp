// FVF <-> declaration conversion for every vertex layout the engine and the dotXSI import build,
// written out element by element, and the round trip back to the FVF.
#include "platform/d3dx9/d3dx9mesh.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the conversion between FVF codes and vertex declarations against a hand-written table, in
// both directions. Each Case pairs an FVF with its vertex size and its expected elements, held as
// E without the stream and method, since those are the same throughout. The first test expands the
// FVF, compares the elements, the end marker and both size functions, then feeds that declaration
// back and expects the original code. The second covers inputs with no counterpart on the other
// side, which must be refused.
struct E {
    WORD offset;
    BYTE type, usage, index;
};

// Elements are listed in vertex order without the end marker, and size is in bytes. Each offset is
// the previous offset plus the previous element's size, and the last sum equals size:
// XYZ|NORMAL|TEX1 runs 0, 12, 24 and ends at 24 + 8 = 32.
struct Case {
    const char* name;
    DWORD fvf;
    UINT size;
    std::vector<E> elements;
};

constexpr BYTE F1 = D3DDECLTYPE_FLOAT1, F2 = D3DDECLTYPE_FLOAT2, F3 = D3DDECLTYPE_FLOAT3, F4 = D3DDECLTYPE_FLOAT4,
               COL = D3DDECLTYPE_D3DCOLOR, UB4 = D3DDECLTYPE_UBYTE4;
// POS and POST must stay distinct: XYZW and XYZRHW both start with four floats at offset 0, and
// only the usage tells them apart.
constexpr BYTE POS = D3DDECLUSAGE_POSITION, POST = D3DDECLUSAGE_POSITIONT, BW = D3DDECLUSAGE_BLENDWEIGHT,
               BI = D3DDECLUSAGE_BLENDINDICES, NRM = D3DDECLUSAGE_NORMAL, PSZ = D3DDECLUSAGE_PSIZE,
               CLR = D3DDECLUSAGE_COLOR, TC = D3DDECLUSAGE_TEXCOORD;

const std::vector<Case>& Cases()
{
    // A LASTBETA flag turns the last of the n betas into packed indices and leaves n - 1 weights.
    // XYZB3 with LASTBETA_D3DCOLOR thus has two float weights at 12, indices at 20 and the normal
    // at 24; XYZB1 with the flag has no weights at all. Texture sets without a size macro have two
    // floats, as sets 1, 2, 4, 5 and 6 of the TEX8 case show.
    static const std::vector<Case> cases = {
        {"XYZ", D3DFVF_XYZ, 12, {{0, F3, POS, 0}}},
        {"XYZRHW|DIFFUSE|TEX1",
         D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
         28,
         {{0, F4, POST, 0}, {16, COL, CLR, 0}, {20, F2, TC, 0}}},
        {"XYZW", D3DFVF_XYZW, 16, {{0, F4, POS, 0}}},
        {"XYZ|NORMAL|TEX1",
         D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
         32,
         {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, F2, TC, 0}}},
        {"XYZ|NORMAL|DIFFUSE|SPECULAR",
         D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR,
         32,
         {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, COL, CLR, 0}, {28, COL, CLR, 1}}},
        {"XYZ|PSIZE", D3DFVF_XYZ | D3DFVF_PSIZE, 16, {{0, F3, POS, 0}, {12, F1, PSZ, 0}}},
        {"XYZB1", D3DFVF_XYZB1, 16, {{0, F3, POS, 0}, {12, F1, BW, 0}}},
        {"XYZB2", D3DFVF_XYZB2, 20, {{0, F3, POS, 0}, {12, F2, BW, 0}}},
        {"XYZB3|NORMAL", D3DFVF_XYZB3 | D3DFVF_NORMAL, 36, {{0, F3, POS, 0}, {12, F3, BW, 0}, {24, F3, NRM, 0}}},
        {"XYZB1|LASTBETA_UBYTE4", D3DFVF_XYZB1 | D3DFVF_LASTBETA_UBYTE4, 16, {{0, F3, POS, 0}, {12, UB4, BI, 0}}},
        {"XYZB2|LASTBETA_UBYTE4",
         D3DFVF_XYZB2 | D3DFVF_LASTBETA_UBYTE4,
         20,
         {{0, F3, POS, 0}, {12, F1, BW, 0}, {16, UB4, BI, 0}}},
        {"XYZB3|LASTBETA_D3DCOLOR|NORMAL|TEX1",
         D3DFVF_XYZB3 | D3DFVF_LASTBETA_D3DCOLOR | D3DFVF_NORMAL | D3DFVF_TEX1,
         44,
         {{0, F3, POS, 0}, {12, F2, BW, 0}, {20, COL, BI, 0}, {24, F3, NRM, 0}, {36, F2, TC, 0}}},
        {"XYZB5|LASTBETA_UBYTE4",
         D3DFVF_XYZB5 | D3DFVF_LASTBETA_UBYTE4,
         32,
         {{0, F3, POS, 0}, {12, F4, BW, 0}, {28, UB4, BI, 0}}},
        {"XYZ|TEX0", D3DFVF_XYZ | D3DFVF_TEX0, 12, {{0, F3, POS, 0}}},
        {"XYZ|TEX2 sizes 1,3",
         D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE1(0) | D3DFVF_TEXCOORDSIZE3(1),
         28,
         {{0, F3, POS, 0}, {12, F1, TC, 0}, {16, F3, TC, 1}}},
        {"XYZ|NORMAL|TEX8 mixed sizes",
         D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX8 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE1(3) |
             D3DFVF_TEXCOORDSIZE3(7),
         24 + 16 + 8 + 8 + 4 + 8 + 8 + 8 + 12,
         {{0, F3, POS, 0},
          {12, F3, NRM, 0},
          {24, F4, TC, 0},
          {40, F2, TC, 1},
          {48, F2, TC, 2},
          {56, F1, TC, 3},
          {60, F2, TC, 4},
          {68, F2, TC, 5},
          {76, F2, TC, 6},
          {84, F3, TC, 7}}},
    };
    return cases;
}

TEST(D3DXDecl, DeclaratorFromFVFAndBack)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
        ASSERT_EQ(D3DXDeclaratorFromFVF(c.fvf, decl), S_OK);
        // The length leaves out the end marker. A mismatch has to stop the test here, because the
        // loop and the marker check index decl by the expected count.
        ASSERT_EQ(D3DXGetDeclLength(decl), c.elements.size());
        for (size_t i = 0; i < c.elements.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(decl[i].Stream, 0);
            EXPECT_EQ(decl[i].Offset, c.elements[i].offset);
            EXPECT_EQ(decl[i].Type, c.elements[i].type);
            EXPECT_EQ(decl[i].Method, D3DDECLMETHOD_DEFAULT);
            EXPECT_EQ(decl[i].Usage, c.elements[i].usage);
            EXPECT_EQ(decl[i].UsageIndex, c.elements[i].index);
        }
        // The terminator must directly follow the last real element, since the length, size and
        // reverse conversion calls find the end of the array by it.
        EXPECT_EQ(decl[c.elements.size()].Stream, 0xFF);
        EXPECT_EQ(decl[c.elements.size()].Type, D3DDECLTYPE_UNUSED);
        // One size is worked out from the FVF bits and the other from the declaration's stream 0,
        // so both routes must agree with the table.
        EXPECT_EQ(D3DXGetFVFVertexSize(c.fvf), c.size);
        EXPECT_EQ(D3DXGetDeclVertexSize(decl, 0), c.size);
        DWORD back = 0;
        ASSERT_EQ(D3DXFVFFromDeclarator(decl, &back), S_OK);
        // Size bits of unused texture sets carry no meaning; everything else must come back.
        EXPECT_EQ(back, c.fvf);
    }
}

TEST(D3DXDecl, RejectsWhatNoFVFCanSay)
{
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    // In turn: a bit outside the position types, a texture count of 9 where 8 is the limit, five
    // weights with no index beta although float types stop at four, and both LASTBETA flags at
    // once.
    for (DWORD bad : {DWORD{D3DFVF_XYZ | 0x001}, DWORD{D3DFVF_XYZ | 0x900}, DWORD{D3DFVF_XYZB5},
                      DWORD{D3DFVF_XYZB2 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR}}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(D3DXDeclaratorFromFVF(bad, decl), D3DERR_INVALIDCALL);
    }
    DWORD fvf = 0;
    // The offsets are packed correctly, so the tangent usage, which has no FVF bit, is the only
    // reason to refuse.
    const D3DVERTEXELEMENT9 tangent[] = {{0, 0, F3, 0, POS, 0}, {0, 12, F3, 0, D3DDECLUSAGE_TANGENT, 0}, D3DDECL_END()};
    EXPECT_EQ(D3DXFVFFromDeclarator(tangent, &fvf), D3DERR_INVALIDCALL);
    // The position ends at 12 but the normal starts at 16; an FVF implies packed elements and
    // can't express the 4 spare bytes.
    const D3DVERTEXELEMENT9 gap[] = {{0, 0, F3, 0, POS, 0}, {0, 16, F3, 0, NRM, 0}, D3DDECL_END()};
    EXPECT_EQ(D3DXFVFFromDeclarator(gap, &fvf), D3DERR_INVALIDCALL);
    // An FVF describes stream 0 only, so even a lone position in stream 1 is refused.
    const D3DVERTEXELEMENT9 stream1[] = {{1, 0, F3, 0, POS, 0}, D3DDECL_END()};
    EXPECT_EQ(D3DXFVFFromDeclarator(stream1, &fvf), D3DERR_INVALIDCALL);
    // The offsets are contiguous again, but an FVF fixes the order of its parts, with the position
    // first.
    const D3DVERTEXELEMENT9 outOfOrder[] = {{0, 0, F3, 0, NRM, 0}, {0, 12, F3, 0, POS, 0}, D3DDECL_END()};
    EXPECT_EQ(D3DXFVFFromDeclarator(outOfOrder, &fvf), D3DERR_INVALIDCALL);
    // This function returns a size rather than a result code, so zero is how it signals a bad FVF.
    EXPECT_EQ(D3DXGetFVFVertexSize(D3DFVF_XYZ | 0x001), 0u);
}

}  // namespace
