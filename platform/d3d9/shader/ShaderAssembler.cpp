// Shader assembler: preprocessing, statement parsing and token encoding.
#include "platform/d3d9/shader/ShaderAssembler.h"

#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "platform/d3d9/shader/ShaderBytecode.h"

namespace zyn::shader {
namespace {

// Punctuation tokens hold a single character, so two-character operators arrive as two tokens and
// readers such as CondExpr::Peek match them in pairs.
struct Token {
    enum Kind { Ident, Number, Punct } kind;
    std::string text;
    int col;  // 1-based
};

// Ties the position of an instruction's first DWORD in the output to its source file, line and
// column. Run uses these records to turn a token index reported by the decoder back into a place
// in the text.
struct Located {
    size_t tokenIndex;
    std::string file;
    int line, col;
};

bool IEquals(const std::string& a, const char* b)
{
    // The lengths are compared first, so the loop can index both strings with the same bound.
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Lower(std::string s)
{
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char gives for bytes above 127.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Blanks out //, ; and /* */ comments, keeping newlines and columns in place.
std::string StripComments(const char* text, size_t n)
{
    std::string s(text, n);
    for (size_t i = 0; i < s.size(); ++i) {
        // The source comes with a length, so it may contain a zero byte. Turned into a space it
        // merely separates tokens, where it would otherwise cut short the C strings made from them
        // later.
        if (s[i] == '\0')
            s[i] = ' ';
        if (s[i] == ';' || (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '/')) {
            while (i < s.size() && s[i] != '\n')
                s[i++] = ' ';
        } else if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            s[i] = s[i + 1] = ' ';
            i += 2;
            while (i < s.size() && !(s[i] == '*' && i + 1 < s.size() && s[i + 1] == '/')) {
                // Newlines survive because Process counts lines on the stripped text. Without
                // them, errors after a block comment would name too low a line.
                if (s[i] != '\n')
                    s[i] = ' ';
                ++i;
            }
            // Here i is at the closing star, and the loop condition has already shown that s[i +
            // 1] exists. If the comment was never closed, i is at the end and there is nothing
            // left to blank.
            if (i < s.size())
                s[i] = s[i + 1] = ' ';
            ++i;
        }
    }
    return s;
}

// Splits one line into identifiers, numbers and single characters. It reports no errors: odd
// characters become punctuation, and the parsers refuse them where they have no meaning.
std::vector<Token> Tokenize(const std::string& line)
{
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size()) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        const int col = static_cast<int>(i) + 1;
        if (std::isalpha(c) || c == '_') {
            size_t j = i;
            // Underscores belong to the identifier, so "mov_sat" and "r0_bias" stay whole here and
            // are taken apart by SplitUnderscore.
            while (j < line.size() && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_'))
                ++j;
            out.push_back({Token::Ident, line.substr(i, j - i), col});
            i = j;
        } else if (std::isdigit(c) ||
                   (c == '.' && i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1])) &&
                    !(out.size() && out.back().kind == Token::Ident &&
                      out.back().col + out.back().text.size() == i + 1))) {
            // A leading dot begins a number only if a digit follows and no identifier touches it.
            // ".5" on its own is a number, while in "vs.1.1" the dot touches "vs" and becomes
            // punctuation, leaving "1.1" as the number. Repeated dots pass here, and
            // ParseFloatBits rejects "1.2.3" later.
            size_t j = i;
            while (j < line.size() && (std::isdigit(static_cast<unsigned char>(line[j])) || line[j] == '.'))
                ++j;
            if (j < line.size() && (line[j] == 'e' || line[j] == 'E')) {
                // The exponent joins the number only when a digit really follows it. "1e-3" is one
                // token, while in "2e" the letter is left to start an identifier.
                size_t k = j + 1;
                if (k < line.size() && (line[k] == '+' || line[k] == '-'))
                    ++k;
                if (k < line.size() && std::isdigit(static_cast<unsigned char>(line[k]))) {
                    j = k;
                    while (j < line.size() && std::isdigit(static_cast<unsigned char>(line[j])))
                        ++j;
                }
            }
            if (j < line.size() && (line[j] == 'f' || line[j] == 'F'))
                ++j;
            out.push_back({Token::Number, line.substr(i, j - i), col});
            i = j;
        } else {
            out.push_back({Token::Punct, std::string(1, static_cast<char>(c)), col});
            ++i;
        }
    }
    return out;
}

