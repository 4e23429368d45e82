// Validate: the one place that decides whether a program is well formed.
//
// Sections: header and declarations; operands; per-opcode rules; control flow and the
// derived fields. Every failure names the declaration or instruction and the problem.
#include "platform/shader/program.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace rb::shader {

namespace {

// Checks one program in two passes, CheckHeader and then CheckCode, and stops at the first
// failure. The derived fields (register counts, constants used, flags, branch targets) are written
// into the program while it is checked, so a failed run leaves them partly filled. The operand
// checks read the register counts that the header pass computes, so the two passes cannot be
// swapped.
struct Checker {
    Program& program;
    std::string* error;
    // Kept by CheckCode. Fail reads it only while inInstruction is set, to put the instruction's
    // number and name before the message.
    uint32_t instructionIndex = 0;
    bool inInstruction = false;
    // Number of loops open around the instruction being checked. It goes up after a loop's own
    // operands are checked and down before those of its endloop, so both count as outside.
    int loopDepth = 0;

    // Returns false in every case, so a check can report and leave in one statement. The attribute
    // counts the hidden this as argument 1, which makes the format argument 2. Messages over 255
    // characters are cut, and a null error just drops the text.
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        if (error) {
            if (inInstruction) {
                char where[96];
                std::snprintf(where, sizeof(where), "instruction %u (%s): ", instructionIndex,
                              GetOpcodeInfo(program.code[instructionIndex].op).name);
                *error = std::string(where) + text;
            } else {
                *error = text;
            }
        }
        return false;
    }

    // --- Header and declarations -------------------------------------------------------

    bool CheckBindings(const std::vector<RegisterBinding>& list, const char* what,
                       uint32_t maxRegisters, uint16_t* registerCount) {
        *registerCount = 0;
        // Limiting the count first also bounds the pairwise search for duplicates below.
        if (list.size() > maxRegisters) {
            return Fail("%zu %s declared, at most %u allowed", list.size(), what, maxRegisters);
        }
        for (size_t i = 0; i < list.size(); ++i) {
            const RegisterBinding& b = list[i];
            if (b.reg >= maxRegisters) {
                return Fail("%s register %u out of range (at most %u)", what, b.reg,
                            maxRegisters - 1);
            }
            // The enum field can hold any number, so it is checked before later messages pass it
            // to SemanticName.
            if (static_cast<uint32_t>(b.semantic) >= kSemanticCount) {
                return Fail("%s register %u has an unknown semantic %u", what, b.reg,
                            static_cast<unsigned>(b.semantic));
            }
            if (b.semanticIndex > kMaxSemanticIndex) {
                return Fail("%s register %u: semantic index %u above %u", what, b.reg,
                            b.semanticIndex, kMaxSemanticIndex);
            }
            // Each entry is compared with the earlier ones, so every pair is seen once. A register
            // may appear once, and so may a semantic together with its index: COLOR0 and COLOR1
            // can coexist, two COLOR0 cannot.
            for (size_t j = 0; j < i; ++j) {
                if (list[j].reg == b.reg) {
                    return Fail("%s register %u declared twice", what, b.reg);
                }
                if (list[j].semantic == b.semantic && list[j].semanticIndex == b.semanticIndex) {
                    return Fail("%s semantic %s%u declared twice", what, SemanticName(b.semantic),
                                b.semanticIndex);
                }
            }
            // The count is the highest register plus one, not the number of declarations: v0 and
            // v5 alone give 6. Direct operands must therefore still ask Declared about the gaps,
            // while relative ones are held to this count.
            if (b.reg + 1u > *registerCount) {
                *registerCount = static_cast<uint16_t>(b.reg + 1u);
            }
        }
        return true;
    }

