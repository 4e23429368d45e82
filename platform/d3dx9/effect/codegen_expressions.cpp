// Code generation: expressions, assignments, increments, members, indexing and
// constructors.
#include "platform/d3dx9/effect/codegen_generator.h"

namespace rbfx::codegen {

// Bits of the integers the bitwise operators work on: integers held as floats are exact
// up to 2^24.
constexpr int kIntegerBits = 24;

Value Gen::zero(const Type* t) {
    if (flatCount(t) == 0) {
        Value v;
        v.type = t;
        return v;
    }
    Value z = literalScalar(0);
    Value v;
    v.type = t;
    v.c.assign(flatCount(t), z.c[0]);
    return v;
}

Value Gen::gen(const Expr* e) {
    switch (e->kind) {
    case ExprKind::IntLit:
    case ExprKind::FloatLit:
    case ExprKind::BoolLit: {
        Value v = literalScalar(float(e->number));
        v.type = e->type;
        return v;
    }
    case ExprKind::Name:
        return genName(e);
    case ExprKind::Unary: {
        Value a = gen(e->args[0]);
        if (e->op == "-")
            return neg(a);
        if (e->op == "!")
            return op2(Opcode::Seq, a, literalScalar(0), e->type);
        if (e->op == "~") // two's complement: ~a = -a - 1
            return op2(Opcode::Sub, neg(a), literalScalar(1), e->type);
        return a;
    }
    case ExprKind::PreIncDec:
    case ExprKind::PostIncDec:
        return genIncDec(e);
    case ExprKind::Binary:
        return genBinary(e);
    case ExprKind::Assign:
        return genAssign(e);
    case ExprKind::Conditional:
        return genConditional(e);
    case ExprKind::Comma:
        gen(e->args[0]);
        return gen(e->args[1]);
    case ExprKind::Call:
        if (e->intrinsic)
            return genIntrinsic(e);
        return call(e);
    case ExprKind::Construct:
        return genConstruct(e);
    case ExprKind::Cast:
        return convert(gen(e->args[0]), e->type, e->loc);
    case ExprKind::Member:
        return genMember(e);
    case ExprKind::Index:
        return genIndex(e);
    case ExprKind::InitList:
        return genInitList(e, e->type);
    default:
        fail(e->loc, "this expression cannot be used in a shader");
    }
}

Value Gen::genInitList(const Expr* e, const Type* t) {
    Value v;
    v.type = t;
    for (const Expr* a : e->args) {
        v.append(gen(a));
    }
    // components keep their own base; convert every component to the target's
    return v;
}

Value Gen::genName(const Expr* e) {
    const VarDecl* v = e->var;
    if (v->type->isSampler()) {
        auto it = vars_.find(v);
        if (it != vars_.end())
            return it->second.value;
        if (!v->global)
            fail(e->loc, format("sampler '%s' has no value here", v->name.c_str()));
        Value s;
        s.type = v->type;
        s.sampler = v;
        return s;
    }
    if (v->type->isObject())
        fail(e->loc, format("'%s' cannot be used in a shader expression", v->name.c_str()));
    Storage& s = storageOf(v, e->loc);
    Value val = s.value;
    if (s.owned)
        val.stable = false;
    return val;
}

// Binary operators that are one instruction over their operands, or over them swapped
// (a > b is b < a). && and || have operands cast to bool (0 or 1): their product and
// their maximum.
struct BinaryInstruction {
    const char* op;
    Opcode opcode;
    bool swapped = false;
};

constexpr BinaryInstruction kBinaryInstructions[] = {
    {"+", Opcode::Add},       {"-", Opcode::Sub},        {"*", Opcode::Mul},  {"<", Opcode::Slt},
    {">", Opcode::Slt, true}, {"<=", Opcode::Sge, true}, {">=", Opcode::Sge}, {"==", Opcode::Seq},
    {"!=", Opcode::Sne},      {"&&", Opcode::Mul},       {"||", Opcode::Max},
};

Value Gen::genBinary(const Expr* e) {
    Value a = gen(e->args[0]);
    Value b = gen(e->args[1]);
    const std::string& op = e->op;
    const Type* t = e->type;
    const Type* opnd = e->args[0]->type;
    bool ints = opnd->base == Base::Int || opnd->base == Base::Uint;
    for (const BinaryInstruction& bi : kBinaryInstructions)
        if (op == bi.op)
            return bi.swapped ? op2(bi.opcode, b, a, t) : op2(bi.opcode, a, b, t);
    if (op == "/") {
        Value q = op2(Opcode::Div, a, b, t);
        return ints ? op1(Opcode::Trunc, q, t) : q;
    }
    if (op == "%") {
        // a - b * trunc(a / b): the sign follows a, as fmod
        Value q = op1(Opcode::Trunc, op2(Opcode::Div, a, b, t), t);
        return op2(Opcode::Sub, a, op2(Opcode::Mul, b, q, t), t);
    }
    return integerOp(op, a, b, t, e->loc);
}

// The integer operators on integer values held as floats. Shifts are products with
// powers of two (a >> b rounds toward minus infinity, as an arithmetic shift does); the
// bitwise operators take the operands apart bit by bit, as two's complement numbers of
// kIntegerBits bits (integers held as floats are exact up to that size).
Value Gen::integerOp(const std::string& op, const Value& a, const Value& b, const Type* t,
                     Loc loc) {
    if (op == "<<")
        return op2(Opcode::Mul, a, op1(Opcode::Exp2, b, t), t);
    if (op == ">>")
        return op1(Opcode::Floor, op2(Opcode::Div, a, op1(Opcode::Exp2, b, t), t), t);
    if (op != "&" && op != "|" && op != "^")
        fail(loc, format("operator '%s' is not supported on these operands", op.c_str()));
    const float wrap = float(1 << kIntegerBits);
    const bool isSigned = t->base == Base::Int;
    auto unsignedOf = [&](const Value& v) {
        if (!isSigned)
            return v;
        return op3(Opcode::Select, op2(Opcode::Slt, v, literalScalar(0), t),
                   op2(Opcode::Add, v, literalScalar(wrap), t), v, t);
    };
    Value x = unsignedOf(a), y = unsignedOf(b);
    Value r = zero(t);
    for (int bit = 0; bit < kIntegerBits; bit++) {
        Value xh = op1(Opcode::Floor, op2(Opcode::Mul, x, literalScalar(0.5f), t), t);
        Value yh = op1(Opcode::Floor, op2(Opcode::Mul, y, literalScalar(0.5f), t), t);
        Value xb = op3(Opcode::Mad, xh, literalScalar(-2), x, t);
        Value yb = op3(Opcode::Mad, yh, literalScalar(-2), y, t);
        Value both = op2(Opcode::Mul, xb, yb, t);
        Value one = op == "&" ? both
                    : op == "|"
                        ? op2(Opcode::Sub, op2(Opcode::Add, xb, yb, t), both, t)
                        : op3(Opcode::Mad, both, literalScalar(-2), op2(Opcode::Add, xb, yb, t), t);
        r = op3(Opcode::Mad, one, literalScalar(float(1 << bit)), r, t);
        x = xh;
        y = yh;
    }
    if (isSigned)
        r = op3(Opcode::Select, op2(Opcode::Sge, r, literalScalar(wrap / 2), t),
                op2(Opcode::Sub, r, literalScalar(wrap), t), r, t);
    return r;
}

// Computes `op` straight into the components dst (compound assignments and
// increments of plain variables), when no source reads a destination
// register in another component than the one it writes. Returns false when
// the caller has to go through a temporary.
bool Gen::emitInto(Opcode op, const std::vector<Comp>& dst,
                   std::initializer_list<const Value*> srcs) {
    for (const Comp& d : dst)
        if (d.rel != RelKind::None || (d.file != RegFile::Temp && d.file != RegFile::Output))
            return false;
    for (const Value* v : srcs)
        for (size_t i = 0; i < dst.size(); i++)
            for (const Comp& d : dst) {
                const Comp& c = v->c.size() == 1 ? v->c[0] : v->c[i];
                if (c.sameRegister(d) && c.comp == d.comp && d.comp != dst[i].comp)
                    return false;
            }
    std::vector<bool> done(dst.size(), false);
    for (size_t i = 0; i < dst.size(); i++) {
        if (done[i])
            continue;
        std::vector<size_t> group;
        uint8_t mask = 0;
        for (size_t j = i; j < dst.size(); j++)
            if (!done[j] && dst[j].sameRegister(dst[i]) && !(mask & (1 << dst[j].comp))) {
                done[j] = true;
                mask |= uint8_t(1 << dst[j].comp);
                group.push_back(j);
            }
        Owners keep;
        sh::Source s[3];
        int k = 0;
        for (const Value* v : srcs) {
            std::vector<Comp> comps;
            std::vector<int> pos;
            for (size_t j : group) {
                comps.push_back(v->c.size() == 1 ? v->c[0] : v->c[j]);
                pos.push_back(dst[j].comp);
            }
            s[k++] = srcFor(comps, pos, keep);
        }
        sh::Dest d;
        d.file = dst[i].file;
        d.index = dst[i].index;
        d.mask = mask;
        emit(op, d, s[0], s[1], s[2]);
    }
    return true;
}

// `op` of the variable `target` and `operand` computed straight into the variable's
// registers (compound assignments and increments), when its components are known before
// the shader runs and emitInto can do it without a temporary.
std::optional<Value> Gen::updateInPlace(const Expr* target, Opcode op, const Value& operand) {
    LValue lv = lvalue(target);
    if (lv.dynamic)
        return std::nullopt;
    Value cur;
    cur.type = target->type;
    cur.c = lv.c;
    if (!emitInto(op, lv.c, {&cur, &operand}))
        return std::nullopt;
    cur.stable = false;
    return cur;
}

Value Gen::genAssign(const Expr* e) {
    Value r = gen(e->args[1]);
    const Type* t = e->args[0]->type;
    if (e->op != "=") {
        std::string op = e->op.substr(0, e->op.size() - 1);
        bool ints = t->base == Base::Int || t->base == Base::Uint;
        const Opcode arith = op == "+"   ? Opcode::Add
                             : op == "-" ? Opcode::Sub
                             : op == "*" ? Opcode::Mul
                             : op == "/" ? Opcode::Div
                                         : Opcode::Nop;
        // an integer quotient is truncated after the division
        const bool truncate = op == "/" && ints;
        const Expr* target = e->args[0];
        const bool dynamicComponent =
            target->kind == ExprKind::Index && !target->args[0]->type->isObject() &&
            target->args[0]->type->shape != Shape::Array && !constScalar(target->args[1]);
        if (arith != Opcode::Nop && !truncate && !dynamicComponent)
            if (std::optional<Value> done = updateInPlace(target, arith, r))
                return std::move(*done);
        Value cur = gen(e->args[0]);
        if (arith != Opcode::Nop) {
            r = op2(arith, cur, r, t);
            if (truncate)
                r = op1(Opcode::Trunc, r, t);
        } else if (op == "%") {
            Value q = op1(Opcode::Trunc, op2(Opcode::Div, cur, r, t), t);
            r = op2(Opcode::Sub, cur, op2(Opcode::Mul, r, q, t), t);
        } else {
            r = integerOp(op, cur, r, t, e->loc);
        }
    }
    // keep the value: the variable may change again before it is used
    Value kept = r.stable ? r : op1(Opcode::Mov, r, t);
    if (storeDynamicComponent(e->args[0], kept))
        return kept;
    store(lvalue(e->args[0]), kept);
    return kept;
}

// v[i] = x (or m[i] = row) with i known only when the shader runs: every component (row)
// of the vector (matrix) takes x where i names it and keeps its value elsewhere. False
// when `target` is not such an element.
bool Gen::storeDynamicComponent(const Expr* target, const Value& v) {
    if (target->kind != ExprKind::Index || constScalar(target->args[1]))
        return false;
    const Type* bt = target->args[0]->type;
    if (!bt->isVector() && !bt->isMatrix())
        return false;
    const int count = bt->isVector() ? bt->cols : bt->rows;
    const int width = bt->isVector() ? 1 : bt->cols;
    Value index = gen(target->args[1]);
    if (!index.stable)
        index = op1(Opcode::Mov, index, index.type);
    LValue whole = lvalue(target->args[0]);
    if (whole.dynamic)
        fail(target->loc, "nested dynamic indexing is not supported");
    Value current;
    current.type = bt;
    current.c = whole.c;
    current.stable = false;
    const Type* part = target->type;
    for (int k = 0; k < count; k++) {
        Value hit = op2(Opcode::Seq, index, literalScalar(float(k)), types_.scalar(Base::Float));
        Value old = current.slice(k * width, width, part);
        Value next = select(splat(hit, types_.withBase(part, Base::Float)), v, old, part);
        storeComps(
            std::vector<Comp>(whole.c.begin() + k * width, whole.c.begin() + (k + 1) * width),
            next);
    }
    return true;
}

// `resultUsed` is false for a statement of its own (i++; or a for step),
// where the old value of a post-increment is not needed.
Value Gen::genIncDec(const Expr* e, bool resultUsed) {
    const Type* t = e->args[0]->type;
    Value one = literalScalar(1);
    Opcode op = e->op == "++" ? Opcode::Add : Opcode::Sub;
    if (e->kind == ExprKind::PreIncDec || !resultUsed)
        if (std::optional<Value> done = updateInPlace(e->args[0], op, one))
            return std::move(*done);
    Value cur = gen(e->args[0]);
    Value old = op1(Opcode::Mov, cur, t);
    Value next = op2(op, old, one, t);
    store(lvalue(e->args[0]), next);
    return e->kind == ExprKind::PreIncDec ? next : old;
}

Value Gen::select(const Value& cond, const Value& a, const Value& b, const Type* t) {
    if (t->isNumeric())
        return op3(Opcode::Select, cond, a, b, t);
    // structs: component by component with the scalar condition
    Value r = fresh(t);
    for (size_t i = 0; i < r.c.size(); i++) {
        Owners keep;
        sh::Source sc = srcFor({cond.c[0]}, {int(r.c[i].comp)}, keep);
        sh::Source sa = srcFor({a.c[i]}, {int(r.c[i].comp)}, keep);
        sh::Source sb = srcFor({b.c[i]}, {int(r.c[i].comp)}, keep);
        emit(Opcode::Select, sh::DstTemp(r.c[i].index, uint8_t(1 << r.c[i].comp)), sc, sa, sb);
    }
    return r;
}

Value Gen::genConditional(const Expr* e) {
    Value c = gen(e->args[0]);
    Value a = gen(e->args[1]);
    Value b = gen(e->args[2]);
    return select(c, a, b, e->type);
}

Value Gen::genMember(const Expr* e) {
    Value base = gen(e->args[0]);
    const Type* bt = e->args[0]->type;
    if (e->field >= 0)
        return base.slice(fieldOffset(bt, e->field), flatCount(e->type), e->type);
    Value v;
    v.type = e->type;
    v.owners = base.owners;
    v.stable = base.stable;
    for (int i = 0; i < e->swizzleCount; i++)
        v.c.push_back(base.c[swizzledComponent(bt, e->swizzle[i])]);
    return v;
}

void Gen::loadAddress(const Value& index, int stride) {
    Owners keep;
    Value i = index;
    if (stride != 1)
        i = op2(Opcode::Mul, index, literalScalar(float(stride)), types_.scalar(Base::Float));
    emit(Opcode::Mova, sh::DstAddress(sh::kMaskX), srcFor({i.c[0]}, {0}, keep));
}

Value Gen::readDynamic(const std::vector<Comp>& elem0, const Type* t, const Value& index,
                       int stride) {
    for (const Comp& c : elem0)
        if (c.rel != RelKind::None || c.file == RegFile::Output)
            fail(compile_->loc, "nested dynamic indexing is not supported");
    loadAddress(index, stride);
    Value r = fresh(t);
    for (size_t i = 0; i < r.c.size(); i++) {
        sh::Source s;
        s.file = elem0[i].file;
        s.index = elem0[i].index;
        s.swizzle = sh::MakeSwizzle(elem0[i].comp, elem0[i].comp, elem0[i].comp, elem0[i].comp);
        s.rel = RelKind::Address;
        s.relComponent = 0;
        emit(Opcode::Mov, sh::DstTemp(r.c[i].index, uint8_t(1 << r.c[i].comp)), s);
    }
    return r;
}

Value Gen::genIndex(const Expr* e) {
    const Type* bt = e->args[0]->type;
    auto ci = constScalar(e->args[1]);
    if (bt->shape == Shape::Array) {
        int n = flatCount(e->type);
        if (ci) {
            int i = int(*ci);
            if (i < 0 || i >= bt->arraySize)
                fail(e->loc, format("array index %d out of bounds [0, %d)", i, bt->arraySize));
            Value base = gen(e->args[0]);
            return base.slice(i * n, n, e->type);
        }
        if (e->args[0]->type->elem->isSampler())
            fail(e->loc, "sampler arrays need a constant index");
        Value base = gen(e->args[0]);
        Value index = gen(e->args[1]);
        // The element stride in registers, from the storage of element 0 and 1.
        int stride = bt->arraySize > 1 ? int(base.c[n].index) - int(base.c[0].index) : 1;
        bool regular = true;
        for (int k = 0; k < bt->arraySize && regular; k++)
            for (int j = 0; j < n; j++) {
                const Comp& a = base.c[j];
                const Comp& c = base.c[k * n + j];
                regular = regular && c.file == a.file && c.comp == a.comp &&
                          int(c.index) == int(a.index) + k * stride;
            }
        if (!regular || base.c[0].file == RegFile::Literal)
            fail(e->loc, "dynamic indexing of this array is not supported; use a constant index");
        std::vector<Comp> elem0(base.c.begin(), base.c.begin() + n);
        return readDynamic(elem0, e->type, index, stride);
    }
    Value base = gen(e->args[0]);
    if (!ci) {
        // A component (or a matrix row) at an index known only when the shader runs: each
        // candidate in turn, kept where the index names it (an index out of range gives
        // the first).
        const int count = bt->isVector() ? bt->cols : bt->rows;
        const int width = bt->isVector() ? 1 : bt->cols;
        Value index = gen(e->args[1]);
        Value r = base.slice(0, width, e->type);
        for (int k = 1; k < count; k++) {
            Value hit =
                op2(Opcode::Seq, index, literalScalar(float(k)), types_.scalar(Base::Float));
            r = select(splat(hit, types_.withBase(e->type, Base::Float)),
                       base.slice(k * width, width, e->type), r, e->type);
        }
        return r;
    }
    int i = int(*ci);
    if (bt->isVector()) {
        if (i < 0 || i >= bt->cols)
            fail(e->loc, format("vector index %d out of bounds", i));
        return base.slice(i, 1, e->type);
    }
    if (i < 0 || i >= bt->rows)
        fail(e->loc, format("matrix row %d out of bounds", i));
    return base.slice(i * bt->cols, bt->cols, e->type);
}

Value Gen::genConstruct(const Expr* e) {
    Value v;
    v.type = e->type;
    for (const Expr* a : e->args) {
        Value x = gen(a);
        if (e->args.size() == 1 && a->type->isScalar())
            x = splat(x, types_.withBase(e->type, a->type->base));
        v.append(baseConvert(x, types_.withBase(x.type, e->type->base)));
    }
    return v;
}

} // namespace rbfx::codegen
