// The scripted runtime object of the enumeration and selection tests.
#include "tests/display/fake_runtime.h"

#include <algorithm>
#include <cstring>

namespace {

// Modes of one adapter in one format, in the scripted order.
std::vector<D3DDISPLAYMODE> ModesOf(const FakeAdapter& adapter, D3DFORMAT format) {
    // The list is built anew for each call. A mode index is thus a position among the modes of one
    // format, and the count and enumeration calls agree as long as the script is not changed
    // between them.
    std::vector<D3DDISPLAYMODE> result;
    for (const D3DDISPLAYMODE& mode : adapter.modes) {
        if (mode.Format == format) {
            result.push_back(mode);
        }
    }
    return result;
}

} // namespace

// Returns null both for an adapter number out of range and for a kind that was not scripted; the
// device queries below turn either into a failure code. The pointer refers into the adapters
// vector, so it is valid only until that vector or its kinds change.
const FakeDeviceKind* FakeRuntime::Kind(UINT adapter, D3DDEVTYPE type) const {
    if (adapter >= adapters.size()) {
        return nullptr;
    }
    for (const FakeDeviceKind& kind : adapters[adapter].kinds) {
        if (kind.type == type) {
            return &kind;
        }
    }
    return nullptr;
}

HRESULT FakeRuntime::GetAdapterIdentifier(UINT Adapter, DWORD, D3DADAPTER_IDENTIFIER9* pId) {
    if (Adapter >= adapters.size() || !pId) {
        return D3DERR_INVALIDCALL;
    }
    // Clearing the structure first and copying at most one byte less than the buffer holds keeps
    // the last byte zero, so an overlong description is cut but still terminated.
    std::memset(pId, 0, sizeof(*pId));
    std::strncpy(pId->Description, adapters[Adapter].description.c_str(),
                 sizeof(pId->Description) - 1);
    return S_OK;
}

UINT FakeRuntime::GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) {
    if (Adapter >= adapters.size()) {
        return 0;
    }
    return (UINT)ModesOf(adapters[Adapter], Format).size();
}

HRESULT FakeRuntime::EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode,
                                      D3DDISPLAYMODE* pMode) {
    if (Adapter >= adapters.size() || !pMode) {
        return D3DERR_INVALIDCALL;
    }
    const std::vector<D3DDISPLAYMODE> modes = ModesOf(adapters[Adapter], Format);
    // Valid indexes run from 0 to one below the count that GetAdapterModeCount reports for the
    // same format.
    if (Mode >= modes.size()) {
        return D3DERR_INVALIDCALL;
    }
    *pMode = modes[Mode];
    return S_OK;
}

HRESULT FakeRuntime::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) {
    if (Adapter >= adapters.size() || !pMode || adapters[Adapter].desktopFails) {
        return D3DERR_INVALIDCALL;
    }
    *pMode = adapters[Adapter].desktop;
    return S_OK;
}

HRESULT FakeRuntime::CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                                     D3DFORMAT BackBufferFormat, BOOL bWindowed) {
    // A kind without a scripted function refuses each format pair, unlike CheckDepthStencilMatch,
    // where a missing function accepts them all.
    const FakeDeviceKind* kind = Kind(Adapter, DevType);
    if (!kind || !kind->deviceType ||
        !kind->deviceType(AdapterFormat, BackBufferFormat, bWindowed != FALSE)) {
        return D3DERR_NOTAVAILABLE;
    }
    return S_OK;
}

HRESULT FakeRuntime::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT, DWORD Usage,
                                       D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) {
    const FakeDeviceKind* kind = Kind(Adapter, DeviceType);
    // Only the question about depth-stencil surfaces is scripted; any other usage or resource type
    // is refused. The adapter format is ignored, so a depth format is available for all display
    // formats or for none.
    if (!kind || Usage != D3DUSAGE_DEPTHSTENCIL || RType != D3DRTYPE_SURFACE) {
        return D3DERR_NOTAVAILABLE;
    }
    const auto& formats = kind->depthFormats;
    return std::find(formats.begin(), formats.end(), CheckFormat) != formats.end()
               ? S_OK
               : D3DERR_NOTAVAILABLE;
}

