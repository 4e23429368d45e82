// Code generation: what a program reads and writes: the globals it uses, the constant
// registers of uniforms, sampler slots, inputs and outputs by semantic.
#include "platform/d3dx9/effect/codegen_generator.h"

#include <utility>

namespace rbfx::codegen {

// Walks the syntax tree for the globals a function reaches, and gives uniforms, samplers, inputs
// and outputs their registers. useGlobal, collectGlobalsExpr and collectGlobals call one another
// and fill usedGlobals_ in order of first use; allocateUniforms reads that list, so collection has
// to come first. A static that the shader works out itself also brings in the globals its
// initialiser reads, and it is marked as used before that walk, so a cycle ends. Sampler slots are
// given on demand, and inputValue and writeOutput take structs apart field by field.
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

// Names of locals and parameters reach useGlobal too and are turned away there. A call to a
// function without a definition is passed over here; call() reports it when the call is generated.
void Gen::collectGlobalsExpr(const Expr* e, std::set<const FuncDecl*>& seen) {
    forEachNode(e, [&](const Expr* x) {
        if (x->kind == ExprKind::Name && x->var)
            useGlobal(x->var);
        if (x->kind == ExprKind::Call && x->func)
            if (const FuncDecl* f = definitionOf(x->func))
                collectGlobals(f, seen);
    });
}

void Gen::collectGlobals(const FuncDecl* f, std::set<const FuncDecl*>& seen) {
    // Stopping at a function already seen keeps recursion from looping here; rejecting it with an
    // error is left to call().
    if (!f || seen.count(f))
        return;
    seen.insert(f);
    for (const VarDecl* p : f->params)
        collectGlobalsExpr(p->init, seen);
    forEachExpression(f->body, [&](const Expr* e) { collectGlobalsExpr(e, seen); });
}

// The first request for a sampler fixes its slot in slots_ and records it in out_.samplers; later
// requests get the same slot back.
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
            // Example: with slot 0 taken and register s1 written on another sampler, the search
            // passes 0 and 1 and gives slot 2, even if that other sampler is not used.
            while (k < int(sh::kMaxSamplers) && (used.count(k) || reserved.count(k)))
                k++;
            if (k >= int(sh::kMaxSamplers))
                fail(loc, format("more than %u samplers", sh::kMaxSamplers));
            slot = uint8_t(k);
        }
        slots_[s] = slot;
        out_.samplers.push_back(SamplerUse{s, slot});
    }
    // The sampler's own dimension wins. The one passed by the caller counts only when the type
    // leaves it open, and what is still open then becomes 2D.
    SamplerDim d = s->type->dim != SamplerDim::Any ? s->type->dim : dim;
    sh::TextureKind kind = d == SamplerDim::Dim1D   ? sh::TextureKind::Tex1D
                           : d == SamplerDim::Dim3D ? sh::TextureKind::Tex3D
                           : d == SamplerDim::Cube  ? sh::TextureKind::Cube
                                                    : sh::TextureKind::Tex2D;
    // This part runs for repeated requests as well, so declaredSlots_ is what keeps a slot from
    // being declared to the builder twice.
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
        // A static the shader computes itself needs no constant registers, nor does an object such
        // as a sampler. A computed static stays in, because the shader reads it as it reads a
        // uniform.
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
            // The ranges of all explicit registers are known before the second loop places
            // anything else, so a free uniform cannot land on one of them. Ranges are half-open: a
            // float4 at c5 is [5, 6).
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
            // Passes repeat until one moves nothing, because a jump can land in a range already
            // checked. With n = 2 and ranges [4, 6) and [0, 4), the first pass moves 0 to 4, the
            // second moves 4 to 6 and the third finds no overlap.
            for (bool moved = true; moved;) {
                moved = false;
                for (auto& [a, b] : ranges)
                    if (first < b && first + n > a) {
                        first = b;
                        moved = true;
                    }
            }
            ranges.push_back({first, first + n});
            // Registers skipped on the way are not revisited: with c2 taken, a uniform of four
            // registers goes to c3 and the next search starts at 7, leaving c0 and c1 empty.
            next = first + n;
        }
        if (first + n > int(sh::kMaxConstF))
            fail(v->loc, format("uniforms need more than %u constant registers", sh::kMaxConstF));
        std::vector<Slot> slots;
        layoutSlots(v->type, row, first, slots);
        Storage s;
        s.value.type = v->type;
        // Each flat component is tied to its constant register, so reading the variable names that
        // register directly and needs no copy first.
        for (const Slot& sl : slots)
            s.value.c.push_back(Comp{RegFile::ConstF, sl.reg, sl.comp});
        vars_[v] = s;
        out_.constants.push_back(
            ConstantBinding{v, uint16_t(first), uint16_t(n), row,
                            computed != computed_.end() ? computed->second : -1});
        // The program's own name table leaves out computed statics, long names and entries past
        // the limit. Those are still listed in out_.constants.
        if (computed == computed_.end() && v->name.size() <= sh::kMaxNameLength &&
            out_.constants.size() <= sh::kMaxConstantNames)
            b_.DeclareConstant(v->name, RegFile::ConstF, uint16_t(first), uint16_t(n));
    }
}

Value Gen::inputValue(const Type* t, const std::string& semantic, Loc loc) {
    if (t->shape == Shape::Struct) {
        // The components of the fields are joined in declaration order, the flat layout that
        // member access slices later. Each field brings its own semantic, and one given to the
        // struct itself is not used.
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
            // Example: a float4x4 marked TEXCOORD1 reads TEXCOORD1 to TEXCOORD4, and its
            // components are listed row by row.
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
            // The offset counts flat components: after a float4 field, a float2 field is the slice
            // of two components that starts at 4.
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
    // The output components are written as floats, so an int or bool value is converted before it
    // is stored.
    if (t->base != Base::Float)
        src = baseConvert(v, types_.withBase(t, Base::Float));
    storeComps(dst, src);
}

} // namespace rbfx::codegen
