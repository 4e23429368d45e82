// The parser: one function per grammar rule, the production above it.
//
// Sections:
//   1. Helpers (token matching, errors, node construction)
//   2. Types and qualifiers
//   3. Expressions
//   4. Statements
//   5. Declarations (variables, annotations, structs, functions)
//   6. Effect objects (techniques, passes, state assignments)
//   7. Program
//
// Every rule takes the current token and returns its node, setting *rest to
// the first token after it. A syntax error is reported once and unwinds to
// the top level, which resumes at the next declaration.
#include "platform/d3dx9/effect/parse.h"

#include "platform/d3dx9/effect/integer_ops.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace rbfx {

namespace {

struct SyntaxError {};

using T = const Token*;

// Sizes are compared first, so the loop can index both views together. The casts to unsigned char
// matter: tolower is undefined for a negative char, which a byte above 127 can be.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i]))
            return false;
    return true;
}

// One instance parses one token array. packChanges has to be set before program() runs, and the
// array has to stay in place for the whole run, because the parser works with raw pointers into
// it. What goes into the tree is copied as strings, numbers and locations, not as token pointers.
class Parser {
public:
    Parser(Program& prog, Diagnostics& diag) : prog_(prog), types_(prog.types), diag_(diag) {}
    void program(T tok);
    std::vector<std::pair<size_t, bool>> packChanges; // token index -> row_major from there on
    // Start of the token array, set by program(). rowMajorAt subtracts it to turn a token pointer
    // into an index, so it must be set before any declaration is read.
    T first = nullptr;

private:
    // -- 1. helpers ------------------------------------------------------------
    [[noreturn]] void fail(T tok, const std::string& msg) {
        // Reports first and then throws, so the catch in program() has no message to pass on. As
        // it does not return, callers need no else branch after it.
        diag_.error(tok->loc, msg);
        throw SyntaxError{};
    }
    std::string show(T tok) {
        // Names a token in messages: quoted and cut to its first 40 characters, so a long string
        // literal does not swamp the message. The end of the file has wording of its own.
        if (tok->kind == Tok::Eof)
            return "end of file";
        return "'" + std::string(tok->text.substr(0, 40)) + "'";
    }
    T skip(T tok, const char* s) {
        // The result is the token after the match, which is why callers write `tok = skip(tok,
        // ";")`. A mismatch unwinds the whole top-level item, so a return means that the token was
        // there.
        if (!tok->is(s))
            fail(tok, format("expected '%s' before %s", s, show(tok).c_str()));
        return tok + 1;
    }
    bool consume(T* rest, T tok, const char* s) {
        if (tok->is(s)) {
            *rest = tok + 1;
            return true;
        }
        *rest = tok;
        return false;
    }
    std::string ident(T* rest, T tok, const char* what) {
        // `what` completes the message, as in "expected a field name before ';'". Keywords are
        // identifiers to the tokens as well (stmt() tells them apart by their text), so they pass
        // this test too.
        if (tok->kind != Tok::Ident)
            fail(tok, format("expected %s before %s", what, show(tok).c_str()));
        *rest = tok + 1;
        return std::string(tok->text);
    }
    // Makes a node one deeper than its deepest argument; null arguments are passed over. The depth
    // limit catches what Nest does not: `a + b + c + ...` and `a.x.x.x` are read by loops with
    // little recursion in the parser, yet each turn pushes the tree built so far one level further
    // down.
    Expr* node(ExprKind k, T tok, std::vector<Expr*> args = {}) {
        Expr* e = prog_.newExpr(k, tok->loc);
        e->args = std::move(args);
        for (Expr* a : e->args)
            if (a && a->depth + 1 > e->depth)
                e->depth = a->depth + 1;
        if (e->depth > kMaxExprDepth)
            fail(tok, "expression too deeply nested");
        return e;
    }
    // Counts the parser's recursion for the lifetime of a local object, so deeply nested input
    // ends in an error and not in a stack overflow. When the constructor throws, the destructor
    // does not run and the count stays raised; program() sets it back to zero before each item.
    struct Nest {
        Nest(Parser& p, T tok) : p_(p) {
            if (++p_.nesting_ > kMaxNesting)
                p_.fail(tok, "nesting too deep");
        }
        ~Nest() { p_.nesting_--; }
        Parser& p_;
    };
    // The last entry at or before the token wins, and column-major holds until the first one. With
    // changes {5, true} and {20, false}, token 4 gives false, token 5 gives true and token 30
    // gives false.
    bool rowMajorAt(T tok) const {
        bool row = false;
        size_t idx = size_t(tok - first);
        for (auto& [at, r] : packChanges)
            if (at <= idx)
                row = r;
        return row;
    }

    // -- 2. types --------------------------------------------------------------
    const Type* builtinType(std::string_view name);
    bool isTypeStart(T tok);
    bool closesAfterType(T tok);
    static const char* unsupportedConstruct(std::string_view name);
    const Type* typeSpec(T* rest, T tok);
    uint32_t qualifiers(T* rest, T tok);
    int constInt(Expr* e, T at);
    std::optional<double> fold(Expr* e);

    // -- 3. expressions ----------------------------------------------------------
    Expr* expr(T* rest, T tok);
    Expr* assign(T* rest, T tok);
    Expr* conditional(T* rest, T tok);
    Expr* binary(T* rest, T tok, int minPrec);
    Expr* unary(T* rest, T tok);
    Expr* postfix(T* rest, T tok);
    Expr* primary(T* rest, T tok);
    std::vector<Expr*> callArgs(T* rest, T tok);
    Expr* number(T tok);
    Expr* initializer(T* rest, T tok);
    Expr* compileExpr(T* rest, T tok);

    // -- 4. statements -----------------------------------------------------------
    Stmt* stmt(T* rest, T tok);
    Stmt* block(T* rest, T tok);
    Stmt* declStmt(T* rest, T tok);
    Stmt* declarators(T* rest, T tok, uint32_t q, const Type* type, Loc loc);
    void typedefDecl(T* rest, T tok);
    Stmt* switchStmt(T* rest, T tok);
    T attributes(T tok);

    // -- 5. declarations ---------------------------------------------------------
    std::vector<Annotation*> annotations(T* rest, T tok);
    void declSuffix(T* rest, T tok, VarDecl* v, bool allowInit);
    const Type* arrayDims(T* rest, T tok, const Type* base);
    StructDecl* structDecl(T* rest, T tok);
    void topDecl(T* rest, T tok);
    FuncDecl* function(T* rest, T tok, const Type* ret, const std::string& name, Loc loc);
    VarDecl* param(T* rest, T tok);

    // -- 6. effect objects -------------------------------------------------------
    Technique* technique(T* rest, T tok);
    Pass* pass(T* rest, T tok);
    StateAssignment* stateAssignment(T* rest, T tok);
    Expr* stateValue(T* rest, T tok);
    std::vector<StateAssignment*>* stateList(T* rest, T tok);

    Program& prog_;
    TypeTable& types_;
    Diagnostics& diag_;
    int nesting_ = 0;
    int inAnnotation_ = 0; // '>' ends annotations instead of comparing
    // Filled by structDecl and typedefDecl. std::less<> allows lookups with a token's string_view,
    // without building a std::string for each one.
    std::map<std::string, const Type*, std::less<>> typeNames_; // structs, typedefs
    // Filled by topDecl alone, so a constant declared inside a function body is not recorded here.
    // Values of non-float types are stored already truncated.
    std::map<std::string, double, std::less<>> constants_;      // static const scalars
};

// ---------------------------------------------------------------------------
// 2. Types and qualifiers
// ---------------------------------------------------------------------------

// float, float3, float4x4, half2, int3, uint, bool4, dword ...
static bool scalarBase(std::string_view name, Base& base, std::string_view& rest) {
    // half, double and the reduced-precision types share the bases of float, int and uint, so the
    // tree does not show which spelling the source used.
    static const std::pair<const char*, Base> kBases[] = {
        {"float", Base::Float},  {"half", Base::Float},       {"double", Base::Float},
        {"int", Base::Int},      {"uint", Base::Uint},        {"dword", Base::Uint},
        {"bool", Base::Bool},    {"min16float", Base::Float}, {"min10float", Base::Float},
        {"min16int", Base::Int}, {"min16uint", Base::Uint},
    };
    for (auto& [n, b] : kBases) {
        size_t len = strlen(n);
        if (name.substr(0, len) == n) {
            // What follows the base name must be empty or begin with a digit: `float3x4` leaves
            // `3x4` for the caller, while `internal` starts with `int` but is no scalar type.
            std::string_view r = name.substr(len);
            if (r.empty() || std::isdigit((unsigned char)r[0])) {
                base = b;
                rest = r;
                return true;
            }
        }
    }
    return false;
}

