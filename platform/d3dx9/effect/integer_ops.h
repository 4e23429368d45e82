// The integer operators of the language (~ & | ^ << >>) on constant operands.
//
// Folded as 32-bit two's complement integers (unsigned ones for uint operands): the
// operands are truncated to integers, shift counts taken modulo 32. Shader code computes
// the same operators on the integers it holds as floats (codegen_expressions.cpp).
#pragma once

#include <optional>
#include <string_view>

namespace rbfx {

// `a op b`, or `~a` for op "~"; nothing for any other operator.
std::optional<double> foldIntegerOp(std::string_view op, double a, double b,
                                    bool isUnsigned = false);

} // namespace rbfx