// Turns the source text of one shader into tokens, for a single use. Run drives it: Process walks
// the lines, Directive and Include handle those that start with '#', and the others go through
// Expand into Statement, which appends to out_. Errors are counted and parsing goes on, so one run
// can report several.
class Assembler {
public:
    Assembler(const std::vector<AsmMacro>& defines, const char* name, const AsmInclude& include)
        : name_(name ? name : "memory"), include_(include)
    {
        // Definitions from the caller go into the same map as #define, so the source can test,
        // replace or #undef them. If a name appears twice, the later entry wins.
        for (const AsmMacro& m : defines)
            macros_[m.name] = m.definition;
    }
    bool Run(const char* text, size_t n, std::vector<DWORD>* tokens);
    std::string messages;

private:
    // The attribute has the compiler check the arguments against the format. The positions are 4
    // and 5 rather than 3 and 4 because the hidden this pointer counts as the first.
    void Error(int line, int col, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
    void Process(const char* text, size_t n, const std::string& name, int depth, int* lastLine);
    void Include(const std::string& line, int lineNo, int depth);
    bool Directive(const std::string& line, int lineNo);
    bool Expand(const std::vector<Token>& in, std::vector<Token>* out, int lineNo, int depth);
    bool Statement(std::vector<Token>& toks, int lineNo);
    bool ParseDst(const std::vector<Token>& t, size_t& i, DWORD* token, int lineNo);
    bool ParseSrc(const std::vector<Token>& t, size_t& i, std::vector<DWORD>* out, int lineNo);
    bool ParseRegister(const Token& tok, DWORD* type, DWORD* reg, std::vector<std::string>* mods, int lineNo);
    // Looking at the innermost entry is enough, since its active flag already includes the state
    // of the blocks around it.
    bool Active() const { return cond_.empty() || cond_.back().active; }

    // Name of the file being read. Include changes it for the length of an included file, so that
    // messages and where_ records name the right one.
    std::string name_;
    AsmInclude include_;
    std::map<std::string, std::string> macros_;
    struct Cond {
        bool outer = true;    // the enclosing block is assembled
        bool active = false;  // this branch is assembled
        bool taken = false;   // some branch of this #if was assembled
        bool sawElse = false;
    };
    // One stack serves the main text and its includes alike, and Run checks that it is empty when
    // the whole text has been read.
    std::vector<Cond> cond_;
    std::vector<DWORD> out_;
    std::vector<Located> where_;
    // Also set after a missing version line, when a stand-by version is used. It therefore means
    // that version handling is over, not that the version was valid.
    bool haveVersion_ = false;
    bool pixel_ = false;
    int major_ = 0, minor_ = 0;
    // A single bit out of kVS11 to kPS20, so it can be tested against masks. Zero means that no
    // supported version has been found.
    unsigned version_ = 0;
    int errors_ = 0;
};

void Assembler::Error(int line, int col, const char* fmt, ...)
{
    ++errors_;
    // Beyond 50 the messages stop but the count goes on. Run looks at the count, so the result
    // does not depend on how many messages were written.
    if (errors_ > 50)
        return;
    // vsnprintf cuts the text to fit, so a very long name from the source shortens the message and
    // cannot overrun the buffer.
    char buf[400];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // The file name may be a long path: it goes in whole.
    messages += name_ + "(" + std::to_string(line) + "," + std::to_string(col) + "): error: ";
    messages += buf;
    messages += '\n';
}

// #if expressions: integers, defined(NAME), macros, ! - ( ), * / %, + -, comparisons, && ||.
class CondExpr {
public:
    CondExpr(std::vector<Token> t, const std::map<std::string, std::string>& macros) : t_(std::move(t)), macros_(macros)
    {
    }
    // The methods below form a chain from loosest to tightest binding, Or, And, Compare, Sum,
    // Product and Unary, each calling the next for its operands. Tokens left over at the end mean
    // the expression was malformed, so "1 2" fails at the second number.
    bool Eval(long* out)
    {
        *out = Or();
        if (!error.empty())
            return false;
        if (i_ != t_.size()) {
            error = "unexpected '" + t_[i_].text + "' in #if";
            return false;
        }
        return true;
    }
    std::string error;

private:
    // With two arguments it needs both tokens in a row, which is how "==" or "||" is recognised
    // from single characters.
    bool Peek(const char* a, const char* b = nullptr) const
    {
        if (i_ >= t_.size() || t_[i_].text != a)
            return false;
        return !b || (i_ + 1 < t_.size() && t_[i_ + 1].text == b);
    }
    long Or()
    {
        long v = And();
        while (error.empty() && Peek("|", "|")) {
            i_ += 2;
            // The right side is read into a variable before it is combined. Writing v || And()
            // would skip the call when v is true, and the tokens of that operand would stay
            // unread.
            long r = And();
            v = (v || r) ? 1 : 0;
        }
        return v;
    }
    long And()
    {
        long v = Compare();
        while (error.empty() && Peek("&", "&")) {
            i_ += 2;
            long r = Compare();
            v = (v && r) ? 1 : 0;
        }
        return v;
    }
    long Compare()
    {
        // All six comparisons share one level and run from left to right, so 3 > 2 == 1 is (3 > 2)
        // == 1, which gives 1. The two-character forms are tried before "<" and ">", because
        // matching "<" first would leave the "=" of "<=" behind.
        long v = Sum();
        for (;;) {
            if (!error.empty())
                return 0;
            if (Peek("=", "=")) {
                i_ += 2;
                v = v == Sum();
            } else if (Peek("!", "=")) {
                i_ += 2;
                v = v != Sum();
            } else if (Peek("<", "=")) {
                i_ += 2;
                v = v <= Sum();
            } else if (Peek(">", "=")) {
                i_ += 2;
                v = v >= Sum();
            } else if (Peek("<")) {
                ++i_;
                v = v < Sum();
            } else if (Peek(">")) {
                ++i_;
                v = v > Sum();
            } else
                return v;
        }
    }
    long Sum()
    {
        long v = Product();
        for (;;) {
            if (!error.empty())
                return 0;
            const bool add = Peek("+");
            if (!add && !Peek("-"))
                return v;
            ++i_;
            const long r = Product();
            // The builtins return true when the exact result does not fit. Signed overflow is
            // undefined in C++, so testing the sum afterwards would be too late.
            if (add ? __builtin_add_overflow(v, r, &v) : __builtin_sub_overflow(v, r, &v))
                return Overflow();
        }
    }
    long Product()
    {
        long v = Unary();
        for (;;) {
            if (!error.empty())
                return 0;
            const bool mul = Peek("*"), div = Peek("/"), mod = Peek("%");
            if (!mul && !div && !mod)
                return v;
            ++i_;
            long r = Unary();
            if ((div || mod) && r == 0) {
                error = "division by zero in #if";
                return 0;
            }
            // LONG_MIN divided by -1 is the one quotient that does not fit in a long, and the
            // remainder is refused for the same pair of values. Multiplication has already stored
            // its result in v by this point, so the next step handles division and remainder
            // alone.
            if (mul ? __builtin_mul_overflow(v, r, &v) : (v == LONG_MIN && r == -1))
                return Overflow();
            if (!mul)
                v = div ? v / r : v % r;
        }
    }
    // Arithmetic that leaves the range of long is refused rather than wrapped.
    long Overflow()
    {
        if (error.empty())
            error = "integer overflow in #if";
        return 0;
    }
    long Unary()
    {
        // Operators and parentheses nest by recursion: bounded, so text cannot exhaust the stack.
        if (++nesting_ > 256) {
            if (error.empty())
                error = "#if expression nested too deeply";
            return 0;
        }
        const long v = UnaryNested();
        // Leaving a level gives the count back, so the limit is on depth and not on length: a long
        // flat sum of ones never comes near it.
        --nesting_;
        return v;
    }
    long UnaryNested()
    {
        if (Peek("!")) {
            ++i_;
            return !Unary();
        }
        if (Peek("-")) {
            ++i_;
            const long v = Unary();
            // The negative of LONG_MIN lies one past LONG_MAX, so it is reported as an overflow.
            return v == LONG_MIN ? Overflow() : -v;
        }
        if (Peek("(")) {
            ++i_;
            // Parentheses start again at the loosest level, so any expression may stand inside
            // them.
            long v = Or();
            if (!Peek(")")) {
                if (error.empty())
                    error = "missing ')' in #if";
                return 0;
            }
            ++i_;
            return v;
        }
        if (i_ >= t_.size()) {
            error = "#if expression ends early";
            return 0;
        }
        const Token& tok = t_[i_++];
        // Base 0 follows the C rule that a leading zero means octal: 010 is 8.
        if (tok.kind == Token::Number)
            return std::strtol(tok.text.c_str(), nullptr, 0);
        if (tok.kind != Token::Ident) {
            error = "unexpected '" + tok.text + "' in #if";
            return 0;
        }
        if (tok.text == "defined") {
            const bool paren = Peek("(");
            if (paren)
                ++i_;
            if (i_ >= t_.size() || t_[i_].kind != Token::Ident) {
                error = "defined needs a macro name";
                return 0;
            }
            // The name is looked up as written and not expanded, so the test is whether the macro
            // exists, even if its body is empty.
            long v = macros_.count(t_[i_++].text) != 0;
            if (paren) {
                if (!Peek(")")) {
                    error = "missing ')' after defined";
                    return 0;
                }
                ++i_;
            }
            return v;
        }
        // A macro stands for its value; an unknown name is 0, as in C.
        auto it = macros_.find(tok.text);
        if (it == macros_.end())
            return 0;
        // Stops a macro that refers to itself, directly or through others. Each inner expression
        // starts from the depth of the one around it, so the count spans the whole chain.
        if (++depth_ > 16) {
            error = "macro '" + tok.text + "' expands too deeply";
            return 0;
        }
        // The body is evaluated as an expression of its own, not pasted in as text. With A defined
        // as 1+2, "A*2" gives 6, as if the body had parentheses. A macro with an empty body fails
        // here, because its expression ends at once.
        CondExpr inner(Tokenize(it->second), macros_);
        inner.depth_ = depth_;
        long v = 0;
        if (!inner.Eval(&v))
            error = inner.error;
        --depth_;
        return v;
    }

