// Values that are the same in every lane, worked out once when a run starts.
//
// In a program without control flow every instruction runs once for all lanes. An
// arithmetic instruction whose sources are all constants, literals, or temporaries that
// such instructions wrote, computes one value for every lane. When a run starts, after the
// constants are fetched, the interpreter computes those values once per component, and
// the instructions that read them get them as one value per component, as they get a
// constant. An instruction that computes such values runs over the lanes only when some
// reader still needs them in its lane arrays; otherwise it is left out of the run.
//
// The values are computed with the lane kernels' own operations (alu_ops.h), so a lane gets
// the bits it got from the lane arrays. The exception is which of two different NaNs an
// operation passes on, which depends on the order the compiler gave a kernel's operands:
// when a value would be computed from two different NaNs, that run takes the instructions
// prepared without these values (see DecodeProgram).
//
// Sections: the plan (at decode); the values (per run).
#include "platform/shader/alu_ops.h"
#include "platform/shader/interpreter_state.h"

#include <algorithm>
#include <cstring>

namespace rb::shader {

namespace {

// The component-wise operations whose one-value form is the lane kernels' own, and the
// dot products.
bool IsUniformOp(Opcode op) {
    switch (op) {
    case Opcode::Mov:
    case Opcode::Add:
    case Opcode::Sub:
    case Opcode::Mul:
    case Opcode::Div:
    case Opcode::Mad:
    case Opcode::Min:
    case Opcode::Max:
    case Opcode::Dp2:
    case Opcode::Dp3:
    case Opcode::Dp4:
    case Opcode::Rcp:
    case Opcode::Rsq:
    case Opcode::Sqrt:
    case Opcode::Frc:
    case Opcode::Floor:
    case Opcode::Ceil:
    case Opcode::Trunc:
    case Opcode::Abs:
    case Opcode::Sign:
    case Opcode::Slt:
    case Opcode::Sge:
    case Opcode::Seq:
    case Opcode::Sne:
    case Opcode::Cmp:
    case Opcode::Select:
    case Opcode::Lerp:
        return true;
    default:
        return false;
    }
}

uint32_t DotWidth(Opcode op) {
    return op == Opcode::Dp2 ? 2 : op == Opcode::Dp3 ? 3 : op == Opcode::Dp4 ? 4 : 0;
}

// The components of source i's register that the instruction reads (after its swizzle);
// every swizzled component for instructions other than the arithmetic ones above.
uint8_t ReadComponents(const Instruction& in, int i) {
    const uint8_t swizzle = in.src[i].swizzle;
    uint8_t positions = kMaskAll;
    if (const uint32_t width = DotWidth(in.op)) {
        positions = static_cast<uint8_t>((1u << width) - 1);
    } else if (IsUniformOp(in.op)) {
        positions = in.dst.mask;
    }
    uint8_t read = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        if (positions & (1u << c)) {
            read |= static_cast<uint8_t>(1u << SwizzleOf(swizzle, c));
        }
    }
    return read;
}

bool WritesTemp(const Instruction& in, uint16_t numTemps) {
    return GetOpcodeInfo(in.op).hasDest && in.dst.file == RegFile::Temp &&
           in.dst.rel == RelKind::None && in.dst.index < numTemps;
}

// Component c of an instruction's result from one value per source component.
float UniformComponent(Opcode op, const float a[3][4], uint32_t c) {
    using namespace ops;
    switch (op) {
    case Opcode::Mov:
        return MovOp{}(a[0][c]);
    case Opcode::Add:
        return AddOp{}(a[0][c], a[1][c]);
    case Opcode::Sub:
        return SubOp{}(a[0][c], a[1][c]);
    case Opcode::Mul:
        return MulOp{}(a[0][c], a[1][c]);
    case Opcode::Div:
        return DivOp{}(a[0][c], a[1][c]);
    case Opcode::Mad:
        return MadOp{}(a[0][c], a[1][c], a[2][c]);
    case Opcode::Min:
        return MinOp{}(a[0][c], a[1][c]);
    case Opcode::Max:
        return MaxOp{}(a[0][c], a[1][c]);
    case Opcode::Dp2:
        return DotOp<2>(a[0], a[1]);
    case Opcode::Dp3:
        return DotOp<3>(a[0], a[1]);
    case Opcode::Dp4:
        return DotOp<4>(a[0], a[1]);
    case Opcode::Rcp:
        return RcpOp{}(a[0][c]);
    case Opcode::Rsq:
        return RsqOp{}(a[0][c]);
    case Opcode::Sqrt:
        return SqrtOp{}(a[0][c]);
    case Opcode::Frc:
        return FrcOp{}(a[0][c]);
    case Opcode::Floor:
        return FloorOp{}(a[0][c]);
    case Opcode::Ceil:
        return CeilOp{}(a[0][c]);
    case Opcode::Trunc:
        return TruncOp{}(a[0][c]);
    case Opcode::Abs:
        return AbsOp{}(a[0][c]);
    case Opcode::Sign:
        return SignOp{}(a[0][c]);
    case Opcode::Slt:
        return SltOp{}(a[0][c], a[1][c]);
    case Opcode::Sge:
        return SgeOp{}(a[0][c], a[1][c]);
    case Opcode::Seq:
        return SeqOp{}(a[0][c], a[1][c]);
    case Opcode::Sne:
        return SneOp{}(a[0][c], a[1][c]);
    case Opcode::Cmp:
        return CmpOp{}(a[0][c], a[1][c], a[2][c]);
    case Opcode::Select:
        return SelectOp{}(a[0][c], a[1][c], a[2][c]);
    default:
        return LerpOp{}(a[0][c], a[1][c], a[2][c]);
    }
}

bool IsNaN(float v) {
    return v != v;
}

// Whether component c of the result reads two NaNs of different bits.
bool FromTwoNaNs(Opcode op, const float a[3][4], int sources, uint32_t c) {
    const uint32_t width = DotWidth(op);
    bool nan = false;
    uint32_t first = 0;
    for (int i = 0; i < sources; ++i) {
        for (uint32_t k = 0; k < 4; ++k) {
            if (!(width ? k < width : k == c) || !IsNaN(a[i][k])) {
                continue;
            }
            uint32_t bits;
            std::memcpy(&bits, &a[i][k], 4);
            if (nan && bits != first) {
                return true;
            }
            nan = true;
            first = bits;
        }
    }
    return false;
}

} // namespace

