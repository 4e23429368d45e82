// The interpreter's run loop: batch setup, one pass over the instructions, and the
// structured control flow that narrows the execution mask.
//
// Sections: batch setup; masks; control flow; the run loop.
#include "platform/shader/interpreter_state.h"

#include <cmath>
#include <cstring>

namespace rb::shader {

Interpreter::Interpreter() : state_(std::make_unique<InterpreterState>()) {}
// Defined here, where InterpreterState is a complete type, because destroying a unique_ptr needs
// the full definition.
Interpreter::~Interpreter() = default;

namespace {

// --- Batch setup ---------------------------------------------------------------------------

// kMaxLanes ones, then kMaxLanes zeros: from kMaxLanes - count on, the lanes of a batch
// of `count` lanes.
struct LaneTable {
    int32_t v[2 * kMaxLanes];
    constexpr LaneTable() : v() {
        for (uint32_t l = 0; l < kMaxLanes; ++l) {
            v[l] = 1;
        }
    }
};
constexpr LaneTable kLaneTable;
constexpr const int32_t* kOnesThenZeros = kLaneTable.v;

// Copies from a zero array: a copy loop vectorises where a plain fill may not.
void ZeroLanes(LaneVec4& r, uint8_t mask, const float* zeros, size_t n) {
    // Bit c of the mask selects component c, so mask 5 clears x and z and leaves y and w with
    // whatever the previous batch stored.
    for (uint32_t c = 0; c < 4; ++c) {
        if (mask & (1u << c)) {
            lanes::Apply(n, r.c[c], lanes::Identity, lanes::Varying{zeros});
        }
    }
}

// Checks the batch before touching the state, so a refused one changes nothing. On success the
// state points at the caller's program, context and batch, which must therefore outlive the run.
RunResult Setup(InterpreterState& s, const Program& p, const ExecutionContext& ctx, Batch& b) {
    if (!p.validated) {
        return RunResult::NotValidated;
    }
    // Pixel batches must consist of whole groups of four lanes; a vertex batch may have any count
    // from 1 to kMaxLanes. Register arrays are required only if the program uses such registers.
    if (b.count == 0 || b.count > kMaxLanes || (p.kind == ProgramKind::Pixel && b.count % 4 != 0) ||
        (p.inputRegisterCount > 0 && !b.inputs) || (p.outputRegisterCount > 0 && !b.outputs)) {
        return RunResult::BadBatch;
    }
    s.program = &p;
    s.context = &ctx;
    s.batch = &b;
    s.count = b.count;
    s.lanes = lanes::Padded(b.count);
    // Registers start at zero so that nothing leaks from one batch into the next; the
    // components the program always writes before anything reads them need no clearing.
    for (uint32_t r = 0; r < p.numTemps; ++r) {
        // A register without an entry in tempsToClear is cleared in full, so a short or empty list
        // costs time but cannot expose old values.
        ZeroLanes(s.temps[r], r < p.tempsToClear.size() ? p.tempsToClear[r] : kMaskAll, s.zeros,
                  s.lanes);
    }
    for (uint32_t r = 0; r < p.outputRegisterCount; ++r) {
        ZeroLanes(b.outputs[r], r < p.outputsToClear.size() ? p.outputsToClear[r] : kMaskAll,
                  s.zeros, s.lanes);
    }
    if (p.usesAddressRegister) {
        std::memset(s.a0, 0, sizeof(s.a0));
    }
    if (b.discarded) {
        // The caller's flags are reset for the real lanes only; DoDiscard keeps to the same count.
        std::memset(b.discarded, 0, b.count * sizeof(int32_t));
    }
    // A partial group would read the caller's padding lanes: use zeros there instead.
    s.inputs = b.inputs;
    // With a count of 6 padded to 8, lanes 0 to 5 are copied and lanes 6 and 7 become zero. A
    // batch that needs no padding reads the caller's registers directly.
    if (s.lanes != b.count && p.inputRegisterCount > 0) {
        for (uint32_t r = 0; r < p.inputRegisterCount; ++r) {
            for (int c = 0; c < 4; ++c) {
                float* o = s.inputCopy[r].c[c];
                std::memcpy(o, b.inputs[r].c[c], b.count * sizeof(float));
                std::memset(o + b.count, 0, (s.lanes - b.count) * sizeof(float));
            }
        }
        s.inputs = s.inputCopy;
    }
    // Padding lanes start active too, so a partial batch can still have allActive set. realLanes
    // is what tells them apart.
    for (size_t l = 0; l < s.lanes; ++l) {
        s.exec[l] = 1;
    }
    // Entry l of the resulting pointer is 1 for l < count and 0 from there up to kMaxLanes: with a
    // count of 6, six ones and then zeros.
    s.realLanes = kOnesThenZeros + (kMaxLanes - b.count);
    s.allActive = true;
    for (int c = 0; c < 4; ++c) {
        s.resultOut[c] = s.result.c[c];
    }
    std::memset(s.usesDerivatives, -1, sizeof(s.usesDerivatives));
    // Receives nothing but the state, so the program, batch and input pointers must be set before
    // this call.
    DecodeProgram(s);
    s.depth = 0;
    // -1 means that no loop is open; otherwise this is an index into frames.
    s.innermostLoop = -1;
    s.loopCounter = 0;
    return RunResult::Ok;
}

// --- Masks ---------------------------------------------------------------------------------

bool AnyLane(const int32_t* mask, size_t n) {
    int32_t any = 0;
    for (size_t l = 0; l < n; ++l) {
        any |= mask[l];
    }
    return any != 0;
}

void CopyMask(int32_t* to, const int32_t* from, size_t n) {
    std::memcpy(to, from, n * sizeof(int32_t));
}

// --- Control flow --------------------------------------------------------------------------

// Each handler returns the next instruction index.

uint32_t DoIf(InterpreterState& s, const Instruction& in, const Decoded& d, uint32_t ip) {
    // The frame stays pushed even when no lane takes the branch, so the jump must land on the
    // matching Else or EndIf, which still has to run and use it.
    Frame& f = s.frames[s.depth++];
    f.kind = Opcode::If;
    f.skipTo = in.target;
    f.loopFrame = s.innermostLoop;
    EvaluateCondition(s, in, d, s.condition);
    for (size_t l = 0; l < s.lanes; ++l) {
        f.parent[l] = s.exec[l];
        // With exec 1,1,0,1 and condition 1,0,1,1 the branch gets 1,0,0,1. The copy in f.lanes is
        // kept for DoElse, because exec may shrink inside the branch.
        f.lanes[l] = s.exec[l] & s.condition[l];
        s.exec[l] = f.lanes[l];
    }
    s.RecomputeAllActive();
    return AnyLane(s.exec, s.lanes) ? ip + 1 : in.target;
}

uint32_t DoElse(InterpreterState& s, const Instruction& in, uint32_t ip) {
    Frame& f = s.frames[s.depth - 1];
    f.kind = Opcode::Else;
    f.skipTo = in.target;
    for (size_t l = 0; l < s.lanes; ++l) {
        // Takes the lanes that entered the If and did not take its first branch: parent 1,1,0,1
        // and lanes 1,0,0,1 give 0,1,0,0. Using f.lanes rather than exec keeps lanes that broke in
        // the first branch from coming back here.
        s.exec[l] = f.parent[l] & (f.lanes[l] ^ 1);
    }
    s.RecomputeAllActive();
    return AnyLane(s.exec, s.lanes) ? ip + 1 : in.target;
}

// After a block closes, the enclosing block may have no lanes left (they all broke).
uint32_t Continue(InterpreterState& s, uint32_t next) {
    s.RecomputeAllActive();
    // Jumps to the instruction that closes or switches the enclosing block, not past it, so that
    // frame is still popped in the usual way.
    if (s.depth > 0 && !AnyLane(s.exec, s.lanes)) {
        return s.frames[s.depth - 1].skipTo;
    }
    return next;
}

uint32_t DoEndIf(InterpreterState& s, uint32_t ip) {
    Frame& f = s.frames[--s.depth];
    CopyMask(s.exec, f.parent, s.lanes);
    // The saved parent mask predates any break inside the block, so restoring it alone would
    // revive lanes that have left the loop. If parent is 1,1,1,1 and lane 2 broke, the loop's
    // lanes are 1,1,0,1 and lane 2 stays off.
    if (f.loopFrame >= 0) {
        const int32_t* alive = s.frames[f.loopFrame].lanes;
        for (size_t l = 0; l < s.lanes; ++l) {
            s.exec[l] &= alive[l];
        }
    }
    return Continue(s, ip + 1);
}

// Loop parameters (count, start, step) from i# or a literal.
void LoopParameters(const InterpreterState& s, const Source& src, int32_t out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (src.file == RegFile::ConstI) {
        const ConstantBank& k = s.context->constants;
        if (src.index < k.iCount && k.i) {
            for (int c = 0; c < 3; ++c) {
                out[c] = k.i[src.index][c];
            }
        }
    } else if (src.index < s.program->literals.size()) {
        for (int c = 0; c < 3; ++c) {
            float v = s.program->literals[src.index].v[c];
            // Truncate within a safe range; NaN gives 0.
            v = v > 65535.0f ? 65535.0f : (v < -65535.0f ? -65535.0f : v);
            // v == v is false only for NaN, which passes through both comparisons above unchanged.
            // Other values lose their fraction, so 2.9 gives 2.
            out[c] = v == v ? static_cast<int32_t>(v) : 0;
        }
    }
    if (out[0] < 0) {
        out[0] = 0;
    }
    if (out[0] > kMaxLoopIterations) {
        out[0] = kMaxLoopIterations;
    }
    // Keep aL within a range where start + count * step cannot overflow.
    for (int c = 1; c < 3; ++c) {
        out[c] = out[c] > 65535 ? 65535 : (out[c] < -65535 ? -65535 : out[c]);
    }
}

uint32_t DoLoop(InterpreterState& s, const Instruction& in, uint32_t ip) {
    int32_t params[3];
    LoopParameters(s, in.src[0], params);
    // No frame has been pushed yet, so this must go past the EndLoop; running it would pop a frame
    // belonging to another block.
    if (params[0] == 0) {
        return in.target + 1;
    }
    Frame& f = s.frames[s.depth];
    f.kind = Opcode::Loop;
    f.skipTo = in.target;
    // Saves the outer loop before innermostLoop is overwritten below; DoEndLoop restores it from
    // here.
    f.loopFrame = s.innermostLoop;
    f.bodyStart = ip + 1;
    f.iteration = 0;
    f.count = params[0];
    f.counter = params[1];
    f.step = params[2];
    // The two masks start equal and then differ in purpose: parent is what runs on after the loop,
    // while lanes loses each lane that breaks.
    CopyMask(f.parent, s.exec, s.lanes);
    CopyMask(f.lanes, s.exec, s.lanes);
    f.broken = false;
    f.startedAll = s.allActive;
    f.startedAny = AnyLane(s.exec, s.lanes);
    s.innermostLoop = s.depth++;
    s.loopCounter = f.counter;
    return ip + 1;
}

// Counts a finished pass and either jumps back or closes the loop. With count 3, start 2 and step
// 5 the body sees counters 2, 7 and 12; at the third EndLoop iteration equals count and the loop
// ends.
uint32_t DoEndLoop(InterpreterState& s, uint32_t ip) {
    Frame& f = s.frames[s.depth - 1];
    ++f.iteration;
    f.counter += f.step;
    // Only Break narrows the loop's lanes: until one runs they are the lanes that started.
    if (f.iteration < f.count && (f.broken ? AnyLane(f.lanes, s.lanes) : f.startedAny)) {
        CopyMask(s.exec, f.lanes, s.lanes);
        s.loopCounter = f.counter;
        if (f.broken) {
            s.RecomputeAllActive();
        } else {
            s.allActive = f.startedAll;
        }
        return f.bodyStart;
    }
    // Leave the loop: the lanes that entered it run on.
    CopyMask(s.exec, f.parent, s.lanes);
    --s.depth;
    s.innermostLoop = f.loopFrame;
    s.loopCounter = f.loopFrame >= 0 ? s.frames[f.loopFrame].counter : 0;
    return Continue(s, ip + 1);
}

// Break (all active lanes) or BreakIf (the lanes where the condition holds).
uint32_t DoBreak(InterpreterState& s, const Instruction& in, const Decoded& d, uint32_t ip) {
    // Requires an open loop, as innermostLoop is used as an index without a test.
    Frame& loop = s.frames[s.innermostLoop];
    loop.broken = true;
    if (in.op == Opcode::BreakIf) {
        EvaluateCondition(s, in, d, s.condition);
    } else {
        for (size_t l = 0; l < s.lanes; ++l) {
            s.condition[l] = 1;
        }
    }
    for (size_t l = 0; l < s.lanes; ++l) {
        int32_t leaving = s.exec[l] & s.condition[l];
        // Both masks must lose the lane: exec stops it now, and loop.lanes stops DoEndIf and the
        // next iteration from turning it on again. The ^ 1 inverts correctly only because masks
        // hold 0 or 1.
        loop.lanes[l] &= leaving ^ 1;
        s.exec[l] &= leaving ^ 1;
    }
    return Continue(s, ip + 1);
}

// Only marks lanes; exec is unchanged, so discarded lanes go on executing. The OR keeps marks set
// by earlier discards, and without a discarded array the instruction does nothing.
void DoDiscard(InterpreterState& s, const Instruction& in, const Decoded& d) {
    if (!s.batch->discarded) {
        return;
    }
    EvaluateCondition(s, in, d, s.condition);
    for (size_t l = 0; l < s.count; ++l) {
        s.batch->discarded[l] |= s.exec[l] & s.condition[l];
    }
}

} // namespace

// Must be called after any change to exec that could alter the answer, because allActive is a
// cached value. Padding lanes are included.
void InterpreterState::RecomputeAllActive() {
    int32_t all = 1;
    for (size_t l = 0; l < lanes; ++l) {
        all &= exec[l];
    }
    allActive = all != 0;
}

// --- The run loop --------------------------------------------------------------------------

RunResult Interpreter::Run(const Program& program, const ExecutionContext& context, Batch& batch) {
    InterpreterState& s = *state_;
    RunResult setup = Setup(s, program, context, batch);
    if (setup != RunResult::Ok) {
        return setup;
    }
    const std::vector<Instruction>& code = program.code;
    // A null schedule selects the general loop further down. This path has no instruction pointer,
    // so it cannot carry out jumps and has no cases for If, Loop or Break.
    if (s.schedule) {
        // No control flow: each listed instruction once, in order, well within the budget.
        static_assert(kMaxInstructions <= kMaxExecutedInstructions);
        for (size_t k = 0; k < s.scheduleSize; ++k) {
            const uint32_t at = s.schedule[k];
            const Instruction& in = code[at];
            const Decoded& d = s.decoded[at];
            if (d.alu) {
                d.alu(s, in, d);
                continue;
            }
            switch (in.op) {
            case Opcode::Nop:
                break;
            case Opcode::Discard:
                DoDiscard(s, in, d);
                break;
            case Opcode::Mova:
                ExecuteMova(s, in, d);
                break;
            case Opcode::Ddx:
            case Opcode::Ddy:
                ExecuteDerivative(s, in, d);
                break;
            case Opcode::Tex:
            case Opcode::TexBias:
            case Opcode::TexLod:
            case Opcode::TexGrad:
            case Opcode::TexProj:
                ExecuteTexture(s, in, d);
                break;
            default:
                ExecuteAlu(s, in, d);
                break;
            }
        }
        return RunResult::Ok;
    }
    // Counts dispatched instructions, not lanes, and includes every repetition of a loop body, so
    // nested loops reach the limit together. Running out stops the batch midway without undoing
    // what was already written.
    uint64_t executed = 0;
    uint32_t ip = 0;
    // Control flow handlers return the next index and the other cases add one themselves; a new
    // case must do one or the other, or it would repeat until the budget runs out.
    while (ip < code.size()) {
        if (++executed > kMaxExecutedInstructions) {
            return RunResult::BudgetExceeded;
        }
        const Instruction& in = code[ip];
        const Decoded& d = s.decoded[ip];
        switch (in.op) {
        case Opcode::Nop:
            ++ip;
            break;
        case Opcode::If:
            ip = DoIf(s, in, d, ip);
            break;
        case Opcode::Else:
            ip = DoElse(s, in, ip);
            break;
        case Opcode::EndIf:
            ip = DoEndIf(s, ip);
            break;
        case Opcode::Loop:
            ip = DoLoop(s, in, ip);
            break;
        case Opcode::EndLoop:
            ip = DoEndLoop(s, ip);
            break;
        case Opcode::Break:
        case Opcode::BreakIf:
            ip = DoBreak(s, in, d, ip);
            break;
        case Opcode::Discard:
            DoDiscard(s, in, d);
            ++ip;
            break;
        case Opcode::Mova:
            ExecuteMova(s, in, d);
            ++ip;
            break;
        case Opcode::Ddx:
        case Opcode::Ddy:
            ExecuteDerivative(s, in, d);
            ++ip;
            break;
        case Opcode::Tex:
        case Opcode::TexBias:
        case Opcode::TexLod:
        case Opcode::TexGrad:
        case Opcode::TexProj:
            ExecuteTexture(s, in, d);
            ++ip;
            break;
        default:
            // An instruction without a handler of its own in the decoded entry falls back to the
            // general ExecuteAlu, just as in the scheduled path.
            if (d.alu) {
                d.alu(s, in, d);
            } else {
                ExecuteAlu(s, in, d);
            }
            ++ip;
            break;
        }
    }
    return RunResult::Ok;
}

} // namespace rb::shader
