// The code generator's shared state: the Gen class that turns a typed entry function
// into a program of platform/shader, and the values it works with. Internal to the
// effect compiler; codegen.h is the interface.
//
// Every function call is inlined (the language has no recursion). A value is
// a list of component locations (register file, index, component), so
// swizzles, truncation, splats, transposes and struct members cost no code.
// Control flow maps to the program's structured If/Loop blocks: `continue`
// and early `return` set a flag and the statements after them run under
// If(flag == 0); loops run with a fixed iteration budget and leave through
// BreakIf when their condition fails. Loops with a known trip count that no
// lane leaves early are unrolled when optimizing.
//
// Gen's work is spread over files of one concern each:
//   codegen_values.cpp       operands, emission helpers, conversions
//   codegen_constants.cpp    constant folding
//   codegen_expressions.cpp  expressions, assignments, indexing
//   codegen_intrinsics.cpp   intrinsic functions and texture sampling
//   codegen_stores.cpp       variables' storage, lvalues and stores
//   codegen_statements.cpp   statements, locals, early-exit guards
//   codegen_loops.cpp        loops (trip counts, unrolling, long loops) and switch
//   codegen_calls.cpp        function calls (inlined)
//   codegen_bindings.cpp     globals, uniforms, samplers, inputs and outputs
//   codegen_statics.cpp      static globals and the programs that compute them
//   codegen.cpp              the entry point: a shader program from a Compile expression
#pragma once

#include "platform/d3dx9/effect/codegen.h"
#include "platform/d3dx9/effect/intrinsics.h"
#include "platform/d3dx9/effect/layout.h"
#include "platform/d3dx9/effect/sema.h"
#include "platform/shader/builder.h"
#include "platform/shader/config.h"

#include <cctype>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace rbfx::codegen {

namespace sh = rb::shader;
using sh::Opcode;
using sh::RegFile;
using sh::RelKind;

// Thrown by Gen::fail once the error is reported; the entry points catch it.
struct CodegenError {};

// Where one scalar component of a value lives.
struct Comp {
    RegFile file = RegFile::Temp;
    uint16_t index = 0;
    uint8_t comp = 0;
    RelKind rel = RelKind::None;

    bool sameRegister(const Comp& o) const {
        return file == o.file && index == o.index && rel == o.rel;
    }
};

class Gen;

// Returns a temporary register to the free list when the last value using it goes.
struct TempOwner {
    TempOwner(Gen* g, uint16_t r) : gen(g), reg(r) {}
    ~TempOwner();
    Gen* gen;
    uint16_t reg;
};
using Owners = std::vector<std::shared_ptr<TempOwner>>;

struct Value {
    const Type* type = nullptr;
    std::vector<Comp> c;
    Owners owners;
    const VarDecl* sampler = nullptr; // sampler values
    // No variable's storage is involved: the value cannot change under us, so
    // a variable may use it in place instead of copying it.
    bool stable = true;

    Value slice(int from, int n, const Type* t) const {
        Value v;
        v.type = t;
        v.c.assign(c.begin() + from, c.begin() + from + n);
        v.owners = owners;
        v.stable = stable;
        v.sampler = sampler;
        return v;
    }
    // Adds the components of `x` after these (initialiser lists, constructors).
    void append(const Value& x) {
        c.insert(c.end(), x.c.begin(), x.c.end());
        owners.insert(owners.end(), x.owners.begin(), x.owners.end());
        stable = stable && x.stable;
    }
};

// Variables: the value a declaration currently names and whether the
// variable owns (may write) its registers.
struct Storage {
    Value value;
    bool owned = false;
};

struct LoopCtx {
    int funcDepth;                 // inline depth of the function the loop is in
    std::optional<Value> contFlag; // set by `continue`
    // A switch runs in a loop block of one iteration, so that `break` leaves it; its
    // `continue` is the enclosing loop's, which it leaves the switch for.
    bool isSwitch = false;
    std::optional<Value> doneFlag; // a long loop's: set where the inner block ends the loop
};

struct FuncCtx {
    const FuncDecl* func;
    std::optional<Value> result;  // return value storage (early returns)
    std::optional<Value> retFlag; // set by an early `return`
    std::optional<Value> simpleResult;
    int loopDepth; // loops open when the function was entered
};

// What a statement may have done to the lanes that run the statements after it.
enum Exit : unsigned { kNone = 0, kContinued = 1, kReturned = 2 };

class Gen {
public:
    Gen(Program& prog, Diagnostics& diag, const Expr* compile, bool rowMajorDefault, bool optimize,
        const StaticValueSource* statics, CompiledShader& out)
        : prog_(prog), types_(prog.types), diag_(diag), compile_(compile),
          rowMajorDefault_(rowMajorDefault), optimize_(optimize), statics_(statics), out_(out),
          b_(compile->op[0] == 'p' ? sh::ProgramKind::Pixel : sh::ProgramKind::Vertex,
             uint8_t(compile->op[3] - '0'),
             uint8_t(std::isdigit((unsigned char)compile->op[5]) ? compile->op[5] - '0' : 0)) {
        pixel_ = compile->op[0] == 'p';
    }
    ~Gen() {
        vars_.clear();
        funcs_.clear();
        loops_.clear();
    }

