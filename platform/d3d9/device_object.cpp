// Reference counting of device objects.

#include "platform/d3d9/device_object.h"

#include "platform/d3d9/device.h"

namespace rb::d3d9 {

// Moves an object between alive and deleted as its two counts change. The first public reference
// takes one on the device and the last gives it back, while internal references leave the device's
// count alone. A release that leaves both counts at zero deletes the object. Contained objects
// skip registration with the device, and the destructor tests owner_ to match.
DeviceObject::DeviceObject(Device* device, D3DPOOL pool, bool startReferenced)
    : device_(device), pool_(pool) {
    device_->RegisterObject(this);
    if (startReferenced) {
        publicRefs_ = 1;
        device_->AddRef();
    }
}

DeviceObject::DeviceObject(Device* device, D3DPOOL pool, DeviceObject* owner)
    : device_(device), pool_(pool), owner_(owner) {}

DeviceObject::~DeviceObject() {
    if (!owner_)
        device_->UnregisterObject(this);
}

ULONG DeviceObject::PublicAddRef() {
    if (owner_)
        return owner_->PublicAddRef();
    if (publicRefs_++ == 0)
        device_->AddRef();
    return publicRefs_;
}

ULONG DeviceObject::PublicRelease() {
    if (owner_)
        return owner_->PublicRelease();
    if (publicRefs_ == 0)
        return 0; // an unbalanced Release: ignore rather than corrupt the counts
    ULONG remaining = --publicRefs_;
    if (remaining == 0) {
        // The device pointer is copied first because DestroyIfUnused may delete this object. The
        // device is released last, since the destructor still calls UnregisterObject on it.
        Device* device = device_;
        DestroyIfUnused();
        device->Release();
    }
    return remaining;
}

void DeviceObject::InternalAddRef() {
    if (owner_) {
        owner_->InternalAddRef();
        return;
    }
    ++internalRefs_;
}

void DeviceObject::InternalRelease() {
    if (owner_) {
        owner_->InternalRelease();
        return;
    }
    if (internalRefs_ == 0)
        return;
    --internalRefs_;
    DestroyIfUnused();
}

void DeviceObject::DestroyIfUnused() {
    if (publicRefs_ == 0 && internalRefs_ == 0)
        delete this;
}

HRESULT DeviceObject::GetDeviceInterface(IDirect3DDevice9** ppDevice) {
    if (!ppDevice)
        return D3DERR_INVALIDCALL;
    device_->AddRef();
    *ppDevice = device_;
    return D3D_OK;
}

} // namespace rb::d3d9
