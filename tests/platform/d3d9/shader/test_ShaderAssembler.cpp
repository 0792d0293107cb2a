// Assembler: text to the documented token encoding, checked against hand-written token arrays,
// and bad text refused with messages that name line and column.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "platform/d3d9/shader/ShaderAssembler.h"
#include "platform/d3d9/shader/ShaderBytecode.h"

using namespace zyn::shader;

namespace {

// Holds the shader assembler to three promises: good text gives exact tokens, bad text gives a
// message at the right place, and random text ends in one or the other. Assemble and Errors wrap
// AssembleShaderText for the two outcomes. Assemble returns no tokens on failure and fails the
// test itself, unless the caller passes a string for the messages. Errors expects a refusal and
// returns the messages for the test to search. DecodeShader serves as a second judge of the
// hand-written arrays and of random text that was accepted.
std::vector<DWORD> Assemble(const std::string& text, const std::vector<AsmMacro>& defines = {},
                            std::string* messages = nullptr)
{
    std::vector<DWORD> tokens;
    std::string local;
    if (!AssembleShaderText(text.data(), text.size(), defines, &tokens, messages ? messages : &local)) {
        if (!messages)
            ADD_FAILURE() << local;
        return {};
    }
    return tokens;
}

std::string Errors(const std::string& text)
{
    std::vector<DWORD> tokens;
    std::string messages;
    // An ASSERT macro cannot be used in a function that returns a value, so an unexpected success
    // is recorded and the test goes on.
    EXPECT_FALSE(AssembleShaderText(text.data(), text.size(), {}, &tokens, &messages)) << text;
    return messages;
}

// Lets the expected arrays spell def constants as floats: F(1.0f) is 0x3F800000 and F(0.5f) is
// 0x3F000000.
DWORD F(float f) { return std::bit_cast<DWORD>(f); }

}  // namespace

