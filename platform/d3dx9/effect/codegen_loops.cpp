// Code generation: loops (trip counts, unrolling, loops longer than one loop block)
// and switch statements.
#include "platform/d3dx9/effect/codegen_generator.h"

#include <cmath>
#include <limits>

namespace rbfx::codegen {

// The trip count that stands for every count too large for an int.
constexpr int kTooManyIterations = std::numeric_limits<int>::max();

// Instructions a loop with a known trip count may grow to when it is unrolled.
constexpr uint64_t kUnrollBudget = 1024;
// Iterations of a loop with a known trip count: more than one loop block runs take two
// nested blocks.
constexpr int kMaxLongLoopIterations = sh::kMaxLoopIterations * sh::kMaxLoopIterations;

// The number of iterations of `for (i = A; i < B; i++)` with constant A, B
// and i not changed in the body; -1 when not known.
int Gen::tripCount(const Stmt* s) {
    if (s->kind != StmtKind::For || !s->init || !s->expr || !s->step)
        return -1;
    const VarDecl* iv = nullptr;
    std::optional<double> start;
    if (s->init->kind == StmtKind::Decl && s->init->vars.size() == 1 && s->init->vars[0]->init) {
        iv = s->init->vars[0];
        start = constScalar(s->init->vars[0]->init);
    } else if (s->init->kind == StmtKind::Expr && s->init->expr->kind == ExprKind::Assign &&
               s->init->expr->op == "=" && s->init->expr->args[0]->kind == ExprKind::Name) {
        iv = s->init->expr->args[0]->var;
        start = constScalar(s->init->expr->args[1]);
    }
    if (!iv || !start)
        return -1;
    const Expr* c = s->expr;
    while (c->kind == ExprKind::Cast)
        c = c->args[0];
    if (c->kind != ExprKind::Binary)
        return -1;
    const Expr* lhs = c->args[0];
    while (lhs->kind == ExprKind::Cast)
        lhs = lhs->args[0];
    if (lhs->kind != ExprKind::Name || lhs->var != iv)
        return -1;
    auto end = constScalar(c->args[1]);
    if (!end)
        return -1;
    double step = 0;
    const Expr* st = s->step;
    if ((st->kind == ExprKind::PostIncDec || st->kind == ExprKind::PreIncDec) &&
        st->args[0]->kind == ExprKind::Name && st->args[0]->var == iv)
        step = st->op == "++" ? 1 : -1;
    else if (st->kind == ExprKind::Assign && (st->op == "+=" || st->op == "-=") &&
             st->args[0]->kind == ExprKind::Name && st->args[0]->var == iv) {
        auto k = constScalar(st->args[1]);
        if (!k)
            return -1;
        step = st->op == "+=" ? *k : -*k;
    }
    if (step == 0)
        return -1;
    std::set<const VarDecl*> body;
    collectMutated(s->then, body);
    if (body.count(iv))
        return -1;
    double n;
    const std::string& op = c->op;
    double a = *start, b = *end;
    if (op == "<" && step > 0)
        n = std::ceil((b - a) / step);
    else if (op == "<=" && step > 0)
        n = std::floor((b - a) / step) + 1;
    else if (op == ">" && step < 0)
        n = std::ceil((a - b) / -step);
    else if (op == ">=" && step < 0)
        n = std::floor((a - b) / -step) + 1;
    else if (op == "!=" && std::fmod(b - a, step) == 0 && (b - a) / step >= 0)
        n = (b - a) / step;
    else
        return -1;
    if (n < 0)
        n = 0;
    // Counts beyond an int are all "too many": kTooManyIterations stands for them.
    return n >= double(kTooManyIterations) ? kTooManyIterations : int(n);
}

// Whether lanes may leave the body of a loop early: a break or continue of that loop
// (not of a loop inside it), or a return.
bool Gen::leavesLoop(const Stmt* s, bool nested) {
    if (!s)
        return false;
    switch (s->kind) {
    case StmtKind::Return:
        return true;
    case StmtKind::Break:
    case StmtKind::Continue:
        return !nested;
    case StmtKind::For:
    case StmtKind::While:
    case StmtKind::Do:
        return leavesLoop(s->then, true);
    default:
        break;
    }
    if (leavesLoop(s->then, nested) || leavesLoop(s->otherwise, nested))
        return true;
    for (const Stmt* b : s->body)
        if (leavesLoop(b, nested))
            return true;
    return false;
}

// One pass of a loop's body and step as straight code.
void Gen::loopIteration(const Stmt* s) {
    stmt(s->then);
    if (s->kind == StmtKind::For && s->step)
        genEffect(s->step);
}

unsigned Gen::loop(const Stmt* s) {
    scopes_.emplace_back();
    if (s->kind == StmtKind::For && s->init)
        stmt(s->init);
    int count = tripCount(s);
    if (count == kTooManyIterations)
        fail(s->loc, format("loop runs %d or more times; at most %d iterations are supported",
                            kTooManyIterations, kMaxLongLoopIterations));
    if (count > kMaxLongLoopIterations)
        fail(s->loc, format("loop runs %d times; at most %d iterations are supported", count,
                            kMaxLongLoopIterations));
    auto closeScope = [&] {
        for (const VarDecl* v : scopes_.back())
            vars_.erase(v);
        scopes_.pop_back();
    };
    if (count == 0) {
        closeScope();
        return kNone;
    }
    // A loop that runs a known number of times and that no lane leaves early is the same
    // as its body written out that many times: unrolled, its counter becomes a constant in
    // each copy (the optimizer folds what depends on it only) and the loop's own
    // instructions go. The first copy shows what one costs; when all would not fit the
    // budget, the iterations left run as a loop.
    int unrolled = 0;
    if (optimize_ && count > 0 && !leavesLoop(s->then, false)) {
        const uint32_t before = b_.InstructionCount();
        loopIteration(s);
        unrolled = 1;
        const uint64_t perIteration = b_.InstructionCount() - before;
        if (perIteration * uint64_t(count) <= kUnrollBudget) {
            for (; unrolled < count; unrolled++)
                loopIteration(s);
        }
        if (unrolled == count) {
            closeScope();
            return kNone;
        }
    }
    // A loop of more iterations than one loop block runs is a block of blocks: the inner
    // one tests the condition every iteration and records in `done` that it failed (or
    // that the body broke out), which ends the outer one.
    const int remaining = count > 0 ? count - unrolled : sh::kMaxLoopIterations;
    const bool longLoop = remaining > sh::kMaxLoopIterations;
    if (loops_.size() + (longLoop ? 2 : 1) > sh::kMaxLoopNesting)
        fail(s->loc,
             format("loops nested more than %u deep are not supported", sh::kMaxLoopNesting));
    std::optional<Value> done;
    if (longLoop) {
        done = fresh(types_.scalar(Base::Float));
        storeComps(done->c, literalScalar(0));
        const int blocks = (remaining + sh::kMaxLoopIterations - 1) / sh::kMaxLoopIterations;
        b_.Loop(b_.Literal(float(blocks), 0, 1, 0));
        b_.Loop(b_.Literal(float(sh::kMaxLoopIterations), 0, 1, 0));
    } else {
        b_.Loop(b_.Literal(float(remaining), 0, 1, 0));
    }
    loops_.push_back(LoopCtx{int(funcs_.size()), std::nullopt, false, done});
    if (hasContinue(s->then)) {
        loops_.back().contFlag = fresh(types_.scalar(Base::Float));
    }
    // Leaves the loop where `c` is zero, noting it for the outer block of a long loop.
    auto breakUnless = [&](const Value& c) {
        Owners keep;
        if (done)
            storeComps(done->c, op2(Opcode::Seq, c, literalScalar(0), types_.scalar(Base::Float)));
        b_.BreakIf(srcScalar(c, keep), sh::CondTest::Zero);
    };
    bool knownCount = count > 0 && !longLoop;
    if (s->kind != StmtKind::Do && s->expr && !knownCount)
        breakUnless(gen(s->expr));
    if (loops_.back().contFlag)
        storeComps(loops_.back().contFlag->c, literalScalar(0));
    unsigned exits = stmt(s->then);
    if (exits & kContinued)
        exits &= ~kContinued;
    if (s->kind == StmtKind::For && s->step)
        genEffect(s->step);
    if (s->kind == StmtKind::Do && s->expr)
        breakUnless(gen(s->expr));
    loops_.pop_back();
    b_.EndLoop();
    if (longLoop) {
        Owners keep;
        b_.BreakIf(srcScalar(*done, keep), sh::CondTest::NonZero);
        if ((exits & kReturned) && funcs_.back().retFlag)
            b_.BreakIf(srcScalar(*funcs_.back().retFlag, keep), sh::CondTest::NonZero);
        b_.EndLoop();
    }
    if (count <= 0 && s->kind != StmtKind::Do)
        diag_.warning(s->loc, format("loop iterations are limited to %d", sh::kMaxLoopIterations));
    closeScope();
    return exits;
}

// switch (sel) { case A: ... default: ... }: the clauses in order, each run by the lanes
// whose selector matches one of its labels (the default clause: none of all labels) or
// that ran the clause before it and did not break; `break` leaves the loop block of one
// iteration that holds the clauses.
unsigned Gen::switchStmt(const Stmt* s) {
    std::set<double> seen;
    for (const Stmt* clause : s->body)
        for (const Expr* label : clause->labels) {
            auto v = constScalar(label);
            if (!v)
                fail(label->loc, "a case label must be a constant");
            if (!seen.insert(*v).second)
                fail(label->loc, format("case %g appears twice in the switch", *v));
        }
    if (loops_.size() >= sh::kMaxLoopNesting)
        fail(s->loc, format("loops and switches nested more than %u deep are not supported",
                            sh::kMaxLoopNesting));
    const Type* f1 = types_.scalar(Base::Float);
    Value selector = gen(s->expr);
    if (!selector.stable)
        selector = op1(Opcode::Mov, selector, selector.type);
    Value taken = fresh(f1);
    storeComps(taken.c, literalScalar(0));
    // Lanes that match no label take the default clause.
    std::optional<Value> none;
    for (const Stmt* clause : s->body)
        if (clause->isDefault) {
            Value any = literalScalar(0);
            for (const Stmt* c : s->body)
                for (const Expr* label : c->labels)
                    any = op2(
                        Opcode::Max, any,
                        op2(Opcode::Seq, selector, literalScalar(float(*constScalar(label))), f1),
                        f1);
            none = op2(Opcode::Seq, any, literalScalar(0), f1);
        }
    b_.Loop(b_.Literal(1, 0, 1, 0));
    std::optional<Value> contFlag;
    if (!loops_.empty())
        contFlag = loops_.back().contFlag;
    loops_.push_back(LoopCtx{int(funcs_.size()), contFlag, true, std::nullopt});
    scopes_.emplace_back();
    unsigned exits = kNone;
    for (const Stmt* clause : s->body) {
        Value enter = taken;
        for (const Expr* label : clause->labels)
            enter =
                op2(Opcode::Max, enter,
                    op2(Opcode::Seq, selector, literalScalar(float(*constScalar(label))), f1), f1);
        if (clause->isDefault)
            enter = op2(Opcode::Max, enter, *none, f1);
        {
            Owners keep;
            b_.If(srcScalar(enter, keep), sh::CondTest::NonZero);
        }
        storeComps(taken.c, literalScalar(1));
        exits |= stmts(clause->body, 0);
        b_.EndIf();
    }
    for (const VarDecl* v : scopes_.back())
        vars_.erase(v);
    scopes_.pop_back();
    loops_.pop_back();
    b_.EndLoop();
    return exits;
}

} // namespace rbfx::codegen
