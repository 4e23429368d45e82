// Binary and compressed X file writers for tests.
#include "tests/d3dx9/xfile_writer.h"

#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace xfile_test {

namespace {

// Builds binary and compressed X files out of text ones, so tests can load one mesh in several
// forms. TextToBinary scans the text once, collects neighbouring numbers in a run and writes that
// run as a single token before the next token of another kind. Compress takes a text or binary
// file and packs everything after the 16-byte header into deflate blocks, each primed with the
// block before it. Integers go out low byte first through Put16 and Put32, while PutRaw copies
// floats in the host's byte order.
void Put16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

template <typename T>
void PutRaw(Bytes& out, T v) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.insert(out.end(), b, b + sizeof(T));
}

// A double holds any 32-bit integer exactly, so one type serves both kinds. isFloat records how
// the number was spelled: 1.0 is a float and 1 is an integer.
struct Num {
    bool isFloat;
    double value;
};

// Writes the pending numbers as one token and empties the run. An empty run writes nothing, so
// callers may flush before any token without checking.
void FlushNumbers(Bytes& out, std::vector<Num>& run, unsigned floatBits) {
    if (run.empty())
        return;
    bool floats = false;
    for (const Num& n : run)
        floats |= n.isFloat;
    if (!floats && run.size() == 1) {
        Put16(out, 3); // single integer
        // Goes through int64_t because converting a negative double straight to an unsigned type
        // is undefined. -3 becomes 0xFFFFFFFD, and 4000000000 still fits.
        Put32(out, uint32_t(int64_t(run[0].value)));
    } else if (!floats) {
        Put16(out, 6);
        Put32(out, uint32_t(run.size()));
        for (const Num& n : run)
            Put32(out, uint32_t(int64_t(n.value)));
    } else {
        Put16(out, 7);
        Put32(out, uint32_t(run.size()));
        for (const Num& n : run) {
            if (floatBits == 64)
                PutRaw(out, n.value);
            else
                PutRaw(out, float(n.value));
        }
    }
    run.clear();
}

// The code is 40 plus the position in the table, so the order of the names matters: WORD is 40 and
// array is 52. 0 means the word is not a keyword and must be written as a name.
int KeywordCode(const std::string& word) {
    static const char* names[] = {"WORD",    "DWORD",   "FLOAT",  "DOUBLE", "CHAR",
                                  "UCHAR",   "SWORD",   "SDWORD", "VOID",   "LPSTR",
                                  "UNICODE", "CSTRING", "array"};
    for (int i = 0; i < 13; ++i)
        if (word == names[i])
            return 40 + i;
    return 0;
}

// Drops everything but the hex digits, so dashes don't matter. The first three groups are stored
// as little-endian numbers and the last 8 bytes in the order written: 3D82AB44 becomes 44 AB 82
// 3D.
void PutGuid(Bytes& out, const std::string& text) {
    std::string hex;
    for (char c : text)
        if (std::isxdigit((unsigned char)c))
            hex += c;
    if (hex.size() != 32)
        throw std::runtime_error("bad GUID " + text);
    auto part = [&](size_t at, size_t len) {
        return std::strtoul(hex.substr(at, len).c_str(), nullptr, 16);
    };
    Put16(out, 5);
    Put32(out, uint32_t(part(0, 8)));
    Put16(out, uint16_t(part(8, 4)));
    Put16(out, uint16_t(part(12, 4)));
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(part(16 + 2 * i, 2)));
}

} // namespace