    // Applies the rules that depend on the program kind. It runs after both binding lists have
    // passed, so the semantics here are known to be in range.
    bool CheckSemanticUse() {
        bool pixel = program.kind == ProgramKind::Pixel;
        for (const RegisterBinding& b : program.inputs) {
            bool pixelOnly = b.semantic == Semantic::VPos || b.semantic == Semantic::VFace;
            if (!pixel && pixelOnly) {
                return Fail("vertex programs cannot read %s", SemanticName(b.semantic));
            }
            if (pixel && b.semantic == Semantic::PositionT) {
                return Fail("pixel programs cannot read POSITIONT");
            }
        }
        for (const RegisterBinding& b : program.outputs) {
            // Pixel outputs are a closed list, vertex outputs an open one: a vertex program may
            // write any known semantic except the three named in the else branch.
            if (pixel) {
                bool color = b.semantic == Semantic::Color && b.semanticIndex < 4;
                bool depth = b.semantic == Semantic::Depth && b.semanticIndex == 0;
                if (!color && !depth) {
                    return Fail("pixel programs write only COLOR0..COLOR3 and DEPTH, not %s%u",
                                SemanticName(b.semantic), b.semanticIndex);
                }
            } else if (b.semantic == Semantic::VPos || b.semantic == Semantic::VFace ||
                       b.semantic == Semantic::PositionT) {
                return Fail("vertex programs cannot write %s", SemanticName(b.semantic));
            }
        }
        return true;
    }

    // The kind is settled first because later checks ask only whether a program is a pixel or a
    // vertex program and would let a third value slip between the two.
    bool CheckHeader() {
        if (program.kind != ProgramKind::Vertex && program.kind != ProgramKind::Pixel) {
            return Fail("unknown program kind %u", static_cast<unsigned>(program.kind));
        }
        // Accepts major versions 1 to 3 with minor versions 0 to 15, so 2.1 passes and 4.0 does
        // not.
        if (program.versionMajor < 1 || program.versionMajor > 3 || program.versionMinor > 15) {
            return Fail("unsupported shader model %u.%u", program.versionMajor,
                        program.versionMinor);
        }
        if (program.numTemps > kMaxTemps) {
            return Fail("%u temporaries, at most %u allowed", program.numTemps, kMaxTemps);
        }
        // The short circuit matters: CheckSemanticUse runs only when both lists are well formed,
        // and the two calls fill in the register counts that CheckSource and CheckDest use.
        if (!CheckBindings(program.inputs, "input", kMaxInputs, &program.inputRegisterCount) ||
            !CheckBindings(program.outputs, "output", kMaxOutputs, &program.outputRegisterCount) ||
            !CheckSemanticUse()) {
            return false;
        }
        if (program.samplers.size() > kMaxSamplers) {
            return Fail("%zu samplers declared, at most %u allowed", program.samplers.size(),
                        kMaxSamplers);
        }
        for (size_t i = 0; i < program.samplers.size(); ++i) {
            const SamplerBinding& s = program.samplers[i];
            if (s.slot >= kMaxSamplers) {
                return Fail("sampler slot %u out of range (at most %u)", s.slot, kMaxSamplers - 1);
            }
            // Cube has to remain the last texture kind, since every larger value is refused here.
            if (static_cast<uint32_t>(s.kind) > static_cast<uint32_t>(TextureKind::Cube)) {
                return Fail("sampler slot %u has an unknown texture kind %u", s.slot,
                            static_cast<unsigned>(s.kind));
            }
            // Instructions refer to samplers by slot, so a slot must identify a single
            // declaration.
            for (size_t j = 0; j < i; ++j) {
                if (program.samplers[j].slot == s.slot) {
                    return Fail("sampler slot %u declared twice", s.slot);
                }
            }
        }
        if (program.literals.size() > kMaxLiterals) {
            return Fail("%zu literals, at most %u allowed", program.literals.size(), kMaxLiterals);
        }
        return CheckConstants() && CheckCodeSize();
    }

