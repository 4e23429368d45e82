// Code generation: typed tree to a program of platform/shader.
//
// Sections:
//   1. Values (where each scalar component lives) and temporaries
//   2. Operands and emission helpers
//   3. Constant folding
//   4. Conversions
//   5. Expressions
//   6. Intrinsics
//   7. Lvalues and stores
//   8. Statements and control flow
//   9. Function calls (inlined)
//  10. Entry point: inputs, outputs, uniforms, samplers
//
// Every function call is inlined (the language has no recursion). A value is
// a list of component locations (register file, index, component), so
// swizzles, truncation, splats, transposes and struct members cost no code.
// Control flow maps to the program's structured If/Loop blocks: `continue`
// and early `return` set a flag and the statements after them run under
// If(flag == 0); loops run with a fixed iteration budget and leave through
// BreakIf when their condition fails. Loops with a known trip count that no
// lane leaves early are unrolled when optimizing.
#include "platform/d3dx9/effect/codegen.h"

#include "platform/d3dx9/effect/integer_ops.h"
#include "platform/d3dx9/effect/intrinsics.h"
#include "platform/d3dx9/effect/layout.h"
#include "platform/d3dx9/effect/sema.h"
#include "platform/shader/builder.h"
#include "platform/shader/config.h"
#include "platform/shader/encoding.h"
#include "platform/shader/optimizer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace rbfx {

namespace sh = rb::shader;
using sh::Opcode;
using sh::RegFile;
using sh::RelKind;

// Bits of the integers the bitwise operators work on: integers held as floats are exact
// up to 2^24.
constexpr int kIntegerBits = 24;
// The trip count that stands for every count too large for an int.
constexpr int kTooManyIterations = std::numeric_limits<int>::max();

// Instructions a loop with a known trip count may grow to when it is unrolled.
constexpr uint64_t kUnrollBudget = 1024;
// Iterations of a loop with a known trip count: more than one loop block runs take two
// nested blocks.
constexpr int kMaxLongLoopIterations = sh::kMaxLoopIterations * sh::kMaxLoopIterations;

// Interpolation modifiers written after a colour or texture coordinate semantic
// ("TEXCOORD1_centroid", "COLOR0_pp"): centroid sampling is the same as sampling at the
// pixel centre without multisampling, and arithmetic is always full precision, so both
// are accepted and change nothing.
static std::string withoutModifiers(const std::string& text, bool& modified) {
    static const char* const kModifiers[] = {"_CENTROID", "_PP"};
    std::string s = text;
    modified = false;
    for (bool again = true; again;) {
        again = false;
        for (const char* m : kModifiers) {
            const size_t n = strlen(m);
            if (s.size() > n && s.compare(s.size() - n, n, m) == 0) {
                s.resize(s.size() - n);
                modified = again = true;
            }
        }
    }
    return s;
}

bool parseSemantic(const std::string& written, bool pixel, bool output, sh::Semantic& semantic,
                   uint8_t& index) {
    bool modified = false;
    const std::string text = withoutModifiers(written, modified);
    size_t d = text.size();
    while (d > 0 && std::isdigit((unsigned char)text[d - 1]))
        d--;
    std::string name = text.substr(0, d);
    int n = d < text.size() ? std::atoi(text.c_str() + d) : 0;
    if (n > int(sh::kMaxSemanticIndex))
        return false;
    index = uint8_t(n);
    static const std::pair<const char*, sh::Semantic> kNames[] = {
        {"POSITION", sh::Semantic::Position},
        {"SV_POSITION", sh::Semantic::Position},
        {"POSITIONT", sh::Semantic::PositionT},
        {"NORMAL", sh::Semantic::Normal},
        {"TEXCOORD", sh::Semantic::TexCoord},
        {"COLOR", sh::Semantic::Color},
        {"SV_TARGET", sh::Semantic::Color},
        {"TANGENT", sh::Semantic::Tangent},
        {"BINORMAL", sh::Semantic::Binormal},
        {"BLENDWEIGHT", sh::Semantic::BlendWeight},
        {"BLENDINDICES", sh::Semantic::BlendIndices},
        {"PSIZE", sh::Semantic::PointSize},
        {"FOG", sh::Semantic::Fog},
        {"DEPTH", sh::Semantic::Depth},
        {"SV_DEPTH", sh::Semantic::Depth},
        {"VPOS", sh::Semantic::VPos},
        {"VFACE", sh::Semantic::VFace},
        {"TESSFACTOR", sh::Semantic::TessFactor},
        {"SAMPLE", sh::Semantic::Sample},
    };
    for (auto& [k, s] : kNames)
        if (name == k) {
            semantic = s;
            if (pixel && output && s != sh::Semantic::Color && s != sh::Semantic::Depth)
                return false;
            if (modified &&
                ((pixel && output) || (s != sh::Semantic::Color && s != sh::Semantic::TexCoord)))
                return false;
            return true;
        }
    return false;
}

namespace {

struct CodegenError {};

// ---------------------------------------------------------------------------
// 1. Values and temporaries
// ---------------------------------------------------------------------------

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
    [[noreturn]] void fail(Loc loc, const std::string& msg) {
        diag_.error(loc, msg);
        throw CodegenError{};
    }

    // temporaries
    uint16_t allocTemp(Owners& owners) {
        uint16_t r;
        if (!free_.empty()) {
            r = free_.back();
            free_.pop_back();
        } else {
            if (b_.TempCount() >= sh::kMaxTemps)
                fail(compile_->loc, format("'%s' needs more than %u temporary registers",
                                           compile_->name.c_str(), sh::kMaxTemps));
            r = b_.AllocTemp();
        }
        owners.push_back(std::make_shared<TempOwner>(this, r));
        return r;
    }
    // A value of type t in new temporaries, in the canonical (row-major) layout.
    Value fresh(const Type* t) {
        Value v;
        v.type = t;
        std::vector<Slot> slots;
        int regs = layoutSlots(t, true, 0, slots);
        std::vector<uint16_t> map(regs);
        for (int i = 0; i < regs; i++)
            map[i] = allocTemp(v.owners);
        for (const Slot& s : slots)
            v.c.push_back(Comp{RegFile::Temp, map[s.reg], s.comp});
        return v;
    }
    // Like fresh, but every register of an array is consecutive (relative indexing).
    Value freshContiguous(const Type* t) {
        Value v;
        v.type = t;
        std::vector<Slot> slots;
        int regs = layoutSlots(t, true, 0, slots);
        if (regs == 0)
            return v;
        // Consecutive registers: allocate fresh ones past the builder's count.
        if (b_.TempCount() + regs > int(sh::kMaxTemps))
            fail(compile_->loc, format("'%s' needs more than %u temporary registers",
                                       compile_->name.c_str(), sh::kMaxTemps));
        uint16_t first = b_.AllocTemp(uint16_t(regs));
        for (int i = 0; i < regs; i++)
            v.owners.push_back(std::make_shared<TempOwner>(this, uint16_t(first + i)));
        for (const Slot& s : slots)
            v.c.push_back(Comp{RegFile::Temp, uint16_t(first + s.reg), s.comp});
        return v;
    }

    // 2. operands
    sh::Source srcFor(const std::vector<Comp>& comps, const std::vector<int>& positions,
                      Owners& keep);
    sh::Source srcScalar(const Value& v, Owners& keep) { return srcFor({v.c[0]}, {0}, keep); }
    Value literal(const std::vector<float>& values, const Type* t);
    Value literalScalar(float x) { return literal({x}, types_.scalar(Base::Float)); }
    std::vector<std::vector<int>> chunks(const Value& result);
    void emitChunks(Opcode op, const Value& r, std::initializer_list<const Value*> srcs,
                    bool saturate = false);
    Value op1(Opcode op, const Value& a, const Type* t, bool saturate = false);
    Value op2(Opcode op, const Value& a, const Value& b, const Type* t);
    Value op3(Opcode op, const Value& a, const Value& b, const Value& c, const Type* t);
    Value neg(const Value& a);
    Value splat(const Value& scalar, const Type* t);
    Value dot(const Value& a, const Value& b);
    void dotInto(const Comp& dst, const Value& a, const Value& b);
    Value scalarAt(const Value& v, int i) { return v.slice(i, 1, types_.scalar(Base::Float)); }

    // 3. constants
    std::optional<double> constScalar(const Expr* e);
    bool constFlat(const Expr* e, std::vector<float>& out);

    // 4. conversions
    Value convert(const Value& v, const Type* to, Loc loc);
    Value baseConvert(const Value& v, const Type* to);

