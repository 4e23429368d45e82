// Code generation: the storage of variables, lvalues and stores.
#include "platform/d3dx9/effect/codegen_generator.h"

namespace rbfx::codegen {

// Looks up where a variable lives, with no fallback: a variable without an entry ends in fail,
// whose message tells a non-static global (a uniform) from any other variable. The reference
// returned points into vars_, so what materialize changes through it stays with the variable.
Storage& Gen::storageOf(const VarDecl* v, Loc loc) {
    auto it = vars_.find(v);
    if (it != vars_.end())
        return it->second;
    if (v->global && !(v->qualifiers & kStatic))
        fail(loc, format("uniform '%s' was not allocated", v->name.c_str()));
    fail(loc, format("'%s' is not available in this shader", v->name.c_str()));
}

// Gives a variable registers of its own before it is written.
void Gen::materialize(const VarDecl* v, Storage& s) {
    // Once the variable owns its registers, later writes go straight to them and nothing is copied
    // again.
    if (s.owned)
        return;
    // A dynamic index becomes a register offset from element 0, so an array needs consecutive
    // registers. The old value is copied in before s.value is replaced, so a later write to one
    // component leaves the others intact.
    Value copy = v->type->shape == Shape::Array ? freshContiguous(v->type) : fresh(v->type);
    storeComps(copy.c, s.value);
    s.value = copy;
    s.owned = true;
}

Gen::LValue Gen::lvalue(const Expr* e) {
    LValue lv;
    lv.loc = e->loc;
    lv.type = e->type;
    switch (e->kind) {
    case ExprKind::Name: {
        Storage& s = storageOf(e->var, e->loc);
        materialize(e->var, s);
        lv.c = s.value.c;
        return lv;
    }
    case ExprKind::Member: {
        LValue base = lvalue(e->args[0]);
        const Type* bt = e->args[0]->type;
        if (base.dynamic)
            fail(e->loc, "writing a member of a dynamically indexed element is not supported");
        if (e->field >= 0) {
            const int off = fieldOffset(bt, e->field);
            // A field is a run of the flat component list: in a struct of float4 color and float3
            // dir, dir starts at 4 and takes entries 4 to 6.
            lv.c.assign(base.c.begin() + off, base.c.begin() + off + flatCount(e->type));
            return lv;
        }
        // The order is that of the swizzle: for v.zx, lv.c[0] is z and lv.c[1] is x, which is how
        // storeComps pairs them with the source.
        for (int i = 0; i < e->swizzleCount; i++)
            lv.c.push_back(base.c[swizzledComponent(bt, e->swizzle[i])]);
        return lv;
    }
    case ExprKind::Index: {
        const Type* bt = e->args[0]->type;
        LValue base = lvalue(e->args[0]);
        if (base.dynamic)
            fail(e->loc, "nested dynamic indexing is not supported");
        auto ci = constScalar(e->args[1]);
        int n = flatCount(e->type);
        if (bt->shape == Shape::Array) {
            if (ci) {
                int i = int(*ci);
                if (i < 0 || i >= bt->arraySize)
                    fail(e->loc, format("array index %d out of bounds [0, %d)", i, bt->arraySize));
                lv.c.assign(base.c.begin() + i * n, base.c.begin() + (i + 1) * n);
                return lv;
            }
            lv.dynamic = true;
            lv.c.assign(base.c.begin(), base.c.begin() + n);
            // The distance in registers between elements, measured from elements 0 and 1: starts
            // at registers 4 and 7 give 3. A single element has no neighbour to measure, so 1 is
            // used.
            lv.stride = bt->arraySize > 1 ? int(base.c[n].index) - int(base.c[0].index) : 1;
            lv.index = gen(e->args[1]);
            return lv;
        }
        if (!ci)
            fail(e->loc, "vector and matrix components need a constant index");
        int i = int(*ci);
        int count = bt->isVector() ? bt->cols : bt->rows;
        if (i < 0 || i >= count)
            fail(e->loc, format("index %d out of bounds", i));
        lv.c.assign(base.c.begin() + i * n, base.c.begin() + (i + 1) * n);
        return lv;
    }
    default:
        fail(e->loc, "expression is not assignable");
    }
}

// Writes v into the components dst, one Mov per pair of registers.
void Gen::storeComps(const std::vector<Comp>& dst, const Value& v) {
    std::vector<bool> done(dst.size(), false);
    for (size_t i = 0; i < dst.size(); i++) {
        if (done[i])
            continue;
        std::vector<Comp> comps;
        std::vector<int> pos;
        uint8_t mask = 0;
        // Gathers later components that share both the target and the source register. A target
        // component already in the mask waits for another Mov, since one Mov can write it just
        // once.
        for (size_t j = i; j < dst.size(); j++)
            if (!done[j] && dst[j].sameRegister(dst[i]) && !(mask & (1 << dst[j].comp)) &&
                v.c[j].sameRegister(v.c[i])) {
                done[j] = true;
                mask |= uint8_t(1 << dst[j].comp);
                comps.push_back(v.c[j]);
                pos.push_back(dst[j].comp);
            }
        Owners keep;
        sh::Dest d;
        d.file = dst[i].file;
        d.index = dst[i].index;
        d.mask = mask;
        d.rel = dst[i].rel;
        d.relComponent = 0;
        emit(Opcode::Mov, d, srcFor(comps, pos, keep));
    }
}

void Gen::store(const LValue& lv, const Value& v) {
    if (!lv.dynamic) {
        storeComps(lv.c, v);
        return;
    }
    // The address register must be loaded before the Movs that storeComps emits, because their
    // destinations are relative to it.
    loadAddress(lv.index, lv.stride);
    std::vector<Comp> dst = lv.c;
    for (Comp& c : dst) {
        if (c.file != RegFile::Temp)
            fail(lv.loc, "dynamic indexing of this array is not supported for writing");
        c.rel = RelKind::Address;
    }
    // sources must not be relative themselves; v is a plain value here
    storeComps(dst, v);
}

} // namespace rbfx::codegen
