// The sampler's clamped path for 32-bit texels gives the general path's bytes: point and
// linear filters, both 32-bit formats, coordinates inside, on and past the edges, huge,
// infinite and NaN, batches of any size, with and without a mask of needed lanes, and
// point sampling four or eight lanes at a time.
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/soft/fast_paths.h"
#include "platform/d3d9/soft/sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace rb::d3d9;
using namespace rb::d3d9::soft;

struct Outputs {
    std::vector<float> c[4];
};

// Lanes past the batch in the output arrays, which no sampler may write.
constexpr uint32_t kGuardLanes = 9;
constexpr float kUntouched = -7.0f;

// Samples with the fast paths on or off; `eightLanes` lets point sampling take eight
// lanes at a time where the processor can.
Outputs Sample(const TextureView& texture, const DWORD* states, const std::vector<float>& u,
               const std::vector<float>& v, const std::vector<int32_t>* active, bool fast,
               bool eightLanes = true) {
    const uint32_t n = static_cast<uint32_t>(u.size());
    Outputs o;
    SampleLanes lanes;
    lanes.u = u.data();
    lanes.v = v.data();
    lanes.count = n;
    lanes.active = active ? active->data() : nullptr;
    for (int c = 0; c < 4; ++c) {
        o.c[c].assign(n + kGuardLanes, kUntouched); // lanes that are not needed keep this
        lanes.out[c] = o.c[c].data();
    }
    SetFastPathsEnabled(fast);
    SetEightLanePointSamplingEnabled(eightLanes);
    SampleTexture(texture, states, lanes);
    SetFastPathsEnabled(true);
    SetEightLanePointSamplingEnabled(true);
    return o;
}

// Channel by channel, lane by lane: the needed lanes hold the same bits, and nothing past
// the batch was written.
void ExpectSameBytes(const Outputs& fast, const Outputs& general, const std::vector<float>& u,
                     const std::vector<float>& v, const std::vector<int32_t>* active) {
    const uint32_t count = static_cast<uint32_t>(u.size());
    for (uint32_t l = 0; l < count; ++l) {
        if (active && !(*active)[l])
            continue;
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(0, std::memcmp(&fast.c[c][l], &general.c[c][l], 4))
                << "lane " << l << " of " << count << " at (" << u[l] << ", " << v[l]
                << ") channel " << c << ": " << fast.c[c][l] << " vs " << general.c[c][l];
    }
    for (int c = 0; c < 4; ++c)
        for (uint32_t l = count; l < count + kGuardLanes; ++l)
            ASSERT_EQ(kUntouched, fast.c[c][l]) << "lane " << l << " past " << count;
}

TEST(Sampler, ClampedThirtyTwoBitPathGivesTheGeneralPathsBytes) {
    // A 5x3 level whose rows are padded: the row pitch is not 4 * width.
    const uint32_t width = 5, height = 3, pitch = 4 * width + 12;
    std::vector<uint8_t> bits(pitch * height);
    std::mt19937 rng(11);
    for (uint8_t& b : bits)
        b = static_cast<uint8_t>(rng());
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float edges[] = {0.0f,   -0.0f, 1.0f,     -1.0f,  0.1f,  0.2f,  0.3f,   0.9999f,
                           1e-30f, 0.5f,  1.00001f, 3e9f,   -3e9f, inf,   -inf,   nan,
                           0.8f,   0.6f,  0.4f,     -0.05f, 1.05f, 0.79f, 0.801f, 0.19999f};
    std::uniform_real_distribution<float> any(-0.5f, 1.5f);
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
        for (DWORD filter : {DWORD(D3DTEXF_POINT), DWORD(D3DTEXF_LINEAR)}) {
            SCOPED_TRACE(::testing::Message() << "format " << format << " filter " << filter);
            TextureView texture;
            texture.format = format;
            texture.levelCount = 1;
            texture.levels[0] = {bits.data(), pitch, width, height};
            DWORD states[kSamplerStateCount] = {};
            states[D3DSAMP_ADDRESSU] = D3DTADDRESS_CLAMP;
            states[D3DSAMP_ADDRESSV] = D3DTADDRESS_CLAMP;
            states[D3DSAMP_MAGFILTER] = filter;
            states[D3DSAMP_MINFILTER] = filter;
            states[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
            for (uint32_t count : {1u, 3u, 4u, 7u, 8u, 9u, 13u, 16u, 17u, 63u, 64u}) {
                for (int masked = 0; masked < 2; ++masked) {
                    SCOPED_TRACE(::testing::Message() << count << " lanes, masked " << masked);
                    std::vector<float> u(count), v(count);
                    std::vector<int32_t> active(count);
                    for (uint32_t l = 0; l < count; ++l) {
                        const size_t k = rng() % (2 * std::size(edges));
                        u[l] = k < std::size(edges) ? edges[k] : any(rng);
                        v[l] = rng() % 2 ? edges[rng() % std::size(edges)] : any(rng);
                        active[l] = rng() % 3 != 0;
                    }
                    const std::vector<int32_t>* mask = masked ? &active : nullptr;
                    Outputs general = Sample(texture, states, u, v, mask, false);
                    for (bool eightLanes : {true, false}) {
                        SCOPED_TRACE(eightLanes ? "eight lanes" : "four lanes");
                        Outputs fast = Sample(texture, states, u, v, mask, true, eightLanes);
                        ExpectSameBytes(fast, general, u, v, mask);
                    }
                }
            }
        }
    }
}

