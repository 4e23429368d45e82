// Types of the effect language and the rules that relate them.
//
// Implements: scalar, vector, matrix, array, struct and object types
// (textures, samplers, shader objects, strings) interned in a table so that
// equal types are the same pointer; the implicit conversion rules (scalar
// splat, vector and matrix truncation, numeric conversions), the common type
// of binary operands, and conversion costs used for overload resolution.
// Intrinsic signatures live in intrinsics.h.
// Leaves out: 16-bit and 64-bit arithmetic (half and double are float),
// typedef'd templates beyond vector<T,N> and matrix<T,R,C>.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace rbfx {

enum class Base : uint8_t {
    Void,
    Bool,
    Int,
    Uint,
    Float,
    String,
    Texture,
    Sampler,
    Struct,
    VertexShader,
    PixelShader
};

enum class Shape : uint8_t { Scalar, Vector, Matrix, Array, Struct, Object, Void };

// What a sampler or texture object addresses.
enum class SamplerDim : uint8_t { Any, Dim1D, Dim2D, Dim3D, Cube };

struct StructDecl;

struct Type {
    Shape shape = Shape::Void;
    Base base = Base::Void;
    int rows = 1; // matrices: rows; vectors and scalars: 1
    int cols = 1; // vectors: size; matrices: columns
    int arraySize = 0;
    const Type* elem = nullptr;       // arrays
    const StructDecl* decl = nullptr; // structs
    SamplerDim dim = SamplerDim::Any; // samplers and textures

    bool isNumeric() const {
        return shape == Shape::Scalar || shape == Shape::Vector || shape == Shape::Matrix;
    }
    bool isScalar() const { return shape == Shape::Scalar; }
    bool isVector() const { return shape == Shape::Vector; }
    bool isMatrix() const { return shape == Shape::Matrix; }
    bool isSampler() const { return shape == Shape::Object && base == Base::Sampler; }
    bool isTexture() const { return shape == Shape::Object && base == Base::Texture; }
    bool isObject() const { return shape == Shape::Object; }
    // Number of scalar components of a numeric value.
    int components() const { return rows * cols; }
    std::string name() const;
};

class TypeTable {
public:
    const Type* voidType();
    const Type* scalar(Base b);
    const Type* vector(Base b, int n); // n == 1 still gives a vector type (float1)
    const Type* matrix(Base b, int rows, int cols);
    // scalar, vector or matrix of the shape of `like` with base `b`
    const Type* numeric(Base b, Shape shape, int rows, int cols);
    const Type* array(const Type* elem, int size);
    const Type* structType(const StructDecl* decl);
    const Type* object(Base b, SamplerDim dim = SamplerDim::Any);
    const Type* withBase(const Type* t, Base b);

private:
    const Type* intern(const Type& t);
    using Key = std::tuple<int, int, int, int, int, const void*, const void*, int>;
    std::deque<Type> types_;
    std::map<Key, const Type*> index_;
};

// How an implicit conversion changes a value; Error means not allowed.
enum class Conversion { Identity, Numeric, Splat, Truncate, Error };

// Implicit conversion from `from` to `to` (as in assignment, argument
// passing, return). Explicit casts allow more (see castAllowed).
Conversion implicitConversion(const Type* from, const Type* to);
bool castAllowed(const Type* from, const Type* to);
// Lower is a better overload match; negative means not convertible.
int conversionCost(const Type* from, const Type* to);

// The base type arithmetic on a and b is done in (float wins over uint,
// uint over int, int over bool).
Base commonBase(Base a, Base b);
// The type both operands of a component-wise binary operator convert to, or
// null when the shapes do not fit. Sets `truncates` when a vector or matrix
// operand is cut down.
const Type* commonType(TypeTable& types, const Type* a, const Type* b, bool& truncates);

} // namespace rbfx
