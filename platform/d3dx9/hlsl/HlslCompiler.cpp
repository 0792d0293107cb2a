/*
 * Turns HLSL for a Direct3D 9 vertex or pixel profile into GLSL meant to be joined to a larger
 * program, together with a constant table that tells where each constant lives. Text is
 * preprocessed first, and that expanded text is both screened for input the parser cannot take and
 * scanned for register() bindings. It is then parsed, linked and turned into SPIR-V by glslang,
 * and the Emitter reflects the SPIR-V through SPIRV-Cross, assigns registers and rewrites the
 * resulting GLSL. A finished Program can be wrapped as a Direct3D 9 token stream. Work with
 * glslang runs under one process-wide lock, and problems are reported as located messages.
 */
#include "platform/d3dx9/hlsl/HlslCompiler.h"
#include "platform/d3d9/d3d9types.h"
#include "platform/d3dx9/hlsl/GlslangProcess.h"
#include "platform/d3dx9/hlsl/HlslLexer.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>

namespace zyn::hlsl {

namespace {

// glslang keeps process-wide tables; one compile at a time keeps them and its per-thread pool
// simple to reason about (compiles are rare and short next to drawing).
std::mutex& CompileLock()
{
    // Built on first use, which the language makes thread-safe, so a compile started during static
    // initialisation still finds a constructed mutex.
    static std::mutex lock;
    return lock;
}

// The table in ParseProfile fills this by position, so the field order (pixel, major, minor) must
// stay as it is.
struct Profile {
    bool pixel = false;
    int major = 0, minor = 0;
};

// The match is exact and case-sensitive: "ps_1_4" gives {true, 1, 4}, while "PS_1_4" or "vs_2_a"
// returns false and leaves *out untouched.
bool ParseProfile(const std::string& name, Profile* out)
{
    static const std::map<std::string, Profile> known = {
        {"vs_1_1", {false, 1, 1}}, {"vs_2_0", {false, 2, 0}}, {"vs_3_0", {false, 3, 0}},
        {"ps_1_1", {true, 1, 1}},  {"ps_1_2", {true, 1, 2}},  {"ps_1_3", {true, 1, 3}},
        {"ps_1_4", {true, 1, 4}},  {"ps_2_0", {true, 2, 0}},  {"ps_3_0", {true, 3, 0}},
    };
    auto it = known.find(name);
    if (it == known.end())
        return false;
    *out = it->second;
    return true;
}

// glslang's #include hook over the caller's opener; names resolve relative to the includer.
class Includer final : public glslang::TShader::Includer {
public:
    explicit Includer(const IncludeOpener& open) : open_(open) {}
    IncludeResult* includeLocal(const char* name, const char* includer, size_t) override
    {
        return Open(name, includer, false);
    }
    // The two include forms differ here just in the flag given to the opener. For a quoted name
    // glslang tries the local form first and then this one, so an opener may be asked twice for
    // the same name.
    IncludeResult* includeSystem(const char* name, const char* includer, size_t) override
    {
        return Open(name, includer, true);
    }
    // glslang calls this when it has finished with a result. userData is the std::string allocated
    // in Open, so the cast must name that same type, and it has to be read before the result
    // itself is deleted.
    void releaseInclude(IncludeResult* result) override
    {
        if (!result)
            return;
        delete static_cast<std::string*>(result->userData);
        delete result;
    }

private:
    // A null return tells glslang that the file was not found.
    IncludeResult* Open(const char* name, const char* includer, bool system)
    {
        if (!open_)
            return nullptr;
        // On the heap because IncludeResult stores just a pointer and a length into this text. It
        // must stay alive until releaseInclude.
        auto* text = new std::string;
        std::string resolved;
        // A null includer is turned into an empty string first, since building a std::string from
        // a null pointer is undefined.
        if (!open_(name, system, includer ? includer : "", text, &resolved)) {
            delete text;
            return nullptr;
        }
        // The resolved name becomes the header name, which glslang passes back as the includer of
        // nested includes. That is what lets a relative name inside an included file resolve
        // against that file.
        return new IncludeResult(resolved.empty() ? name : resolved, text->data(), text->size(), text);
    }
    // A reference, not a copy: the opener must outlive this object. Both users pass
    // request.include, which lasts for the whole call.
    const IncludeOpener& open_;
};

// glslang's info log: "ERROR: file:line: 'token' : message" lines, and for syntax errors a
// closing "file(line): error at column N, HLSL parsing failed." that gives the column.
// Digits at `at` as a number (at most 9 of them); false when there are none.
bool Digits(const std::string& s, size_t at, size_t* end, int* value)
{
    // Nine digits at most keep the value (up to 999999999) within an int, so stoi cannot throw. A
    // tenth digit is left unread, and callers then fail on the text they expect after the number.
    // A start at or past the end of the string gives false.
    size_t e = at;
    while (e < s.size() && e - at < 9 && std::isdigit(static_cast<unsigned char>(s[e])))
        ++e;
    if (e == at)
        return false;
    *value = std::stoi(s.substr(at, e - at));
    *end = e;
    return true;
}

// "file(line): error at column N, text" (glslang's syntax-error line). Parsed by hand, as are
// the lines below: regular expressions recurse once per character of a long line.
bool MatchColumnLine(const std::string& line, std::string* file, int* lineNo, int* column)
{
    const std::string mark = "): error at column ";
    const size_t k = line.find(mark);
    if (k == std::string::npos)
        return false;
    // Searched backwards from the mark, so a file name that itself holds parentheses, such as
    // "a(1).fx", stays whole.
    const size_t open = line.rfind('(', k);
    size_t end = 0;
    // *lineNo may already be written when a later test fails, so the outputs mean nothing unless
    // the result is true.
    if (open == std::string::npos || !Digits(line, open + 1, &end, lineNo) || end != k)
        return false;
    if (!Digits(line, k + mark.size(), &end, column) || line.compare(end, 2, ", ") != 0)
        return false;
    *file = line.substr(0, open);
    return true;
}

// "ERROR: file:line: text" or "WARNING: ...": the first ":digits: " ends the file name.
bool MatchErrorLine(const std::string& line, std::string* file, int* lineNo, std::string* text)
{
    size_t from = 0;
    // rfind with position 0 tests for a prefix without searching the rest of the line. 7 and 9 are
    // the lengths of the two prefixes.
    if (line.rfind("ERROR: ", 0) == 0)
        from = 7;
    else if (line.rfind("WARNING: ", 0) == 0)
        from = 9;
    else
        return false;
    for (size_t i = line.find(':', from); i != std::string::npos; i = line.find(':', i + 1)) {
        size_t end = 0;
        if (Digits(line, i + 1, &end, lineNo) && line.compare(end, 2, ": ") == 0) {
            *file = line.substr(from, i - from);
            *text = line.substr(end + 2);
            return true;
        }
    }
    return false;
}

// Messages are gathered in a local list first, because the line that carries a syntax error's
// column can come after the message it belongs to. Columns are filled in once the whole log is
// read, and the result is appended to *out, keeping what is already there.
void ParseInfoLog(const std::string& log, const std::string& fallbackFile, std::vector<Message>* out)
{
    std::istringstream in(log);
    std::string line;
    std::vector<Message> found;
    int syntaxLine = 0, syntaxColumn = 0;
    std::string syntaxFile;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string file, text;
        int number = 0, col = 0;
        if (MatchColumnLine(line, &file, &number, &col)) {
            syntaxFile = file;
            syntaxLine = number;
            syntaxColumn = std::max(1, col);  // 0 at the end of the text: its first column
            continue;
        }
        // The closing summary only counts the errors, so it is not a message of its own.
        if (line.rfind("ERROR: ", 0) == 0 && line.find("compilation errors") != std::string::npos)
            continue;
        if (MatchErrorLine(line, &file, &number, &text)) {
            Message msg;
            msg.file = file;
            // glslang writes a string number where it has no name, so "0" or nothing is replaced
            // by the name of the requested file.
            if (msg.file == "0" || msg.file.empty())
                msg.file = fallbackFile;
            msg.line = number;
            msg.text = text;
            // glslang quotes the token as "'token' : text"; keep both, trimmed.
            while (!msg.text.empty() && msg.text.back() == ' ')
                msg.text.pop_back();
            found.push_back(msg);
        } else if (line.rfind("ERROR: ", 0) == 0) {
            // An error without a location is still passed on, under the requested file and without
            // its "ERROR: " prefix.
            Message msg;
            msg.file = fallbackFile;
            msg.text = line.substr(7);
            found.push_back(msg);
        }
    }
    for (Message& m : found) {
        m.column = (syntaxLine && m.line == syntaxLine) ? syntaxColumn : 1;
        if (m.line == 0)
            m.line = 1;
    }
    // If the log held nothing but the column line, a message is made from it so that the location
    // is not lost.
    if (found.empty() && syntaxLine)
        found.push_back({syntaxFile, syntaxLine, syntaxColumn, "syntax error"});
    out->insert(out->end(), found.begin(), found.end());
}

// register(cN)/register(sN) bindings written in the (preprocessed) source, by name.
struct Bindings {
    std::map<std::string, unsigned> constant;  // c#
    std::map<std::string, unsigned> sampler;   // s#
};

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// `name [N] : SEMANTIC : register([profile,] cN)`, scanned by hand: a regular expression recurses
// once per character and overflows the stack on long identifiers.
Bindings ScanBindings(const std::string& text)
{
    // Example: "float4x4 World : WORLD : register(c4)" is read forwards from "register" to get c4,
    // then backwards over the semantic WORLD to the name, giving constant["World"] = 4. "float4
    // L[8] : register(vs_3_0, c10)" skips the profile and the array size and gives constant["L"] =
    // 10.
    Bindings b;
    const size_t n = text.size();
    auto skipForward = [&](size_t p) {
        while (p < n && std::isspace(static_cast<unsigned char>(text[p])))
            ++p;
        return p;
    };
    auto skipBack = [&](size_t p) {  // p: one past the last character looked at
        while (p > 0 && std::isspace(static_cast<unsigned char>(text[p - 1])))
            --p;
        return p;
    };
    auto wordForward = [&](size_t p, size_t* end) {
        size_t e = p;
        while (e < n && IsWordChar(text[e]))
            ++e;
        *end = e;
        return text.substr(p, e - p);
    };
    auto wordBack = [&](size_t p, size_t* begin) {
        size_t q = p;
        while (q > 0 && IsWordChar(text[q - 1]))
            --q;
        *begin = q;
        return text.substr(q, p - q);
    };
    for (size_t at = text.find("register"); at != std::string::npos; at = text.find("register", at + 1)) {
        // Accepts "register" as a whole word only; "myregister" and "register2" are passed over.
        if ((at > 0 && IsWordChar(text[at - 1])) || (at + 8 < n && IsWordChar(text[at + 8])))
            continue;
        size_t p = skipForward(at + 8);
        if (p >= n || text[p] != '(')
            continue;
        size_t e = 0;
        std::string reg = wordForward(skipForward(p + 1), &e);
        p = skipForward(e);
        if (p < n && text[p] == ',') {  // a profile first
            reg = wordForward(skipForward(p + 1), &e);
            p = skipForward(e);
        }
        // The size test must come before strchr: with an empty word reg[0] is the terminating NUL,
        // which strchr would find. Registers of other letters are ignored.
        if (p >= n || text[p] != ')' || reg.size() < 2 || !std::strchr("cCsS", reg[0]))
            continue;
        // The rest must be digits, so a word such as "color" does not pass for a c register.
        if (!std::all_of(reg.begin() + 1, reg.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        // Backwards: the ':' before register, semantics, an array size, the name.
        size_t q = skipBack(at);
        // Without a ':' directly before it this is not a binding. From here q is one past the last
        // character still to be read.
        if (q == 0 || text[q - 1] != ':')
            continue;
        --q;
        std::string name;
        for (;;) {
            q = skipBack(q);
            // The name stands before the '[', so the size expression is jumped over whatever it
            // contains.
            if (q > 0 && text[q - 1] == ']') {
                const size_t open = text.rfind('[', q - 1);
                if (open == std::string::npos)
                    break;
                size_t begin = 0;
                name = wordBack(skipBack(open), &begin);
                break;
            }
            size_t begin = 0;
            const std::string w = wordBack(q, &begin);
            if (w.empty())
                break;
            const size_t before = skipBack(begin);
            if (before > 0 && text[before - 1] == ':') {  // a semantic: go on before it
                q = before - 1;
                continue;
            }
            name = w;
            break;
        }
        // Nothing usable was found before the colon, or the word is a number rather than a name.
        if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        if (reg.size() > 4)
            continue;  // no register file is that large
        // At most three digits are left here, so stoul cannot overflow. Whether the number exists
        // for the shader type is checked later, in PlaceUniforms and BindSamplers. A name met
        // again replaces its earlier binding.
        const unsigned index = static_cast<unsigned>(std::stoul(reg.substr(1)));
        (std::tolower(static_cast<unsigned char>(reg[0])) == 'c' ? b.constant : b.sampler)[name] = index;
    }
    return b;
}

// The swizzle for the first n components, clamped to one to four: 2 gives "xy", 0 gives "x" and 6
// gives "xyzw".
std::string Components(unsigned n) { return std::string("xyzw").substr(0, std::max(1u, std::min(n, 4u))); }

struct Semantic {
    std::string base;  // upper case, digits stripped
    unsigned index = 0;
};

// "texcoord3" becomes {"TEXCOORD", 3} and "POSITION" becomes {"POSITION", 0}. Null text gives an
// empty base, which matches none of the semantics BindInterface accepts.
Semantic SplitSemantic(const char* text)
{
    Semantic s;
    std::string t = text ? text : "";
    for (char& c : t)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t end = t.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(t[end - 1])))
        --end;
    s.base = t.substr(0, end);
    // Indices are small; a longer run of digits (untrusted text) counts as one no use accepts.
    if (end < t.size())
        s.index = t.size() - end > 4 ? 0xFFFFu : static_cast<unsigned>(std::stoul(t.substr(end)));
    return s;
}

// D3DDECLUSAGE of a vertex input semantic; -1 for names that are not vertex inputs.
int DeclUsage(const std::string& base)
{
    // These numbers are the D3DDECLUSAGE values themselves; BindInterface stores them unchanged in
    // the vertex input record.
    static const std::map<std::string, int> usages = {
        {"POSITION", 0}, {"BLENDWEIGHT", 1}, {"BLENDINDICES", 2}, {"NORMAL", 3},     {"PSIZE", 4},
        {"TEXCOORD", 5}, {"TANGENT", 6},     {"BINORMAL", 7},     {"TESSFACTOR", 8}, {"POSITIONT", 9},
        {"COLOR", 10},   {"FOG", 11},        {"DEPTH", 12},       {"SAMPLE", 13},
    };
    auto it = usages.find(base);
    return it == usages.end() ? -1 : it->second;
}

// The compile proper, with the SPIRV-Cross context cleaned up on every path.
class Emitter {
public:
    // The profile, the bindings and the message list are held by reference or pointer and must
    // outlive the emitter; the file name is copied.
    Emitter(const Profile& profile, const Bindings& bindings, const std::string& file, std::vector<Message>* messages)
        : profile_(profile), bindings_(bindings), file_(file), messages_(messages)
    {
    }
    ~Emitter()
    {
        // The compiler, the resources and the strings SPIRV-Cross returned belong to the context
        // and go with it, so comp_ and res_ need no release of their own.
        if (ctx_)
            spvc_context_destroy(ctx_);
    }

