// Tokens of the effect language, as the tokenizer makes them and the
// preprocessor and parser consume them.
//
// Implements: token kinds, the token record (kind, a view of its text, its
// source position, spacing flags, the macro hide set), the tokenizer entry.
// Leaves out: keywords as distinct kinds (the parser matches identifiers by
// text, since most of the language's keywords are also valid state names).
#pragma once

#include "platform/d3dx9/effect/diag.h"

#include <string_view>
#include <vector>

namespace rbfx {

enum class Tok : uint8_t {
    Ident,
    Number, // any preprocessing number: 1, 0x1F, 1.5f, .5e-3h
    String,
    Punct,
    Invalid,    // a stray character; reported only if it survives conditional skipping
    Pragma,     // "#pragma pack_matrix(...)" passed on to the parser; text is the argument
    IncludeEnd, // internal marker at the end of an included file
    Eof,
};

struct HideSet; // macros that must not expand this token again

struct Token {
    Tok kind = Tok::Eof;
    std::string_view text;
    Loc loc;
    bool atLineStart = false; // first token of a line (directives)
    bool spaceBefore = false; // whitespace precedes it (stringising, <file>)
    const HideSet* hide = nullptr;

    bool is(std::string_view s) const {
        return (kind == Tok::Punct || kind == Tok::Ident) && text == s;
    }
};

// Splits a file into tokens, reporting unterminated comments and strings and
// stray characters. Always ends with one Eof token.
std::vector<Token> tokenize(const SourceFile* file, Diagnostics& diag);

} // namespace rbfx
