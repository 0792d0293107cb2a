// Translated shaders run on a headless GL context: each case is assembled from text, drawn on a
// 4x4 float target and its centre pixel compared with values worked out by hand from the
// instruction definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/d3d9/shader/ShaderTranslator.h"

#include "ShaderGlHarness.h"
#include "platform/d3d9/shader/ShaderAssembler.h"

using namespace zyn::shader;
using namespace zyn::shader::test;

namespace {

// The harness is a function-local static, built at the first call and then shared by all tests in
// the process. A test asks ok() before drawing and stops with why() if there is no usable context.
GlHarness& Gl()
{
    static GlHarness h;
    return h;
}

// A failed assembly is recorded with ADD_FAILURE, which does not stop the caller: whatever tokens
// are in t are still returned and handed on. The message is printed with the source text so that
// the failing shader can be told from its neighbours.
std::vector<DWORD> Asm(const std::string& text)
{
    std::vector<DWORD> t;
    std::string m;
    if (!AssembleShaderText(text.data(), text.size(), {}, &t, &m))
        ADD_FAILURE() << m << text;
    return t;
}

// Passes vertex inputs straight through: v1/v2 colours, v3..v6 texture coordinates 0..3.
const char* kPassVs =
    "vs_1_1\n"
    "dcl_position v0\ndcl_color v1\ndcl_color1 v2\n"
    "dcl_texcoord0 v3\ndcl_texcoord1 v4\ndcl_texcoord2 v5\ndcl_texcoord3 v6\n"
    "mov oPos, v0\nmov oD0, v1\nmov oD1, v2\n"
    "mov oT0, v3\nmov oT1, v4\nmov oT2, v5\nmov oT3, v6\n";
// Shows oT0 unclamped, so vertex results outside [0, 1] can be read.
const char* kShowT0 = "ps_2_0\ndcl t0\nmov oC0, t0\n";

// A 4x4 texture whose texel (col, row) is (col / 4, row / 4, 0, 1).
Texture Grid()
{
    Texture t;
    // Texels go in row by row, so texel (col, row) sits at index row * 4 + col. Red and green
    // therefore tell which texel was fetched: coordinates (0.75, 0.25) land on column 3, row 1,
    // which reads back as (0.75, 0.25, 0, 1).
    t.width = t.height = 4;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.texels.push_back({c / 4.0f, r / 4.0f, 0.0f, 1.0f});
    return t;
}
// One texel gives the same colour whatever the coordinates, so a case can load a known t0 and feed
// it to a dependent read. Only texels is filled in; width and height keep the defaults of Texture.
Texture Solid(Vec4 v)
{
    Texture t;
    t.texels = {v};
    return t;
}

// Holds only pointers to the shader texts, so the strings behind vs and ps must outlive the
// RunCases call. The parameters are held by value, so a case is not affected by later changes to
// the DrawParams it was built from.
struct Case {
    const char* name;
    const char* vs;  // null: kPassVs
    const char* ps;  // null: kShowT0
    DrawParams params;
    Vec4 expected;
    // Last and defaulted, so ordinary cases can leave it out. When it is set, expected is ignored
    // and is written as {} in the tables.
    bool discarded = false;
};

// The ASSERT here returns from this function only, not from the test that called it. A case that
// cannot be drawn is reported under its name and skipped, so the remaining cases still run.
void RunCases(const std::vector<Case>& cases)
{
    ASSERT_TRUE(Gl().ok()) << Gl().why();
    for (const Case& c : cases) {
        Vec4 got{};
        std::string why;
        if (!Gl().Draw(Asm(c.vs ? c.vs : kPassVs), Asm(c.ps ? c.ps : kShowT0), c.params, &got, &why)) {
            ADD_FAILURE() << c.name << ": " << why;
            continue;
        }
        // A discarded pixel has to read -7 in all four components. No drawn case expects that
        // value, so a discard cannot be mistaken for black: the texkill case that keeps its pixel
        // expects (0, 0, 0, 0).
        const Vec4 want = c.discarded ? Vec4{-7, -7, -7, -7} : c.expected;
        // The tolerance is 1e-4 up to magnitude 1 and relative above it. An expected 24 may be off
        // by 0.0024, and the -FLT_MAX case gets a margin in proportion, where an absolute one
        // would demand the exact float.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-4f * std::max(1.0f, std::fabs(want[i]))) << c.name << " component " << i;
    }
}

// Four different components make a wrong swizzle or a swapped component visible in the result.
const Vec4 kV1 = {1, 2, 3, 4};

}  // namespace