TEST(ShaderAssembler, MatchesHandWrittenTokens)
{
    struct Case {
        const char* name;
        const char* text;
        // Worked example, mov oD0, v1 in vs_1_1: 0x00000001 is the opcode. 0xD00F0000 is the
        // destination, with register type 5 in bits 28 to 30, write mask F for xyzw, and number 0.
        // 0x90E40001 is the source, with type 1, swizzle E4 for xyzw, and number 1. 0x0000FFFF
        // ends the stream.
        std::vector<DWORD> tokens;
    };
    // From version 2_0 on, the opcode token carries the count of its operand tokens in bits 24 to
    // 27. So m4x4 is 0x00000014 in vs_1_1 but 0x04000014 in the vs_2_0 case, where the address
    // register a0 takes a token of its own as the fourth operand. In vs_1_1 relative addressing is
    // only bit 13 of the constant: c[a0.x + 8] is 0xA0E42008. A short swizzle repeats its last
    // letter, so -v2.yx is encoded as yxxx, 0x01, under the negate modifier: 0x91010002.
    const Case cases[] = {
        {"vs_1_1 transform",
         "vs_1_1\n"
         "dcl_position v0\n"
         "dcl_color v1   ; diffuse\n"
         "m4x4 oPos, v0, c0   // to clip space\n"
         "mov oD0, v1\n",
         {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x0000001F, 0x8000000A, 0x900F0001, 0x00000014, 0xC00F0000,
          0x90E40000, 0xA0E40000, 0x00000001, 0xD00F0000, 0x90E40001, 0x0000FFFF}},
        {"vs_1_1 swizzles, masks, negation, relative constants",
         "vs.1.1\n"
         "dcl_texcoord3 v2\n"
         "mov a0.x, v2.x\n"
         "mad r1.xz, -v2.yx, c[a0.x + 8], c3.w\n"
         "mov oT2.xy, c[a0.x]\n"
         "mov oFog, r1.z\n",
         {0xFFFE0101, 0x0000001F, 0x80030005, 0x900F0002, 0x00000001, 0xB0010000, 0x90000002, 0x00000004, 0x80050001,
          0x91010002, 0xA0E42008, 0xA0FF0003, 0x00000001, 0xE0030002, 0xA0E42000, 0x00000001, 0xC00F0001, 0x80AA0001,
          0x0000FFFF}},
        {"ps_1_4 def, texld, texcrd _dz, phase, shift and co-issue with complement",
         "ps_1_4\n"
         "def c0, 1.0, 0.5, 0, 1\n"
         "texld r0, t0\n"
         "texcrd r1.rgb, t1_dz\n"
         "phase\n"
         "mul_x2 r0.rgb, r0, c0\n"
         "+mov_sat r0.a, 1-r1.b\n",
         {0xFFFF0104, 0x00000051, 0xA00F0000, F(1.0f),    F(0.5f),    F(0.0f),    F(1.0f),    0x00000042,
          0x800F0000, 0xB0E40000, 0x00000040, 0x80070001, 0xB9E40001, 0x0000FFFD, 0x00000005, 0x81070000,
          0x80E40000, 0xA0E40000, 0x40000001, 0x80180000, 0x86AA0001, 0x0000FFFF}},
        {"ps_1_1 texture ops and source modifiers",
         "ps_1_1\n"
         "tex t0\n"
         "texbem t1, t0\n"
         "dp3_sat r0, t1_bx2, -v0_bias\n"
         "cnd_d2 r0, r0.a, c1, t0\n",
         {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000043, 0xB00F0001, 0xB0E40000, 0x00000008, 0x801F0000, 0xB4E40001,
          0x93E40000, 0x00000050, 0x8F0F0000, 0x80FF0000, 0xA0E40001, 0xB0E40000, 0x0000FFFF}},
        {"vs_2_0 lengths, mova and the relative-address token",
         "vs_2_0\n"
         "dcl_position v0\n"
         "dcl_blendindices v1\n"
         "mova a0.x, v1.x\n"
         "m4x4 oPos, v0, c[a0.x + 4]\n",
         {0xFFFE0200, 0x0200001F, 0x80000000, 0x900F0000, 0x0200001F, 0x80000002, 0x900F0001, 0x0200002E, 0xB0010000,
          0x90000001, 0x04000014, 0xC00F0000, 0x90E40000, 0xA0E42004, 0xB0000000, 0x0000FFFF}},
        {"vs_2_0 static flow control",
         "vs_2_0\n"
         "defi i0, 3, 0, 1, 0\n"
         "if !b1\n"
         "loop aL, i0\n"
         "add r0, r0, c[aL + 2]\n"
         "endloop\n"
         "endif\n"
         "callnz l2, b1\n"
         "ret\n"
         "label l2\n"
         "rep i0\n"
         "mov r1, r0\n"
         "endrep\n"
         "ret\n",
         {0xFFFE0200, 0x05000030, 0xF00F0000, 0x00000003, 0x00000000, 0x00000001, 0x00000000, 0x01000028, 0xEDE40801,
          0x0200001B, 0xF0E40800, 0xF0E40000, 0x04000002, 0x800F0000, 0x80E40000, 0xA0E42002, 0xF0000800, 0x0000001D,
          0x0000002B, 0x0200001A, 0xA0E41002, 0xE0E40801, 0x0000001C, 0x0100001E, 0xA0E41002, 0x01000026, 0xF0E40000,
          0x02000001, 0x800F0001, 0x80E40000, 0x00000027, 0x0000001C, 0x0000FFFF}},
        {"ps_2_0 declarations, texldp and abs",
         "ps_2_0\n"
         "dcl t0.xy\n"
         "dcl_2d s1\n"
         "texldp r0, t0, s1\n"
         "mov oC0, r0_abs\n",
         {0xFFFF0200, 0x0200001F, 0x80000000, 0xB0030000, 0x0200001F, 0x90000000, 0xA00F0801, 0x03010042, 0x800F0000,
          0xB0E40000, 0xA0E40801, 0x02000001, 0x800F0800, 0x8BE40000, 0x0000FFFF}},
    };
    for (const Case& c : cases) {
        // EXPECT rather than ASSERT, so one wrong case does not hide those after it; the name
        // tells them apart.
        EXPECT_EQ(Assemble(c.text), c.tokens) << c.name;
        // The hand-written arrays are valid bytecode in their own right.
        EXPECT_EQ(DecodeShader(c.tokens.data(), c.tokens.size(), nullptr), S_OK) << c.name;
    }
}

