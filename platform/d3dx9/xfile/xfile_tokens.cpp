// Text and binary tokenizers of X files.
//
// Sections: header, text reader, binary reader.
#include "platform/d3dx9/xfile/xfile_tokens.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rb::xfile {

// ---------------------------------------------------------------------------
// Header: "xof " major(2) minor(2) format(4) float size(4)
// ---------------------------------------------------------------------------

bool ParseHeader(const uint8_t* data, size_t size, Header* header, std::string* error) {
    // Checked before any field is looked at: the signature and the three 4-byte fields at offsets
    // 4, 8 and 12 are then read without further bounds tests.
    if (size < kHeaderSize) {
        *error = "file too short for an X file header (" + std::to_string(size) + " bytes)";
        return false;
    }
    if (std::memcmp(data, "xof ", 4) != 0) {
        *error = "not an X file (no \"xof \" signature)";
        return false;
    }
    std::string version((const char*)data + 4, 4);
    if (version != "0302" && version != "0303" && version != "0301") {
        *error = "unsupported X file version \"" + version + "\"";
        return false;
    }
    std::string format((const char*)data + 8, 4);
    if (format == "txt ") {
        *header = {Encoding::Text, false, 32};
    } else if (format == "bin ") {
        *header = {Encoding::Binary, false, 32};
    } else if (format == "tzip") {
        *header = {Encoding::Text, true, 32};
    } else if (format == "bzip") {
        *header = {Encoding::Binary, true, 32};
    } else {
        *error = "unsupported X file format \"" + format + "\"";
        return false;
    }
    // The header is already filled in by now, so a bad float size returns false with the encoding
    // and compression set; callers must go by the return value.
    std::string floats((const char*)data + 12, 4);
    if (floats == "0032") {
        header->floatBits = 32;
    } else if (floats == "0064") {
        header->floatBits = 64;
    } else {
        *error = "unsupported X file float size \"" + floats + "\"";
        return false;
    }
    return true;
}

// Strips at most one sign, then compares the whole word, so "-INF" matches and "info" does not. An
// unsigned "nan" leaves the text reader as an ordinary name, while a signed one is rejected inside
// ReadNumber.
bool IsNonFiniteWord(std::string_view word) {
    if (!word.empty() && (word[0] == '-' || word[0] == '+'))
        word.remove_prefix(1);
    auto is = [word](std::string_view name) {
        if (word.size() != name.size())
            return false;
        // Setting bit 0x20 lowers ASCII capitals ('N' 0x4E becomes 'n' 0x6E). For the letters in
        // these names, no byte other than the two cases of a letter can match.
        for (size_t i = 0; i < word.size(); ++i)
            if ((word[i] | 0x20) != name[i])
                return false;
        return true;
    };
    return is("nan") || is("inf") || is("infinity");
}

