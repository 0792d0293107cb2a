// Effect creation: D3DXCreateEffect and D3DXCreateEffectCompiler with their file and resource
// forms, over the FX compiler and the compiled-effect format of platform/d3dx9/effect.
//
// Data that starts as a compiled effect of ours is loaded as such; compiled effects of another
// origin (the original runtime's binary form has no public description) are refused with
// D3DXERR_INVALIDDATA; anything else is FX source text.
#include "platform/d3dx9/d3dx9effect.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/d3dx9/D3DXInternal.h"
#include "platform/d3dx9/D3DXShaderSource.h"
#include "platform/d3dx9/d3dx9shader.h"
#include "platform/d3dx9/effect/FxCompiler.h"
#include "platform/d3dx9/effect/FxEffect.h"
#include "platform/win32/WinResource.h"

namespace {

// The documented first DWORD of Direct3D 9 compiled effects (0xFEFF0901 and neighbours).
bool LooksLikeForeignEffect(const void* data, size_t size)
{
    // Shorter data cannot hold the tag, so it is left to be treated as source text.
    if (size < 4)
        return false;
    DWORD first = 0;
    // Copied out, because data need not be aligned for a DWORD read.
    std::memcpy(&first, data, 4);
    return (first & 0xFFFFFF00u) == 0xFEFF0900u;
}

// Gathers what the FX compiler needs into one object. The source is copied by its explicit length,
// so it needs no terminating zero and outlives the caller's data, which matters when
// CreateCompiler passes the request on.
zyn::fx::CompileRequest Request(const void* data, size_t size, const std::string& fileName, const D3DXMACRO* defines,
                                LPD3DXINCLUDE include, DWORD flags)
{
    zyn::fx::CompileRequest r;
    r.source.assign(static_cast<const char*>(data), size);
    r.fileName = fileName;
    r.rowMajor = (flags & D3DXSHADER_PACKMATRIX_ROWMAJOR) != 0;
    for (const D3DXMACRO* m = defines; m && m->Name; ++m)
        r.defines.push_back({m->Name, m->Definition ? m->Definition : ""});
    // With a null include, fileName decides where includes are looked up: beside that file, or
    // relative to the current directory when the name has no folder part.
    r.include = zyn::d3dx::IncludeOpenerFor(include, fileName);
    return r;
}

// Lets an error path be a single return statement. The text is stored only if the caller gave an
// error pointer, and the code returned is the same whether or not the buffer could be made.
HRESULT Fail(const std::string& text, LPD3DXBUFFER* errors)
{
    zyn::d3dx::MakeTextBuffer(text.c_str(), errors);
    return D3DXERR_INVALIDDATA;
}

// The model of compiled bytes or of source text; on failure the error buffer says why.
HRESULT Model(const void* data, size_t size, const std::string& fileName, const D3DXMACRO* defines,
              LPD3DXINCLUDE include, DWORD flags, zyn::fx::Effect* model, zyn::fx::CompileRequest* request,
              LPD3DXBUFFER* errors)
{
    // The order matters: own compiled data is recognised first, other compiled data is refused
    // next, and just what is left reaches the compiler as text. *request is filled on that last
    // path alone; otherwise it stays as the caller made it.
    if (zyn::fx::LooksLikeOurEffect(data, size)) {
        std::string why;
        if (!zyn::fx::ReadEffect(data, size, model, &why))
            return Fail(fileName + ": " + why, errors);
        return D3D_OK;
    }
    if (LooksLikeForeignEffect(data, size))
        return Fail(
            fileName +
                ": compiled effect data of another origin; only effects compiled by this build (or FX text) load",
            errors);
    *request = Request(data, size, fileName, defines, include, flags);
    std::vector<zyn::hlsl::Message> messages;
    if (!zyn::fx::CompileFx(*request, model, &messages))
        return Fail(zyn::hlsl::FormatMessages(messages), errors);
    return D3D_OK;
}

// Common end of the three effect creation functions, which differ in where the data and the name
// come from. The request serves the compile alone and is dropped here, while the model is moved
// into the new effect object.
HRESULT CreateEffect(LPDIRECT3DDEVICE9 device, const void* data, size_t size, const std::string& name,
                     const D3DXMACRO* defines, LPD3DXINCLUDE include, DWORD flags, LPD3DXEFFECT* out,
                     LPD3DXBUFFER* errors)
{
    zyn::fx::Effect model;
    zyn::fx::CompileRequest request;
    HRESULT hr = Model(data, size, name, defines, include, flags, &model, &request, errors);
    if (FAILED(hr))
        return hr;
    return zyn::fx::CreateEffectObject(device, std::move(model), out);
}

// Unlike CreateEffect, this keeps the request and moves it into the compiler object together with
// the model.
HRESULT CreateCompiler(const void* data, size_t size, const std::string& name, const D3DXMACRO* defines,
                       LPD3DXINCLUDE include, DWORD flags, LPD3DXEFFECTCOMPILER* out, LPD3DXBUFFER* errors)
{
    zyn::fx::Effect model;
    zyn::fx::CompileRequest request;
    // Tested before Model is called, because Model would accept own compiled data and leave the
    // request without any source.
    if (zyn::fx::LooksLikeOurEffect(data, size) || LooksLikeForeignEffect(data, size))
        return Fail(name + ": the effect compiler takes FX text", errors);
    HRESULT hr = Model(data, size, name, defines, include, flags, &model, &request, errors);
    if (FAILED(hr))
        return hr;
    return zyn::fx::CreateCompilerObject(std::move(model), std::move(request), out);
}

// Returns the address and the size together, as raw resource data carries no terminator to measure
// it by. When the resource is not found, *data and *size are left untouched.
bool Resource(HMODULE module, LPCSTR name, const void** data, DWORD* size)
{
    HRSRC r = FindResourceA(module, name, MAKEINTRESOURCEA(10));  // RT_RCDATA
    if (!r)
        return false;
    HGLOBAL g = LoadResource(module, r);
    *data = g ? LockResource(g) : nullptr;
    *size = SizeofResource(module, r);
    // Loading can fail even though the resource was found; data is then null and the caller sees
    // it as missing.
    return *data != nullptr;
}

}  // namespace

