// Semantic analysis: names, types, implicit conversions, calls and checks.
//
// Sections:
//   1. Scopes and helpers
//   2. Conversions
//   3. Expressions (operators, members and swizzles, indexing, calls)
//   4. Intrinsic calls
//   5. Initialisers
//   6. Statements
//   7. Declarations and effect objects
#include "platform/d3dx9/effect/sema.h"

#include "platform/d3dx9/effect/intrinsics.h"

#include <algorithm>
#include <map>
#include <set>

namespace rbfx {

// Component counts saturate, so that nested arrays cannot overflow; sema
// rejects any variable above kMaxComponents before anything allocates.
static long long flatCount64(const Type* t) {
    // The recursion follows the type: an array multiplies its element's count and a struct adds up
    // its fields. A float4 array of [3][2] gives 3 * 2 * 4 = 24. An object such as a sampler
    // counts as one slot, so arrays of objects have a usable size too.
    switch (t->shape) {
    case Shape::Scalar:
    case Shape::Vector:
    case Shape::Matrix:
        return t->components();
    case Shape::Array:
        // The cap of 2^40 is applied at each array and struct level, far above any count that
        // int-sized callers accept, so an oversized type stays recognisably oversized on its way
        // up.
        return std::min<long long>(1LL << 40, t->arraySize * flatCount64(t->elem));
    case Shape::Struct: {
        long long n = 0;
        for (const StructField& f : t->decl->fields)
            n = std::min<long long>(1LL << 40, n + flatCount64(f.type));
        return n;
    }
    case Shape::Object:
        return 1;
    case Shape::Void:
        return 0;
    }
    return 0;
}

int flatCount(const Type* t) {
    // The second clamp, to 2^30, makes the 64-bit count fit an int. A result of 2^30 therefore
    // means "at least this many", not an exact count.
    return int(std::min<long long>(flatCount64(t), 1LL << 30));
}

bool tooLarge(const Type* t) {
    // Compares the 64-bit count, not the clamped int. Callers use this before they rely on
    // flatCount for a declared type.
    return flatCount64(t) > kMaxComponents;
}

// Turns a member name into component indices and returns how many there are, or 0 when the name is
// no valid swizzle for the type. comps may be partly written on failure, so read it only when the
// result is not 0.
int parseSwizzle(const Type* t, const std::string& name, int comps[4]) {
    if (t->isMatrix()) {
        int n = 0;
        size_t i = 0;
        while (i < name.size()) {
            // Each element starts with an underscore and at most four are accepted; a fifth would
            // write past comps.
            if (name[i] != '_' || n == 4)
                return 0;
            // Two spellings exist: _m00 counts from zero and _11 counts from one. The choice is
            // made per element, so one name may mix both.
            bool zeroBased = i + 1 < name.size() && name[i + 1] == 'm';
            size_t p = i + (zeroBased ? 2 : 1);
            // Both digits must be present before they are read; a name such as "_m0" ends here.
            if (p + 2 > name.size())
                return 0;
            // A character that is not a digit gives a row or column outside the matrix, so the
            // range check below also rejects letters. With one-based names, '0' becomes -1 and
            // fails the same way.
            int r = name[p] - (zeroBased ? '0' : '1'), c = name[p + 1] - (zeroBased ? '0' : '1');
            if (r < 0 || r >= t->rows || c < 0 || c >= t->cols)
                return 0;
            // The index uses a fixed stride of four whatever the column count. "_m00_m11" and
            // "_11_22" both give 0 and 5, on a 2x2 matrix as well as on a 4x4 one.
            comps[n++] = r * 4 + c;
            i = p + 2;
        }
        // An empty name never enters the loop and returns 0, which callers treat as invalid.
        return n;
    }
    if (!t->isScalar() && !t->isVector())
        return 0;
    if (name.empty() || name.size() > 4)
        return 0;
    // A scalar behaves as a one-component vector, so f.xxx is valid and yields three copies, while
    // f.y is out of range.
    int size = t->isScalar() ? 1 : t->cols;
    const char* sets[2] = {"xyzw", "rgba"};
    // The whole name must come from one set. "xy" and "rg" both give 0 and 1, but "xg" stops at
    // 'g' in the first set and at 'x' in the second, and so returns 0.
    for (const char* set : sets) {
        int n = 0;
        for (char ch : name) {
            int k = -1;
            for (int j = 0; j < 4; j++)
                if (set[j] == ch)
                    k = j;
            if (k < 0 || k >= size)
                break;
            comps[n++] = k;
        }
        if (n == int(name.size()))
            return n;
    }
    return 0;
}

namespace {

// ---------------------------------------------------------------------------
// 1. Scopes and helpers
// ---------------------------------------------------------------------------

class Sema {
public:
    // types_ refers to the program's own table, so the types made during analysis belong to the
    // program. errorType_ is given the Void shape only to have defined contents; it is recognised
    // by its address.
    Sema(Program& prog, Diagnostics& diag) : prog_(prog), types_(prog.types), diag_(diag) {
        errorType_.shape = Shape::Void;
        errorType_.base = Base::Void;
    }
    void run();

private:
    // helpers
    bool bad(const Type* t) const { return t == &errorType_; }
    // Marks a node as already reported. Callers test bad() on their operands and poison themselves
    // without a new message, so one mistake yields one error instead of a chain up the tree.
    Expr* poison(Expr* e) {
        e->type = &errorType_;
        return e;
    }
    // Reports at the node given, which may be an argument instead of the whole expression. The
    // returned node takes the place of the expression in its parent, because callers store what
    // expr() returns.
    Expr* err(Expr* e, const std::string& msg) {
        diag_.error(e->loc, msg);
        return poison(e);
    }
    VarDecl* lookup(const std::string& name) {
        // Searches from the innermost scope outwards, so a local hides a parameter or global of
        // the same name.
        for (size_t i = scopes_.size(); i-- > 0;) {
            auto it = scopes_[i].find(name);
            if (it != scopes_[i].end())
                return it->second;
        }
        return nullptr;
    }
    void declare(VarDecl* v) {
        auto& scope = scopes_.back();
        if (scope.count(v->name))
            diag_.error(v->loc, format("redefinition of '%s'", v->name.c_str()));
        // The newer declaration replaces the older one even after the error, so later uses are
        // checked against the latest type. Needs at least one open scope, which run() provides.
        scope[v->name] = v;
    }
    const Type* floatOf(const Type* t) { return types_.withBase(t, Base::Float); }
    const Type* boolOf(const Type* t) { return types_.withBase(t, Base::Bool); }