    // Meant for one call per Emitter: it creates a new context in ctx_, and the line tables and
    // the position flag are not reset between calls.
    bool Run(const std::vector<unsigned>& spirv, Program* out);

private:
    bool Fail(const std::string& text)
    {
        messages_->push_back({file_, 1, 1, text});
        return false;
    }
    // The array of vec4 constant registers that the load code reads. The generated text uses it
    // without declaring it, so the surrounding program has to.
    std::string ConstArray() const { return profile_.pixel ? "zyn_pc" : "zyn_vc"; }
    // Size of that array in vec4 registers; no constant may reach past it.
    unsigned ConstLimit() const { return profile_.pixel ? 32u : 256u; }

    unsigned RegistersOf(spvc_type_id typeId, bool rowMajor);
    bool Describe(spvc_type_id typeId, bool rowMajor, const std::string& name, Constant* c);
    void EmitLoad(const std::string& lhs, spvc_type_id typeId, bool rowMajor, unsigned reg, std::string* code);
    bool PlaceUniforms(std::string* loader, std::vector<Constant>* table);
    bool BindSamplers(std::vector<Constant>* table, unsigned* mask);
    bool BindInterface(std::string* before, std::string* after, zyn::shader::ShaderInfo* info);

    const Profile& profile_;
    const Bindings& bindings_;
    std::string file_;
    std::vector<Message>* messages_;
    spvc_context ctx_ = nullptr;
    spvc_compiler comp_ = nullptr;
    spvc_resources res_ = nullptr;
    // Both tables are keyed by a declaration as SPIRV-Cross prints it, with layout and
    // interpolation qualifiers taken off. A key that differs by one space matches nothing and
    // leaves the declaration in the text.
    std::set<std::string> removeLines_;                // declarations the device provides
    std::map<std::string, std::string> replaceLines_;  // declaration -> global variable
    // Set by BindInterface and read by Run once the GLSL text exists.
    bool writesBuiltinPosition_ = false;
};

// Counts whole vec4 registers: a scalar or vector takes one, a matrix one per stored line, a
// structure the sum of its members, and an array that many times its elements. "float2 v[3]" takes
// 3. PlaceUniforms reserves by this count and EmitLoad steps by it, so both must keep using it.
unsigned Emitter::RegistersOf(spvc_type_id typeId, bool rowMajor)
{
    spvc_type t = spvc_compiler_get_type_handle(comp_, typeId);
    unsigned elements = 1;
    // A dimension reported as 0 counts as one element, so the product never drops to zero.
    for (unsigned d = 0; d < spvc_type_get_num_array_dimensions(t); ++d)
        elements *= std::max(1u, spvc_type_get_array_dimension(t, d));
    unsigned one = 1;
    if (spvc_type_get_basetype(t) == SPVC_BASETYPE_STRUCT) {
        one = 0;
        // Member names and decorations sit on the structure type itself, not on an array of it,
        // hence the base type id. Row-major is a property of the member, which is why it is passed
        // beside the type.
        const SpvId base = spvc_type_get_base_type_id(t);
        for (unsigned i = 0; i < spvc_type_get_num_member_types(t); ++i)
            one += RegistersOf(spvc_type_get_member_type(t, i),
                               spvc_compiler_has_member_decoration(comp_, base, i, SpvDecorationRowMajor));
    } else if (spvc_type_get_columns(t) > 1) {
        // For 4 columns of 3 components this gives 3 registers with the RowMajor decoration and 4
        // without it.
        one = rowMajor ? spvc_type_get_vector_size(t) : spvc_type_get_columns(t);
    }
    return one * elements;
}

// Fills in the shape and size of a constant, recursing into structures. Register fields are not
// set here: PlaceUniforms sets them for the top-level constant, and members are left without.
bool Emitter::Describe(spvc_type_id typeId, bool rowMajor, const std::string& name, Constant* c)
{
    spvc_type t = spvc_compiler_get_type_handle(comp_, typeId);
    c->name = name;
    c->elements = 1;
    for (unsigned d = 0; d < spvc_type_get_num_array_dimensions(t); ++d)
        c->elements *= std::max(1u, spvc_type_get_array_dimension(t, d));
    switch (spvc_type_get_basetype(t)) {
    case SPVC_BASETYPE_FP32:
        c->type = D3DXPT_FLOAT;
        break;
    case SPVC_BASETYPE_INT32:
    // D3DX has no unsigned parameter type, so both integer kinds are reported as INT.
    case SPVC_BASETYPE_UINT32:
        c->type = D3DXPT_INT;
        break;
    case SPVC_BASETYPE_BOOLEAN:
        c->type = D3DXPT_BOOL;
        break;
    case SPVC_BASETYPE_STRUCT: {
        c->cls = D3DXPC_STRUCT;
        c->type = D3DXPT_VOID;
        const SpvId base = spvc_type_get_base_type_id(t);
        // Members are summed and the sum is then multiplied by the element count: { float4 a;
        // float b; } in an array of 2 gives (16 + 4) * 2 = 40 bytes.
        c->bytes = 0;
        for (unsigned i = 0; i < spvc_type_get_num_member_types(t); ++i) {
            Constant m;
            const char* mname = spvc_compiler_get_member_name(comp_, base, i);
            // The inner call has already recorded its message, so failure is just passed up.
            if (!Describe(spvc_type_get_member_type(t, i),
                          spvc_compiler_has_member_decoration(comp_, base, i, SpvDecorationRowMajor),
                          mname ? mname : "", &m))
                return false;
            c->bytes += m.bytes;
            c->members.push_back(std::move(m));
        }
        c->bytes *= c->elements;
        c->rows = 1;
        c->columns = static_cast<unsigned>(c->members.size());
        return true;
    }
    default:
        return Fail("uniform '" + name + "' has a type Direct3D 9 constants cannot hold");
    }
    const unsigned vec = spvc_type_get_vector_size(t), cols = spvc_type_get_columns(t);
    if (cols > 1) {
        // glslang turns an HLSL RxC matrix into C' = R columns of R' = C components.
        c->rows = cols;
        c->columns = vec;
        // As the dimensions are swapped, SPIR-V's RowMajor stands for HLSL's column-major storage.
        // That is why the two class names look crossed.
        c->cls = rowMajor ? D3DXPC_MATRIX_COLUMNS : D3DXPC_MATRIX_ROWS;
    } else {
        c->rows = 1;
        c->columns = vec;
        c->cls = vec > 1 ? D3DXPC_VECTOR : D3DXPC_SCALAR;
    }
    // Packed size, four bytes a component and without register padding: "float3 v[4]" is 1 * 3 * 4
    // * 4 = 48 bytes although it takes four registers.
    c->bytes = c->rows * c->columns * 4 * c->elements;
    return true;
}

// Appends GLSL assignments that copy registers, from `reg` on, into the variable `lhs`. Arrays and
// structures recurse down to single vectors and matrices, with lhs growing to a path such as
// "zyn_h_globals.Lights[1].Color".
void Emitter::EmitLoad(const std::string& lhs, spvc_type_id typeId, bool rowMajor, unsigned reg, std::string* code)
{
    spvc_type t = spvc_compiler_get_type_handle(comp_, typeId);
    const unsigned dims = spvc_type_get_num_array_dimensions(t);
    if (dims > 0) {
        // Outermost dimension first; each element takes the registers of the element type.
        const unsigned n = std::max(1u, spvc_type_get_array_dimension(t, dims - 1));
        const spvc_type_id elem = spvc_type_get_base_type_id(t);
        spvc_type et = spvc_compiler_get_type_handle(comp_, elem);
        // A multi-dimensional array's element is itself an array type with one dimension less.
        spvc_type_id inner = elem;
        if (spvc_type_get_num_array_dimensions(et) >= dims)
            inner = elem;  // base type id already strips all
        // Registers per element. Three 4x4 matrices starting at register 10 take 12 in all, so the
        // step is 4 and the elements load from 10, 14 and 18.
        const unsigned step = RegistersOf(typeId, rowMajor) / n;
        for (unsigned i = 0; i < n; ++i) {
            if (dims == 1)
                EmitLoad(lhs + "[" + std::to_string(i) + "]", inner, rowMajor, reg + i * step, code);
            else
                messages_->push_back({file_, 1, 1, "multi-dimensional uniform arrays are not supported"});
        }
        return;
    }
    const std::string c = ConstArray();
    // Text of the k-th register of this variable, for example "zyn_vc[14]" for reg 10 and k 4.
    auto r = [&](unsigned k) { return c + "[" + std::to_string(reg + k) + "]"; };
    switch (spvc_type_get_basetype(t)) {
    case SPVC_BASETYPE_STRUCT: {
        const SpvId base = spvc_type_get_base_type_id(t);
        // Each member starts on a register of its own, right after the registers of the member
        // before it, in the same order in which RegistersOf adds them up.
        unsigned at = reg;
        for (unsigned i = 0; i < spvc_type_get_num_member_types(t); ++i) {
            const spvc_type_id mt = spvc_type_get_member_type(t, i);
            const bool mrow = spvc_compiler_has_member_decoration(comp_, base, i, SpvDecorationRowMajor);
            const char* mname = spvc_compiler_get_member_name(comp_, base, i);
            EmitLoad(lhs + "." + (mname ? mname : ""), mt, mrow, at, code);
            at += RegistersOf(mt, mrow);
        }
        return;
    }
    default:
        break;
    }
    const unsigned vec = spvc_type_get_vector_size(t), cols = spvc_type_get_columns(t);
    const spvc_basetype bt = spvc_type_get_basetype(t);
    if (cols > 1) {
        std::string args;
        // 4 columns of 3 components stored row-major are read from three registers as
        // "transpose(mat3x4(a.xyzw, b.xyzw, c.xyzw))", which has the variable's type mat4x3.
        // Stored the other way they come from four registers as "mat4x3(a.xyz, ...)" with no
        // transpose.
        const std::string sw = Components(rowMajor ? cols : vec);
        const unsigned n = rowMajor ? vec : cols;
        for (unsigned k = 0; k < n; ++k)
            args += (k ? ", " : "") + r(k) + "." + sw;
        if (rowMajor)
            *code += "    " + lhs + " = transpose(mat" + std::to_string(vec) + "x" + std::to_string(cols) + "(" + args +
                     "));\n";
        else
            *code += "    " + lhs + " = mat" + std::to_string(cols) + "x" + std::to_string(vec) + "(" + args + ");\n";
        return;
    }
    // The register array holds floats, so other types need converting: an int vector is read as
    // "ivec2(zyn_vc[3].xy)" and a bool as "(zyn_pc[0].x != 0.0)".
    const std::string v = r(0) + "." + Components(vec);
    std::string value;
    const std::string n = vec > 1 ? std::to_string(vec) : "";
    if (bt == SPVC_BASETYPE_FP32)
        value = v;
    else if (bt == SPVC_BASETYPE_INT32)
        value = (vec > 1 ? "ivec" + n : "int") + "(" + v + ")";
    else if (bt == SPVC_BASETYPE_UINT32)
        value = (vec > 1 ? "uvec" + n : "uint") + "(" + v + " != " + (vec > 1 ? "vec" + n + "(0.0)" : "0.0") + ")";
    else if (bt == SPVC_BASETYPE_BOOLEAN)
        value = vec > 1 ? "notEqual(" + v + ", vec" + n + "(0.0))" : "(" + v + " != 0.0)";
    if (bt == SPVC_BASETYPE_UINT32 && vec > 1)
        value = "uvec" + n + "(notEqual(" + v + ", vec" + n + "(0.0)))";
    *code += "    " + lhs + " = " + value + ";\n";
}

// Gives each used constant its registers, then writes a table entry and the matching load code for
// it. glslang gathers loose HLSL globals into one uniform block, so one buffer is the normal case
// and none means there is nothing to load.
bool Emitter::PlaceUniforms(std::string* loader, std::vector<Constant>* table)
{
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    spvc_resources_get_resource_list_for_type(res_, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
    if (count > 1)
        return Fail("constant buffers other than the global one are not supported");
    if (count == 0)
        return true;
    // Fixed names make the printed declaration predictable, so that it can be found in the text
    // and turned into an ordinary global which zyn_h_load may write to; a uniform cannot be
    // assigned.
    const SpvId var = list[0].id, base = list[0].base_type_id;
    spvc_compiler_set_name(comp_, var, "zyn_h_globals");
    spvc_compiler_set_name(comp_, base, "zyn_h_Global");
    replaceLines_["uniform zyn_h_Global zyn_h_globals;"] = "zyn_h_Global zyn_h_globals;";
    spvc_type t = spvc_compiler_get_type_handle(comp_, list[0].type_id);
    const unsigned members = spvc_type_get_num_member_types(t);

    // Only the constants the shader reads take registers and appear in the table, as D3DX does:
    // an effect file declares many more parameters than any one of its shaders uses.
    std::vector<bool> active(members, false);
    const spvc_buffer_range* ranges = nullptr;
    size_t rangeCount = 0;
    // A range's index is the number of the block member it covers. Should the query fail, every
    // member is kept, which costs registers but loses no constant.
    if (spvc_compiler_get_active_buffer_ranges(comp_, var, &ranges, &rangeCount) == SPVC_SUCCESS) {
        for (size_t r = 0; r < rangeCount; ++r)
            if (ranges[r].index < members)
                active[ranges[r].index] = true;
    } else {
        active.assign(members, true);
    }

    // Explicit registers first, then the rest in declaration order into the first gap that fits.
    std::vector<bool> used(ConstLimit(), false);
    // For a slot without an explicit register, reg stays 0 and means nothing until the first-fit
    // pass sets it.
    struct Slot {
        unsigned member, reg, count;
        bool explicitReg;
    };
    std::vector<Slot> slots;
    for (unsigned i = 0; i < members; ++i) {
        if (!active[i])
            continue;
        const char* name = spvc_compiler_get_member_name(comp_, base, i);
        const bool row = spvc_compiler_has_member_decoration(comp_, base, i, SpvDecorationRowMajor);
        const unsigned n = RegistersOf(spvc_type_get_member_type(t, i), row);
        auto it = bindings_.constant.find(name ? name : "");
        slots.push_back({i, it != bindings_.constant.end() ? it->second : 0u, n, it != bindings_.constant.end()});
    }
    for (Slot& s : slots) {
        if (!s.explicitReg)
            continue;
        // A four-register matrix fits at c252 of a vertex shader (252 + 4 = 256) but not at c254.
        if (s.reg + s.count > ConstLimit())
            return Fail(std::string("register(c") + std::to_string(s.reg) + ") is beyond the " +
                        std::to_string(ConstLimit()) + " constants of this shader type");
        // Marked before the first-fit pass starts, so a constant without a binding is never laid
        // over one that asked for its place.
        for (unsigned k = 0; k < s.count; ++k)
            used[s.reg + k] = true;
    }
    for (Slot& s : slots) {
        if (s.explicitReg)
            continue;
        // First fit: with c0 to c3 and c6 taken, a constant of two registers goes to c4, and one
        // of three goes to c7 because c4 and c5 are too few.
        unsigned at = 0;
        for (; at + s.count <= ConstLimit(); ++at) {
            bool free = true;
            for (unsigned k = 0; k < s.count && free; ++k)
                free = !used[at + k];
            if (free)
                break;
        }
        // The search ran off the end without a gap. A constant larger than the whole register file
        // also ends here, as the loop never starts for it.
        if (at + s.count > ConstLimit())
            return Fail("the shader's constants do not fit in " + std::to_string(ConstLimit()) + " registers");
        for (unsigned k = 0; k < s.count; ++k)
            used[at + k] = true;
        s.reg = at;
    }
    // Table entry and load code are made from the same slot, so the register an application looks
    // up is the one the shader reads.
    for (const Slot& s : slots) {
        const spvc_type_id mt = spvc_type_get_member_type(t, s.member);
        const bool row = spvc_compiler_has_member_decoration(comp_, base, s.member, SpvDecorationRowMajor);
        const char* name = spvc_compiler_get_member_name(comp_, base, s.member);
        Constant c;
        if (!Describe(mt, row, name ? name : "", &c))
            return false;
        // Integers and booleans are listed as float registers too, because the load code reads
        // every constant from the float array.
        c.registerSet = D3DXRS_FLOAT4;
        c.registerIndex = s.reg;
        c.registerCount = s.count;
        table->push_back(std::move(c));
        EmitLoad(std::string("zyn_h_globals.") + (name ? name : ""), mt, row, s.reg, loader);
    }
    return true;
}

// Gives each sampler a stage from 0 to 15, explicit bindings first, and renames it to the
// surrounding program's sampler for that stage.
bool Emitter::BindSamplers(std::vector<Constant>* table, unsigned* mask)
{
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    spvc_resources_get_resource_list_for_type(res_, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
    if (count && !profile_.pixel)
        return Fail("texture reads in vertex shaders are not supported on this platform");
    const spvc_reflected_resource* separate = nullptr;
    size_t separateCount = 0;
    spvc_resources_get_resource_list_for_type(res_, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, &separate, &separateCount);
    if (separateCount)
        return Fail("separate textures and samplers are not supported: use sampler2D and tex2D");
    // Bit n stands for stage n. With s0 and s2 bound explicitly the mask is 5, and the next
    // sampler without a binding takes s1.
    unsigned used = 0;
    std::vector<std::pair<size_t, unsigned>> placed;
    for (size_t i = 0; i < count; ++i) {
        auto it = bindings_.sampler.find(list[i].name);
        if (it == bindings_.sampler.end())
            continue;
        if (it->second >= 16)
            return Fail("register(s" + std::to_string(it->second) + ") is beyond the 16 samplers");
        used |= 1u << it->second;
        placed.push_back({i, it->second});
    }
    for (size_t i = 0; i < count; ++i) {
        if (bindings_.sampler.count(list[i].name))
            continue;
        unsigned s = 0;
        while (s < 16 && (used & (1u << s)))
            ++s;
        if (s == 16)
            return Fail("the shader uses more than 16 samplers");
        used |= 1u << s;
        placed.push_back({i, s});
    }
    // Explicit bindings were placed ahead of the others; sorting by list index puts the table back
    // in reflection order.
    std::sort(placed.begin(), placed.end());
    for (auto [i, s] : placed) {
        spvc_type t = spvc_compiler_get_type_handle(comp_, list[i].type_id);
        if (spvc_type_get_image_dimension(t) != SpvDim2D || spvc_type_get_num_array_dimensions(t) > 0)
            return Fail(std::string("sampler '") + list[i].name +
                        "': only single 2D samplers are available on this platform");
        Constant c;
        c.name = list[i].name;
        c.registerSet = D3DXRS_SAMPLER;
        c.registerIndex = s;
        c.registerCount = 1;
        c.cls = D3DXPC_OBJECT;
        c.type = D3DXPT_SAMPLER2D;
        c.bytes = 4;
        table->push_back(std::move(c));
        const std::string glslName = "zyn_tex" + std::to_string(s);
        spvc_compiler_set_name(comp_, list[i].id, glslName.c_str());
        // The shader now reads "zyn_tex3" or the like by the shared name, so its own declaration
        // is dropped from the text instead of being declared a second time.
        removeLines_.insert("uniform sampler2D " + glslName + ";");
    }
    *mask = used;
    return true;
}

// Spells the type as SPIRV-Cross prints it, because the result becomes part of the replaceLines_
// keys. *width receives the number of components.
std::string GlslType(spvc_compiler comp, spvc_type_id id, unsigned* width)
{
    spvc_type t = spvc_compiler_get_type_handle(comp, id);
    const unsigned n = spvc_type_get_vector_size(t);
    *width = n;
    const std::string s = n > 1 ? std::to_string(n) : "";
    switch (spvc_type_get_basetype(t)) {
    case SPVC_BASETYPE_INT32:
        return n > 1 ? "ivec" + s : "int";
    case SPVC_BASETYPE_UINT32:
        return n > 1 ? "uvec" + s : "uint";
    case SPVC_BASETYPE_BOOLEAN:
        return n > 1 ? "bvec" + s : "bool";
    default:
        return n > 1 ? "vec" + s : "float";
    }
}

// vec4 (or float) register value narrowed or widened to a variable of `type` and `width`.
std::string FromVec4(const std::string& type, unsigned width, const std::string& v)
{
    const std::string sw = v + "." + Components(width);
    // Tests the prefix: "vec2" matches but "ivec2" does not. A vec2 is read as "zyn_v1.xy", an
    // ivec2 as "ivec2(zyn_v1.xy)".
    if (type == "float" || type.rfind("vec", 0) == 0)
        return sw;
    return type + "(" + sw + ")";
}

// Missing components are filled from (0, 0, 0, 1), so a two-component value becomes "vec4(vec2(v),
// 0.0, 1.0)". The inner constructor also converts integers to float.
std::string ToVec4(unsigned width, const std::string& v)
{
    switch (width) {
    case 1:
        return "vec4(float(" + v + "), 0.0, 0.0, 1.0)";
    case 2:
        return "vec4(vec2(" + v + "), 0.0, 1.0)";
    case 3:
        return "vec4(vec3(" + v + "), 1.0)";
    default:
        return "vec4(" + v + ")";
    }
}

// Connects the shader's inputs and outputs to the surrounding program. `before` gets declarations
// to put ahead of the shader body, and `after` gets the statements of the wrapper function: inputs
// copied in, the shader's main called, outputs copied out, in that order. `info` records which of
// them are used.
bool Emitter::BindInterface(std::string* before, std::string* after, zyn::shader::ShaderInfo* info)
{
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    // One running number names both inputs and outputs, so no two of these globals collide.
    // nextReg counts vertex inputs alone.
    unsigned nextReg = 0, ordinal = 0;
    // Inputs.
    spvc_resources_get_resource_list_for_type(res_, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        // The semantic text is in the SPIR-V because CompileHlsl turns on glslang's HLSL
        // functionality extension.
        const char* semText = spvc_compiler_get_decoration_string(comp_, list[i].id, SpvDecorationUserSemantic);
        const Semantic sem = SplitSemantic(semText);
        unsigned width = 0;
        const std::string type = GlslType(comp_, list[i].type_id, &width);
        const std::string name = "zyn_h_in" + std::to_string(ordinal++);
        spvc_compiler_set_name(comp_, list[i].id, name.c_str());
        // Turns "in vec2 zyn_h_in0;" into "vec2 zyn_h_in0;", a plain global that the wrapper
        // assigns before calling the shader.
        replaceLines_["in " + type + " " + name + ";"] = type + " " + name + ";";
        std::string source;
        if (!profile_.pixel) {
            const int usage = DeclUsage(sem.base);
            // -1 marks a name that is no vertex input. The index limit also refuses the 0xFFFF
            // that SplitSemantic gives for overlong digits.
            if (usage < 0 || sem.index > 15)
                return Fail("vertex input semantic '" + std::string(semText ? semText : "") + "' is not supported");
            if (nextReg >= 16)
                return Fail("more than 16 vertex inputs");
            // Inputs take registers in reflection order, and the record in info->inputs ties each
            // register to its usage. If the second input is a float2 TEXCOORD0, it becomes
            // register 1, is declared as vec4 zyn_v1 and is read as zyn_v1.xy.
            const unsigned reg = nextReg++;
            zyn::shader::VertexInput vi;
            vi.reg = static_cast<int>(reg);
            vi.usage = static_cast<BYTE>(usage);
            vi.usageIndex = static_cast<BYTE>(sem.index);
            info->inputs.push_back(vi);
            *before += "layout(location = " + std::to_string(reg) + ") in vec4 zyn_v" + std::to_string(reg) + ";\n";
            source = "zyn_v" + std::to_string(reg);
        } else if (sem.base == "TEXCOORD" && sem.index < 8) {
            // The same names the vertex side writes its texture coordinates to, so the two stages
            // must agree on them.
            source = "zyn_oT[" + std::to_string(sem.index) + "]";
        } else if (sem.base == "COLOR" && sem.index < 2) {
            source = "zyn_oD" + std::to_string(sem.index);
        } else {
            return Fail("pixel input semantic '" + std::string(semText ? semText : "") + "' is not supported");
        }
        *after += "    " + name + " = " + FromVec4(type, width, source) + ";\n";
    }
    *after += "    zyn_h_main();\n";
    // Outputs.
    spvc_resources_get_resource_list_for_type(res_, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &count);
    bool colour = false, position = false;
    std::string result;
    for (size_t i = 0; i < count; ++i) {
        const char* semText = spvc_compiler_get_decoration_string(comp_, list[i].id, SpvDecorationUserSemantic);
        const Semantic sem = SplitSemantic(semText);
        unsigned width = 0;
        const std::string type = GlslType(comp_, list[i].type_id, &width);
        const std::string name = "zyn_h_out" + std::to_string(ordinal++);
        spvc_compiler_set_name(comp_, list[i].id, name.c_str());
        replaceLines_["out " + type + " " + name + ";"] = type + " " + name + ";";
        const std::string what = semText ? semText : "";
        if (!profile_.pixel) {
            if (sem.base == "POSITION" || sem.base == "SV_POSITION") {
                *after += "    zyn_emit_position(" + ToVec4(width, name) + ");\n";
                position = true;
            } else if (sem.base == "TEXCOORD" && sem.index < 8) {
                *after += "    zyn_oT[" + std::to_string(sem.index) + "] = " + ToVec4(width, name) + ";\n";
                // Bit n records TEXCOORDn: writing TEXCOORD0 and TEXCOORD2 gives 5.
                info->texcoordOutMask |= 1u << sem.index;
            } else if (sem.base == "COLOR" && sem.index < 2) {
                *after +=
                    "    zyn_oD" + std::to_string(sem.index) + " = clamp(" + ToVec4(width, name) + ", 0.0, 1.0);\n";
            } else if (sem.base == "FOG") {
                *after += "    zyn_oFog = float(" + name + (width > 1 ? ".x" : "") + ");\n";
                info->writesFog = true;
            } else if (sem.base == "PSIZE") {
                *after += "    zyn_emit_point_size(float(" + name + (width > 1 ? ".x" : "") + "));\n";
                info->writesPointSize = true;
            } else {
                return Fail("vertex output semantic '" + what + "' is not supported");
            }
        } else {
            if ((sem.base == "COLOR" || sem.base == "SV_TARGET") && sem.index == 0) {
                // Kept aside because it becomes the return statement, which has to follow every
                // other statement of the wrapper.
                result = ToVec4(width, name);
                colour = true;
            } else if (sem.base == "COLOR" || sem.base == "SV_TARGET") {
                return Fail("several colour outputs are not supported on this platform");
            } else {
                return Fail("pixel output semantic '" + what + "' is not supported");
            }
        }
    }
    // Built-in outputs: SV_Position goes through the device's conventions, SV_Depth stays.
    const spvc_reflected_builtin_resource* builtins = nullptr;
    size_t builtinCount = 0;
    spvc_resources_get_builtin_resource_list_for_type(res_, SPVC_BUILTIN_RESOURCE_TYPE_STAGE_OUTPUT, &builtins,
                                                      &builtinCount);
    for (size_t i = 0; i < builtinCount; ++i) {
        if (builtins[i].builtin == SpvBuiltInPosition) {
            // The wrapper passes zyn_h_position on; this flag makes Run rename gl_Position in the
            // body to that variable.
            writesBuiltinPosition_ = true;
            *after += "    zyn_emit_position(zyn_h_position);\n";
            position = true;
        } else if (builtins[i].builtin == SpvBuiltInFragDepth) {
            info->writesDepth = true;
        }
    }
    // A position or colour can come from the listed outputs, and a position from the built-in one
    // as well, so these tests wait until both lists are done. They also ensure that `result` is
    // not empty in the return statement below.
    if (!profile_.pixel && !position)
        return Fail("the vertex shader writes no POSITION");
    if (profile_.pixel && !colour)
        return Fail("the pixel shader writes no COLOR");
    if (profile_.pixel)
        *after += "    return " + result + ";\n";
    return true;
}

// Reflects, places and renames everything first, then lets SPIRV-Cross print the GLSL and edits it
// line by line. *out is assigned only at the very end, so a failed run leaves it as it was.
bool Emitter::Run(const std::vector<unsigned>& spirv, Program* out)
{
    if (spvc_context_create(&ctx_) != SPVC_SUCCESS)
        return Fail("out of memory");
    spvc_parsed_ir ir = nullptr;
    // The compiler takes over the parsed module, so it is not released separately. The error text
    // belongs to the context, which is alive until the destructor runs.
    if (spvc_context_parse_spirv(ctx_, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(ctx_, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &comp_) !=
            SPVC_SUCCESS)
        return Fail(std::string("SPIR-V cross-compilation failed: ") + spvc_context_get_last_error_string(ctx_));
    spvc_compiler_options options = nullptr;
    spvc_compiler_create_compiler_options(comp_, &options);
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    // Prints the uniform block as a plain structure uniform. PlaceUniforms counts on that form
    // when it predicts the declaration line.
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS, SPVC_TRUE);
    spvc_compiler_install_compiler_options(comp_, options);
    // Only what the entry point reaches: a file's other functions may sample or read more.
    spvc_set active = nullptr;
    spvc_compiler_get_active_interface_variables(comp_, &active);
    spvc_compiler_create_shader_resources_for_active_variables(comp_, &res_, active);

    Program p;
    zyn::shader::ShaderInfo& info = p.carried.info;
    info.isPixelShader = profile_.pixel;
    info.major = profile_.major;
    info.minor = profile_.minor;
    std::string loader, before, after;
    // The three placement steps set the names SPIRV-Cross will print and fill the line tables, so
    // they must run before spvc_compiler_compile.
    if (!PlaceUniforms(&loader, &p.constants))
        return false;
    if (!BindSamplers(&p.constants, &info.samplerMask))
        return false;
    if (!BindInterface(&before, &after, &info))
        return false;

    const char* text = nullptr;
    if (spvc_compiler_compile(comp_, &text) != SPVC_SUCCESS || !text)
        return Fail(std::string("SPIR-V cross-compilation failed: ") + spvc_context_get_last_error_string(ctx_));

    // Rewrite SPIRV-Cross's stand-alone program into a part of the device's program: no version
    // line, interface and uniform declarations turned into globals, main renamed.
    std::istringstream in(text);
    std::string line, body;
    bool sawMain = false;
    while (std::getline(in, line)) {
        if (line.rfind("#version", 0) == 0)
            continue;
        // GLSL allows #extension only before other code, and this text is to be placed inside
        // another program, so it cannot be carried along.
        if (line.rfind("#extension", 0) == 0)
            return Fail("the shader needs GLSL extension support: " + line.substr(11));
        std::string key = line;
        // Declarations may carry layout(...) and interpolation qualifiers before in/out/uniform.
        static const std::regex qualifiers(R"(^(?:layout\([^)]*\)\s*)?(?:(?:flat|noperspective|centroid|smooth)\s+)*)");
        // Only the lookup key loses its qualifiers: "layout(location = 0) in vec4 zyn_h_in0;" is
        // looked up as "in vec4 zyn_h_in0;". A line that matches neither table is kept in full.
        key = std::regex_replace(key, qualifiers, "");
        if (removeLines_.count(key))
            continue;
        if (auto it = replaceLines_.find(key); it != replaceLines_.end()) {
            body += it->second + "\n";
            continue;
        }
        if (line == "void main()") {
            body += "void zyn_h_main()\n";
            sawMain = true;
            continue;
        }
        body += line + "\n";
    }
    if (!sawMain)
        return Fail("SPIR-V cross-compilation gave no main function");
    if (writesBuiltinPosition_) {
        // The word boundaries leave longer identifiers that contain the name alone. The variable
        // is declared ahead of the body so that its functions can see it.
        static const std::regex pos(R"(\bgl_Position\b)");
        body = "vec4 zyn_h_position = vec4(0.0, 0.0, 0.0, 1.0);\n" + std::regex_replace(body, pos, "zyn_h_position");
    }
    std::string glsl = "// compiled from HLSL (" + std::string(profile_.pixel ? "ps_" : "vs_") +
                       std::to_string(profile_.major) + "_" + std::to_string(profile_.minor) + ")\n" + before + body;
    // GLSL needs a name declared before it is used: the load function follows the body that
    // declares the globals it fills, and the wrapper comes last because it calls both.
    glsl += "void zyn_h_load()\n{\n" + loader + "}\n";
    glsl += profile_.pixel ? "vec4 zyn_ps_main()\n{\n" : "void zyn_vs_main()\n{\n";
    // Constants are loaded before anything else, so the shader's main and the functions it calls
    // find their globals filled.
    glsl += "    zyn_h_load();\n" + after + "}\n";
    p.carried.glsl = std::move(glsl);
    *out = std::move(p);
    return true;
}

// The documented constant-table records, as D3DXGetShaderConstantTable reads them back.
constexpr DWORD kCtabTag = 0x42415443u;  // 'C' 'T' 'A' 'B'
constexpr const char* kCreator = "PELIX HLSL compiler (glslang and SPIRV-Cross)";

// Builds the table in one growing byte buffer. Records refer to each other by byte offset from the
// start, never by pointer, so the buffer may move while it grows.
class CtabWriter {
public:
    std::vector<BYTE> Write(const std::vector<Constant>& constants, DWORD target)
    {
        // The header's place is taken first so that it sits at offset 0; it is filled in last,
        // when the offsets it holds are known.
        bytes_.assign(sizeof(D3DXSHADER_CONSTANTTABLE), 0);
        // Readers index the constant records as an array, so all of them are reserved in one block
        // before any string or type is appended. With a 28-byte header and 20-byte records, the
        // second constant's record is at 48.
        const DWORD infos = Reserve(constants.size() * sizeof(D3DXSHADER_CONSTANTINFO));
        for (size_t i = 0; i < constants.size(); ++i) {
            const Constant& c = constants[i];
            const DWORD at = infos + static_cast<DWORD>(i * sizeof(D3DXSHADER_CONSTANTINFO));
            Put32(at, String(c.name));
            Put16(at + 4, static_cast<WORD>(c.registerSet));
            Put16(at + 6, static_cast<WORD>(c.registerIndex));
            Put16(at + 8, static_cast<WORD>(c.registerCount));
            Put32(at + 12, Type(c));
            Put32(at + 16, 0);  // no default values: uniform initialisers are not kept
        }
        const DWORD creator = String(kCreator);
        Put32(0, sizeof(D3DXSHADER_CONSTANTTABLE));
        Put32(4, creator);
        Put32(8, target);
        Put32(12, static_cast<DWORD>(constants.size()));
        Put32(16, infos);
        Put32(20, 0);
        Put32(24, String(Target(target)));
        bytes_.resize((bytes_.size() + 3) & ~size_t(3), 0);  // whole DWORDs, as the comment stores it
        return bytes_;
    }

private:
    static std::string Target(DWORD version)
    {
        // 0xFFFF0300 reads as "ps_3_0" and 0xFFFE0200 as "vs_2_0".
        const bool pixel = (version & 0xFFFF0000u) == 0xFFFF0000u;
        return std::string(pixel ? "ps_" : "vs_") + std::to_string((version >> 8) & 0xFF) + "_" +
               std::to_string(version & 0xFF);
    }
    // Appends n zero bytes and returns the offset where they begin. Fields not written afterwards
    // therefore read as 0.
    DWORD Reserve(size_t n)
    {
        const DWORD at = static_cast<DWORD>(bytes_.size());
        bytes_.resize(bytes_.size() + n, 0);
        return at;
    }
    // Written byte by byte, low byte first. Strings of any length lie between the records, so an
    // offset need not be aligned for a WORD or DWORD.
    void Put16(DWORD at, WORD v)
    {
        bytes_[at] = static_cast<BYTE>(v);
        bytes_[at + 1] = static_cast<BYTE>(v >> 8);
    }
    void Put32(DWORD at, DWORD v)
    {
        for (int i = 0; i < 4; ++i)
            bytes_[at + i] = static_cast<BYTE>(v >> (8 * i));
    }
    // Appends the text with its closing NUL and returns its offset. Equal strings are stored again
    // each time.
    DWORD String(const std::string& s)
    {
        const DWORD at = Reserve(s.size() + 1);
        std::memcpy(bytes_.data() + at, s.c_str(), s.size() + 1);
        return at;
    }
    // Appends one type record and, for a structure, its members with their own types, recursively.
    // Returns the record's offset.
    DWORD Type(const Constant& c)
    {
        const DWORD at = Reserve(sizeof(D3DXSHADER_TYPEINFO));
        Put16(at, static_cast<WORD>(c.cls));
        Put16(at + 2, static_cast<WORD>(c.type));
        Put16(at + 4, static_cast<WORD>(c.rows));
        Put16(at + 6, static_cast<WORD>(c.columns));
        Put16(at + 8, static_cast<WORD>(c.elements));
        Put16(at + 10, static_cast<WORD>(c.members.size()));
        DWORD members = 0;
        if (!c.members.empty()) {
            // The member list must also be contiguous, so it is reserved before the names and
            // nested types that are appended behind it. Each entry is 8 bytes, the name's offset
            // and then the type's.
            members = Reserve(c.members.size() * sizeof(D3DXSHADER_STRUCTMEMBERINFO));
            for (size_t i = 0; i < c.members.size(); ++i) {
                const DWORD name = String(c.members[i].name);
                const DWORD type = Type(c.members[i]);
                Put32(members + static_cast<DWORD>(i * 8), name);
                Put32(members + static_cast<DWORD>(i * 8 + 4), type);
            }
        }
        Put32(at + 12, members);
        return at;
    }
    std::vector<BYTE> bytes_;
};

std::vector<DWORD> Comment(DWORD tag, const std::vector<BYTE>& bytes)
{
    std::vector<DWORD> out;
    const size_t words = (bytes.size() + 3) / 4;
    // The length in a comment token counts the DWORDs after it, here the tag and the data. Ten
    // bytes of data make 3 words, so the length is 4 and the last two bytes are zero.
    out.push_back(D3DSHADER_COMMENT(static_cast<DWORD>(words + 1)));
    out.push_back(tag);
    const size_t at = out.size();
    out.resize(at + words, 0);
    if (!bytes.empty())
        std::memcpy(out.data() + at, bytes.data(), bytes.size());
    return out;
}

// ---- text glslang's HLSL parser cannot take ----
// glslang's HLSL front end dereferences null nodes on some invalid text instead of reporting it:
// a '[' left open in a parameter list, and a postfix '++' or '--' on something that is not a
// variable inside a call's arguments ("abs(1--)", "f(x----)"). Both are errors anyway, so the
// preprocessed text (macros and includes expanded, comments gone, "#line" keeping the numbers)
// is checked first and fails with a located message.

struct Tok {
    std::string text;
    char kind;  // 'i' identifier, 'n' number, 'p' punctuation
    int line, column;
};

// The lexer's tokens with columns, strings left out, and "++" and "--" as one token each when
// their two characters touch (the longest match, as the parser reads them). Empty when the text
// has a string without its end, which the parser reports itself.
std::vector<Tok> CheckTokens(const std::string& text, const std::string& file)
{
    Lexer lexer(text, file);
    const std::vector<Token> tokens = lexer.Run();
    std::vector<Tok> out;
    if (lexer.failed)
        return out;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        if (t.kind == Token::End || t.kind == Token::String)
            continue;
        // Offset of the first character of the token's line. Position 0 is handled apart because
        // begin - 1 would wrap around.
        const size_t lineBegin = t.begin == 0 ? 0 : text.rfind('\n', t.begin - 1) + 1;  // npos + 1 is 0
        Tok tok{t.text,
                t.kind == Token::Ident    ? 'i'
                : t.kind == Token::Number ? 'n'
                                          : 'p',
                t.line, static_cast<int>(t.begin - lineBegin) + 1};
        // Two signs join only when nothing lies between them: "- -" stays two tokens, and "---"
        // becomes "--" followed by "-".
        if ((t.text == "+" || t.text == "-") && k + 1 < tokens.size() && tokens[k + 1].text == t.text &&
            tokens[k + 1].begin == t.end) {
            tok.text += t.text;
            ++k;
        }
        out.push_back(std::move(tok));
    }
    return out;
}

// Which tokens are postfix steps: a "++" or "--" right after an operand's last token (a name, a
// number, ')' or ']') or after another postfix step. One pass, so long runs cost no more.
std::vector<bool> PostfixSteps(const std::vector<Tok>& t)
{
    std::vector<bool> postfix(t.size(), false);
    for (size_t k = 1; k < t.size(); ++k)
        if (t[k].text == "++" || t[k].text == "--") {
            const Tok& before = t[k - 1];
            // In "x----" the first "--" follows a name and the second follows a postfix step, so
            // both count. In "a + ++b" the "++" follows an operator and is a prefix step.
            postfix[k] = before.kind != 'p' || before.text == ")" || before.text == "]" || postfix[k - 1];
        }
    return postfix;
}

// The first token of the steppable operand that ends at token `end` (a variable, or a member,
// element or parenthesised form of one), or npos when that operand is a value. Parentheses
// nested deeper than any real shader has count as a value.
size_t SteppableStart(const std::vector<Tok>& t, size_t end, const std::vector<size_t>& match, int depth = 0)
{
    // Walks backwards from the operand's last token. For "a.b[2]" it goes from ']' to b, then over
    // the '.' to a, and returns a's index. A number, or a call such as "f(x)", gives npos.
    constexpr size_t npos = std::string::npos;
    if (depth > 64)
        return npos;
    size_t k = end;
    for (;;) {
        if (t[k].text == "]") {  // an element: the array ends before its '['
            // Zero means that the bracket has no partner or that its partner is the very first
            // token; either way no array name can stand before it.
            if (match[k] == 0)
                return npos;
            k = match[k] - 1;
            continue;
        }
        if (t[k].text == ")") {
            // The operand inside must begin right after the '(' to count. In "(a + x)" the walk
            // from x stops at x and not at a, so the whole is a value, whereas "(x)" can be
            // stepped.
            const size_t open = match[k];
            // A call or a constructor gives a value; so does anything but one operand inside.
            if ((open > 0 && t[open - 1].kind == 'i') || open + 1 >= k ||
                SteppableStart(t, k - 1, match, depth + 1) != open + 1)
                return npos;
            k = open;
        } else if (t[k].kind != 'i') {
            return npos;
        }
        // The test for k >= 2 keeps the step back to the object inside the token list.
        if (k >= 2 && t[k - 1].text == ".") {  // a member: the object ends before the '.'
            k -= 2;
            continue;
        }
        return k;
    }
}

// True means that bad text was found and described in *out. Brackets are paired first and postfix
// steps checked second, because the second check needs the pairs. A text without tokens passes.
bool FindUnparsableText(const std::string& preprocessed, const std::string& source, const std::string& file,
                        Message* out)
{
    const std::vector<Tok> t = CheckTokens(preprocessed, file);
    // match holds the partner's index for both ends of a bracket pair and 0 for other tokens; open
    // is the stack of brackets still waiting for theirs.
    std::vector<size_t> match(t.size(), 0), open;
    const Tok* bad = nullptr;
    std::string what;
    for (size_t i = 0; i < t.size() && !bad; ++i) {
        const std::string& c = t[i].text;
        if (c == "(" || c == "[" || c == "{") {
            open.push_back(i);
            continue;
        }
        if (c != ")" && c != "]" && c != "}")
            continue;
        const char want = c == ")" ? '(' : c == "]" ? '[' : '{';
        if (open.empty()) {
            bad = &t[i];
            what = "syntax error: unexpected '" + c + "'";
        } else if (t[open.back()].text[0] != want) {
            // In "f(a[1)" the ')' arrives while the '[' is still open, and the message names the
            // line of that '['.
            bad = &t[i];
            what = "syntax error: '" + c + "' before the '" + t[open.back()].text + "' of line " +
                   std::to_string(t[open.back()].line) + " is closed";
        } else {
            match[i] = open.back();
            match[open.back()] = i;
            open.pop_back();
        }
    }
    // The innermost open bracket is the one reported, being the last on the stack.
    if (!bad && !open.empty()) {
        bad = &t[open.back()];
        what = "syntax error: '" + bad->text + "' is never closed";
    }
    const std::vector<bool> postfix = PostfixSteps(t);
    // Skipped once a bracket error is found, so each bracket seen here has a partner.
    for (size_t i = 1; i < t.size() && !bad; ++i)
        if (postfix[i] && SteppableStart(t, i - 1, match) == std::string::npos) {
            bad = &t[i];
            what = "'" + t[i].text + "' needs a variable to step";
        }
    if (!bad)
        return false;
    // The preprocessor keeps line numbers but not spacing: the column is that of the same token
    // of the source line, when that line has it.
    int column = bad->column;
    // Counts tokens with the same text earlier on the same line. In "a(b) c)" the second ')' is
    // the bad one, so nth is 1 and the search below passes the ')' in column 4 and stops at column
    // 7.
    size_t nth = 0;
    for (const Tok* k = bad; k != t.data() && (k - 1)->line == bad->line; --k)
        nth += (k - 1)->text == bad->text ? 1 : 0;
    // Finds the start of the bad token's line in the source as given. If the source has fewer
    // lines, the column of the preprocessed text is kept.
    size_t lineBegin = 0;
    for (int l = 1; l < bad->line && lineBegin != std::string::npos; ++l) {
        lineBegin = source.find('\n', lineBegin);
        if (lineBegin != std::string::npos)
            ++lineBegin;
    }
    if (lineBegin != std::string::npos) {
        // On a last line without a newline the length comes out huge, and substr cuts it to the
        // rest of the text.
        const std::string line = source.substr(lineBegin, source.find('\n', lineBegin) - lineBegin);
        size_t at = line.find(bad->text);
        for (; at != std::string::npos && nth > 0; --nth)
            at = line.find(bad->text, at + bad->text.size());
        if (at != std::string::npos)
            column = static_cast<int>(at) + 1;
    }
    *out = {file, bad->line, column, what};
    return true;
}
}  // namespace

// Asks the same table as CompileHlsl, so a profile accepted here is not refused there.
bool IsKnownProfile(const std::string& profile)
{
    Profile unused;
    return ParseProfile(profile, &unused);
}

// Stages run in a fixed order and the first failure ends the compile with false. `messages` may be
// null; otherwise new messages are appended to what it holds. *out is written only on success.
bool CompileHlsl(const Request& request, Program* out, std::vector<Message>* messages)
{
    std::vector<Message> local;
    std::vector<Message>& msgs = messages ? *messages : local;
    Profile profile;
    // Checked before the lock is taken, so an unknown profile does not wait for another compile.
    if (!ParseProfile(request.profile, &profile)) {
        msgs.push_back({request.fileName, 1, 1, "unsupported profile '" + request.profile + "'"});
        return false;
    }
    // Declared ahead of the glslang objects below, so they are destroyed while the lock is still
    // held. The start-up call after it also counts on the lock.
    std::lock_guard<std::mutex> hold(CompileLock());
    EnsureGlslangProcess();

    const EShLanguage stage = profile.pixel ? EShLangFragment : EShLangVertex;
    // The same rules go to the preprocessor, the parser and the linker. The DX9 mode makes glslang
    // accept the older sampler and semantic style that these profiles use.
    const auto rules = static_cast<EShMessages>(EShMsgReadHlsl | EShMsgSpvRules | EShMsgHlslDX9Compatible);
    // One #define line per entry, in the order given, placed ahead of the source. glslang keeps a
    // pointer to this text as well, so it must live as long as the shaders.
    std::string preamble;
    for (const auto& [name, value] : request.defines)
        preamble += "#define " + name + " " + value + "\n";
    Includer includer(request.include);

    // glslang keeps pointers to these arrays until the parse: they must outlive prepare().
    const char* src = request.source.c_str();
    const int len = static_cast<int>(request.source.size());
    const char* name = request.fileName.c_str();
    // Shared by both shader objects so that the text scanned for bindings and the text compiled
    // come from identical settings.
    auto prepare = [&](glslang::TShader& shader) {
        shader.setStringsWithLengthsAndNames(&src, &len, &name, 1);
        shader.setPreamble(preamble.c_str());
        shader.setEntryPoint(request.entry.c_str());
        shader.setSourceEntryPoint(request.entry.c_str());
        shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientOpenGL, 100);
        shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
        shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
        shader.setEnvTargetHlslFunctionality1();
        // HLSL sources rarely number their inputs and resources. These two let mapIO assign the
        // missing locations and bindings after linking.
        shader.setAutoMapLocations(true);
        shader.setAutoMapBindings(true);
    };

