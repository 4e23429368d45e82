// Validation: every rule of the format rejects a program that breaks it, with a message
// that names the problem; the builder's declarations and literals are reused.
#include "shader_harness.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

namespace rb::shader::testing {
namespace {

// A small valid vertex program to break in one place per case.
Program Base() {
    // Most cases patch this program by position, so its layout is fixed: instruction 0 reads v0
    // and c0, instruction 1 copies r0 to o0. Changing the order or the registers means changing
    // the cases too.
    Builder b(ProgramKind::Vertex);
    uint16_t v = b.DeclareInput(Semantic::Position, 0);
    uint16_t o = b.DeclareOutput(Semantic::Position, 0);
    // Only slot 0 is declared, which leaves slot 4 free to serve as the undeclared one and slot 0
    // as the one declared twice.
    b.DeclareSampler(0, TextureKind::Tex2D);
    // The name covers four registers, c0 to c3. The case that moves its start to 254 relies on
    // that count to reach 257.
    b.DeclareConstant("mWVP", RegFile::ConstF, 0, 4);
    // Two temporaries, so that an appended instruction can write r1 while reading r0 without
    // breaking the allocation rule as well.
    uint16_t t = b.AllocTemp(2);
    b.Emit(Opcode::Dp4, DstTemp(t).Mask("x"), SrcInput(v), SrcConstF(0));
    b.Emit(Opcode::Mov, DstOutput(o), SrcTemp(t));
    return Finish(b);
}

// Operands left out keep their default values. The sampler slot and the condition test have no
// parameter here, so a case that needs them sets them on the instruction afterwards.
Instruction Make(Opcode op, Dest d = {}, Source a = {}, Source b = {}) {
    Instruction in;
    in.op = op;
    in.dst = d;
    in.src[0] = a;
    in.src[1] = b;
    return in;
}

// Base has two instructions, so the first one appended lands at index 2, which is the number the
// "unclosed if" message quotes.
void Append(Program& p, std::initializer_list<Instruction> code) {
    p.code.insert(p.code.end(), code.begin(), code.end());
}

// One row of the table: breakIt damages a fresh copy of the Base program, and message needs to be
// only a fragment of the error that Validate then writes.
struct InvalidCase {
    const char* name;
    std::function<void(Program&)> breakIt;
    const char* message; // part of the expected error text
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// InvalidCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const InvalidCase& k, std::ostream* os) {
    *os << k.name;
}

// Names must stay distinct after punctuation and spaces have become underscores, because
// GoogleTest refuses two parameterized tests with the same name.
const InvalidCase kCases[] = {
    {"temp out of range", [](Program& p) { p.code[1].src[0].index = 5; }, "r5 not allocated"},
    {"undeclared input", [](Program& p) { p.code[0].src[0].index = 3; },
     "v3 is not a declared input"},
    {"reading an output", [](Program& p) { p.code[1].src[0] = Source{RegFile::Output}; },
     "outputs cannot be read"},
    {"writing an input", [](Program& p) { p.code[1].dst.file = RegFile::Input; },
     "destination must be r# or o#"},
    {"undeclared output", [](Program& p) { p.code[1].dst.index = 2; },
     "o2 is not a declared output"},
    {"empty write mask", [](Program& p) { p.code[1].dst.mask = 0; }, "write mask"},
    {"undefined literal", [](Program& p) { p.code[1].src[0] = SrcLiteral(7); }, "l7 not defined"},
    {"float constant out of range", [](Program& p) { p.code[0].src[1].index = kMaxConstF; },
     "out of range"},
    {"indexed int constant", [](Program& p) { p.code[1].src[0] = SrcConstI(0).RelA0(0); },
     "cannot be indexed"},
    {"address register as a source", [](Program& p) { p.code[1].src[0].file = RegFile::Address; },
     "a0 can only be used as a relative index"},
    {"unknown register file", [](Program& p) { p.code[1].src[0].file = RegFile(40); },
     "unknown register file"},
    {"unknown modifier", [](Program& p) { p.code[1].src[0].mod = SrcMod(7); }, "unknown modifier"},
    {"relative component out of range", [](Program& p) { p.code[1].src[0] = SrcTemp(0).RelA0(5); },
     "component 5 out of range"},
    {"unknown relative kind", [](Program& p) { p.code[1].src[0].rel = RelKind(9); },
     "unknown relative index kind"},
    {"unknown opcode", [](Program& p) { p.code[1].op = Opcode(200); }, "unknown opcode"},
    {"unknown condition test",
     [](Program& p) {
         // The block is closed and its operand is an allocated register, so the condition test
         // patched in below is the fault this case is about.
         Append(p, {Make(Opcode::If, {}, SrcTemp(0)), Make(Opcode::EndIf)});
         p.code[2].test = CondTest(9);
     },
     "unknown condition test"},
    {"else without if", [](Program& p) { Append(p, {Make(Opcode::Else)}); },
     "else without a matching if"},
    {"two elses",
     [](Program& p) {
         // The if is still open at the second else, yet it no longer matches: an if accepts one
         // else.
         Append(p, {Make(Opcode::If, {}, SrcTemp(0)), Make(Opcode::Else), Make(Opcode::Else),
                    Make(Opcode::EndIf)});
     },
     "else without a matching if"},
    {"endif without if", [](Program& p) { Append(p, {Make(Opcode::EndIf)}); },
     "endif without a matching if"},
    {"endif closing a loop",
     [](Program& p) {
         // A block is open when the endif arrives, but it is a loop. This checks that the kind of
         // the innermost block counts, not just the nesting depth.
         Append(p, {Make(Opcode::Loop, {}, SrcConstI(0)), Make(Opcode::EndIf)});
     },
     "endif without a matching if"},
    {"endloop without loop", [](Program& p) { Append(p, {Make(Opcode::EndLoop)}); },
     "endloop without a matching loop"},
    {"unclosed if", [](Program& p) { Append(p, {Make(Opcode::If, {}, SrcTemp(0))}); },
     "if at instruction 2 is not closed"},
    {"break outside a loop", [](Program& p) { Append(p, {Make(Opcode::Break)}); },
     "break outside a loop"},
    {"aL outside a loop", [](Program& p) { p.code[1].src[0] = SrcLoopCounter(); },
     "aL read outside a loop"},
    {"aL index outside a loop", [](Program& p) { p.code[1].src[0] = SrcTemp(0).RelAL(); },
     "indexed by aL outside a loop"},
    {"loops nested too deep",
     [](Program& p) {
         // The <= makes kMaxLoopNesting + 1 loops, the smallest number that breaks the limit.
         for (uint32_t i = 0; i <= kMaxLoopNesting; ++i) {
             Append(p, {Make(Opcode::Loop, {}, SrcConstI(0))});
         }
         // Closes as many loops as were opened, so that depth is the fault rather than an unclosed
         // block.
         for (uint32_t i = 0; i <= kMaxLoopNesting; ++i) {
             Append(p, {Make(Opcode::EndLoop)});
         }
     },
     "loops nested deeper"},
    {"blocks nested too deep",
     [](Program& p) {
         // Uses if blocks instead of loops, so the separate limit on loop nesting plays no part in
         // this case.
         for (uint32_t i = 0; i <= kMaxNesting; ++i) {
             Append(p, {Make(Opcode::If, {}, SrcTemp(0))});
         }
         for (uint32_t i = 0; i <= kMaxNesting; ++i) {
             Append(p, {Make(Opcode::EndIf)});
         }
     },
     "blocks nested deeper"},
    {"loop count from a temporary",
     [](Program& p) {
         // r0 is allocated and would be a valid source elsewhere; it is refused here because of
         // the register file it belongs to.
         Append(p, {Make(Opcode::Loop, {}, SrcTemp(0)), Make(Opcode::EndLoop)});
     },
     "loop count must be a plain i# or l#"},
    {"pixel instruction in a vertex program", [](Program& p) { p.code[1].op = Opcode::Ddx; },
     "only pixel programs"},
    {"undeclared sampler",
     [](Program& p) {
         // Both registers are allocated, which leaves the sampler slot as the thing to reject.
         Instruction in = Make(Opcode::TexLod, DstTemp(1), SrcTemp(0), SrcTemp(0));
         in.sampler = 4;
         Append(p, {in});
     },
     "sampler slot 4 is not declared"},
    {"address destination other than a0",
     [](Program& p) { Append(p, {Make(Opcode::Mova, DstTemp(0), SrcTemp(0))}); },
     "destination must be a0"},
    {"saturated address register",
     [](Program& p) { Append(p, {Make(Opcode::Mova, DstAddress().Sat(), SrcTemp(0))}); },
     "destination must be a0"},
    {"too many temporaries", [](Program& p) { p.numTemps = kMaxTemps + 1; },
     "temporaries, at most"},
    {"input register twice",
     [](Program& p) {
         // Register 0 already holds POSITION0. The new semantic differs, so the register clash is
         // reported and not a repeated semantic.
         p.inputs.push_back({0, Semantic::Normal, 0});
     },
     "input register 0 declared twice"},
    {"input semantic twice",
     [](Program& p) {
         // The reverse of the case above: register 1 is free, and the semantic is the one already
         // bound to register 0.
         p.inputs.push_back({1, Semantic::Position, 0});
     },
     "input semantic POSITION0 declared twice"},
    {"input register out of range",
     [](Program& p) {
         // The first register past the end: with a limit of 16, the valid ones are 0 to 15.
         p.inputs.push_back({uint16_t(kMaxInputs), Semantic::Normal, 0});
     },
     "input register 16 out of range"},
    {"unknown semantic", [](Program& p) { p.outputs[0].semantic = Semantic(40); },
     "unknown semantic"},
    {"semantic index too large", [](Program& p) { p.outputs[0].semanticIndex = 16; },
     "semantic index 16"},
    {"vertex program reading VPOS",
     [](Program& p) {
         p.inputs.push_back({1, Semantic::VPos, 0});
     },
     "vertex programs cannot read VPOS"},
    {"pixel program writing a texture coordinate",
     [](Program& p) {
         // Only the kind and the output's semantic change, so the same output register is now
         // judged by the pixel rules.
         p.kind = ProgramKind::Pixel;
         p.outputs[0].semantic = Semantic::TexCoord;
     },
     "pixel programs write only COLOR0..COLOR3 and DEPTH"},
    {"pixel program writing COLOR4",
     [](Program& p) {
         p.kind = ProgramKind::Pixel;
         // Index 4 is the first past COLOR3, the last color a pixel program may write.
         p.outputs[0] = {0, Semantic::Color, 4};
     },
     "COLOR4"},
    {"sampler slot twice",
     [](Program& p) {
         // The texture kind differs from the first declaration, showing that the slot number alone
         // makes a duplicate.
         p.samplers.push_back({0, TextureKind::Cube});
     },
     "sampler slot 0 declared twice"},
    {"sampler slot out of range",
     [](Program& p) {
         p.samplers.push_back({uint8_t(kMaxSamplers), TextureKind::Cube});
     },
     "sampler slot 16 out of range"},
    {"unknown texture kind", [](Program& p) { p.samplers[0].kind = TextureKind(9); },
     "unknown texture kind"},
    {"empty constant name", [](Program& p) { p.constants[0].name.clear(); },
     "constant name of 0 bytes"},
    {"long constant name",
     [](Program& p) { p.constants[0].name = std::string(kMaxNameLength + 1, 'a'); },
     "constant name of 64 bytes"},
    {"constant name with a space", [](Program& p) { p.constants[0].name = "m WVP"; },
     "not printable"},
    {"constant in temporaries", [](Program& p) { p.constants[0].file = RegFile::Temp; },
     "is not in c#, i# or b#"},
    {"constant range past the file",
     [](Program& p) { p.constants[0].first = uint16_t(kMaxConstF - 2); },
     "registers 254..257 out of range"},
    {"unsupported shader model", [](Program& p) { p.versionMajor = 4; },
     "unsupported shader model 4.0"},
};

class InvalidProgram : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidProgram, IsRejectedWithAMessage) {
    const InvalidCase& k = GetParam();
    Program p = Base();
    // Without this check the later test that validated is false could pass on a program that never
    // had the flag set.
    ASSERT_TRUE(p.validated);
    k.breakIt(p);
    std::string error;
    EXPECT_FALSE(Validate(p, &error));
    // breakIt leaves the flag alone, so it is still true from Base when Validate starts. A failed
    // validation has to clear it, or a broken program would go on passing for a validated one.
    EXPECT_FALSE(p.validated);
    EXPECT_NE(error.find(k.message), std::string::npos) << "error was: " << error;
}

INSTANTIATE_TEST_SUITE_P(Rules, InvalidProgram, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InvalidCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, so "temp out of range" becomes "temp_out_of_range".
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // The cast matters because isalnum has undefined behavior for a
                                 // negative char.
                                 if (!isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

TEST(Validate, FillsDerivedFields) {
    Builder b(ProgramKind::Pixel);
    b.DeclareInput(Semantic::TexCoord, 0);
    // Despite the variable's name this is input register 1, the second one declared, which is why
    // the input count below comes to 2.
    uint16_t v3 = b.DeclareInput(Semantic::Color, 1);
    EXPECT_EQ(b.DeclareInput(Semantic::TexCoord, 0), 0) << "an existing binding is reused";
    uint16_t o = b.DeclareOutput(Semantic::Color, 0);
    b.DeclareOutput(Semantic::Depth, 0);
    uint16_t t = b.AllocTemp();
    // The constant counts are the highest index read plus one: c9 gives 10, i2 gives 3 and b4,
    // read by the next instruction, gives 5.
    b.Emit(Opcode::Add, DstTemp(t), SrcConstF(9), SrcConstI(2));
    b.Emit(Opcode::Mul, DstOutput(o), SrcConstB(4), SrcInput(v3));
    Program p = Finish(b);
    EXPECT_EQ(p.inputRegisterCount, 2);
    EXPECT_EQ(p.outputRegisterCount, 2);
    EXPECT_EQ(p.constFUsed, 10);
    EXPECT_EQ(p.constIUsed, 3);
    EXPECT_EQ(p.constBUsed, 5);
    EXPECT_FALSE(p.usesDerivatives);

    Builder r(ProgramKind::Vertex);
    uint16_t ro = r.DeclareOutput(Semantic::Position, 0);
    r.Emit(Opcode::Mova, DstAddress(kMaskX), r.Literal(1));
    // The value of a0 is not known at validation, so the count covers the whole float file instead
    // of stopping at 4, as a plain read of c3 would.
    r.Emit(Opcode::Mov, DstOutput(ro), SrcConstF(3).RelA0(0));
    EXPECT_EQ(Finish(r).constFUsed, kMaxConstF) << "indexed reads may reach any constant";
}

TEST(Validate, BuilderReusesLiteralsBitForBit) {
    Builder b(ProgramKind::Vertex);
    Source a = b.Literal(1, 2, 3, 4);
    Source again = b.Literal(1, 2, 3, 4);
    // -0.0f == 0.0f is true, so a literal pool that compared values would merge these two and lose
    // the sign. Comparing the bits keeps them apart.
    Source negativeZero = b.Literal(-0.0f);
    Source zero = b.Literal(0.0f);
    EXPECT_EQ(a.index, again.index);
    EXPECT_NE(negativeZero.index, zero.index);
}

TEST(Validate, BuilderReportsUnbalancedBlocksAtFinish) {
    Builder b(ProgramKind::Vertex);
    b.Loop(b.Literal(2, 0, 1, 0));
    b.If(SrcLoopCounter());
    // The if is the innermost open block here, so this endloop has nothing to match. The builder
    // accepts the call, and the error comes out only at Finish.
    b.EndLoop();
    Program p;
    std::string error;
    EXPECT_FALSE(b.Finish(&p, &error));
    EXPECT_NE(error.find("endloop without a matching loop"), std::string::npos) << error;
}

} // namespace
} // namespace rb::shader::testing
