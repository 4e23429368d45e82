// The handle table (see objects.h).
#include "platform/win/internal/objects.h"

#include <mutex>
#include <unordered_map>

namespace rbwin {
namespace {

struct Table {
    std::mutex mutex; // PostMessageA may validate windows from other threads
    std::unordered_map<uint32_t, std::unique_ptr<Object>> objects;
    // Handles count up from 0x10000 in steps of 4: 0x10000, 0x10004, 0x10008. Lookups treat 0 as
    // no object.
    uint32_t next = 0x00010000;
};

Table& table() {
    static Table* t = new Table; // lives to the end of the process
    return *t;
}

// Maps a value wider than 32 bits to 0, which means unknown; plain truncation would turn
// 0x100010000 into the handle 0x10000.
uint32_t valueOf(const void* handle) {
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    return v > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(v);
}

} // namespace

uint32_t RegisterObject(std::unique_ptr<Object> object) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    uint32_t h = t.next;
    t.next += 4;
    // Set before the move below, which leaves `object` empty.
    object->handle = h;
    t.objects.emplace(h, std::move(object));
    return h;
}

Object* LookupAnyObject(const void* handle) {
    uint32_t v = valueOf(handle);
    if (v == 0)
        return nullptr;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(v);
    return it == t.objects.end() ? nullptr : it->second.get();
}

Object* LookupObject(const void* handle, ObjectKind kind) {
    Object* o = LookupAnyObject(handle);
    return o && o->kind == kind ? o : nullptr;
}

std::unique_ptr<Object> UnregisterObject(const void* handle) {
    uint32_t v = valueOf(handle);
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(v);
    if (it == t.objects.end())
        return nullptr;
    // Moved out first, as the erase would destroy it. The caller's pointer ends its life after the
    // lock is released, so a destructor may use the table again.
    std::unique_ptr<Object> o = std::move(it->second);
    t.objects.erase(it);
    return o;
}

} // namespace rbwin
