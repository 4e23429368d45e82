// The effect compiler's last stage: parameters, techniques, passes and states.
//
// Sections:
//   1. Constant values (defaults of parameters, annotations)
//   2. State values (enumerants, numbers, parameters, compiled shaders)
//   3. Parameters, techniques and passes
//   4. Entry point
#include "platform/d3dx9/effect/effect_compile.h"

#include "platform/d3dx9/effect/include_files.h"
#include "platform/d3dx9/effect/integer_ops.h"
#include "platform/d3dx9/effect/intrinsics.h"
#include "platform/d3dx9/effect/layout.h"
#include "platform/d3dx9/effect/parse.h"
#include "platform/d3dx9/effect/sema.h"

#include <cmath>
#include <cstring>
#include <map>

namespace rbfx {

// Turns effect source text into a filled EffectDesc: parameters with default values, and
// techniques whose passes hold render states and generated shader programs. compileEffect runs
// preprocessing, parsing and analysis in turn, stopping at the first stage that fails, then hands
// the analyzed program to an EffectBuilder. The builder records the non-static globals first and
// the techniques second, because state values name parameters by their index in out_.params.
// Shaders and statics are generated on demand while a state is being resolved, and caches keep
// repeated uses from generating them again. Problems go to the shared Diagnostics, and its
// failed() decides the final result.
int EffectDesc::findParam(const std::string& name) const {
    // The scan runs in declaration order, so if two parameters shared a name the earlier one would
    // be returned.
    for (size_t i = 0; i < params.size(); i++)
        if (params[i].name == name)
            return int(i);
    // Callers test for a negative index to mean "no such parameter", so -1 must stay outside the
    // range of real indices.
    return -1;
}

namespace {

// Looks through arrays to their element and through structs to their fields, at any nesting depth,
// so a struct holding an array of objects also counts. staticValue uses it to keep such types out
// of precomputation.
bool containsObject(const Type* t) {
    if (t->isObject())
        return true;
    if (t->shape == Shape::Array)
        return containsObject(t->elem);
    if (t->shape == Shape::Struct)
        for (const StructField& f : t->decl->fields)
            if (containsObject(f.type))
                return true;
    return false;
}

// Works on one program for one run() call. It refers to the description, options and diagnostics
// rather than copying them, so all three must outlive it. Its caches are keyed by syntax tree
// nodes, which must therefore stay in place for the whole run.
class EffectBuilder {
public:
    EffectBuilder(EffectDesc& out, const CompileOptions& opts, Diagnostics& diag)
        : out_(out), opts_(opts), diag_(diag) {}
    void run();

private:
    bool constValue(const Expr* e, std::vector<float>& v);
    void annotations(const std::vector<Annotation*>& in, std::vector<FxAnnotation>& out);
    bool stateValue(const StateAssignment* s, const StateInfo* info, FxState& st);
    int shaderFor(const Expr* compile);
    // Passed to generateShader as a callback, so it runs in the middle of generating a shader and
    // may append to out_.statics at that point.
    int staticValue(const VarDecl* v);
    bool literalVector(const Expr* e, std::vector<float>& out);
    void parameter(const VarDecl* v);
    void technique(const Technique* t);

