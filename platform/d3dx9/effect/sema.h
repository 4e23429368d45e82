// Semantic analysis: the syntax tree becomes a typed tree.
#pragma once

#include "platform/d3dx9/effect/ast.h"

namespace rbfx {

// Resolves names, types every expression, inserts implicit conversions (as
// Cast nodes marked implicit), checks calls against functions and intrinsics,
// lvalues, returns, loops, and the functions named by `compile`. Reports
// errors and warnings; the tree is usable by codegen only without errors.
void analyze(Program& prog, Diagnostics& diag);

// Largest variable, in scalar components (a megabyte of floats).
constexpr long long kMaxComponents = 1 << 18;

// Number of scalar components when a value of `t` is flattened (structs and
// arrays element by element; objects count 1).
int flatCount(const Type* t);
// More components than kMaxComponents.
bool tooLarge(const Type* t);

// Parses a swizzle or matrix member name ("xyz", "rgba", "_m01_m10", "_11").
// Returns the number of components (0 if `name` is not one) and fills
// `comps` with component indices (row * 4 + column for matrices).
int parseSwizzle(const Type* t, const std::string& name, int comps[4]);

} // namespace rbfx
