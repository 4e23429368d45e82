// Token readers for the two encodings of X files.
//
// Implements: the 16-byte header check (version 3.2/3.3, "txt ", "bin ",
// "tzip", "bzip", 32- or 64-bit floats), a text tokenizer (names, strings,
// numbers, GUIDs in angle brackets, punctuation, "//" and "#" comments) and
// a binary tokenizer (16-bit token codes, counted names and strings, integer
// and float lists expanded into single number tokens). Both report where a
// token starts: the line for text, the byte offset for binary data.
// Leaves out: decompression (xfile_mszip.h does it before tokenizing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace rb::xfile {

enum class Encoding { Text, Binary };

struct Header {
    Encoding encoding = Encoding::Text;
    bool compressed = false;
    unsigned floatBits = 32;
};

constexpr size_t kHeaderSize = 16;

// Parses the 16-byte header; on failure returns false with a message.
bool ParseHeader(const uint8_t* data, size_t size, Header* header, std::string* error);

enum class TokenKind {
    End,
    Name,
    String,
    Integer,
    Float,
    Guid,
    Template, // the "template" keyword
    OBrace,
    CBrace,
    OParen,
    CParen,
    OBracket,
    CBracket,
    OAngle,
    CAngle,
    Comma,
    Semicolon,
    Dot,
    Keyword, // a binary type keyword (WORD, DWORD, array, ...), only seen in templates
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string_view text; // names and strings; valid until the next call
    double number = 0;     // integers and floats
    uint32_t where = 0;    // line (text) or byte offset (binary)
};

class TokenReader {
public:
    virtual ~TokenReader() = default;
    // Reads the next token; returns false with a message on malformed input.
    // At the end of the data the token is TokenKind::End.
    virtual bool Next(Token* token, std::string* error) = 0;
    // "line 12" or "byte 345", for messages.
    virtual std::string Place(uint32_t where) const = 0;
};

// Whether a word spells a number that is not finite ("nan", "inf",
// "infinity" in any case, with or without a sign): text X files hold finite
// numbers only, and some writers print these where a value cannot be.
bool IsNonFiniteWord(std::string_view word);

// Readers over the token data that follows the header (the bytes must
// outlive the reader).
std::unique_ptr<TokenReader> MakeTextReader(const uint8_t* data, size_t size);
std::unique_ptr<TokenReader> MakeBinaryReader(const uint8_t* data, size_t size, unsigned floatBits,
                                              uint32_t baseOffset);

} // namespace rb::xfile
