/*
 * Packs GLSL and the facts needed to bind it into Direct3D 9 comment tokens, and reads them back
 * out of a shader's token stream. PackCarriedGlsl lays header and text out as one run of DWORDs,
 * then cuts that run into tagged comments; FindCarriedGlsl joins the tagged pieces again, checks
 * the header and rebuilds the ShaderInfo. Both sides must agree on field order and on
 * kCarriedGlslVersion, so a layout change has to touch the two together. No state is kept between
 * calls.
 */
#include "platform/d3d9/shader/ShaderCarried.h"

#include <algorithm>
#include <cstring>

#include "platform/d3d9/d3d9types.h"

namespace zyn::shader {

namespace {

// Payload of the first block, little-endian DWORDs: tag, version, flags (bit 0 fog, bit 1 point
// size, bit 2 depth), sampler mask, texcoord output mask, input count, then one DWORD per input
// (register | usage << 8 | usage index << 16), then the GLSL byte count; the GLSL bytes follow,
// continued in later blocks (each starting with the tag) when they exceed one comment.
constexpr size_t kMaxCommentDwords = 0x7FFF;
constexpr DWORD kFlagFog = 1, kFlagPointSize = 2, kFlagDepth = 4;

void PutBytes(std::vector<DWORD>* words, const std::string& bytes, size_t* byteCursor)
{
    // Appends bytes into the DWORD payload little-endian, byteCursor counting bytes already placed.
    for (unsigned char c : bytes) {
        // Byte 5, for example, goes to word 1 at shift 8. The OR below relies on that byte still
        // being zero, which a freshly pushed word guarantees.
        const size_t word = *byteCursor / 4, shift = (*byteCursor % 4) * 8;
        if (word >= words->size())
            words->push_back(0);
        (*words)[word] |= static_cast<DWORD>(c) << shift;
        ++*byteCursor;
    }
}

}  // namespace

std::vector<DWORD> PackCarriedGlsl(const CarriedGlsl& program)
{
    std::vector<DWORD> head;
    const ShaderInfo& in = program.info;
    head.push_back(kCarriedGlslVersion);
    head.push_back((in.writesFog ? kFlagFog : 0) | (in.writesPointSize ? kFlagPointSize : 0) |
                   (in.writesDepth ? kFlagDepth : 0));
    head.push_back(in.samplerMask);
    head.push_back(in.texcoordOutMask);
    head.push_back(static_cast<DWORD>(in.inputs.size()));
    // Register 2 with usage 3 and usage index 1 packs to 0x00010302; FindCarriedGlsl takes the
    // same three bytes apart.
    for (const VertexInput& v : in.inputs)
        head.push_back(static_cast<DWORD>(v.reg & 0xFF) | static_cast<DWORD>(v.usage) << 8 |
                       static_cast<DWORD>(v.usageIndex) << 16);
    head.push_back(static_cast<DWORD>(program.glsl.size()));

    // One stream of payload DWORDs (header then text), cut into comments of at most
    // kMaxCommentDwords - 1 payload DWORDs after each block's tag.
    std::vector<DWORD> payload = head;
    // Starting past the header puts the text on a fresh DWORD: with no inputs the header is six
    // DWORDs, so the first character is byte 24.
    size_t cursor = payload.size() * 4;
    PutBytes(&payload, program.glsl, &cursor);

    std::vector<DWORD> out;
    const size_t per = kMaxCommentDwords - 1;
    for (size_t at = 0; at < payload.size() || at == 0; at += per) {
        const size_t n = std::min(per, payload.size() - at);
        // The size counts the tag too, hence n + 1. A full block gives 0x7FFF, the largest value
        // the 15-bit size field holds.
        out.push_back(D3DSIO_COMMENT | static_cast<DWORD>(n + 1) << D3DSHADER_COMMENTSIZE_SHIFT);
        out.push_back(kCarriedGlslTag);
        out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                   payload.begin() + static_cast<std::ptrdiff_t>(at + n));
        if (payload.empty())
            break;
    }
    return out;
}

