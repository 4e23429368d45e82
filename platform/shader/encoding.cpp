// Token encoding: Encode writes a validated program, Decode reads and validates one.
//
// Sections: layout constants; encoder; decoder (reader, sections, instructions).
//
// Layout after the three header tokens, each section introduced by its kind and its
// payload length in tokens:
//   Counts    numTemps
//   Inputs    one token per binding: reg | semantic << 16 | semantic index << 24
//   Outputs   the same
//   Samplers  one token per slot: slot | kind << 8
//   Literals  four tokens (float bits) per literal
//   Constants per entry: file | name length << 8, first | count << 16, then the name's
//             bytes, four per token, zero padded
//   Code      per instruction: op | test << 8 | sampler << 16 | operand tokens << 24,
//             then two tokens per operand (destination first):
//               source: index | file << 16 | swizzle << 24, mod | rel << 8 | rel comp << 16
//               dest:   index | file << 16 | mask << 24,   saturate | rel << 8 | rel comp << 16
// Unused bits are zero; the decoder rejects anything else so each program has exactly
// one encoding.
#include "platform/shader/encoding.h"

#include <cstdio>
#include <cstring>

namespace rb::shader {

namespace {

// These values go into the stream as tags, so renumbering one makes streams that are already
// encoded unreadable. Encode writes the sections in this ascending order and Decode opens them in
// the same order, so a skipped or swapped section ends in "unexpected section". An empty section
// is still written, with length 0.
enum Section : uint32_t {
    kSectionCounts = 1,
    kSectionInputs = 2,
    kSectionOutputs = 3,
    kSectionSamplers = 4,
    kSectionLiterals = 5,
    kSectionConstants = 6,
    kSectionCode = 7,
};
constexpr uint32_t kHeaderTokens = 3;

// Copies the bit pattern rather than the number, so 1.0f becomes 0x3F800000 and negative zero
// stays distinct from zero. memcpy avoids the undefined behaviour of reading a float through a
// uint32_t pointer.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof(f));
    return f;
}

// --- Encoder -----------------------------------------------------------------------------

class Writer {
public:
    std::vector<uint32_t> out;

    // Leaves a 0 where the length belongs and remembers its index; End fills it in once the
    // payload is known. Only one position is held, so each section must be ended before the next
    // begins.
    void Begin(uint32_t kind) {
        out.push_back(kind);
        lengthAt_ = out.size();
        out.push_back(0);
    }
    // The tag and the length token are not counted. For the counts section the tag sits at index 3
    // and the length at 4; after one payload token the size is 6, so the stored length is 6 - 4 -
    // 1 = 1.
    void End() { out[lengthAt_] = static_cast<uint32_t>(out.size() - lengthAt_ - 1); }

private:
    // An index, not a pointer, because push_back may reallocate the vector between Begin and End.
    size_t lengthAt_ = 0;
};

// Register 2 with semantic value 5 and semantic index 1 packs to 0x01050002. ReadBindings takes
// the fields apart with the same shifts, so the two must change together.
uint32_t BindingToken(const RegisterBinding& b) {
    return b.reg | uint32_t(b.semantic) << 16 | uint32_t(b.semanticIndex) << 24;
}

// The two tokens must mirror ReadSource bit for bit. The top byte of the second one stays clear,
// and ReadSource refuses a stream where it is not.
void WriteSource(std::vector<uint32_t>& out, const Source& s) {
    out.push_back(s.index | uint32_t(s.file) << 16 | uint32_t(s.swizzle) << 24);
    out.push_back(uint32_t(s.mod) | uint32_t(s.rel) << 8 | uint32_t(s.relComponent) << 16);
}

void WriteDest(std::vector<uint32_t>& out, const Dest& d) {
    out.push_back(d.index | uint32_t(d.file) << 16 | uint32_t(d.mask) << 24);
    out.push_back(uint32_t(d.saturate) | uint32_t(d.rel) << 8 | uint32_t(d.relComponent) << 16);
}

} // namespace

