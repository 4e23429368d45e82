// Limits of the shader program format and of the batched interpreter, in one place.
//
// Every bound that the decoder checks and every fixed-size array that the interpreter
// holds comes from these constants. Raising one is safe as long as the static_asserts
// below still hold; the token encoding stores indices in 16 bits.
#pragma once

#include <cstdint>

namespace rb::shader {

// Lanes of one batch. Vertex batches hold 1..kMaxLanes vertices; pixel batches hold whole
// 2x2 quads (a multiple of 4 lanes).
inline constexpr uint32_t kMaxLanes = 64;
// The interpreter works on groups of this many lanes; a batch is padded up to a whole
// group so that every lane goes through the same code path whatever the batch size.
inline constexpr uint32_t kLaneGroup = 8;

inline constexpr uint32_t kMaxTemps = 128;     // r#: float4 temporaries
inline constexpr uint32_t kMaxInputs = 16;     // v#: per-lane inputs
inline constexpr uint32_t kMaxOutputs = 16;    // o#: per-lane outputs
inline constexpr uint32_t kMaxConstF = 256;    // c#: float4 constants
inline constexpr uint32_t kMaxConstI = 16;     // i#: int4 constants
inline constexpr uint32_t kMaxConstB = 16;     // b#: bool constants
inline constexpr uint32_t kMaxLiterals = 1024; // l#: float4 values stored in the program
inline constexpr uint32_t kMaxSamplers = 16;   // s#: sampler slots
inline constexpr uint32_t kMaxInstructions = 32768;
inline constexpr uint32_t kMaxNesting = 24;    // if and loop blocks open at once
inline constexpr uint32_t kMaxLoopNesting = 4; // loop blocks open at once
inline constexpr int32_t kMaxLoopIterations = 255;
inline constexpr uint32_t kMaxConstantNames = 256;
inline constexpr uint32_t kMaxNameLength = 63; // bytes, without the terminator
inline constexpr uint32_t kMaxSemanticIndex = 15;
// Instructions one Run may execute (counting loop bodies once per iteration) before it
// stops: keeps a hostile program from hanging the caller.
inline constexpr uint64_t kMaxExecutedInstructions = 1u << 20;
// Largest token stream the decoder accepts.
inline constexpr uint32_t kMaxTokens = 1u << 20;

static_assert(kMaxLanes % kLaneGroup == 0, "batches are processed in whole lane groups");
static_assert(kLaneGroup % 4 == 0, "a lane group holds whole pixel quads");
static_assert(kMaxTemps <= 0xFFFF && kMaxLiterals <= 0xFFFF && kMaxConstF <= 0xFFFF,
              "register indices are encoded in 16 bits");
static_assert(kMaxLoopNesting <= kMaxNesting);

} // namespace rb::shader