Bytes TextToBinary(const std::string& text, unsigned floatBits) {
    if (text.size() < 16 || text.compare(8, 4, "txt ") != 0)
        throw std::runtime_error("not a text X file");
    // The first 8 bytes, with the version, are kept; the form and the float size are overwritten.
    Bytes out(text.begin(), text.begin() + 16);
    std::memcpy(out.data() + 8, "bin ", 4);
    std::memcpy(out.data() + 12, floatBits == 64 ? "0064" : "0032", 4);

    std::vector<Num> run;
    size_t i = 16;
    while (i < text.size()) {
        char c = text[i];
        if (std::isspace((unsigned char)c)) {
            ++i;
        } else if (c == '#' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (c == ',' || c == ';') {
            ++i; // separators between numbers vanish into the lists
            // A separator is written only when no numbers are pending. In "3;0,1,2;;" the numbers
            // join into one list of four and all the separators disappear.
            if (run.empty())
                Put16(out, c == ',' ? 19 : 20);
        } else if (std::isdigit((unsigned char)c) ||
                   ((c == '-' || c == '.') && i + 1 < text.size() &&
                    (std::isdigit((unsigned char)text[i + 1]) || text[i + 1] == '.'))) {
            size_t j = i + 1;
            while (j < text.size() && (std::isdigit((unsigned char)text[j]) || text[j] == '.' ||
                                       text[j] == 'e' || text[j] == 'E' || text[j] == '-'))
                ++j;
            std::string number = text.substr(i, j - i);
            bool isFloat = number.find_first_of(".eE") != std::string::npos;
            // Like real writers: integer lists for counts and indices, float
            // lists for coordinates.
            if (!run.empty() && run.back().isFloat != isFloat)
                FlushNumbers(out, run, floatBits);
            run.push_back({number.find_first_of(".eE") != std::string::npos,
                           std::strtod(number.c_str(), nullptr)});
            i = j;
        } else {
            // Pending numbers precede this token in the text, so they must be written first to
            // keep the order.
            FlushNumbers(out, run, floatBits);
            if (c == '"') {
                size_t end = text.find('"', i + 1);
                std::string s = text.substr(i + 1, end - i - 1);
                Put16(out, 2);
                Put32(out, uint32_t(s.size()));
                out.insert(out.end(), s.begin(), s.end());
                i = end + 1;
                while (i < text.size() && std::isspace((unsigned char)text[i]))
                    ++i;
                // The separator after a string is stored as part of it.
                Put32(out, i < text.size() && text[i] == ',' ? 19 : 20);
                if (i < text.size() && (text[i] == ';' || text[i] == ','))
                    ++i;
            } else if (c == '<') {
                size_t end = text.find('>', i);
                PutGuid(out, text.substr(i + 1, end - i - 1));
                i = end + 1;
            } else if (c == '.') {
                Put16(out, 18); // the dots of a template's "[...]"
                ++i;
            } else if (std::strchr("{}()[]", c)) {
                static const char punct[] = "{}()[]";
                // The codes follow the order of the characters in punct: '{' is 10, '}' is 11, and
                // so on to ']' at 15.
                Put16(out, uint16_t(10 + (std::strchr(punct, c) - punct)));
                ++i;
            } else {
                size_t j = i;
                while (j < text.size() && (std::isalnum((unsigned char)text[j]) || text[j] == '_'))
                    ++j;
                // Nothing was consumed, so without the throw the outer loop would stay on this
                // character forever.
                if (j == i)
                    throw std::runtime_error(std::string("unexpected character ") + c);
                std::string word = text.substr(i, j - i);
                i = j;
                if (word == "template") {
                    Put16(out, 31);
                } else if (int code = KeywordCode(word)) {
                    Put16(out, uint16_t(code));
                } else {
                    Put16(out, 1);
                    Put32(out, uint32_t(word.size()));
                    out.insert(out.end(), word.begin(), word.end());
                }
            }
        }
    }
    // Numbers at the very end have no following token to trigger their flush.
    FlushNumbers(out, run, floatBits);
    return out;
}

// The input needs its full 16-byte header, and the size of each block, unpacked and packed, has to
// fit in 16 bits. With a block size of 100, a 250-byte file has 234 bytes to pack and gives blocks
// of 100, 100 and 34.
Bytes Compress(const Bytes& file, size_t blockSize) {
    Bytes out(file.begin(), file.begin() + 16);
    bool text = std::memcmp(file.data() + 8, "txt ", 4) == 0;
    std::memcpy(out.data() + 8, text ? "tzip" : "bzip", 4);
    // The stored total is the unpacked size including the 16-byte header.
    Put32(out, uint32_t(file.size()));
    size_t pos = 16;
    size_t prevStart = 0, prevSize = 0;
    while (pos < file.size()) {
        size_t n = std::min(blockSize, file.size() - pos);
        z_stream zs{};
        // Negative window bits select raw deflate, without zlib's header and checksum.
        if (deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2");
        // Lets this block refer back to the previous block's unpacked data, so a reader must
        // supply the same bytes when it inflates. It has to come after deflateInit2 and before the
        // first deflate call.
        if (prevSize)
            deflateSetDictionary(&zs, file.data() + prevStart, uInt(prevSize));
        Bytes packed(deflateBound(&zs, uLong(n)) + 16);
        zs.next_in = const_cast<Bytef*>(file.data() + pos);
        zs.avail_in = uInt(n);
        zs.next_out = packed.data();
        zs.avail_out = uInt(packed.size());
        // The output buffer is sized from deflateBound, so one call is enough to finish the block
        // and any other result is an error.
        if (deflate(&zs, Z_FINISH) != Z_STREAM_END)
            throw std::runtime_error("deflate");
        size_t packedSize = packed.size() - zs.avail_out;
        deflateEnd(&zs);
        Put16(out, uint16_t(n));
        // The stored size also counts the two signature bytes that follow.
        Put16(out, uint16_t(packedSize + 2));
        out.push_back('C');
        out.push_back('K');
        out.insert(out.end(), packed.begin(), packed.begin() + packedSize);
        prevStart = pos;
        prevSize = n;
        pos += n;
    }
    return out;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

} // namespace xfile_test