    // Each named range is checked by itself and not against the others, so two names may cover the
    // same registers.
    bool CheckConstants() {
        if (program.constants.size() > kMaxConstantNames) {
            return Fail("%zu named constants, at most %u allowed", program.constants.size(),
                        kMaxConstantNames);
        }
        for (const ConstantRange& c : program.constants) {
            if (c.name.empty() || c.name.size() > kMaxNameLength) {
                return Fail("constant name of %zu bytes (1 to %u allowed)", c.name.size(),
                            kMaxNameLength);
            }
            for (char ch : c.name) {
                // Works whether char is signed or not: bytes from 0x80 up are either negative and
                // caught by the first test, or above '~' and caught by the second. The space is
                // refused too. In the message, the cast through unsigned char keeps 0xe9 from
                // printing as 0xffffffe9.
                if (ch <= ' ' || ch > '~') {
                    return Fail("constant name has a character 0x%02x that is not printable",
                                static_cast<unsigned>(static_cast<unsigned char>(ch)));
                }
            }
            // A limit of 0 doubles as the mark for a register file that cannot hold named
            // constants.
            uint32_t limit = c.file == RegFile::ConstF   ? kMaxConstF
                             : c.file == RegFile::ConstI ? kMaxConstI
                             : c.file == RegFile::ConstB ? kMaxConstB
                                                         : 0;
            if (limit == 0) {
                return Fail("constant '%s' is not in c#, i# or b#", c.name.c_str());
            }
            // The sum is one past the last register, so it may equal the limit: first 4 with count
            // 3 covers registers 4 to 6 and needs a limit of at least 7. An empty range is
            // refused.
            if (c.count == 0 || uint32_t(c.first) + c.count > limit) {
                return Fail("constant '%s' registers %u..%u out of range", c.name.c_str(), c.first,
                            uint32_t(c.first) + c.count - 1);
            }
        }
        return true;
    }

    // Sets only an upper bound. A program without instructions passes here and in CheckCode.
    bool CheckCodeSize() {
        if (program.code.size() > kMaxInstructions) {
            return Fail("%zu instructions, at most %u allowed", program.code.size(),
                        kMaxInstructions);
        }
        return true;
    }

    // --- Operands ----------------------------------------------------------------------

    bool Declared(const std::vector<RegisterBinding>& list, uint16_t reg) {
        // Searches by register number, because declarations may come in any order and leave gaps,
        // so a register's number is not its position in the list.
        for (const RegisterBinding& b : list) {
            if (b.reg == reg) {
                return true;
            }
        }
        return false;
    }

    // Shared by sources and destinations, with what naming the operand in messages. Only the kind
    // of index and its component can be judged here, as the index value exists only at run time.
    bool CheckRel(RelKind rel, uint8_t component, const char* what) {
        switch (rel) {
        case RelKind::None:
            return true;
        case RelKind::Address:
            if (component > 3) {
                return Fail("%s: relative index component %u out of range", what, component);
            }
            // Indexing through a0 sets the flag even if no mova in the program writes a0;
            // CheckInstruction sets it for mova as well.
            program.usesAddressRegister = true;
            return true;
        case RelKind::LoopCounter:
            // Relies on loopDepth being the depth at which the current instruction runs, which
            // CheckCode arranges.
            if (loopDepth == 0) {
                return Fail("%s: indexed by aL outside a loop", what);
            }
            return true;
        }
        return Fail("%s: unknown relative index kind %u", what, static_cast<unsigned>(rel));
    }

