// `GrowableArray` (see growable_array.h).
#include "display/growable_array.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// Implements a list that keeps its elements in one heap block. Append writes at index count and
// first moves the elements to a block twice as large when the current one is full, while At and
// Holds read the slots back according to kind. Each block comes from AllocateBlock, which asks one
// process-wide hook first, so a test can make any growth fail.
static bool (*allocationHook)(size_t bytes) = nullptr;

void SetGrowableArrayAllocationHookForTesting(bool (*hook)(size_t bytes)) {
    allocationHook = hook;
}

static unsigned char* AllocateBlock(size_t bytes) {
    if (allocationHook && !allocationHook(bytes))
        return nullptr;
    return static_cast<unsigned char*>(std::malloc(bytes));
}

GrowableArray::GrowableArray(GrowableArrayKind kind, UINT elementSize)
    : kind(kind), data(nullptr),
      elementSize(kind == PointerElements ? (UINT)sizeof(void*) : elementSize), count(0),
      capacity(0) {}

GrowableArray::~GrowableArray() {
    std::free(data);
}

HRESULT GrowableArray::Append(const void* element) {
    if (elementSize == 0)
        return E_FAIL;
    if (data == nullptr || count + 1 > capacity) {
        // Doubling a capacity above UINT_MAX / 2 would wrap the UINT, so growth is refused here
        // with nothing changed.
        if (capacity > UINT_MAX / 2)
            return E_OUTOFMEMORY;
        UINT newCapacity = capacity == 0 ? 16 : capacity * 2;
        unsigned char* block = AllocateBlock((size_t)newCapacity * elementSize);
        if (!block)
            return E_OUTOFMEMORY;
        // On the first growth data is still null, and memcpy must not be given a null pointer even
        // for zero bytes.
        if (count > 0)
            std::memcpy(block, data, (size_t)count * elementSize);
        std::free(data);
        data = block;
        capacity = newCapacity;
    }
    unsigned char* slot = data + (size_t)count * elementSize;
    // The address of the parameter is the source here, so the slot receives the pointer itself and
    // not the object behind it.
    if (kind == PointerElements)
        std::memcpy(slot, &element, sizeof(element));
    else
        std::memcpy(slot, element, elementSize);
    count++;
    return S_OK;
}

void* GrowableArray::At(UINT index) const {
    unsigned char* slot = data + (size_t)index * elementSize;
    if (kind == PointerElements) {
        void* pointer;
        std::memcpy(&pointer, slot, sizeof(pointer));
        return pointer;
    }
    return slot;
}

bool GrowableArray::Holds(const void* element) const {
    for (UINT i = 0; i < count; i++) {
        const unsigned char* slot = data + (size_t)i * elementSize;
        if (kind == PointerElements) {
            const void* pointer;
            std::memcpy(&pointer, slot, sizeof(pointer));
            if (pointer == element)
                return true;
        } else if (std::memcmp(slot, element, elementSize) == 0) {
            return true;
        }
    }
    return false;
}
