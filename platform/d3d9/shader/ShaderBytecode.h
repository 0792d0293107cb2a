// Decoded Direct3D 9 shader bytecode: the reader and validator shared by ParseShader, the GLSL
// translator and the assembler's self-check.
//
// Owns the token-level rules (which opcodes, registers and modifiers each shader version accepts,
// how many tokens each instruction takes, how vs_2_0 flow-control blocks and subroutines nest);
// knows nothing about GLSL or the device. Every read is
// bounded by the caller's token count, so hostile bytecode ends in an error, never a stray read.
// Pure functions, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9types.h"

namespace zyn::shader {

// One version bit per shader model this reader accepts; opcode and register tables use them.
enum VersionBit : unsigned {
    kVS11 = 1u << 0,
    kVS20 = 1u << 1,
    kPS11 = 1u << 2,
    kPS12 = 1u << 3,
    kPS13 = 1u << 4,
    kPS14 = 1u << 5,
    kPS20 = 1u << 6,
};
constexpr unsigned kVS = kVS11 | kVS20;
constexpr unsigned kPS1x = kPS11 | kPS12 | kPS13;  // the texture-register pixel models
constexpr unsigned kPS1 = kPS1x | kPS14;
constexpr unsigned kPS = kPS1 | kPS20;
constexpr unsigned kAll = kVS | kPS;

struct SrcParam {
    DWORD type = 0;  // D3DSPR_*
    DWORD reg = 0;
    BYTE swizzle = 0xE4;  // two bits per component, x in the low bits
    DWORD mod = 0;        // D3DSPSM_* >> D3DSP_SRCMOD_SHIFT
    bool relative = false;
    DWORD relType = D3DSPR_ADDR;  // a0, or aL in vs_2_0
    int relComponent = 0;         // which component of the address register
    int component(int i) const { return (swizzle >> (2 * i)) & 3; }
};

struct DstParam {
    DWORD type = 0;
    DWORD reg = 0;
    DWORD mask = 0xF;  // bit i: component i written
    DWORD mod = 0;     // D3DSPDM_* >> D3DSP_DSTMOD_SHIFT
    int shift = 0;     // 1..3: x2, x4, x8; -1..-3: d2, d4, d8
};

struct Instruction {
    DWORD opcode = 0;
    DWORD control = 0;  // opcode-specific bits 16..23 (texld project/bias)
    bool coissue = false;
    bool hasDst = false;
    DstParam dst;
    int srcCount = 0;
    SrcParam src[4];
    DWORD extra[4] = {};  // def/defi values, defb value, or the dcl usage token
    int extraCount = 0;
    size_t offset = 0;  // token index of the instruction token
};

struct Program {
    bool pixel = false;
    int major = 0, minor = 0;
    unsigned version = 0;  // one VersionBit
    std::vector<Instruction> code;
    size_t tokenCount = 0;  // version token to end token inclusive
};

// Register limits of a shader model, as reported in caps.
struct RegisterLimits {
    DWORD temps, inputs, consts, textures;
};
RegisterLimits LimitsFor(unsigned version);

// Reads and validates. On failure returns D3DERR_INVALIDCALL, with a sentence in *error and the
// token index of the offending instruction in *errorOffset (both optional).
HRESULT DecodeShader(const DWORD* tokens, size_t maxTokens, Program* out, std::string* error = nullptr,
                     size_t* errorOffset = nullptr);

// Assembler name of an opcode in a given model ("texld" for tex in ps_1_4, ...), or null.
const char* OpcodeName(DWORD opcode, unsigned version);

// Source parameter count of an opcode in a model; -1 when the model lacks the opcode.
int SourceCount(DWORD opcode, unsigned version);

}  // namespace zyn::shader