    // Checks one source operand and raises the constant counts it implies. For a relative operand
    // only the base index is tested against the size of the file, since the final register depends
    // on a run-time value. The number n serves the messages only.
    bool CheckSource(const Source& s, int n) {
        char what[16];
        std::snprintf(what, sizeof(what), "source %d", n);
        if (static_cast<uint8_t>(s.mod) > 3) {
            return Fail("%s: unknown modifier %u", what, static_cast<unsigned>(s.mod));
        }
        if (!CheckRel(s.rel, s.relComponent, what)) {
            return false;
        }
        bool rel = s.rel != RelKind::None;
        switch (s.file) {
        case RegFile::Temp:
            if (s.index >= program.numTemps) {
                return Fail("%s: r%u not allocated (%u temporaries)", what, s.index,
                            program.numTemps);
            }
            break;
        case RegFile::Input:
            // A direct read must hit a declared register. A relative read only needs its base
            // below the register count: with v0 and v5 declared, a plain v3 fails but v3 plus an
            // index passes.
            if (rel ? s.index >= program.inputRegisterCount : !Declared(program.inputs, s.index)) {
                return Fail("%s: v%u is not a declared input", what, s.index);
            }
            break;
        case RegFile::ConstF:
            if (s.index >= kMaxConstF) {
                return Fail("%s: c%u out of range", what, s.index);
            }
            // A relative read may reach any constant, so the whole file counts as used. Otherwise
            // the count is a high-water mark: reading c7 raises it to 8, and a later c2 leaves it
            // there.
            if (rel) {
                program.constFUsed = kMaxConstF;
            } else if (s.index + 1u > program.constFUsed) {
                program.constFUsed = static_cast<uint16_t>(s.index + 1u);
            }
            break;
        case RegFile::ConstI:
        case RegFile::ConstB: {
            bool isInt = s.file == RegFile::ConstI;
            uint32_t limit = isInt ? kMaxConstI : kMaxConstB;
            if (rel) {
                return Fail("%s: %s# cannot be indexed", what, isInt ? "i" : "b");
            }
            if (s.index >= limit) {
                return Fail("%s: %s%u out of range", what, isInt ? "i" : "b", s.index);
            }
            // The reference lets one piece of code keep the high-water mark of either file.
            uint16_t& used = isInt ? program.constIUsed : program.constBUsed;
            if (s.index + 1u > used) {
                used = static_cast<uint16_t>(s.index + 1u);
            }
            break;
        }
        case RegFile::Literal:
            if (s.index >= program.literals.size()) {
                return Fail("%s: l%u not defined (%zu literals)", what, s.index,
                            program.literals.size());
            }
            break;
        case RegFile::LoopCounter:
            // aL is a single register, so the only valid form is index 0 without a relative part.
            if (rel || s.index != 0) {
                return Fail("%s: aL takes no index", what);
            }
            if (loopDepth == 0) {
                return Fail("%s: aL read outside a loop", what);
            }
            break;
        case RegFile::Output:
            return Fail("%s: outputs cannot be read", what);
        case RegFile::Address:
            return Fail("%s: a0 can only be used as a relative index", what);
        default:
            return Fail("%s: unknown register file %u", what, static_cast<unsigned>(s.file));
        }
        return true;
    }

    // The address flag is true only for mova, which must write a0. All other instructions with a
    // destination must write r# or o#.
    bool CheckDest(const Dest& d, bool address) {
        // Bit c of the mask stands for component c, so 0x5 writes components 0 and 2. Refusing 0
        // means that an instruction with a destination writes at least one component.
        if (d.mask == 0 || d.mask > kMaskAll) {
            return Fail("destination: write mask 0x%x is not one of 1..15", d.mask);
        }
        if (!CheckRel(d.rel, d.relComponent, "destination")) {
            return false;
        }
        bool rel = d.rel != RelKind::None;
        if (address) {
            if (d.file != RegFile::Address || d.index != 0 || rel || d.saturate) {
                return Fail("destination must be a0 without index or saturation");
            }
            return true;
        }
        switch (d.file) {
        case RegFile::Temp:
            if (d.index >= program.numTemps) {
                return Fail("destination: r%u not allocated (%u temporaries)", d.index,
                            program.numTemps);
            }
            return true;
        case RegFile::Output:
            // Same rule as for inputs: a direct write needs a declared register, a relative one
            // only a base below the register count.
            if (rel ? d.index >= program.outputRegisterCount
                    : !Declared(program.outputs, d.index)) {
                return Fail("destination: o%u is not a declared output", d.index);
            }
            return true;
        default:
            return Fail("destination must be r# or o#, not register file %u",
                        static_cast<unsigned>(d.file));
        }
    }

