// The tokenizer: source text to tokens with file, line and column.
//
// Handles line and block comments, backslash line continuations between
// tokens, identifiers, preprocessing numbers, strings with escapes and the
// language's punctuators (longest match first). Errors: unterminated block
// comment and unterminated string are reported here; a stray character
// becomes an Invalid token that the preprocessor reports unless it lies in
// a skipped conditional block.
#include "platform/d3dx9/effect/token.h"

#include <cctype>
#include <cstring>

namespace rbfx {

namespace {

const char* const kPunctuators[] = {
    "<<=", ">>=", "...", "==", "!=", "<=", ">=", "&&", "||", "++", "--", "+=",
    "-=",  "*=",  "/=",  "%=", "&=", "|=", "^=", "<<", ">>", "::", "##", "->",
};

bool isIdentStart(char c) {
    return std::isalpha((unsigned char)c) || c == '_';
}
bool isIdentChar(char c) {
    return std::isalnum((unsigned char)c) || c == '_';
}

class Scanner {
public:
    Scanner(const SourceFile* file, Diagnostics& diag) : file_(file), s_(file->text), diag_(diag) {}

    std::vector<Token> run() {
        bool lineStart = true, space = false;
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") // a UTF-8 byte order mark, as editors write it
            pos_ = lineBegin_ = 3;
        while (pos_ < s_.size() && !diag_.saturated()) {
            if (skipSpace(lineStart, space))
                continue;
            Token t;
            t.loc = here();
            t.atLineStart = lineStart;
            t.spaceBefore = space;
            size_t start = pos_;
            scanToken(t);
            t.text = s_.substr(start, pos_ - start);
            out_.push_back(t);
            lineStart = space = false;
        }
        Token eof;
        eof.kind = Tok::Eof;
        eof.loc = here();
        eof.atLineStart = true;
        out_.push_back(eof);
        return std::move(out_);
    }

private:
    Loc here() const { return Loc{file_, line_, int(pos_ - lineBegin_) + 1}; }

    void newline() {
        line_++;
        lineBegin_ = pos_;
    }

    // Skips one piece of whitespace or comment; returns false at a token.
    bool skipSpace(bool& lineStart, bool& space) {
        char c = s_[pos_];
        if (c == '\n') {
            pos_++;
            newline();
            lineStart = true;
            space = false;
            return true;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            pos_++;
            space = true;
            return true;
        }
        if (c == '\\' && continuation()) {
            space = true;
            return true;
        }
        if (s_.compare(pos_, 2, "//") == 0) {
            while (pos_ < s_.size() && s_[pos_] != '\n')
                pos_++;
            space = true;
            return true;
        }
        if (s_.compare(pos_, 2, "/*") == 0) {
            Loc start = here();
            size_t end = s_.find("*/", pos_ + 2);
            size_t stop = end == std::string_view::npos ? s_.size() : end + 2;
            for (size_t i = pos_ + 2; i < stop; i++)
                if (s_[i] == '\n') {
                    line_++;
                    lineBegin_ = i + 1;
                }
            pos_ = stop;
            if (end == std::string_view::npos)
                diag_.error(start, "unterminated comment");
            space = true;
            return true;
        }
        return false;
    }

    // A backslash followed by a line break joins two lines.
    bool continuation() {
        size_t p = pos_ + 1;
        if (p < s_.size() && s_[p] == '\r')
            p++;
        if (p < s_.size() && s_[p] == '\n') {
            pos_ = p + 1;
            newline();
            return true;
        }
        return false;
    }

    void scanToken(Token& t) {
        char c = s_[pos_];
        if (isIdentStart(c)) {
            while (pos_ < s_.size() && isIdentChar(s_[pos_]))
                pos_++;
            t.kind = Tok::Ident;
            return;
        }
        if (std::isdigit((unsigned char)c) ||
            (c == '.' && pos_ + 1 < s_.size() && std::isdigit((unsigned char)s_[pos_ + 1]))) {
            scanNumber();
            t.kind = Tok::Number;
            return;
        }
        if (c == '"')
            return scanString(t);
        for (const char* p : kPunctuators) {
            size_t n = strlen(p);
            if (s_.compare(pos_, n, p) == 0) {
                pos_ += n;
                t.kind = Tok::Punct;
                return;
            }
        }
        if (strchr("+-*/%&|^~!=<>?:;,.()[]{}#", c) && c != '\0') {
            pos_++;
            t.kind = Tok::Punct;
            return;
        }
        pos_++;
        t.kind = Tok::Invalid;
    }

    // Preprocessing number: digits, letters, dots and signed exponents. In a
    // hexadecimal number "e" is a digit, so "0x1e+1" stops before the sign.
    void scanNumber() {
        bool hex = s_.compare(pos_, 2, "0x") == 0 || s_.compare(pos_, 2, "0X") == 0;
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            bool expo = (!hex && (c == 'e' || c == 'E')) || (hex && (c == 'p' || c == 'P'));
            if (expo && pos_ + 1 < s_.size() && (s_[pos_ + 1] == '+' || s_[pos_ + 1] == '-'))
                pos_ += 2;
            else if (isIdentChar(c) || c == '.')
                pos_++;
            else
                break;
        }
    }

    void scanString(Token& t) {
        Loc start = here();
        pos_++;
        while (pos_ < s_.size() && s_[pos_] != '"' && s_[pos_] != '\n') {
            if (s_[pos_] == '\\' && pos_ + 1 < s_.size() && s_[pos_ + 1] != '\n')
                pos_++;
            pos_++;
        }
        if (pos_ >= s_.size() || s_[pos_] != '"') {
            diag_.error(start, "unterminated string");
            t.kind = Tok::String; // keep it so the parser sees a string, not a cascade
            return;
        }
        pos_++;
        t.kind = Tok::String;
    }

    const SourceFile* file_;
    std::string_view s_;
    Diagnostics& diag_;
    size_t pos_ = 0;
    size_t lineBegin_ = 0;
    int line_ = 1;
    std::vector<Token> out_;
};

} // namespace

std::vector<Token> tokenize(const SourceFile* file, Diagnostics& diag) {
    return Scanner(file, diag).run();
}

} // namespace rbfx