HRESULT WINAPI D3DXCreateEffect(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                                LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect,
                                LPD3DXBUFFER* ppCompilationErrors)
{
    // Cleared before the arguments are checked, so a refused call leaves null here and not an old
    // pointer.
    if (ppEffect)
        *ppEffect = nullptr;
    if (ppCompilationErrors)
        *ppCompilationErrors = nullptr;
    if (!pDevice || !pSrcData || !ppEffect)
        return D3DERR_INVALIDCALL;
    // The name "memory" appears in messages and tells IncludeOpenerFor that there is no folder to
    // start from. The data may be text or a compiled effect; Model tells them apart.
    return CreateEffect(pDevice, pSrcData, SrcDataLen, "memory", pDefines, pInclude, Flags, ppEffect,
                        ppCompilationErrors);
}

HRESULT WINAPI D3DXCreateEffectFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, const D3DXMACRO* pDefines,
                                         LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXEFFECTPOOL pPool,
                                         LPD3DXEFFECT* ppEffect, LPD3DXBUFFER* ppCompilationErrors)
{
    if (ppEffect)
        *ppEffect = nullptr;
    if (ppCompilationErrors)
        *ppCompilationErrors = nullptr;
    if (!pDevice || !pSrcFile || !ppEffect)
        return D3DERR_INVALIDCALL;
    std::string text;
    if (!zyn::d3dx::ReadTextFile(pSrcFile, &text))
        return Fail(std::string(pSrcFile) + "(1,1): error: cannot open the file", ppCompilationErrors);
    // The path doubles as the name, so messages cite it and, without a handler, includes open
    // beside the file: "b.fxh" from "fx/a.fx" is "fx/b.fxh". The length comes from the string
    // object, so zero bytes inside a compiled effect do not cut it short.
    return CreateEffect(pDevice, text.data(), text.size(), pSrcFile, pDefines, pInclude, Flags, ppEffect,
                        ppCompilationErrors);
}