HRESULT FindCarriedGlsl(const DWORD* tokens, size_t maxTokens, CarriedGlsl* out, std::string* error)
{
    auto fail = [error](const char* why) {
        if (error)
            *error = why;
        return D3DERR_INVALIDCALL;
    };
    if (!tokens || maxTokens < 2)
        return S_FALSE;
    const DWORD ver = tokens[0];
    const DWORD kind = ver & 0xFFFF0000u;
    if (kind != 0xFFFE0000u && kind != 0xFFFF0000u)
        return S_FALSE;

    // Gather the payload of every carried block; any instruction token means ordinary bytecode.
    std::vector<DWORD> payload;
    bool carried = false, ended = false;
    size_t pos = 1;
    while (pos < maxTokens) {
        const DWORD t = tokens[pos++];
        if (t == D3DSIO_END) {
            ended = true;
            break;
        }
        // Bit 31 marks parameter tokens, so a token with it set is no comment. An instruction
        // ahead of the first carried block means ordinary bytecode; after one it is an error.
        if ((t & D3DSI_OPCODE_MASK) != D3DSIO_COMMENT || (t & 0x80000000u)) {
            if (carried)
                return fail("carried GLSL mixed with instructions");
            return S_FALSE;
        }
        const size_t len = (t & D3DSHADER_COMMENTSIZE_MASK) >> D3DSHADER_COMMENTSIZE_SHIFT;
        // Comparing with the tokens left, instead of adding len to pos, cannot overflow.
        if (len > maxTokens - pos)
            return carried ? fail("carried GLSL runs past the end") : S_FALSE;
        // Comments without the tag are stepped over, so they may stand between carried blocks. The
        // pieces join in stream order, without their tags.
        if (len >= 1 && tokens[pos] == kCarriedGlslTag) {
            carried = true;
            payload.insert(payload.end(), tokens + pos + 1, tokens + pos + len);
        }
        pos += len;
    }
    if (!carried)
        return S_FALSE;
    if (!ended)
        return fail("carried GLSL without an end token");

    size_t at = 0;
    auto next = [&](DWORD* v) {
        if (at >= payload.size())
            return false;
        *v = payload[at++];
        return true;
    };
    DWORD version = 0, flags = 0, samplers = 0, texcoords = 0, inputs = 0;
    if (!next(&version) || version != kCarriedGlslVersion)
        return fail("unknown carried GLSL version");
    if (!next(&flags) || !next(&samplers) || !next(&texcoords) || !next(&inputs))
        return fail("carried GLSL header is short");
    // The second test guarantees one DWORD per input, which is why the loop below can ignore what
    // next returns.
    if (inputs > 16 || inputs > payload.size() - at)
        return fail("carried GLSL declares too many inputs");
    // Built locally, so a later failure leaves *out as it was.
    CarriedGlsl c;
    c.info.isPixelShader = kind == 0xFFFF0000u;
    c.info.major = static_cast<int>(D3DSHADER_VERSION_MAJOR(ver));
    c.info.minor = static_cast<int>(D3DSHADER_VERSION_MINOR(ver));
    c.info.writesFog = flags & kFlagFog;
    c.info.writesPointSize = flags & kFlagPointSize;
    c.info.writesDepth = flags & kFlagDepth;
    c.info.samplerMask = samplers & 0xFFFF;
    c.info.texcoordOutMask = texcoords & 0xFF;
    for (DWORD i = 0; i < inputs; ++i) {
        DWORD v = 0;
        next(&v);
        VertexInput vi;
        vi.reg = static_cast<int>(v & 0xFF);
        vi.usage = static_cast<BYTE>(v >> 8);
        vi.usageIndex = static_cast<BYTE>(v >> 16);
        if (vi.reg > 15)
            return fail("carried GLSL input register out of range");
        c.info.inputs.push_back(vi);
    }
    DWORD bytes = 0;
    if (!next(&bytes))
        return fail("carried GLSL header is short");
    // The text may end inside its last DWORD: five characters occupy two DWORDs, and the three
    // spare bytes are not copied.
    if (bytes > (payload.size() - at) * 4)
        return fail("carried GLSL text runs past its blocks");
    c.glsl.resize(bytes);
    // The plain copy undoes the shifts of PutBytes only on a little-endian host.
    if (bytes)
        std::memcpy(c.glsl.data(), payload.data() + at, bytes);
    if (c.glsl.find('\0') != std::string::npos)
        return fail("carried GLSL text holds a NUL");
    // Passes ps_1_0 to ps_1_4, vs_1_1, and 2_0 and 3_0 of both kinds; a 2_1 version token fails.
    const bool known =
        c.info.major >= 1 && c.info.major <= 3 &&
        (c.info.major == 1 ? (c.info.isPixelShader ? c.info.minor <= 4 : c.info.minor == 1) : c.info.minor == 0);
    if (!known)
        return fail("carried GLSL under an unknown shader version");
    // pos stands just past the end token, so the count includes both the version and the end
    // token.
    c.info.tokenCount = static_cast<int>(pos);
    if (out)
        *out = std::move(c);
    return S_OK;
}

}  // namespace zyn::shader