    // 2. conversions
    Expr* convert(Expr* e, const Type* to, const char* context);
    // Wraps a node without checking or warning. Use it when the conversion is already known to be
    // allowed; convert() is the checked way. Types are compared by pointer, so an equal type adds
    // no node.
    Expr* cast(Expr* e, const Type* to) {
        if (e->type == to)
            return e;
        Expr* c = prog_.newExpr(ExprKind::Cast, e->loc);
        c->args = {e};
        c->type = to;
        c->implicit = true;
        // The new node sits one level above its operand, so the recorded depth has to grow with
        // it.
        c->depth = e->depth + 1;
        return c;
    }

    // 3. expressions
    Expr* expr(Expr* e);
    Expr* name(Expr* e);
    Expr* unaryOp(Expr* e);
    Expr* binaryOp(Expr* e);
    Expr* assignOp(Expr* e);
    Expr* conditionalOp(Expr* e);
    Expr* member(Expr* e);
    Expr* index(Expr* e);
    Expr* construct(Expr* e);
    Expr* explicitCast(Expr* e);
    Expr* call(Expr* e);
    Expr* userCall(Expr* e, std::vector<FuncDecl*>& candidates);
    bool isLValue(Expr* e, std::string& why);
    Expr* needLValue(Expr* e);

    // 4. intrinsics
    Expr* intrinsicCall(Expr* e, const Intrinsic* in);
    Expr* componentwise(Expr* e, const Intrinsic* in);

    // 5. initialisers
    Expr* initializer(Expr* init, const Type* target);
    void flatten(Expr* e, std::vector<Expr*>& out);

    // 6. statements
    void stmt(Stmt* s);
    void localDecl(VarDecl* v);

    // 7. declarations
    void globalVar(VarDecl* v);
    void function(FuncDecl* f);
    void compileExpr(Expr* e);
    void annotations(std::vector<Annotation*>& list);
    void technique(Technique* t);

