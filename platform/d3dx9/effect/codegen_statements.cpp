// Code generation: statements, local declarations and the guards that keep lanes
// which continued or returned from running what follows.
#include "platform/d3dx9/effect/codegen_generator.h"

namespace rbfx::codegen {

// Turns statement trees into shader instructions and tells the caller which early exits some lanes
// may have taken. stmt() dispatches on the kind, and its result is a mask of kContinued and
// kReturned; stmts() uses it to wrap the remaining statements in If blocks opened by guardFlags().
// The flags tested there live in the contexts on top of loops_ and funcs_, so both stacks must
// match the block being generated. declareLocal() binds a variable in vars_ and lists it in the
// innermost scope, which must already be open; closing that scope drops the binding.
void Gen::declareLocal(const VarDecl* v, const Expr* init) {
    const FuncDecl* f = funcs_.back().func;
    bool mutated = mutatedIn(f).count(v) > 0;
    Storage s;
    if (v->type->isSampler()) {
        if (!init)
            fail(v->loc, "a local sampler needs an initializer");
        s.value = gen(init);
        vars_[v] = s;
        scopes_.back().push_back(v);
        return;
    }
    Value val = init ? (init->kind == ExprKind::InitList ? genInitList(init, v->type) : gen(init))
                     : zero(v->type);
    if (init && init->kind == ExprKind::InitList) {
        // every component converted to the element base
        Value conv;
        conv.type = v->type;
        conv.owners = val.owners;
        conv.stable = val.stable;
        int k = 0;
        // `k` is the flat offset of the current argument: for `float4 v = {a, b}` with two int2
        // arguments, the slices start at 0 and 2, and each is converted to float.
        for (const Expr* a : init->args) {
            int n = flatCount(a->type);
            Value part = val.slice(k, n, a->type);
            k += n;
            std::vector<Slot> dummy;
            Base target = v->type->shape == Shape::Array ? v->type->elem->base : v->type->base;
            if (v->type->shape == Shape::Struct)
                target = Base::Float;
            if (a->type->isNumeric() && target != Base::Struct && a->type->base != target)
                part = baseConvert(part, types_.withBase(a->type, target));
            conv.c.insert(conv.c.end(), part.c.begin(), part.c.end());
            conv.owners.insert(conv.owners.end(), part.owners.begin(), part.owners.end());
        }
        val = conv;
    }
    if (v->type->shape == Shape::Array) {
        s.value = freshContiguous(v->type);
        storeComps(s.value.c, val);
        s.owned = true;
    } else if (mutated || !val.stable) {
        // A variable that is written, or whose initial value is not stable, needs its own copy;
        // otherwise the name just aliases the value and no instruction is emitted.
        s.value = fresh(v->type);
        storeComps(s.value.c, val);
        s.owned = true;
    } else {
        s.value = val;
        s.value.type = v->type;
    }
    vars_[v] = s;
    scopes_.back().push_back(v);
}

// After a statement that may have continued or returned some lanes, the
// rest runs only for the others; opens the If blocks (closed by stmts()).
void Gen::guardFlags(unsigned exits) {
    Owners keep;
    if ((exits & kReturned) && funcs_.back().retFlag) {
        // Only a loop opened at the current function depth is left; a loop of a function lower on
        // funcs_ has to keep running.
        if (!loops_.empty() && loops_.back().funcDepth == int(funcs_.size()))
            b_.BreakIf(srcScalar(*funcs_.back().retFlag, keep), sh::CondTest::NonZero);
        b_.If(srcScalar(*funcs_.back().retFlag, keep), sh::CondTest::Zero);
    }
    if ((exits & kContinued) && !loops_.empty() && loops_.back().contFlag) {
        // The continue only left the inner block, so a switch around it must be left too before
        // the loop's own guard can apply.
        if (loops_.back().isSwitch)
            b_.BreakIf(srcScalar(*loops_.back().contFlag, keep), sh::CondTest::NonZero);
        b_.If(srcScalar(*loops_.back().contFlag, keep), sh::CondTest::Zero);
    }
}

unsigned Gen::stmts(const std::vector<Stmt*>& list, size_t from) {
    unsigned all = kNone;
    for (size_t i = from; i < list.size(); i++) {
        unsigned exits = stmt(list[i]);
        all |= exits;
        if (exits && i + 1 < list.size()) {
            // These conditions must mirror those in guardFlags(), or the If and EndIf counts no
            // longer match.
            bool ret = (exits & kReturned) && funcs_.back().retFlag;
            bool cont = (exits & kContinued) && !loops_.empty() && loops_.back().contFlag;
            guardFlags(exits);
            // The recursion generates the whole rest of the list inside the guards, so this call
            // returns right after closing them.
            all |= stmts(list, i + 1);
            if (cont)
                b_.EndIf();
            if (ret)
                b_.EndIf();
            return all;
        }
    }
    return all;
}

unsigned Gen::stmt(const Stmt* s) {
    switch (s->kind) {
    case StmtKind::Block: {
        scopes_.emplace_back();
        unsigned exits = stmts(s->body, 0);
        for (const VarDecl* v : scopes_.back())
            vars_.erase(v);
        scopes_.pop_back();
        return exits;
    }
    case StmtKind::Expr:
        genEffect(s->expr);
        return kNone;
    case StmtKind::Decl:
        for (const VarDecl* v : s->vars)
            declareLocal(v, v->init);
        return kNone;
    case StmtKind::If: {
        // With a constant condition only the chosen branch is generated, so `if (0) return;`
        // reports no exit and adds no guards.
        if (auto c = constScalar(s->expr)) {
            if (*c != 0)
                return stmt(s->then);
            return s->otherwise ? stmt(s->otherwise) : kNone;
        }
        Value c = gen(s->expr);
        {
            Owners keep;
            b_.If(srcScalar(c, keep), sh::CondTest::NonZero);
        }
        scopes_.emplace_back();
        unsigned exits = stmt(s->then);
        for (const VarDecl* v : scopes_.back())
            vars_.erase(v);
        scopes_.pop_back();
        if (s->otherwise) {
            b_.Else();
            scopes_.emplace_back();
            exits |= stmt(s->otherwise);
            for (const VarDecl* v : scopes_.back())
                vars_.erase(v);
            scopes_.pop_back();
        }
        b_.EndIf();
        return exits;
    }
    case StmtKind::For:
    case StmtKind::While:
    case StmtKind::Do:
        return loop(s);
    case StmtKind::Break:
        // Without this, the outer block of a long loop would start the inner block again for lanes
        // that broke out.
        if (!loops_.empty() && loops_.back().doneFlag)
            storeComps(loops_.back().doneFlag->c, literalScalar(1));
        b_.Break();
        return kNone;
    case StmtKind::Continue:
        if (loops_.empty() || !loops_.back().contFlag)
            fail(s->loc, "'continue' outside a loop");
        storeComps(loops_.back().contFlag->c, literalScalar(1));
        // Leaves the switch's own block; the kContinued result then makes the enclosing list skip
        // what follows the switch.
        if (loops_.back().isSwitch)
            b_.Break();
        return kContinued;
    case StmtKind::Switch:
        return switchStmt(s);
    case StmtKind::Case:
        return kNone;
    case StmtKind::Return: {
        FuncCtx& f = funcs_.back();
        // With no flag to set, the value is just recorded, and guardFlags() emits nothing for this
        // return.
        if (!f.retFlag) {
            if (s->expr)
                f.simpleResult = gen(s->expr);
            return kReturned;
        }
        if (s->expr) {
            Value v = gen(s->expr);
            storeComps(f.result->c, v);
        }
        storeComps(f.retFlag->c, literalScalar(1));
        // The break comes last because lanes stop there: the result and the flag must already be
        // stored.
        if (!loops_.empty() && loops_.back().funcDepth == int(funcs_.size())) {
            b_.Break();
            return kReturned;
        }
        return kReturned;
    }
    case StmtKind::Discard:
        if (!pixel_)
            fail(s->loc, "'discard' is only available in pixel shaders");
        {
            Owners keep;
            b_.EmitDiscard(srcScalar(literalScalar(1), keep), sh::CondTest::NonZero);
        }
        return kNone;
    case StmtKind::Empty:
        return kNone;
    }
    return kNone;
}

} // namespace rbfx::codegen
