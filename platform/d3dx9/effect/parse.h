// The parser of the effect language: tokens to the syntax tree.
#pragma once

#include "platform/d3dx9/effect/ast.h"
#include "platform/d3dx9/effect/token.h"

namespace rbfx {

// Limits that keep the recursive stages within a small stack.
constexpr int kMaxNesting = 200;   // nested parentheses, unary operators, blocks
constexpr int kMaxExprDepth = 400; // height of one expression tree

// Parses the preprocessed tokens into `prog`. Syntax errors are reported and
// the parser resumes at the next top-level declaration.
void parse(const std::vector<Token>& tokens, Program& prog, Diagnostics& diag);

} // namespace rbfx
