// Operands: reading sources into lane arrays, writing results with mask and saturation.
//
// Sections: register lookup; sources; destinations; conditions.
#include "platform/shader/interpreter_state.h"

#include "platform/shader/alu_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rb::shader {

namespace {

// --- Register lookup -----------------------------------------------------------------------

bool IsUniformFile(RegFile file) {
    // In these files a register holds the same value for every lane, so a read with one index for
    // the whole batch yields a single value per component instead of a lane array.
    return file == RegFile::ConstF || file == RegFile::ConstI || file == RegFile::ConstB ||
           file == RegFile::Literal || file == RegFile::LoopCounter;
}

// The four components of a uniform register; zero outside the register file.
void ReadUniform(const InterpreterState& s, RegFile file, int64_t index, float out[4]) {
    // Starting from zero lets each failed bounds check, absent bank or unlisted file simply fall
    // through. The index is signed and 64 bits wide, so register 2 with an offset of -5 arrives as
    // -3 and is rejected rather than wrapping around.
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    const ConstantBank& k = s.context->constants;
    switch (file) {
    case RegFile::ConstF:
        if (index >= 0 && index < int64_t(k.fCount) && k.f) {
            for (int c = 0; c < 4; ++c) {
                out[c] = k.f[index][c];
            }
        }
        break;
    case RegFile::ConstI:
        if (index >= 0 && index < int64_t(k.iCount) && k.i) {
            for (int c = 0; c < 4; ++c) {
                // Registers are read as floats, so integers beyond 2^24 in magnitude may be
                // rounded to the nearest float.
                out[c] = static_cast<float>(k.i[index][c]);
            }
        }
        break;
    case RegFile::ConstB:
        if (index >= 0 && index < int64_t(k.bCount) && k.b) {
            // A boolean is one number, copied to all four components so that any swizzle reads it,
            // as 1 or 0.
            out[0] = out[1] = out[2] = out[3] = k.b[index] ? 1.0f : 0.0f;
        }
        break;
    case RegFile::Literal:
        if (index >= 0 && index < int64_t(s.program->literals.size())) {
            for (int c = 0; c < 4; ++c) {
                out[c] = s.program->literals[index].v[c];
            }
        }
        break;
    case RegFile::LoopCounter:
        out[0] = out[1] = out[2] = out[3] = static_cast<float>(s.loopCounter);
        break;
    default:
        break;
    }
}

// A per-lane register for reading, or null outside its file.
const LaneVec4* LaneRegister(const InterpreterState& s, RegFile file, int64_t index) {
    // Relative addressing can produce a negative index. Output is not among the files below, so
    // reading an output register also yields null, which FetchSource treats as zero.
    if (index < 0) {
        return nullptr;
    }
    if (file == RegFile::Temp && index < s.program->numTemps) {
        return &s.temps[index];
    }
    if (file == RegFile::Input && index < s.program->inputRegisterCount) {
        return &s.inputs[index];
    }
    return nullptr;
}

// A per-lane register for writing, or null outside its file.
LaneVec4* WritableRegister(InterpreterState& s, RegFile file, int64_t index) {
    // Only temporaries and outputs can be written. Null means that the write has no target, and
    // the callers then drop it.
    if (index < 0) {
        return nullptr;
    }
    if (file == RegFile::Temp && index < s.program->numTemps) {
        return &s.temps[index];
    }
    if (file == RegFile::Output && index < s.program->outputRegisterCount) {
        return &s.batch->outputs[index];
    }
    return nullptr;
}

} // namespace

// --- Sources -------------------------------------------------------------------------------

