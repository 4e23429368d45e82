// Builder: a convenient way for a code generator to assemble a program.
//
// Usage:
//     shader::Builder b(shader::ProgramKind::Vertex, 3, 0);
//     uint16_t pos = b.DeclareInput(Semantic::Position, 0);       // v#
//     uint16_t outPos = b.DeclareOutput(Semantic::Position, 0);   // o#
//     b.DeclareConstant("mWVP", RegFile::ConstF, 0, 4);
//     uint16_t t = b.AllocTemp();                                  // r#
//     b.Emit(Opcode::Dp4, DstTemp(t, kMaskX), SrcInput(pos), SrcConstF(0));
//     ...
//     b.Emit(Opcode::Mov, DstOutput(outPos), SrcTemp(t));
//     shader::Program program;
//     std::string error;
//     if (!b.Finish(&program, &error)) ...   // runs Validate
//
// Literal(x, y, z, w) returns a source reading a program literal, reusing an equal one.
// The control-flow helpers emit the structured instructions; Finish reports unbalanced
// blocks like any other validation error. The builder never fails before Finish: limits
// are checked there, so a generator can emit freely and report one error at the end.
#pragma once

#include "platform/shader/program.h"

#include <string>

namespace rb::shader {

class Builder {
public:
    explicit Builder(ProgramKind kind, uint8_t versionMajor = 3, uint8_t versionMinor = 0);

    // Registers and declarations.
    uint16_t AllocTemp(uint16_t count = 1); // first of `count` consecutive temps
    uint16_t TempCount() const { return program_.numTemps; }
    // Returns the register bound to the semantic, declaring the next free one if needed.
    uint16_t DeclareInput(Semantic semantic, uint8_t index = 0);
    uint16_t DeclareOutput(Semantic semantic, uint8_t index = 0);
    void DeclareSampler(uint8_t slot, TextureKind kind);
    void DeclareConstant(const std::string& name, RegFile file, uint16_t first, uint16_t count);
    Source Literal(float x, float y, float z, float w);
    Source Literal(float scalar) { return Literal(scalar, scalar, scalar, scalar); }

    // Instructions. Emit returns the index of the new instruction.
    uint32_t Emit(Opcode op, Dest dst = {}, Source a = {}, Source b = {}, Source c = {});
    uint32_t EmitTex(Opcode op, Dest dst, uint8_t sampler, Source coord, Source b = {},
                     Source c = {});
    uint32_t EmitDiscard(Source condition, CondTest test);
    void If(Source condition, CondTest test = CondTest::NonZero);
    void Else();
    void EndIf();
    void Loop(Source countStartStep); // i# or l#
    void EndLoop();
    void Break();
    void BreakIf(Source condition, CondTest test = CondTest::NonZero);

    Instruction& At(uint32_t index) { return program_.code[index]; }
    uint32_t InstructionCount() const { return static_cast<uint32_t>(program_.code.size()); }

    // Validates and hands over the program; the builder is left empty.
    bool Finish(Program* out, std::string* error);

private:
    Program program_;
};

} // namespace rb::shader
