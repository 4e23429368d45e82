// The syntax tree of an effect file, typed in place by semantic analysis.
//
// Implements: expressions, statements, declarations (variables, structs,
// functions), effect objects (techniques, passes, state assignments,
// sampler_state blocks, annotations) and the arena that owns them.
// The parser fills the syntax; the analyser (sema) sets `type` on every
// expression, resolves names to declarations and calls to functions or
// intrinsics, and wraps implicit conversions in Cast nodes, so codegen sees
// a fully typed tree.
#pragma once

#include "platform/d3dx9/effect/diag.h"
#include "platform/d3dx9/effect/types.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace rbfx {

struct VarDecl;
struct FuncDecl;
struct Intrinsic;
struct Stmt;

enum class ExprKind : uint8_t {
    IntLit,
    FloatLit,
    BoolLit,
    StringLit,
    Name,        // a variable (decl set by sema)
    Unary,       // op: - + ! ~
    PreIncDec,   // op: ++ --
    PostIncDec,  // op: ++ --
    Binary,      // op: + - * / % < > <= >= == != && || & | ^ << >>
    Assign,      // op: = += -= *= /= %=
    Conditional, // a ? b : c
    Comma,
    Call,       // a function, intrinsic or constructor: name(args)
    Construct,  // float3(a, b): type set, args
    Cast,       // (type)a, or an implicit conversion made by sema
    Member,     // struct field (field index) or swizzle (swizzle set)
    Index,      // a[i]
    InitList,   // { a, b, ... }
    Compile,    // compile vs_2_0 F(args)   (state values and shader variables)
    StateBlock, // sampler_state { ... } (initialiser of a sampler)
    Null,       // NULL in state assignments
};

struct StateAssignment;

struct Expr {
    ExprKind kind;
    Loc loc;
    std::string op;   // operator text, or the profile of Compile
    std::string name; // identifiers, members, callees
    double number = 0;
    std::string text; // string literal content
    std::vector<Expr*> args;
    const Type* type = nullptr; // set by the parser for Construct/Cast, by sema otherwise
    bool implicit = false;      // a Cast inserted by sema
    // resolved by sema
    VarDecl* var = nullptr;
    FuncDecl* func = nullptr;
    const Intrinsic* intrinsic = nullptr;
    int field = -1;                // Member: struct field index
    int swizzle[4] = {0, 0, 0, 0}; // Member: component indices (row*4+col for matrices)
    int swizzleCount = 0;          // 0 when not a swizzle
    std::vector<StateAssignment*>* states = nullptr; // StateBlock
    int depth = 1; // height of the subtree (bounded by the parser)
};

enum class StmtKind : uint8_t {
    Block,
    Expr,
    Decl,
    If,
    For,
    While,
    Do,
    Break,
    Continue,
    Return,
    Discard,
    Empty,
    Switch, // expr: the selector; body: its Case clauses in order
    Case,   // labels (or isDefault): the statements in body, falling through to the next
};

struct Stmt {
    StmtKind kind;
    Loc loc;
    std::vector<Stmt*> body;    // Block
    std::vector<VarDecl*> vars; // Decl
    Expr* expr = nullptr;       // Expr, Return, If/While/Do condition, For condition
    Expr* step = nullptr;       // For
    Stmt* init = nullptr;       // For
    Stmt* then = nullptr;       // If, loops' body
    Stmt* otherwise = nullptr;  // If
    std::vector<Expr*> labels;  // Case: the values of its "case" labels
    bool isDefault = false;     // Case: has the "default" label
};

// Storage and parameter qualifiers.
enum Qualifier : uint32_t {
    kStatic = 1 << 0,
    kUniform = 1 << 1,
    kConst = 1 << 2,
    kExtern = 1 << 3,
    kShared = 1 << 4,
    kIn = 1 << 5,
    kOut = 1 << 6,
    kRowMajor = 1 << 7,
    kColumnMajor = 1 << 8,
    kVolatile = 1 << 9,
};

struct Annotation;

struct Register {
    char kind = 0; // 'c', 's', 't', 'b', 'i', 'v', 'r', 0 = none
    int index = 0;
};

struct VarDecl {
    std::string name;
    Loc loc;
    const Type* type = nullptr;
    uint32_t qualifiers = 0;
    std::string semantic; // upper-cased, "" when none
    Register reg;
    Expr* init = nullptr;
    std::vector<Annotation*> annotations;
    bool global = false;
    bool param = false;
    // a uniform global: a parameter of the effect
    bool isParameter() const {
        return global && !(qualifiers & kStatic) && !(type && type->shape == Shape::Void);
    }
    bool rowMajor(bool defaultRowMajor) const {
        if (qualifiers & kRowMajor)
            return true;
        if (qualifiers & kColumnMajor)
            return false;
        return defaultRowMajor;
    }
    bool defaultRowMajor = false; // #pragma pack_matrix in force at the declaration
};

struct Annotation {
    const Type* type = nullptr;
    std::string name;
    Loc loc;
    Expr* value = nullptr;
};

struct StructField {
    std::string name;
    Loc loc;
    const Type* type = nullptr;
    std::string semantic;
    uint32_t qualifiers = 0;
};

struct StructDecl {
    std::string name;
    Loc loc;
    std::vector<StructField> fields;
};

struct FuncDecl {
    std::string name;
    Loc loc;
    const Type* returnType = nullptr;
    std::string returnSemantic;
    std::vector<VarDecl*> params;
    Stmt* body = nullptr;           // null for a prototype
    FuncDecl* definition = nullptr; // a prototype's body, found by sema
};

// One "Name[index] = value;" in a pass or a sampler_state block.
struct StateAssignment {
    std::string name;
    Loc loc;
    int index = -1; // -1 when no [index] is written
    Expr* value = nullptr;
};

struct Pass {
    std::string name;
    Loc loc;
    std::vector<Annotation*> annotations;
    std::vector<StateAssignment*> states;
};

struct Technique {
    std::string name;
    Loc loc;
    std::vector<Annotation*> annotations;
    std::vector<Pass*> passes;
};

// A top-level item in source order.
struct TopLevel {
    enum Kind { Var, Func, Struct, Tech } kind;
    VarDecl* var = nullptr;
    FuncDecl* func = nullptr;
    StructDecl* st = nullptr;
    Technique* tech = nullptr;
};

// Everything a parse produces, owned in one place.
struct Program {
    std::vector<TopLevel> items;
    std::deque<Expr> exprs;
    std::deque<Stmt> stmts;
    std::deque<VarDecl> vars;
    std::deque<FuncDecl> funcs;
    std::deque<StructDecl> structs;
    std::deque<Annotation> annotations;
    std::deque<StateAssignment> states;
    std::deque<std::vector<StateAssignment*>> stateLists;
    std::deque<Pass> passes;
    std::deque<Technique> techniques;
    TypeTable types;

    Expr* newExpr(ExprKind k, Loc loc) {
        exprs.push_back(Expr{});
        exprs.back().kind = k;
        exprs.back().loc = loc;
        return &exprs.back();
    }
    Stmt* newStmt(StmtKind k, Loc loc) {
        stmts.push_back(Stmt{});
        stmts.back().kind = k;
        stmts.back().loc = loc;
        return &stmts.back();
    }
};

} // namespace rbfx
