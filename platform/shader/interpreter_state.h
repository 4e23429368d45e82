// The interpreter's working state and the helpers its parts share. Internal to
// platform/shader: interpreter.cpp (run loop, control flow), interpreter_operands.cpp
// (fetching sources, committing results), interpreter_alu.cpp (arithmetic),
// interpreter_texture.cpp (sampling and derivatives).
#pragma once

#include "platform/shader/interpreter.h"
#include "platform/shader/lanes.h"

#include <vector>

namespace rb::shader {

// A source operand ready for the lane loops: either one value per component for all
// lanes (constants, literals, aL) or one lane array per component.
// Only the components an instruction reads are filled in; the others are left unset
// (this is built once per operand per instruction, so it is not zeroed).
struct Fetched {
    bool uniform;
    float u[4];
    const float* p[4];
};

struct InterpreterState;
struct Decoded;
using AluHandler = void (*)(InterpreterState&, const Instruction&, const Decoded&);

// One instruction prepared for this run: every operand whose registers and values stay the
// same for the whole run (a register without relative index or modifier, a constant or
// literal) is fetched once, and the destination's lane arrays are looked up once, so that
// executing the instruction (once, or once per loop iteration) does no operand lookups.
struct Decoded {
    Fetched src[3];      // the sources marked in `ready`
    float* out[4];       // the destination's components, when `direct`
    uint8_t ready = 0;   // bit i: src[i] is fetched; the others are fetched when executed
    uint8_t need = 0;    // the source components the instruction reads
    bool direct = false; // results may go straight into `out` while every lane executes
    TextureKind kind = TextureKind::Tex2D; // texture instructions: the slot's kind
    // A plain 2D sample (tex) of per-lane coordinates, in place, into a whole register
    // that is not the coordinates' own: with every lane running, the request is the
    // coordinates and the destination as they are.
    bool plainSample = false;
    AluHandler alu = nullptr; // arithmetic made for these operands; null: ExecuteAlu
};

// An open If/Else or Loop block.
struct Frame {
    Opcode kind = Opcode::If; // If (then part), Else, Loop
    uint32_t skipTo = 0;      // where to go when no lane is left in the block
    int loopFrame = -1;       // If/Else: the innermost enclosing Loop frame, -1 if none
    uint32_t bodyStart = 0;   // Loop: first instruction of the body
    int32_t iteration = 0, count = 0, counter = 0, step = 0; // Loop
    bool broken = false;                   // Loop: a Break has run since the loop started
    bool startedAll = false;               // Loop: allActive when the loop started
    bool startedAny = false;               // Loop: whether any lane entered it
    alignas(64) int32_t parent[kMaxLanes]; // execution mask when the block opened
    alignas(64) int32_t lanes[kMaxLanes];  // If: lanes of the then part; Loop: still looping
};

// One step of working out a run's one-value results (interpreter_uniform.cpp): compute the
// results of instruction `ip` (source -1), or fill its operand `source` with them.
struct UniformStep {
    uint32_t ip;
    int8_t source;
    int32_t from[4]; // fill: the instruction whose result each register component reads
};

// A program's instructions prepared by this interpreter, kept across runs. The operands that
// may differ from one run to the next (inputs and outputs, which live in the caller's batch,
// and the constants of the context) are listed, to be fetched again when a run starts.
struct PreparedProgram {
    const Program* program = nullptr; // with `revision` and `size`: which program this is
    uint64_t revision = 0;
    size_t size = 0;
    const LaneVec4* inputs = nullptr; // the batch arrays the operands were fetched from
    LaneVec4* outputs = nullptr;
    uint64_t lastUse = 0;
    std::vector<Decoded> code;
    std::vector<uint32_t> inputOperands;    // 4 * instruction + source: v# operands
    std::vector<uint32_t> constantOperands; // c#, i#, b# operands
    // The float registers those read, and their bits and bank when last fetched: a run
    // whose constants hold the same bits fetches none again.
    std::vector<uint16_t> constantRegisters;
    std::vector<Float4> constantValues;
    const float (*constantBank)[4] = nullptr;
    uint32_t constantCount = 0;
    bool constantsComparable = true;       // only float constants
    std::vector<uint32_t> outputDests;     // instructions whose direct destination is o#
    bool uniformValues = true;             // prepared with one-value results (see below)
    bool straight = false;                 // no control flow: the run is `schedule`
    std::vector<uint32_t> schedule;        // straight programs: the instructions that run
    std::vector<UniformStep> uniformSteps; // in program order
    std::vector<Float4> uniformResults;    // per instruction: its one-value results
    std::vector<uint64_t> resultRun;       // per instruction: the run they last changed in
    std::vector<uint8_t> changed;          // per instruction: a source changed since
    bool uniformFull = true;               // compute every step on the next run
    bool uniformDirty = true;              // some `changed` entry is set
    uint32_t firstChanged = UINT32_MAX;    // the first instruction marked in `changed`
    std::vector<uint32_t> firstStepAt;     // per instruction: its first step or the next one
};
// Programs an interpreter keeps prepared, each for one set of input arrays: a frame
// alternates between a few.
inline constexpr int kPreparedPrograms = 16;

struct InterpreterState {
    LaneVec4 temps[kMaxTemps];
    LaneVec4 inputCopy[kMaxInputs]; // partial batches: inputs with zeroed padding lanes
    LaneVec4 scratch[3];            // sources that need a copy (modifiers, relative reads)
    LaneVec4 result;                // results that cannot go straight to their register
    LaneVec4 texCoord, texDdx, texDdy;
    alignas(64) float texLod[kMaxLanes];
    alignas(64) float zeros[kMaxLanes];
    alignas(64) int32_t a0[4][kMaxLanes];
    alignas(64) int32_t exec[kMaxLanes]; // 1 for lanes that execute, 0 for masked lanes
    alignas(64) int32_t condition[kMaxLanes];
    alignas(64) int32_t samplerActive[kMaxLanes];
    Frame frames[kMaxNesting];
    Fetched fetched[3];  // operands fetched as the instruction runs
    float* resultOut[4]; // the components of `result`
    PreparedProgram prepared[kPreparedPrograms];
    PreparedProgram* lastPrepared = nullptr; // the entry the last run used
    const uint32_t* schedule = nullptr;      // straight programs: the instructions to run
    size_t scheduleSize = 0;
    uint64_t runs = 0;
    const Decoded* decoded = nullptr;     // the program's instructions for this run
    int8_t usesDerivatives[kMaxSamplers]; // per slot for this run: -1 not asked yet