    bool run();
    bool runStatic(const VarDecl* v);
    void freeTemp(uint16_t r) { free_.push_back(r); }

private:
    // Every instruction goes through here, so a program that grows past the
    // format's limit (deeply repeated inlining) stops at once.
    void emit(Opcode op, sh::Dest d = {}, sh::Source a = {}, sh::Source b = {}, sh::Source c = {}) {
        checkSize();
        b_.Emit(op, d, a, b, c);
    }
    void checkSize() {
        if (b_.InstructionCount() >= sh::kMaxInstructions)
            fail(compile_->loc, format("'%s' cannot be compiled: the program needs more than %u "
                                       "instructions",
                                       compile_->name.c_str(), sh::kMaxInstructions));
    }

private:
    void finishProgram(Loc loc, const std::string& failure);

    [[noreturn]] void fail(Loc loc, const std::string& msg) {
        diag_.error(loc, msg);
        throw CodegenError{};
    }

    // temporaries (codegen_values.cpp)
    [[noreturn]] void failTooManyTemps();
    uint16_t allocTemp(Owners& owners);
    // A value of type t in new temporaries, in the canonical (row-major) layout.
    Value fresh(const Type* t);
    // Like fresh, but every register of an array is consecutive (relative indexing).
    Value freshContiguous(const Type* t);

    // operands and emission (codegen_values.cpp)
    sh::Source srcFor(const std::vector<Comp>& comps, const std::vector<int>& positions,
                      Owners& keep);
    sh::Source srcScalar(const Value& v, Owners& keep) { return srcFor({v.c[0]}, {0}, keep); }
    Value literal(const std::vector<float>& values, const Type* t);
    Value literalScalar(float x) { return literal({x}, types_.scalar(Base::Float)); }
    std::vector<std::vector<int>> chunks(const Value& result);
    // Emits `op` into the fresh value r, one instruction per register of r; `negate`
    // negates the first source.
    void emitChunks(Opcode op, const Value& r, std::initializer_list<const Value*> srcs,
                    bool saturate = false, bool negate = false);
    Value op1(Opcode op, const Value& a, const Type* t, bool saturate = false);
    Value op2(Opcode op, const Value& a, const Value& b, const Type* t);
    Value op3(Opcode op, const Value& a, const Value& b, const Value& c, const Type* t);
    Value neg(const Value& a);
    Value splat(const Value& scalar, const Type* t);
    Value dot(const Value& a, const Value& b);
    void dotInto(const Comp& dst, const Value& a, const Value& b);
    Value scalarAt(const Value& v, int i) { return v.slice(i, 1, types_.scalar(Base::Float)); }

    // constant folding (codegen_constants.cpp)
    std::optional<double> constScalar(const Expr* e);
    bool constFlat(const Expr* e, std::vector<float>& out);

    // conversions (codegen_values.cpp)
    Value convert(const Value& v, const Type* to, Loc loc);
    Value baseConvert(const Value& v, const Type* to);

    // expressions (codegen_expressions.cpp)
    Value zero(const Type* t);
    Value gen(const Expr* e);
    Value genName(const Expr* e);
    Value genBinary(const Expr* e);
    Value integerOp(const std::string& op, const Value& a, const Value& b, const Type* t, Loc loc);
    bool storeDynamicComponent(const Expr* target, const Value& v);
    Value genAssign(const Expr* e);
    Value genIncDec(const Expr* e, bool resultUsed = true);
    bool emitInto(Opcode op, const std::vector<Comp>& dst,
                  std::initializer_list<const Value*> srcs);
    std::optional<Value> updateInPlace(const Expr* target, Opcode op, const Value& operand);
    // An expression evaluated for its effects only (statements, for steps).
    void genEffect(const Expr* e) {
        if (e->kind == ExprKind::PostIncDec || e->kind == ExprKind::PreIncDec)
            genIncDec(e, false);
        else
            gen(e);
    }
    Value genConditional(const Expr* e);
    Value genMember(const Expr* e);
    Value genIndex(const Expr* e);
    Value genConstruct(const Expr* e);
    Value genInitList(const Expr* e, const Type* t);
    Value select(const Value& cond, const Value& a, const Value& b, const Type* t);

    // intrinsics (codegen_intrinsics.cpp)
    Value genIntrinsic(const Expr* e);
    Value genTex(const Expr* e, const std::vector<Value>& args);
    Value genMul(const Value& a, const Value& b, const Type* t);
    Value matrixRow(const Value& m, int r);
    Value matrixColumn(const Value& m, int c);
    Value determinant(const Value& m, int n, const std::vector<int>& rows,
                      const std::vector<int>& cols);

