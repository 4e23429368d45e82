// Handles of the windowing layer: one table from handle values to objects.
//
// Every window, menu, accelerator table, drawing object, device context and
// icon is an Object registered here. Handle values are small (they fit in 32
// bits, as GetClassLongA needs), never reused while the process runs, and
// checked for their kind on every lookup, so a stale or foreign handle is an
// error and never a dangling pointer.
#pragma once

#include "platform/win/win_types.h"

#include <cstdint>
#include <memory>

namespace rbwin {

enum class ObjectKind { Window, Menu, Accelerators, Bitmap, Font, Brush, DeviceContext, Icon };

struct Object {
    explicit Object(ObjectKind k) : kind(k) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const ObjectKind kind;
    uint32_t handle = 0;
    bool stock = false; // stock objects survive DeleteObject
};

// Takes ownership; returns the new handle value.
uint32_t RegisterObject(std::unique_ptr<Object> object);
// Null when the handle is unknown or of another kind.
Object* LookupObject(const void* handle, ObjectKind kind);
// Any kind; null when unknown.
Object* LookupAnyObject(const void* handle);
// Removes the object from the table and hands it back (null if unknown).
std::unique_ptr<Object> UnregisterObject(const void* handle);

template <class T>
T* Lookup(const void* handle) {
    return static_cast<T*>(LookupObject(handle, T::Kind));
}

template <class H>
H ToHandle(uint32_t value) {
    return reinterpret_cast<H>(static_cast<uintptr_t>(value));
}

} // namespace rbwin
