// D3DXAssembleShader and its file form: buffers, defines, include handlers and error buffers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9types.h"
#include "platform/d3dx9/d3dx9shader.h"

namespace {

// Assembles small ps_1_1 sources given as memory text, through an include handler and from disk,
// then checks result codes, output buffers and error messages. The three routes that succeed spell
// the same instruction differently (a macro, an in-memory include, an included file), so each
// result is copied out by Tokens and compared with the one kMul stream. Failing sources are judged
// by the text in the error buffer. Buffers a call hands back belong to the test, which must
// release them after its last read.
std::vector<DWORD> Tokens(LPD3DXBUFFER b)
{
    std::vector<DWORD> t(b->GetBufferSize() / sizeof(DWORD));
    std::memcpy(t.data(), b->GetBufferPointer(), t.size() * sizeof(DWORD));
    return t;
}

// Serves one include from memory and records how it was called. The counter and type are updated
// before the name is checked, so a refused Open still leaves its type behind for the test to read.
class MemoryInclude final : public ID3DXInclude {
public:
    HRESULT STDMETHODCALLTYPE Open(D3DXINCLUDE_TYPE type, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override
    {
        ++opened;
        lastType = type;
        if (std::strcmp(name, "tint.inc") != 0)
            return E_FAIL;
        *data = kText;
        *bytes = static_cast<UINT>(std::strlen(kText));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close(LPCVOID) override
    {
        ++closed;
        return S_OK;
    }
    // Static storage outlives every Open and Close pair, so Close has nothing to free and only
    // counts.
    static constexpr const char* kText = "mul r0, v0, c1\n";
    int opened = 0, closed = 0;
    // Starts as a value that neither include form is expected to pass, so a check for LOCAL or
    // SYSTEM can't succeed unless Open ran.
    D3DXINCLUDE_TYPE lastType = D3DXINC_FORCE_DWORD;
};

// Expected stream for "mul r0, v0, c1" under ps_1_1: version, mul opcode, destination r0, sources
// v0 and c1, end token. The low bits of a register token hold its number, so c1 ends in 1.
const std::vector<DWORD> kMul = {0xFFFF0101, 0x00000005, 0x800F0000, 0x90E40000, 0xA0E40001, 0x0000FFFF};

}  // namespace

TEST(D3DXAssembleShader, AssemblesWithDefinesIntoABuffer)
{
    const char* text = "ps_1_1\nmul r0, v0, TINT\n";
    // The null pair ends the list; no count is passed, so it can't be left out.
    const D3DXMACRO defines[] = {{"TINT", "c1"}, {nullptr, nullptr}};
    // The error pointer starts non-null on purpose: the later null check then proves that a
    // successful call clears it. It is never dereferenced.
    LPD3DXBUFFER shader = nullptr, errors = reinterpret_cast<LPD3DXBUFFER>(1);
    ASSERT_EQ(D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), defines, nullptr, 0, &shader, &errors),
              D3D_OK);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(errors, nullptr);
    EXPECT_EQ(Tokens(shader), kMul);
    shader->Release();
}

TEST(D3DXAssembleShader, BadTextGivesALocatedErrorBuffer)
{
    const char* text = "ps_1_1\nmul r0, v0, c1\nmul r0, r0, q7\n";
    // Here the shader pointer gets the dummy value, to show that failure clears the output too.
    LPD3DXBUFFER shader = reinterpret_cast<LPD3DXBUFFER>(1), errors = nullptr;
    ASSERT_EQ(D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, &shader, &errors),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(shader, nullptr);
    ASSERT_NE(errors, nullptr);
    const char* msg = static_cast<const char*>(errors->GetBufferPointer());
    // The terminator is part of the buffer size, and strstr below depends on it.
    ASSERT_EQ(msg[errors->GetBufferSize() - 1], '\0');
    // Positions count from 1: q7 is on the third line, after the twelve characters of "mul r0, r0,
    // ", hence column 13.
    EXPECT_NE(std::strstr(msg, "memory(3,13): error: unknown register 'q7'"), nullptr) << msg;
    errors->Release();
    // The error buffer is optional.
    EXPECT_EQ(D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, &shader, nullptr),
              D3DXERR_INVALIDDATA);
}

