/*
 * Turns the text of an effect into the Effect model: parameters, techniques, shaders and function
 * names. The text is preprocessed and split into tokens, and a recursive-descent parser walks
 * them, building the model while it blanks what HLSL cannot read in its own copy of the text. A
 * `compile` expression is just noted during that walk, because the text is ready for the HLSL
 * compiler once the last declaration has been handled; the noted ones are compiled at the end,
 * equal requests sharing one result. Token positions index into the edited text, so an edit must
 * keep its length or shift the tokens behind it.
 */
#include "platform/d3dx9/effect/FxCompiler.h"

#include <strings.h>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "platform/d3d9/shader/ShaderAssembler.h"
#include "platform/d3dx9/effect/FxStates.h"
#include "platform/d3dx9/hlsl/HlslLexer.h"

namespace zyn::fx {

namespace {

// Tokens over the preprocessed text: the lexer the HLSL compiler's checks use as well.
using hlsl::Lexer;
using hlsl::Token;

// ---- types ------------------------------------------------------------------------------

struct TypeInfo {
    D3DXPARAMETER_CLASS cls = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
    uint32_t rows = 1, columns = 1;
    std::vector<Parameter> members;  // struct
    bool bareSampler = false;        // "sampler": HLSL needs it written as sampler2D
};

// What a wrapper needs to call a function: return type and parameters as text cut from the source,
// not as parsed types. CompileHlsl pastes these pieces into new HLSL, so they must be valid there
// as they stand.
struct Function {
    struct Param {
        bool uniform = false;
        std::string text;  // the declaration as written, for wrappers
        std::string name;
    };
    std::string returnType, returnSemantic;
    std::vector<Param> params;
};

bool IEq(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Parsing methods leave pos_ behind what they read and return false once Fail has stored a
// message; ParamRef can also return false silently, with pos_ put back. The request and the
// message list are borrowed and must outlive the parser. An instance is good for a single Run or
// CompileOne, because pos_ is not reset and effect_ is moved out.
class Parser {
public:
    // hlsl_ is the copy that gets edited, while the lexer is given the text as it came. Both start
    // equal, so a token's begin and end are valid offsets into hlsl_ until its length changes.
    Parser(const CompileRequest& req, const std::string& text, std::vector<hlsl::Message>* msgs)
        : req_(req), hlsl_(text), msgs_(msgs), lexer_(text, req.fileName)
    {
    }

    bool Run(Effect* out)
    {
        toks_ = lexer_.Run();
        if (lexer_.failed)
            return Fail(lexer_.bad, "string without its closing quote");
        while (!At(Token::End)) {
            if (!TopLevel())
                return false;
        }
        // Must follow the loop: compiling takes the whole of hlsl_, where techniques and
        // annotations further down would still stand if this ran earlier.
        if (!ResolveShaders())
            return false;
        *out = std::move(effect_);
        return true;
    }

    // Compiles one function of the source instead of building an effect. The declarations are
    // still parsed in full, since that fills functions_ and blanks hlsl_, but `compile`
    // expressions met on the way are not compiled. No arguments are passed, so a function with
    // uniform parameters fails on the argument count. Errors about the function as a whole are
    // placed at the last token.
    bool CompileOne(const std::string& function, const std::string& profile, hlsl::Program* out)
    {
        toks_ = lexer_.Run();
        if (lexer_.failed)
            return Fail(lexer_.bad, "string without its closing quote");
        while (!At(Token::End))
            if (!TopLevel())
                return false;
        return CompileHlsl(function, {}, profile, out, toks_.back());
    }

private:
    // ---- token helpers ----
    const Token& Peek(size_t ahead = 0) const { return toks_[std::min(pos_ + ahead, toks_.size() - 1)]; }
    bool At(Token::Kind k) const { return Peek().kind == k; }
    bool AtPunct(const char* p) const { return Peek().kind == Token::Punct && Peek().text == p; }
    bool AtIdent(const char* w) const { return Peek().kind == Token::Ident && IEq(Peek().text, w); }
    // Stays on the last token once there, so reading past the end repeats it. A loop that waits
    // for a punctuation mark must therefore test for Token::End as well, or it would not finish on
    // cut-off text.
    const Token& Next() { return toks_[pos_ < toks_.size() - 1 ? pos_++ : pos_]; }
    bool Expect(const char* p)
    {
        if (AtPunct(p)) {
            Next();
            return true;
        }
        return Fail(Peek(), std::string("'") + p + "' expected" +
                                (At(Token::End) ? " before the end of the file" : " before '" + Peek().text + "'"));
    }
    // Returns false so that a parsing method can report and leave in one statement.
    bool Fail(const Token& t, const std::string& what)
    {
        hlsl::Message m;
        m.file = lexer_.files[static_cast<size_t>(t.file)];
        m.line = t.line;
        m.column = Column(t);
        m.text = what;
        msgs_->push_back(m);
        return false;
    }
    // Column in the file as written: where the token's text stands on its line there, when the
    // file is the one compiled (included files are known by their text too).
    int Column(const Token& t) const
    {
        const std::string& file = lexer_.files[static_cast<size_t>(t.file)];
        const std::string* src = file == req_.fileName ? &req_.source : nullptr;
        if (!src || t.line < 1 || t.kind == Token::End)
            return 1;
        size_t at = 0;
        for (int l = 1; l < t.line && at != std::string::npos; ++l) {
            at = src->find('\n', at);
            if (at != std::string::npos)
                ++at;
        }
        if (at == std::string::npos)
            return 1;
        const size_t end = src->find('\n', at);
        const std::string line = src->substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t col = line.find(t.kind == Token::String ? "\"" + t.text : t.text);
        return col == std::string::npos ? 1 : static_cast<int>(col) + 1;
    }
    // Blanks bytes [b, e) of the HLSL text, keeping newlines so lines stay where they were.
    void Blank(size_t b, size_t e)
    {
        // The length stays the same, so the offsets held by tokens stay right; an end beyond the
        // text is cut to it.
        for (size_t i = b; i < e && i < hlsl_.size(); ++i)
            if (hlsl_[i] != '\n')
                hlsl_[i] = ' ';
    }
    // Skips a balanced {...} or (...) starting at the current opener; false at the end of file.
    bool SkipBalanced(const char* open, const char* close)
    {
        // Copied before moving on, so the message about a missing closer points at the opener. In
        // `{ a { b } }` the depth goes 1, 2, 1, 0 and pos_ ends just past the last brace. Called
        // on another token it would step over that one and return true.
        const Token start = Peek();
        int depth = 0;
        do {
            if (At(Token::End))
                return Fail(start, std::string("'") + close + "' missing for this '" + open + "'");
            if (AtPunct(open))
                ++depth;
            if (AtPunct(close))
                --depth;
            Next();
        } while (depth > 0);
        return true;
    }

    // ---- top level ----
    bool TopLevel()
    {
        // Stray semicolons are accepted, among them the one that ends a struct, since Struct stops
        // right after the closing brace.
        if (AtPunct(";")) {
            Next();
            return true;
        }
        if (AtIdent("technique") || AtIdent("technique9"))
            return Technique_();
        if (AtIdent("struct") && Peek(2).kind == Token::Punct && Peek(2).text == "{")
            return Struct();
        // A typedef adds nothing to the model; its text stays in hlsl_ for the HLSL compiler.
        if (AtIdent("typedef")) {
            while (!At(Token::End) && !AtPunct(";"))
                Next();
            return Expect(";");
        }
        return Declaration();
    }

    // Records the layout under the struct's name for Type to copy later; the text stays in hlsl_,
    // where the functions need it too. Member types must already be known, so a nested struct has
    // to be declared first. A second struct of the same name replaces the first for the
    // declarations that follow.
    bool Struct()
    {
        Next();
        const Token name = Next();
        if (name.kind != Token::Ident)
            return Fail(name, "struct name expected");
        Expect("{");
        std::vector<Parameter> members;
        while (!AtPunct("}")) {
            if (At(Token::End))
                return Fail(name, "'}' missing at the end of struct '" + name.text + "'");
            // Starts from the request's default for each member declaration, so row_major on one
            // line does not carry over to the next.
            bool rowMajor = req_.rowMajor;
            Modifiers(nullptr, &rowMajor, nullptr);
            TypeInfo t;
            if (!Type(&t, rowMajor))
                return false;
            // One type may serve several members: in `float a, b[2];` Shape gives both the float
            // and ArraySuffix makes b alone an array.
            do {
                const Token mn = Next();
                if (mn.kind != Token::Ident)
                    return Fail(mn, "member name expected");
                Parameter m;
                m.name = mn.text;
                Shape(t, &m);
                if (!ArraySuffix(&m))
                    return false;
                while (AtPunct(":")) {
                    Next();
                    m.semantic = Next().text;
                    if (AtPunct("("))
                        SkipBalanced("(", ")");
                }
                members.push_back(std::move(m));
                if (!AtPunct(","))
                    break;
                Next();
            } while (true);
            if (!Expect(";"))
                return false;
        }
        Next();
        structs_[name.text] = std::move(members);
        return true;
    }

    // Consumes modifier words in whatever order they come and stops at the first other token. A
    // null pointer means the caller has no use for that flag, though the word is still consumed.
    // `rowMajor` must hold the default on entry, as it is written just when a word says so; if
    // row_major and column_major both appear, the last one wins.
    void Modifiers(bool* isStatic, bool* rowMajor, bool* shared)
    {
        while (Peek().kind == Token::Ident) {
            const std::string& w = Peek().text;
            if (w == "static") {
                if (isStatic)
                    *isStatic = true;
            } else if (w == "shared") {
                if (shared)
                    *shared = true;
            } else if (w == "row_major") {
                if (rowMajor)
                    *rowMajor = true;
            } else if (w == "column_major") {
                if (rowMajor)
                    *rowMajor = false;
            } else if (w != "uniform" && w != "const" && w != "extern" && w != "volatile" && w != "inline" &&
                       w != "precise") {
                return;
            }
            Next();
        }
    }

    // float, float3, float4x4, vector<float, 3>, matrix<float, 3, 4>, bool2, int, half, a struct,
    // string, texture..., sampler..., VertexShader, PixelShader.
    bool Type(TypeInfo* t, bool rowMajor)
    {
        const Token tok = Next();
        if (tok.kind != Token::Ident)
            return Fail(tok, "type expected before '" + tok.text + "'");
        std::string w = tok.text;
        std::string lower = w;
        // Object names are compared in lower case, struct and numeric names as written:
        // `Texture2D` equals `texture2d`, but `Float4` is unknown unless a struct has that name.
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto object = [&](D3DXPARAMETER_TYPE type) {
            t->cls = D3DXPC_OBJECT;
            t->type = type;
            t->rows = t->columns = 1;
            return true;
        };
        if (lower == "string")
            return object(D3DXPT_STRING);
        if (lower == "texture")
            return object(D3DXPT_TEXTURE);
        if (lower == "texture1d")
            return object(D3DXPT_TEXTURE1D);
        if (lower == "texture2d")
            return object(D3DXPT_TEXTURE2D);
        if (lower == "texture3d")
            return object(D3DXPT_TEXTURE3D);
        if (lower == "texturecube")
            return object(D3DXPT_TEXTURECUBE);
        if (lower == "sampler") {
            t->bareSampler = true;
            return object(D3DXPT_SAMPLER);
        }
        if (lower == "sampler1d")
            return object(D3DXPT_SAMPLER1D);
        if (lower == "sampler2d")
            return object(D3DXPT_SAMPLER2D);
        if (lower == "sampler3d")
            return object(D3DXPT_SAMPLER3D);
        if (lower == "samplercube")
            return object(D3DXPT_SAMPLERCUBE);
        if (lower == "vertexshader")
            return object(D3DXPT_VERTEXSHADER);
        if (lower == "pixelshader")
            return object(D3DXPT_PIXELSHADER);
        // Structs are looked up before numeric names, so one called `int_pair` is not mistaken for
        // a malformed int. The members are copied, so a later struct of the same name does not
        // change this type.
        if (auto it = structs_.find(w); it != structs_.end()) {
            t->cls = D3DXPC_STRUCT;
            t->type = D3DXPT_VOID;
            t->members = it->second;
            t->columns = static_cast<uint32_t>(t->members.size());
            return true;
        }
        D3DXPARAMETER_TYPE base = D3DXPT_FLOAT;
        size_t n = 0;
        static const std::pair<const char*, D3DXPARAMETER_TYPE> scalars[] = {
            {"bool", D3DXPT_BOOL},  {"int", D3DXPT_INT},     {"uint", D3DXPT_INT},    {"dword", D3DXPT_INT},
            {"half", D3DXPT_FLOAT}, {"float", D3DXPT_FLOAT}, {"double", D3DXPT_FLOAT}};
        // Takes the scalar word at the front and leaves the dimensions: `int3` gives n = 3 and
        // dims "3", `float4x4` gives n = 5 and dims "4x4". The model keeps fewer types than the
        // source: uint and dword become int, half and double become float.
        for (const auto& [name, type] : scalars) {
            if (w.rfind(name, 0) == 0) {
                base = type;
                n = std::strlen(name);
                break;
            }
        }
        t->type = base;
        if (w == "vector" || w == "matrix") {
            const bool matrix = w == "matrix";
            // Without angle brackets vector means float4 and matrix means float4x4. `vector<int>`
            // changes the type and keeps the 4 columns.
            t->rows = matrix ? 4 : 1;
            t->columns = 4;
            if (AtPunct("<")) {
                Next();
                TypeInfo scalar;
                if (!Type(&scalar, false))
                    return false;
                t->type = scalar.type;
                if (AtPunct(",")) {
                    Next();
                    // atoi gives 0 for text that is no number, and a negative number turns into a
                    // huge unsigned one; the range test after the branches refuses both.
                    const uint32_t a = static_cast<uint32_t>(std::atoi(Next().text.c_str()));
                    if (matrix) {
                        Expect(",");
                        t->rows = a;
                        t->columns = static_cast<uint32_t>(std::atoi(Next().text.c_str()));
                    } else {
                        t->columns = a;
                    }
                }
                if (!Expect(">"))
                    return false;
            }
        } else if (n == 0) {
            return Fail(tok, "unknown type '" + w + "'");
        } else {
            const std::string dims = w.substr(n);
            if (dims.empty()) {
                t->rows = t->columns = 1;
            } else if (dims.size() == 1 && dims[0] >= '1' && dims[0] <= '4') {
                t->rows = 1;
                t->columns = static_cast<uint32_t>(dims[0] - '0');
            } else if (dims.size() == 3 && dims[1] == 'x' && dims[0] >= '1' && dims[0] <= '4' && dims[2] >= '1' &&
                       dims[2] <= '4') {
                t->rows = static_cast<uint32_t>(dims[0] - '0');
                t->columns = static_cast<uint32_t>(dims[2] - '0');
                // Returns here so that `float1x4` keeps a matrix class; the rule at the end of the
                // method would make a single row a vector.
                t->cls = rowMajor ? D3DXPC_MATRIX_ROWS : D3DXPC_MATRIX_COLUMNS;
                return true;
            } else {
                return Fail(tok, "unknown type '" + w + "'");
            }
        }
        if (t->rows > 4 || t->columns > 4 || t->rows == 0 || t->columns == 0)
            return Fail(tok, "vectors and matrices have 1 to 4 rows and columns");
        // One row makes a vector or a scalar, so `vector<float, 1>` ends as a scalar.
        t->cls = t->rows > 1 ? (rowMajor ? D3DXPC_MATRIX_ROWS : D3DXPC_MATRIX_COLUMNS)
                             : (t->columns > 1 ? D3DXPC_VECTOR : D3DXPC_SCALAR);
        return true;
    }

    // Leaves name, semantic, elements and value alone, so one TypeInfo can shape a fresh Parameter
    // for each name in a list.
    static void Shape(const TypeInfo& t, Parameter* p)
    {
        p->cls = t.cls;
        p->type = t.type;
        p->rows = t.rows;
        p->columns = t.columns;
        p->members = t.members;
    }

    // `elements` of 0 stands for no array, which is why [0] is refused and why a value already set
    // here means a second pair of brackets. Base 0 lets strtol read hex and octal: [0x10] gives 16
    // and [010] gives 8.
    bool ArraySuffix(Parameter* p)
    {
        while (AtPunct("[")) {
            const Token open = Next();
            const Token n = Next();
            const long count = std::strtol(n.text.c_str(), nullptr, 0);
            if (n.kind != Token::Number || count < 1 || count > 65536)
                return Fail(n, "array size must be a number from 1 to 65536");
            if (p->elements)
                return Fail(open, "arrays of arrays are not supported");
            p->elements = static_cast<uint32_t>(count);
            if (!Expect("]"))
                return false;
        }
        return true;
    }

    // Handles a global variable, or hands over to FunctionDecl when a parenthesis follows the
    // name. While the Parameter is built, hlsl_ loses what is not plain HLSL: annotations,
    // initialisers of objects, and entire declarations of strings, textures and shaders. Numeric
    // variables and samplers stay, because the functions use them by name.
    bool Declaration()
    {
        const size_t declStart = Peek().begin;
        bool isStatic = false, shared = false, rowMajor = req_.rowMajor;
        Modifiers(&isStatic, &rowMajor, &shared);
        const Token typeTok = Peek();
        TypeInfo t;
        if (!Type(&t, rowMajor))
            return false;
        const Token name = Next();
        if (name.kind != Token::Ident)
            return Fail(name, "name expected after the type, not '" + name.text + "'");
        if (AtPunct("("))
            return FunctionDecl(name, declStart, typeTok);
        const bool object = t.cls == D3DXPC_OBJECT;
        const bool blankAll = object && t.type != D3DXPT_SAMPLER && t.type != D3DXPT_SAMPLER1D &&
                              t.type != D3DXPT_SAMPLER2D && t.type != D3DXPT_SAMPLER3D && t.type != D3DXPT_SAMPLERCUBE;
        if (t.bareSampler) {
            // HLSL of this kind reads a plain "sampler" as a 2D one.
            hlsl_.replace(typeTok.begin, typeTok.end - typeTok.begin, "sampler2D");
            // `sampler` has 7 characters and `sampler2D` has 9, so the tokens behind the type move
            // by 2. The shift comes before this method takes an offset behind the type; declStart
            // lies at or before the type and stays right.
            ReplaceShift(typeTok.end, 2);
        }
        Token current = name;
        for (;;) {
            Parameter p;
            p.name = current.text;
            Shape(t, &p);
            if (shared)
                p.flags |= D3DX_PARAMETER_SHARED;
            if (!ArraySuffix(&p))
                return false;
            while (AtPunct(":")) {
                Next();
                const Token sem = Next();
                if (sem.kind != Token::Ident)
                    return Fail(sem, "semantic expected after ':'");
                // A register or packoffset binding is not a semantic. It is stepped over here and
                // left in the text, where the HLSL compiler can read it.
                if (IEq(sem.text, "register") || IEq(sem.text, "packoffset")) {
                    if (!AtPunct("(") || !SkipBalanced("(", ")"))
                        return false;
                } else {
                    p.semantic = sem.text;
                }
            }
            if (AtPunct("<")) {
                const size_t b = Peek().begin;
                if (!Annotations(&p.annotations))
                    return false;
                // Runs from the '<' to the start of the token after the '>', so both brackets go
                // as well.
                Blank(b, Peek(0).begin);
            }
            if (AtPunct("=")) {
                const size_t b = Peek().begin;
                Next();
                if (!Initialiser(&p))
                    return false;
                // A numeric initialiser stays in the HLSL text although the model holds its value
                // too; a sampler_state block or a shader value is effect syntax and has to go.
                if (object)
                    Blank(b, Peek().begin);
            }
            // A static variable belongs to the HLSL code alone. It is parsed for its syntax but
            // gives the effect no parameter, and it is left out of the duplicate test as well.
            if (!isStatic) {
                if (FindParam(p.name) >= 0)
                    return Fail(current, "'" + p.name + "' is declared twice");
                effect_.parameters.push_back(std::move(p));
            }
            // The next name shares type and modifiers but starts from a new Parameter: in `float
            // a[2], b;` b is no array.
            if (AtPunct(",")) {
                Next();
                current = Next();
                if (current.kind != Token::Ident)
                    return Fail(current, "name expected after ','");
                continue;
            }
            break;
        }
        const Token semi = Peek();
        if (!Expect(";"))
            return false;
        // Done once after the last name, so a single call covers the list from its first modifier
        // to the semicolon.
        if (blankAll)
            Blank(declStart, semi.end);
        return true;
    }

    // hlsl_ grew by `by` bytes at `at`: later token offsets move with it.
    void ReplaceShift(size_t at, size_t by)
    {
        // `at` is the old end of the replaced word, so that word's own token stays put and the one
        // directly behind it moves.
        for (Token& tk : toks_)
            if (tk.begin >= at) {
                tk.begin += by;
                tk.end += by;
            }
    }

    // True when the words of a function parameter end in a name after its type.
    bool NamedParameter(const std::vector<std::string>& words) const
    {
        // `float4 pos` passes. `float4` is a single word, `in float4` ends in a type and `float4
        // in` ends in a modifier, so those three have no name.
        if (words.size() < 2)
            return false;
        static const char* const modifiers[] = {
            "in",           "out",    "inout",    "uniform",         "const",         "row_major",
            "column_major", "linear", "centroid", "nointerpolation", "noperspective", "static"};
        const std::string& w = words.back();
        for (const char* m : modifiers)
            if (w == m)
                return false;
        return !IsTypeWord(w);
    }
    // Applies the size rules of Type to a single word without consuming tokens: `float3x4` is a
    // type, `float5` and `floaty` are not. NamedParameter depends on it: a type word not
    // recognised here would pass for the parameter's name in `in T`.
    bool IsTypeWord(const std::string& w) const
    {
        std::string lower = w;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        static const char* const objects[] = {"string",    "texture",     "texture1d",  "texture2d",
                                              "texture3d", "texturecube", "sampler",    "sampler1d",
                                              "sampler2d", "sampler3d",   "samplercube"};
        if (structs_.count(w) || w == "vector" || w == "matrix")
            return true;
        for (const char* o : objects)
            if (lower == o)
                return true;
        for (const char* base : {"bool", "int", "uint", "dword", "half", "float", "double"}) {
            const size_t n = std::strlen(base);
            if (w.rfind(base, 0) != 0)
                continue;
            const std::string dims = w.substr(n);
            if (dims.empty() || (dims.size() == 1 && dims[0] >= '1' && dims[0] <= '4') ||
                (dims.size() == 3 && dims[1] == 'x' && dims[0] >= '1' && dims[0] <= '4' && dims[2] >= '1' &&
                 dims[2] <= '4'))
                return true;
        }
        return false;
    }

    // Reads the signature in detail and the body just as balanced braces, leaving its content to
    // the HLSL compiler. For each parameter it keeps the source text, the name and whether it is
    // uniform, which is what CompileHlsl needs to wrap the function.
    bool FunctionDecl(const Token& name, size_t declStart, const Token& typeTok)
    {
        Function f;
        f.returnType = hlsl_.substr(typeTok.begin, typeTok.end - typeTok.begin);
        Next();  // (
        while (!AtPunct(")")) {
            if (At(Token::End))
                return Fail(name, "')' missing in the parameters of '" + name.text + "'");
            Function::Param p;
            const size_t b = Peek().begin;
            int depth = 0;
            bool tail = false;  // past ':' or '=': semantics and defaults name nothing
            bool bracket = false;
            std::vector<std::string> words;  // the identifiers before the name's end
            const Token first = Peek();
            // Runs to the comma or closing parenthesis at depth 0; those inside a default such as
            // `= max(1, 2)` lie deeper and are passed over. For `uniform float k = 2` the words
            // end as uniform, float, k, and the name is the last identifier before the '='.
            while (!At(Token::End) && !(depth == 0 && (AtPunct(",") || AtPunct(")")))) {
                if (AtPunct("("))
                    ++depth;
                if (AtPunct(")"))
                    --depth;
                if (depth == 0 && !tail && (AtPunct(":") || AtPunct("="))) {
                    tail = true;
                    if (!NamedParameter(words))
                        return Fail(Peek(), "parameter name expected before '" + Peek().text + "'");
                }
                if (depth == 0 && !tail && AtPunct("[")) {
                    if (!bracket && !NamedParameter(words))
                        return Fail(Peek(), "parameter name expected before '['");
                    bracket = true;
                }
                if (!tail && !bracket && depth == 0 && Peek().kind == Token::Ident)
                    words.push_back(Peek().text);
                if (Peek().kind == Token::Ident && Peek().text == "uniform")
                    p.uniform = true;
                if (!tail && depth == 0 && Peek().kind == Token::Ident)
                    p.name = Peek().text;
                Next();
            }
            // glslang's HLSL front end faults on a parameter without a name: refuse it here.
            if (!tail && !bracket && !(words.size() == 1 && words[0] == "void") && !NamedParameter(words))
                return Fail(first, "parameter name expected in the parameters of '" + name.text + "'");
            p.text = hlsl_.substr(b, Peek().begin - b);
            f.params.push_back(p);
            if (AtPunct(","))
                Next();
        }
        Next();  // )
        while (AtPunct(":")) {
            Next();
            f.returnSemantic = Next().text;
        }
        if (AtPunct(";")) {
            Next();
        } else {
            if (!AtPunct("{"))
                return Fail(Peek(), "'{' expected for the body of '" + name.text + "'");
            if (!SkipBalanced("{", "}"))
                return false;
        }
        (void)declStart;
        // A prototype and its definition list the name once in the effect, while functions_ keeps
        // the later signature.
        if (!functions_.count(name.text))
            effect_.functions.push_back(name.text);
        functions_[name.text] = f;
        return true;
    }

    // Reads `type name = value;` entries, where the value is not optional. No modifiers are read
    // here and matrices are column-major whatever the request's default is. The caller must be at
    // the '<' and finds itself behind the '>'.
    bool Annotations(std::vector<Parameter>* out)
    {
        Next();  // <
        while (!AtPunct(">")) {
            if (At(Token::End))
                return Fail(Peek(), "'>' missing at the end of the annotations");
            TypeInfo t;
            if (!Type(&t, false))
                return false;
            const Token n = Next();
            if (n.kind != Token::Ident)
                return Fail(n, "annotation name expected");
            Parameter a;
            a.name = n.text;
            Shape(t, &a);
            if (!ArraySuffix(&a))
                return false;
            if (!Expect("="))
                return false;
            if (!Initialiser(&a))
                return false;
            if (!Expect(";"))
                return false;
            out->push_back(std::move(a));
        }
        Next();
        return true;
    }

    // ---- values ----
    // The rest of a {..} list or a constructor's arguments, up to and with `close`.
    bool ScalarList(std::vector<double>* out, const Token& where, const char* close, const char* expected)
    {
        // A comma may stand before the closing mark, so `{1, 2, }` gives two numbers and `{}`
        // gives none. Whether the count fits is for the caller to decide.
        while (!AtPunct(close)) {
            if (!Scalars(out, where))
                return false;
            if (AtPunct(","))
                Next();
            else if (!AtPunct(close))
                return Fail(Peek(), expected);
        }
        Next();
        return true;
    }

    // Flattens numbers of {..}, constructors and plain numbers into scalars.
    bool Scalars(std::vector<double>* out, const Token& where)
    {
        if (AtPunct("{")) {
            Next();
            return ScalarList(out, where, "}", "',' or '}' expected in the value list");
        }
        // The constructor's name is not looked at, just its arguments: `{float2(1, 2), 3}`
        // flattens to 1, 2, 3.
        if (Peek().kind == Token::Ident && Peek(1).kind == Token::Punct && Peek(1).text == "(") {
            Next();
            Next();
            return ScalarList(out, where, ")", "',' or ')' expected in the constructor");
        }
        double sign = 1;
        // Signs may repeat, and two minuses cancel out.
        while (AtPunct("-") || AtPunct("+")) {
            if (Next().text == "-")
                sign = -sign;
        }
        const Token v = Next();
        if (v.kind == Token::Number) {
            // Hex goes through strtoul as a whole number. A double holds 32-bit integers exactly,
            // so 0xFF336699 reaches Word without loss.
            out->push_back(sign * (v.text.rfind("0x", 0) == 0 || v.text.rfind("0X", 0) == 0
                                       ? static_cast<double>(std::strtoul(v.text.c_str(), nullptr, 16))
                                       : std::strtod(v.text.c_str(), nullptr)));
            return true;
        }
        if (v.kind == Token::Ident && (IEq(v.text, "true") || IEq(v.text, "false"))) {
            out->push_back(IEq(v.text, "true") ? 1 : 0);
            return true;
        }
        return Fail(v, "a number is expected here, not '" + v.text + "'");
    }

    // Encodes a number as the 32 bits stored for its type: 1 becomes 0x3F800000 as a float and 1
    // as an int or bool. Fractions of an int are cut, so 2.7 gives 2.
    static uint32_t Word(D3DXPARAMETER_TYPE type, double v)
    {
        if (type == D3DXPT_FLOAT)
            return std::bit_cast<uint32_t>(static_cast<float>(v));
        if (type == D3DXPT_BOOL)
            return v != 0 ? 1u : 0u;
        // Integers and DWORDs are written in either range (-1, 0xFF336699); the word keeps the
        // bits, and what lies outside both saturates rather than being undefined.
        if (!(v == v))
            return 0;
        if (v >= 0)
            return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
        // A negative double cannot be converted to an unsigned type directly, so it passes through
        // int32_t, whose range the test before it guarantees: -1 gives 0xFFFFFFFF.
        return v <= -2147483648.0 ? 0x80000000u : static_cast<uint32_t>(static_cast<int32_t>(v));
    }

    // Reads what follows the '=' according to the parameter's type, for global variables and
    // annotations alike. Shape and ArraySuffix must have run before, because rows, columns and
    // elements decide how many numbers are wanted.
    bool Initialiser(Parameter* p)
    {
        const Token start = Peek();
        if (p->cls == D3DXPC_OBJECT) {
            switch (p->type) {
            case D3DXPT_STRING: {
                const Token s = Next();
                if (s.kind != Token::String)
                    return Fail(s, "a string is expected for '" + p->name + "'");
                p->text = s.text;
                return true;
            }
            case D3DXPT_SAMPLER:
            case D3DXPT_SAMPLER1D:
            case D3DXPT_SAMPLER2D:
            case D3DXPT_SAMPLER3D:
            case D3DXPT_SAMPLERCUBE:
                return SamplerState(p);
            case D3DXPT_VERTEXSHADER:
            case D3DXPT_PIXELSHADER: {
                StateAssignment s;
                if (!ShaderValue(p->type == D3DXPT_PIXELSHADER, &s))
                    return false;
                // For a `compile` value the reference is a position in pending_, not yet a shader.
                // It is noted under the parameter's name so that ResolveShaders can put the real
                // index into p->shader; an asm block has its final index at once.
                if (s.literal.size() == 1 && s.literal[0] == kPendingMark)
                    paramPending_[p->name] = s.reference;
                p->shader = s.reference;
                return true;
            }
            default:
                return Fail(start, "'" + p->name + "' cannot have an initial value");
            }
        }
        if (p->cls == D3DXPC_STRUCT) {
            // Struct initialisers set the members in order.
            std::vector<double> v;
            if (!Scalars(&v, start))
                return false;
            return true;
        }
        std::vector<double> v;
        if (!Scalars(&v, start))
            return false;
        // A float4 with 2 elements wants 1 * 4 * 2 = 8 numbers: 8 are taken as they are, 1 is
        // spread over all eight, and 4 are refused.
        const size_t want = static_cast<size_t>(p->rows) * p->columns * (p->elements ? p->elements : 1);
        if (v.size() == 1 && want > 1)
            v.assign(want, v[0]);  // a scalar fills every component
        if (v.size() != want)
            return Fail(start, "'" + p->name + "' needs " + std::to_string(want) + " values, " +
                                   std::to_string(v.size()) + " given");
        p->value.clear();
        for (double d : v)
            p->value.push_back(Word(p->type, d));
        return true;
    }

    // Fills samplerStates in source order, using the same Value method as pass states but names
    // from the sampler table. A texture named here must be declared further up, because ParamRef
    // finds just what effect_.parameters holds so far.
    bool SamplerState(Parameter* p)
    {
        const Token kw = Next();
        if (!(kw.kind == Token::Ident && IEq(kw.text, "sampler_state")))
            return Fail(kw, "sampler_state expected for '" + p->name + "'");
        if (!Expect("{"))
            return false;
        while (!AtPunct("}")) {
            if (At(Token::End))
                return Fail(kw, "'}' missing at the end of the sampler_state");
            const Token n = Next();
            StateTarget target;
            if (n.kind != Token::Ident || !FindSamplerState(n.text, &target))
                return Fail(n, "unknown sampler state '" + n.text + "'");
            if (!Expect("="))
                return false;
            StateAssignment s;
            if (!Value(target, n, &s))
                return false;
            if (!Expect(";"))
                return false;
            p->samplerStates.push_back(std::move(s));
        }
        Next();
        return true;
    }

    // States store the index found here as their reference, so parameters must keep their places:
    // they are appended while parsing and not reordered.
    int FindParam(const std::string& name) const
    {
        for (size_t i = 0; i < effect_.parameters.size(); ++i)
            if (effect_.parameters[i].name == name)
                return static_cast<int>(i);
        return -1;
    }

    // <name>, (name) or name, as a parameter reference; false (without a message) when no such
    // parameter exists and the syntax allows another reading.
    bool ParamRef(int* index, Token* nameTok)
    {
        // There are three outcomes: true with an index; true with -1 for an unknown name in
        // brackets, which the caller reports; or false with pos_ put back, so the same tokens can
        // be read as NULL, a number or a constructor such as float4(...).
        const size_t save = pos_;
        const bool angle = AtPunct("<"), paren = AtPunct("(");
        if (angle || paren)
            Next();
        const Token n = Peek();
        if (n.kind != Token::Ident) {
            pos_ = save;
            return false;
        }
        Next();
        if ((angle && !AtPunct(">")) || (paren && !AtPunct(")"))) {
            pos_ = save;
            return false;
        }
        if (angle || paren)
            Next();
        *nameTok = n;
        *index = FindParam(n.text);
        if (*index < 0 && !angle && !paren) {
            pos_ = save;
            return false;
        }
        return true;
    }

    // Accepts NULL, `compile`, an asm block or a shader parameter. What `reference` means depends
    // on the form: -1 for NULL, a position in pending_ flagged by kPendingMark, an index into
    // effect_.shaders for asm, or a parameter index with valueKind changed to Parameter.
    bool ShaderValue(bool pixel, StateAssignment* s)
    {
        s->valueKind = ValueKind::Shader;
        s->reference = -1;
        if (AtIdent("NULL")) {
            Next();
            return true;
        }
        if (AtIdent("compile")) {
            Next();
            const Token profile = Next();
            const Token fn = Next();
            if (profile.kind != Token::Ident || fn.kind != Token::Ident)
                return Fail(profile, "compile <profile> <function>(...) expected");
            if (!hlsl::IsKnownProfile(profile.text))
                return Fail(profile, "unsupported profile '" + profile.text + "'");
            // Both sides ask whether this is a pixel shader, once of the profile and once of the
            // state. So `ps_2_0` fails in a vertex shader state and `vs_2_0` in a pixel shader
            // state.
            if ((profile.text.rfind("ps_", 0) == 0) != pixel)
                return Fail(profile, "profile '" + profile.text + "' does not match the " +
                                         (pixel ? "pixel" : "vertex") + " shader state");
            std::vector<std::string> args;
            if (!Expect("("))
                return false;
            while (!AtPunct(")")) {
                if (At(Token::End))
                    return Fail(fn, "')' missing after the arguments");
                // Arguments are kept as source text and split at commas of depth 0: `compile
                // vs_2_0 f(g(1, 2), 3)` gives the two texts `g(1, 2)` and `3`.
                const size_t b = Peek().begin;
                int depth = 0;
                while (!At(Token::End) && !(depth == 0 && (AtPunct(",") || AtPunct(")")))) {
                    if (AtPunct("("))
                        ++depth;
                    if (AtPunct(")"))
                        --depth;
                    Next();
                }
                args.push_back(hlsl_.substr(b, Peek().begin - b));
                if (AtPunct(","))
                    Next();
            }
            Next();
            // Put off until ResolveShaders, since the function may be declared further down and
            // hlsl_ is not yet blanked to its end. The mark in `literal` tells this position from
            // the index of a finished shader.
            pending_.push_back({profile.text, fn, args, pixel});
            s->reference = static_cast<int32_t>(pending_.size() - 1);
            s->literal = {kPendingMark};
            return true;
        }
        if (AtIdent("asm")) {
            const Token kw = Next();
            if (!AtPunct("{"))
                return Fail(Peek(), "'{' expected after asm");
            // The block's text lies between the end of the '{' and the start of its matching '}',
            // which is the token SkipBalanced consumed last.
            const size_t b = Peek().end;
            if (!SkipBalanced("{", "}"))
                return false;
            const size_t e = toks_[pos_ - 1].begin;
            const std::string text = hlsl_.substr(b, e - b);
            std::vector<DWORD> tokens;
            std::string errors;
            if (!zyn::shader::AssembleShaderText(text.c_str(), text.size(), {}, &tokens, &errors,
                                                 lexer_.files[static_cast<size_t>(kw.file)].c_str(), {})) {
                // The assembler counts lines from the block's opening brace.
                return Fail(kw, "in the asm block: " + errors.substr(0, errors.find('\n')));
            }
            // The upper half of the first token is 0xFFFF for a pixel shader. An empty result is
            // refused before tokens[0] is read.
            if (tokens.empty() || ((tokens[0] & 0xFFFF0000u) == 0xFFFF0000u) != pixel)
                return Fail(kw, "the asm block is not a shader of this kind");
            Shader sh;
            sh.pixel = pixel;
            sh.code.assign(tokens.begin(), tokens.end());
            effect_.shaders.push_back(std::move(sh));
            s->reference = static_cast<int32_t>(effect_.shaders.size() - 1);
            return true;
        }
        int index = -1;
        Token n;
        if (ParamRef(&index, &n)) {
            if (index < 0)
                return Fail(n, "undefined parameter '" + n.text + "'");
            const Parameter& p = effect_.parameters[static_cast<size_t>(index)];
            if (p.type != (pixel ? D3DXPT_PIXELSHADER : D3DXPT_VERTEXSHADER))
                return Fail(n, "'" + n.text + "' is not a shader of this kind");
            s->valueKind = ValueKind::Parameter;
            s->reference = index;
            return true;
        }
        return Fail(Peek(), "compile, asm, NULL or a shader parameter expected, not '" + Peek().text + "'");
    }

    // Reads the right-hand side of `state = value;` for passes and sampler states, guided by the
    // target's type. Shader states go to ShaderValue; the others may name a parameter, and failing
    // that the value becomes literal words. `index` is not set here: Technique_ does that.
    bool Value(const StateTarget& target, const Token& stateTok, StateAssignment* s)
    {
        s->kind = target.kind;
        s->id = target.id;
        if (target.type == ValueType::Shader)
            return ShaderValue(target.kind == StateKind::PixelShader, s);
        int index = -1;
        Token n;
        // A bare word in an enum state is read as one of the enum's names even if a parameter is
        // called the same. Naming a parameter there takes <name> or (name).
        const bool isEnumName = Peek().kind == Token::Ident && target.type == ValueType::Enum;
        if (!isEnumName && ParamRef(&index, &n)) {
            if (index < 0)
                return Fail(n, "undefined parameter '" + n.text + "'");
            s->valueKind = ValueKind::Parameter;
            s->reference = index;
            return true;
        }
        if (target.type == ValueType::Texture || target.type == ValueType::Sampler) {
            // NULL becomes a literal 0. The test comes after ParamRef, which gives the word back
            // when no parameter is called that.
            if (AtIdent("NULL")) {
                Next();
                s->valueKind = ValueKind::Literal;
                s->literal = {0};
                return true;
            }
            return Fail(Peek(), "a " + std::string(target.type == ValueType::Texture ? "texture" : "sampler") +
                                    " parameter is expected for '" + stateTok.text + "'");
        }
        s->valueKind = ValueKind::Literal;
        if (target.type == ValueType::Enum || target.type == ValueType::Dword || target.type == ValueType::Bool) {
            // Names (joined with '|') or numbers.
            DWORD word = 0;
            // Parts are OR-ed together, so `1 | 4` gives 5. Names are looked up in the state's own
            // family first and then in Family::None; names and numbers may be mixed.
            do {
                if (AtPunct("|"))
                    Next();
                const Token v = Peek();
                DWORD part = 0;
                if (v.kind == Token::Ident) {
                    Next();
                    if (IEq(v.text, "true") || IEq(v.text, "false")) {
                        part = IEq(v.text, "true") ? 1 : 0;
                    } else if (!FindEnumValue(target.family, v.text, &part) &&
                               !FindEnumValue(Family::None, v.text, &part)) {
                        return Fail(v, "'" + v.text + "' is not a value of " + stateTok.text);
                    }
                } else {
                    std::vector<double> d;
                    if (!Scalars(&d, v))
                        return false;
                    if (d.size() != 1)
                        return Fail(v, stateTok.text + " takes one value");
                    // Goes through a signed 64-bit integer, because converting a negative double
                    // straight to an unsigned type is undefined: -1 gives 0xFFFFFFFF, and
                    // 4294967295 gives the same word.
                    part = static_cast<DWORD>(static_cast<int64_t>(d[0]));
                }
                word |= part;
            } while (AtPunct("|"));
            s->literal = {word};
            return true;
        }
        std::vector<double> d;
        const Token v = Peek();
        if (!Scalars(&d, v))
            return false;
        switch (target.type) {
        case ValueType::Float:
        case ValueType::Float1:
            if (d.size() != 1)
                return Fail(v, stateTok.text + " takes one value");
            s->literal = {std::bit_cast<uint32_t>(static_cast<float>(d[0]))};
            s->literalIsFloat = true;
            return true;
        case ValueType::Color:
            // A single number is the packed colour itself. Four are red, green, blue and alpha,
            // clamped to 0 to 1, rounded to bytes and packed with alpha on top: {1, 0.5, 0, 1}
            // gives 0xFFFF8000, as 0.5 * 255 + 0.5 is 128.
            if (d.size() == 1) {
                s->literal = {static_cast<uint32_t>(static_cast<int64_t>(d[0]))};
                return true;
            }
            if (d.size() != 4)
                return Fail(v, stateTok.text + " takes a colour number or four values");
            {
                auto b = [](double c) {
                    return static_cast<uint32_t>(c >= 1 ? 255 : c <= 0 ? 0 : static_cast<uint32_t>(c * 255 + 0.5));
                };
                s->literal = {b(d[3]) << 24 | b(d[0]) << 16 | b(d[1]) << 8 | b(d[2])};
            }
            return true;
        case ValueType::Float4:
            // Three values are stored as three words; no fourth is added.
            if (d.size() < 3 || d.size() > 4)
                return Fail(v, stateTok.text + " takes three or four values");
            for (double x : d)
                s->literal.push_back(std::bit_cast<uint32_t>(static_cast<float>(x)));
            s->literalIsFloat = true;
            return true;
        case ValueType::Matrix:
            if (d.size() != 16)
                return Fail(v, stateTok.text + " takes sixteen values");
            for (double x : d)
                s->literal.push_back(std::bit_cast<uint32_t>(static_cast<float>(x)));
            s->literalIsFloat = true;
            return true;
        case ValueType::Constants: {
            // Float constants are kept as float bits, the other kinds as integers, and
            // literalIsFloat records which. The list may have whatever length the source gives it.
            const bool floats = target.kind == StateKind::VertexConstantF || target.kind == StateKind::PixelConstantF;
            for (double x : d)
                s->literal.push_back(floats ? std::bit_cast<uint32_t>(static_cast<float>(x))
                                            : static_cast<uint32_t>(static_cast<int64_t>(x)));
            s->literalIsFloat = floats;
            return true;
        }
        default:
            return Fail(v, "unexpected value for " + stateTok.text);
        }
    }

    // ---- techniques ----
    bool Technique_()
    {
        // Kept for the Blank at the end, which takes the technique out of the HLSL text once it
        // has been read in full. The names of techniques and passes are optional and stay empty
        // when left out.
        const size_t b = Peek().begin;
        Next();
        fx::Technique t;
        if (Peek().kind == Token::Ident)
            t.name = Next().text;
        if (AtPunct("<") && !Annotations(&t.annotations))
            return false;
        if (!Expect("{"))
            return false;
        while (!AtPunct("}")) {
            if (At(Token::End))
                return Fail(Peek(), "'}' missing at the end of technique '" + t.name + "'");
            const Token kw = Next();
            if (!(kw.kind == Token::Ident && IEq(kw.text, "pass")))
                return Fail(kw, "'pass' expected in technique '" + t.name + "', not '" + kw.text + "'");
            Pass p;
            if (Peek().kind == Token::Ident)
                p.name = Next().text;
            if (AtPunct("<") && !Annotations(&p.annotations))
                return false;
            if (!Expect("{"))
                return false;
            while (!AtPunct("}")) {
                if (At(Token::End))
                    return Fail(kw, "'}' missing at the end of pass '" + p.name + "'");
                const Token n = Next();
                StateTarget target;
                if (n.kind != Token::Ident || !FindPassState(n.text, &target))
                    return Fail(n, "unknown state '" + n.text + "'");
                uint32_t index = 0;
                if (AtPunct("[")) {
                    Next();
                    const Token i = Next();
                    const long v = std::strtol(i.text.c_str(), nullptr, 0);
                    if (i.kind != Token::Number || v < 0)
                        return Fail(i, "index must be a number");
                    index = static_cast<uint32_t>(v);
                    if (!Expect("]"))
                        return false;
                }
                // An index of 0 gets past this test for a state that takes none, since leaving the
                // index out gives 0 as well.
                if (!target.indexed && index != 0)
                    return Fail(n, "'" + n.text + "' takes no index");
                if (index >= target.indexLimit)
                    return Fail(n, "index " + std::to_string(index) + " is out of range for '" + n.text + "'");
                if (!Expect("="))
                    return false;
                StateAssignment s;
                if (!Value(target, n, &s))
                    return false;
                s.index = index;
                // Indexed transforms are told apart by id, so the index is added to it: index 3
                // gives the base id plus 3. `index` keeps the number too.
                if (target.kind == StateKind::Transform && target.indexed)
                    s.id += index;
                if (!Expect(";"))
                    return false;
                p.states.push_back(std::move(s));
            }
            Next();
            t.passes.push_back(std::move(p));
        }
        Next();
        // toks_[pos_ - 1] is the closing brace just consumed. The asm blocks and argument texts
        // inside were read from hlsl_ earlier, so nothing still needed is lost.
        Blank(b, toks_[pos_ - 1].end);
        effect_.techniques.push_back(std::move(t));
        return true;
    }

    // ---- HLSL shaders named by compile ----
    static constexpr uint32_t kPendingMark = 0x50454E44u;  // 'PEND': resolved after the parse

    // A `compile` expression waiting for the end of the parse. `args` holds the argument texts in
    // order, and the function is kept as a token so that errors can point at the place that asked
    // for it.
    struct Pending {
        std::string profile;
        Token function;
        std::vector<std::string> args;
        bool pixel;
    };

    // Compiles one entry point from the blanked text and passes the compiler's own messages on.
    // `where` places the errors raised here: an unknown function or a wrong number of arguments.
    bool CompileHlsl(const std::string& function, const std::vector<std::string>& args, const std::string& profile,
                     hlsl::Program* out, const Token& where)
    {
        auto it = functions_.find(function);
        if (it == functions_.end())
            return Fail(where, "undefined function '" + function + "'");
        const Function& f = it->second;
        std::string source = hlsl_;
        std::string entry = function;
        size_t uniforms = 0;
        for (const auto& p : f.params)
            uniforms += p.uniform ? 1 : 0;
        if (!args.empty() || uniforms) {
            // Arguments bind the function's uniform parameters in order, through a wrapper.
            if (args.size() != uniforms)
                return Fail(where, "'" + function + "' takes " + std::to_string(uniforms) + " uniform arguments, " +
                                       std::to_string(args.size()) + " given");
            // Given `float4 main(float2 uv : TEXCOORD0, uniform float k) : COLOR` and the argument
            // 2, the wrapper is `float4 zyn_fx_entry_main(float2 uv : TEXCOORD0) : COLOR { return
            // main(uv, (2)); }`. The uniform leaves the signature and its argument is written into
            // the call.
            entry = "zyn_fx_entry_" + function;
            std::string params, call;
            size_t next = 0;
            for (const auto& p : f.params) {
                if (!call.empty())
                    call += ", ";
                if (p.uniform) {
                    call += "(" + args[next++] + ")";
                } else {
                    if (!params.empty())
                        params += ", ";
                    params += p.text;
                    call += p.name;
                }
            }
            // Added behind the rest, so the function it calls is already declared and the lines
            // above keep their numbers. A void function is called without `return`.
            source += "\n" + f.returnType + " " + entry + "(" + params + ")" +
                      (f.returnSemantic.empty() ? "" : " : " + f.returnSemantic) + "\n{\n    " +
                      (f.returnType == "void" ? "" : "return ") + function + "(" + call + ");\n}\n";
        }
        hlsl::Request r;
        // No defines or include handler go along: hlsl_ comes from the preprocessed text, where
        // both have done their work.
        r.source = source;
        r.fileName = req_.fileName;
        r.entry = entry;
        r.profile = profile;
        std::vector<hlsl::Message> m;
        if (!hlsl::CompileHlsl(r, out, &m)) {
            msgs_->insert(msgs_->end(), m.begin(), m.end());
            return false;
        }
        return true;
    }

    // Replaces a position in pending_ by an index into effect_.shaders. A value that is not
    // pending returns true unchanged, so callers can run it over whole lists of states: asm and
    // NULL shaders carry no literal, and other values have another valueKind.
    bool Resolve(StateAssignment* s, std::map<std::string, int>* cache)
    {
        if (s->valueKind != ValueKind::Shader || s->literal.size() != 1 || s->literal[0] != kPendingMark)
            return true;
        const Pending& p = pending_[static_cast<size_t>(s->reference)];
        // Equal requests share one shader. The key joins profile, function and arguments, as in
        // `ps_2_0 main,2`; arguments are compared as text, so `2` and `2.0` are compiled
        // separately.
        std::string key = p.profile + " " + p.function.text;
        for (const std::string& a : p.args)
            key += "," + a;
        // Cleared ahead of the cache lookup, so the mark is gone after a hit as well as after a
        // compile.
        s->literal.clear();
        if (auto it = cache->find(key); it != cache->end()) {
            s->reference = it->second;
            return true;
        }
        hlsl::Program prog;
        if (!CompileHlsl(p.function.text, p.args, p.profile, &prog, p.function))
            return false;
        Shader sh;
        sh.pixel = p.pixel;
        sh.function = p.function.text;
        const std::vector<DWORD> code = hlsl::ShaderBytecode(prog);
        sh.code.assign(code.begin(), code.end());
        effect_.shaders.push_back(std::move(sh));
        s->reference = static_cast<int32_t>(effect_.shaders.size() - 1);
        (*cache)[key] = s->reference;
        return true;
    }

    bool ResolveShaders()
    {
        // One cache serves the three walks, so a shader used by a pass and by a shader parameter
        // is compiled once. Resolve appends to effect_.shaders and not to the lists walked here,
        // so the references in these loops stay valid.
        std::map<std::string, int> cache;
        for (Parameter& p : effect_.parameters)
            for (StateAssignment& st : p.samplerStates)
                if (!Resolve(&st, &cache))
                    return false;
        for (fx::Technique& t : effect_.techniques)
            for (Pass& pass : t.passes)
                for (StateAssignment& st : pass.states)
                    if (!Resolve(&st, &cache))
                        return false;
        // Shader parameters kept the pending compile in their index until now.
        for (Parameter& p : effect_.parameters) {
            auto it = paramPending_.find(p.name);
            if (it == paramPending_.end())
                continue;
            // A temporary state lets Resolve treat the parameter like a pass state; just the final
            // index is copied back.
            StateAssignment st;
            st.valueKind = ValueKind::Shader;
            st.reference = it->second;
            st.literal = {kPendingMark};
            if (!Resolve(&st, &cache))
                return false;
            p.shader = st.reference;
        }
        return true;
    }

    const CompileRequest& req_;
    // The HLSL side of the effect: the preprocessed text with effect-only parts turned to spaces
    // and plain samplers renamed. When the parse is done it is the source for the shaders.
    std::string hlsl_;
    std::vector<hlsl::Message>* msgs_;
    // Still needed after the tokens are made, because its `files` list turns a token's file number
    // into a name for messages.
    Lexer lexer_;
    std::vector<Token> toks_;
    size_t pos_ = 0;
    Effect effect_;
    std::map<std::string, std::vector<Parameter>> structs_;
    std::map<std::string, Function> functions_;
    // States refer to entries by position, so entries are appended and not removed.
    std::vector<Pending> pending_;
    // From a shader parameter's name to its position in pending_, for those set by `compile`.
    std::map<std::string, int> paramPending_;
};

}  // namespace

}  // namespace zyn::fx

namespace zyn::fx {

namespace {

// First step of both entry points below. Entry and profile are not set, because no function has
// been chosen at this stage.
bool Preprocess(const CompileRequest& request, std::string* text, std::vector<hlsl::Message>* messages)
{
    hlsl::Request r;
    r.source = request.source;
    r.fileName = request.fileName;
    r.defines = request.defines;
    r.include = request.include;
    return hlsl::PreprocessHlsl(r, text, messages);
}

}  // namespace

// Preprocesses, parses and hands over the model; `out` keeps its content on failure. `messages`
// may be null, in which case the messages are collected locally and dropped.
bool CompileFx(const CompileRequest& request, Effect* out, std::vector<hlsl::Message>* messages)
{
    std::vector<hlsl::Message> local;
    std::vector<hlsl::Message>& msgs = messages ? *messages : local;
    std::string text;
    if (!Preprocess(request, &text, &msgs))
        return false;
    Parser parser(request, text, &msgs);
    if (parser.Run(out))
        return true;
    if (msgs.empty())
        msgs.push_back({request.fileName, 1, 1, "the effect does not compile"});
    return false;
}

// Gets the program of a single function out of an effect's source, without an Effect. Parsing
// still has to succeed for the whole text, because that is what removes the effect syntax before
// the HLSL compiler sees it.
bool CompileFxFunction(const CompileRequest& request, const std::string& function, const std::string& profile,
                       hlsl::Program* out, std::vector<hlsl::Message>* messages)
{
    std::vector<hlsl::Message> local;
    std::vector<hlsl::Message>& msgs = messages ? *messages : local;
    std::string text;
    if (!Preprocess(request, &text, &msgs))
        return false;
    Parser parser(request, text, &msgs);
    return parser.CompileOne(function, profile, out);
}

}  // namespace zyn::fx
