// Direct3D 9 shader bytecode to GLSL 4.50, to the names listed in ShaderTranslator.h.
//
// Each instruction becomes one block that reads its sources into locals, computes a vec4 result,
// applies the result modifiers and writes the masked components; a co-issued pair computes both
// results before either is written, as the hardware reads all sources first. vs_2_0 flow control
// maps onto GLSL blocks, bounded loops and one function per label.
#include "platform/d3d9/shader/ShaderTranslator.h"
#include "platform/d3d9/shader/ShaderCarried.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/d3d9/shader/ShaderBytecode.h"

namespace zyn::shader {
namespace {

const char kComp[] = "xyzw";

std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* fmt, ...)
{
    // Expressions nest (matrix rows of defined constants run to hundreds of characters): size first.
    va_list ap, again;
    va_start(ap, fmt);
    // The sizing pass uses up ap, so the writing pass needs its own copy.
    va_copy(again, ap);
    const int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    // An empty or failed format gives an empty string. The closing NUL of the second pass lands on
    // the string's own terminator, hence size() + 1 there.
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        vsnprintf(out.data(), out.size() + 1, fmt, again);
    va_end(again);
    return out;
}

// A float literal that GLSL reads back to the same bits; non-finite values go through their bits.
std::string FloatLiteral(DWORD bits)
{
    const float f = std::bit_cast<float>(bits);
    // f != f catches NaN; for an infinity f - f is NaN, which also compares unequal to zero.
    if (f != f || f - f != 0.0f)
        return Fmt("uintBitsToFloat(0x%08Xu)", bits);
    std::string s = Fmt("%.9g", static_cast<double>(f));
    // Nine significant digits bring a float back exactly. Negative zero compares equal to zero, so
    // its sign bit is tested separately to keep it from being lost.
    if (std::strtof(s.c_str(), nullptr) != f || (f == 0.0f && (bits & 0x80000000u)))
        return Fmt("uintBitsToFloat(0x%08Xu)", bits);
    // GLSL reads a bare "1" as an integer, so 0x3F800000 becomes "1.0"; a form such as "1e-05" is
    // already a float.
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s;
}

// Letters come out in register order, so 0xB gives "xyw" and the same suffix fits both sides of an
// assignment.
std::string MaskSuffix(DWORD mask)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i))
            s += kComp[i];
    return s;
}

// GLSL leaves inversesqrt and log2 undefined at zero and below, so zero gets a fixed result and
// negative input goes through abs first. zyn_rcp(0) and zyn_rsq(0) give infinity, while zyn_log(0)
// gives the largest negative finite float.
const char* kHelpers =
    "const float zyn_inf = uintBitsToFloat(0x7F800000u);\n"
    "const float zyn_fltmax = 3.40282347e38;\n"
    "float zyn_rcp(float x) { return x == 1.0 ? 1.0 : (x == 0.0 ? zyn_inf : 1.0 / x); }\n"
    "float zyn_rsq(float x) { x = abs(x); return x == 1.0 ? 1.0 : (x == 0.0 ? zyn_inf : inversesqrt(x)); }\n"
    "float zyn_log(float x) { x = abs(x); return x == 0.0 ? -zyn_fltmax : log2(x); }\n";

// zyn_lit keeps y and z at 0 unless s.x is positive, and calls pow only with a positive base,
// where it is defined. zyn_expp(2.5) yields (4, 0.5, about 5.657, 1): power of the floor,
// fraction, full power, one.
const char* kVertexHelpers =
    "vec4 zyn_lit(vec4 s) {\n"
    "    float p = clamp(s.w, -127.9961, 127.9961);\n"
    "    vec4 d = vec4(1.0, 0.0, 0.0, 1.0);\n"
    "    if (s.x > 0.0) { d.y = s.x; if (s.y > 0.0) d.z = pow(s.y, p); }\n"
    "    return d;\n"
    "}\n"
    "vec4 zyn_expp(float w) { float f = floor(w); return vec4(exp2(f), w - f, exp2(w), 1.0); }\n";

const char* kPixelHelpers =
    "vec4 zyn_dz(vec4 v) { return vec4(v.xy / v.z, v.z, v.w); }\n"
    "vec4 zyn_dw(vec4 v) { return vec4(v.xy / v.w, v.z, v.w); }\n";

