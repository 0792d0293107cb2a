// D3DX effects: the ID3DXEffect and ID3DXEffectCompiler interfaces, their handles, macros and
// descriptions, and the creation functions, with the documented signatures and vtable order.
//
// Effects come from FX text (states, asm shaders, HLSL compiled through glslang and SPIRV-Cross)
// or from compiled effect data of this build (docs/formats/effect.md); compiled effects of any
// other origin are refused with D3DXERR_INVALIDDATA. Errors come back in the error buffer as
// "file(line,column): error: text" lines. Effect pools and state managers are not provided.
// Application thread only.
#pragma once

#include "platform/d3dx9/d3dx9core.h"
#include "platform/d3dx9/d3dx9math.h"

using D3DXHANDLE = LPCSTR;
using LPD3DXHANDLE = D3DXHANDLE*;

// The creation functions take this array without a count, so the list must end with an entry whose
// Name and Definition are both null, for example {"LIGHTS", "4"}, {NULL, NULL}.
struct D3DXMACRO {
    LPCSTR Name;
    LPCSTR Definition;
};
using LPD3DXMACRO = D3DXMACRO*;

// The fixed DWORD base and the FORCE_DWORD value keep the enum four bytes wide. LOCAL is the
// quoted form of #include, SYSTEM the angle-bracket form.
enum D3DXINCLUDE_TYPE : DWORD { D3DXINC_LOCAL = 0, D3DXINC_SYSTEM = 1, D3DXINC_FORCE_DWORD = 0x7fffffff };

// Include handler: no IUnknown base, as documented.
struct ID3DXInclude {
    // On success the handler sets *ppData and *pBytes, and the block must stay valid until Close
    // gets that pointer. pParentData is the content of the including file, which lets a handler
    // resolve nested relative names; it is null at the top level.
    virtual HRESULT STDMETHODCALLTYPE Open(D3DXINCLUDE_TYPE IncludeType, LPCSTR pFileName, LPCVOID pParentData,
                                           LPCVOID* ppData, UINT* pBytes) = 0;
    // Receives the pointer that Open stored in *ppData and nothing else, so the handler must be
    // able to find its allocation from that address alone.
    virtual HRESULT STDMETHODCALLTYPE Close(LPCVOID pData) = 0;

protected:
    // Protected and non-virtual: deleting through the interface pointer does not compile, and the
    // vtable stays at the two documented slots. A virtual destructor would add entries to it.
    ~ID3DXInclude() = default;
};
using LPD3DXINCLUDE = ID3DXInclude*;

// Class gives the shape of a parameter and D3DXPARAMETER_TYPE the kind of its elements; the two
// are read together. A float3 is VECTOR with FLOAT, a texture is OBJECT with TEXTURE.
enum D3DXPARAMETER_CLASS : DWORD {
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    // ROWS and COLUMNS tell how a matrix is laid out in shader registers, one row or one column
    // per register. Both are matrices, so code that tests for a matrix has to accept both values.
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5,
    D3DXPC_FORCE_DWORD = 0x7fffffff
};

// The numbers are part of the interface, since callers store and compare them; a new value must
// not renumber the existing ones.
enum D3DXPARAMETER_TYPE : DWORD {
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
    D3DXPT_STRING = 4,
    D3DXPT_TEXTURE = 5,
    D3DXPT_TEXTURE1D = 6,
    D3DXPT_TEXTURE2D = 7,
    D3DXPT_TEXTURE3D = 8,
    D3DXPT_TEXTURECUBE = 9,
    D3DXPT_SAMPLER = 10,
    D3DXPT_SAMPLER1D = 11,
    D3DXPT_SAMPLER2D = 12,
    D3DXPT_SAMPLER3D = 13,
    D3DXPT_SAMPLERCUBE = 14,
    // Pixel comes before vertex here, the reverse of the pointer order in D3DXPASS_DESC.
    D3DXPT_PIXELSHADER = 15,
    D3DXPT_VERTEXSHADER = 16,
    D3DXPT_PIXELFRAGMENT = 17,
    D3DXPT_VERTEXFRAGMENT = 18,
    D3DXPT_UNSUPPORTED = 19,
    D3DXPT_FORCE_DWORD = 0x7fffffff
};

