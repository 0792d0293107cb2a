// Bytecode reader and validator: what it reports for good shaders, what it refuses, and that
// truncated or mutated streams are refused without reading outside the buffer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/d3d9/shader/ShaderBytecode.h"
#include "platform/d3d9/shader/ShaderTranslator.h"

using namespace zyn::shader;

namespace {

// Marks the end of the token stream. Tokens after it are not counted in tokenCount, and a stream
// that runs out without it is refused.
constexpr DWORD kEnd = 0x0000FFFF;

// vs_1_1: dcl_position v0, dcl_texcoord2 v3, m4x4 oPos, v0, c0; mov oT1, v3; mov oFog, v3.x
const std::vector<DWORD> kVs11 = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x0000001F, 0x80020005,
                                  0x900F0003, 0x00000014, 0xC00F0000, 0x90E40000, 0xA0E40000, 0x00000001,
                                  0xE00F0001, 0x90E40003, 0x00000001, 0xC0010001, 0x90000003, kEnd};

// ps_1_1: tex t0; tex t2; mul r0, t0, v0 (+ a comment block in between)
const std::vector<DWORD> kPs11 = {0xFFFF0101, 0x00000042, 0xB00F0000, 0x0002FFFE, 0x12345678, 0x9ABCDEF0, 0x00000042,
                                  0xB00F0002, 0x00000005, 0x800F0000, 0xB0E40000, 0x90E40000, kEnd};

// vs_2_0 with static flow control: defi, if !b1, loop aL over c[aL + 2], callnz into a label with rep.
const std::vector<DWORD> kVs20Flow = {
    0xFFFE0200, 0x05000030, 0xF00F0000, 3,          0,          1,          0,          0x01000028, 0xEDE40801,
    0x0200001B, 0xF0E40800, 0xF0E40000, 0x04000002, 0x800F0000, 0x80E40000, 0xA0E42002, 0xF0000800, 0x0000001D,
    0x0000002B, 0x0200001A, 0xA0E41002, 0xE0E40801, 0x0000001C, 0x0100001E, 0xA0E41002, 0x01000026, 0xF0E40000,
    0x02000001, 0x800F0001, 0x80E40000, 0x00000027, 0x0000001C, kEnd};

// Shortcut that passes the vector's length along with its data. ParseShader refuses a null info,
// so a caller that wants just the result code gets a local one that is thrown away.
HRESULT Parse(const std::vector<DWORD>& t, ShaderInfo* info = nullptr)
{
    ShaderInfo local;
    return ParseShader(t.data(), t.size(), info ? info : &local);
}

}  // namespace

// The expected values are read off the hand-assembled tokens above, so a change to kVs11 or kPs11
// has to be carried over here.
TEST(ShaderBytecode, ReportsWhatTheShaderUses)
{
    ShaderInfo vs;
    ASSERT_EQ(Parse(kVs11, &vs), S_OK);
    EXPECT_FALSE(vs.isPixelShader);
    EXPECT_EQ(vs.major, 1);
    EXPECT_EQ(vs.minor, 1);
    // The count runs from the version token up to and including the end token, 18 here.
    EXPECT_EQ(vs.tokenCount, static_cast<int>(kVs11.size()));
    ASSERT_EQ(vs.inputs.size(), 2u);
    EXPECT_EQ(vs.inputs[0].reg, 0);
    EXPECT_EQ(vs.inputs[0].usage, D3DDECLUSAGE_POSITION);
    EXPECT_EQ(vs.inputs[1].reg, 3);
    EXPECT_EQ(vs.inputs[1].usage, D3DDECLUSAGE_TEXCOORD);
    // The dcl token 0x80020005 carries the usage in its low bits (5, texture coordinate) and the
    // usage index from bit 16 up (2).
    EXPECT_EQ(vs.inputs[1].usageIndex, 2);
    // Bit n stands for oTn. The shader writes oT1 alone, so the mask is 1 << 1 = 2.
    EXPECT_EQ(vs.texcoordOutMask, 0x2u);
    // oFog shares its register type with oPos and the point size and differs from them by number:
    // 0xC0010001 has number 1, while oPos in 0xC00F0000 has number 0.
    EXPECT_TRUE(vs.writesFog);
    EXPECT_FALSE(vs.writesPointSize);

    ShaderInfo ps;
    ASSERT_EQ(Parse(kPs11, &ps), S_OK);
    EXPECT_TRUE(ps.isPixelShader);
    // Bit n stands for stage n. In ps_1_1 the destination of tex picks the stage, so tex t0 and
    // tex t2 give 1 | 4 = 5.
    EXPECT_EQ(ps.samplerMask, 0x5u);
    // The comment block counts too: its header token and the two tokens behind it are part of the
    // 13.
    EXPECT_EQ(ps.tokenCount, static_cast<int>(kPs11.size()));

    // Data after the end token is not part of the shader.
    std::vector<DWORD> padded = kPs11;
    padded.push_back(0xDEADBEEF);
    ASSERT_EQ(Parse(padded, &ps), S_OK);
    EXPECT_EQ(ps.tokenCount, static_cast<int>(kPs11.size()));
}

