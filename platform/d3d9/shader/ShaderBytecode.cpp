// Reader and validator of Direct3D 9 shader bytecode (vs_1_1, vs_2_0, ps_1_1..ps_1_4, ps_2_0).
#include "platform/d3d9/shader/ShaderBytecode.h"
#include "platform/d3d9/shader/ShaderCarried.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>

#include "platform/d3d9/shader/ShaderTranslator.h"

namespace zyn::shader {
namespace {

// Walks a Direct3D 9 token stream once, checking each token before storing it, and yields either a
// Program of decoded instructions or an error with a token offset. kOps drives the walk: it says
// which models have an opcode and how many operands follow. Decoder::Run reads the version first,
// since the register limits and allowed modifiers depend on it, then takes each instruction
// through operand reading, per-operand checks, whole-instruction checks and, for vs_2_0, block
// structure. Rules that span instructions live in Decoder fields, and those that need the complete
// stream, such as calls to later labels, are checked after the end token. ParseShader first asks
// for GLSL carried in the stream, and otherwise decodes it and condenses the Program into the
// inputs, samplers and outputs it uses.
struct OpInfo {
    DWORD opcode;
    const char* name;
    // True when the first parameter token has destination form, which is not quite the same as
    // writing a register: texkill has it set because the register it tests sits in the destination
    // slot.
    bool hasDst;
    // Counts only operands read through ReadSrc. dcl, def, defi and defb show 0 although more
    // tokens follow, because Run reads those payloads itself into Instruction::extra.
    int srcs;  // -2: depends on the model (see SourceCount)
    // Set of version bits as VersionBitFor returns them. An opcode is accepted when this set
    // shares a bit with the shader's own version.
    unsigned versions;
};

// Dynamic flow control (ifc, break, predicates) and derivatives are not accepted; vs_2_0's static
// flow control is (see docs/platform/shaders.md).
constexpr OpInfo kOps[] = {
    {D3DSIO_NOP, "nop", false, 0, kAll},
    {D3DSIO_MOV, "mov", true, 1, kAll},
    {D3DSIO_ADD, "add", true, 2, kAll},
    {D3DSIO_SUB, "sub", true, 2, kAll},
    {D3DSIO_MAD, "mad", true, 3, kAll},
    {D3DSIO_MUL, "mul", true, 2, kAll},
    {D3DSIO_RCP, "rcp", true, 1, kVS | kPS20},
    {D3DSIO_RSQ, "rsq", true, 1, kVS | kPS20},
    {D3DSIO_DP3, "dp3", true, 2, kAll},
    {D3DSIO_DP4, "dp4", true, 2, kVS | kPS12 | kPS13 | kPS14 | kPS20},
    {D3DSIO_MIN, "min", true, 2, kVS | kPS20},
    {D3DSIO_MAX, "max", true, 2, kVS | kPS20},
    {D3DSIO_SLT, "slt", true, 2, kVS},
    {D3DSIO_SGE, "sge", true, 2, kVS},
    {D3DSIO_EXP, "exp", true, 1, kVS | kPS20},
    {D3DSIO_LOG, "log", true, 1, kVS | kPS20},
    {D3DSIO_LIT, "lit", true, 1, kVS},
    {D3DSIO_DST, "dst", true, 2, kVS},
    {D3DSIO_LRP, "lrp", true, 3, kPS | kVS20},
    {D3DSIO_FRC, "frc", true, 1, kVS | kPS20},
    {D3DSIO_M4x4, "m4x4", true, 2, kVS | kPS20},
    {D3DSIO_M4x3, "m4x3", true, 2, kVS | kPS20},
    {D3DSIO_M3x4, "m3x4", true, 2, kVS | kPS20},
    {D3DSIO_M3x3, "m3x3", true, 2, kVS | kPS20},
    {D3DSIO_M3x2, "m3x2", true, 2, kVS | kPS20},
    {D3DSIO_DCL, "dcl", true, 0, kVS | kPS20},
    {D3DSIO_POW, "pow", true, 2, kVS20 | kPS20},
    {D3DSIO_CRS, "crs", true, 2, kVS20 | kPS20},
    {D3DSIO_SGN, "sgn", true, 3, kVS20},
    {D3DSIO_ABS, "abs", true, 1, kVS20 | kPS20},
    {D3DSIO_NRM, "nrm", true, 1, kVS20 | kPS20},
    {D3DSIO_SINCOS, "sincos", true, 3, kVS20 | kPS20},
    {D3DSIO_MOVA, "mova", true, 1, kVS20},
    {D3DSIO_CALL, "call", false, 1, kVS20},
    {D3DSIO_CALLNZ, "callnz", false, 2, kVS20},
    {D3DSIO_LOOP, "loop", false, 2, kVS20},
    {D3DSIO_RET, "ret", false, 0, kVS20},
    {D3DSIO_ENDLOOP, "endloop", false, 0, kVS20},
    {D3DSIO_LABEL, "label", false, 1, kVS20},
    {D3DSIO_REP, "rep", false, 1, kVS20},
    {D3DSIO_ENDREP, "endrep", false, 0, kVS20},
    {D3DSIO_IF, "if", false, 1, kVS20},
    {D3DSIO_ELSE, "else", false, 0, kVS20},
    {D3DSIO_ENDIF, "endif", false, 0, kVS20},
    {D3DSIO_DEFB, "defb", true, 0, kVS20},
    {D3DSIO_DEFI, "defi", true, 0, kVS20},
    {D3DSIO_TEXCOORD, "texcoord", true, -2, kPS1},
    {D3DSIO_TEXKILL, "texkill", true, 0, kPS},
    {D3DSIO_TEX, "tex", true, -2, kPS},
    {D3DSIO_TEXBEM, "texbem", true, 1, kPS1x},
    {D3DSIO_TEXBEML, "texbeml", true, 1, kPS1x},
    {D3DSIO_TEXREG2AR, "texreg2ar", true, 1, kPS1x},
    {D3DSIO_TEXREG2GB, "texreg2gb", true, 1, kPS1x},
    {D3DSIO_TEXM3x2PAD, "texm3x2pad", true, 1, kPS1x},
    {D3DSIO_TEXM3x2TEX, "texm3x2tex", true, 1, kPS1x},
    {D3DSIO_TEXM3x3PAD, "texm3x3pad", true, 1, kPS1x},
    {D3DSIO_TEXM3x3TEX, "texm3x3tex", true, 1, kPS1x},
    {D3DSIO_TEXM3x3SPEC, "texm3x3spec", true, 2, kPS1x},
    {D3DSIO_TEXM3x3VSPEC, "texm3x3vspec", true, 1, kPS1x},
    {D3DSIO_EXPP, "expp", true, 1, kVS},
    {D3DSIO_LOGP, "logp", true, 1, kVS},
    {D3DSIO_CND, "cnd", true, 3, kPS1},
    {D3DSIO_DEF, "def", true, 0, kAll},
    {D3DSIO_TEXREG2RGB, "texreg2rgb", true, 1, kPS12 | kPS13},
    {D3DSIO_TEXDP3TEX, "texdp3tex", true, 1, kPS12 | kPS13},
    {D3DSIO_TEXDP3, "texdp3", true, 1, kPS12 | kPS13},
    {D3DSIO_TEXM3x3, "texm3x3", true, 1, kPS12 | kPS13},
    {D3DSIO_TEXM3x2DEPTH, "texm3x2depth", true, 1, kPS13},
    {D3DSIO_TEXDEPTH, "texdepth", true, 0, kPS14},
    {D3DSIO_CMP, "cmp", true, 3, kPS12 | kPS13 | kPS14 | kPS20},
    {D3DSIO_BEM, "bem", true, 2, kPS14},
    {D3DSIO_DP2ADD, "dp2add", true, 3, kPS20},
    {D3DSIO_PHASE, "phase", false, 0, kPS14},
};

// Linear search of kOps by opcode value alone, so a hit does not mean that the current model has
// the instruction. Callers must still test versions, as Run and SourceCount do.
const OpInfo* FindOp(DWORD opcode)
{
    for (const OpInfo& op : kOps) {
        if (op.opcode == opcode)
            return &op;
    }
    return nullptr;
}

// Maps a version to its single bit, or to 0 when the version is not handled. Zero works as a
// refusal because no entry of kOps could match it; Run stops on it before it looks up limits.
unsigned VersionBitFor(bool pixel, int major, int minor)
{
    if (!pixel) {
        if (major == 1 && minor == 1)
            return kVS11;
        if (major == 2 && minor == 0)
            return kVS20;
        return 0;
    }
    if (major == 1) {
        switch (minor) {
        case 1:
            return kPS11;
        case 2:
            return kPS12;
        case 3:
            return kPS13;
        case 4:
            return kPS14;
        default:
            return 0;
        }
    }
    if (major == 2 && minor == 0)
        return kPS20;
    return 0;
}

// Source modifiers each model defines. ps_1_4's _dz/_dw are further limited to texld/texcrd.
unsigned AllowedSrcMods(unsigned v)
{
    // Turns a modifier number into a mask bit, so that CheckSrc can test it with one AND. Bit 0
    // stands for "no modifier" and has to be in each set, or plain operands would be refused.
    auto bit = [](DWORD m) { return 1u << m; };
    const unsigned neg = bit(0) | bit(1);
    // The order of these tests does not matter, since a shader's version is a single bit. For
    // vs_1_1 the result is 3: modifier 0 (none) and modifier 1 (negate).
    if (v & kVS11)
        return neg;
    if (v & kVS20)
        return neg | bit(11) | bit(12) | bit(13);
    if (v & kPS1x)
        return neg | bit(2) | bit(3) | bit(4) | bit(5) | bit(6);
    if (v & kPS14)
        return neg | bit(2) | bit(3) | bit(4) | bit(5) | bit(6) | bit(7) | bit(8) | bit(9) | bit(10);
    return neg | bit(11) | bit(12);  // ps_2_0
}

// Twice the instruction slots each model has: every shader the hardware accepts fits (an
// instruction takes at least one slot), and the GLSL made from one stays small.
int MaxInstructions(unsigned v)
{
    if (v & kVS11)
        return 256;
    if (v & kVS20)
        return 512;
    if (v & kPS1)
        return 64;
    return 256;  // ps_2_0
}

// Register file names as assembly text writes them, for messages.
const char* TypeName(DWORD type, bool pixel)
{
    switch (type) {
    case D3DSPR_TEMP:
        return "r";
    case D3DSPR_INPUT:
        return "v";
    case D3DSPR_CONST:
        return "c";
    case D3DSPR_ADDR:
        return pixel ? "t" : "a";
    case D3DSPR_RASTOUT:
        return "oPos/oFog/oPts";
    case D3DSPR_ATTROUT:
        return "oD";
    case D3DSPR_TEXCRDOUT:
        return "oT";
    case D3DSPR_CONSTINT:
        return "i";
    case D3DSPR_COLOROUT:
        return "oC";
    case D3DSPR_DEPTHOUT:
        return "oDepth";
    case D3DSPR_SAMPLER:
        return "s";
    case D3DSPR_CONSTBOOL:
        return "b";
    case D3DSPR_LOOP:
        return "aL";
    case D3DSPR_LABEL:
        return "l";
    case D3DSPR_PREDICATE:
        return "p";
    default:
        return "unknown";
    }
}

// Holds the state of one pass over one stream. Run does not reset the fields that carry rules
// between instructions, so use a new Decoder for each shader. The token array and the Program are
// borrowed and must outlive the call to Run.
class Decoder {
public:
    Decoder(const DWORD* t, size_t n, Program* p) : tok_(t), n_(n), prog_(p) {}