// Turns one decoded Program into GLSL text. Run walks the instructions and sends texture opcodes
// to Texture and the rest to Arithmetic; both build operands with Src. Translating the body also
// records what it touched (inputsRead_, usesRelative_, usesPad_), and Run consults those records
// for the declarations, so the body must be built first. The records are never cleared, so an
// object serves a single Run. It keeps references to the Program and ShaderInfo, which must
// outlive it.
class Translator {
public:
    Translator(const Program& p, const ShaderInfo& info) : p_(p), info_(info) {}
    bool Run(std::string* out);
    std::string error;

private:
    bool ps1x() const { return (p_.version & kPS1x) != 0; }
    bool ps14() const { return (p_.version & kPS14) != 0; }
    bool ps1() const { return (p_.version & kPS1) != 0; }
    std::string Base(const SrcParam& s, DWORD offset);
    std::string Src(const SrcParam& s, DWORD offset = 0);
    std::string DstName(const DstParam& d);
    std::string Write(const Instruction& ins, const std::string& value, DWORD mask);
    std::string Modified(const Instruction& ins, const std::string& value);
    bool Arithmetic(const Instruction& ins, const std::string& tag, std::string* compute, std::string* write);
    bool Texture(const Instruction& ins, std::string* code);
    std::string Coord(DWORD stage) { return Fmt("zyn_oT[%u]", stage); }
    // Integer and boolean constants: the shader's own defi/defb, else the device's uniforms.
    std::string Int(const SrcParam& s)
    {
        // A register defined in the shader becomes a literal, so the device's value for it is not
        // read.
        auto it = idefs_.find(s.reg);
        if (it == idefs_.end())
            return Fmt("zyn_vi[%u]", s.reg);
        const DWORD* v = it->second;
        return Fmt("ivec4(%d, %d, %d, %d)", static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]),
                   static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3]));
    }
    std::string Bool(const SrcParam& s)
    {
        // Modifier 13 is logical not; other modifiers have no effect on a boolean.
        auto it = bdefs_.find(s.reg);
        std::string b = it == bdefs_.end() ? Fmt("zyn_vb[%u]", s.reg) : (it->second ? "true" : "false");
        return s.mod == 13 ? "!" + b : b;
    }

    const Program& p_;
    const ShaderInfo& info_;
    // The pointers lead into Instruction::extra inside p_.code, so that vector must not change
    // while they are in use.
    std::map<DWORD, const DWORD*> defs_;   // c# defined in the shader -> its four value bits
    std::map<DWORD, const DWORD*> idefs_;  // i# defined by defi
    std::map<DWORD, bool> bdefs_;          // b# defined by defb
    // Set when Base meets a relative constant read; Run then emits zyn_crel.
    bool usesRelative_ = false;
    bool usesPad_ = false;
    // Component of zyn_pad that the next matrix pad row fills; the opcode that ends the matrix
    // puts it back to 0.
    int padRow_ = 0;
    // Bit r is set when vertex input r needs a declaration.
    unsigned inputsRead_ = 0;
};

// Gives the GLSL for a source register before swizzle and modifier. The offset reaches the
// registers after the named one, which the matrix opcodes use for their rows. Calling it has side
// effects: it marks vertex inputs as read and notes relative addressing for Run.
std::string Translator::Base(const SrcParam& s, DWORD offset)
{
    const DWORD reg = s.reg + offset;
    switch (s.type) {
    case D3DSPR_TEMP:
        return Fmt("r%u", reg);
    case D3DSPR_INPUT:
        if (!p_.pixel) {
            inputsRead_ |= 1u << reg;
            return Fmt("zyn_v%u", reg);
        }
        return Fmt("v%u", reg);
    case D3DSPR_CONST: {
        // c[a0.x + 5] becomes zyn_crel(a0.x + 5). The index is known only at run time, so the
        // lookup in defs_ cannot happen here and moves into zyn_crel.
        if (s.relative) {
            usesRelative_ = true;
            if (s.relType == D3DSPR_LOOP)
                return Fmt("zyn_crel(zyn_aL + %u)", reg);
            return Fmt("zyn_crel(a0.%c + %u)", kComp[s.relComponent], reg);
        }
        std::string c;
        // A value defined in the shader wins over the device's constant of the same number.
        auto it = defs_.find(reg);
        if (it != defs_.end()) {
            c = "vec4(" + FloatLiteral(it->second[0]) + ", " + FloatLiteral(it->second[1]) + ", " +
                FloatLiteral(it->second[2]) + ", " + FloatLiteral(it->second[3]) + ")";
        } else {
            c = Fmt(p_.pixel ? "zyn_pc[%u]" : "zyn_vc[%u]", reg);
        }
        // ps 1.x constants hold values in [-1, 1] only.
        if (ps1())
            c = "clamp(" + c + ", -1.0, 1.0)";
        return c;
    }
    case D3DSPR_TEXTURE:
        // In ps_1_1 to ps_1_3 a t register is a local that texture opcodes overwrite; in the later
        // pixel models it is the interpolated coordinate itself.
        if (ps1x())
            return Fmt("t%u", reg);
        return Coord(reg);
    default:
        return "vec4(0.0)";
    }
}

// Applies the swizzle first and the modifier to its result: a negated c5.wwww in a vertex shader
// gives (-zyn_vc[5].wwww).
std::string Translator::Src(const SrcParam& s, DWORD offset)
{
    std::string e = Base(s, offset);
    // 0xE4 holds the fields 0, 1, 2, 3 from the low bits up, which is xyzw unchanged, so no suffix
    // is needed. 0xFF would give ".wwww".
    if (s.swizzle != 0xE4) {
        e += '.';
        for (int i = 0; i < 4; ++i)
            e += kComp[s.component(i)];
    }
    // Each arithmetic form carries its own parentheses or call, so the caller can place it inside
    // a larger expression without changing the order of evaluation.
    switch (s.mod) {
    case 1:
        return "(-" + e + ")";
    case 2:
        return "(" + e + " - 0.5)";
    case 3:
        return "(0.5 - " + e + ")";
    // Spreads [0, 1] over [-1, 1]: 0.75 becomes 0.5, and 0.25 becomes -0.5.
    case 4:
        return "(2.0 * " + e + " - 1.0)";
    case 5:
        return "(1.0 - 2.0 * " + e + ")";
    case 6:
        return "(1.0 - " + e + ")";
    case 7:
        return "(2.0 * " + e + ")";
    case 8:
        return "(-2.0 * " + e + ")";
    case 9:
        return "zyn_dz(" + e + ")";
    case 10:
        return "zyn_dw(" + e + ")";
    case 11:
        return "abs(" + e + ")";
    case 12:
        return "(-abs(" + e + "))";
    default:
        return e;
    }
}

