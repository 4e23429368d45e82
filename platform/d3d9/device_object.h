// Reference counting shared by every object a device creates.
//
// An object has two counts. The public count is what AddRef and Release
// return to the application; while it is above zero the object holds one
// reference on its device, so a device released while anything it created is
// alive reports a count above zero. The internal count is held by the device
// itself for bindings (a texture set on a stage, a bound render target, a
// buffer on a stream, the objects a state block records); it never shows in
// the public count. The object is destroyed when both reach zero.
//
// Objects that live inside another (the levels of a texture) forward both
// counts to their owner and are destroyed with it.
#pragma once

#include "platform/d3d9/d3d9.h"

namespace rb::d3d9 {

class Device;

class DeviceObject {
public:
    // Explicitly created objects start with one public reference; objects the
    // device makes for itself (the back buffer, the automatic depth-stencil
    // surface) start with none.
    DeviceObject(Device* device, D3DPOOL pool, bool startReferenced);
    DeviceObject(const DeviceObject&) = delete;
    DeviceObject& operator=(const DeviceObject&) = delete;

    ULONG PublicAddRef();
    ULONG PublicRelease();
    void InternalAddRef();
    void InternalRelease();

    ULONG PublicRefs() const { return owner_ ? owner_->publicRefs_ : publicRefs_; }
    Device* OwningDevice() const { return device_; }
    D3DPOOL Pool() const { return pool_; }
    HRESULT GetDeviceInterface(IDirect3DDevice9** ppDevice);

protected:
    // A contained object: counts forward to `owner`, which deletes it.
    DeviceObject(Device* device, D3DPOOL pool, DeviceObject* owner);
    virtual ~DeviceObject();

private:
    void DestroyIfUnused();

    Device* device_;
    D3DPOOL pool_;
    DeviceObject* owner_ = nullptr;
    ULONG publicRefs_ = 0;
    ULONG internalRefs_ = 0;
};

// Takes and drops internal references for a binding slot.
template <typename T>
void BindInternal(T*& slot, T* object) {
    if (slot == object)
        return;
    if (object)
        object->InternalAddRef();
    T* old = slot;
    slot = object;
    if (old)
        old->InternalRelease();
}

} // namespace rb::d3d9