    std::vector<Token> t_;
    const std::map<std::string, std::string>& macros_;
    size_t i_ = 0;
    int nesting_ = 0;
    int depth_ = 0;
};

// Handles every directive except #include, which Process passes to Include because that needs the
// nesting depth. The conditional directives come first and are followed even in skipped blocks,
// since otherwise an inner #endif would close the wrong #if. Failures are recorded through Error,
// and Process does not use the return value.
bool Assembler::Directive(const std::string& line, int lineNo)
{
    std::vector<Token> t = Tokenize(line);
    // t[0] is '#'
    if (t.size() < 2 || t[1].kind != Token::Ident) {
        // A malformed line inside a skipped block is passed over in silence, like the rest of that
        // block.
        if (Active())
            Error(lineNo, t[0].col, "malformed preprocessor directive");
        return false;
    }
    const std::string d = t[1].text;
    auto needName = [&]() -> bool {
        if (t.size() < 3 || t[2].kind != Token::Ident) {
            Error(lineNo, t[1].col, "#%s needs a macro name", d.c_str());
            return false;
        }
        return true;
    };
    auto evaluate = [&](bool* value) -> bool {
        // Skips '#' and the directive name. The size check at the top guarantees that both are
        // there.
        std::vector<Token> rest(t.begin() + 2, t.end());
        CondExpr e(rest, macros_);
        long v = 0;
        if (rest.empty())
            e.error = "#" + d + " needs an expression";
        else
            e.Eval(&v);
        if (!e.error.empty()) {
            Error(lineNo, t[1].col, "%s", e.error.c_str());
            *value = false;
            return false;
        }
        *value = v != 0;
        return true;
    };
    if (d == "ifdef" || d == "ifndef" || d == "if") {
        // An entry is pushed even if the expression is bad or the surrounding block is skipped, so
        // that the matching #endif always has something to pop and one mistake does not cause a
        // chain of errors.
        Cond c;
        c.outer = Active();
        bool value = false;
        if (!c.outer) {
            value = false;  // nothing inside an inactive block is looked at
        } else if (d == "if") {
            evaluate(&value);
        } else if (needName()) {
            // Comparing the two truth values covers both directives: for an undefined name, #ifdef
            // gives false == true, which is false, and #ifndef gives false == false, which is
            // true.
            value = (macros_.count(t[2].text) != 0) == (d == "ifdef");
        }
        c.active = c.outer && value;
        c.taken = c.active;
        cond_.push_back(c);
        return true;
    }
    if (d == "elif" || d == "else") {
        if (cond_.empty() || cond_.back().sawElse) {
            Error(lineNo, t[1].col, "#%s without #if", d.c_str());
            return false;
        }
        Cond& c = cond_.back();
        bool value = true;
        // The expression is evaluated only when it can still decide something. Once a branch has
        // been taken, or if the outer block is skipped, later #elif lines may hold anything.
        if (d == "elif" && c.outer && !c.taken)
            evaluate(&value);
        if (d == "else")
            c.sawElse = true;
        // At most one branch of a chain is assembled. With #if 1, #elif 1, #else, the first sets
        // taken, and that keeps the other two inactive. active must be computed before taken is
        // updated, or no later branch could start.
        c.active = c.outer && !c.taken && value;
        c.taken = c.taken || c.active;
        return true;
    }
    if (d == "endif") {
        if (cond_.empty()) {
            Error(lineNo, t[1].col, "#endif without #if");
            return false;
        }
        cond_.pop_back();
        return true;
    }
    // From here on, directives take effect only in assembled code, so an #error or an unknown
    // directive in a skipped block does no harm.
    if (!Active())
        return true;
    if (d == "define") {
        if (!needName())
            return false;
        const std::string& name = t[2].text;
        size_t after = static_cast<size_t>(t[2].col - 1) + name.size();
        // As in C, a parenthesis directly after the name would mean parameters. With a space
        // between, as in "#define A (1+2)", it belongs to the body.
        if (after < line.size() && line[after] == '(') {
            Error(lineNo, t[2].col, "macros with parameters are not supported");
            return false;
        }
        std::string body = after < line.size() ? line.substr(after) : "";
        size_t b = body.find_first_not_of(" \t\r");
        size_t e = body.find_last_not_of(" \t\r");
        // The body is kept as trimmed text and split into tokens at each use, so macros named
        // inside it get the values they have at that time. Defining a name again replaces the old
        // body without a message.
        macros_[name] = b == std::string::npos ? "" : body.substr(b, e - b + 1);
        return true;
    }
    if (d == "undef") {
        if (!needName())
            return false;
        macros_.erase(t[2].text);
        return true;
    }
    if (d == "pragma")
        return true;  // no pragma changes assembly
    if (d == "error") {
        const size_t at = line.find("error") + 5;
        std::string text = at < line.size() ? line.substr(at) : "";
        const size_t b = text.find_first_not_of(" \t");
        Error(lineNo, t[1].col, "#error %s", b == std::string::npos ? "" : text.substr(b).c_str());
        return false;
    }
    Error(lineNo, t[1].col, "unknown preprocessor directive #%s", d.c_str());
    return false;
}

// Replaces whole identifiers, respecting case, and expands the replacement in turn. A macro named
// r0 does not touch "r0_bias", which is a different token. Unlike in #if, the body is pasted in as
// tokens, so it may hold part of an operand or several operands. A macro with an empty body simply
// disappears.
bool Assembler::Expand(const std::vector<Token>& in, std::vector<Token>* out, int lineNo, int depth)
{
    for (const Token& tok : in) {
        auto it = tok.kind == Token::Ident ? macros_.find(tok.text) : macros_.end();
        if (it == macros_.end()) {
            out->push_back(tok);
            continue;
        }
        // A macro that contains its own name would otherwise recurse without end. Returning false
        // makes Process drop the line after this one error.
        if (depth >= 16) {
            Error(lineNo, tok.col, "macro '%s' expands too deeply", tok.text.c_str());
            return false;
        }
        std::vector<Token> body = Tokenize(it->second);
        for (Token& b : body)
            b.col = tok.col;  // expanded text is reported where the macro was used
        if (!Expand(body, out, lineNo, depth + 1))
            return false;
    }
    return true;
}

// control holds extra bits that are merged into the instruction token. It lets several spellings
// share one opcode, as texld, texldp and texldb do.
struct OpName {
    const char* name;
    DWORD opcode;
    DWORD control;
};

// Names the assembler accepts; the version check picks the right one of tex/texld, texcoord/texcrd.
constexpr OpName kNames[] = {
    {"nop", D3DSIO_NOP, 0},
    {"mov", D3DSIO_MOV, 0},
    {"add", D3DSIO_ADD, 0},
    {"sub", D3DSIO_SUB, 0},
    {"mad", D3DSIO_MAD, 0},
    {"mul", D3DSIO_MUL, 0},
    {"rcp", D3DSIO_RCP, 0},
    {"rsq", D3DSIO_RSQ, 0},
    {"dp3", D3DSIO_DP3, 0},
    {"dp4", D3DSIO_DP4, 0},
    {"min", D3DSIO_MIN, 0},
    {"max", D3DSIO_MAX, 0},
    {"slt", D3DSIO_SLT, 0},
    {"sge", D3DSIO_SGE, 0},
    {"exp", D3DSIO_EXP, 0},
    {"log", D3DSIO_LOG, 0},
    {"lit", D3DSIO_LIT, 0},
    {"dst", D3DSIO_DST, 0},
    {"lrp", D3DSIO_LRP, 0},
    {"frc", D3DSIO_FRC, 0},
    {"m4x4", D3DSIO_M4x4, 0},
    {"m4x3", D3DSIO_M4x3, 0},
    {"m3x4", D3DSIO_M3x4, 0},
    {"m3x3", D3DSIO_M3x3, 0},
    {"m3x2", D3DSIO_M3x2, 0},
    {"pow", D3DSIO_POW, 0},
    {"crs", D3DSIO_CRS, 0},
    {"sgn", D3DSIO_SGN, 0},
    {"abs", D3DSIO_ABS, 0},
    {"nrm", D3DSIO_NRM, 0},
    {"sincos", D3DSIO_SINCOS, 0},
    {"mova", D3DSIO_MOVA, 0},
    {"defb", D3DSIO_DEFB, 0},
    {"defi", D3DSIO_DEFI, 0},
    {"def", D3DSIO_DEF, 0},
    {"dcl", D3DSIO_DCL, 0},
    {"texcoord", D3DSIO_TEXCOORD, 0},
    {"texcrd", D3DSIO_TEXCOORD, 0},
    {"texkill", D3DSIO_TEXKILL, 0},
    {"tex", D3DSIO_TEX, 0},
    {"texld", D3DSIO_TEX, 0},
    {"texldp", D3DSIO_TEX, D3DSI_TEXLD_PROJECT},
    {"texldb", D3DSIO_TEX, D3DSI_TEXLD_BIAS},
    {"texbem", D3DSIO_TEXBEM, 0},
    {"texbeml", D3DSIO_TEXBEML, 0},
    {"texreg2ar", D3DSIO_TEXREG2AR, 0},
    {"texreg2gb", D3DSIO_TEXREG2GB, 0},
    {"texreg2rgb", D3DSIO_TEXREG2RGB, 0},
    {"texm3x2pad", D3DSIO_TEXM3x2PAD, 0},
    {"texm3x2tex", D3DSIO_TEXM3x2TEX, 0},
    {"texm3x3pad", D3DSIO_TEXM3x3PAD, 0},
    {"texm3x3tex", D3DSIO_TEXM3x3TEX, 0},
    {"texm3x3spec", D3DSIO_TEXM3x3SPEC, 0},
    {"texm3x3vspec", D3DSIO_TEXM3x3VSPEC, 0},
    {"texm3x3", D3DSIO_TEXM3x3, 0},
    {"texdp3tex", D3DSIO_TEXDP3TEX, 0},
    {"texdp3", D3DSIO_TEXDP3, 0},
    {"texm3x2depth", D3DSIO_TEXM3x2DEPTH, 0},
    {"texdepth", D3DSIO_TEXDEPTH, 0},
    {"expp", D3DSIO_EXPP, 0},
    {"logp", D3DSIO_LOGP, 0},
    {"cnd", D3DSIO_CND, 0},
    {"cmp", D3DSIO_CMP, 0},
    {"bem", D3DSIO_BEM, 0},
    {"dp2add", D3DSIO_DP2ADD, 0},
    {"phase", D3DSIO_PHASE, 0},
    {"call", D3DSIO_CALL, 0},
    {"callnz", D3DSIO_CALLNZ, 0},
    {"loop", D3DSIO_LOOP, 0},
    {"ret", D3DSIO_RET, 0},
    {"endloop", D3DSIO_ENDLOOP, 0},
    {"label", D3DSIO_LABEL, 0},
    {"rep", D3DSIO_REP, 0},
    {"endrep", D3DSIO_ENDREP, 0},
    {"if", D3DSIO_IF, 0},
    {"else", D3DSIO_ELSE, 0},
    {"endif", D3DSIO_ENDIF, 0},
};

// Pairs a dcl suffix with its usage code. Statement matches the name as a prefix and accepts
// nothing but digits after it, so "positiont" is not mistaken for "position" followed by an index.
struct Usage {
    const char* name;
    DWORD usage;
};
constexpr Usage kUsages[] = {
    {"positiont", D3DDECLUSAGE_POSITIONT},
    {"position", D3DDECLUSAGE_POSITION},
    {"blendweight", D3DDECLUSAGE_BLENDWEIGHT},
    {"blendindices", D3DDECLUSAGE_BLENDINDICES},
    {"normal", D3DDECLUSAGE_NORMAL},
    {"psize", D3DDECLUSAGE_PSIZE},
    {"texcoord", D3DDECLUSAGE_TEXCOORD},
    {"tangent", D3DDECLUSAGE_TANGENT},
    {"binormal", D3DDECLUSAGE_BINORMAL},
    {"tessfactor", D3DDECLUSAGE_TESSFACTOR},
    {"color", D3DDECLUSAGE_COLOR},
    {"fog", D3DDECLUSAGE_FOG},
    {"depth", D3DDECLUSAGE_DEPTH},
    {"sample", D3DDECLUSAGE_SAMPLE},
};

// The register type is stored in two separate bit fields: its low three bits at bit 28 and the
// rest at bits 11 and 12. A sampler, type 10, becomes 0x20000000 | 0x800. Writing only the first
// field would turn it into type 2.
DWORD EncodeType(DWORD type)
{
    return ((type << D3DSP_REGTYPE_SHIFT) & D3DSP_REGTYPE_MASK) |
           ((type << D3DSP_REGTYPE_SHIFT2) & D3DSP_REGTYPE_MASK2);
}

// Position and color letters mean the same components and may be mixed. Callers rely on -1 to
// report a bad letter.
int ComponentIndex(char c)
{
    switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'x':
    case 'r':
        return 0;
    case 'y':
    case 'g':
        return 1;
    case 'z':
    case 'b':
        return 2;
    case 'w':
    case 'a':
        return 3;
    default:
        return -1;
    }
}

