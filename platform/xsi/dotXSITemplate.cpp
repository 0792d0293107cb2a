// Tokenizer and iterative template parser. The hot loop classifies bytes through a table and
// records values as (offset, length|kind) pairs; nothing is allocated per token.
#include "platform/xsi/dotXSITemplate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

// Parses dotXSI text into a flat tree of templates and converts their values on request.
// CdotXSIDocument::Parse moves the text into a document, then XSIParser::Run checks the header and
// turns the tokens from Next into templates and values that are mere positions in that text.
// Template 0 is a nameless root that holds what stands at the top level. Templates and parameters
// point back to their document, so it must outlive them and its text must not change. A malformed
// number passes the parser and shows up as an empty optional when it is converted. If parsing
// fails, the caller gets a message with its position and no document.
std::string XSIError::ToString() const
{
    std::string s = file.empty() ? std::string("(memory)") : file;
    if (line)
        s += ":" + std::to_string(line) + ":" + std::to_string(column);
    return s + ": " + message;
}

namespace {

// A length takes the low 29 bits of a 32-bit word and the value's kind the upper 3, so kinds must
// stay within 0 to 7 and lengths below 536870912.
constexpr uint32_t kLenMask = (1u << 29) - 1;

enum CharClass : uint8_t { C_WORD = 0, C_SPACE = 1, C_OPEN = 2, C_CLOSE = 3, C_QUOTE = 4, C_BAD = 5 };

// Built at compile time. The order of the steps matters: bytes below 32 are first marked bad, then
// tab and the line breaks among them are made spaces. Commas and semicolons count as spaces too,
// and bytes from 128 up stay word characters, so UTF-8 names pass.
struct ClassTable {
    uint8_t c[256];
    constexpr ClassTable() : c()
    {
        for (int i = 0; i < 256; ++i)
            c[i] = C_WORD;
        for (int i = 0; i < 32; ++i)
            c[i] = C_BAD;
        for (unsigned char s : {' ', '\t', '\r', '\n', '\f', '\v', ',', ';'})
            c[s] = C_SPACE;
        c[static_cast<unsigned char>('{')] = C_OPEN;
        c[static_cast<unsigned char>('}')] = C_CLOSE;
        c[static_cast<unsigned char>('"')] = C_QUOTE;
        c[127] = C_BAD;
    }
};
constexpr ClassTable kClass;

// Looks at the first character alone, so -abc also counts as a number and fails only when
// converted. Such a token cannot open a template, but it can be a template's name.
bool IsNumberStart(char ch) { return (ch >= '0' && ch <= '9') || ch == '-' || ch == '+' || ch == '.'; }

// Turns \n, \t and \r into the control characters and drops the backslash before anything else. A
// lone backslash at the very end has nothing to escape and is kept.
std::string Unescape(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char ch = raw[i];
        if (ch == '\\' && i + 1 < raw.size()) {
            char n = raw[++i];
            switch (n) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                out += n;
                break;  // \" \\ and anything else stand for themselves
            }
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace

// ---- values -------------------------------------------------------------------------------

std::string_view CdotXSIParam::Raw() const
{
    // CdotXSIParams::Item returns a parameter without a document for an index out of range; it
    // reads as empty text.
    if (!m_doc)
        return {};
    return std::string_view(m_doc->m_text).substr(m_pos, m_lenKind & kLenMask);
}

std::string CdotXSIParam::GetString() const
{
    // The tokenizer marks strings that contain a backslash, so the others are copied without a
    // scan.
    if (GetKind() == ESCAPED_STRING)
        return Unescape(Raw());
    return std::string(Raw());
}

namespace {
// Converts the whole text (from_chars takes no leading '+'); a partial parse is invalid.
template <class T>
std::errc ParseNumber(std::string_view raw, T& v)
{
    if (!raw.empty() && raw[0] == '+')
        raw.remove_prefix(1);
    auto res = std::from_chars(raw.data(), raw.data() + raw.size(), v);
    // The parse must reach the end of the text: 12abc stops at a and is invalid. An out-of-range
    // result is passed on as such, since AsFloat treats it differently from bad syntax.
    return res.ptr == raw.data() + raw.size() ? res.ec : std::errc::invalid_argument;
}
}  // namespace

std::optional<double> CdotXSIParam::AsDouble() const
{
    double v = 0;
    if (GetKind() != NUMBER || ParseNumber(Raw(), v) != std::errc())
        return std::nullopt;
    return v;
}

std::optional<float> CdotXSIParam::AsFloat() const
{
    if (GetKind() != NUMBER)
        return std::nullopt;
    float v = 0;
    std::errc ec = ParseNumber(Raw(), v);
    // Out of float range: too small becomes the nearest float, too large is not a float.
    if (ec == std::errc::result_out_of_range) {
        // The double tells the two cases apart: 1e-50 fits a double and becomes 0 as a float,
        // while 1e39 exceeds the float maximum and gives no value.
        auto d = AsDouble();
        if (!d || !(std::fabs(*d) <= std::numeric_limits<float>::max()))
            return std::nullopt;
        return static_cast<float>(*d);
    }
    if (ec != std::errc())
        return std::nullopt;
    return v;
}

std::optional<int64_t> CdotXSIParam::AsInt() const
{
    if (GetKind() != NUMBER)
        return std::nullopt;
    int64_t v = 0;
    if (ParseNumber(Raw(), v) == std::errc())
        return v;
    // Exporters print counts and frame numbers as "8.000000": accept integral values.
    auto d = AsDouble();
    // The bound lies below 2^63, about 9.22e18, so the cast cannot overflow, and the negated form
    // also rejects NaN. 8.000000 gives 8, while 8.5 differs from its truncated value and gives
    // nothing.
    if (!d || !(*d <= 9.0e18 && *d >= -9.0e18) || *d != std::trunc(*d))
        return std::nullopt;
    return static_cast<int64_t>(*d);
}

CdotXSIParam CdotXSIParams::Item(SI_Int index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_count)
        return CdotXSIParam();
    const auto& v = m_doc->m_values[m_begin + index];
    return CdotXSIParam(m_doc, v.pos, v.lenKind);
}

// ---- templates ----------------------------------------------------------------------------

std::string_view CdotXSITemplate::Type() const { return std::string_view(m_doc->m_text).substr(m_typePos, m_typeLen); }

// Returns the raw text with any escapes still in it; GetInstanceName gives the decoded form.
std::string_view CdotXSITemplate::Name() const
{
    return std::string_view(m_doc->m_text).substr(m_namePos, m_nameLenKind & kLenMask);
}

std::string CdotXSITemplate::GetInstanceName() const
{
    if ((m_nameLenKind >> 29) == CdotXSIParam::ESCAPED_STRING)
        return Unescape(Name());
    return std::string(Name());
}

CdotXSIParams CdotXSITemplate::Params() const { return CdotXSIParams(m_doc, m_valueBegin, m_valueCount); }

const CdotXSITemplate* CdotXSITemplate::Child(SI_Int index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_childCount)
        return nullptr;
    // Goes through m_children because the children of a template are not adjacent in m_templates:
    // the descendants of one child lie before the next.
    return &m_doc->m_templates[m_doc->m_children[m_childBegin + index]];
}