TEST(ShaderBytecode, UndeclaredVs11InputsTakeTheFixedRegisterOrder)
{
    // mov oPos, v0; mov oD0, v5; mov oT0, v7; mov oD1, v6 without dcl
    const std::vector<DWORD> t = {0xFFFE0101, 0x00000001, 0xC00F0000, 0x90E40000, 0x00000001, 0xD00F0000, 0x90E40005,
                                  0x00000001, 0xE00F0000, 0x90E40007, 0x00000001, 0xD00F0001, 0x90E40006, kEnd};
    ShaderInfo info;
    ASSERT_EQ(Parse(t, &info), S_OK);
    // An ASSERT, because the loop below indexes four entries.
    ASSERT_EQ(info.inputs.size(), 4u);
    // The inputs come back in ascending register order, not in order of use: the code reads v0,
    // v5, v7, v6 and the list is 0, 5, 6, 7. Without dcl the usage follows from the register
    // number alone, so v5 and v6 are colours 0 and 1 and v7 is texture coordinate 0.
    struct {
        int reg;
        BYTE usage, index;
    } want[] = {{0, D3DDECLUSAGE_POSITION, 0},
                {5, D3DDECLUSAGE_COLOR, 0},
                {6, D3DDECLUSAGE_COLOR, 1},
                {7, D3DDECLUSAGE_TEXCOORD, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(info.inputs[i].reg, want[i].reg);
        EXPECT_EQ(info.inputs[i].usage, want[i].usage);
        EXPECT_EQ(info.inputs[i].usageIndex, want[i].index);
    }
}

TEST(ShaderBytecode, RefusesMalformedOrUnsupportedBytecode)
{
    struct Case {
        // Goes into the failure message, since one EXPECT serves the whole table.
        const char* what;
        std::vector<DWORD> tokens;
    };
    // Several rows sit just past a limit. The m4x4 row starts at c253 (0xFD) and needs four
    // constants, c253 to c256, while c255 is the last. The comment row announces 0x10 tokens and
    // two follow. The length field 0x03 claims three operand tokens for a mov that has two. The
    // row called "flow control is refused" holds an endif with no open if; balanced flow control
    // in vs_2_0 is accepted, as kVs20Flow shows.
    const Case cases[] = {
        {"nothing at all", {}},
        {"bad version token", {0x12345678, kEnd}},
        {"vs_3_0 is not supported", {0xFFFE0300, kEnd}},
        {"ps_1_0 is not a Direct3D 9 model", {0xFFFF0100, kEnd}},
        {"unknown opcode", {0xFFFE0101, 0x00000077, kEnd}},
        {"opcode of another model (texld in a vertex shader)", {0xFFFE0101, 0x00000042, 0x800F0000, kEnd}},
        {"flow control is refused", {0xFFFE0200, 0x0000002B, kEnd}},
        {"no end token", {0xFFFE0101, 0x00000001, 0xC00F0000, 0x90E40000}},
        {"truncated instruction", {0xFFFE0101, 0x00000004, 0x800F0000, 0x90E40000}},
        {"temporary out of range (r12 in vs_1_1)", {0xFFFE0101, 0x00000001, 0x800F000C, 0x90E40000, kEnd}},
        {"input out of range (v16)", {0xFFFE0101, 0x00000001, 0x800F0000, 0x90E40010, kEnd}},
        {"constant out of range (c256)", {0xFFFE0101, 0x00000001, 0x800F0000, 0xA0E40100, kEnd}},
        {"texture coordinate output out of range (oT8)", {0xFFFE0101, 0x00000001, 0xE00F0008, 0x90E40000, kEnd}},
        {"colour output out of range (oD2)", {0xFFFE0101, 0x00000001, 0xD00F0002, 0x90E40000, kEnd}},
        {"ps_1_1 constant out of range (c8)", {0xFFFF0101, 0x00000001, 0x800F0000, 0xA0E40008, kEnd}},
        {"ps_1_1 texture register out of range (t4)", {0xFFFF0101, 0x00000042, 0xB00F0004, kEnd}},
        {"parameter token without its marker bit", {0xFFFE0101, 0x00000001, 0x000F0000, 0x90E40000, kEnd}},
        {"comment longer than the stream", {0xFFFE0101, 0x0010FFFE, 0, kEnd}},
        {"vs_2_0 length field disagrees", {0xFFFE0200, 0x03000001, 0x800F0000, 0x90E40000, kEnd}},
        {"vs_2_0 length field past the end", {0xFFFE0200, 0x0F000001, 0x800F0000, 0x90E40000, kEnd}},
        {"relative addressing in a pixel shader", {0xFFFF0101, 0x00000001, 0x800F0000, 0xA0E42000, kEnd}},
        {"relative addressing of a temporary", {0xFFFE0101, 0x00000001, 0x800F0000, 0x80E42000, kEnd}},
        {"_bias in a vertex shader", {0xFFFE0101, 0x00000001, 0x800F0000, 0x92E40000, kEnd}},
        {"result shift in a vertex shader", {0xFFFE0101, 0x00000001, 0x810F0000, 0x90E40000, kEnd}},
        {"_x8 in ps_1_1", {0xFFFF0101, 0x00000001, 0x830F0000, 0x90E40000, kEnd}},
        {"matrix rows past the last constant", {0xFFFE0101, 0x00000014, 0xC00F0000, 0x90E40000, 0xA0E400FD, kEnd}},
        {"texm3x2tex without its pad row",
         {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000048, 0xB00F0001, 0xB0E40000, kEnd}},
        {"texture op reading a later stage", {0xFFFF0101, 0x00000043, 0xB00F0001, 0xB0E40002, kEnd}},
        {"empty write mask", {0xFFFE0101, 0x00000001, 0x80000000, 0x90E40000, kEnd}},
        {"co-issue in a vertex shader",
         {0xFFFE0101, 0x00000001, 0x800F0000, 0x90E40000, 0x40000001, 0x800F0001, 0x90E40000, kEnd}},
        {"co-issue with nothing before it", {0xFFFF0101, 0x40000001, 0x800F0000, 0x90E40000, kEnd}},
        {"dcl of an unknown usage", {0xFFFE0101, 0x0000001F, 0x8000000E, 0x900F0000, kEnd}},
        {"two dcl for one register",
         {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x0000001F, 0x80000003, 0x900F0000, kEnd}},
        {"predicated instruction", {0xFFFE0200, 0x12000001, 0x800F0000, 0x90E40000, kEnd}},
        {"sampler register in ps_1_1", {0xFFFF0101, 0x00000001, 0x800F0000, 0xA0E40800 | 0x00000000, kEnd}},
        {"mov to a0 in vs_2_0 (needs mova)", {0xFFFE0200, 0x02000001, 0xB0010000, 0x90000000, kEnd}},
        {"reading the address register", {0xFFFE0101, 0x00000001, 0x800F0000, 0xB0E40000, kEnd}},
        {"writing an input register", {0xFFFE0101, 0x00000001, 0x900F0000, 0x90E40000, kEnd}},
        {"depth output before ps_2_0", {0xFFFF0104, 0x00000001, 0x900F0800, 0x80E40000, kEnd}},
        {"texdepth on a register other than r5", {0xFFFF0104, 0x00000057, 0x800F0004, kEnd}},
        {"ps_2_0 cube sampler", {0xFFFF0200, 0x0200001F, 0x98000000, 0xA00F0800, kEnd}},
        // vs_2_0 static flow control: b0 = 0xE0E40800 as a source, l1 = 0xA0E41001, i0 = 0xF0E40000, aL = 0xF0E40800
        {"if without endif", {0xFFFE0200, 0x01000028, 0xE0E40800, kEnd}},
        {"else without if", {0xFFFE0200, 0x0000002A, kEnd}},
        {"endloop without loop", {0xFFFE0200, 0x0000001D, kEnd}},
        {"label without a ret before it", {0xFFFE0200, 0x0100001E, 0xA0E41001, 0x0000001C, kEnd}},
        {"call of a missing label", {0xFFFE0200, 0x01000019, 0xA0E41001, 0x0000001C, kEnd}},
        {"a subroutine that calls itself",
         {0xFFFE0200, 0x01000019, 0xA0E41001, 0x0000001C, 0x0100001E, 0xA0E41001, 0x01000019, 0xA0E41001, 0x0000001C,
          kEnd}},
        {"subroutine without ret", {0xFFFE0200, 0x0000001C, 0x0100001E, 0xA0E41001, kEnd}},
        {"ret inside if", {0xFFFE0200, 0x01000028, 0xE0E40800, 0x0000001C, 0x0000002B, kEnd}},
        {"code after the main ret outside a label", {0xFFFE0200, 0x0000001C, 0x02000001, 0x800F0000, 0x90E40000, kEnd}},
        {"aL outside a loop", {0xFFFE0200, 0x03000001, 0x800F0000, 0xA0E42000, 0xF0E40800, kEnd}},
        {"a boolean read by arithmetic", {0xFFFE0200, 0x02000001, 0x800F0000, 0xE0E40800, kEnd}},
        {"loop with the operands swapped", {0xFFFE0200, 0x0200001B, 0xF0E40000, 0xF0E40800, 0x0000001D, kEnd}},
        {"flow control in vs_1_1", {0xFFFE0101, 0x00000028, 0xE0E40800, 0x0000002B, kEnd}},
        {"vs_2_0 reading an undeclared input", {0xFFFE0200, 0x02000001, 0xC00F0000, 0x90E40001, kEnd}},
    };
    for (const Case& c : cases) {
        ShaderInfo info;
        EXPECT_EQ(ParseShader(c.tokens.data(), c.tokens.size(), &info), D3DERR_INVALIDCALL) << c.what;
    }
    // Good bytecode is still refused when there is nowhere to put the result.
    EXPECT_EQ(ParseShader(kVs11.data(), kVs11.size(), nullptr), D3DERR_INVALIDCALL);

    // Far more instructions than any model has slots for: refused before the GLSL grows with them.
    for (const DWORD version : {0xFFFE0101u, 0xFFFF0101u}) {
        std::vector<DWORD> big = {version};
        // One mov r0, r0 takes three tokens and needs no declaration, so the instruction count is
        // what causes the refusal.
        for (int i = 0; i < 600; ++i)
            big.insert(big.end(), {0x00000001, 0x800F0000, 0x80E40000});
        big.push_back(kEnd);
        ShaderInfo info;
        EXPECT_EQ(ParseShader(big.data(), big.size(), &info), D3DERR_INVALIDCALL);
        // Keeps the version token and the first 50 instructions, 1 + 150 tokens. That cuts off the
        // old end token, so a new one is pushed before the second parse.
        big.resize(1 + 3 * 50);  // 50 instructions fit every model
        big.push_back(kEnd);
        EXPECT_EQ(ParseShader(big.data(), big.size(), &info), S_OK);
    }
}

TEST(ShaderBytecode, ErrorNamesTheInstruction)
{
    ShaderInfo info;
    std::string reason;
    // Both dcl name v0, with different usages. The message is compared word for word, so rewording
    // it in the parser breaks this test.
    const std::vector<DWORD> twice = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000,
                                      0x0000001F, 0x80000003, 0x900F0000, kEnd};
    EXPECT_EQ(ParseShader(twice.data(), twice.size(), &info, &reason), D3DERR_INVALIDCALL);
    EXPECT_EQ(reason, "v0 is declared twice");
    const std::vector<DWORD> t = {0xFFFE0101, 0x00000001, 0x800F0000, 0x90E40000,
                                  0x00000001, 0x800F000C, 0x90E40000, kEnd};
    std::string why;
    size_t at = 0;
    ASSERT_EQ(DecodeShader(t.data(), t.size(), nullptr, &why, &at), D3DERR_INVALIDCALL);
    // The index points at the opcode token of the failing instruction: one version token plus the
    // three tokens of the first mov give 4.
    EXPECT_EQ(at, 4u);
    // The message has to mention the register; the rest of its wording is left open.
    EXPECT_NE(why.find("r12"), std::string::npos) << why;
}

