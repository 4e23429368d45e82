// Disassembler: prints declarations and one indented line per instruction.
#include "platform/shader/disassembler.h"

#include <cstdio>

namespace rb::shader {

namespace {

// Turns a Program into readable text: a version line, the temp count, the declarations, then the
// code indented by block depth. Disassemble walks the program and calls DisassembleInstruction for
// each instruction, which joins the opcode name, its suffixes and the operand texts built by the
// small helpers here. Nothing is validated or modified, and values outside the known enumerators
// print as a question mark in register prefixes and test suffixes.
const char kComponents[] = "xyzw";

const char* FilePrefix(RegFile file) {
    switch (file) {
    case RegFile::Temp:
        return "r";
    case RegFile::Input:
        return "v";
    case RegFile::Output:
        return "o";
    case RegFile::ConstF:
        return "c";
    case RegFile::ConstI:
        return "i";
    case RegFile::ConstB:
        return "b";
    case RegFile::Literal:
        return "l";
    case RegFile::Address:
        return "a";
    case RegFile::LoopCounter:
        return "aL";
    }
    return "?";
}

// Index 4 in the ConstF file gives "c4"; relative to the x component of the address register it
// gives "c[a0.x + 4]", and with index 0 just "c[a0.x]". The loop counter has no index to print.
std::string Register(RegFile file, uint16_t index, RelKind rel, uint8_t relComponent) {
    std::string s = FilePrefix(file);
    if (file == RegFile::LoopCounter) {
        return s;
    }
    if (rel == RelKind::None) {
        return s + std::to_string(index);
    }
    s += "[";
    // The mask keeps the lookup within the four letters whatever relComponent holds.
    s += rel == RelKind::Address ? std::string("a0.") + kComponents[relComponent & 3] : "aL";
    if (index != 0) {
        s += " + " + std::to_string(index);
    }
    return s + "]";
}

std::string SourceText(const Source& src) {
    std::string reg = Register(src.file, src.index, src.rel, src.relComponent);
    // The identity swizzle is left out; any other is written with all four letters, so a
    // replicated x reads ".xxxx".
    if (src.swizzle != kSwizzleIdentity) {
        reg += ".";
        for (uint32_t c = 0; c < 4; ++c) {
            reg += kComponents[SwizzleOf(src.swizzle, c)];
        }
    }
    // Modifiers wrap the register together with its swizzle, as in "-|r1.xxxx|".
    switch (src.mod) {
    case SrcMod::Negate:
        return "-" + reg;
    case SrcMod::Abs:
        return "|" + reg + "|";
    case SrcMod::NegateAbs:
        return "-|" + reg + "|";
    default:
        return reg;
    }
}

std::string DestText(const Dest& dst) {
    std::string s = Register(dst.file, dst.index, dst.rel, dst.relComponent);
    if (dst.mask != kMaskAll) {
        s += ".";
        for (uint32_t c = 0; c < 4; ++c) {
            // Bit 0 stands for x and bit 3 for w, so mask 5 prints ".xz".
            if (dst.mask & (1u << c)) {
                s += kComponents[c];
            }
        }
    }
    return s;
}

const char* TestSuffix(CondTest test) {
    switch (test) {
    case CondTest::NonZero:
        return "_nz";
    case CondTest::Zero:
        return "_z";
    case CondTest::Negative:
        return "_neg";
    case CondTest::AnyNegative:
        return "_anyneg";
    }
    return "_?";
}

std::string Binding(const char* what, const char* prefix, const RegisterBinding& b) {
    return std::string(what) + " " + prefix + std::to_string(b.reg) + " " +
           SemanticName(b.semantic) + std::to_string(b.semanticIndex) + "\n";
}

std::string FloatText(float f) {
    char text[32];
    // Nine significant digits are enough to read back the same finite float: 0.1f prints as
    // 0.100000001, which tells it apart from its neighbours.
    std::snprintf(text, sizeof(text), "%.9g", f);
    return text;
}

} // namespace

std::string DisassembleInstruction(const Instruction& in) {
    const OpcodeInfo& info = GetOpcodeInfo(in.op);
    std::string line = info.name;
    if (in.op == Opcode::If || in.op == Opcode::BreakIf || in.op == Opcode::Discard) {
        line += TestSuffix(in.test);
    }
    if (info.hasDest && in.dst.saturate) {
        line += "_sat";
    }
    bool first = true;
    // The first operand follows the name after a space and later ones after a comma, so
    // instructions without a destination need no special case.
    auto operand = [&](const std::string& text) {
        line += first ? " " : ", ";
        line += text;
        first = false;
    };
    if (info.hasDest) {
        operand(DestText(in.dst));
    }
    // This range test depends on enum order: an opcode placed between Tex and TexProj gets a
    // sampler operand, and one outside does not. The slot is printed after the destination and
    // before the sources.
    if (in.op >= Opcode::Tex && in.op <= Opcode::TexProj) {
        std::string slot = "s";
        slot += std::to_string(in.sampler);
        operand(slot);
    }
    for (int i = 0; i < info.sources; ++i) {
        operand(SourceText(in.src[i]));
    }
    return line;
}

std::string Disassemble(const Program& p) {
    std::string out = p.kind == ProgramKind::Pixel ? "ps_" : "vs_";
    out += std::to_string(p.versionMajor) + "_" + std::to_string(p.versionMinor) + "\n";
    out += "temps " + std::to_string(p.numTemps) + "\n";
    for (const RegisterBinding& b : p.inputs) {
        out += Binding("dcl_input", "v", b);
    }
    for (const RegisterBinding& b : p.outputs) {
        out += Binding("dcl_output", "o", b);
    }
    for (const SamplerBinding& s : p.samplers) {
        out += "dcl_sampler s" + std::to_string(s.slot) + " " + TextureKindName(s.kind) + "\n";
    }
    for (size_t i = 0; i < p.literals.size(); ++i) {
        const float* v = p.literals[i].v;
        out += "literal l" + std::to_string(i) + " = (" + FloatText(v[0]) + ", " + FloatText(v[1]) +
               ", " + FloatText(v[2]) + ", " + FloatText(v[3]) + ")\n";
    }
    for (const ConstantRange& c : p.constants) {
        const char* prefix = FilePrefix(c.file);
        out += "constant " + c.name + " " + prefix + std::to_string(c.first);
        // A range starting at c0 with count 4 prints "c0..c3"; a single register prints without
        // the dots.
        if (c.count > 1) {
            out += std::string("..") + prefix + std::to_string(c.first + c.count - 1);
        }
        out += "\n";
    }
    int depth = 0;
    for (const Instruction& in : p.code) {
        if (in.op == Opcode::Else || in.op == Opcode::EndIf || in.op == Opcode::EndLoop) {
            // Closing instructions step back before they are printed, so they line up with their
            // opener. Stopping at zero lets unbalanced code print too; a negative depth could
            // become a huge size_t in the indent below.
            depth = depth > 0 ? depth - 1 : 0;
        }
        out += std::string(2 * static_cast<size_t>(depth + 1), ' ');
        out += DisassembleInstruction(in) + "\n";
        // Else appears in both tests: it drops one level for its own line and raises it again for
        // its body.
        if (in.op == Opcode::If || in.op == Opcode::Else || in.op == Opcode::Loop) {
            ++depth;
        }
    }
    return out;
}

} // namespace rb::shader