    // --- Per-opcode rules --------------------------------------------------------------

    static bool IsPixelOnly(Opcode op) {
        // Lists the texture opcodes one by one instead of calling IsTexture. An opcode placed
        // between Tex and TexProj stays usable in vertex programs unless it is added here too.
        return op == Opcode::Ddx || op == Opcode::Ddy || op == Opcode::Tex ||
               op == Opcode::TexBias || op == Opcode::TexProj || op == Opcode::Discard;
    }

    // Depends on the order of the enum: opcodes that sample must lie between Tex and TexProj to
    // have their sampler slot checked.
    static bool IsTexture(Opcode op) { return op >= Opcode::Tex && op <= Opcode::TexProj; }

    // Judges one instruction at the current loopDepth and folds what it uses into the program's
    // flags. CheckCode calls it after closing a block and before opening one.
    bool CheckInstruction(const Instruction& in) {
        if (static_cast<uint32_t>(in.op) >= kOpcodeCount) {
            return Fail("unknown opcode %u", static_cast<unsigned>(in.op));
        }
        if (program.kind == ProgramKind::Vertex && IsPixelOnly(in.op)) {
            return Fail("only pixel programs may use this instruction");
        }
        // Tested for every opcode, including those that do not branch, so the field must hold a
        // valid value everywhere. AnyNegative has to stay the last enumerator.
        if (static_cast<uint8_t>(in.test) > static_cast<uint8_t>(CondTest::AnyNegative)) {
            return Fail("unknown condition test %u", static_cast<unsigned>(in.test));
        }
        const OpcodeInfo& info = GetOpcodeInfo(in.op);
        // The count must come unmodified from one fixed register. Whether that register is in
        // range is left to CheckSource below.
        if (in.op == Opcode::Loop) {
            const Source& s = in.src[0];
            if ((s.file != RegFile::ConstI && s.file != RegFile::Literal) ||
                s.rel != RelKind::None || s.mod != SrcMod::None) {
                return Fail("the loop count must be a plain i# or l# register");
            }
        }
        // Only the first info.sources entries mean anything; the rest of src is neither checked
        // nor counted as used.
        for (int i = 0; i < info.sources; ++i) {
            if (!CheckSource(in.src[i], i)) {
                return false;
            }
        }
        if (info.hasDest && !CheckDest(in.dst, in.op == Opcode::Mova)) {
            return false;
        }
        if (IsTexture(in.op)) {
            if (!program.FindSampler(in.sampler)) {
                return Fail("sampler slot %u is not declared", in.sampler);
            }
            // The opcodes are named again because the range tested by IsTexture may hold ones that
            // need a sampler but no derivatives.
            program.usesDerivatives |=
                in.op == Opcode::Tex || in.op == Opcode::TexBias || in.op == Opcode::TexProj;
        }
        // The flags are only ever raised here, so one matching instruction anywhere is enough.
        // Validate lowers them before the run.
        program.usesDerivatives |= in.op == Opcode::Ddx || in.op == Opcode::Ddy;
        program.usesAddressRegister |= in.op == Opcode::Mova;
        return true;
    }

    // --- Control flow ------------------------------------------------------------------

    struct Open {
        Opcode op; // If, Else or Loop
        // Index of the instruction whose target is filled in when the block's next part or end is
        // found.
        uint32_t at;
    };