// Returns null for anything that is not a built-in type, and several callers use it purely as that
// test. Struct and typedef names are kept apart, in typeNames_.
const Type* Parser::builtinType(std::string_view name) {
    Base base;
    std::string_view r;
    if (scalarBase(name, base, r)) {
        // An empty rest is a scalar, one digit from 1 to 4 a vector, and digit, x, digit a matrix:
        // `float4x3` has 4 rows and 3 columns. Any other rest, as in `float5`, is no type at all.
        if (r.empty())
            return types_.scalar(base);
        if (r.size() == 1 && r[0] >= '1' && r[0] <= '4')
            return types_.vector(base, r[0] - '0');
        if (r.size() == 3 && r[0] >= '1' && r[0] <= '4' && r[1] == 'x' && r[2] >= '1' &&
            r[2] <= '4')
            return types_.matrix(base, r[0] - '0', r[2] - '0');
        return nullptr;
    }
    if (name == "void")
        return types_.voidType();
    // The type keywords that effect files of the first effect-file generation wrote in
    // capitals (MATRIX, VECTOR, STRING, DWORD, TEXTURE, PIXELSHADER, VERTEXSHADER), and
    // the sampler types beside them, match without regard to case: "Matrix World",
    // "String UIName" in annotations. The scalar types and their sized forms (float,
    // float4, int3x3, ...) are case-sensitive: "Float" is not a type.
    if (equalsNoCase(name, "vector"))
        return types_.vector(Base::Float, 4);
    if (equalsNoCase(name, "matrix"))
        return types_.matrix(Base::Float, 4, 4);
    if (equalsNoCase(name, "string"))
        return types_.object(Base::String);
    if (equalsNoCase(name, "dword"))
        return types_.scalar(Base::Uint);
    static const std::pair<const char*, SamplerDim> kObjects[] = {
        {"", SamplerDim::Any},     {"1D", SamplerDim::Dim1D},  {"2D", SamplerDim::Dim2D},
        {"3D", SamplerDim::Dim3D}, {"CUBE", SamplerDim::Cube},
    };
    // The empty suffix covers the names without a dimension: `sampler` gives SamplerDim::Any,
    // while `samplerCUBE` and `SamplerCube` both give Cube.
    for (auto& [suffix, dim] : kObjects) {
        std::string s = suffix;
        if (equalsNoCase(name, "texture" + s))
            return types_.object(Base::Texture, dim);
        if (equalsNoCase(name, "sampler" + s))
            return types_.object(Base::Sampler, dim);
    }
    if (equalsNoCase(name, "vertexshader"))
        return types_.object(Base::VertexShader);
    if (equalsNoCase(name, "pixelshader"))
        return types_.object(Base::PixelShader);
    return nullptr;
}

// True for a qualifier, a built-in type or a name already in typeNames_. The answer therefore
// depends on what has been parsed so far: `Foo x;` in a function is a declaration once Foo has
// been declared, and before that it is tried as an expression.
bool Parser::isTypeStart(T tok) {
    if (tok->kind != Tok::Ident)
        return false;
    static const char* const kQualifiers[] = {
        "static",        "uniform", "const",   "extern", "shared", "volatile", "row_major",
        "column_major",  "in",      "out",     "inout",  "linear", "centroid", "nointerpolation",
        "noperspective", "inline",  "precise", "struct", "typedef"};
    for (const char* q : kQualifiers)
        if (tok->text == q)
            return true;
    return builtinType(tok->text) || typeNames_.count(tok->text);
}

// Whether the tokens from `tok` are a type alone up to a closing ")": the
// qualifiers, one type name with an optional <...> argument list, and array
// dimensions. "(float2(i, j) + 0.5)" starts like a cast but is a
// parenthesised expression that begins with a constructor.
bool Parser::closesAfterType(T tok) {
    // isTypeStart also holds for qualifiers, so an identifier that passes it without being a type
    // name must be one. The loop steps over those and stops at the type itself.
    while (tok->kind == Tok::Ident && isTypeStart(tok) && !builtinType(tok->text) &&
           !typeNames_.count(tok->text))
        tok++;
    if (tok->kind != Tok::Ident)
        return false;
    tok++;
    if (tok->is("<")) {
        // Depth is 1 after the first `<`. A `>>` arrives as one token that closes two levels, so
        // it takes 2 off, and the list ends at zero or below.
        int depth = 0;
        for (; tok->kind != Tok::Eof; tok++) {
            if (tok->is("<"))
                depth++;
            else if (tok->is(">") && --depth == 0)
                break;
            else if (tok->is(">>") && (depth -= 2) <= 0)
                break;
        }
        if (tok->kind == Tok::Eof)
            return false;
        tok++;
    }
    while (tok->is("[")) {
        // The dimension is only stepped over here. arrayDims reads and checks it once unary() has
        // settled on a cast.
        while (tok->kind != Tok::Eof && !tok->is("]"))
            tok++;
        if (tok->kind == Tok::Eof)
            return false;
        tok++;
    }
    // Anything else after the type, such as `(` or `.`, means that the parenthesis holds an
    // expression.
    return tok->is(")");
}

// qualifiers = ("static" | "uniform" | "const" | "row_major" | "in" | "out" | "inout" | ...)*
uint32_t Parser::qualifiers(T* rest, T tok) {
    static const std::pair<const char*, uint32_t> kQuals[] = {
        {"static", kStatic},
        {"uniform", kUniform},
        {"const", kConst},
        {"extern", kExtern},
        {"shared", kShared},
        {"volatile", kVolatile},
        {"row_major", kRowMajor},
        {"column_major", kColumnMajor},
        {"in", kIn},
        {"out", kOut},
        {"inout", kIn | kOut},
        {"linear", 0},
        {"centroid", 0},
        {"nointerpolation", 0},
        {"noperspective", 0},
        {"inline", 0},
        {"precise", 0},
    };
    uint32_t q = 0;
    // Runs until a token matches no entry, so order and repetition make no difference, and no
    // qualifier at all gives 0. `inout` sets both the kIn and the kOut bit; entries with 0 are
    // accepted and leave no trace in the result.
    for (;;) {
        bool found = false;
        for (auto& [name, bit] : kQuals)
            if (tok->kind == Tok::Ident && tok->text == name) {
                q |= bit;
                tok++;
                found = true;
                break;
            }
        if (!found)
            break;
    }
    *rest = tok;
    return q;
}

// type-specifier = builtin-type | struct-name | typedef-name
//           | "vector" "<" scalar "," N ">" | "matrix" "<" scalar "," R "," C ">"
//           | "struct" ident
const Type* Parser::typeSpec(T* rest, T tok) {
    if (tok->kind != Tok::Ident)
        fail(tok, format("expected a type before %s", show(tok).c_str()));
    if (tok->text == "struct") {
        // This form only refers to a struct that is already known. A body in braces is read by
        // structDecl, which callers choose by looking ahead for the `{` before they come here.
        tok++;
        if (tok->kind == Tok::Ident && typeNames_.count(tok->text)) {
            *rest = tok + 1;
            return typeNames_.find(tok->text)->second;
        }
        fail(tok, format("unknown struct %s", show(tok).c_str()));
    }
    // Tested before the built-in names, because `vector` alone would match there as a float4 and
    // leave the `<` unread. `matrix<float, 2, 3>` gives the same type as `float2x3`.
    if ((equalsNoCase(tok->text, "vector") || equalsNoCase(tok->text, "matrix")) &&
        tok[1].is("<")) {
        bool mat = equalsNoCase(tok->text, "matrix");
        T t = tok + 2;
        const Type* elem = typeSpec(&t, t);
        if (!elem->isScalar())
            fail(t, "vector and matrix templates need a scalar element type");
        int dims[2] = {1, 1};
        for (int i = 0; i < (mat ? 2 : 1); i++) {
            t = skip(t, ",");
            if (t->kind != Tok::Number || t->text.size() != 1 || t->text[0] < '1' ||
                t->text[0] > '4')
                fail(t, "vector and matrix dimensions must be 1 to 4");
            dims[i] = t->text[0] - '0';
            t++;
        }
        *rest = skip(t, ">");
        return mat ? types_.matrix(elem->base, dims[0], dims[1])
                   : types_.vector(elem->base, dims[0]);
    }
    if (const Type* b = builtinType(tok->text)) {
        *rest = tok + 1;
        return b;
    }
    auto it = typeNames_.find(tok->text);
    if (it != typeNames_.end()) {
        *rest = tok + 1;
        return it->second;
    }
    // Tried after the built-in and declared names, so a source that declares its own struct called
    // `Buffer` can use it. The list only gives a clearer error for a name that would fail anyway.
    if (const char* construct = unsupportedConstruct(tok->text))
        fail(tok, construct);
    fail(tok, format("unknown type %s", show(tok).c_str()));
}