// The counts are the exclusive upper bounds for the Index of GetParameter with a null parent,
// GetTechnique and GetFunction.
struct D3DXEFFECT_DESC {
    LPCSTR Creator;
    UINT Parameters;
    UINT Techniques;
    UINT Functions;
};

// For float4x4 Bones[3] the description reads Type FLOAT, Rows 4, Columns 4, Elements 3 and Bytes
// 192 (3 x 16 floats x 4 bytes). The name strings are borrowed from the effect: there is no call
// to free them.
struct D3DXPARAMETER_DESC {
    LPCSTR Name;
    LPCSTR Semantic;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    // Zero for a parameter that is not an array, so a loop over elements must treat 0 as a single
    // value and not as an empty one.
    UINT Elements;
    UINT Annotations;
    UINT StructMembers;
    // A combination of the D3DX_PARAMETER_ bits defined below.
    DWORD Flags;
    // Size of the whole value, all array elements included; it is the size to give a buffer for
    // GetValue.
    UINT Bytes;
};

// Passes bounds the Index of GetPass for this technique, and Annotations that of GetAnnotation on
// its handle.
struct D3DXTECHNIQUE_DESC {
    LPCSTR Name;
    UINT Passes;
    UINT Annotations;
};

// The two function pointers refer to shader token streams, which carry their own end token; that
// is why no length stands beside them.
struct D3DXPASS_DESC {
    LPCSTR Name;
    UINT Annotations;
    const DWORD* pVertexShaderFunction;
    const DWORD* pPixelShaderFunction;
};

struct D3DXFUNCTION_DESC {
    LPCSTR Name;
    UINT Annotations;
};

// Begin flags.
#define D3DXFX_DONOTSAVESTATE (1 << 0)
#define D3DXFX_DONOTSAVESHADERSTATE (1 << 1)
#define D3DXFX_DONOTSAVESAMPLERSTATE (1 << 2)
// This bit and the next belong to the Flags of the creation functions, not to those of Begin.
#define D3DXFX_NOT_CLONEABLE (1 << 11)
#define D3DXFX_LARGEADDRESSAWARE (1 << 17)
// The parameter bits appear in D3DXPARAMETER_DESC::Flags and reuse low values:
// D3DX_PARAMETER_SHARED and D3DXFX_DONOTSAVESTATE are both 1, so the two sets must not be mixed in
// one word.
#define D3DX_PARAMETER_SHARED (1 << 0)
#define D3DX_PARAMETER_LITERAL (1 << 1)
#define D3DX_PARAMETER_ANNOTATION (1 << 2)

// Adds no methods to IUnknown, so a pool can be passed around and reference-counted but not
// queried.
struct ID3DXEffectPool : IUnknown {
protected:
    ~ID3DXEffectPool() = default;
};
using LPD3DXEFFECTPOOL = ID3DXEffectPool*;

// Declared without a body, which is enough for the pointer alias and the two ID3DXEffect methods
// that use it; nothing can be called through it from this header.
struct ID3DXEffectStateManager;
using LPD3DXEFFECTSTATEMANAGER = ID3DXEffectStateManager*;

