// The timing device and its runtime (see gather_timing.h).
#include "bench/app/gather_timing.h"

#include "platform/d3d9/soft/pipeline_stats.h"
#include "platform/win/windows.h"
#include "tests/support/forwarding_device.h"

#include <chrono>

namespace gather_timing {
namespace {

using Clock = std::chrono::steady_clock;
namespace soft = rb::d3d9::soft;

// What the timing device measured since the current frame started; the bake
// takes it at each frame start. One device draws at a time (the frame loop's
// thread).
FrameCosts openFrame;

// The clock is steady, so the difference cannot be negative and the cast to unsigned keeps its
// value.
uint64_t NanosecondsSince(Clock::time_point start) {
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start)
        .count();
}

// Overrides the calls that are timed and inherits the rest from ForwardingDevice. The state
// queries in DrawPart and OnBackBuffer go straight to inner, so sorting a call adds nothing to the
// counts.
class TimingDevice final : public ForwardingDevice {
public:
    using ForwardingDevice::ForwardingDevice;

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override {
        // DrawPart runs while the arguments are evaluated, before Timed reads the clock, so the
        // cost of the state queries stays out of the measured time.
        return Timed(DrawPart(true), [&] { return inner->DrawPrimitive(type, start, count); });
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT minIndex, UINT vertices,
                                 UINT start, UINT count) override {
        return Timed(DrawPart(true), [&] {
            return inner->DrawIndexedPrimitive(type, base, minIndex, vertices, start, count);
        });
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data,
                            UINT stride) override {
        // The vertices come from the caller's memory, so this draw cannot count as kScene: with a
        // vertex program bound it is kReduction.
        return Timed(DrawPart(false),
                     [&] { return inner->DrawPrimitiveUP(type, count, data, stride); });
    }
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT count,
                                   const void* indices, D3DFORMAT indexFormat, const void* data,
                                   UINT stride) override {
        return Timed(DrawPart(false), [&] {
            return inner->DrawIndexedPrimitiveUP(type, minIndex, vertices, count, indices,
                                                 indexFormat, data, stride);
        });
    }
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override {
        // A clear is sorted by its target alone. Bound programs play no part, unlike in DrawPart.
        return Timed(OnBackBuffer() ? kOverlayClear : kMask,
                     [&] { return inner->Clear(count, rects, flags, color, z, stencil); });
    }
    HRESULT Present(const RECT* source, const RECT* dest, HWND window,
                    const RGNDATA* dirty) override {
        return Timed(kPresent, [&] { return inner->Present(source, dest, window, dirty); });
    }

private:
    // Private, so that a device cannot be a local variable or be deleted from outside; its
    // lifetime goes by its reference count.
    ~TimingDevice() override = default;

    // Runs one forwarded call and adds its time to openFrame. The call's result goes back
    // unchanged, and a call that fails is still timed and counted.
    template <class Call>
    HRESULT Timed(Part part, Call call) {
        soft::PipelineStats before;
        // The pipeline's counters keep growing, so a scene draw needs a reading on each side. The
        // first is taken before the clock starts and the second after the time is added, which
        // keeps the cost of reading out of ns.
        if (part == kScene) {
            before = soft::ReadPipelineStats();
        }
        const Clock::time_point start = Clock::now();
        const HRESULT hr = call();
        openFrame.ns[part] += NanosecondsSince(start);
        openFrame.calls[part] += 1;
        if (part == kScene) {
            const soft::PipelineStats after = soft::ReadPipelineStats();
            // Adds the growth during this draw: if vertexNs reads 500 before and 800 after, the
            // frame gains 300.
            openFrame.sceneVertexNs += after.vertexNs - before.vertexNs;
            openFrame.sceneRasterNs += after.rasterNs - before.rasterNs;
        }
        return hr;
    }

    // The part a draw belongs to, from the programs bound and the target.
    Part DrawPart(bool fromBuffers) {
        IDirect3DVertexShader9* vs = nullptr;
        IDirect3DPixelShader9* ps = nullptr;
        // Each getter hands out a reference of its own, and a null pointer means that no program
        // is bound. Just the null test is needed, so both references are given back at once;
        // keeping them would leak one per draw.
        inner->GetVertexShader(&vs);
        inner->GetPixelShader(&ps);
        const bool vertexProgram = vs != nullptr, pixelProgram = ps != nullptr;
        if (vs != nullptr) {
            vs->Release();
        }
        if (ps != nullptr) {
            ps->Release();
        }
        // The order of the tests decides the part. A vertex program with buffers is kScene
        // whatever the target is. Past this test, a program of either kind means kReduction, so a
        // buffer draw with a pixel program alone lands there too.
        if (vertexProgram && fromBuffers) {
            return kScene;
        }
        if (vertexProgram || pixelProgram) {
            return kReduction;
        }
        // Just the fixed-function draws get this far, so the target is looked up for them alone.
        if (!OnBackBuffer()) {
            return kMask;
        }
        return fromBuffers ? kOverlayBuffers : kOverlayQuads;
    }