TEST(ShaderAssembler, PreprocessorDefinesAndConditionals)
{
    const std::string text =
        "ps_1_1\n"
        "#define TINT c2\n"
        "#ifdef DOUBLE\n"
        "mul_x2 r0, v0, TINT\n"
        "#else\n"
        "mul r0, v0, TINT\n"
        "#endif\n"
        "/* a block comment\n"
        "   over two lines */\n"
        "#if 0\n"
        "this is not assembled\n"
        "#endif\n";
    // Without DOUBLE the #else branch is taken, and TINT becomes c2, 0xA0E40002. The comment and
    // the #if 0 block must leave no tokens.
    const std::vector<DWORD> plain = {0xFFFF0101, 0x00000005, 0x800F0000, 0x90E40000, 0xA0E40002, 0x0000FFFF};
    EXPECT_EQ(Assemble(text), plain);
    std::vector<DWORD> doubled = plain;
    // Index 2 is the destination of the mul, after the version and opcode tokens. The _x2 shift is
    // a 1 in bits 24 to 27, which turns 0x800F0000 into 0x810F0000.
    doubled[2] = 0x810F0000;
    EXPECT_EQ(Assemble(text, {{"DOUBLE", "1"}}), doubled);
    // #if expressions, #elif chains and defined() of a macro whose value is itself a name.
    const std::string chain =
        "ps_1_1\n"
        "#define LEVEL 2\n"
        "#define COL v1\n"
        "#if LEVEL > 2 || !defined(COL)\n"
        "mov r0, c0\n"
        "#elif (LEVEL * 2 == 4) && defined COL\n"
        "mov r0, COL\n"
        "#elif 1\n"
        "mov r0, c1\n"
        "#else\n"
        "mov r0, c2\n"
        "#endif\n"
        "#pragma anything\n";
    // LEVEL is 2, so 2 > 2 is false and COL is defined, which rules out the first branch. The
    // second holds, as 2 * 2 == 4, and gives v1, 0x90E40001. The later #elif 1 is true as well but
    // must be skipped, because a branch was already taken. The name after defined must not be
    // expanded, or v1 would be looked up instead of COL.
    EXPECT_EQ(Assemble(chain), (std::vector<DWORD>{0xFFFF0101, 0x00000001, 0x800F0000, 0x90E40001, 0x0000FFFF}));
    std::string m = Errors("ps_1_1\n#error no tint\n");
    // Column 2 is the directive's name, just after the #.
    EXPECT_NE(m.find("(2,2): error: #error no tint"), std::string::npos) << m;
    m = Errors("ps_1_1\n#if 1 / 0\n#endif\n");
    EXPECT_NE(m.find("division by zero"), std::string::npos) << m;
    // Arithmetic beyond 64 bits and deep nesting are refused, in #if and in relative addresses
    // (found by fuzz_assembler: the sums and products overflowed).
    for (const char* e : {"9223372036854775807 + 4", "-9223372036854775807 - 3 - 101", "4611686018427387904 * 2",
                          "-(-9223372036854775807 - 1)", "(-9223372036854775807 - 1) / -1"}) {
        // The smallest 64-bit value is -9223372036854775808, so -9223372036854775807 - 1 still
        // fits. Negating it or dividing it by -1 gives 2^63, one more than the largest value, as
        // does 4611686018427387904 * 2.
        m = Errors(std::string("ps_1_1\n#if ") + e + "\n#endif\n");
        EXPECT_NE(m.find("integer overflow in #if"), std::string::npos) << e << ": " << m;
    }
    m = Errors("vs_1_1\nmov r0, c[a0.x + 9223372036854775807 + 1]\n");
    EXPECT_NE(m.find("relative address offset out of range"), std::string::npos) << m;
    // The sum, 3000, is far from overflowing 64 bits, but a token has only 11 bits for the
    // register number, at most 2047.
    m = Errors("vs_1_1\nmov r0, c[a0.x + 1000 + 1000 + 1000]\n");
    EXPECT_NE(m.find("out of range"), std::string::npos) << m;
    // The brackets balance, so only the depth can be the reason for refusal. A parser that
    // recursed once per bracket without a limit could run out of stack.
    m = Errors("ps_1_1\n#if " + std::string(5000, '(') + "1" + std::string(5000, ')') + "\n#endif\n");
    EXPECT_NE(m.find("nested too deeply"), std::string::npos) << m;
    m = Errors("ps_1_1\n#else\n");
    EXPECT_NE(m.find("#else without #if"), std::string::npos) << m;
    // A define from the caller can stand for a register.
    EXPECT_EQ(Assemble("ps_1_1\nmov r0, COL\n", {{"COL", "v1"}}),
              (std::vector<DWORD>{0xFFFF0101, 0x00000001, 0x800F0000, 0x90E40001, 0x0000FFFF}));
}