TEST(D3DXAssembleShader, MissingArgumentsAreInvalidCalls)
{
    LPD3DXBUFFER shader = nullptr;
    EXPECT_EQ(D3DXAssembleShader(nullptr, 0, nullptr, nullptr, 0, &shader, nullptr), D3DERR_INVALIDCALL);
    // The text and its length of 7 are valid here, so the missing output pointer alone causes the
    // refusal.
    EXPECT_EQ(D3DXAssembleShader("ps_1_1\n", 7, nullptr, nullptr, 0, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXAssembleShaderFromFileA(nullptr, nullptr, nullptr, 0, &shader, nullptr), D3DERR_INVALIDCALL);
}

TEST(D3DXAssembleShader, IncludeHandlerIsOpenedAndClosed)
{
    MemoryInclude inc;
    const char* text = "ps_1_1\n#include \"tint.inc\"\n";
    LPD3DXBUFFER shader = nullptr;
    ASSERT_EQ(D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, &inc, 0, &shader, nullptr),
              D3D_OK);
    EXPECT_EQ(Tokens(shader), kMul);
    EXPECT_EQ(inc.opened, 1);
    EXPECT_EQ(inc.closed, 1);
    EXPECT_EQ(inc.lastType, D3DXINC_LOCAL);
    shader->Release();

    const char* missing = "ps_1_1\n#include <other.inc>\n";
    LPD3DXBUFFER errors = nullptr;
    // The same handler is reused and fails this name with E_FAIL, which the assembler reports as
    // invalid data with the file name in the message.
    EXPECT_EQ(D3DXAssembleShader(missing, static_cast<UINT>(std::strlen(missing)), nullptr, &inc, 0, &shader, &errors),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(inc.lastType, D3DXINC_SYSTEM);
    ASSERT_NE(errors, nullptr);
    EXPECT_NE(std::strstr(static_cast<const char*>(errors->GetBufferPointer()), "other.inc"), nullptr);
    errors->Release();
}

TEST(D3DXAssembleShader, FromFileFollowsIncludesBesideTheFile)
{
    const auto dir = std::filesystem::temp_directory_path() / "zyn_asm_test";
    std::filesystem::create_directories(dir);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the assembler opens it.
    std::ofstream(dir / "main.psh") << "ps_1_1\n#include \"body.inc\"\n";
    std::ofstream(dir / "body.inc") << "// shared body\nmul r0, v0, c1\nmov r0, r9\n";
    LPD3DXBUFFER shader = nullptr, errors = nullptr;
    const std::string path = (dir / "main.psh").string();
    ASSERT_EQ(D3DXAssembleShaderFromFileA(path.c_str(), nullptr, nullptr, 0, &shader, &errors), D3DXERR_INVALIDDATA);
    ASSERT_NE(errors, nullptr);
    // The message names the included file and the line in it.
    EXPECT_NE(std::strstr(static_cast<const char*>(errors->GetBufferPointer()), "body.inc(3,1): error"), nullptr)
        << static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();

    // Opening for output truncates, so this replaces the failing body and the unchanged main.psh
    // now assembles.
    std::ofstream(dir / "body.inc") << "mul r0, v0, c1\n";
    ASSERT_EQ(D3DXAssembleShaderFromFileA(path.c_str(), nullptr, nullptr, 0, &shader, nullptr), D3D_OK);
    EXPECT_EQ(Tokens(shader), kMul);
    shader->Release();

    // An absent file gives invalid data, unlike a null file name, which is an invalid call.
    EXPECT_EQ(D3DXAssembleShaderFromFileA((dir / "absent.psh").string().c_str(), nullptr, nullptr, 0, &shader, nullptr),
              D3DXERR_INVALIDDATA);
    std::filesystem::remove_all(dir);
}
