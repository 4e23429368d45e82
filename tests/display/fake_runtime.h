// A scripted runtime object for enumeration and selection tests: adapters,
// desktop modes, mode lists, device kinds with caps, and the answers of the
// format, depth and multisample checks, all set by the test.
//
// CreateDevice answers with `createDeviceResult` for a device kind that sets
// a failure; otherwise it hands the call to `createDevice` (framework tests
// put a real software device there), or fails when that is not set.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <functional>
#include <string>
#include <vector>

struct FakeDeviceKind {
    D3DDEVTYPE type = D3DDEVTYPE_HAL;
    D3DCAPS9 caps = {};
    // CheckDeviceType: the (adapter format, back-buffer format, windowed)
    // triples that work.
    std::function<bool(D3DFORMAT adapter, D3DFORMAT backBuffer, bool windowed)> deviceType;
    // CheckDeviceFormat with D3DUSAGE_DEPTHSTENCIL.
    std::vector<D3DFORMAT> depthFormats;
    // CheckDepthStencilMatch; null means every listed depth format matches.
    std::function<bool(D3DFORMAT adapter, D3DFORMAT backBuffer, D3DFORMAT depth)> depthMatch;
    // CheckDeviceMultiSampleType: quality levels for a surface format and
    // type, or a negative value for "not supported". Null: only NONE, with
    // one quality level.
    std::function<int(D3DFORMAT surface, bool windowed, D3DMULTISAMPLE_TYPE type)> multisample;
    // When failed, CreateDevice of this kind returns it.
    HRESULT createDeviceResult = S_OK;
};

struct FakeAdapter {
    std::string description = "Fake adapter";
    D3DDISPLAYMODE desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
    bool desktopFails = false;
    std::vector<D3DDISPLAYMODE> modes; // any order, any formats
    std::vector<FakeDeviceKind> kinds; // a type absent here fails GetDeviceCaps
};

class FakeRuntime final : public IDirect3D9 {
public:
    FakeRuntime() = default;

    std::vector<FakeAdapter> adapters;
    // The device types passed to CreateDevice, in call order.
    std::vector<D3DDEVTYPE> createdTypes;
    std::function<HRESULT(D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                          IDirect3DDevice9** device)>
        createDevice;

    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; } // owned by the test, never deleted here
    ULONG References() const { return refs; }

    UINT GetAdapterCount() override { return (UINT)adapters.size(); }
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
    HRESULT CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) override {
        return D3DERR_NOTAVAILABLE;
    }
    HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override;
    HMONITOR GetAdapterMonitor(UINT) override { return nullptr; }
    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow,
                         DWORD BehaviorFlags, D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice9** ppReturnedDeviceInterface) override;

private:
    const FakeDeviceKind* Kind(UINT adapter, D3DDEVTYPE type) const;
    ULONG refs = 1;
};

// Caps of a device kind: hardware transform and lighting (and a pure device)
// as asked, and the given present-interval bits.
D3DCAPS9 FakeCaps(D3DDEVTYPE type, bool hardwareTnL, bool pure, DWORD presentationIntervals);

// A device kind whose CheckDeviceType accepts exactly the listed
// (adapter format, back-buffer format) pairs, windowed and fullscreen.
FakeDeviceKind FakeKind(D3DDEVTYPE type, std::vector<std::pair<D3DFORMAT, D3DFORMAT>> formatPairs);

// Modes of one format at the listed sizes and refresh rates.
std::vector<D3DDISPLAYMODE> FakeModes(D3DFORMAT format, std::vector<std::pair<UINT, UINT>> sizes,
                                      std::vector<UINT> refreshRates);
