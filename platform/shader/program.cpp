// Program format helpers: operand shorthands, opcode facts, names and lookups.
#include "platform/shader/program.h"

#include <cstring>

namespace rb::shader {

// --- Operand shorthands ------------------------------------------------------------------

static uint8_t ComponentIndex(char ch) {
    // Takes both xyzw and rgba letters. Letters x and r have no case of their own and land in the
    // default, together with every character that is not a component, so a mistyped pattern
    // silently reads as x.
    switch (ch) {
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
        return 0;
    }
}

// Each argument selects from the current swizzle, not from the register. With .yzwx already set,
// Swz(2, 2, 2, 2) looks up result component 2, which holds w, and yields .wwww. Arguments are
// expected in 0..3.
Source Source::Swz(uint8_t x, uint8_t y, uint8_t z, uint8_t w) const {
    Source s = *this;
    // Compose with the swizzle already present so that chained calls read naturally.
    s.swizzle = MakeSwizzle(SwizzleOf(swizzle, x), SwizzleOf(swizzle, y), SwizzleOf(swizzle, z),
                            SwizzleOf(swizzle, w));
    return s;
}

Source Source::Swz(const char* pattern) const {
    uint8_t c[4] = {0, 1, 2, 3};
    size_t len = pattern ? std::strlen(pattern) : 0;
    // A null or empty pattern leaves the operand unchanged. Returning here also keeps `len - 1`
    // below from wrapping around.
    if (len == 0) {
        return *this;
    }
    for (size_t i = 0; i < 4; ++i) {
        // Short patterns repeat their last letter: "xy" has length 2, so i = 2 and i = 3 both read
        // pattern[1] and the result is .xyyy. Letters after the fourth are ignored.
        c[i] = ComponentIndex(pattern[i < len ? i : len - 1]);
    }
    return Swz(c[0], c[1], c[2], c[3]);
}

Source Source::Neg() const {
    Source s = *this;
    // Relies on the numbering of SrcMod, where bit 0 is the negation and bit 1 the absolute value.
    // Flipping bit 0 swaps None with Negate and Abs with NegateAbs, so negating twice cancels out.
    s.mod = static_cast<SrcMod>(static_cast<uint8_t>(mod) ^ 1u);
    return s;
}

// The order of chained calls matters: Neg().Abs() gives |x|, while Abs().Neg() gives -|x|.
Source Source::Abs() const {
    Source s = *this;
    // |-x| is |x|: taking the absolute value drops an earlier negation.
    s.mod = SrcMod::Abs;
    return s;
}

// The existing index stays as the base to which a0 is added. An operand has room for one relative
// index, so a later RelA0 or RelAL replaces this one.
Source Source::RelA0(uint8_t component) const {
    Source s = *this;
    s.rel = RelKind::Address;
    s.relComponent = component;
    return s;
}

Source Source::RelAL() const {
    Source s = *this;
    s.rel = RelKind::LoopCounter;
    // aL has no components to choose from; the reset clears what an earlier RelA0 may have left.
    s.relComponent = 0;
    return s;
}

// Replaces the mask instead of narrowing the old one, unlike Swz, which composes.
Dest Dest::Mask(uint8_t writeMask) const {
    Dest d = *this;
    d.mask = writeMask;
    return d;
}

Dest Dest::Mask(const char* components) const {
    uint8_t m = 0;
    for (const char* p = components; p && *p; ++p) {
        // Bits are combined with OR, so order and repeats do not matter: "xz" gives 1 | 4 = 5. A
        // null or empty string gives mask 0, which writes no component.
        m |= static_cast<uint8_t>(1u << ComponentIndex(*p));
    }
    return Mask(m);
}

Dest Dest::Sat() const {
    Dest d = *this;
    d.saturate = true;
    return d;
}

Dest Dest::RelA0(uint8_t component) const {
    Dest d = *this;
    d.rel = RelKind::Address;
    d.relComponent = component;
    return d;
}

Dest Dest::RelAL() const {
    Dest d = *this;
    d.rel = RelKind::LoopCounter;
    d.relComponent = 0;
    return d;
}

// The remaining fields keep their defaults: identity swizzle, no modifier, no relative index.
static Source MakeSource(RegFile file, uint16_t index) {
    Source s;
    s.file = file;
    s.index = index;
    return s;
}

Source SrcTemp(uint16_t index) {
    return MakeSource(RegFile::Temp, index);
}
Source SrcInput(uint16_t index) {
    return MakeSource(RegFile::Input, index);
}
Source SrcConstF(uint16_t index) {
    return MakeSource(RegFile::ConstF, index);
}
Source SrcConstI(uint16_t index) {
    return MakeSource(RegFile::ConstI, index);
}
Source SrcConstB(uint16_t index) {
    return MakeSource(RegFile::ConstB, index);
}
Source SrcLiteral(uint16_t index) {
    return MakeSource(RegFile::Literal, index);
}
Source SrcLoopCounter() {
    return MakeSource(RegFile::LoopCounter, 0);
}

static Dest MakeDest(RegFile file, uint16_t index, uint8_t mask) {
    Dest d;
    d.file = file;
    d.index = index;
    d.mask = mask;
    return d;
}

Dest DstTemp(uint16_t index, uint8_t mask) {
    return MakeDest(RegFile::Temp, index, mask);
}
Dest DstOutput(uint16_t index, uint8_t mask) {
    return MakeDest(RegFile::Output, index, mask);
}
Dest DstAddress(uint8_t mask) {
    return MakeDest(RegFile::Address, 0, mask);
}

// --- Opcode facts --------------------------------------------------------------------------

namespace detail {
// Indexed by the numeric value of Opcode, so the rows must follow the enum's order exactly: Mad is
// 6 and finds {"mad", 3, true}. An opcode inserted in the enum needs its row at the same place, or
// every later opcode gets its neighbour's facts.
const OpcodeInfo kOpcodeInfo[kOpcodeCount] = {
    {"nop", 0, false},     {"mov", 1, true},      {"add", 2, true},     {"sub", 2, true},
    {"mul", 2, true},      {"div", 2, true},      {"mad", 3, true},     {"min", 2, true},
    {"max", 2, true},      {"dp2", 2, true},      {"dp3", 2, true},     {"dp4", 2, true},
    {"rcp", 1, true},      {"rsq", 1, true},      {"sqrt", 1, true},    {"exp2", 1, true},
    {"log2", 1, true},     {"pow", 2, true},      {"frc", 1, true},     {"floor", 1, true},
    {"ceil", 1, true},     {"trunc", 1, true},    {"abs", 1, true},     {"sign", 1, true},
    {"sin", 1, true},      {"cos", 1, true},      {"asin", 1, true},    {"acos", 1, true},
    {"atan2", 2, true},    {"slt", 2, true},      {"sge", 2, true},     {"seq", 2, true},
    {"sne", 2, true},      {"cmp", 3, true},      {"select", 3, true},  {"lerp", 3, true},
    {"mova", 1, true},     {"ddx", 1, true},      {"ddy", 1, true},     {"tex", 1, true},
    {"texbias", 2, true},  {"texlod", 2, true},   {"texgrad", 3, true}, {"texproj", 1, true},
    {"discard", 1, false}, {"if", 1, false},      {"else", 0, false},   {"endif", 0, false},
    {"loop", 1, false},    {"endloop", 0, false}, {"break", 0, false},  {"breakif", 1, false},
};
// Stands in for values past the last opcode. With no sources and no destination, code that goes by
// these counts touches no operands.
const OpcodeInfo kInvalidOpcode = {"invalid", 0, false};
} // namespace detail

const char* SemanticName(Semantic semantic) {
    // Ordered by the numeric value of Semantic, like the opcode table.
    static const char* const kNames[kSemanticCount] = {
        "POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",    "PSIZE", "TEXCOORD",
        "TANGENT",  "BINORMAL",    "TESSFACTOR",   "POSITIONT", "COLOR", "FOG",
        "DEPTH",    "SAMPLE",      "VPOS",         "VFACE"};
    uint32_t i = static_cast<uint32_t>(semantic);
    return i < kSemanticCount ? kNames[i] : "UNKNOWN";
}

const char* TextureKindName(TextureKind kind) {
    switch (kind) {
    case TextureKind::Tex1D:
        return "1d";
    case TextureKind::Tex2D:
        return "2d";
    case TextureKind::Tex3D:
        return "3d";
    case TextureKind::Cube:
        return "cube";
    }
    // Reached only by a value outside the enum, such as one cast from a raw number.
    return "unknown";
}

// --- Lookups -------------------------------------------------------------------------------

static const RegisterBinding* FindBinding(const std::vector<RegisterBinding>& list,
                                          Semantic semantic, uint8_t index) {
    // Semantic and index must both match, so a search for COLOR0 passes over COLOR1. The first
    // match wins, and the pointer refers into the caller's vector: adding or removing bindings can
    // invalidate it.
    for (const RegisterBinding& b : list) {
        if (b.semantic == semantic && b.semanticIndex == index) {
            return &b;
        }
    }
    return nullptr;
}

const RegisterBinding* Program::FindInput(Semantic semantic, uint8_t index) const {
    return FindBinding(inputs, semantic, index);
}

const RegisterBinding* Program::FindOutput(Semantic semantic, uint8_t index) const {
    return FindBinding(outputs, semantic, index);
}

// Null means the program declares no sampler for this slot.
const SamplerBinding* Program::FindSampler(uint8_t slot) const {
    for (const SamplerBinding& s : samplers) {
        if (s.slot == slot) {
            return &s;
        }
    }
    return nullptr;
}

// Names are compared exactly, including case. As with the bindings, the result points into the
// program and lasts only while `constants` is not modified.
const ConstantRange* Program::FindConstant(const std::string& name) const {
    for (const ConstantRange& c : constants) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

} // namespace rb::shader
