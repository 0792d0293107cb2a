// Vertex declaration helpers shared by meshes, skin bones and key-shape animations: lengths,
// element and vertex sizes, element lookup, comparison, primitive/index count arithmetic, and
// the 8-byte file image of a declaration element.
//
// Owns nothing; pure functions. Any thread.
#pragma once

#include "core/ZYNStream.h"
#include "platform/d3d9/d3d9types.h"
#include "platform/win32/WinTypes.h"

// Number of elements including the end element (1 for a missing or empty declaration).
DWORD ZYNDeclLength(const D3DVERTEXELEMENT9* decl);
// Bytes of one element of the given D3DDECLTYPE (0 for UNUSED and unknown values).
DWORD ZYNDeclTypeSize(DWORD type);
// Sum of the element sizes of one stream, or of all streams for stream -1.
DWORD ZYNDeclVertexSize(const D3DVERTEXELEMENT9* decl, LONG stream);
// Offset of the first element with that usage whose usage index and stream match (-1 matches
// anything); -1 when none does.
LONG ZYNDeclElementOffset(const D3DVERTEXELEMENT9* decl, BYTE usage, LONG usageIndex, LONG stream);
// 0 when equal: first by length, then bytewise.
int ZYNDeclCompare(const D3DVERTEXELEMENT9* a, const D3DVERTEXELEMENT9* b);
bool ZYNIsEndElement(const D3DVERTEXELEMENT9& e);

DWORD ZYNPrimitiveCount(DWORD primitiveType, DWORD n);
DWORD ZYNIndexCount(DWORD primitiveType, DWORD primitives);

// The end element as the file stores it: stream 0xFF, offset 0, type UNUSED (17), rest 0.
D3DVERTEXELEMENT9 ZYNDeclEnd();

// 8-byte field-by-field image of an element (stream u16, offset u16, type, method, usage, index).
HRESULT ZYNWriteElement(ZYNStream* s, const D3DVERTEXELEMENT9& e);
HRESULT ZYNReadElement(ZYNStream* s, D3DVERTEXELEMENT9& e);

// A declaration read from a file is usable when exactly its last element is the end element,
// every other element has a known type and lies within the stream's vertex size, and there is
// at least one element. Returns S_OK or E_FAIL.
HRESULT ZYNDeclValidate(const D3DVERTEXELEMENT9* decl, DWORD length);