std::string Translator::DstName(const DstParam& d)
{
    switch (d.type) {
    case D3DSPR_TEMP:
        return Fmt("r%u", d.reg);
    // Address and texture registers share one type number in Direct3D 9, so the shader kind
    // decides which is meant.
    case D3DSPR_TEXTURE:
        return p_.pixel ? Fmt("t%u", d.reg) : "a0";
    case D3DSPR_RASTOUT:
        return d.reg == D3DSRO_POSITION ? "zyn_opos" : d.reg == D3DSRO_FOG ? "zyn_oFog" : "zyn_opts";
    case D3DSPR_ATTROUT:
        return Fmt("zyn_oD%u", d.reg);
    case D3DSPR_TEXCRDOUT:
        return Fmt("zyn_oT[%u]", d.reg);
    case D3DSPR_COLOROUT:
        return "oC0";
    case D3DSPR_DEPTHOUT:
        return "gl_FragDepth";
    default:
        return "zyn_unused";
    }
}

// Shift, saturation and the ps 1.x register range, in that order.
std::string Translator::Modified(const Instruction& ins, const std::string& value)
{
    std::string v = value;
    static const char* kScale[] = {"0.125", "0.25", "0.5", "", "2.0", "4.0", "8.0"};
    // Adding 3 turns the range -3..3 into a table index: a shift of -1 picks "0.5" and a shift of
    // 2 picks "4.0".
    if (ins.dst.shift != 0)
        v = "((" + v + ") * " + kScale[ins.dst.shift + 3] + ")";
    // A saturated result skips the ps 1.x clamp; without saturation it is held between plus and
    // minus kPixelShader1xMaxValue.
    if (ins.dst.mod & 1)
        v = "clamp(" + v + ", 0.0, 1.0)";
    else if (p_.pixel && ps1())
        v = Fmt("clamp(%s, %.1f, %.1f)", v.c_str(), -kPixelShader1xMaxValue, kPixelShader1xMaxValue);
    return v;
}

std::string Translator::Write(const Instruction& ins, const std::string& value, DWORD mask)
{
    const DstParam& d = ins.dst;
    const std::string name = DstName(d);
    // The incoming mask says which components the opcode produces, d.mask which ones the shader
    // asked for. A cross product (0x7) written to r0.xw therefore changes x alone, and an empty
    // overlap emits nothing.
    mask &= d.mask;
    if (!mask)
        return "";
    // The kind test is needed because a pixel shader's texture register has the same type number.
    // Rounding is floor(x + 0.5), so 2.5 becomes 3 and -2.5 becomes -2.
    if (!p_.pixel && d.type == D3DSPR_ADDR) {
        // The address register holds integers rounded to nearest.
        return Fmt("        a0.%s = ivec4(floor(%s + 0.5)).%s;\n", MaskSuffix(mask).c_str(), value.c_str(),
                   MaskSuffix(mask).c_str());
    }
    // Fog, point size and depth are single floats in GLSL, so they take the x of the result and no
    // mask suffix.
    if ((!p_.pixel && d.type == D3DSPR_RASTOUT && d.reg != D3DSRO_POSITION) || d.type == D3DSPR_DEPTHOUT) {
        return Fmt("        %s = %s.x;\n", name.c_str(), value.c_str());
    }
    std::string v = value;
    if (!p_.pixel && d.type == D3DSPR_ATTROUT)
        v = "clamp(" + v + ", 0.0, 1.0)";
    if (mask == 0xF)
        return Fmt("        %s = %s;\n", name.c_str(), v.c_str());
    const std::string m = MaskSuffix(mask);
    // Without the parentheses a suffix would bind to the last operand alone: "a - b.x" in place of
    // "(a - b).x".
    if (v.find('(') != std::string::npos || v.find(' ') != std::string::npos)
        v = "(" + v + ")";
    return Fmt("        %s.%s = %s.%s;\n", name.c_str(), m.c_str(), v.c_str(), m.c_str());
}

