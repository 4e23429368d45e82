// `GrowableArray`: the list container of the display enumeration.
//
// One contiguous heap block holds the elements back to back and doubles when
// it is full (capacities 16, 32, 64, ...); it never shrinks. An array holds
// either copies of fixed-size plain values (`ValueElements`) or plain
// pointers it does not own (`PointerElements`). Failures are HRESULTs; a
// failed growth leaves the array exactly as it was.
#pragma once

#include "platform/win/win_types.h"

#include <cstddef>

enum GrowableArrayKind : int32_t {
    ValueElements = 0,   // each element is a copy of elementSize bytes
    PointerElements = 1, // each element is one pointer
};

class GrowableArray {
public:
    using enum GrowableArrayKind;

    // An empty array; nothing is allocated. With `PointerElements` the given
    // size is ignored and each element is one pointer.
    GrowableArray(GrowableArrayKind kind, UINT elementSize);
    ~GrowableArray();
    GrowableArray(const GrowableArray&) = delete;
    GrowableArray& operator=(const GrowableArray&) = delete;

    // Stores a copy of the elementSize bytes at `element` (`ValueElements`)
    // or the pointer `element` itself (`PointerElements`) at index Size().
    // E_FAIL if elementSize is 0; E_OUTOFMEMORY if the block cannot grow.
    HRESULT Append(const void* element);

    // The stored pointer (`PointerElements`) or the element's address in the
    // block (`ValueElements`; valid until an Append grows the block). The
    // index is not checked: it must be below Size().
    void* At(UINT index) const;

    UINT Size() const { return count; }

    // True if some element equals `element`: pointer equality for
    // `PointerElements`, equal bytes for `ValueElements`.
    bool Holds(const void* element) const;

    // Forgets every element; the block and its capacity stay for reuse.
    void RemoveAll() { count = 0; }

private:
    int32_t kind;
    unsigned char* data;
    UINT elementSize;
    UINT count;
    UINT capacity;
};

// Test seam: when set, `hook` is asked before each block allocation with the
// number of bytes wanted; returning false makes that allocation fail as if
// memory had run out. Null restores plain allocation.
void SetGrowableArrayAllocationHookForTesting(bool (*hook)(size_t bytes));
