// The interpreter's working state and the helpers its parts share. Internal to
// platform/shader: interpreter.cpp (run loop, control flow), interpreter_operands.cpp
// (fetching sources, committing results), interpreter_alu.cpp (arithmetic),
// interpreter_texture.cpp (sampling and derivatives).
#pragma once

#include "platform/shader/interpreter.h"
#include "platform/shader/lanes.h"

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

// An open If/Else or Loop block.
struct Frame {
    Opcode kind = Opcode::If; // If (then part), Else, Loop
    uint32_t skipTo = 0;      // where to go when no lane is left in the block
    int loopFrame = -1;       // If/Else: the innermost enclosing Loop frame, -1 if none
    uint32_t bodyStart = 0;   // Loop: first instruction of the body
    int32_t iteration = 0, count = 0, counter = 0, step = 0; // Loop
    alignas(64) int32_t parent[kMaxLanes];                   // execution mask when the block opened
    alignas(64) int32_t lanes[kMaxLanes]; // If: lanes of the then part; Loop: still looping
};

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

    // Per run.
    const Program* program = nullptr;
    const ExecutionContext* context = nullptr;
    Batch* batch = nullptr;
    const LaneVec4* inputs = nullptr;
    uint32_t count = 0; // lanes of the batch
    size_t lanes = 0;   // lanes processed: count padded to whole groups
    bool allActive = true;
    int depth = 0;           // open frames
    int innermostLoop = -1;  // frame index of the innermost loop, -1 if none
    int32_t loopCounter = 0; // aL

    void RecomputeAllActive();
};

// Operands (interpreter_operands.cpp).
Fetched FetchSource(InterpreterState& s, const Source& src, uint8_t need, int slot);
// Where an ALU result goes: straight into the destination register when nothing forbids
// it (returns true), else into s.result, to be committed with CommitResult.
bool ChooseOutput(InterpreterState& s, const Instruction& in, float* out[4]);
void CommitResult(InterpreterState& s, const Dest& dst, const LaneVec4& result);
// out[l] = 1 where the instruction's condition holds for lane l.
void EvaluateCondition(InterpreterState& s, const Instruction& in, int32_t* out);

// Instruction groups.
void ExecuteAlu(InterpreterState& s, const Instruction& in);
void ExecuteMova(InterpreterState& s, const Instruction& in);
void ExecuteDerivative(InterpreterState& s, const Instruction& in);
void ExecuteTexture(InterpreterState& s, const Instruction& in);

} // namespace rb::shader
