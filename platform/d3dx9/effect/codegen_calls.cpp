// Code generation: function calls, inlined, and what a function writes.
#include "platform/d3dx9/effect/codegen_generator.h"

namespace rbfx::codegen {

// Expands a function call in place of the call and works out beforehand which variables a body may
// write. rootVar finds the variable behind a target, so a[i].x leads to a, and the collectMutated
// functions gather these roots. call() uses the set that mutatedIn caches to decide which
// parameters need registers of their own; it then opens the body with enterFunction, generates the
// statements, takes the result and copies out parameters back. needsReturnFlag decides whether a
// return in the middle of the body needs a flag and stored result.
static const VarDecl* rootVar(const Expr* e) {
    while (e &&
           (e->kind == ExprKind::Member || e->kind == ExprKind::Index || e->kind == ExprKind::Cast))
        e = e->args[0];
    return e && e->kind == ExprKind::Name ? e->var : nullptr;
}

void Gen::collectMutatedExpr(const Expr* e, std::set<const VarDecl*>& out) {
    forEachNode(e, [&](const Expr* x) {
        if (x->kind == ExprKind::Assign || x->kind == ExprKind::PreIncDec ||
            x->kind == ExprKind::PostIncDec)
            if (const VarDecl* v = rootVar(x->args[0]))
                out.insert(v);
        if (x->kind == ExprKind::Call && x->func) {
            // The callee's body is not searched: it can change the caller's locals only through
            // out parameters, so the arguments bound to those are enough.
            const FuncDecl* f = definitionOf(x->func);
            for (size_t i = 0; f && i < x->args.size() && i < f->params.size(); i++)
                if (f->params[i]->qualifiers & kOut)
                    if (const VarDecl* v = rootVar(x->args[i]))
                        out.insert(v);
        }
        // The first argument of sincos is the angle; the ones after it receive the results.
        if (x->kind == ExprKind::Call && x->intrinsic && x->intrinsic->op == Intr::Sincos)
            for (size_t i = 1; i < x->args.size(); i++)
                if (const VarDecl* v = rootVar(x->args[i]))
                    out.insert(v);
    });
}

void Gen::collectMutated(const Stmt* s, std::set<const VarDecl*>& out) {
    forEachExpression(s, [&](const Expr* e) { collectMutatedExpr(e, out); });
}

const std::set<const VarDecl*>& Gen::mutatedIn(const FuncDecl* f) {
    auto it = mutated_.find(f);
    if (it != mutated_.end())
        return it->second;
    std::set<const VarDecl*>& set = mutated_[f];
    collectMutated(f->body, set);
    return set;
}

// Looks into nested blocks and branches, so a return at any depth below the statement counts.
static bool containsReturn(const Stmt* s) {
    if (!s)
        return false;
    if (s->kind == StmtKind::Return)
        return true;
    if (containsReturn(s->then) || containsReturn(s->otherwise) || containsReturn(s->init))
        return true;
    for (const Stmt* b : s->body)
        if (containsReturn(b))
            return true;
    return false;
}

// True when some return is not the last statement of the function body.
bool Gen::needsReturnFlag(const FuncDecl* f) {
    const std::vector<Stmt*>& body = f->body->body;
    for (size_t i = 0; i < body.size(); i++) {
        bool last = i + 1 == body.size();
        // Earlier statements have already been found free of returns when this is reached, so a
        // plain final return needs no flag. A body that ends in "if (c) return a; else return b;"
        // does need one, since its returns are nested.
        if (last && body[i]->kind == StmtKind::Return)
            return false;
        if (containsReturn(body[i]))
            return true;
    }
    return false;
}

bool Gen::hasContinue(const Stmt* s) {
    if (!s)
        return false;
    if (s->kind == StmtKind::Continue)
        return true;
    // A continue inside a nested loop belongs to that loop. For the same reason the caller has to
    // pass a loop's body: given the loop itself, the answer is false.
    if (s->kind == StmtKind::For || s->kind == StmtKind::While || s->kind == StmtKind::Do)
        return false;
    if (hasContinue(s->then) || hasContinue(s->otherwise))
        return true;
    for (const Stmt* b : s->body)
        if (hasContinue(b))
            return true;
    return false;
}

// Opens the body of `f`, an entry function or an inlined call: where a return may come
// before the end, the flag it sets and the storage of the value; a scope for its locals.
void Gen::enterFunction(const FuncDecl* f) {
    FuncCtx ctx{f, std::nullopt, std::nullopt, std::nullopt, int(loops_.size())};
    if (needsReturnFlag(f)) {
        if (f->returnType->shape != Shape::Void) {
            ctx.result = fresh(f->returnType);
            // Starting from zero gives the result a defined value on paths that reach no return.
            storeComps(ctx.result->c, zero(f->returnType));
        }
        ctx.retFlag = fresh(types_.scalar(Base::Float));
        storeComps(ctx.retFlag->c, literalScalar(0));
    }
    funcs_.push_back(ctx);
    scopes_.emplace_back();
}

// The value the body of `f` returned (zero where it returned none), of f's return type.
Value Gen::returnedValue(const FuncCtx& done, const FuncDecl* f) {
    Value r = done.result         ? *done.result
              : done.simpleResult ? *done.simpleResult
                                  : zero(f->returnType);
    r.type = f->returnType;
    return r;
}

Value Gen::call(const Expr* e) {
    const FuncDecl* f = definitionOf(e->func);
    if (!f)
        fail(e->loc, format("function '%s' is declared but never defined", e->name.c_str()));
    // Inlining has no call stack, so a recursive body would expand forever. Rejecting it also
    // means that a parameter or local, which is a key in vars_, has one live storage at a time.
    for (const FuncDecl* g : inlining_)
        if (g == f)
            fail(e->loc, format("recursive call to '%s'", f->name.c_str()));
    if (inlining_.size() > 64)
        fail(e->loc, "calls nested too deeply");
    // arguments first, in the caller's context
    std::vector<Value> args(f->params.size());
    for (size_t i = 0; i < f->params.size() && i < e->args.size(); i++) {
        const VarDecl* p = f->params[i];
        // The argument of a pure out parameter is not read; the parameter starts at zero below.
        if ((p->qualifiers & kOut) && !(p->qualifiers & kIn))
            continue;
        if (p->type->isSampler()) {
            args[i] = gen(e->args[i]);
            continue;
        }
        Value v = gen(e->args[i]);
        // An inout argument is converted to the parameter's type on the way in, and back to the
        // argument's type when it is copied out.
        args[i] = (p->qualifiers & kOut) ? convert(v, p->type, e->loc) : v;
    }
    inlining_.push_back(f);
    const std::set<const VarDecl*>& mut = mutatedIn(f);
    for (size_t i = 0; i < f->params.size(); i++) {
        const VarDecl* p = f->params[i];
        Storage s;
        bool outOnly = (p->qualifiers & kOut) && !(p->qualifiers & kIn);
        if (p->type->isSampler()) {
            s.value = args[i];
        } else if (outOnly) {
            s.value = fresh(p->type);
            storeComps(s.value.c, zero(p->type));
            s.owned = true;
        } else if ((p->qualifiers & kOut) || mut.count(p) || !args[i].stable ||
                   p->type->shape == Shape::Array) {
            // A copy is made when the body may write the parameter, or when the argument's
            // registers may change before it is read. Arrays are copied as well, into contiguous
            // registers, because genIndex needs an even stride for an index known only at run
            // time.
            s.value = p->type->shape == Shape::Array ? freshContiguous(p->type) : fresh(p->type);
            storeComps(s.value.c, args[i]);
            s.owned = true;
        } else {
            // The parameter is only read and its value is stable, so it shares the argument's
            // registers at no cost.
            s.value = args[i];
            s.value.type = p->type;
        }
        vars_[p] = s;
    }
    enterFunction(f);
    stmts(f->body->body, 0);
    // Dropping the locals lets another call of the same function bind the same declarations to new
    // storage.
    for (const VarDecl* v : scopes_.back())
        vars_.erase(v);
    scopes_.pop_back();
    FuncCtx done = funcs_.back();
    funcs_.pop_back();
    inlining_.pop_back();
    Value result =
        f->returnType->shape == Shape::Void ? zero(f->returnType) : returnedValue(done, f);
    result.type = f->returnType;
    // copy out
    for (size_t i = 0; i < f->params.size() && i < e->args.size(); i++) {
        const VarDecl* p = f->params[i];
        if (p->qualifiers & kOut) {
            Value v = vars_[p].value;
            store(lvalue(e->args[i]), convert(v, e->args[i]->type, e->loc));
        }
    }
    for (const VarDecl* p : f->params)
        vars_.erase(p);
    return result;
}

} // namespace rbfx::codegen