    // lvalues and stores (codegen_stores.cpp)
    struct LValue {
        const Type* type = nullptr;
        std::vector<Comp> c; // element-0 components when dynamic
        bool dynamic = false;
        Value index; // int scalar
        int stride = 0;
        Loc loc;
    };
    LValue lvalue(const Expr* e);
    void store(const LValue& lv, const Value& v);
    void storeComps(const std::vector<Comp>& dst, const Value& v);
    void loadAddress(const Value& index, int stride);
    Value readDynamic(const std::vector<Comp>& elem0, const Type* t, const Value& index,
                      int stride);
    Storage& storageOf(const VarDecl* v, Loc loc);
    void materialize(const VarDecl* v, Storage& s);

    // statements (codegen_statements.cpp)
    unsigned stmt(const Stmt* s);
    unsigned stmts(const std::vector<Stmt*>& list, size_t from);
    void declareLocal(const VarDecl* v, const Expr* init);
    void guardFlags(unsigned exits);

    // loops and switch (codegen_loops.cpp)
    unsigned loop(const Stmt* s);
    unsigned switchStmt(const Stmt* s);
    bool leavesLoop(const Stmt* s, bool nested);
    void loopIteration(const Stmt* s);
    int tripCount(const Stmt* s);

    // calls (codegen_calls.cpp)
    Value call(const Expr* e);
    void enterFunction(const FuncDecl* f);
    Value returnedValue(const FuncCtx& done, const FuncDecl* f);
    const std::set<const VarDecl*>& mutatedIn(const FuncDecl* f);
    void collectMutated(const Stmt* s, std::set<const VarDecl*>& out);
    void collectMutatedExpr(const Expr* e, std::set<const VarDecl*>& out);
    bool needsReturnFlag(const FuncDecl* f);
    bool hasContinue(const Stmt* s);

    // what the program reads and writes (codegen_bindings.cpp)
    void collectGlobals(const FuncDecl* f, std::set<const FuncDecl*>& seen);
    void collectGlobalsExpr(const Expr* e, std::set<const FuncDecl*>& seen);
    void useGlobal(const VarDecl* v);
    void allocateUniforms();
    Value inputValue(const Type* t, const std::string& semantic, Loc loc);
    void writeOutput(const Value& v, const std::string& semantic, Loc loc);
    uint8_t samplerSlot(const VarDecl* s, SamplerDim dim, Loc loc);

    // statics (codegen_statics.cpp)
    void chooseComputedStatics(const FuncDecl* f, const std::set<const FuncDecl*>& reachable);
    bool literalStatic(const VarDecl* v, std::vector<float>& flat);
    void setupStatics(const VarDecl* except);

    Program& prog_;
    TypeTable& types_;
    Diagnostics& diag_;
    const Expr* compile_;
    bool rowMajorDefault_;
    bool optimize_;
    const StaticValueSource* statics_;
    CompiledShader& out_;
    sh::Builder b_;
    bool pixel_ = false;
    std::vector<uint16_t> free_;
    std::map<const VarDecl*, Storage> vars_;
    std::deque<FuncCtx> funcs_; // deques: references stay valid while calls nest
    std::deque<LoopCtx> loops_;
    std::vector<const VarDecl*> usedGlobals_;
    std::set<const VarDecl*> usedSet_;
    std::map<const VarDecl*, int> computed_; // statics read from constants: their value index
    std::map<const VarDecl*, uint8_t> slots_;
    std::vector<uint8_t> declaredSlots_;
    std::map<const FuncDecl*, std::set<const VarDecl*>> mutated_;
    std::vector<const FuncDecl*> inlining_;
    std::vector<std::vector<const VarDecl*>> scopes_;
};

// Calls `visit` with every node of the expression `e`, each before its operands.
template <class Visit>
void forEachNode(const Expr* e, Visit&& visit) {
    if (!e)
        return;
    visit(e);
    for (const Expr* a : e->args)
        forEachNode(a, visit);
}

// Calls `visit` with every expression that `s` and the statements inside it hold: their
// expressions, steps and the initialisers of their declarations (null where a statement
// has none).
template <class Visit>
void forEachExpression(const Stmt* s, Visit&& visit) {
    if (!s)
        return;
    visit(s->expr);
    visit(s->step);
    for (const VarDecl* v : s->vars)
        visit(v->init);
    forEachExpression(s->init, visit);
    forEachExpression(s->then, visit);
    forEachExpression(s->otherwise, visit);
    for (const Stmt* b : s->body)
        forEachExpression(b, visit);
}

// Where field `field` of a value of the struct type `t` starts among its components.
int fieldOffset(const Type* t, int field);

// The component that element `k` of a swizzle names in a value of type `t` (for a
// matrix, k is row * 4 + column).
int swizzledComponent(const Type* t, int k);

// The function declaration that has the body of `f` (f itself or its definition).
inline const FuncDecl* definitionOf(const FuncDecl* f) {
    return f && f->body ? f : f ? f->definition : nullptr;
}

} // namespace rbfx::codegen
