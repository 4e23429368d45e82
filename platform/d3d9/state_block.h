// State blocks: a recorded part of the pipeline state.
//
// A block covers exactly the states its recording set (BeginStateBlock /
// EndStateBlock) or its kind names (CreateStateBlock), including textures,
// buffers and shaders, on which it keeps internal references. Capture
// copies the device's current values of those states into the block; Apply
// sets them on the device.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device_object.h"
#include "platform/d3d9/pipeline_state.h"

namespace rb::d3d9 {

class StateBlock final : public IDirect3DStateBlock9, public DeviceObject {
public:
    explicit StateBlock(Device* device);

    ULONG AddRef() override { return PublicAddRef(); }
    ULONG Release() override { return PublicRelease(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceInterface(ppDevice); }
    HRESULT Capture() override;
    HRESULT Apply() override;

    PipelineState& State() { return state_; }
    StateMask& Mask() { return mask_; }

private:
    ~StateBlock() override;
    PipelineState state_;
    StateMask mask_;
};

} // namespace rb::d3d9