// Always returns at least one part, possibly empty, so callers may read parts[0] without a check:
// "_x" gives "" and "x".
std::vector<std::string> SplitUnderscore(const std::string& s)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t u = s.find('_', start);
        parts.push_back(s.substr(start, u == std::string::npos ? std::string::npos : u - start));
        if (u == std::string::npos)
            break;
        start = u + 1;
    }
    return parts;
}

// Reads a register name such as "oT3" or "r0_bias" from one token. It does not advance the
// caller's index, and it passes modifiers back unjudged, since ParseDst refuses them while
// ParseSrc gives them a meaning.
bool Assembler::ParseRegister(const Token& tok, DWORD* type, DWORD* reg, std::vector<std::string>* mods, int lineNo)
{
    if (tok.kind != Token::Ident) {
        Error(lineNo, tok.col, "expected a register, found '%s'", tok.text.c_str());
        return false;
    }
    std::vector<std::string> parts = SplitUnderscore(tok.text);
    const std::string base = Lower(parts[0]);
    for (size_t i = 1; i < parts.size(); ++i)
        mods->push_back(Lower(parts[i]));
    // The digits are peeled off from the end, so "ot3" splits into "ot" and "3". Register names
    // may thus have one or more letters.
    size_t digits = base.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(base[digits - 1])))
        --digits;
    const std::string letters = base.substr(0, digits);
    const std::string number = base.substr(digits);
    // -1 means that no number was given. More than five digits become 99999, which is above the
    // register mask, so a huge number ends in the range error without overflowing strtol.
    long n = number.empty() ? -1 : (number.size() > 5 ? 99999 : std::strtol(number.c_str(), nullptr, 10));
    struct Name {
        const char* letters;
        DWORD type;
        bool numbered;
        DWORD fixed;
    };
    static const Name kRegs[] = {
        {"r", D3DSPR_TEMP, true, 0},
        {"v", D3DSPR_INPUT, true, 0},
        {"c", D3DSPR_CONST, true, 0},
        {"a", D3DSPR_ADDR, true, 0},
        {"t", D3DSPR_TEXTURE, true, 0},
        {"s", D3DSPR_SAMPLER, true, 0},
        {"i", D3DSPR_CONSTINT, true, 0},
        {"b", D3DSPR_CONSTBOOL, true, 0},
        {"od", D3DSPR_ATTROUT, true, 0},
        {"ot", D3DSPR_TEXCRDOUT, true, 0},
        {"oc", D3DSPR_COLOROUT, true, 0},
        {"opos", D3DSPR_RASTOUT, false, D3DSRO_POSITION},
        {"ofog", D3DSPR_RASTOUT, false, D3DSRO_FOG},
        {"opts", D3DSPR_RASTOUT, false, D3DSRO_POINT_SIZE},
        {"odepth", D3DSPR_DEPTHOUT, false, 0},
        {"l", D3DSPR_LABEL, true, 0},
        {"al", D3DSPR_LOOP, false, 0},
    };
    for (const Name& r : kRegs) {
        if (letters != r.letters)
            continue;
        // A numbered register needs its number and a fixed one must not have any, so "r" and
        // "oPos1" both end as unknown registers. Breaking off is enough, since each letter group
        // appears once in the table.
        if (r.numbered != (n >= 0))
            break;
        // a0 and t# share a register type: address in vertex shaders, texture in pixel shaders.
        if (letters == "t" && !pixel_)
            break;
        if (letters == "a" && pixel_)
            break;
        *type = r.type;
        *reg = r.numbered ? static_cast<DWORD>(n) : r.fixed;
        // Checks only that the number fits its bit field. It says nothing about how many registers
        // the shader version really has.
        if (*reg > D3DSP_REGNUM_MASK) {
            Error(lineNo, tok.col, "register number %ld out of range", n);
            return false;
        }
        return true;
    }
    Error(lineNo, tok.col, "unknown register '%s'", parts[0].c_str());
    return false;
}