Fetched FetchSource(InterpreterState& s, const Source& src, uint8_t need, int slot) {
    // Produces either pointers to lane arrays (p) or one value per component (u), with the swizzle
    // and modifier already applied. Pointers lead into the register where possible and otherwise
    // into scratch[slot]. Sources of one instruction therefore need different slots, and a scratch
    // result lasts only until its slot is used again.
    Fetched f;
    f.uniform = false;
    // The common operands first: a register without relative index or modifier, and
    // literals.
    if (src.rel == RelKind::None && src.mod == SrcMod::None) {
        const LaneVec4* reg = nullptr;
        if (src.file == RegFile::Temp && src.index < s.program->numTemps) {
            reg = &s.temps[src.index];
        } else if (src.file == RegFile::Input && src.index < s.program->inputRegisterCount) {
            reg = &s.inputs[src.index];
        }
        if (reg) {
            for (uint32_t c = 0; c < 4; ++c) {
                // A swizzle on a lane register costs no copy, because only the pointers are
                // rearranged: with yyyy all four point at the register's y array. All components
                // are set, whatever need says.
                f.p[c] = reg->c[SwizzleOf(src.swizzle, c)];
            }
            return f;
        }
        if (src.file == RegFile::Literal && src.index < s.program->literals.size()) {
            const float* v = s.program->literals[src.index].v;
            f.uniform = true;
            for (uint32_t c = 0; c < 4; ++c) {
                f.u[c] = v[SwizzleOf(src.swizzle, c)];
            }
            return f;
        }
        // Float constants are fetched again at the start of every run.
        const ConstantBank& k = s.context->constants;
        // An index beyond the bank does not end here; it falls through to the general code below,
        // which reads it as zero.
        if (src.file == RegFile::ConstF && src.index < k.fCount && k.f) {
            const float* v = k.f[src.index];
            f.uniform = true;
            for (uint32_t c = 0; c < 4; ++c) {
                f.u[c] = v[SwizzleOf(src.swizzle, c)];
            }
            return f;
        }
    }
    // Held as a signed 64-bit number, so that a negative loop counter or offset can take it below
    // zero and be caught by the bounds checks.
    int64_t index = src.index;
    if (src.rel == RelKind::LoopCounter) {
        index += s.loopCounter;
    }
    const size_t n = s.lanes;
    // With index 4 and offsets 0 and 3, the first lane reads register 4 and the second register 7.
    // Even a constant becomes a per-lane operand this way. Masked lanes are gathered as well, and
    // an offset that leads outside the file reads as zero for that lane alone.
    if (src.rel == RelKind::Address) {
        // A different register per lane: gather into scratch.
        LaneVec4& out = s.scratch[slot];
        const int32_t* offset = s.a0[src.relComponent & 3];
        bool uniformFile = IsUniformFile(src.file);
        for (uint32_t c = 0; c < 4; ++c) {
            if (!(need & (1u << c))) {
                continue;
            }
            uint32_t comp = SwizzleOf(src.swizzle, c);
            for (size_t l = 0; l < n; ++l) {
                int64_t at = index + offset[l];
                float v = 0.0f;
                if (uniformFile) {
                    float u[4];
                    ReadUniform(s, src.file, at, u);
                    v = u[comp];
                } else if (const LaneVec4* reg = LaneRegister(s, src.file, at)) {
                    v = reg->c[comp][l];
                }
                out.c[c][l] = ops::ApplySourceModifier(v, src.mod);
            }
            // Only the needed components get a pointer, so the caller must not read any component
            // it left out of need.
            f.p[c] = out.c[c];
        }
        return f;
    }
    const LaneVec4* reg = nullptr;
    // The lookup is skipped for uniform files and otherwise leaves its result in reg. Past this
    // block, reg is therefore a valid lane register.
    if (IsUniformFile(src.file) || !(reg = LaneRegister(s, src.file, index))) {
        // Constants, or a register outside its file (reads as zero).
        float u[4] = {0, 0, 0, 0};
        if (IsUniformFile(src.file)) {
            ReadUniform(s, src.file, index, u);
        }
        f.uniform = true;
        for (uint32_t c = 0; c < 4; ++c) {
            f.u[c] = ops::ApplySourceModifier(u[SwizzleOf(src.swizzle, c)], src.mod);
        }
        return f;
    }
    for (uint32_t c = 0; c < 4; ++c) {
        if (!(need & (1u << c))) {
            continue;
        }
        const float* in = reg->c[SwizzleOf(src.swizzle, c)];
        if (src.mod == SrcMod::None) {
            // The operand refers to the register itself, not to a copy. A later write to that
            // register shows through the pointer, which is why the destination is checked for
            // overlap before it is written directly.
            f.p[c] = in;
            continue;
        }
        // Modified values go to scratch because the register must keep its own; other instructions
        // may read it without the modifier.
        float* out = s.scratch[slot].c[c];
        const lanes::Varying v{in};
        switch (src.mod) {
        case SrcMod::Negate:
            lanes::Apply(
                n, out, [](float x) { return -x; }, v);
            break;
        case SrcMod::Abs:
            lanes::Apply(
                n, out, [](float x) { return std::fabs(x); }, v);
            break;
        // The remaining modifier is the negated absolute value: both 3 and -3 become -3.
        default:
            lanes::Apply(
                n, out, [](float x) { return -std::fabs(x); }, v);
            break;
        }
        f.p[c] = out;
    }
    return f;
}

