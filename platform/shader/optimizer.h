// Clean-up passes over a validated program that keep every output bit for bit.
//
// The effect compiler's code generator gathers the components of a value into a
// temporary wherever an operand needs them in one register, and copies results into the
// outputs at the end, and it unrolls loops with a known trip count into straight code
// that computes the same offsets from the counter over and over; these passes remove most
// of those moves and computations:
//   - constant folding: within a stretch of straight-line code, an arithmetic operand that
//     reads a temporary known to hold a literal value reads a literal instead, and
//     arithmetic on literals alone becomes a move of its result, computed with the
//     interpreter's own operations (operands that are NaN are left alone);
//   - copy propagation: an arithmetic operand that reads a temporary holding a plain copy
//     of another register (a move without modifier or saturation, in the same stretch of
//     straight-line code) reads that register instead; a move into an output from such a
//     temporary is split into one move per register the components come from;
//   - dead code: instructions that write only temporary components no later instruction
//     reads are dropped (writes under a narrowed execution mask never count as
//     overwriting a value, so values kept for masked lanes stay live);
//   - results computed into a temporary only to be moved into an output by the next
//     instruction are written to the output directly.
// Reading a register instead of a copy of it gives the same bits, a folded value is the
// one every lane would have computed, and nothing that is dropped reaches an output, so
// a lane's outputs do not change. Literals no instruction reads any more are dropped.
#pragma once

#include "platform/shader/program.h"

namespace rb::shader {

// Rewrites a validated program in place and validates it again. Returns false (and leaves
// the program as it was) if the program was not validated or the result would not
// validate.
bool OptimizeProgram(Program& program);

} // namespace rb::shader