// The message for a keyword of a construct that this compiler does not read, or null.
const char* Parser::unsupportedConstruct(std::string_view name) {
    static const std::pair<const char*, const char*> kConstructs[] = {
        {"cbuffer", "constant buffers ('cbuffer') belong to shader model 4 and are not supported"},
        {"tbuffer", "texture buffers ('tbuffer') belong to shader model 4 and are not supported"},
        {"SamplerState",
         "'SamplerState' is a shader model 4 type; declare a sampler with sampler_state"},
        {"SamplerComparisonState", "'SamplerComparisonState' is a shader model 4 type"},
        {"Buffer", "'Buffer' objects belong to shader model 4 and are not supported"},
        {"stateblock", "state blocks ('stateblock') are not supported in effect files"},
        {"vertexfragment", "shader fragments ('vertexfragment') are not supported"},
        {"pixelfragment", "shader fragments ('pixelfragment') are not supported"},
        {"BlendState",
         "'BlendState' objects belong to shader model 4; set blend states in the pass"},
        {"DepthStencilState", "'DepthStencilState' objects belong to shader model 4; set depth "
                              "states in the pass"},
        {"RasterizerState", "'RasterizerState' objects belong to shader model 4; set raster "
                            "states in the pass"},
    };
    for (const auto& [keyword, message] : kConstructs)
        if (name == keyword)
            return message;
    return nullptr;
}

// Folds a constant expression made of literals and static constants.
std::optional<double> Parser::fold(Expr* e) {
    // An empty result means that the value is not known while parsing, and the caller decides what
    // that costs: constInt and stateAssignment report an error, while topDecl merely does not
    // record the constant. Values are held as double, which represents each 32-bit integer
    // exactly.
    switch (e->kind) {
    case ExprKind::IntLit:
    case ExprKind::FloatLit:
    case ExprKind::BoolLit:
        return e->number;
    case ExprKind::Name: {
        // Names resolve through constants_ alone. One that topDecl did not record, such as a
        // uniform, leaves the whole expression around it unfolded.
        auto it = constants_.find(e->name);
        if (it == constants_.end())
            return std::nullopt;
        return it->second;
    }
    case ExprKind::Cast:
        if (e->type && e->type->isScalar()) {
            auto v = fold(e->args[0]);
            // The conversion to long long drops the fraction toward zero: `(int)2.7` gives 2 and
            // `(int)-2.7` gives -2. A float cast, or an operand that did not fold, passes through
            // unchanged.
            if (v && e->type->base != Base::Float)
                return double((long long)*v);
            return v;
        }
        return std::nullopt;
    case ExprKind::Unary: {
        auto v = fold(e->args[0]);
        if (!v)
            return v;
        if (e->op == "-")
            return -*v;
        if (e->op == "!")
            return double(*v == 0);
        // The second operand is a filler that does not affect `~`. The result is taken as signed,
        // so `~0` gives -1.
        if (e->op == "~")
            return foldIntegerOp("~", *v, 0);
        // Only unary plus is left here, and it changes nothing.
        return v;
    }
    case ExprKind::Binary: {
        auto a = fold(e->args[0]), b = fold(e->args[1]);
        if (!a || !b)
            return std::nullopt;
        const std::string& o = e->op;
        if (o == "+")
            return *a + *b;
        if (o == "-")
            return *a - *b;
        if (o == "*")
            return *a * *b;
        // Two integer literals divide as integers, so `7 / 2` gives 3, while `7.0 / 2` gives 3.5.
        // A zero divisor skips this branch and ends up in foldIntegerOp, which knows no `/` and
        // returns nothing.
        if (o == "/" && *b != 0) {
            bool ints =
                e->args[0]->kind == ExprKind::IntLit && e->args[1]->kind == ExprKind::IntLit;
            return ints ? double((long long)(*a / *b)) : *a / *b;
        }
        // Covers & | ^ << and >> on the truncated operands. For `%`, comparisons and logical
        // operators it returns nothing, so those do not fold.
        return foldIntegerOp(o, *a, *b);
    }
    default:
        return std::nullopt;
    }
}

int Parser::constInt(Expr* e, T at) {
    // `at` only places the error message. A fraction is cut off, so a size of 2.5 becomes 2, while
    // 0.5 is below 1 and refused.
    auto v = fold(e);
    if (!v)
        fail(at, "array size must be a constant expression");
    if (*v < 1 || *v > 65536)
        fail(at, format("array size %g out of range", *v));
    return int(*v);
}

// ---------------------------------------------------------------------------
// 3. Expressions
// ---------------------------------------------------------------------------

// expr = assign ("," assign)*
Expr* Parser::expr(T* rest, T tok) {
    Expr* e = assign(&tok, tok);
    // The loop groups to the left: `a, b, c` becomes ((a, b), c). Rules in which a comma separates
    // items, such as arguments and initializers, call assign() instead of this one.
    while (tok->is(",")) {
        T at = tok;
        Expr* r = assign(&tok, tok + 1);
        e = node(ExprKind::Comma, at, {e, r});
    }
    *rest = tok;
    return e;
}

