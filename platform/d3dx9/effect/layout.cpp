// Register layout of values.
#include "platform/d3dx9/effect/layout.h"

#include "platform/d3dx9/effect/ast.h"

namespace rbfx {

// Walks a type recursively and gives every scalar component a register and a position in it.
// Composite types add up the counts returned by their parts, so each part starts just past the
// previous one while the output list grows in flat order. The register count comes from the same
// walk with a throwaway list.
int layoutSlots(const Type* t, bool rowMajor, int base, std::vector<Slot>& out) {
    switch (t->shape) {
    case Shape::Scalar:
    case Shape::Vector:
        for (int i = 0; i < t->cols; i++)
            out.push_back(Slot{uint16_t(base), uint8_t(i)});
        return 1;
    case Shape::Matrix:
        // The loops run row by row for both layouts and only the slot differs: column-major
        // float2x3 puts row 0, column 1 at register base + 1, x.
        for (int r = 0; r < t->rows; r++)
            for (int c = 0; c < t->cols; c++)
                out.push_back(rowMajor ? Slot{uint16_t(base + r), uint8_t(c)}
                                       : Slot{uint16_t(base + c), uint8_t(r)});
        return rowMajor ? t->rows : t->cols;
    case Shape::Array: {
        int used = 0;
        for (int i = 0; i < t->arraySize; i++)
            used += layoutSlots(t->elem, rowMajor, base + used, out);
        return used;
    }
    case Shape::Struct: {
        int used = 0;
        for (const StructField& f : t->decl->fields) {
            bool row = (f.qualifiers & kRowMajor)      ? true
                       : (f.qualifiers & kColumnMajor) ? false
                                                       : rowMajor;
            used += layoutSlots(f.type, row, base + used, out);
        }
        return used;
    }
    case Shape::Object:
        out.push_back(Slot{uint16_t(base), 0});
        return 1;
    case Shape::Void:
        return 0;
    }
    return 0;
}

int registerCount(const Type* t, bool rowMajor) {
    std::vector<Slot> tmp;
    return layoutSlots(t, rowMajor, 0, tmp);
}

} // namespace rbfx