// --- Destinations --------------------------------------------------------------------------

namespace {

// Whether writing the destination component by component could change a source
// component that a later component still has to read.
bool WritesOverSources(const InterpreterState& s, const Instruction& in) {
    // For a move of r0.yx into r0.xy, the new x would be stored before y has read the old one, so
    // this returns true. Adding r0 and r1 into r0 without swizzles returns false, since each
    // component reads only itself. The order of the components is not considered, so some harmless
    // swizzles also take the route through scratch.
    const Dest& d = in.dst;
    if (d.file != RegFile::Temp) {
        return false; // outputs are never read
    }
    bool reduction = in.op == Opcode::Dp2 || in.op == Opcode::Dp3 || in.op == Opcode::Dp4;
    const int sources = GetOpcodeInfo(in.op).sources;
    for (int i = 0; i < sources; ++i) {
        const Source& src = in.src[i];
        if (src.file != RegFile::Temp) {
            continue;
        }
        if (src.rel != RelKind::None) {
            return true; // could be any register
        }
        if (src.index != d.index) {
            continue;
        }
        if (reduction) {
            continue; // the sum is complete before anything is written
        }
        for (uint32_t c = 0; c < 4; ++c) {
            uint32_t from = SwizzleOf(src.swizzle, c);
            if ((d.mask & (1u << c)) && from != c && (d.mask & (1u << from))) {
                return true;
            }
        }
    }
    (void)s;
    return false;
}

} // namespace

bool ChooseOutput(InterpreterState& s, const Decoded& d, float* const*& out) {
    // True means the kernel writes straight into the register and the caller must not commit. The
    // kernels write every lane, so as soon as one lane is masked the result has to go to scratch,
    // and CommitResult then merges the active lanes.
    if (s.allActive && d.direct) {
        out = d.out;
        return true;
    }
    out = s.resultOut;
    return false;
}

// --- Decoding ------------------------------------------------------------------------------

namespace {

// Whether a source reads the same registers and values throughout a run: no relative
// index, not aL, and no modifier on a per-lane register (that one is computed per read).
bool IsRunInvariant(const InterpreterState& s, const Source& src) {
    // Address offsets and the loop counter can change while the program runs. A modifier on a
    // constant is no obstacle, because the modified values are stored in the Fetched itself; on a
    // lane register they would sit in scratch, which other instructions reuse.
    if (src.rel != RelKind::None || src.file == RegFile::LoopCounter) {
        return false;
    }
    return src.mod == SrcMod::None || !LaneRegister(s, src.file, src.index);
}

uint8_t SourceComponents(const Instruction& in) {
    // A dot product reads components by its width, not by its destination: a Dp3 that writes only
    // x still needs x, y and z. Component-wise opcodes read just the components they write.
    switch (in.op) {
    case Opcode::Dp2:
        return kMaskX | kMaskY;
    case Opcode::Dp3:
        return kMaskX | kMaskY | kMaskZ;
    case Opcode::Dp4:
        return kMaskAll;
    default:
        return in.dst.mask;
    }
}

} // namespace