    EffectDesc& out_;
    const CompileOptions& opts_;
    Diagnostics& diag_;
    // Result for a given compile expression, including -1 for one that failed, so a shader
    // variable used by several passes is generated, and its errors reported, only once.
    std::map<const Expr*, int> shaders_;
    // Index into out_.statics by declaration, with -1 remembered for statics that have to be
    // computed inside the shader.
    std::map<const VarDecl*, int> statics_;
    // Result by profile, function and constant argument values; it catches equal compile
    // expressions written in different places, which shaders_ sees as distinct nodes.
    std::map<std::string, int> byKey_;
    std::map<std::string, const VarDecl*> globals_;
};

// ---------------------------------------------------------------------------
// 1. Constant values
// ---------------------------------------------------------------------------

// The flat components of a constant expression (literals, constructors,
// initializer lists, casts, negation and scalar arithmetic).
bool EffectBuilder::constValue(const Expr* e, std::vector<float>& v) {
    // Components are appended to v, so nested calls can build one flat list. On false, v may
    // already hold some components from the parts that folded, and its contents should not be used
    // as a complete value.
    switch (e->kind) {
    case ExprKind::IntLit:
    case ExprKind::FloatLit:
    case ExprKind::BoolLit:
        v.push_back(float(e->number));
        return true;
    case ExprKind::Construct:
        // A single scalar fills the whole type: float3(0.5) appends 0.5 three times. Without this
        // case it would add one component and later size checks would not match.
        if (e->args.size() == 1 && e->args[0]->type->isScalar()) {
            std::vector<float> one;
            if (!constValue(e->args[0], one))
                return false;
            v.insert(v.end(), flatCount(e->type), one[0]);
            return true;
        }
        [[fallthrough]];
    case ExprKind::InitList:
        // Nested lists flatten in reading order, so {1, {2, 3}} gives 1, 2, 3. The count is not
        // checked here; parameter() compares it with the size of the declared type.
        for (const Expr* a : e->args)
            if (!constValue(a, v))
                return false;
        return true;
    case ExprKind::Cast: {
        std::vector<float> in;
        if (!constValue(e->args[0], in) || in.empty())
            return false;
        const Type* from = e->args[0]->type;
        int n = flatCount(e->type);
        std::vector<float> r;
        // A scalar source is repeated for every component of the target, so casting 2 to a float4
        // gives 2, 2, 2, 2.
        if (from->isScalar() || in.size() == 1)
            r.assign(n, in[0]);
        else if (from->isMatrix() && e->type->isMatrix())
            for (int i = 0; i < e->type->rows; i++)
                for (int j = 0; j < e->type->cols; j++)
                    r.push_back(in[i * from->cols + j]);
        else
            r.assign(in.begin(), in.begin() + std::min<size_t>(in.size(), n));
        Base b = e->type->base;
        // Conversion comes after the reshaping and follows the target's base type: for an integer
        // 2.7 becomes 2 and -2.7 becomes -2, while for a bool any nonzero value becomes 1.
        for (float& x : r) {
            if (b == Base::Int || b == Base::Uint)
                x = std::trunc(x);
            else if (b == Base::Bool)
                x = x != 0 ? 1.0f : 0.0f;
        }
        v.insert(v.end(), r.begin(), r.end());
        return true;
    }
    case ExprKind::Unary: {
        std::vector<float> in;
        if (!constValue(e->args[0], in))
            return false;
        // The same bit pattern reads as different numbers when signed and unsigned, so the folding
        // of "~" needs to know which is meant.
        const bool isUnsigned = e->type->base == Base::Uint;
        for (float x : in)
            v.push_back(e->op == "-"   ? -x
                        : e->op == "!" ? float(x == 0)
                        : e->op == "~" ? float(*foldIntegerOp("~", x, 0, isUnsigned))
                                       : x);
        return true;
    }
    case ExprKind::Binary: {
        // component-wise; sema made both operands the result's shape
        std::vector<float> a, b;
        // The sizes are compared because the loop below indexes both operands with the same i.
        if (!e->type->isNumeric() || !constValue(e->args[0], a) || !constValue(e->args[1], b) ||
            a.size() != b.size())
            return false;
        const std::string& o = e->op;
        // Values are carried as floats even for integer types, so integer division needs its
        // fraction cut off: 7 / 2 is computed as 3.5 and stored as 3. Bool operands are treated
        // the same way.
        bool ints = e->type->base != Base::Float;
        for (size_t i = 0; i < a.size(); i++) {
            if (o == "+")
                v.push_back(a[i] + b[i]);
            else if (o == "-")
                v.push_back(a[i] - b[i]);
            else if (o == "*")
                v.push_back(a[i] * b[i]);
            else if (o == "/" && b[i] != 0)
                v.push_back(ints ? std::trunc(a[i] / b[i]) : a[i] / b[i]);
            else if (auto r = foldIntegerOp(o, a[i], b[i], e->type->base == Base::Uint))
                v.push_back(float(*r));
            else
                return false;
        }
        return true;
    }
    case ExprKind::Call: {
        // the intrinsics that default values commonly use
        if (!e->intrinsic)
            return false;
        // All arguments are folded before the intrinsic is looked at, so one argument that is not
        // constant rejects the call whatever the function is.
        std::vector<std::vector<float>> a(e->args.size());
        for (size_t i = 0; i < e->args.size(); i++)
            if (!constValue(e->args[i], a[i]))
                return false;
        auto dot = [](const std::vector<float>& x, const std::vector<float>& y) {
            float d = 0;
            for (size_t i = 0; i < x.size() && i < y.size(); i++)
                d += x[i] * y[i];
            return d;
        };
        switch (e->intrinsic->op) {
        case Intr::Normalize: {
            // For (3, 4) the length is 5 and the result 0.6, 0.8.
            float len = std::sqrt(dot(a[0], a[0]));
            for (float x : a[0])
                v.push_back(x / len);
            return true;
        }
        case Intr::Length:
            v.push_back(std::sqrt(dot(a[0], a[0])));
            return true;
        case Intr::Dot:
            v.push_back(dot(a[0], a[1]));
            return true;
        // Not one of the functions that combine components; fall out to the component-wise group
        // below.
        default:
            break;
        }
        // The remaining functions take one argument and map each component on its own, so saturate
        // of (-1, 0.5, 2) gives 0, 0.5, 1.
        if (a.size() != 1)
            return false;
        for (float x : a[0]) {
            switch (e->intrinsic->op) {
            case Intr::Sqrt:
                v.push_back(std::sqrt(x));
                break;
            case Intr::Sin:
                v.push_back(std::sin(x));
                break;
            case Intr::Cos:
                v.push_back(std::cos(x));
                break;
            case Intr::Abs:
                v.push_back(std::fabs(x));
                break;
            case Intr::Radians:
                v.push_back(x * 0.0174532925f);
                break;
            case Intr::Degrees:
                v.push_back(x * 57.2957795f);
                break;
            case Intr::Saturate:
                v.push_back(std::min(1.0f, std::max(0.0f, x)));
                break;
            default:
                return false;
            }
        }
        return true;
    }
    case ExprKind::Name:
        // Only const variables with an initializer can be followed, since other variables may hold
        // a different value at run time. Chains work through the recursion: with const a = 2 and
        // const b = a * 3, reading b gives 6.
        if (e->var && (e->var->qualifiers & kConst) && e->var->init)
            return constValue(e->var->init, v);
        return false;
    default:
        return false;
    }
}

void EffectBuilder::annotations(const std::vector<Annotation*>& in,
                                std::vector<FxAnnotation>& out) {
    for (const Annotation* a : in) {
        FxAnnotation fa;
        fa.name = a->name;
        fa.type = a->type;
        // Strings go to text and everything else to value, so a reader of the annotation has to
        // look at the field that suits its type.
        if (a->value->kind == ExprKind::StringLit)
            fa.text = a->value->text;
        else
            constValue(a->value, fa.value);
        out.push_back(fa);
    }
}

// ---------------------------------------------------------------------------
// 2. State values
// ---------------------------------------------------------------------------

int EffectBuilder::shaderFor(const Expr* compile) {
    auto it = shaders_.find(compile);
    if (it != shaders_.end())
        return it->second;
    // Passes that compile the same function for the same profile with the same
    // constant arguments share one program.
    std::string key = compile->op + "|" + format("%p", (const void*)compile->func);
    // Once one argument is not constant the key no longer identifies the program, so neither the
    // lookup nor the store in byKey_ may use it.
    bool constant = true;
    for (const Expr* a : compile->args) {
        std::vector<float> v;
        constant = constant && constValue(a, v);
        for (float x : v)
            key += format("|%a", double(x));
    }
    if (constant) {
        auto same = byKey_.find(key);
        if (same != byKey_.end()) {
            // Recording the shared index under this node as well lets the next request for it
            // return at the first lookup, without building the key.
            shaders_[compile] = same->second;
            return same->second;
        }
    }
    CompiledShader cs;
    int index = -1;
    // Lets the generator ask for a static's precomputed value when a shader reads it. The lambda
    // captures this, so it is valid only while the builder exists.
    StaticValueSource statics = [this](const VarDecl* v) { return staticValue(v); };
    if (compile->func &&
        generateShader(out_.program, compile, opts_.rowMajor, opts_.optimize, statics, diag_, cs)) {
        out_.shaders.push_back(std::move(cs));
        index = int(out_.shaders.size()) - 1;
    }
    // A failure is stored too, as -1. Later uses then fail quietly in stateValue instead of
    // repeating the generator's messages.
    shaders_[compile] = index;
    if (constant)
        byKey_[key] = index;
    return index;
}

// The numbers of a state value written out: numbers, negations, {...} lists and
// constructors (float4(1, 0, 0, 1), float3(0.5) for every component). State values are not
// typed by analysis, so this reads the syntax alone.
bool EffectBuilder::literalVector(const Expr* e, std::vector<float>& out) {
    switch (e->kind) {
    case ExprKind::IntLit:
    case ExprKind::FloatLit:
    case ExprKind::BoolLit:
        out.push_back(float(e->number));
        return true;
    case ExprKind::Unary: {
        if (e->op != "-" && e->op != "+")
            return false;
        // The vector may already hold earlier list entries, so only what this operand adds is
        // negated. In {1, -2} the operand starts at index 1, and the result is 1, -2 rather than
        // -1, -2.
        size_t from = out.size();
        if (!literalVector(e->args[0], out))
            return false;
        if (e->op == "-")
            for (size_t i = from; i < out.size(); i++)
                out[i] = -out[i];
        return true;
    }
    case ExprKind::Construct:
        // One argument is spread over all components, as in float3(0.5). It must itself be a
        // single number; float4({1, 2}) is refused here instead of being repeated.
        if (e->args.size() == 1 && e->type && e->type->isNumeric()) {
            std::vector<float> one;
            if (!literalVector(e->args[0], one) || one.size() != 1)
                return false;
            out.insert(out.end(), size_t(e->type->components()), one[0]);
            return true;
        }
        [[fallthrough]];
    case ExprKind::InitList:
        for (const Expr* a : e->args)
            if (!literalVector(a, out))
                return false;
        return true;
    default:
        return false;
    }
}

// The computed value of the static `v`, made the first time a shader reads it; -1 when
// it cannot be computed outside the shader (the shader then computes it, and reports
// what is wrong with it).
int EffectBuilder::staticValue(const VarDecl* v) {
    auto it = statics_.find(v);
    if (it != statics_.end())
        return it->second;
    int index = -1;
    ComputedStatic cs;
    cs.decl = v;
    // Messages from this attempt are dropped on purpose: a failure here is not an error of the
    // effect, because the shader falls back to computing the static itself.
    Diagnostics scratch;
    // The cheap tests come first, so generation is attempted only for types without objects that
    // fit the register limit.
    if (!containsObject(v->type) && registerCount(v->type, true) <= kMaxComputedStaticRegisters &&
        generateStaticValue(out_.program, v, opts_.rowMajor, opts_.optimize, scratch, cs.program)) {
        cs.registers = registerCount(v->type, true);
        // params runs parallel to the program's constants: entry i is the index in out_.params of
        // the parameter that feeds constant i. The parameters must therefore be registered before
        // any shader is generated, an order run() provides.
        for (const ConstantBinding& b : cs.program.constants)
            cs.params.push_back(out_.findParam(b.param->name));
        out_.statics.push_back(std::move(cs));
        index = int(out_.statics.size()) - 1;
    }
    // Set for success and failure alike, so a static is attempted once however many shaders read
    // it.
    statics_[v] = index;
    return index;
}

// Resolves one assignment into st, whose kind, id and name the caller has already set. Depending
// on the state and the expression, the result lands in st.shader, st.value, st.param or st.vector.
// The order of the tests matters: NULL and compile are settled before names, and names before
// literals. On false, the caller drops the state.
bool EffectBuilder::stateValue(const StateAssignment* s, const StateInfo* info, FxState& st) {
    const Expr* e = s->value;
    bool shaderState =
        info->kind == StateKind::VertexShader || info->kind == StateKind::PixelShader;
    // NULL, and for the shader states 0, selects no shader: the fixed-function stage.
    if (e->kind == ExprKind::Null ||
        (shaderState && e->kind == ExprKind::IntLit && e->number == 0)) {
        st.shader = -1;
        st.value = 0;
        return true;
    }
    if (e->kind == ExprKind::Compile) {
        if (!shaderState) {
            diag_.error(e->loc, format("'%s' does not take a shader", s->name.c_str()));
            return false;
        }
        // The profile name alone tells the stage: "ps_2_0" starts with "ps_" and is a pixel
        // profile, and any other prefix is taken as vertex.
        bool pixel = e->op.rfind("ps_", 0) == 0;
        if (pixel != (info->kind == StateKind::PixelShader)) {
            diag_.error(e->loc, format("a %s profile cannot be assigned to %s",
                                       pixel ? "pixel" : "vertex", s->name.c_str()));
            return false;
        }
        st.shader = shaderFor(e);
        return st.shader >= 0;
    }
    if (e->kind == ExprKind::Name) {
        DWORD v;
        // Enumerants are tried before parameters, so a parameter that shares a name with one of
        // this state's enumerants is not reachable here. Vector states skip the enumerant lookup
        // and go straight to parameters.
        if (!shaderState && info->components == 0 && findStateValue(info, e->name, v)) {
            st.value = v;
            return true;
        }
        int p = out_.findParam(e->name);
        if (p >= 0) {
            const VarDecl* d = out_.params[p].decl;
            if (shaderState) {
                if (!d->init || d->init->kind != ExprKind::Compile) {
                    diag_.error(e->loc, format("'%s' is not a compiled shader", e->name.c_str()));
                    return false;
                }
                // A shader variable stands for its initializer, so the compile expression is put
                // into a copy of the assignment and resolved again. That repeats the check of
                // profile against stage, and the copy keeps the state's name for messages. The
                // recursion goes one level deep, as the new value is a compile expression.
                StateAssignment copy = *s;
                copy.value = d->init;
                return stateValue(&copy, info, st);
            }
            if (info->components > 0 && !out_.params[p].type->isNumeric() &&
                out_.params[p].type->shape != Shape::Array) {
                diag_.error(e->loc, format("'%s' is not numeric", e->name.c_str()));
                return false;
            }
            // Only the index is stored, not the value, so the state stays tied to the parameter
            // instead of to its default.
            st.param = p;
            st.components = info->components;
            return true;
        }
        diag_.error(e->loc,
                    format("unknown value '%s' for state '%s'", e->name.c_str(), s->name.c_str()));
        return false;
    }
    if (shaderState) {
        diag_.error(e->loc,
                    format("'%s' takes 'compile', a shader variable, 0 or NULL", s->name.c_str()));
        return false;
    }
    if (info->components > 0) {
        // a vector of floats: {1, 0.5, 0, 1}, float4(...), a number, or a parameter
        st.components = info->components;
        if (!literalVector(e, st.vector) || st.vector.empty()) {
            diag_.error(e->loc, format("'%s' takes numbers or a parameter", s->name.c_str()));
            return false;
        }
        // Fewer values than the state has components are accepted, and st.vector keeps just those
        // given. With four components, {1, 0} passes and five numbers are an error.
        if (st.vector.size() > size_t(info->components)) {
            diag_.error(e->loc, format("'%s' takes at most %d values, %zu given", s->name.c_str(),
                                       int(info->components), st.vector.size()));
            return false;
        }
        return true;
    }
    if (info->kind == StateKind::Texture || info->kind == StateKind::SamplerObject ||
        info->kind == StateKind::Transform) {
        diag_.error(e->loc, format("'%s' needs a parameter name", s->name.c_str()));
        return false;
    }
    // numbers and flags: 0x7, 1.5f, -1, RED | GREEN
    if (e->kind == ExprKind::Binary && e->op == "|") {
        // Each side is resolved as a full value of the same state, so names and numbers mix and
        // longer chains recurse: 1 | 2 | 4 is (1 | 2) | 4, giving 3 and then 7.
        StateAssignment l = *s, r = *s;
        l.value = e->args[0];
        r.value = e->args[1];
        FxState a, b;
        if (!stateValue(&l, info, a) || !stateValue(&r, info, b))
            return false;
        // A parameter has no fixed bits at this point, so it cannot take part in the OR.
        if (a.param >= 0 || b.param >= 0) {
            diag_.error(e->loc, "flags combined with '|' must be constants");
            return false;
        }
        st.value = a.value | b.value;
        return true;
    }
    if (e->kind == ExprKind::Member || e->kind == ExprKind::Call) {
        diag_.error(e->loc, format("unsupported value for state '%s'", s->name.c_str()));
        return false;
    }
    // numbers are typed by the parser only; fold them here
    double x = 0;
    const Expr* n = e;
    double sign = 1;
    // Strips any run of signs and keeps the product, so - -2 ends as +2.
    while (n->kind == ExprKind::Unary && (n->op == "-" || n->op == "+")) {
        if (n->op == "-")
            sign = -sign;
        n = n->args[0];
    }
    if (n->kind != ExprKind::IntLit && n->kind != ExprKind::FloatLit &&
        n->kind != ExprKind::BoolLit) {
        diag_.error(e->loc, format("unsupported value for state '%s'", s->name.c_str()));
        return false;
    }
    x = sign * n->number;
    // st.value is a DWORD for both sorts of state. A float state stores the bit pattern, so 1.5
    // becomes 0x3FC00000, and isFloat tells readers how to interpret it.
    if (info->isFloat) {
        float f = float(x);
        memcpy(&st.value, &f, 4);
    } else {
        // Going through int64_t drops the fraction and keeps negative numbers well defined: -1
        // becomes 0xFFFFFFFF, whereas converting a negative double directly to an unsigned type is
        // undefined.
        st.value = DWORD(int64_t(x));
    }
    return true;
}

// ---------------------------------------------------------------------------
// 3. Parameters, techniques and passes
// ---------------------------------------------------------------------------

void EffectBuilder::parameter(const VarDecl* v) {
    FxParameter p;
    p.name = v->name;
    p.semantic = v->semantic;
    p.decl = v;
    p.type = v->type;
    // The default passed in is row-major if either the compile options or the setting recorded on
    // the declaration asks for it.
    p.rowMajor = v->rowMajor(opts_.rowMajor || v->defaultRowMajor);
    annotations(v->annotations, p.annotations);
    // Numeric, array and struct parameters start as zeros, one float per flat component, so a
    // float4 without an initializer reads 0, 0, 0, 0. The size also serves as the expected count
    // for the initializer below.
    if (v->type->isNumeric() || v->type->shape == Shape::Array || v->type->shape == Shape::Struct)
        p.value.assign(flatCount(v->type), 0.0f);
    if (v->init) {
        if (v->init->kind == ExprKind::StringLit) {
            p.text = v->init->text;
        } else if (v->init->kind == ExprKind::StateBlock) {
            for (const StateAssignment* s : *v->init->states) {
                const StateInfo* info = findState(s->name, true);
                if (!info) {
                    diag_.error(s->loc, format("unknown sampler state '%s'", s->name.c_str()));
                    continue;
                }
                FxState st;
                st.kind = info->kind;
                st.id = info->id;
                st.isFloat = info->isFloat;
                st.name = info->name;
                // A bad state is skipped and the loop goes on, so one run can report several
                // mistakes in the same block.
                if (!stateValue(s, info, st))
                    continue;
                if (info->kind == StateKind::Texture) {
                    // findParam sees only what has been pushed so far, so a sampler's texture must
                    // be declared before the sampler.
                    if (st.param >= 0 && !out_.params[st.param].type->isTexture()) {
                        diag_.error(s->loc, format("'%s' is not a texture",
                                                   out_.params[st.param].name.c_str()));
                        continue;
                    }
                    // The texture is kept apart from the numeric sampler states. If the block sets
                    // it twice, the later assignment wins.
                    p.textureParam = st.param;
                    continue;
                }
                p.samplerStates.push_back(st);
            }
        } else if (v->init->kind != ExprKind::Compile && !p.value.empty()) {
            std::vector<float> val;
            // The count must match exactly. If a float3's initializer folds to two components,
            // that is an error and the zeros stay.
            if (constValue(v->init, val) && val.size() == p.value.size())
                p.value = val;
            else
                diag_.error(v->init->loc, format("the initial value of '%s' must be a constant",
                                                 v->name.c_str()));
        }
    }
    // The index this push creates is what states and statics store, so the order of out_.params
    // must not change afterwards.
    out_.params.push_back(p);
}

void EffectBuilder::technique(const Technique* t) {
    FxTechnique ft;
    ft.name = t->name;
    annotations(t->annotations, ft.annotations);
    for (const Pass* p : t->passes) {
        FxPass fp;
        fp.name = p->name;
        annotations(p->annotations, fp.annotations);
        for (const StateAssignment* s : p->states) {
            const StateInfo* info = findState(s->name, false);
            if (!info) {
                diag_.error(s->loc, format("unknown state '%s'", s->name.c_str()));
                continue;
            }
            FxState st;
            st.kind = info->kind;
            st.id = info->id;
            st.isFloat = info->isFloat;
            st.name = info->name;
            // A negative index is recorded as 0, so later code can use st.index directly.
            st.index = s->index < 0 ? 0 : s->index;
            if (!stateValue(s, info, st))
                continue;
            // Shaders have their own fields in the pass and do not enter fp.states; a repeated
            // assignment replaces the earlier one.
            if (info->kind == StateKind::VertexShader) {
                fp.vertexShader = st.shader;
                continue;
            }
            if (info->kind == StateKind::PixelShader) {
                fp.pixelShader = st.shader;
                continue;
            }
            // These kinds accept a parameter by name, and stateValue has not compared its type
            // with the state, so it is done here. NULL carries no parameter and passes unchecked.
            if ((info->kind == StateKind::Texture || info->kind == StateKind::SamplerObject ||
                 info->kind == StateKind::Transform) &&
                st.param >= 0) {
                const Type* pt = out_.params[st.param].type;
                bool ok = info->kind == StateKind::Texture ? pt->isTexture()
                          : info->kind == StateKind::SamplerObject
                              ? pt->isSampler()
                              : (pt->isMatrix() && pt->rows == 4 && pt->cols == 4);
                if (!ok) {
                    diag_.error(s->loc, format("'%s' cannot be assigned to %s",
                                               out_.params[st.param].name.c_str(), info->name));
                    continue;
                }
            }
            fp.states.push_back(st);
        }
        ft.passes.push_back(fp);
    }
    out_.techniques.push_back(ft);
}

void EffectBuilder::run() {
    // Techniques are left for a second loop so that a pass may use a parameter declared after it
    // in the source. Statics get no entry in out_.params; staticValue deals with them when a
    // shader reads them.
    for (const TopLevel& item : out_.program.items) {
        // Stops once the diagnostics are saturated, leaving the description partly filled.
        if (diag_.saturated())
            return;
        if (item.kind == TopLevel::Var && !(item.var->qualifiers & kStatic))
            parameter(item.var);
    }
    for (const TopLevel& item : out_.program.items) {
        if (diag_.saturated())
            return;
        if (item.kind == TopLevel::Tech)
            technique(item.tech);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// 4. Entry point
// ---------------------------------------------------------------------------

bool compileEffect(const std::string& text, const CompileOptions& options, EffectDesc& out,
                   Diagnostics& diag) {
    // The source is registered in out.sources, the same collection that preprocess receives for
    // included files.
    const SourceFile* file = out.sources.add(options.name, options.dir, text);
    // A reader supplied by the caller replaces disk access entirely; includePath is used only when
    // there is none.
    const IncludeReader reader =
        options.reader ? options.reader : diskIncludeReader(options.includePath);
    std::vector<Token> tokens = preprocess(file, options.defines, reader, out.sources, diag);
    if (diag.failed())
        return false;
    parse(tokens, out.program, diag);
    if (diag.failed())
        return false;
    analyze(out.program, diag);
    // With generateCode off the work ends after analysis: the result tells whether the source is
    // valid, while params, techniques and shaders are not filled in.
    if (diag.failed() || !options.generateCode)
        return !diag.failed();
    EffectBuilder(out, options, diag).run();
    return !diag.failed();
}

} // namespace rbfx