const CdotXSITemplate* CdotXSITemplate::Parent() const
{
    // The root is recognised by its address, since its m_parent names no real parent. Top-level
    // templates return the root, not null.
    if (this == &m_doc->m_templates[0])
        return nullptr;
    return &m_doc->m_templates[m_parent];
}

void CdotXSIDocument::LineColumn(uint32_t offset, SI_UInt& line, SI_UInt& column) const
{
    offset = std::min<uint32_t>(offset, static_cast<uint32_t>(m_text.size()));
    const char* b = m_text.data();
    SI_UInt l = 1;
    const char* lineStart = b;
    for (const char* p = b; p < b + offset;) {
        const void* nl = std::memchr(p, '\n', (b + offset) - p);
        if (!nl)
            break;
        ++l;
        p = static_cast<const char*>(nl) + 1;
        lineStart = p;
    }
    line = l;
    column = static_cast<SI_UInt>((b + offset) - lineStart) + 1;
}

size_t CdotXSIDocument::TreeBytes() const
{
    return m_templates.size() * sizeof(CdotXSITemplate) + m_values.bytes() + m_children.size() * sizeof(uint32_t);
}

// ---- parser -------------------------------------------------------------------------------

class XSIParser {
public:
    enum Tok : uint8_t { T_EOF, T_OPEN, T_CLOSE, T_VALUE, T_ERROR };
    // For a quoted string, pos and len cover the text between the quotes; for the other values
    // they cover the whole token.
    struct Token {
        Tok tok;
        uint8_t kind;  // CdotXSIParam::Kind for T_VALUE
        uint32_t pos, len;
    };