namespace {

// Finds out whether results can be written straight into the destination. Saturation needs a
// clamping pass, and a relative index is known only at execution, so both exclude it. The flag is
// reset first because Prepare calls this again when a batch brings other output arrays.
void DecodeDest(InterpreterState& s, const Instruction& in, Decoded& d) {
    d.direct = false;
    const Dest& dst = in.dst;
    LaneVec4* reg = nullptr;
    if (GetOpcodeInfo(in.op).hasDest && !dst.saturate && dst.rel == RelKind::None &&
        (reg = WritableRegister(s, dst.file, dst.index)) &&
        (dst.file != RegFile::Temp || !WritesOverSources(s, in))) {
        d.direct = true;
        for (int c = 0; c < 4; ++c) {
            d.out[c] = reg->c[c];
        }
    }
}

// Notes the bank and the values of the float registers the constant operands read.
void KeepConstants(InterpreterState& s, PreparedProgram& prep) {
    // The values are copied, not just the bank's address, because the same memory may hold
    // different constants at the next run. Registers beyond the bank are noted as zero, which is
    // also what FetchSource reads there.
    const ConstantBank& k = s.context->constants;
    prep.constantBank = k.f;
    prep.constantCount = k.fCount;
    prep.constantValues.resize(prep.constantRegisters.size());
    for (size_t r = 0; r < prep.constantRegisters.size(); ++r) {
        const uint16_t index = prep.constantRegisters[r];
        float* v = prep.constantValues[r].v;
        for (int c = 0; c < 4; ++c) {
            v[c] = index < k.fCount && k.f ? k.f[index][c] : 0.0f;
        }
    }
}

// Whether the constant operands would fetch what they hold: the same bank, and the same
// bits in every float register they read.
bool ConstantsUnchanged(const InterpreterState& s, const PreparedProgram& prep) {
    const ConstantBank& k = s.context->constants;
    if (!prep.constantsComparable || prep.constantBank != k.f || prep.constantCount != k.fCount) {
        return false;
    }
    // Bits are compared, not numbers: 0.0 and -0.0 count as a change, while a NaN with the same
    // bits does not. Registers beyond the bank need no comparison, since the counts are equal and
    // they read as zero both times.
    for (size_t r = 0; r < prep.constantRegisters.size(); ++r) {
        const uint16_t index = prep.constantRegisters[r];
        if (index < k.fCount && k.f &&
            std::memcmp(prep.constantValues[r].v, k.f[index], sizeof(float[4])) != 0) {
            return false;
        }
    }
    return true;
}

// Builds a cache entry from nothing. For each instruction the invariant sources are fetched first,
// then the planner sees them, then the destination is looked up, and the handler comes last
// because it depends on the sources' readiness and kinds. The operand lists record what a later
// run has to fetch again.
void Decode(InterpreterState& s, PreparedProgram& prep) {
    const std::vector<Instruction>& code = s.program->code;
    prep.code.assign(code.size(), Decoded{});
    prep.inputOperands.clear();
    prep.constantOperands.clear();
    prep.outputDests.clear();
    UniformPlanner planner(*s.program, prep, prep.uniformValues);
    for (uint32_t ip = 0; ip < code.size(); ++ip) {
        const Instruction& in = code[ip];
        Decoded& d = prep.code[ip];
        const OpcodeInfo& info = GetOpcodeInfo(in.op);
        d.need = SourceComponents(in);
        for (int i = 0; i < info.sources; ++i) {
            const Source& src = in.src[i];
            if (!IsRunInvariant(s, src)) {
                continue;
            }
            // An invariant source ends either in a register's own arrays or in values held by the
            // Fetched, never in scratch. It therefore stays usable after the slot has been reused
            // by other instructions.
            d.src[i] = FetchSource(s, src, kMaskAll, i);
            d.ready |= static_cast<uint8_t>(1u << i);
            if (src.file == RegFile::Input) {
                // Instruction and source number share one integer: source 2 of instruction 5 is
                // stored as 22, and Refetch recovers them as 22 / 4 = 5 and 22 % 4 = 2.
                prep.inputOperands.push_back(4 * ip + i);
            } else if (src.file == RegFile::ConstF || src.file == RegFile::ConstI ||
                       src.file == RegFile::ConstB) {
                prep.constantOperands.push_back(4 * ip + i);
            }
        }
        planner.Sources(ip, d);
        planner.Result(ip);
        DecodeDest(s, in, d);
        d.alu = SelectAluHandler(in, d);
        // Only direct destinations hold pointers into the batch's output arrays, so only these
        // must be looked up again when the arrays move. The others are resolved by CommitResult at
        // every write.
        if (d.direct && in.dst.file == RegFile::Output) {
            prep.outputDests.push_back(ip);
        }
        if (in.op == Opcode::Tex || in.op == Opcode::TexBias || in.op == Opcode::TexLod ||
            in.op == Opcode::TexGrad || in.op == Opcode::TexProj) {
            const SamplerBinding* binding = s.program->FindSampler(in.sampler);
            d.kind = binding ? binding->kind : TextureKind::Tex2D;
            const Source& coord = in.src[0];
            // Selects two-dimensional Tex instructions that write all four components straight
            // into a register and whose coordinates are ready lane arrays. The coordinate register
            // must differ from the destination, or writing the results could overwrite coordinates
            // still to be read.
            d.plainSample = in.op == Opcode::Tex && d.kind == TextureKind::Tex2D && d.direct &&
                            in.dst.mask == kMaskAll && (d.ready & 1u) && !d.src[0].uniform &&
                            (coord.file != in.dst.file || coord.index != in.dst.index);
        }
    }
    planner.Finish();
    // The float registers the constant operands read, to tell later runs whether any
    // changed; with integer or boolean operands every run fetches them again.
    prep.constantRegisters.clear();
    prep.constantsComparable = true;
    for (uint32_t at : prep.constantOperands) {
        const Source& src = code[at / 4].src[at % 4];
        if (src.file != RegFile::ConstF) {
            prep.constantsComparable = false;
        } else if (std::find(prep.constantRegisters.begin(), prep.constantRegisters.end(),
                             src.index) == prep.constantRegisters.end()) {
            prep.constantRegisters.push_back(src.index);
        }
    }
    KeepConstants(s, prep);
}

// Fetches the listed operands again; a uniform one whose values changed marks its
// instruction for the one-value results (interpreter_uniform.cpp).
void Refetch(InterpreterState& s, PreparedProgram& prep, const std::vector<uint32_t>& operands) {
    const std::vector<Instruction>& code = s.program->code;
    for (uint32_t at : operands) {
        const uint32_t ip = at / 4, i = at % 4;
        Fetched& f = prep.code[ip].src[i];
        // Kept by value because the next statement replaces the operand, and the comparison needs
        // the earlier numbers.
        const Fetched old = f;
        // The operand keeps its kind here: a constant is uniform even beyond its bank, and an
        // input depends only on the program's register count. The handler picked while decoding
        // therefore still fits.
        f = FetchSource(s, code[ip].src[i], kMaskAll, static_cast<int>(i));
        if (f.uniform && (!old.uniform || std::memcmp(f.u, old.u, sizeof(f.u)) != 0)) {
            prep.changed[ip] = 1;
            prep.uniformDirty = true;
            prep.firstChanged = std::min(prep.firstChanged, ip);
        }
    }
}

} // namespace