std::vector<uint32_t> Encode(const Program& p) {
    // An empty vector is the only failure signal here. The packing below shifts without masking,
    // so each value has to fit its field or it would spill into the neighbouring one.
    if (!p.validated) {
        return {};
    }
    Writer w;
    uint32_t base = p.kind == ProgramKind::Pixel ? kPixelVersionBase : kVertexVersionBase;
    // A pixel program of version 3.0 starts with 0xFFFF0300. The third token is a placeholder for
    // the total length, which is known only after the last section.
    w.out = {base | uint32_t(p.versionMajor) << 8 | p.versionMinor, kTokenMagic, 0};

    w.Begin(kSectionCounts);
    w.out.push_back(p.numTemps);
    w.End();
    w.Begin(kSectionInputs);
    for (const RegisterBinding& b : p.inputs) {
        w.out.push_back(BindingToken(b));
    }
    w.End();
    w.Begin(kSectionOutputs);
    for (const RegisterBinding& b : p.outputs) {
        w.out.push_back(BindingToken(b));
    }
    w.End();
    w.Begin(kSectionSamplers);
    for (const SamplerBinding& s : p.samplers) {
        w.out.push_back(s.slot | uint32_t(s.kind) << 8);
    }
    w.End();
    w.Begin(kSectionLiterals);
    for (const Float4& l : p.literals) {
        for (float f : l.v) {
            w.out.push_back(FloatBits(f));
        }
    }
    w.End();
    w.Begin(kSectionConstants);
    for (const ConstantRange& c : p.constants) {
        // The name's length is stored in bytes, not tokens, so the decoder can tell the last name
        // bytes from padding.
        w.out.push_back(uint32_t(c.file) | uint32_t(c.name.size()) << 8);
        w.out.push_back(c.first | uint32_t(c.count) << 16);
        for (size_t i = 0; i < c.name.size(); i += 4) {
            uint32_t t = 0;
            // Bytes fill each token from the low end, whatever the byte order of the host. A
            // five-character name takes two tokens: four bytes in the first, the fifth in the low
            // byte of the second, and three zero bytes above it.
            for (size_t k = 0; k < 4 && i + k < c.name.size(); ++k) {
                t |= uint32_t(static_cast<unsigned char>(c.name[i + k])) << (8 * k);
            }
            w.out.push_back(t);
        }
    }
    w.End();
    w.Begin(kSectionCode);
    for (const Instruction& in : p.code) {
        const OpcodeInfo& info = GetOpcodeInfo(in.op);
        // An opcode with a destination and three sources gives 2 * (3 + 1) = 8. The number already
        // follows from the opcode; storing it lets ReadCode detect an instruction that disagrees
        // with the opcode table.
        uint32_t operandTokens = 2u * (info.sources + (info.hasDest ? 1u : 0u));
        w.out.push_back(uint32_t(in.op) | uint32_t(in.test) << 8 | uint32_t(in.sampler) << 16 |
                        operandTokens << 24);
        if (info.hasDest) {
            WriteDest(w.out, in.dst);
        }
        for (int i = 0; i < info.sources; ++i) {
            WriteSource(w.out, in.src[i]);
        }
    }
    w.End();
    w.out.push_back(kTokenEnd);
    // Patched after the end token is pushed, since the stated length includes it: Decode looks for
    // kTokenEnd at index length - 1.
    w.out[2] = static_cast<uint32_t>(w.out.size());
    return w.out;
}

// Returns 0 for every rejected header, which cannot be confused with a real length because the
// smallest accepted one is 4: three header tokens and the end token. The sections and the end
// token itself are not examined.
size_t StreamLength(const uint32_t* tokens, size_t available) {
    if (!tokens || available < kHeaderTokens) {
        return 0;
    }
    uint32_t base = tokens[0] & 0xFFFF0000u;
    if ((base != kVertexVersionBase && base != kPixelVersionBase) || tokens[1] != kTokenMagic) {
        return 0;
    }
    uint32_t length = tokens[2];
    // When the caller passes SIZE_MAX the last test cannot fail, and kMaxTokens is then the only
    // upper bound on how far Decode will read.
    if (length < kHeaderTokens + 1 || length > kMaxTokens || length > available) {
        return 0;
    }
    return length;
}

