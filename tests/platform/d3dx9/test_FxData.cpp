// Compiled effects and FX text without a device: the compiled bytes are stable and every damaged
// form of them is refused cleanly (run under AddressSanitizer too); bad FX and HLSL text is
// reported at its line and column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/d3dx9/effect/FxCompiler.h"
#include "platform/d3dx9/effect/FxModel.h"

namespace {

using zyn::fx::Effect;

// Every kind of thing the format stores: scalars, vectors, matrices, arrays, a struct, strings,
// textures, a sampler_state, annotations, asm and HLSL shaders, techniques with several passes.
const char kRich[] = R"(
struct Light { float3 dir; float4 colour; };
float4x4 WorldViewProj : WORLDVIEWPROJECTION < string UIName = "wvp"; >;
row_major float3x4 Bones[2];
float4 Tint = {1, 0.5, 0.25, 1};
int Count = 3;
bool Flag = true;
Light Sun;
string Title = "title";
texture Tex < string ResourceName = "grid.bmp"; >;
textureCUBE Env;
sampler2D Grid = sampler_state { Texture = <Tex>; MinFilter = Point; MagFilter = Linear; AddressU = Clamp; AddressV = Wrap; };
float4 VS(float3 p : POSITION) : POSITION { return mul(float4(p, 1), WorldViewProj); }
float4 PS(float2 uv : TEXCOORD0, uniform float4 textureTint, uniform float floatScale) : COLOR { return tex2D(Grid, uv) * textureTint * floatScale; }
technique Hlsl < int Order = 1; > {
    pass P0 < string Note = "first"; > { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(Tint, 0.5); }
    pass P1 { AlphaBlendEnable = TRUE; SrcBlend = One; DestBlend = One; ZWriteEnable = false; }
}
technique Asm {
    pass P0 {
        VertexShader = asm { vs_1_1
            dcl_position v0
            m4x4 oPos, v0, c0 };
        PixelShader = asm { ps_1_1
            mov r0, c0 };
        VertexShaderConstant4[0] = <WorldViewProj>;
        PixelShaderConstant1[0] = <Tint>;
        WorldTransform[0] = <WorldViewProj>;
        LightEnable[0] = true; LightDiffuse[0] = {1, 1, 1, 1}; MaterialPower = 8;
        Sampler[0] = <Grid>; Texture[1] = <Env>; ColorOp[0] = Modulate; MinFilter[1] = Anisotropic;
    }
}
)";

// Turns FX text into the serialised bytes that the other tests read, cut and damage. A compile
// failure is recorded here with the text of all messages, and the empty vector returned then is
// what callers test for before they index into the result.
std::vector<uint8_t> Compile(const std::string& source)
{
    zyn::fx::CompileRequest req;
    req.source = source;
    Effect e;
    std::vector<zyn::hlsl::Message> msgs;
    const bool ok = zyn::fx::CompileFx(req, &e, &msgs);
    std::string text;
    for (const auto& m : msgs)
        text += m.file + "(" + std::to_string(m.line) + "," + std::to_string(m.column) + "): " + m.text + "\n";
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns a vector.
    EXPECT_TRUE(ok) << text;
    return ok ? zyn::fx::WriteEffect(e) : std::vector<uint8_t>{};
}

// Parses bytes for tests that may care only about acceptance: without `e` the effect goes into a
// local and is dropped. The reason is collected even when the caller passes no `why`, so a refusal
// that gives no explanation fails whichever test caused it.
bool Read(const std::vector<uint8_t>& bytes, Effect* e = nullptr, std::string* why = nullptr)
{
    Effect local;
    std::string reason;
    const bool ok = zyn::fx::ReadEffect(bytes.data(), bytes.size(), e ? e : &local, &reason);
    if (why)
        *why = reason;
    if (!ok) {
        EXPECT_FALSE(reason.empty()) << "a refusal says why";
    }
    return ok;
}

