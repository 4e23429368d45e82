// A readable listing of a program, for tests, debugging and the effect compiler's
// diagnostics. The header lines list the declarations ("dcl_input v0 POSITION0",
// "dcl_sampler s0 2d", "literal l0 = (1, 0, 0.5, 1)", "constant mWVP c0..c3"), then one
// instruction per line with block indentation: "mad_sat r0.xy, v1, c4.xxxx, -l0.zw".
#pragma once

#include "platform/shader/program.h"

#include <string>

namespace rb::shader {

std::string Disassemble(const Program& program);
std::string DisassembleInstruction(const Instruction& instruction);

} // namespace rb::shader
