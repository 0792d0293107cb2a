// Effect creation. There is no effect compiler on this platform yet, so every entry point
// refuses with E_NOTIMPL and explains itself in the error buffer; callers draw without effects.
#include "platform/d3dx9/d3dx9effect.h"

#include "platform/d3dx9/D3DXInternal.h"

namespace {

constexpr const char* kNoEffects = "D3DX: effects are not supported on this platform; drawing goes on without the effect.";

HRESULT Refuse(LPD3DXBUFFER* ppErrors)
{
    zyn::d3dx::MakeTextBuffer(kNoEffects, ppErrors);
    return E_NOTIMPL;
}

} // namespace

HRESULT WINAPI D3DXCreateEffect(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                                LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect,
                                LPD3DXBUFFER* ppCompilationErrors)
{
    if (ppEffect)
        *ppEffect = nullptr;
    if (!pDevice || !pSrcData || !ppEffect)
        return D3DERR_INVALIDCALL;
    return Refuse(ppCompilationErrors);
}

HRESULT WINAPI D3DXCreateEffectFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, const D3DXMACRO* pDefines,
                                         LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXEFFECTPOOL pPool,
                                         LPD3DXEFFECT* ppEffect, LPD3DXBUFFER* ppCompilationErrors)
{
    if (ppEffect)
        *ppEffect = nullptr;
    if (!pDevice || !pSrcFile || !ppEffect)
        return D3DERR_INVALIDCALL;
    return Refuse(ppCompilationErrors);
}

HRESULT WINAPI D3DXCreateEffectCompilerFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                                 DWORD Flags, LPD3DXEFFECTCOMPILER* ppCompiler,
                                                 LPD3DXBUFFER* ppParseErrors)
{
    if (ppCompiler)
        *ppCompiler = nullptr;
    if (!pSrcFile || !ppCompiler)
        return D3DERR_INVALIDCALL;
    return Refuse(ppParseErrors);
}

HRESULT WINAPI D3DXCreateEffectCompiler(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                                        LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXEFFECTCOMPILER* ppCompiler,
                                        LPD3DXBUFFER* ppParseErrors)
{
    if (ppCompiler)
        *ppCompiler = nullptr;
    if (!pSrcData || !ppCompiler)
        return D3DERR_INVALIDCALL;
    return Refuse(ppParseErrors);
}

HRESULT WINAPI D3DXCreateEffectPool(LPD3DXEFFECTPOOL* ppPool)
{
    if (ppPool)
        *ppPool = nullptr;
    return E_NOTIMPL;
}