    // Keeps pointers into the document's text, so the text must be in place before the parser is
    // made.
    XSIParser(CdotXSIDocument& doc, XSIError& err) : m_doc(doc), m_err(err)
    {
        m_b = doc.m_text.data();
        m_e = m_b + doc.m_text.size();
        m_p = m_b;
    }

    SI_Error Run();

private:
    // Fills in position and message and returns the code, so that a caller can report and leave in
    // one statement.
    SI_Error Fail(uint32_t offset, std::string msg)
    {
        m_doc.LineColumn(offset, m_err.line, m_err.column);
        m_err.message = std::move(msg);
        return SI_ERR_SYNTAX;
    }
    // Fits 32 bits because Parse turns away longer texts before a parser exists.
    uint32_t Off(const char* p) const { return static_cast<uint32_t>(p - m_b); }
    SI_Error Header();
    Token Next();

    CdotXSIDocument& m_doc;
    XSIError& m_err;
    const char* m_b;
    const char* m_e;
    // The read position. Run saves it and sets it back to look ahead, which works because Next
    // keeps no other state between tokens.
    const char* m_p;
    // Set together with a T_ERROR token; Run turns the pair into the reported error.
    std::string m_lexError;
    uint32_t m_lexErrorAt = 0;
};

// Accepts an optional UTF-8 byte order mark and blanks, then xsi, four version digits and txt,
// with the letters in either case. Eleven characters are the least this can take.
SI_Error XSIParser::Header()
{
    const char* p = m_p;
    if (m_e - p >= 3 && static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
        static_cast<unsigned char>(p[2]) == 0xBF)
        p += 3;
    while (p < m_e && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
        ++p;
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    const char* start = p;
    bool ok = m_e - p >= 11 && lower(p[0]) == 'x' && lower(p[1]) == 's' && lower(p[2]) == 'i' && p[3] == ' ';
    if (ok) {
        p += 4;
        while (p < m_e && *p == ' ')
            ++p;
        for (int i = 0; i < 4; ++i)
            ok = ok && p + i < m_e && p[i] >= '0' && p[i] <= '9';
        if (ok) {
            // Two digits each: 0350 gives major 3 and minor 50.
            m_doc.m_major = (p[0] - '0') * 10 + (p[1] - '0');
            m_doc.m_minor = (p[2] - '0') * 10 + (p[3] - '0');
            p += 4;
            std::string fmt;
            for (int i = 0; i < 3 && p < m_e; ++i)
                fmt += lower(*p++);
            // Binary files get their own error code, so a caller can tell them from files that are
            // not dotXSI at all.
            if (fmt == "bin") {
                m_doc.LineColumn(Off(start), m_err.line, m_err.column);
                m_err.message = "binary dotXSI is not supported (only text files, header 'xsi ....txt')";
                return SI_ERR_BINARY;
            }
            ok = fmt == "txt";
        }
    }
    if (!ok)
        return Fail(Off(start), "not a dotXSI text file: expected a header such as 'xsi 0300txt 0032'");
    while (p < m_e && *p != '\n')
        ++p;  // the float-size field and anything else on the line
    m_p = p;
    return SI_SUCCESS;
}

// Skips separators and comments and returns the next token. On an error m_p is not moved, so
// reading again gives the same error.
XSIParser::Token XSIParser::Next()
{
    const char* p = m_p;
    const char* e = m_e;
    for (;;) {
        while (p < e && kClass.c[static_cast<unsigned char>(*p)] == C_SPACE)
            ++p;
        if (p >= e) {
            m_p = p;
            return {T_EOF, 0, Off(p), 0};
        }
        // Comments are recognised where a token could start; inside a word, as in a#b, these
        // characters are part of the word. The line break is left for the space loop.
        if (*p == '#' || (*p == '/' && p + 1 < e && p[1] == '/')) {
            const void* nl = std::memchr(p, '\n', e - p);
            p = nl ? static_cast<const char*>(nl) : e;
            continue;
        }
        break;
    }
    const char* s = p;
    switch (kClass.c[static_cast<unsigned char>(*p)]) {
    case C_OPEN:
        m_p = p + 1;
        return {T_OPEN, 0, Off(s), 1};
    case C_CLOSE:
        m_p = p + 1;
        return {T_CLOSE, 0, Off(s), 1};
    case C_QUOTE: {
        ++p;
        bool escaped = false;
        for (;;) {
            // Long strings: jump to the next quote or backslash.
            while (p < e && *p != '"' && *p != '\\')
                ++p;
            if (p >= e) {
                m_lexError = "unterminated string: no closing '\"' before the end of the file";
                m_lexErrorAt = Off(s);
                return {T_ERROR, 0, Off(s), 0};
            }
            if (*p == '\\') {
                escaped = true;
                // Steps over the escaped character too, so that \" does not end the string. If the
                // backslash was the last byte, p is pulled back to the end and the string is
                // reported as unterminated.
                p += 2;
                if (p > e)
                    p = e;
                continue;
            }
            break;
        }
        m_p = p + 1;
        size_t len = p - (s + 1);
        // A longer string would spill into the bits that hold the kind.
        if (len > kLenMask) {
            m_lexError = "string longer than 512 MB";
            m_lexErrorAt = Off(s);
            return {T_ERROR, 0, Off(s), 0};
        }
        return {T_VALUE, static_cast<uint8_t>(escaped ? CdotXSIParam::ESCAPED_STRING : CdotXSIParam::STRING),
                Off(s + 1), static_cast<uint32_t>(len)};
    }
    case C_BAD:
        m_lexError = "unexpected control character (byte " + std::to_string(static_cast<unsigned char>(*p)) + ")";
        m_lexErrorAt = Off(s);
        return {T_ERROR, 0, Off(s), 0};
    default: {
        while (p < e && kClass.c[static_cast<unsigned char>(*p)] == C_WORD)
            ++p;
        m_p = p;
        size_t len = p - s;
        if (len > kLenMask) {
            m_lexError = "word longer than 512 MB";
            m_lexErrorAt = Off(s);
            return {T_ERROR, 0, Off(s), 0};
        }
        return {T_VALUE, static_cast<uint8_t>(IsNumberStart(*s) ? CdotXSIParam::NUMBER : CdotXSIParam::WORD), Off(s),
                static_cast<uint32_t>(len)};
    }
    }
}

// Builds the tree in one pass with an explicit stack in place of recursion, so deep nesting cannot
// exhaust the call stack. The child lists are made afterwards, when the number of children of each
// template is known.
SI_Error XSIParser::Run()
{
    if (SI_Error h = Header())
        return h;
    auto& tpls = m_doc.m_templates;
    auto& values = m_doc.m_values;
    // Values of a template normally arrive in one run and go straight into the final array. Those
    // that come after one of its children ("late") wait here until the template closes.
    std::vector<CdotXSIDocument::Value> late;
    // One entry per template not yet closed. It holds an index, which stays valid while tpls
    // grows, and the size late had when the template opened; whatever lies above that size when
    // the template closes is its own.
    struct Open {
        uint32_t index;
        uint32_t lateStart;
        bool fragmented;
    };
    std::vector<Open> open;
    tpls.emplace_back();
    tpls[0].m_doc = &m_doc;
    // The root entry stays at the bottom of the stack until the end of the file, so open.back() is
    // valid for each token.
    open.push_back({0, 0, false});

    // Keeps the values of a template contiguous. In A { 1 B { 2 } 3 }, 1 and 2 take slots 0 and 1;
    // A would need slot 1 for the 3, so the 3 goes to late and A is marked fragmented.
    auto addValue = [&](CdotXSIDocument::Value v) {
        Open& o = open.back();
        auto& t = tpls[o.index];
        if (!o.fragmented) {
            // The start is set at the first value, not when the template opens, so a template
            // whose values all follow its children needs no move.
            if (t.m_valueCount == 0)
                t.m_valueBegin = static_cast<uint32_t>(values.size());
            if (t.m_valueBegin + t.m_valueCount == values.size()) {
                values.push_back(v);
                ++t.m_valueCount;
                return;
            }
            o.fragmented = true;
        }
        late.push_back(v);
    };
    // Moves a fragmented template's values to the end of the array, early ones first. In the
    // example above, 1 and 3 land in slots 2 and 3, A then begins at 2 with two values, and slot 0
    // is no longer referred to.
    auto close = [&]() {
        Open& o = open.back();
        auto& t = tpls[o.index];
        if (o.fragmented) {
            uint32_t begin = static_cast<uint32_t>(values.size());
            for (uint32_t i = 0; i < t.m_valueCount; ++i) {
                // Copied out first, so the value read does not depend on storage that push_back
                // may move.
                CdotXSIDocument::Value v = values[t.m_valueBegin + i];
                values.push_back(v);
            }
            for (size_t i = o.lateStart; i < late.size(); ++i)
                values.push_back(late[i]);
            t.m_valueCount += static_cast<uint32_t>(late.size() - o.lateStart);
            t.m_valueBegin = begin;
            // Cuts off this template's late values and leaves those of the templates around it,
            // which were added earlier and lie below.
            late.resize(o.lateStart);
        }
        open.pop_back();
    };

    Token t = Next();
    for (;;) {
        switch (t.tok) {
        case T_ERROR:
            return Fail(m_lexErrorAt, m_lexError);
        case T_EOF: {
            if (open.size() > 1) {
                const auto& ot = tpls[open.back().index];
                SI_UInt l, c;
                m_doc.LineColumn(ot.m_typePos, l, c);
                std::string what(ot.Type());
                if (ot.m_nameLenKind & kLenMask)
                    what += " " + std::string(ot.Name());
                return Fail(t.pos, "unexpected end of file: expected '}' to close '" + what + "' opened at line " +
                                       std::to_string(l) + ", column " + std::to_string(c));
            }
            // The root has to be closed as well, or top-level values that follow a template would
            // stay in late and be lost.
            close();
            goto done;
        }
        case T_CLOSE:
            if (open.size() == 1)
                return Fail(t.pos, "unexpected '}': no template is open here");
            close();
            t = Next();
            break;
        case T_OPEN: {
            // A brace without a template word before it: a 1.x reference "{ name }".
            Token name = Next();
            if (name.tok != T_VALUE) {
                if (name.tok == T_ERROR)
                    return Fail(m_lexErrorAt, m_lexError);
                return Fail(t.pos, "expected a template word before '{', or a name and '}' after it");
            }
            Token end = Next();
            // A reference holds exactly one name; a second word inside the braces is an error.
            if (end.tok != T_CLOSE) {
                if (end.tok == T_ERROR)
                    return Fail(m_lexErrorAt, m_lexError);
                return Fail(end.pos, "expected '}' to end the reference '{ " +
                                         std::string(m_doc.m_text.substr(name.pos, name.len)) + "'");
            }
            addValue({name.pos, name.len | (uint32_t(CdotXSIParam::REFERENCE) << 29)});
            t = Next();
            break;
        }
        case T_VALUE: {
            if (t.kind == CdotXSIParam::WORD) {
                // A word opens a template when "{" follows it, directly or after one name.
                const char* save = m_p;
                // Errors met while looking ahead are not reported here. The position is set back
                // below, and the same error comes up when that token is read in its turn.
                Token a = Next();
                if (a.tok == T_OPEN || a.tok == T_VALUE) {
                    Token nameTok{};
                    bool isTemplate = a.tok == T_OPEN;
                    if (!isTemplate) {
                        const char* save2 = m_p;
                        Token b = Next();
                        if (b.tok == T_OPEN) {
                            isTemplate = true;
                            nameTok = a;
                        } else {
                            m_p = save2;
                        }
                    }
                    // Foo bar { opens a Foo named bar. In a b c {, the word a is followed by two
                    // more words and becomes a plain value; then b opens a template named c.
                    if (isTemplate) {
                        if (tpls.size() >= 0xFFFFFFF0u)
                            return Fail(t.pos, "too many templates");
                        uint32_t idx = static_cast<uint32_t>(tpls.size());
                        tpls.emplace_back();
                        auto& nt = tpls.back();
                        nt.m_doc = &m_doc;
                        nt.m_typePos = t.pos;
                        nt.m_typeLen = t.len;
                        nt.m_namePos = nameTok.pos;
                        // Same packing as a value. Without a name, nameTok is all zero, which
                        // leaves a length of 0 and so an empty name.
                        nt.m_nameLenKind = nameTok.len | (uint32_t(nameTok.kind) << 29);
                        // Must be read before the push below, or the template would become its own
                        // parent.
                        nt.m_parent = open.back().index;
                        open.push_back({idx, static_cast<uint32_t>(late.size()), false});
                        t = Next();
                        break;
                    }
                }
                m_p = save;
            }
            addValue({t.pos, t.len | (uint32_t(t.kind) << 29)});
            t = Next();
            break;
        }
        }
    }
done:
    // Children lists: templates are stored in opening order, so a stable fill keeps file order.
    std::vector<uint32_t> counts(tpls.size(), 0);
    // Starts at 1 because the root is nobody's child.
    for (size_t i = 1; i < tpls.size(); ++i)
        ++counts[tpls[i].m_parent];
    uint32_t run = 0;
    for (size_t i = 0; i < tpls.size(); ++i) {
        // Gives each template its own stretch of m_children. If the root holds templates 1 and 3,
        // and 1 holds 2, the counts 2, 1, 0, 0 give starts 0, 2, 3, 3 and the final list is 1, 3,
        // 2.
        tpls[i].m_childBegin = run;
        run += counts[i];
        // From here on counts holds the next free slot of each template, not its number of
        // children.
        counts[i] = tpls[i].m_childBegin;
    }
    m_doc.m_children.resize(tpls.size() ? tpls.size() - 1 : 0);
    for (size_t i = 1; i < tpls.size(); ++i) {
        auto& p = tpls[tpls[i].m_parent];
        m_doc.m_children[counts[tpls[i].m_parent]++] = static_cast<uint32_t>(i);
        ++p.m_childCount;
    }
    return SI_SUCCESS;
}

// Takes over the text and returns the finished document, or nullptr with code and error set. After
// a failure the half-built tree is destroyed with the document.
std::unique_ptr<CdotXSIDocument> CdotXSIDocument::Parse(std::string text, XSIError& error, SI_Error& code)
{
    auto doc = std::unique_ptr<CdotXSIDocument>(new CdotXSIDocument());
    if (text.size() >= 0xFFFFFFF0u) {
        error.line = error.column = 0;
        error.message = "file larger than 4 GB";
        code = SI_ERR_TOO_LARGE;
        return nullptr;
    }
    doc->m_text = std::move(text);
    XSIParser parser(*doc, error);
    code = parser.Run();
    if (code != SI_SUCCESS)
        return nullptr;
    return doc;
}
