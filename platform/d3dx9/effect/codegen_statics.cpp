// Code generation: static globals: which take their initial value from constants
// computed outside the shader, the others' initial values, and the program that
// computes a static's value.
#include "platform/d3dx9/effect/codegen_generator.h"

#include <algorithm>

namespace rbfx::codegen {

// Which of the statics the shader reads take their initial value from constant
// registers, computed outside the shader: those with an initialiser that is not a plain
// literal and that no code of the shader writes.
void Gen::chooseComputedStatics(const FuncDecl* f, const std::set<const FuncDecl*>& reachable) {
    if (!statics_ || !*statics_)
        return;
    std::set<const VarDecl*> written;
    collectMutated(f->body, written);
    for (const FuncDecl* g : reachable) {
        collectMutated(g->body, written);
        for (const VarDecl* p : g->params)
            collectMutatedExpr(p->init, written);
    }
    for (const Expr* a : compile_->args)
        collectMutatedExpr(a, written);
    std::vector<float> flat;
    for (const VarDecl* v : usedGlobals_) {
        if (!(v->qualifiers & kStatic) || !v->init || v->type->isObject() || written.count(v))
            continue;
        flat.clear();
        if (literalStatic(v, flat))
            continue;
        int k = (*statics_)(v);
        if (k >= 0)
            computed_[v] = k;
    }
}

// The value of a static const whose initialiser folds to numbers.
bool Gen::literalStatic(const VarDecl* v, std::vector<float>& flat) {
    return (v->qualifiers & kConst) && v->init && v->type->shape != Shape::Array &&
           constFlat(v->init, flat) && int(flat.size()) == flatCount(v->type);
}

// The static globals the program reads, other than the computed ones and `except`:
// constants as literals (in the order the program uses them), then the others in
// registers given their initial value here, in the order they are declared (an
// initialiser reads only statics declared before it).
void Gen::setupStatics(const VarDecl* except) {
    std::vector<const VarDecl*> computedHere;
    for (const VarDecl* v : usedGlobals_) {
        if (v == except || !(v->qualifiers & kStatic) || v->type->isObject() || computed_.count(v))
            continue;
        std::vector<float> flat;
        if (literalStatic(v, flat)) {
            Storage s;
            s.value = literal(flat, v->type);
            vars_[v] = s;
        } else {
            computedHere.push_back(v);
        }
    }
    for (const TopLevel& item : prog_.items) {
        const VarDecl* v = item.kind == TopLevel::Var ? item.var : nullptr;
        if (!v || std::find(computedHere.begin(), computedHere.end(), v) == computedHere.end())
            continue;
        Value init = v->init ? (v->init->kind == ExprKind::InitList ? genInitList(v->init, v->type)
                                                                    : gen(v->init))
                             : zero(v->type);
        Storage s;
        s.value = v->type->shape == Shape::Array ? freshContiguous(v->type) : fresh(v->type);
        storeComps(s.value.c, init);
        s.owned = true;
        vars_[v] = s;
    }
}

// The program that computes the initial value of the static `v` (see generateStaticValue).
bool Gen::runStatic(const VarDecl* v) {
    try {
        out_.pixel = false;
        out_.profile = compile_->op;
        out_.entry = v->name;
        std::set<const FuncDecl*> seen;
        collectGlobalsExpr(v->init, seen);
        allocateUniforms();
        scopes_.emplace_back();
        funcs_.push_back(FuncCtx{nullptr, std::nullopt, std::nullopt, std::nullopt, 0});
        setupStatics(v);
        Value init =
            v->init->kind == ExprKind::InitList ? genInitList(v->init, v->type) : gen(v->init);
        std::vector<Slot> slots;
        int regs = layoutSlots(v->type, true, 0, slots);
        if (regs > kMaxComputedStaticRegisters)
            fail(v->loc, format("'%s' needs more than %d registers", v->name.c_str(),
                                kMaxComputedStaticRegisters));
        std::vector<uint16_t> outputs;
        for (int r = 0; r < regs; r++)
            outputs.push_back(b_.DeclareOutput(sh::Semantic::TexCoord, uint8_t(r)));
        std::vector<Comp> dst;
        for (const Slot& sl : slots)
            dst.push_back(Comp{RegFile::Output, outputs[sl.reg], sl.comp});
        storeComps(dst, init);
        funcs_.pop_back();
        finishProgram(v->loc, format("the value of '%s' cannot be computed", v->name.c_str()));
        return true;
    } catch (const CodegenError&) {
        return false;
    }
}

} // namespace rbfx::codegen