// Reads a register with an optional write mask and packs it into one DWORD. On success i stands
// after the operand.
bool Assembler::ParseDst(const std::vector<Token>& t, size_t& i, DWORD* token, int lineNo)
{
    if (i >= t.size()) {
        Error(lineNo, t.empty() ? 1 : t.back().col, "missing destination register");
        return false;
    }
    DWORD type = 0, reg = 0;
    std::vector<std::string> mods;
    const Token& rt = t[i];
    if (!ParseRegister(rt, &type, &reg, &mods, lineNo))
        return false;
    ++i;
    if (!mods.empty()) {
        Error(lineNo, rt.col, "a destination takes no modifier '_%s'", mods[0].c_str());
        return false;
    }
    // Without a mask all four components are written.
    DWORD mask = 0xF;
    if (i < t.size() && t[i].text == ".") {
        ++i;
        if (i >= t.size() || t[i].kind != Token::Ident) {
            Error(lineNo, t[i - 1].col, "missing write mask after '.'");
            return false;
        }
        mask = 0;
        int last = -1;
        for (char c : t[i].text) {
            int k = ComponentIndex(c);
            // Letters must come in rising order without repeats: ".xz" sets bits 0 and 2, giving
            // 5, while ".zx" and ".xx" are refused. A mask only selects components, so order could
            // have no effect.
            if (k < 0 || k <= last) {
                Error(lineNo, t[i].col, "bad write mask '%s'", t[i].text.c_str());
                return false;
            }
            last = k;
            mask |= 1u << k;
        }
        if (t[i].text.size() > 4) {
            Error(lineNo, t[i].col, "bad write mask '%s'", t[i].text.c_str());
            return false;
        }
        ++i;
    }
    *token = 0x80000000u | EncodeType(type) | reg | (mask << 16);
    return true;
}