namespace {

// The entry for this program, prepared with or without one-value results, for these input
// arrays; else one for the same program read from other inputs (a device passes full
// batches from its arrays and partial ones from the interpreter's padded copy, in turns);
// else the least recently used. Ready for this run.
PreparedProgram& Prepare(InterpreterState& s, bool uniformValues) {
    const Program& p = *s.program;
    // The address alone does not identify a program, since it can be validated again in place or
    // another one can occupy the same memory. The revision and the code size must agree too, and
    // the variants with and without one-value results count as different entries.
    auto matches = [&](const PreparedProgram& entry) {
        return entry.program == &p && entry.revision == p.revision && entry.size == p.code.size() &&
               entry.uniformValues == uniformValues;
    };
    PreparedProgram* prep = nullptr;
    PreparedProgram* same = nullptr;
    PreparedProgram* oldest = &s.prepared[0];
    // Batches of one draw come one after another: the entry of the last run first.
    if (s.lastPrepared && matches(*s.lastPrepared) && s.lastPrepared->inputs == s.inputs) {
        prep = s.lastPrepared;
    }
    for (PreparedProgram* entryAt = s.prepared; !prep && entryAt != std::end(s.prepared);
         ++entryAt) {
        PreparedProgram& entry = *entryAt;
        if (matches(entry)) {
            if (entry.inputs == s.inputs) {
                prep = &entry;
                break;
            }
            same = same ? same : &entry;
        }
        // Tracks the entry with the smallest run number, which is the one to give up if nothing
        // matches. Should the loop break off early, this value is not used.
        if (entry.lastUse < oldest->lastUse) {
            oldest = &entry;
        }
    }
    if (!prep && same && oldest != same) {
        // Another copy of the prepared program, for these inputs.
        *oldest = *same;
        prep = oldest;
    } else if (!prep && same) {
        // The matching entry is itself the least recently used one, so it is turned over to the
        // new inputs in place.
        prep = same;
    }
    if (!prep) {
        prep = oldest;
        prep->program = &p;
        prep->revision = p.revision;
        prep->size = p.code.size();
        prep->inputs = s.inputs;
        prep->outputs = s.batch->outputs;
        prep->uniformValues = uniformValues;
        Decode(s, *prep);
    } else {
        if (prep->inputs != s.inputs) {
            prep->inputs = s.inputs;
            Refetch(s, *prep, prep->inputOperands);
        }
        // Runs after any copy has been made, so a copied entry also gets its output pointers
        // corrected here. Destinations in temporaries do not depend on the batch and are left
        // alone.
        if (prep->outputs != s.batch->outputs) {
            prep->outputs = s.batch->outputs;
            for (uint32_t ip : prep->outputDests) {
                DecodeDest(s, p.code[ip], prep->code[ip]);
            }
        }
        if (!ConstantsUnchanged(s, *prep)) {
            Refetch(s, *prep, prep->constantOperands);
            // Must follow every new fetch. Otherwise the next run would compare its constants with
            // outdated values and could keep operands that no longer match.
            KeepConstants(s, *prep);
        }
    }
    prep->lastUse = s.runs;
    s.lastPrepared = prep;
    return *prep;
}

} // namespace

