// Register layout of values: where each scalar component of a value of some
// type lives in a file of float4 registers.
//
// Components are numbered in flat order: vectors x, y, z, w; matrices row by
// row; arrays element by element; structs field by field. In registers every
// vector, matrix row (or column) and array element starts a new register:
//   scalar/vector     1 register, components x.. in order
//   matrix R x C      row-major: R registers, row r in register r
//                     column-major (the default for uniforms): C registers,
//                     column c in register c, rows in x, y, z, w
//   array             elements one after another, each whole registers
//   struct            fields one after another, each whole registers
// The effect runtime uploads parameter values with the same layout that the
// code generator reads them with.
#pragma once

#include "platform/d3dx9/effect/types.h"

#include <cstdint>
#include <vector>

namespace rbfx {

struct Slot {
    uint16_t reg;
    uint8_t comp;
};

// Appends the slot of each flat component of `t` to `out`, with registers
// counted from `base`; returns the number of registers used.
int layoutSlots(const Type* t, bool rowMajor, int base, std::vector<Slot>& out);
int registerCount(const Type* t, bool rowMajor);

} // namespace rbfx