// assign = conditional (("=" | "+=" | "-=" | "*=" | "/=" | "%=" | ...) assign)?
Expr* Parser::assign(T* rest, T tok) {
    // Nested assignments, indices, call arguments and the branches of a conditional come back
    // through here, so this counter bounds them.
    Nest nest(*this, tok);
    Expr* e = conditional(&tok, tok);
    static const char* const kOps[] = {
        "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
    for (const char* op : kOps)
        if (tok->is(op)) {
            T at = tok;
            // Recursing on the right side groups to the right: `a = b = c` becomes a = (b = c).
            // The left side is whatever conditional() returned; this rule does not look at whether
            // it can be assigned to.
            Expr* r = assign(rest, tok + 1);
            Expr* a = node(ExprKind::Assign, at, {e, r});
            a->op = op;
            return a;
        }
    *rest = tok;
    return e;
}

// conditional = binary ("?" expr ":" assign)?
Expr* Parser::conditional(T* rest, T tok) {
    Expr* c = binary(&tok, tok, 0);
    if (!tok->is("?")) {
        *rest = tok;
        return c;
    }
    T at = tok;
    // The middle part sits between `?` and `:`, so it may hold a comma, while the last part is an
    // assign and stops at one. `a ? b : c ? d : e` groups as a ? b : (c ? d : e).
    Expr* a = expr(&tok, tok + 1);
    tok = skip(tok, ":");
    Expr* b = assign(rest, tok);
    return node(ExprKind::Conditional, at, {c, a, b});
}

// A higher number binds tighter, and -1 marks a token that is no binary operator, which ends the
// loop in binary(). Assignments, `?` and `,` are left out of the table because other rules read
// them.
static int precedence(const Token& t) {
    if (t.kind != Tok::Punct)
        return -1;
    static const std::pair<const char*, int> kPrec[] = {
        {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4},  {"&", 5},  {"==", 6},
        {"!=", 6}, {"<", 7},  {">", 7}, {"<=", 7}, {">=", 7}, {"<<", 8},
        {">>", 8}, {"+", 9},  {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10}};
    for (auto& [op, p] : kPrec)
        if (t.text == op)
            return p;
    return -1;
}

// binary = unary (binary-op unary)*, by precedence climbing:
//   || < && < | < ^ < & < == != < < > <= >= < << >> < + - < * / %
Expr* Parser::binary(T* rest, T tok, int minPrec) {
    Expr* lhs = unary(&tok, tok);
    for (;;) {
        int p = precedence(*tok);
        // Inside an annotation value, `>` ends the expression. For `< int a = 1 >` this puts the
        // error about the missing `;` at the `>` itself, and not at some later token after a
        // failed comparison.
        if (p < 0 || p < minPrec || (inAnnotation_ && tok->is(">")))
            break;
        T at = tok;
        // Asking for p + 1 makes operators of one level group to the left: in `a - b - c` the
        // inner call stops at the second `-`, as 9 < 10, which gives (a - b) - c. In `a + b * c`
        // it goes on, as `*` has level 10, which gives a + (b * c).
        Expr* rhs = binary(&tok, tok + 1, p + 1);
        lhs = node(ExprKind::Binary, at, {lhs, rhs});
        lhs->op = std::string(at->text);
    }
    *rest = tok;
    return lhs;
}

// unary = ("-" | "+" | "!" | "~") unary | ("++" | "--") unary
//       | "(" type ")" unary | postfix
Expr* Parser::unary(T* rest, T tok) {
    Nest nest(*this, tok);
    if (tok->is("-") || tok->is("+") || tok->is("!") || tok->is("~")) {
        // The operand is read first and sets *rest, so there is nothing to advance here. It goes
        // down to postfix(), hence `-a.x` negates the member and not a.
        Expr* e = node(ExprKind::Unary, tok, {unary(rest, tok + 1)});
        e->op = std::string(tok->text);
        return e;
    }
    if (tok->is("++") || tok->is("--")) {
        Expr* e = node(ExprKind::PreIncDec, tok, {unary(rest, tok + 1)});
        e->op = std::string(tok->text);
        return e;
    }
    // A parenthesis that opens with `in` is left to primary(), although isTypeStart accepts that
    // word as a qualifier. The lookahead in closesAfterType consumes nothing, so both readings
    // start from the same token.
    if (tok->is("(") && isTypeStart(tok + 1) && !tok[1].is("in") && closesAfterType(tok + 1)) {
        T t = tok + 1;
        // Qualifiers inside a cast are read and dropped, while array sizes become part of the
        // type: `(float[4])x` casts to an array of four floats.
        qualifiers(&t, t);
        const Type* type = typeSpec(&t, t);
        type = arrayDims(&t, t, type);
        t = skip(t, ")");
        // The operand is a unary, so a cast binds tighter than the binary operators: `(int)a + b`
        // casts a alone.
        Expr* e = node(ExprKind::Cast, tok, {unary(rest, t)});
        e->type = type;
        return e;
    }
    return postfix(rest, tok);
}

// postfix = primary ("[" expr "]" | "." ident | "++" | "--")*
Expr* Parser::postfix(T* rest, T tok) {
    Expr* e = primary(&tok, tok);
    // Each turn wraps the expression read so far, so `a[1].x` becomes a Member node around an
    // Index node.
    for (;;) {
        if (tok->is("[")) {
            T at = tok;
            Expr* i = expr(&tok, tok + 1);
            tok = skip(tok, "]");
            e = node(ExprKind::Index, at, {e, i});
            continue;
        }
        if (tok->is(".")) {
            T at = tok;
            std::string name = ident(&tok, tok + 1, "a member name");
            // Without this test the `(` would end the postfix loop and be reported as an
            // unexpected token, with no hint that the method call is the problem.
            if (tok->is("("))
                fail(at + 1, format("method calls ('.%s(...)') on objects belong to shader model "
                                    "4; use tex2D and the other intrinsics",
                                    name.c_str()));
            // Located at the member name and not at the dot, so messages about the node point at
            // the name.
            e = node(ExprKind::Member, at + 1, {e});
            e->name = name;
            continue;
        }
        if (tok->is("++") || tok->is("--")) {
            e = node(ExprKind::PostIncDec, tok, {e});
            e->op = std::string(tok->text);
            tok++;
            continue;
        }
        break;
    }
    *rest = tok;
    return e;
}

// call-args = "(" (assign ("," assign)*)? ")"
std::vector<Expr*> Parser::callArgs(T* rest, T tok) {
    tok = skip(tok, "(");
    std::vector<Expr*> args;
    if (!tok->is(")")) {
        // assign() and not expr(), so a comma ends the argument. A trailing comma is an error,
        // because the next assign() then meets the `)`.
        args.push_back(assign(&tok, tok));
        while (tok->is(",")) {
            if (args.size() > 64)
                fail(tok, "too many arguments");
            args.push_back(assign(&tok, tok + 1));
        }
    }
    *rest = skip(tok, ")");
    return args;
}

Expr* Parser::number(T tok) {
    std::string s(tok->text);
    // Hex has to be settled first, since its digits include e and f: `0x1F` would otherwise look
    // like a float with an f suffix, and `0x1E` like one with an exponent.
    bool hex = s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    bool isFloat = !hex && (s.find_first_of(".eE") != std::string::npos);
    // A suffix is enough to make a float: `2f` and `2h` are float literals even without a point.
    if (!hex && !s.empty() && strchr("fFhH", s.back()))
        isFloat = true;
    if (isFloat) {
        while (!s.empty() && strchr("fFhHlL", s.back()))
            s.pop_back();
        char* end = nullptr;
        double v = strtod(s.c_str(), &end);
        // Characters left over after the conversion are an error, so text such as `1.2.3` is
        // refused and not read as 1.2.
        if (s.empty() || *end)
            fail(tok, format("invalid number %s", show(tok).c_str()));
        Expr* e = node(ExprKind::FloatLit, tok);
        e->number = v;
        return e;
    }
    bool isUnsigned = false;
    while (!s.empty() && strchr("uUlL", s.back())) {
        if (s.back() == 'u' || s.back() == 'U')
            isUnsigned = true;
        s.pop_back();
    }
    char* end = nullptr;
    // strtoull sets errno on overflow and does not clear it on success, so an old value would
    // spoil the check below. Base 0 follows the C prefixes: `0x10` is 16 and `010` is octal, which
    // gives 8.
    errno = 0;
    unsigned long long v = strtoull(s.c_str(), &end, 0);
    if (s.empty() || *end || errno)
        fail(tok, format("invalid number %s", show(tok).c_str()));
    Expr* e = node(ExprKind::IntLit, tok);
    // Anything above 32 bits is clamped: `0x1FFFFFFFF` becomes 4294967295. The double holds that
    // value exactly.
    e->number = double(v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v);
    // A literal has no operator, so `op` carries the unsigned suffix instead.
    e->op = isUnsigned ? "u" : "";
    return e;
}

// primary = number | "true" | "false" | string+ | "(" expr ")"
//         | type "(" args ")"            (constructor)
//         | ident ("(" args ")")?
Expr* Parser::primary(T* rest, T tok) {
    if (tok->kind == Tok::Number) {
        *rest = tok + 1;
        return number(tok);
    }
    if (tok->kind == Tok::String) {
        Expr* e = node(ExprKind::StringLit, tok);
        // Neighbouring strings join into one value: "ab" "cd" gives abcd in a single node.
        while (tok->kind == Tok::String) {
            std::string_view t = tok->text;
            // The token text still has its quotes. When the closing one is absent, only the first
            // character is removed.
            if (t.size() >= 2 && t.back() == '"')
                t = t.substr(1, t.size() - 2);
            else
                t = t.substr(1);
            for (size_t i = 0; i < t.size(); i++) {
                // An escaped n or t becomes a newline or a tab, and any other escaped character
                // stands for itself, which covers quotes and backslashes. A backslash at the very
                // end has nothing to escape and is kept.
                if (t[i] == '\\' && i + 1 < t.size()) {
                    char c = t[++i];
                    e->text += c == 'n' ? '\n' : c == 't' ? '\t' : c;
                } else {
                    e->text += t[i];
                }
            }
            tok++;
        }
        *rest = tok;
        return e;
    }
    if (tok->is("(")) {
        // Parentheses leave no node of their own, as the shape of the tree already holds the
        // grouping. The nesting they add shows up in the counter only.
        Nest nest(*this, tok);
        Expr* e = expr(&tok, tok + 1);
        *rest = skip(tok, ")");
        return e;
    }
    if (tok->kind != Tok::Ident)
        fail(tok, format("expected an expression before %s", show(tok).c_str()));
    if (tok->text == "true" || tok->text == "false") {
        Expr* e = node(ExprKind::BoolLit, tok);
        e->number = tok->text == "true";
        *rest = tok + 1;
        return e;
    }
    if (tok->text == "compile")
        return compileExpr(rest, tok);
    if (tok->text == "sampler_state" || tok->text == "asm" || tok->text == "technique")
        fail(tok,
             format("unexpected '%.*s' in an expression", int(tok->text.size()), tok->text.data()));
    // A built-in type name is a constructor only before `(` or `<`. Otherwise it falls through to
    // a plain name, so a word such as `Texture`, which builtinType matches in any case, can still
    // be used as a name in an expression.
    if (builtinType(tok->text) && (tok[1].is("(") || tok[1].is("<"))) {
        T t = tok;
        const Type* type = typeSpec(&t, t);
        if (!t->is("("))
            fail(t, format("expected '(' after type name before %s", show(t).c_str()));
        Expr* e = node(ExprKind::Construct, tok);
        e->args = callArgs(rest, t);
        // node() ran before the arguments were read, so their depth is brought in by hand.
        for (Expr* a : e->args)
            e->depth = std::max(e->depth, a->depth + 1);
        e->type = type;
        return e;
    }
    if (auto named = typeNames_.find(tok->text); named != typeNames_.end() && tok[1].is("(")) {
        // a typedef of a numeric type constructs as the type does
        if (!named->second->isNumeric())
            fail(tok, "structs cannot be constructed; use a cast or an initializer list");
        Expr* e = node(ExprKind::Construct, tok);
        e->args = callArgs(rest, tok + 1);
        for (Expr* a : e->args)
            e->depth = std::max(e->depth, a->depth + 1);
        e->type = named->second;
        return e;
    }
    if (tok[1].is("(")) {
        Expr* e = node(ExprKind::Call, tok);
        e->name = std::string(tok->text);
        e->args = callArgs(rest, tok + 1);
        for (Expr* a : e->args)
            e->depth = std::max(e->depth, a->depth + 1);
        // node() checked the limit while the call had no arguments, so it is checked again now
        // that their depth is known.
        if (e->depth > kMaxExprDepth)
            fail(tok, "expression too deeply nested");
        return e;
    }
    // An undeclared name is no syntax error. The name is kept as text, and the same kind of node
    // serves for a variable and for a word used as a state value, as in `CullMode = None;`.
    Expr* e = node(ExprKind::Name, tok);
    e->name = std::string(tok->text);
    *rest = tok + 1;
    return e;
}

// compile = "compile" profile ident call-args
Expr* Parser::compileExpr(T* rest, T tok) {
    T t = tok + 1;
    std::string profile = ident(&t, t, "a shader profile after 'compile'");
    std::string fn = ident(&t, t, "a function name");
    Expr* e = node(ExprKind::Compile, tok);
    // The profile goes into `op` and the function into `name`: `compile vs_2_0 main(2)` gives op
    // `vs_2_0`, name `main` and one argument.
    e->op = profile;
    e->name = fn;
    // The parentheses are required even when there are no arguments. fail() does not return; the
    // empty vector after it only gives both branches the same type.
    e->args = t->is("(")
                  ? callArgs(rest, t)
                  : (fail(t, "expected '(' after the shader function name"), std::vector<Expr*>{});
    return e;
}

// initializer = "{" (initializer ("," initializer)* ","?)? "}" | "sampler_state" state-list
//             | compile | assign
Expr* Parser::initializer(T* rest, T tok) {
    if (tok->is("{")) {
        Nest nest(*this, tok);
        Expr* e = node(ExprKind::InitList, tok);
        tok++;
        // An empty list and a trailing comma are both accepted: after `{1, 2,` the test sees the
        // `}` and ends with two elements. An element without a comma behind it ends the loop as
        // well, and skip() then demands the brace.
        while (!tok->is("}")) {
            Expr* a = initializer(&tok, tok);
            e->args.push_back(a);
            e->depth = std::max(e->depth, a->depth + 1);
            if (e->args.size() > 65536)
                fail(tok, "initializer list too long");
            if (!tok->is(","))
                break;
            tok++;
        }
        *rest = skip(tok, "}");
        return e;
    }
    // Accepted in any case, unlike `compile`. Lists in braces and state blocks are read only by
    // this rule, so neither can appear inside a larger expression.
    if (tok->kind == Tok::Ident && equalsNoCase(tok->text, "sampler_state")) {
        Expr* e = node(ExprKind::StateBlock, tok);
        e->states = stateList(rest, tok + 1);
        return e;
    }
    return assign(rest, tok);
}

// ---------------------------------------------------------------------------
// 4. Statements
// ---------------------------------------------------------------------------

// attributes = ("[" ident ("(" expr ")")? "]")*       e.g. [unroll] [loop] [branch]
T Parser::attributes(T tok) {
    // Attributes are read and dropped: `[unroll(4)]` leaves nothing in the statement. Their
    // arguments go through callArgs(), so they still have to be well-formed expressions.
    while (tok->is("[") && tok[1].kind == Tok::Ident) {
        T t = tok + 2;
        if (t->is("("))
            callArgs(&t, t);
        tok = skip(t, "]");
    }
    return tok;
}

// block = "{" stmt* "}"
Stmt* Parser::block(T* rest, T tok) {
    Stmt* s = prog_.newStmt(StmtKind::Block, tok->loc);
    tok = skip(tok, "{");
    while (!tok->is("}")) {
        // Without this test the end of the file would reach stmt() and be reported as a missing
        // expression and not as a missing brace.
        if (tok->kind == Tok::Eof)
            fail(tok, "expected '}' before end of file");
        s->body.push_back(stmt(&tok, tok));
    }
    *rest = tok + 1;
    return s;
}

// decl-stmt = qualifiers type-specifier declarator ("," declarator)* ";"
Stmt* Parser::declStmt(T* rest, T tok) {
    Loc loc = tok->loc;
    uint32_t q = qualifiers(&tok, tok);
    const Type* type = typeSpec(&tok, tok);
    return declarators(rest, tok, q, type, loc);
}

// The declarators of a local declaration whose qualifiers and type are read.
Stmt* Parser::declarators(T* rest, T tok, uint32_t q, const Type* type, Loc loc) {
    Stmt* s = prog_.newStmt(StmtKind::Decl, loc);
    for (;;) {
        prog_.vars.push_back(VarDecl{});
        // s->vars keeps this pointer while later declarators push more variables, so prog_.vars
        // must not move its elements when it grows.
        VarDecl* v = &prog_.vars.back();
        v->qualifiers = q;
        v->loc = tok->loc;
        v->name = ident(&tok, tok, "a variable name");
        // `type` itself is left as it was, so in `float a[2], b;` only a is an array.
        v->type = arrayDims(&tok, tok, type);
        declSuffix(&tok, tok, v, true);
        s->vars.push_back(v);
        if (!tok->is(","))
            break;
        tok++;
    }
    *rest = skip(tok, ";");
    return s;
}

// switch = "switch" "(" expr ")" "{" (("case" conditional | "default") ":" stmt*)* "}"
// Consecutive labels share one clause; a clause falls through into the next.
Stmt* Parser::switchStmt(T* rest, T tok) {
    Stmt* s = prog_.newStmt(StmtKind::Switch, tok->loc);
    tok = skip(tok + 1, "(");
    s->expr = expr(&tok, tok);
    tok = skip(tok, ")");
    tok = skip(tok, "{");
    Stmt* clause = nullptr;
    while (!tok->is("}")) {
        if (tok->kind == Tok::Eof)
            fail(tok, "expected '}' before end of file");
        if (tok->is("case") || tok->is("default")) {
            // A new clause starts only when the current one already has statements. `case 0: case
            // 1: x; case 2: y;` gives two clauses, the first with the labels 0 and 1.
            if (!clause || !clause->body.empty()) {
                clause = prog_.newStmt(StmtKind::Case, tok->loc);
                s->body.push_back(clause);
            }
            if (tok->is("default")) {
                // The search includes the current clause, so `default: default:` is caught as well
                // as two defaults far apart.
                for (const Stmt* c : s->body)
                    if (c->isDefault)
                        fail(tok, "more than one 'default' label in a switch");
                clause->isDefault = true;
                tok++;
            } else {
                // conditional() leaves commas and assignments out of a label and stops at the `:`
                // that ends it.
                clause->labels.push_back(conditional(&tok, tok + 1));
            }
            tok = skip(tok, ":");
            continue;
        }
        if (!clause)
            fail(tok, "expected 'case' or 'default' before a statement in a switch");
        clause->body.push_back(stmt(&tok, tok));
    }
    *rest = tok + 1;
    return s;
}

// stmt = attributes? ( block | "if" "(" expr ")" stmt ("else" stmt)?
//      | "for" "(" (decl-stmt | expr? ";") expr? ";" expr? ")" stmt
//      | "while" "(" expr ")" stmt | "do" stmt "while" "(" expr ")" ";"
//      | switch | "break" ";" | "continue" ";" | "return" expr? ";" | "discard" ";"
//      | ";" | decl-stmt | expr ";" )
Stmt* Parser::stmt(T* rest, T tok) {
    Nest nest(*this, tok);
    tok = attributes(tok);
    // Taken after the attributes, so a loop is located at its keyword and not at the `[` before
    // it.
    Loc loc = tok->loc;
    if (tok->is("{"))
        return block(rest, tok);
    if (tok->is(";")) {
        *rest = tok + 1;
        return prog_.newStmt(StmtKind::Empty, loc);
    }
    if (tok->kind == Tok::Ident) {
        std::string_view k = tok->text;
        if (k == "if") {
            Stmt* s = prog_.newStmt(StmtKind::If, loc);
            tok = skip(tok + 1, "(");
            s->expr = expr(&tok, tok);
            tok = skip(tok, ")");
            s->then = stmt(&tok, tok);
            // The innermost `if` is the first to look for an `else` after its branch, so in `if
            // (a) if (b) x; else y;` the else belongs to b.
            if (tok->is("else"))
                s->otherwise = stmt(&tok, tok + 1);
            *rest = tok;
            return s;
        }
        if (k == "for") {
            Stmt* s = prog_.newStmt(StmtKind::For, loc);
            tok = skip(tok + 1, "(");
            // Each of the three forms also consumes the first `;`: declStmt() ends with it, the
            // expression form skips it, and in the empty form it is the only token.
            if (isTypeStart(tok)) {
                s->init = declStmt(&tok, tok);
            } else if (!tok->is(";")) {
                Stmt* init = prog_.newStmt(StmtKind::Expr, tok->loc);
                init->expr = expr(&tok, tok);
                s->init = init;
                tok = skip(tok, ";");
            } else {
                tok++;
            }
            // Condition and step may both be left out, as in `for (;;)`; `expr` and `step` then
            // keep what newStmt gave them.
            if (!tok->is(";"))
                s->expr = expr(&tok, tok);
            tok = skip(tok, ";");
            if (!tok->is(")"))
                s->step = expr(&tok, tok);
            tok = skip(tok, ")");
            s->then = stmt(rest, tok);
            return s;
        }
        if (k == "while") {
            Stmt* s = prog_.newStmt(StmtKind::While, loc);
            tok = skip(tok + 1, "(");
            s->expr = expr(&tok, tok);
            tok = skip(tok, ")");
            s->then = stmt(rest, tok);
            return s;
        }
        if (k == "do") {
            Stmt* s = prog_.newStmt(StmtKind::Do, loc);
            s->then = stmt(&tok, tok + 1);
            if (!tok->is("while"))
                fail(tok, format("expected 'while' before %s", show(tok).c_str()));
            tok = skip(tok + 1, "(");
            s->expr = expr(&tok, tok);
            tok = skip(tok, ")");
            *rest = skip(tok, ";");
            return s;
        }
        if (k == "switch")
            return switchStmt(rest, tok);
        if (k == "break" || k == "continue" || k == "discard") {
            Stmt* s = prog_.newStmt(k == "break"      ? StmtKind::Break
                                    : k == "continue" ? StmtKind::Continue
                                                      : StmtKind::Discard,
                                    loc);
            *rest = skip(tok + 1, ";");
            return s;
        }
        if (k == "return") {
            Stmt* s = prog_.newStmt(StmtKind::Return, loc);
            tok++;
            if (!tok->is(";"))
                s->expr = expr(&tok, tok);
            *rest = skip(tok, ";");
            return s;
        }
        if (k == "asm")
            fail(tok, "asm blocks are not supported in HLSL functions");
        if (k == "typedef") {
            // A typedef changes only typeNames_, so an empty statement stands in its place.
            typedefDecl(rest, tok);
            return prog_.newStmt(StmtKind::Empty, loc);
        }
        // Looks ahead for the body: `struct {` and `struct Name {` define a type here, while
        // `struct Name x;` uses a known one and goes on to declStmt().
        if (k == "struct" && (tok[1].is("{") || tok[2].is("{"))) {
            StructDecl* sd = structDecl(&tok, tok);
            if (tok->is(";")) {
                *rest = tok + 1;
                return prog_.newStmt(StmtKind::Empty, loc);
            }
            // Variables may follow the body directly, as in `struct S { float a; } s;`. They go
            // through the same code as other local variables, with no qualifiers.
            return declarators(rest, tok, 0, types_.structType(sd), loc);
        }
        // A built-in type followed by `(` is a constructor call, so `float3(1, 2, 3);` is an
        // expression statement and not a declaration.
        if (isTypeStart(tok) && !(tok[1].is("(") && builtinType(tok->text)))
            return declStmt(rest, tok);
    }
    Stmt* s = prog_.newStmt(StmtKind::Expr, loc);
    s->expr = expr(&tok, tok);
    *rest = skip(tok, ";");
    return s;
}

// ---------------------------------------------------------------------------
// 5. Declarations
// ---------------------------------------------------------------------------

// annotations = "<" (type-specifier ident ("[" N "]")* "=" initializer ";")* ">"
std::vector<Annotation*> Parser::annotations(T* rest, T tok) {
    std::vector<Annotation*> out;
    // Annotations are optional where this is called: without a `<`, no token is consumed and the
    // list is empty.
    if (!tok->is("<")) {
        *rest = tok;
        return out;
    }
    tok++;
    while (!tok->is(">")) {
        if (tok->kind == Tok::Eof)
            fail(tok, "expected '>' to end the annotations");
        prog_.annotations.push_back(Annotation{});
        Annotation* a = &prog_.annotations.back();
        a->loc = tok->loc;
        T t = tok;
        qualifiers(&t, t);
        a->type = typeSpec(&t, t);
        a->name = ident(&t, t, "an annotation name");
        a->type = arrayDims(&t, t, a->type);
        // Unlike a variable, an annotation must have a value.
        t = skip(t, "=");
        // Raised around the value only, for the test in binary(). If initializer() throws, the
        // decrement is skipped, and program() clears the counter before the next item.
        inAnnotation_++;
        a->value = initializer(&t, t);
        inAnnotation_--;
        tok = skip(t, ";");
        out.push_back(a);
    }
    *rest = tok + 1;
    return out;
}

// array-dims = ("[" const-expr "]")*
const Type* Parser::arrayDims(T* rest, T tok, const Type* base) {
    std::vector<int> dims;
    while (tok->is("[")) {
        T at = tok + 1;
        if (at->is("]"))
            fail(at, "array size missing");
        Expr* e = conditional(&tok, at);
        dims.push_back(constInt(e, at));
        tok = skip(tok, "]");
    }
    // Wraps from the last dimension to the first. For `float a[2][3]` the base becomes an array of
    // 3 floats and then an array of 2 of those, so the first index picks one of the 2.
    for (size_t i = dims.size(); i-- > 0;)
        base = types_.array(base, dims[i]);
    *rest = tok;
    return base;
}

// decl-suffix = (":" (semantic | "register" "(" ident ")" | "packoffset" "(" ... ")"))*
//               annotations? ("=" initializer)?
void Parser::declSuffix(T* rest, T tok, VarDecl* v, bool allowInit) {
    // A semantic and a register may come in either order, each after its own `:`. If one of them
    // is given twice, the later one stays.
    while (tok->is(":")) {
        tok++;
        if (tok->is("register")) {
            tok = skip(tok + 1, "(");
            if (tok->kind == Tok::Ident && tok[1].is(","))
                tok += 2; // register(ps, s0): profile-specific bindings
            std::string r = ident(&tok, tok, "a register name");
            if (!r.empty()) {
                // `s3` becomes kind 's' with index 3. The letter is lowered so that `C10` and
                // `c10` agree, and atoi gives 0 when no digits follow it.
                v->reg.kind = char(std::tolower((unsigned char)r[0]));
                v->reg.index = atoi(r.c_str() + 1);
            }
            if (tok->is("["))
                fail(tok, "register arrays are not supported");
            tok = skip(tok, ")");
        } else if (tok->is("packoffset")) {
            fail(tok, "packoffset is not supported in effect files");
        } else {
            std::string s = ident(&tok, tok, "a semantic");
            // Stored in capitals, as for struct fields and return values, so `position` and
            // `POSITION` are the same string from here on.
            for (char& c : s)
                c = char(std::toupper((unsigned char)c));
            v->semantic = s;
        }
    }
    // Annotations stand between the name and the initializer, as in `float x < int a = 1; > = 2;`,
    // so a `<` at this point is not a comparison.
    v->annotations = annotations(&tok, tok);
    if (tok->is("=")) {
        if (!allowInit)
            fail(tok, "an initializer is not allowed here");
        v->init = initializer(&tok, tok + 1);
    }
    *rest = tok;
}

// struct-decl = "struct" ident "{" (qualifiers type-specifier ident array-dims (":" semantic)?
// ";")* "}"
StructDecl* Parser::structDecl(T* rest, T tok) {
    prog_.structs.push_back(StructDecl{});
    StructDecl* s = &prog_.structs.back();
    s->loc = tok->loc;
    tok++;
    // The name is optional: `struct { float a; } v;` gives v a type that no later declaration can
    // name.
    if (tok->kind == Tok::Ident)
        s->name = ident(&tok, tok, "a struct name");
    tok = skip(tok, "{");
    while (!tok->is("}")) {
        if (tok->kind == Tok::Eof)
            fail(tok, "expected '}' before end of file");
        uint32_t q = qualifiers(&tok, tok);
        const Type* type = typeSpec(&tok, tok);
        for (;;) {
            StructField f;
            f.qualifiers = q;
            f.loc = tok->loc;
            f.name = ident(&tok, tok, "a field name");
            f.type = arrayDims(&tok, tok, type);
            if (tok->is(":")) {
                f.semantic = ident(&tok, tok + 1, "a semantic");
                for (char& c : f.semantic)
                    c = char(std::toupper((unsigned char)c));
            }
            // Compares with the fields stored so far, so a repeat within one line, as in `float a,
            // a;`, is found as well.
            for (const StructField& o : s->fields)
                if (o.name == f.name)
                    fail(tok - 1, format("duplicate field '%s'", f.name.c_str()));
            s->fields.push_back(f);
            if (!tok->is(","))
                break;
            tok++;
        }
        tok = skip(tok, ";");
    }
    *rest = tok + 1;
    // Registered after the fields are read, so a struct cannot hold a field of its own type:
    // inside the body its name is still unknown, unless an earlier type had it.
    if (!s->name.empty())
        typeNames_[s->name] = types_.structType(s);
    // This also runs for a struct defined inside a function. Its entry then comes before that of
    // the function, which topDecl adds once the body has been read.
    prog_.items.push_back(TopLevel{TopLevel::Struct, nullptr, nullptr, s, nullptr});
    return s;
}

// param = qualifiers type-specifier ident array-dims (":" semantic)* ("=" assign)?
VarDecl* Parser::param(T* rest, T tok) {
    prog_.vars.push_back(VarDecl{});
    VarDecl* v = &prog_.vars.back();
    v->param = true;
    v->qualifiers = qualifiers(&tok, tok);
    v->type = typeSpec(&tok, tok);
    v->loc = tok->loc;
    v->name = ident(&tok, tok, "a parameter name");
    v->type = arrayDims(&tok, tok, v->type);
    // Going through declSuffix() means that a parameter may also carry a register or annotations,
    // beyond what the production above lists.
    declSuffix(rest, tok, v, true);
    return v;
}

// function = type-specifier ident "(" ("void" | param ("," param)*)? ")" (":" semantic)? (block |
// ";")
FuncDecl* Parser::function(T* rest, T tok, const Type* ret, const std::string& name, Loc loc) {
    prog_.funcs.push_back(FuncDecl{});
    FuncDecl* f = &prog_.funcs.back();
    f->name = name;
    f->loc = loc;
    f->returnType = ret;
    tok = skip(tok, "(");
    // `(void)` means the same as `()`. The second test limits this to `void` standing alone.
    if (tok->is("void") && tok[1].is(")"))
        tok++;
    while (!tok->is(")")) {
        f->params.push_back(param(&tok, tok));
        if (f->params.size() > 64)
            fail(tok, "too many parameters");
        if (!tok->is(","))
            break;
        tok++;
    }
    tok = skip(tok, ")");
    while (tok->is(":")) {
        f->returnSemantic = ident(&tok, tok + 1, "a semantic");
        for (char& c : f->returnSemantic)
            c = char(std::toupper((unsigned char)c));
    }
    // A prototype ends here without a body. A definition of the same function gets a FuncDecl of
    // its own.
    if (tok->is(";")) {
        *rest = tok + 1;
        return f;
    }
    // Structs and typedefs declared in the body are known to the end of the function.
    auto outer = typeNames_;
    f->body = block(rest, tok);
    typeNames_ = std::move(outer);
    return f;
}

// typedef = "typedef" qualifiers (struct-decl | type-specifier) ident array-dims
//           ("," ident array-dims)* ";"
void Parser::typedefDecl(T* rest, T tok) {
    T t = tok + 1;
    qualifiers(&t, t);
    const Type* type;
    if (t->is("struct") && (t[1].is("{") || t[2].is("{"))) {
        StructDecl* sd = structDecl(&t, t);
        type = types_.structType(sd);
    } else {
        type = typeSpec(&t, t);
    }
    for (;;) {
        std::string name = ident(&t, t, "a type name");
        // Each name has its own dimensions: `typedef float A[4], B;` makes A an array and B a
        // plain float. A name that already exists is overwritten.
        typeNames_[name] = arrayDims(&t, t, type);
        if (!t->is(","))
            break;
        t++;
    }
    *rest = skip(t, ";");
}

// top-decl = ";" | struct-decl (declarator ("," declarator)*)? ";"
//          | "typedef" qualifiers type-specifier ident array-dims ";"
//          | qualifiers type-specifier (function | declarator ("," declarator)* ";")
//   declarator = ident array-dims decl-suffix
void Parser::topDecl(T* rest, T tok) {
    if (tok->is(";")) {
        *rest = tok + 1;
        return;
    }
    if (tok->is("typedef")) {
        typedefDecl(rest, tok);
        return;
    }
    bool rowMajor = rowMajorAt(tok);
    uint32_t q = qualifiers(&tok, tok);
    const Type* type;
    if (tok->is("struct") && (tok[1].is("{") || tok[2].is("{"))) {
        StructDecl* s = structDecl(&tok, tok);
        if (tok->is(";")) {
            *rest = tok + 1;
            return;
        }
        type = types_.structType(s);
    } else {
        type = typeSpec(&tok, tok);
    }
    Loc loc = tok->loc;
    std::string name = ident(&tok, tok, "a name");
    // Up to this token, functions and variables look alike, so the type and name are read here and
    // handed to function().
    if (tok->is("(")) {
        FuncDecl* f = function(rest, tok, type, name, loc);
        prog_.items.push_back(TopLevel{TopLevel::Func, nullptr, f, nullptr, nullptr});
        return;
    }
    for (;;) {
        prog_.vars.push_back(VarDecl{});
        VarDecl* v = &prog_.vars.back();
        v->name = name;
        v->loc = loc;
        v->qualifiers = q;
        v->global = true;
        v->defaultRowMajor = rowMajor;
        v->type = arrayDims(&tok, tok, type);
        declSuffix(&tok, tok, v, true);
        // Recorded as soon as the initializer is read, so the next declarator can use it: `static
        // const int N = 4, M[N] = {1, 2, 3, 4};`. For an int, an initializer of 2.7 is recorded as
        // 2. One that does not fold is no error; the name is simply not available as an array
        // size.
        if ((q & kStatic) && (q & kConst) && v->type->isScalar() && v->init)
            if (auto c = fold(v->init))
                constants_[v->name] = v->type->base == Base::Float ? *c : double((long long)*c);
        prog_.items.push_back(TopLevel{TopLevel::Var, v, nullptr, nullptr, nullptr});
        if (!tok->is(","))
            break;
        // The next name is read here because the loop expects to start with one: the first had to
        // be read before the loop, to tell a function from a variable.
        loc = tok[1].loc;
        name = ident(&tok, tok + 1, "a name");
    }
    *rest = skip(tok, ";");
}

// ---------------------------------------------------------------------------
// 6. Effect objects
// ---------------------------------------------------------------------------

// state-value = "compile" profile ident call-args | "NULL" | "<" ident ">" | "asm" ... |
// initializer
Expr* Parser::stateValue(T* rest, T tok) {
    // Tested ahead of the general rule, so NULL in any case becomes a node of its own kind and is
    // not taken for a name.
    if (tok->kind == Tok::Ident && equalsNoCase(tok->text, "null")) {
        *rest = tok + 1;
        return node(ExprKind::Null, tok);
    }
    if (tok->kind == Tok::Ident && tok->text == "compile")
        return compileExpr(rest, tok);
    if (tok->kind == Tok::Ident && tok->text == "asm")
        fail(tok, "asm shader blocks are not supported; write the shader in HLSL and use "
                  "'compile'");
    // The `{` is part of the test, so a value that is merely called `decl` still reads as a name.
    if (tok->kind == Tok::Ident && equalsNoCase(tok->text, "decl") && tok[1].is("{"))
        fail(tok, "vertex shader declarations ('decl' blocks) are not supported; the vertex "
                  "format comes from the program's vertex declaration");
    if (tok->kind == Tok::Ident && tok->text == "compile_fragment")
        fail(tok, "shader fragments ('compile_fragment') are not supported");
    if (tok->is("<")) {
        // `<Name>` gives the same node as a bare `Name`, and `<Names[2]>` gives an Index node. The
        // index expression ends at its `]`, so the closing `>` is not mistaken for a comparison.
        T t = tok + 1;
        Expr* e = node(ExprKind::Name, t);
        e->name = ident(&t, t, "a parameter name");
        if (t->is("[")) {
            T at = t;
            Expr* i = expr(&t, t + 1);
            t = skip(t, "]");
            e = node(ExprKind::Index, at, {e, i});
        }
        *rest = skip(t, ">");
        return e;
    }
    return initializer(rest, tok);
}

// state-assignment = ident ("[" expr "]")? "=" state-value ";"
StateAssignment* Parser::stateAssignment(T* rest, T tok) {
    prog_.states.push_back(StateAssignment{});
    StateAssignment* s = &prog_.states.back();
    s->loc = tok->loc;
    s->name = ident(&tok, tok, "a state name");
    if (tok->is("[")) {
        T at = tok + 1;
        Expr* e = expr(&tok, at);
        // The index is folded on the spot, so it can use literals and recorded constants but not a
        // parameter's value. When there are no brackets, `index` keeps its default.
        auto v = fold(e);
        if (!v || *v < 0 || *v > 255)
            fail(at, "state index must be a constant from 0 to 255");
        s->index = int(*v);
        tok = skip(tok, "]");
    }
    tok = skip(tok, "=");
    s->value = stateValue(&tok, tok);
    *rest = skip(tok, ";");
    return s;
}

// state-list = "{" state-assignment* "}"
std::vector<StateAssignment*>* Parser::stateList(T* rest, T tok) {
    prog_.stateLists.emplace_back();
    // A value may be a sampler_state block, which adds another list while this pointer is in use,
    // so prog_.stateLists must leave existing lists in place when it grows.
    std::vector<StateAssignment*>* list = &prog_.stateLists.back();
    tok = skip(tok, "{");
    while (!tok->is("}")) {
        if (tok->kind == Tok::Eof)
            fail(tok, "expected '}' before end of file");
        list->push_back(stateAssignment(&tok, tok));
    }
    *rest = tok + 1;
    return list;
}

// pass = "pass" ident? annotations? state-list
Pass* Parser::pass(T* rest, T tok) {
    prog_.passes.push_back(Pass{});
    Pass* p = &prog_.passes.back();
    p->loc = tok->loc;
    tok++;
    if (tok->kind == Tok::Ident)
        p->name = ident(&tok, tok, "a pass name");
    p->annotations = annotations(&tok, tok);
    std::vector<StateAssignment*>* states = stateList(rest, tok);
    // Copies the pointers only; the assignments themselves stay in prog_.states.
    p->states = *states;
    return p;
}

// technique = "technique" ident? annotations? "{" pass* "}"
Technique* Parser::technique(T* rest, T tok) {
    // program() sends `technique10` and `technique11` here as well, so they get this message and
    // not one about an unknown type.
    if (!equalsNoCase(tok->text, "technique"))
        fail(tok, format("'%.*s' is not supported; this compiler reads 'technique' blocks",
                         int(tok->text.size()), tok->text.data()));
    prog_.techniques.push_back(Technique{});
    Technique* t = &prog_.techniques.back();
    t->loc = tok->loc;
    tok++;
    if (tok->kind == Tok::Ident)
        t->name = ident(&tok, tok, "a technique name");
    t->annotations = annotations(&tok, tok);
    tok = skip(tok, "{");
    while (!tok->is("}")) {
        if (!(tok->kind == Tok::Ident && equalsNoCase(tok->text, "pass")))
            fail(tok, format("expected 'pass' before %s", show(tok).c_str()));
        t->passes.push_back(pass(&tok, tok));
    }
    *rest = tok + 1;
    return t;
}

// ---------------------------------------------------------------------------
// 7. Program
// ---------------------------------------------------------------------------

// Skips to just after the next ';' or '}' at brace depth 0 (or the end of a
// braced block), to resume after a syntax error.
static T recover(T tok) {
    // The scan starts at the first token of the failed item. For `void f() { x = ; y; }` both
    // semicolons lie at depth 1, so parsing resumes after the `}` and not in the middle of the
    // body, where each line would bring a new error.
    int depth = 0;
    while (tok->kind != Tok::Eof) {
        if (tok->is("{"))
            depth++;
        else if (tok->is("}")) {
            // Zero or below, so a stray `}` without an opening brace also ends the scan and is
            // stepped over. A `;` left behind a struct's closing brace is harmless, as topDecl
            // reads it as an empty declaration.
            if (--depth <= 0)
                return tok + 1;
        } else if (tok->is(";") && depth == 0)
            return tok + 1;
        tok++;
    }
    return tok;
}

// program = (technique | top-decl)*
void Parser::program(T tok) {
    first = tok;
    // Stops once the diagnostics are saturated, so badly broken input does not go on producing
    // errors.
    while (tok->kind != Tok::Eof && !diag_.saturated()) {
        T start = tok;
        try {
            // A throw leaves both counters where they were, so each item starts them afresh.
            nesting_ = 0;
            inAnnotation_ = 0;
            if (tok->kind == Tok::Ident &&
                (equalsNoCase(tok->text, "technique") || tok->text == "technique10" ||
                 tok->text == "technique11")) {
                Technique* t = technique(&tok, tok);
                prog_.items.push_back(TopLevel{TopLevel::Tech, nullptr, nullptr, nullptr, t});
            } else {
                topDecl(&tok, tok);
            }
        } catch (const SyntaxError&) {
            // Goes back to `start` because braces must be counted from the beginning of the item,
            // not from the token that failed.
            tok = recover(start);
            // Makes sure that the loop moves on even if recover() returned the token it was given.
            if (tok == start)
                tok++;
        }
    }
}

} // namespace

void parse(const std::vector<Token>& tokens, Program& prog, Diagnostics& diag) {
    // #pragma pack_matrix arrives as a token; take it out and remember where
    // it changes the default.
    std::vector<Token> toks;
    std::vector<std::pair<size_t, bool>> changes;
    for (const Token& t : tokens) {
        if (t.kind == Tok::Pragma)
            changes.push_back({toks.size(), t.text == "row_major"});
        else
            toks.push_back(t);
    }
    // The loops of the parser look for an Eof token to stop at, so the list has to end with one,
    // even when it is empty.
    if (toks.empty() || toks.back().kind != Tok::Eof)
        toks.push_back(Token{});
    // The token list must be complete by now: the parser holds pointers into it, and another
    // push_back could move the elements.
    Parser p(prog, diag);
    p.packChanges = changes;
    p.program(toks.data());
}

} // namespace rbfx