void DecodeProgram(InterpreterState& s) {
    // Raised before Prepare, which stamps the chosen entry with this number; the entry then counts
    // as more recent than those of earlier runs.
    ++s.runs;
    PreparedProgram* prep = &Prepare(s, true);
    // If the one-value results cannot be used for this run, the program is prepared again without
    // them. Both variants can stay in the cache side by side, because the lookup tells them apart.
    if (!ComputeUniformValues(s, *prep)) {
        prep = &Prepare(s, false);
    }
    s.decoded = prep->code.data();
    // A null schedule with size zero marks an entry that is not straight, so whoever runs the
    // program must check for it before following the schedule.
    s.schedule = prep->straight ? prep->schedule.data() : nullptr;
    s.scheduleSize = prep->straight ? prep->schedule.size() : 0;
}

// The last step for results that were computed into scratch: applies the write mask, saturation,
// relative index and execution mask while copying. Callers whose result was written directly must
// skip it.
void CommitResult(InterpreterState& s, const Dest& d, const LaneVec4& result) {
    const size_t n = s.lanes;
    const int32_t* exec = s.exec;
    if (d.rel == RelKind::Address) {
        // A different register per lane: scatter.
        const int32_t* offset = s.a0[d.relComponent & 3];
        // With destination index 2, a lane whose offset is 1 writes register 3. A lane that is
        // masked, or whose index falls outside the file, gets a null register and writes nothing,
        // without affecting its neighbours.
        for (size_t l = 0; l < n; ++l) {
            LaneVec4* reg =
                exec[l] ? WritableRegister(s, d.file, int64_t(d.index) + offset[l]) : nullptr;
            for (uint32_t c = 0; reg && c < 4; ++c) {
                if (d.mask & (1u << c)) {
                    float v = result.c[c][l];
                    reg->c[c][l] = d.saturate ? lanes::Saturate(v) : v;
                }
            }
        }
        return;
    }
    int64_t index = d.index + (d.rel == RelKind::LoopCounter ? s.loopCounter : 0);
    LaneVec4* reg = WritableRegister(s, d.file, index);
    if (!reg) {
        return; // relative write outside the file: dropped
    }
    for (uint32_t c = 0; c < 4; ++c) {
        if (!(d.mask & (1u << c))) {
            continue;
        }
        float* o = reg->c[c];
        const lanes::Varying r{result.c[c]};
        // The execution mask is consulted only when some lane is inactive. With all lanes active
        // the unmasked kernels give the same result without testing each lane.
        if (d.saturate && s.allActive) {
            lanes::Apply(n, o, lanes::Saturate, r);
        } else if (d.saturate) {
            lanes::ApplyMasked(n, o, exec, lanes::Saturate, r);
        } else if (s.allActive) {
            lanes::Apply(n, o, lanes::Identity, r);
        } else {
            lanes::ApplyMasked(n, o, exec, lanes::Identity, r);
        }
    }
}