    // Per run.
    const Program* program = nullptr;
    const ExecutionContext* context = nullptr;
    Batch* batch = nullptr;
    const LaneVec4* inputs = nullptr;
    uint32_t count = 0;                 // lanes of the batch
    size_t lanes = 0;                   // lanes processed: count padded to whole groups
    const int32_t* realLanes = nullptr; // [lanes]: 1 for the batch's lanes, 0 for padding
    bool allActive = true;
    int depth = 0;           // open frames
    int innermostLoop = -1;  // frame index of the innermost loop, -1 if none
    int32_t loopCounter = 0; // aL

    void RecomputeAllActive();
};

// Operands (interpreter_operands.cpp).
Fetched FetchSource(InterpreterState& s, const Source& src, uint8_t need, int slot);
// Source i of an instruction: the one fetched when the run started, or fetched now.
inline const Fetched& Operand(InterpreterState& s, const Instruction& in, const Decoded& d, int i,
                              uint8_t need) {
    if (d.ready & (1u << i)) {
        return d.src[i];
    }
    s.fetched[i] = FetchSource(s, in.src[i], need, i);
    return s.fetched[i];
}
// Prepares the program's instructions for this run (after the batch is set up): reuses the
// ones prepared for an earlier run of the same program, fetching again only what changed.
void DecodeProgram(InterpreterState& s);

// One-value results (interpreter_uniform.cpp). While a program is decoded, the planner
// sees each instruction in order: Sources after its operands are fetched (it marks the
// temporaries that hold one-value results as fetched, one value per component), Result
// after (it notes whether the instruction computes such results); Finish lists the
// instructions a straight program runs. Without `enabled` it only finds whether the
// program is straight and lists all its instructions.
class UniformPlanner {
public:
    UniformPlanner(const Program& p, PreparedProgram& prep, bool enabled);
    void Sources(uint32_t ip, Decoded& d);
    void Result(uint32_t ip);
    void Finish();

private:
    const Program& program_;
    PreparedProgram& prep_;
    bool enabled_ = false;
    uint8_t known_ = 0;            // this instruction's sources with one value per component
    std::vector<int32_t> writer_;  // 4 * temporary + component: the last instruction to write it
    std::vector<uint8_t> uniform_; // per instruction: computes one-value results
    std::vector<uint8_t> needed_;  // per instruction: a reader needs its lane arrays
};
// Computes this run's one-value results and fills the operands that read them; false when
// a value would come from two different NaNs (the run then takes another preparation).
bool ComputeUniformValues(InterpreterState& s, PreparedProgram& prep);
// Where an ALU result goes: straight into the destination register when nothing forbids
// it (returns true), else into s.result, to be committed with CommitResult.
bool ChooseOutput(InterpreterState& s, const Decoded& d, float* const*& out);
void CommitResult(InterpreterState& s, const Dest& dst, const LaneVec4& result);
// out[l] = 1 where the instruction's condition holds for lane l.
void EvaluateCondition(InterpreterState& s, const Instruction& in, const Decoded& d, int32_t* out);

// Instruction groups.
void ExecuteAlu(InterpreterState& s, const Instruction& in, const Decoded& d);
// The handler for an arithmetic instruction whose sources are all prepared, or null.
AluHandler SelectAluHandler(const Instruction& in, const Decoded& d);
void ExecuteMova(InterpreterState& s, const Instruction& in, const Decoded& d);
void ExecuteDerivative(InterpreterState& s, const Instruction& in, const Decoded& d);
void ExecuteTexture(InterpreterState& s, const Instruction& in, const Decoded& d);

} // namespace rb::shader