// Overwrites four bytes in place, lowest byte first: Put(&b, 8, 2) leaves 02 00 00 00 at offsets 8
// to 11. The size is not checked, so at + 4 must not exceed it.
void Put(std::vector<uint8_t>* b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Offset of field `k` (0 class, 1 type, 2 rows, 3 columns, 4 elements, 5 flags) of the parameter
// record named `name` with an empty semantic.
size_t FieldOf(const std::vector<uint8_t>& b, const std::string& name, int k)
{
    // The search key is the name's length, its characters without padding, and a zero length for
    // the semantic. For "Count" that is 05 00 00 00, five letters and 00 00 00 00, 13 bytes in
    // all, so field 2 (rows) starts 13 + 4 * 2 = 21 bytes after the match.
    std::vector<uint8_t> pattern(4);
    Put(&pattern, 0, static_cast<uint32_t>(name.size()));
    pattern.insert(pattern.end(), name.begin(), name.end());
    pattern.insert(pattern.end(), 4, 0);  // empty semantic
    auto it = std::search(b.begin(), b.end(), pattern.begin(), pattern.end());
    // The first match wins, and the offset means something only if the name occurs with an empty
    // semantic.
    EXPECT_NE(it, b.end()) << name;
    return static_cast<size_t>(it - b.begin()) + pattern.size() + 4 * static_cast<size_t>(k);
}

// Two compiles of one text must agree, and reading then writing must reproduce the bytes exactly.
// The counts that follow guard against an effect that round-trips but has lost content.
TEST(FxData, CompileWriteReadWriteGivesTheSameBytes)
{
    const std::vector<uint8_t> a = Compile(kRich), b = Compile(kRich);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b) << "identical text gives identical bytes";
    Effect e;
    ASSERT_TRUE(Read(a, &e));
    EXPECT_EQ(zyn::fx::WriteEffect(e), a);
    ASSERT_EQ(e.techniques.size(), 2u);
    EXPECT_EQ(e.techniques[0].passes.size(), 2u);
    EXPECT_EQ(e.techniques[1].name, "Asm");
    // Two shaders come from the compile statements in technique Hlsl and two from the asm blocks
    // in technique Asm.
    EXPECT_EQ(e.shaders.size(), 4u);
    // Parameters declared without a value are stored with zeros, so the bytes hold every value.
    for (const auto& p : e.parameters)
        if (p.cls != D3DXPC_OBJECT) {
            // Values are kept as 32-bit words while ValueBytes counts bytes, hence the factor: the
            // float4 Tint has 4 words for 16 bytes. Object parameters are left out because they
            // hold no value words.
            EXPECT_EQ(p.value.size() * 4, zyn::fx::ValueBytes(p)) << p.name;
        }
}

// Integer and DWORD initialisers in either range keep their bits; beyond both they saturate.
TEST(FxData, IntegerInitialisersKeepTheirBits)
{
    zyn::fx::CompileRequest req;
    // The four texts cover each side of both ranges. 0xFF336699 is too big for a signed int but
    // fits unsigned, and -1 keeps its two's complement bits. 1e12 is above the unsigned maximum
    // and stops at 0xFFFFFFFF, while -1e12 is below the signed minimum and stops at 0x80000000.
    req.source = "dword Colour = 0xFF336699;\nint Minus = -1;\nint Huge = 1e12;\nint Low = -1e12;\n";
    Effect e;
    std::vector<zyn::hlsl::Message> msgs;
    ASSERT_TRUE(zyn::fx::CompileFx(req, &e, &msgs));
    std::map<std::string, uint32_t> got;
    // A parameter without value words gets a marker that matches none of the expected numbers, so
    // the comparison fails instead of an empty vector being indexed.
    for (const auto& p : e.parameters)
        got[p.name] = p.value.empty() ? 0xDEADu : p.value[0];
    // Comparing whole maps also fails on a missing or an additional parameter name.
    EXPECT_EQ(got, (std::map<std::string, uint32_t>{
                       {"Colour", 0xFF336699u}, {"Minus", 0xFFFFFFFFu}, {"Huge", 0xFFFFFFFFu}, {"Low", 0x80000000u}}));
}