TEST(ShaderAssembler, BadTextIsRefusedWithItsLineAndColumn)
{
    struct Case {
        const char* text;
        const char* where;  // "(line,column)"
        const char* what;   // part of the message
    };
    // Lines and columns count from 1. In "mov r0, q0" the q is the ninth character, hence (2,9).
    // In "  add r0, v0" the missing comma is reported just past the last operand, at column 13.
    // Errors that concern a whole instruction, such as a shift the version lacks, point at its
    // first character, (2,1).
    const Case cases[] = {
        {"mov r0, v0\n", "(1,1)", "version"},
        {"vs_1_1\nmvo r0, v0\n", "(2,1)", "unknown instruction 'mvo'"},
        {"vs_1_1\nmov r0, q0\n", "(2,9)", "unknown register 'q0'"},
        {"vs_1_1\nmov r0 v0\n", "(2,8)", "expected ','"},
        {"vs_1_1\n  add r0, v0\n", "(2,13)", "expected ','"},
        {"vs_1_1\nmov r0.yx, v0\n", "(2,8)", "bad write mask"},
        {"vs_1_1\nmov r0, v0.xq\n", "(2,12)", "bad swizzle"},
        {"vs_1_1\nmov r0, v0, v1\n", "(2,11)", "unexpected ','"},
        {"vs_1_1\nmov r12, v0\n", "(2,1)", "r12 out of range"},
        {"ps_1_1\ntexld r0, t0\n", "(2,1)", "not an instruction of ps_1_1"},
        {"ps_1_1\nmov_x8 r0, v0\n", "(2,1)", "shift"},
        {"vs_1_1\nmov r0, v0_bx2\n", "(2,1)", "source modifier"},
        {"vs_1_1\ndef c0, 1.0, 2.0, x, 4\n", "(2,19)", "def needs four numbers"},
        {"vs_1_1\ndcl v0\n", "(2,1)", "needs a usage"},
        {"vs_1_1\n#ifdef X\n", "missing #endif", ""},
        {"vs_1_1\n#include \"a.vsh\"\n", "(2,2)", "#include"},
        {"vs_3_0\n", "(1,1)", "not supported"},
    };
    for (const Case& c : cases) {
        const std::string m = Errors(c.text);
        EXPECT_NE(m.find(c.where), std::string::npos) << c.text << " -> " << m;
        EXPECT_NE(m.find(c.what), std::string::npos) << c.text << " -> " << m;
        // With position 0, rfind matches only at the very start, so the message has to begin with
        // "memory(", which stands where a file name would.
        EXPECT_EQ(m.rfind("memory(", 0), 0u) << m;
    }
    // Several errors are all reported, each on its own line.
    const std::string m = Errors("vs_1_1\nfoo r0\nmov r0, q1\n");
    EXPECT_NE(m.find("(2,1)"), std::string::npos) << m;
    EXPECT_NE(m.find("(3,9)"), std::string::npos) << m;
}

TEST(ShaderAssembler, GarbageTextNeverCrashes)
{
    // Fragments of real syntax shuffled together, plus raw bytes: every result is either valid
    // bytecode or a message, never a crash or a read past the text.
    const char* pieces[] = {"vs_1_1",
                            "ps_1_4",
                            "ps.1.1",
                            "mov",
                            "mad_sat",
                            "+",
                            "r0",
                            "c[a0.x + 3]",
                            "c[",
                            "]",
                            ".xyzw",
                            ".q",
                            "_bx2",
                            "-",
                            "1-",
                            ",",
                            "\n",
                            "#define A r1\n",
                            "#ifdef A\n",
                            "#endif\n",
                            "#if\n",
                            "def c0, 1, 2",
                            "3e",
                            "/*",
                            "*/",
                            "//",
                            ";",
                            "texld",
                            "t0_dz",
                            "phase",
                            "dcl_texcoord9",
                            "dcl_2d",
                            "s0",
                            "oPos",
                            "A",
                            "\t",
                            "99999999999999999999",
                            "c2047",
                            "texm3x2pad",
                            "a0.w"};
    // The fixed seed gives the same texts on every run, so a failure can be repeated. Adding or
    // reordering pieces changes the texts.
    uint32_t seed = 99;
    auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int n = static_cast<int>(next() % 40);
        for (int i = 0; i < n; ++i) {
            if (next() % 8 == 0)
                text += static_cast<char>(next() & 0xFF);
            else
                text += pieces[next() % (sizeof pieces / sizeof pieces[0])];
            // Without the space, neighbouring pieces join into one word: r0 and _bx2 become
            // r0_bx2, a register with a modifier.
            if (next() % 3 == 0)
                text += ' ';
        }
        std::vector<char> exact(text.begin(), text.end());  // no terminator: the length bounds the read
        // Fresh in each round, so a message from an earlier round cannot satisfy the check below.
        std::vector<DWORD> tokens;
        std::string messages;
        if (AssembleShaderText(exact.data(), exact.size(), {}, &tokens, &messages)) {
            EXPECT_EQ(DecodeShader(tokens.data(), tokens.size(), nullptr), S_OK) << text;
        } else {
            EXPECT_FALSE(messages.empty()) << text;
        }
    }
}
