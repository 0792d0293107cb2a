// D3DX shader assembly: D3DXAssembleShader and its file form, with the documented signatures,
// flags and results.
//
// The text is turned into Direct3D 9 shader bytecode (vs_1_1, vs_2_0, ps_1_1 to ps_2_0) that
// IDirect3DDevice9::CreateVertexShader/CreatePixelShader accept; errors come back in the error
// buffer as "<file>(line,column): error: <what>" lines. HLSL compilation is not provided.
// Any thread (no device involved).
#pragma once

#include "platform/d3dx9/d3dx9core.h"
#include "platform/d3dx9/d3dx9effect.h"

// Compile flags. The assembler accepts them all; none changes the bytecode it produces.
#define D3DXSHADER_DEBUG (1 << 0)
#define D3DXSHADER_SKIPVALIDATION (1 << 1)
#define D3DXSHADER_SKIPOPTIMIZATION (1 << 2)
#define D3DXSHADER_PACKMATRIX_ROWMAJOR (1 << 3)
#define D3DXSHADER_PACKMATRIX_COLUMNMAJOR (1 << 4)
#define D3DXSHADER_PARTIALPRECISION (1 << 5)
#define D3DXSHADER_FORCE_VS_SOFTWARE_NOOPT (1 << 6)
#define D3DXSHADER_FORCE_PS_SOFTWARE_NOOPT (1 << 7)
#define D3DXSHADER_NO_PRESHADER (1 << 8)
#define D3DXSHADER_AVOID_FLOW_CONTROL (1 << 9)
#define D3DXSHADER_PREFER_FLOW_CONTROL (1 << 10)

// Assembles SrcDataLen bytes of shader assembly. pDefines is an array ended by a {null, null}
// entry (may be null). pInclude opens #include files (may be null: #include is then an error).
// On success *ppShader holds the bytecode; on failure it is null and *ppErrorMsgs (when asked
// for) holds the NUL-terminated messages. Results: D3D_OK, D3DERR_INVALIDCALL for missing
// arguments, D3DXERR_INVALIDDATA for text that does not assemble, E_OUTOFMEMORY.
HRESULT WINAPI D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                  DWORD Flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs);

// The same for a file; without pInclude, #include "x" opens x in the directory of pSrcFile.
// A missing file is D3DXERR_INVALIDDATA with a message naming it.
HRESULT WINAPI D3DXAssembleShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                           DWORD Flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs);
#define D3DXAssembleShaderFromFile D3DXAssembleShaderFromFileA