HRESULT WINAPI D3DXCreateEffectFromResourceA(LPDIRECT3DDEVICE9 pDevice, HMODULE hSrcModule, LPCSTR pSrcResource,
                                             const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude, DWORD Flags,
                                             LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect,
                                             LPD3DXBUFFER* ppCompilationErrors)
{
    if (ppEffect)
        *ppEffect = nullptr;
    if (ppCompilationErrors)
        *ppCompilationErrors = nullptr;
    if (!pDevice || !pSrcResource || !ppEffect)
        return D3DERR_INVALIDCALL;
    const void* data = nullptr;
    DWORD size = 0;
    // A missing resource is reported by the return code alone; the error pointer stays null.
    if (!Resource(hSrcModule, pSrcResource, &data, &size))
        return D3DXERR_INVALIDDATA;
    // "resource" has no folder part, so without a handler includes open relative to the current
    // directory.
    return CreateEffect(pDevice, data, size, "resource", pDefines, pInclude, Flags, ppEffect, ppCompilationErrors);
}

HRESULT WINAPI D3DXCreateEffectCompilerFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                                 DWORD Flags, LPD3DXEFFECTCOMPILER* ppCompiler,
                                                 LPD3DXBUFFER* ppParseErrors)
{
    if (ppCompiler)
        *ppCompiler = nullptr;
    if (ppParseErrors)
        *ppParseErrors = nullptr;
    if (!pSrcFile || !ppCompiler)
        return D3DERR_INVALIDCALL;
    std::string text;
    if (!zyn::d3dx::ReadTextFile(pSrcFile, &text))
        return Fail(std::string(pSrcFile) + "(1,1): error: cannot open the file", ppParseErrors);
    // A file holding a compiled effect can be read here, but CreateCompiler refuses it with a
    // message, as it needs source text.
    return CreateCompiler(text.data(), text.size(), pSrcFile, pDefines, pInclude, Flags, ppCompiler, ppParseErrors);
}

HRESULT WINAPI D3DXCreateEffectCompilerFromResourceA(HMODULE hSrcModule, LPCSTR pSrcResource, const D3DXMACRO* pDefines,
                                                     LPD3DXINCLUDE pInclude, DWORD Flags,
                                                     LPD3DXEFFECTCOMPILER* ppCompiler, LPD3DXBUFFER* ppParseErrors)
{
    if (ppCompiler)
        *ppCompiler = nullptr;
    if (ppParseErrors)
        *ppParseErrors = nullptr;
    if (!pSrcResource || !ppCompiler)
        return D3DERR_INVALIDCALL;
    const void* data = nullptr;
    DWORD size = 0;
    if (!Resource(hSrcModule, pSrcResource, &data, &size))
        return D3DXERR_INVALIDDATA;
    return CreateCompiler(data, size, "resource", pDefines, pInclude, Flags, ppCompiler, ppParseErrors);
}

HRESULT WINAPI D3DXCreateEffectCompiler(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                                        LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXEFFECTCOMPILER* ppCompiler,
                                        LPD3DXBUFFER* ppParseErrors)
{
    if (ppCompiler)
        *ppCompiler = nullptr;
    if (ppParseErrors)
        *ppParseErrors = nullptr;
    if (!pSrcData || !ppCompiler)
        return D3DERR_INVALIDCALL;
    // No device is asked for: the compiler object is built from the model and the request alone.
    return CreateCompiler(pSrcData, SrcDataLen, "memory", pDefines, pInclude, Flags, ppCompiler, ppParseErrors);
}

HRESULT WINAPI D3DXCreateEffectPool(LPD3DXEFFECTPOOL* ppPool)
{
    if (ppPool)
        *ppPool = nullptr;
    return E_NOTIMPL;
}
