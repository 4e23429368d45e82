// Clean-up passes over a validated program that keep every output bit for bit.
//
// The effect compiler's code generator gathers the components of a value into a
// temporary wherever an operand needs them in one register, and copies results into the
// outputs at the end; this removes most of those moves:
//   - copy propagation: an arithmetic operand that reads a temporary holding a plain copy
//     of another register (a move without modifier or saturation, in the same stretch of
//     straight-line code) reads that register instead; a move into an output from such a
//     temporary is split into one move per register the components come from;
//   - dead code: instructions that write only temporary components no later instruction
//     reads are dropped (writes under a narrowed execution mask never count as
//     overwriting a value, so values kept for masked lanes stay live);
//   - results computed into a temporary only to be moved into an output by the next
//     instruction are written to the output directly.
// Reading a register instead of a copy of it gives the same bits, and nothing that is
// dropped reaches an output, so a lane's outputs do not change.
#pragma once

#include "platform/shader/program.h"

namespace rb::shader {

// Rewrites a validated program in place and validates it again. Returns false (and leaves
// the program as it was) if the program was not validated or the result would not
// validate.
bool OptimizeProgram(Program& program);

} // namespace rb::shader