// Every byte value in every channel, read at texel centres and just inside and outside
// each texel's edges, on levels of one texel, of one row or column, and padded rows: the
// clamped point path (either lane width) gives the general path's bytes.
TEST(Sampler, ClampedPointPathReadsEveryTexelAndByteAsTheGeneralPath) {
    struct Shape {
        uint32_t width, height, padding;
    };
    const Shape shapes[] = {{1, 1, 0},   {1, 7, 4},   {256, 1, 0},
                            {16, 16, 0}, {64, 64, 0}, {37, 11, 20}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(::testing::Message() << shape.width << "x" << shape.height);
        const uint32_t pitch = 4 * shape.width + shape.padding;
        std::vector<uint8_t> bits(pitch * shape.height, 0xCD);
        for (uint32_t y = 0; y < shape.height; ++y)
            for (uint32_t x = 0; x < shape.width; ++x) {
                const uint32_t k = y * shape.width + x;
                uint8_t* t = &bits[y * pitch + 4 * x];
                t[0] = static_cast<uint8_t>(k);
                t[1] = static_cast<uint8_t>(255 - k);
                t[2] = static_cast<uint8_t>(k * 7 + 3);
                t[3] = static_cast<uint8_t>(k * 13 + 100);
            }
        std::vector<float> u, v;
        const float offsets[] = {0.5f, 0.0f, 0.999f, 1.0f, -0.001f};
        for (uint32_t y = 0; y < shape.height; ++y)
            for (uint32_t x = 0; x < shape.width; ++x)
                for (float o : offsets) {
                    u.push_back((static_cast<float>(x) + o) / static_cast<float>(shape.width));
                    v.push_back((static_cast<float>(y) + offsets[(x + y) % 5]) /
                                static_cast<float>(shape.height));
                }
        for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
            TextureView texture;
            texture.format = format;
            texture.levelCount = 1;
            texture.levels[0] = {bits.data(), pitch, shape.width, shape.height};
            DWORD states[kSamplerStateCount] = {};
            states[D3DSAMP_ADDRESSU] = states[D3DSAMP_ADDRESSV] = D3DTADDRESS_CLAMP;
            states[D3DSAMP_MAGFILTER] = states[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
            states[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
            Outputs general = Sample(texture, states, u, v, nullptr, false);
            for (bool eightLanes : {true, false}) {
                SCOPED_TRACE(eightLanes ? "eight lanes" : "four lanes");
                ExpectSameBytes(Sample(texture, states, u, v, nullptr, true, eightLanes), general,
                                u, v, nullptr);
            }
        }
    }
}

// The program sampler picks its path once per slot: slots with different textures and
// states, sampled in turns through one sampler, each give what the general path gives.
TEST(Sampler, ProgramSamplerSlotsEachGiveTheGeneralPathsBytes) {
    const uint32_t width = 6, height = 4, pitch = 4 * width;
    std::vector<uint8_t> bits(pitch * height);
    std::mt19937 rng(5);
    for (uint8_t& b : bits)
        b = static_cast<uint8_t>(rng());
    PipelineState state;
    DrawCall call;
    call.state = &state;
    // Slot 0 point-sampled A8R8G8B8, slot 1 linear X8R8G8B8, slot 2 wrapped (the
    // general path), slot 3 no texture.
    const D3DFORMAT formats[3] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
    const DWORD filters[3] = {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_POINT};
    const DWORD address[3] = {D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP};
    for (int t = 0; t < 3; ++t) {
        TextureView& view = call.textures[t];
        view.format = formats[t];
        view.levelCount = 1;
        view.levels[0] = {bits.data(), pitch, width, height};
        DWORD* ss = state.samplerStates[t];
        ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = address[t];
        ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = filters[t];
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    }
    std::uniform_real_distribution<float> coord(-0.3f, 1.3f);
    const uint32_t count = 24;
    float u[count], v[count];
    int32_t active[count];
    for (uint32_t l = 0; l < count; ++l) {
        u[l] = coord(rng);
        v[l] = coord(rng);
        active[l] = 1;
    }
    // Results per request, for one program sampler with fast paths on or off.
    auto run = [&](bool fast) {
        SetFastPathsEnabled(fast);
        ProgramSampler sampler(call, 0);
        std::vector<float> results;
        for (int round = 0; round < 3; ++round) {
            for (uint8_t slot : {0, 1, 2, 3, 1, 0}) {
                float out[4][count];
                rb::shader::SampleRequest r;
                r.slot = slot;
                r.count = count;
                r.active = active;
                r.everyLane = true;
                r.coord[0] = u;
                r.coord[1] = v;
                r.coord[2] = u;
                for (int c = 0; c < 4; ++c)
                    r.out[c] = out[c];
                sampler.SampleBatch(r);
                for (int c = 0; c < 4; ++c)
                    results.insert(results.end(), out[c], out[c] + count);
            }
            for (float& x : u)
                x = x * 0.75f + 0.1f; // other coordinates for the next round
        }
        SetFastPathsEnabled(true);
        return results;
    };
    std::vector<float> keepU(u, u + count);
    std::vector<float> fast = run(true);
    std::copy(keepU.begin(), keepU.end(), u);
    std::vector<float> general = run(false);
    ASSERT_EQ(fast.size(), general.size());
    EXPECT_EQ(0, std::memcmp(fast.data(), general.data(), fast.size() * sizeof(float)));
}

} // namespace