// Tries each length from zero to one byte short of the whole, so the reader runs out of input at
// every possible position.
TEST(FxData, EveryTruncationIsRefused)
{
    const std::vector<uint8_t> a = Compile(kRich);
    ASSERT_FALSE(a.empty());
    for (size_t n = 0; n < a.size(); ++n) {
        // Each cut is a vector of its own, not a smaller size passed with the full buffer, so that
        // AddressSanitizer can notice a read beyond the cut.
        const std::vector<uint8_t> cut(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_FALSE(Read(cut)) << "cut at " << n;
    }
    // The opposite case: a complete effect followed by one byte must also be refused, so the
    // reader has to consume its input exactly.
    std::vector<uint8_t> longer = a;
    longer.push_back(0);
    EXPECT_FALSE(Read(longer)) << "bytes after the effect";
}

// Every word overwritten with values that break counts, kinds and indices: refused or read, never
// a fault; and what is read writes back as it was read.
TEST(FxData, EveryWordOverwrittenIsSafe)
{
    // A fresh copy is damaged each time, so only one word differs from valid bytes and a failure
    // message with the offset and value is enough to repeat it.
    const std::vector<uint8_t> a = Compile(kRich);
    ASSERT_FALSE(a.empty());
    // The values run from the largest unsigned and signed numbers, which provoke overflow in size
    // calculations, down to small ones that may pass as a valid count or index and so reach deeper
    // into the reader.
    for (uint32_t v : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x10000u, 17u, 3u, 0u}) {
        // Offsets step from the start of the bytes. Names are stored unpadded, so a write further
        // on may straddle two fields, and up to three bytes at the very end stay as they were.
        for (size_t at = 0; at + 4 <= a.size(); at += 4) {
            std::vector<uint8_t> b = a;
            Put(&b, at, v);
            Effect e;
            std::string why;
            if (zyn::fx::ReadEffect(b.data(), b.size(), &e, &why)) {
                // The comparison is with the damaged bytes, not the original ones: a reader that
                // quietly corrected or dropped an odd value would fail here.
                ASSERT_EQ(zyn::fx::WriteEffect(e), b) << "word " << at << " = " << v;
            } else {
                ASSERT_FALSE(why.empty());
            }
        }
    }
}

