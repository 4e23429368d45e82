// The automatic choice of device settings at start-up: a best windowed and a
// best fullscreen set from the enumeration tree, and which one to start with.
// The choice prefers a hardware device that can use the desktop's format
// unchanged.
//
// A desktop mode that the runtime cannot report counts as unknown (all
// zeros, format D3DFMT_UNKNOWN): for the primary adapter no windowed set can
// then match it, and for a fullscreen adapter its combinations stay
// candidates without the desktop-format preference, and the smallest listed
// mode of the chosen format is taken.
#pragma once

#include "display/app_failure_codes.h"
#include "display/device_selection.h"

// Walks every adapter's windowed combinations whose adapter format equals the
// primary adapter's desktop format. True if one was found and stored in
// `selection` (which also becomes windowed); false leaves `selection`
// unchanged. `requireHAL`/`requireREF` restrict the device type.
bool PickWindowedSettings(const DisplayEnumeration& enumeration, IDirect3D9* d3d,
                          DeviceSelection& selection, bool requireHAL, bool requireREF);

// The same for fullscreen combinations, each adapter compared with its own
// desktop mode, and the display mode to switch to.
bool PickFullscreenSettings(const DisplayEnumeration& enumeration, IDirect3D9* d3d,
                            DeviceSelection& selection, bool requireHAL, bool requireREF);

// Both picks without restriction; starts windowed whenever a windowed set
// exists unless `startFullscreen`. S_OK or AppFailNoUsableDevice.
HRESULT ChooseInitialSettings(const DisplayEnumeration& enumeration, IDirect3D9* d3d,
                              DeviceSelection& selection, bool startFullscreen);