    HRESULT Run();
    // Message and token offset of the first failure. They are meaningful only after Run has
    // returned a failure code.
    std::string error;
    size_t errorOffset = 0;

private:
    // The format attribute counts the hidden this pointer as argument 1, so the format string is
    // argument 2 and the values start at 3.
    bool Fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool ReadDst(Instruction& ins);
    bool ReadSrc(Instruction& ins, SrcParam& s);
    bool CheckDst(const Instruction& ins, const DstParam& d);
    bool CheckSrc(const Instruction& ins, const SrcParam& s);
    bool CheckInstruction(const Instruction& ins);
    bool CheckFlowOperands(const Instruction& ins);
    bool CheckStructure(const Instruction& ins);
    bool CheckCalls();
    // Single gate for reading parameter tokens. It stops at limit_ rather than n_, so an
    // instruction with a length field cannot take tokens that belong to the next one.
    bool Next(DWORD* out)
    {
        if (pos_ >= limit_)
            return Fail("instruction runs past its end");
        *out = tok_[pos_++];
        return true;
    }

    const DWORD* tok_;
    size_t n_;
    Program* prog_;
    size_t pos_ = 0;
    size_t limit_ = 0;  // end of the current instruction (or of the stream)
    // Offset of the token that opened the current instruction. Fail copies it to errorOffset, so
    // an error in an operand is reported at the start of its instruction.
    size_t insStart_ = 0;
    // Exactly one version bit once Run has accepted the version token; it stays 0 until then. The
    // checks test it against groups such as kPS1 or kPS1x.
    unsigned v_ = 0;
    RegisterLimits lim_{};
    // State of an open run of texm3x2pad or texm3x3pad rows: how many have been seen and whether
    // the run is of kind 2 or 3. A count of 0 means that no run is open, and then padKind_ and
    // padNext_ are stale.
    int padCount_ = 0, padKind_ = 0;
    // Destination register that the next instruction of the open pad run must name.
    DWORD padNext_ = 0;
    // vs_2_0 static flow control
    std::vector<DWORD> blocks_;  // open if (or else), loop, rep
    // Number of open loop blocks, without rep blocks, because only loop provides the aL register
    // that ReadSrc guards with this count.
    int loopDepth_ = 0;
    // Together these give the position in the program: both false in the main program, mainEnded_
    // alone between subroutines, and both true inside one.
    bool mainEnded_ = false, inSub_ = false;
    unsigned labels_ = 0;      // bit l: label l is defined
    unsigned calls_[17] = {};  // [0] main, [l + 1] label l: bit k when it calls label k
    // Label of the subroutine being read, or -1 in the main program. The offset of one in calls_
    // maps -1 to slot 0.
    int current_ = -1;
    int instructions_ = 0;
    unsigned inputsDeclared_ = 0, inputsRead_ = 0;  // vertex shaders: bit r for vr
};

// Keeps the first message only, since later failures tend to follow from the first. It returns
// false on each call, so that a check can end with "return Fail(...)". Text beyond 255 characters
// is cut off.
bool Decoder::Fail(const char* fmt, ...)
{
    if (error.empty()) {
        char buf[256];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        error = buf;
        errorOffset = insStart_;
    }
    return false;
}

// The register type is split in the token: three low bits in one field and two high bits in
// another, which the second shift places above them. For a sampler, type 10, the first field gives
// 2 and the second gives 8, and 2 | 8 = 10. Reading the first field alone would mistake it for a
// constant, type 2.
DWORD RegType(DWORD t)
{
    return ((t & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT) | ((t & D3DSP_REGTYPE_MASK2) >> D3DSP_REGTYPE_SHIFT2);
}

// Unpacks one destination token and hands it to CheckDst. It relies on ins.opcode being set
// already, because what a destination may be depends on the instruction.
bool Decoder::ReadDst(Instruction& ins)
{
    DWORD t = 0;
    if (!Next(&t))
        return false;
    // Parameter tokens have bit 31 set and instruction tokens have it clear. Testing it here
    // catches a stream whose instruction has fewer parameters than the table expects, before the
    // next instruction is taken for a register.
    if (!(t & 0x80000000u))
        return Fail("destination token lacks its marker bit");
    DstParam& d = ins.dst;
    d.type = RegType(t);
    d.reg = t & D3DSP_REGNUM_MASK;
    // Moves the mask down so that bit 0 is x and bit 3 is w. CheckDst relies on this when it
    // compares the mask with 1 to mean a0.x.
    d.mask = (t & D3DSP_WRITEMASK_ALL) >> 16;
    d.mod = (t & D3DSP_DSTMOD_MASK) >> D3DSP_DSTMOD_SHIFT;
    DWORD sh = (t & D3DSP_DSTSHIFT_MASK) >> D3DSP_DSTSHIFT_SHIFT;
    // The shift is a signed four-bit number, so values from 8 up are negative. A field of 1 gives
    // 1 (multiply by 2), while 15 gives 15 - 16 = -1 (divide by 2).
    d.shift = sh >= 8 ? static_cast<int>(sh) - 16 : static_cast<int>(sh);
    if (t & D3DSHADER_ADDRMODE_RELATIVE)
        return Fail("relative addressing of a destination is not supported in this model");
    if (t & 0x0000C000u)
        return Fail("reserved bits set in destination token");
    ins.hasDst = true;
    return CheckDst(ins, d);
}

// Reads one source operand, which is one token, or two when vs_2_0 addresses it relatively. Run's
// length check depends on this function consuming exactly the tokens that the operand has.
bool Decoder::ReadSrc(Instruction& ins, SrcParam& s)
{
    DWORD t = 0;
    if (!Next(&t))
        return false;
    if (!(t & 0x80000000u))
        return Fail("source token lacks its marker bit");
    s.type = RegType(t);
    s.reg = t & D3DSP_REGNUM_MASK;
    s.swizzle = static_cast<BYTE>((t & D3DSP_SWIZZLE_MASK) >> D3DSP_SWIZZLE_SHIFT);
    s.mod = (t & D3DSP_SRCMOD_MASK) >> D3DSP_SRCMOD_SHIFT;
    if (t & 0x0000C000u)
        return Fail("reserved bits set in source token");
    // In vs_1_1 the flag alone means a0.x and no further token follows. From vs_2_0 on, a second
    // token names the address register, and it must be read here or the next operand would start
    // on it.
    if (t & D3DSHADER_ADDRMODE_RELATIVE) {
        if (prog_->pixel)
            return Fail("relative addressing is not available in pixel shaders");
        s.relative = true;
        if (v_ & kVS20) {
            DWORD r = 0;
            if (!Next(&r))
                return false;
            if (!(r & 0x80000000u))
                return Fail("relative-address token lacks its marker bit");
            s.relType = RegType(r);
            if ((s.relType != D3DSPR_ADDR && s.relType != D3DSPR_LOOP) || (r & D3DSP_REGNUM_MASK) != 0)
                return Fail("relative addressing must use a0 or aL");
            // aL has a value only within a loop. The count is current because CheckStructure has
            // already handled each earlier loop and endloop.
            if (s.relType == D3DSPR_LOOP && loopDepth_ == 0)
                return Fail("aL is used outside a loop");
            // The lowest two bits of the swizzle select the component for x, and that one serves
            // as the index. For a0.y the bits are 1, so relComponent is 1.
            s.relComponent = static_cast<int>((r >> D3DSP_SWIZZLE_SHIFT) & 3);
        }
    }
    return CheckSrc(ins, s);
}

// Decides whether this instruction may write this register in this model. Constant definitions and
// declarations have rules of their own and return early; what remains is an ordinary result,
// checked for modifiers first and then by register file.
bool Decoder::CheckDst(const Instruction& ins, const DstParam& d)
{
    if (d.mask == 0)
        return Fail("empty write mask");
    const bool dcl = ins.opcode == D3DSIO_DCL;
    const bool def = ins.opcode == D3DSIO_DEF || ins.opcode == D3DSIO_DEFI || ins.opcode == D3DSIO_DEFB;
    // Each definition instruction has its own register file: def fills c, defi fills i and defb
    // fills b. The size of the c file depends on the model, while the other two have 16 registers.
    if (def) {
        DWORD want = ins.opcode == D3DSIO_DEF    ? D3DSPR_CONST
                     : ins.opcode == D3DSIO_DEFI ? D3DSPR_CONSTINT
                                                 : D3DSPR_CONSTBOOL;
        DWORD count = ins.opcode == D3DSIO_DEF ? lim_.consts : 16;
        if (d.type != want)
            return Fail("def writes a register of the wrong type");
        if (d.reg >= count)
            return Fail("constant register %u out of range", d.reg);
        return true;
    }
    if (dcl) {
        if (!prog_->pixel) {
            // The range test also protects Run, which shifts a 32-bit mask by this register number
            // afterwards.
            if (d.type != D3DSPR_INPUT || d.reg >= lim_.inputs)
                return Fail("dcl names a register that is not an input");
        } else if (d.type == D3DSPR_SAMPLER) {
            if (d.reg >= 16)
                return Fail("sampler s%u out of range", d.reg);
        } else if (d.type == D3DSPR_INPUT) {
            if (d.reg >= 2)
                return Fail("colour input v%u out of range", d.reg);
        } else if (d.type == D3DSPR_TEXTURE) {
            if (d.reg >= lim_.textures)
                return Fail("texture coordinate t%u out of range", d.reg);
        } else {
            return Fail("dcl names a register that cannot be declared");
        }
        return true;
    }

    // Result modifiers: saturate and partial precision anywhere, centroid in ps_2_0; shifts in ps 1.x.
    DWORD allowedMods = 1u | 2u | ((v_ & kPS20) ? 4u : 0u);
    // The modifiers are independent flags, so several may be set at once; clearing the permitted
    // ones must leave nothing.
    if (d.mod & ~allowedMods)
        return Fail("unknown result modifier");
    if (d.shift != 0) {
        if (!(v_ & kPS1))
            return Fail("result shift is not available in this model");
        int lim = (v_ & kPS14) ? 3 : 2;
        // Multiplying and dividing have different bounds before ps_1_4. There, shifts of 1 and 2
        // (x2, x4) and of -1 (d2) pass, while ps_1_4 accepts -3 to 3, that is d8 to x8.
        bool ok = (d.shift > 0 && d.shift <= lim) || (d.shift < 0 && -d.shift <= ((v_ & kPS14) ? 3 : 1));
        if (!ok)
            return Fail("result shift out of range");
    }

    const DWORD op = ins.opcode;
    switch (d.type) {
    case D3DSPR_TEMP:
        if (d.reg >= lim_.temps)
            return Fail("temporary register r%u out of range", d.reg);
        return true;
    case D3DSPR_ADDR:  // also D3DSPR_TEXTURE
        if (!prog_->pixel) {
            if (d.reg != 0)
                return Fail("address register a%u out of range", d.reg);
            // This test names both instructions; the next two narrow it to the one that belongs to
            // the model, so that the message can say which to use.
            if (op != D3DSIO_MOV && op != D3DSIO_MOVA)
                return Fail("only mov may write the address register");
            if ((v_ & kVS11) && op != D3DSIO_MOV)
                return Fail("vs_1_1 writes a0 with mov");
            if ((v_ & kVS20) && op != D3DSIO_MOVA)
                return Fail("vs_2_0 writes a0 with mova");
            if ((v_ & kVS11) && d.mask != 1)
                return Fail("vs_1_1 writes only a0.x");
            return true;
        }
        // In ps 1.1 to 1.3 the t registers can be written like temporaries, by arithmetic
        // instructions too. Later models treat them as inputs, apart from the texkill case below.
        if (v_ & kPS1x) {
            if (d.reg >= lim_.textures)
                return Fail("texture register t%u out of range", d.reg);
            return true;
        }
        // texkill only tests its register, but the token is encoded as a destination. Without this
        // case, texkill on a texture coordinate would be refused as a write.
        if (op == D3DSIO_TEXKILL && d.reg < lim_.textures)
            return true;
        return Fail("texture registers are read-only in this model");
    case D3DSPR_RASTOUT:
        if (prog_->pixel)
            return Fail("oPos, oFog and oPts exist in vertex shaders only");
        // The three outputs share one type and differ by number: 0 is oPos, 1 is oFog and 2 is
        // oPts.
        if (d.reg > 2)
            return Fail("rasteriser output %u does not exist", d.reg);
        return true;
    case D3DSPR_ATTROUT:
        if (prog_->pixel)
            return Fail("oD registers exist in vertex shaders only");
        if (d.reg > 1)
            return Fail("colour output oD%u out of range", d.reg);
        return true;
    case D3DSPR_TEXCRDOUT:
        if (prog_->pixel)
            return Fail("oT registers exist in vertex shaders only");
        if (d.reg > 7)
            return Fail("texture coordinate output oT%u out of range", d.reg);
        return true;
    case D3DSPR_COLOROUT:
        if (!(v_ & kPS20))
            return Fail("colour output registers exist from ps_2_0 on");
        if (d.reg != 0)
            return Fail("only oC0 is supported");
        return true;
    case D3DSPR_DEPTHOUT:
        if (!(v_ & kPS20) || d.reg != 0)
            return Fail("oDepth exists from ps_2_0 on");
        return true;
    default:
        return Fail("%s registers cannot be written here", TypeName(d.type, prog_->pixel));
    }
}

// Checks one source operand by itself: modifier, relative addressing, register file and range. It
// also notes vertex inputs as read. Whether the operand suits the instruction is left to
// CheckInstruction and CheckFlowOperands.
bool Decoder::CheckSrc(const Instruction& ins, const SrcParam& s)
{
    static const char* kModNames[16] = {"none",  "negate", "_bias",       "-_bias",     "_bx2", "-_bx2",
                                        "1-",    "_x2",    "-_x2",        "_dz",        "_dw",  "_abs",
                                        "-_abs", "!",      "modifier 14", "modifier 15"};
    // Tests the modifier's bit in the model's set. In ps_2_0 the set is bits 0, 1, 11 and 12, so
    // _bx2, which is modifier 4, has no bit there and is refused.
    if (!(AllowedSrcMods(v_) & (1u << s.mod)))
        return Fail("source modifier %s is not available in %s_%d_%d", kModNames[s.mod & 15],
                    prog_->pixel ? "ps" : "vs", prog_->major, prog_->minor);
    if ((s.mod == 9 || s.mod == 10) && ins.opcode != D3DSIO_TEX && ins.opcode != D3DSIO_TEXCOORD)
        return Fail("_dz and _dw apply only to texld and texcrd");
    if (s.relative && s.type != D3DSPR_CONST)
        return Fail("only constants can be addressed relatively");
    switch (s.type) {
    case D3DSPR_TEMP:
        if (s.reg >= lim_.temps)
            return Fail("temporary register r%u out of range", s.reg);
        return true;
    case D3DSPR_INPUT:
        if (s.reg >= lim_.inputs)
            return Fail("input register v%u out of range", s.reg);
        // Recorded after the range check, which keeps the shift below 32. Run compares this mask
        // with the declared inputs once the whole stream has been read, so a dcl is not required
        // to come before the read.
        inputsRead_ |= 1u << s.reg;
        return true;
    case D3DSPR_CONST:
        if (s.reg >= lim_.consts)
            return Fail("constant register c%u out of range", s.reg);
        return true;
    case D3DSPR_TEXTURE:  // a0 in vertex shaders is never a plain source
        if (!prog_->pixel)
            return Fail("the address register can only be used for relative addressing");
        if (s.reg >= lim_.textures)
            return Fail("texture register t%u out of range", s.reg);
        return true;
    case D3DSPR_SAMPLER:
        if (!(v_ & kPS20))
            return Fail("sampler registers exist from ps_2_0 on");
        if (s.reg >= 16)
            return Fail("sampler s%u out of range", s.reg);
        return true;
    case D3DSPR_CONSTINT:
    case D3DSPR_CONSTBOOL:
    case D3DSPR_LABEL:
    case D3DSPR_LOOP:
        // Operands of the flow-control instructions; CheckInstruction says which go where.
        if (!(v_ & kVS20))
            return Fail("%s registers cannot be read here", TypeName(s.type, prog_->pixel));
        // There is one aL, while i, b and l have 16 registers each. The bound on labels also keeps
        // the bit masks and the index into calls_ within range in CheckStructure.
        if (s.reg >= (s.type == D3DSPR_LOOP ? 1u : 16u))
            return Fail("register %s%u out of range", TypeName(s.type, prog_->pixel), s.reg);
        return true;
    default:
        return Fail("%s registers cannot be read here", TypeName(s.type, prog_->pixel));
    }
}

// Operand kinds of the flow-control instructions, and nothing else may read those registers.
bool Decoder::CheckFlowOperands(const Instruction& ins)
{
    // The value ~0 means "not a flow-control operand". Two entries are enough since no
    // flow-control instruction has more than two sources; the test i < 2 below protects the array
    // from instructions with three.
    DWORD want[2] = {~0u, ~0u};
    switch (ins.opcode) {
    case D3DSIO_IF:
        want[0] = D3DSPR_CONSTBOOL;
        break;
    case D3DSIO_CALL:
    case D3DSIO_LABEL:
        want[0] = D3DSPR_LABEL;
        break;
    case D3DSIO_CALLNZ:
        want[0] = D3DSPR_LABEL;
        want[1] = D3DSPR_CONSTBOOL;
        break;
    case D3DSIO_LOOP:
        want[0] = D3DSPR_LOOP;
        want[1] = D3DSPR_CONSTINT;
        break;
    case D3DSIO_REP:
        want[0] = D3DSPR_CONSTINT;
        break;
    default:
        break;
    }
    for (int i = 0; i < ins.srcCount; ++i) {
        const SrcParam& s = ins.src[i];
        const bool flowType =
            s.type == D3DSPR_CONSTINT || s.type == D3DSPR_CONSTBOOL || s.type == D3DSPR_LABEL || s.type == D3DSPR_LOOP;
        if (i < 2 && want[i] != ~0u) {
            if (s.type != want[i])
                return Fail("%s takes a%s %s register here", OpcodeName(ins.opcode, v_),
                            want[i] == D3DSPR_LOOP ? "n" : "", TypeName(want[i], prog_->pixel));
            // The only modifier accepted here is 13, the logical not, and only on a boolean
            // register. Thus "if !b0" and "callnz l1, !b2" pass, while a negated integer register
            // does not.
            if (s.relative || (s.mod != 0 && !(s.mod == 13 && s.type == D3DSPR_CONSTBOOL)))
                return Fail("bad modifier on a flow-control operand");
        } else if (flowType) {
            return Fail("integer, boolean, label and loop registers are only flow-control operands");
        } else if (s.mod == 13) {
            return Fail("the not modifier applies to boolean registers only");
        }
    }
    return true;
}

// Nesting of blocks, the main program and its subroutines, at each instruction.
bool Decoder::CheckStructure(const Instruction& ins)
{
    const DWORD op = ins.opcode;
    const bool open = op == D3DSIO_IF || op == D3DSIO_LOOP || op == D3DSIO_REP;
    if (mainEnded_ && !inSub_ && op != D3DSIO_LABEL)
        return Fail("after the main program's ret only label blocks may follow");
    if (open) {
        if (blocks_.size() >= 24)
            return Fail("flow control nests too deeply");
        int loops = 0;
        // loop and rep share one nesting limit, so both kinds are counted. The count is taken
        // before the new block is pushed: with four open, a fifth is refused, whereas an if is
        // held only to the overall limit.
        for (DWORD b : blocks_)
            loops += b == D3DSIO_LOOP || b == D3DSIO_REP;
        if (op != D3DSIO_IF && loops >= 4)
            return Fail("loops nest too deeply");
        blocks_.push_back(op);
        if (op == D3DSIO_LOOP)
            ++loopDepth_;
        return true;
    }
    switch (op) {
    case D3DSIO_ELSE:
        if (blocks_.empty() || blocks_.back() != D3DSIO_IF)
            return Fail("else without if");
        // Replacing the entry, rather than pushing one, keeps a single endif sufficient. It also
        // makes a second else fail, because the top of the stack is then no longer an if.
        blocks_.back() = D3DSIO_ELSE;
        return true;
    case D3DSIO_ENDIF:
        if (blocks_.empty() || (blocks_.back() != D3DSIO_IF && blocks_.back() != D3DSIO_ELSE))
            return Fail("endif without if");
        blocks_.pop_back();
        return true;
    case D3DSIO_ENDLOOP:
    case D3DSIO_ENDREP: {
        // The closing instruction must match its own opener, so endrep cannot close a loop. This
        // also keeps loopDepth_ in step with the stack.
        const DWORD opener = op == D3DSIO_ENDLOOP ? D3DSIO_LOOP : D3DSIO_REP;
        if (blocks_.empty() || blocks_.back() != opener)
            return Fail("%s without its loop", OpcodeName(op, v_));
        blocks_.pop_back();
        if (op == D3DSIO_ENDLOOP)
            --loopDepth_;
        return true;
    }
    case D3DSIO_RET:
        // Because each ret needs an empty stack, a subroutine starts with no open blocks and
        // cannot close one that belongs to the code before it.
        if (!blocks_.empty())
            return Fail("ret inside a block");
        // The same instruction ends the main program or a subroutine, and inSub_ tells which. A
        // shader without subroutines may leave ret out, since Run does not require mainEnded_.
        if (inSub_)
            inSub_ = false;
        else
            mainEnded_ = true;
        return true;
    case D3DSIO_LABEL: {
        if (!mainEnded_ || inSub_)
            return Fail("a label must follow a ret");
        const DWORD l = ins.src[0].reg;
        if (labels_ & (1u << l))
            return Fail("label l%u defined twice", l);
        labels_ |= 1u << l;
        inSub_ = true;
        current_ = static_cast<int>(l);
        return true;
    }
    case D3DSIO_CALL:
    case D3DSIO_CALLNZ:
        // Only records the edge from caller to callee. The callee may be defined further on, so
        // its existence is checked in CheckCalls. Repeated calls to one label set the same bit.
        calls_[current_ + 1] |= 1u << ins.src[0].reg;
        return true;
    default:
        return true;
    }
}

// Every called label exists and no subroutine reaches itself; calls nest at most four deep.
bool Decoder::CheckCalls()
{
    if (!blocks_.empty())
        return Fail("a block is not closed");
    if (inSub_)
        return Fail("a subroutine has no ret");
    for (unsigned f = 0; f < 17; ++f)
        if (calls_[f] & ~labels_)
            return Fail("call of a label that does not exist");
    // Depth-first walk from the main program; `depth` bounds the walk so a cycle ends it too.
    struct Walk {
        const unsigned* calls;
        // Returns the deepest call level reached from fn, or 99 for a cycle. onPath holds the
        // labels on the current chain only, so two callers may share a subroutine without it
        // looking like recursion.
        int Deepest(int fn, int depth, unsigned onPath) const
        {
            // Level 5 is already too deep, so going further would tell nothing new. This stops a
            // cycle of five or more labels before it closes, and such a cycle is then reported as
            // nesting too deep.
            if (depth > 4)
                return depth;
            int best = depth;
            for (int l = 0; l < 16; ++l) {
                if (!(calls[fn + 1] & (1u << l)))
                    continue;
                if (onPath & (1u << l))
                    return 99;
                // The maximum carries 99 up through all levels, since real depths stay at 5 or
                // below.
                best = std::max(best, Deepest(l, depth + 1, onPath | (1u << l)));
            }
            return best;
        }
    } walk{calls_};
    const int deepest = walk.Deepest(-1, 0, 0);
    // Must be tested before the depth limit, because 99 is greater than 4 too and would give the
    // wrong message.
    if (deepest == 99)
        return Fail("a subroutine calls itself");
    if (deepest > 4)
        return Fail("subroutine calls nest more than four deep");
    return true;
}

// Rules that involve the whole instruction rather than one parameter.
bool Decoder::CheckInstruction(const Instruction& ins)
{
    const DWORD op = ins.opcode;
    // Two ranges are needed because the opcode values between them belong to expp, logp, cnd and
    // def, which are not texture instructions.
    const bool texOp =
        (op >= D3DSIO_TEXCOORD && op <= D3DSIO_TEXM3x3VSPEC) || (op >= D3DSIO_TEXREG2RGB && op <= D3DSIO_TEXDEPTH);
    if (ins.coissue && !(v_ & kPS1))
        return Fail("co-issue exists only in ps 1.x");
    if (ins.coissue && (texOp || !ins.hasDst))
        return Fail("only arithmetic instructions can be co-issued");
    if ((v_ & kPS14) && !texOp) {
        for (int i = 0; i < ins.srcCount; ++i)
            if (ins.src[i].type == D3DSPR_TEXTURE)
                return Fail("ps_1_4 reads t registers only with texld and texcrd");
    }
    if (op >= D3DSIO_M4x4 && op <= D3DSIO_M3x2) {
        // The second digit of the name is the number of rows, and each row takes one register from
        // the second source onwards.
        const DWORD rows = op == D3DSIO_M4x4 || op == D3DSIO_M3x4 ? 4 : op == D3DSIO_M3x2 ? 2 : 3;
        const SrcParam& m = ins.src[1];
        DWORD count = m.type == D3DSPR_CONST   ? lim_.consts
                      : m.type == D3DSPR_TEMP  ? lim_.temps
                      : m.type == D3DSPR_INPUT ? lim_.inputs
                                               : lim_.textures;
        // CheckSrc has tested only the first row. With 256 constants, m4x4 from c252 ends at c255
        // and passes (252 + 4 = 256), while from c253 it gives 257 and is refused. A relative
        // start is known only at run time, so this test does not apply to it.
        if (!m.relative && m.reg + rows > count)
            return Fail("matrix rows run past the last register");
    }
    if (v_ & kPS1x) {
        // texm3x2pad/texm3x3pad come in runs on consecutive stages, closed by their final op.
        const bool pad2 = op == D3DSIO_TEXM3x2PAD, pad3 = op == D3DSIO_TEXM3x3PAD;
        const bool end2 = op == D3DSIO_TEXM3x2TEX || op == D3DSIO_TEXM3x2DEPTH;
        const bool end3 =
            op == D3DSIO_TEXM3x3TEX || op == D3DSIO_TEXM3x3SPEC || op == D3DSIO_TEXM3x3VSPEC || op == D3DSIO_TEXM3x3;
        if (pad2 || pad3 || end2 || end3) {
            const int kind = (pad2 || end2) ? 2 : 3;
            // Example: texm3x3pad t1, texm3x3pad t2, texm3x3tex t3. The first sets padNext_ to 2,
            // the second matches it and sets 3, and the final one matches 3 with two rows counted.
            // Its destination also continues the sequence, so t4 would fail here.
            if (padCount_ > 0 && (padKind_ != kind || ins.dst.reg != padNext_))
                return Fail("matrix texture instructions must use consecutive stages");
            if ((end2 && padCount_ != 1) || (end3 && padCount_ != 2))
                return Fail("matrix texture instruction without its texm3x%dpad rows", kind);
            if ((pad2 && padCount_ >= 1) || (pad3 && padCount_ >= 2))
                return Fail("too many texm pad rows");
            if (pad2 || pad3) {
                padKind_ = kind;
                padNext_ = ins.dst.reg + 1;
                ++padCount_;
            } else {
                // Closing the run lets a later one begin at any stage and with either kind.
                padCount_ = 0;
            }
        } else if (padCount_ > 0 && op != D3DSIO_DEF && op != D3DSIO_NOP) {
            return Fail("texm pad rows must be followed by their final instruction");
        }
    }
    if (!prog_->pixel || !texOp) {
        if (ins.srcCount > 0 && ins.src[ins.srcCount - 1].type == D3DSPR_SAMPLER && op != D3DSIO_TEX)
            return Fail("a sampler can only be read by texld");
        return true;
    }
    if (v_ & kPS1x) {
        // Texture-addressing ops write t registers and read earlier t registers.
        if (ins.dst.type != D3DSPR_TEXTURE)
            return Fail("texture instructions write texture registers in ps 1.1-1.3");
        for (int i = 0; i < ins.srcCount; ++i) {
            // texm3x3spec takes its eye vector from a constant register as its second source. That
            // operand is exempt from both tests below.
            bool constOk = op == D3DSIO_TEXM3x3SPEC && i == 1 && ins.src[i].type == D3DSPR_CONST;
            if (!constOk && ins.src[i].type != D3DSPR_TEXTURE)
                return Fail("texture instructions read texture registers");
            // Stages are evaluated in order, so only lower-numbered registers hold a result.
            // texbem t2, t1 passes; t2 reading t2 or t3 does not, and t0 can have no texture
            // source at all.
            if (!constOk && ins.src[i].reg >= ins.dst.reg)
                return Fail("a texture instruction reads a later stage");
        }
        if (ins.dst.shift != 0 || ins.dst.mod != 0)
            return Fail("texture instructions take no result modifier");
        return true;
    }
    if (v_ & kPS14) {
        if (op != D3DSIO_TEXKILL && ins.dst.type != D3DSPR_TEMP)
            return Fail("texld and texcrd write r registers in ps_1_4");
        if (op == D3DSIO_TEXDEPTH && ins.dst.reg != 5)
            return Fail("texdepth works on r5 only");
        if (op == D3DSIO_TEX || op == D3DSIO_TEXCOORD) {
            const SrcParam& s = ins.src[0];
            // texld may also take coordinates from an r register, which is how ps_1_4 samples with
            // computed coordinates. texcrd is limited to t registers.
            if (s.type != D3DSPR_TEXTURE && !(op == D3DSIO_TEX && s.type == D3DSPR_TEMP))
                return Fail("texld and texcrd read t registers (texld also r registers)");
        }
        return true;
    }
    // ps_2_0
    if (op == D3DSIO_TEX) {
        if (ins.dst.type != D3DSPR_TEMP)
            return Fail("texld writes a temporary register");
        if (ins.src[1].type != D3DSPR_SAMPLER)
            return Fail("texld's second source must be a sampler");
        // Projection and bias are each allowed, but not together, and no other control bit is.
        // Zero passes both tests and means a plain texld.
        if (ins.control & ~(D3DSI_TEXLD_PROJECT | D3DSI_TEXLD_BIAS) ||
            ins.control == (D3DSI_TEXLD_PROJECT | D3DSI_TEXLD_BIAS))
            return Fail("bad texld control bits");
    }
    return true;
}

// Drives the decoding. A failure returns at once and leaves a partly filled Program, so the caller
// must discard it, as DecodeShader does by decoding into a local one.
HRESULT Decoder::Run()
{
    if (!tok_ || n_ == 0) {
        Fail("no bytecode");
        return D3DERR_INVALIDCALL;
    }
    const DWORD ver = tok_[0];
    const DWORD kind = ver & 0xFFFF0000u;
    if (kind != 0xFFFE0000u && kind != 0xFFFF0000u) {
        Fail("bad version token 0x%08X", ver);
        return D3DERR_INVALIDCALL;
    }
    prog_->pixel = kind == 0xFFFF0000u;
    prog_->major = static_cast<int>(D3DSHADER_VERSION_MAJOR(ver));
    prog_->minor = static_cast<int>(D3DSHADER_VERSION_MINOR(ver));
    v_ = VersionBitFor(prog_->pixel, prog_->major, prog_->minor);
    if (!v_) {
        Fail("unsupported shader version %s_%d_%d", prog_->pixel ? "ps" : "vs", prog_->major, prog_->minor);
        return D3DERR_INVALIDCALL;
    }
    prog_->version = v_;
    // Has to be set before the first parameter is read, since the register range checks all use
    // it.
    lim_ = LimitsFor(v_);
    pos_ = 1;
    bool ended = false;
    Instruction* previous = nullptr;
    while (pos_ < n_) {
        insStart_ = pos_;
        limit_ = n_;
        const DWORD t = tok_[pos_++];
        const DWORD op = t & D3DSI_OPCODE_MASK;
        // Compares the whole token, not just the opcode bits, and comes before the table lookup
        // because the end token is not in kOps.
        if (t == D3DSIO_END) {
            ended = true;
            break;
        }
        if (op == D3DSIO_COMMENT) {
            if (t & 0x80000000u) {
                Fail("bad comment token");
                return D3DERR_INVALIDCALL;
            }
            size_t len = (t & D3DSHADER_COMMENTSIZE_MASK) >> D3DSHADER_COMMENTSIZE_SHIFT;
            // Compares with the number of tokens left instead of adding to pos_, so a large length
            // cannot carry the position past the end. Exactly the remaining length is accepted
            // here, but the stream then fails for want of an end token.
            if (len > n_ - pos_) {
                Fail("comment runs past the end of the bytecode");
                return D3DERR_INVALIDCALL;
            }
            pos_ += len;
            continue;
        }
        const OpInfo* info = FindOp(op);
        if (!info) {
            Fail("unknown or unsupported opcode %u", op);
            return D3DERR_INVALIDCALL;
        }
        // Checked before SourceCount is called, so the count cannot come back as -1 and the
        // operand loop gets a usable number.
        if (!(info->versions & v_)) {
            Fail("%s is not available in %s_%d_%d", info->name, prog_->pixel ? "ps" : "vs", prog_->major, prog_->minor);
            return D3DERR_INVALIDCALL;
        }
        // An instruction token has bit 31 clear. Finding it set means that the stream holds more
        // parameters than the previous instruction consumed, which can happen in 1.x streams
        // without length fields.
        if (t & 0x80000000u) {
            Fail("instruction token has its parameter bit set");
            return D3DERR_INVALIDCALL;
        }
        if (t & (D3DSHADER_INSTRUCTION_PREDICATED | 0x20000000u)) {
            Fail("predicated instructions are not supported");
            return D3DERR_INVALIDCALL;
        }
        Instruction ins;
        ins.opcode = op;
        ins.offset = insStart_;
        ins.control = t & 0x00FF0000u;
        ins.coissue = (t & D3DSI_COISSUE) != 0;
        // texld in ps_2_0 is the one instruction here that uses these bits, for projection and
        // bias. CheckInstruction then checks which values it may have.
        if (ins.control && !(op == D3DSIO_TEX && (v_ & kPS20))) {
            Fail("unexpected control bits on %s", info->name);
            return D3DERR_INVALIDCALL;
        }
        const int srcs = SourceCount(op, v_);
        // Parameter count: from the length field from 2.0 on; 1.x streams may leave it zero.
        const size_t lenField = (t & D3DSI_INSTLENGTH_MASK) >> D3DSI_INSTLENGTH_SHIFT;
        // In 1.x, zero may mean "not given", so only a nonzero length is trusted there. From 2.0
        // on, zero is a real length, as for ret or endif.
        const bool haveLen = prog_->major >= 2 || lenField != 0;
        if (haveLen) {
            if (lenField > n_ - pos_) {
                Fail("instruction runs past the end of the bytecode");
                return D3DERR_INVALIDCALL;
            }
            // Narrows the range for Next. Without a length field limit_ stays at the end of the
            // stream, and the operand table alone decides where the instruction stops.
            limit_ = pos_ + lenField;
        }
        bool ok = true;
        if (op == D3DSIO_DCL) {
            // The usage token comes before the register token in a declaration, so this order of
            // reads is fixed by the format.
            ok = Next(&ins.extra[0]);
            ins.extraCount = 1;
            if (ok && !(ins.extra[0] & 0x80000000u))
                ok = Fail("dcl token lacks its marker bit");
            ok = ok && ReadDst(ins);
            if (ok && !prog_->pixel) {
                DWORD usage = ins.extra[0] & D3DSP_DCL_USAGE_MASK;
                if (usage > MAXD3DDECLUSAGE)
                    ok = Fail("unknown declaration usage %u", usage);
                else if (inputsDeclared_ & (1u << ins.dst.reg))
                    ok = Fail("v%u is declared twice", ins.dst.reg);
                inputsDeclared_ |= 1u << ins.dst.reg;
            }
            if (ok && prog_->pixel && ins.dst.type == D3DSPR_SAMPLER &&
                (ins.extra[0] & D3DSP_TEXTURETYPE_MASK) != D3DSTT_2D)
                ok = Fail("only 2D samplers are supported");
        } else if (op == D3DSIO_DEF || op == D3DSIO_DEFI || op == D3DSIO_DEFB) {
            ok = ReadDst(ins);
            ins.extraCount = op == D3DSIO_DEFB ? 1 : 4;
            for (int i = 0; ok && i < ins.extraCount; ++i)
                ok = Next(&ins.extra[i]);
        } else {
            if (info->hasDst)
                ok = ReadDst(ins);
            ins.srcCount = srcs;
            for (int i = 0; ok && i < srcs; ++i)
                ok = ReadSrc(ins, ins.src[i]);
            // The operands must be complete before these two run, because both look at several of
            // them at once. The && chain stops at the first failure, so neither sees operands that
            // were not read.
            ok = ok && CheckInstruction(ins) && CheckFlowOperands(ins);
        }
        ok = ok && ((v_ & kVS20) == 0 || CheckStructure(ins));
        if (!ok)
            return D3DERR_INVALIDCALL;
        // The table and the length field must agree. A ps_2_0 mov takes a destination and one
        // source, so a length of 3 leaves one token unread and is refused, rather than letting the
        // next instruction start in the wrong place.
        if (haveLen && pos_ != limit_) {
            Fail("instruction length field says %zu tokens, %zu were read", lenField, pos_ - insStart_ - 1);
            return D3DERR_INVALIDCALL;
        }
        // Co-issue pairs an instruction with the one just before it. The previous one must not be
        // the second half of a pair itself, so three cannot be chained, and it must have a
        // destination.
        if (ins.coissue && (!previous || previous->coissue || !previous->hasDst)) {
            Fail("a co-issued instruction must follow an arithmetic instruction");
            return D3DERR_INVALIDCALL;
        }
        // The increment sits last in the && chain, so it happens only for opcodes that pass all
        // the tests before it. Reordering the conditions would change what is counted.
        if (op != D3DSIO_DEF && op != D3DSIO_DEFI && op != D3DSIO_DEFB && op != D3DSIO_DCL && op != D3DSIO_NOP &&
            op != D3DSIO_PHASE && ++instructions_ > MaxInstructions(v_)) {
            Fail("more than %d instructions", MaxInstructions(v_));
            return D3DERR_INVALIDCALL;
        }
        prog_->code.push_back(ins);
        // Taken again after each push_back, because the vector may have moved its elements and the
        // old pointer would then dangle.
        previous = &prog_->code.back();
        if (previous->opcode == D3DSIO_DEF || previous->opcode == D3DSIO_DCL || previous->opcode == D3DSIO_DEFI ||
            previous->opcode == D3DSIO_DEFB || previous->opcode == D3DSIO_PHASE)
            previous = nullptr;
    }
    if (!ended || padCount_ > 0) {
        // Moves the reported offset to where reading stopped, since neither error belongs to the
        // last instruction decoded.
        insStart_ = pos_;
        if (ended) {
            Fail("texm pad rows without their final instruction");
            return D3DERR_INVALIDCALL;
        }
        Fail("no end token within the bytecode");
        return D3DERR_INVALIDCALL;
    }
    if ((v_ & kVS20) && !CheckCalls())
        return D3DERR_INVALIDCALL;
    // vs_1_1 may read undeclared inputs (they take the fixed register order); vs_2_0 may not.
    if ((v_ & kVS20) && (inputsRead_ & ~inputsDeclared_)) {
        Fail("vs_2_0 reads v%d without declaring it", std::countr_zero(inputsRead_ & ~inputsDeclared_));
        return D3DERR_INVALIDCALL;
    }
    // Counts the version and end tokens as well. The caller may pass a larger maximum, and this
    // tells how much of it the shader really takes.
    prog_->tokenCount = pos_;
    return S_OK;
}

}  // namespace

// Register counts that the range checks use as exclusive upper bounds: with 12 temporaries, r11 is
// the last one. The argument must be a version bit already accepted, because anything not matched
// falls through to the ps_2_0 values.
RegisterLimits LimitsFor(unsigned v)
{
    if (v & kVS11)
        return {12, 16, 256, 0};
    if (v & kVS20)
        return {12, 16, 256, 0};
    if (v & kPS1x)
        return {2, 2, 8, 4};
    if (v & kPS14)
        return {6, 2, 8, 6};
    return {32, 2, 32, 8};  // ps_2_0
}

// Returns -1 for an opcode that is unknown or not in this model, which differs from 0, a valid
// instruction without sources. The table's -2 is resolved here and never reaches the caller.
int SourceCount(DWORD opcode, unsigned v)
{
    const OpInfo* info = FindOp(opcode);
    if (!info || !(info->versions & v))
        return -1;
    if (info->srcs != -2)
        return info->srcs;
    if (opcode == D3DSIO_TEXCOORD)
        return (v & kPS14) ? 1 : 0;
    // tex: none in ps 1.1-1.3, coordinates in ps_1_4, coordinates and sampler in ps_2_0
    return (v & kPS1x) ? 0 : (v & kPS14) ? 1 : 2;
}

// Name for messages and listings, using the ps_1_4 and ps_2_0 spellings where they differ from the
// table. It does not check that the model has the instruction; only an unknown opcode gives null.
const char* OpcodeName(DWORD opcode, unsigned v)
{
    const OpInfo* info = FindOp(opcode);
    if (!info)
        return nullptr;
    if (opcode == D3DSIO_TEX && (v & (kPS14 | kPS20)))
        return "texld";
    if (opcode == D3DSIO_TEXCOORD && (v & kPS14))
        return "texcrd";
    return info->name;
}

// Decodes into a local Program and moves it out on success, so *out is untouched when the stream
// is refused. All three output pointers may be null; with a null out the call is a pure
// validation.
HRESULT DecodeShader(const DWORD* tokens, size_t maxTokens, Program* out, std::string* error, size_t* errorOffset)
{
    Program prog;
    Decoder d(tokens, maxTokens, &prog);
    HRESULT hr = d.Run();
    if (FAILED(hr)) {
        if (error)
            *error = d.error;
        if (errorOffset)
            *errorOffset = d.errorOffset;
        return hr;
    }
    if (out)
        *out = std::move(prog);
    return S_OK;
}

namespace {

// The inputs of vertex shaders written without dcl follow the fixed register order of the
// earlier vertex-shader model: position, blend weight, blend indices, normal, point size,
// diffuse, specular, eight texture coordinates, second position.
VertexInput FixedInput(int reg)
{
    VertexInput in;
    in.reg = reg;
    switch (reg) {
    case 0:
        in.usage = D3DDECLUSAGE_POSITION;
        break;
    case 1:
        in.usage = D3DDECLUSAGE_BLENDWEIGHT;
        break;
    case 2:
        in.usage = D3DDECLUSAGE_BLENDINDICES;
        break;
    case 3:
        in.usage = D3DDECLUSAGE_NORMAL;
        break;
    case 4:
        in.usage = D3DDECLUSAGE_PSIZE;
        break;
    case 5:
        in.usage = D3DDECLUSAGE_COLOR;
        break;
    case 6:
        in.usage = D3DDECLUSAGE_COLOR;
        in.usageIndex = 1;
        break;
    case 15:
        in.usage = D3DDECLUSAGE_POSITION;
        in.usageIndex = 1;
        break;
    default:
        in.usage = D3DDECLUSAGE_TEXCOORD;
        // Covers v7 to v14, which become texture coordinates 0 to 7; v9, for instance, gives usage
        // index 2. Register 15 has its own case above and must not arrive here.
        in.usageIndex = static_cast<BYTE>(reg - 7);
        break;
    }
    return in;
}

}  // namespace

// Fills *info on success only. The error text comes from whichever step failed: the search for
// carried GLSL, the decoder, or the null check.
HRESULT ParseShader(const DWORD* tokens, size_t maxTokens, ShaderInfo* info, std::string* error)
{
    auto refuse = [error](const char* why) {
        if (error)
            *error = why;
        return D3DERR_INVALIDCALL;
    };
    if (!info)
        return refuse("no ShaderInfo to fill");
    // A compiled HLSL program brings its GLSL and its bindings along.
    CarriedGlsl carried;
    const HRESULT found = FindCarriedGlsl(tokens, maxTokens, &carried, error);
    // Three outcomes are told apart: a failure ends the call, S_OK means GLSL was found and its
    // info is used as it stands, and any other success code means that the bytecode has to be
    // decoded.
    if (FAILED(found))
        return found;
    if (found == S_OK) {
        *info = std::move(carried.info);
        return S_OK;
    }
    Program prog;
    HRESULT hr = DecodeShader(tokens, maxTokens, &prog, error);
    if (FAILED(hr))
        return hr;
    ShaderInfo out;
    out.isPixelShader = prog.pixel;
    out.major = prog.major;
    out.minor = prog.minor;
    out.tokenCount = static_cast<int>(prog.tokenCount);
    // Bit r stands for input vr, and only vertex shaders fill these. The difference between the
    // two masks is what the loop at the end turns into fixed inputs.
    unsigned declared = 0, read = 0;
    for (const Instruction& ins : prog.code) {
        if (ins.opcode == D3DSIO_DCL && !prog.pixel) {
            declared |= 1u << ins.dst.reg;
            VertexInput in;
            in.reg = static_cast<int>(ins.dst.reg);
            in.usage = static_cast<BYTE>(ins.extra[0] & D3DSP_DCL_USAGE_MASK);
            in.usageIndex = static_cast<BYTE>((ins.extra[0] & D3DSP_DCL_USAGEINDEX_MASK) >> D3DSP_DCL_USAGEINDEX_SHIFT);
            // Declared inputs keep the order of the stream; those added at the end follow in
            // rising register order. The list is therefore not sorted by register, and consumers
            // should go by reg.
            out.inputs.push_back(in);
            continue;
        }
        // A declared ps_2_0 sampler counts as used even if no texld reads it. The shift stays in
        // range because CheckDst has limited the register to 15.
        if (ins.opcode == D3DSIO_DCL && ins.dst.type == D3DSPR_SAMPLER)
            out.samplerMask |= 1u << ins.dst.reg;
        for (int i = 0; i < ins.srcCount; ++i) {
            if (!prog.pixel && ins.src[i].type == D3DSPR_INPUT)
                read |= 1u << ins.src[i].reg;
            if (prog.pixel && ins.src[i].type == D3DSPR_SAMPLER)
                out.samplerMask |= 1u << ins.src[i].reg;
        }
        // Placed after the source loop, so that instructions without a destination still have
        // their operands counted.
        if (!ins.hasDst)
            continue;
        if (!prog.pixel) {
            if (ins.dst.type == D3DSPR_TEXCRDOUT)
                out.texcoordOutMask |= 1u << ins.dst.reg;
            if (ins.dst.type == D3DSPR_RASTOUT && ins.dst.reg == D3DSRO_FOG)
                out.writesFog = true;
            if (ins.dst.type == D3DSPR_RASTOUT && ins.dst.reg == D3DSRO_POINT_SIZE)
                out.writesPointSize = true;
        } else if (ins.opcode == D3DSIO_TEXDEPTH || ins.opcode == D3DSIO_TEXM3x2DEPTH ||
                   ins.dst.type == D3DSPR_DEPTHOUT) {
            out.writesDepth = true;
        } else if (prog.version & kPS1) {
            // ps 1.x samples the stage named by the destination register of a texture op.
            const DWORD op = ins.opcode;
            // Instructions that only compute or pass on coordinates, such as the pad rows,
            // texcoord, texkill and texdp3, are absent because they fetch no texel.
            const bool samples = op == D3DSIO_TEX || op == D3DSIO_TEXBEM || op == D3DSIO_TEXBEML ||
                                 op == D3DSIO_TEXREG2AR || op == D3DSIO_TEXREG2GB || op == D3DSIO_TEXREG2RGB ||
                                 op == D3DSIO_TEXM3x2TEX || op == D3DSIO_TEXM3x3TEX || op == D3DSIO_TEXM3x3SPEC ||
                                 op == D3DSIO_TEXM3x3VSPEC || op == D3DSIO_TEXDP3TEX;
            // The stage is the destination number, not the source: texbem t2, t1 samples stage 2
            // and sets bit 2, adding 4 to the mask. In ps_1_4, texld r3, t0 likewise samples stage
            // 3.
            if (samples)
                out.samplerMask |= 1u << ins.dst.reg;
        }
    }
    // Registers read without a declaration take the fixed order (only vs_1_1 streams do that).
    for (int r = 0; r < 16; ++r) {
        // A declaration takes precedence over the fixed order. If v0 and v3 are read and only v0
        // is declared, v3 alone is added, as the normal.
        if ((read & (1u << r)) && !(declared & (1u << r)))
            out.inputs.push_back(FixedInput(r));
    }
    *info = std::move(out);
    return S_OK;
}

}  // namespace zyn::shader