    // The preprocessed text tells which names carry register() bindings.
    std::string preprocessed;
    {
        // Used for preprocessing alone. The parse below starts again from the raw source with a
        // new object, so the include opener is asked for the files a second time.
        glslang::TShader pre(stage);
        prepare(pre);
        if (!pre.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, rules, &preprocessed, includer)) {
            ParseInfoLog(pre.getInfoLog(), request.fileName, &msgs);
            // A log that yields no message must not leave the caller with a bare failure, so a
            // general one is added when the list is empty. The later stages do the same.
            if (msgs.empty())
                msgs.push_back({request.fileName, 1, 1, "preprocessing failed"});
            return false;
        }
    }
    {
        Message unbalanced;
        if (FindUnparsableText(preprocessed, request.source, request.fileName, &unbalanced)) {
            msgs.push_back(unbalanced);
            return false;
        }
    }
    // Scanned after macro expansion, so a binding written through a macro or in an included file
    // is found too.
    const Bindings bindings = ScanBindings(preprocessed);

    glslang::TShader shader(stage);
    prepare(shader);
    if (!shader.parse(GetDefaultResources(), 100, false, rules, includer)) {
        ParseInfoLog(shader.getInfoLog(), request.fileName, &msgs);
        if (msgs.empty())
            msgs.push_back({request.fileName, 1, 1, "compilation failed"});
        return false;
    }
    // Declared after the shader so that it is destroyed first: the program keeps a pointer to the
    // shader added to it.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(rules) || !program.mapIO()) {
        ParseInfoLog(program.getInfoLog(), request.fileName, &msgs);
        if (msgs.empty())
            msgs.push_back({request.fileName, 1, 1, "entry point '" + request.entry + "' does not link"});
        return false;
    }
    glslang::TIntermediate* inter = program.getIntermediate(stage);
    if (!inter) {
        msgs.push_back({request.fileName, 1, 1, "no code generated for '" + request.entry + "'"});
        return false;
    }
    std::vector<unsigned> spirv;
    glslang::SpvOptions spvOptions;
    spvOptions.validate = false;
    glslang::GlslangToSpv(*inter, spirv, &spvOptions);
    if (spirv.empty()) {
        msgs.push_back({request.fileName, 1, 1, "SPIR-V generation failed"});
        return false;
    }
    // The emitter keeps references to the profile and the bindings, both of which live until this
    // function returns.
    Emitter emitter(profile, bindings, request.fileName, &msgs);
    return emitter.Run(spirv, out);
}

