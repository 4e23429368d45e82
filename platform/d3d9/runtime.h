// The runtime object: IDirect3D9 over the screens the windowing layer
// reports.
//
// Implements: one adapter per screen (ordinal 0 is the primary screen) with
// its desktop mode (D3DFMT_X8R8G8B8) and a fullscreen mode list (standard
// sizes from 640x480 up to the screen size, in X8R8G8B8 and R5G6B5, at the
// screen's refresh rate); adapter identifiers; the format, multisample and
// depth-stencil checks and the caps of the one device type, D3DDEVTYPE_REF
// (the software device); device creation.
// Leaves out: hardware and pluggable software devices (D3DDEVTYPE_HAL and
// D3DDEVTYPE_SW answer D3DERR_NOTAVAILABLE), multisampling, adapter groups.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <string>
#include <vector>

namespace rb::d3d9 {

struct Adapter {
    D3DDISPLAYMODE desktop{};
    std::vector<D3DDISPLAYMODE> modes; // fullscreen modes, both formats
    D3DADAPTER_IDENTIFIER9 identifier{};
};

class Runtime final : public IDirect3D9 {
public:
    Runtime();

    ULONG AddRef() override;
    ULONG Release() override;
    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags,
                                 D3DADAPTER_IDENTIFIER9* pIdentifier) override;
    UINT GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override;
    HRESULT EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode,
                             D3DDISPLAYMODE* pMode) override;
    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                            D3DFORMAT BackBufferFormat, BOOL bWindowed) override;
    HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                              DWORD Usage, D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat,
                                       BOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType,
                                       DWORD* pQualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                   D3DFORMAT RenderTargetFormat,
                                   D3DFORMAT DepthStencilFormat) override;
    HRESULT CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat,
                                        D3DFORMAT TargetFormat) override;
    HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override;
    HMONITOR GetAdapterMonitor(UINT Adapter) override;
    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow,
                         DWORD BehaviorFlags, D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice9** ppReturnedDeviceInterface) override;

    // Checks (and completes, as the documented calls do) present parameters
    // for CreateDevice and Reset.
    HRESULT CompletePresentParameters(UINT adapter, HWND window, D3DPRESENT_PARAMETERS& params);
    bool ValidAdapter(UINT adapter) const { return adapter < adapters_.size(); }
    const Adapter& AdapterAt(UINT adapter) const { return adapters_[adapter]; }

private:
    ~Runtime() override = default;
    bool HasMode(UINT adapter, UINT width, UINT height, D3DFORMAT format, UINT refresh) const;

    ULONG refs_ = 1;
    std::vector<Adapter> adapters_;
};

// Caps of the software device.
void FillDeviceCaps(UINT adapter, D3DCAPS9* caps);

// Display formats the adapters offer, and back-buffer formats the device can present.
bool IsDisplayFormat(D3DFORMAT format);
bool IsPresentableFormat(D3DFORMAT format);

} // namespace rb::d3d9
