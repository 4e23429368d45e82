// Fuzz target: the shader program token stream that CreateVertexShader and
// CreatePixelShader receive. Whatever decodes and validates is also run over
// one batch of eight lanes (two pixel quads), with every constant bank and a
// sampler that returns the coordinates, so that a stream the decoder accepts
// can never make the interpreter read or write out of bounds.
#include "platform/shader/encoding.h"
#include "platform/shader/interpreter.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace rb::shader;

class EchoSampler : public TextureSampler {
public:
    void SampleBatch(const SampleRequest& request) override {
        for (uint32_t lane = 0; lane < request.count; lane++) {
            for (int c = 0; c < 4; c++) {
                request.out[c][lane] = c < 3 ? request.coord[c][lane] : 1.0f;
            }
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint32_t> tokens(size / 4);
    if (!tokens.empty()) {
        std::memcpy(tokens.data(), data, tokens.size() * 4);
    }
    Program program;
    std::string error;
    if (!Decode(tokens.data(), tokens.size(), &program, &error)) {
        return 0;
    }

    static float constF[kMaxConstF][4];
    static int32_t constI[kMaxConstI][4];
    static int32_t constB[kMaxConstB];
    static LaneVec4 inputs[kMaxInputs];
    static LaneVec4 outputs[kMaxOutputs];
    static int32_t discarded[kMaxLanes];
    for (uint32_t r = 0; r < kMaxInputs; r++) {
        for (int c = 0; c < 4; c++) {
            for (uint32_t lane = 0; lane < kMaxLanes; lane++) {
                inputs[r].c[c][lane] = (float)(r + c) * 0.25f + (float)lane;
            }
        }
    }

    EchoSampler sampler;
    ExecutionContext context;
    context.constants = {constF, kMaxConstF, constI, kMaxConstI, constB, kMaxConstB};
    context.sampler = &sampler;
    Batch batch;
    batch.count = 8;
    batch.inputs = inputs;
    batch.outputs = outputs;
    batch.discarded = discarded;
    Interpreter interpreter;
    interpreter.Run(program, context, batch);
    return 0;
}
