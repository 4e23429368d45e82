// Builder: assembles a Program for a code generator; Finish validates it.
#include "platform/shader/builder.h"

#include <cstring>

namespace rb::shader {

// Collects registers, declarations and instructions into one private Program, which Finish
// validates and moves out to the caller. The declare calls hand back register numbers that the
// generator puts into operands for Emit, and the control-flow helpers are thin calls to Emit.
// Limits and block nesting go unchecked along the way, so the result is usable only once Finish
// returns true.
Builder::Builder(ProgramKind kind, uint8_t versionMajor, uint8_t versionMinor) {
    program_.kind = kind;
    program_.versionMajor = versionMajor;
    program_.versionMinor = versionMinor;
}

uint16_t Builder::AllocTemp(uint16_t count) {
    uint16_t first = program_.numTemps;
    // Saturate rather than wrap: Finish reports the excess.
    uint32_t total = uint32_t(first) + count;
    // From 65530 temps, a request for 10 gives 65540 and is stored as 65535; wrapped, it would be
    // 4 and look legal.
    program_.numTemps = static_cast<uint16_t>(total > 0xFFFF ? 0xFFFF : total);
    return first;
}

// Declaring the same semantic and index twice yields the same register. Otherwise the new one is
// one past the highest in the list: with 0 and 1 bound, it is 2. Inputs and outputs pass separate
// lists, so they number independently.
static uint16_t Bind(std::vector<RegisterBinding>& list, Semantic semantic, uint8_t index) {
    uint16_t next = 0;
    for (const RegisterBinding& b : list) {
        if (b.semantic == semantic && b.semanticIndex == index) {
            return b.reg;
        }
        if (b.reg + 1u > next) {
            next = static_cast<uint16_t>(b.reg + 1u);
        }
    }
    list.push_back({next, semantic, index});
    return next;
}

uint16_t Builder::DeclareInput(Semantic semantic, uint8_t index) {
    return Bind(program_.inputs, semantic, index);
}

uint16_t Builder::DeclareOutput(Semantic semantic, uint8_t index) {
    return Bind(program_.outputs, semantic, index);
}

void Builder::DeclareSampler(uint8_t slot, TextureKind kind) {
    for (SamplerBinding& s : program_.samplers) {
        if (s.slot == slot) {
            // A slot keeps a single entry; a later declaration replaces its kind.
            s.kind = kind;
            return;
        }
    }
    program_.samplers.push_back({slot, kind});
}

void Builder::DeclareConstant(const std::string& name, RegFile file, uint16_t first,
                              uint16_t count) {
    program_.constants.push_back({name, file, first, count});
}

Source Builder::Literal(float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    for (size_t i = 0; i < program_.literals.size(); ++i) {
        // Bitwise equality keeps -0.0 and NaN payloads apart from their look-alikes.
        if (std::memcmp(program_.literals[i].v, v, sizeof(v)) == 0) {
            return SrcLiteral(static_cast<uint16_t>(i));
        }
    }
    Float4 value;
    std::memcpy(value.v, v, sizeof(v));
    program_.literals.push_back(value);
    size_t index = program_.literals.size() - 1;
    // Clamped so that index 65536 cannot wrap to 0 and read the first literal; 65535 lies beyond
    // kMaxLiterals.
    return SrcLiteral(static_cast<uint16_t>(index > 0xFFFF ? 0xFFFF : index));
}

uint32_t Builder::Emit(Opcode op, Dest dst, Source a, Source b, Source c) {
    Instruction in;
    in.op = op;
    in.dst = dst;
    in.src[0] = a;
    in.src[1] = b;
    in.src[2] = c;
    program_.code.push_back(in);
    return InstructionCount() - 1;
}

uint32_t Builder::EmitTex(Opcode op, Dest dst, uint8_t sampler, Source coord, Source b, Source c) {
    uint32_t at = Emit(op, dst, coord, b, c);
    // Emit takes no sampler, so the field is filled in afterwards through the returned index.
    program_.code[at].sampler = sampler;
    return at;
}

uint32_t Builder::EmitDiscard(Source condition, CondTest test) {
    uint32_t at = Emit(Opcode::Discard, {}, condition);
    program_.code[at].test = test;
    return at;
}

void Builder::If(Source condition, CondTest test) {
    uint32_t at = Emit(Opcode::If, {}, condition);
    program_.code[at].test = test;
}

void Builder::Else() {
    Emit(Opcode::Else);
}
void Builder::EndIf() {
    Emit(Opcode::EndIf);
}
void Builder::Loop(Source countStartStep) {
    Emit(Opcode::Loop, {}, countStartStep);
}
void Builder::EndLoop() {
    Emit(Opcode::EndLoop);
}
void Builder::Break() {
    Emit(Opcode::Break);
}

void Builder::BreakIf(Source condition, CondTest test) {
    uint32_t at = Emit(Opcode::BreakIf, {}, condition);
    program_.code[at].test = test;
}

bool Builder::Finish(Program* out, std::string* error) {
    Program program = std::move(program_);
    // The moved-from Program is replaced by a fresh one that keeps only kind and version. This
    // comes before validation, so a failed Finish also discards the emitted code, while *out stays
    // untouched.
    program_ = Program{};
    program_.kind = program.kind;
    program_.versionMajor = program.versionMajor;
    program_.versionMinor = program.versionMinor;
    if (!Validate(program, error)) {
        return false;
    }
    *out = std::move(program);
    return true;
}

} // namespace rb::shader