// Appends the code of one instruction in two parts: compute copies the sources to locals and works
// out the result, write stores it. Keeping them apart lets Run put both computations of a
// co-issued pair ahead of both stores. The tag prefixes the locals so that the two halves do not
// clash. An unknown opcode sets error and returns false.
bool Translator::Arithmetic(const Instruction& ins, const std::string& tag, std::string* compute, std::string* write)
{
    std::string s[4];
    for (int i = 0; i < ins.srcCount; ++i) {
        s[i] = tag + Fmt("s%d", i);
        *compute += Fmt("        vec4 %s = %s;\n", s[i].c_str(), Src(ins.src[i]).c_str());
    }
    const std::string& A = s[0];
    const std::string& B = s[1];
    const std::string& C = s[2];
    std::string e;
    // Components the opcode defines. Cases that fill fewer than four lower it, and Write then
    // leaves the others in the destination alone.
    DWORD mask = 0xF;
    switch (ins.opcode) {
    case D3DSIO_MOV:
    case D3DSIO_MOVA:
        e = A;
        break;
    case D3DSIO_ADD:
        e = A + " + " + B;
        break;
    case D3DSIO_SUB:
        e = A + " - " + B;
        break;
    case D3DSIO_MUL:
        e = A + " * " + B;
        break;
    case D3DSIO_MAD:
        e = A + " * " + B + " + " + C;
        break;
    case D3DSIO_DP3:
        e = "vec4(dot(" + A + ".xyz, " + B + ".xyz))";
        break;
    case D3DSIO_DP4:
        e = "vec4(dot(" + A + ", " + B + "))";
        break;
    case D3DSIO_RCP:
        e = "vec4(zyn_rcp(" + A + ".w))";
        break;
    case D3DSIO_RSQ:
        e = "vec4(zyn_rsq(" + A + ".w))";
        break;
    case D3DSIO_MIN:
        e = "min(" + A + ", " + B + ")";
        break;
    case D3DSIO_MAX:
        e = "max(" + A + ", " + B + ")";
        break;
    // lessThan gives a bvec4, and the vec4 constructor turns true into 1.0 and false into 0.0.
    case D3DSIO_SLT:
        e = "vec4(lessThan(" + A + ", " + B + "))";
        break;
    case D3DSIO_SGE:
        e = "vec4(greaterThanEqual(" + A + ", " + B + "))";
        break;
    case D3DSIO_EXP:
        e = "vec4(exp2(" + A + ".w))";
        break;
    case D3DSIO_LOG:
        e = "vec4(zyn_log(" + A + ".w))";
        break;
    case D3DSIO_LIT:
        e = "zyn_lit(" + A + ")";
        break;
    case D3DSIO_DST:
        e = "vec4(1.0, " + A + ".y * " + B + ".y, " + A + ".z, " + B + ".w)";
        break;
    // A weighs B against C: with A = 0.25, B = 8 and C = 4 the result is 0.25 * 4 + 4 = 5.
    case D3DSIO_LRP:
        e = A + " * (" + B + " - " + C + ") + " + C;
        break;
    case D3DSIO_FRC:
        e = "fract(" + A + ")";
        break;
    // vs_1_1 gets the separate parts from zyn_expp; in other models the full power fills all four
    // components.
    case D3DSIO_EXPP:
        e = (p_.version & kVS11) ? "zyn_expp(" + A + ".w)" : "vec4(exp2(" + A + ".w))";
        break;
    case D3DSIO_LOGP:
        e = "vec4(zyn_log(" + A + ".w))";
        break;
    // GLSL's pow is undefined for a negative base, so the base goes through abs.
    case D3DSIO_POW:
        e = "vec4(pow(abs(" + A + ".w), " + B + ".w))";
        break;
    case D3DSIO_CRS:
        e = "vec4(cross(" + A + ".xyz, " + B + ".xyz), 0.0)";
        mask = 0x7;
        break;
    case D3DSIO_SGN:
        e = "sign(" + A + ")";
        break;
    case D3DSIO_ABS:
        e = "abs(" + A + ")";
        break;
    // The length comes from xyz, but w is scaled by it as well: (3, 4, 0, 10) becomes (0.6, 0.8,
    // 0, 2).
    case D3DSIO_NRM:
        e = A + " * inversesqrt(dot(" + A + ".xyz, " + A + ".xyz))";
        break;
    case D3DSIO_SINCOS:
        e = "vec4(cos(" + A + ".w), sin(" + A + ".w), 0.0, 0.0)";
        mask = 0x3;
        break;
    case D3DSIO_DP2ADD:
        e = "vec4(dot(" + A + ".xy, " + B + ".xy) + " + C + ".w)";
        break;
    // mix with a boolean vector picks its second argument where the test holds, so each component
    // takes B where A is at least zero and C elsewhere.
    case D3DSIO_CMP:
        e = "mix(" + C + ", " + B + ", greaterThanEqual(" + A + ", vec4(0.0)))";
        break;
    case D3DSIO_CND:
        // ps 1.1-1.3 compare r0.a once; ps_1_4 compares per component.
        if (ps1x())
            e = "(" + A + ".w > 0.5 ? " + B + " : " + C + ")";
        else
            e = "mix(" + C + ", " + B + ", greaterThan(" + A + ", vec4(0.5)))";
        break;
    // The destination register number selects the bump matrix, and only x and y are written.
    case D3DSIO_BEM:
        e = "vec4(" + A + ".xy + zyn_bumpmat[" + Fmt("%u", ins.dst.reg) + "] * " + B + ".xy, 0.0, 0.0)";
        mask = 0x3;
        break;
    case D3DSIO_M4x4:
    case D3DSIO_M4x3:
    case D3DSIO_M3x4:
    case D3DSIO_M3x3:
    case D3DSIO_M3x2: {
        // The first digit of the opcode name is the width of the dot product, the second the
        // number of rows. m4x3 with c4 as its matrix does three four-component products with c4,
        // c5 and c6 and writes the mask 0x7.
        const int rows = ins.opcode == D3DSIO_M4x4 || ins.opcode == D3DSIO_M3x4 ? 4 : ins.opcode == D3DSIO_M3x2 ? 2 : 3;
        const bool four = ins.opcode == D3DSIO_M4x4 || ins.opcode == D3DSIO_M4x3;
        e = "vec4(";
        for (int r = 0; r < 4; ++r) {
            if (r)
                e += ", ";
            if (r >= rows) {
                e += "0.0";
                continue;
            }
            // Each row is the next register after the one named, read with the same swizzle and
            // modifier.
            const std::string row = Src(ins.src[1], static_cast<DWORD>(r));
            e += four ? "dot(" + A + ", " + row + ")" : "dot(" + A + ".xyz, (" + row + ").xyz)";
        }
        e += ")";
        mask = (1u << rows) - 1;
        break;
    }
    default:
        error = Fmt("opcode %u has no translation", ins.opcode);
        return false;
    }
    // The store names only this local, so it can follow another instruction's computation and
    // still deliver a value taken from the old registers.
    const std::string result = tag + "d";
    *compute += Fmt("        vec4 %s = %s;\n", result.c_str(), Modified(ins, e).c_str());
    *write += Write(ins, result, mask);
    return true;
}

