// The device settings in use: a windowed and a fullscreen choice, each
// pointing into the enumeration tree, and the flag that says which is in use.
//
// `DeviceSelection` is a plain value: it is copied whole and owns nothing it
// points to. The accessors read the choice that `windowed` selects.
#pragma once

#include "display/display_enumeration.h"

struct DeviceChoice {
    AdapterEntry* adapter = nullptr;
    DeviceKindEntry* deviceKind = nullptr;
    DeviceCombination* combination = nullptr;
    // Windowed: the desktop's mode. Fullscreen: the mode to switch to (its
    // Format is the combination's adapter format).
    D3DDISPLAYMODE displayMode = {};
    D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN; // meaningful only with needDepthBuffer
    D3DMULTISAMPLE_TYPE multisampleType = D3DMULTISAMPLE_NONE;
    DWORD multisampleQuality = 0;
    VertexProcessingType vertexProcessing = SOFTWARE_VP;
    UINT presentInterval = D3DPRESENT_INTERVAL_DEFAULT;
};

struct DeviceSelection {
    bool windowed = true;
    DeviceChoice windowedChoice;
    DeviceChoice fullscreenChoice;

    DeviceChoice& Current() { return windowed ? windowedChoice : fullscreenChoice; }
    const DeviceChoice& Current() const { return windowed ? windowedChoice : fullscreenChoice; }

    AdapterEntry* CurrentAdapter() const { return Current().adapter; }
    DeviceKindEntry* CurrentDeviceKind() const { return Current().deviceKind; }
    DeviceCombination* CurrentCombination() const { return Current().combination; }
    UINT CurrentAdapterOrdinal() const { return Current().combination->ordinal; }
    D3DDEVTYPE CurrentDeviceType() const { return Current().combination->deviceType; }
    D3DDISPLAYMODE CurrentDisplayMode() const { return Current().displayMode; }
    D3DFORMAT CurrentDepthStencilFormat() const { return Current().depthStencilFormat; }
    D3DMULTISAMPLE_TYPE CurrentMultisampleType() const { return Current().multisampleType; }
    DWORD CurrentMultisampleQuality() const { return Current().multisampleQuality; }
    VertexProcessingType CurrentVertexProcessing() const { return Current().vertexProcessing; }
    UINT CurrentPresentInterval() const { return Current().presentInterval; }

    void SetDepthStencilFormat(D3DFORMAT format) { Current().depthStencilFormat = format; }
    void SetMultisampleType(D3DMULTISAMPLE_TYPE type) { Current().multisampleType = type; }
    void SetMultisampleQuality(DWORD quality) { Current().multisampleQuality = quality; }
    void SetVertexProcessing(VertexProcessingType type) { Current().vertexProcessing = type; }
    void SetPresentInterval(UINT interval) { Current().presentInterval = interval; }
};
