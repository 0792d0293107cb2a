/*
 * Splits HLSL text into tokens in one forward pass, each carrying its byte range in the source,
 * its file index and its line. Run drives the scan and hands a directive at the start of a line to
 * Directive, which changes the current file and line that later tokens are stamped with. Both
 * share the read position, so Directive must leave it where Run can carry on. The list ends with
 * an End token, even after a failure.
 */
#include "platform/d3dx9/hlsl/HlslLexer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace zyn::hlsl {

std::vector<Token> Lexer::Run()
{
    std::vector<Token> out;
    bool lineStart = true;
    while (i_ < s_.size()) {
        const char c = s_[i_];
        if (c == '\n') {
            ++line_;
            ++i_;
            lineStart = true;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i_;
            continue;
        }
        // Whitespace leaves lineStart set, so an indented # still counts as a directive.
        if (lineStart && c == '#') {
            Directive();
            continue;
        }
        lineStart = false;
        Token t;
        t.begin = i_;
        t.file = file_;
        t.line = line_;
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_'))
                ++i_;
            t.kind = Token::Ident;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1])))) {
            if (c == '0' && i_ + 1 < s_.size() && (s_[i_ + 1] == 'x' || s_[i_ + 1] == 'X')) {
                i_ += 2;
                while (i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_])))
                    ++i_;
            } else {
                while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.'))
                    ++i_;
                if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
                    ++i_;
                    if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-'))
                        ++i_;
                    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_])))
                        ++i_;
                }
            }
            // strchr also matches the terminating zero, so the second test stops a NUL byte in the
            // source from being taken as a suffix.
            while (i_ < s_.size() && std::strchr("fFhHuUlL", s_[i_]) && s_[i_])
                ++i_;
            t.kind = Token::Number;
        } else if (c == '"') {
            ++i_;
            std::string v;
            while (i_ < s_.size() && s_[i_] != '"') {
                // The backslash is dropped and the next character kept as it is, so \" does not
                // close the string and \n yields a plain n.
                if (s_[i_] == '\\' && i_ + 1 < s_.size())
                    ++i_;
                if (s_[i_] == '\n')
                    ++line_;
                v += s_[i_++];
            }
            if (i_ >= s_.size()) {
                failed = true;
                bad = t;
                break;
            }
            ++i_;
            t.kind = Token::String;
            t.end = i_;
            t.text = v;
            out.push_back(t);
            continue;
        } else {
            // Operators come out one character at a time: <= gives two tokens whose ranges touch.
            ++i_;
            t.kind = Token::Punct;
        }
        t.end = i_;
        t.text = s_.substr(t.begin, t.end - t.begin);
        out.push_back(t);
    }
    Token end;
    end.kind = Token::End;
    end.begin = end.end = s_.size();
    end.file = file_;
    end.line = line_;
    out.push_back(end);
    return out;
}

// "#line N" or "#line N "file"" as the preprocessor writes them; other directives are skipped.
void Lexer::Directive()
{
    size_t e = s_.find('\n', i_);
    if (e == std::string::npos)
        e = s_.size();
    const std::string d = s_.substr(i_, e - i_);
    int n = 0;
    char name[1024] = {};
    if (std::sscanf(d.c_str(), "#line %d \"%1023[^\"]\"", &n, name) == 2) {
        line_ = n - 1;
        auto it = std::find(files.begin(), files.end(), std::string(name));
        // For a new name this is the old size of files, the index push_back then fills.
        file_ = static_cast<int>(it - files.begin());
        if (it == files.end())
            files.push_back(name);
    } else if (std::sscanf(d.c_str(), "#line %d", &n) == 1) {
        line_ = n - 1;
    }
    i_ = e;
}

}  // namespace zyn::hlsl
