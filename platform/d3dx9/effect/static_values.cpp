// Static values: the program of a computed static run on one lane.
#include "platform/d3dx9/effect/static_values.h"

#include "platform/d3dx9/effect/layout.h"

#include <algorithm>
#include <memory>

namespace rbfx {

namespace sh = rb::shader;

bool evaluateStatic(const EffectDesc& desc, const ComputedStatic& s, const ParameterValues& values,
                    sh::Interpreter& interpreter, std::vector<float>& out) {
    out.assign(size_t(s.registers) * 4, 0.0f);
    const sh::Program& p = s.program.program;
    // The highest register end over the bindings sizes the constant file: bindings at 0 (count 4)
    // and 6 (count 1) give 7 registers, 28 floats, with gaps left zero.
    uint32_t used = 0;
    for (const ConstantBinding& b : s.program.constants)
        used = std::max<uint32_t>(used, uint32_t(b.first) + b.count);
    std::vector<float> constants(size_t(std::max<uint32_t>(used, 1)) * 4, 0.0f);
    for (size_t i = 0; i < s.program.constants.size(); i++) {
        const ConstantBinding& b = s.program.constants[i];
        // Entries of params pair with the constants by position; a missing or negative one leaves
        // that binding's registers zero.
        const int param = i < s.params.size() ? s.params[i] : -1;
        if (param < 0)
            continue;
        // An empty callback and a null result both fall back to the default in desc.
        const std::vector<float>* v = values ? values(param) : nullptr;
        if (!v)
            v = &desc.params[param].value;
        std::vector<Slot> slots;
        layoutSlots(b.param->type, b.rowMajor, b.first, slots);
        // Stops at the shorter of slots and value, so components without a value stay zero. Slot
        // register 4, component 1 is float 17.
        for (size_t k = 0; k < slots.size() && k < v->size(); k++)
            constants[size_t(slots[k].reg) * 4 + slots[k].comp] = (*v)[k];
    }
    sh::ExecutionContext ctx;
    ctx.constants.f = reinterpret_cast<const float(*)[4]>(constants.data());
    ctx.constants.fCount = used;
    auto inputs = std::make_unique<sh::LaneVec4[]>(std::max<int>(1, p.inputRegisterCount));
    auto outputs = std::make_unique<sh::LaneVec4[]>(std::max<int>(1, p.outputRegisterCount));
    sh::Batch batch;
    batch.count = 1;
    batch.inputs = inputs.get();
    batch.outputs = outputs.get();
    if (interpreter.Run(p, ctx, batch) != sh::RunResult::Ok)
        return false;
    // The semantic index, not the output register, picks the destination: index 2 fills floats 8
    // to 11, from lane 0, the only one run. Indices beyond the static's registers are dropped.
    for (const sh::RegisterBinding& o : p.outputs)
        if (o.semanticIndex < s.registers)
            for (int c = 0; c < 4; c++)
                out[size_t(o.semanticIndex) * 4 + c] = outputs[o.reg].c[c][0];
    return true;
}

} // namespace rbfx
