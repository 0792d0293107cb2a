// The compiled-effect format: writing and bounded reading (docs/formats/effect.md).
#include "platform/d3dx9/effect/FxModel.h"

#include <algorithm>
#include <cstring>

namespace zyn::fx {

namespace {

// The eight bytes that open a compiled effect, trailing zeros included. LooksLikeOurEffect
// compares all eight, and ReadEffect skips the same number before it reads the version.
constexpr char kMagic[8] = {'Z', 'Y', 'N', 'F', 'X', 0, 0, 0};
// Raise this with a change to the field order in Writer and Reader: ReadEffect refuses a different
// number, so older bytes fail by version instead of being read as the wrong fields.
constexpr uint32_t kVersion = 1;
constexpr int kMaxDepth = 16;  // struct members and annotations nest no deeper in any effect

// Serialises the model into `out` as little-endian 32-bit words; strings, word arrays and record
// lists get a count in front and no padding behind. Reader consumes the same fields in the same
// order, so a change on one side needs the matching change on the other and in the minimum record
// sizes passed to Count.
class Writer {
public:
    // Emits the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01,
    // which Reader::U32 puts together again with the same shifts.
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Str(const std::string& s)
    {
        U32(static_cast<uint32_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    void Words(const std::vector<uint32_t>& w)
    {
        U32(static_cast<uint32_t>(w.size()));
        for (uint32_t v : w)
            U32(v);
    }
    // Seven words when the literal is empty, its count being one of them. That is the 28-byte
    // minimum Reader::States relies on.
    void State(const StateAssignment& s)
    {
        U32(static_cast<uint32_t>(s.kind));
        U32(s.id);
        U32(s.index);
        U32(static_cast<uint32_t>(s.valueKind));
        U32(s.literalIsFloat ? 1 : 0);
        Words(s.literal);
        I32(s.reference);
    }
    void States(const std::vector<StateAssignment>& list)
    {
        U32(static_cast<uint32_t>(list.size()));
        for (const StateAssignment& s : list)
            State(s);
    }
    // Writes the record depth first: members and annotations are complete Param records in the
    // middle of their parent's, ahead of its value, text, sampler states and shader index. With
    // empty strings and lists it takes 14 words, the 56 bytes that Reader::Params counts on.
    void Param(const Parameter& p)
    {
        Str(p.name);
        Str(p.semantic);
        U32(p.cls);
        U32(p.type);
        U32(p.rows);
        U32(p.columns);
        U32(p.elements);
        U32(p.flags);
        Params(p.members);
        Params(p.annotations);
        Words(p.value);
        Str(p.text);
        States(p.samplerStates);
        I32(p.shader);
    }
    void Params(const std::vector<Parameter>& list)
    {
        U32(static_cast<uint32_t>(list.size()));
        for (const Parameter& p : list)
            Param(p);
    }
    std::vector<uint8_t> out;
};

// Cursor over bytes it does not own, with a failure state that sticks: after the first Fail, U32
// returns 0 and strings and word lists come back empty. Callers can therefore read several fields
// in a row and test `ok` afterwards; the loops over records test it too, so a failed read ends
// them early.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool ok = true;
    std::string why;

    // Keeps the first reason, because later failures can be mere consequences of it, such as zeros
    // read after the bytes ran out.
    bool Fail(const char* w)
    {
        if (ok)
            why = w;
        ok = false;
        return false;
    }
    size_t Left() const { return n_ - at_; }
    uint32_t U32()
    {
        if (!ok || Left() < 4) {
            Fail("the effect ends early");
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(p_[at_ + i]) << (8 * i);
        at_ += 4;
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    // A count of records each at least `minBytes` long must fit in what is left.
    uint32_t Count(size_t minBytes)
    {
        const uint32_t n = U32();
        // Dividing what is left avoids the overflow that n * minBytes could have. With 100 bytes
        // left and records of at least 28, a count of 3 passes and 4 fails, before memory is
        // reserved for them.
        if (ok && n > Left() / minBytes) {
            Fail("a count is larger than the effect's bytes");
            return 0;
        }
        return n;
    }
    std::string Str()
    {
        const uint32_t n = Count(1);
        if (!ok)
            return {};
        std::string s(reinterpret_cast<const char*>(p_ + at_), n);
        at_ += n;
        return s;
    }
    std::vector<uint32_t> Words()
    {
        const uint32_t n = Count(4);
        std::vector<uint32_t> w;
        if (!ok)
            return w;
        w.reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            w.push_back(U32());
        return w;
    }
    // Reads the whole record before judging the numbers, which keeps the fields in Writer::State's
    // order. Values are stored even after a Fail; ReadEffect drops the entire model when `ok` is
    // false.
    void State(StateAssignment* s)
    {
        const uint32_t kind = U32();
        s->id = U32();
        s->index = U32();
        const uint32_t valueKind = U32();
        const uint32_t isFloat = U32();
        s->literalIsFloat = isFloat == 1;
        s->literal = Words();
        s->reference = I32();
        if (kind > static_cast<uint32_t>(StateKind::SamplerParam))
            Fail("unknown state kind");
        if (isFloat > 1)
            Fail("a state's literal kind is neither 0 nor 1");
        if (valueKind > static_cast<uint32_t>(ValueKind::Shader))
            Fail("unknown value kind");
        s->kind = static_cast<StateKind>(kind);
        s->valueKind = static_cast<ValueKind>(valueKind);
    }
    void States(std::vector<StateAssignment>* list)
    {
        const uint32_t n = Count(28);
        for (uint32_t i = 0; i < n && ok; ++i) {
            list->emplace_back();
            State(&list->back());
        }
    }
    // `depth` is 0 for the effect's own parameters, 1 for annotations of techniques and passes,
    // and grows by one with each level of members or annotations. Depth 16 is still read and 17
    // fails, which also bounds the later recursion in CheckParam and Nodes64.
    void Param(Parameter* p, int depth)
    {
        if (depth > kMaxDepth) {
            Fail("parameters nest too deep");
            return;
        }
        p->name = Str();
        p->semantic = Str();
        const uint32_t cls = U32(), type = U32();
        if (cls > D3DXPC_STRUCT || type > D3DXPT_UNSUPPORTED)
            Fail("unknown parameter class or type");
        p->cls = static_cast<D3DXPARAMETER_CLASS>(cls);
        p->type = static_cast<D3DXPARAMETER_TYPE>(type);
        p->rows = U32();
        p->columns = U32();
        p->elements = U32();
        p->flags = U32();
        if (p->rows > 4 || p->columns > 4 ||
            (p->cls != D3DXPC_STRUCT && p->cls != D3DXPC_OBJECT && (p->rows == 0 || p->columns == 0)))
            Fail("bad parameter shape");
        Params(&p->members, depth + 1);
        Params(&p->annotations, depth + 1);
        p->value = Words();
        p->text = Str();
        States(&p->samplerStates);
        p->shader = I32();
    }
    void Params(std::vector<Parameter>* list, int depth)
    {
        const uint32_t n = Count(56);
        for (uint32_t i = 0; i < n && ok; ++i) {
            list->emplace_back();
            Param(&list->back(), depth);
        }
    }
    void Skip(size_t n) { at_ += n; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
};

constexpr uint64_t kHuge = uint64_t(1) << 40;
constexpr uint32_t kMaxConstantRegisters = 256;  // the largest register file a shader model has

// Value bytes and handle count of a parameter in 64 bits, saturating: a hostile shape must not
// wrap round to a small size that passes the checks.
uint64_t Bytes64(const Parameter& p)
{
    uint64_t one = 0;
    if (p.cls == D3DXPC_STRUCT) {
        for (const Parameter& m : p.members)
            one = std::min(kHuge, one + Bytes64(m));
    } else if (p.cls != D3DXPC_OBJECT) {
        one = uint64_t(p.rows) * p.columns * 4;
    }
    return std::min(kHuge, one * std::max<uint64_t>(1, p.elements));
}
// Counts the handles a parameter expands to: itself, its annotations and its members, and that
// group again for each array element. A float with 3 elements gives 1 * (1 + 3) = 4; a struct of
// two floats with 2 elements gives 3 * 3 = 9.
uint64_t Nodes64(const Parameter& p)
{
    uint64_t one = 1 + p.annotations.size();
    for (const Parameter& m : p.members)
        one = std::min(kHuge, one + Nodes64(m));
    return std::min(kHuge, one * (1 + uint64_t(p.elements)));
}

// Zero-filled values for parameters declared without one, so every value the runtime reads is
// in the bytes and its size is bounded by them.
void FillValues(std::vector<Parameter>* list, bool valued)
{
    for (Parameter& p : *list) {
        // Members get no value of their own, since theirs sit inside the enclosing struct's, and
        // objects have none. Annotations are valued wherever they hang, even under a member. A
        // float4x4 declared without a value gets 16 zero words.
        if (valued && p.value.empty() && p.cls != D3DXPC_OBJECT)
            p.value.assign(static_cast<size_t>(ValueBytes(p) / 4), 0);
        FillValues(&p.members, false);
        FillValues(&p.annotations, true);
    }
}

bool CheckStates(const Effect& e, const std::vector<StateAssignment>& states, std::string* why);

// Shapes, values and references of a parameter and everything under it. `valued`: the value
// must be present (top-level parameters and annotations); members hold theirs in the parent's.
bool CheckParam(const Effect& e, const Parameter& p, bool valued, std::string* why)
{
    const uint64_t bytes = Bytes64(p);
    const bool numeric = p.cls != D3DXPC_OBJECT;
    // A member may leave its value empty, but one that is present must still have the exact size:
    // a float4 with 2 elements needs 32 bytes, so 8 words.
    if (numeric && (valued || !p.value.empty()) && p.value.size() * uint64_t(4) != bytes) {
        *why = "a parameter's value does not match its type";
        return false;
    }
    if (!numeric && !p.value.empty()) {
        *why = "an object parameter holds a value";
        return false;
    }
    // CheckStates does not ask which kinds suit a sampler_state, so that is tested here.
    for (const StateAssignment& s : p.samplerStates)
        if (s.kind != StateKind::Sampler && s.kind != StateKind::Texture) {
            *why = "a sampler_state holds a state that is not a sampler state";
            return false;
        }
    if (!CheckStates(e, p.samplerStates, why))
        return false;
    // A negative index means no shader and passes; from 0 up it must be below the shader count.
    if (p.shader >= 0 && static_cast<size_t>(p.shader) >= e.shaders.size()) {
        *why = "a shader parameter names a shader the effect does not have";
        return false;
    }
    for (const Parameter& m : p.members)
        if (!CheckParam(e, m, false, why))
            return false;
    for (const Parameter& a : p.annotations)
        if (!CheckParam(e, a, true, why))
            return false;
    return true;
}

bool CheckStates(const Effect& e, const std::vector<StateAssignment>& states, std::string* why)
{
    for (const StateAssignment& s : states) {
        // For the constant kinds `id` is held to the register limit: 256 passes, 257 fails. The
        // test treats StateKind from VertexConstantF to PixelConstantB as one unbroken range, so a
        // kind inserted between them falls under it.
        if (s.kind >= StateKind::VertexConstantF && s.kind <= StateKind::PixelConstantB &&
            s.id > kMaxConstantRegisters) {
            *why = "a shader-constant state sets more registers than a shader has";
            return false;
        }
        // A parameter reference must exist, so a negative one fails. A shader reference may be
        // negative, which stands for NULL.
        if (s.valueKind == ValueKind::Parameter &&
            (s.reference < 0 || static_cast<size_t>(s.reference) >= e.parameters.size())) {
            *why = "a state names a parameter the effect does not have";
            return false;
        }
        if (s.valueKind == ValueKind::Shader && s.reference >= 0 &&
            static_cast<size_t>(s.reference) >= e.shaders.size()) {
            *why = "a state names a shader the effect does not have";
            return false;
        }
    }
    return true;
}

}  // namespace

// Size of the value with nothing padded; `elements` of 0 counts as one. A float3x3 with 2 elements
// takes 3 * 3 * 4 * 2 = 72 bytes, and a struct of float4 and float with 2 elements takes (16 + 4)
// * 2 = 40.
uint32_t ValueBytes(const Parameter& p)
{
    if (p.cls == D3DXPC_STRUCT) {
        uint32_t n = 0;
        for (const Parameter& m : p.members)
            n += ValueBytes(m);
        return n * (p.elements ? p.elements : 1);
    }
    if (p.cls == D3DXPC_OBJECT)
        return 0;
    return p.rows * p.columns * 4 * (p.elements ? p.elements : 1);
}

// Missing values are filled in a copy, so the caller's model stays as it was. The order is
// parameters, techniques with their passes, shaders, then functions, and ReadEffect depends on it.
std::vector<uint8_t> WriteEffect(const Effect& model)
{
    Effect effect = model;
    FillValues(&effect.parameters, true);
    for (Technique& t : effect.techniques) {
        FillValues(&t.annotations, true);
        for (Pass& p : t.passes)
            FillValues(&p.annotations, true);
    }
    Writer w;
    w.out.assign(kMagic, kMagic + 8);
    w.U32(kVersion);
    w.Params(effect.parameters);
    w.U32(static_cast<uint32_t>(effect.techniques.size()));
    for (const Technique& t : effect.techniques) {
        w.Str(t.name);
        w.Params(t.annotations);
        w.U32(static_cast<uint32_t>(t.passes.size()));
        for (const Pass& p : t.passes) {
            w.Str(p.name);
            w.Params(p.annotations);
            w.States(p.states);
        }
    }
    w.U32(static_cast<uint32_t>(effect.shaders.size()));
    for (const Shader& s : effect.shaders) {
        w.U32(s.pixel ? 1 : 0);
        w.Str(s.function);
        w.Words(s.code);
    }
    w.U32(static_cast<uint32_t>(effect.functions.size()));
    for (const std::string& f : effect.functions)
        w.Str(f);
    return w.out;
}

bool LooksLikeOurEffect(const void* data, size_t size)
{
    return data && size >= 8 && std::memcmp(data, kMagic, 8) == 0;
}

// Works in two stages: it rebuilds the model through Reader, with bounds and enum checks on the
// way, then walks the finished model to test references and sizes, which need the complete lists.
// `out` is assigned after the last check, so it keeps its content on failure, when `why`, if
// given, receives the reason.
bool ReadEffect(const void* data, size_t size, Effect* out, std::string* why)
{
    std::string local;
    std::string& reason = why ? *why : local;
    if (!LooksLikeOurEffect(data, size)) {
        reason = "not a compiled effect of this build";
        return false;
    }
    Reader r(static_cast<const uint8_t*>(data), size);
    r.Skip(8);
    if (r.U32() != kVersion) {
        reason = "compiled effect of an unknown version";
        return false;
    }
    Effect e;
    r.Params(&e.parameters, 0);
    // A technique takes at least three words: name length, annotation count and pass count. The
    // smallest pass and the smallest shader are three words as well.
    const uint32_t techniques = r.Count(12);
    for (uint32_t i = 0; i < techniques && r.ok; ++i) {
        Technique t;
        t.name = r.Str();
        r.Params(&t.annotations, 1);
        const uint32_t passes = r.Count(12);
        for (uint32_t k = 0; k < passes && r.ok; ++k) {
            Pass p;
            p.name = r.Str();
            r.Params(&p.annotations, 1);
            r.States(&p.states);
            t.passes.push_back(std::move(p));
        }
        e.techniques.push_back(std::move(t));
    }
    const uint32_t shaders = r.Count(12);
    for (uint32_t i = 0; i < shaders && r.ok; ++i) {
        Shader s;
        const uint32_t pixel = r.U32();
        if (pixel > 1)
            r.Fail("a shader's kind is neither 0 nor 1");
        s.pixel = pixel == 1;
        s.function = r.Str();
        s.code = r.Words();
        e.shaders.push_back(std::move(s));
    }
    const uint32_t functions = r.Count(4);
    for (uint32_t i = 0; i < functions && r.ok; ++i)
        e.functions.push_back(r.Str());
    // Leftover bytes fail, so the counts and the size of the buffer must agree exactly.
    if (r.ok && r.Left() != 0)
        r.Fail("bytes follow the effect");
    if (!r.ok) {
        reason = r.why;
        return false;
    }
    // Every reference must land inside the effect, every value must match its shape, and the
    // handles the runtime makes for elements and members are bounded by the bytes.
    uint64_t nodes = 0;
    for (const Parameter& p : e.parameters) {
        if (!CheckParam(e, p, true, &reason))
            return false;
        nodes = std::min(kHuge, nodes + Nodes64(p));
    }
    // Ties the expansion to the input's size: a float with 1,000,000 elements counts 1,000,001
    // nodes, so the effect must have at least that many bytes.
    if (nodes > size) {
        reason = "parameters expand to more handles than the effect's bytes allow";
        return false;
    }
    for (const Technique& t : e.techniques) {
        for (const Parameter& a : t.annotations)
            if (!CheckParam(e, a, true, &reason))
                return false;
        for (const Pass& p : t.passes) {
            for (const Parameter& a : p.annotations)
                if (!CheckParam(e, a, true, &reason))
                    return false;
            if (!CheckStates(e, p.states, &reason))
                return false;
        }
    }
    for (const Shader& s : e.shaders) {
        // Direct3D 9 bytecode starts with a version token whose upper half is 0xFFFF for a pixel
        // shader and 0xFFFE for a vertex shader; 0xFFFF0200 is ps_2_0. Empty code is refused
        // first, so code[0] exists.
        if (s.code.empty() || (s.code[0] & 0xFFFF0000u) != (s.pixel ? 0xFFFF0000u : 0xFFFE0000u)) {
            reason = "a shader's bytecode does not match its kind";
            return false;
        }
    }
    *out = std::move(e);
    return true;
}

}  // namespace zyn::fx