    // One forward pass with a stack of open blocks; targets are filled in backwards once the
    // matching instruction turns up. With if at 0, else at 2 and endif at 4, the if gets target 2
    // and the else gets 4. With loop at 5 and endloop at 8, each points at the other.
    bool CheckCode() {
        std::vector<Open> stack;
        for (uint32_t i = 0; i < program.code.size(); ++i) {
            instructionIndex = i;
            inInstruction = true;
            Instruction& in = program.code[i];
            // Clears the target of an earlier validation. Only if, else, loop and endloop receive
            // a new one; every other instruction keeps 0.
            in.target = 0;
            // Close blocks before checking operands so that aL use is judged by the depth
            // the instruction runs at.
            switch (in.op) {
            case Opcode::Else:
                // Demanding an If on top also refuses a second else, because the first one has
                // replaced the If entry.
                if (stack.empty() || stack.back().op != Opcode::If) {
                    return Fail("else without a matching if");
                }
                program.code[stack.back().at].target = i;
                // The else takes over the entry, so endif will set the target of the else and
                // nesting does not grow.
                stack.back() = {Opcode::Else, i};
                break;
            case Opcode::EndIf:
                if (stack.empty() || stack.back().op == Opcode::Loop) {
                    return Fail("endif without a matching if");
                }
                program.code[stack.back().at].target = i;
                stack.pop_back();
                break;
            case Opcode::EndLoop:
                if (stack.empty() || stack.back().op != Opcode::Loop) {
                    return Fail("endloop without a matching loop");
                }
                program.code[stack.back().at].target = i;
                in.target = stack.back().at;
                stack.pop_back();
                --loopDepth;
                break;
            case Opcode::Break:
            case Opcode::BreakIf:
                // Asks for the loop depth and not the top of the stack, since a break may sit in
                // an if block inside the loop.
                if (loopDepth == 0) {
                    return Fail("break outside a loop");
                }
                break;
            default:
                break;
            }
            if (!CheckInstruction(in)) {
                return false;
            }
            // Opening comes after the operand check, so a loop's count is judged outside the loop
            // it starts.
            if (in.op == Opcode::If || in.op == Opcode::Loop) {
                // Tested before the push, so exactly kMaxNesting blocks may be open at once. Loops
                // count toward this limit as well as their own.
                if (stack.size() >= kMaxNesting) {
                    return Fail("blocks nested deeper than %u", kMaxNesting);
                }
                if (in.op == Opcode::Loop && loopDepth >= int(kMaxLoopNesting)) {
                    return Fail("loops nested deeper than %u", kMaxLoopNesting);
                }
                stack.push_back({in.op, i});
                // Adds 1 for a loop and 0 for an if.
                loopDepth += in.op == Opcode::Loop;
            }
        }
        // The failure below concerns the whole program and names the opening instruction itself,
        // so it must not carry the last instruction's prefix.
        inInstruction = false;
        if (!stack.empty()) {
            // Reports the innermost open block. After an else, that is the else and not its if.
            const Open& open = stack.back();
            return Fail("%s at instruction %u is not closed",
                        GetOpcodeInfo(program.code[open.at].op).name, open.at);
        }
        return true;
    }
};

