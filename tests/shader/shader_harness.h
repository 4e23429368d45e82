// Test harness: runs a program over lanes given as plain per-lane vectors and returns
// the outputs the same way, so tests can state inputs and expected values directly.
#pragma once

#include "platform/shader/builder.h"
#include "platform/shader/interpreter.h"

#include <array>
#include <memory>
#include <vector>

namespace rb::shader::testing {

using Vec4 = std::array<float, 4>;
// [register][lane]
using LaneValues = std::vector<std::vector<Vec4>>;

struct RunOutput {
    RunResult result = RunResult::Ok;
    LaneValues outputs;             // [o#][lane], `count` lanes
    std::vector<int32_t> discarded; // [lane]
};

// Runs `program` on the first `count` lanes of `inputs` (each register must have at least
// `count` lanes). Lanes beyond `count` are filled with NaN to show they do not matter.
RunOutput RunLanes(const Program& program, const LaneValues& inputs, uint32_t count,
                   const ExecutionContext& context = {});

// Builds a program or fails the current test with the validation message.
Program Finish(Builder& builder);

// Bitwise equality of two floats (NaN payloads and signed zeros included).
bool SameBits(float a, float b);
bool SameBits(const Vec4& a, const Vec4& b);

// Runs the program once per lane at batch size 1 and once over all lanes in full
// batches, and checks that every lane gives the same bits both ways; returns the
// full-batch outputs. `unit` is 1 for vertex programs and 4 (a quad) for pixel programs.
RunOutput RunBothWays(const Program& program, const LaneValues& inputs, uint32_t lanes,
                      const ExecutionContext& context = {}, uint32_t unit = 1);

} // namespace rb::shader::testing