// Appends the GLSL of one texture opcode straight to code. ps_1_4 and ps_2_0 are handled first and
// return; the switch below serves ps_1_1 to ps_1_3 alone. Locals such as zyn_s0 can recur because
// Run wraps every instruction in its own braces.
bool Translator::Texture(const Instruction& ins, std::string* code)
{
    const DWORD op = ins.opcode;
    const DWORD m = ins.dst.reg;
    const std::string t = DstName(ins.dst);
    std::string& c = *code;
    auto sample = [&](DWORD stage, const std::string& uv) { return Fmt("texture(zyn_tex%u, %s)", stage, uv.c_str()); };
    auto src = [&](int i) { return Src(ins.src[i]); };
    // texkill reads the register in its destination parameter and writes nothing.
    if (op == D3DSIO_TEXKILL) {
        std::string v;
        DWORD mask = 0x7;
        if (ins.dst.type == D3DSPR_TEXTURE)
            v = Coord(m);
        else
            v = Fmt("r%u", m);
        // ps_2_0 tests the components in the mask; earlier models test x, y and z whatever the
        // mask says.
        if (p_.version & kPS20)
            mask = ins.dst.mask;
        // GLSL has no vec1, so a one-component test compares with float(0.0).
        const std::string sw = MaskSuffix(mask);
        c += Fmt("        if (any(lessThan(%s.%s, %s(0.0)))) discard;\n", v.c_str(), sw.c_str(),
                 sw.size() == 1 ? "float" : Fmt("vec%zu", sw.size()).c_str());
        return true;
    }
    if (!ps1x()) {
        if (op == D3DSIO_TEXCOORD) {  // texcrd
            c += Fmt("        vec4 zyn_s0 = %s;\n", src(0).c_str());
            c += Write(ins, "vec4(zyn_s0.xyz, 1.0)", 0xF);
            return true;
        }
        if (op == D3DSIO_TEXDEPTH) {
            // r5.r / r5.g replaces the pixel's depth (1 when g is 0).
            c += "        gl_FragDepth = clamp(r5.y == 0.0 ? 1.0 : r5.x / r5.y, 0.0, 1.0);\n";
            return true;
        }
        // In ps_1_4 the destination register number also selects the sampler; ps_2_0 names it in
        // the second source.
        if (op == D3DSIO_TEX && ps14()) {
            c += Fmt("        vec4 zyn_s0 = %s;\n", src(0).c_str());
            c += Write(ins, sample(m, "zyn_s0.xy"), 0xF);
            return true;
        }
        if (op == D3DSIO_TEX) {  // ps_2_0 texld, texldp, texldb
            const DWORD stage = ins.src[1].reg;
            c += Fmt("        vec4 zyn_s0 = %s;\n", src(0).c_str());
            std::string v;
            // Projection divides x and y by w before sampling. With bias, w becomes the third
            // argument of texture(), which shifts the mip level.
            if (ins.control & D3DSI_TEXLD_PROJECT)
                v = sample(stage, "zyn_s0.xy / zyn_s0.w");
            else if (ins.control & D3DSI_TEXLD_BIAS)
                v = Fmt("texture(zyn_tex%u, zyn_s0.xy, zyn_s0.w)", stage);
            else
                v = sample(stage, "zyn_s0.xy");
            c += Fmt("        vec4 zyn_d = %s;\n", Modified(ins, v).c_str());
            c += Write(ins, "zyn_d", 0xF);
            return true;
        }
        error = Fmt("opcode %u has no translation", op);
        return false;
    }

    // ps 1.1-1.3: the destination register number names the stage and the coordinate set.
    switch (op) {
    case D3DSIO_TEX:
        c += Fmt("        %s = %s;\n", t.c_str(), sample(m, Coord(m) + ".xy").c_str());
        return true;
    case D3DSIO_TEXCOORD:
        c += Fmt("        %s = clamp(vec4(%s.xyz, 1.0), 0.0, 1.0);\n", t.c_str(), Coord(m).c_str());
        return true;
    // The source's x and y, turned by the stage's bump matrix, move the coordinate before
    // sampling. texbeml then scales the sampled colour by z * scale + offset.
    case D3DSIO_TEXBEM:
    case D3DSIO_TEXBEML:
        c += Fmt("        vec4 zyn_s0 = %s;\n", src(0).c_str());
        c += Fmt("        %s = %s;\n", t.c_str(),
                 sample(m, Fmt("%s.xy + zyn_bumpmat[%u] * zyn_s0.xy", Coord(m).c_str(), m)).c_str());
        if (op == D3DSIO_TEXBEML)
            c += Fmt("        %s *= zyn_s0.z * zyn_lumscale[%u] + zyn_lumoffset[%u];\n", t.c_str(), m, m);
        return true;
    // Alpha becomes u and red becomes v, hence the order "wx".
    case D3DSIO_TEXREG2AR:
        c += Fmt("        %s = %s;\n", t.c_str(), sample(m, "(" + src(0) + ").wx").c_str());
        return true;
    case D3DSIO_TEXREG2GB:
        c += Fmt("        %s = %s;\n", t.c_str(), sample(m, "(" + src(0) + ").yz").c_str());
        return true;
    case D3DSIO_TEXREG2RGB:
        c += Fmt("        %s = %s;\n", t.c_str(), sample(m, "(" + src(0) + ").xy").c_str());
        return true;
    case D3DSIO_TEXDP3TEX:
        c += Fmt("        %s = %s;\n", t.c_str(),
                 sample(m, Fmt("vec2(dot(%s.xyz, (%s).xyz), 0.0)", Coord(m).c_str(), src(0).c_str())).c_str());
        return true;
    case D3DSIO_TEXDP3:
        c += Fmt("        %s = vec4(dot(%s.xyz, (%s).xyz));\n", t.c_str(), Coord(m).c_str(), src(0).c_str());
        return true;
    // A pad row stores only its dot product; the opcode that ends the matrix adds the last row.
    // With pads on t1 and t2 and the end on t3, zyn_pad.x comes from coordinate set 1, zyn_pad.y
    // from set 2, and the third value from set 3.
    case D3DSIO_TEXM3x2PAD:
    case D3DSIO_TEXM3x3PAD:
        usesPad_ = true;
        c += Fmt("        zyn_pad.%c = dot(%s.xyz, (%s).xyz);\n", kComp[padRow_], Coord(m).c_str(), src(0).c_str());
        ++padRow_;
        return true;
    // The pad row gives u and this row gives v.
    case D3DSIO_TEXM3x2TEX:
        c += Fmt("        %s = %s;\n", t.c_str(),
                 sample(m, Fmt("vec2(zyn_pad.x, dot(%s.xyz, (%s).xyz))", Coord(m).c_str(), src(0).c_str())).c_str());
        padRow_ = 0;
        return true;
    case D3DSIO_TEXM3x2DEPTH:
        // z from the pad row over w from this row replaces the pixel's depth (1 when w is 0).
        c += Fmt("        float zyn_w = dot(%s.xyz, (%s).xyz);\n", Coord(m).c_str(), src(0).c_str());
        c += "        float zyn_depth = zyn_w == 0.0 ? 1.0 : zyn_pad.x / zyn_w;\n";
        c += Fmt("        %s = vec4(zyn_depth);\n", t.c_str());
        c += "        gl_FragDepth = clamp(zyn_depth, 0.0, 1.0);\n";
        padRow_ = 0;
        return true;
    case D3DSIO_TEXM3x3TEX:
    case D3DSIO_TEXM3x3:
    case D3DSIO_TEXM3x3SPEC:
    // These four share the third row, so zyn_n joins the two pad results with this row's product.
    // The vspec form reads Coord(m - 2), which presumes a register number of at least 2.
    case D3DSIO_TEXM3x3VSPEC: {
        padRow_ = 0;
        c += Fmt("        vec3 zyn_n = vec3(zyn_pad.xy, dot(%s.xyz, (%s).xyz));\n", Coord(m).c_str(), src(0).c_str());
        if (op == D3DSIO_TEXM3x3) {
            c += Fmt("        %s = vec4(zyn_n, 1.0);\n", t.c_str());
            return true;
        }
        if (op == D3DSIO_TEXM3x3TEX) {
            c += Fmt("        %s = %s;\n", t.c_str(), sample(m, "zyn_n.xy").c_str());
            return true;
        }
        // Reflect the eye vector about the normal: from a constant, or from the w of the rows' coordinates.
        if (op == D3DSIO_TEXM3x3SPEC)
            c += Fmt("        vec3 zyn_e = (%s).xyz;\n", src(1).c_str());
        else
            c += Fmt("        vec3 zyn_e = vec3(%s.w, %s.w, %s.w);\n", Coord(m - 2).c_str(), Coord(m - 1).c_str(),
                     Coord(m).c_str());
        // Dividing by dot(zyn_n, zyn_n) lets the normal have any nonzero length: a normal of (0,
        // 0, 2) and an eye vector of (0, 0, 1) give (0, 0, 1), as a unit normal would.
        c += "        vec3 zyn_r = 2.0 * zyn_n * dot(zyn_n, zyn_e) / dot(zyn_n, zyn_n) - zyn_e;\n";
        c += Fmt("        %s = %s;\n", t.c_str(), sample(m, "zyn_r.xy").c_str());
        return true;
    }
    default:
        error = Fmt("opcode %u has no translation", op);
        return false;
    }
}

