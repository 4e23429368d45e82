// Code generation: intrinsic functions, matrix products and texture sampling.
#include "platform/d3dx9/effect/codegen_generator.h"

#include <algorithm>
#include <cmath>

namespace rbfx::codegen {

// Turns a call to an intrinsic into shader instructions, or into a mere rearrangement of component
// locations where no computing is needed. genIntrinsic generates the argument values, rejects
// pixel-only operations in vertex programs, then looks for the operation in two tables of simple
// patterns before falling back to a switch for the longer sequences. Matrix products, determinants
// and texture reads have their own methods, which it calls with the generated arguments. Rows,
// columns and transposes name the same registers as their source, so they carry its owners along
// to keep those registers from being reused.
Value Gen::matrixRow(const Value& m, int r) {
    int cols = m.type->cols;
    return m.slice(r * cols, cols, types_.vector(m.type->base, cols));
}

// Picks every cols-th component starting at c, since a value lists its components row by row:
// column 1 of a 3x4 matrix is components 1, 5 and 9. The result aliases the matrix, so it takes
// over both `owners` and `stable`; dropping the owners could free registers that the column still
// names.
Value Gen::matrixColumn(const Value& m, int c) {
    Value v;
    v.type = types_.vector(m.type->base, m.type->rows);
    v.owners = m.owners;
    v.stable = m.stable;
    for (int r = 0; r < m.type->rows; r++)
        v.c.push_back(m.c[r * m.type->cols + c]);
    return v;
}

// Tells whether one source operand can reach all the components. Their order within the register
// does not matter, and a relative address must match too, because sameRegister compares it.
static bool inOneRegister(const Value& v) {
    for (const Comp& c : v.c)
        if (!c.sameRegister(v.c[0]))
            return false;
    return true;
}

// Row vector times matrix, matrix times column vector, matrix times matrix.
Value Gen::genMul(const Value& a, const Value& b, const Type* t) {
    // The order of the tests matters: scalars go first, as they multiply componentwise after a
    // splat to the result type, and the later branches may then assume that a non-vector is a
    // matrix.
    const Type* at = a.type;
    const Type* bt = b.type;
    if (at->isScalar() || bt->isScalar())
        return op2(Opcode::Mul, at->isScalar() ? splat(a, t) : a, bt->isScalar() ? splat(b, t) : b,
                   t);
    if (at->isVector() && bt->isVector())
        return dot(a, b);
    if (at->isVector()) {
        // v * M: result[c] = dot(v, column c); when the columns are not in one
        // register each but the rows are, sum the rows scaled by v instead.
        int cols = bt->cols, rows = bt->rows;
        // How the matrix lies in registers decides the instruction sequence. A 4x4 with each
        // column in one register takes four dot products; one with its rows in registers takes one
        // Mul and three Mads.
        bool columnsPacked = true;
        for (int c = 0; c < cols; c++)
            columnsPacked = columnsPacked && inOneRegister(matrixColumn(b, c));
        if (columnsPacked || rows == 1) {
            Value r = fresh(t);
            for (int c = 0; c < cols; c++)
                dotInto(r.c[c], a, matrixColumn(b, c));
            return r;
        }
        // Accumulates v[0] * row 0 + v[1] * row 1 and so on. For v = (2, 3) and rows (1, 0) and
        // (4, 1), the Mul gives (2, 0) and the Mad adds (12, 3), making (14, 3).
        Value acc = op2(Opcode::Mul, splat(scalarAt(a, 0), t), matrixRow(b, 0), t);
        for (int r = 1; r < rows; r++)
            acc = op3(Opcode::Mad, splat(scalarAt(a, r), t), matrixRow(b, r), acc, t);
        return acc;
    }
    if (bt->isVector()) {
        // M * v: result[r] = dot(row r, v)
        int rows = at->rows;
        Value r = fresh(t);
        for (int i = 0; i < rows; i++)
            dotInto(r.c[i], matrixRow(a, i), b);
        return r;
    }
    // matrix * matrix, row by row
    Value r;
    r.type = t;
    // Row i of the product is row i of `a` times the whole of `b`, so each pass re-enters this
    // method through the vector * matrix branch and gets its choice between dots and scaled rows.
    const Type* rowT = types_.vector(t->base, t->cols);
    for (int i = 0; i < at->rows; i++) {
        Value row = genMul(matrixRow(a, i), b, rowT);
        // Appending whole rows in order gives the row-by-row component order that matrixRow and
        // matrixColumn index by. The owners must follow, or the row's registers would be freed
        // when `row` goes out of scope.
        r.c.insert(r.c.end(), row.c.begin(), row.c.end());
        r.owners.insert(r.owners.end(), row.owners.begin(), row.owners.end());
    }
    return r;
}

// Expands along the first selected row. `rows` and `cols` hold n indices each and select the
// submatrix of m, so the recursion passes shorter index lists and never copies components.
Value Gen::determinant(const Value& m, int n, const std::vector<int>& rows,
                       const std::vector<int>& cols) {
    const Type* f1 = types_.scalar(Base::Float);
    // r and c count within the selection, while the offset uses the full matrix width: with cols =
    // {0, 2} in a 3x3, at(0, 1) for rows = {1, 2} reads component 1 * 3 + 2 = 5.
    auto at = [&](int r, int c) { return m.slice(rows[r] * m.type->cols + cols[c], 1, f1); };
    if (n == 1)
        return at(0, 0);
    if (n == 2)
        return op2(Opcode::Sub, op2(Opcode::Mul, at(0, 0), at(1, 1), f1),
                   op2(Opcode::Mul, at(0, 1), at(1, 0), f1), f1);
    Value sum;
    for (int c = 0; c < n; c++) {
        // The minor leaves out the first row and column c. For a 3x3 and c = 1, subRows is {1, 2}
        // and subCols is {0, 2}.
        std::vector<int> subRows(rows.begin() + 1, rows.end()), subCols;
        for (int k = 0; k < n; k++)
            if (k != c)
                subCols.push_back(cols[k]);
        Value minor = determinant(m, n - 1, subRows, subCols);
        Value term = op2(Opcode::Mul, at(0, c), minor, f1);
        if (c == 0)
            sum = term;
        else
            sum = op2(c % 2 ? Opcode::Sub : Opcode::Add, sum, term, f1);
    }
    return sum;
}

// Emits one texture instruction. args[0] only identifies the sampler and args[1] holds the
// coordinates; the result is a full four-component register, written through the register index of
// its first component.
Value Gen::genTex(const Expr* e, const std::vector<Value>& args) {
    const Intrinsic* in = e->intrinsic;
    const VarDecl* s = args[0].sampler;
    if (!s)
        fail(e->loc, "the sampler of a texture function must be a global sampler");
    uint8_t slot = samplerSlot(s, in->dim, e->loc);
    Value r = fresh(types_.vector(Base::Float, 4));
    // Holds any temporaries that building the operands needs, so they stay allocated until the
    // instruction is emitted.
    Owners keep;
    const Value& coord = args[1];
    std::vector<int> pos;
    for (size_t i = 0; i < coord.c.size(); i++)
        pos.push_back(int(i));
    sh::Source sc = srcFor(coord.c, pos, keep);
    sh::Dest d = sh::DstTemp(r.c[0].index);
    TexForm form = in->form;
    // The plain function called with four arguments (sampler, coordinates and two gradients) is
    // the gradient form, so it must be reclassified before the derivative check below, which would
    // otherwise refuse it in vertex shaders.
    if (form == TexForm::Plain && args.size() == 4)
        form = TexForm::Grad;
    // These forms pick the mip level from screen-space derivatives, which exist only in pixel
    // shaders. The Lod and Grad forms supply the level or the gradients themselves.
    bool implicitLod = form == TexForm::Plain || form == TexForm::Proj || form == TexForm::Bias;
    if (!pixel_ && implicitLod)
        fail(e->loc, format("'%s' needs derivatives and is not available in vertex shaders; use "
                            "the lod form",
                            in->name));
    switch (form) {
    case TexForm::Plain:
        b_.EmitTex(Opcode::Tex, d, slot, sc);
        break;
    case TexForm::Proj:
        b_.EmitTex(Opcode::TexProj, d, slot, sc);
        break;
    case TexForm::Lod:
    case TexForm::Bias: {
        // The level or bias travels in the fourth coordinate component, so both forms need a
        // four-component coordinate.
        sh::Source lod = srcFor({coord.c[3]}, {0}, keep);
        b_.EmitTex(form == TexForm::Lod ? Opcode::TexLod : Opcode::TexBias, d, slot, sc, lod);
        break;
    }
    case TexForm::Grad: {
        std::vector<int> p2;
        // One position list serves both gradients, so args[3] must have as many components as
        // args[2].
        for (size_t i = 0; i < args[2].c.size(); i++)
            p2.push_back(int(i));
        sh::Source gx = srcFor(args[2].c, p2, keep), gy = srcFor(args[3].c, p2, keep);
        b_.EmitTex(Opcode::TexGrad, d, slot, sc, gx, gy);
        break;
    }
    }
    return r;
}

// Intrinsics that are one instruction over their arguments: the opcode and the argument
// each of its sources reads.
struct OneInstruction {
    Intr intrinsic;
    Opcode opcode;
    int sources; // 1 to 3
    // Only the first `sources` entries are read; the rest are zero from the initialiser. Order is
    // the instruction's, not the call's: step(0.5, 0.7) with {1, 0} compares 0.7 >= 0.5 and yields
    // 1.
    int arg[3];
    // Clamps the result to 0..1 and is passed on for one-source entries only.
    bool saturate = false;
};

constexpr OneInstruction kOneInstruction[] = {
    {Intr::Abs, Opcode::Abs, 1, {0}},
    {Intr::Sign, Opcode::Sign, 1, {0}},
    {Intr::Floor, Opcode::Floor, 1, {0}},
    {Intr::Ceil, Opcode::Ceil, 1, {0}},
    {Intr::Frac, Opcode::Frc, 1, {0}},
    {Intr::Trunc, Opcode::Trunc, 1, {0}},
    {Intr::Saturate, Opcode::Mov, 1, {0}, true},
    {Intr::Sqrt, Opcode::Sqrt, 1, {0}},
    {Intr::Rsqrt, Opcode::Rsq, 1, {0}},
    {Intr::Rcp, Opcode::Rcp, 1, {0}},
    {Intr::Exp2, Opcode::Exp2, 1, {0}},
    {Intr::Log2, Opcode::Log2, 1, {0}},
    {Intr::Sin, Opcode::Sin, 1, {0}},
    {Intr::Cos, Opcode::Cos, 1, {0}},
    {Intr::Asin, Opcode::Asin, 1, {0}},
    {Intr::Acos, Opcode::Acos, 1, {0}},
    {Intr::Ddx, Opcode::Ddx, 1, {0}},
    {Intr::Ddy, Opcode::Ddy, 1, {0}},
    {Intr::Isnan, Opcode::Sne, 2, {0, 0}}, // NaN is the one value unequal to itself
    {Intr::Atan2, Opcode::Atan2, 2, {0, 1}},
    {Intr::Min, Opcode::Min, 2, {0, 1}},
    {Intr::Max, Opcode::Max, 2, {0, 1}},
    {Intr::Pow, Opcode::Pow, 2, {0, 1}},
    {Intr::Step, Opcode::Sge, 2, {1, 0}}, // step(edge, x) = x >= edge
    {Intr::Lerp, Opcode::Lerp, 3, {0, 1, 2}},
    {Intr::Mad, Opcode::Mad, 3, {0, 1, 2}},
};

// Intrinsics of one argument that combine it (`with`) with a constant, then apply
// `opcode`, or apply `opcode` and combine its result with the constant (`onResult`);
// without `instruction`, the combination alone.
struct WithConstant {
    Intr intrinsic;
    // When false, `opcode` and `onResult` are not looked at and the entry is just the argument
    // combined with the constant.
    bool instruction;
    Opcode opcode;
    Opcode with;
    float constant;
    // Chooses the side the constant is applied on. exp(2) scales first: 2 * 1.4427 = 2.885, and
    // 2^2.885 is about 7.389. log(8) scales last: log2(8) = 3, and 3 * 0.6931 is about 2.079.
    bool onResult;
};

constexpr WithConstant kWithConstant[] = {
    {Intr::Round, true, Opcode::Floor, Opcode::Add, 0.5f, false},
    {Intr::Exp, true, Opcode::Exp2, Opcode::Mul, 1.44269504f, false},     // log2(e)
    {Intr::Log, true, Opcode::Log2, Opcode::Mul, 0.693147181f, true},     // ln(2)
    {Intr::Log10, true, Opcode::Log2, Opcode::Mul, 0.301029996f, true},   // log10(2)
    {Intr::Degrees, false, Opcode::Mov, Opcode::Mul, 57.2957795f, false}, // 180 / pi
    {Intr::Radians, false, Opcode::Mov, Opcode::Mul, 0.0174532925f, false},
};

// Intrinsics that need derivatives or discard pixels.
constexpr Intr kPixelOnly[] = {Intr::Ddx, Intr::Ddy, Intr::Fwidth, Intr::Clip};

// A linear search for the entry of `op`; null means that the table does not cover the operation
// and the caller goes on to the next way of generating it.
template <class Entry, size_t N>
const Entry* find(const Entry (&table)[N], Intr op) {
    for (const Entry& entry : table)
        if (entry.intrinsic == op)
            return &entry;
    return nullptr;
}

// The tables are consulted before the switch, so a case added to the switch for an operation that
// a table lists would never be reached.
Value Gen::genIntrinsic(const Expr* e) {
    const Intrinsic* in = e->intrinsic;
    const Type* t = e->type;
    const Type* f1 = types_.scalar(Base::Float);
    // Handled before the common argument loop because arguments 1 and 2 are destinations: they go
    // through lvalue and store instead of being read as values. Each result is converted to its
    // destination's type.
    if (in->op == Intr::Sincos) {
        Value x = gen(e->args[0]);
        store(lvalue(e->args[1]), convert(op1(Opcode::Sin, x, x.type), e->args[1]->type, e->loc));
        store(lvalue(e->args[2]), convert(op1(Opcode::Cos, x, x.type), e->args[2]->type, e->loc));
        return zero(t);
    }
    std::vector<Value> a;
    for (const Expr* x : e->args)
        a.push_back(gen(x));
    if (!pixel_ &&
        std::find(std::begin(kPixelOnly), std::end(kPixelOnly), in->op) != std::end(kPixelOnly))
        fail(e->loc, format("'%s' is only available in pixel shaders", in->name));
    if (const OneInstruction* one = find(kOneInstruction, in->op)) {
        const Value& x = a[one->arg[0]];
        if (one->sources == 1)
            return op1(one->opcode, x, t, one->saturate);
        const Value& y = a[one->arg[1]];
        if (one->sources == 2)
            return op2(one->opcode, x, y, t);
        return op3(one->opcode, x, y, a[one->arg[2]], t);
    }
    if (const WithConstant* wc = find(kWithConstant, in->op)) {
        if (!wc->instruction)
            return op2(wc->with, a[0], literalScalar(wc->constant), t);
        if (wc->onResult)
            return op2(wc->with, op1(wc->opcode, a[0], t), literalScalar(wc->constant), t);
        return op1(wc->opcode, op2(wc->with, a[0], literalScalar(wc->constant), t), t);
    }
    auto lit = [&](float x) { return literalScalar(x); };
    switch (in->op) {
    case Intr::Tan:
        return op2(Opcode::Div, op1(Opcode::Sin, a[0], t), op1(Opcode::Cos, a[0], t), t);
    case Intr::Atan:
        // atan(x) is the angle of the point with height x and width 1, hence the constant second
        // source.
        return op2(Opcode::Atan2, a[0], splat(lit(1), t), t);
    case Intr::Sinh:
    case Intr::Cosh:
    case Intr::Tanh: {
        // e^x and e^-x come from Exp2 by scaling the exponent with log2(e); sinh is half their
        // difference, cosh half their sum, and tanh the quotient of the two.
        Value ep = op1(Opcode::Exp2, op2(Opcode::Mul, a[0], lit(1.44269504f), t), t);
        Value en = op1(Opcode::Exp2, op2(Opcode::Mul, a[0], lit(-1.44269504f), t), t);
        Value s = op2(Opcode::Mul, op2(Opcode::Sub, ep, en, t), lit(0.5f), t);
        Value c = op2(Opcode::Mul, op2(Opcode::Add, ep, en, t), lit(0.5f), t);
        return in->op == Intr::Sinh ? s : in->op == Intr::Cosh ? c : op2(Opcode::Div, s, c, t);
    }
    case Intr::Fwidth:
        return op2(Opcode::Add, op1(Opcode::Abs, op1(Opcode::Ddx, a[0], t), t),
                   op1(Opcode::Abs, op1(Opcode::Ddy, a[0], t), t), t);
    case Intr::Isinf:
    case Intr::Isfinite: {
        // Taking the absolute value first lets one comparison cover both infinities.
        Value inf = op2(Opcode::Seq, op1(Opcode::Abs, a[0], a[0].type), lit(INFINITY), t);
        return in->op == Intr::Isinf ? inf : op2(Opcode::Seq, inf, lit(0), t);
    }
    case Intr::Fmod: {
        // Truncating the quotient gives the remainder the sign of the dividend: for fmod(-5, 3)
        // the quotient -1.67 becomes -1, and -5 - 3 * -1 = -2.
        Value q = op1(Opcode::Trunc, op2(Opcode::Div, a[0], a[1], t), t);
        return op2(Opcode::Sub, a[0], op2(Opcode::Mul, a[1], q, t), t);
    }
    case Intr::Ldexp:
        return op2(Opcode::Mul, a[0], op1(Opcode::Exp2, a[1], t), t);
    case Intr::Clamp:
        // The upper bound is applied last, so it wins when the bounds are crossed: clamp(4, 5, 3)
        // gives max 5, then min 3.
        return op2(Opcode::Min, op2(Opcode::Max, a[0], a[1], t), a[2], t);
    case Intr::Smoothstep: {
        // The saturating Mov limits the position between the edges to 0..1, so the cubic x * x *
        // (3 - 2x) stays flat outside them. With edges 0 and 2 and input 1, x = 0.5, k = 2 and the
        // result is 0.25 * 2 = 0.5.
        Value x = op1(
            Opcode::Mov,
            op2(Opcode::Div, op2(Opcode::Sub, a[2], a[0], t), op2(Opcode::Sub, a[1], a[0], t), t),
            t, true);
        Value k = op3(Opcode::Mad, x, splat(lit(-2), t), splat(lit(3), t), t);
        return op2(Opcode::Mul, op2(Opcode::Mul, x, x, t), k, t);
    }
    case Intr::Dot:
        return dot(a[0], a[1]);
    case Intr::Length:
        return op1(Opcode::Sqrt, dot(a[0], a[0]), f1);
    case Intr::Distance: {
        Value d = op2(Opcode::Sub, a[0], a[1], a[0].type);
        return op1(Opcode::Sqrt, dot(d, d), f1);
    }
    case Intr::Normalize: {
        // Rsq of the squared length gives the reciprocal length directly, so a multiplication
        // replaces a square root and a division.
        Value r = op1(Opcode::Rsq, dot(a[0], a[0]), f1);
        return op2(Opcode::Mul, a[0], splat(r, t), t);
    }
    case Intr::Reflect: {
        // i - 2 * dot(n, i) * n
        Value d = dot(a[1], a[0]);
        // Adding d to itself doubles it without a literal. For i = (1, -1) and n = (0, 1), d = -1
        // and d2 = -2, so the Mad yields (1, -1) + 2 * (0, 1) = (1, 1).
        Value d2 = op2(Opcode::Add, d, d, f1);
        return op3(Opcode::Mad, neg(splat(d2, t)), a[1], a[0], t);
    }
    case Intr::Refract: {
        // k = 1 - eta^2 (1 - dot(n,i)^2); k < 0 ? 0 : eta i - (eta dot(n,i) + sqrt(k)) n
        Value d = dot(a[1], a[0]);
        Value eta = a[2];
        Value one = lit(1);
        Value k = op2(Opcode::Sub, one,
                      op2(Opcode::Mul, op2(Opcode::Mul, eta, eta, f1),
                          op2(Opcode::Sub, one, op2(Opcode::Mul, d, d, f1), f1), f1),
                      f1);
        // The Max is needed although a negative k ends in a zero result: the square root of a
        // negative number is NaN, and multiplying NaN by the zero mask below would still be NaN.
        Value s = op2(Opcode::Add, op2(Opcode::Mul, eta, d, f1),
                      op1(Opcode::Sqrt, op2(Opcode::Max, k, lit(0), f1), f1), f1);
        Value r = op2(Opcode::Sub, op2(Opcode::Mul, splat(eta, t), a[0], t),
                      op2(Opcode::Mul, splat(s, t), a[1], t), t);
        // A mask of 1 or 0 replaces a branch: it keeps r, or clears it on total internal
        // reflection, where k is negative.
        Value ok = op2(Opcode::Sge, k, lit(0), f1);
        return op2(Opcode::Mul, r, splat(ok, t), t);
    }
    case Intr::Faceforward: {
        Value d = dot(a[1], a[2]);
        // The first argument is kept where the dot product of the other two is negative and
        // negated otherwise, a dot product of exactly zero included.
        Value negative = op2(Opcode::Slt, d, lit(0), f1);
        return op3(Opcode::Select, splat(negative, t), a[0], neg(a[0]), t);
    }
    case Intr::Cross: {
        Value ay = a[0], bz = a[1];
        // Reorders three components without emitting code; the result names the registers of `v`,
        // so it shares its owners and stability.
        auto swz = [&](const Value& v, int x, int y, int z) {
            Value r;
            r.type = v.type;
            r.owners = v.owners;
            r.stable = v.stable;
            r.c = {v.c[x], v.c[y], v.c[z]};
            return r;
        };
        // Computes a.yzx * b.zxy, from which the Mad then takes a.zxy * b.yzx. For a = (1, 0, 0)
        // and b = (0, 1, 0), p is (0, 0, 1) and the second product is zero, which leaves (0, 0,
        // 1).
        Value p = op2(Opcode::Mul, swz(a[0], 1, 2, 0), swz(a[1], 2, 0, 1), t);
        return op3(Opcode::Mad, neg(swz(a[0], 2, 0, 1)), swz(a[1], 1, 2, 0), p, t);
    }
    case Intr::Mul:
        return genMul(a[0], a[1], t);
    case Intr::Transpose: {
        Value r;
        r.type = t;
        r.owners = a[0].owners;
        r.stable = a[0].stable;
        const Type* at = a[0].type;
        // Walks the source column by column, and so lists the result row by row: the components 0
        // to 5 of a 2x3 matrix come out as 0, 3, 1, 4, 2, 5.
        for (int i = 0; i < at->cols; i++)
            for (int j = 0; j < at->rows; j++)
                r.c.push_back(a[0].c[j * at->cols + i]);
        return r;
    }
    case Intr::Determinant: {
        int n = a[0].type->rows;
        std::vector<int> idx;
        for (int i = 0; i < n; i++)
            idx.push_back(i);
        return determinant(a[0], n, idx, idx);
    }
    case Intr::Lit: {
        // (1, max(n.l, 0), (n.l < 0 || n.h < 0) ? 0 : pow(n.h, m), 1)
        Value diffuse = op2(Opcode::Max, a[0], lit(0), f1);
        // The base is raised to at least 0 so that Pow gets no negative input; the mask in `ok`
        // then clears the highlight if either dot product was negative. Inputs 0.5, 0.5 and 2 give
        // (1, 0.5, 0.25, 1).
        Value specular = op2(Opcode::Pow, op2(Opcode::Max, a[1], lit(0), f1), a[2], f1);
        Value ok = op2(Opcode::Mul, op2(Opcode::Sge, a[0], lit(0), f1),
                       op2(Opcode::Sge, a[1], lit(0), f1), f1);
        Value s = op2(Opcode::Mul, specular, ok, f1);
        Value one = lit(1);
        Value r;
        r.type = t;
        r.c = {one.c[0], diffuse.c[0], s.c[0], one.c[0]};
        // The vector is pieced together from separate values, so the registers of the two computed
        // components must be kept alive here.
        r.owners = {diffuse.owners[0], s.owners[0]};
        return r;
    }
    case Intr::Any:
    case Intr::All: {
        // Turns each component into 1 or 0, after which the maximum acts as "or" and the minimum
        // as "and": (0, 3, 0) becomes (0, 1, 0), so `any` gives 1 and `all` gives 0.
        Value nz = op2(Opcode::Sne, a[0], lit(0), types_.withBase(a[0].type, Base::Float));
        Value acc = scalarAt(nz, 0);
        for (size_t i = 1; i < nz.c.size(); i++)
            acc =
                op2(in->op == Intr::Any ? Opcode::Max : Opcode::Min, acc, scalarAt(nz, int(i)), f1);
        Value r = acc;
        r.type = t;
        return r;
    }
    case Intr::Clip: {
        Owners keep;
        // One discard tests at most four components, so a larger argument is split: six components
        // make a group of four and a group of two. A negative component in any group discards the
        // pixel.
        for (size_t i = 0; i < a[0].c.size(); i += 4) {
            std::vector<Comp> comps;
            std::vector<int> pos;
            for (size_t k = i; k < std::min(a[0].c.size(), i + 4); k++) {
                comps.push_back(a[0].c[k]);
                pos.push_back(int(k - i));
            }
            // unused positions repeat the first component, so AnyNegative tests only these
            b_.EmitDiscard(srcFor(comps, pos, keep), sh::CondTest::AnyNegative);
        }
        return zero(t);
    }
    case Intr::Tex:
        return genTex(e, a);
    default:
        // Reached by an operation that is in neither table and has no case above; fail throws, so
        // no value needs returning.
        fail(e->loc, format("'%s' is not supported in shaders", in->name));
    }
}

} // namespace rbfx::codegen