// All cases share one set of constants, so changing a register here can alter several expected
// values. Where two operations are tested at once, a weight of 10 keeps them apart: slt gives (1,
// 0, 0, 0) and sge (0, 1, 1, 1), and slt * 10 + sge reads (10, 1, 1, 1).
TEST(ShaderGlsl, VertexArithmetic)
{
    DrawParams p;
    p.attribs[1] = kV1;
    p.vsConst[0] = {0.5f, -1, 2, 0.25f};
    p.vsConst[1] = {1, 1, 1, 1};
    // One input for each scalar instruction: 1/4 = 0.25, 1/sqrt(16) = 0.25, 2^3 = 8 and log2(8) =
    // 3.
    p.vsConst[2] = {4, 16, 3, 8};
    p.vsConst[3] = {2, 2, 2, 2};
    p.vsConst[4] = {10, 10, 10, 10};
    // For lit, x is the diffuse term, y the specular base and w the power: 0.25^2 = 0.0625.
    // Negating the register makes x -0.5, which must turn both the diffuse and the specular result
    // to 0.
    p.vsConst[5] = {0.5f, 0.25f, 0, 2};
    // The nines in c6 and c7 mark components that dst must not use. The result is (1, 2 * 5, 3,
    // 7), so a 9 showing up means that a wrong component was read.
    p.vsConst[6] = {9, 2, 3, 9};
    p.vsConst[7] = {9, 5, 9, 7};
    // The fraction is x - floor(x), so -0.25 gives 0.75 and not -0.25.
    p.vsConst[8] = {1.25f, -0.25f, 3.5f, 0};
    // x feeds expp, giving 2^floor(2.5) = 4, the fraction 0.5 and 2^2.5 = 5.656854. z is the zero
    // for log and rcp, and w is a threshold: infinity cannot be compared within a tolerance, so
    // the shader itself tests that 1/0 is at least 1e30.
    p.vsConst[9] = {2.5f, 12, 0, 1e30f};
    // c10 to c13 are the matrix rows. With v1 = (1, 2, 3, 4), m4x4 gives 1 + 4 = 5, 2 * 2 = 4, 3 *
    // 3 = 9 and 1 + 2 + 3 + 4 = 10; the three-component forms drop the w products, which turns 5
    // into 1 and 10 into 6.
    p.vsConst[10] = {1, 0, 0, 1};
    p.vsConst[11] = {0, 2, 0, 0};
    p.vsConst[12] = {0, 0, 3, 0};
    p.vsConst[13] = {1, 1, 1, 1};
    // 2.6 must round to 3, so c[a0.x + 10] reads c13, all ones; truncating to 2 would read c12 and
    // show (0, 0, 3, 0). The -20 leads to index -10, below the first register.
    p.vsConst[15] = {2.6f, -20, 0, 0};
    // The def of c20 in the shader has to win over this device value, for direct and for relative
    // reads. A result of 9 would mean that the device constant got through.
    p.vsConst[20] = {9, 9, 9, 9};
    const std::string head = "vs_1_1\ndcl_position v0\ndcl_color v1\nmov oPos, v0\n";
    // Each Case keeps the c_str() of a string in this vector, so the strings have to stay alive
    // and in place until RunCases returns. The reserve must come before the first vs() call, since
    // growing past it would relocate the string objects.
    static std::vector<std::string> texts;
    auto vs = [&](const char* body) {
        texts.push_back(head + body);
        return texts.back().c_str();
    };
    texts.reserve(32);
    RunCases({
        {"mad, negate, swizzle", vs("mad oT0, v1.wzyx, c0, -c1\n"), nullptr, p, {1, -4, 3, -0.75f}},
        {"dp3 and dp4 into masks",
         vs("dp3 r0.x, v1, c0\ndp4 r0.y, v1, c0\nmov r0.zw, c1.x\nmov oT0, r0\n"),
         nullptr,
         p,
         {4.5f, 5.5f, 1, 1}},
        {"rcp rsq exp log",
         vs("rcp r0.x, c2.x\nrsq r0.y, c2.y\nexp r0.z, c2.z\nlog r0.w, c2.w\nmov oT0, r0\n"),
         nullptr,
         p,
         {0.25f, 0.25f, 8, 3}},
        {"slt sge", vs("slt r0, v1, c3\nsge r1, v1, c3\nmad oT0, r0, c4, r1\n"), nullptr, p, {10, 1, 1, 1}},
        {"min max", vs("min r0, v1, c3\nmax r1, v1, c3\nmad oT0, r0, c4, r1\n"), nullptr, p, {12, 22, 23, 24}},
        {"lit", vs("lit oT0, c5\n"), nullptr, p, {1, 0.5f, 0.0625f, 1}},
        {"lit with negative diffuse", vs("lit oT0, -c5.xyzw\n"), nullptr, p, {1, 0, 0, 1}},
        {"dst", vs("dst oT0, c6, c7\n"), nullptr, p, {1, 10, 3, 7}},
        {"frc", vs("frc oT0, c8\n"), nullptr, p, {0.25f, 0.75f, 0.5f, 0}},
        {"expp (vs_1_1 form)", vs("expp oT0, c9.x\n"), nullptr, p, {4, 0.5f, 5.656854f, 1}},
        {"logp replicates log2", vs("logp oT0, c9.y\n"), nullptr, p, {3.5849625f, 3.5849625f, 3.5849625f, 3.5849625f}},
        {"log of zero is -FLT_MAX, rcp of zero +inf",
         vs("log r0.x, c9.z\nrcp r1.x, c9.z\nslt r0.y, r0.x, c9.w\nsge r0.z, r1.x, c9.w\nmov r0.w, c9.z\n"
            "mov oT0, r0\n"),
         nullptr,
         p,
         {-3.40282347e38f, 1, 1, 0}},
        {"m4x4", vs("m4x4 oT0, v1, c10\n"), nullptr, p, {5, 4, 9, 10}},
        {"m3x4", vs("m3x4 oT0, v1, c10\n"), nullptr, p, {1, 4, 9, 6}},
        {"m4x3 m3x3 m3x2 keep unwritten components",
         vs("mov r0, c4\nm4x3 r0.xyz, v1, c10\nmov r1, c4\nm3x2 r1.xy, v1, c10\nadd oT0, r0, r1\n"),
         nullptr,
         p,
         {6, 8, 19, 20}},
        {"relative constant, rounded address",
         vs("mov a0.x, c15.x\nmov oT0, c[a0.x + 10]\n"),
         nullptr,
         p,
         {1, 1, 1, 1}},
        {"relative constant out of range reads zero",
         vs("mov a0.x, c15.y\nmov oT0, c[a0.x + 10]\n"),
         nullptr,
         p,
         {0, 0, 0, 0}},
        {"def overrides the constant", vs("def c20, 1, 2, 3, 4\nmov oT0, c20\n"), nullptr, p, {1, 2, 3, 4}},
        {"relative read of a defined constant",
         vs("def c20, 1, 2, 3, 4\nmov a0.x, c13.x\nmov oT0, c[a0.x + 19]\n"),
         nullptr,
         p,
         {1, 2, 3, 4}},
        {"colour outputs are clamped", vs("mov oD0, c0\n"), "ps_1_1\nmov r0, v0\n", p, {0.5f, 0, 1, 0.25f}},
    });
}