// Builds the shader in two stages: first the instruction text, then the declarations that this
// text turned out to need, placed ahead of it. The result also uses names it does not declare,
// such as zyn_vc, zyn_tex0 and zyn_emit_position, so whoever compiles it must supply those. On
// failure *out is left alone and error holds the reason.
bool Translator::Run(std::string* out)
{
    // Definitions are gathered before any translation because Base must know them at the first
    // read. If a register is defined twice, the later values win.
    for (const Instruction& ins : p_.code)
        if (ins.opcode == D3DSIO_DEF)
            defs_[ins.dst.reg] = ins.extra;

    for (const Instruction& ins : p_.code) {
        if (ins.opcode == D3DSIO_DEFI)
            idefs_[ins.dst.reg] = ins.extra;
        if (ins.opcode == D3DSIO_DEFB)
            bdefs_[ins.dst.reg] = ins.extra[0] != 0;
    }

    // The main program's text, then one function per label (vs_2_0 subroutines).
    std::string mainBody;
    // cur points at strings held in this map; map nodes do not move, so the pointer stays good as
    // further labels are added.
    std::map<DWORD, std::string> subs;
    std::string* cur = &mainBody;
    bool inMain = true;
    // Gives every loop its own number, so the counters of nested loops have distinct names.
    int loopId = 0;
    const std::vector<Instruction>& code = p_.code;
    for (size_t i = 0; i < code.size(); ++i) {
        const Instruction& ins = code[i];
        const DWORD op = ins.opcode;
        if (op == D3DSIO_NOP || op == D3DSIO_PHASE || op == D3DSIO_DEF || op == D3DSIO_DEFI || op == D3DSIO_DEFB ||
            op == D3DSIO_DCL)
            continue;
        std::string& body = *cur;
        switch (op) {
        case D3DSIO_IF:
            body += "    if (" + Bool(ins.src[0]) + ") {\n";
            continue;
        case D3DSIO_ELSE:
            body += "    } else {\n";
            continue;
        case D3DSIO_ENDIF:
            body += "    }\n";
            continue;
        case D3DSIO_REP: {
            // Loop counts are bounded as the hardware bounds them, so every shader ends.
            const int k = loopId++;
            // Opens two braces, one for the block that holds the count and one for the loop body,
            // which is why endrep and endloop close two.
            body += Fmt("    { int zyn_n%d = clamp(%s.x, 0, 255);\n", k, Int(ins.src[0]).c_str());
            body += Fmt("      for (int zyn_k%d = 0; zyn_k%d < zyn_n%d && zyn_budget > 0; ++zyn_k%d, --zyn_budget) {\n",
                        k, k, k, k);
            continue;
        }
        case D3DSIO_LOOP: {
            // The integer constant holds count, start and step: (3, 10, 2) runs three times with
            // zyn_aL at 10, 12 and 14. Each loop declares its own zyn_aL, so an inner loop hides
            // the outer value until it ends.
            const int k = loopId++;
            body += Fmt("    { ivec4 zyn_l%d = %s; int zyn_aL = zyn_l%d.y;\n", k, Int(ins.src[1]).c_str(), k);
            body +=
                Fmt("      for (int zyn_k%d = 0; zyn_k%d < clamp(zyn_l%d.x, 0, 255) && zyn_budget > 0; ++zyn_k%d, "
                    "zyn_aL += zyn_l%d.z, --zyn_budget) {\n",
                    k, k, k, k, k);
            continue;
        }
        case D3DSIO_ENDREP:
        case D3DSIO_ENDLOOP:
            body += "    } }\n";
            continue;
        case D3DSIO_CALL:
            body += Fmt("    zyn_label%u();\n", ins.src[0].reg);
            continue;
        // The label is the first source and the condition the second.
        case D3DSIO_CALLNZ:
            body += Fmt("    if (%s) zyn_label%u();\n", Bool(ins.src[1]).c_str(), ins.src[0].reg);
            continue;
        case D3DSIO_RET:
            if (inMain)
                inMain = false;
            continue;
        // Text from here on goes to this label's function until another label appears.
        case D3DSIO_LABEL:
            cur = &subs[ins.src[0].reg];
            continue;
        default:
            break;
        }
        const char* name = OpcodeName(op, p_.version);
        body += Fmt("    {   // %s\n", name ? name : "?");
        // Two ranges are needed because expp, logp, cnd and def have numbers between the texture
        // opcodes, and the first three belong to Arithmetic.
        const bool texOp = p_.pixel && ((op >= D3DSIO_TEXCOORD && op <= D3DSIO_TEXM3x3VSPEC) ||
                                        (op >= D3DSIO_TEXREG2RGB && op <= D3DSIO_TEXDEPTH));
        if (texOp) {
            if (!Texture(ins, &body))
                return false;
        } else {
            std::string compute, write;
            if (!Arithmetic(ins, "zyn_a", &compute, &write))
                return false;
            // The second half of a pair is taken here and skipped by the loop. With "mov r0.rgb,
            // r1" paired with "mov r0.a, r0.b", the alpha half sees r0.b as it was before the
            // pair.
            if (i + 1 < code.size() && code[i + 1].coissue) {
                ++i;
                if (!Arithmetic(code[i], "zyn_b", &compute, &write))
                    return false;
            }
            body += compute + write;
        }
        body += "    }\n";
    }

    std::string& body = mainBody;
    std::string text;
    text += kHelpers;
    text += p_.pixel ? kPixelHelpers : kVertexHelpers;
    const RegisterLimits lim = LimitsFor(p_.version);
    if (!p_.pixel) {
        // Adds the inputs the caller lists to those the code reads, so a listed input is declared
        // even if unread. The location equals the register number.
        for (const VertexInput& in : info_.inputs)
            inputsRead_ |= 1u << in.reg;
        for (int r = 0; r < 16; ++r)
            if (inputsRead_ & (1u << r))
                text += Fmt("layout(location = %d) in vec4 zyn_v%d;\n", r, r);
        // The shader's own definitions are tested first, so they override the uniform array just
        // as they do for direct reads.
        if (usesRelative_) {
            // Relative reads see the shader's own definitions too; out-of-range reads give zero.
            text += "vec4 zyn_crel(int i) {\n";
            for (const auto& [reg, v] : defs_)
                text += Fmt("    if (i == %u) return vec4(%s, %s, %s, %s);\n", reg, FloatLiteral(v[0]).c_str(),
                            FloatLiteral(v[1]).c_str(), FloatLiteral(v[2]).c_str(), FloatLiteral(v[3]).c_str());
            text += "    return (i >= 0 && i < 256) ? zyn_vc[clamp(i, 0, 255)] : vec4(0.0);\n}\n";
        }
        // Registers live at file scope so that subroutines share them with the main program.
        for (DWORD r = 0; r < lim.temps; ++r)
            text += Fmt("vec4 r%u = vec4(0.0);\n", r);
        text += "ivec4 a0 = ivec4(0);\n";
        text += "vec4 zyn_opos = vec4(0.0, 0.0, 0.0, 1.0);\n";
        text += "float zyn_opts = 1.0;\n";
        // Nested loops could multiply to billions of iterations; all loops together stop after 65536.
        text += "int zyn_budget = 65536;\n";
        // Prototypes come before the main function because calls may name labels whose bodies
        // follow it.
        for (const auto& [label, sub] : subs)
            text += Fmt("void zyn_label%u();\n", label);
        text += "void zyn_vs_main() {\n";
        text += body;
        text += "    zyn_emit_position(zyn_opos);\n";
        if (info_.writesPointSize)
            text += "    zyn_emit_point_size(zyn_opts);\n";
        text += "}\n";
        for (const auto& [label, sub] : subs)
            text += Fmt("void zyn_label%u() {\n", label) + sub + "}\n";
    } else {
        text += "vec4 zyn_ps_main() {\n";
        for (DWORD r = 0; r < lim.temps; ++r)
            text += Fmt("    vec4 r%u = vec4(0.0);\n", r);
        // Only ps_1_1 to ps_1_3 use t registers as writable locals; the later models read zyn_oT
        // directly.
        if (ps1x())
            for (DWORD r = 0; r < lim.textures; ++r)
                text += Fmt("    vec4 t%u = vec4(0.0);\n", r);
        // Colour inputs are interpolated colours, so in [0, 1].
        text += "    vec4 v0 = clamp(zyn_oD0, 0.0, 1.0);\n";
        text += "    vec4 v1 = clamp(zyn_oD1, 0.0, 1.0);\n";
        // Declared outside the per-instruction braces, because pad rows and the opcode that ends
        // the matrix are separate instructions.
        if (usesPad_)
            text += "    vec3 zyn_pad = vec3(0.0);\n";
        if (p_.version & kPS20)
            text += "    vec4 oC0 = vec4(0.0);\n";
        text += body;
        // ps_2_0 returns what the shader wrote to oC0, unclamped. The 1.x models have no colour
        // output register, so r0 is the result and is clamped to [0, 1].
        text += (p_.version & kPS20) ? "    return oC0;\n" : "    return clamp(r0, 0.0, 1.0);\n";
        text += "}\n";
    }
    *out = std::move(text);
    return true;
}

}  // namespace