    // 5. expressions
    Value gen(const Expr* e);
    Value genName(const Expr* e);
    Value genBinary(const Expr* e);
    Value integerOp(const std::string& op, const Value& a, const Value& b, const Type* t, Loc loc);
    bool storeDynamicComponent(const Expr* target, const Value& v);
    Value genAssign(const Expr* e);
    Value genIncDec(const Expr* e, bool resultUsed = true);
    bool emitInto(Opcode op, const std::vector<Comp>& dst,
                  std::initializer_list<const Value*> srcs);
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

    // 6. intrinsics
    Value genIntrinsic(const Expr* e);
    Value genTex(const Expr* e, const std::vector<Value>& args);
    Value genMul(const Value& a, const Value& b, const Type* t);
    Value matrixRow(const Value& m, int r);
    Value matrixColumn(const Value& m, int c);
    Value determinant(const Value& m, int n, const std::vector<int>& rows,
                      const std::vector<int>& cols);

    // 7. lvalues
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

    // 8. statements
    unsigned stmt(const Stmt* s);
    unsigned stmts(const std::vector<Stmt*>& list, size_t from);
    unsigned loop(const Stmt* s);
    unsigned switchStmt(const Stmt* s);
    bool leavesLoop(const Stmt* s, bool nested);
    void loopIteration(const Stmt* s);
    void declareLocal(const VarDecl* v, const Expr* init);
    void guardFlags(unsigned exits);
    int tripCount(const Stmt* s);
    Value zero(const Type* t);

    // 9. calls
    Value call(const Expr* e);
    const std::set<const VarDecl*>& mutatedIn(const FuncDecl* f);
    void collectMutated(const Stmt* s, std::set<const VarDecl*>& out);
    void collectMutatedExpr(const Expr* e, std::set<const VarDecl*>& out);
    bool needsReturnFlag(const FuncDecl* f);
    bool hasContinue(const Stmt* s);

