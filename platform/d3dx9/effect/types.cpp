// Type table and the implicit conversion rules of the effect language.
#include "platform/d3dx9/effect/types.h"

#include "platform/d3dx9/effect/ast.h"

namespace rbfx {

// Gives each type of the effect language one shared object and decides how a value of one type may
// become another. The factory methods fill a Type and pass it, directly or through one another, to
// intern, which returns the same pointer for equal fields, so the conversion rules can test
// sameness by comparing pointers. implicitConversion holds the base rules; castAllowed widens them
// and conversionCost ranks their outcome for overloads. commonType builds its result through the
// same table. Type pointers stay usable only as long as the table that made them.
std::string Type::name() const {
    // Indexed by the numeric value of Base, so the entries must stay in the order of that enum.
    static const char* const kBase[] = {"void",   "bool",         "int",        "uint",
                                        "float",  "string",       "texture",    "sampler",
                                        "struct", "vertexshader", "pixelshader"};
    switch (shape) {
    case Shape::Void:
        return "void";
    case Shape::Scalar:
        return kBase[int(base)];
    case Shape::Vector:
        return std::string(kBase[int(base)]) + std::to_string(cols);
    case Shape::Matrix:
        return std::string(kBase[int(base)]) + std::to_string(rows) + "x" + std::to_string(cols);
    case Shape::Array:
        return elem->name() + "[" + std::to_string(arraySize) + "]";
    case Shape::Struct:
        return "struct " + (decl && !decl->name.empty() ? decl->name : std::string("<anonymous>"));
    case Shape::Object: {
        // Indexed by SamplerDim in enum order: a sampler with Dim2D prints as "sampler2D", and Any
        // adds nothing.
        static const char* const kDim[] = {"", "1D", "2D", "3D", "CUBE"};
        return std::string(kBase[int(base)]) + kDim[int(dim)];
    }
    }
    return "?";
}

// The key covers every field of Type; a new field must join it, or types differing only there
// would share a pointer. Growing the deque at its end leaves earlier elements in place, which
// keeps the pointers already handed out valid.
const Type* TypeTable::intern(const Type& t) {
    Key k{int(t.shape), int(t.base), t.rows, t.cols, t.arraySize, t.elem, t.decl, int(t.dim)};
    auto it = index_.find(k);
    if (it != index_.end())
        return it->second;
    types_.push_back(t);
    index_[k] = &types_.back();
    return &types_.back();
}

const Type* TypeTable::voidType() {
    return intern(Type{});
}

const Type* TypeTable::scalar(Base b) {
    Type t;
    t.shape = Shape::Scalar;
    t.base = b;
    return intern(t);
}

const Type* TypeTable::vector(Base b, int n) {
    Type t;
    t.shape = Shape::Vector;
    t.base = b;
    t.cols = n;
    return intern(t);
}

const Type* TypeTable::matrix(Base b, int rows, int cols) {
    Type t;
    t.shape = Shape::Matrix;
    t.base = b;
    t.rows = rows;
    t.cols = cols;
    return intern(t);
}

const Type* TypeTable::numeric(Base b, Shape shape, int rows, int cols) {
    if (shape == Shape::Scalar)
        return scalar(b);
    if (shape == Shape::Vector)
        return vector(b, cols);
    return matrix(b, rows, cols);
}

// The array takes over its element's base, so conversionCost can compare the bases of two arrays
// directly.
const Type* TypeTable::array(const Type* elem, int size) {
    Type t;
    t.shape = Shape::Array;
    t.base = elem->base;
    t.elem = elem;
    t.arraySize = size;
    return intern(t);
}

// A struct is identified by its declaration's address, so two declarations with the same name
// remain different types.
const Type* TypeTable::structType(const StructDecl* decl) {
    Type t;
    t.shape = Shape::Struct;
    t.base = Base::Struct;
    t.decl = decl;
    return intern(t);
}

const Type* TypeTable::object(Base b, SamplerDim dim) {
    Type t;
    t.shape = Shape::Object;
    t.base = b;
    t.dim = dim;
    return intern(t);
}

// Types that aren't numeric come back unchanged rather than as null; float3 with Int becomes int3.
const Type* TypeTable::withBase(const Type* t, Base b) {
    if (!t->isNumeric())
        return t;
    return numeric(b, t->shape, t->rows, t->cols);
}

Conversion implicitConversion(const Type* from, const Type* to) {
    if (from == to)
        return Conversion::Identity;
    if (from->isNumeric() && to->isNumeric()) {
        if (from->isScalar())
            return to->isScalar() ? Conversion::Numeric : Conversion::Splat;
        int fc = from->components(), tc = to->components();
        if (from->shape == to->shape) {
            if (from->rows == to->rows && from->cols == to->cols)
                return Conversion::Numeric;
            // Both dimensions must be large enough: float4x4 to float3x3 truncates, but float2x4
            // to float3x3 is an Error because 2 < 3.
            if (from->rows >= to->rows && from->cols >= to->cols)
                return Conversion::Truncate;
            return Conversion::Error;
        }
        if (to->isScalar())
            return Conversion::Truncate;
        // vector <-> matrix: a vector fits a matrix of one row or column and
        // a matrix with the same number of components.
        if (from->isVector() && to->isMatrix())
            return (to->rows == 1 || to->cols == 1) && fc >= tc
                       ? (fc == tc ? Conversion::Numeric : Conversion::Truncate)
                   : fc == tc ? Conversion::Numeric
                              : Conversion::Error;
        // Mirrors the vector case: float1x4 to float3 truncates, float2x2 to float4 is Numeric
        // with 4 components each, and float3x3 to float4 is an Error although 9 >= 4.
        if (from->isMatrix() && to->isVector())
            return (from->rows == 1 || from->cols == 1) && fc >= tc
                       ? (fc == tc ? Conversion::Numeric : Conversion::Truncate)
                   : fc == tc ? Conversion::Numeric
                              : Conversion::Error;
        return Conversion::Error;
    }
    // The dimension is not compared, so Identity does not imply equal pointers.
    if (from->isObject() && to->isObject() && from->base == to->base)
        return Conversion::Identity; // sampler2D -> sampler and back
    // Lengths must match exactly, and any permitted element conversion, even a truncating one, is
    // reported as Numeric.
    if (from->shape == Shape::Array && to->shape == Shape::Array &&
        from->arraySize == to->arraySize)
        return implicitConversion(from->elem, to->elem) == Conversion::Error ? Conversion::Error
                                                                             : Conversion::Numeric;
    return Conversion::Error;
}

bool castAllowed(const Type* from, const Type* to) {
    if (implicitConversion(from, to) != Conversion::Error)
        return true;
    // An explicit cast looks only at component counts, so float3x3 to float4 passes here with 9 >=
    // 4.
    if (from->isNumeric() && to->isNumeric())
        return from->components() >= to->components();
    // (Struct)0 fills every field from the scalar.
    if (from->isScalar() && (to->shape == Shape::Struct || to->shape == Shape::Array))
        return true;
    return false;
}

// Callers must test for a negative result before comparing costs, since -1 would otherwise rank as
// the best match.
int conversionCost(const Type* from, const Type* to) {
    switch (implicitConversion(from, to)) {
    case Conversion::Identity:
        return 0;
    case Conversion::Numeric:
        // Reshaping within one base, such as float4 to float2x2, costs 1; changing the base, such
        // as int to float, costs 2.
        return from->base == to->base ? 1 : 2;
    case Conversion::Splat:
        return 3;
    case Conversion::Truncate:
        return 4;
    case Conversion::Error:
        return -1;
    }
    return -1;
}

Base commonBase(Base a, Base b) {
    auto rank = [](Base x) {
        switch (x) {
        case Base::Bool:
            return 0;
        case Base::Int:
            return 1;
        case Base::Uint:
            return 2;
        case Base::Float:
            return 3;
        default:
            return -1;
        }
    };
    // Bases without arithmetic rank -1, and a tie returns a.
    return rank(a) >= rank(b) ? a : b;
}

const Type* commonType(TypeTable& types, const Type* a, const Type* b, bool& truncates) {
    truncates = false;
    if (!a->isNumeric() || !b->isNumeric())
        return nullptr;
    Base base = commonBase(a->base, b->base);
    // A scalar adopts the other operand's shape without counting as truncation: int with float3
    // gives float3.
    if (a->isScalar())
        return types.withBase(b, base);
    if (b->isScalar())
        return types.withBase(a, base);
    if (a->shape == b->shape) {
        // Each dimension shrinks separately, so float4x3 with float3x4 gives float3x3 and cuts
        // both operands.
        int rows = std::min(a->rows, b->rows), cols = std::min(a->cols, b->cols);
        truncates = rows != a->rows || rows != b->rows || cols != a->cols || cols != b->cols;
        return types.numeric(base, a->shape, rows, cols);
    }
    // vector with matrix: only when one of them is really a vector
    const Type* v = a->isVector() ? a : b;
    const Type* m = a->isVector() ? b : a;
    // The result is a vector: float1x4 with float3 gives float3 and truncates, while float2x2 with
    // float4 gives float4 uncut.
    if (m->rows == 1 || m->cols == 1 || v->components() == m->components()) {
        int n = std::min(v->components(), m->components());
        truncates = v->components() != m->components();
        return types.vector(base, n);
    }
    return nullptr;
}

} // namespace rbfx