namespace {

// ---------------------------------------------------------------------------
// Text reader
// ---------------------------------------------------------------------------

bool IsNameStart(uint8_t c) {
    // Bytes from 0x80 up count as letters, so names in non-ASCII encodings pass through byte by
    // byte without being decoded.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

bool IsNameChar(uint8_t c) {
    // Because '-' and '.' continue a name, "Box-01.x" is one token; a dot becomes a token of its
    // own only where no name or number has taken it.
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// Makes one forward pass over borrowed bytes. Token texts are views into that buffer rather than
// copies, and line_ must be advanced wherever a newline is consumed, or later messages name the
// wrong line.
class TextReader final : public TokenReader {
public:
    TextReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

    bool Next(Token* token, std::string* error) override {
        SkipSpaceAndComments();
        *token = Token{};
        // Recorded after the blanks are skipped and before the token is consumed, so a string that
        // spans lines reports the line of its opening quote.
        token->where = line_;
        // Nothing is consumed at the end, so further calls keep returning End.
        if (p_ >= end_) {
            token->kind = TokenKind::End;
            return true;
        }
        uint8_t c = *p_;
        switch (c) {
        case '{':
            return Punct(token, TokenKind::OBrace);
        case '}':
            return Punct(token, TokenKind::CBrace);
        case '(':
            return Punct(token, TokenKind::OParen);
        case ')':
            return Punct(token, TokenKind::CParen);
        case '[':
            return Punct(token, TokenKind::OBracket);
        case ']':
            return Punct(token, TokenKind::CBracket);
        case ',':
            return Punct(token, TokenKind::Comma);
        case ';':
            return Punct(token, TokenKind::Semicolon);
        case '>':
            // Seen only for a '>' outside a GUID, since ReadGuid consumes its own closing bracket.
            return Punct(token, TokenKind::CAngle);
        case '<':
            return ReadGuid(token, error);
        case '"':
            return ReadString(token, error);
        default:
            break;
        }
        // Tested before names, because a word starting with a digit also goes to ReadNumber, which
        // decides whether it is a name. A dot needs a digit after it to start a number: ".5" is
        // one number, while "..." gives three Dot tokens.
        if (IsDigit(c) || c == '-' || c == '+' || (c == '.' && p_ + 1 < end_ && IsDigit(p_[1])))
            return ReadNumber(token, error);
        if (c == '.')
            return Punct(token, TokenKind::Dot);
        if (IsNameStart(c)) {
            const uint8_t* start = p_;
            while (p_ < end_ && IsNameChar(*p_))
                ++p_;
            token->text = std::string_view((const char*)start, p_ - start);
            // The match is exact and case-sensitive: "Template" and "templates" are plain names.
            token->kind = token->text == "template" ? TokenKind::Template : TokenKind::Name;
            return true;
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, "unexpected character 0x%02x", c);
        *error = std::string(buf) + " at " + Place(line_);
        return false;
    }

    std::string Place(uint32_t where) const override { return "line " + std::to_string(where); }

private:
    bool Punct(Token* token, TokenKind kind) {
        token->kind = kind;
        ++p_;
        return true;
    }

    // Zero bytes count as blanks. A single '/' is not a comment; it stays in place and Next
    // reports it as an unexpected character.
    void SkipSpaceAndComments() {
        while (p_ < end_) {
            uint8_t c = *p_;
            if (c == '\n') {
                ++line_;
                ++p_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == 0) {
                ++p_;
            } else if (c == '#' || (c == '/' && p_ + 1 < end_ && p_[1] == '/')) {
                // Stops on the newline without consuming it, so that the outer loop counts the
                // line.
                while (p_ < end_ && *p_ != '\n')
                    ++p_;
            } else {
                break;
            }
        }
    }

    // Takes the raw text between the brackets without checking its form. The search stops at a
    // newline or after 64 characters, so a stray '<' cannot swallow the rest of the file.
    bool ReadGuid(Token* token, std::string* error) {
        const uint8_t* start = ++p_;
        while (p_ < end_ && *p_ != '>' && *p_ != '\n' && p_ - start < 64)
            ++p_;
        if (p_ >= end_ || *p_ != '>') {
            *error = "unterminated <GUID> at " + Place(line_);
            return false;
        }
        token->kind = TokenKind::Guid;
        token->text = std::string_view((const char*)start, p_ - start);
        ++p_;
        return true;
    }

    // There are no escape sequences: a backslash is kept as it is, as file paths need, and the
    // next quote ends the string even after a backslash. Newlines inside are allowed and counted.
    bool ReadString(Token* token, std::string* error) {
        const uint8_t* start = ++p_;
        uint32_t startLine = line_;
        while (p_ < end_ && *p_ != '"') {
            if (*p_ == '\n')
                ++line_;
            ++p_;
        }
        // By now line_ may have run on to the end of the file, so the message uses the saved
        // opening line.
        if (p_ >= end_) {
            *error = "unterminated string starting at " + Place(startLine);
            return false;
        }
        token->kind = TokenKind::String;
        token->text = std::string_view((const char*)start, p_ - start);
        ++p_;
        return true;
    }

    // Scans the extent of the number by hand, then converts that slice. The scan also settles the
    // ambiguous cases: a trailing 'f', names that begin with digits, and a sign followed by a
    // word.
    bool ReadNumber(Token* token, std::string* error) {
        const uint8_t* start = p_;
        if (*p_ == '-' || *p_ == '+')
            ++p_;
        bool isFloat = false;
        while (p_ < end_ && IsDigit(*p_))
            ++p_;
        if (p_ < end_ && *p_ == '.') {
            isFloat = true;
            ++p_;
            while (p_ < end_ && IsDigit(*p_))
                ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            // Looks ahead with q so that the 'e' is taken only if digits follow. "1e5" becomes a
            // float, whereas "2e" leaves p_ on the 'e' and ends up as a name.
            const uint8_t* q = p_ + 1;
            if (q < end_ && (*q == '-' || *q == '+'))
                ++q;
            if (q < end_ && IsDigit(*q)) {
                isFloat = true;
                p_ = q;
                while (p_ < end_ && IsDigit(*p_))
                    ++p_;
            }
        }
        // Some writers append an 'f' to floats.
        if (p_ < end_ && (*p_ == 'f' || *p_ == 'F') && (p_ + 1 >= end_ || !IsNameChar(p_[1])))
            ++p_;
        // A name that starts with digits ("01_Body").
        if (p_ < end_ && IsNameStart(*p_) && !isFloat && IsDigit(*start)) {
            // Restarts from the first digit, so the digits already passed stay in the name.
            // "2fast" arrives here because its 'f' is followed by another name character and so is
            // not a float suffix.
            while (p_ < end_ && IsNameChar(*p_))
                ++p_;
            token->kind = TokenKind::Name;
            token->text = std::string_view((const char*)start, p_ - start);
            return true;
        }
        // A sign before a word: "-nan", "+inf".
        if (p_ == start + 1 && (*start == '-' || *start == '+') && p_ < end_ && IsNameStart(*p_)) {
            // Reads the whole word first, so the message can quote it and tell "-nan" from a plain
            // typing error such as "-abc".
            while (p_ < end_ && IsNameChar(*p_))
                ++p_;
            const std::string word((const char*)start, p_ - start);
            *error =
                (IsNonFiniteWord(word) ? "expected a finite number at " : "malformed number at ") +
                Place(line_) + " (found '" + word + "')";
            return false;
        }
        // strtod needs a terminated string and the input buffer has no terminator, hence the copy.
        // A trailing 'f' may be included; strtod stops before it, so "1.5f" yields 1.5.
        std::string text((const char*)start, p_ - start);
        // strtod would quietly return 0 for these, so they are refused first.
        if (text == "-" || text == "+" || text == "." || text == "-." || text == "+.") {
            *error = "malformed number \"" + text + "\" at " + Place(line_);
            return false;
        }
        // The spelling decides the kind, not the value: "3" is an Integer, "3." and "3e0" are
        // Floats.
        token->kind = isFloat ? TokenKind::Float : TokenKind::Integer;
        token->number = std::strtod(text.c_str(), nullptr);
        return true;
    }

    const uint8_t* p_;
    const uint8_t* end_;
    uint32_t line_ = 1;
};

// ---------------------------------------------------------------------------
// Binary reader
// ---------------------------------------------------------------------------

enum BinaryToken : uint16_t {
    // These values are the 16-bit codes stored in the file, so they must not be renumbered.
    kName = 1,
    kString = 2,
    kInteger = 3,
    kGuid = 5,
    kIntegerList = 6,
    kFloatList = 7,
    kOBrace = 10,
    kCBrace = 11,
    kOParen = 12,
    kCParen = 13,
    kOBracket = 14,
    kCBracket = 15,
    kOAngle = 16,
    kCAngle = 17,
    kDot = 18,
    kComma = 19,
    kSemicolon = 20,
    kTemplate = 31,
    kFirstKeyword = 40, // WORD, DWORD, FLOAT, DOUBLE, CHAR, UCHAR, SWORD, SDWORD,
    kLastKeyword = 53,  // VOID, LPSTR, UNICODE, CSTRING, ARRAY
};

// Keeps pos_ <= size_ at all times, which is why the checks are written as size_ - pos_ and cannot
// wrap. List state carries over between calls, turning one stored list into a run of number
// tokens.
class BinaryReader final : public TokenReader {
public:
    BinaryReader(const uint8_t* data, size_t size, unsigned floatBits, uint32_t baseOffset)
        : data_(data), size_(size), floatBytes_(floatBits / 8), base_(baseOffset) {}

    bool Next(Token* token, std::string* error) override {
        *token = Token{};
        // Must come before a code is read: inside a list the next bytes are item values and would
        // be misread as token codes.
        if (listLeft_ > 0)
            return NextListItem(token);
        token->where = Where();
        // A single leftover byte is not the end; it falls through to ReadU16 and is reported as
        // truncated data.
        if (pos_ == size_) {
            token->kind = TokenKind::End;
            return true;
        }
        uint16_t code;
        if (!ReadU16(&code))
            return Truncated("token", error);
        switch (code) {
        case kName:
        case kString: {
            uint32_t count;
            if (!ReadU32(&count))
                return Truncated("name length", error);
            // Compared with the bytes left rather than by adding to pos_, since a huge count could
            // overflow the sum.
            if (count > size_ - pos_)
                return Truncated(code == kName ? "name" : "string", error);
            token->kind = code == kName ? TokenKind::Name : TokenKind::String;
            token->text = std::string_view((const char*)data_ + pos_, count);
            pos_ += count;
            // Strings carry their own separator (a comma or semicolon token
            // code stored as 32 bits); writers that store it as 16 bits are
            // read correctly too, the separator then being a token of its own.
            if (code == kString && size_ - pos_ >= 4) {
                // With a 16-bit separator the upper half holds the next token's code: a semicolon
                // (20) followed by a closing brace (11) reads as 11 * 65536 + 20 = 720916. That
                // matches neither separator, so nothing is skipped.
                uint32_t sep = Peek32();
                if (sep == kSemicolon || sep == kComma)
                    pos_ += 4;
            }
            return true;
        }
        case kInteger: {
            uint32_t value;
            if (!ReadU32(&value))
                return Truncated("integer", error);
            token->kind = TokenKind::Integer;
            // The value is taken as unsigned, so 0xFFFFFFFF becomes 4294967295 and not -1; a
            // double holds each 32-bit value exactly.
            token->number = value;
            return true;
        }
        case kGuid:
            if (size_ - pos_ < 16)
                return Truncated("GUID", error);
            // The 16 bytes are skipped and text stays empty, unlike in the text reader.
            token->kind = TokenKind::Guid;
            pos_ += 16;
            return true;
        case kIntegerList:
        case kFloatList: {
            uint32_t count;
            if (!ReadU32(&count))
                return Truncated("list length", error);
            // The whole list is checked here, so NextListItem can read without bounds tests.
            // Dividing avoids overflow in count * itemBytes: with 20 bytes left and 8-byte floats,
            // 20 / 8 = 2, so a count of 3 is refused.
            size_t itemBytes = code == kIntegerList ? 4 : floatBytes_;
            if (count > (size_ - pos_) / itemBytes) {
                *error = "list of " + std::to_string(count) +
                         " items runs past the end of the data at " + Place(token->where);
                return false;
            }
            listLeft_ = count;
            listFloats_ = code == kFloatList;
            // An empty list yields no number; read on.
            return listLeft_ > 0 ? NextListItem(token) : Next(token, error);
        }
        case kOBrace:
            token->kind = TokenKind::OBrace;
            return true;
        case kCBrace:
            token->kind = TokenKind::CBrace;
            return true;
        case kOParen:
            token->kind = TokenKind::OParen;
            return true;
        case kCParen:
            token->kind = TokenKind::CParen;
            return true;
        case kOBracket:
            token->kind = TokenKind::OBracket;
            return true;
        case kCBracket:
            token->kind = TokenKind::CBracket;
            return true;
        case kOAngle:
            token->kind = TokenKind::OAngle;
            return true;
        case kCAngle:
            token->kind = TokenKind::CAngle;
            return true;
        case kDot:
            token->kind = TokenKind::Dot;
            return true;
        case kComma:
            token->kind = TokenKind::Comma;
            return true;
        case kSemicolon:
            token->kind = TokenKind::Semicolon;
            return true;
        case kTemplate:
            token->kind = TokenKind::Template;
            return true;
        default:
            // All type keywords share one token kind; which keyword it was is not passed on.
            if (code >= kFirstKeyword && code <= kLastKeyword) {
                token->kind = TokenKind::Keyword;
                return true;
            }
            char buf[80];
            std::snprintf(buf, sizeof buf, "unknown binary token code %u at ", (unsigned)code);
            *error = buf + Place(token->where);
            return false;
        }
    }

    std::string Place(uint32_t where) const override { return "byte " + std::to_string(where); }

private:
    uint32_t Where() const { return base_ + (uint32_t)pos_; }

    // Requires listLeft_ > 0. Each item gets its own position: for a list starting at pos_ 0, the
    // code and count take 6 bytes, so 4-byte items are placed at 6, 10 and so on.
    bool NextListItem(Token* token) {
        token->where = Where();
        --listLeft_;
        if (listFloats_) {
            token->kind = TokenKind::Float;
            if (floatBytes_ == 8) {
                double d;
                // Copied with memcpy because 16-bit codes and counted names leave the values at
                // unaligned addresses.
                std::memcpy(&d, data_ + pos_, 8);
                token->number = d;
            } else {
                float f;
                std::memcpy(&f, data_ + pos_, 4);
                token->number = f;
            }
            pos_ += floatBytes_;
        } else {
            uint32_t v;
            std::memcpy(&v, data_ + pos_, 4);
            token->kind = TokenKind::Integer;
            token->number = v;
            pos_ += 4;
        }
        return true;
    }

    // Does not move pos_ and does no check; the caller must make sure that 4 bytes remain.
    uint32_t Peek32() const {
        uint32_t v;
        std::memcpy(&v, data_ + pos_, 4);
        return v;
    }

    // On failure neither pos_ nor *v changes, so the error can name where the missing field
    // starts.
    bool ReadU16(uint16_t* v) {
        if (size_ - pos_ < 2)
            return false;
        std::memcpy(v, data_ + pos_, 2);
        pos_ += 2;
        return true;
    }

    bool ReadU32(uint32_t* v) {
        if (size_ - pos_ < 4)
            return false;
        std::memcpy(v, data_ + pos_, 4);
        pos_ += 4;
        return true;
    }

    // Reports the current position, not the token's start: a name at offset 0 whose characters run
    // out is reported at 6, after its code and length. Returns false so callers can return it
    // directly.
    bool Truncated(const char* what, std::string* error) {
        *error = std::string("data ends inside a ") + what + " at " + Place(Where());
        return false;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    size_t floatBytes_;
    uint32_t base_;
    // Items of the open list still to be delivered; listFloats_ has meaning only while this is
    // above zero.
    uint32_t listLeft_ = 0;
    bool listFloats_ = false;
};

} // namespace

std::unique_ptr<TokenReader> MakeTextReader(const uint8_t* data, size_t size) {
    return std::make_unique<TextReader>(data, size);
}

// floatBits must be 32 or 64, as ParseHeader yields, since it sets the item size of float lists.
// baseOffset is added to each reported position.
std::unique_ptr<TokenReader> MakeBinaryReader(const uint8_t* data, size_t size, unsigned floatBits,
                                              uint32_t baseOffset) {
    return std::make_unique<BinaryReader>(data, size, floatBits, baseOffset);
}

} // namespace rb::xfile
