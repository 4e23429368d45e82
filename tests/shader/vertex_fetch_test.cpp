// The device's vertex stage feeding a vertex program: each vertex's elements reach the
// program's inputs as the stream holds them, whatever the run of indices (in order,
// repeated, negative, past the stream, the stream's last vertex), the batch size and the
// element's width; a vertex whose element lies outside the stream reads (0, 0, 0, 1); the
// clip vertices carry the program's outputs and zeros in every other slot.
#include "platform/d3d9/soft/stages.h"
#include "platform/shader/builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace rb::d3d9;
using namespace rb::d3d9::soft;
namespace sh = rb::shader;

TEST(VertexFetch, ProgramInputsHoldEachVertexsElementsAsTheStreamHasThem) {
    // Position: three floats at offset 4 of a 28-byte vertex; texture coordinate: four
    // floats at offset 12 (the last float of the position and the next three).
    constexpr uint32_t kStride = 28, kVertices = 37;
    std::vector<uint8_t> stream(kStride * kVertices);
    std::mt19937 rng(3);
    for (size_t i = 0; i < stream.size(); i += 4) {
        const float f = float(int(rng() % 2001) - 1000) / 8.0f;
        std::memcpy(&stream[i], &f, 4);
    }
    struct Element {
        uint8_t type;
        uint32_t offset, width;
    };
    const Element layouts[][2] = {
        {{D3DDECLTYPE_FLOAT3, 4, 3}, {D3DDECLTYPE_FLOAT4, 12, 4}},
        {{D3DDECLTYPE_FLOAT4, 0, 4}, {D3DDECLTYPE_FLOAT2, 20, 2}},
        {{D3DDECLTYPE_FLOAT3, 16, 3}, {D3DDECLTYPE_FLOAT1, 24, 1}},
    };
    // Programs that pass the position on, with and without the texture coordinate (a
    // clip vertex whose only filled slot is its position is written its own way).
    sh::Program programs[2];
    for (int withTexture = 0; withTexture < 2; ++withTexture) {
        sh::Builder b(sh::ProgramKind::Vertex);
        const uint16_t pos = b.DeclareInput(sh::Semantic::Position, 0);
        const uint16_t oPos = b.DeclareOutput(sh::Semantic::Position, 0);
        b.Emit(sh::Opcode::Mov, sh::DstOutput(oPos), sh::SrcInput(pos));
        if (withTexture) {
            const uint16_t tex = b.DeclareInput(sh::Semantic::TexCoord, 0);
            const uint16_t oTex = b.DeclareOutput(sh::Semantic::TexCoord, 0);
            b.Emit(sh::Opcode::Mov, sh::DstOutput(oTex), sh::SrcInput(tex));
        }
        std::string error;
        ASSERT_TRUE(b.Finish(&programs[withTexture], &error)) << error;
    }

    // Runs of indices: in order, repeated, reversed with the stream's last vertices,
    // negative and past the end among valid ones, and random.
    std::vector<std::vector<int64_t>> runs;
    runs.push_back({});
    for (int64_t i = 0; i < kVertices; ++i)
        runs.back().push_back(i);
    runs.push_back({5, 5, 5, 5, 6, 6, 7, 8});
    runs.push_back({36, 35, 34, 33, 32, 36, 36, 0});
    runs.push_back({1, -1, 2, 3, 4, 37, 5, 6, 7, 8, 1000000, 9, 10, 11, 12, INT64_MIN, 13, 14});
    runs.push_back({});
    for (int i = 0; i < 150; ++i)
        runs.back().push_back(int64_t(rng() % (kVertices + 3)) - 1);
    for (uint32_t n : {1u, 3u, 4u, 5u, 63u, 64u, 65u, 129u})
        runs.push_back(std::vector<int64_t>(runs[4].begin(), runs[4].begin() + n));

    PipelineState state;
    sh::Interpreter interpreter;
    for (int withTexture = 0; withTexture < 2; ++withTexture)
        for (const auto& layout : layouts) {
            DrawCall call;
            call.state = &state;
            call.vertexProgram = &programs[withTexture];
            call.elementCount = 2;
            for (int k = 0; k < 2; ++k) {
                VertexElementView& e = call.elements[k];
                e.data = stream.data();
                e.size = stream.size();
                e.stride = kStride;
                e.offset = layout[k].offset;
                e.type = layout[k].type;
                e.usage = k == 0 ? D3DDECLUSAGE_POSITION : D3DDECLUSAGE_TEXCOORD;
                e.usageIndex = 0;
            }
            for (const std::vector<int64_t>& indices : runs) {
                SCOPED_TRACE(::testing::Message()
                             << (withTexture ? "position and texture coordinate" : "position")
                             << ", position width " << layout[0].width << ", " << indices.size()
                             << " indices");
                std::vector<ClipVertex> out(indices.size());
                std::memset(static_cast<void*>(out.data()), 0x5A, out.size() * sizeof(ClipVertex));
                ProcessVertices(call, indices.data(), uint32_t(indices.size()), out.data(),
                                interpreter);
                for (size_t v = 0; v < indices.size(); ++v) {
                    float want[2][4];
                    for (int k = 0; k < 2; ++k) {
                        float value[4] = {0, 0, 0, 1};
                        const int64_t i = indices[v];
                        const uint64_t start = uint64_t(i) * kStride + layout[k].offset;
                        if (i >= 0 && i < kVertices && start + 4 * layout[k].width <= stream.size())
                            std::memcpy(value, &stream[start], 4 * layout[k].width);
                        std::memcpy(want[k], value, sizeof(value));
                    }
                    const ClipVertex& got = out[v];
                    ASSERT_EQ(0, std::memcmp(got.pos, want[0], sizeof(want[0])))
                        << "vertex " << v << " (index " << indices[v] << ") position";
                    for (uint32_t slot = 0; slot < kVaryingCount; ++slot) {
                        float zero[4] = {0, 0, 0, 0};
                        const float* expected =
                            withTexture && slot == kVaryingTexCoord0 ? want[1] : zero;
                        ASSERT_EQ(0, std::memcmp(got.v[slot], expected, sizeof(zero)))
                            << "vertex " << v << " (index " << indices[v] << ") slot " << slot;
                    }
                }
            }
        }
}

} // namespace