// Queries and value access common to effects and effect compilers. The order of the methods is the
// binary interface: ID3DXEffect and ID3DXEffectCompiler continue the vtable after SetArrayRange,
// so inserting or moving a method here shifts their slots as well.
struct ID3DXBaseEffect : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DXEFFECT_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetParameterDesc(D3DXHANDLE hParameter, D3DXPARAMETER_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTechniqueDesc(D3DXHANDLE hTechnique, D3DXTECHNIQUE_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPassDesc(D3DXHANDLE hPass, D3DXPASS_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFunctionDesc(D3DXHANDLE hShader, D3DXFUNCTION_DESC* pDesc) = 0;
    // A null hParameter selects the top-level parameters; the handle of a structure selects its
    // members. Looking a handle up once and keeping it avoids repeated searches by name.
    virtual D3DXHANDLE STDMETHODCALLTYPE GetParameter(D3DXHANDLE hParameter, UINT Index) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetParameterByName(D3DXHANDLE hParameter, LPCSTR pName) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetParameterBySemantic(D3DXHANDLE hParameter, LPCSTR pSemantic) = 0;
    // Steps into an array, whereas GetParameter steps into a structure. Reaching a member of one
    // element takes both: the element first, then the member.
    virtual D3DXHANDLE STDMETHODCALLTYPE GetParameterElement(D3DXHANDLE hParameter, UINT Index) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetTechnique(UINT Index) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetTechniqueByName(LPCSTR pName) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetPass(D3DXHANDLE hTechnique, UINT Index) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetPassByName(D3DXHANDLE hTechnique, LPCSTR pName) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetFunction(UINT Index) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetFunctionByName(LPCSTR pName) = 0;
    // hObject may be the handle of a parameter, technique or pass; the annotation found is itself
    // a parameter handle and is read with the Get methods.
    virtual D3DXHANDLE STDMETHODCALLTYPE GetAnnotation(D3DXHANDLE hObject, UINT Index) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetAnnotationByName(D3DXHANDLE hObject, LPCSTR pName) = 0;
    // Untyped copy: pData must already have the layout of the parameter, and Bytes must cover its
    // full size as given by D3DXPARAMETER_DESC::Bytes.
    virtual HRESULT STDMETHODCALLTYPE SetValue(D3DXHANDLE hParameter, LPCVOID pData, UINT Bytes) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetValue(D3DXHANDLE hParameter, LPVOID pData, UINT Bytes) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBool(D3DXHANDLE hParameter, BOOL b) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBool(D3DXHANDLE hParameter, BOOL* pb) = 0;
    // Count is in BOOLs of four bytes, not in bytes or in C++ bool values.
    virtual HRESULT STDMETHODCALLTYPE SetBoolArray(D3DXHANDLE hParameter, const BOOL* pb, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBoolArray(D3DXHANDLE hParameter, BOOL* pb, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInt(D3DXHANDLE hParameter, INT n) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInt(D3DXHANDLE hParameter, INT* pn) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIntArray(D3DXHANDLE hParameter, const INT* pn, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIntArray(D3DXHANDLE hParameter, INT* pn, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFloat(D3DXHANDLE hParameter, FLOAT f) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFloat(D3DXHANDLE hParameter, FLOAT* pf) = 0;
    // Count is in single floats, so a float4 takes 4 and an array of three float4 takes 12;
    // SetVectorArray would take 3 for the same array.
    virtual HRESULT STDMETHODCALLTYPE SetFloatArray(D3DXHANDLE hParameter, const FLOAT* pf, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFloatArray(D3DXHANDLE hParameter, FLOAT* pf, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVector(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVector(D3DXHANDLE hParameter, D3DXVECTOR4* pVector) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVectorArray(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVectorArray(D3DXHANDLE hParameter, D3DXVECTOR4* pVector, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrix(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrix(D3DXHANDLE hParameter, D3DXMATRIX* pMatrix) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixArray(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrixArray(D3DXHANDLE hParameter, D3DXMATRIX* pMatrix, UINT Count) = 0;
    // Takes an array of pointers, so the matrices may lie apart in memory; SetMatrixArray needs
    // them contiguous, 64 bytes each.
    virtual HRESULT STDMETHODCALLTYPE SetMatrixPointerArray(D3DXHANDLE hParameter, const D3DXMATRIX** ppMatrix,
                                                            UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrixPointerArray(D3DXHANDLE hParameter, D3DXMATRIX** ppMatrix,
                                                            UINT Count) = 0;
    // For matrices kept in the column-vector arrangement: the value is transposed on its way in,
    // and the matching Get transposes it on its way out.
    virtual HRESULT STDMETHODCALLTYPE SetMatrixTranspose(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrixTranspose(D3DXHANDLE hParameter, D3DXMATRIX* pMatrix) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixTransposeArray(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix,
                                                              UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrixTransposeArray(D3DXHANDLE hParameter, D3DXMATRIX* pMatrix,
                                                              UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixTransposePointerArray(D3DXHANDLE hParameter, const D3DXMATRIX** ppMatrix,
                                                                     UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrixTransposePointerArray(D3DXHANDLE hParameter, D3DXMATRIX** ppMatrix,
                                                                     UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetString(D3DXHANDLE hParameter, LPCSTR pString) = 0;
    // Hands back a pointer rather than filling a caller's buffer, so the text must not be freed or
    // changed by the caller.
    virtual HRESULT STDMETHODCALLTYPE GetString(D3DXHANDLE hParameter, LPCSTR* ppString) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTexture(D3DXHANDLE hParameter, LPDIRECT3DBASETEXTURE9 pTexture) = 0;
    // Under the COM convention the interface written to *ppTexture comes with a reference that the
    // caller releases; the same goes for the shader getters.
    virtual HRESULT STDMETHODCALLTYPE GetTexture(D3DXHANDLE hParameter, LPDIRECT3DBASETEXTURE9* ppTexture) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPixelShader(D3DXHANDLE hParameter, LPDIRECT3DPIXELSHADER9* ppPShader) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVertexShader(D3DXHANDLE hParameter, LPDIRECT3DVERTEXSHADER9* ppVShader) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetArrayRange(D3DXHANDLE hParameter, UINT uStart, UINT uEnd) = 0;

protected:
    ~ID3DXBaseEffect() = default;
};

// Rendering follows a fixed order: SetTechnique, Begin, then for each pass BeginPass, the draw
// calls and EndPass, and finally End. Values set before BeginPass are applied by it; later changes
// need CommitChanges.
struct ID3DXEffect : ID3DXBaseEffect {
    // Keeps its place although pools are not provided, because removing it would move every later
    // slot of the vtable.
    virtual HRESULT STDMETHODCALLTYPE GetPool(LPD3DXEFFECTPOOL* ppPool) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTechnique(D3DXHANDLE hTechnique) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetCurrentTechnique() = 0;
    virtual HRESULT STDMETHODCALLTYPE ValidateTechnique(D3DXHANDLE hTechnique) = 0;
    // Passing null for hTechnique starts the search at the first technique; passing the last
    // result continues after it.
    virtual HRESULT STDMETHODCALLTYPE FindNextValidTechnique(D3DXHANDLE hTechnique, D3DXHANDLE* pTechnique) = 0;
    virtual BOOL STDMETHODCALLTYPE IsParameterUsed(D3DXHANDLE hParameter, D3DXHANDLE hTechnique) = 0;
    // Writes the number of passes to *pPasses; valid arguments for BeginPass run from 0 to that
    // number minus one.
    virtual HRESULT STDMETHODCALLTYPE Begin(UINT* pPasses, DWORD Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE BeginPass(UINT Pass) = 0;
    // Needed when a parameter changes between BeginPass and EndPass, and it must come before the
    // draw call that is to see the new value.
    virtual HRESULT STDMETHODCALLTYPE CommitChanges() = 0;
    virtual HRESULT STDMETHODCALLTYPE EndPass() = 0;
    virtual HRESULT STDMETHODCALLTYPE End() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevice(LPDIRECT3DDEVICE9* ppDevice) = 0;
    // Call before resetting the device: Direct3D 9 refuses Reset while resources in the default
    // pool are still held. OnResetDevice follows once Reset has succeeded.
    virtual HRESULT STDMETHODCALLTYPE OnLostDevice() = 0;
    virtual HRESULT STDMETHODCALLTYPE OnResetDevice() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStateManager(LPD3DXEFFECTSTATEMANAGER pManager) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStateManager(LPD3DXEFFECTSTATEMANAGER* ppManager) = 0;
    // Set calls made from here to EndParameterBlock are recorded into a block. EndParameterBlock
    // returns its handle, which ApplyParameterBlock replays and DeleteParameterBlock frees.
    virtual HRESULT STDMETHODCALLTYPE BeginParameterBlock() = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE EndParameterBlock() = 0;
    virtual HRESULT STDMETHODCALLTYPE ApplyParameterBlock(D3DXHANDLE hParameterBlock) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteParameterBlock(D3DXHANDLE hParameterBlock) = 0;
    virtual HRESULT STDMETHODCALLTYPE CloneEffect(LPDIRECT3DDEVICE9 pDevice, ID3DXEffect** ppEffect) = 0;
    // ByteOffset counts from the start of the parameter's data, in bytes: 16 addresses the second
    // float4 of an array.
    virtual HRESULT STDMETHODCALLTYPE SetRawValue(D3DXHANDLE hParameter, LPCVOID pData, UINT ByteOffset,
                                                  UINT Bytes) = 0;

protected:
    ~ID3DXEffect() = default;
};
using LPD3DXEFFECT = ID3DXEffect*;

// Works without a device, as its creation functions show: it parses source and turns it into data
// for later use.
struct ID3DXEffectCompiler : ID3DXBaseEffect {
    // A literal parameter is compiled in as a constant, so the mark has to be set before
    // CompileEffect to have any influence on its output.
    virtual HRESULT STDMETHODCALLTYPE SetLiteral(D3DXHANDLE hParameter, BOOL Literal) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLiteral(D3DXHANDLE hParameter, BOOL* pLiteral) = 0;
    // The bytes of *ppEffect, taken with GetBufferPointer and GetBufferSize, serve as pSrcData and
    // SrcDataLen of D3DXCreateEffect. Release both buffers after use.
    virtual HRESULT STDMETHODCALLTYPE CompileEffect(DWORD Flags, LPD3DXBUFFER* ppEffect, LPD3DXBUFFER* ppErrorMsgs) = 0;
    // Compiles one function for the profile named by pTarget, such as vs_2_0. The struct keyword
    // in the last parameter declares ID3DXConstantTable on the spot, so no header for it is
    // needed.
    virtual HRESULT STDMETHODCALLTYPE CompileShader(D3DXHANDLE hFunction, LPCSTR pTarget, DWORD Flags,
                                                    LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs,
                                                    struct ID3DXConstantTable** ppConstantTable) = 0;

protected:
    ~ID3DXEffectCompiler() = default;
};
using LPD3DXEFFECTCOMPILER = ID3DXEffectCompiler*;

// Results: D3D_OK; D3DERR_INVALIDCALL for missing arguments; D3DXERR_INVALIDDATA for text that
// does not compile or data that is not an effect of ours (the error buffer says why).
HRESULT WINAPI D3DXCreateEffect(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                                LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect,
                                LPD3DXBUFFER* ppCompilationErrors);
HRESULT WINAPI D3DXCreateEffectFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, const D3DXMACRO* pDefines,
                                         LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXEFFECTPOOL pPool,
                                         LPD3DXEFFECT* ppEffect, LPD3DXBUFFER* ppCompilationErrors);
HRESULT WINAPI D3DXCreateEffectCompilerFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                                 DWORD Flags, LPD3DXEFFECTCOMPILER* ppCompiler,
                                                 LPD3DXBUFFER* ppParseErrors);
// pSrcData is typed as text here, while D3DXCreateEffect takes an untyped pointer because it also
// accepts compiled data.
HRESULT WINAPI D3DXCreateEffectCompiler(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                                        LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXEFFECTCOMPILER* ppCompiler,
                                        LPD3DXBUFFER* ppParseErrors);
// The source is a resource of hSrcModule, found by name; the remaining arguments match those of
// D3DXCreateEffect.
HRESULT WINAPI D3DXCreateEffectFromResourceA(LPDIRECT3DDEVICE9 pDevice, HMODULE hSrcModule, LPCSTR pSrcResource,
                                             const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude, DWORD Flags,
                                             LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect,
                                             LPD3DXBUFFER* ppCompilationErrors);
HRESULT WINAPI D3DXCreateEffectCompilerFromResourceA(HMODULE hSrcModule, LPCSTR pSrcResource, const D3DXMACRO* pDefines,
                                                     LPD3DXINCLUDE pInclude, DWORD Flags,
                                                     LPD3DXEFFECTCOMPILER* ppCompiler, LPD3DXBUFFER* ppParseErrors);
// Pools are not provided: E_NOTIMPL.
HRESULT WINAPI D3DXCreateEffectPool(LPD3DXEFFECTPOOL* ppPool);
// The plain names map to the A functions whether or not UNICODE is defined, so paths and resource
// names are narrow strings in either build.
#define D3DXCreateEffectFromResource D3DXCreateEffectFromResourceA
#define D3DXCreateEffectCompilerFromResource D3DXCreateEffectCompilerFromResourceA

#define D3DXCreateEffectFromFile D3DXCreateEffectFromFileA
#define D3DXCreateEffectCompilerFromFile D3DXCreateEffectCompilerFromFileA