// --- The plan ------------------------------------------------------------------------------

UniformPlanner::UniformPlanner(const Program& p, PreparedProgram& prep, bool enabled)
    : program_(p), prep_(prep) {
    prep.straight = true;
    prep.schedule.clear();
    prep.uniformSteps.clear();
    for (const Instruction& in : p.code) {
        if (IsControlFlow(in.op)) {
            prep.straight = false;
        }
        // A relative write may land on any temporary, a relative read may read any.
        if (in.dst.file == RegFile::Temp && in.dst.rel != RelKind::None) {
            enabled = false;
        }
        for (int i = 0; i < GetOpcodeInfo(in.op).sources; ++i) {
            if (in.src[i].file == RegFile::Temp && in.src[i].rel != RelKind::None) {
                enabled = false;
            }
        }
    }
    enabled_ = enabled && prep.straight;
    prep.uniformResults.assign(p.code.size(), Float4{});
    prep.resultRun.assign(p.code.size(), 0);
    prep.changed.assign(p.code.size(), 0);
    prep.uniformFull = true;
    prep.uniformDirty = true;
    prep.firstChanged = UINT32_MAX;
    if (enabled_) {
        writer_.assign(size_t(p.numTemps) * 4, -1);
        uniform_.assign(p.code.size(), 0);
        needed_.assign(p.code.size(), 0);
    }
}

void UniformPlanner::Sources(uint32_t ip, Decoded& d) {
    known_ = 0;
    if (!enabled_) {
        return;
    }
    const Instruction& in = program_.code[ip];
    for (int i = 0; i < GetOpcodeInfo(in.op).sources; ++i) {
        const Source& src = in.src[i];
        if ((d.ready & (1u << i)) && d.src[i].uniform) {
            known_ |= static_cast<uint8_t>(1u << i); // a constant or a literal
            continue;
        }
        if (src.file != RegFile::Temp || src.index >= program_.numTemps) {
            continue;
        }
        const uint8_t read = ReadComponents(in, i);
        bool resolved = read != 0;
        for (uint32_t c = 0; c < 4; ++c) {
            if (read & (1u << c)) {
                const int32_t w = writer_[src.index * 4u + c];
                resolved = resolved && w >= 0 && uniform_[w];
            }
        }
        if (resolved) {
            // Filled with the values when each run starts.
            d.ready |= static_cast<uint8_t>(1u << i);
            d.src[i].uniform = true;
            for (uint32_t c = 0; c < 4; ++c) {
                d.src[i].u[c] = 0.0f;
            }
            known_ |= static_cast<uint8_t>(1u << i);
            UniformStep step{ip, static_cast<int8_t>(i), {-1, -1, -1, -1}};
            for (uint32_t c = 0; c < 4; ++c) {
                if (read & (1u << c)) {
                    step.from[c] = writer_[src.index * 4u + c];
                }
            }
            prep_.uniformSteps.push_back(step);
            continue;
        }
        // Read from the lane arrays: whatever wrote them must run over the lanes.
        for (uint32_t c = 0; c < 4; ++c) {
            if (read & (1u << c)) {
                const int32_t w = writer_[src.index * 4u + c];
                if (w >= 0) {
                    needed_[w] = 1;
                }
            }
        }
    }
}