// Works in two stages. The first damages a parsed effect and writes it out, which gives
// well-formed bytes with inconsistent content; the second patches the bytes directly, for damage
// to the header and to declared shapes. Both expect the reader to refuse.
TEST(FxData, DamagedFieldsAreRefused)
{
    using Mutation = std::function<void(Effect*)>;
    // The mutations address parameters and states by position in kRich, so reordering its
    // declarations means updating these indices.
    const struct {
        const char* name;
        Mutation mutate;
    } cases[] = {
        {"state names a missing parameter", [](Effect* e) { e->techniques[1].passes[0].states[2].reference = 99; }},
        {"state names a missing shader",
         [](Effect* e) {
             // Marking the value as a shader makes `reference` an index into the effect's shaders.
             // There are four of them, so 0 to 3 are valid and 99 is not.
             auto& s = e->techniques[1].passes[0].states[0];
             s.valueKind = zyn::fx::ValueKind::Shader;
             s.reference = 99;
         }},
        {"shader parameter names a missing shader", [](Effect* e) { e->parameters[0].shader = 7; }},
        {"value shorter than its type", [](Effect* e) { e->parameters[2].value.pop_back(); }},
        {"object holds a value", [](Effect* e) { e->parameters[7].value = {1}; }},
        {"annotation value longer than its type",
         [](Effect* e) { e->techniques[0].annotations[0].value.push_back(0); }},
        {"sampler_state holds a render state",
         [](Effect* e) { e->parameters[9].samplerStates[1].kind = zyn::fx::StateKind::Render; }},
        {"sampler_state names a sampler recursively",
         [](Effect* e) {
             // Index 9 is Grid, the very parameter whose state is changed, so the sampler now
             // refers to itself. Code that followed such a reference without a check would never
             // come to an end.
             auto& s = e->parameters[9].samplerStates[1];
             s.kind = zyn::fx::StateKind::SamplerParam;
             s.valueKind = zyn::fx::ValueKind::Parameter;
             s.reference = 9;
         }},
        {"constant state sets too many registers", [](Effect* e) { e->techniques[1].passes[0].states[2].id = 100000; }},
        {"pixel shader holding vertex bytecode", [](Effect* e) { e->shaders[1].pixel = !e->shaders[1].pixel; }},
        {"shader without bytecode", [](Effect* e) { e->shaders[0].code.clear(); }},
        {"parameters nested too deep",
         [](Effect* e) {
             // The nest grows from the inside out: each round puts the current parameter into a
             // new struct, which then becomes the current one. After 20 rounds the scalar sits
             // under 20 structs.
             zyn::fx::Parameter p;
             p.cls = D3DXPC_SCALAR;
             for (int i = 0; i < 20; ++i) {
                 zyn::fx::Parameter outer;
                 outer.cls = D3DXPC_STRUCT;
                 outer.rows = outer.columns = 0;
                 outer.members.push_back(p);
                 p = outer;
             }
             e->parameters.push_back(p);
         }},
    };
    // Compiled and parsed once; each case below changes its own copy, so no damage carries over to
    // the next.
    const std::vector<uint8_t> a = Compile(kRich);
    Effect base;
    ASSERT_TRUE(Read(a, &base));
    // These checks tie the numbers in the mutations to the names they mean. Counting starts with
    // WorldViewProj at 0, which puts Tint at 2, Tex at 7 and Grid at 9. If kRich changes, the test
    // stops here instead of damaging some other parameter.
    ASSERT_EQ(base.parameters[2].name, "Tint");
    ASSERT_EQ(base.parameters[7].name, "Tex");
    ASSERT_EQ(base.parameters[9].name, "Grid");
    ASSERT_EQ(base.techniques[1].passes[0].states[2].kind, zyn::fx::StateKind::VertexConstantF);
    for (const auto& c : cases) {
        Effect e = base;
        c.mutate(&e);
        std::string why;
        // The writer has to serialise the inconsistent effect as it stands, because the refusal
        // must come from the reader.
        EXPECT_FALSE(Read(zyn::fx::WriteEffect(e), nullptr, &why)) << c.name;
    }

    // Byte-level damage: magic, version, counts and shapes larger than the bytes can hold.
    const struct {
        const char* name;
        // The version sits at offset 8 and the parameter count at 12, while FieldOf finds records
        // whose place depends on the strings before them. The element counts aim at size
        // arithmetic: 0x40000000 elements of 4 bytes make 0x100000000, which is 0 in 32 bits and
        // would look small enough. A texture has no value words at all, so their length cannot
        // limit its element count.
        std::function<void(std::vector<uint8_t>*)> mutate;
    } bytes[] = {
        {"another origin's bytes", [](std::vector<uint8_t>* b) { (*b)[0] = 0x01; }},
        {"a later version", [](std::vector<uint8_t>* b) { Put(b, 8, 2); }},
        {"parameter count beyond the bytes", [](std::vector<uint8_t>* b) { Put(b, 12, 0x01000000); }},
        {"unknown class", [&](std::vector<uint8_t>* b) { Put(b, FieldOf(*b, "Count", 0), 99); }},
        {"five rows", [&](std::vector<uint8_t>* b) { Put(b, FieldOf(*b, "Count", 2), 5); }},
        {"array of a scalar the value does not hold",
         [&](std::vector<uint8_t>* b) { Put(b, FieldOf(*b, "Count", 4), 0x40000000); }},
        {"texture array of four thousand million handles",
         [&](std::vector<uint8_t>* b) { Put(b, FieldOf(*b, "Env", 4), 0xFFFFFFFF); }},
    };
    for (const auto& c : bytes) {
        std::vector<uint8_t> b = a;
        c.mutate(&b);
        EXPECT_FALSE(Read(b)) << c.name;
    }
    // No bytes and nowhere to put the reason: the reader must return false without using either
    // pointer.
    EXPECT_FALSE(zyn::fx::ReadEffect(nullptr, 0, &base, nullptr));
}