// --- Decoder -----------------------------------------------------------------------------

namespace {

// A cursor over the payload that keeps pos at or below end_. Decode passes the index of the end
// token as end_, so that token is never taken for section content. The reading functions share one
// Reader and advance it in turn.
class Reader {
public:
    Reader(const uint32_t* tokens, size_t end, std::string* error)
        : tokens_(tokens), end_(end), error_(error) {}

    // Public because the section loops compare it with their limit, and because some callers step
    // it back before Fail so that the message names the offending token instead of the one after
    // it.
    size_t pos = kHeaderTokens;

    // Returns false in every case so that callers can write "return r.Fail(...)". The offset in
    // the message is the current pos, and a null error string just drops the text.
    bool Fail(const char* what) {
        if (error_) {
            char text[192];
            std::snprintf(text, sizeof(text), "shader token stream, token %zu: %s", pos, what);
            *error_ = text;
        }
        return false;
    }
    bool Read(uint32_t* out) {
        if (pos >= end_) {
            return Fail("unexpected end of the stream");
        }
        *out = tokens_[pos++];
        return true;
    }
    // Opens a section of the given kind; `limit` is its end.
    bool Open(uint32_t kind, size_t* limit) {
        uint32_t tag = 0, length = 0;
        if (!Read(&tag) || !Read(&length)) {
            return false;
        }
        if (tag != kind) {
            pos -= 2;
            return Fail("unexpected section");
        }
        // Compared as a subtraction: pos never exceeds end_, so this cannot wrap, whereas pos +
        // length could where size_t has 32 bits.
        if (length > end_ - pos) {
            return Fail("section runs past the end of the stream");
        }
        *limit = pos + length;
        return true;
    }
    // Read checks only against the end of the stream, not of the section, so a reader of
    // fixed-size content can run over its limit. This comparison catches that as well as leftover
    // tokens.
    bool Close(size_t limit) {
        if (pos != limit) {
            return Fail("section length does not match its content");
        }
        return true;
    }

private:
    const uint32_t* tokens_;
    size_t end_;
    std::string* error_;
};

bool ReadBindings(Reader& r, uint32_t kind, size_t maxCount, std::vector<RegisterBinding>* out) {
    size_t limit;
    if (!r.Open(kind, &limit)) {
        return false;
    }
    while (r.pos < limit) {
        if (out->size() >= maxCount) {
            return r.Fail("too many register declarations");
        }
        uint32_t t = 0;
        // The result needs no check: Open has made sure that limit lies within the stream, and pos
        // is below limit here.
        r.Read(&t);
        RegisterBinding b;
        b.reg = static_cast<uint16_t>(t & 0xFFFF);
        b.semantic = static_cast<Semantic>((t >> 16) & 0xFF);
        b.semanticIndex = static_cast<uint8_t>(t >> 24);
        out->push_back(b);
    }
    return r.Close(limit);
}

bool ReadHeaderSections(Reader& r, Program& p) {
    size_t limit;
    uint32_t t = 0;
    if (!r.Open(kSectionCounts, &limit) || !r.Read(&t)) {
        return false;
    }
    // Has to come before the narrowing cast, which would turn 65537 into 1.
    if (t > kMaxTemps) {
        return r.Fail("too many temporaries");
    }
    p.numTemps = static_cast<uint16_t>(t);
    // Also enforces that the counts payload is exactly one token. With a stated length of 0 the
    // Read above takes the next section's tag, pos ends one past limit, and Close refuses it.
    if (!r.Close(limit) || !ReadBindings(r, kSectionInputs, kMaxInputs, &p.inputs) ||
        !ReadBindings(r, kSectionOutputs, kMaxOutputs, &p.outputs)) {
        return false;
    }
    if (!r.Open(kSectionSamplers, &limit)) {
        return false;
    }
    while (r.pos < limit) {
        r.Read(&t);
        if (t >> 16 || p.samplers.size() >= kMaxSamplers) {
            return r.Fail(t >> 16 ? "reserved sampler bits set" : "too many samplers");
        }
        p.samplers.push_back({static_cast<uint8_t>(t & 0xFF), static_cast<TextureKind>(t >> 8)});
    }
    if (!r.Close(limit) || !r.Open(kSectionLiterals, &limit)) {
        return false;
    }
    // Checked up front so that the loop can read four tokens at a time without testing the limit:
    // 8 tokens are two literals, 6 are refused.
    if ((limit - r.pos) % 4 != 0 || (limit - r.pos) / 4 > kMaxLiterals) {
        return r.Fail("literal section is not a whole number of literals within the limit");
    }
    while (r.pos < limit) {
        Float4 l;
        for (float& f : l.v) {
            r.Read(&t);
            f = BitsFloat(t);
        }
        p.literals.push_back(l);
    }
    return r.Close(limit);
}

bool ReadConstants(Reader& r, Program& p) {
    size_t limit;
    if (!r.Open(kSectionConstants, &limit)) {
        return false;
    }
    while (r.pos < limit) {
        if (p.constants.size() >= kMaxConstantNames) {
            return r.Fail("too many named constants");
        }
        uint32_t t0 = 0, t1 = 0;
        if (r.pos + 2 > limit) {
            return r.Fail("named constant cut short");
        }
        r.Read(&t0);
        r.Read(&t1);
        uint32_t nameLength = (t0 >> 8) & 0xFF;
        if (t0 >> 16 || nameLength == 0 || nameLength > kMaxNameLength) {
            return r.Fail("bad named constant header");
        }
        // Rounds up to whole tokens: lengths 1 to 4 need one token, length 5 needs (5 + 3) / 4 =
        // 2.
        size_t nameTokens = (nameLength + 3) / 4;
        if (nameTokens > limit - r.pos) {
            return r.Fail("named constant's name runs past its section");
        }
        ConstantRange c;
        c.file = static_cast<RegFile>(t0 & 0xFF);
        c.first = static_cast<uint16_t>(t1 & 0xFFFF);
        c.count = static_cast<uint16_t>(t1 >> 16);
        for (size_t i = 0; i < nameTokens; ++i) {
            uint32_t t = 0;
            r.Read(&t);
            for (size_t k = 0; k < 4; ++k) {
                char ch = static_cast<char>((t >> (8 * k)) & 0xFF);
                // For a name of length 5, byte 0 of the second token has position 4 and is kept;
                // positions 5 to 7 are padding and must be zero, or one name could be encoded in
                // several ways.
                if (4 * i + k < nameLength) {
                    c.name.push_back(ch);
                } else if (ch != 0) {
                    return r.Fail("named constant's padding is not zero");
                }
            }
        }
        p.constants.push_back(std::move(c));
    }
    return r.Close(limit);
}

// Only the reserved byte is checked here. The enum fields are plain casts that may hold values
// outside their enums until Decode runs Validate, so nothing should act on them before then.
bool ReadSource(Reader& r, Source* s) {
    uint32_t t0 = 0, t1 = 0;
    if (!r.Read(&t0) || !r.Read(&t1)) {
        return false;
    }
    if (t1 >> 24) {
        return r.Fail("reserved source operand bits set");
    }
    s->index = static_cast<uint16_t>(t0 & 0xFFFF);
    s->file = static_cast<RegFile>((t0 >> 16) & 0xFF);
    s->swizzle = static_cast<uint8_t>(t0 >> 24);
    s->mod = static_cast<SrcMod>(t1 & 0xFF);
    s->rel = static_cast<RelKind>((t1 >> 8) & 0xFF);
    s->relComponent = static_cast<uint8_t>((t1 >> 16) & 0xFF);
    return true;
}

bool ReadDest(Reader& r, Dest* d) {
    uint32_t t0 = 0, t1 = 0;
    if (!r.Read(&t0) || !r.Read(&t1)) {
        return false;
    }
    // The saturate byte must be 0 or 1. A 2 would also decode as true but be written back as 1,
    // giving two streams for one program.
    if (t1 >> 24 || (t1 & 0xFF) > 1) {
        return r.Fail("reserved destination operand bits set");
    }
    d->index = static_cast<uint16_t>(t0 & 0xFFFF);
    d->file = static_cast<RegFile>((t0 >> 16) & 0xFF);
    d->mask = static_cast<uint8_t>(t0 >> 24);
    d->saturate = (t1 & 0xFF) != 0;
    d->rel = static_cast<RelKind>((t1 >> 8) & 0xFF);
    d->relComponent = static_cast<uint8_t>((t1 >> 16) & 0xFF);
    return true;
}

bool ReadCode(Reader& r, Program& p) {
    size_t limit;
    if (!r.Open(kSectionCode, &limit)) {
        return false;
    }
    while (r.pos < limit) {
        if (p.code.size() >= kMaxInstructions) {
            return r.Fail("too many instructions");
        }
        uint32_t t = 0;
        r.Read(&t);
        Instruction in;
        in.op = static_cast<Opcode>(t & 0xFF);
        in.test = static_cast<CondTest>((t >> 8) & 0xFF);
        in.sampler = static_cast<uint8_t>((t >> 16) & 0xFF);
        // Must precede GetOpcodeInfo, which is asked only about opcodes within the table. Stepping
        // pos back makes the message point at the instruction token.
        if (static_cast<uint32_t>(in.op) >= kOpcodeCount) {
            r.pos--;
            return r.Fail("unknown opcode");
        }
        const OpcodeInfo& info = GetOpcodeInfo(in.op);
        uint32_t operandTokens = 2u * (info.sources + (info.hasDest ? 1u : 0u));
        if (t >> 24 != operandTokens) {
            r.pos--;
            return r.Fail("instruction length does not match its opcode");
        }
        // ReadDest and ReadSource know only the end of the stream, so this keeps the last
        // instruction from taking its operands from beyond the code section.
        if (operandTokens > limit - r.pos) {
            return r.Fail("instruction runs past the code section");
        }
        if (info.hasDest && !ReadDest(r, &in.dst)) {
            return false;
        }
        for (int i = 0; i < info.sources; ++i) {
            if (!ReadSource(r, &in.src[i])) {
                return false;
            }
        }
        p.code.push_back(in);
    }
    return r.Close(limit);
}

} // namespace