TEST(ShaderBytecode, EveryTruncationIsRefused)
{
    // Shows that the whole stream is accepted; without this the refusals below would say nothing
    // about the cuts. The other two streams are parsed in full by the first test.
    EXPECT_EQ(Parse(kVs20Flow), S_OK);
    for (const auto* shader : {&kVs11, &kPs11, &kVs20Flow}) {
        // n runs from 0, an empty vector, to size - 1, where just the end token is gone.
        for (size_t n = 0; n < shader->size(); ++n) {
            // A copy of exactly n tokens, so the sanitizer sees any read past them.
            std::vector<DWORD> cut(shader->begin(), shader->begin() + static_cast<long>(n));
            ShaderInfo info;
            EXPECT_EQ(ParseShader(cut.data(), cut.size(), &info), D3DERR_INVALIDCALL) << "length " << n;
        }
    }
}

TEST(ShaderBytecode, MutatedStreamsNeverCrashAndAcceptedOnesTranslate)
{
    // A fixed seed gives the same mutations in every run, so a failing round can be repeated.
    std::mt19937 rng(1234);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        // Takes the three streams in turn and copies them afresh, so damage does not add up from
        // round to round.
        std::vector<DWORD> t = round % 3 == 0 ? kVs11 : round % 3 == 1 ? kPs11 : kVs20Flow;
        const int flips = 1 + static_cast<int>(rng() % 3);
        for (int f = 0; f < flips; ++f) {
            // The position is drawn first. About one change in four then replaces the whole token;
            // the others flip a single bit, which leaves the rest of the token intact and so can
            // get past the first checks of the parser.
            size_t at = rng() % t.size();
            if (rng() % 4 == 0)
                t[at] = rng();
            else
                t[at] ^= 1u << (rng() % 32);
        }
        // About a quarter of the rounds are also cut to a length from 0 to the full size, so cuts
        // and changed tokens are tried together.
        t.resize(rng() % 4 == 0 ? rng() % (t.size() + 1) : t.size());
        ShaderInfo info;
        // TranslateShader takes a pointer without a length, so it is called just for streams the
        // parser accepted. For those the contract is strict: an empty result counts as a failure,
        // and error gives the reason.
        if (ParseShader(t.data(), t.size(), &info) == S_OK) {
            ++accepted;
            std::string error;
            EXPECT_FALSE(TranslateShader(t.data(), info, &error).empty()) << error;
        }
    }
    EXPECT_GT(accepted, 0);  // some mutations stay valid, so the translator was exercised
}
