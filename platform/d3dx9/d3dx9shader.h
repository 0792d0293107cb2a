// D3DX shaders: D3DXAssembleShader, D3DXCompileShader and their file forms, and the constant
// table (ID3DXConstantTable, D3DXGetShaderConstantTable), with the documented signatures, flags
// and results.
//
// Assembly becomes Direct3D 9 shader bytecode (vs_1_1, vs_2_0, ps_1_1 to ps_2_0). HLSL (vs_1_1 to
// vs_3_0, ps_1_1 to ps_3_0) becomes a token stream with the documented constant-table comment
// and our own comment block carrying the GLSL program (docs/platform/shaders.md); both kinds are
// accepted by IDirect3DDevice9::CreateVertexShader/CreatePixelShader. Errors come back in the
// error buffer as "<file>(line,column): error: <what>" lines. Compiling and assembling use no
// device and may run on any thread; a constant table sets constants on the device it is given.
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

// ---- constant tables ----------------------------------------------------------------------

enum D3DXREGISTER_SET : DWORD {
    D3DXRS_BOOL = 0,
    D3DXRS_INT4 = 1,
    D3DXRS_FLOAT4 = 2,
    D3DXRS_SAMPLER = 3,
    D3DXRS_FORCE_DWORD = 0x7fffffff
};

struct D3DXCONSTANT_DESC {
    LPCSTR Name;
    D3DXREGISTER_SET RegisterSet;
    UINT RegisterIndex;
    UINT RegisterCount;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT StructMembers;
    UINT Bytes;
    LPCVOID DefaultValue;
};

struct D3DXCONSTANTTABLE_DESC {
    LPCSTR Creator;
    DWORD Version;
    UINT Constants;
};

// The constant table as it is stored in bytecode: a comment whose payload starts with 'CTAB',
// then these little-endian records; offsets count from the first byte after the 'CTAB' tag.
struct D3DXSHADER_CONSTANTTABLE {
    DWORD Size;  // sizeof(D3DXSHADER_CONSTANTTABLE)
    DWORD Creator;
    DWORD Version;
    DWORD Constants;
    DWORD ConstantInfo;
    DWORD Flags;
    DWORD Target;
};
struct D3DXSHADER_CONSTANTINFO {
    DWORD Name;
    WORD RegisterSet;
    WORD RegisterIndex;
    WORD RegisterCount;
    WORD Reserved;
    DWORD TypeInfo;
    DWORD DefaultValue;
};
struct D3DXSHADER_TYPEINFO {
    WORD Class;
    WORD Type;
    WORD Rows;
    WORD Columns;
    WORD Elements;
    WORD StructMembers;
    DWORD StructMemberInfo;
};
struct D3DXSHADER_STRUCTMEMBERINFO {
    DWORD Name;
    DWORD TypeInfo;
};
static_assert(sizeof(D3DXSHADER_CONSTANTTABLE) == 28 && sizeof(D3DXSHADER_CONSTANTINFO) == 20 &&
              sizeof(D3DXSHADER_TYPEINFO) == 16 && sizeof(D3DXSHADER_STRUCTMEMBERINFO) == 8);

inline constexpr IID IID_ID3DXConstantTable = {
    0xab3c758f, 0x093e, 0x4356, {0xb7, 0x62, 0x4d, 0xb1, 0x8f, 0x1b, 0x3a, 0x01}};

// Handles are the table's own (opaque) or constant names: "name", "name.member", "name[2]".
struct ID3DXConstantTable : ID3DXBuffer {
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DXCONSTANTTABLE_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConstantDesc(D3DXHANDLE hConstant, D3DXCONSTANT_DESC* pConstantDesc,
                                                      UINT* pCount) = 0;
    virtual UINT STDMETHODCALLTYPE GetSamplerIndex(D3DXHANDLE hConstant) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetConstant(D3DXHANDLE hConstant, UINT Index) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetConstantByName(D3DXHANDLE hConstant, LPCSTR pName) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetConstantElement(D3DXHANDLE hConstant, UINT Index) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDefaults(LPDIRECT3DDEVICE9 pDevice) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetValue(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant, LPCVOID pData,
                                               UINT Bytes) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBool(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant, BOOL b) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBoolArray(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant, const BOOL* pb,
                                                   UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInt(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant, INT n) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIntArray(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant, const INT* pn,
                                                  UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFloat(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant, FLOAT f) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFloatArray(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant, const FLOAT* pf,
                                                    UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVector(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant,
                                                const D3DXVECTOR4* pVector) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVectorArray(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant,
                                                     const D3DXVECTOR4* pVector, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrix(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant,
                                                const D3DXMATRIX* pMatrix) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixArray(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant,
                                                     const D3DXMATRIX* pMatrix, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixPointerArray(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant,
                                                            const D3DXMATRIX** ppMatrix, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixTranspose(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant,
                                                         const D3DXMATRIX* pMatrix) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixTransposeArray(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant,
                                                              const D3DXMATRIX* pMatrix, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixTransposePointerArray(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant,
                                                                     const D3DXMATRIX** ppMatrix, UINT Count) = 0;

protected:
    ~ID3DXConstantTable() = default;
};
using LPD3DXCONSTANTTABLE = ID3DXConstantTable*;

// Compiles the HLSL function pFunctionName for pProfile ("vs_1_1" .. "vs_3_0", "ps_1_1" ..
// "ps_3_0"). pDefines and pInclude as for D3DXAssembleShader; D3DXSHADER_PACKMATRIX_ROWMAJOR and
// _COLUMNMAJOR choose the default matrix packing, the other flags are accepted and change nothing.
// Results: D3D_OK; D3DERR_INVALIDCALL for missing arguments; D3DXERR_INVALIDDATA for text that does
// not compile or an unknown profile (the error buffer says where and why); E_OUTOFMEMORY.
HRESULT WINAPI D3DXCompileShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                 LPCSTR pFunctionName, LPCSTR pProfile, DWORD Flags, LPD3DXBUFFER* ppShader,
                                 LPD3DXBUFFER* ppErrorMsgs, LPD3DXCONSTANTTABLE* ppConstantTable);
HRESULT WINAPI D3DXCompileShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                          LPCSTR pFunctionName, LPCSTR pProfile, DWORD Flags, LPD3DXBUFFER* ppShader,
                                          LPD3DXBUFFER* ppErrorMsgs, LPD3DXCONSTANTTABLE* ppConstantTable);
#define D3DXCompileShaderFromFile D3DXCompileShaderFromFileA

// The constant table stored in a shader's 'CTAB' comment. D3DXERR_INVALIDDATA when the bytecode
// has none or it is damaged; D3DERR_INVALIDCALL for null arguments.
HRESULT WINAPI D3DXGetShaderConstantTable(const DWORD* pFunction, LPD3DXCONSTANTTABLE* ppConstantTable);
