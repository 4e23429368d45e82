// Working out the values of static globals computed outside the shaders.
//
// Implements: running the program of a ComputedStatic (effect_compile.h) once with the
// parameters' current values, the way the platform's runtime ran a preshader before a
// draw: the result is the static's registers as the shaders that read it expect them.
#pragma once

#include "platform/d3dx9/effect/effect_compile.h"
#include "platform/shader/interpreter.h"

#include <functional>
#include <vector>

namespace rbfx {

// The current value of parameter `index` (flat components), or null for its default.
using ParameterValues = std::function<const std::vector<float>*(int index)>;

// Writes the `registers` float4 registers of `s` into `out` (4 floats each). False when
// the program does not run to its end (it then leaves `out` zero).
bool evaluateStatic(const EffectDesc& desc, const ComputedStatic& s, const ParameterValues& values,
                    rb::shader::Interpreter& interpreter, std::vector<float>& out);

} // namespace rbfx
