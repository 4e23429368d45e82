// Helpers for the effect tests: compile effect text and run its programs
// through the shader interpreter on chosen inputs.
#pragma once

#include "platform/d3dx9/effect/effect_compile.h"
#include "platform/d3dx9/effect/layout.h"
#include "platform/d3dx9/effect/static_values.h"
#include "platform/shader/interpreter.h"

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fxtest {

using Float4 = std::array<float, 4>;

// Compiles effect text; returns the messages (empty when clean).
inline bool Compile(const std::string& text, rbfx::EffectDesc& out, std::string* messages = nullptr,
                    const std::string& name = "test.fx", const std::string& dir = "",
                    std::vector<rbfx::MacroDefinition> defines = {}) {
    rbfx::CompileOptions o;
    o.name = name;
    o.dir = dir;
    o.defines = std::move(defines);
    rbfx::Diagnostics diag;
    bool ok = rbfx::compileEffect(text, o, out, diag);
    if (messages)
        *messages = diag.text();
    return ok;
}

// A texture whose texel at (u, v, w) is (u, v, w, 1): samples show where
// they were taken.
struct CoordSampler : rb::shader::TextureSampler {
    void SampleBatch(const rb::shader::SampleRequest& r) override {
        for (uint32_t l = 0; l < r.count; l++) {
            if (!r.active[l])
                continue;
            r.out[0][l] = r.coord[0][l];
            r.out[1][l] = r.coord[1][l];
            r.out[2][l] = r.coord[2][l];
            r.out[3][l] = 1.0f;
        }
        calls++;
        lastSlot = r.slot;
    }
    int calls = 0;
    int lastSlot = -1;
};

// Inputs of one lane: semantic name ("TEXCOORD0") to value.
using LaneInputs = std::map<std::string, Float4>;
// Outputs of one lane by semantic name.
using LaneOutputs = std::map<std::string, Float4>;

struct RunResult {
    std::vector<LaneOutputs> lanes;
    std::vector<int> discarded;
};

inline std::string SemanticKey(const rb::shader::RegisterBinding& b) {
    return std::string(rb::shader::SemanticName(b.semantic)) + std::to_string(b.semanticIndex);
}

// Runs `cs` over `inputs.size()` lanes (a multiple of 4 for pixel programs) in
// batches of `batch` lanes; uniforms take the effect's parameter values,
// overridden by `params` (flat components by name).
inline RunResult Run(const rbfx::EffectDesc& desc, const rbfx::CompiledShader& cs,
                     const std::vector<LaneInputs>& inputs, uint32_t batch,
                     const std::map<std::string, std::vector<float>>& params = {},
                     rb::shader::TextureSampler* sampler = nullptr) {
    static float constants[rb::shader::kMaxConstF][4];
    memset(constants, 0, sizeof(constants));
    rb::shader::Interpreter interp;
    for (const rbfx::ConstantBinding& b : cs.constants) {
        if (b.computed >= 0) {
            // a static computed outside the shader, from the same parameter values
            std::vector<float> v;
            rbfx::evaluateStatic(
                desc, desc.statics[b.computed],
                [&](int i) -> const std::vector<float>* {
                    auto it = params.find(desc.params[i].name);
                    return it != params.end() ? &it->second : nullptr;
                },
                interp, v);
            for (size_t r = 0; r < b.count; r++)
                for (int c = 0; c < 4; c++)
                    constants[b.first + r][c] = v[r * 4 + c];
            continue;
        }
        int idx = desc.findParam(b.param->name);
        std::vector<float> v = desc.params[idx].value;
        auto it = params.find(b.param->name);
        if (it != params.end())
            v = it->second;
        std::vector<rbfx::Slot> slots;
        rbfx::layoutSlots(b.param->type, b.rowMajor, b.first, slots);
        for (size_t i = 0; i < slots.size() && i < v.size(); i++)
            constants[slots[i].reg][slots[i].comp] = v[i];
    }
    CoordSampler defaultSampler;
    rb::shader::ExecutionContext ctx;
    ctx.constants.f = constants;
    ctx.constants.fCount = rb::shader::kMaxConstF;
    ctx.sampler = sampler ? sampler : &defaultSampler;
    const rb::shader::Program& p = cs.program;
    std::vector<rb::shader::LaneVec4> in(std::max<int>(1, p.inputRegisterCount));
    std::vector<rb::shader::LaneVec4> out(std::max<int>(1, p.outputRegisterCount));
    int32_t discarded[rb::shader::kMaxLanes];
    RunResult result;
    for (size_t start = 0; start < inputs.size(); start += batch) {
        uint32_t n = uint32_t(std::min<size_t>(batch, inputs.size() - start));
        for (auto& r : in)
            memset(&r, 0, sizeof(r));
        for (uint32_t l = 0; l < n; l++)
            for (const auto& b : p.inputs) {
                auto it = inputs[start + l].find(SemanticKey(b));
                if (it == inputs[start + l].end())
                    continue;
                for (int c = 0; c < 4; c++)
                    in[b.reg].c[c][l] = it->second[c];
            }
        rb::shader::Batch bt;
        bt.count = n;
        bt.inputs = in.data();
        bt.outputs = out.data();
        bt.discarded = discarded;
        rb::shader::RunResult rr = interp.Run(p, ctx, bt);
        if (rr != rb::shader::RunResult::Ok)
            return {};
        for (uint32_t l = 0; l < n; l++) {
            LaneOutputs lo;
            for (const auto& b : p.outputs)
                lo[SemanticKey(b)] = {out[b.reg].c[0][l], out[b.reg].c[1][l], out[b.reg].c[2][l],
                                      out[b.reg].c[3][l]};
            result.lanes.push_back(lo);
            result.discarded.push_back(discarded[l]);
        }
    }
    return result;
}

// The shader of pass `pass` of the first technique (vertex or pixel).
inline const rbfx::CompiledShader* PassShader(const rbfx::EffectDesc& d, int pass, bool pixel,
                                              int technique = 0) {
    const rbfx::FxPass& p = d.techniques.at(technique).passes.at(pass);
    int i = pixel ? p.pixelShader : p.vertexShader;
    return i >= 0 ? &d.shaders[i] : nullptr;
}

} // namespace fxtest
