// Code generation: typed tree to a program of platform/shader. The generator itself
// is the class Gen (codegen_generator.h, which lists the files its work is spread over);
// this file holds the entry point of a shader and the public functions.
#include "platform/d3dx9/effect/codegen.h"

#include "platform/d3dx9/effect/codegen_generator.h"
#include "platform/shader/encoding.h"
#include "platform/shader/optimizer.h"

#include <cctype>
#include <cstring>

namespace rbfx {

namespace codegen {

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
        inlining_.push_back(f);
        enterFunction(f);
        stmts(f->body->body, 0);
        if (f->returnType->shape != Shape::Void)
            writeOutput(returnedValue(funcs_.back(), f), f->returnSemantic, f->loc);
        for (auto& [p, _] : outs)
            writeOutput(vars_[p].value, p->semantic, p->loc);
        finishProgram(compile_->loc, format("'%s' cannot be compiled for %s", f->name.c_str(),
                                            compile_->op.c_str()));
        return true;
    } catch (const CodegenError&) {
        return false;
    }
}

// Ends the program: checks it, cleans it up when optimizing and encodes it. A program
// the builder refuses fails with `failure`, then the builder's reason.
void Gen::finishProgram(Loc loc, const std::string& failure) {
    std::string error;
    if (!b_.Finish(&out_.program, &error))
        fail(loc, failure + ": " + error);
    // The generator's gathering moves and copies into outputs, cleaned up; the outputs
    // keep their bits.
    if (optimize_)
        sh::OptimizeProgram(out_.program);
    out_.tokens = sh::Encode(out_.program);
}

} // namespace codegen

using codegen::Gen;
namespace sh = rb::shader;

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