// Reads one source operand: an optional '-', '!' or "1-", the register, an optional address in
// brackets, an optional swizzle, and a modifier written after either the register or the swizzle.
// The prefix and the modifier share one field in the token, so they are collected first and merged
// at the end.
bool Assembler::ParseSrc(const std::vector<Token>& t, size_t& i, std::vector<DWORD>* out, int lineNo)
{
    if (i >= t.size()) {
        Error(lineNo, t.empty() ? 1 : t.back().col, "missing source register");
        return false;
    }
    // Kept because several checks happen after the whole operand has been read, and their messages
    // should still point at its start.
    const int col = t[i].col;
    bool neg = false, comp = false, inverted = false;
    if (t[i].text == "-") {
        neg = true;
        ++i;
    } else if (t[i].text == "!") {
        inverted = true;  // boolean operands of if and callnz
        ++i;
    }
    // "1-r0" arrives as the number 1, a minus and the register. No source operand begins with a
    // plain number, so the pair cannot mean anything else here.
    if (i + 1 < t.size() && t[i].kind == Token::Number && t[i].text == "1" && t[i + 1].text == "-") {
        comp = true;
        i += 2;
    }
    if (i >= t.size()) {
        Error(lineNo, col, "missing source register");
        return false;
    }
    DWORD type = 0, reg = 0;
    std::vector<std::string> mods;
    if (IEquals(t[i].text, "c") && i + 1 < t.size() && t[i + 1].text == "[") {
        type = D3DSPR_CONST;  // c[a0.x + n]
    } else if (!ParseRegister(t[i], &type, &reg, &mods, lineNo)) {
        return false;
    }
    ++i;
    bool relative = false;
    DWORD relToken = 0;
    if (i < t.size() && t[i].text == "[") {
        // c[a0.x + n], c[n + a0.x], c[a0.x], cN[a0.x]
        ++i;
        long offset = 0;
        bool haveAddr = false;
        // The terms may come in any order, and plus signs are just skipped. A minus is not a known
        // term and ends in the error below, so offsets are never negative in the source.
        while (i < t.size() && t[i].text != "]") {
            if (t[i].text == "+") {
                ++i;
                continue;
            }
            if (t[i].kind == Token::Number) {
                // Summed with a bound, so that long or many numbers cannot overflow.
                const long n = std::strtol(t[i].text.c_str(), nullptr, 10);
                if (__builtin_add_overflow(offset, n, &offset) || offset > long(D3DSP_REGNUM_MASK)) {
                    Error(lineNo, t[i].col, "relative address offset out of range");
                    return false;
                }
                ++i;
                continue;
            }
            if (t[i].kind == Token::Ident && IEquals(t[i].text, "aL") && !haveAddr) {
                if (!(version_ & kVS20)) {
                    Error(lineNo, t[i].col, "aL exists in vs_2_0 only");
                    return false;
                }
                haveAddr = true;
                ++i;
                relToken = 0x80000000u | EncodeType(D3DSPR_LOOP);
                continue;
            }
            if (t[i].kind == Token::Ident && IEquals(t[i].text, "a0") && !haveAddr) {
                haveAddr = true;
                ++i;
                // a0 without a component means a0.x.
                int compIdx = 0;
                if (i + 1 < t.size() && t[i].text == ".") {
                    if (t[i + 1].text.size() != 1 || ComponentIndex(t[i + 1].text[0]) < 0) {
                        Error(lineNo, t[i + 1].col, "bad address component '%s'", t[i + 1].text.c_str());
                        return false;
                    }
                    compIdx = ComponentIndex(t[i + 1].text[0]);
                    i += 2;
                }
                // Multiplying by 0x55 copies the two-bit index into all four swizzle positions: z,
                // which is 2, becomes 0xAA. The address register thus delivers the same component
                // everywhere.
                DWORD sw = static_cast<DWORD>(compIdx * 0x55) << D3DSP_SWIZZLE_SHIFT;
                relToken = 0x80000000u | EncodeType(D3DSPR_ADDR) | sw;
                if ((version_ & kVS11) && compIdx != 0) {
                    Error(lineNo, t[i - 1].col, "vs_1_1 addresses with a0.x only");
                    return false;
                }
                continue;
            }
            Error(lineNo, t[i].col, "unexpected '%s' in relative address", t[i].text.c_str());
            return false;
        }
        if (i >= t.size() || !haveAddr || offset < 0) {
            Error(lineNo, col, "relative address needs a0 and ']'");
            return false;
        }
        ++i;
        // The offset is added to a number given before the bracket, so c4[a0.x + 2] is stored as
        // register 6 with the relative flag.
        reg += static_cast<DWORD>(offset);
        if (reg > D3DSP_REGNUM_MASK) {
            Error(lineNo, col, "register number %lu out of range", static_cast<unsigned long>(reg));
            return false;
        }
        relative = true;
    }
    // 0xE4 is binary 11 10 01 00, the identity swizzle .xyzw with x in the lowest pair of bits.
    DWORD swizzle = 0xE4;
    if (i < t.size() && t[i].text == ".") {
        ++i;
        if (i >= t.size() || t[i].kind != Token::Ident) {
            Error(lineNo, t[i - 1].col, "missing swizzle after '.'");
            return false;
        }
        // The swizzle and a modifier after it form one identifier, so "r0.x_bias" reaches this
        // point as "x_bias".
        std::vector<std::string> parts = SplitUnderscore(t[i].text);
        const std::string& sw = parts[0];
        if (sw.empty() || sw.size() > 4) {
            Error(lineNo, t[i].col, "bad swizzle '%s'", sw.c_str());
            return false;
        }
        swizzle = 0;
        int k = 0;
        // A short swizzle repeats its last letter, because k keeps its value when the letters run
        // out. ".xy" becomes x, y, y, y, which is 0x54.
        for (int c = 0; c < 4; ++c) {
            if (c < static_cast<int>(sw.size()))
                k = ComponentIndex(sw[c]);
            if (k < 0) {
                Error(lineNo, t[i].col, "bad swizzle '%s'", sw.c_str());
                return false;
            }
            swizzle |= static_cast<DWORD>(k) << (2 * c);
        }
        for (size_t p = 1; p < parts.size(); ++p)
            mods.push_back(Lower(parts[p]));
        ++i;
    }
    DWORD mod = D3DSPSM_NONE >> D3DSP_SRCMOD_SHIFT;
    for (const std::string& m : mods) {
        DWORD next;
        // Negation is part of the modifier code and not a separate bit, so "-r0_bias" gets 3 where
        // "r0_bias" gets 2. The codes are not zero, which lets the check after this chain notice a
        // second modifier.
        if (m == "bias")
            next = neg ? 3 : 2;
        else if (m == "bx2")
            next = neg ? 5 : 4;
        else if (m == "x2")
            next = neg ? 8 : 7;
        else if (m == "dz" || m == "db")
            next = 9;
        else if (m == "dw" || m == "da")
            next = 10;
        else if (m == "abs")
            next = neg ? 12 : 11;
        else {
            Error(lineNo, col, "unknown source modifier '_%s'", m.c_str());
            return false;
        }
        if (mod != 0) {
            Error(lineNo, col, "a source takes one modifier");
            return false;
        }
        mod = next;
    }
    if (inverted) {
        if (mod != 0) {
            Error(lineNo, col, "'!' takes no other modifier");
            return false;
        }
        mod = 13;
    } else if (comp) {
        if (mod != 0 || neg) {
            Error(lineNo, col, "the complement '1-' takes no other modifier");
            return false;
        }
        mod = 6;
    } else if (neg && mod == 0) {
        // Plain negation applies when no modifier was written. The modifiers that have a negated
        // form already took the minus into account above, and those without one are refused next.
        mod = 1;
    } else if (neg && (mod == 9 || mod == 10)) {
        Error(lineNo, col, "_dz and _dw cannot be negated");
        return false;
    }
    out->push_back(0x80000000u | EncodeType(type) | reg | (swizzle << D3DSP_SWIZZLE_SHIFT) |
                   (mod << D3DSP_SRCMOD_SHIFT) | (relative ? D3DSHADER_ADDRMODE_RELATIVE : 0));
    // vs_2_0 can address through a0 in any component or through aL, so a second token names the
    // register. vs_1_1 has a0.x alone, and the flag bit is enough. One operand can therefore add
    // two DWORDs, which is why later code counts params and not operands.
    if (relative && (version_ & kVS20))
        out->push_back(relToken);
    return true;
}

// Returns the IEEE bits of an optionally signed number, so 1.0 gives 0x3F800000. On failure i may
// already have passed the sign, so the caller keeps the starting position for its message.
std::optional<DWORD> ParseFloatBits(const std::vector<Token>& t, size_t& i)
{
    bool neg = false;
    if (i < t.size() && (t[i].text == "-" || t[i].text == "+")) {
        neg = t[i].text == "-";
        ++i;
    }
    if (i >= t.size() || t[i].kind != Token::Number)
        return std::nullopt;
    std::string s = t[i].text;
    if (!s.empty() && (s.back() == 'f' || s.back() == 'F'))
        s.pop_back();
    char* end = nullptr;
    errno = 0;
    float f = std::strtof(s.c_str(), &end);
    // The whole text has to be consumed, which rejects tokens such as "1.2.3" that Tokenize lets
    // through.
    if (!end || *end != '\0')
        return std::nullopt;
    ++i;
    if (neg)
        f = -f;
    return std::bit_cast<DWORD>(f);
}