    // 10. entry
    void collectGlobals(const FuncDecl* f, std::set<const FuncDecl*>& seen);
    void collectGlobalsExpr(const Expr* e, std::set<const FuncDecl*>& seen);
    void collectGlobalsStmt(const Stmt* s, std::set<const FuncDecl*>& seen);
    void useGlobal(const VarDecl* v);
    void chooseComputedStatics(const FuncDecl* f, const std::set<const FuncDecl*>& reachable);
    bool literalStatic(const VarDecl* v, std::vector<float>& flat);
    void setupStatics(const VarDecl* except);
    void allocateUniforms();
    Value inputValue(const Type* t, const std::string& semantic, Loc loc);
    void writeOutput(const Value& v, const std::string& semantic, Loc loc);
    uint8_t samplerSlot(const VarDecl* s, SamplerDim dim, Loc loc);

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

TempOwner::~TempOwner() {
    gen->freeTemp(reg);
}

const FuncDecl* definitionOf(const FuncDecl* f) {
    return f && f->body ? f : f ? f->definition : nullptr;
}

// ---------------------------------------------------------------------------
// 2. Operands and emission helpers
// ---------------------------------------------------------------------------

// A source operand whose component at positions[i] reads comps[i]. Components
// spread over several registers are first gathered into a temporary.
sh::Source Gen::srcFor(const std::vector<Comp>& comps, const std::vector<int>& positions,
                       Owners& keep) {
    bool single = true;
    for (const Comp& c : comps)
        single = single && c.sameRegister(comps[0]);
    uint8_t sw[4] = {0, 0, 0, 0};
    if (single) {
        for (int p = 0; p < 4; p++)
            sw[p] = comps[0].comp;
        for (size_t i = 0; i < comps.size(); i++)
            sw[positions[i]] = comps[i].comp;
        sh::Source s;
        s.file = comps[0].file;
        s.index = comps[0].index;
        s.swizzle = sh::MakeSwizzle(sw[0], sw[1], sw[2], sw[3]);
        s.rel = comps[0].rel;
        s.relComponent = 0;
        return s;
    }
    uint16_t t = allocTemp(keep);
    std::vector<bool> done(comps.size(), false);
    for (size_t i = 0; i < comps.size(); i++) {
        if (done[i])
            continue;
        uint8_t mask = 0;
        for (int p = 0; p < 4; p++)
            sw[p] = comps[i].comp;
        for (size_t j = i; j < comps.size(); j++)
            if (!done[j] && comps[j].sameRegister(comps[i])) {
                done[j] = true;
                mask |= uint8_t(1 << positions[j]);
                sw[positions[j]] = comps[j].comp;
            }
        sh::Source s;
        s.file = comps[i].file;
        s.index = comps[i].index;
        s.rel = comps[i].rel;
        s.swizzle = sh::MakeSwizzle(sw[0], sw[1], sw[2], sw[3]);
        emit(Opcode::Mov, sh::DstTemp(t, mask), s);
    }
    // positions not written read the first component's position
    sh::Source s = sh::SrcTemp(t);
    for (int p = 0; p < 4; p++)
        sw[p] = uint8_t(positions[0]);
    for (size_t i = 0; i < comps.size(); i++)
        sw[positions[i]] = uint8_t(positions[i]);
    s.swizzle = sh::MakeSwizzle(sw[0], sw[1], sw[2], sw[3]);
    return s;
}

Value Gen::literal(const std::vector<float>& values, const Type* t) {
    Value v;
    v.type = t;
    for (size_t i = 0; i < values.size(); i += 4) {
        float x[4];
        size_t n = std::min<size_t>(4, values.size() - i);
        for (size_t k = 0; k < 4; k++)
            x[k] = values[i + (k < n ? k : n - 1)];
        if (n == 1)
            x[1] = x[2] = x[3] = x[0];
        sh::Source s = b_.Literal(x[0], x[1], x[2], x[3]);
        for (size_t k = 0; k < n; k++)
            v.c.push_back(Comp{RegFile::Literal, s.index, uint8_t(k)});
    }
    return v;
}

// The components of a fresh result grouped by register, as flat indices.
std::vector<std::vector<int>> Gen::chunks(const Value& r) {
    std::vector<std::vector<int>> out;
    for (size_t i = 0; i < r.c.size(); i++) {
        if (!out.empty() && r.c[out.back()[0]].sameRegister(r.c[i]) && out.back().size() < 4)
            out.back().push_back(int(i));
        else
            out.push_back({int(i)});
    }
    return out;
}

void Gen::emitChunks(Opcode op, const Value& r, std::initializer_list<const Value*> srcs,
                     bool saturate) {
    for (const std::vector<int>& ch : chunks(r)) {
        Owners keep;
        std::vector<int> pos;
        uint8_t mask = 0;
        for (int i : ch) {
            pos.push_back(r.c[i].comp);
            mask |= uint8_t(1 << r.c[i].comp);
        }
        sh::Source s[3];
        int k = 0;
        for (const Value* v : srcs) {
            std::vector<Comp> comps;
            for (int i : ch)
                comps.push_back(v->c.size() == 1 ? v->c[0] : v->c[i]);
            s[k++] = srcFor(comps, pos, keep);
        }
        sh::Dest d = sh::DstTemp(r.c[ch[0]].index, mask);
        d.saturate = saturate;
        emit(op, d, s[0], s[1], s[2]);
    }
}

Value Gen::op1(Opcode op, const Value& a, const Type* t, bool saturate) {
    Value r = fresh(t);
    emitChunks(op, r, {&a}, saturate);
    return r;
}

Value Gen::op2(Opcode op, const Value& a, const Value& b, const Type* t) {
    Value r = fresh(t);
    emitChunks(op, r, {&a, &b});
    return r;
}

Value Gen::op3(Opcode op, const Value& a, const Value& b, const Value& c, const Type* t) {
    Value r = fresh(t);
    emitChunks(op, r, {&a, &b, &c});
    return r;
}

Value Gen::neg(const Value& a) {
    Value r = fresh(a.type);
    for (const std::vector<int>& ch : chunks(r)) {
        Owners keep;
        std::vector<int> pos;
        std::vector<Comp> comps;
        uint8_t mask = 0;
        for (int i : ch) {
            pos.push_back(r.c[i].comp);
            comps.push_back(a.c[i]);
            mask |= uint8_t(1 << r.c[i].comp);
        }
        emit(Opcode::Mov, sh::DstTemp(r.c[ch[0]].index, mask), srcFor(comps, pos, keep).Neg());
    }
    return r;
}

Value Gen::splat(const Value& s, const Type* t) {
    Value v;
    v.type = t;
    v.owners = s.owners;
    v.stable = s.stable;
    v.c.assign(flatCount(t), s.c[0]);
    return v;
}

Value Gen::dot(const Value& a, const Value& b) {
    Value r = fresh(types_.scalar(Base::Float));
    dotInto(r.c[0], a, b);
    return r;
}

// Writes dot(a, b) straight into one component of a temporary.
void Gen::dotInto(const Comp& dst, const Value& a, const Value& b) {
    int n = int(a.c.size());
    Owners keep;
    std::vector<int> pos;
    for (int i = 0; i < n; i++)
        pos.push_back(n == 1 ? int(dst.comp) : i);
    sh::Source sa = srcFor(a.c, pos, keep), sb = srcFor(b.c, pos, keep);
    Opcode op = n == 1 ? Opcode::Mul : n == 2 ? Opcode::Dp2 : n == 3 ? Opcode::Dp3 : Opcode::Dp4;
    emit(op, sh::DstTemp(dst.index, uint8_t(1 << dst.comp)), sa, sb);
}

// ---------------------------------------------------------------------------
// 3. Constant folding
// ---------------------------------------------------------------------------

std::optional<double> Gen::constScalar(const Expr* e) {
    switch (e->kind) {
    case ExprKind::IntLit:
    case ExprKind::FloatLit:
    case ExprKind::BoolLit:
        return e->number;
    case ExprKind::Name: {
        const VarDecl* v = e->var;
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
        if (e->type->base == Base::Int || e->type->base == Base::Uint)
            return std::trunc(*v);
        if (e->type->base == Base::Bool)
            return *v != 0 ? 1.0 : 0.0;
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
            if (*b == 0)
                return std::nullopt;
            return ints ? std::trunc(*a / *b) : *a / *b;
        }
        if (o == "%") {
            if (*b == 0)
                return std::nullopt;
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
        return foldIntegerOp(o, *a, *b, e->type->base == Base::Uint);
    }
    default:
        return std::nullopt;
    }
}

// The flat component values of a constant initialiser, if it is one.
bool Gen::constFlat(const Expr* e, std::vector<float>& out) {
    if (e->kind == ExprKind::InitList || e->kind == ExprKind::Construct) {
        if (e->kind == ExprKind::Construct && e->args.size() == 1 && e->args[0]->type->isScalar()) {
            auto v = constScalar(e->args[0]);
            if (!v)
                return false;
            out.insert(out.end(), flatCount(e->type), float(*v));
            return true;
        }
        for (const Expr* a : e->args) {
            if (a->type && !a->type->isScalar()) {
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
        std::vector<float> inner;
        if (!constFlat(e->args[0], inner))
            return false;
        for (float x : inner)
            out.push_back(-x);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// 4. Conversions
// ---------------------------------------------------------------------------

// Changes only the base type (float -> int truncates, numbers -> bool test != 0).
Value Gen::baseConvert(const Value& v, const Type* to) {
    Base from = v.type->base;
    Base b = to->base;
    if (b == Base::Bool && from != Base::Bool)
        return op2(Opcode::Sne, v, literalScalar(0), to);
    if ((b == Base::Int || b == Base::Uint) && from == Base::Float)
        return op1(Opcode::Trunc, v, to);
    Value r = v;
    r.type = to;
    return r;
}

Value Gen::convert(const Value& v, const Type* to, Loc loc) {
    if (v.type == to)
        return v;
    const Type* from = v.type;
    if (from->isObject() || to->isObject()) {
        Value r = v;
        r.type = to;
        return r;
    }
    if (from->shape == Shape::Struct || from->shape == Shape::Array) {
        if (flatCount(from) != flatCount(to))
            fail(loc, "unsupported conversion of an aggregate");
        Value r = v;
        r.type = to;
        return r;
    }
    // shape first, keeping the source base
    std::vector<Comp> comps;
    if (from->isScalar()) {
        comps.assign(flatCount(to), v.c[0]);
    } else if (to->isScalar()) {
        comps = {v.c[0]};
    } else if (from->isMatrix() && to->isMatrix()) {
        for (int r = 0; r < to->rows; r++)
            for (int c = 0; c < to->cols; c++)
                comps.push_back(v.c[r * from->cols + c]);
    } else if (to->shape == Shape::Struct || to->shape == Shape::Array) {
        comps.assign(flatCount(to), v.c[0]);
    } else {
        comps.assign(v.c.begin(), v.c.begin() + std::min<size_t>(v.c.size(), flatCount(to)));
    }
    Value shaped;
    shaped.c = comps;
    shaped.owners = v.owners;
    shaped.stable = v.stable;
    if (to->isNumeric())
        shaped.type = types_.withBase(to, from->base);
    else
        shaped.type = to;
    if (!to->isNumeric()) {
        // (Struct)0: every field gets the scalar, converted to the field's base
        return shaped;
    }
    return baseConvert(shaped, to);
}

// ---------------------------------------------------------------------------
// 5. Expressions
// ---------------------------------------------------------------------------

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
        Value x = gen(a);
        v.c.insert(v.c.end(), x.c.begin(), x.c.end());
        v.owners.insert(v.owners.end(), x.owners.begin(), x.owners.end());
        v.stable = v.stable && x.stable;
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

Value Gen::genBinary(const Expr* e) {
    Value a = gen(e->args[0]);
    Value b = gen(e->args[1]);
    const std::string& op = e->op;
    const Type* t = e->type;
    const Type* opnd = e->args[0]->type;
    bool ints = opnd->base == Base::Int || opnd->base == Base::Uint;
    if (op == "+")
        return op2(Opcode::Add, a, b, t);
    if (op == "-")
        return op2(Opcode::Sub, a, b, t);
    if (op == "*")
        return op2(Opcode::Mul, a, b, t);
    if (op == "/") {
        Value q = op2(Opcode::Div, a, b, t);
        return ints ? op1(Opcode::Trunc, q, t) : q;
    }
    if (op == "%") {
        // a - b * trunc(a / b): the sign follows a, as fmod
        Value q = op1(Opcode::Trunc, op2(Opcode::Div, a, b, t), t);
        return op2(Opcode::Sub, a, op2(Opcode::Mul, b, q, t), t);
    }
    if (op == "<")
        return op2(Opcode::Slt, a, b, t);
    if (op == ">")
        return op2(Opcode::Slt, b, a, t);
    if (op == "<=")
        return op2(Opcode::Sge, b, a, t);
    if (op == ">=")
        return op2(Opcode::Sge, a, b, t);
    if (op == "==")
        return op2(Opcode::Seq, a, b, t);
    if (op == "!=")
        return op2(Opcode::Sne, a, b, t);
    if (op == "&&")
        return op2(Opcode::Mul, a, b, t);
    if (op == "||")
        return op2(Opcode::Max, a, b, t);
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

Value Gen::genAssign(const Expr* e) {
    Value r = gen(e->args[1]);
    const Type* t = e->args[0]->type;
    if (e->op != "=") {
        std::string op = e->op.substr(0, e->op.size() - 1);
        bool ints = t->base == Base::Int || t->base == Base::Uint;
        Opcode direct = op == "+"              ? Opcode::Add
                        : op == "-"            ? Opcode::Sub
                        : op == "*"            ? Opcode::Mul
                        : (op == "/" && !ints) ? Opcode::Div
                                               : Opcode::Nop;
        const Expr* target = e->args[0];
        const bool dynamicComponent =
            target->kind == ExprKind::Index && !target->args[0]->type->isObject() &&
            target->args[0]->type->shape != Shape::Array && !constScalar(target->args[1]);
        if (direct != Opcode::Nop && !dynamicComponent) {
            LValue lv = lvalue(e->args[0]);
            if (!lv.dynamic) {
                Value cur;
                cur.type = t;
                cur.c = lv.c;
                if (emitInto(direct, lv.c, {&cur, &r})) {
                    cur.stable = false;
                    return cur;
                }
            }
        }
        Value cur = gen(e->args[0]);
        if (op == "+")
            r = op2(Opcode::Add, cur, r, t);
        else if (op == "-")
            r = op2(Opcode::Sub, cur, r, t);
        else if (op == "*")
            r = op2(Opcode::Mul, cur, r, t);
        else if (op == "/") {
            r = op2(Opcode::Div, cur, r, t);
            if (ints)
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
    if (e->kind == ExprKind::PreIncDec || !resultUsed) {
        LValue lv = lvalue(e->args[0]);
        if (!lv.dynamic) {
            Value cur;
            cur.type = t;
            cur.c = lv.c;
            if (emitInto(op, lv.c, {&cur, &one})) {
                cur.stable = false;
                return cur;
            }
        }
    }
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
    if (e->field >= 0) {
        int off = 0;
        for (int i = 0; i < e->field; i++)
            off += flatCount(bt->decl->fields[i].type);
        return base.slice(off, flatCount(e->type), e->type);
    }
    Value v;
    v.type = e->type;
    v.owners = base.owners;
    v.stable = base.stable;
    for (int i = 0; i < e->swizzleCount; i++) {
        int k = e->swizzle[i];
        int flat = bt->isMatrix() ? (k / 4) * bt->cols + k % 4 : (bt->isScalar() ? 0 : k);
        v.c.push_back(base.c[flat]);
    }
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
        x = baseConvert(x, types_.withBase(x.type, e->type->base));
        v.c.insert(v.c.end(), x.c.begin(), x.c.end());
        v.owners.insert(v.owners.end(), x.owners.begin(), x.owners.end());
        v.stable = v.stable && x.stable;
    }
    return v;
}

// ---------------------------------------------------------------------------
// 6. Intrinsics
// ---------------------------------------------------------------------------

Value Gen::matrixRow(const Value& m, int r) {
    int cols = m.type->cols;
    return m.slice(r * cols, cols, types_.vector(m.type->base, cols));
}

Value Gen::matrixColumn(const Value& m, int c) {
    Value v;
    v.type = types_.vector(m.type->base, m.type->rows);
    v.owners = m.owners;
    v.stable = m.stable;
    for (int r = 0; r < m.type->rows; r++)
        v.c.push_back(m.c[r * m.type->cols + c]);
    return v;
}

static bool inOneRegister(const Value& v) {
    for (const Comp& c : v.c)
        if (!c.sameRegister(v.c[0]))
            return false;
    return true;
}

// Row vector times matrix, matrix times column vector, matrix times matrix.
Value Gen::genMul(const Value& a, const Value& b, const Type* t) {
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
        bool columnsPacked = true;
        for (int c = 0; c < cols; c++)
            columnsPacked = columnsPacked && inOneRegister(matrixColumn(b, c));
        if (columnsPacked || rows == 1) {
            Value r = fresh(t);
            for (int c = 0; c < cols; c++)
                dotInto(r.c[c], a, matrixColumn(b, c));
            return r;
        }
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
    const Type* rowT = types_.vector(t->base, t->cols);
    for (int i = 0; i < at->rows; i++) {
        Value row = genMul(matrixRow(a, i), b, rowT);
        r.c.insert(r.c.end(), row.c.begin(), row.c.end());
        r.owners.insert(r.owners.end(), row.owners.begin(), row.owners.end());
    }
    return r;
}

Value Gen::determinant(const Value& m, int n, const std::vector<int>& rows,
                       const std::vector<int>& cols) {
    const Type* f1 = types_.scalar(Base::Float);
    auto at = [&](int r, int c) { return m.slice(rows[r] * m.type->cols + cols[c], 1, f1); };
    if (n == 1)
        return at(0, 0);
    if (n == 2)
        return op2(Opcode::Sub, op2(Opcode::Mul, at(0, 0), at(1, 1), f1),
                   op2(Opcode::Mul, at(0, 1), at(1, 0), f1), f1);
    Value sum;
    for (int c = 0; c < n; c++) {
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

Value Gen::genTex(const Expr* e, const std::vector<Value>& args) {
    const Intrinsic* in = e->intrinsic;
    const VarDecl* s = args[0].sampler;
    if (!s)
        fail(e->loc, "the sampler of a texture function must be a global sampler");
    uint8_t slot = samplerSlot(s, in->dim, e->loc);
    Value r = fresh(types_.vector(Base::Float, 4));
    Owners keep;
    const Value& coord = args[1];
    std::vector<int> pos;
    for (size_t i = 0; i < coord.c.size(); i++)
        pos.push_back(int(i));
    sh::Source sc = srcFor(coord.c, pos, keep);
    sh::Dest d = sh::DstTemp(r.c[0].index);
    TexForm form = in->form;
    if (form == TexForm::Plain && args.size() == 4)
        form = TexForm::Grad;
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
        sh::Source lod = srcFor({coord.c[3]}, {0}, keep);
        b_.EmitTex(form == TexForm::Lod ? Opcode::TexLod : Opcode::TexBias, d, slot, sc, lod);
        break;
    }
    case TexForm::Grad: {
        std::vector<int> p2;
        for (size_t i = 0; i < args[2].c.size(); i++)
            p2.push_back(int(i));
        sh::Source gx = srcFor(args[2].c, p2, keep), gy = srcFor(args[3].c, p2, keep);
        b_.EmitTex(Opcode::TexGrad, d, slot, sc, gx, gy);
        break;
    }
    }
    return r;
}

Value Gen::genIntrinsic(const Expr* e) {
    const Intrinsic* in = e->intrinsic;
    const Type* t = e->type;
    const Type* f1 = types_.scalar(Base::Float);
    if (in->op == Intr::Sincos) {
        Value x = gen(e->args[0]);
        store(lvalue(e->args[1]), convert(op1(Opcode::Sin, x, x.type), e->args[1]->type, e->loc));
        store(lvalue(e->args[2]), convert(op1(Opcode::Cos, x, x.type), e->args[2]->type, e->loc));
        return zero(t);
    }
    std::vector<Value> a;
    for (const Expr* x : e->args)
        a.push_back(gen(x));
    auto lit = [&](float x) { return literalScalar(x); };
    switch (in->op) {
    case Intr::Abs:
        return op1(Opcode::Abs, a[0], t);
    case Intr::Sign:
        return op1(Opcode::Sign, a[0], t);
    case Intr::Floor:
        return op1(Opcode::Floor, a[0], t);
    case Intr::Ceil:
        return op1(Opcode::Ceil, a[0], t);
    case Intr::Frac:
        return op1(Opcode::Frc, a[0], t);
    case Intr::Trunc:
        return op1(Opcode::Trunc, a[0], t);
    case Intr::Round:
        return op1(Opcode::Floor, op2(Opcode::Add, a[0], lit(0.5f), t), t);
    case Intr::Saturate:
        return op1(Opcode::Mov, a[0], t, true);
    case Intr::Sqrt:
        return op1(Opcode::Sqrt, a[0], t);
    case Intr::Rsqrt:
        return op1(Opcode::Rsq, a[0], t);
    case Intr::Rcp:
        return op1(Opcode::Rcp, a[0], t);
    case Intr::Exp:
        return op1(Opcode::Exp2, op2(Opcode::Mul, a[0], lit(1.44269504f), t), t);
    case Intr::Exp2:
        return op1(Opcode::Exp2, a[0], t);
    case Intr::Log:
        return op2(Opcode::Mul, op1(Opcode::Log2, a[0], t), lit(0.693147181f), t);
    case Intr::Log2:
        return op1(Opcode::Log2, a[0], t);
    case Intr::Log10:
        return op2(Opcode::Mul, op1(Opcode::Log2, a[0], t), lit(0.301029996f), t);
    case Intr::Sin:
        return op1(Opcode::Sin, a[0], t);
    case Intr::Cos:
        return op1(Opcode::Cos, a[0], t);
    case Intr::Tan:
        return op2(Opcode::Div, op1(Opcode::Sin, a[0], t), op1(Opcode::Cos, a[0], t), t);
    case Intr::Asin:
        return op1(Opcode::Asin, a[0], t);
    case Intr::Acos:
        return op1(Opcode::Acos, a[0], t);
    case Intr::Atan:
        return op2(Opcode::Atan2, a[0], splat(lit(1), t), t);
    case Intr::Atan2:
        return op2(Opcode::Atan2, a[0], a[1], t);
    case Intr::Sinh:
    case Intr::Cosh:
    case Intr::Tanh: {
        Value ep = op1(Opcode::Exp2, op2(Opcode::Mul, a[0], lit(1.44269504f), t), t);
        Value en = op1(Opcode::Exp2, op2(Opcode::Mul, a[0], lit(-1.44269504f), t), t);
        Value s = op2(Opcode::Mul, op2(Opcode::Sub, ep, en, t), lit(0.5f), t);
        Value c = op2(Opcode::Mul, op2(Opcode::Add, ep, en, t), lit(0.5f), t);
        return in->op == Intr::Sinh ? s : in->op == Intr::Cosh ? c : op2(Opcode::Div, s, c, t);
    }
    case Intr::Degrees:
        return op2(Opcode::Mul, a[0], lit(57.2957795f), t);
    case Intr::Radians:
        return op2(Opcode::Mul, a[0], lit(0.0174532925f), t);
    case Intr::Ddx:
    case Intr::Ddy:
    case Intr::Fwidth:
        if (!pixel_)
            fail(e->loc, format("'%s' is only available in pixel shaders", in->name));
        if (in->op == Intr::Fwidth)
            return op2(Opcode::Add, op1(Opcode::Abs, op1(Opcode::Ddx, a[0], t), t),
                       op1(Opcode::Abs, op1(Opcode::Ddy, a[0], t), t), t);
        return op1(in->op == Intr::Ddx ? Opcode::Ddx : Opcode::Ddy, a[0], t);
    case Intr::Isnan:
        return op2(Opcode::Sne, a[0], a[0], t);
    case Intr::Isinf:
    case Intr::Isfinite: {
        Value inf = op2(Opcode::Seq, op1(Opcode::Abs, a[0], a[0].type), lit(INFINITY), t);
        return in->op == Intr::Isinf ? inf : op2(Opcode::Seq, inf, lit(0), t);
    }
    case Intr::Min:
        return op2(Opcode::Min, a[0], a[1], t);
    case Intr::Max:
        return op2(Opcode::Max, a[0], a[1], t);
    case Intr::Pow:
        return op2(Opcode::Pow, a[0], a[1], t);
    case Intr::Fmod: {
        Value q = op1(Opcode::Trunc, op2(Opcode::Div, a[0], a[1], t), t);
        return op2(Opcode::Sub, a[0], op2(Opcode::Mul, a[1], q, t), t);
    }
    case Intr::Step:
        return op2(Opcode::Sge, a[1], a[0], t);
    case Intr::Ldexp:
        return op2(Opcode::Mul, a[0], op1(Opcode::Exp2, a[1], t), t);
    case Intr::Clamp:
        return op2(Opcode::Min, op2(Opcode::Max, a[0], a[1], t), a[2], t);
    case Intr::Lerp:
        return op3(Opcode::Lerp, a[0], a[1], a[2], t);
    case Intr::Mad:
        return op3(Opcode::Mad, a[0], a[1], a[2], t);
    case Intr::Smoothstep: {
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
        Value r = op1(Opcode::Rsq, dot(a[0], a[0]), f1);
        return op2(Opcode::Mul, a[0], splat(r, t), t);
    }
    case Intr::Reflect: {
        // i - 2 * dot(n, i) * n
        Value d = dot(a[1], a[0]);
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
        Value s = op2(Opcode::Add, op2(Opcode::Mul, eta, d, f1),
                      op1(Opcode::Sqrt, op2(Opcode::Max, k, lit(0), f1), f1), f1);
        Value r = op2(Opcode::Sub, op2(Opcode::Mul, splat(eta, t), a[0], t),
                      op2(Opcode::Mul, splat(s, t), a[1], t), t);
        Value ok = op2(Opcode::Sge, k, lit(0), f1);
        return op2(Opcode::Mul, r, splat(ok, t), t);
    }
    case Intr::Faceforward: {
        Value d = dot(a[1], a[2]);
        Value negative = op2(Opcode::Slt, d, lit(0), f1);
        return op3(Opcode::Select, splat(negative, t), a[0], neg(a[0]), t);
    }
    case Intr::Cross: {
        Value ay = a[0], bz = a[1];
        auto swz = [&](const Value& v, int x, int y, int z) {
            Value r;
            r.type = v.type;
            r.owners = v.owners;
            r.stable = v.stable;
            r.c = {v.c[x], v.c[y], v.c[z]};
            return r;
        };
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
        Value specular = op2(Opcode::Pow, op2(Opcode::Max, a[1], lit(0), f1), a[2], f1);
        Value ok = op2(Opcode::Mul, op2(Opcode::Sge, a[0], lit(0), f1),
                       op2(Opcode::Sge, a[1], lit(0), f1), f1);
        Value s = op2(Opcode::Mul, specular, ok, f1);
        Value one = lit(1);
        Value r;
        r.type = t;
        r.c = {one.c[0], diffuse.c[0], s.c[0], one.c[0]};
        r.owners = {diffuse.owners[0], s.owners[0]};
        return r;
    }
    case Intr::Any:
    case Intr::All: {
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
        if (!pixel_)
            fail(e->loc, "'clip' is only available in pixel shaders");
        Owners keep;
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
        fail(e->loc, format("'%s' is not supported in shaders", in->name));
    }
}

// ---------------------------------------------------------------------------
// 7. Lvalues and stores
// ---------------------------------------------------------------------------

Storage& Gen::storageOf(const VarDecl* v, Loc loc) {
    auto it = vars_.find(v);
    if (it != vars_.end())
        return it->second;
    if (v->global && !(v->qualifiers & kStatic))
        fail(loc, format("uniform '%s' was not allocated", v->name.c_str()));
    fail(loc, format("'%s' is not available in this shader", v->name.c_str()));
}

// Gives a variable registers of its own before it is written.
void Gen::materialize(const VarDecl* v, Storage& s) {
    if (s.owned)
        return;
    Value copy = v->type->shape == Shape::Array ? freshContiguous(v->type) : fresh(v->type);
    storeComps(copy.c, s.value);
    s.value = copy;
    s.owned = true;
}

Gen::LValue Gen::lvalue(const Expr* e) {
    LValue lv;
    lv.loc = e->loc;
    lv.type = e->type;
    switch (e->kind) {
    case ExprKind::Name: {
        Storage& s = storageOf(e->var, e->loc);
        materialize(e->var, s);
        lv.c = s.value.c;
        return lv;
    }
    case ExprKind::Member: {
        LValue base = lvalue(e->args[0]);
        const Type* bt = e->args[0]->type;
        if (base.dynamic)
            fail(e->loc, "writing a member of a dynamically indexed element is not supported");
        if (e->field >= 0) {
            int off = 0;
            for (int i = 0; i < e->field; i++)
                off += flatCount(bt->decl->fields[i].type);
            lv.c.assign(base.c.begin() + off, base.c.begin() + off + flatCount(e->type));
            return lv;
        }
        for (int i = 0; i < e->swizzleCount; i++) {
            int k = e->swizzle[i];
            int flat = bt->isMatrix() ? (k / 4) * bt->cols + k % 4 : (bt->isScalar() ? 0 : k);
            lv.c.push_back(base.c[flat]);
        }
        return lv;
    }
    case ExprKind::Index: {
        const Type* bt = e->args[0]->type;
        LValue base = lvalue(e->args[0]);
        if (base.dynamic)
            fail(e->loc, "nested dynamic indexing is not supported");
        auto ci = constScalar(e->args[1]);
        int n = flatCount(e->type);
        if (bt->shape == Shape::Array) {
            if (ci) {
                int i = int(*ci);
                if (i < 0 || i >= bt->arraySize)
                    fail(e->loc, format("array index %d out of bounds [0, %d)", i, bt->arraySize));
                lv.c.assign(base.c.begin() + i * n, base.c.begin() + (i + 1) * n);
                return lv;
            }
            lv.dynamic = true;
            lv.c.assign(base.c.begin(), base.c.begin() + n);
            lv.stride = bt->arraySize > 1 ? int(base.c[n].index) - int(base.c[0].index) : 1;
            lv.index = gen(e->args[1]);
            return lv;
        }
        if (!ci)
            fail(e->loc, "vector and matrix components need a constant index");
        int i = int(*ci);
        int count = bt->isVector() ? bt->cols : bt->rows;
        if (i < 0 || i >= count)
            fail(e->loc, format("index %d out of bounds", i));
        lv.c.assign(base.c.begin() + i * n, base.c.begin() + (i + 1) * n);
        return lv;
    }
    default:
        fail(e->loc, "expression is not assignable");
    }
}

// Writes v into the components dst, one Mov per pair of registers.
void Gen::storeComps(const std::vector<Comp>& dst, const Value& v) {
    std::vector<bool> done(dst.size(), false);
    for (size_t i = 0; i < dst.size(); i++) {
        if (done[i])
            continue;
        std::vector<Comp> comps;
        std::vector<int> pos;
        uint8_t mask = 0;
        for (size_t j = i; j < dst.size(); j++)
            if (!done[j] && dst[j].sameRegister(dst[i]) && !(mask & (1 << dst[j].comp)) &&
                v.c[j].sameRegister(v.c[i])) {
                done[j] = true;
                mask |= uint8_t(1 << dst[j].comp);
                comps.push_back(v.c[j]);
                pos.push_back(dst[j].comp);
            }
        Owners keep;
        sh::Dest d;
        d.file = dst[i].file;
        d.index = dst[i].index;
        d.mask = mask;
        d.rel = dst[i].rel;
        d.relComponent = 0;
        emit(Opcode::Mov, d, srcFor(comps, pos, keep));
    }
}

void Gen::store(const LValue& lv, const Value& v) {
    if (!lv.dynamic) {
        storeComps(lv.c, v);
        return;
    }
    loadAddress(lv.index, lv.stride);
    std::vector<Comp> dst = lv.c;
    for (Comp& c : dst) {
        if (c.file != RegFile::Temp)
            fail(lv.loc, "dynamic indexing of this array is not supported for writing");
        c.rel = RelKind::Address;
    }
    // sources must not be relative themselves; v is a plain value here
    storeComps(dst, v);
}

// ---------------------------------------------------------------------------
// 8. Statements and control flow
// ---------------------------------------------------------------------------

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

// After a statement that may have continued or returned some lanes, the
// rest runs only for the others; opens the If blocks (closed by stmts()).
void Gen::guardFlags(unsigned exits) {
    Owners keep;
    if ((exits & kReturned) && funcs_.back().retFlag) {
        if (!loops_.empty() && loops_.back().funcDepth == int(funcs_.size()))
            b_.BreakIf(srcScalar(*funcs_.back().retFlag, keep), sh::CondTest::NonZero);
        b_.If(srcScalar(*funcs_.back().retFlag, keep), sh::CondTest::Zero);
    }
    if ((exits & kContinued) && !loops_.empty() && loops_.back().contFlag) {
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
            bool ret = (exits & kReturned) && funcs_.back().retFlag;
            bool cont = (exits & kContinued) && !loops_.empty() && loops_.back().contFlag;
            guardFlags(exits);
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
        if (!loops_.empty() && loops_.back().doneFlag)
            storeComps(loops_.back().doneFlag->c, literalScalar(1));
        b_.Break();
        return kNone;
    case StmtKind::Continue:
        if (loops_.empty() || !loops_.back().contFlag)
            fail(s->loc, "'continue' outside a loop");
        storeComps(loops_.back().contFlag->c, literalScalar(1));
        if (loops_.back().isSwitch)
            b_.Break();
        return kContinued;
    case StmtKind::Switch:
        return switchStmt(s);
    case StmtKind::Case:
        return kNone;
    case StmtKind::Return: {
        FuncCtx& f = funcs_.back();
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

// ---------------------------------------------------------------------------
// 9. Function calls
// ---------------------------------------------------------------------------

static const VarDecl* rootVar(const Expr* e) {
    while (e &&
           (e->kind == ExprKind::Member || e->kind == ExprKind::Index || e->kind == ExprKind::Cast))
        e = e->args[0];
    return e && e->kind == ExprKind::Name ? e->var : nullptr;
}

void Gen::collectMutatedExpr(const Expr* e, std::set<const VarDecl*>& out) {
    if (!e)
        return;
    if (e->kind == ExprKind::Assign || e->kind == ExprKind::PreIncDec ||
        e->kind == ExprKind::PostIncDec)
        if (const VarDecl* v = rootVar(e->args[0]))
            out.insert(v);
    if (e->kind == ExprKind::Call && e->func) {
        const FuncDecl* f = definitionOf(e->func);
        for (size_t i = 0; f && i < e->args.size() && i < f->params.size(); i++)
            if (f->params[i]->qualifiers & kOut)
                if (const VarDecl* v = rootVar(e->args[i]))
                    out.insert(v);
    }
    if (e->kind == ExprKind::Call && e->intrinsic && e->intrinsic->op == Intr::Sincos)
        for (size_t i = 1; i < e->args.size(); i++)
            if (const VarDecl* v = rootVar(e->args[i]))
                out.insert(v);
    for (const Expr* a : e->args)
        collectMutatedExpr(a, out);
}

void Gen::collectMutated(const Stmt* s, std::set<const VarDecl*>& out) {
    if (!s)
        return;
    collectMutatedExpr(s->expr, out);
    collectMutatedExpr(s->step, out);
    for (const VarDecl* v : s->vars)
        collectMutatedExpr(v->init, out);
    collectMutated(s->init, out);
    collectMutated(s->then, out);
    collectMutated(s->otherwise, out);
    for (const Stmt* b : s->body)
        collectMutated(b, out);
}

const std::set<const VarDecl*>& Gen::mutatedIn(const FuncDecl* f) {
    auto it = mutated_.find(f);
    if (it != mutated_.end())
        return it->second;
    std::set<const VarDecl*>& set = mutated_[f];
    collectMutated(f->body, set);
    return set;
}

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
    if (s->kind == StmtKind::For || s->kind == StmtKind::While || s->kind == StmtKind::Do)
        return false;
    if (hasContinue(s->then) || hasContinue(s->otherwise))
        return true;
    for (const Stmt* b : s->body)
        if (hasContinue(b))
            return true;
    return false;
}

Value Gen::call(const Expr* e) {
    const FuncDecl* f = definitionOf(e->func);
    if (!f)
        fail(e->loc, format("function '%s' is declared but never defined", e->name.c_str()));
    for (const FuncDecl* g : inlining_)
        if (g == f)
            fail(e->loc, format("recursive call to '%s'", f->name.c_str()));
    if (inlining_.size() > 64)
        fail(e->loc, "calls nested too deeply");
    // arguments first, in the caller's context
    std::vector<Value> args(f->params.size());
    for (size_t i = 0; i < f->params.size() && i < e->args.size(); i++) {
        const VarDecl* p = f->params[i];
        if ((p->qualifiers & kOut) && !(p->qualifiers & kIn))
            continue;
        if (p->type->isSampler()) {
            args[i] = gen(e->args[i]);
            continue;
        }
        Value v = gen(e->args[i]);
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
            s.value = p->type->shape == Shape::Array ? freshContiguous(p->type) : fresh(p->type);
            storeComps(s.value.c, args[i]);
            s.owned = true;
        } else {
            s.value = args[i];
            s.value.type = p->type;
        }
        vars_[p] = s;
    }
    FuncCtx ctx{f, std::nullopt, std::nullopt, std::nullopt, int(loops_.size())};
    if (needsReturnFlag(f)) {
        if (f->returnType->shape != Shape::Void) {
            ctx.result = fresh(f->returnType);
            storeComps(ctx.result->c, zero(f->returnType));
        }
        ctx.retFlag = fresh(types_.scalar(Base::Float));
        storeComps(ctx.retFlag->c, literalScalar(0));
    }
    funcs_.push_back(ctx);
    scopes_.emplace_back();
    stmts(f->body->body, 0);
    for (const VarDecl* v : scopes_.back())
        vars_.erase(v);
    scopes_.pop_back();
    FuncCtx done = funcs_.back();
    funcs_.pop_back();
    inlining_.pop_back();
    Value result;
    if (f->returnType->shape == Shape::Void)
        result = zero(f->returnType);
    else if (done.result)
        result = *done.result;
    else if (done.simpleResult)
        result = *done.simpleResult;
    else
        result = zero(f->returnType);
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

// ---------------------------------------------------------------------------
// 10. Entry point
// ---------------------------------------------------------------------------

void Gen::useGlobal(const VarDecl* v) {
    if (!v->global || usedSet_.count(v))
        return;
    usedSet_.insert(v);
    usedGlobals_.push_back(v);
    if ((v->qualifiers & kStatic) && v->init && !computed_.count(v)) {
        std::set<const FuncDecl*> seen;
        collectGlobalsExpr(v->init, seen);
    }
}

void Gen::collectGlobalsExpr(const Expr* e, std::set<const FuncDecl*>& seen) {
    if (!e)
        return;
    if (e->kind == ExprKind::Name && e->var)
        useGlobal(e->var);
    if (e->kind == ExprKind::Call && e->func)
        if (const FuncDecl* f = definitionOf(e->func))
            collectGlobals(f, seen);
    for (const Expr* a : e->args)
        collectGlobalsExpr(a, seen);
}

void Gen::collectGlobalsStmt(const Stmt* s, std::set<const FuncDecl*>& seen) {
    if (!s)
        return;
    collectGlobalsExpr(s->expr, seen);
    collectGlobalsExpr(s->step, seen);
    for (const VarDecl* v : s->vars)
        collectGlobalsExpr(v->init, seen);
    collectGlobalsStmt(s->init, seen);
    collectGlobalsStmt(s->then, seen);
    collectGlobalsStmt(s->otherwise, seen);
    for (const Stmt* b : s->body)
        collectGlobalsStmt(b, seen);
}

void Gen::collectGlobals(const FuncDecl* f, std::set<const FuncDecl*>& seen) {
    if (!f || seen.count(f))
        return;
    seen.insert(f);
    for (const VarDecl* p : f->params)
        collectGlobalsExpr(p->init, seen);
    collectGlobalsStmt(f->body, seen);
}

uint8_t Gen::samplerSlot(const VarDecl* s, SamplerDim dim, Loc loc) {
    auto it = slots_.find(s);
    uint8_t slot;
    if (it != slots_.end()) {
        slot = it->second;
    } else {
        std::set<int> used;
        for (auto& [v, k] : slots_)
            used.insert(k);
        if (s->reg.kind == 's') {
            slot = uint8_t(s->reg.index);
            if (s->reg.index >= int(sh::kMaxSamplers))
                fail(loc, format("sampler register s%d out of range", s->reg.index));
        } else {
            int k = 0;
            // explicit registers of other samplers stay free for them
            std::set<int> reserved;
            for (TopLevel& item : prog_.items)
                if (item.kind == TopLevel::Var && item.var->reg.kind == 's' && item.var != s)
                    reserved.insert(item.var->reg.index);
            while (k < int(sh::kMaxSamplers) && (used.count(k) || reserved.count(k)))
                k++;
            if (k >= int(sh::kMaxSamplers))
                fail(loc, format("more than %u samplers", sh::kMaxSamplers));
            slot = uint8_t(k);
        }
        slots_[s] = slot;
        out_.samplers.push_back(SamplerUse{s, slot});
    }
    SamplerDim d = s->type->dim != SamplerDim::Any ? s->type->dim : dim;
    sh::TextureKind kind = d == SamplerDim::Dim1D   ? sh::TextureKind::Tex1D
                           : d == SamplerDim::Dim3D ? sh::TextureKind::Tex3D
                           : d == SamplerDim::Cube  ? sh::TextureKind::Cube
                                                    : sh::TextureKind::Tex2D;
    bool declared = false;
    for (uint8_t k : declaredSlots_)
        declared = declared || k == slot;
    if (!declared) {
        b_.DeclareSampler(slot, kind);
        declaredSlots_.push_back(slot);
    }
    return slot;
}

void Gen::allocateUniforms() {
    // Explicit c# registers first, then the others in order of use.
    std::vector<std::pair<int, int>> ranges;
    std::vector<const VarDecl*> later;
    for (const VarDecl* v : usedGlobals_) {
        if (((v->qualifiers & kStatic) && !computed_.count(v)) || !v->type || v->type->isObject())
            continue;
        if (v->type->shape == Shape::Struct || v->type->shape == Shape::Array) {
            const Type* t = v->type;
            while (t->shape == Shape::Array)
                t = t->elem;
            if (t->isObject())
                continue;
        }
        if (v->reg.kind == 'c') {
            bool row = v->rowMajor(rowMajorDefault_ || v->defaultRowMajor);
            int n = registerCount(v->type, row);
            ranges.push_back({v->reg.index, v->reg.index + n});
            later.insert(later.begin(), v);
        } else {
            later.push_back(v);
        }
    }
    int next = 0;
    for (const VarDecl* v : later) {
        // A computed static's registers are laid out as the program that computes it
        // writes them: row-major.
        auto computed = computed_.find(v);
        bool row =
            computed != computed_.end() || v->rowMajor(rowMajorDefault_ || v->defaultRowMajor);
        int n = registerCount(v->type, row);
        int first;
        if (v->reg.kind == 'c') {
            first = v->reg.index;
        } else {
            first = next;
            for (bool moved = true; moved;) {
                moved = false;
                for (auto& [a, b] : ranges)
                    if (first < b && first + n > a) {
                        first = b;
                        moved = true;
                    }
            }
            ranges.push_back({first, first + n});
            next = first + n;
        }
        if (first + n > int(sh::kMaxConstF))
            fail(v->loc, format("uniforms need more than %u constant registers", sh::kMaxConstF));
        std::vector<Slot> slots;
        layoutSlots(v->type, row, first, slots);
        Storage s;
        s.value.type = v->type;
        for (const Slot& sl : slots)
            s.value.c.push_back(Comp{RegFile::ConstF, sl.reg, sl.comp});
        vars_[v] = s;
        out_.constants.push_back(
            ConstantBinding{v, uint16_t(first), uint16_t(n), row,
                            computed != computed_.end() ? computed->second : -1});
        if (computed == computed_.end() && v->name.size() <= sh::kMaxNameLength &&
            out_.constants.size() <= sh::kMaxConstantNames)
            b_.DeclareConstant(v->name, RegFile::ConstF, uint16_t(first), uint16_t(n));
    }
}

Value Gen::inputValue(const Type* t, const std::string& semantic, Loc loc) {
    if (t->shape == Shape::Struct) {
        Value v;
        v.type = t;
        for (const StructField& f : t->decl->fields) {
            Value x = inputValue(f.type, f.semantic, f.loc);
            v.c.insert(v.c.end(), x.c.begin(), x.c.end());
        }
        return v;
    }
    if (semantic.empty())
        fail(loc, "an input of the entry function has no semantic");
    sh::Semantic sem;
    uint8_t index;
    if (!parseSemantic(semantic, pixel_, false, sem, index))
        fail(loc, format("unknown input semantic '%s'", semantic.c_str()));
    if (!t->isNumeric() || t->isMatrix() || t->components() > 4) {
        if (t->isMatrix() && t->components() <= 16) {
            // a matrix input takes consecutive semantic indices, one per row
            Value v;
            v.type = t;
            for (int r = 0; r < t->rows; r++) {
                uint16_t reg = b_.DeclareInput(sem, uint8_t(index + r));
                for (int c = 0; c < t->cols; c++)
                    v.c.push_back(Comp{RegFile::Input, reg, uint8_t(c)});
            }
            return v;
        }
        fail(loc, format("input '%s' must be a scalar or vector", semantic.c_str()));
    }
    if (pixel_ && sem == sh::Semantic::Position)
        return zero(t); // the rasterised position is VPOS in pixel shaders
    uint16_t reg = b_.DeclareInput(sem, index);
    Value v;
    v.type = t;
    for (int i = 0; i < t->components(); i++)
        v.c.push_back(Comp{RegFile::Input, reg, uint8_t(i)});
    return v;
}

void Gen::writeOutput(const Value& v, const std::string& semantic, Loc loc) {
    const Type* t = v.type;
    if (t->shape == Shape::Struct) {
        int off = 0;
        for (const StructField& f : t->decl->fields) {
            int n = flatCount(f.type);
            writeOutput(v.slice(off, n, f.type), f.semantic, f.loc);
            off += n;
        }
        return;
    }
    if (semantic.empty())
        fail(loc, "an output of the entry function has no semantic");
    sh::Semantic sem;
    uint8_t index;
    if (!parseSemantic(semantic, pixel_, true, sem, index))
        fail(loc, format("'%s' is not a valid %s shader output", semantic.c_str(),
                         pixel_ ? "pixel" : "vertex"));
    if (!t->isNumeric() || t->isMatrix())
        fail(loc, format("output '%s' must be a scalar or vector", semantic.c_str()));
    uint16_t reg = b_.DeclareOutput(sem, index);
    std::vector<Comp> dst;
    for (int i = 0; i < t->components(); i++)
        dst.push_back(Comp{RegFile::Output, reg, uint8_t(i)});
    Value src = v;
    if (t->base != Base::Float)
        src = baseConvert(v, types_.withBase(t, Base::Float));
    storeComps(dst, src);
}

// Which of the statics the shader reads take their initial value from constant
// registers, computed outside the shader: those with an initialiser that is not a plain
// literal and that no code of the shader writes.
void Gen::chooseComputedStatics(const FuncDecl* f, const std::set<const FuncDecl*>& reachable) {
    if (!statics_ || !*statics_)
        return;
    std::set<const VarDecl*> written;
    collectMutated(f->body, written);
    for (const FuncDecl* g : reachable) {
        collectMutated(g->body, written);
        for (const VarDecl* p : g->params)
            collectMutatedExpr(p->init, written);
    }
    for (const Expr* a : compile_->args)
        collectMutatedExpr(a, written);
    std::vector<float> flat;
    for (const VarDecl* v : usedGlobals_) {
        if (!(v->qualifiers & kStatic) || !v->init || v->type->isObject() || written.count(v))
            continue;
        flat.clear();
        if (literalStatic(v, flat))
            continue;
        int k = (*statics_)(v);
        if (k >= 0)
            computed_[v] = k;
    }
}

// The value of a static const whose initialiser folds to numbers.
bool Gen::literalStatic(const VarDecl* v, std::vector<float>& flat) {
    return (v->qualifiers & kConst) && v->init && v->type->shape != Shape::Array &&
           constFlat(v->init, flat) && int(flat.size()) == flatCount(v->type);
}

// The static globals the program reads, other than the computed ones and `except`:
// constants as literals (in the order the program uses them), then the others in
// registers given their initial value here, in the order they are declared (an
// initialiser reads only statics declared before it).
void Gen::setupStatics(const VarDecl* except) {
    std::vector<const VarDecl*> computedHere;
    for (const VarDecl* v : usedGlobals_) {
        if (v == except || !(v->qualifiers & kStatic) || v->type->isObject() || computed_.count(v))
            continue;
        std::vector<float> flat;
        if (literalStatic(v, flat)) {
            Storage s;
            s.value = literal(flat, v->type);
            vars_[v] = s;
        } else {
            computedHere.push_back(v);
        }
    }
    for (const TopLevel& item : prog_.items) {
        const VarDecl* v = item.kind == TopLevel::Var ? item.var : nullptr;
        if (!v || std::find(computedHere.begin(), computedHere.end(), v) == computedHere.end())
            continue;
        Value init = v->init ? (v->init->kind == ExprKind::InitList ? genInitList(v->init, v->type)
                                                                    : gen(v->init))
                             : zero(v->type);
        Storage s;
        s.value = v->type->shape == Shape::Array ? freshContiguous(v->type) : fresh(v->type);
        storeComps(s.value.c, init);
        s.owned = true;
        vars_[v] = s;
    }
}

// The program that computes the initial value of the static `v` (see generateStaticValue).
bool Gen::runStatic(const VarDecl* v) {
    try {
        out_.pixel = false;
        out_.profile = compile_->op;
        out_.entry = v->name;
        std::set<const FuncDecl*> seen;
        collectGlobalsExpr(v->init, seen);
        allocateUniforms();
        scopes_.emplace_back();
        funcs_.push_back(FuncCtx{nullptr, std::nullopt, std::nullopt, std::nullopt, 0});
        setupStatics(v);
        Value init =
            v->init->kind == ExprKind::InitList ? genInitList(v->init, v->type) : gen(v->init);
        std::vector<Slot> slots;
        int regs = layoutSlots(v->type, true, 0, slots);
        if (regs > kMaxComputedStaticRegisters)
            fail(v->loc, format("'%s' needs more than %d registers", v->name.c_str(),
                                kMaxComputedStaticRegisters));
        std::vector<uint16_t> outputs;
        for (int r = 0; r < regs; r++)
            outputs.push_back(b_.DeclareOutput(sh::Semantic::TexCoord, uint8_t(r)));
        std::vector<Comp> dst;
        for (const Slot& sl : slots)
            dst.push_back(Comp{RegFile::Output, outputs[sl.reg], sl.comp});
        storeComps(dst, init);
        funcs_.pop_back();
        std::string error;
        if (!b_.Finish(&out_.program, &error))
            fail(v->loc, format("the value of '%s' cannot be computed: %s", v->name.c_str(),
                                error.c_str()));
        if (optimize_)
            sh::OptimizeProgram(out_.program);
        out_.tokens = sh::Encode(out_.program);
        return true;
    } catch (const CodegenError&) {
        return false;
    }
}

bool Gen::run() {
    try {
        const FuncDecl* f = definitionOf(compile_->func);
        if (!f)
            fail(compile_->loc, format("'%s' has no body", compile_->name.c_str()));
        out_.pixel = pixel_;
        out_.profile = compile_->op;
        out_.entry = f->name;
        auto collect = [&](std::set<const FuncDecl*>& seen) {
            collectGlobals(f, seen);
            for (const Expr* a : compile_->args) {
                std::set<const FuncDecl*> s2;
                collectGlobalsExpr(a, s2);
            }
        };
        std::set<const FuncDecl*> seen;
        collect(seen);
        chooseComputedStatics(f, seen);
        if (!computed_.empty()) {
            // Again, without what only the computed statics' initialisers read.
            usedGlobals_.clear();
            usedSet_.clear();
            std::set<const FuncDecl*> again;
            collect(again);
        }
        allocateUniforms();
        scopes_.emplace_back();
        funcs_.push_back(FuncCtx{f, std::nullopt, std::nullopt, std::nullopt, 0});
        setupStatics(nullptr);
        funcs_.pop_back();
        // parameters: inputs, uniform arguments of compile, outputs
        size_t uniformArg = 0;
        std::vector<std::pair<const VarDecl*, bool>> outs;
        const std::set<const VarDecl*>& mut = mutatedIn(f);
        for (const VarDecl* p : f->params) {
            Storage s;
            if (p->qualifiers & kUniform) {
                if (uniformArg >= compile_->args.size())
                    fail(p->loc, format("uniform parameter '%s' needs a value in the compile "
                                        "statement",
                                        p->name.c_str()));
                funcs_.push_back(FuncCtx{f, std::nullopt, std::nullopt, std::nullopt, 0});
                s.value = gen(compile_->args[uniformArg++]);
                funcs_.pop_back();
            } else if ((p->qualifiers & kOut) && !(p->qualifiers & kIn)) {
                s.value = fresh(p->type);
                storeComps(s.value.c, zero(p->type));
                s.owned = true;
                outs.push_back({p, true});
            } else {
                s.value = inputValue(p->type, p->semantic, p->loc);
                if (p->qualifiers & kOut)
                    outs.push_back({p, true});
            }
            if (!s.owned && (mut.count(p) || p->type->shape == Shape::Array)) {
                Value copy =
                    p->type->shape == Shape::Array ? freshContiguous(p->type) : fresh(p->type);
                storeComps(copy.c, s.value);
                s.value = copy;
                s.owned = true;
            }
            s.value.type = p->type;
            vars_[p] = s;
        }
        FuncCtx ctx{f, std::nullopt, std::nullopt, std::nullopt, 0};
        if (needsReturnFlag(f)) {
            if (f->returnType->shape != Shape::Void) {
                ctx.result = fresh(f->returnType);
                storeComps(ctx.result->c, zero(f->returnType));
            }
            ctx.retFlag = fresh(types_.scalar(Base::Float));
            storeComps(ctx.retFlag->c, literalScalar(0));
        }
        inlining_.push_back(f);
        funcs_.push_back(ctx);
        scopes_.emplace_back();
        stmts(f->body->body, 0);
        FuncCtx done = funcs_.back();
        if (f->returnType->shape != Shape::Void) {
            Value r = done.result         ? *done.result
                      : done.simpleResult ? *done.simpleResult
                                          : zero(f->returnType);
            r.type = f->returnType;
            writeOutput(r, f->returnSemantic, f->loc);
        }
        for (auto& [p, _] : outs)
            writeOutput(vars_[p].value, p->semantic, p->loc);
        std::string error;
        if (!b_.Finish(&out_.program, &error))
            fail(compile_->loc, format("'%s' cannot be compiled for %s: %s", f->name.c_str(),
                                       compile_->op.c_str(), error.c_str()));
        // The generator's gathering moves and copies into outputs, cleaned up; the
        // outputs keep their bits.
        if (optimize_)
            sh::OptimizeProgram(out_.program);
        out_.tokens = sh::Encode(out_.program);
        return true;
    } catch (const CodegenError&) {
        return false;
    }
}

} // namespace

bool generateShader(Program& prog, const Expr* compile, bool rowMajorDefault, bool optimize,
                    const StaticValueSource& statics, Diagnostics& diag, CompiledShader& out) {
    Gen g(prog, diag, compile, rowMajorDefault, optimize, &statics, out);
    return g.run();
}

bool generateStaticValue(Program& prog, const VarDecl* v, bool rowMajorDefault, bool optimize,
                         Diagnostics& diag, CompiledShader& out) {
    if (!v->init)
        return false;
    // The program is a vertex program of the highest model: it has no inputs and runs
    // once per computation.
    Expr compile;
    compile.kind = ExprKind::Compile;
    compile.loc = v->loc;
    compile.op = "vs_3_0";
    compile.name = v->name;
    Gen g(prog, diag, &compile, rowMajorDefault, optimize, nullptr, out);
    return g.runStatic(v);
}

} // namespace rbfx
