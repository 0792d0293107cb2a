// D3DXAssembleShader over the platform's shader assembler.
#include "platform/d3dx9/D3DXInternal.h"
#include "platform/d3dx9/D3DXShaderSource.h"
#include "platform/d3dx9/d3dx9shader.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9types.h"
#include "platform/d3d9/shader/ShaderAssembler.h"

namespace {

// Turns shader assembly text, given in memory or read from a file, into a token buffer for the
// caller. Both exported functions clear their out pointers, check the arguments, choose how
// #include is resolved and then meet in Assemble. That runs the assembler and wraps either the
// tokens or the message text in a D3DX buffer. No state is kept between calls.
HRESULT MakeBuffer(const void* data, size_t size, LPD3DXBUFFER* out)
{
    *out = nullptr;
    // A buffer's size is a DWORD, so a larger block is refused here instead of being cut by the
    // cast below.
    if (size > 0xFFFFFFFFu)
        return E_OUTOFMEMORY;
    LPD3DXBUFFER buf = nullptr;
    HRESULT hr = D3DXCreateBuffer(static_cast<DWORD>(size), &buf);
    if (FAILED(hr))
        return hr;
    if (size)
        std::memcpy(buf->GetBufferPointer(), data, size);
    *out = buf;
    return S_OK;
}

// The list ends at the first entry with a null Name, and a null Definition becomes empty text. A
// null defines pointer gives no macros.
std::vector<zyn::shader::AsmMacro> Macros(const D3DXMACRO* defines)
{
    std::vector<zyn::shader::AsmMacro> out;
    for (const D3DXMACRO* m = defines; m && m->Name; ++m)
        out.push_back({m->Name, m->Definition ? m->Definition : ""});
    return out;
}

// Routes #include through the caller's ID3DXInclude, closing each opened block again.
zyn::shader::AsmInclude Through(LPD3DXINCLUDE include)
{
    const zyn::hlsl::IncludeOpener open = zyn::d3dx::IncludeOpenerFor(include, "memory");
    // The assembler's callback carries neither a parent nor a resolved path, so the parent is
    // passed empty and the resolved name is dropped.
    return [open](const std::string& name, bool system, std::string* text) {
        std::string resolved;
        return open(name, system, "", text, &resolved);
    };
}

HRESULT Assemble(const char* text, size_t length, const char* sourceName, const D3DXMACRO* defines,
                 const zyn::shader::AsmInclude& include, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs)
{
    std::vector<DWORD> tokens;
    std::string messages;
    const bool ok =
        zyn::shader::AssembleShaderText(text, length, Macros(defines), &tokens, &messages, sourceName, include);
    if (!ok) {
        // The + 1 keeps the terminating zero, so the buffer reads as a C string. The result is
        // ignored: the caller gets D3DXERR_INVALIDDATA whether or not the message could be stored.
        if (ppErrorMsgs)
            MakeBuffer(messages.c_str(), messages.size() + 1, ppErrorMsgs);
        return D3DXERR_INVALIDDATA;
    }
    HRESULT hr = MakeBuffer(tokens.data(), tokens.size() * sizeof(DWORD), ppShader);
    if (FAILED(hr))
        return hr;
    return D3D_OK;
}

}  // namespace

HRESULT WINAPI D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                  DWORD Flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs)
{
    if (ppShader)
        *ppShader = nullptr;
    if (ppErrorMsgs)
        *ppErrorMsgs = nullptr;
    if (!pSrcData || !ppShader)
        return D3DERR_INVALIDCALL;
    return Assemble(pSrcData, SrcDataLen, "memory", pDefines, pInclude ? Through(pInclude) : zyn::shader::AsmInclude{},
                    ppShader, ppErrorMsgs);
}

HRESULT WINAPI D3DXAssembleShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                           DWORD Flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs)
{
    if (ppShader)
        *ppShader = nullptr;
    if (ppErrorMsgs)
        *ppErrorMsgs = nullptr;
    if (!pSrcFile || !ppShader)
        return D3DERR_INVALIDCALL;
    std::string text;
    if (!zyn::d3dx::ReadTextFile(pSrcFile, &text)) {
        const std::string m = std::string(pSrcFile) + "(1,1): error: cannot open the file\n";
        if (ppErrorMsgs)
            MakeBuffer(m.c_str(), m.size() + 1, ppErrorMsgs);
        return D3DXERR_INVALIDDATA;
    }
    zyn::shader::AsmInclude include;
    if (pInclude) {
        include = Through(pInclude);
    } else {
        const std::string dir = zyn::d3dx::DirectoryOf(pSrcFile);
        // A name starting with '/' is opened as it stands. Others are looked up beside the top
        // file, even when an included file asks for them, because the callback is not told who
        // includes. For "fx/a.vsh", the name "b.h" opens "fx/b.h".
        include = [dir](const std::string& name, bool, std::string* out) {
            return zyn::d3dx::ReadTextFile(!name.empty() && name[0] == '/' ? name : dir + name, out);
        };
    }
    return Assemble(text.data(), text.size(), pSrcFile, pDefines, include, ppShader, ppErrorMsgs);
}