// --- Conditions ----------------------------------------------------------------------------

void EvaluateCondition(InterpreterState& s, const Instruction& in, const Decoded& d, int32_t* out) {
    // Writes 0 or 1 for every lane, masked ones included, so combining the outcome with the
    // execution mask is up to the caller. AnyNegative looks at all four components, the other
    // tests at x alone, and the fetch asks for just those.
    const bool any = in.test == CondTest::AnyNegative;
    const Fetched& f = Operand(s, in, d, 0, any ? kMaskAll : kMaskX);
    const size_t n = s.lanes;
    if (any) {
        for (size_t l = 0; l < n; ++l) {
            bool hit = false;
            for (int c = 0; c < 4; ++c) {
                // A NaN component does not count as negative, since its comparison with zero is
                // false; -0.0 does not count either.
                hit |= (f.uniform ? f.u[c] : f.p[c][l]) < 0.0f;
            }
            out[l] = hit;
        }
        return;
    }
    for (size_t l = 0; l < n; ++l) {
        float v = f.uniform ? f.u[0] : f.p[0][l];
        switch (in.test) {
        case CondTest::Zero:
            out[l] = v == 0.0f;
            break;
        case CondTest::Negative:
            out[l] = v < 0.0f;
            break;
        default:
            // The exact opposite of the Zero test, so each lane satisfies one of the two. NaN
            // counts as nonzero, while -0.0 counts as zero.
            out[l] = !(v == 0.0f);
            break;
        }
    }
}

} // namespace rb::shader