// Assembles one line whose macros are already expanded. The first one must be the version, and
// later ones are instructions. An instruction is collected in params and written to out_ only
// after every check has passed, so a faulty line leaves nothing half written.
bool Assembler::Statement(std::vector<Token>& t, int lineNo)
{
    const int startCol = t[0].col;
    if (!haveVersion_) {
        std::string v = t[0].kind == Token::Ident ? Lower(t[0].text) : "";
        // vs_1_1 is one identifier; vs.1.1 arrives as "vs" "." "1.1".
        if (t.size() == 3 && (v == "vs" || v == "ps") && t[1].text == "." && t[2].kind == Token::Number &&
            t[2].text.size() == 3 && t[2].text[1] == '.')
            v += std::string("_") + t[2].text[0] + "_" + t[2].text[2];
        else if (t.size() != 1)
            v.clear();
        // Checks the shape first, so the single digits at positions 3 and 5 can be read without
        // further tests.
        if (v.size() == 6 && (v.rfind("vs_", 0) == 0 || v.rfind("ps_", 0) == 0) &&
            std::isdigit(static_cast<unsigned char>(v[3])) && v[4] == '_' &&
            std::isdigit(static_cast<unsigned char>(v[5]))) {
            pixel_ = v[0] == 'p';
            major_ = v[3] - '0';
            minor_ = v[5] - '0';
            static const struct {
                bool pixel;
                int major, minor;
                unsigned bit;
            } kVersions[] = {{false, 1, 1, kVS11}, {false, 2, 0, kVS20}, {true, 1, 1, kPS11}, {true, 1, 2, kPS12},
                             {true, 1, 3, kPS13},  {true, 1, 4, kPS14},  {true, 2, 0, kPS20}};
            for (const auto& k : kVersions)
                if (k.pixel == pixel_ && k.major == major_ && k.minor == minor_)
                    version_ = k.bit;
            if (!version_) {
                Error(lineNo, startCol, "shader version '%s' is not supported", v.c_str());
                return false;
            }
            haveVersion_ = true;
            // Pixel shaders start with 0xFFFF and vertex shaders with 0xFFFE in the high half,
            // with major and minor version below: vs_1_1 is 0xFFFE0101 and ps_1_4 is 0xFFFF0104.
            out_.push_back((pixel_ ? 0xFFFF0000u : 0xFFFE0000u) | (static_cast<DWORD>(major_) << 8) |
                           static_cast<DWORD>(minor_));
            return true;
        }
        Error(lineNo, startCol, "the shader must start with a version such as vs_1_1 or ps_1_4");
        haveVersion_ = true;  // report the rest against some version
        pixel_ = false;
        version_ = kVS11;
        major_ = 1;
        minor_ = 1;
        return false;
    }

    size_t i = 0;
    bool coissue = false;
    // A leading '+' pairs this instruction with the one before it, and becomes the co-issue bit in
    // the instruction token.
    if (t[0].text == "+") {
        coissue = true;
        ++i;
    }
    if (i >= t.size() || t[i].kind != Token::Ident) {
        Error(lineNo, i < t.size() ? t[i].col : startCol, "expected an instruction");
        return false;
    }
    const Token& opTok = t[i++];
    // The names in kNames contain no underscore, so the first part is the instruction and the
    // others are modifiers: "mov_x2_sat" gives mov, x2 and sat.
    std::vector<std::string> parts = SplitUnderscore(Lower(opTok.text));
    const OpName* op = nullptr;
    for (const OpName& n : kNames)
        if (parts[0] == n.name)
            op = &n;
    if (!op) {
        Error(lineNo, opTok.col, "unknown instruction '%s'", parts[0].c_str());
        return false;
    }
    const int srcs = SourceCount(op->opcode, version_);
    const char* canonical = OpcodeName(op->opcode, version_);
    // The spelling must be the one that this version uses for the opcode, which keeps tex and
    // texld apart. texldp and texldb share their opcode with texld and cannot match its name, so
    // they are let through by their control bits, for ps_2_0 alone.
    bool nameOk = srcs >= 0 && canonical && (parts[0] == canonical || ((op->control != 0) && (version_ & kPS20)));
    if (!nameOk) {
        Error(lineNo, opTok.col, "'%s' is not an instruction of %s_%d_%d", parts[0].c_str(), pixel_ ? "ps" : "vs",
              major_, minor_);
        return false;
    }

    // shift is a power of two in a signed four-bit field: x2, x4 and x8 are 1, 2 and 3, while d2,
    // d4 and d8 are -1, -2 and -3, stored as 0xF, 0xE and 0xD.
    DWORD shift = 0, dstMod = 0, dclToken = 0x80000000u;
    bool dclUsageGiven = false;
    for (size_t p = 1; p < parts.size(); ++p) {
        const std::string& m = parts[p];
        if (op->opcode == D3DSIO_DCL) {
            if (p > 1) {
                Error(lineNo, opTok.col, "dcl takes one suffix");
                return false;
            }
            // The first three suffixes are sampler types and the rest are vertex usages. Both go
            // into the same token.
            if (m == "2d")
                dclToken |= D3DSTT_2D;
            else if (m == "cube")
                dclToken |= D3DSTT_CUBE;
            else if (m == "volume")
                dclToken |= D3DSTT_VOLUME;
            else {
                bool found = false;
                for (const Usage& u : kUsages) {
                    size_t len = std::strlen(u.name);
                    if (m.compare(0, len, u.name) != 0)
                        continue;
                    std::string idx = m.substr(len);
                    // What follows the usage name must be empty or one or two digits. "texcoord3"
                    // leaves "3", and its token becomes 0x80030005, with usage 5 in the low bits
                    // and the index from bit 16 up.
                    if (!idx.empty() && (idx.size() > 2 || idx.find_first_not_of("0123456789") != std::string::npos))
                        continue;
                    long index = idx.empty() ? 0 : std::strtol(idx.c_str(), nullptr, 10);
                    if (index > 15) {
                        Error(lineNo, opTok.col, "usage index %ld out of range", index);
                        return false;
                    }
                    dclToken |= u.usage | (static_cast<DWORD>(index) << D3DSP_DCL_USAGEINDEX_SHIFT);
                    found = true;
                    break;
                }
                if (!found) {
                    Error(lineNo, opTok.col, "unknown declaration '_%s'", m.c_str());
                    return false;
                }
            }
            dclUsageGiven = true;
            continue;
        }
        // sat, pp and centroid are separate bits and can be combined. The scale suffixes share one
        // value, so the last one written counts.
        if (m == "sat")
            dstMod |= 1;
        else if (m == "pp")
            dstMod |= 2;
        else if (m == "centroid")
            dstMod |= 4;
        else if (m == "x2")
            shift = 1;
        else if (m == "x4")
            shift = 2;
        else if (m == "x8")
            shift = 3;
        else if (m == "d2")
            shift = 0xF;
        else if (m == "d4")
            shift = 0xE;
        else if (m == "d8")
            shift = 0xD;
        else {
            Error(lineNo, opTok.col, "unknown instruction modifier '_%s'", m.c_str());
            return false;
        }
    }
    if (op->opcode == D3DSIO_DCL && !pixel_ && !dclUsageGiven) {
        Error(lineNo, opTok.col, "vertex shader dcl needs a usage such as dcl_position");
        return false;
    }

    std::vector<DWORD> params;
    // The flow-control opcodes form two runs of consecutive numbers, call to label and rep to
    // endif. dcl lies between the runs and does take a destination.
    const bool hasDst = op->opcode != D3DSIO_NOP && op->opcode != D3DSIO_PHASE &&
                        !(op->opcode >= D3DSIO_CALL && op->opcode <= D3DSIO_LABEL) &&
                        !(op->opcode >= D3DSIO_REP && op->opcode <= D3DSIO_ENDIF);
    auto comma = [&]() -> bool {
        if (i < t.size() && t[i].text == ",") {
            ++i;
            return true;
        }
        // At the end of the line the column is set just behind the last token, where the comma
        // should have been.
        Error(lineNo, i < t.size() ? t[i].col : t.back().col + static_cast<int>(t.back().text.size()), "expected ','");
        return false;
    };
    // The declaration token has to come before the register in the output, so it is pushed before
    // the destination is parsed.
    if (op->opcode == D3DSIO_DCL)
        params.push_back(dclToken);
    if (hasDst) {
        DWORD d;
        if (!ParseDst(t, i, &d, lineNo))
            return false;
        d |= (dstMod << D3DSP_DSTMOD_SHIFT) | (shift << D3DSP_DSTSHIFT_SHIFT);
        params.push_back(d);
    }
    if (op->opcode == D3DSIO_DEF || op->opcode == D3DSIO_DEFI) {
        for (int k = 0; k < 4; ++k) {
            if (!comma())
                return false;
            // ParseFloatBits and the sign test below can move i past a minus, so this index keeps
            // the message at the start of the number.
            size_t at = i;
            if (op->opcode == D3DSIO_DEF) {
                auto bits = ParseFloatBits(t, i);
                if (!bits) {
                    Error(lineNo, at < t.size() ? t[at].col : startCol, "def needs four numbers");
                    return false;
                }
                params.push_back(*bits);
            } else {
                bool neg = i < t.size() && t[i].text == "-";
                if (neg)
                    ++i;
                // Only digits are accepted, so a decimal point, an exponent or an 'f' suffix is
                // refused, although the tokenizer counts all of these as numbers.
                if (i >= t.size() || t[i].kind != Token::Number ||
                    t[i].text.find_first_not_of("0123456789") != std::string::npos) {
                    Error(lineNo, at < t.size() ? t[at].col : startCol, "defi needs four integers");
                    return false;
                }
                long v = std::strtol(t[i].text.c_str(), nullptr, 10);
                params.push_back(static_cast<DWORD>(static_cast<int32_t>(neg ? -v : v)));
                ++i;
            }
        }
    } else if (op->opcode == D3DSIO_DEFB) {
        if (!comma())
            return false;
        if (i >= t.size() || !(IEquals(t[i].text, "true") || IEquals(t[i].text, "false"))) {
            Error(lineNo, i < t.size() ? t[i].col : startCol, "defb needs true or false");
            return false;
        }
        params.push_back(IEquals(t[i].text, "true") ? 1u : 0u);
        ++i;
    } else if (op->opcode != D3DSIO_DCL) {
        for (int k = 0; k < srcs; ++k) {
            // A comma separates operands and does not follow the instruction name. After a
            // destination every source needs one, while in "if b0" the first source has none
            // before it.
            if ((hasDst || k > 0) && !comma())
                return false;
            if (!ParseSrc(t, i, &params, lineNo))
                return false;
        }
    }
    // Every operand the instruction takes has been read by now, so anything left on the line is an
    // error rather than being ignored.
    if (i < t.size()) {
        Error(lineNo, t[i].col, "unexpected '%s' after the operands of %s", t[i].text.c_str(), parts[0].c_str());
        return false;
    }
    DWORD ins = op->opcode | op->control | (coissue ? D3DSI_COISSUE : 0);
    // From version 2 on, the instruction token carries the number of DWORDs after it. A mad with
    // one destination and three plain sources has 4, which becomes 0x04000000. Version 1 tokens
    // leave the field at zero.
    if (major_ >= 2)
        ins |= static_cast<DWORD>(params.size()) << D3DSI_INSTLENGTH_SHIFT;
    // Must come before the push, while out_.size() is still the index that this instruction token
    // is about to get.
    where_.push_back({out_.size(), name_, lineNo, coissue ? t[1].col : startCol});
    out_.push_back(ins);
    out_.insert(out_.end(), params.begin(), params.end());
    return true;
}

