// Code generation: constant folding of expressions whose value is known before the
// shader runs (loop bounds, static initialisers, array sizes).
#include "platform/d3dx9/effect/codegen_generator.h"

#include "platform/d3dx9/effect/integer_ops.h"

#include <cmath>

namespace rbfx::codegen {

// Evaluates expressions at compile time, as far as their values follow from literals and constant
// variables. constScalar folds one scalar recursively, working in double, and an empty result
// means that the value is not known here, which callers such as genIndex answer by generating code
// for a run-time value. constFlat builds on it to list the components of vectors, constructors and
// initialiser lists in flat order.
std::optional<double> Gen::constScalar(const Expr* e) {
    switch (e->kind) {
    case ExprKind::IntLit:
    case ExprKind::FloatLit:
    case ExprKind::BoolLit:
        return e->number;
    case ExprKind::Name: {
        const VarDecl* v = e->var;
        // A global has to be static as well as const, because a global that is not static is a
        // uniform and its initialiser is only a default.
        if (v && (v->qualifiers & kConst) && v->init && v->type->isScalar() &&
            (v->global ? (v->qualifiers & kStatic) != 0 : true)) {
            // a local const is constant only if nothing can change it (const)
            return constScalar(v->init);
        }
        return std::nullopt;
    }
    case ExprKind::Cast: {
        if (!e->type->isScalar() || !e->args[0]->type->isScalar())
            return std::nullopt;
        auto v = constScalar(e->args[0]);
        if (!v)
            return v;
        // Conversion to an integer drops the fraction toward zero: -1.7 gives -1.
        if (e->type->base == Base::Int || e->type->base == Base::Uint)
            return std::trunc(*v);
        if (e->type->base == Base::Bool)
            return *v != 0 ? 1.0 : 0.0;
        // Going through float rounds the value to the precision a float has, so 0.1 becomes the
        // nearest float and not the nearest double.
        return double(float(*v));
    }
    case ExprKind::Unary: {
        auto v = constScalar(e->args[0]);
        if (!v)
            return v;
        if (e->op == "-")
            return -*v;
        if (e->op == "!")
            return *v == 0 ? 1.0 : 0.0;
        if (e->op == "+")
            return v;
        if (e->op == "~")
            return foldIntegerOp("~", *v, 0, e->type->base == Base::Uint);
        return std::nullopt;
    }
    case ExprKind::Binary: {
        if (!e->type->isScalar())
            return std::nullopt;
        // Both operands must be known, even for && and ||: "false && x" is not folded when x is
        // unknown.
        auto a = constScalar(e->args[0]), b = constScalar(e->args[1]);
        if (!a || !b)
            return std::nullopt;
        bool ints = e->args[0]->type->base != Base::Float;
        const std::string& o = e->op;
        if (o == "+")
            return *a + *b;
        if (o == "-")
            return *a - *b;
        if (o == "*")
            return *a * *b;
        if (o == "/") {
            // Division by zero is not folded, and the expression counts as unknown.
            if (*b == 0)
                return std::nullopt;
            // Integer division truncates toward zero, as genBinary does: -7 / 2 is -3.5 and gives
            // -3.
            return ints ? std::trunc(*a / *b) : *a / *b;
        }
        if (o == "%") {
            if (*b == 0)
                return std::nullopt;
            // The sign follows the left operand, which matches the code genBinary emits: -7 % 3
            // gives -1.
            return std::fmod(*a, *b);
        }
        if (o == "<")
            return double(*a < *b);
        if (o == ">")
            return double(*a > *b);
        if (o == "<=")
            return double(*a <= *b);
        if (o == ">=")
            return double(*a >= *b);
        if (o == "==")
            return double(*a == *b);
        if (o == "!=")
            return double(*a != *b);
        if (o == "&&")
            return double(*a != 0 && *b != 0);
        if (o == "||")
            return double(*a != 0 || *b != 0);
        // What is left, such as shifts and bitwise operators, needs integer arithmetic, with
        // signedness taken from the result type.
        return foldIntegerOp(o, *a, *b, e->type->base == Base::Uint);
    }
    default:
        return std::nullopt;
    }
}

// The flat component values of a constant initialiser, if it is one.
bool Gen::constFlat(const Expr* e, std::vector<float>& out) {
    if (e->kind == ExprKind::InitList || e->kind == ExprKind::Construct) {
        // A constructor with a single scalar repeats it, so float4(0.5) gives 0.5 four times. An
        // initialiser list is not widened this way: {1} adds one value.
        if (e->kind == ExprKind::Construct && e->args.size() == 1 && e->args[0]->type->isScalar()) {
            auto v = constScalar(e->args[0]);
            if (!v)
                return false;
            out.insert(out.end(), flatCount(e->type), float(*v));
            return true;
        }
        for (const Expr* a : e->args) {
            if (a->type && !a->type->isScalar()) {
                // Components found before a failure stay in `out`, so after false the caller has
                // to discard its contents.
                if (!constFlat(a, out))
                    return false;
                continue;
            }
            auto v = constScalar(a);
            if (!v)
                return false;
            out.push_back(float(*v));
        }
        return true;
    }
    // A scalar converted implicitly fills the whole target: float3 v = 1 gives 1, 1, 1. The
    // conversion comes first, so 2.7 assigned to an int2 gives 2, 2.
    if (e->kind == ExprKind::Cast && e->args[0]->type->isScalar() && e->implicit) {
        auto v = constScalar(e->args[0]);
        if (!v)
            return false;
        double x = *v;
        if (e->type->base == Base::Int || e->type->base == Base::Uint)
            x = std::trunc(x);
        if (e->type->base == Base::Bool)
            x = x != 0;
        out.insert(out.end(), flatCount(e->type), float(x));
        return true;
    }
    if (e->type && e->type->isScalar()) {
        auto v = constScalar(e);
        if (!v)
            return false;
        out.push_back(float(*v));
        return true;
    }
    if (e->kind == ExprKind::Unary && e->op == "-") {
        // The operand goes into a list of its own because `out` may already hold earlier
        // components, which must keep their sign.
        std::vector<float> inner;
        if (!constFlat(e->args[0], inner))
            return false;
        for (float x : inner)
            out.push_back(-x);
        return true;
    }
    return false;
}

} // namespace rbfx::codegen