void UniformPlanner::Result(uint32_t ip) {
    if (!enabled_) {
        return;
    }
    const Instruction& in = program_.code[ip];
    if (!WritesTemp(in, program_.numTemps)) {
        return;
    }
    const int sources = GetOpcodeInfo(in.op).sources;
    const bool uniform = IsUniformOp(in.op) && in.dst.mask != 0 && known_ == (1u << sources) - 1;
    if (uniform) {
        uniform_[ip] = 1;
        prep_.uniformSteps.push_back({ip, -1, {-1, -1, -1, -1}});
    }
    for (uint32_t c = 0; c < 4; ++c) {
        if (in.dst.mask & (1u << c)) {
            writer_[in.dst.index * 4u + c] = static_cast<int32_t>(ip);
        }
    }
}

void UniformPlanner::Finish() {
    // Where a pass that starts at an instruction begins among the steps.
    prep_.firstStepAt.assign(program_.code.size() + 1, uint32_t(prep_.uniformSteps.size()));
    for (size_t k = prep_.uniformSteps.size(); k-- > 0;) {
        prep_.firstStepAt[prep_.uniformSteps[k].ip] = static_cast<uint32_t>(k);
    }
    for (size_t ip = program_.code.size(); ip-- > 0;) {
        prep_.firstStepAt[ip] = std::min(prep_.firstStepAt[ip], prep_.firstStepAt[ip + 1]);
    }
    if (!prep_.straight) {
        return;
    }
    for (uint32_t ip = 0; ip < program_.code.size(); ++ip) {
        if (!enabled_ || !uniform_[ip] || needed_[ip]) {
            prep_.schedule.push_back(ip);
        }
    }
}

// --- The values ----------------------------------------------------------------------------

bool ComputeUniformValues(InterpreterState& s, PreparedProgram& prep) {
    // Only what the constants that changed since the last run reach is computed again:
    // the operands Refetch found changed mark their instructions, and a result that
    // changes marks the operands that read it. Each instruction keeps its own results, so
    // that an operand reads what its instruction read whichever steps ran again.
    if (prep.uniformSteps.empty() || (!prep.uniformFull && !prep.uniformDirty)) {
        return true;
    }
    const bool full = prep.uniformFull;
    const uint64_t run = s.runs;
    const std::vector<Instruction>& code = s.program->code;
    bool anyChanged = full; // some result changed in this pass so far
    // Nothing before the first changed instruction can change.
    const size_t first =
        full ? 0 : prep.firstStepAt[std::min<size_t>(prep.firstChanged, code.size())];
    for (size_t k = first; k < prep.uniformSteps.size(); ++k) {
        const UniformStep& step = prep.uniformSteps[k];
        const Instruction& in = code[step.ip];
        Decoded& d = prep.code[step.ip];
        if (step.source >= 0) {
            if (!anyChanged) {
                continue;
            }
            bool again = full;
            for (uint32_t k = 0; k < 4; ++k) {
                again = again || (step.from[k] >= 0 && prep.resultRun[step.from[k]] == run);
            }
            if (!again) {
                continue;
            }
            const Source& src = in.src[step.source];
            Fetched& f = d.src[step.source];
            for (uint32_t c = 0; c < 4; ++c) {
                const uint32_t k = SwizzleOf(src.swizzle, c);
                const float v = step.from[k] >= 0 ? prep.uniformResults[step.from[k]].v[k] : 0.0f;
                f.u[c] = ops::ApplySourceModifier(v, src.mod);
            }
            prep.changed[step.ip] = 1;
            continue;
        }
        if (!full && !prep.changed[step.ip]) {
            continue;
        }
        prep.changed[step.ip] = 0;
        const int sources = GetOpcodeInfo(in.op).sources;
        float a[3][4] = {};
        for (int i = 0; i < sources; ++i) {
            std::memcpy(a[i], d.src[i].u, sizeof(a[i]));
        }
        float* out = prep.uniformResults[step.ip].v;
        bool changed = full;
        for (uint32_t c = 0; c < 4; ++c) {
            if (!(in.dst.mask & (1u << c))) {
                continue;
            }
            float v = UniformComponent(in.op, a, c);
            if (IsNaN(v) && FromTwoNaNs(in.op, a, sources, c)) {
                // Which one comes out depends on the kernel: compute everything again on
                // the next run, and take the other preparation for this one.
                prep.uniformFull = true;
                return false;
            }
            v = in.dst.saturate ? lanes::Saturate(v) : v;
            changed = changed || std::memcmp(&out[c], &v, 4) != 0;
            out[c] = v;
        }
        if (changed) {
            prep.resultRun[step.ip] = run;
            anyChanged = true;
        }
    }
    prep.uniformFull = false;
    prep.uniformDirty = false;
    prep.firstChanged = UINT32_MAX;
    return true;
}

} // namespace rb::shader