void Assembler::Include(const std::string& line, int lineNo, int depth)
{
    // Works on the raw line and not on tokens, because Tokenize would break a path such as "a/b.h"
    // into pieces and drop its spaces.
    const size_t at = line.find("include");
    const int col = static_cast<int>(at) + 1;
    size_t open = line.find_first_of("\"<", at);
    if (open == std::string::npos) {
        Error(lineNo, col, "#include needs a file name in quotes or angle brackets");
        return;
    }
    const bool system = line[open] == '<';
    size_t close = line.find(system ? '>' : '"', open + 1);
    if (close == std::string::npos) {
        Error(lineNo, col, "#include file name is not closed");
        return;
    }
    const std::string file = line.substr(open + 1, close - open - 1);
    if (!include_) {
        Error(lineNo, col, "#include \"%s\" needs an include handler", file.c_str());
        return;
    }
    // Stops a file that includes itself, directly or through others.
    if (depth >= 16) {
        Error(lineNo, col, "#include nests too deeply");
        return;
    }
    std::string text;
    if (!include_(file, system, &text)) {
        Error(lineNo, col, "cannot open include file \"%s\"", file.c_str());
        return;
    }
    // Messages and where_ take the file name from name_, so it is switched for the included text
    // and put back afterwards. Macros, conditions and the version are shared on purpose: an
    // included file can define macros for the lines that follow it.
    const std::string saved = name_;
    name_ = file;
    int last = 0;
    Process(text.data(), text.size(), file, depth + 1, &last);
    name_ = saved;
}

void Assembler::Process(const char* text, size_t n, const std::string& name, int depth, int* lastLine)
{
    // Comments are removed from the whole text before it is split, because a block comment may run
    // over several lines.
    const std::string src = StripComments(text, n);
    size_t start = 0;
    int lineNo = 0;
    while (start <= src.size()) {
        size_t end = src.find('\n', start);
        if (end == std::string::npos)
            end = src.size();
        std::string line = src.substr(start, end - start);
        // Removes the carriage return of Windows line ends, which would otherwise remain at the
        // end of the line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ++lineNo;
        start = end + 1;
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) {
            if (end == src.size())
                break;
            continue;
        }
        if (line[first] == '#') {
            const std::vector<Token> t = Tokenize(line);
            // Include is picked out here because it needs the depth, and in a skipped block the
            // file is not even opened. Directives see the line as written, without macro
            // expansion.
            if (t.size() >= 2 && t[1].text == "include") {
                if (Active())
                    Include(line, lineNo, depth);
            } else {
                Directive(line, lineNo);
            }
        } else if (Active()) {
            std::vector<Token> raw = Tokenize(line), expanded;
            // If expansion fails the error is already recorded and the line is dropped. A line
            // that consists of empty macros has no tokens left, and Statement must not be called
            // with it because it reads t[0] at once.
            if (Expand(raw, &expanded, lineNo, 0) && !expanded.empty())
                Statement(expanded, lineNo);
        }
        if (end == src.size())
            break;
    }
    *lastLine = lineNo;
    (void)name;
}

// Reads the text, adds the end token and has the decoder check the result. *tokens is written only
// if all of that succeeds.
bool Assembler::Run(const char* text, size_t n, std::vector<DWORD>* tokens)
{
    int lineNo = 0;
    Process(text, n, name_, 0, &lineNo);
    if (!cond_.empty())
        Error(lineNo, 1, "missing #endif");
    if (!haveVersion_)
        Error(1, 1, "no shader version found");
    // After errors the token list has gaps, so decoding it would only add misleading messages.
    if (errors_)
        return false;
    // Goes in before the check, because the decoder needs a complete shader with its end token.
    out_.push_back(D3DSIO_END);

    // What the device will refuse, the assembler refuses too, pointing at the instruction.
    std::string why;
    size_t at = 0;
    if (FAILED(DecodeShader(out_.data(), out_.size(), nullptr, &why, &at))) {
        int line = lineNo, col = 1;
        // where_ is in rising token order, so the last record at or before the failing index wins.
        // With records at 1, 4 and 8, a failure at 6 points to the instruction that starts at 4.
        // name_ is changed as well, so that the message names the file that line came from.
        for (const Located& l : where_)
            if (l.tokenIndex <= at) {
                line = l.line;
                col = l.col;
                name_ = l.file;
            }
        Error(line, col, "%s", why.c_str());
        return false;
    }
    *tokens = std::move(out_);
    return true;
}

}  // namespace

// Entry point of the assembler. It collects into a local list, so on failure *tokens keeps what it
// had. *messages is overwritten in either case and is empty after success.
bool AssembleShaderText(const char* text, size_t length, const std::vector<AsmMacro>& defines,
                        std::vector<DWORD>* tokens, std::string* messages, const char* sourceName,
                        const AsmInclude& include)
{
    Assembler a(defines, sourceName, include);
    std::vector<DWORD> out;
    // The order of the tests matters: Run is reached only when both pointers are present, so it
    // need not check them.
    const bool ok = text && tokens && a.Run(text, length, &out);
    if (!text)
        a.messages = std::string(sourceName ? sourceName : "memory") + "(1,1): error: no source text\n";
    if (messages)
        *messages = a.messages;
    if (ok)
        *tokens = std::move(out);
    return ok;
}

}  // namespace zyn::shader
