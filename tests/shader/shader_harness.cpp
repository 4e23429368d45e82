/*
 * Turns per-lane vectors into the interpreter's lane arrays, runs one batch and turns the results
 * back into vectors. RunBothWays builds on this: it cuts its inputs into full batches and then
 * into groups of `unit` lanes, sends both through RunLanes and compares them lane by lane with
 * SameBits. These runs share one static interpreter, so a result also depends on what that
 * interpreter keeps between programs and batches. Building and comparing use non-fatal gtest
 * checks, so the caller goes on after a failure.
 */
#include "shader_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace rb::shader::testing {

RunOutput RunLanes(const Program& program, const LaneValues& inputs, uint32_t count,
                   const ExecutionContext& context) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Holds at least one register, so that in.data() points at real storage even when the program
    // declares no inputs.
    std::vector<LaneVec4> in(program.inputRegisterCount > 0 ? program.inputRegisterCount : 1);
    std::vector<LaneVec4> out(program.outputRegisterCount > 0 ? program.outputRegisterCount : 1);
    for (size_t r = 0; r < in.size(); ++r) {
        for (uint32_t l = 0; l < kMaxLanes; ++l) {
            for (int c = 0; c < 4; ++c) {
                // A register or lane that the test gave no value for gets NaN; the size checks
                // come first, so inputs[r] is not indexed past its end.
                bool have = r < inputs.size() && l < count && l < inputs[r].size();
                in[r].c[c][l] = have ? inputs[r][l][c] : nan;
            }
        }
    }
    // NaN in each output component makes one that the run leaves unwritten show up against an
    // expected number.
    for (LaneVec4& o : out) {
        for (auto& comp : o.c) {
            for (float& v : comp) {
                v = nan;
            }
        }
    }
    // Flags that the run leaves unwritten come back as 7, not as the zeros a plain vector would
    // hold.
    std::vector<int32_t> discarded(kMaxLanes, 7);
    Batch batch;
    batch.count = count;
    batch.inputs = in.data();
    batch.outputs = out.data();
    batch.discarded = discarded.data();
    // One interpreter for every run, as a device keeps one: nothing may carry over from
    // one batch to the next.
    static Interpreter interpreter;
    RunOutput result;
    result.result = interpreter.Run(program, context, batch);
    // Sized by the program and not by `out`, which has a spare register when the program declares
    // no outputs.
    result.outputs.resize(program.outputRegisterCount);
    for (size_t r = 0; r < result.outputs.size(); ++r) {
        for (uint32_t l = 0; l < count; ++l) {
            result.outputs[r].push_back(
                {out[r].c[0][l], out[r].c[1][l], out[r].c[2][l], out[r].c[3][l]});
        }
    }
    result.discarded.assign(discarded.begin(), discarded.begin() + count);
    return result;
}

Program Finish(Builder& builder) {
    Program program;
    std::string error;
    EXPECT_TRUE(builder.Finish(&program, &error)) << error;
    return program;
}

bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

bool SameBits(const Vec4& a, const Vec4& b) {
    return std::memcmp(a.data(), b.data(), sizeof(float) * 4) == 0;
}

RunOutput RunBothWays(const Program& program, const LaneValues& inputs, uint32_t lanes,
                      const ExecutionContext& context, uint32_t unit) {
    RunOutput full;
    full.outputs.resize(program.outputRegisterCount);
    for (uint32_t first = 0; first < lanes; first += kMaxLanes) {
        uint32_t count = lanes - first < kMaxLanes ? lanes - first : kMaxLanes;
        LaneValues slice(inputs.size());
        for (size_t r = 0; r < inputs.size(); ++r) {
            slice[r].assign(inputs[r].begin() + first, inputs[r].begin() + first + count);
        }
        RunOutput batch = RunLanes(program, slice, count, context);
        EXPECT_EQ(batch.result, RunResult::Ok);
        for (size_t r = 0; r < full.outputs.size(); ++r) {
            full.outputs[r].insert(full.outputs[r].end(), batch.outputs[r].begin(),
                                   batch.outputs[r].end());
        }
        full.discarded.insert(full.discarded.end(), batch.discarded.begin(), batch.discarded.end());
    }
    // Needs `lanes` to be a multiple of `unit`: with 6 lanes and a unit of 4, the second group
    // would take lanes 4 to 7 and read past the inputs.
    for (uint32_t first = 0; first < lanes; first += unit) {
        LaneValues one(inputs.size());
        for (size_t r = 0; r < inputs.size(); ++r) {
            one[r].assign(inputs[r].begin() + first, inputs[r].begin() + first + unit);
        }
        RunOutput small = RunLanes(program, one, unit, context);
        EXPECT_EQ(small.result, RunResult::Ok);
        for (size_t r = 0; r < small.outputs.size(); ++r) {
            for (uint32_t l = 0; l < unit; ++l) {
                const Vec4& a = small.outputs[r][l];
                const Vec4& b = full.outputs[r][first + l];
                EXPECT_TRUE(SameBits(a, b))
                    << "lane " << first + l << " o" << r << ": alone (" << a[0] << ", " << a[1]
                    << ", " << a[2] << ", " << a[3] << ") in a batch (" << b[0] << ", " << b[1]
                    << ", " << b[2] << ", " << b[3] << ")";
            }
        }
        for (uint32_t l = 0; l < unit; ++l) {
            EXPECT_EQ(small.discarded[l], full.discarded[first + l]) << "lane " << first + l;
        }
    }
    return full;
}

} // namespace rb::shader::testing