HRESULT FakeRuntime::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType,
                                                D3DFORMAT SurfaceFormat, BOOL Windowed,
                                                D3DMULTISAMPLE_TYPE MultiSampleType,
                                                DWORD* pQualityLevels) {
    const FakeDeviceKind* kind = Kind(Adapter, DeviceType);
    if (!kind) {
        return D3DERR_NOTAVAILABLE;
    }
    // Starts as unsupported. Without a scripted function only D3DMULTISAMPLE_NONE works, with one
    // quality level.
    int levels = -1;
    if (kind->multisample) {
        levels = kind->multisample(SurfaceFormat, Windowed != FALSE, MultiSampleType);
    } else if (MultiSampleType == D3DMULTISAMPLE_NONE) {
        levels = 1;
    }
    if (levels < 0) {
        return D3DERR_NOTAVAILABLE;
    }
    // The level count is optional, as in Direct3D, so a caller may ask only whether the type is
    // supported.
    if (pQualityLevels) {
        *pQualityLevels = (DWORD)levels;
    }
    return S_OK;
}

HRESULT FakeRuntime::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType,
                                            D3DFORMAT AdapterFormat, D3DFORMAT RenderTargetFormat,
                                            D3DFORMAT DepthStencilFormat) {
    const FakeDeviceKind* kind = Kind(Adapter, DeviceType);
    if (!kind) {
        return D3DERR_NOTAVAILABLE;
    }
    if (kind->depthMatch &&
        !kind->depthMatch(AdapterFormat, RenderTargetFormat, DepthStencilFormat)) {
        return D3DERR_NOTAVAILABLE;
    }
    return S_OK;
}

// Leaving a kind out of the script makes this call fail, which is how a test models an adapter
// without that device type.
HRESULT FakeRuntime::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) {
    const FakeDeviceKind* kind = Kind(Adapter, DeviceType);
    if (!kind || !pCaps) {
        return D3DERR_NOTAVAILABLE;
    }
    *pCaps = kind->caps;
    return S_OK;
}

HRESULT FakeRuntime::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow,
                                  DWORD BehaviorFlags, D3DPRESENT_PARAMETERS* pParameters,
                                  IDirect3DDevice9** ppDevice) {
    // Recorded before any check, so createdTypes lists the attempts, including those that fail.
    createdTypes.push_back(DeviceType);
    const FakeDeviceKind* kind = Kind(Adapter, DeviceType);
    if (!kind) {
        return D3DERR_INVALIDCALL;
    }
    // A scripted failure takes precedence over the createDevice function, which is then not
    // called.
    if (FAILED(kind->createDeviceResult)) {
        return kind->createDeviceResult;
    }
    if (!createDevice) {
        return D3DERR_NOTAVAILABLE;
    }
    return createDevice(DeviceType, hFocusWindow, BehaviorFlags, pParameters, ppDevice);
}

D3DCAPS9 FakeCaps(D3DDEVTYPE type, bool hardwareTnL, bool pure, DWORD presentationIntervals) {
    // All caps start at zero, so whatever is not set below counts as unsupported.
    D3DCAPS9 caps = {};
    caps.DeviceType = type;
    caps.PresentationIntervals = presentationIntervals;
    if (hardwareTnL) {
        caps.DevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    }
    if (pure) {
        caps.DevCaps |= D3DDEVCAPS_PUREDEVICE;
    }
    caps.PixelShaderVersion = 0xFFFF0300;
    caps.VertexShaderVersion = 0xFFFE0300;
    return caps;
}

// Defaults for a kind that works without further scripting. Tests replace single members
// afterwards. No multisample or depth match function is set here.
FakeDeviceKind FakeKind(D3DDEVTYPE type, std::vector<std::pair<D3DFORMAT, D3DFORMAT>> formatPairs) {
    FakeDeviceKind kind;
    kind.type = type;
    kind.caps =
        FakeCaps(type, true, false, D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE);
    // The pairs are captured by value because the function is called long after this parameter is
    // gone. The windowed flag is ignored, so each pair is accepted both fullscreen and windowed.
    kind.deviceType = [formatPairs](D3DFORMAT adapter, D3DFORMAT backBuffer, bool) {
        return std::find(formatPairs.begin(), formatPairs.end(),
                         std::make_pair(adapter, backBuffer)) != formatPairs.end();
    };
    kind.depthFormats = {D3DFMT_D16, D3DFMT_D24S8};
    return kind;
}

// Sizes form the outer loop and rates the inner one: two sizes with rates 60 and 75 give four
// modes, the first size at both rates and then the second.
std::vector<D3DDISPLAYMODE> FakeModes(D3DFORMAT format, std::vector<std::pair<UINT, UINT>> sizes,
                                      std::vector<UINT> refreshRates) {
    std::vector<D3DDISPLAYMODE> modes;
    for (auto [width, height] : sizes) {
        for (UINT rate : refreshRates) {
            modes.push_back({width, height, rate, format});
        }
    }
    return modes;
}