// Returns the GLSL for a token stream, or an empty string with the reason in *error, if given.
// Carried GLSL is looked for first and returned as it stands; only a stream without it is decoded
// and translated. info.tokenCount bounds both readers.
std::string TranslateShader(const DWORD* tokens, const ShaderInfo& info, std::string* error)
{
    // A zero or negative count becomes 0, for which FindCarriedGlsl answers S_FALSE without
    // touching the tokens.
    const size_t bound = info.tokenCount > 0 ? static_cast<size_t>(info.tokenCount) : 0;
    CarriedGlsl carried;
    const HRESULT found = FindCarriedGlsl(tokens, bound, &carried, error);
    // FindCarriedGlsl has already put its reason in *error.
    if (FAILED(found))
        return {};
    if (found == S_OK)
        return carried.glsl;
    Program prog;
    std::string why;
    if (FAILED(DecodeShader(tokens, info.tokenCount > 0 ? static_cast<size_t>(info.tokenCount) : 0, &prog, &why))) {
        if (error)
            *error = why.empty() ? "bytecode does not decode" : why;
        return {};
    }
    // The translator refers to prog and info rather than copying them; both last until this
    // function returns.
    Translator t(prog, info);
    std::string text;
    if (!t.Run(&text)) {
        if (error)
            *error = t.error;
        return {};
    }
    return text;
}

}  // namespace zyn::shader