    Program& prog_;
    TypeTable& types_;
    Diagnostics& diag_;
    // The single marker type for failed expressions. Poisoned nodes point to this member, so their
    // type must not be read once the Sema object is gone.
    Type errorType_;
    // Index 0 holds the globals and the last entry is the innermost block. Each emplace_back must
    // be matched by a pop_back, or names leak into the code that follows.
    std::vector<std::map<std::string, VarDecl*>> scopes_;
    // Overloads by name, in a table apart from the variables. An entry is a prototype until its
    // definition replaces it in function().
    std::map<std::string, std::vector<FuncDecl*>> funcs_;
    // The function whose body is being checked, read by return statements; null outside a body.
    FuncDecl* current_ = nullptr;
    // Counts of enclosing loops and switches. 'continue' needs a loop, while 'break' accepts
    // either one.
    int loops_ = 0;
    int switches_ = 0;
};

// ---------------------------------------------------------------------------
// 2. Conversions
// ---------------------------------------------------------------------------

Expr* Sema::convert(Expr* e, const Type* to, const char* context) {
    // A poisoned operand passes through untouched, since its error is already out. This lets
    // callers convert without testing bad() first.
    if (bad(e->type) || bad(to) || e->type == to)
        return e;
    switch (implicitConversion(e->type, to)) {
    case Conversion::Identity:
        return e;
    case Conversion::Error:
        // An empty context leaves out the " in ..." part of the message.
        diag_.error(e->loc, format("cannot convert from '%s' to '%s'%s%s", e->type->name().c_str(),
                                   to->name().c_str(), context[0] ? " in " : "", context));
        return poison(e);
    case Conversion::Truncate:
        diag_.warning(e->loc, format("implicit truncation of '%s' to '%s'", e->type->name().c_str(),
                                     to->name().c_str()));
        return cast(e, to);
    default:
        return cast(e, to);
    }
}

// ---------------------------------------------------------------------------
// 3. Expressions
// ---------------------------------------------------------------------------

Expr* Sema::expr(Expr* e) {
    // The central dispatch: sets e->type and returns the node to keep, which may differ from e.
    // Callers must store the result back into their own pointer, or the added casts and error
    // nodes are lost.
    switch (e->kind) {
    case ExprKind::IntLit:
        // For an integer literal, op holds its suffix, and "u" makes it unsigned.
        e->type = types_.scalar(e->op == "u" ? Base::Uint : Base::Int);
        return e;
    case ExprKind::FloatLit:
        e->type = types_.scalar(Base::Float);
        return e;
    case ExprKind::BoolLit:
        e->type = types_.scalar(Base::Bool);
        return e;
    case ExprKind::StringLit:
        e->type = types_.object(Base::String);
        return e;
    case ExprKind::Name:
        return name(e);
    case ExprKind::Unary:
        return unaryOp(e);
    case ExprKind::PreIncDec:
    case ExprKind::PostIncDec:
        // The operand is checked for assignability before its type. If it was poisoned, e takes
        // over the error type on the next line, so the parent stays quiet as well.
        e->args[0] = needLValue(expr(e->args[0]));
        e->type = e->args[0]->type;
        if (!bad(e->type) && !e->type->isNumeric())
            return err(e, format("'%s' needs a numeric operand", e->op.c_str()));
        return e;
    case ExprKind::Binary:
        return binaryOp(e);
    case ExprKind::Assign:
        return assignOp(e);
    case ExprKind::Conditional:
        return conditionalOp(e);
    case ExprKind::Comma:
        e->args[0] = expr(e->args[0]);
        e->args[1] = expr(e->args[1]);
        // The value and type of a comma expression come from its right side; the left side is
        // still checked, so its errors are reported.
        e->type = e->args[1]->type;
        return e;
    case ExprKind::Call:
        return call(e);
    case ExprKind::Construct:
        return construct(e);
    case ExprKind::Cast:
        return explicitCast(e);
    case ExprKind::Member:
        return member(e);
    case ExprKind::Index:
        return index(e);
    case ExprKind::InitList:
        // Lists and state blocks are taken apart by initializer() before this function sees them.
        // Reaching this case means that one stands somewhere else, for example inside a sum.
        return err(e, "an initializer list is only allowed in a declaration");
    case ExprKind::Compile:
        compileExpr(e);
        return e;
    case ExprKind::StateBlock:
        return err(e, "sampler_state is only allowed as the initializer of a sampler");
    case ExprKind::Null:
        return err(e, "NULL is only allowed in state assignments");
    }
    return e;
}

Expr* Sema::name(Expr* e) {
    // Variables are searched before functions. The function table is used only to choose a more
    // helpful message when no variable matches.
    VarDecl* v = lookup(e->name);
    if (!v) {
        if (funcs_.count(e->name))
            return err(e, format("function '%s' used as a value", e->name.c_str()));
        return err(e, format("undeclared identifier '%s'", e->name.c_str()));
    }
    e->var = v;
    e->type = v->type;
    return e;
}

Expr* Sema::unaryOp(Expr* e) {
    Expr* a = e->args[0] = expr(e->args[0]);
    if (bad(a->type))
        return poison(e);
    if (!a->type->isNumeric())
        return err(
            e, format("'%s' cannot be applied to '%s'", e->op.c_str(), a->type->name().c_str()));
    if (e->op == "!") {
        e->args[0] = cast(a, boolOf(a->type));
        e->type = boolOf(a->type);
    } else if (e->op == "~") {
        if (a->type->base == Base::Float)
            return err(e, "'~' needs an integer operand");
        e->type = a->type;
    } else {
        // For the remaining operators a bool operand becomes an int of the same shape, so -b on a
        // bool3 gives an int3.
        e->type = a->type->base == Base::Bool ? types_.withBase(a->type, Base::Int) : a->type;
        e->args[0] = cast(a, e->type);
    }
    return e;
}

Expr* Sema::binaryOp(Expr* e) {
    Expr* a = e->args[0] = expr(e->args[0]);
    Expr* b = e->args[1] = expr(e->args[1]);
    if (bad(a->type) || bad(b->type))
        return poison(e);
    const std::string& op = e->op;
    if (!a->type->isNumeric() || !b->type->isNumeric())
        return err(e, format("operator '%s' cannot be applied to '%s' and '%s'", op.c_str(),
                             a->type->name().c_str(), b->type->name().c_str()));
    bool truncates;
    const Type* common = commonType(types_, a->type, b->type, truncates);
    // A null result means that the two shapes have no common type.
    if (!common)
        return err(e, format("type mismatch: '%s' %s '%s'", a->type->name().c_str(), op.c_str(),
                             b->type->name().c_str()));
    // One warning covers the whole operation. The operands are then wrapped with cast(), not
    // convert(), because convert() would warn about the truncation again.
    if (truncates)
        diag_.warning(e->loc, format("implicit truncation of vector type in '%s'", op.c_str()));
    bool logical = op == "&&" || op == "||";
    bool compare = op == "<" || op == ">" || op == "<=" || op == ">=" || op == "==" || op == "!=";
    bool bitwise = op == "&" || op == "|" || op == "^" || op == "<<" || op == ">>";
    // Logical operators turn both operands into bools. Arithmetic on two bools is done in int, so
    // true + true has type int, while comparing two bools leaves them as they are.
    if (logical) {
        common = boolOf(common);
    } else if (common->base == Base::Bool && !compare) {
        common = types_.withBase(common, Base::Int);
    }
    // Tested on the common type, so a single float operand is enough to reject a bitwise or shift
    // operator.
    if (bitwise && common->base == Base::Float)
        return err(e, format("operator '%s' needs integer operands", op.c_str()));
    e->args[0] = cast(a, common);
    e->args[1] = cast(b, common);
    // Comparisons give a bool per component: two float3 operands are compared as float3 and the
    // result is a bool3.
    e->type = (compare || logical) ? boolOf(common) : common;
    return e;
}

// Walks down to the variable at the root of the expression and fills in `why` when the write is
// refused. A member or element is assignable only if that root is, so a field of a const struct is
// refused too.
bool Sema::isLValue(Expr* e, std::string& why) {
    switch (e->kind) {
    case ExprKind::Name:
        if (!e->var)
            return false;
        if (e->var->qualifiers & kConst) {
            why = format("cannot assign to const '%s'", e->var->name.c_str());
            return false;
        }
        // Globals without static are set from outside the shader, so shader code may only read
        // them.
        if (e->var->global && !(e->var->qualifiers & kStatic)) {
            why = format("cannot assign to '%s': global variables are uniform (read-only) unless "
                         "declared static",
                         e->var->name.c_str());
            return false;
        }
        return true;
    case ExprKind::Member:
        if (e->swizzleCount > 1) {
            // Compares each component with those before it. v.xy passes, while v.xx is refused
            // because two values would go to the same component.
            for (int i = 0; i < e->swizzleCount; i++)
                for (int j = 0; j < i; j++)
                    if (e->swizzle[i] == e->swizzle[j]) {
                        why = "a write mask cannot name a component twice";
                        return false;
                    }
        }
        return isLValue(e->args[0], why);
    case ExprKind::Index:
        return isLValue(e->args[0], why);
    default:
        why = "expression is not assignable";
        return false;
    }
}

Expr* Sema::needLValue(Expr* e) {
    // Expects a node that already went through expr(). One that failed there is handed back as it
    // is, to avoid a second message.
    if (bad(e->type))
        return e;
    std::string why;
    // `why` can stay empty, for a name with no variable bound to it, so a general message is used
    // in that case.
    if (!isLValue(e, why))
        return err(e, why.empty() ? "expression is not assignable" : why);
    return e;
}

Expr* Sema::assignOp(Expr* e) {
    Expr* l = e->args[0] = needLValue(expr(e->args[0]));
    Expr* r = e->args[1] = expr(e->args[1]);
    if (bad(l->type) || bad(r->type))
        return poison(e);
    e->type = l->type;
    if (e->op == "=") {
        e->args[1] = convert(r, l->type, "assignment");
        return e;
    }
    // a op= b: b converts to the type of a, then the operator applies
    if (!l->type->isNumeric() || !r->type->isNumeric())
        return err(e, format("operator '%s' needs numeric operands", e->op.c_str()));
    // Both sides are tested before the conversion. Otherwise the float on the right of i <<= 1.5
    // would be turned into an integer and the mistake would go unnoticed.
    if ((e->op == "&=" || e->op == "|=" || e->op == "^=" || e->op == "<<=" || e->op == ">>=") &&
        (l->type->base == Base::Float || r->type->base == Base::Float))
        return err(e, format("operator '%s' needs integer operands", e->op.c_str()));
    e->args[1] = convert(r, l->type, "assignment");
    return e;
}

Expr* Sema::conditionalOp(Expr* e) {
    Expr* c = e->args[0] = expr(e->args[0]);
    Expr* a = e->args[1] = expr(e->args[1]);
    Expr* b = e->args[2] = expr(e->args[2]);
    if (bad(c->type) || bad(a->type) || bad(b->type))
        return poison(e);
    // Structs and objects have no common type to convert to, so both results must have the
    // identical type, and the condition must choose the whole value at once.
    if (a->type->shape == Shape::Struct || a->type->isObject()) {
        if (a->type != b->type)
            return err(e, "both results of '?:' must have the same type");
        if (!c->type->isScalar())
            return err(e, "the condition of '?:' on structs must be a scalar");
        e->args[0] = cast(c, types_.scalar(Base::Bool));
        e->type = a->type;
        return e;
    }
    bool truncates;
    const Type* common = commonType(types_, a->type, b->type, truncates);
    if (!common || !c->type->isNumeric())
        return err(e, format("type mismatch in '?:': '%s' and '%s'", a->type->name().c_str(),
                             b->type->name().c_str()));
    // A vector condition selects per component, so its shape joins that of the results while the
    // base stays theirs. With a bool3 condition and two float results that commonType widens to
    // three components, the result is a float3.
    if (!c->type->isScalar()) {
        const Type* both = commonType(types_, c->type, common, truncates);
        if (!both)
            return err(e, "the condition of '?:' does not match its results");
        common = types_.withBase(both, common->base);
    }
    e->args[0] = c->type->isScalar() ? cast(c, types_.scalar(Base::Bool))
                                     : convert(c, boolOf(common), "condition");
    // convert() is used here, unlike in binaryOp, so the truncation warning comes from the side
    // that loses components.
    e->args[1] = convert(a, common, "'?:'");
    e->args[2] = convert(b, common, "'?:'");
    e->type = common;
    return e;
}

Expr* Sema::member(Expr* e) {
    Expr* base = e->args[0] = expr(e->args[0]);
    if (bad(base->type))
        return poison(e);
    const Type* t = base->type;
    if (t->shape == Shape::Struct) {
        const auto& fields = t->decl->fields;
        for (size_t i = 0; i < fields.size(); i++)
            if (fields[i].name == e->name) {
                // The position in the struct is stored, so later stages need no search by name.
                e->field = int(i);
                e->type = fields[i].type;
                return e;
            }
        return err(e, format("'%s' has no member '%s'", t->name().c_str(), e->name.c_str()));
    }
    int n = parseSwizzle(t, e->name, e->swizzle);
    if (n == 0)
        return err(e, format("invalid swizzle '%s' on '%s'", e->name.c_str(), t->name().c_str()));
    e->swizzleCount = n;
    // A single component gives a scalar, not a one-component vector. Matrix swizzles also end up
    // as vectors: m._m00_m11 on a float4x4 is a float2.
    e->type = n == 1 ? types_.scalar(t->base) : types_.vector(t->base, n);
    return e;
}

Expr* Sema::index(Expr* e) {
    Expr* base = e->args[0] = expr(e->args[0]);
    Expr* i = e->args[1] = expr(e->args[1]);
    if (bad(base->type) || bad(i->type))
        return poison(e);
    if (!i->type->isScalar())
        return err(i, "an index must be a scalar");
    // A float index is cast to int without a warning, since cast() is used and not convert().
    e->args[1] = cast(i, types_.scalar(Base::Int));
    const Type* t = base->type;
    if (t->shape == Shape::Array)
        e->type = t->elem;
    else if (t->isVector())
        e->type = types_.scalar(t->base);
    else if (t->isMatrix())
        e->type = types_.vector(t->base, t->cols);
    else
        return err(e, format("'%s' cannot be indexed", t->name().c_str()));
    return e;
}

Expr* Sema::construct(Expr* e) {
    // The type to build is already in e->type; this function only checks the arguments against it.
    // float3(v2, f) counts 2 + 1 = 3 and passes, while float3(v4) counts 4 and fails.
    int total = 0;
    for (Expr*& a : e->args) {
        a = expr(a);
        if (bad(a->type))
            return poison(e);
        if (!a->type->isNumeric())
            return err(a, format("'%s' cannot build a '%s'", a->type->name().c_str(),
                                 e->type->name().c_str()));
        total += a->type->components();
    }
    int want = e->type->components();
    if (e->args.size() == 1 && e->args[0]->type->isScalar())
        return e; // float4(x): every component x
    if (total != want)
        return err(
            e, format("'%s' needs %d components, %d given", e->type->name().c_str(), want, total));
    return e;
}

Expr* Sema::explicitCast(Expr* e) {
    Expr* a = e->args[0] = expr(e->args[0]);
    if (bad(a->type))
        return poison(e);
    // The target type of a cast belongs to no declaration, so the size checks made on variables do
    // not cover it.
    if (tooLarge(e->type))
        return err(e, format("'%s' is too large", e->type->name().c_str()));
    if (!castAllowed(a->type, e->type))
        return err(e, format("cannot cast '%s' to '%s'", a->type->name().c_str(),
                             e->type->name().c_str()));
    return e;
}

Expr* Sema::call(Expr* e) {
    // User functions come first, so a function in the effect hides an intrinsic of the same name
    // entirely; if none of its overloads fit, the intrinsic is not tried.
    auto it = funcs_.find(e->name);
    if (it != funcs_.end())
        return userCall(e, it->second);
    if (const Intrinsic* in = findIntrinsic(e->name))
        return intrinsicCall(e, in);
    // The call fails in any case, but the arguments are still visited so that mistakes inside them
    // are reported in the same run.
    for (Expr*& a : e->args)
        a = expr(a);
    if (lookup(e->name))
        return err(e, format("'%s' is not a function", e->name.c_str()));
    return err(e, format("undeclared function '%s'", e->name.c_str()));
}

Expr* Sema::userCall(Expr* e, std::vector<FuncDecl*>& candidates) {
    for (Expr*& a : e->args) {
        a = expr(a);
        if (bad(a->type))
            return poison(e);
    }
    FuncDecl* best = nullptr;
    int bestCost = 1 << 30;
    bool ambiguous = false;
    for (FuncDecl* f : candidates) {
        // Parameters with a default may be left out. With f(a, b = 1) the required count is 1, so
        // calls with one or two arguments are considered.
        size_t required = 0;
        for (VarDecl* p : f->params)
            if (!p->init)
                required++;
        if (e->args.size() < required || e->args.size() > f->params.size())
            continue;
        int cost = 0;
        for (size_t i = 0; i < e->args.size() && cost >= 0; i++) {
            // Costs add up over the arguments. A negative cost means that there is no conversion;
            // it sets the total to -1, which ends the loop and drops the candidate.
            int c = conversionCost(e->args[i]->type, f->params[i]->type);
            cost = c < 0 ? -1 : cost + c;
        }
        if (cost < 0)
            continue;
        if (cost < bestCost) {
            best = f;
            bestCost = cost;
            ambiguous = false;
        } else if (cost == bestCost) {
            // A tie counts only while it is the cheapest so far. With totals 2, 2 and 1, the
            // second candidate sets the flag and the third clears it and wins.
            ambiguous = true;
        }
    }
    if (!best) {
        FuncDecl* f = candidates[0];
        // With a single candidate and a different argument count, the count is the more useful
        // message. Otherwise the argument types are listed.
        if (candidates.size() == 1 && e->args.size() != f->params.size())
            return err(e,
                       format("function '%s' takes %zu argument%s, %zu given", e->name.c_str(),
                              f->params.size(), f->params.size() == 1 ? "" : "s", e->args.size()));
        std::string sig;
        for (Expr* a : e->args)
            sig += (sig.empty() ? "" : ", ") + a->type->name();
        return err(
            e, format("no matching function for call to '%s(%s)'", e->name.c_str(), sig.c_str()));
    }
    if (ambiguous)
        return err(e, format("ambiguous call to overloaded function '%s'", e->name.c_str()));
    for (size_t i = 0; i < e->args.size(); i++) {
        VarDecl* p = best->params[i];
        // An out argument must be assignable, and its value travels back, so the parameter type
        // has to convert to the argument type. The forward direction was already tested by the
        // cost. No cast is added, because the argument must remain a place to write to.
        if (p->qualifiers & kOut) {
            e->args[i] = needLValue(e->args[i]);
            if (!bad(e->args[i]->type) &&
                implicitConversion(p->type, e->args[i]->type) == Conversion::Error)
                diag_.error(e->args[i]->loc, format("cannot convert the out parameter '%s' from "
                                                    "'%s' to '%s'",
                                                    p->name.c_str(), p->type->name().c_str(),
                                                    e->args[i]->type->name().c_str()));
        } else {
            e->args[i] = convert(e->args[i], p->type, "argument");
        }
    }
    // The call takes a pointer to the parameter's own initializer, so calls that omit the argument
    // share one node. Do not modify it as if it belonged to a single call.
    for (size_t i = e->args.size(); i < best->params.size(); i++)
        e->args.push_back(best->params[i]->init); // default values, checked with the function
    // This may be a prototype if the body comes later. function() fills its `definition` then, so
    // users of func must follow that link when there is no body.
    e->func = best;
    e->type = best->returnType;
    return e;
}

// ---------------------------------------------------------------------------
// 4. Intrinsic calls
// ---------------------------------------------------------------------------

Expr* Sema::componentwise(Expr* e, const Intrinsic* in) {
    // Brings the arguments to one common type, which is also the result type. Expects at least one
    // argument, all of them analysed and numeric.
    const Type* common = e->args[0]->type;
    for (size_t i = 1; i < e->args.size(); i++) {
        bool truncates;
        const Type* c = commonType(types_, common, e->args[i]->type, truncates);
        if (!c)
            return err(e, format("type mismatch in the arguments of '%s'", in->name));
        if (truncates)
            diag_.warning(e->loc, format("implicit truncation of vector type in '%s'", in->name));
        common = c;
    }
    // An integer base survives only for operations that keepsIntegerBase accepts. Bools, and
    // integers given to other operations, become floats of the same shape.
    if (!(keepsIntegerBase(in->op) && common->base != Base::Bool && common->base != Base::Float))
        common = floatOf(common);
    for (Expr*& a : e->args)
        a = cast(a, common);
    e->type = common;
    // The tests keep the shape of their argument but answer in bools: isnan on a float3 gives a
    // bool3.
    if (in->op == Intr::Isnan || in->op == Intr::Isinf || in->op == Intr::Isfinite)
        e->type = boolOf(common);
    return e;
}

Expr* Sema::intrinsicCall(Expr* e, const Intrinsic* in) {
    e->intrinsic = in;
    int n = int(e->args.size());
    // The argument count is settled before anything else, so the cases below can index args
    // directly, such as args[2] for refract.
    if (n < in->minArgs || n > in->maxArgs) {
        for (Expr*& a : e->args)
            a = expr(a);
        if (in->minArgs == in->maxArgs)
            return err(e, format("wrong number of arguments to '%s': expected %d, got %d", in->name,
                                 in->minArgs, n));
        return err(e, format("wrong number of arguments to '%s': expected %d or %d, got %d",
                             in->name, in->minArgs, in->maxArgs, n));
    }
    for (Expr*& a : e->args) {
        a = expr(a);
        if (bad(a->type))
            return poison(e);
    }
    if (in->op == Intr::Noise)
        return err(e, "'noise' is not supported by the shader models this compiler targets");
    if (in->op == Intr::Tex) {
        if (!e->args[0]->type->isSampler())
            return err(e->args[0],
                       format("the first argument of '%s' must be a sampler", in->name));
        // Volume and cube lookups both take three coordinates, so everything that is neither 1D
        // nor 2D counts as 3.
        int dims = in->dim == SamplerDim::Dim1D ? 1 : in->dim == SamplerDim::Dim2D ? 2 : 3;
        // Plain and gradient lookups take as many coordinates as the sampler has dimensions; the
        // other forms take a float4. A plain 2D lookup wants a float2, and a 2D gradient lookup
        // wants a float2 for the coordinate and for each gradient.
        int coord = (in->form == TexForm::Plain || in->form == TexForm::Grad) ? dims : 4;
        for (int i = 1; i < n; i++) {
            const Type* want = coord == 1 && i == 1
                                   ? types_.scalar(Base::Float)
                                   : types_.vector(Base::Float, i == 1 ? coord : dims);
            // One-dimensional gradients are scalars; without this they would be converted to a
            // vector of one component.
            if (dims == 1 && i > 1)
                want = types_.scalar(Base::Float);
            if (!e->args[i]->type->isNumeric())
                return err(e->args[i],
                           format("argument %d of '%s' must be numeric", i + 1, in->name));
            e->args[i] = convert(e->args[i], want, in->name);
        }
        e->type = types_.vector(Base::Float, 4);
        return e;
    }
    for (Expr* a : e->args)
        if (!a->type->isNumeric())
            return err(a, format("the arguments of '%s' must be numeric", in->name));
    const Type* f1 = types_.scalar(Base::Float);
    switch (in->op) {
    case Intr::Dot:
    case Intr::Distance: {
        // componentwise() leaves the common type in e->type. That type is examined for errors and
        // matrices before it is replaced by the scalar result.
        if (componentwise(e, in) == e && bad(e->type))
            return e;
        if (e->type->isMatrix())
            return err(e, format("'%s' needs vectors", in->name));
        e->type = f1;
        return e;
    }
    case Intr::Length:
        if (e->args[0]->type->isMatrix())
            return err(e, "'length' needs a vector");
        e->args[0] = cast(e->args[0], floatOf(e->args[0]->type));
        e->type = f1;
        return e;
    case Intr::Normalize:
    case Intr::Reflect:
    case Intr::Faceforward:
        componentwise(e, in);
        if (!bad(e->type) && e->type->isMatrix())
            return err(e, format("'%s' needs vectors", in->name));
        return e;
    // The index of refraction is taken off the list first, so that a scalar does not take part in
    // the common type of the two vectors. It goes back to its place as a float afterwards.
    case Intr::Refract: {
        Expr* eta = e->args[2];
        e->args.pop_back();
        componentwise(e, in);
        e->args.push_back(cast(eta, f1));
        // Looks at the original node and not at the cast just added, whose type is already a
        // scalar.
        if (!eta->type->isScalar())
            return err(eta, "the third argument of 'refract' must be a scalar");
        return e;
    }
    case Intr::Cross: {
        const Type* v3 = types_.vector(Base::Float, 3);
        e->args[0] = convert(e->args[0], v3, "cross");
        e->args[1] = convert(e->args[1], v3, "cross");
        e->type = v3;
        return e;
    }
    // The operand shapes choose the kind of product, and the inner dimensions are cut to the
    // smaller one with a warning. Each case casts both operands to the sizes actually multiplied,
    // so later stages see matching dimensions.
    case Intr::Mul: {
        const Type* a = e->args[0]->type;
        const Type* b = e->args[1]->type;
        Base base = commonBase(a->base, b->base);
        // Products of bools are summed, so they are computed as ints.
        if (base == Base::Bool)
            base = Base::Int;
        // With a scalar on either side the other operand keeps its shape, and only the base
        // changes in the casts at the end of this case.
        if (a->isScalar() || b->isScalar()) {
            e->type = types_.withBase(a->isScalar() ? b : a, base);
        } else if (a->isVector() && b->isVector()) {
            // Two vectors give their dot product, a scalar, over the shorter length: float4 and
            // float3 use three components.
            int k = std::min(a->cols, b->cols);
            e->type = types_.scalar(base);
            if (a->cols != b->cols)
                diag_.warning(e->loc, "implicit truncation of vector type in 'mul'");
            e->args[0] = cast(e->args[0], types_.vector(base, k));
            e->args[1] = cast(e->args[1], types_.vector(base, k));
            return e;
        } else if (a->isVector()) { // row vector times matrix
            // The vector length is matched with the matrix rows. For a float4 and a float3x4, k is
            // 3: the vector is cut to a float3 and the result is a float4.
            int k = std::min(a->cols, b->rows);
            if (a->cols != b->rows)
                diag_.warning(e->loc, "implicit truncation in 'mul'");
            e->args[0] = cast(e->args[0], types_.vector(base, k));
            e->args[1] = cast(e->args[1], types_.matrix(base, k, b->cols));
            e->type = types_.vector(base, b->cols);
            return e;
        } else if (b->isVector()) { // matrix times column vector
            // Here the vector length is matched with the matrix columns. For a float4x3 and a
            // float4, k is 3: the vector is cut to a float3 and the result has four rows, a
            // float4.
            int k = std::min(a->cols, b->cols);
            if (a->cols != b->cols)
                diag_.warning(e->loc, "implicit truncation in 'mul'");
            e->args[0] = cast(e->args[0], types_.matrix(base, a->rows, k));
            e->args[1] = cast(e->args[1], types_.vector(base, k));
            e->type = types_.vector(base, a->rows);
            return e;
        } else {
            // Columns of the left against rows of the right. A 4x3 matrix times a 4x4 one gives k
            // = 3, so the right side is cut to 3x4 and the result is 4x4.
            int k = std::min(a->cols, b->rows);
            if (a->cols != b->rows)
                diag_.warning(e->loc, "implicit truncation in 'mul'");
            e->args[0] = cast(e->args[0], types_.matrix(base, a->rows, k));
            e->args[1] = cast(e->args[1], types_.matrix(base, k, b->cols));
            e->type = types_.matrix(base, a->rows, b->cols);
            return e;
        }
        e->args[0] = cast(e->args[0], types_.withBase(a, base));
        e->args[1] = cast(e->args[1], types_.withBase(b, base));
        return e;
    }
    case Intr::Transpose: {
        const Type* a = e->args[0]->type;
        if (!a->isMatrix())
            return err(e, "'transpose' needs a matrix");
        // Only the shape is swapped and the base stays, so an int2x3 becomes an int3x2 without a
        // cast.
        e->type = types_.matrix(a->base, a->cols, a->rows);
        return e;
    }
    case Intr::Determinant: {
        const Type* a = e->args[0]->type;
        if (!a->isMatrix() || a->rows != a->cols)
            return err(e, "'determinant' needs a square matrix");
        e->args[0] = cast(e->args[0], floatOf(a));
        e->type = f1;
        return e;
    }
    case Intr::Lit:
        for (Expr*& a : e->args) {
            if (!a->type->isScalar())
                return err(a, "the arguments of 'lit' must be scalars");
            a = cast(a, f1);
        }
        e->type = types_.vector(Base::Float, 4);
        return e;
    case Intr::Any:
    case Intr::All:
        e->type = types_.scalar(Base::Bool);
        return e;
    case Intr::Clip:
        e->args[0] = cast(e->args[0], floatOf(e->args[0]->type));
        e->type = types_.voidType();
        return e;
    case Intr::Sincos: {
        const Type* t = floatOf(e->args[0]->type);
        e->args[0] = cast(e->args[0], t);
        // The sine and cosine are written into the second and third arguments, so these must be
        // assignable and get no cast around them.
        for (int i = 1; i < 3; i++)
            e->args[i] = needLValue(e->args[i]);
        e->type = types_.voidType();
        return e;
    }
    default:
        return componentwise(e, in);
    }
}

// ---------------------------------------------------------------------------
// 5. Initialisers
// ---------------------------------------------------------------------------

void Sema::flatten(Expr* e, std::vector<Expr*>& out) {
    // Nested braces carry no meaning of their own: {{1, 2}, {3, 4}} and {1, 2, 3, 4} give the same
    // leaves in the same order. Each leaf is analysed here, once.
    if (e->kind == ExprKind::InitList) {
        for (Expr* a : e->args)
            flatten(a, out);
        return;
    }
    out.push_back(expr(e));
}

Expr* Sema::initializer(Expr* init, const Type* target) {
    if (init->kind == ExprKind::StateBlock) {
        if (!target->isSampler())
            return err(init, "sampler_state initializes samplers only");
        // A state block has no type of its own, so it takes that of the sampler it initialises.
        init->type = target;
        return init;
    }
    if (init->kind != ExprKind::InitList) {
        Expr* e = expr(init);
        // A compile expression yields a shader object whose type compileExpr() has set, so it is
        // not put through the conversion rules.
        if (e->kind == ExprKind::Compile)
            return e;
        if (!bad(e->type) && target->shape == Shape::Struct && e->type->isScalar())
            return err(e, "cannot initialize a struct from a scalar; use a cast");
        return convert(e, target, "initialization");
    }
    std::vector<Expr*> leaves;
    flatten(init, leaves);
    int total = 0;
    for (Expr* a : leaves) {
        if (bad(a->type))
            return poison(init);
        // Objects may appear in a list only when the target is an array of objects; each then
        // counts as one entry, the same as in flatCount.
        if (!a->type->isNumeric() && !(target->shape == Shape::Array && target->elem->isObject()))
            return err(a, format("'%s' cannot appear in a numeric initializer list",
                                 a->type->name().c_str()));
        total += a->type->isNumeric() ? a->type->components() : 1;
    }
    // The component counts must match exactly. A float4 takes {v3, 1}, since 3 + 1 = 4, but not
    // {1}: a list does not spread a scalar.
    int want = flatCount(target);
    if (total != want)
        return err(init, format("initializer has %d component%s, '%s' needs %d", total,
                                total == 1 ? "" : "s", target->name().c_str(), want));
    // The nested list is replaced by its flat leaves. They keep their own types, so whoever reads
    // the list must convert each one to the component it fills.
    init->args = leaves;
    init->type = target;
    return init;
}

// ---------------------------------------------------------------------------
// 6. Statements
// ---------------------------------------------------------------------------

void Sema::localDecl(VarDecl* v) {
    if (tooLarge(v->type))
        diag_.error(v->loc, format("variable '%s' is too large", v->name.c_str()));
    if (v->type->shape == Shape::Void)
        diag_.error(v->loc, format("variable '%s' cannot be void", v->name.c_str()));
    // The initializer is analysed before the name is declared, so in float x = x; the right side
    // refers to an outer x.
    if (v->init)
        v->init = initializer(v->init, v->type);
    else if (v->qualifiers & kConst)
        diag_.error(v->loc, format("const variable '%s' needs an initializer", v->name.c_str()));
    // Declared even after an error above, so later uses do not also report an undeclared
    // identifier.
    declare(v);
}

void Sema::stmt(Stmt* s) {
    switch (s->kind) {
    case StmtKind::Block:
        scopes_.emplace_back();
        for (Stmt* b : s->body)
            stmt(b);
        scopes_.pop_back();
        return;
    case StmtKind::Expr:
        s->expr = expr(s->expr);
        return;
    case StmtKind::Decl:
        for (VarDecl* v : s->vars)
            localDecl(v);
        return;
    case StmtKind::If:
    case StmtKind::While:
    case StmtKind::Do: {
        // The condition is checked before the body and outside its scope. In a do loop, too, names
        // declared in the body are not visible to the condition.
        s->expr = expr(s->expr);
        if (!bad(s->expr->type)) {
            if (!s->expr->type->isNumeric())
                diag_.error(s->expr->loc, "a condition must be numeric");
            else
                s->expr = convert(s->expr, types_.scalar(Base::Bool), "condition");
        }
        if (s->kind != StmtKind::If)
            loops_++;
        // Each branch gets its own scope even without braces, so a declaration that is the whole
        // branch does not reach the code after it.
        scopes_.emplace_back();
        stmt(s->then);
        scopes_.pop_back();
        if (s->kind != StmtKind::If)
            loops_--;
        if (s->otherwise) {
            scopes_.emplace_back();
            stmt(s->otherwise);
            scopes_.pop_back();
        }
        return;
    }
    case StmtKind::For:
        // Two scopes are used: this one holds the loop variable for the condition, the step and
        // the body, and an inner one holds what the body declares. The loop variable is gone after
        // the loop.
        scopes_.emplace_back();
        if (s->init)
            stmt(s->init);
        if (s->expr) {
            s->expr = expr(s->expr);
            if (!bad(s->expr->type) && s->expr->type->isNumeric())
                s->expr = convert(s->expr, types_.scalar(Base::Bool), "condition");
            else if (!bad(s->expr->type))
                diag_.error(s->expr->loc, "a condition must be numeric");
        }
        if (s->step)
            s->step = expr(s->step);
        loops_++;
        scopes_.emplace_back();
        stmt(s->then);
        scopes_.pop_back();
        loops_--;
        scopes_.pop_back();
        return;
    case StmtKind::Break:
        if (loops_ == 0 && switches_ == 0)
            diag_.error(s->loc, "'break' outside a loop or switch");
        return;
    case StmtKind::Continue:
        if (loops_ == 0)
            diag_.error(s->loc, "'continue' outside a loop");
        return;
    case StmtKind::Switch: {
        // The selector and the labels are integers; the labels must be constants, which
        // code generation checks with the rest of constant folding.
        const Type* i1 = types_.scalar(Base::Int);
        s->expr = expr(s->expr);
        if (!bad(s->expr->type)) {
            if (!s->expr->type->isScalar())
                diag_.error(s->expr->loc, "the selector of a switch must be a scalar");
            else
                s->expr = convert(s->expr, i1, "switch");
        }
        // loops_ is left alone, so 'continue' inside a switch still refers to the loop around it.
        switches_++;
        // One scope spans all the clauses: a variable declared under one label is visible in later
        // ones, and declaring it again there is a redefinition.
        scopes_.emplace_back();
        for (Stmt* clause : s->body) {
            for (Expr*& label : clause->labels) {
                label = expr(label);
                if (bad(label->type))
                    continue;
                if (!label->type->isScalar())
                    diag_.error(label->loc, "a case label must be a scalar");
                else
                    label = convert(label, i1, "case label");
            }
            for (Stmt* b : clause->body)
                stmt(b);
        }
        scopes_.pop_back();
        switches_--;
        return;
    }
    // Clauses are handled by the Switch case above through their labels and body, so there is
    // nothing to do for one on its own.
    case StmtKind::Case:
        return;
    case StmtKind::Return: {
        const Type* rt = current_->returnType;
        if (s->expr) {
            s->expr = expr(s->expr);
            if (rt->shape == Shape::Void) {
                // A void function may return a void expression, such as a call to another void
                // function.
                if (!bad(s->expr->type) && s->expr->type->shape != Shape::Void)
                    diag_.error(s->loc, "a void function cannot return a value");
            } else {
                s->expr = convert(s->expr, rt, "return");
            }
        } else if (rt->shape != Shape::Void) {
            diag_.error(s->loc, format("'%s' must return a value of type '%s'",
                                       current_->name.c_str(), rt->name().c_str()));
        }
        return;
    }
    case StmtKind::Discard:
    case StmtKind::Empty:
        return;
    }
}

// ---------------------------------------------------------------------------
// 7. Declarations and effect objects
// ---------------------------------------------------------------------------

void Sema::annotations(std::vector<Annotation*>& list) {
    for (Annotation* a : list) {
        // Lists must go through initializer(), because expr() rejects them. Other values that are
        // not numeric, such as strings, are only analysed and not converted to the declared type.
        if (a->value->kind == ExprKind::InitList || a->type->isNumeric())
            a->value = initializer(a->value, a->type);
        else
            a->value = expr(a->value);
    }
}

void Sema::globalVar(VarDecl* v) {
    if (tooLarge(v->type)) {
        diag_.error(v->loc, format("variable '%s' is too large", v->name.c_str()));
        // Stops before the initializer and the annotations are looked at, and the name is not
        // declared.
        return;
    }
    if (v->type->shape == Shape::Void)
        diag_.error(v->loc, format("variable '%s' cannot be void", v->name.c_str()));
    if (v->init)
        v->init = initializer(v->init, v->type);
    annotations(v->annotations);
    declare(v);
}

void Sema::function(FuncDecl* f) {
    // A prototype and its definition share one entry: the definition.
    auto& list = funcs_[f->name];
    bool placed = false;
    for (FuncDecl*& o : list) {
        bool same = o->params.size() == f->params.size();
        // Two declarations are the same overload if their parameter types agree one by one. Types
        // are compared by pointer; names and defaults play no part.
        for (size_t i = 0; same && i < f->params.size(); i++)
            same = o->params[i]->type == f->params[i]->type;
        if (!same)
            continue;
        if (o->body && f->body) {
            diag_.error(f->loc, format("redefinition of function '%s'", f->name.c_str()));
            return;
        }
        if (!f->body)
            return; // a repeated prototype
        // Calls analysed earlier already point to the prototype, so it gets a link to the
        // definition. The table entry is then replaced, so later calls find the definition
        // directly.
        o->definition = f;
        o = f;
        placed = true;
        break;
    }
    // The function is in the table before its body is checked, so a call to itself resolves.
    if (!placed)
        list.push_back(f);
    if (!f->body)
        return;
    if (tooLarge(f->returnType))
        diag_.error(f->loc, format("the return type of '%s' is too large", f->name.c_str()));
    current_ = f;
    // The parameters live in a scope of their own around the body, which is closed once the body
    // has been checked.
    scopes_.emplace_back();
    for (VarDecl* p : f->params) {
        if (p->type->shape == Shape::Void)
            diag_.error(p->loc, format("parameter '%s' cannot be void", p->name.c_str()));
        if (p->init)
            p->init = initializer(p->init, p->type);
        if (tooLarge(p->type))
            diag_.error(p->loc, format("parameter '%s' is too large", p->name.c_str()));
        declare(p);
    }
    stmt(f->body);
    scopes_.pop_back();
    current_ = nullptr;
}

// The profiles of the generation; vs_1_0, the first vertex model's name in older
// effect files, compiles as vs_1_1 does.
static bool validProfile(const std::string& p) {
    static const char* const kProfiles[] = {
        "vs_1_0", "vs_1_1", "vs_2_0", "vs_2_a", "vs_2_sw", "vs_3_0",  "vs_3_sw", "ps_1_1", "ps_1_2",
        "ps_1_3", "ps_1_4", "ps_2_0", "ps_2_a", "ps_2_b",  "ps_2_sw", "ps_3_0",  "ps_3_sw"};
    for (const char* k : kProfiles)
        if (p == k)
            return true;
    return false;
}

void Sema::compileExpr(Expr* e) {
    // The type is set first, so the node has one on the error paths too. rfind with position 0 is
    // a prefix test: ps_2_0 gives a pixel shader, and anything else counts as a vertex shader.
    e->type = types_.object(e->op.rfind("ps_", 0) == 0 ? Base::PixelShader : Base::VertexShader);
    if (!validProfile(e->op)) {
        diag_.error(e->loc, format("unknown shader profile '%s' (expected vs_1_0 to vs_3_sw or "
                                   "ps_1_1 to ps_3_sw)",
                                   e->op.c_str()));
        return;
    }
    for (Expr*& a : e->args)
        a = expr(a);
    auto it = funcs_.find(e->name);
    if (it == funcs_.end()) {
        diag_.error(e->loc, format("undeclared function '%s' in compile", e->name.c_str()));
        return;
    }
    // The arguments bind to the function's uniform parameters in order.
    for (FuncDecl* f : it->second) {
        // An entry that is still a prototype without a definition is skipped. Items are handled in
        // source order, so the function body must come before the compile expression that uses it.
        FuncDecl* def = f->body ? f : f->definition;
        if (!def)
            continue;
        std::vector<VarDecl*> uniforms;
        for (VarDecl* p : def->params)
            if (p->qualifiers & kUniform)
                uniforms.push_back(p);
        // The first definition with the right number of uniform parameters wins; the types do not
        // influence the choice. For VS(float4 pos, uniform int n), compile vs_2_0 VS(3) binds 3 to
        // n, and pos is not counted.
        if (uniforms.size() != e->args.size())
            continue;
        e->func = def;
        for (size_t i = 0; i < uniforms.size(); i++)
            e->args[i] = convert(e->args[i], uniforms[i]->type, "compile argument");
        return;
    }
    diag_.error(e->loc, format("no function '%s' with %zu uniform parameter%s for compile",
                               e->name.c_str(), e->args.size(), e->args.size() == 1 ? "" : "s"));
}

void Sema::technique(Technique* t) {
    annotations(t->annotations);
    for (Pass* p : t->passes) {
        annotations(p->annotations);
        for (StateAssignment* s : p->states)
            if (s->value->kind == ExprKind::Compile)
                compileExpr(s->value);
    }
}

void Sema::run() {
    // Opens the global scope, which stays open for the whole run because all items share it. The
    // items are then handled once, in source order, so a name must be declared above its first
    // use.
    scopes_.emplace_back();
    for (TopLevel& item : prog_.items) {
        // Once the diagnostics are saturated the rest of the program is left without types, so the
        // tree is only complete when no errors were reported.
        if (diag_.saturated())
            return;
        switch (item.kind) {
        case TopLevel::Var:
            globalVar(item.var);
            break;
        case TopLevel::Func:
            function(item.func);
            break;
        case TopLevel::Struct:
            break;
        case TopLevel::Tech:
            technique(item.tech);
            break;
        }
    }
}

} // namespace

void analyze(Program& prog, Diagnostics& diag) {
    // The analyser lives only for this call. Its results are the types, bindings and casts written
    // into prog, and its messages are in diag.
    Sema(prog, diag).run();
}

} // namespace rbfx
