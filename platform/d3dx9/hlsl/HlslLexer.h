// Tokens over preprocessed HLSL or FX text (as glslang's preprocessor writes it: comments gone,
// "#line" directives where includes begin and end): names, numbers, strings with their escapes
// resolved, and single punctuation characters, each with its byte range, file and line. Shared
// by the effect compiler's parser and the HLSL compiler's checks. Owns nothing but its token list
// while it runs; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zyn::hlsl {

struct Token {
    enum Kind { Ident, Number, String, Punct, End } kind = End;
    std::string text;
    size_t begin = 0, end = 0;  // byte range in the preprocessed text
    int file = 0;               // index into Lexer::files
    int line = 1;
};

// Lexer(text, topFile).Run() gives the tokens of text, the last of kind End; a string without its
// closing quote stops it with failed set and bad at that string. files[Token::file] names each
// token's file ("#line N "file"" adds one). text must outlive the lexer.
class Lexer {
public:
    Lexer(const std::string& text, const std::string& topFile) : s_(text) { files.push_back(topFile); }
    std::vector<std::string> files;
    bool failed = false;
    Token bad;

    std::vector<Token> Run();

private:
    void Directive();  // at a '#' starting a line: "#line" renumbers, others are skipped
    const std::string& s_;
    size_t i_ = 0;
    int line_ = 1;
    int file_ = 0;
};

}  // namespace zyn::hlsl