// Bad text: each error at the line and column where it stands.
TEST(FxData, BadTextIsReportedAtItsLineAndColumn)
{
    const struct {
        const char* name;
        const char* source;
        int line, column;
        const char* says;
    } cases[] = {
        {"unknown state name", "technique T {\n  pass P {\n    ZEnable = TRUE;\n    Zenabled = TRUE;\n  }\n}\n", 4, 5,
         "Zenabled"},
        {"bad value", "technique T {\n  pass P { CullMode = Sideways; }\n}\n", 2, 23, "Sideways"},
        {"missing semicolon", "float4 A = {1, 2, 3, 4}\nfloat B;\n", 2, 1, "';'"},
        {"undefined parameter", "technique T {\n  pass P {\n    Texture[0] = <Missing>;\n  }\n}\n", 3, 19, "Missing"},
        {"HLSL type error",
         "float4 PS() : COLOR {\n  float4 c = 1;\n  sampler2D s = c;\n  return c;\n}\ntechnique T { pass P { "
         "PixelShader = compile ps_2_0 PS(); } }\n",
         3, 0, ""},
        {"unsupported profile",
         "float4 PS() : COLOR { return 1; }\ntechnique T {\n  pass P { PixelShader = compile ps_5_0 PS(); }\n}\n", 3,
         34, "ps_5_0"},
        {"unknown type", "\n  flaot4 A;\n", 2, 3, "flaot4"},
        {"bracket for a parameter name", "float4 PS(float2 [ : TEXCOORD0) : COLOR { return 1; }\n", 1, 18, "'['"},
        {"parameter without a name", "float4 PS(in float2 : TEXCOORD0) : COLOR { return 1; }\n", 1, 21,
         "parameter name"},
        // The HLSL parser would crash on these: the bracket check stops them first.
        {"unclosed array size of a parameter",
         "float4 k;\nfloat4 PS(float4 uv [2) : COLOR { return uv; }\ntechnique T { pass P { PixelShader = compile "
         "ps_2_0 PS(); } }\n",
         2, 0, "'['"},
    };
    for (const auto& c : cases) {
        zyn::fx::CompileRequest req;
        req.source = c.source;
        // The name given here must come back in each message and at the head of the formatted
        // text.
        req.fileName = "bad.fx";
        Effect e;
        std::vector<zyn::hlsl::Message> msgs;
        EXPECT_FALSE(zyn::fx::CompileFx(req, &e, &msgs)) << c.name;
        ASSERT_FALSE(msgs.empty()) << c.name;
        // Only the first message is compared, since one mistake may cause others after it; the
        // full list is printed when a check fails.
        const auto& m = msgs.front();
        std::string all;
        for (const auto& x : msgs)
            all += x.file + "(" + std::to_string(x.line) + "," + std::to_string(x.column) + "): " + x.text + "\n";
        EXPECT_EQ(m.file, "bad.fx") << c.name;
        EXPECT_EQ(m.line, c.line) << c.name << "\n" << all;
        // No message may have column 0 itself, so even the rows that leave it open require a
        // positive one.
        if (c.column)
            EXPECT_EQ(m.column, c.column) << c.name << "\n" << all;
        else
            EXPECT_GT(m.column, 0) << c.name << "\n" << all;
        EXPECT_NE(m.text.find(c.says), std::string::npos) << c.name << "\n" << all;
        // What the error buffer of D3DXCreateEffect and the compiler holds.
        const std::string buffer = zyn::hlsl::FormatMessages(msgs);
        const std::string where = "bad.fx(" + std::to_string(m.line) + "," + std::to_string(m.column) + "): error";
        // rfind with position 0 can match only at the start, so this is a prefix test: the buffer
        // must begin with text such as "bad.fx(4,5): error".
        EXPECT_EQ(buffer.rfind(where, 0), 0u) << c.name << "\n" << buffer;
    }
}

// Many parameters, few used per shader (the usual effect file): only what a shader reads takes
// registers and appears in its table, so a ps_2_0 shader is not refused for the others.
TEST(FxData, ShadersTakeRegistersOnlyForWhatTheyRead)
{
    // ps_2_0 has 32 float constant registers, so 40 unused float4 parameters would already exceed
    // them if declaring one were enough to claim a register.
    std::string src;
    for (int i = 0; i < 40; ++i)
        src += "float4 Unused" + std::to_string(i) + ";\n";
    // Pair takes c8 and c9 and only its second element is read, yet the table must give the start
    // of the array.
    src +=
        "float4 Pinned : register(c5);\nfloat4 Tint;\nfloat4 Pair[2] : PAIR : register(ps, c8);\n"
        "float4 PS() : COLOR { return Tint * Pinned + Pair[1]; }\n";
    // Calls the HLSL compiler directly, because the constant table is examined on its Program
    // result.
    zyn::hlsl::Request req;
    req.source = src;
    req.entry = "PS";
    req.profile = "ps_2_0";
    zyn::hlsl::Program prog;
    std::vector<zyn::hlsl::Message> msgs;
    ASSERT_TRUE(zyn::hlsl::CompileHlsl(req, &prog, &msgs)) << zyn::hlsl::FormatMessages(msgs);
    // Pinned, Tint and Pair remain out of 43 declared parameters.
    ASSERT_EQ(prog.constants.size(), 3u);
    for (const auto& c : prog.constants) {
        // Explicit registers must be honoured. Tint has none, so its place is the compiler's
        // choice and only its name is checked.
        if (c.name == "Pinned")
            EXPECT_EQ(c.registerIndex, 5u);
        else if (c.name == "Pair")
            EXPECT_EQ(c.registerIndex, 8u) << "an array with a semantic and a profile";
        else
            EXPECT_EQ(c.name, "Tint");
    }
}

}  // namespace
