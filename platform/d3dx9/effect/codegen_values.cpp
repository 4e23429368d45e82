// Code generation: operands, the helpers every instruction is emitted through, and
// conversions between types.
#include "platform/d3dx9/effect/codegen_generator.h"

#include <algorithm>

namespace rbfx::codegen {

// Runs when the last shared pointer to this owner goes away and gives the register back. A Value
// that reads a register must therefore carry its owners for as long as its components are used.
TempOwner::~TempOwner() {
    gen->freeTemp(reg);
}

void Gen::failTooManyTemps() {
    fail(compile_->loc, format("'%s' needs more than %u temporary registers",
                               compile_->name.c_str(), sh::kMaxTemps));
}

// Prefers a register given back earlier over raising the builder's count, and checks the limit
// only when the count has to grow. The owner appended to `owners` decides how long the register
// stays taken.
uint16_t Gen::allocTemp(Owners& owners) {
    uint16_t r;
    if (!free_.empty()) {
        r = free_.back();
        free_.pop_back();
    } else {
        if (b_.TempCount() >= sh::kMaxTemps)
            failTooManyTemps();
        r = b_.AllocTemp();
    }
    owners.push_back(std::make_shared<TempOwner>(this, r));
    return r;
}

// layoutSlots numbers the registers of the type from 0, and `map` turns these numbers into the
// temporaries really allocated. They may be scattered, as allocTemp can reuse registers in any
// order.
Value Gen::fresh(const Type* t) {
    Value v;
    v.type = t;
    std::vector<Slot> slots;
    int regs = layoutSlots(t, true, 0, slots);
    std::vector<uint16_t> map(regs);
    for (int i = 0; i < regs; i++)
        map[i] = allocTemp(v.owners);
    for (const Slot& s : slots)
        v.c.push_back(Comp{RegFile::Temp, map[s.reg], s.comp});
    return v;
}

Value Gen::freshContiguous(const Type* t) {
    Value v;
    v.type = t;
    std::vector<Slot> slots;
    int regs = layoutSlots(t, true, 0, slots);
    if (regs == 0)
        return v;
    // Consecutive registers: allocate fresh ones past the builder's count.
    if (b_.TempCount() + regs > int(sh::kMaxTemps))
        failTooManyTemps();
    // The free list is passed over because its registers need not be neighbours. Each register
    // still gets an owner of its own, so they are given back one by one.
    uint16_t first = b_.AllocTemp(uint16_t(regs));
    for (int i = 0; i < regs; i++)
        v.owners.push_back(std::make_shared<TempOwner>(this, uint16_t(first + i)));
    for (const Slot& s : slots)
        v.c.push_back(Comp{RegFile::Temp, uint16_t(first + s.reg), s.comp});
    return v;
}

int fieldOffset(const Type* t, int field) {
    int off = 0;
    for (int i = 0; i < field; i++)
        off += flatCount(t->decl->fields[i].type);
    return off;
}

// For a matrix, k counts in rows of four whatever the real width: row 1, column 2 is k = 6, which
// in a 3x3 matrix becomes flat component 1 * 3 + 2 = 5. A scalar has one component, so each
// swizzle letter reads it.
int swizzledComponent(const Type* t, int k) {
    return t->isMatrix() ? (k / 4) * t->cols + k % 4 : (t->isScalar() ? 0 : k);
}

// A source operand whose component at positions[i] reads comps[i]. Components
// spread over several registers are first gathered into a temporary.
sh::Source Gen::srcFor(const std::vector<Comp>& comps, const std::vector<int>& positions,
                       Owners& keep) {
    bool single = true;
    for (const Comp& c : comps)
        single = single && c.sameRegister(comps[0]);
    uint8_t sw[4] = {0, 0, 0, 0};
    // Positions that nobody asked for repeat the first component. Reading y and z of one register
    // at positions 0 and 2 gives the swizzle y, y, z, y.
    if (single) {
        for (int p = 0; p < 4; p++)
            sw[p] = comps[0].comp;
        for (size_t i = 0; i < comps.size(); i++)
            sw[positions[i]] = comps[i].comp;
        sh::Source s;
        s.file = comps[0].file;
        s.index = comps[0].index;
        s.swizzle = sh::MakeSwizzle(sw[0], sw[1], sw[2], sw[3]);
        s.rel = comps[0].rel;
        s.relComponent = 0;
        return s;
    }
    // The gathering temporary belongs to `keep`, so the caller must hold `keep` until the
    // instruction that reads the operand has been emitted. One Mov is emitted per source register;
    // x of one and w of another at positions 0 and 1 take two.
    uint16_t t = allocTemp(keep);
    std::vector<bool> done(comps.size(), false);
    for (size_t i = 0; i < comps.size(); i++) {
        if (done[i])
            continue;
        uint8_t mask = 0;
        for (int p = 0; p < 4; p++)
            sw[p] = comps[i].comp;
        for (size_t j = i; j < comps.size(); j++)
            if (!done[j] && comps[j].sameRegister(comps[i])) {
                done[j] = true;
                mask |= uint8_t(1 << positions[j]);
                sw[positions[j]] = comps[j].comp;
            }
        sh::Source s;
        s.file = comps[i].file;
        s.index = comps[i].index;
        s.rel = comps[i].rel;
        s.swizzle = sh::MakeSwizzle(sw[0], sw[1], sw[2], sw[3]);
        emit(Opcode::Mov, sh::DstTemp(t, mask), s);
    }
    // positions not written read the first component's position
    sh::Source s = sh::SrcTemp(t);
    for (int p = 0; p < 4; p++)
        sw[p] = uint8_t(positions[0]);
    for (size_t i = 0; i < comps.size(); i++)
        sw[positions[i]] = uint8_t(positions[i]);
    s.swizzle = sh::MakeSwizzle(sw[0], sw[1], sw[2], sw[3]);
    return s;
}

Value Gen::literal(const std::vector<float>& values, const Type* t) {
    Value v;
    v.type = t;
    for (size_t i = 0; i < values.size(); i += 4) {
        float x[4];
        size_t n = std::min<size_t>(4, values.size() - i);
        // A short last group repeats its final value: six values make two literals, the second
        // holding values 4, 5, 5, 5. Only the first n components are recorded in v.c.
        for (size_t k = 0; k < 4; k++)
            x[k] = values[i + (k < n ? k : n - 1)];
        if (n == 1)
            x[1] = x[2] = x[3] = x[0];
        sh::Source s = b_.Literal(x[0], x[1], x[2], x[3]);
        for (size_t k = 0; k < n; k++)
            v.c.push_back(Comp{RegFile::Literal, s.index, uint8_t(k)});
    }
    return v;
}

// The components of a fresh result grouped by register, as flat indices.
std::vector<std::vector<int>> Gen::chunks(const Value& r) {
    // Compares each component with the first one of the current group only, so a register that
    // comes back after another one starts a new group. A float3x3 laid out one row per register
    // gives {0,1,2}, {3,4,5}, {6,7,8}.
    std::vector<std::vector<int>> out;
    for (size_t i = 0; i < r.c.size(); i++) {
        if (!out.empty() && r.c[out.back()[0]].sameRegister(r.c[i]) && out.back().size() < 4)
            out.back().push_back(int(i));
        else
            out.push_back({int(i)});
    }
    return out;
}

void Gen::emitChunks(Opcode op, const Value& r, std::initializer_list<const Value*> srcs,
                     bool saturate, bool negate) {
    for (const std::vector<int>& ch : chunks(r)) {
        // Lives for one group: temporaries that srcFor gathers into are held until the instruction
        // is emitted, then are free for the next group.
        Owners keep;
        std::vector<int> pos;
        uint8_t mask = 0;
        for (int i : ch) {
            pos.push_back(r.c[i].comp);
            mask |= uint8_t(1 << r.c[i].comp);
        }
        sh::Source s[3];
        int k = 0;
        for (const Value* v : srcs) {
            std::vector<Comp> comps;
            // A one-component operand is spread over the whole group; any other operand must have
            // as many components as the result.
            for (int i : ch)
                comps.push_back(v->c.size() == 1 ? v->c[0] : v->c[i]);
            s[k++] = srcFor(comps, pos, keep);
        }
        // Negation applies to the first operand alone, which is what neg needs for its Mov.
        if (negate)
            s[0] = s[0].Neg();
        sh::Dest d = sh::DstTemp(r.c[ch[0]].index, mask);
        d.saturate = saturate;
        emit(op, d, s[0], s[1], s[2]);
    }
}

Value Gen::op1(Opcode op, const Value& a, const Type* t, bool saturate) {
    // The result is allocated while the operand still holds its registers, so the instructions for
    // one group cannot overwrite an operand that a later group reads. op2, op3 and neg work the
    // same way.
    Value r = fresh(t);
    emitChunks(op, r, {&a}, saturate);
    return r;
}

Value Gen::op2(Opcode op, const Value& a, const Value& b, const Type* t) {
    Value r = fresh(t);
    emitChunks(op, r, {&a, &b});
    return r;
}

Value Gen::op3(Opcode op, const Value& a, const Value& b, const Value& c, const Type* t) {
    Value r = fresh(t);
    emitChunks(op, r, {&a, &b, &c});
    return r;
}

Value Gen::neg(const Value& a) {
    Value r = fresh(a.type);
    emitChunks(Opcode::Mov, r, {&a}, false, true);
    return r;
}

Value Gen::splat(const Value& s, const Type* t) {
    Value v;
    v.type = t;
    // No instruction is emitted: each component names the same register component, so the owners
    // are shared to keep that register taken.
    v.owners = s.owners;
    v.stable = s.stable;
    v.c.assign(flatCount(t), s.c[0]);
    return v;
}

Value Gen::dot(const Value& a, const Value& b) {
    Value r = fresh(types_.scalar(Base::Float));
    dotInto(r.c[0], a, b);
    return r;
}

// Writes dot(a, b) straight into one component of a temporary.
void Gen::dotInto(const Comp& dst, const Value& a, const Value& b) {
    int n = int(a.c.size());
    Owners keep;
    std::vector<int> pos;
    // A one-component product is a Mul, which works per component, so its operands must be read at
    // the position being written. The dot opcodes read from position 0 and write their sum to the
    // masked component.
    for (int i = 0; i < n; i++)
        pos.push_back(n == 1 ? int(dst.comp) : i);
    sh::Source sa = srcFor(a.c, pos, keep), sb = srcFor(b.c, pos, keep);
    Opcode op = n == 1 ? Opcode::Mul : n == 2 ? Opcode::Dp2 : n == 3 ? Opcode::Dp3 : Opcode::Dp4;
    emit(op, sh::DstTemp(dst.index, uint8_t(1 << dst.comp)), sa, sb);
}

// Changes only the base type (float -> int truncates, numbers -> bool test != 0).
Value Gen::baseConvert(const Value& v, const Type* to) {
    Base from = v.type->base;
    Base b = to->base;
    if (b == Base::Bool && from != Base::Bool)
        return op2(Opcode::Sne, v, literalScalar(0), to);
    if ((b == Base::Int || b == Base::Uint) && from == Base::Float)
        return op1(Opcode::Trunc, v, to);
    // The remaining cases change the type only: bools and ints are already held as numbers that
    // read correctly as float.
    Value r = v;
    r.type = to;
    return r;
}

Value Gen::convert(const Value& v, const Type* to, Loc loc) {
    if (v.type == to)
        return v;
    const Type* from = v.type;
    if (from->isObject() || to->isObject()) {
        Value r = v;
        r.type = to;
        return r;
    }
    if (from->shape == Shape::Struct || from->shape == Shape::Array) {
        if (flatCount(from) != flatCount(to))
            fail(loc, "unsupported conversion of an aggregate");
        Value r = v;
        r.type = to;
        return r;
    }
    // shape first, keeping the source base
    std::vector<Comp> comps;
    if (from->isScalar()) {
        comps.assign(flatCount(to), v.c[0]);
    } else if (to->isScalar()) {
        comps = {v.c[0]};
    } else if (from->isMatrix() && to->isMatrix()) {
        // Takes the top-left part: a 4x4 matrix converted to 3x3 keeps flat components 0, 1, 2, 4,
        // 5, 6, 8, 9 and 10.
        for (int r = 0; r < to->rows; r++)
            for (int c = 0; c < to->cols; c++)
                comps.push_back(v.c[r * from->cols + c]);
    } else if (to->shape == Shape::Struct || to->shape == Shape::Array) {
        comps.assign(flatCount(to), v.c[0]);
    } else {
        // Keeps the leading components, so float4 to float3 drops the last one.
        comps.assign(v.c.begin(), v.c.begin() + std::min<size_t>(v.c.size(), flatCount(to)));
    }
    Value shaped;
    shaped.c = comps;
    shaped.owners = v.owners;
    shaped.stable = v.stable;
    // The shape is the target's but the base still the source's, so that baseConvert can see
    // whether a truncation or a test against zero is needed.
    if (to->isNumeric())
        shaped.type = types_.withBase(to, from->base);
    else
        shaped.type = to;
    if (!to->isNumeric()) {
        // (Struct)0: every field gets the scalar, converted to the field's base
        return shaped;
    }
    return baseConvert(shaped, to);
}

} // namespace rbfx::codegen