// The stream is a version token, a comment with the constant table, the packed GLSL and the end
// token, in that order. The shader's code travels as GLSL text, not as Direct3D instructions.
std::vector<DWORD> ShaderBytecode(const Program& program)
{
    const zyn::shader::ShaderInfo& info = program.carried.info;
    // Pixel shader 2.0 gives 0xFFFF0000 | 2 << 8 | 0 = 0xFFFF0200; a vertex shader has 0xFFFE in
    // the upper half.
    const DWORD version = (info.isPixelShader ? 0xFFFF0000u : 0xFFFE0000u) | static_cast<DWORD>(info.major) << 8 |
                          static_cast<DWORD>(info.minor);
    std::vector<DWORD> tokens{version};
    const std::vector<BYTE> ctab = CtabWriter().Write(program.constants, version);
    const std::vector<DWORD> table = Comment(kCtabTag, ctab);
    tokens.insert(tokens.end(), table.begin(), table.end());
    const std::vector<DWORD> glsl = zyn::shader::PackCarriedGlsl(program.carried);
    tokens.insert(tokens.end(), glsl.begin(), glsl.end());
    tokens.push_back(D3DSIO_END);
    return tokens;
}

// Expands macros and includes into *out without compiling. The request's profile and entry point
// are not read, so the stage is fixed to vertex, and no check for unparsable text is made.
bool PreprocessHlsl(const Request& request, std::string* out, std::vector<Message>* messages)
{
    std::vector<Message> local;
    std::vector<Message>& msgs = messages ? *messages : local;
    // Preprocessing uses the same glslang state as a compile, so it takes the same lock and
    // start-up.
    std::lock_guard<std::mutex> hold(CompileLock());
    EnsureGlslangProcess();
    std::string preamble;
    for (const auto& [name, value] : request.defines)
        preamble += "#define " + name + " " + value + "\n";
    Includer includer(request.include);
    glslang::TShader pre(EShLangVertex);
    const char* src = request.source.c_str();
    const int len = static_cast<int>(request.source.size());
    const char* name = request.fileName.c_str();
    pre.setStringsWithLengthsAndNames(&src, &len, &name, 1);
    pre.setPreamble(preamble.c_str());
    pre.setEnvInput(glslang::EShSourceHlsl, EShLangVertex, glslang::EShClientOpenGL, 100);
    const auto rules = static_cast<EShMessages>(EShMsgReadHlsl | EShMsgHlslDX9Compatible);
    if (!pre.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, rules, out, includer)) {
        ParseInfoLog(pre.getInfoLog(), request.fileName, &msgs);
        if (msgs.empty())
            msgs.push_back({request.fileName, 1, 1, "preprocessing failed"});
        return false;
    }
    return true;
}

// One line per message in the form "a.fx(12,5): error: text". An empty list gives an empty string.
std::string FormatMessages(const std::vector<Message>& messages)
{
    std::string out;
    for (const Message& m : messages) {
        // Holds just the fixed text and two ints, at most 34 characters and the NUL. File name and
        // text are joined outside it, so their length does not matter.
        char head[64];
        std::snprintf(head, sizeof head, "(%d,%d): error: ", m.line, m.column);
        out += m.file + head + m.text + "\n";
    }
    return out;
}

}  // namespace zyn::hlsl