// The program is built in a local and moved to *out only after the last check, so a failed decode
// leaves the caller's program as it was.
bool Decode(const uint32_t* tokens, size_t available, Program* out, std::string* error) {
    auto fail = [error](const char* what) {
        if (error) {
            *error = std::string("shader token stream: ") + what;
        }
        return false;
    };
    if (!tokens || !out) {
        return fail("no tokens");
    }
    if (available < kHeaderTokens) {
        return fail("shorter than its header");
    }
    uint32_t base = tokens[0] & 0xFFFF0000u;
    if (base != kVertexVersionBase && base != kPixelVersionBase) {
        return fail("not a vertex or pixel program version token");
    }
    if (tokens[1] != kTokenMagic) {
        return fail("not in this program format (bad identity token)");
    }
    // The header tests above repeat those in StreamLength to give each fault its own message. Once
    // they have passed, a 0 can only mean a bad length.
    size_t length = StreamLength(tokens, available);
    if (length == 0) {
        return fail("stated length is out of range or beyond the available tokens");
    }
    if (tokens[length - 1] != kTokenEnd) {
        return fail("no end token at the stated length");
    }
    Program p;
    p.kind = base == kPixelVersionBase ? ProgramKind::Pixel : ProgramKind::Vertex;
    p.versionMajor = static_cast<uint8_t>((tokens[0] >> 8) & 0xFF);
    p.versionMinor = static_cast<uint8_t>(tokens[0] & 0xFF);
    // Stops before the end token, so a section whose length reaches into it fails in Open.
    Reader r(tokens, length - 1, error);
    if (!ReadHeaderSections(r, p) || !ReadConstants(r, p) || !ReadCode(r, p)) {
        return false;
    }
    if (r.pos != length - 1) {
        return r.Fail("unexpected tokens after the code section");
    }
    std::string why;
    // The readers check layout, counts and reserved bits; the meaning of the decoded fields is
    // left to this call, so it has to run before the program is handed out.
    if (!Validate(p, &why)) {
        return fail(why.c_str());
    }
    *out = std::move(p);
    return true;
}

} // namespace rb::shader