// Covers instructions added with vs_2_0. The sums are picked so that both operands show: abs gives
// 3 everywhere and sgn of (-3, -3, 0.5, 0) gives (-1, -1, 1, 0), which add up to (2, 2, 4, 3).
TEST(ShaderGlsl, Vertex20Instructions)
{
    DrawParams p;
    p.attribs[1] = kV1;
    p.vsConst[0] = {16, 0.5f, -3, 0};
    p.vsConst[1] = {1, 0, 0, 0};
    p.vsConst[2] = {0, 1, 0, 0};
    // nrm takes the length from xyz alone, here 3, but scales all four components, so w becomes
    // 4/3. The same w of 4 is the address that mova loads, which makes c[a0.y + 4] read c8.
    p.vsConst[3] = {0, 3, 0, 4};
    p.vsConst[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    p.vsConst[8] = {7, 8, 9, 10};
    const std::string head = "vs_2_0\ndcl_position v0\ndcl_color v1\nmov oPos, v0\n";
    static std::vector<std::string> texts;
    // As in VertexArithmetic, the cases point into these strings, so room is reserved before any
    // text is added.
    texts.reserve(16);
    auto vs = [&](const char* body) {
        texts.push_back(head + body);
        return texts.back().c_str();
    };
    RunCases({
        {"pow crs", vs("pow r0.w, c0.x, c0.y\ncrs r0.xyz, c1, c2\nmov oT0, r0\n"), nullptr, p, {0, 0, 1, 4}},
        {"abs sgn", vs("abs r0, c0.z\nsgn r1, c0.zzyw, r2, r3\nadd oT0, r0, r1\n"), nullptr, p, {2, 2, 4, 3}},
        {"nrm", vs("nrm oT0, c3\n"), nullptr, p, {0, 1, 0, 4.0f / 3.0f}},
        {"lrp", vs("lrp oT0, c4, v1, c3\n"), nullptr, p, {0.25f, 2.75f, 0.75f, 4}},
        {"mova and an address component", vs("mova a0.y, c3.w\nmov oT0, c[a0.y + 4]\n"), nullptr, p, {7, 8, 9, 10}},
        {"abs source modifier", vs("mov oT0, c0_abs\n"), nullptr, p, {16, 0.5f, 3, 0}},
        {"sincos",
         vs("def c5, 0.5, 0, 0, 0\ndef c6, -1.5500992e-006, -2.1701389e-005, 0.0026041667, 0.00026041668\n"
            "def c7, -0.020833334, -0.12500000, 1.0, 0.50000000\nmov r0, c1.y\nsincos r0.xy, c5.x, c6, c7\nmov oT0, "
            "r0\n"),
         nullptr,
         p,
         {0.87758256f, 0.47942554f, 0, 0}},
    });
}

// Every body starts with r0 at zero and adds constants to it, so the result tells which blocks ran
// and how often. In the call case, c1 is added once and c6 twice, once from inside l3 and once
// through !b1, giving (21, 22, 23, 24).
TEST(ShaderGlsl, Vertex20StaticFlowControl)
{
    DrawParams p;
    p.vsConst[1] = {1, 2, 3, 4};
    // c2 to c5 are unit vectors, so each result component counts the reads of one register. Four
    // passes from 2 in steps of 1 read each once. In the nested case the inner aL runs 0, 1 in
    // both outer passes, so c2 and c3 are read twice: (2, 2, 0, 0).
    p.vsConst[2] = {1, 0, 0, 0};
    p.vsConst[3] = {0, 1, 0, 0};
    p.vsConst[4] = {0, 0, 1, 0};
    p.vsConst[5] = {0, 0, 0, 1};
    p.vsConst[6] = {10, 10, 10, 10};
    // Three passes, as rep takes its count from x. In the bounded case the requested 100000 passes
    // must come out as 255.
    p.vsInt[1] = {3, 0, 0, 0};
    p.vsBool[2] = true;
    const std::string head = "vs_2_0\ndcl_position v0\nmov oPos, v0\nmov r0, c0\n";  // c0 is zero
    static std::vector<std::string> texts;
    texts.reserve(16);
    auto vs = [&](const char* body) {
        texts.push_back(head + body);
        return texts.back().c_str();
    };
    RunCases({
        {"if/else on defb",
         vs("defb b0, true\nif b0\nmov r0, c1\nelse\nmov r0, c6\nendif\nmov oT0, r0\n"),
         nullptr,
         p,
         {1, 2, 3, 4}},
        {"if on a device boolean, negated",
         vs("if !b2\nmov r0, c6\nelse\nmov r0, c1\nendif\nmov oT0, r0\n"),
         nullptr,
         p,
         {1, 2, 3, 4}},
        {"rep by a device integer", vs("rep i1\nadd r0, r0, c1\nendrep\nmov oT0, r0\n"), nullptr, p, {3, 6, 9, 12}},
        {"loop walks aL over constants",
         vs("defi i0, 4, 2, 1, 0\nloop aL, i0\nadd r0, r0, c[aL]\nendloop\nmov oT0, r0\n"),
         nullptr,
         p,
         {1, 1, 1, 1}},
        {"nested loops see their own aL",
         vs("defi i0, 2, 2, 2, 0\ndefi i3, 2, 0, 1, 0\nloop aL, i0\nloop aL, i3\nadd r0, r0, c[aL + 2]\n"
            "endloop\nendloop\nmov oT0, r0\n"),
         nullptr,
         p,
         {2, 2, 0, 0}},
        {"loop counts are bounded",
         vs("defi i0, 100000, 0, 0, 0\nloop aL, i0\nadd r0, r0, c2\nendloop\nmov oT0, r0\n"),
         nullptr,
         p,
         {255, 0, 0, 0}},

        {"call and callnz share registers",
         vs("defb b1, false\ncall l3\ncallnz l4, b1\ncallnz l4, !b1\nmov oT0, r0\nret\n"
            "label l3\nadd r0, r0, c1\ncall l4\nret\nlabel l4\nadd r0, r0, c6\nret\n"),
         nullptr,
         p,
         {21, 22, 23, 24}},
    });
}

TEST(ShaderGlsl, NestedLoopsEnd)
{
    // 255^4 passes would stall the pipeline: all loops of a shader together stop after 65536 passes
    // (drivers may stop earlier: llvmpipe bounds each loop at 65535 passes of its own).
    ASSERT_TRUE(Gl().ok()) << Gl().why();
    DrawParams p;
    p.vsConst[2] = {1, 0, 0, 0};
    // Each innermost pass adds 1 to r0.x, so the pixel's red component is a count of passes.
    // Floats hold integers of this size exactly.
    const std::vector<DWORD> vs =
        Asm("vs_2_0\ndcl_position v0\nmov oPos, v0\nmov r0, c0\ndefi i0, 255, 0, 0, 0\n"
            "rep i0\nrep i0\nrep i0\nrep i0\nadd r0, r0, c2\nendrep\nendrep\nendrep\nendrep\nmov oT0, r0\n");
    Vec4 got{};
    std::string why;
    ASSERT_TRUE(Gl().Draw(vs, Asm(kShowT0), p, &got, &why)) << why;
    // A range is checked because the exact stopping point can differ between drivers. At least 255
    // * 255 = 65025 passes have to be made, so a limit that cuts nesting short too early fails as
    // well.
    EXPECT_GE(got[0], 255.0f * 255.0f);
    EXPECT_LE(got[0], 65536.0f);
}

// Results of ps_1_x shaders are expected within [0, 1]: the _bias and _x2 case works out to (0.75,
// 0.25, -0.25, 1.25) and must show (0.75, 0.25, 0, 1). The +-8 case multiplies 1 by 64 and divides
// it by 64, so only clamping on the way gives 0.125 rather than 1.
TEST(ShaderGlsl, PixelArithmeticAndModifiers)
{
    DrawParams p;
    p.attribs[1] = {0.75f, 0.5f, 0.25f, 1};   // v0
    p.attribs[2] = {0.5f, 0.5f, 0.5f, 0.5f};  // v1
    p.psConst[0] = {1, 0.5f, 0.75f, 1};
    p.psConst[1] = {0.25f, 0.25f, 0.25f, 0.25f};
    // With the clamp, x gives 1 * 0.25 + 0.25 = 0.5; without it, the result would be 0.75.
    p.psConst[2] = {2, 2, -2, 0.5f};  // ps 1.x reads it clamped to [-1, 1]
    // z lies on the threshold of both conditional instructions. cnd needs more than 0.5, so 0.5
    // picks c0; cmp after _bias sees 0, which counts as not negative and picks c1.
    p.psConst[3] = {0.25f, 0.75f, 0.5f, 1};
    RunCases({
        {"mul", kPassVs, "ps_1_1\nmul r0, v0, c0\n", p, {0.75f, 0.25f, 0.1875f, 1}},
        {"constants clamp to [-1, 1]", kPassVs, "ps_1_1\nmul r0, c2, c1\nadd r0, r0, c1\n", p, {0.5f, 0.5f, 0, 0.375f}},
        {"_bias and _x2", kPassVs, "ps_1_1\nmov_x2 r0, v0_bias\nadd r0, r0, c1\n", p, {0.75f, 0.25f, 0, 1}},
        {"_bx2, negate and _d2", kPassVs, "ps_1_1\nadd_d2 r0, -v0_bx2, c0\n", p, {0.25f, 0.25f, 0.625f, 0}},
        {"complement and _x4 with _sat", kPassVs, "ps_1_1\nmul_x4_sat r0, 1-v0, c1\n", p, {0.25f, 0.5f, 0.75f, 0}},
        {"sub and dp3 replicate",
         kPassVs,
         "ps_1_1\nsub r1, v0, v1\ndp3 r0, r1, c0\n",
         p,
         {0.0625f, 0.0625f, 0.0625f, 0.0625f}},
        {"lrp", kPassVs, "ps_1_1\nlrp r0, c1, c0, v1\n", p, {0.625f, 0.5f, 0.5625f, 0.625f}},
        {"cnd on r0.a (ps_1_1)",
         kPassVs,
         "ps_1_1\nmov r0, v0\ncnd r0, r0.a, c1, c0\n",
         p,
         {0.25f, 0.25f, 0.25f, 0.25f}},
        {"cnd per component (ps_1_4)", kPassVs, "ps_1_4\ncnd r0, c3, c1, c0\n", p, {1, 0.25f, 0.75f, 0.25f}},
        {"cmp with _bias", kPassVs, "ps_1_4\ncmp r0, c3_bias, c1, c0\n", p, {1, 0.25f, 0.25f, 0.25f}},
        {"co-issue reads the old value",
         kPassVs,
         "ps_1_1\nmov r0, c1\nmov r0.rgb, c0\n+mov r0.a, r0.b\n",
         p,
         {1, 0.5f, 0.75f, 0.25f}},
        {"register range is clamped to +-8",
         kPassVs,
         "ps_1_4\nmov_x8 r0, c0.r\nmov_x8 r0, r0\nmov_d8 r0, r0\nmov_d8 r0, r0\n",
         p,
         {0.125f, 0.125f, 0.125f, 0.125f}},
        {"dp4 (ps_1_2)", kPassVs, "ps_1_2\ndp4 r0, v0, c1\n", p, {0.625f, 0.625f, 0.625f, 0.625f}},
        {"ps_2_0 rcp, dp2add, abs",
         kPassVs,
         "ps_2_0\ndcl v0\ndef c4, 4, -0.5, 0.125, 0\nrcp r0.x, c4.x\ndp2add r0.y, v0, c4, c4.z\nmov r0.z, "
         "c4_abs.y\nmov r0.w, c4.w\nmov oC0, r0\n",
         p,
         {0.25f, 2.875f, 0.5f, 0}},
    });
}

// Most cases find a texel of the grid through computed coordinates, so the expected colour is the
// coordinate rounded down to a quarter. The coordinates in the derived parameter sets are often
// kept off the texel edges, so that small rounding errors do not change the texel.
TEST(ShaderGlsl, PixelTextureInstructions)
{
    DrawParams p;
    p.attribs[3] = {0.75f, 0.25f, 0, 1};  // oT0
    p.attribs[4] = {0.1f, 0.9f, 0, 0};    // oT1
    p.textures[0] = Grid();
    p.textures[1] = Grid();
    p.textures[2] = Grid();
    p.textures[3] = Grid();

    DrawParams bump = p;
    bump.textures[0] = Solid({0.5f, 0.25f, 0.8f, 0});
    // With t0 = (0.5, 0.25), u moves by 0.5 * 1 + 0.25 * 0 = 0.5 and v by 0.5 * 0.5 - 0.25 * 1 =
    // 0. Starting from oT1 = (0.1, 0.9), this gives (0.6, 0.9), the texel (0.5, 0.75). The matrix
    // is set for stage 1 only, the stage that does the bumped read.
    bump.bumpMat[1] = {1, 0.5f, 0, -1};  // M00, M01, M10, M11
    // The luminance factor is 0.8 * 0.5 + 0.1 = 0.5, taken from t0's blue. It scales all four
    // components, so the expected alpha is 0.5 too.
    bump.lumScale[1] = 0.5f;
    bump.lumOffset[1] = 0.1f;

    DrawParams reg = p;
    // texreg2ar uses (a, r) = (0.6, 0.1), column 2 and row 0; texreg2gb uses (g, b) = (0.6, 0.35),
    // column 2 and row 1.
    reg.textures[0] = Solid({0.1f, 0.6f, 0.35f, 0.6f});

    DrawParams mat = p;
    // The rows in oT1 to oT3 form an identity matrix, so the transformed vector is t0 itself.
    // (0.3, 0.8) then picks column 1, row 3, which is (0.25, 0.75); texdp3tex has only the first
    // product and reads row 0.
    mat.textures[0] = Solid({0.3f, 0.8f, 0.5f, 1});
    mat.attribs[4] = {1, 0, 0, 0};
    mat.attribs[5] = {0, 1, 0, 0};
    mat.attribs[6] = {0, 0, 1, 0};

    DrawParams vspec = mat;
    vspec.attribs[4] = {1, 0, 0, 0.6f};  // eye vector (0.6, 0, 0.8) from the three rows' w
    vspec.attribs[6] = {0, 0, 1, 0.8f};
    // Both reflections give R = 2N(N.E)/(N.N) - E = (-0.245, 0.947, -0.208) for N = (0.3, 0.8, 0.5),
    // E = (0.6, 0, 0.8): the texel at (0.755, 0.947) after wrapping, not the one at N.

    DrawParams kill = p;
    // One negative component among x, y and z is enough to discard the pixel.
    kill.attribs[3] = {0.5f, -0.1f, 0.5f, 1};
    DrawParams coords = p;
    coords.attribs[3] = {0.5f, 2, -1, 5};
    DrawParams proj = p;
    proj.attribs[3] = {1.5f, 0.5f, 3, 2};  // (x, y) / w = (0.75, 0.25)

    RunCases({
        {"tex", kPassVs, "ps_1_1\ntex t0\nmov r0, t0\n", p, {0.75f, 0.25f, 0, 1}},
        {"texcoord clamps to [0, 1]", kPassVs, "ps_1_1\ntexcoord t0\nmov r0, t0\n", coords, {0.5f, 1, 0, 1}},
        {"texkill keeps the pixel", kPassVs, "ps_1_1\ntexkill t0\nmov r0, c0\n", p, {0, 0, 0, 0}},
        {"texkill discards the pixel", kPassVs, "ps_1_1\ntexkill t0\nmov r0, c0\n", kill, {}, true},
        {"texbem uses the stage's matrix",
         kPassVs,
         "ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1\n",
         bump,
         {0.5f, 0.75f, 0, 1}},
        {"texbeml scales by luminance",
         kPassVs,
         "ps_1_1\ntex t0\ntexbeml t1, t0\nmov r0, t1\n",
         bump,
         {0.25f, 0.375f, 0, 0.5f}},
        {"texreg2ar", kPassVs, "ps_1_1\ntex t0\ntexreg2ar t1, t0\nmov r0, t1\n", reg, {0.5f, 0, 0, 1}},
        {"texreg2gb", kPassVs, "ps_1_1\ntex t0\ntexreg2gb t1, t0\nmov r0, t1\n", reg, {0.5f, 0.25f, 0, 1}},
        {"texm3x2pad/texm3x2tex",
         kPassVs,
         "ps_1_1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2\n",
         mat,
         {0.25f, 0.75f, 0, 1}},
        {"texm3x3pad/texm3x3",
         kPassVs,
         "ps_1_2\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\nmov r0, t3\n",
         mat,
         {0.3f, 0.8f, 0.5f, 1}},
        {"texdp3 (ps_1_2)", kPassVs, "ps_1_2\ntex t0\ntexdp3 t1, t0\nmov r0, t1\n", mat, {0.3f, 0.3f, 0.3f, 0.3f}},
        {"texdp3tex (ps_1_2)", kPassVs, "ps_1_2\ntex t0\ntexdp3tex t1, t0\nmov r0, t1\n", mat, {0.25f, 0, 0, 1}},
        {"texreg2rgb (ps_1_2)", kPassVs, "ps_1_2\ntex t0\ntexreg2rgb t1, t0\nmov r0, t1\n", mat, {0.25f, 0.75f, 0, 1}},
        {"texm3x3tex",
         kPassVs,
         "ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3tex t3, t0\nmov r0, t3\n",
         mat,
         {0.25f, 0.75f, 0, 1}},
        {"texm3x3spec reflects the constant eye vector",
         kPassVs,
         "ps_1_1\ndef c0, 0.6, 0, 0.8, 0\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, c0\nmov "
         "r0, t3\n",
         mat,
         {0.75f, 0.75f, 0, 1}},
        {"texm3x3vspec takes the eye vector from the coordinates' w",
         kPassVs,
         "ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3vspec t3, t0\nmov r0, t3\n",
         vspec,
         {0.75f, 0.75f, 0, 1}},
        {"ps_1_4 texcrd with _dw", kPassVs, "ps_1_4\ntexcrd r0.rgb, t0_dw\n", proj, {0.75f, 0.25f, 1, 0}},
        {"ps_1_4 dependent texld after phase",
         kPassVs,
         "ps_1_4\ntexcrd r1.rgb, t0\nphase\ntexld r2, r1\nmov r0, r2\n",
         p,
         {0.75f, 0.25f, 0, 1}},
        {"ps_1_4 bem",
         kPassVs,
         "ps_1_4\ndef c0, 0.1, 0.2, 0, 0\ndef c1, 0.5, 0.25, 0, 0\nbem r1.rg, c0, c1\nmov r0, r1\n",
         bump,
         {0.6f, 0.2f, 0, 0}},
        {"ps_2_0 texld",
         kPassVs,
         "ps_2_0\ndcl t0.xy\ndcl_2d s3\ntexld r0, t0, s3\nmov oC0, r0\n",
         p,
         {0.75f, 0.25f, 0, 1}},
        {"ps_2_0 texldb",
         kPassVs,
         "ps_2_0\ndcl t0\ndcl_2d s2\ntexldb r0, t0, s2\nmov oC0, r0\n",
         p,
         {0.75f, 0.25f, 0, 1}},
        {"ps_2_0 texldp",
         kPassVs,
         "ps_2_0\ndcl t0\ndcl_2d s2\ntexldp r0, t0, s2\nmov oC0, r0\n",
         proj,
         {0.75f, 0.25f, 0, 1}},
    });
}

// The first case proves that the depth test is active; without it, the cases expected to pass
// would prove nothing. Each way of replacing depth is then checked against the same 0.4.
TEST(ShaderGlsl, DepthReplacingInstructions)
{
    // The depth buffer holds 0.4 and the quad lies at 0.5: only a replaced depth below 0.4 passes.
    DrawParams p;
    p.depthClear = 0.4f;
    // t0 is the vector for both dot products: z = 0.3 and w = 0.8 give 0.375, just in front of the
    // buffer. Being a single colour, it does not depend on oT0, which is left unset here.
    p.textures[0] = Solid({0.3f, 0.8f, 0.5f, 1});
    p.attribs[4] = {1, 0, 0, 0};  // z row
    p.attribs[5] = {0, 1, 0, 0};  // w row
    DrawParams far = p;
    far.attribs[4] = {0, 0, 1, 0};  // z = 0.5, depth 0.625
    RunCases({
        {"no depth write keeps the quad's depth", kPassVs, "ps_1_1\nmov r0, c0\n", p, {}, true},
        {"texm3x2depth z/w = 0.375 passes",
         kPassVs,
         "ps_1_3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t0\n",
         p,
         {0.3f, 0.8f, 0.5f, 1}},
        {"texm3x2depth z/w = 0.625 fails",
         kPassVs,
         "ps_1_3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t0\n",
         far,
         {},
         true},
        {"texdepth r5.r / r5.g",
         kPassVs,
         "ps_1_4\ndef c0, 0.25, 1, 0, 0\nmov r5.rg, c0\nphase\ntexdepth r5\nmov r0, c0\n",
         p,
         {0.25f, 1, 0, 0}},
        {"oDepth", kPassVs, "ps_2_0\ndef c0, 0.75, 0, 0, 0\nmov oC0, c0\nmov oDepth, c0.x\n", p, {}, true},
        {"oDepth below the buffer",
         kPassVs,
         "ps_2_0\ndef c0, 0.125, 0, 0, 1\nmov oC0, c0\nmov oDepth, c0.x\n",
         p,
         {0.125f, 0, 0, 1}},
    });
}

// Checks the assembler against tokens written independently of it, then draws both. The token
// comparison is an EXPECT, so the drawing is still compared when it fails. Red is 0.25 * 1 * 2 =
// 0.5 and blue 0.125 * 0.75 * 2 = 0.1875, while alpha takes c0.b unscaled.
TEST(ShaderGlsl, HandWrittenBytecodeDrawsTheSame)
{
    ASSERT_TRUE(Gl().ok()) << Gl().why();
    // ps_1_1: mul_x2 r0.rgb, v0, c0 / +mov r0.a, c0.b
    const std::vector<DWORD> byHand = {0xFFFF0101, 0x00000005, 0x81070000, 0x90E40000, 0xA0E40000,
                                       0x40000001, 0x80080000, 0xA0AA0000, 0x0000FFFF};
    const std::vector<DWORD> assembled = Asm("ps_1_1\nmul_x2 r0.rgb, v0, c0\n+mov r0.a, c0.b\n");
    EXPECT_EQ(assembled, byHand);
    DrawParams p;
    p.attribs[1] = {0.25f, 0.5f, 0.125f, 1};
    p.psConst[0] = {1, 0.5f, 0.75f, 0};
    Vec4 a{}, b{};
    std::string why;
    ASSERT_TRUE(Gl().Draw(Asm(kPassVs), byHand, p, &a, &why)) << why;
    ASSERT_TRUE(Gl().Draw(Asm(kPassVs), assembled, p, &b, &why)) << why;
    EXPECT_EQ(a, b);
    EXPECT_NEAR(a[0], 0.5f, 1e-5f);
    EXPECT_NEAR(a[1], 0.5f, 1e-5f);
    EXPECT_NEAR(a[2], 0.1875f, 1e-5f);
    EXPECT_NEAR(a[3], 0.75f, 1e-5f);
}

TEST(ShaderGlsl, EveryAcceptedMutationCompiles)
{
    // Whatever the validator lets through, the translator must turn into GLSL that GL accepts.
    ASSERT_TRUE(Gl().ok()) << Gl().why();
    const std::vector<DWORD> seeds[] = {
        Asm("vs_1_1\ndcl_position v0\ndcl_normal v3\nmov a0.x, v3.x\nm4x4 oPos, v0, c[a0.x + 4]\nlit r1, v3\n"
            "expp r2, v3.y\nlogp r2.w, v3.z\nmul oD0, r1, c2\nmov oFog, r2.x\nmov oPts, c1.x\nmov oT7.xy, -v3\n"),
        Asm("ps_1_1\ndef c1, 0.5, -0.5, 1, 0\ntex t0\ntexm3x2pad t1, t0_bx2\ntexm3x2tex t2, t0_bx2\n"
            "mad_x2 r0.rgb, t2, v0_bias, c1\n+mul_sat r0.a, 1-t0, v1\ncnd r0, r0.a, r0, c0\n"),
        Asm("ps_1_4\ntexcrd r0.rgb, t0_dw.xyw\ntexld r1, t1\nbem r2.rg, r0, r1\nphase\ntexld r3, r2\n"
            "cmp r0, r3_bias, c0, r1\nmul_x8 r0.rgb, r0, c1\n+mov_d4 r0.a, r3.b\n"),
        Asm("ps_2_0\ndcl t0\ndcl v0\ndcl_2d s0\ntexldp r0, t0, s0\nrcp r1.x, t0.w\ndp2add r1.y, r0, c0, c1.x\n"
            "nrm r2.xyz, r0\nmov oC0, r0_abs\n"),
        Asm("vs_2_0\ndcl_position v0\ndefi i0, 3, 0, 1, 0\nmov oPos, v0\nif !b1\nloop aL, i0\nadd r0, r0, c[aL + 2]\n"
            "endloop\nelse\nrep i1\nmova a0.x, r0.x\nmad r0, r0, c[a0.x + 1], c0\nendrep\nendif\ncallnz l2, b1\n"
            "mov oT0, r0\nret\nlabel l2\nsincos r1.xy, r0.x, c4, c5\nret\n"),
    };
    // The fixed seed makes every run try the same mutations, so a reported failure can be
    // reproduced.
    std::mt19937 rng(77);
    int compiled = 0;
    for (int round = 0; round < 500; ++round) {
        // The 5 has to match the number of seeds: a seed added to the array is not used until this
        // changes. 500 rounds give each one 100 mutations.
        const std::vector<DWORD>& seed = seeds[round % 5];
        std::vector<DWORD> t = seed;
        // Yields 1 to size - 2, leaving the first and last tokens alone. The seed needs more than
        // two tokens, as the unsigned subtraction would otherwise wrap or the modulus be zero.
        const size_t at = 1 + rng() % (t.size() - 2);
        t[at] ^= 1u << (rng() % 32);
        ShaderInfo info;
        // Rejected mutations are skipped; the claim under test concerns only what ParseShader
        // accepts.
        if (ParseShader(t.data(), t.size(), &info) != S_OK)
            continue;
        const bool pixel = info.isPixelShader;
        unsigned prog = 0;
        // The mutated shader is linked with a fixed partner for the other stage, chosen by the
        // type that the parser reported. An empty string from Build means success.
        const std::string err = pixel ? Gl().Build(Asm(kPassVs), t, &prog) : Gl().Build(t, Asm(kShowT0), &prog);
        EXPECT_EQ(err, "") << "mutated token " << at;
        if (err.empty())
            ++compiled;
        Gl().Release(prog);
    }
    // Keeps the test from passing on nothing, as it would if the parser turned down nearly every
    // mutation.
    EXPECT_GT(compiled, 50);
}

TEST(ShaderGlsl, LongExpressionsStayWhole)
{
    // Matrix rows taken from defined constants whose values are spelled out by their bits (-0.0)
    // make a line of more than 600 characters.
    ASSERT_TRUE(Gl().ok()) << Gl().why();
    DrawParams p;
    p.attribs[1] = {1, 2, 3, 4};
    const std::vector<DWORD> vs =
        Asm("vs_2_0\ndcl_position v0\ndcl_color v1\nmov oPos, v0\n"
            "def c10, 0.333333343, -0.0, -0.0, -0.0\ndef c11, -0.0, 0.333333343, -0.0, -0.0\n"
            "def c12, -0.0, -0.0, 0.333333343, -0.0\ndef c13, -0.0, -0.0, -0.0, 0.333333343\nm4x4 r0, v1, c10\nmov "
            "oT0, r0\n");
    Vec4 got{};
    std::string why;
    ASSERT_TRUE(Gl().Draw(vs, Asm(kShowT0), p, &got, &why)) << why;
    // Row i holds 1/3 at position i and negative zeros elsewhere, so the result is v1 / 3: 1/3,
    // 2/3, 1 and 4/3. Each component depends on its own row, so a damaged row shows up in its
    // place.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], (i + 1) / 3.0f, 1e-6f) << i;
}