// Which temporary and output components a run has to clear: those that an instruction
// may read, or that the program may leave unwritten (outputs), before an instruction
// outside every block writes them. Such a write covers every lane, and code before it in
// program order never runs after it, so nothing sees the component's earlier contents.
// Relative indexing clears the whole file.
void FindRegistersToClear(Program& p) {
    // A component leaves kUntouched at most once, so its first read or write in program order
    // decides. If a top-level instruction writes components 0 and 1 of r0 and a later one reads
    // all four, 0 and 1 are kWritten, 2 and 3 become kClear, and the clear mask of r0 is 0xc.
    constexpr uint8_t kUntouched = 0, kClear = 1, kWritten = 2;
    // Four entries per register; component c of register r is at r * 4 + c.
    std::vector<uint8_t> temps(static_cast<size_t>(p.numTemps) * 4, kUntouched);
    std::vector<uint8_t> outputs(static_cast<size_t>(p.outputRegisterCount) * 4, kUntouched);
    bool relativeTemps = false, relativeOutputs = false;
    int depth = 0;
    for (const Instruction& in : p.code) {
        const OpcodeInfo& info = GetOpcodeInfo(in.op);
        // Sources are handled before the destination because an instruction reads before it
        // writes: a first add of r0 and r1 into r0 needs the old r0 cleared.
        for (int i = 0; i < info.sources; ++i) {
            const Source& src = in.src[i];
            if (src.file != RegFile::Temp) {
                continue;
            }
            // A relative read may reach any temporary, so no single entry can be marked. The range
            // test keeps the table access in bounds without leaning on CheckSource.
            if (src.rel != RelKind::None || src.index >= p.numTemps) {
                relativeTemps = true;
                continue;
            }
            // All four swizzle slots count as read, whatever the opcode or write mask really
            // needs. This can clear too much but not too little.
            for (uint32_t c = 0; c < 4; ++c) {
                uint8_t& state = temps[src.index * 4u + SwizzleOf(src.swizzle, c)];
                state = state == kUntouched ? kClear : state;
            }
        }
        // An else leaves the depth alone, so both branches count as inside the block.
        if (in.op == Opcode::EndIf || in.op == Opcode::EndLoop) {
            --depth;
        }
        if (info.hasDest && (in.dst.file == RegFile::Temp || in.dst.file == RegFile::Output)) {
            const bool temp = in.dst.file == RegFile::Temp;
            std::vector<uint8_t>& table = temp ? temps : outputs;
            const uint32_t count = temp ? p.numTemps : p.outputRegisterCount;
            if (in.dst.rel != RelKind::None || in.dst.index >= count) {
                (temp ? relativeTemps : relativeOutputs) = true;
            } else {
                for (uint32_t c = 0; c < 4; ++c) {
                    uint8_t& state = table[in.dst.index * 4u + c];
                    // A write inside a block may be skipped or miss some lanes, so a component
                    // first written there is cleared. A later write at top level does not undo
                    // that, because the state is no longer kUntouched.
                    if ((in.dst.mask & (1u << c)) && state == kUntouched) {
                        state = depth == 0 ? kWritten : kClear;
                    }
                }
            }
        }
        if (in.op == Opcode::If || in.op == Opcode::Loop) {
            ++depth;
        }
    }
    // Packs the states into one byte per register, bit c for component c. An untouched output
    // still reaches whoever consumes it and has to be cleared, while an untouched temporary is
    // never seen; untouchedToo makes that difference.
    auto masks = [](const std::vector<uint8_t>& table, bool all, bool untouchedToo) {
        std::vector<uint8_t> out(table.size() / 4, 0);
        for (size_t r = 0; r < out.size(); ++r) {
            for (uint32_t c = 0; c < 4; ++c) {
                const uint8_t state = table[r * 4 + c];
                if (all || state == kClear || (untouchedToo && state == kUntouched)) {
                    out[r] |= static_cast<uint8_t>(1u << c);
                }
            }
        }
        return out;
    };
    p.tempsToClear = masks(temps, relativeTemps, false);
    p.outputsToClear = masks(outputs, relativeOutputs, true);
}

} // namespace

// Can be called again on the same program, since the derived state starts afresh each time. The
// error string is written only on failure. A failed call leaves validated false and the old
// revision in place.
bool Validate(Program& program, std::string* error) {
    program.validated = false;
    // These must start at 0, because CheckSource only ever raises them.
    program.constFUsed = program.constIUsed = program.constBUsed = 0;
    program.usesDerivatives = false;
    program.usesAddressRegister = false;
    Checker checker{program, error};
    if (!checker.CheckHeader() || !checker.CheckCode()) {
        return false;
    }
    // Runs only on code that passed, since it relies on balanced blocks, valid opcodes and the
    // final register counts.
    FindRegistersToClear(program);
    // Every validation gets a number of its own, so that an interpreter that prepared the
    // program's instructions before knows whether they may have changed since.
    static std::atomic<uint64_t> validations{0};
    // fetch_add returns the value before the addition, so the first validation gets 1. Relaxed
    // order is enough because only the uniqueness of the number matters, also between threads.
    program.revision = validations.fetch_add(1, std::memory_order_relaxed) + 1;
    program.validated = true;
    return true;
}

} // namespace rb::shader