    bool OnBackBuffer() {
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* back = nullptr;
        inner->GetRenderTarget(0, &target);
        inner->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        // Compares the interface pointers while both references are still held. A missing render
        // target gives false, so the call then counts as kMask.
        const bool same = target != nullptr && target == back;
        if (target != nullptr) {
            target->Release();
        }
        if (back != nullptr) {
            back->Release();
        }
        return same;
    }
};

// The real runtime, except that its devices come wrapped in a TimingDevice.
class TimingRuntime final : public IDirect3D9 {
public:
    // Takes over the caller's reference without an AddRef; the last Release gives it back.
    explicit TimingRuntime(IDirect3D9* runtime) : inner(runtime) {}

    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        // The count is copied to a local because refs no longer exists once the object has deleted
        // itself.
        const ULONG left = --refs;
        if (left == 0) {
            inner->Release();
            delete this;
        }
        return left;
    }

    UINT GetAdapterCount() override { return inner->GetAdapterCount(); }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags,
                                 D3DADAPTER_IDENTIFIER9* identifier) override {
        return inner->GetAdapterIdentifier(adapter, flags, identifier);
    }
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
        return inner->GetAdapterModeCount(adapter, format);
    }
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                             D3DDISPLAYMODE* displayMode) override {
        return inner->EnumAdapterModes(adapter, format, mode, displayMode);
    }
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        return inner->GetAdapterDisplayMode(adapter, mode);
    }
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                            D3DFORMAT backBufferFormat, BOOL windowed) override {
        return inner->CheckDeviceType(adapter, type, adapterFormat, backBufferFormat, windowed);
    }
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT format) override {
        return inner->CheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType, format);
    }
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                       BOOL windowed, D3DMULTISAMPLE_TYPE samples,
                                       DWORD* qualityLevels) override {
        return inner->CheckDeviceMultiSampleType(adapter, type, format, windowed, samples,
                                                 qualityLevels);
    }
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT targetFormat, D3DFORMAT depthFormat) override {
        return inner->CheckDepthStencilMatch(adapter, type, adapterFormat, targetFormat,
                                             depthFormat);
    }
    HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source,
                                        D3DFORMAT target) override {
        return inner->CheckDeviceFormatConversion(adapter, type, source, target);
    }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
        return inner->GetDeviceCaps(adapter, type, caps);
    }
    HMONITOR GetAdapterMonitor(UINT adapter) override { return inner->GetAdapterMonitor(adapter); }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override {
        // With nowhere to store a device there is nothing to wrap, so the real runtime gives its
        // own answer to the null pointer.
        if (device == nullptr) {
            return inner->CreateDevice(adapter, type, focus, flags, params, nullptr);
        }
        // The real device stays in a local, so on success the caller sees just the wrapper, which
        // takes over the reference. On failure the caller gets the runtime's error code and
        // whatever the runtime left in real, null if it set nothing.
        IDirect3DDevice9* real = nullptr;
        const HRESULT hr = inner->CreateDevice(adapter, type, focus, flags, params, &real);
        *device = SUCCEEDED(hr) && real != nullptr ? new TimingDevice(real) : real;
        return hr;
    }

private:
    ~TimingRuntime() override = default;
    IDirect3D9* inner;
    // Starts at one for the reference that CreateTimingRuntime returns to its caller.
    ULONG refs = 1;
};

IDirect3D9* CreateTimingRuntime(UINT sdkVersion) {
    // This function is itself the override, so it must be cleared while Direct3DCreate9 runs, or
    // that call would come back here without end. It is set again afterwards so that the next
    // runtime is wrapped too.
    RbSetDirect3DCreate9Override(nullptr);
    IDirect3D9* real = Direct3DCreate9(sdkVersion);
    RbSetDirect3DCreate9Override(CreateTimingRuntime);
    return real != nullptr ? new TimingRuntime(real) : nullptr;
}

} // namespace

void InstallGatherTiming() {
    RbSetDirect3DCreate9Override(CreateTimingRuntime);
    soft::SetPipelineStatsEnabled(true);
    // Drops what an earlier installation may have left, so the first TakeFrameCosts covers just
    // this one.
    openFrame = FrameCosts();
}

// Devices that are already wrapped stay wrapped and go on adding to openFrame. Its totals are not
// cleared, so they can still be taken afterwards.
void RemoveGatherTiming() {
    soft::SetPipelineStatsEnabled(false);
    RbSetDirect3DCreate9Override(nullptr);
}

FrameCosts TakeFrameCosts() {
    // Copies and then clears, so each measured call is handed out once. There is no lock, so this
    // belongs on the thread that draws.
    const FrameCosts costs = openFrame;
    openFrame = FrameCosts();
    return costs;
}

} // namespace gather_timing
